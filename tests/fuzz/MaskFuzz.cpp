// TMask against a matcher written from the documented rules: a set of tokens
// parsed on their own and matched by plain backtracking over code points.
// MatchesLowered must agree with Matches too.
//
// Input: the first byte chooses the encoding of the rest (even: UTF-8, odd:
// UTF-16, so that lone surrogates occur); the rest is the mask, a line break,
// and the subject.

#include "FuzzSupport.h"
#include "formats/Mask.h"
#include "platform/Text.h"

#include <vector>

namespace {

// A valid surrogate pair becomes one code point, so a "?" takes a character beyond the BMP whole.
// A surrogate without its partner is kept under its own value, so odd input still yields something
// to match.
std::vector<char32_t> codePoints(const QString& s) {
    std::vector<char32_t> out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, s.at(i + 1)));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

// ch counts for a Literal alone, negated and ranges for a Set alone. A range holds both its ends,
// the lower one first; a single character is a range from itself to itself.
struct RefToken {
    enum Kind { Literal, One, Run, Set } kind = Literal;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

// Nothing is refused: what does not form a set falls back to literals. "a*[b" gives the literal a,
// a run, and the literals "[" and b.
std::vector<RefToken> parseMask(const std::vector<char32_t>& m) {
    std::vector<RefToken> tokens;
    std::size_t i = 0;
    while (i < m.size()) {
        const char32_t c = m[i];
        if (c == U'*') {
            tokens.push_back({RefToken::Run});
            ++i;
            continue;
        }
        if (c == U'?') {
            tokens.push_back({RefToken::One});
            ++i;
            continue;
        }
        if (c == U'[') {
            RefToken set{RefToken::Set};
            std::size_t j = i + 1;
            if (j < m.size() && m[j] == U'!') {
                set.negated = true;
                ++j;
            }
            // A "]" in the first place, after the "!" if there is one, is a member and does not
            // close the set: "[]a]" holds "]" and a, while "[]" never closes.
            const std::size_t first = j;
            bool closed = false;
            while (j < m.size()) {
                if (m[j] == U']' && j != first) {
                    closed = true;
                    ++j;
                    break;
                }
                char32_t lo = m[j];
                char32_t hi = lo;
                ++j;
                // A "-" makes a range only with a character other than "]" after it: "[a-c]" is
                // one range, "[a-]" holds a and "-" as two members.
                if (j + 1 < m.size() && m[j] == U'-' && m[j + 1] != U']') {
                    hi = m[j + 1];
                    j += 2;
                }
                // A range written backwards counts the same: "[z-a]" is a to z.
                if (hi < lo)
                    std::swap(lo, hi);
                set.ranges.emplace_back(lo, hi);
            }
            // An unclosed set leaves i on the "[", which is then taken as a literal below, and
            // what follows it is parsed afresh, so a "*" there is a run again.
            if (closed) {
                tokens.push_back(set);
                i = j;
                continue;
            }
        }
        tokens.push_back({RefToken::Literal, c});
        ++i;
    }
    return tokens;
}

bool matchesOne(const RefToken& t, char32_t c) {
    switch (t.kind) {
    case RefToken::Literal:
        return t.ch == c;
    case RefToken::One:
        return true;
    // A closed set has at least one range, since its first member is read before a "]" can close
    // it.
    case RefToken::Set: {
        bool in = false;
        for (const auto& [lo, hi] : t.ranges)
            in = in || (c >= lo && c <= hi);
        return in != t.negated;
    }
    case RefToken::Run:
        break;
    }
    return false;
}

// Backtracking with a table of the positions already known to fail.
struct RefMatcher {
    const std::vector<RefToken>& tokens;
    const std::vector<char32_t>& s;
    std::vector<char>& failed;

    // Tells whether the tokens from t on match the subject from i to its end. The table has a row
    // for each t and a column for each i, the end positions included.
    bool match(std::size_t t, std::size_t i) {
        char& known = failed[t * (s.size() + 1) + i];
        if (known)
            return false;
        bool result;
        // A run either takes nothing and gives way to the next token, or takes one character and
        // stays. Each call raises t or i, so the recursion ends.
        if (t == tokens.size())
            result = i == s.size();
        else if (tokens[t].kind == RefToken::Run)
            result = match(t + 1, i) || (i < s.size() && match(t, i + 1));
        else
            result = i < s.size() && matchesOne(tokens[t], s[i]) && match(t + 1, i + 1);
        // Failures are enough to record: a success is passed straight up through all callers and
        // ends the search.
        if (!result)
            known = 1;
        return result;
    }
};

bool referenceMatches(const QString& mask, const QString& subject) {
    const std::vector<RefToken> tokens = parseMask(codePoints(host::LowerCase(mask)));
    const std::vector<char32_t> s = codePoints(host::LowerCase(subject));
    // The table (up to 400 x 400) is kept between inputs: allocating it
    // afresh each time costs more than the matching.
    static std::vector<char> failed;
    // One more row and column than tokens and characters, for the positions past the end: "a*"
    // against "abc" needs 3 x 4 entries. They must start at 0, as the last input's failures mean
    // nothing here.
    failed.assign((tokens.size() + 1) * (s.size() + 1), 0);
    RefMatcher m{tokens, s, failed};
    return m.match(0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 400)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype restSize = static_cast<qsizetype>(size - 1);
    const QString text =
        (data[0] & 1) ? QString::fromUtf16(reinterpret_cast<const char16_t*>(rest), restSize / 2)
                      : QString::fromUtf8(rest, restSize);
    // The first line break divides; later ones belong to the subject. Without one, the whole text
    // is the mask and the subject is empty.
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString mask = cut < 0 ? text : text.left(cut);
    const QString subject = cut < 0 ? QString() : text.mid(cut + 1);

    const TMask m(mask);
    const bool matches = m.Matches(subject);
    FUZZ_CHECK(
        matches == referenceMatches(mask, subject),
        QStringLiteral("mask \"%1\" subject \"%2\" Matches %3").arg(mask, subject).arg(matches));
    FUZZ_CHECK(m.MatchesLowered(host::LowerCase(subject)) == matches,
               QStringLiteral("mask \"%1\" subject \"%2\"").arg(mask, subject));
    // MatchesMask takes the subject first and the mask second.
    FUZZ_CHECK(MatchesMask(subject, mask) == matches, mask);
    return 0;
}
