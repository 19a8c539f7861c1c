// TIniBath: reading any file ends, and WriteValue keeps the file's meaning.
// After WriteValue(file, S, K, V) a reader finds, in each section named S,
// exactly one line of key K, right after the header, with the value V; every
// other line reads as before, in the same order. A refused write leaves the
// file as it was.
//
// Lines longer than a small limit (set for the run, so that small inputs
// reach it) end the reading as damaged exactly when the file holds one, and
// a write keeps the lines before the first of them.
//
// Input: three lines (section, key, value), then the file's content.

#include "FuzzSupport.h"
#include "formats/IniBath.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QStringList>

namespace {

constexpr qsizetype kLineLimit = 256;

// True when the content holds a line (split at CR LF, LF or CR) longer than
// the limit.
bool holdsLongLine(const QByteArray& content) {
    qsizetype length = 0;
    for (const char c : content) {
        if (c == '\r' || c == '\n') {
            length = 0;
            continue;
        }
        if (++length > kLineLimit)
            return true;
    }
    return false;
}

struct ReadLine {
    QString text;
    bool header = false; // a line that starts a section
    bool targetHeader = false;
    bool inTarget = false; // a line of a section named like the target
    bool keyLine = false;
    QString key;
    QString value;
};

std::vector<ReadLine> readAll(const QString& dosPath, const QString& section,
                              bool* refused = nullptr) {
    std::vector<ReadLine> lines;
    TIniBath ini(dosPath);
    if (refused)
        *refused = false;
    if (ini.OpenStatus != TIniBath::osOpen)
        return lines;
    int lastCount = 0;
    bool inTarget = false;
    for (;;) {
        ini.Quoted = true;
        if (!ini.ReadLine())
            break;
        ReadLine r;
        r.text = ini.Line;
        r.keyLine = ini.ParseLine();
        if (r.keyLine) {
            r.key = ini.Key;
            r.value = ini.Values[1];
        } else if (ini.SectionCount != lastCount) {
            lastCount = ini.SectionCount;
            inTarget = ini.Section == section;
            r.header = true;
            r.targetHeader = inTarget;
        }
        r.inTarget = inTarget && !r.header;
        lines.push_back(r);
    }
    if (refused)
        *refused = ini.OpenStatus == TIniBath::osLineTooLong;
    return lines;
}

// Text that reads back as one token of a key line: no characters that end or
// quote a token or start a comment, no line break, no blanks around it.
QString tokenText(const QByteArray& raw, const QString& forbidden) {
    QString text = QString::fromUtf8(raw);
    text.removeIf([&](QChar c) { return forbidden.contains(c) || c == u'\r' || c == u'\n'; });
    return TrimSpaces(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 20000)
        return 0;
    host::SetDefaultTextLineLimit(kLineLimit);
    fuzz::Drive& drive = fuzz::Drive::get();
    drive.reset();
    const QList<QByteArray> parts = fuzz::splitInput(data, size, "\n", 4);
    if (parts.size() < 4)
        return 0;
    const QString section = QString::fromUtf8(parts[0]);
    QString key = tokenText(parts[1], QStringLiteral("=;\","));
    while (key.startsWith(u'['))
        key.remove(0, 1);
    key = TrimSpaces(key);
    const QString value = tokenText(parts[2], QStringLiteral(";\","));
    const QByteArray content = parts[3];
    // A key line the write adds is read whole.
    if (host::EncodeText(key + u'=' + value).size() > kLineLimit)
        return 0;

    drive.write(QStringLiteral("ini/f.ini"), content);
    const QString file = drive.dos(QStringLiteral("ini\\f.ini"));
    bool refusedBefore = false;
    const std::vector<ReadLine> before = readAll(file, section, &refusedBefore);
    FUZZ_CHECK(refusedBefore == holdsLongLine(content),
               QStringLiteral("a line over the limit %1").arg(refusedBefore ? "refused" : "read"));

    TIniBath writer;
    const bool written = writer.WriteValue(file, section, key, value);
    bool tmpLeft = false;
    drive.read(QStringLiteral("ini/f.tmp"), &tmpLeft);
    FUZZ_CHECK(!tmpLeft, QStringLiteral("temporary file left behind"));
    if (!written) {
        FUZZ_CHECK(drive.read(QStringLiteral("ini/f.ini")) == content,
                   QStringLiteral("a refused write changed the file"));
        return 0;
    }
    bool refusedAfter = false;
    const std::vector<ReadLine> after = readAll(file, section, &refusedAfter);
    FUZZ_CHECK(!refusedAfter || refusedBefore, QStringLiteral("the write made a line too long"));

    // Each section of the target's name holds the key once, first, with the value.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (!after[i].targetHeader)
            continue;
        FUZZ_CHECK(i + 1 < after.size(),
                   QStringLiteral("nothing after header %1").arg(after[i].text));
        const ReadLine& first = after[i + 1];
        FUZZ_CHECK(
            first.inTarget && first.keyLine && first.key == key && first.value == value,
            QStringLiteral("line after header %1 reads \"%2\"").arg(after[i].text, first.text));
        for (std::size_t j = i + 2; j < after.size() && after[j].inTarget; ++j)
            FUZZ_CHECK(!(after[j].keyLine && after[j].key == key),
                       QStringLiteral("key read twice: \"%1\"").arg(after[j].text));
    }
    // Every section of the target's name got its key line.
    int targetHeaders = 0;
    int keyLines = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].targetHeader)
            ++targetHeaders;
        if (after[i].inTarget && after[i].keyLine && after[i].key == key)
            ++keyLines;
    }
    FUZZ_CHECK(targetHeaders == keyLines,
               QStringLiteral("sections %1, key lines %2").arg(targetHeaders).arg(keyLines));

    // Every other line is unchanged.
    QStringList kept[2];
    for (int pass = 0; pass < 2; ++pass) {
        for (const ReadLine& r : pass == 0 ? before : after) {
            if (!(r.inTarget && r.keyLine && r.key == key))
                kept[pass] << r.text;
        }
    }
    // A file read up to a line too long keeps what was read: the write may
    // drop that line when it was a key line of the target, and then more
    // reads after it.
    if (refusedBefore && kept[1].size() > kept[0].size())
        kept[1] = kept[1].mid(0, kept[0].size());
    FUZZ_CHECK(kept[0] == kept[1],
               QStringLiteral("other lines changed at ") + fuzz::firstDifference(kept[0], kept[1]));
    return 0;
}
