/*
 * Turns strings, 32-bit and 64-bit numbers and comment lines into INI text, and parses numbers and
 * comment lines back. The functions are free and keep no state, so the order of calls does not
 * matter. The number readers share hexDigit as their digit test and return 0 for malformed input,
 * which a caller cannot tell from a stored zero.
 */
#include "formats/IniText.h"

#include <limits>

QString QuoteIfNeeded(const QString& text) {
    // Starting with true for an empty text skips the scan and yields a pair of quotes.
    bool needed = text.isEmpty();
    for (const QChar c : text) {
        if (needed)
            break;
        switch (c.unicode()) {
        case u' ':
        case u';':
        case u'=':
        case u'[':
        case u']':
        case u',':
        // A double quote anywhere would pair up with the quotes of later values
        // on the same line when the reader looks for a comment.
        case u'"':
            needed = true;
            break;
        default:
            break;
        }
    }
    if (!needed)
        return text;
    QString quoted = text;
    // The inner quotes are doubled before the outer ones are added, or those would be doubled too:
    // a"b becomes "a""b".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString HexToStr(std::int32_t value) {
    return QString::number(static_cast<std::uint32_t>(value), 16).toUpper();
}

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::int32_t StrToHex(const QString& text) {
    // Eight digits fill the 32 bits exactly, so this length test also keeps the shift below from
    // losing digits.
    if (text.isEmpty() || text.size() > 8)
        return 0;
    std::uint32_t value = 0;
    for (const QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return 0;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(value);
}

QString SizeToHex(std::int64_t size) {
    return QString::number(static_cast<std::uint64_t>(size), 16).toUpper();
}

std::int64_t HexToSize(const QString& text) {
    if (text.isEmpty())
        return 0;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return 0;
        // Tested before the shift: a value up to the signed maximum divided by 16 still fits after
        // four more bits. Leading zeros never trip it, so the length itself is not limited.
        if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) >> 4))
            return 0;
        value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t StrToNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    unsigned base = 10;
    // The sign is already consumed here, so "-$10" gives -16.
    if (i < n && text.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' &&
               (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return 0;
    // The magnitude may reach 2^63 only for a negative number.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const int d = hexDigit(text.at(i));
        // hexDigit also accepts A to F, so the comparison with the base rejects them in decimal:
        // "1A" gives 0, "$1A" gives 26.
        if (d < 0 || static_cast<unsigned>(d) >= base)
            return 0;
        // Rearranged so that the test itself cannot overflow. For "9223372036854775808" the last
        // digit compares 922337203685477580 with 922337203685477579 and gives 0; with a minus sign
        // the limit is one higher and the number passes.
        if (magnitude > (limit - static_cast<unsigned>(d)) / base)
            return 0;
        magnitude = magnitude * base + static_cast<unsigned>(d);
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    // 0 - magnitude in unsigned arithmetic is the two's complement, also for 2^63.
    return static_cast<std::int64_t>(0 - magnitude);
}

namespace {

// True when the first character of `line` from `from` on that is not a blank
// or a tab is '['.
bool opensSection(const QString& line, qsizetype from) {
    for (qsizetype i = from; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c != u' ' && c != u'\t')
            return c == u'[';
    }
    return false;
}

} // namespace

QString CommentLineToFile(const QString& line) {
    return opensSection(line, 0) ? u'\t' + line : line;
}

QString CommentLineFromFile(const QString& line) {
    // "\t\t[a]" loses one tab, while "\ttext" keeps its own.
    if (line.startsWith(u'\t') && opensSection(line, 1))
        return line.mid(1);
    return line;
}
