// Clearing the restored trees of files and folders the copy does not hold.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

// How often a folder that is empty but cannot be removed is tried again.
constexpr int kRemoveAttempts = 3;

} // namespace

struct TBackUp::ClearState {
    QString root; // lower case, with trailing backslash
    int first = 0;
    int last = -1;                                    // folder range of the tree
    QHash<QString, int> byName;                       // lower folder name -> lowest index
    std::vector<std::pair<QString, int>> sortedNames; // for the "deeper inside" search
    std::vector<std::pair<int, int>> filesOf;         // folder -> [begin, end) in Files
    // The folder being walked: its files' names and waiting temporary names.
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
    SortFiles(SortOrder::ByFolder);
    for (TWindowsFile& f : Files) {
        f.Name = host::LowerCase(f.Name);
        f.ShortName = host::LowerCase(f.ShortName);
    }
    for (TWindowsFolder& folder : Folders)
        folder.Name = host::LowerCase(folder.Name);

    int keptLeftOut = 0;
    auto walkTree = [&](const QString& root, int first, int last, TTask task) {
        ClearState state;
        state.root = host::LowerCase(AddSlash(root));
        state.first = first;
        state.last = last;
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
            if (!state.byName.contains(Folders[i].Name))
                state.byName.insert(Folders[i].Name, i);
            state.sortedNames.emplace_back(Folders[i].Name, i);
        }
        std::sort(state.sortedNames.begin(), state.sortedNames.end());
        state.filesOf.assign(static_cast<std::size_t>(FolderCount()), {0, 0});
        for (int i = 0; i < FileCount();) {
            int j = i;
            while (j < FileCount() && Files[j].Folder == Files[i].Folder)
                ++j;
            if (Files[i].Folder >= 0 && Files[i].Folder < FolderCount())
                state.filesOf[static_cast<std::size_t>(Files[i].Folder)] = {i, j};
            i = j;
        }
        Progress(task, 0);
        WalkFolder(state, QString());
        keptLeftOut += state.keptLeftOut;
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
    // Deleting works inside the opened folder: a link that took the place of
    // a folder of the tree is never descended into.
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
        const auto [begin, end] = state.filesOf[static_cast<std::size_t>(it.value())];
        for (int i = begin; i < end; ++i) {
            state.keep.insert(Files[i].Name);
            if (!Files[i].ShortName.isEmpty())
                state.keep.insert(Files[i].ShortName);
        }
    } else {
        // The deepest listed folder inside this one decides.
        const QString prefix = p + QLatin1Char('\\');
        auto pos = std::lower_bound(state.sortedNames.begin(), state.sortedNames.end(),
                                    std::make_pair(prefix, -1));
        int best = -1;
        for (; pos != state.sortedNames.end() && pos->first.startsWith(prefix); ++pos) {
            if (best < 0 || pos->first.size() > Folders[best].Name.size() ||
                (pos->first.size() == Folders[best].Name.size() && pos->second < best))
                best = pos->second;
        }
        if (best < 0) {
            RemoveTree(state, p);
            return true;
        }
        const TIncluded included = Folders[best].Included;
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
    deleteOrDeferIn(dir, folder, name);
}

bool TBackUp::RemoveTree(ClearState& state, const QString& relative) {
    if (Plan)
        return planRemoveTree(state.root, relative);
    const qsizetype cut = relative.lastIndexOf(QLatin1Char('\\'));
    const QString parentRelative = cut < 0 ? QString() : relative.left(cut);
    const QString name = relative.mid(cut + 1);
    const QString path = state.root + relative;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        host::TreeFolder parent;
        if (!parent.open(state.root, parentRelative, false))
            return false;
        if (parent.removeFolder(name))
            return true;
        if (Stopped || keptTemporaryTree(path))
            return false;
        // Only a real folder is emptied; a link in its place is left alone.
        host::TreeFolder self;
        if (!parent.openChild(name, false, self))
            return false;
        std::vector<host::FindEntry> entries;
        host::ListFolder(AddSlash(path) + QStringLiteral("*.*"), entries);
        bool failed = false;
        for (const host::FindEntry& entry : entries) {
            const QString child = AddSlash(path) + entry.Name;
            if (entry.isFolder()) {
                if (keptTemporaryTree(child) ||
                    !RemoveTree(state, relative + QLatin1Char('\\') + entry.Name))
                    failed = true;
            } else if (host::LowerCase(child) ==
                       host::LowerCase(Values.WinDir) + QStringLiteral("wininit.ini")) {
                failed = true;
            } else if (!deleteOrDeferIn(self, AddSlash(path), entry.Name)) {
                failed = true;
            }
        }
        if (failed)
            return false;
    }
    return false;
}
