// The restore run: preparing the target trees, comparing every file of the
// copy with the disk, and the order of the restore steps.

#include "engine/Crc.h"
#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "engine/restore/InUse.h"
#include "engine/restore/Plan.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <unistd.h>

bool TBackUp::distributionEntry(const TWindowsFile& f) const {
    return f.InCab;
}

bool TBackUp::windowsTreeRestored(int folder) const {
    return IsWindowsFolder(folder) ? UseWindows : UsePFiles;
}

void TBackUp::removeStagingOfEndedRuns() const {
    QStringList parents{TempFolder};
    if (UseWindows)
        parents << WindowsFolder;
    if (UsePFiles)
        parents << PFilesFolder;
    for (const QString& parent : std::as_const(parents)) {
        for (const QString& folder : host::StagingFoldersOfEndedRuns(parent))
            host::RemoveTreeNoFollow(folder);
    }
}

void TBackUp::RunRestore() {
    PreparePaths();
    const bool dryRun = Plan != nullptr;
    // What a restore that died left in the temporary folder and in the
    // roots of the trees goes first; a dry run leaves it.
    if (!dryRun)
        removeStagingOfEndedRuns();
    InitFolderMarks();
    RestartNeeded = false;
    TRestorePlan ownPlan;
    plan_ = dryRun ? Plan.get() : &ownPlan;
    decide();
    if (!dryRun && !Stopped) {
        if (OnDecided)
            OnDecided(*plan_);
        act();
    }
    plan_ = nullptr;
    planReasons_.clear();
    folderPlan_.clear();
    FolderMarks.clear();
    if (!Stopped)
        Progress(TTask::End, 0);
}

void TBackUp::decide() {
    plan_->WindowsFolder = UseWindows ? AddSlash(WindowsFolder) : QString();
    plan_->PFilesFolder = UsePFiles ? AddSlash(PFilesFolder) : QString();
    folderPlan_.assign(static_cast<std::size_t>(FolderCount()), 0);
    if (UseWindows)
        decideTree(WindowsFolder, true);
    if (UsePFiles)
        decideTree(PFilesFolder, false);
    SortFiles(SortOrder::ByOrigin);
    if (!Stopped)
        CompareWithDisk();
    if (!Stopped)
        decideLevels();
    if (!Stopped)
        planFiles();
    if (!Stopped)
        RemoveNotUsedFiles();
    plan_->Problems = ProblemLines();
}

void TBackUp::act() {
    // The folders first, with their short forms, which the requests for the
    // next start name.
    if (UseWindows) {
        PrepareTree(WindowsFolder, true);
        WindowsFolderShort = ShortPathOf(WindowsFolder);
    }
    if (UsePFiles) {
        PrepareTree(PFilesFolder, false);
        PFilesFolderShort = ShortPathOf(PFilesFolder);
    }
    if (!Stopped)
        UnpackArchives();
    if (!Stopped)
        RestoreFromDistribution();
    for (int i = 0; i < FileCount() && !Stopped; ++i) {
        if (Files[i].Kind == TFileKind::FromTwin)
            CopyFromTwin(i);
    }
    if (!Stopped)
        carryOutClearing();
    removeRunFolder();
}

void TBackUp::PrepareTree(const QString& root, bool windowsTree, const QString& below) {
    ForceFolders(root);
    int first = 0;
    int last = -1;
    if (windowsTree) {
        last = StartProgramFilesFolder == -1 ? FolderCount() - 1 : StartProgramFilesFolder - 1;
    } else if (StartProgramFilesFolder != -1) {
        first = StartProgramFilesFolder;
        last = FolderCount() - 1;
    }
    const QString top = below.isEmpty() ? AddSlash(root) : AddSlash(root) + AddSlash(below);
    // Folders share their leading components: each folder along the way is
    // opened (created when missing, never followed when a link) and given its
    // short name once, from its parent's open folder.
    QHash<QString, QString> shortPaths; // DOS folder with backslash -> short form below the top
    QSet<QString> refused;              // folders that cannot be made inside the tree
    host::TreeFolderChain chain(root);
    for (int i = first; i <= last && i < FolderCount(); ++i) {
        TWindowsFolder& folder = Folders[i];
        if (folder.Included == TIncluded::Excluded || (below.isEmpty() && folderRefused(i)))
            continue;
        QString dos = top;
        QString relative = below;
        QString shortName;
        bool made = true;
        const QStringList parts = folder.Name.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            const QString parent = dos;
            dos += part + QLatin1Char('\\');
            relative = relative.isEmpty() ? part : relative + QLatin1Char('\\') + part;
            if (const auto known = shortPaths.constFind(dos); known != shortPaths.cend()) {
                shortName = known.value();
                continue;
            }
            if (refused.contains(host::LowerCase(dos)) || !chain.open(relative, true)) {
                refused.insert(host::LowerCase(dos));
                made = false;
                break;
            }
            shortName += ShortNameOf(parent, part) + QLatin1Char('\\');
            shortPaths.insert(dos, shortName);
        }
        if (!made) {
            AddProblem(TProblemKind::NotRestored,
                       QStringLiteral("Folder not restored, it cannot be made inside the target "
                                      "tree (a link or no folder stands in its way)"),
                       top + folder.Name);
            continue;
        }
        folder.ShortName = shortName;
        if (windowsTree) {
            if (host::TreeFolder* opened = chain.open(
                    below.isEmpty() ? folder.Name : below + QLatin1Char('\\') + folder.Name, false))
                opened->setAttributes(QString(), static_cast<std::uint32_t>(folder.Attr));
        }
    }
}

void TBackUp::SortFiles(SortOrder order) {
    if (FileCount() < 2)
        return;
    // Twins refer to entries by index: carry them through the sort.
    std::vector<int> permutation(Files.size());
    for (std::size_t i = 0; i < permutation.size(); ++i)
        permutation[i] = static_cast<int>(i);
    if (order == SortOrder::ByOrigin) {
        std::vector<QString> lower(Files.size());
        for (std::size_t i = 0; i < Files.size(); ++i)
            lower[i] = host::LowerCase(Files[i].Name);
        std::stable_sort(permutation.begin(), permutation.end(), [&](int a, int b) {
            const TWindowsFile& x = Files[a];
            const TWindowsFile& y = Files[b];
            if (x.Origin != y.Origin)
                return x.Origin < y.Origin;
            if (const int c = lower[a].compare(lower[b]); c != 0)
                return c < 0;
            if (x.Size != y.Size)
                return x.Size < y.Size;
            return x.Time < y.Time;
        });
    } else {
        std::stable_sort(permutation.begin(), permutation.end(),
                         [&](int a, int b) { return Files[a].Folder < Files[b].Folder; });
    }
    std::vector<int> newIndex(Files.size());
    std::vector<TWindowsFile> sorted;
    sorted.reserve(Files.size());
    for (std::size_t i = 0; i < permutation.size(); ++i) {
        newIndex[permutation[i]] = static_cast<int>(i);
        sorted.push_back(std::move(Files[permutation[i]]));
    }
    for (TWindowsFile& f : sorted) {
        if (f.Twin >= 0)
            f.Twin = newIndex[f.Twin];
    }
    Files = std::move(sorted);
}

bool TBackUp::openEntryFolder(int folder, host::TreeFolder& dir, bool create,
                              const QString& below) const {
    const QString root = IsWindowsFolder(folder) ? WindowsFolder : PFilesFolder;
    QString relative = folder >= 0 && folder < FolderCount() ? Folders[folder].Name : QString();
    if (!below.isEmpty())
        relative = relative.isEmpty() ? below : below + QLatin1Char('\\') + relative;
    return dir.open(below.isEmpty() ? root : TempFolder, relative, create);
}

void TBackUp::notRestored(TWindowsFile& f, const QString& why) {
    AddProblem(TProblemKind::NotRestored, QStringLiteral("Not restored, ") + why,
               FolderPath(f.Folder) + f.Name);
    f.Kind = TFileKind::NotRestored;
}

void TBackUp::CompareWithDisk() {
    Progress(TTask::ReadCopy, 0);
    const int count = FileCount();
    planReasons_.assign(static_cast<std::size_t>(count), TPlanReason::None);
    // The files are looked at folder by folder, each folder opened once from
    // its parent; what was found is applied in the table's order, so that
    // the problems are reported in that order.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TWindowsFile& f = Files[i];
        f.Twin = -1;
        f.BesideTarget = false;
        if (f.Kind == TFileKind::NotCopied || !windowsTreeRestored(f.Folder))
            continue;
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return Files[a].Folder < Files[b].Folder; });
    enum class Found : std::uint8_t { NotLooked, Unreachable, Decided };
    struct Outcome {
        Found found = Found::NotLooked;
        TFileKind kind = TFileKind::NotRestored;
    };
    std::vector<Outcome> outcomes(static_cast<std::size_t>(count));
    host::TreeFolderChain windowsTree(WindowsFolder);
    host::TreeFolderChain pfilesTree(PFilesFolder);
    int lastFolder = -1;
    host::TreeFolder* dir = nullptr;
    bool folderWritable = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (Stopped)
            return;
        const int i = order[k];
        const TWindowsFile& f = Files[i];
        if (k == 0 || f.Folder != lastFolder) {
            lastFolder = f.Folder;
            const bool known = f.Folder >= 0 && f.Folder < FolderCount();
            host::TreeFolderChain& tree = IsWindowsFolder(f.Folder) ? windowsTree : pfilesTree;
            dir = tree.open(known ? Folders[f.Folder].Name : QString(), false);
            folderWritable = dir && dir->writable();
            // Names are looked up in one listing of the folder.
            if (dir)
                dir->keepListing();
        }
        Outcome& outcome = outcomes[static_cast<std::size_t>(i)];
        if (!dir && folderToMake(f.Folder)) {
            // The folder is made by the restore: each of its files is written.
            outcome.found = Found::Decided;
            outcome.kind = TFileKind::InPlace;
            planReasons_[static_cast<std::size_t>(i)] = TPlanReason::Missing;
            continue;
        }
        if (!dir) {
            outcome.found = Found::Unreachable;
            continue;
        }
        outcome.found = Found::Decided;
        std::int64_t size = -1;
        std::uint32_t date = 0;
        const int type = dir->entryInfo(f.Name, size, date);
        // A file the running system holds open is replaced at the next start;
        // one that cannot be written for any other reason (a read-only file
        // system, no permission) cannot be replaced then either.
        auto decide = [&]() -> TFileKind {
            const int error = type == 1 ? dir->writeError(f.Name) : 0;
            if (error == 0)
                return folderWritable ? TFileKind::InPlace : TFileKind::NotRestored;
            if (HeldByRunningSystem(error, folderWritable))
                return TFileKind::Deferred;
            return TFileKind::NotRestored;
        };
        {
            const bool sameSize = size == f.Size;
            const bool sameTime = static_cast<std::int32_t>(date) == f.Time;
            planReasons_[static_cast<std::size_t>(i)] = type != 1   ? TPlanReason::Missing
                                                        : !sameSize ? TPlanReason::Size
                                                        : (!f.InCab && !sameTime)
                                                            ? TPlanReason::Time
                                                        : NoUnPackFiles ? TPlanReason::CRC
                                                                        : TPlanReason::Always;
        }
        if (!NoUnPackFiles || type != 1) {
            outcome.kind = decide();
        } else {
            std::uint32_t crc = 0;
            if (ControlCRC32 && f.CRC != 0) {
                if (const host::UniqueFd fd = dir->openForReading(f.Name); fd.valid())
                    crc = FileCRC32OfOpenFile(fd.get());
            }
            const bool sameSize = size == f.Size;
            const bool sameTime = static_cast<std::int32_t>(date) == f.Time;
            if (sameSize && (f.InCab || (sameTime && (crc == 0 || crc == f.CRC))))
                outcome.kind = TFileKind::NotCopied;
            else
                outcome.kind = decide();
        }
        Progress(TTask::ReadCopy,
                 static_cast<int>(static_cast<std::int64_t>(k) * 100 / std::max(count, 1)));
    }
    for (int i = 0; i < count; ++i) {
        TWindowsFile& f = Files[i];
        const Outcome& outcome = outcomes[static_cast<std::size_t>(i)];
        if (outcome.found == Found::NotLooked)
            continue;
        if (outcome.found == Found::Unreachable)
            notRestored(f, QStringLiteral("its folder cannot be reached inside the target tree"));
        else if (outcome.kind == TFileKind::NotRestored)
            notRestored(f, QStringLiteral("the target cannot be written"));
        else
            f.Kind = outcome.kind;
    }

    // A distribution entry of a source disk comes from the cabinet the copy
    // names for that disk; without one it cannot be written. One of the
    // distribution folder itself is looked at there.
    for (int i = 0; i < count; ++i) {
        TWindowsFile& f = Files[i];
        if (!f.InCab || (f.Kind != TFileKind::InPlace && f.Kind != TFileKind::Deferred))
            continue;
        QString fault;
        if (f.Origin > 0 && (f.Origin > SourceNameCount || f.Origin > kSourceNames ||
                             SourceNames[static_cast<std::size_t>(f.Origin - 1)].isEmpty()))
            fault =
                QStringLiteral("the copy names no cabinet for its source disk %1").arg(f.Origin);
        else if (f.Origin == 0 && UseCab)
            fault = distributionFolderFault(f);
        if (!fault.isEmpty())
            notRestored(f, fault);
    }

    // Equal distribution entries stand next to each other: the cabinet hands
    // a file out once, the other places are served by copying from the first.
    // A duplicate whose target is in use is copied too (beside its target,
    // for the next start); only one already identical on disk is left alone.
    int l = 0;
    while (l < count) {
        if (Stopped)
            return;
        const TWindowsFile& lead = Files[l];
        if (!(lead.InCab &&
              (lead.Kind == TFileKind::InPlace || lead.Kind == TFileKind::Deferred))) {
            ++l;
            continue;
        }
        const QString name = host::LowerCase(lead.Name);
        int k = l + 1;
        for (; k < count; ++k) {
            TWindowsFile& f = Files[k];
            const bool same = host::LowerCase(f.Name) == name && f.Size == lead.Size &&
                              f.Time == lead.Time &&
                              (f.CRC == 0 || lead.CRC == 0 || f.CRC == lead.CRC);
            if (!same)
                break;
            if (!f.InCab)
                continue;
            f.Twin = l;
            // Where the target is in use the copy goes beside it, for the
            // next start.
            f.BesideTarget = f.Kind == TFileKind::Deferred;
            f.Kind = (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::Deferred)
                         ? TFileKind::FromTwin
                         : TFileKind::TwinLeftAlone;
        }
        l = k;
    }
    Progress(TTask::ReadCopy, 100);
}
