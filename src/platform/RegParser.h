#pragma once
// The parser of Wine's .reg files. It reads the text it is given and does no
// I/O of its own: Registry.h reads the files of a prefix through it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <vector>

namespace host {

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

} // namespace host
