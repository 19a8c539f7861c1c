// The restore run: preparing the target trees, comparing every file of the
// copy with the disk, and the order of the restore steps.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>

bool TBackUp::distributionEntry(const TWindowsFile& f) const {
    return f.InCab;
}

bool TBackUp::windowsTreeRestored(int folder) const {
    return IsWindowsFolder(folder) ? UseWindows : UsePFiles;
}

void TBackUp::RunRestore() {
    PreparePaths();
    InitFolderMarks();
    RestartNeeded = false;
    // The short forms are made by creating what is missing: a dry run
    // needs none.
    if (UseWindows) {
        PrepareTree(WindowsFolder, true);
        WindowsFolderShort = Plan ? QString() : ShortPathOf(WindowsFolder);
    }
    if (UsePFiles) {
        PrepareTree(PFilesFolder, false);
        PFilesFolderShort = Plan ? QString() : ShortPathOf(PFilesFolder);
    }
    SortFiles(SortOrder::ByOrigin);
    if (!Stopped)
        CompareWithDisk();
    if (Plan) {
        // A dry run stops before the first write.
        finishPlan();
        FolderMarks.clear();
        if (!Stopped)
            Progress(TTask::End, 0);
        return;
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
        RemoveNotUsedFiles();
    FolderMarks.clear();
    if (!Stopped)
        Progress(TTask::End, 0);
}

void TBackUp::PrepareTree(const QString& root, bool windowsTree, const QString& below) {
    if (Plan) {
        planTree(root, windowsTree);
        return;
    }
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
    // short name once.
    QHash<QString, QString> shortPaths; // DOS folder with backslash -> short form below the top
    QSet<QString> refused;              // folders that cannot be made inside the tree
    for (int i = first; i <= last && i < FolderCount(); ++i) {
        TWindowsFolder& folder = Folders[i];
        if (folder.Included == TIncluded::Excluded)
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
            host::TreeFolder opened;
            if (refused.contains(host::LowerCase(dos)) || !opened.open(root, relative, true)) {
                refused.insert(host::LowerCase(dos));
                made = false;
                break;
            }
            shortName += ShortNameOf(parent, part) + QLatin1Char('\\');
            shortPaths.insert(dos, shortName);
        }
        if (!made) {
            AddProblem(QStringLiteral("Folder not restored, it cannot be made inside the target "
                                      "tree (a link or no folder stands in its way)"),
                       top + folder.Name);
            continue;
        }
        folder.ShortName = shortName;
        if (windowsTree) {
            host::TreeFolder opened;
            if (opened.open(root,
                            below.isEmpty() ? folder.Name : below + QLatin1Char('\\') + folder.Name,
                            false))
                opened.setAttributes(QString(), static_cast<std::uint32_t>(folder.Attr));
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
    AddProblem(QStringLiteral("Not restored, ") + why, FolderPath(f.Folder) + f.Name);
    f.Kind = TFileKind::NotRestored;
}

void TBackUp::CompareWithDisk() {
    Progress(TTask::ReadCopy, 0);
    const int count = FileCount();
    // Per folder: 0 not looked at, 1 open and writable, 2 cannot be opened
    // inside the tree, 3 cannot be written.
    std::vector<std::uint8_t> folderState(static_cast<std::size_t>(FolderCount()), 0);
    if (Plan)
        planReasons_.assign(static_cast<std::size_t>(count), TPlanReason::None);
    for (int i = 0; i < count; ++i) {
        if (Stopped)
            return;
        TWindowsFile& f = Files[i];
        f.Twin = -1;
        if (f.Kind == TFileKind::NotCopied || !windowsTreeRestored(f.Folder))
            continue;
        host::TreeFolder dir;
        const bool opened = openEntryFolder(f.Folder, dir, false);
        if (f.Folder >= 0 && f.Folder < FolderCount()) {
            std::uint8_t& known = folderState[static_cast<std::size_t>(f.Folder)];
            if (known == 0)
                known = !opened ? 2 : dir.writable() ? 1 : 3;
        }
        if (!opened && Plan && planFolderMade(f.Folder)) {
            // A dry run makes no folder: the file of a folder it would make
            // would be written.
            f.Kind = TFileKind::InPlace;
            planReasons_[static_cast<std::size_t>(i)] = TPlanReason::Missing;
            continue;
        }
        if (!opened) {
            notRestored(f, QStringLiteral("its folder cannot be reached inside the target tree"));
            continue;
        }
        const bool folderWritable = folderState[static_cast<std::size_t>(f.Folder)] == 1;
        // A file the running system holds open is replaced at the next start;
        // one that cannot be written for any other reason (a read-only file
        // system, no permission) cannot be replaced then either.
        auto decide = [&]() -> TFileKind {
            const int error = dir.writeError(f.Name);
            if (error == 0)
                return folderWritable ? TFileKind::InPlace : TFileKind::NotRestored;
            if (error == ETXTBSY || ((error == EACCES || error == EPERM) && folderWritable))
                return TFileKind::Deferred;
            return TFileKind::NotRestored;
        };
        TFileKind state;
        TPlanReason reason = TPlanReason::Missing;
        if (!NoUnPackFiles) {
            state = decide();
            if (Plan)
                reason = planReasonOf(dir, f);
        } else {
            std::int64_t size = -1;
            std::uint32_t date = 0;
            if (!dir.fileSizeAndDate(f.Name, size, date)) {
                state = decide();
            } else {
                const QString target = FolderPath(f.Folder) + f.Name;
                const std::uint32_t crc = (ControlCRC32 && f.CRC != 0) ? FileCRC32(target) : 0;
                const bool sameSize = static_cast<std::int32_t>(size) == f.Size;
                const bool sameTime = static_cast<std::int32_t>(date) == f.Time;
                if (sameSize && (f.InCab || (sameTime && (crc == 0 || crc == f.CRC))))
                    state = TFileKind::NotCopied;
                else
                    state = decide();
                reason = !sameSize                 ? TPlanReason::Size
                         : (!f.InCab && !sameTime) ? TPlanReason::Time
                                                   : TPlanReason::CRC;
            }
        }
        if (Plan)
            planReasons_[static_cast<std::size_t>(i)] = reason;
        if (state == TFileKind::NotRestored)
            notRestored(f, QStringLiteral("the target cannot be written"));
        else
            f.Kind = state;
        Progress(TTask::ReadCopy, static_cast<int>(static_cast<std::int64_t>(i) * 100 / count));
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
            f.Kind = (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::Deferred)
                         ? TFileKind::FromTwin
                         : TFileKind::TwinLeftAlone;
        }
        l = k;
    }
    Progress(TTask::ReadCopy, 100);
}
