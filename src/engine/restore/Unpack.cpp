// Unpacking the archives of the copy and of the older copies of its chain.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "formats/IniBath.h"
#include "platform/ArchiverList.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QSet>
#include <cstring>

namespace {

// The "BaseIni" of a descriptor, read without loading the whole copy.
QString baseIniOf(const QString& descriptor) {
    TIniBath ini(descriptor);
    while (ini.NextKeyLine()) {
        if (ini.Section == QLatin1String("Base") && ini.Key == QLatin1String("BaseIni"))
            return ini.Values[1];
    }
    return {};
}

} // namespace

// The descriptor name of the copy `level` steps back along the chain: the
// job's BaseIni is level 1, and each further level follows the BaseIni of the
// copy before it, so levels from which no file comes are stepped over right.
QString TBackUp::levelCopyName(int level) {
    if (chainNames_.isEmpty() && !BaseIni.isEmpty())
        chainNames_ << BaseIni;
    QSet<QString> seen;
    for (const QString& n : std::as_const(chainNames_))
        seen.insert(host::LowerCase(n));
    while (chainNames_.size() < level && !chainNames_.isEmpty()) {
        const QString next = baseIniOf(completeName(chainNames_.last(), false));
        if (next.isEmpty() || seen.contains(host::LowerCase(next)))
            return {};
        seen.insert(host::LowerCase(next));
        chainNames_ << next;
    }
    return level >= 1 && level <= chainNames_.size() ? chainNames_[level - 1] : QString();
}

QString TBackUp::missingLevelText(int level) const {
    if (chainNames_.isEmpty())
        return QStringLiteral("the copy names no base copy for level %1").arg(level);
    if (chainNames_.size() >= level) {
        const QString& name = chainNames_[level - 1];
        return QStringLiteral("its copy %1 is missing").arg(name);
    }
    const QString& last = chainNames_.last();
    if (!host::FileExists(completeName(last, false)))
        return QStringLiteral("its copy, based on the missing copy %1, cannot be found").arg(last);
    return QStringLiteral("the chain of base copies breaks after %1 (level %2 not found)")
        .arg(last)
        .arg(level);
}

bool TBackUp::unpackerOf(const TBackUp& copy, QString& program, QString& switches,
                         QString& listSwitch) const {
    if (ArchiverFromCopy) {
        // The user asked for the program the copy itself names.
        program = copy.ArchivePath;
        switches = copy.ArchiveUnPack;
        listSwitch = copy.ArchiveSymbol;
        return !program.isEmpty();
    }
    // A descriptor only names the type of its archives: the program that
    // runs, its switches and its list switch come from the user's own table.
    const vdl::ProcessValues& values = Values;
    for (const TArchiverParameter& a : values.Archivers) {
        if (a.Type.isEmpty() || !host::SameText(a.Type, copy.ArchiveType))
            continue;
        program = a.UPath.isEmpty() ? a.Path : a.UPath;
        switches = a.UnPack;
        listSwitch = a.Symbol;
        return !program.isEmpty();
    }
    return false;
}

void TBackUp::UnpackArchives() {
    if (Stopped || FileCount() == 0)
        return;
    ListFileW = ListFileName(QStringLiteral("W"));
    ListFileTW = ListFileName(QStringLiteral("TW"));
    ListFileP = ListFileName(QStringLiteral("P"));
    ListFileTP = ListFileName(QStringLiteral("TP"));
    chainNames_.clear();

    std::vector<int> levels;
    for (const TWindowsFile& f : Files) {
        if (!distributionEntry(f) && (levels.empty() || levels.back() != f.Origin))
            levels.push_back(f.Origin);
    }
    for (int level : levels) {
        if (!BuildUnpackLists(level))
            continue;
        if (Stopped)
            break;
        if (UseWindows && HasListW) {
            UnpackArchive(level, TTask::UnpackWindows);
            if (Stopped)
                break;
        }
        if (UsePFiles && HasListP) {
            UnpackArchive(level, TTask::UnpackPFiles);
            if (Stopped)
                break;
        }
        if (UseWindows && HasListTW) {
            PrepareTree(TempFolder, true, QStringLiteral("WBackup"));
            UnpackArchive(level, TTask::UnpackWindowsTemporary);
            if (Stopped)
                break;
        }
        if (UsePFiles && HasListTP) {
            PrepareTree(TempFolder, false, QStringLiteral("PFBackup"));
            UnpackArchive(level, TTask::UnpackPFilesTemporary);
            if (Stopped)
                break;
        }
    }
    for (std::vector<int>& entries : unpackEntries_)
        entries.clear();
    for (const QString& list : {ListFileW, ListFileTW, ListFileP, ListFileTP})
        host::DeleteFile(list);
}

bool TBackUp::BuildUnpackLists(int level) {
    HasListW = HasListP = HasListTW = HasListTP = false;
    for (std::vector<int>& entries : unpackEntries_)
        entries.clear();
    auto wanted = [&](const TWindowsFile& f) {
        return !distributionEntry(f) && f.Origin == level &&
               (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::Deferred) &&
               windowsTreeRestored(f.Folder);
    };
    // Entries whose copy cannot be read are left out, each reported.
    auto leaveOut = [&](const QString& why, bool windowsTree, bool pfilesTree) {
        for (TWindowsFile& f : Files) {
            const bool windows = IsWindowsFolder(f.Folder);
            if (wanted(f) && ((windows && windowsTree) || (!windows && pfilesTree)))
                notRestored(f, why);
        }
    };
    if (level == 0) {
        BaseJob.reset();
    } else {
        if (!BaseJob)
            BaseJob = std::make_unique<TBackUp>();
        // The copy of a level is read with this job's folder of copies.
        BaseJob->Values = Values;
        const QString name = levelCopyName(level);
        if (name.isEmpty() || !host::FileExists(completeName(name, false))) {
            leaveOut(missingLevelText(level), true, true);
            return false;
        }
        BaseJob->ReadDescriptor(name);
    }
    const TBackUp& copy = level == 0 ? *this : *BaseJob;
    const QString copyName =
        level == 0 ? DescriptorFile : completeName(levelCopyName(level), false);
    if (copy.ArchiveNameWindows.isEmpty())
        leaveOut(QStringLiteral("its copy %1 holds no archive of the Windows folder").arg(copyName),
                 true, false);
    if (copy.ArchiveNamePFiles.isEmpty())
        leaveOut(QStringLiteral("its copy %1 holds no archive of the Program Files folder")
                     .arg(copyName),
                 false, true);

    QStringList lines[4]; // W, P, TW, TP
    for (int i = 0; i < FileCount(); ++i) {
        if (Stopped)
            break;
        const TWindowsFile& f = Files[i];
        if (!wanted(f))
            continue;
        const QString& folder = Folders[f.Folder].Name;
        const QString line = folder.isEmpty() ? f.Name : folder + QLatin1Char('\\') + f.Name;
        const int list =
            (IsWindowsFolder(f.Folder) ? 0 : 1) + (f.Kind == TFileKind::Deferred ? 2 : 0);
        lines[list] << line;
        unpackEntries_[static_cast<std::size_t>(list)].push_back(i);
    }
    bool any = false;
    for (const QStringList& l : lines)
        any = any || !l.isEmpty();
    QString program, switches, listSwitch;
    if (any && !unpackerOf(copy, program, switches, listSwitch)) {
        LogError(ArchiverFromCopy
                     ? QStringLiteral("The copy %1 names no archiver").arg(copyName)
                     : QStringLiteral("The archiver table has no archiver of type \"%1\" to "
                                      "unpack the copy %2")
                           .arg(copy.ArchiveType, copyName));
        return false;
    }
    if (Plan)
        return true; // a dry run writes no list
    host::WriteArchiverList(ListFileW, lines[0]);
    host::WriteArchiverList(ListFileP, lines[1]);
    host::WriteArchiverList(ListFileTW, lines[2]);
    host::WriteArchiverList(ListFileTP, lines[3]);
    HasListW = !lines[0].isEmpty() && host::GetFileSize(ListFileW) > 0;
    HasListP = !lines[1].isEmpty() && host::GetFileSize(ListFileP) > 0;
    HasListTW = !lines[2].isEmpty() && host::GetFileSize(ListFileTW) > 0;
    HasListTP = !lines[3].isEmpty() && host::GetFileSize(ListFileTP) > 0;
    return true;
}

std::vector<int> TBackUp::placeUnpacked(const QString& staging, int list, const QString& below) {
    const std::vector<int>& entries = unpackEntries_[static_cast<std::size_t>(list)];
    // The files are moved folder by folder, each folder of both trees opened
    // once from its parent; what happened is reported in the list's order.
    std::vector<std::size_t> order(entries.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Files[static_cast<std::size_t>(entries[a])].Folder <
               Files[static_cast<std::size_t>(entries[b])].Folder;
    });
    enum class Moved : std::uint8_t { NotTried, NotGiven, Unreachable, Failed, Placed };
    struct Outcome {
        Moved moved = Moved::NotTried;
        int error = 0;     // of a move that failed
        int attrError = 0; // of giving a placed file its attributes
    };
    std::vector<Outcome> outcomes(entries.size());
    host::TreeFolderChain fromTree(staging);
    host::TreeFolderChain windowsTree(below.isEmpty() ? WindowsFolder : TempFolder);
    host::TreeFolderChain pfilesTree(below.isEmpty() ? PFilesFolder : TempFolder);
    int lastFolder = -1;
    host::TreeFolder* from = nullptr;
    host::TreeFolder* to = nullptr;
    bool toOpened = false;
    QString relative;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (Stopped)
            break;
        const std::size_t at = order[k];
        const TWindowsFile& f = Files[static_cast<std::size_t>(entries[at])];
        if (k == 0 || f.Folder != lastFolder) {
            lastFolder = f.Folder;
            const QString& folder = Folders[f.Folder].Name;
            relative = folder;
            if (!below.isEmpty())
                relative = relative.isEmpty() ? below : below + QLatin1Char('\\') + relative;
            from = fromTree.open(folder, false);
            to = nullptr;
            toOpened = false;
        }
        if (!from || from->entryType(f.Name) != 1) {
            outcomes[at].moved = Moved::NotGiven;
            continue;
        }
        // The target folder is opened once the archive gave a file of it.
        if (!toOpened) {
            toOpened = true;
            to = (IsWindowsFolder(f.Folder) ? windowsTree : pfilesTree).open(relative, true);
            // Only these moves change the folder while it is open.
            if (to)
                to->keepListing();
        }
        if (!to) {
            outcomes[at].moved = Moved::Unreachable;
        } else if (!to->moveFileIn(*from, f.Name, f.Name)) {
            outcomes[at] = {Moved::Failed, host::LastError()};
        } else {
            outcomes[at].moved = Moved::Placed;
            // The attributes the file had at backup, where the copy records
            // them; a file system that refuses them spoils only this file.
            if (f.Attr != 0 && !to->setAttributes(f.Name, static_cast<std::uint32_t>(f.Attr) &
                                                              ~std::uint32_t(kNoAttributesMark)))
                outcomes[at].attrError = host::LastError();
        }
    }
    std::vector<int> placed;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        TWindowsFile& f = Files[static_cast<std::size_t>(entries[at])];
        switch (outcomes[at].moved) {
        case Moved::NotTried:
            break;
        case Moved::NotGiven:
            notRestored(f, QStringLiteral("the archive did not give the file"));
            break;
        case Moved::Unreachable:
            notRestored(f, QStringLiteral("its folder cannot be reached inside the target tree"));
            break;
        case Moved::Failed:
            notRestored(f, QStringLiteral("error of writing the file (%1)")
                               .arg(QString::fromLocal8Bit(std::strerror(outcomes[at].error))));
            break;
        case Moved::Placed:
            if (outcomes[at].attrError != 0)
                AddProblem(QStringLiteral("Attributes not restored (%1)")
                               .arg(QString::fromLocal8Bit(std::strerror(outcomes[at].attrError))),
                           FolderPath(f.Folder) + f.Name);
            placed.push_back(entries[at]);
            break;
        }
    }
    return placed;
}

void TBackUp::UnpackArchive(int level, TTask task) {
    const TBackUp& copy = (level == 0 || !BaseJob) ? *this : *BaseJob;
    const bool windows = task == TTask::UnpackWindows || task == TTask::UnpackWindowsTemporary;
    const QString archive = windows ? copy.ArchiveNameWindows : copy.ArchiveNamePFiles;
    QString list;
    QString root;
    QString below;
    int entries = 0;
    switch (task) {
    case TTask::UnpackWindows:
        list = ListFileW;
        root = WindowsFolder;
        break;
    case TTask::UnpackPFiles:
        list = ListFileP;
        root = PFilesFolder;
        entries = 1;
        break;
    case TTask::UnpackWindowsTemporary:
        list = ListFileTW;
        root = TempFolder;
        below = QStringLiteral("WBackup");
        entries = 2;
        break;
    default:
        list = ListFileTP;
        root = TempFolder;
        below = QStringLiteral("PFBackup");
        entries = 3;
        break;
    }
    if (archive.isEmpty())
        return;
    QString program, switches, listSwitch;
    if (!unpackerOf(copy, program, switches, listSwitch)) {
        LogError(QStringLiteral("The archiver table has no archiver of type \"%1\"")
                     .arg(copy.ArchiveType));
        return;
    }
    // The archiver writes by path and follows links: it unpacks into a
    // private folder, from which each listed file is moved into place
    // without following any link of the target tree. The folder lies inside
    // the root when it can, so that moving is renaming.
    QString staging = host::MakeStagingFolder(root);
    if (staging.isEmpty() && !runFolder().isEmpty())
        staging = host::MakeStagingFolder(runFolder());
    if (staging.isEmpty()) {
        LogError(QStringLiteral("Error of creating a folder for unpacking in ") + root);
        return;
    }
    Progress(task, 0);
    const bool ran =
        RunProgram(RemoveSlash(staging), program, QStringLiteral("Programs|*.exe"),
                   QStringLiteral("Specify the location of archiver ") + copy.ArchiveType, switches,
                   AddSlash(Values.CopiesFolder) + archive, listSwitch, list);
    if (ran && !Stopped) {
        const std::vector<int> placed = placeUnpacked(staging, entries, below);
        // Requests are written once their new content is complete.
        if (!below.isEmpty()) {
            const QString windowsRoot = TempFolderShort + QStringLiteral("WBackup\\");
            const QString pfilesRoot = TempFolderShort + QStringLiteral("PFBackup\\");
            for (int i : placed) {
                if (Stopped)
                    break;
                const TWindowsFile& f = Files[static_cast<std::size_t>(i)];
                AddReplacement(windowsRoot, pfilesRoot, f.Folder, f.Name, f.Name);
            }
        }
    }
    host::RemoveTreeNoFollow(staging);
    Progress(task, 100);
}
