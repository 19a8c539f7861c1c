/*
 * Converts between 8-bit host text and QString without losing a byte, and compares names without
 * regard to case. The comparisons walk both texts in place while they are ASCII and fall back to
 * QString's own lowering at the first character beyond it. Decoding turns each byte outside valid
 * UTF-8 into a lone low surrogate, and encoding turns it back, so DecodeText, EncodeText and
 * HasUndecodedBytes must agree on that range. There is no shared state, so calls may come in any
 * order.
 */
#include "platform/Text.h"

#include <algorithm>

namespace host {

QString LowerCase(const QString& s) {
    return s.toLower();
}

bool IsAscii(const QString& s) {
    for (const QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

const QString& LowerCaseInto(const QString& s, QString& buffer) {
    if (!IsAscii(s)) {
        buffer = LowerCase(s);
        return buffer;
    }
    // The buffer takes its final size before its data pointer is fetched, since resizing can move
    // the characters.
    buffer.resize(s.size());
    QChar* to = buffer.data();
    const QChar* from = s.constData();
    for (qsizetype i = 0; i < s.size(); ++i)
        to[i] = QChar(AsciiLower(from[i].unicode()));
    return buffer;
}

bool SameText(const QString& a, const QString& b) {
    return CompareLowerCase(a, b) == 0;
}

int CompareLowerCase(const QString& a, const QString& b) {
    // Up to the first character beyond ASCII the lower-case forms are made
    // one character at a time, so the first ASCII difference decides.
    const auto lowered = [&a, &b] { return LowerCase(a).compare(LowerCase(b)); };
    // Only the shared length is compared character by character; the rest of the longer text is
    // looked at afterwards.
    const qsizetype common = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t ca = pa[i].unicode();
        const char16_t cb = pb[i].unicode();
        if (ca >= 0x80 || cb >= 0x80)
            return lowered();
        const char16_t la = AsciiLower(ca);
        const char16_t lb = AsciiLower(cb);
        // Callers may use the sign only: this path gives -1 or 1, while the fallback passes on
        // whatever QString::compare returns.
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    const QString& longer = a.size() > b.size() ? a : b;
    for (qsizetype i = common; i < longer.size(); ++i) {
        if (longer.at(i).unicode() >= 0x80)
            return lowered();
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareText(const QString& a, const QString& b) {
    const int c = CompareLowerCase(a, b);
    // Names differing only in case still get a fixed order: "README" comes before "readme" because
    // 'R' (0x52) is below 'r' (0x72).
    return c != 0 ? c : a.compare(b);
}

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length and code point of the valid UTF-8 sequence at data[i], 0 when the
// bytes there do not start one.
int validSequence(const unsigned char* data, qsizetype size, qsizetype i, char32_t& cp) {
    const unsigned char b0 = data[i];
    int length;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        // cp is meaningful only with a result above 0; a failed sequence can leave a partial value
        // in it.
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is refused before its missing bytes would be read.
    if (size - i < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char b = data[i + k];
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        cp = cp << 6 | (b & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 has the right shape but gives 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString DecodeText(const char* data, qsizetype size) {
    QString out;
    // One unit per byte is enough, as even a four-byte sequence gives only two UTF-16 units.
    out.reserve(size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        // Runs of ASCII are the common case.
        if (bytes[i] < 0x80) {
            out += QChar(static_cast<char16_t>(bytes[i]));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int length = validSequence(bytes, size, i, cp);
        if (length == 0) {
            out += QChar(static_cast<char16_t>(kEscapeBase + bytes[i]));
            // Only the one bad byte is passed over, so the next is tried as a new start: E2 82 41
            // becomes U+DCE2, U+DC82 and 'A'.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

QString DecodeText(const QByteArray& bytes) {
    return DecodeText(bytes.constData(), bytes.size());
}

QByteArray EncodeText(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    const auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        // Pairs are tested before escapes because the low half of a real pair can lie in the
        // escape range: U+1F480 is D83D DC80, and its second unit must not become the byte 0x80.
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            put(QChar::surrogateToUcs4(u, text.at(i + 1).unicode()));
            ++i;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            out += static_cast<char>(u - kEscapeBase);
        } else if (QChar::isSurrogate(u)) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

bool HasUndecodedBytes(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // Pairs are passed over first, as in EncodeText, so that a low half within the escape
        // range is not taken for an undecoded byte.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i; // a pair: one valid character
            continue;
        }
        if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF)
            return true;
    }
    return false;
}

} // namespace host
