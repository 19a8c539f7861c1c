#pragma once
// A picture of a host folder's tree, to show that a run changed nothing, or
// exactly what it should: every entry below the folder, links not followed,
// by its path relative to the folder ('/' separators), as one line:
//   "d <time of last change> <mode>"                          a folder
//   "l <target>"                                              a link
//   "f <inode> <size> <time of last change> <mode> <MD5>"     anything else
// Times are to the nanosecond; a file written again with the same content
// is another inode.

#include <QMap>
#include <QString>

namespace testsupport {

QMap<QString, QString> TreeSnapshot(const QString& hostFolder);

// True when the entry's line is a folder's.
bool SnapshotIsFolder(const QString& line);

// What a restore writes of a file: its content and time of last change, not
// its inode or mode. Empty for a folder or a link.
QString SnapshotWritten(const QString& line);

} // namespace testsupport
