// Clearing the restored trees of files and folders the copy does not hold:
// what goes is decided with the rest of the restore, and carried out last.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "engine/restore/InUse.h"
#include "engine/restore/Plan.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QHash>
#include <QSet>
#include <algorithm>

struct TBackUp::ClearState {
    QString root; // lower case, with trailing backslash
    TTask task = TTask::ClearWindows;
    QHash<QString, int> byName;                       // lower folder name -> lowest index
    std::vector<std::pair<QString, int>> sortedNames; // for the "deeper inside" search
    std::vector<std::vector<int>> filesOf;            // folder -> its entries in Files
    // The folder being walked: its files' names.
    QSet<QString> keep;
    // What the backup left out of this tree (lower case, relative): kept
    // with everything inside it, and counted.
    QSet<QString> leftOut;
    int keptLeftOut = 0;
    // The Windows folders inside the walked Program Files tree (lower case,
    // relative): they belong to their own tree and are never cleared here.
    QStringList windows;
    // A tree rooted at a drive's root with only some of the drive's folders
    // selected: what the copy does not list directly in the root was not
    // selected (another folder, a file of the drive), and stays.
    bool keepUnlistedAtRoot = false;
};

bool TBackUp::keptTemporaryTree(const QString& path) const {
    // The temporary trees hold the sources of replacements waiting for the
    // next start; they may lie inside a walked tree.
    const QString p = host::LowerCase(AddSlash(path));
    const QString temp = host::LowerCase(TempFolder);
    return p == temp + QStringLiteral("wbackup\\") || p == temp + QStringLiteral("pfbackup\\");
}

void TBackUp::RemoveNotUsedFiles() {
    if (!DelFiles || (!UseWindows && !UsePFiles))
        return;
    int keptLeftOut = 0;
    auto walkTree = [&](const QString& root, int first, int last, TTask task) {
        ClearState state;
        state.root = host::LowerCase(AddSlash(root));
        state.task = task;
        for (const TLeftOutEntry& e : LeftOut) {
            if (e.Windows == (task == TTask::ClearWindows))
                state.leftOut.insert(host::LowerCase(e.Relative));
        }
        if (task == TTask::ClearPFiles) {
            const QString hostRoot = host::HostPath(AddSlash(root)).value_or(QString());
            for (const QString& windows : {WindowsFolder, Values.WinDir}) {
                const QString relative = host::LowerCase(folderIn(hostRoot, windows));
                if (!relative.isEmpty() && !state.windows.contains(relative))
                    state.windows << relative;
            }
        }
        for (int i = first; i <= last; ++i) {
            if (Folders[i].Name.isEmpty() && RemoveSlash(root).size() <= 3)
                state.keepUnlistedAtRoot = Folders[i].Included == TIncluded::PartlyNewLeftOut;
            const QString name = host::LowerCase(Folders[i].Name);
            if (!state.byName.contains(name))
                state.byName.insert(name, i);
            state.sortedNames.emplace_back(name, i);
        }
        std::sort(state.sortedNames.begin(), state.sortedNames.end());
        state.filesOf.assign(static_cast<std::size_t>(FolderCount()), {});
        for (int i = 0; i < FileCount(); ++i) {
            if (Files[i].Folder >= 0 && Files[i].Folder < FolderCount())
                state.filesOf[static_cast<std::size_t>(Files[i].Folder)].push_back(i);
        }
        // The dry run tells of its steps as it decides; a restore, as it acts.
        if (Plan)
            Progress(task, 0);
        WalkFolder(state, QString());
        keptLeftOut += state.keptLeftOut;
        if (Plan)
            Progress(task, 100);
    };
    if (UseWindows && StartProgramFilesFolder != 0)
        walkTree(WindowsFolder, 0,
                 StartProgramFilesFolder == -1 ? FolderCount() - 1 : StartProgramFilesFolder - 1,
                 TTask::ClearWindows);
    if (UsePFiles && StartProgramFilesFolder != -1)
        walkTree(PFilesFolder, StartProgramFilesFolder, FolderCount() - 1, TTask::ClearPFiles);
    if (keptLeftOut > 0) {
        const QString note = QStringLiteral("Kept %1 file(s) or folder(s) that the backup left out")
                                 .arg(keptLeftOut);
        Notes << note;
        if (!Plan)
            writeLog({note});
    }
}

void TBackUp::WalkFolder(ClearState& state, const QString& relative) {
    if (Stopped)
        return;
    const QString lower = host::LowerCase(relative);
    if (state.leftOut.contains(lower)) {
        ++state.keptLeftOut;
        return;
    }
    if (!lower.isEmpty()) {
        bool holdsWindows = false;
        for (const QString& windows : state.windows) {
            if (windows == lower)
                return;
            holdsWindows = holdsWindows || windows.startsWith(lower + QLatin1Char('\\'));
        }
        // A folder that holds a Windows folder is never removed as a whole;
        // one the copy lists is walked like any other.
        if (holdsWindows && !state.byName.contains(lower))
            return;
        if (state.keepUnlistedAtRoot && !lower.contains(QLatin1Char('\\')) &&
            !state.byName.contains(lower))
            return;
    }
    if (ExamineFolder(state, relative))
        return;
    const QString folder =
        state.root + (relative.isEmpty() ? QString() : relative + QLatin1Char('\\'));
    // Only the opened folder is looked into: a link that took the place of a
    // folder of the tree is never descended into.
    host::TreeFolder dir;
    if (!dir.open(state.root, relative, false))
        return;
    std::vector<host::FindEntry> entries;
    if (!host::ListFolder(folder + QStringLiteral("*.*"), entries) || entries.empty())
        return;
    // ExamineFolder filled the folder's names; subfolders replace them.
    const QSet<QString> keep = state.keep;
    for (const host::FindEntry& entry : entries) {
        if (Stopped)
            return;
        if (entry.isFolder()) {
            if (keptTemporaryTree(folder + entry.Name))
                continue;
            WalkFolder(state,
                       relative.isEmpty() ? entry.Name : relative + QLatin1Char('\\') + entry.Name);
        } else if (state.leftOut.contains(host::LowerCase(
                       relative.isEmpty() ? entry.Name
                                          : relative + QLatin1Char('\\') + entry.Name))) {
            ++state.keptLeftOut;
        } else {
            state.keep = keep;
            ExamineFile(state, dir, relative, entry.Name);
        }
    }
}

bool TBackUp::ExamineFolder(ClearState& state, const QString& relative) {
    QString p = host::LowerCase(relative);
    if (p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    state.keep.clear();
    TIncluded status = TIncluded::Excluded;
    if (const auto it = state.byName.constFind(p); it != state.byName.cend()) {
        status = Folders[it.value()].Included;
        for (int i : state.filesOf[static_cast<std::size_t>(it.value())]) {
            state.keep.insert(host::LowerCase(Files[i].Name));
            if (!Files[i].ShortName.isEmpty())
                state.keep.insert(host::LowerCase(Files[i].ShortName));
        }
    } else {
        // The deepest listed folder inside this one decides.
        const QString prefix = p + QLatin1Char('\\');
        auto pos = std::lower_bound(state.sortedNames.begin(), state.sortedNames.end(),
                                    std::make_pair(prefix, -1));
        const std::pair<QString, int>* best = nullptr;
        for (; pos != state.sortedNames.end() && pos->first.startsWith(prefix); ++pos) {
            if (!best || pos->first.size() > best->first.size() ||
                (pos->first.size() == best->first.size() && pos->second < best->second))
                best = &*pos;
        }
        if (!best) {
            decideRemoveTree(state, relative);
            return true;
        }
        const TIncluded included = Folders[best->second].Included;
        status = (included == TIncluded::Excluded || included == TIncluded::PartlyNewLeftOut)
                     ? TIncluded::Excluded
                     : TIncluded::Whole;
    }
    return status == TIncluded::Excluded;
}

void TBackUp::ExamineFile(ClearState& state, host::TreeFolder& dir, const QString& relative,
                          const QString& name) {
    const QString n = host::LowerCase(name);
    if (state.keep.contains(n))
        return;
    if (relative.isEmpty() && state.keepUnlistedAtRoot)
        return;
    const QString folder =
        state.root + (relative.isEmpty() ? QString() : relative + QLatin1Char('\\'));
    if (host::LowerCase(folder + name) ==
        host::LowerCase(Values.WinDir) + QStringLiteral("wininit.ini"))
        return;
    decideDelete(dir, folder, name);
}

TBackUp::ClearFile TBackUp::clearFile(const host::TreeFolder& dir, const QString& name) const {
    // A file the running system holds open is never deleted under it, even
    // where the host would allow unlinking it: its deletion waits for the next
    // start. A file that cannot be deleted for another reason (a read-only
    // file system, no permission) is reported, not requested.
    const int error = dir.writeError(name);
    if (HeldByRunningSystem(error, dir.writable()))
        return ClearFile::DeleteNextStart;
    if (error == 0 && dir.writable())
        return ClearFile::Delete;
    return ClearFile::CannotDelete;
}

bool TBackUp::decideDelete(host::TreeFolder& dir, const QString& folderPath, const QString& name) {
    switch (clearFile(dir, name)) {
    case ClearFile::Delete:
        planRecord(TPlanAction::Delete, folderPath + name, TPlanReason::None);
        return true;
    case ClearFile::DeleteNextStart:
        planRecord(TPlanAction::DeleteNextStart, folderPath + name, TPlanReason::None);
        return false;
    case ClearFile::CannotDelete:
        break;
    }
    AddProblem(TProblemKind::NotRemoved, QStringLiteral("Not removed, the file cannot be deleted"),
               folderPath + name);
    return false;
}

bool TBackUp::decideRemoveTree(ClearState& state, const QString& relative) {
    const qsizetype cut = relative.lastIndexOf(QLatin1Char('\\'));
    const QString parentRelative = cut < 0 ? QString() : relative.left(cut);
    const QString name = relative.mid(cut + 1);
    const QString path = state.root + relative;
    host::TreeFolder parent;
    host::TreeFolder self;
    // A link in the place of a folder is left alone.
    if (!parent.open(state.root, parentRelative, false) || !parent.openChild(name, false, self))
        return false;
    std::vector<host::FindEntry> entries;
    host::ListFolder(AddSlash(path) + QStringLiteral("*.*"), entries);
    if (!entries.empty() && keptTemporaryTree(path))
        return false;
    bool failed = false;
    for (const host::FindEntry& entry : entries) {
        if (Stopped)
            return false;
        const QString child = AddSlash(path) + entry.Name;
        const QString childRelative = relative + QLatin1Char('\\') + entry.Name;
        if (state.leftOut.contains(host::LowerCase(childRelative))) {
            // What the backup left out stays, and so does the folder.
            ++state.keptLeftOut;
            failed = true;
        } else if (entry.isFolder()) {
            if (keptTemporaryTree(child) || !decideRemoveTree(state, childRelative))
                failed = true;
        } else if (host::LowerCase(child) ==
                   host::LowerCase(Values.WinDir) + QStringLiteral("wininit.ini")) {
            failed = true;
        } else if (!decideDelete(self, AddSlash(path), entry.Name)) {
            failed = true;
        }
    }
    if (failed)
        return false;
    planRecord(TPlanAction::RemoveFolder, path, TPlanReason::None);
    return true;
}

void TBackUp::carryOutClearing() {
    if (!plan_ || !DelFiles)
        return;
    // The items in the order they were decided: the files of a folder
    // before the folder, a folder before the one that holds it.
    for (const bool windowsTree : {true, false}) {
        if (!(windowsTree ? UseWindows : UsePFiles))
            continue;
        const TTask task = windowsTree ? TTask::ClearWindows : TTask::ClearPFiles;
        Progress(task, 0);
        const QString root = host::LowerCase(AddSlash(windowsTree ? WindowsFolder : PFilesFolder));
        for (const TPlanItem& item : plan_->Items) {
            if (Stopped)
                return;
            if (item.WindowsTree != windowsTree || (item.Action != TPlanAction::Delete &&
                                                    item.Action != TPlanAction::DeleteNextStart &&
                                                    item.Action != TPlanAction::RemoveFolder))
                continue;
            const qsizetype cut = item.Path.lastIndexOf(QLatin1Char('\\'));
            const QString parentRelative = cut < 0 ? QString() : item.Path.left(cut);
            const QString name = item.Path.mid(cut + 1);
            const QString folderPath =
                root + (parentRelative.isEmpty() ? QString() : parentRelative + QLatin1Char('\\'));
            // The folder is opened again without following links: what took
            // its place since the decision is not entered.
            host::TreeFolder dir;
            if (!dir.open(root, parentRelative, false)) {
                AddProblem(TProblemKind::NotRemoved,
                           QStringLiteral("Not removed, its folder cannot be opened"),
                           folderPath + name);
                continue;
            }
            switch (item.Action) {
            case TPlanAction::Delete:
                if (!deleteFileIn(dir, name))
                    AddProblem(TProblemKind::NotRemoved,
                               QStringLiteral("Not removed, the file cannot be deleted"),
                               folderPath + name);
                break;
            case TPlanAction::DeleteNextStart:
                deleteAtNextStart(folderPath, name);
                break;
            default:
                if (!dir.removeFolder(name))
                    AddProblem(TProblemKind::NotRemoved,
                               QStringLiteral("Not removed, the folder cannot be removed"),
                               folderPath + name);
                break;
            }
        }
        Progress(task, 100);
    }
}
