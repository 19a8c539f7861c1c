#include "platform/Registry.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace host {

namespace {

// ---------------------------------------------------------------------------
// Reading Wine's text format

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000LL;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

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

// White space within a line (what isspace() accepts, less the line feed).
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

const char* skipBlanks(const char* p, const char* end) {
    while (p < end && isBlank(*p))
        ++p;
    return p;
}

bool startsWith(const char* p, const char* end, const char* tag) {
    for (; *tag; ++tag, ++p) {
        if (p >= end || *p != *tag)
            return false;
    }
    return true;
}

// One physical line without its line end (LF, and a CR before it).
struct LineView {
    const char* begin;
    const char* end;
};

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

// Parses an escaped string from `p` up to the unescaped `endChar`. On success
// `p` points past the delimiter. False when the delimiter is missing.
bool parseString(const char*& p, const char* end, char endChar, QString& out) {
    QString text;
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
            if (s >= end || !isHexDigit(*s)) {
                text += QLatin1Char('x');
                break;
            }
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
            unsigned value = 0;
            for (int n = 0; n < 3 && s < end && isOctalDigit(*s); ++n, ++s)
                value = value * 8 + unsigned(*s - '0');
            text += QChar(char16_t(value));
            break;
        }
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

struct KeyLine {
    bool ok = false;
    QStringList parts;
    std::int64_t seconds = 0;
    bool hasSeconds = false;
    qsizetype nameEnd = 0; // offset just past the closing ']' from the line's start
};

// A key line: `[Name\\Path] <seconds>`; `p` is at the '['.
KeyLine parseKeyLine(const LineView& line, const char* p) {
    KeyLine k;
    ++p;
    QString name;
    if (!parseString(p, line.end, ']', name))
        return k;
    k.ok = true;
    k.nameEnd = p - line.begin;
    k.parts = name.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    p = skipBlanks(p, line.end);
    std::int64_t seconds = 0;
    int digits = 0;
    while (p < line.end && *p >= '0' && *p <= '9' && digits < 18) {
        seconds = seconds * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    if (digits > 0) {
        k.seconds = seconds;
        k.hasSeconds = true;
    }
    return k;
}

// `#time=<FILETIME hex>` as Unix seconds; nothing when it is not one.
std::optional<std::int64_t> parseTimeOption(const char* p, const char* end) {
    if (!startsWith(p, end, "#time="))
        return std::nullopt;
    p += 6;
    std::uint64_t ticks = 0;
    int digits = 0;
    while (p < end && isHexDigit(*p) && digits < 16) {
        ticks = ticks * 16 + hexValue(*p);
        ++p;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return std::int64_t(ticks / std::uint64_t(kFileTimeTicksPerSecond)) - kSecondsFrom1601To1970;
}

// Hex bytes separated by commas, continued on the next line after a trailing
// backslash. `line` is advanced over the lines consumed. A continuation line
// must begin with a hex digit; otherwise it is left for the caller.
bool parseHexData(const std::vector<LineView>& lines, qsizetype& line, const char* p,
                  QByteArray& data) {
    const char* end = lines[size_t(line)].end;
    for (;;) {
        p = skipBlanks(p, end);
        if (p >= end)
            return true;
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
    QStringList strings = text.split(QChar(u'\0'));
    while (!strings.isEmpty() && strings.last().isEmpty())
        strings.removeLast();
    return strings.join(QLatin1Char('\n'));
}

struct ValueEntry {
    bool nameOk = false; // the name and '=' could be read
    bool dataOk = false; // so could the data
    RegValue value;
    qsizetype lastLine = 0; // the last physical line of the entry
};

// A value entry beginning at line `index`; `p` is at its '"' or '@'.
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
        if (digits > 0 && skipBlanks(p, end) == end) {
            v.type = RegValue::Type::Dword;
            v.dword = value;
            e.dataOk = true;
        }
    } else if (startsWith(p, end, "hex:") || startsWith(p, end, "hex(")) {
        std::uint32_t type = 3; // REG_BINARY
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
        e.lastLine = line;
        if (!ok)
            return e;
        v.data = data;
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

// Walks the lines of a .reg text: key lines, option lines ('#') and value
// entries (which may span several lines). Anything else is skipped.
template <class OnKey, class OnOption, class OnValue>
void scanLines(const std::vector<LineView>& lines, OnKey onKey, OnOption onOption,
               OnValue onValue) {
    const qsizetype count = qsizetype(lines.size());
    for (qsizetype i = 0; i < count; ++i) {
        const LineView& line = lines[size_t(i)];
        const char* p = skipBlanks(line.begin, line.end);
        if (p >= line.end)
            continue;
        switch (*p) {
        case '[':
            onKey(i, parseKeyLine(line, p));
            break;
        case '#':
            onOption(i, p, line.end);
            break;
        case '"':
        case '@': {
            const ValueEntry e = parseValue(lines, i, p);
            onValue(i, e);
            i = e.lastLine;
            break;
        }
        default:
            break; // comments (';') and lines that cannot be read
        }
    }
}

QString lowerPath(const QString& path) {
    return LowerCase(path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\')));
}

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

// ---------------------------------------------------------------------------
// Writing Wine's text format

// A text escaped as Wine's server writes it (dump_strW): UTF-16 units above
// 127 as \x (four digits when a hex digit follows), control characters as C or
// octal escapes, a backslash and the two delimiters with a backslash.
QByteArray escapeText(const QString& text, char delim1, char delim2) {
    static const char escapes[] = ".......abtnvfr.............e....";
    QByteArray out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        const char16_t next = i + 1 < n ? text.at(i + 1).unicode() : char16_t(0);
        const bool hasNext = i + 1 < n;
        if (c > 127) {
            const bool hexFollows = hasNext && next < 128 && isHexDigit(char(next));
            out += "\\x";
            out += QByteArray::number(uint(c), 16).rightJustified(hexFollows ? 4 : 0, '0');
            continue;
        }
        if (c < 32) {
            out += '\\';
            if (escapes[c] != '.')
                out += escapes[c];
            else if (hasNext && next >= u'0' && next <= u'7')
                out += QByteArray::number(uint(c), 8).rightJustified(3, '0');
            else
                out += QByteArray::number(uint(c), 8);
            continue;
        }
        if (c == u'\\' || c == char16_t(delim1) || c == char16_t(delim2))
            out += '\\';
        out += char(c);
    }
    return out;
}

QByteArray keyLineText(const QStringList& parts, std::int64_t seconds) {
    QByteArray line = "[";
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            line += "\\\\";
        line += escapeText(parts.at(i), '[', ']');
    }
    line += "] " + QByteArray::number(qlonglong(seconds));
    return line;
}

QByteArray timeOptionText(std::int64_t seconds) {
    const std::uint64_t ticks =
        std::uint64_t(seconds + kSecondsFrom1601To1970) * std::uint64_t(kFileTimeTicksPerSecond);
    return "#time=" + QByteArray::number(quint32(ticks >> 32), 16) +
           QByteArray::number(quint32(ticks & 0xffffffffu), 16).rightJustified(8, '0');
}

QByteArray stringValueText(const QString& name, const QString& value) {
    QByteArray line = name.isEmpty() ? QByteArray("@=") : "\"" + escapeText(name, '"', '"') + "\"=";
    return line + "\"" + escapeText(value, '"', '"') + "\"";
}

std::int64_t nowSeconds() {
    return std::int64_t(std::time(nullptr));
}

// The lines of a .reg text, edited line by line: lines that are not changed
// keep their bytes (and line ends) exactly.
class RegText {
public:
    explicit RegText(const QByteArray& text) {
        if (text.isEmpty())
            return;
        lines_ = text.split('\n');
        finalNewline_ = text.endsWith('\n');
        if (finalNewline_)
            lines_.removeLast();
        crlf_ = !lines_.isEmpty() && lines_.first().endsWith('\r');
    }

    QByteArray text() const {
        QByteArray out = lines_.join('\n');
        if (finalNewline_ && !lines_.isEmpty())
            out += '\n';
        return out;
    }

    struct ValueSpan {
        qsizetype first = 0;
        qsizetype last = 0;
        QString name;  // as written
        QString lower; // lower case
    };
    struct Block {
        qsizetype keyLine = 0;
        bool ok = false;
        QStringList parts;
        QString lower;
        qsizetype nameEnd = 0;
        qsizetype timeLine = -1;
        qsizetype lastContent = 0; // last line of the key line, its options and values
        std::vector<ValueSpan> values;
    };

    std::vector<Block> blocks() const {
        std::vector<LineView> views;
        views.reserve(size_t(lines_.size()));
        for (const QByteArray& line : lines_) {
            const char* b = line.constData();
            const char* e = b + line.size();
            if (e > b && e[-1] == '\r')
                --e;
            views.push_back({b, e});
        }
        std::vector<Block> result;
        scanLines(
            views,
            [&](qsizetype i, const KeyLine& k) {
                Block b;
                b.keyLine = i;
                b.ok = k.ok;
                b.parts = k.parts;
                b.lower = LowerCase(k.parts.join(QLatin1Char('\\')));
                b.nameEnd = k.nameEnd;
                b.lastContent = i;
                result.push_back(b);
            },
            [&](qsizetype i, const char* p, const char* end) {
                if (result.empty())
                    return;
                if (result.back().timeLine < 0 && startsWith(p, end, "#time="))
                    result.back().timeLine = i;
                result.back().lastContent = i;
            },
            [&](qsizetype i, const ValueEntry& e) {
                if (result.empty())
                    return;
                if (e.nameOk)
                    result.back().values.push_back(
                        {i, e.lastLine, e.value.name, LowerCase(e.value.name)});
                result.back().lastContent = e.lastLine;
            });
        return result;
    }

    // Line edits, applied from the bottom up so that indices stay valid.
    struct Edit {
        qsizetype at = 0;
        qsizetype remove = 0;
        QList<QByteArray> insert;
    };
    void apply(std::vector<Edit> edits) {
        std::stable_sort(edits.begin(), edits.end(),
                         [](const Edit& a, const Edit& b) { return a.at > b.at; });
        for (const Edit& e : edits) {
            if (e.remove > 0)
                lines_.remove(e.at, e.remove);
            for (qsizetype i = 0; i < e.insert.size(); ++i)
                lines_.insert(e.at + i, withLineEnd(e.insert.at(i)));
        }
    }

    bool isBlank(qsizetype i) const {
        return i >= 0 && i < lines_.size() && lines_.at(i).trimmed().isEmpty();
    }

    // Appends a key block (after a blank line, as Wine writes it).
    void appendBlock(const QStringList& parts, std::int64_t seconds,
                     const QList<QByteArray>& values) {
        if (!lines_.isEmpty() && !isBlank(lines_.size() - 1))
            lines_.append(withLineEnd(QByteArray()));
        lines_.append(withLineEnd(keyLineText(parts, seconds)));
        lines_.append(withLineEnd(timeOptionText(seconds)));
        for (const QByteArray& v : values)
            lines_.append(withLineEnd(v));
        finalNewline_ = true;
    }

    // The key line of a block with a new time, the name kept as written.
    QByteArray keyLineWithTime(const Block& b, std::int64_t seconds) const {
        QByteArray line = lines_.at(b.keyLine);
        if (line.endsWith('\r'))
            line.chop(1);
        return line.left(b.nameEnd) + " " + QByteArray::number(qlonglong(seconds));
    }

private:
    QByteArray withLineEnd(const QByteArray& line) const { return crlf_ ? line + '\r' : line; }

    QList<QByteArray> lines_;
    bool finalNewline_ = false;
    bool crlf_ = false;
};

QByteArray newFileText(RegRoot root) {
    QByteArray text = "WINE REGISTRY Version 2\n;; All keys relative to ";
    text += root == RegRoot::LocalMachine ? "REGISTRY\\\\Machine"
                                          : "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000";
    return text + "\n";
}

enum class WriteKind { CreateKey, SetString, DeleteKey };

struct WriteRequest {
    WriteKind kind = WriteKind::CreateKey;
    QStringList parts; // the key path, at least one component
    QString name;
    QString text;
    std::int64_t seconds = 0; // the new last-write time
};

// Applies a write to the text of a .reg file; nothing when it fails (a key to
// delete that does not exist).
std::optional<QByteArray> editText(const QByteArray& original, const WriteRequest& w) {
    RegText text(original);
    const QString key = LowerCase(w.parts.join(QLatin1Char('\\')));
    switch (w.kind) {
    case WriteKind::CreateKey: {
        RegFile parsed;
        parsed.parse(original);
        if (parsed.exists(key))
            return original;
        text.appendBlock(w.parts, w.seconds, {});
        return text.text();
    }
    case WriteKind::SetString: {
        const std::vector<RegText::Block> blocks = text.blocks();
        const QString name = LowerCase(w.name);
        const QByteArray valueLine = stringValueText(w.name, w.text);
        const RegText::Block* target = nullptr;
        for (const RegText::Block& b : blocks) {
            if (b.ok && b.lower == key)
                target = &b;
        }
        if (!target) {
            text.appendBlock(w.parts, w.seconds, {valueLine});
            return text.text();
        }
        std::vector<RegText::Edit> edits;
        bool replaced = false;
        for (const RegText::Block& b : blocks) {
            if (!b.ok || b.lower != key)
                continue;
            // Every entry of the value goes; the last block keeps the first
            // one's place for the new line.
            for (const RegText::ValueSpan& v : b.values) {
                if (v.lower != name)
                    continue;
                RegText::Edit e{v.first, v.last - v.first + 1, {}};
                if (&b == target && !replaced) {
                    // The value keeps its name as written, as in Wine.
                    e.insert = {stringValueText(v.name, w.text)};
                    replaced = true;
                }
                edits.push_back(e);
            }
        }
        if (!replaced)
            edits.push_back({target->lastContent + 1, 0, {valueLine}});
        edits.push_back({target->keyLine, 1, {text.keyLineWithTime(*target, w.seconds)}});
        if (target->timeLine >= 0)
            edits.push_back({target->timeLine, 1, {timeOptionText(w.seconds)}});
        text.apply(edits);
        return text.text();
    }
    case WriteKind::DeleteKey: {
        RegFile parsed;
        parsed.parse(original);
        if (!parsed.exists(key))
            return std::nullopt;
        const QString below = key + QLatin1Char('\\');
        std::vector<RegText::Edit> edits;
        for (const RegText::Block& b : text.blocks()) {
            if (!b.ok || (b.lower != key && !b.lower.startsWith(below)))
                continue;
            // The key line, its options and values, and the blank line before it.
            qsizetype first = b.keyLine;
            if (text.isBlank(first - 1))
                --first;
            edits.push_back({first, b.lastContent - first + 1, {}});
        }
        text.apply(edits);
        QByteArray result = text.text();
        // Wine keeps the parent: give it a line of its own when the deleted key
        // was all that made it exist.
        if (w.parts.size() > 1) {
            const QStringList parentParts = w.parts.mid(0, w.parts.size() - 1);
            RegFile after;
            after.parse(result);
            if (!after.exists(parentParts.join(QLatin1Char('\\')))) {
                RegText again(result);
                again.appendBlock(parentParts, w.seconds, {});
                result = again.text();
            }
        }
        return result;
    }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Files, the cache and writes not yet saved by Wine

struct FileStamp {
    bool exists = false;
    std::int64_t mtimeNs = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path) {
    FileStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.exists = true;
    s.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.size = std::int64_t(st.st_size);
    s.inode = std::uint64_t(st.st_ino);
    s.device = std::uint64_t(st.st_dev);
    return s;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A write that `wine reg` made and the file may not show yet.
struct PendingWrite {
    WriteRequest request;
    std::int64_t doneNs = 0; // when the command had ended
};

struct FileState {
    FileStamp stamp;
    bool parsed = false;
    std::shared_ptr<const RegFile> base; // the file as parsed; null when unreadable
    std::vector<PendingWrite> pending;
    std::shared_ptr<const RegFile> view; // base with the pending writes
    bool viewValid = false;
};

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}

std::map<QString, FileState>& states() {
    static std::map<QString, FileState> s;
    return s;
}

// Serializes writes; held while a write runs (also the wine commands).
std::mutex& writeMutex() {
    static std::mutex m;
    return m;
}

void applyWrite(RegFile& file, const WriteRequest& w) {
    const QString path = w.parts.join(QLatin1Char('\\'));
    switch (w.kind) {
    case WriteKind::CreateKey:
        file.createKey(path, w.seconds);
        break;
    case WriteKind::SetString: {
        RegValue v;
        v.name = w.name;
        v.type = RegValue::Type::String;
        v.text = w.text;
        file.setValue(path, v, w.seconds);
        break;
    }
    case WriteKind::DeleteKey:
        file.deleteKey(path);
        break;
    }
}

// The current view of a registry file; the caller holds stateMutex().
std::shared_ptr<const RegFile> viewLocked(const QString& path) {
    FileState& s = states()[path];
    const FileStamp stamp = stampOf(path);
    if (!s.parsed || !(stamp == s.stamp)) {
        s.stamp = stamp;
        s.parsed = true;
        s.viewValid = false;
        s.base.reset();
        if (stamp.exists) {
            auto file = std::make_shared<RegFile>();
            if (file->load(path))
                s.base = std::move(file);
        }
    }
    if (stamp.exists) {
        // A save after the command had ended holds the write.
        const auto saved = std::remove_if(s.pending.begin(), s.pending.end(),
                                          [&](const auto& p) { return p.doneNs < stamp.mtimeNs; });
        if (saved != s.pending.end()) {
            s.pending.erase(saved, s.pending.end());
            s.viewValid = false;
        }
    }
    if (s.pending.empty())
        return s.base;
    if (!s.viewValid) {
        auto view = std::make_shared<RegFile>();
        if (s.base)
            *view = *s.base;
        else
            view->parse(QByteArray());
        for (const PendingWrite& p : s.pending)
            applyWrite(*view, p.request);
        s.view = std::move(view);
        s.viewValid = true;
    }
    return s.view;
}

QString fileName(RegRoot root) {
    return root == RegRoot::LocalMachine ? QStringLiteral("system.reg")
                                         : QStringLiteral("user.reg");
}

QString registryFile(RegRoot root) {
    const QString prefix = DriveMap::current().prefix();
    if (prefix.isEmpty())
        return {};
    return prefix + QLatin1Char('/') + fileName(root);
}

// Forgets the parsed files of other prefixes (a drive map that was loaded
// before), unless they hold writes that Wine has not saved yet.
void forgetOtherPrefixesLocked(const QString& prefix) {
    const QString folder = prefix + QLatin1Char('/');
    for (auto it = states().begin(); it != states().end();) {
        if (!it->first.startsWith(folder) && it->second.pending.empty())
            it = states().erase(it);
        else
            ++it;
    }
}

template <class F> auto withView(RegRoot root, F f) -> decltype(f(std::declval<const RegFile&>())) {
    const QString path = registryFile(root);
    if (path.isEmpty())
        return {};
    std::lock_guard lock(stateMutex());
    forgetOtherPrefixesLocked(DriveMap::current().prefix());
    const std::shared_ptr<const RegFile> view = viewLocked(path);
    if (!view)
        return {};
    return f(*view);
}

// --- Running Wine's programs ------------------------------------------------

// Runs a program with stdin, stdout and stderr on /dev/null and waits at most
// `timeoutMs`. Its exit code; nothing when it could not start or was still
// running (it is then stopped: only this child, never anything else).
std::optional<int> runBounded(const QString& program, const QStringList& arguments,
                              const std::vector<std::pair<QByteArray, QByteArray>>& environment,
                              int timeoutMs) {
    ProcessOptions options;
    options.discardOutput = true;
    options.timeLimitMs = timeoutMs;
    for (const auto& [name, value] : environment)
        options.environment.emplace_back(QString::fromLocal8Bit(name), QFile::decodeName(value));
    const ProcessResult result = RunProcess(program, arguments, options);
    if (!result.started || result.timedOut)
        return std::nullopt;
    return result.exitCode;
}

// How long `wineserver -w` may take to tell that no server is running (it
// answers at once then), and how long to wait for the server that a `wine reg`
// command started to save and end (it lingers a few seconds after its last
// client).
constexpr int kProbeMs = 1500;
constexpr int kServerEndMs = 20000;
// A `wine reg` command; the first command after a Wine update updates the
// prefix first.
constexpr int kCommandMs = 300000;

std::vector<std::pair<QByteArray, QByteArray>> wineEnvironment(const QString& prefix) {
    return {{"WINEPREFIX", QFile::encodeName(prefix)}, {"WINEDEBUG", "-all"}};
}

// Waits until no wineserver runs for the prefix; false when one still runs
// after `timeoutMs` (or cannot be asked). `wineserver -w` only waits: it never
// stops a server.
bool waitForNoWineServer(const QString& prefix, int timeoutMs) {
    const QString wineserver = FindProgram(QStringLiteral("wineserver"));
    if (wineserver.isEmpty())
        return false;
    const std::optional<int> rc =
        runBounded(wineserver, {QStringLiteral("-w")}, wineEnvironment(prefix), timeoutMs);
    return rc.has_value();
}

// True when text handed to `wine` on its command line arrives intact: plain
// ASCII, or a UTF-8 locale for the child (Wine converts its arguments with
// the locale's character set; under "C" it keeps 7 bits).
bool commandLineCarries(const QString& text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
        return true;
    QByteArray locale = qgetenv("LC_ALL");
    if (locale.isEmpty())
        locale = qgetenv("LC_CTYPE");
    if (locale.isEmpty())
        locale = qgetenv("LANG");
    locale = locale.toLower();
    return locale.contains("utf-8") || locale.contains("utf8");
}

QString rootName(RegRoot root, bool longForm) {
    if (root == RegRoot::LocalMachine)
        return longForm ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKLM");
    return longForm ? QStringLiteral("HKEY_CURRENT_USER") : QStringLiteral("HKCU");
}

// A registry script for `reg import` (UTF-16 with a byte-order mark, so that
// any text arrives whatever the locale). The value goes as hex(1): its exact
// UTF-16 units and the terminating NUL.
QByteArray importScript(RegRoot root, const WriteRequest& w) {
    const QString keyName =
        rootName(root, true) + QLatin1Char('\\') + w.parts.join(QLatin1Char('\\'));
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    text += w.kind == WriteKind::DeleteKey
                ? QStringLiteral("[-") + keyName + QStringLiteral("]\r\n")
                : QStringLiteral("[") + keyName + QStringLiteral("]\r\n");
    if (w.kind == WriteKind::SetString) {
        if (w.name.isEmpty()) {
            text += QStringLiteral("@=");
        } else {
            QString name = w.name;
            name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            text += QLatin1Char('"') + name + QStringLiteral("\"=");
        }
        text += QStringLiteral("hex(1):");
        QStringList bytes;
        for (const QChar c : w.text) {
            bytes << QStringLiteral("%1").arg(c.unicode() & 0xff, 2, 16, QLatin1Char('0'))
                  << QStringLiteral("%1").arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
        }
        bytes << QStringLiteral("00") << QStringLiteral("00");
        text += bytes.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    QByteArray out("\xff\xfe", 2);
    for (const QChar c : text) {
        out += char(c.unicode() & 0xff);
        out += char(c.unicode() >> 8);
    }
    return out;
}

// Runs `wine reg ...` for one write. The caller holds writeMutex().
bool writeThroughWine(const QString& wine, const QString& prefix, RegRoot root,
                      const WriteRequest& w) {
    const QString keyName =
        rootName(root, false) + QLatin1Char('\\') + w.parts.join(QLatin1Char('\\'));
    const bool direct =
        commandLineCarries(keyName) && commandLineCarries(w.name) && commandLineCarries(w.text);

    QStringList args{QStringLiteral("reg")};
    std::unique_ptr<QTemporaryFile> script;
    if (direct) {
        switch (w.kind) {
        case WriteKind::CreateKey:
            args << QStringLiteral("add") << keyName << QStringLiteral("/f");
            break;
        case WriteKind::SetString:
            args << QStringLiteral("add") << keyName;
            if (w.name.isEmpty())
                args << QStringLiteral("/ve");
            else
                args << QStringLiteral("/v") << w.name;
            args << QStringLiteral("/t") << QStringLiteral("REG_SZ") << QStringLiteral("/d")
                 << w.text << QStringLiteral("/f");
            break;
        case WriteKind::DeleteKey:
            args << QStringLiteral("delete") << keyName << QStringLiteral("/f");
            break;
        }
    } else {
        // `reg import` of a script that Wine reaches through a drive letter.
        // It deletes a missing key without complaint: `reg delete` would fail.
        if (w.kind == WriteKind::DeleteKey && !RegKeyExists(root, w.parts.join(QLatin1Char('\\'))))
            return false;
        QString folder = prefix + QStringLiteral("/drive_c/windows/temp");
        if (!QFileInfo(folder).isDir())
            folder = QDir::tempPath();
        script = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/vardel-XXXXXX.reg"));
        if (!script->open())
            return false;
        const QByteArray content = importScript(root, w);
        if (script->write(content) != content.size() || !script->flush())
            return false;
        const QString dos = DosPath(script->fileName());
        if (dos.isEmpty())
            return false;
        args << QStringLiteral("import") << dos;
    }

    // A session that already runs is left alone; the server that the command
    // starts is waited for, so that the file holds the change afterwards.
    const bool sessionRunning = !waitForNoWineServer(prefix, kProbeMs);

    // Not RunProcess: the services that a Wine session starts inherit the
    // output pipe and keep it open as long as the session lasts, so waiting
    // for the pipe's end would wait for the session. Only `wine` is waited for.
    const std::optional<int> exitCode = runBounded(wine, args, wineEnvironment(prefix), kCommandMs);
    const bool ok = exitCode == 0;
    if (ok) {
        std::lock_guard lock(stateMutex());
        FileState& s = states()[prefix + QLatin1Char('/') + fileName(root)];
        s.pending.push_back({w, nowNs()});
        s.viewValid = false;
    }
    if (!sessionRunning)
        waitForNoWineServer(prefix, kServerEndMs);
    return ok;
}

// Rewrites the .reg file whole. The caller holds writeMutex().
bool rewriteFile(const QString& path, RegRoot root, const WriteRequest& w) {
    QByteArray original;
    if (QFileInfo::exists(path)) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        original = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return false;
    } else {
        original = newFileText(root);
    }
    const std::optional<QByteArray> edited = editText(original, w);
    if (!edited)
        return false;
    if (*edited == original && QFileInfo::exists(path))
        return true;
    if (!WriteWholeHostFile(EncodeText(path), *edited))
        return false;
    std::lock_guard lock(stateMutex());
    states()[path].parsed = false;
    return true;
}

bool regWrite(RegRoot root, WriteKind kind, const QString& path, const QString& name,
              const QString& text) {
    const QString prefix = DriveMap::current().prefix();
    if (prefix.isEmpty())
        return false;
    WriteRequest w;
    w.kind = kind;
    w.parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    w.name = name;
    w.text = text;
    w.seconds = nowSeconds();
    if (w.parts.isEmpty())
        return false;

    std::lock_guard lock(writeMutex());
    const QString wine = FindProgram(QStringLiteral("wine"));
    // `wine reg` only for a real prefix: on a folder with no system.reg it
    // would first build a whole new Wine installation there.
    if (!wine.isEmpty() && QFileInfo::exists(prefix + QStringLiteral("/system.reg"))) {
        return writeThroughWine(wine, prefix, root, w);
    }
    return rewriteFile(prefix + QLatin1Char('/') + fileName(root), root, w);
}

} // namespace

// ---------------------------------------------------------------------------
// RegKey and RegFile

const RegValue* RegKey::value(const QString& name) const {
    for (const RegValue& v : values) {
        if (SameText(v.name, name))
            return &v;
    }
    return nullptr;
}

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
            node->subKeys.append(part);
        } else if (it->second.key.lastWrite == 0) {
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
            current = &ensure(k.parts, k.seconds);
            timed = k.hasSeconds;
            if (timed)
                current->key.lastWrite = k.seconds;
        },
        [&](qsizetype, const char* p, const char* end) {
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

bool RegFile::load(const QString& hostPath) {
    nodes_.clear();
    QFile f(hostPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    parse(text);
    return true;
}

const RegKey* RegFile::key(const QString& path) const {
    const Node* n = find(path);
    return n ? &n->key : nullptr;
}

bool RegFile::exists(const QString& path) const {
    return find(path) != nullptr;
}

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
    n.key.lastWrite = lastWrite;
}

bool RegFile::deleteKey(const QString& path) {
    const QString lower = lowerPath(path);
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

// ---------------------------------------------------------------------------
// The registry of the served system

bool RegKeyExists(RegRoot root, const QString& path) {
    return withView(root, [&](const RegFile& f) { return f.exists(path); });
}

QStringList RegSubKeyNames(RegRoot root, const QString& path) {
    return withView(root, [&](const RegFile& f) { return f.subKeyNames(path); });
}

std::optional<QString> RegReadString(RegRoot root, const QString& path, const QString& name) {
    return withView(root, [&](const RegFile& f) -> std::optional<QString> {
        const RegKey* k = f.key(path);
        const RegValue* v = k ? k->value(name) : nullptr;
        if (!v || (v->type != RegValue::Type::String && v->type != RegValue::Type::ExpandString))
            return std::nullopt;
        return v->text;
    });
}

std::optional<std::int64_t> RegLastWriteTime(RegRoot root, const QString& path) {
    return withView(root, [&](const RegFile& f) -> std::optional<std::int64_t> {
        const RegKey* k = f.key(path);
        if (!k)
            return std::nullopt;
        return k->lastWrite;
    });
}

bool RegCreateKey(RegRoot root, const QString& path) {
    return regWrite(root, WriteKind::CreateKey, path, {}, {});
}

bool RegWriteString(RegRoot root, const QString& path, const QString& name, const QString& value) {
    return regWrite(root, WriteKind::SetString, path, name, value);
}

bool RegDeleteKey(RegRoot root, const QString& path) {
    return regWrite(root, WriteKind::DeleteKey, path, {}, {});
}

void RegFlushCache() {
    std::lock_guard lock(stateMutex());
    for (auto& [path, state] : states()) {
        state.parsed = false;
        state.base.reset();
        state.view.reset();
        state.viewValid = false;
    }
}

} // namespace host
