#pragma once
// File name masks: matched without regard to case against the whole name.
//
// "*" matches any run of characters (also none), "?" exactly one character,
// "[...]" one character of a set, in which "a-z" is a range (its ends in
// either order) and a "!" right after "[" negates the set. A "]" right after
// "[" or "[!" is a member of the set. A "[" without a closing "]" is an
// ordinary character.

#include <QString>
#include <vector>

class TMask {
public:
    TMask() = default;
    explicit TMask(const QString& mask);

    // True when the whole subject matches the mask.
    bool Matches(const QString& subject) const;
    // The same for a subject already in host::LowerCase form, for callers
    // that test one name against many masks.
    bool MatchesLowered(const QString& loweredSubject) const;

    const QString& mask() const { return mask_; }

private:
    enum class Kind { Literal, AnyChar, AnyRun, Set };
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        Kind kind;
        char32_t ch = 0;        // Literal
        bool negated = false;   // Set
        std::size_t ranges = 0; // Set: first range in ranges_
        std::size_t rangeCount = 0;
    };

    bool matchesOne(const Token& token, char32_t c) const;

    QString mask_;
    std::vector<Token> tokens_;
    std::vector<Range> ranges_;
};

// One-off match of a name against a mask.
bool MatchesMask(const QString& subject, const QString& mask);

// True when a mask selects every file of a folder: split at its last dot, the
// name part and the extension each consist of "*" and "?" only, with at least
// one "*" ("*.*", "*", "**.*?"); a mask without a dot needs this of its name
// alone; a mask ending in its only dot, or "*.?", "*.bak", is not.
bool IsWholeFolderMask(const QString& mask);
