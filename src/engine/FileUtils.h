#pragma once
// Path and file helpers shared by every part of the program. Paths are DOS
// paths of the served system.

#include "engine/Selection.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Appends a backslash unless the text is empty or already ends with one.
QString AddSlash(const QString& path);

// Removes a trailing backslash only when the text is longer than three
// characters, so that a drive root such as C:\ keeps it.
QString RemoveSlash(const QString& path);

// Creates every missing folder along a path from the drive down; false at the
// first folder that cannot be created.
// With `ownerOnly` the folders made are open to their owner only (0700).
bool ForceFolders(const QString& path, bool ownerOnly = false);

// True when the Windows folder (a DOS path) holds a distribution catalogue: a
// layout file "inf\Layou*.inf". NT systems and Wine prefixes have none.
bool HasLayoutFile(const QString& windowsFolder);

// The folder the Program Files tree starts at by default: the Program Files
// folder itself, or the root of its drive when the drive holds a second one,
// "Program Files (x86)" (a 64-bit system): programs, their shared data and
// the users' settings then lie in several folders of the root.
QString ProgramFilesTreeRoot(const QString& programFilesDir);

// The folders directly in a drive's root that a backup covers by default:
// both Program Files folders, ProgramData and the users' folders (users,
// Users or Documents and Settings), as they are named on the disk.
QStringList DefaultRootFolders(const QString& driveRoot);

// The selection a tree starts with when the user marked nothing in it: those
// folders whole and nothing else of the root, new items left out, for a
// drive's root that holds any of them; otherwise empty, the whole tree.
TSelection DefaultTreeSelection(const QString& root);

// Size of a file in bytes; 0 when it cannot be opened for reading.
std::int64_t FileSizeOf(const QString& fileName);

// True when a file does not exist or can be opened for writing. A read-only
// attribute is lifted for the test and put back.
bool CanWrite(const QString& fileName);

// The short (8.3) form of a folder path, ending with a backslash: each
// component's short name on file systems that have them, the name itself
// elsewhere. Missing folders along the path are created on the way.
QString ShortPathOf(const QString& path);
// The short (8.3) name of the entry `name` of `folder`, or the name itself.
QString ShortNameOf(const QString& folder, const QString& name);

// Why a copy could not carry a name and a restore bring it back.
enum class TNameFault {
    None,
    Reserved,  // empty, "." or ".."
    Character, // a separator, a drive colon or a control character (a line break)
    Encoding,  // not valid in the file system's encoding
    Ends,      // blanks or enclosing double quotes that an archiver's list file drops
    Length,    // beyond the host's limit of a path or of a name
};

// The fault of one file or folder name (one component): empty, "." or "..",
// a separator, a drive colon or a control character, an unpaired UTF-16
// surrogate (a byte the host's encoding could not decode) or U+FFFD (the
// replacement of such bytes).
TNameFault FileNameFault(const QString& name);
// The fault of the entry `name` of a tree's folder `folder` (relative to the
// tree's root, empty for the root): its name's fault, else what an archiver's
// list file would drop from its line: a blank at the start (every line under a
// folder starts with that folder's path), for a file also a blank at the end
// or double quotes around the whole line. Both the backup's collecting and the
// restore's reader apply it, so that a copy only holds what comes back.
TNameFault EntryFault(const QString& folder, const QString& name, bool isFolder);
// The fault of an entry whose host path has `pathBytes` bytes and whose own
// name `nameBytes`: Length beyond the host's PATH_MAX or NAME_MAX.
TNameFault HostLengthFault(qsizetype pathBytes, qsizetype nameBytes);
// What a problem report says of a left-out entry with this fault.
QString NameFaultText(TNameFault fault);
// A name or path as a report line can show it: control characters, unpaired
// surrogates and bytes the host's encoding could not decode as <hex>.
QString PrintableName(const QString& name);

// A file name read from a descriptor, list or cabinet: FileNameFault gives
// None.
bool IsSafeFileName(const QString& name);
// A folder path relative to a tree's root (empty for the root): no rooted
// path or drive letter, every component a safe file name, no blank at its
// start.
bool IsSafeRelativeFolder(const QString& name);
