#pragma once
// Path and file helpers shared by every part of the program. Paths are DOS
// paths of the served system.

#include <QString>
#include <cstdint>

// Appends a backslash unless the text is empty or already ends with one.
QString AddSlash(const QString& path);

// Removes a trailing backslash only when the text is longer than three
// characters, so that a drive root such as C:\ keeps it.
QString RemoveSlash(const QString& path);

// Creates every missing folder along a path from the drive down; false at the
// first folder that cannot be created.
bool ForceFolders(const QString& path);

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

// A file name read from a descriptor, list or cabinet: not empty, not "." or
// "..", without separators, drive colons or control characters.
bool IsSafeFileName(const QString& name);
// A folder path relative to a tree's root (empty for the root): no rooted
// path, drive letter, "." or ".." component or control character.
bool IsSafeRelativeFolder(const QString& name);
