#pragma once
// The line-keeping editor of Wine's .reg files: it rewrites the text of a
// file for one change and keeps every line it does not change as it was
// (bytes and line ends), so that a file rewritten without Wine differs from
// the old one only where the change is. It works on text in memory; writing
// the file is the caller's.

#include "platform/RegParser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace host {

// One change of a registry key.
struct RegEdit {
    enum class Action { CreateKey, SetString, DeleteKey };
    Action action = Action::CreateKey;
    QStringList parts;        // the key path, at least one component
    QString name;             // SetString: the value's name, empty for the default value
    QString text;             // SetString: the REG_SZ text
    std::int64_t seconds = 0; // the new last-write time (Unix seconds)
};

// Applies an edit to the text of a .reg file. CreateKey appends a key block
// unless the key exists; SetString replaces the value's line (every entry of
// it, the name kept as written) or adds one, and gives the key the new time on
// its own line and #time line; DeleteKey removes the key's blocks and its
// subkeys' and keeps the parent. Nothing when the edit is refused: a path
// without a component (the root), or a key to delete that does not exist.
std::optional<QByteArray> EditRegText(const QByteArray& original, const RegEdit& edit);

// Applies an edit to a parsed file, as the rewritten text would read.
void ApplyRegEdit(RegFile& file, const RegEdit& edit);

} // namespace host
