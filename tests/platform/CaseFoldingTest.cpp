#include "platform/Text.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// The quick ASCII forms of LowerCase (LowerCaseInto, SameText,
// CompareLowerCase, used by listings, the collector and the comparison)
// answer as the lower-case forms themselves do, for ASCII names and for names
// beyond ASCII, including characters whose lower-case form is ASCII (the
// Kelvin sign) or longer than they are (a dotted capital I).
TEST(CaseFolding, QuickFormsAnswerAsTheLowerCaseForms) {
    const QString names[] = {
        u(""),
        u("a"),
        u("A"),
        u("readme"),
        u("README"),
        u("readme2"),
        u("Zeta.txt"),
        u("_under"),
        u("[x]"),
        u("@x"),
        u("b\xc3\xa9ta"),
        u("B\xc3\x89TA"),
        u("\xc3\x84rger"),
        u("\xc3\xa4RGER"),
        u("apfel"),
        u("\xc4\xb0stanbul"),
        u("i\xcc\x87stanbul"),
        u("istanbul"),
        u("\xe2\x84\xaa"
          "elvin"),
        u("kelvin"),
        u("Kelvin"),
        u("kelvin\xc3\xa9"),
        u("\xf0\x9f\x98\x80"),
        u("~tilde"),
    };
    QString buffer = QStringLiteral("a longer name left in the buffer before");
    for (const QString& a : names) {
        EXPECT_EQ(host::LowerCaseInto(a, buffer), host::LowerCase(a)) << qPrintable(a);
        for (const QString& b : names) {
            const QString la = host::LowerCase(a);
            const QString lb = host::LowerCase(b);
            EXPECT_EQ(host::SameText(a, b), la == lb) << qPrintable(a + u(" / ") + b);
            EXPECT_EQ(sign(host::CompareLowerCase(a, b)), sign(la.compare(lb)))
                << qPrintable(a + u(" / ") + b);
            const int text = sign(host::CompareText(a, b));
            EXPECT_EQ(text, la != lb ? sign(la.compare(lb)) : sign(a.compare(b)))
                << qPrintable(a + u(" / ") + b);
        }
    }
}
