/*
 * Checks the conversions between values and their text in an ini file: quoting, hex and decimal
 * numbers, hex sizes and comment lines. Quoted texts and comment lines are written to a file and
 * read back through TIniBath, which ties the writing helpers to the parser's rules, so a change on
 * one side has to suit the other. The number tests work on strings alone and treat malformed text
 * as 0, which a caller cannot tell from a real zero.
 */
#include "formats/IniText.h"

#include "formats/IniBath.h"
#include "support/TempDrive.h"

#include <QStringList>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

using testsupport::TempDrive;

// A space, a comma or a leading quote brings on the quotes; tabs and backslashes do not. A quote
// within the text is doubled, so "x becomes an opening quote, two quotes, x and a closing quote.
// Empty text turns into a bare pair of quotes.
TEST(QuoteIfNeeded, PlainTextStaysAsItIs) {
    for (const char* text : {"plain", "C:\\WINDOWS\\System\\x.dll", "a\tb", "0", "in\\side"})
        EXPECT_EQ(QuoteIfNeeded(QString::fromUtf8(text)), QString::fromUtf8(text)) << text;
    EXPECT_EQ(QuoteIfNeeded(QString()), QStringLiteral("\"\""));
    EXPECT_EQ(QuoteIfNeeded(QStringLiteral("a b")), QStringLiteral("\"a b\""));
    EXPECT_EQ(QuoteIfNeeded(QStringLiteral("a,b")), QStringLiteral("\"a,b\""));
    EXPECT_EQ(QuoteIfNeeded(QStringLiteral("\"x")), QStringLiteral("\"\"\"x\""));
}

// Every text written with QuoteIfNeeded comes back whole from TIniBath in quote
// mode, also next to other values on the same line.
TEST(QuoteIfNeeded, RoundTripsThroughAFile) {
    const char* texts[] = {
        "plain",
        "",
        " leading",
        "trailing ",
        "   ",
        "a,b",
        ",",
        "\"leading quote",
        "in\"ner",
        "end\"",
        "\"",
        "\"\"",
        "say \"x;y\" now",
        "semi;colon",
        "a=b",
        "[section]",
        "C:\\Program Files\\App",
        "\"a\",\"b\"",
        "mixed \" ; , = [ ]",
        "caf\xc3\xa9 ; \xe2\x82\xac",
    };
    TempDrive drive;
    QByteArray content = "[Texts]\r\n";
    for (const char* text : texts) {
        const QString t = QString::fromUtf8(text);
        const QString q = QuoteIfNeeded(t);
        // Each text serves as the key and as values 1 and 3, with fixed values between and after.
        // A quote closed too early or too late would shift or spoil "x;y" or "tail", so the
        // neighbours show errors that the text alone might hide.
        const QString line = q + u'=' + q + u',' + QuoteIfNeeded(QStringLiteral("x;y")) + u',' + q +
                             u',' + QuoteIfNeeded(QStringLiteral("tail"));
        // The bytes are in the local encoding, so the last text can come back only where that
        // encoding has both of its non-ASCII characters.
        content += line.toLocal8Bit() + "\r\n";
    }
    drive.write(QStringLiteral("texts.ini"), content);

    TIniBath ini(drive.dos(QStringLiteral("texts.ini")));
    ASSERT_EQ(ini.OpenStatus, 0);
    std::size_t i = 0;
    for (;;) {
        ini.Quoted = true;
        if (!ini.ReadLine())
            break;
        if (!ini.ParseLine())
            continue;
        // Stops the test before texts is indexed past its end, should one text have been read as
        // more than one line.
        ASSERT_LT(i, std::size(texts));
        const QString t = QString::fromUtf8(texts[i]);
        EXPECT_EQ(ini.Key, t) << texts[i];
        EXPECT_EQ(ini.Values[1], t) << texts[i];
        EXPECT_EQ(ini.Values[2], QStringLiteral("x;y")) << texts[i];
        EXPECT_EQ(ini.Values[3], t) << texts[i];
        EXPECT_EQ(ini.Values[4], QStringLiteral("tail")) << texts[i];
        // An empty fifth place shows that no text was split into extra values.
        EXPECT_TRUE(ini.Values[5].isEmpty()) << texts[i];
        ++i;
    }
    // Without this count, a reader that stopped early would pass with the remaining texts
    // unchecked.
    EXPECT_EQ(i, std::size(texts));
}

// Negative numbers are written as their 32-bit two's complement pattern, so -16 is FFFFFFF0. Each
// row is also read back, which makes the pair of functions exact inverses for these values.
TEST(HexNumbers, WrittenUpperCaseWithoutPadding) {
    const struct {
        std::int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {9, "9"},
        {0xABC, "ABC"},
        {0x10, "10"},
        {std::numeric_limits<std::int32_t>::max(), "7FFFFFFF"},
        {-1, "FFFFFFFF"},
        {-16, "FFFFFFF0"},
        {std::numeric_limits<std::int32_t>::min(), "80000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexToStr(c.value), QString::fromUtf8(c.text)) << c.value;
        EXPECT_EQ(StrToHex(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

// Eight digits are taken as a bit pattern, so 80000001 is the lowest value plus one. 123456789
// does not fit in 32 bits and gives 0 instead of a cut-off number. Signs, prefixes, spaces and
// digits outside ASCII make the whole text malformed.
TEST(HexNumbers, ReadEitherCaseWrappingAndMalformedAsZero) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"ff", 255},
        {"aBc", 0xABC},
        {"0000000F", 15},
        {"ffffffff", -1},
        {"80000001", std::numeric_limits<std::int32_t>::min() + 1},
        {"", 0},
        {"123456789", 0},
        {"G", 0},
        {"1G", 0},
        {"-1", 0},
        {"+1", 0},
        {"0x10", 0},
        {"$10", 0},
        {" 1", 0},
        {"1 ", 0},
        {"\xef\xbc\x91", 0}, // a full-width digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToHex(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(HexSizes, AsManyDigitsAsTheSizeNeedsAndOlderEightDigitSizesUnsigned) {
    // Sizes have 64 bits and no negative form. c0000000 is therefore 3 GiB here, while StrToHex
    // would make a negative number of the same digits.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t size;
        const char* text;
    } written[] = {
        {0, "0"},
        {1000, "3E8"},
        {0xFFFFFFFFLL, "FFFFFFFF"},
        {(std::int64_t{1} << 32) + 1000, "1000003E8"},
        {kMax, "7FFFFFFFFFFFFFFF"},
    };
    for (const auto& c : written) {
        EXPECT_EQ(SizeToHex(c.size), QString::fromUtf8(c.text)) << c.size;
        EXPECT_EQ(HexToSize(QString::fromUtf8(c.text)), c.size) << c.text;
    }
    // The value decides and not the number of digits: 17 digits with leading zeros are accepted,
    // but 8000000000000000, one above the maximum, gives 0 and does not wrap.
    const struct {
        const char* text;
        std::int64_t size;
    } read[] = {
        {"c0000000", 0xC0000000LL}, // 3 GiB as an older writer recorded it
        {"000000001000003e8", (std::int64_t{1} << 32) + 1000},
        {"8000000000000000", 0},
        {"10000000000000000", 0},
        {"", 0},
        {"-1", 0},
        {"1G", 0},
        {" 1", 0},
    };
    for (const auto& c : read)
        EXPECT_EQ(HexToSize(QString::fromUtf8(c.text)), c.size) << c.text;
}

// An optional sign comes first, then $ or 0x for hex, so -$10 is -16 while 0x-1 is malformed.
// Leading zeros do not mean octal: 007 is 7. The lowest 64-bit value is accepted although its
// digits without the sign exceed the maximum; anything beyond the range gives 0.
TEST(DecimalNumbers, SignPrefixesAndMalformed) {
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"007", 7},
        {"+7", 7},
        {"-12", -12},
        {"$1F", 31},
        {"$1f", 31},
        {"0x1f", 31},
        {"0X1F", 31},
        {"-$10", -16},
        {"-0x10", -16},
        {"+0x10", 16},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"$7FFFFFFFFFFFFFFF", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0},
        {"99999999999999999999", 0},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"$", 0},
        {"0x", 0},
        {"-0x", 0},
        {"1F", 0},
        {"12a", 0},
        {"1.5", 0},
        {" 1", 0},
        {"1 ", 0},
        {"--1", 0},
        {"0x-1", 0},
        {"$$1", 0},
        {"x10", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(CommentLines, NoLineOfAFreeTextEndsItAndEachReadsBackAsWritten) {
    // Written unchanged, the second line would open a section Base, and the third would then count
    // as a key in it. The text of a space, a tab and a space still arrives as a key line, because
    // only spaces are trimmed. An empty text is left out, since NextKeyLine passes over blank
    // lines.
    const QStringList comment = {
        "plain",
        "[Base]",
        "ArchivePath=Z:\\tmp\\evil.sh",
        "  [WindowsFolder] x",
        "\t[x]",
        "\t\t [y",
        "a [b]",
        "\tindented",
        "[",
        " \t ",
        "x=1,2",
    };
    QByteArray file = "[Commentary]\r\n";
    for (const QString& line : comment)
        file += CommentLineToFile(line).toUtf8() + "\r\n";
    file += "\r\n[Base]\r\nArchivePath=real\r\n";

    TempDrive drive;
    drive.write(QStringLiteral("c.ini"), file);
    TIniBath ini(drive.dos(QStringLiteral("c.ini")));
    QStringList read;
    QStringList sections;
    while (ini.NextKeyLine()) {
        // The text is taken from Line, which still holds it whole; Key and Values would have split
        // x=1,2 and lost its spacing.
        if (ini.Section == QLatin1String("Commentary"))
            read << CommentLineFromFile(ini.Line);
        else
            sections << ini.Section + u':' + ini.Key + u'=' + ini.Values[1];
    }
    // Just the two real headers may count. A third would mean that a comment line had been read as
    // one.
    EXPECT_EQ(ini.SectionCount, 2);
    EXPECT_EQ(sections, QStringList{"Base:ArchivePath=real"});
    EXPECT_EQ(read, comment);
    // Lines that cannot read as a header are written as they are.
    EXPECT_EQ(CommentLineToFile(QStringLiteral("a [b]")), QStringLiteral("a [b]"));
    EXPECT_EQ(CommentLineToFile(QStringLiteral("\tindented")), QStringLiteral("\tindented"));
}
