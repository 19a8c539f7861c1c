#pragma once
// The one case-insensitive comparison and lowering of names used everywhere:
// file and folder names, keys of lookup tables, history lists. And the one
// conversion between the host's 8-bit text (file contents and names on disk)
// and QString.

#include <QByteArray>
#include <QString>

namespace host {

// The lower-case form of a name; two names are the same name when their
// lower-case forms are equal.
QString LowerCase(const QString& s);

// True when every character of the text is ASCII: its lower-case form is
// then made one character at a time, as AsciiLower does.
bool IsAscii(const QString& s);

// The lower-case form of an ASCII character; any other character as it is.
constexpr char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// LowerCase(s), made in `buffer` (reused from call to call, so that an ASCII
// name, the most, costs no allocation); the reference is to `buffer`.
const QString& LowerCaseInto(const QString& s, QString& buffer);

// True when a and b are the same text without regard to case: their
// LowerCase forms are equal. ASCII texts are compared without making them.
// The one test of names for sameness: a listing's case twins, the lookup of
// a file of one copy in another, keys of lookup tables.
bool SameText(const QString& a, const QString& b);

// The order of the LowerCase forms of a and b (negative, 0, positive), as
// QString::compare gives it; ASCII texts are compared without making them.
int CompareLowerCase(const QString& a, const QString& b);

// Orders texts without regard to case (negative, 0, positive), with ties broken
// by the exact text so that sorting is stable across runs.
int CompareText(const QString& a, const QString& b);

// 8-bit text of the host (UTF-8) to QString, without loss. Every byte that is
// not part of a valid UTF-8 sequence (a stray continuation byte, a cut or
// overlong sequence, an encoded surrogate, a code point above U+10FFFF)
// becomes the lone low surrogate U+DC00 + byte, which lies in U+DC80..U+DCFF.
// Valid text never decodes to a lone surrogate, and an invalid byte never to
// anything else: a name holding a lone surrogate in U+DC80..U+DCFF is a name
// that is not valid in the file system's encoding.
QString DecodeText(const char* data, qsizetype size);
QString DecodeText(const QByteArray& bytes);
// The reverse: U+DC80..U+DCFF give back their byte, everything else is
// encoded as UTF-8, so EncodeText(DecodeText(b)) == b for any bytes b. Other
// lone surrogates (which no decoding produces) are written as U+FFFD.
QByteArray EncodeText(const QString& text);

// True when the text holds a byte that was not valid 8-bit text of the host
// (a lone surrogate of U+DC80..U+DCFF).
bool HasUndecodedBytes(const QString& text);

} // namespace host
