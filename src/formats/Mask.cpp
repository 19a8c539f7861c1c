/*
 * Matches names against wildcard masks by turning the mask once into a list of tokens and then
 * walking those along the subject. The constructor lowers the mask and puts the members of its
 * sets into one shared vector, where a set token keeps its start and count. Matches lowers the
 * subject and passes it to MatchesLowered, which asks matchesOne about one character at a time.
 * Matching changes nothing in the object, so one mask can test many names.
 */
#include "formats/Mask.h"

#include "platform/Text.h"

namespace {

// The character at i (a surrogate pair counts as one) and its length in
// UTF-16 units.
char32_t charAt(const QString& s, qsizetype i, qsizetype& length) {
    const QChar c = s.at(i);
    // An unpaired surrogate, also a high one at the very end, falls through and counts as a
    // character of its own.
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    length = 1;
    return c.unicode();
}

} // namespace

TMask::TMask(const QString& mask) : mask_(mask) {
    const QString m = host::LowerCase(mask);
    const qsizetype n = m.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype length = 1;
        const char32_t c = charAt(m, i, length);
        if (c == U'*') {
            // Adjacent stars collapse into one token, since "**" matches the same as "*".
            if (tokens_.empty() || tokens_.back().kind != Kind::AnyRun)
                tokens_.push_back({Kind::AnyRun});
            i += length;
            continue;
        }
        if (c == U'?') {
            tokens_.push_back({Kind::AnyChar});
            i += length;
            continue;
        }
        if (c == U'[') {
            // Parse the set; on a missing ']' fall back to a literal '['.
            qsizetype j = i + 1;
            Token set{Kind::Set};
            if (j < n && m.at(j) == u'!') {
                set.negated = true;
                ++j;
            }
            set.ranges = ranges_.size();
            // Only a ']' at this position is a member, so "[]a]" holds ']' and 'a', while "[]"
            // never closes.
            const qsizetype firstMember = j;
            bool closed = false;
            while (j < n) {
                qsizetype l1 = 1;
                const char32_t first = charAt(m, j, l1);
                if (first == U']' && j != firstMember) {
                    closed = true;
                    ++j;
                    break;
                }
                j += l1;
                char32_t last = first;
                // A '-' makes a range only with a member to its right: "[a-]" holds 'a' and '-'. A
                // single character is stored as a range with equal ends.
                if (j + 1 < n && m.at(j) == u'-' && m.at(j + 1) != u']') {
                    qsizetype l2 = 1;
                    last = charAt(m, j + 1, l2);
                    j += 1 + l2;
                }
                ranges_.push_back(first <= last ? Range{first, last} : Range{last, first});
            }
            if (closed) {
                set.rangeCount = ranges_.size() - set.ranges;
                tokens_.push_back(set);
                i = j;
                continue;
            }
            // Drops the members gathered for the unclosed set. Only the '[' becomes a literal and
            // parsing resumes right behind it, so the star in "[a*" is still a wildcard.
            ranges_.resize(set.ranges);
        }
        tokens_.push_back({Kind::Literal, c});
        i += length;
    }
}

bool TMask::matchesOne(const Token& token, char32_t c) const {
    switch (token.kind) {
    case Kind::Literal:
        return token.ch == c;
    case Kind::AnyChar:
        return true;
    case Kind::Set: {
        bool inSet = false;
        for (std::size_t r = token.ranges; r < token.ranges + token.rangeCount && !inSet; ++r)
            inSet = c >= ranges_[r].first && c <= ranges_[r].last;
        // For "[!a-c]" and 'd', inSet is false and negated is true, so the character matches.
        return inSet != token.negated;
    }
    case Kind::AnyRun:
        break;
    }
    return false;
}

bool TMask::Matches(const QString& subject) const {
    return MatchesLowered(host::LowerCase(subject));
}

bool TMask::MatchesLowered(const QString& s) const {
    // Iterative matching with one backtrack point: the last '*' seen and the
    // subject position it was tried at. Each failure moves that position one
    // character on, so the work is bounded by mask length times subject length.
    const std::size_t tokenCount = tokens_.size();
    const qsizetype n = s.size();
    std::size_t t = 0;
    qsizetype i = 0;
    bool haveStar = false;
    std::size_t starToken = 0;
    qsizetype starPos = 0;
    while (i < n) {
        if (t < tokenCount && tokens_[t].kind == Kind::AnyRun) {
            haveStar = true;
            // The star takes no characters at first. A later star replaces an earlier one as the
            // point to return to.
            starToken = ++t;
            starPos = i;
            continue;
        }
        qsizetype length = 1;
        const char32_t c = charAt(s, i, length);
        if (t < tokenCount && matchesOne(tokens_[t], c)) {
            ++t;
            i += length;
            continue;
        }
        if (!haveStar)
            return false;
        // The star swallows one more character and the tokens behind it start over. With "*ab" and
        // "aab", 'b' fails at the second 'a', starPos goes from 0 to 1, and "ab" then matches.
        qsizetype skipped = 1;
        charAt(s, starPos, skipped);
        starPos += skipped;
        i = starPos;
        t = starToken;
    }
    // Leftover stars may match nothing, but any other leftover token still needs a character: "a?"
    // does not match "a".
    while (t < tokenCount && tokens_[t].kind == Kind::AnyRun)
        ++t;
    return t == tokenCount;
}

bool MatchesMask(const QString& subject, const QString& mask) {
    return TMask(mask).Matches(subject);
}

namespace {

bool onlyWildcardsWithStar(QStringView part) {
    bool star = false;
    for (const QChar c : part) {
        if (c == u'*')
            star = true;
        else if (c != u'?')
            return false;
    }
    return star;
}

} // namespace

bool IsWholeFolderMask(const QString& mask) {
    if (mask.isEmpty())
        return false;
    // Earlier dots stay in the name part and fail the wildcard test there, so "*.*.*" gives false.
    const qsizetype dot = mask.lastIndexOf(u'.');
    if (dot < 0)
        return onlyWildcardsWithStar(mask);
    const QStringView name = QStringView(mask).left(dot);
    const QStringView ext = QStringView(mask).mid(dot + 1);
    return !ext.isEmpty() && onlyWildcardsWithStar(name) && onlyWildcardsWithStar(ext);
}
