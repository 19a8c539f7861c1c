#pragma once
// Texts and numbers as the INI writers of the program store them, in the forms
// that TIniBath in quote mode reads back.

#include <QString>
#include <cstdint>

// The text as an INI key or value. It is enclosed in double quotes when it is
// empty or contains a space, ';', '=', '[', ']', ',' or a double quote; inside
// the quotes every double quote is doubled. Any other text is written as it is.
QString QuoteIfNeeded(const QString& text);

// A number of a copy descriptor: upper-case hexadecimal digits without prefix
// or leading zeros ("0" for zero); a negative number as the eight digits of
// its 32-bit two's complement (-1 gives "FFFFFFFF").
QString HexToStr(std::int32_t value);

// Reads a number written by HexToStr: one to eight hexadecimal digits of
// either case, wrapped to a signed 32-bit value ("FFFFFFFF" gives -1). An
// empty text, more than eight digits, or any character that is not a
// hexadecimal digit (signs, prefixes and spaces included) reads as 0.
std::int32_t StrToHex(const QString& text);

// A size in bytes as a copy descriptor records it: upper-case hexadecimal
// digits without prefix or leading zeros, as many as the size needs. A size
// below 4 GiB gives the same text as HexToStr of its 32 bits.
QString SizeToHex(std::int64_t size);

// Reads a size written by SizeToHex or, by older writers, by HexToStr: up to
// eight digits are an unsigned 32-bit size ("FFFFFFFF" gives 4,294,967,295,
// not -1), more digits a 64-bit size. An empty text, a character that is not
// a hexadecimal digit, or a value beyond the largest signed 64-bit number
// reads as 0.
std::int64_t HexToSize(const QString& text);

// Reads a number of a layout file or the settings: decimal digits after an
// optional '+' or '-'; a "$", "0x" or "0X" after the sign makes the digits
// hexadecimal. An empty text, a sign or prefix without digits, any other
// character (spaces included), or a value beyond 64 bits reads as 0.
std::int64_t StrToNumber(const QString& text);

// A line of free text (a comment) as it is written into an INI file, and
// back. A line whose first character other than a blank or a tab is '[' would
// read as a section header and end the text; it is written with one tab in
// front, which the reader (trimming blanks only) takes as part of a key line.
// Reading removes that one tab again, so CommentLineFromFile of
// CommentLineToFile gives back every line exactly. Other lines are written as
// they are.
QString CommentLineToFile(const QString& line);
QString CommentLineFromFile(const QString& line);
