/*
 * Changes one key or value in the text of a Wine registry file and leaves the other lines byte for
 * byte as they were. EditRegText loads the text into a RegText, whose blocks() reports the line
 * numbers of each key's block and values. SetString and DeleteKey turn their change into line
 * edits for apply(), while a new key is appended at the end; text() then joins the lines again.
 * The numbers from blocks() hold only until the lines change, so one batch of edits is collected
 * first and applied once. ApplyRegEdit makes the same change in an already parsed RegFile.
 */
#include "platform/RegEditor.h"

#include "platform/RegSyntax.h"
#include "platform/Text.h"

#include <QList>
#include <algorithm>
#include <vector>

namespace host {

namespace {

using namespace regsyntax;

// A text escaped as Wine's server writes it (dump_strW): UTF-16 units above
// 127 as \x (four digits when a hex digit follows), control characters as C or
// octal escapes, a backslash and the two delimiters with a backslash.
QByteArray escapeText(const QString& text, char delim1, char delim2) {
    // Indexed by the control character's code: entry 10 is 'n', entry 27 is 'e'. A dot means there
    // is no letter for it and octal is used.
    static const char escapes[] = ".......abtnvfr.............e....";
    QByteArray out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        const char16_t next = i + 1 < n ? text.at(i + 1).unicode() : char16_t(0);
        const bool hasNext = i + 1 < n;
        if (c > 127) {
            // The reader takes up to four hex digits, so a short escape would swallow a hex digit
            // that follows. U+00E9 before "a" becomes \x00e9a; unpadded, \xe9a would read back as
            // the single unit U+0E9A. Before "z", \xe9z is enough.
            const bool hexFollows = hasNext && next < 128 && isHexDigit(char(next));
            out += "\\x";
            out += QByteArray::number(uint(c), 16).rightJustified(hexFollows ? 4 : 0, '0');
            continue;
        }
        // Octal needs the same care: code 1 before "2" is written \0012, because \12 would read
        // back as a line feed.
        if (c < 32) {
            out += '\\';
            if (escapes[c] != '.')
                out += escapes[c];
            else if (hasNext && next >= u'0' && next <= u'7')
                out += QByteArray::number(uint(c), 8).rightJustified(3, '0');
            else
                out += QByteArray::number(uint(c), 8);
            continue;
        }
        if (c == u'\\' || c == char16_t(delim1) || c == char16_t(delim2))
            out += '\\';
        out += char(c);
    }
    return out;
}

// The separator is a doubled backslash because the name is unescaped before it is split: Software
// and Wine at time 5 give [Software\\Wine] 5.
QByteArray keyLineText(const QStringList& parts, std::int64_t seconds) {
    QByteArray line = "[";
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            line += "\\\\";
        line += escapeText(parts.at(i), '[', ']');
    }
    line += "] " + QByteArray::number(qlonglong(seconds));
    return line;
}

// Counts 100-nanosecond ticks since 1601 and writes them as hex in two halves. The low half is
// padded to eight digits, or its leading zeros would be lost and the number would shrink. Unix
// time 0 gives #time=19db1ded53e8000.
QByteArray timeOptionText(std::int64_t seconds) {
    const std::uint64_t ticks =
        std::uint64_t(seconds + kSecondsFrom1601To1970) * std::uint64_t(kFileTimeTicksPerSecond);
    return "#time=" + QByteArray::number(quint32(ticks >> 32), 16) +
           QByteArray::number(quint32(ticks & 0xffffffffu), 16).rightJustified(8, '0');
}

QByteArray stringValueText(const QString& name, const QString& value) {
    QByteArray line = name.isEmpty() ? QByteArray("@=") : "\"" + escapeText(name, '"', '"') + "\"=";
    return line + "\"" + escapeText(value, '"', '"') + "\"";
}

// The lines of a .reg text, edited line by line: lines that are not changed
// keep their bytes (and line ends) exactly.
class RegText {
public:
    // Splitting "a\nb\n" yields an empty third piece; it is dropped and remembered as
    // finalNewline_, so text() can restore it. A '\r' stays part of its line, and the first line
    // alone decides whether inserted lines get one.
    explicit RegText(const QByteArray& text) {
        if (text.isEmpty())
            return;
        lines_ = text.split('\n');
        finalNewline_ = text.endsWith('\n');
        if (finalNewline_)
            lines_.removeLast();
        crlf_ = !lines_.isEmpty() && lines_.first().endsWith('\r');
    }

    QByteArray text() const {
        QByteArray out = lines_.join('\n');
        if (finalNewline_ && !lines_.isEmpty())
            out += '\n';
        return out;
    }

    // The lines first to last, both included; they differ when hex data continues over several
    // lines.
    struct ValueSpan {
        qsizetype first = 0;
        qsizetype last = 0;
        QString name;  // as written
        QString lower; // lower case
    };
    // One key line with what belongs to it. A key may have several blocks in a file, so lower is
    // not unique among them.
    struct Block {
        qsizetype keyLine = 0;
        bool ok = false;
        QStringList parts;
        QString lower;
        // Byte offset in the key line just past the closing bracket, where the time is written
        // anew.
        qsizetype nameEnd = 0;
        qsizetype timeLine = -1;
        qsizetype lastContent = 0; // last line of the key line, its options and values
        std::vector<ValueSpan> values;
    };

    // The views point into the bytes of lines_ and have the same indices, so positions reported by
    // the scan can be used directly for edits. The '\r' is hidden from the scan, as it is when
    // RegFile parses the text.
    std::vector<Block> blocks() const {
        std::vector<LineView> views;
        views.reserve(size_t(lines_.size()));
        for (const QByteArray& line : lines_) {
            const char* b = line.constData();
            const char* e = b + line.size();
            if (e > b && e[-1] == '\r')
                --e;
            views.push_back({b, e});
        }
        std::vector<Block> result;
        scanLines(
            views,
            [&](qsizetype i, const KeyLine& k) {
                Block b;
                b.keyLine = i;
                b.ok = k.ok;
                b.parts = k.parts;
                b.lower = LowerCase(k.parts.join(QLatin1Char('\\')));
                b.nameEnd = k.nameEnd;
                b.lastContent = i;
                result.push_back(b);
            },
            [&](qsizetype i, const char* p, const char* end) {
                if (result.empty())
                    return;
                if (result.back().timeLine < 0 && startsWith(p, end, "#time="))
                    result.back().timeLine = i;
                result.back().lastContent = i;
            },
            [&](qsizetype i, const ValueEntry& e) {
                if (result.empty())
                    return;
                // A value is recorded once its name is readable, even if its data is not, so that
                // SetString can still replace it. One with an unreadable name only moves
                // lastContent, which keeps added lines behind it.
                if (e.nameOk)
                    result.back().values.push_back(
                        {i, e.lastLine, e.value.name, LowerCase(e.value.name)});
                result.back().lastContent = e.lastLine;
            });
        return result;
    }

    // Line edits, applied from the bottom up so that indices stay valid.
    struct Edit {
        // Removes lines starting at this index, then inserts the new ones in the same place.
        qsizetype at = 0;
        qsizetype remove = 0;
        QList<QByteArray> insert;
    };
    void apply(std::vector<Edit> edits) {
        std::stable_sort(edits.begin(), edits.end(),
                         [](const Edit& a, const Edit& b) { return a.at > b.at; });
        for (const Edit& e : edits) {
            if (e.remove > 0)
                lines_.remove(e.at, e.remove);
            for (qsizetype i = 0; i < e.insert.size(); ++i)
                lines_.insert(e.at + i, withLineEnd(e.insert.at(i)));
        }
    }

    // An index outside the text counts as not blank, so callers may ask about the line before the
    // first one.
    bool isBlank(qsizetype i) const {
        return i >= 0 && i < lines_.size() && lines_.at(i).trimmed().isEmpty();
    }

    // Appends a key block (after a blank line, as Wine writes it).
    void appendBlock(const QStringList& parts, std::int64_t seconds,
                     const QList<QByteArray>& values) {
        if (!lines_.isEmpty() && !isBlank(lines_.size() - 1))
            lines_.append(withLineEnd(QByteArray()));
        lines_.append(withLineEnd(keyLineText(parts, seconds)));
        lines_.append(withLineEnd(timeOptionText(seconds)));
        for (const QByteArray& v : values)
            lines_.append(withLineEnd(v));
        // The last added line gets a line end even if the old text had none.
        finalNewline_ = true;
    }

    // The key line of a block with a new time, the name kept as written.
    QByteArray keyLineWithTime(const Block& b, std::int64_t seconds) const {
        // The '\r' is taken off here because apply() adds the line end again. Whatever followed
        // the bracket is replaced by the new time.
        QByteArray line = lines_.at(b.keyLine);
        if (line.endsWith('\r'))
            line.chop(1);
        return line.left(b.nameEnd) + " " + QByteArray::number(qlonglong(seconds));
    }

private:
    QByteArray withLineEnd(const QByteArray& line) const { return crlf_ ? line + '\r' : line; }

    QList<QByteArray> lines_;
    bool finalNewline_ = false;
    bool crlf_ = false;
};

} // namespace

std::optional<QByteArray> EditRegText(const QByteArray& original, const RegEdit& w) {
    if (w.parts.isEmpty())
        return std::nullopt;
    RegText text(original);
    const QString key = LowerCase(w.parts.join(QLatin1Char('\\')));
    switch (w.action) {
    case RegEdit::Action::CreateKey: {
        // A full parse is needed because a key can exist without a block of its own, merely as the
        // parent of another key. An existing key keeps its text and its time.
        RegFile parsed;
        parsed.parse(original);
        if (parsed.exists(key))
            return original;
        text.appendBlock(w.parts, w.seconds, {});
        return text.text();
    }
    case RegEdit::Action::SetString: {
        const std::vector<RegText::Block> blocks = text.blocks();
        const QString name = LowerCase(w.name);
        const QByteArray valueLine = stringValueText(w.name, w.text);
        const RegText::Block* target = nullptr;
        // There is no break, so the last matching block wins. The parser merges repeated blocks
        // and lets later data replace earlier data, so the last one decides what is read.
        for (const RegText::Block& b : blocks) {
            if (b.ok && b.lower == key)
                target = &b;
        }
        if (!target) {
            text.appendBlock(w.parts, w.seconds, {valueLine});
            return text.text();
        }
        std::vector<RegText::Edit> edits;
        bool replaced = false;
        for (const RegText::Block& b : blocks) {
            if (!b.ok || b.lower != key)
                continue;
            // Every entry of the value goes; the last block keeps the first
            // one's place for the new line.
            for (const RegText::ValueSpan& v : b.values) {
                if (v.lower != name)
                    continue;
                RegText::Edit e{v.first, v.last - v.first + 1, {}};
                if (&b == target && !replaced) {
                    // The value keeps its name as written, as in Wine.
                    e.insert = {stringValueText(v.name, w.text)};
                    replaced = true;
                }
                edits.push_back(e);
            }
        }
        // The key's last block has no such value, so the line goes right after its content, ahead
        // of any blank line that separates the next block.
        if (!replaced)
            edits.push_back({target->lastContent + 1, 0, {valueLine}});
        edits.push_back({target->keyLine, 1, {text.keyLineWithTime(*target, w.seconds)}});
        // A block without a #time line gets none, since the time on the key line takes precedence
        // when parsing.
        if (target->timeLine >= 0)
            edits.push_back({target->timeLine, 1, {timeOptionText(w.seconds)}});
        text.apply(edits);
        return text.text();
    }
    case RegEdit::Action::DeleteKey: {
        RegFile parsed;
        parsed.parse(original);
        if (!parsed.exists(key))
            return std::nullopt;
        // The trailing backslash limits the match to real subkeys: deleting a\b takes a\b\c along
        // but not a\bc.
        const QString below = key + QLatin1Char('\\');
        std::vector<RegText::Edit> edits;
        for (const RegText::Block& b : text.blocks()) {
            if (!b.ok || (b.lower != key && !b.lower.startsWith(below)))
                continue;
            // The key line, its options and values, and the blank line before it.
            qsizetype first = b.keyLine;
            if (text.isBlank(first - 1))
                --first;
            edits.push_back({first, b.lastContent - first + 1, {}});
        }
        text.apply(edits);
        QByteArray result = text.text();
        // Wine keeps the parent: give it a line of its own when the deleted key
        // was all that made it exist.
        if (w.parts.size() > 1) {
            // A key of one component has the root as its parent, which exists in any parsed file
            // and needs no block.
            const QStringList parentParts = w.parts.mid(0, w.parts.size() - 1);
            RegFile after;
            after.parse(result);
            if (!after.exists(parentParts.join(QLatin1Char('\\')))) {
                RegText again(result);
                again.appendBlock(parentParts, w.seconds, {});
                result = again.text();
            }
        }
        return result;
    }
    }
    return std::nullopt;
}

// Expects an edit that EditRegText accepted, as an empty path would reach the root here. Creating
// an existing key changes its time only if that was 0, and setting a value keeps the name's old
// spelling.
void ApplyRegEdit(RegFile& file, const RegEdit& w) {
    const QString path = w.parts.join(QLatin1Char('\\'));
    switch (w.action) {
    case RegEdit::Action::CreateKey:
        file.createKey(path, w.seconds);
        break;
    case RegEdit::Action::SetString: {
        RegValue v;
        v.name = w.name;
        v.type = RegValue::Type::String;
        v.text = w.text;
        file.setValue(path, v, w.seconds);
        break;
    }
    case RegEdit::Action::DeleteKey:
        file.deleteKey(path);
        break;
    }
}

} // namespace host
