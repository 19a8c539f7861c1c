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

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace host {

enum class RegRoot { LocalMachine, CurrentUser };

// One value as stored in a .reg file.
struct RegValue {
    enum class Type { String, ExpandString, MultiString, Dword, Binary, Other };
    QString name; // empty for the default value "@"
    Type type = Type::String;
    QString text;            // String, ExpandString; MultiString joined with '\n'
    std::uint32_t dword = 0; // Dword
    // The raw bytes of a value written as hex: Binary and Other; also hex(1),
    // hex(2), hex(7) (String, ExpandString, MultiString, whose text is decoded
    // from them) and hex(4) of four bytes (Dword).
    QByteArray data;
};

struct RegKey {
    QString path; // as written, single backslashes: Software\Microsoft
    // Unix seconds: of the key line, else of its #time line; a key without a
    // line of its own has the time of its first subkey (as in Wine).
    std::int64_t lastWrite = 0;
    std::vector<RegValue> values;
    const RegValue* value(const QString& name) const; // case-insensitive
};

// A parsed .reg file of Wine's format ("WINE REGISTRY Version 2").
//
// Key lines are `[Key\\Path] <unix seconds>`, values `"Name"="text"`,
// `@="default"`, `dword:`, `str(2):`, `str(7):`, `hex:` and `hex(N):` (continued
// on the next line after a trailing backslash). Strings use Wine's escapes:
// `\\ \" \a \b \e \f \n \r \t \v`, octal `\0`..`\777` and UTF-16 units
// `\x` with up to four hex digits; key names escape `[` and `]` too. Raw bytes
// above 127 (Wine never writes them) are read as UTF-8.
class RegFile {
public:
    // Parses the text; lines that cannot be parsed are skipped, the rest is
    // read. Afterwards the root key (the empty path) exists.
    void parse(const QByteArray& text);
    // Parses a file; false (and no key) when it cannot be read.
    bool load(const QString& hostPath);

    // Keys are looked up without regard to case; a key that has subkeys but no
    // line of its own exists too. Paths use single backslashes; leading,
    // trailing and doubled backslashes are ignored.
    const RegKey* key(const QString& path) const;
    bool exists(const QString& path) const;
    // Names of the direct subkeys as first written, in the order of the file.
    QStringList subKeyNames(const QString& path) const;

    // Changes in memory (the parsed view of writes not yet saved by Wine).
    // Missing keys on the path are created with the time `lastWrite`, which
    // setValue also gives to the key whose value it sets.
    void createKey(const QString& path, std::int64_t lastWrite);
    void setValue(const QString& path, const RegValue& value, std::int64_t lastWrite);
    // Removes a key with all its subkeys; false when it does not exist or is
    // the root.
    bool deleteKey(const QString& path);

private:
    struct Node {
        RegKey key;
        QStringList subKeys; // display names, in the order of the file
    };
    Node& ensure(const QStringList& parts, std::int64_t lastWrite);
    const Node* find(const QString& path) const;

    std::map<QString, Node> nodes_; // by lower-case path; "" is the root
};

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
