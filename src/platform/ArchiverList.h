#pragma once
// List files for external archivers. The program forms their lines as paths
// relative to a tree's root with backslashes, a wildcard line ending in
// "*.*"; archivers on this host read "/" separators and LF line ends, and
// take "*.*" for "names with a dot", so a wildcard line ends in "*" instead.

#include <QString>
#include <QStringList>

namespace host {

// The host form of one list line.
QString ArchiverListLine(const QString& line);

// Writes a list file (DOS path) of lines in the host form, replacing it. A
// new list is readable by its owner only; a symbolic link in its place is
// not followed (ELOOP). False when it could not be written whole; `why` (may
// be null) then receives the reason.
bool WriteArchiverList(const QString& dosPath, const QStringList& lines, QString* why = nullptr);

} // namespace host
