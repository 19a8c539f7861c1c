/*
 * Reads the text of a Wine registry file into a map of keys, found by lower-case path.
 * RegFile::parse cuts the text into line views and lets scanLines report key lines, options and
 * values in file order; ensure() creates the nodes and putValue() fills them. The decoding of a
 * single key line or value, with its escapes and hex data, stands in regsyntax. The views point
 * into the caller's bytes, which must stay unchanged during the parse, while the nodes hold
 * decoded copies. Later changes use the same ensure() and putValue(), so merging and spelling
 * follow the same rules as parsing.
 */
#include "platform/RegParser.h"

#include "platform/RegSyntax.h"
#include "platform/Text.h"

#include <cstring>
#include <optional>

namespace host {

namespace regsyntax {

namespace {

// Expects a character that isHexDigit accepts; it does not check.
unsigned hexValue(char c) {
    if (c >= '0' && c <= '9')
        return unsigned(c - '0');
    if (c >= 'a' && c <= 'f')
        return unsigned(c - 'a' + 10);
    return unsigned(c - 'A' + 10);
}

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// Parses an escaped string from `p` up to the unescaped `endChar`. On success
// `p` points past the delimiter. False when the delimiter is missing.
bool parseString(const char*& p, const char* end, char endChar, QString& out) {
    // The result is built aside, so a failure leaves both `p` and `out` as they were.
    QString text;
    // The bytes of one UTF-8 character must be decoded together, so they are gathered here and
    // flushed before the next ASCII character or escape, which also keeps the order.
    QByteArray raw; // bytes above 127, read as UTF-8
    const auto flush = [&] {
        if (!raw.isEmpty()) {
            text += QString::fromUtf8(raw);
            raw.clear();
        }
    };
    const char* s = p;
    while (s < end && *s != endChar) {
        const char c = *s;
        if (static_cast<unsigned char>(c) >= 0x80) {
            raw += c;
            ++s;
            continue;
        }
        flush();
        if (c != '\\') {
            text += QChar(char16_t(c));
            ++s;
            continue;
        }
        ++s;
        // A backslash at the end of the line escapes nothing, and the closing delimiter is missing
        // too.
        if (s >= end)
            return false;
        switch (*s) {
        case 'a':
            text += QChar(u'\a');
            ++s;
            break;
        case 'b':
            text += QChar(u'\b');
            ++s;
            break;
        case 'e':
            text += QChar(char16_t(27));
            ++s;
            break;
        case 'f':
            text += QChar(u'\f');
            ++s;
            break;
        case 'n':
            text += QChar(u'\n');
            ++s;
            break;
        case 'r':
            text += QChar(u'\r');
            ++s;
            break;
        case 't':
            text += QChar(u'\t');
            ++s;
            break;
        case 'v':
            text += QChar(u'\v');
            ++s;
            break;
        case 'x': {
            ++s;
            // Without a hex digit, \x stands for the letter x; the character after it is then read
            // in the ordinary way.
            if (s >= end || !isHexDigit(*s)) {
                text += QLatin1Char('x');
                break;
            }
            // At most four digits make one UTF-16 unit: \xe9z is U+00E9 and "z", \x00e9a is U+00E9
            // and "a". A character beyond U+FFFF takes two such escapes in a row.
            unsigned value = 0;
            for (int n = 0; n < 4 && s < end && isHexDigit(*s); ++n, ++s)
                value = value * 16 + hexValue(*s);
            text += QChar(char16_t(value));
            break;
        }
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7': {
            // At most three octal digits: \101 is 65, the letter A, and a fourth digit is ordinary
            // text.
            unsigned value = 0;
            for (int n = 0; n < 3 && s < end && isOctalDigit(*s); ++n, ++s)
                value = value * 8 + unsigned(*s - '0');
            text += QChar(char16_t(value));
            break;
        }
        // Any other escaped character stands for itself. This is how a backslash or the delimiter
        // gets into the text without ending it.
        default:
            if (static_cast<unsigned char>(*s) >= 0x80)
                raw += *s;
            else
                text += QChar(char16_t(*s));
            ++s;
            break;
        }
    }
    flush();
    if (s >= end)
        return false;
    p = s + 1;
    out = text;
    return true;
}

// Hex bytes separated by commas, continued on the next line after a trailing
// backslash. `line` is advanced over the lines consumed. A continuation line
// must begin with a hex digit; otherwise it is left for the caller.
bool parseHexData(const std::vector<LineView>& lines, qsizetype& line, const char* p,
                  QByteArray& data) {
    // Belongs to the line being read and must change together with `line` and `p`.
    const char* end = lines[size_t(line)].end;
    for (;;) {
        p = skipBlanks(p, end);
        // The end of a line without a backslash ends the data; no bytes at all is valid too.
        if (p >= end)
            return true;
        // A single digit is a whole byte, and the comma is optional: "a,0b" gives the bytes 0a and
        // 0b.
        if (isHexDigit(*p)) {
            unsigned value = hexValue(*p++);
            if (p < end && isHexDigit(*p))
                value = value * 16 + hexValue(*p++);
            data += char(value);
            p = skipBlanks(p, end);
            if (p < end && *p == ',')
                ++p;
            continue;
        }
        if (*p != '\\')
            return false;
        p = skipBlanks(p + 1, end);
        if (p != end)
            return false;
        // `line` moves on only after the next line has proved to begin with a hex digit. A key
        // line or value after a stray backslash is therefore not swallowed.
        const qsizetype next = line + 1;
        if (next >= qsizetype(lines.size()))
            return false;
        const LineView& nextLine = lines[size_t(next)];
        const char* q = skipBlanks(nextLine.begin, nextLine.end);
        if (q >= nextLine.end || !isHexDigit(*q))
            return false;
        line = next;
        p = q;
        end = nextLine.end;
    }
}

// The low byte comes first: 41 00 is "A". An odd last byte would be dropped, but parseValue calls
// this for even sizes only.
QString utf16Text(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        text += QChar(char16_t(static_cast<unsigned char>(bytes[i]) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

// Text of a REG_SZ / REG_EXPAND_SZ: up to the first NUL.
QString singleString(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

// Text of a REG_MULTI_SZ: the strings joined with '\n'.
QString multiString(const QString& text) {
    // The terminators leave empty pieces at the end: "a\0b\0\0" splits into a, b and two empty
    // ones, and becomes "a\nb". Empty strings in the middle are kept.
    QStringList strings = text.split(QChar(u'\0'));
    while (!strings.isEmpty() && strings.last().isEmpty())
        strings.removeLast();
    return strings.join(QLatin1Char('\n'));
}

} // namespace

// `p` must stand on the opening bracket. Without a closing one, ok stays false.
KeyLine parseKeyLine(const LineView& line, const char* p) {
    KeyLine k;
    ++p;
    QString name;
    if (!parseString(p, line.end, ']', name))
        return k;
    k.ok = true;
    k.nameEnd = p - line.begin;
    // The split follows the unescaping, so the doubled backslashes of the file are single ones by
    // now. Empty components are dropped; a name with no others stands for the root.
    k.parts = name.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    p = skipBlanks(p, line.end);
    std::int64_t seconds = 0;
    int digits = 0;
    // Eighteen decimal digits fit into a signed 64-bit number, so the sum cannot overflow.
    while (p < line.end && *p >= '0' && *p <= '9' && digits < 18) {
        seconds = seconds * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    // hasSeconds tells a written time of 0 from a missing one, which lets a #time line apply.
    if (digits > 0) {
        k.seconds = seconds;
        k.hasSeconds = true;
    }
    return k;
}

// `p` must stand on '@' or on the opening quote. The two flags report how far the reading got:
// nameOk for the name and the equals sign, dataOk for the data as well.
ValueEntry parseValue(const std::vector<LineView>& lines, qsizetype index, const char* p) {
    ValueEntry e;
    e.lastLine = index;
    const char* end = lines[size_t(index)].end;
    if (*p == '@') {
        ++p;
    } else {
        ++p;
        if (!parseString(p, end, '"', e.value.name))
            return e;
    }
    p = skipBlanks(p, end);
    if (p >= end || *p != '=')
        return e;
    p = skipBlanks(p + 1, end);
    // Set before the data is looked at, so a value with unknown or broken data can still be found
    // by name and replaced by the editor.
    e.nameOk = true;

    RegValue& v = e.value;
    const auto readString = [&](const char* from, RegValue::Type type) {
        QString text;
        if (!parseString(from, end, '"', text))
            return false;
        v.type = type;
        v.text = type == RegValue::Type::MultiString ? multiString(text) : singleString(text);
        return true;
    };
    if (startsWith(p, end, "\"")) {
        e.dataOk = readString(p + 1, RegValue::Type::String);
    } else if (startsWith(p, end, "str:\"")) {
        e.dataOk = readString(p + 5, RegValue::Type::String);
    } else if (startsWith(p, end, "str(2):\"")) {
        e.dataOk = readString(p + 8, RegValue::Type::ExpandString);
    } else if (startsWith(p, end, "str(7):\"")) {
        e.dataOk = readString(p + 8, RegValue::Type::MultiString);
    } else if (startsWith(p, end, "dword:")) {
        p += 6;
        std::uint32_t value = 0;
        int digits = 0;
        while (p < end && isHexDigit(*p) && digits < 8) {
            value = value * 16 + hexValue(*p++);
            ++digits;
        }
        // Only blanks may follow the digits. "dword:0000002a" gives 42, while a ninth digit leaves
        // dataOk false.
        if (digits > 0 && skipBlanks(p, end) == end) {
            v.type = RegValue::Type::Dword;
            v.dword = value;
            e.dataOk = true;
        }
    } else if (startsWith(p, end, "hex:") || startsWith(p, end, "hex(")) {
        std::uint32_t type = 3; // REG_BINARY
        // Both prefixes tested above have four characters, so p[3] exists. The type number in the
        // brackets is hexadecimal.
        if (p[3] == '(') {
            p += 4;
            std::uint32_t n = 0;
            int digits = 0;
            while (p < end && isHexDigit(*p) && digits < 8) {
                n = n * 16 + hexValue(*p++);
                ++digits;
            }
            if (digits == 0 || !startsWith(p, end, "):"))
                return e;
            type = n;
            p += 2;
        } else {
            p += 4;
        }
        qsizetype line = index;
        QByteArray data;
        const bool ok = parseHexData(lines, line, p, data);
        // lastLine is set even when the data is bad, so the editor treats the continuation lines
        // already read as part of this value.
        e.lastLine = line;
        if (!ok)
            return e;
        v.data = data;
        // Data is decoded only if its size suits the type: 2a,00,00,00 of type 4 becomes the
        // number 42, but three bytes of type 4 end up as Other. The raw bytes stay in v.data
        // either way. The casts to unsigned char keep bytes above 127 from being sign-extended.
        if (type == 4 && data.size() == 4) {
            v.type = RegValue::Type::Dword;
            v.dword = std::uint32_t(static_cast<unsigned char>(data[0])) |
                      (std::uint32_t(static_cast<unsigned char>(data[1])) << 8) |
                      (std::uint32_t(static_cast<unsigned char>(data[2])) << 16) |
                      (std::uint32_t(static_cast<unsigned char>(data[3])) << 24);
        } else if ((type == 1 || type == 2) && data.size() % 2 == 0) {
            v.type = type == 1 ? RegValue::Type::String : RegValue::Type::ExpandString;
            v.text = singleString(utf16Text(data));
        } else if (type == 7 && data.size() % 2 == 0) {
            v.type = RegValue::Type::MultiString;
            v.text = multiString(utf16Text(data));
        } else {
            v.type = type == 3 ? RegValue::Type::Binary : RegValue::Type::Other;
        }
        e.dataOk = true;
    }
    return e;
}

} // namespace regsyntax

namespace {

using namespace regsyntax;

// A final newline adds no empty line after it. RegText drops its empty last piece as well, so both
// number the lines alike.
std::vector<LineView> splitLines(const char* data, qsizetype size) {
    std::vector<LineView> lines;
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = eol ? eol : end;
        const char* contentEnd = lineEnd;
        if (contentEnd > p && contentEnd[-1] == '\r')
            --contentEnd;
        lines.push_back({p, contentEnd});
        p = eol ? eol + 1 : end;
    }
    return lines;
}

// `#time=<FILETIME hex>` as Unix seconds; nothing when it is not one.
std::optional<std::int64_t> parseTimeOption(const char* p, const char* end) {
    if (!startsWith(p, end, "#time="))
        return std::nullopt;
    p += 6;
    std::uint64_t ticks = 0;
    int digits = 0;
    // Sixteen hex digits fill 64 bits exactly; more are not read.
    while (p < end && isHexDigit(*p) && digits < 16) {
        ticks = ticks * 16 + hexValue(*p);
        ++p;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // The division drops the fraction of a second. 19db1ded53e8000 gives 0.
    return std::int64_t(ticks / std::uint64_t(kFileTimeTicksPerSecond)) - kSecondsFrom1601To1970;
}

QString lowerPath(const QString& path) {
    return LowerCase(path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\')));
}

// Names are compared without regard to case. A repeated value takes the new type and data but
// keeps its place and the spelling first seen.
void putValue(RegKey& key, const RegValue& value) {
    for (RegValue& v : key.values) {
        if (SameText(v.name, value.name)) {
            const QString name = v.name;
            v = value;
            v.name = name;
            return;
        }
    }
    key.values.push_back(value);
}

} // namespace

// The result points into this key's values, so it should not be held across a change to them.
const RegValue* RegKey::value(const QString& name) const {
    for (const RegValue& v : values) {
        if (SameText(v.name, name))
            return &v;
    }
    return nullptr;
}

// Walks down from the root and creates each missing key on the way, parents included. `node` is
// still used after the next insertion, so the map must not move its elements when it grows.
RegFile::Node& RegFile::ensure(const QStringList& parts, std::int64_t lastWrite) {
    Node* node = &nodes_[QString()];
    QString lower;
    for (const QString& part : parts) {
        if (!lower.isEmpty())
            lower += QLatin1Char('\\');
        lower += LowerCase(part);
        auto [it, inserted] = nodes_.try_emplace(lower);
        if (inserted) {
            it->second.key.path =
                node->key.path.isEmpty() ? part : node->key.path + QLatin1Char('\\') + part;
            it->second.key.lastWrite = lastWrite;
            // Reached only when the key is new, so a parent lists each subkey once, in order of
            // appearance.
            node->subKeys.append(part);
        } else if (it->second.key.lastWrite == 0) {
            // A time of 0 counts as unknown. A key first seen without a time thus takes one from a
            // later block of its own or of a subkey.
            it->second.key.lastWrite = lastWrite;
        }
        node = &it->second;
    }
    return *node;
}

const RegFile::Node* RegFile::find(const QString& path) const {
    const auto it = nodes_.find(lowerPath(path));
    return it == nodes_.end() ? nullptr : &it->second;
}

void RegFile::parse(const QByteArray& text) {
    nodes_.clear();
    // The root exists even for an empty text, so an empty path can be found.
    nodes_.try_emplace(QString());
    const std::vector<LineView> lines = splitLines(text.constData(), text.size());
    Node* current = nullptr;
    bool timed = false; // the key line gave the time
    scanLines(
        lines,
        [&](qsizetype, const KeyLine& k) {
            if (!k.ok) {
                current = nullptr; // its values belong to no key
                return;
            }
            // ensure() leaves a known time alone, so the time of the key line is set separately;
            // with repeated blocks the last one given counts.
            current = &ensure(k.parts, k.seconds);
            timed = k.hasSeconds;
            if (timed)
                current->key.lastWrite = k.seconds;
        },
        [&](qsizetype, const char* p, const char* end) {
            // The key line's time has precedence, and after it the first readable #time of the
            // block.
            if (!current || timed)
                return;
            if (const std::optional<std::int64_t> t = parseTimeOption(p, end)) {
                current->key.lastWrite = *t;
                timed = true;
            }
        },
        [&](qsizetype, const ValueEntry& e) {
            if (current && e.nameOk && e.dataOk)
                putValue(current->key, e.value);
        });
}

const RegKey* RegFile::key(const QString& path) const {
    const Node* n = find(path);
    return n ? &n->key : nullptr;
}

bool RegFile::exists(const QString& path) const {
    return find(path) != nullptr;
}

// An unknown key and a key without subkeys both give an empty list; exists() tells them apart.
QStringList RegFile::subKeyNames(const QString& path) const {
    const Node* n = find(path);
    return n ? n->subKeys : QStringList();
}

void RegFile::createKey(const QString& path, std::int64_t lastWrite) {
    ensure(path.split(QLatin1Char('\\'), Qt::SkipEmptyParts), lastWrite);
}

void RegFile::setValue(const QString& path, const RegValue& value, std::int64_t lastWrite) {
    Node& n = ensure(path.split(QLatin1Char('\\'), Qt::SkipEmptyParts), lastWrite);
    putValue(n.key, value);
    // ensure() does not touch the time of an existing key, yet a changed value must renew it.
    // Existing parents keep theirs unless it was 0.
    n.key.lastWrite = lastWrite;
}

bool RegFile::deleteKey(const QString& path) {
    const QString lower = lowerPath(path);
    // The root cannot be deleted.
    if (lower.isEmpty())
        return false;
    const auto it = nodes_.find(lower);
    if (it == nodes_.end())
        return false;
    const qsizetype slash = lower.lastIndexOf(QLatin1Char('\\'));
    const QString parentLower = slash < 0 ? QString() : lower.left(slash);
    const QString name =
        it->second.key.path.mid(it->second.key.path.lastIndexOf(QLatin1Char('\\')) + 1);
    const auto parent = nodes_.find(parentLower);
    if (parent != nodes_.end()) {
        parent->second.subKeys.removeIf([&](const QString& s) { return SameText(s, name); });
    }
    const QString below = lower + QLatin1Char('\\');
    auto child = nodes_.lower_bound(below);
    while (child != nodes_.end() && child->first.startsWith(below))
        child = nodes_.erase(child);
    nodes_.erase(lower);
    return true;
}

} // namespace host
