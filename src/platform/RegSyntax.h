#pragma once
// The lines of Wine's .reg text format, shared by the parser (RegParser.cpp)
// and the line-keeping editor (RegEditor.cpp): key lines, option lines and
// value entries, read from bytes in memory. Internal to the host layer.

#include "platform/RegParser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace host::regsyntax {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000LL;

inline bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// White space within a line (what isspace() accepts, less the line feed).
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

inline const char* skipBlanks(const char* p, const char* end) {
    while (p < end && isBlank(*p))
        ++p;
    return p;
}

inline bool startsWith(const char* p, const char* end, const char* tag) {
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

struct KeyLine {
    bool ok = false;
    QStringList parts;
    std::int64_t seconds = 0;
    bool hasSeconds = false;
    qsizetype nameEnd = 0; // offset just past the closing ']' from the line's start
};

// A key line: `[Name\\Path] <seconds>`; `p` is at the '['.
KeyLine parseKeyLine(const LineView& line, const char* p);

struct ValueEntry {
    bool nameOk = false; // the name and '=' could be read
    bool dataOk = false; // so could the data
    RegValue value;
    qsizetype lastLine = 0; // the last physical line of the entry
};

// A value entry beginning at line `index`; `p` is at its '"' or '@'.
ValueEntry parseValue(const std::vector<LineView>& lines, qsizetype index, const char* p);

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

} // namespace host::regsyntax
