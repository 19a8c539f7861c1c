#pragma once
// Files and folders of the served system, addressed by DOS paths.
//
// Attributes follow Wine: read-only is the absence of write permission bits,
// hidden and system live in the extended attribute user.DOSATTRIB ("0x%x"),
// a name beginning with "." reads as hidden, archive is reported for every
// regular file. Times are DOS date-times in local time.
//
// This is the one header of the file layer. Its parts: FileAttributes.cpp
// (existence, size, attributes, times), FileListing.cpp (listings, wildcards,
// short names), TextFiles.cpp, FileOperations.cpp (create, copy, rename,
// delete, whole-file writes), FileTree.cpp (writes below a root) and
// FilesShared.cpp (paths, the last error, the program's folders).

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

class QFile;
struct stat;

namespace host {

enum : std::uint32_t {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faDirectory = 0x10,
    faArchive = 0x20,
};

// One entry of a folder listing.
struct FindEntry {
    QString Name;      // the name as stored
    QString ShortName; // the 8.3 name (vfat), else the name itself
    std::int64_t Size = 0;
    std::uint32_t Time = 0; // DOS date-time of the last write
    std::uint32_t Attr = 0;
    // The host's number of the file system it lies on (walks ask each file
    // system once what kind it is).
    std::uint64_t Device = 0;
    bool isFolder() const { return (Attr & faDirectory) != 0; }
};

// Lists the entries of a folder that match the name part of a DOS pattern
// such as "C:\WINDOWS\*.*" ("*.*" matches every name, also names without a
// dot; matching is case-insensitive). Symbolic links are neither followed nor
// listed; "." and ".." are not listed. Entries come sorted by name without
// regard to case. False when the folder cannot be listed.
bool ListFolder(const QString& dosPattern, std::vector<FindEntry>& entries);

// A walk down one folder tree: each folder is opened from its parent's open
// folder and listed relative to it, so no entry's path is looked up from the
// root again. Entries come as ListFolder gives them for "*.*". The kind of
// each file system (for short names) is asked once per walk.
class FolderWalk {
public:
    FolderWalk();
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Starts a walk at the folder `dosFolder`, which may be reached through
    // links; false (LastError) when it cannot be opened.
    bool openRoot(const QString& dosFolder);
    // Goes down into the subfolder `entry` of the current folder, as its
    // listing gave it; links are not followed. False (LastError) when it
    // cannot be opened; the walk then stays where it was.
    bool enter(const FindEntry& entry);
    // Goes back up to the folder the last `enter` came from.
    void leave();
    // Lists the current folder; false (LastError) when it cannot be read.
    bool list(std::vector<FindEntry>& entries);

private:
    struct Level;
    struct Buffers;
    bool push(UniqueFd fd, std::uint64_t device, const QByteArray& name);
    std::vector<Level> levels_;
    std::unique_ptr<Buffers> buffers_;
};

bool FileExists(const QString& dosPath);   // a regular file
bool FolderExists(const QString& dosPath); // a folder
bool PathExists(const QString& dosPath);   // either

// Size in bytes, -1 when the file does not exist.
std::int64_t GetFileSize(const QString& dosPath);
// The attribute bits, -1 when the path does not exist.
std::int64_t GetAttributes(const QString& dosPath);
bool SetAttributes(const QString& dosPath, std::uint32_t attr);
// DOS date-time of the last write, 0 when the file does not exist.
std::uint32_t GetFileDate(const QString& dosPath);
// Sets the last-write time from a DOS date-time.
bool SetFileDate(const QString& dosPath, std::uint32_t dosDateTime);

// DOS date-time (date in the high 16 bits, time in the low 16 bits, 2-second
// resolution, local time) from and to seconds since the epoch.
std::uint32_t ToDosDateTime(std::time_t t);
std::time_t FromDosDateTime(std::uint32_t dosDateTime);

bool CreateEmptyFile(const QString& dosPath);
// Creates a new empty file readable and writable by its owner only (mode
// 0600, whatever the file mode mask). Fails (EEXIST) when anything is there
// already, a symbolic link too: no link is followed.
bool CreateExclusiveFile(const QString& dosPath);
// Takes the rights of group and others from a regular file (not through a
// symbolic link, ELOOP), so that only its owner can read it.
bool MakeOwnerOnly(const QString& dosPath);
// Copies a file, replacing the destination when it exists.
bool CopyFileOver(const QString& fromDos, const QString& toDos);
// Renames a file or folder; fails when the new name exists.
bool RenameFile(const QString& fromDos, const QString& toDos);
bool DeleteFile(const QString& dosPath);
// A folder created with `ownerOnly` is open to its owner only (mode 0700).
bool CreateFolder(const QString& dosPath, bool ownerOnly = false);
// Removes an empty folder.
bool RemoveFolder(const QString& dosPath);

// The longest line, in bytes without its line end, that a text reader takes
// by default. The program's own files (descriptors, settings, profiles) and
// a system's layout files hold far shorter lines: a longer one is damage or
// an attack, and is refused rather than read.
constexpr qsizetype kMaxTextLine = qsizetype{1} << 20;
// The error (errno value) of a reader that met a line longer than its limit.
constexpr int kLineTooLong = EMSGSIZE;
// The limit a text reader starts with: kMaxTextLine unless set. The fuzz
// targets set a small one to reach the refusal with small inputs.
qsizetype DefaultTextLineLimit();
void SetDefaultTextLineLimit(qsizetype bytes);

// 8-bit text in the host code page, decoded without loss (DecodeText of
// platform/Text.h). Lines are split at CR LF, LF or CR. A line longer than
// kMaxTextLine fails the read (LastError() is kLineTooLong).
bool ReadTextLines(const QString& dosPath, QStringList& lines);
// Writes lines ended by CR LF, whole, through WriteWholeFile.
// With `ownerOnly` the file is readable by its owner only, as WriteWholeFile
// makes it.
bool WriteTextFile(const QString& dosPath, const QStringList& lines, bool ownerOnly = false);

// Writes data as the whole new content of a file: into a temporary file
// beside it, which replaces the file only after every write, the flush to
// disk (fsync) and the closing succeeded; the folder is flushed after the
// rename. The new file keeps the permission bits and the stored DOS
// attributes of the file it replaces. A symbolic link is written through to
// the file it names. On any failure the previous file stays as it was, no
// temporary file is left behind, the answer is false and LastError() tells
// why (a failing flush of the folder after the rename is also a failure).
// With `ownerOnly` group and others get no right to the file, whatever the
// file mode mask: a new file has mode 0600, a replaced one keeps only the
// owner's bits of its mode.
bool WriteWholeFile(const QString& dosPath, const QByteArray& data, bool ownerOnly = false);
// The same on a host path (as bytes). `temporary` names the temporary file;
// empty: a new unique name beside the file. A named temporary that exists
// already is not touched, and the write fails (EEXIST).
bool WriteWholeHostFile(const QByteArray& hostPath, const QByteArray& data,
                        const QByteArray& temporary = QByteArray(), bool ownerOnly = false);
// Appends lines ended by CR LF, creating the file when missing.
bool AppendTextLines(const QString& dosPath, const QStringList& lines);

// Reads a text file line by line, each byte looked at once whatever the
// length of its line.
class TextReader {
public:
    TextReader();
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // errno of the failure, 0 on success.
    int open(const QString& dosPath);
    // Reads the lines of `content` instead of a file, under the same limit.
    void openBytes(const QByteArray& content);
    bool isOpen() const;
    // The next line without its line end; false at the end of the file or
    // when reading failed (error() then tells). A line longer than the
    // limit fails the read with kLineTooLong; nothing more is read then.
    bool readLine(QString& line);
    // errno of a read that failed since open, 0 when none did.
    int error() const { return error_; }
    void close();
    // The longest line taken, in bytes without its line end
    // (DefaultTextLineLimit() unless set); kept across open and close.
    void setLineLimit(qsizetype bytes) { lineLimit_ = bytes; }
    // Bytes looked at in the search for line ends since open.
    qsizetype scannedBytes() const { return scanned_; }

private:
    UniqueFd fd_;
    bool memory_ = false; // reading bytes given to openBytes
    QByteArray buffer_;
    qsizetype pos_ = 0;  // start of the line being read
    qsizetype scan_ = 0; // where the search for its end goes on
    bool eof_ = false;
    int error_ = 0;
    qsizetype lineLimit_ = DefaultTextLineLimit();
    qsizetype scanned_ = 0;
};

// Opens a file for reading without locking others out. Null when it cannot
// be opened.
std::unique_ptr<QFile> OpenForReading(const QString& dosPath);

// True when the file exists and cannot be opened for writing because the
// running system holds it (EACCES, EPERM, EROFS, ETXTBSY).
bool CannotOpenForWriting(const QString& dosPath);

// The temporary folder ($TMPDIR, else /tmp) in DOS form, with a trailing
// backslash.
QString TempFolder();
// The program's folder in DOS form, with a trailing backslash: the folder of
// its settings (vdl.ini), log (vdl.log), profiles and single-instance lock.
// It is ProgramHostFolderFor() the folder of the running executable, made
// ready by PrepareUserProgramFolder() when it is the per-user one. Tests and
// the command line may point it elsewhere.
QString ProgramFolder();
void SetProgramFolder(const QString& dosFolder);

// The program's folder (host form, no trailing slash) of an executable in the
// host folder `executableFolder`. An executable installed under a prefix
// (<prefix>/bin, with the program's data in <prefix>/share/vardel) keeps its
// settings per user, in ${XDG_CONFIG_HOME:-~/.config}/vardel: the bin folder
// is not the user's. Any other folder, a per-user installation (its folder
// holds the installer's manifest) or a build tree, is its own program folder.
QString ProgramHostFolderFor(const QString& executableFolder);
// Creates the per-user program folder when it is missing (mode 0700) and
// copies <prefix>/share/vardel/vdl.ini into it when it holds no vdl.ini.
// False when the folder cannot be made.
bool PrepareUserProgramFolder(const QString& userFolder, const QString& executableFolder);
// The folder of copies a first start proposes, as a host path: the user's
// own, outside every served system, ${XDG_DATA_HOME:-~/.local/share}/vardel/copies.
QString DefaultCopiesHostFolder();

// The short (8.3) name of an entry of a host folder: the real short name on
// vfat and msdos mounts, the name itself elsewhere.
QString ShortNameOf(const QString& hostFolder, const QString& name);

// errno of the last failed call of this layer on this thread.
int LastError();

namespace testing {
// Makes the next `count` writes of the whole-file writer (of any thread) fail
// with `error`, as a full disk does; 0 ends it. For tests only.
void FailNextWholeFileWrites(int count, int error = ENOSPC);
} // namespace testing

// --- Writing below a root without following links ---
//
// The roots the user chose (a target tree, the temporary folder) may
// themselves be reached through links, as drive letters are in a prefix.
// Nothing below a root is followed: a symbolic link there never leads a
// write, a deletion or a change of attributes out of the tree.

// A folder opened below a root. Names of its entries are matched exactly,
// then without regard to case, as DOS paths are.
class TreeFolder {
public:
    TreeFolder();
    ~TreeFolder();
    TreeFolder(TreeFolder&& other) noexcept;
    TreeFolder& operator=(TreeFolder&& other) noexcept;
    TreeFolder(const TreeFolder&) = delete;
    TreeFolder& operator=(const TreeFolder&) = delete;

    // Opens the folder `relative` ('\'-separated, empty for the root) below
    // the folder `rootDos`, creating missing folders when `create`. False
    // (LastError) when a component below the root is a link (ELOOP) or no
    // folder (ENOTDIR), is "." or "..", or cannot be opened or created.
    bool open(const QString& rootDos, const QString& relative, bool create);
    // Opens the subfolder `name` of this folder in `out`, as open does.
    bool openChild(const QString& name, bool create, TreeFolder& out) const;
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // The folder was made by the open that opened it (it was missing).
    bool made() const { return made_; }

    // From now on names are looked up in a listing of the folder, read once
    // at the first name that is not found exactly (not at all when `empty`:
    // the caller knows the folder holds nothing, as one it just made) and kept
    // up to date by this object's own changes. Entries that others add or
    // remove meanwhile are not seen: only for a folder that this object alone
    // changes while it is open.
    void keepListing(bool empty = false);

    // The entry's name as stored: exact, else the first entry equal to it
    // without regard to case, else `name` itself.
    QString storedName(const QString& name) const;
    // What stands at `name` (not followed): 0 nothing, 1 a regular file,
    // 2 a folder, 3 anything else (a link, a device, a pipe).
    int entryType(const QString& name) const;
    // The same, with the size and the last-write time of a regular file
    // (both left alone for any other entry), from one look at the entry.
    int entryInfo(const QString& name, std::int64_t& size, std::uint32_t& dosDateTime) const;
    // The regular file `name` opened for reading without following a link;
    // an invalid descriptor (LastError) when it cannot be.
    UniqueFd openForReading(const QString& name) const;
    // errno of opening the regular file `name` for writing after a missing
    // write permission was lifted (it is put back); 0 when it can be opened,
    // and when no regular file stands there (a link is replaced, not written).
    int writeError(const QString& name) const;
    // New entries can be made here (write permission, writable file system).
    bool writable() const;
    // Last-write time and size of the regular file `name`; false otherwise.
    bool fileSizeAndDate(const QString& name, std::int64_t& size, std::uint32_t& dosDateTime) const;

    // Moves the regular file `fromName` of `from` here as `name`, replacing
    // a file or link of that name; across file systems through a copy.
    bool moveFileIn(const TreeFolder& from, const QString& fromName, const QString& name);
    // Copies the regular file `fromName` of `from` here as `name` through a
    // fresh name that then replaces the target. The copy keeps the time, the
    // permission bits and the stored DOS attributes.
    bool copyFileIn(const TreeFolder& from, const QString& fromName, const QString& name);
    // The same for a file outside the trees, given by its DOS path.
    bool copyFileIn(const QString& sourceDos, const QString& name);
    // Attributes of the entry `name`, of the folder itself when empty.
    bool setAttributes(const QString& name, std::uint32_t attr);
    bool deleteFile(const QString& name);
    bool removeFolder(const QString& name);
    // Removes the subfolder `name` and everything inside it; links inside
    // are removed as entries, never followed.
    bool removeTree(const QString& name);

private:
    struct Listing;
    friend QString MakeStagingFolder(const QString& parentDos);
    bool copyFrom(int sourceFd, const QString& name);
    // The stored name of `name` as bytes (see storedName).
    QByteArray resolve(const QString& name) const;
    // Looks `name` up: 0 with `bytes` (the stored name) and `st` filled, or
    // the errno of the look (ENOENT: nothing of that name, `bytes` as asked).
    int lookup(const QString& name, QByteArray& bytes, struct stat& st) const;
    // Keeps the listing in step with an entry made or removed here.
    void entryAdded(const QByteArray& bytes) const;
    void entryRemoved(const QByteArray& bytes) const;
    int fd_ = -1;
    bool made_ = false;
    mutable std::unique_ptr<Listing> listing_;
};

// Opens folders below one root one after another. The open folders of the
// leading components that the next folder shares with the one before are
// kept, so each folder along a walk through the tree in name order is opened
// once. Folders are opened as TreeFolder::open opens them.
class TreeFolderChain {
public:
    explicit TreeFolderChain(QString rootDos) : root_(std::move(rootDos)) {}
    // The folder `relative` ('\'-separated, empty for the root), created when
    // missing and `create`; null (LastError) when it cannot be opened. The
    // folder stays open until the next call; `made` tells whether this call
    // made it.
    TreeFolder* open(const QString& relative, bool create, bool* made = nullptr);

private:
    QString root_;
    std::vector<TreeFolder> folders_; // the root, then one per component
    QStringList parts_;               // the components of folders_[1..]
};

// Makes a fresh private folder (mode 0700) inside the folder `parentDos` and
// returns its DOS path with a trailing backslash; empty when it cannot. Its
// name, "~VDL<run tag>-<six hex digits>.TMP", carries this run's ProcessTag.
QString MakeStagingFolder(const QString& parentDos);
// Makes a fresh private folder (mode 0700) named `prefix` and six random
// letters or digits inside the folder `parentDos`, as mkdtemp does, and
// returns its DOS path with a trailing backslash; empty (LastError) when it
// cannot.
QString MakePrivateFolder(const QString& parentDos, const QString& prefix);
// The run tag that the name of a staging folder carries; empty for a name
// that is not one.
QString StagingFolderTag(const QString& name);
// The staging folders inside the folder `parentDos` of runs that no longer
// run, as DOS paths with a trailing backslash.
QStringList StagingFoldersOfEndedRuns(const QString& parentDos);
// Removes a folder and everything inside it without following links below it.
bool RemoveTreeNoFollow(const QString& dosFolder);

} // namespace host
