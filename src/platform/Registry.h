#pragma once
// The registry of the served system: HKEY_LOCAL_MACHINE is the prefix's
// system.reg, HKEY_CURRENT_USER its user.reg. Reads parse the files (cached
// until the file changes); writes go through `wine reg` when Wine is
// installed, else the file is rewritten whole and renamed into place.
// Without a prefix no key can be opened.
//
// Wine changes the files only when wineserver saves them (end of the session,
// `wineserver -k`, about every 30 s). After a write through `wine reg` this
// process waits, bounded, for the wineserver that the command started to end
// (never stopping a session that was already running); until the file shows
// the change, reads here see the written data through an in-memory overlay.
// All functions are safe to call from several threads.

#include "platform/RegParser.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace host {

enum class RegRoot { LocalMachine, CurrentUser };

bool RegKeyExists(RegRoot root, const QString& path);
// Names of the direct subkeys, in the order of the file.
QStringList RegSubKeyNames(RegRoot root, const QString& path);
// A string value (REG_SZ or REG_EXPAND_SZ, unexpanded); nothing when the key
// or value is missing or of another type. An empty name is the default value.
std::optional<QString> RegReadString(RegRoot root, const QString& path, const QString& name);
// Last-write time of a key in Unix seconds; nothing when the key is missing.
std::optional<std::int64_t> RegLastWriteTime(RegRoot root, const QString& path);

// Writes: `wine reg add` / `wine reg delete` (WINEPREFIX set, WINEDEBUG=-all)
// when `wine` is found and the prefix has a system.reg; text that Wine's
// command line cannot carry under the locale (non-ASCII without UTF-8) goes
// through `wine reg import` of a UTF-16 script instead. Otherwise the .reg
// file is rewritten whole (a temporary file renamed into place), every line
// but the changed ones kept as it was: the value's line, the key's own line
// and #time (its new last-write time), or whole key blocks. On a folder with
// no system.reg `wine reg` is not used: it would build a new prefix there.
// All fail without a prefix or for the root key (an empty path).
// Creates a key and its missing parents; true when it exists afterwards.
bool RegCreateKey(RegRoot root, const QString& path);
// Sets a REG_SZ value (an empty name is the default value), creating the key.
bool RegWriteString(RegRoot root, const QString& path, const QString& name, const QString& value);
// Deletes a key with all its subkeys; false when it does not exist.
bool RegDeleteKey(RegRoot root, const QString& path);

// Drops cached registry files so that the next read parses them again. (Writes
// that Wine has not saved yet stay visible.)
void RegFlushCache();

} // namespace host
