// Collecting the files of the two trees into the job's tables, under the
// user's selection, the blacklist and the zero-length option.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "formats/Mask.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>
#include <deque>

namespace {

// A blacklist entry prepared for one collecting run.
struct PreparedEntry {
    TMask mask;
    TMask folderPattern; // Folder\* (or * for an empty Folder)
    bool wholeFolder = false;
    std::uint8_t flags = 0;
};

} // namespace

struct TBackUp::CollectState {
    QString root; // with trailing backslash
    const TSelection* selection = nullptr;
    std::uint8_t flag = 0;
    std::vector<PreparedEntry> blacklist;
    qsizetype hostRootBytes = 0; // bytes of the root's host path with its slash
    host::FolderWalk folders;    // the walk, at the folder being listed
    // The listing of each depth of the walk, reused from folder to folder (a
    // deque: a deeper level never moves the ones above it).
    std::deque<std::vector<host::FindEntry>> listings;
    int depth = 0;
    QString lower; // the lower-case name of the file being looked at
    // The folder of copies relative to the root, when it lies in this tree:
    // it is never collected, so that no copy holds the earlier ones.
    QString copies;
    // The Windows folders inside a Program Files tree rooted above them (the
    // drive's root of a 64-bit system), relative to the root: they belong to
    // their own tree and are never collected here, whatever the selection.
    QStringList windows;
};

void TBackUp::CollectTrees(const TSelection& windows, const TSelection& pfiles) {
    StartProgramFilesFolder = 0;
    if (UseWindows && !windows.empty()) {
        Progress(TTask::CollectWindows, 0);
        CollectTree(WindowsFolder, windows, kBlackListWindows);
        StartProgramFilesFolder = -1;
    }
    if (!Stopped && UsePFiles && !pfiles.empty()) {
        StartProgramFilesFolder = FolderCount();
        Progress(TTask::CollectPFiles, 0);
        CollectTree(PFilesFolder, pfiles, kBlackListPFiles);
    }
}

void TBackUp::CollectTree(const QString& root, const TSelection& selection,
                          std::uint8_t blackListFlag) {
    CollectState state;
    state.root = AddSlash(root);
    state.selection = &selection;
    state.flag = blackListFlag;
    const QString hostRoot = host::HostPath(state.root).value_or(QString());
    state.hostRootBytes = QFile::encodeName(hostRoot).size() + (hostRoot.endsWith(u'/') ? 0 : 1);
    const_cast<TSelection&>(selection).Prepare();
    if (UseBlackList) {
        const vdl::ProcessValues& values = Values;
        for (const TBlackListItem& item : values.BlackList) {
            if (!(item.Flags & blackListFlag))
                continue;
            PreparedEntry entry;
            entry.mask = TMask(item.Mask);
            entry.folderPattern =
                TMask(item.Folder.isEmpty() ? QStringLiteral("*")
                                            : AddSlash(item.Folder) + QLatin1Char('*'));
            entry.wholeFolder = IsWholeFolderMask(item.Mask);
            entry.flags = item.Flags;
            state.blacklist.push_back(std::move(entry));
        }
    }
    state.copies = copiesFolderIn(hostRoot);
    if (blackListFlag == kBlackListPFiles) {
        for (const QString& windows : {WindowsFolder, Values.WinDir}) {
            const QString relative = folderIn(hostRoot, windows);
            if (!relative.isEmpty() && !state.windows.contains(relative))
                state.windows << relative;
        }
    }
    // The folders of this tree are those from here on.
    folderIndex_.clear();
    collectRoot_ = state.root;
    collectWindows_ = blackListFlag == kBlackListWindows;
    walk(state, QString(), nullptr);
    folderIndex_.clear();
}

// The index of the folder with this relative path in the tree being
// collected, appended when new; `attr` is the folder's attributes when the
// parent's listing gave them already, -1 to read them.
int TBackUp::registerFolder(const QString& root, const QString& relative, TIncluded included,
                            std::int64_t attr) {
    QString path = relative;
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    const QString key = host::LowerCase(path);
    if (const auto it = folderIndex_.constFind(key); it != folderIndex_.cend())
        return it.value();
    TWindowsFolder folder;
    folder.Name = path;
    folder.Included = included;
    if (attr < 0)
        attr = host::GetAttributes(AddSlash(root) + path);
    folder.Attr = attr < 0 ? 0 : static_cast<std::int32_t>(attr);
    Folders.push_back(std::move(folder));
    const int index = FolderCount() - 1;
    folderIndex_.insert(key, index);
    return index;
}

// True when the blacklist excludes the folder; otherwise `masks` receives the
// file masks that apply to files directly in it.
bool TBackUp::blacklisted(CollectState& state, const QString& relative,
                          std::vector<const TMask*>& masks) {
    masks.clear();
    if (!UseBlackList || state.blacklist.empty())
        return false;
    const QString subject = host::LowerCase(relative.isEmpty() ? QStringLiteral("*")
                                                               : relative + QStringLiteral("\\*"));
    for (const PreparedEntry& entry : state.blacklist) {
        if (!entry.folderPattern.MatchesLowered(subject))
            continue;
        if (entry.wholeFolder) {
            masks.clear();
            return true;
        }
        masks.push_back(&entry.mask);
    }
    return false;
}

namespace {

QString childPath(const QString& relative, const QString& name) {
    return relative.isEmpty() ? name : relative + QLatin1Char('\\') + name;
}

bool matchesAny(const std::vector<const TMask*>& masks, const QString& lowerName) {
    for (const TMask* mask : masks) {
        if (mask->MatchesLowered(lowerName))
            return true;
    }
    return false;
}

// The fault of the entry `name` of the folder `relative` of a tree whose root's
// host path (with its slash) has `hostRootBytes` bytes.
TNameFault entryFault(qsizetype hostRootBytes, const QString& relative, const QString& name,
                      bool isFolder) {
    if (const TNameFault fault = EntryFault(relative, name, isFolder); fault != TNameFault::None)
        return fault;
    // A UTF-16 unit takes at most three bytes: most paths are short enough
    // without encoding them.
    const qsizetype path = relative.size() + 1 + name.size();
    if (hostRootBytes + 3 * path < PATH_MAX && 3 * name.size() <= NAME_MAX)
        return TNameFault::None;
    return HostLengthFault(hostRootBytes + QFile::encodeName(relative).size() + 1 +
                               QFile::encodeName(name).size(),
                           QFile::encodeName(name).size());
}

const QString kUnreadableFolder = QStringLiteral("Left out, the folder cannot be read");

// What a report says of an entry left out for the entry `kept` before it.
QString caseTwinText(const QString& kept) {
    return QStringLiteral("Left out, its name differs only in case from that of ") +
           PrintableName(kept);
}

// The record of a partly selected folder. A state above 3 comes only from a
// damaged profile: such a folder is walked as partly selected and recorded as
// one whose unlisted items are included, a state a descriptor can hold.
TIncluded partlyIncluded(int state) {
    return state == 2 ? TIncluded::PartlyNewLeftOut : TIncluded::PartlyNewIncluded;
}

} // namespace

QString TBackUp::copiesFolderIn(const QString& hostRoot) const {
    return folderIn(hostRoot, Values.CopiesFolder);
}

QString TBackUp::folderIn(const QString& hostRoot, const QString& dosFolder) {
    if (hostRoot.isEmpty() || dosFolder.isEmpty())
        return {};
    const QString folderHost = host::HostPath(RemoveSlash(dosFolder)).value_or(QString());
    // Both as the file system reaches them, past any link on the way.
    const QString folder =
        folderHost.isEmpty() ? QString() : QFileInfo(folderHost).canonicalFilePath();
    QString root = QFileInfo(hostRoot).canonicalFilePath();
    if (root.isEmpty())
        return {};
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    if (folder.isEmpty() || !folder.startsWith(root))
        return {};
    QString relative = folder.mid(root.size());
    relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return relative;
}

void TBackUp::leaveOut(int folder, const QString& path, const QString& text) {
    AddProblem(TProblemKind::LeftOut, text, path);
    // The copy records it, so that no restore clears it away.
    if (path.startsWith(collectRoot_))
        LeftOut.push_back({collectWindows_, path.mid(collectRoot_.size())});
    // The folder no longer goes into the archive as a whole: a wildcard would
    // take in what was left out.
    if (folder >= 0)
        leftOut_.insert(folder);
}

// The index of the folder that holds the folder `relative`, -1 for the root.
int TBackUp::parentFolder(const QString& relative) const {
    const qsizetype cut = relative.lastIndexOf(QLatin1Char('\\'));
    if (relative.isEmpty())
        return -1;
    return folderIndex_.value(host::LowerCase(cut < 0 ? QString() : relative.left(cut)), -1);
}

void TBackUp::appendFile(int folder, const host::FindEntry& entry, TFileKind kind) {
    TWindowsFile file;
    file.Name = entry.Name;
    file.Size = entry.Size;
    file.Time = static_cast<std::int32_t>(entry.Time);
    file.Attr = static_cast<std::int32_t>(entry.Attr);
    file.Folder = folder;
    file.Kind = kind;
    Files.push_back(std::move(file));
}

// The start of every folder of a walk: false when the job is stopped or the
// blacklist excludes the folder (which is then recorded as excluded);
// otherwise `masks` holds the file masks that apply in it.
bool TBackUp::enterFolder(CollectState& state, const QString& relative, std::int64_t attr,
                          std::vector<const TMask*>& masks) {
    if (Stopped)
        return false;
    if (blacklisted(state, relative, masks)) {
        registerFolder(state.root, relative, TIncluded::Excluded, attr);
        return false;
    }
    return true;
}

// Lists the folder a walk comes to: the tree's root (`self` null), or the
// subfolder `self` of the folder being walked, which the walk then enters.
// The listing is the buffer of its depth; null when the folder cannot be
// read (the walk is then where it was).
std::vector<host::FindEntry>* TBackUp::listFolder(CollectState& state,
                                                  const host::FindEntry* self) {
    if (self ? !state.folders.enter(*self) : !state.folders.openRoot(state.root))
        return nullptr;
    if (state.listings.size() <= static_cast<std::size_t>(state.depth))
        state.listings.emplace_back();
    std::vector<host::FindEntry>& entries = state.listings[static_cast<std::size_t>(state.depth)];
    if (!state.folders.list(entries)) {
        if (self)
            state.folders.leave();
        return nullptr;
    }
    ++state.depth;
    return &entries;
}

// Goes back up from a folder that listFolder entered.
void TBackUp::leaveFolder(CollectState& state, const host::FindEntry* self) {
    --state.depth;
    if (self)
        state.folders.leave();
}

void TBackUp::walk(CollectState& state, const QString& relative, const host::FindEntry* self) {
    const std::int64_t attr = self ? static_cast<std::int64_t>(self->Attr) : -1;
    std::vector<const TMask*> masks;
    if (!enterFolder(state, relative, attr, masks))
        return;
    const TFolderSelection selection = state.selection->LookupFolderState(relative);
    if (selection.State == 0) {
        registerFolder(state.root, relative, TIncluded::Excluded, attr);
        return;
    }
    if (selection.State == 1) {
        ScanWhole(state, relative, self);
        return;
    }
    const std::vector<host::FindEntry>* entries = listFolder(state, self);
    if (!entries) {
        leaveOut(parentFolder(relative), state.root + relative, kUnreadableFolder);
        return;
    }
    const int folder = registerFolder(state.root, relative, partlyIncluded(selection.State), attr);
    const host::FindEntry* kept = nullptr; // the first of the names that differ only in case
    for (const host::FindEntry& entry : *entries) {
        if (Stopped)
            break;
        const bool twin = kept && host::SameText(kept->Name, entry.Name);
        if (!twin)
            kept = &entry;
        const TNameFault fault =
            entryFault(state.hostRootBytes, relative, entry.Name, entry.isFolder());
        if (entry.isFolder() && !host::StagingFolderTag(entry.Name).isEmpty()) {
            // A restore's private staging folder is never part of a copy;
            // the folder that holds it goes in file by file.
            leftOut_.insert(folder);
            continue;
        }
        if (entry.isFolder()) {
            const QString child = childPath(relative, entry.Name);
            if (child == state.copies || state.windows.contains(child)) {
                registerFolder(state.root, child, TIncluded::Excluded, entry.Attr);
                continue;
            }
            if (fault == TNameFault::None && !twin) {
                walk(state, child, &entry);
                continue;
            }
            // Left out with everything in it; reported unless the blacklist or
            // the selection leaves it out anyway.
            std::vector<const TMask*> unused;
            if (!blacklisted(state, child, unused) &&
                state.selection->LookupFolderState(child).State != 0)
                leaveOut(folder, state.root + child,
                         twin ? caseTwinText(kept->Name) : NameFaultText(fault));
            continue;
        }
        const QString& lower = host::LowerCaseInto(entry.Name, state.lower);
        if (matchesAny(masks, lower))
            continue;
        const bool listed = state.selection->IsListedFile(selection.Entry, lower);
        const TFileKind kind =
            ((selection.State == 2 && listed) || (selection.State == 3 && !listed))
                ? TFileKind::Candidate
                : TFileKind::NotCopied;
        if (NoNulFiles && entry.Size == 0)
            continue;
        if (fault != TNameFault::None || twin) {
            // A file the user left out is not listed at all.
            if (kind == TFileKind::Candidate)
                leaveOut(folder, state.root + childPath(relative, entry.Name),
                         twin ? caseTwinText(kept->Name) : NameFaultText(fault));
            continue;
        }
        appendFile(folder, entry, kind);
    }
    leaveFolder(state, self);
}

void TBackUp::ScanWhole(CollectState& state, const QString& relative, const host::FindEntry* self) {
    const std::int64_t attr = self ? static_cast<std::int64_t>(self->Attr) : -1;
    std::vector<const TMask*> masks;
    if (!enterFolder(state, relative, attr, masks))
        return;
    const std::vector<host::FindEntry>* entries = listFolder(state, self);
    if (!entries) {
        leaveOut(parentFolder(relative), state.root + relative, kUnreadableFolder);
        return;
    }
    const int folder = registerFolder(state.root, relative, TIncluded::Whole, attr);
    const host::FindEntry* kept = nullptr; // the first of the names that differ only in case
    for (const host::FindEntry& entry : *entries) {
        if (Stopped)
            break;
        const bool twin = kept && host::SameText(kept->Name, entry.Name);
        if (!twin)
            kept = &entry;
        const TNameFault fault =
            entryFault(state.hostRootBytes, relative, entry.Name, entry.isFolder());
        if (entry.isFolder() && !host::StagingFolderTag(entry.Name).isEmpty()) {
            leftOut_.insert(folder);
            continue;
        }
        if (entry.isFolder()) {
            const QString child = childPath(relative, entry.Name);
            std::vector<const TMask*> unused;
            if (child == state.copies || state.windows.contains(child))
                registerFolder(state.root, child, TIncluded::Excluded, entry.Attr);
            else if (fault == TNameFault::None && !twin)
                ScanWhole(state, child, &entry);
            else if (!blacklisted(state, child, unused))
                leaveOut(folder, state.root + child,
                         twin ? caseTwinText(kept->Name) : NameFaultText(fault));
            continue;
        }
        if (!masks.empty() && matchesAny(masks, host::LowerCaseInto(entry.Name, state.lower)))
            continue;
        if (NoNulFiles && entry.Size == 0)
            continue;
        if (fault != TNameFault::None || twin) {
            leaveOut(folder, state.root + childPath(relative, entry.Name),
                     twin ? caseTwinText(kept->Name) : NameFaultText(fault));
            continue;
        }
        appendFile(folder, entry, TFileKind::Candidate);
    }
    leaveFolder(state, self);
}
