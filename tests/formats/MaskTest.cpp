/*
 * Checks file name masks in two tables: which names a mask matches, and which masks stand for a
 * whole folder. Each row of the first table goes through MatchesMask and through a compiled TMask,
 * so the two ways have to agree.
 */
#include "formats/Mask.h"

#include <gtest/gtest.h>

TEST(Mask, MatchesTheWholeNameWithoutRegardToCase) {
    // A dot in a mask needs a dot in the name, so *.* misses "noext". In the rows with seven
    // stars, a matcher that tried every way to split the name would take a very long time before
    // it could answer false.
    const struct {
        const char* mask;
        const char* subject;
        // In a set, a ']' right after '[' or '[!' is a member, which leaves "[]" and "[!]"
        // unclosed and thus plain text. A '-' at either edge is itself, and [c-a] works like
        // [a-c]. A character beyond the 16-bit range takes two QString units but counts as one for
        // '?'.
        bool matches;
    } cases[] = {
        {"win386.swp", "WIN386.SWP", true},
        {"win386.swp", "win386.swp.bak", false},
        {"*.pnf", "SETUP.PNF", true},
        {"*.pnf", "setup.pnf.bak", false},
        {"*.PNF", "x.pnf", true},
        {"*.*", "name.ext", true},
        {"*.*", "noext", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"?", "a", true},
        {"??", "a", false},
        {"*?", "", false},
        {"*?", "x", true},
        {"a*b", "ab", true},
        {"a*b", "aXXb", true},
        {"a*b", "aXXbc", false},
        {"*b", "abb", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"f?o*.d?l", "FOO.DLL", true},
        {"*.d?l", "x.dl", false},
        {"**a**", "bab", true},
        {"*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
        // Sets, ranges and negation.
        {"[abc]", "B", true},
        {"[abc]", "d", false},
        {"[a-c]x", "Bx", true},
        {"[a-c]x", "dx", false},
        {"[A-C]x", "bX", true},
        {"[c-a]", "b", true},
        {"[!a-c]x", "dx", true},
        {"[!a-c]x", "ax", false},
        {"[!a-c]", "", false},
        {"[0-9a-f][0-9a-f]", "7E", true},
        {"[0-9a-f][0-9a-f]", "7G", false},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[a-]", "b", false},
        {"[]a]", "]", true},
        {"[]a]", "a", true},
        {"[!]]", "x", true},
        {"[!]]", "]", false},
        {"[*?]", "?", true},
        {"[*?]", "x", false},
        {"~*.tmp", "~WRL0001.TMP", true},
        // An unclosed '[' is an ordinary character.
        {"[abc", "[ABC", true},
        {"[abc", "a", false},
        {"a[", "A[", true},
        {"[", "[", true},
        {"[!", "[!", true},
        {"*[", "x[", true},
        {"[a-", "[a-", true},
        {"[]", "[]", true},
        {"[!]", "[!]", true},
        // Beyond ASCII.
        {"\xc3\xa4*.TXT", "\xc3\x84rger.txt", true},
        {"?", "\xf0\x9f\x98\x80", true},
        {"??", "\xf0\x9f\x98\x80", false},
        {"[\xf0\x9f\x98\x80]x", "\xf0\x9f\x98\x80x", true},
    };
    for (const auto& c : cases) {
        const QString mask = QString::fromUtf8(c.mask);
        const QString subject = QString::fromUtf8(c.subject);
        // The name comes first and the mask second, the reverse of the table's order.
        EXPECT_EQ(MatchesMask(subject, mask), c.matches) << c.mask << " / " << c.subject;
        // A compiled mask gives the same answer every time.
        const TMask compiled(mask);
        EXPECT_EQ(compiled.Matches(subject), c.matches) << c.mask << " / " << c.subject;
        EXPECT_EQ(compiled.Matches(subject), c.matches) << c.mask << " / " << c.subject;
    }
}

// The whole-folder masks here consist of '*' and '?' with at most one dot, and have a star on each
// side of it. So ?*.*? counts, but *.? and *.*.* do not, and a star inside a set is just a
// character. *.* counts although it does not match a name without a dot, so this answer cannot be
// derived from Matches.
TEST(Mask, WholeFolderMasks) {
    const struct {
        const char* mask;
        bool whole;
    } cases[] = {
        {"*.*", true},   {"*", true},      {"**", true},     {"?*.*?", true},
        {"*?", true},    {"", false},      {"*.bak", false}, {"*.?", false},
        {"?.*", false},  {"*.", false},    {".*", false},    {"?", false},
        {"a*.*", false}, {"*.*.*", false}, {"[*].*", false}, {"win386.swp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWholeFolderMask(QString::fromUtf8(c.mask)), c.whole) << c.mask;
}
