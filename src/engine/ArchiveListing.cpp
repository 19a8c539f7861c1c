#include "engine/ArchiveListing.h"

#include "platform/Process.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

void addEntry(TArchiveListing& listing, TArchiveEntry&& entry) {
    const int at = static_cast<int>(listing.Entries.size());
    listing.ByPath.insert(entry.Path, at);
    listing.ByLowerPath.insert(host::LowerCase(entry.Path), at);
    listing.Entries.push_back(std::move(entry));
}

} // namespace

std::uint32_t ListedDosTime(const QByteArray& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text.trimmed()));
    if (!m.hasMatch())
        return 0;
    int year = m.captured(1).toInt();
    int month = m.captured(2).toInt();
    int day = m.captured(3).toInt();
    int hour = m.captured(4).toInt();
    int minute = m.captured(5).toInt();
    int second = m.captured(6).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return 0;
    // The host gives a file time before 1980 the first DOS date and one after
    // 2107 the last.
    if (year < 1980)
        return (1u << 5 | 1u) << 16;
    if (year > 2107) {
        year = 2107;
        month = 12;
        day = 31;
        hour = 23;
        minute = 59;
        second = 58;
    }
    const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
    const auto time =
        static_cast<std::uint32_t>(hour << 11 | minute << 5 | std::min(second, 59) / 2);
    return date << 16 | time;
}

void ParseArchiveListing(const QByteArray& output, TArchiveListing& listing) {
    listing = TArchiveListing();
    // The archive's own properties come first, then a line of dashes, then
    // one block of "Key = Value" lines per entry. Without the properties
    // (-ba) the entries start at once.
    qsizetype start = 0;
    qsizetype properties = -1; // where the archive's own properties start
    if (output.startsWith("--\n"))
        properties = 3;
    else if (const qsizetype at = output.indexOf("\n--\n"); at >= 0)
        properties = at + 4;
    if (const qsizetype dashes = output.indexOf("\n----------\n"); dashes >= 0)
        start = dashes + 12;
    else if (output.startsWith("----------\n"))
        start = 11;
    else if (properties >= 0)
        start = output.size(); // the properties and no entry
    if (properties >= 0 && properties < start) {
        for (QByteArray line : output.mid(properties, start - properties).split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.startsWith("Blocks = ")) {
                bool ok = false;
                const std::int64_t blocks = line.mid(9).trimmed().toLongLong(&ok);
                if (ok)
                    listing.Blocks = blocks;
            }
        }
    }
    TArchiveEntry entry;
    bool open = false;
    auto close = [&] {
        if (open && !entry.Path.isEmpty())
            addEntry(listing, std::move(entry));
        entry = TArchiveEntry();
        open = false;
    };
    const QList<QByteArray> lines = output.mid(start).split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            close();
            continue;
        }
        const qsizetype eq = line.indexOf(" = ");
        if (eq < 0) {
            // The last line of the value "Path" is the only one that could hold a
            // line break; such names never reach an archive.
            continue;
        }
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 3);
        if (key == "Path") {
            // A new entry starts even where no blank line came before it.
            if (open)
                close();
            // An archive made on Windows may list its paths with backslashes.
            entry.Path = host::DecodeText(value).replace(QLatin1Char('\\'), QLatin1Char('/'));
        } else if (key == "Size") {
            entry.Size = value.toLongLong();
        } else if (key == "Modified") {
            entry.Time = ListedDosTime(value);
        } else if (key == "CRC") {
            bool ok = false;
            const std::uint32_t crc = value.trimmed().toUInt(&ok, 16);
            entry.HasCRC = ok;
            entry.CRC = ok ? crc : 0;
        } else if (key == "Folder") {
            entry.Folder = entry.Folder || value == "+";
        } else if (key == "Attributes") {
            // "D" among the Windows attributes marks a folder; the host's mode
            // follows them, "l..." for a link.
            const QList<QByteArray> parts = value.split(' ');
            if (!parts.isEmpty() && parts.first().contains('D'))
                entry.Folder = true;
            for (const QByteArray& part : parts) {
                if (part.size() == 10 && part.startsWith('l'))
                    entry.Link = true;
            }
        }
        open = true;
    }
    close();
}

QString ArchiverProgramName(const QString& program) {
    const qsizetype cut =
        std::max({program.lastIndexOf(QLatin1Char('\\')), program.lastIndexOf(QLatin1Char('/')),
                  program.lastIndexOf(QLatin1Char(':'))});
    QString name = host::LowerCase(program.mid(cut + 1));
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return name;
}

bool IsTarProgram(const QString& program) {
    const QString name = ArchiverProgramName(program);
    return name == QLatin1String("tar") || name == QLatin1String("gtar");
}

TArchiverParameter TarZstdArchiver() {
    TArchiverParameter a;
    a.Type = QStringLiteral("ZSTD");
    a.Ext = QStringLiteral("tar.zst");
    a.Path = QStringLiteral("tar");
    a.Pack = QStringLiteral("-c --no-recursion --hard-dereference --verbatim-files-from "
                            "--force-local \"--use-compress-program=zstd -T0\" -f");
    a.UnPack = QStringLiteral("-x --zstd --no-same-owner --verbatim-files-from --force-local -f");
    a.Symbol = QStringLiteral("--files-from=");
    return a;
}

QStringList TarListArguments(const QString& archive) {
    // Names as they are stored (no quoting), sizes in bytes, owners as
    // numbers (no blank inside), times to the second; the archive's path is
    // never taken for another computer's.
    return {QStringLiteral("--list"),
            QStringLiteral("--verbose"),
            QStringLiteral("--full-time"),
            QStringLiteral("--numeric-owner"),
            QStringLiteral("--quoting-style=literal"),
            QStringLiteral("--force-local"),
            QStringLiteral("--file=") + archive};
}

namespace {

// "drwxr-xr-x": a type letter and nine permission letters.
bool tarMode(QByteArrayView mode) {
    static const char kAllowed[] = "rwxsStT-";
    if (mode.size() != 10 || !std::strchr("-dlhcbpC", mode[0]))
        return false;
    for (qsizetype i = 1; i < 10; ++i) {
        if (!std::strchr(kAllowed, mode[i]))
            return false;
    }
    return true;
}

} // namespace

void ParseTarListing(const QByteArray& output, TArchiveListing& listing) {
    listing = TArchiveListing();
    // One line per entry:
    //   -rw-r--r-- 1000/1000     5120 2026-12-18 12:40:24 folder/a name
    // the size right-aligned, then exactly one blank before the name, which
    // runs to the line's end (a link adds " -> target" or " link to target").
    qsizetype at = 0;
    while (at < output.size()) {
        qsizetype end = output.indexOf('\n', at);
        if (end < 0)
            end = output.size();
        const QByteArrayView line(output.constData() + at, end - at);
        at = end + 1;
        if (line.size() < 12 || line[10] != ' ' || !tarMode(line.first(10)))
            continue;
        // The owner, the size, the date and the time, each after blanks.
        QByteArrayView fields[4];
        qsizetype pos = 10;
        bool complete = true;
        for (QByteArrayView& field : fields) {
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            const qsizetype start = pos;
            while (pos < line.size() && line[pos] != ' ')
                ++pos;
            field = line.sliced(start, pos - start);
            if (field.isEmpty() || pos >= line.size()) {
                complete = false;
                break;
            }
        }
        ++pos; // the one blank before the name
        if (!complete || pos >= line.size())
            continue;
        QByteArray name = line.sliced(pos).toByteArray();
        TArchiveEntry entry;
        const char type = line[0];
        if (type == 'l') {
            if (const qsizetype arrow = name.indexOf(" -> "); arrow > 0)
                name.truncate(arrow);
        } else if (type == 'h') {
            if (const qsizetype link = name.indexOf(" link to "); link > 0)
                name.truncate(link);
        }
        entry.Folder = type == 'd';
        // Links, hard links and devices give back no file's content.
        entry.Link = type != '-' && type != 'd';
        if (entry.Folder)
            while (name.endsWith('/'))
                name.chop(1);
        if (name.isEmpty())
            continue;
        entry.Path = host::DecodeText(name);
        bool ok = false;
        entry.Size = fields[1].toLongLong(&ok);
        if (!ok)
            entry.Size = 0;
        entry.Time = ListedDosTime(fields[2].toByteArray() + ' ' + fields[3].toByteArray());
        addEntry(listing, std::move(entry));
    }
}

bool ListArchive(const QString& lister, const QString& archive, TArchiveListing& listing,
                 QString& why) {
    const bool tar = IsTarProgram(lister);
    const QString name = tar ? QStringLiteral("tar") : QStringLiteral("7-Zip");
    // Through the host's process runner, which hands every byte of a path
    // over as the file system holds it, whether it is valid text or not.
    host::ProcessOptions options;
    options.outputLimit = std::numeric_limits<qsizetype>::max() / 4;
    const host::ProcessResult result =
        host::RunProcess(lister,
                         tar ? TarListArguments(archive)
                             : QStringList{QStringLiteral("l"), QStringLiteral("-slt"),
                                           QStringLiteral("-bd"), QStringLiteral("--"), archive},
                         options);
    if (!result.started) {
        why = name + QStringLiteral(" cannot be started");
        return false;
    }
    if (result.exitCode != 0) {
        why = name + QStringLiteral(" cannot read the archive");
        const QStringList tail = result.lastLines(2);
        if (!tail.isEmpty())
            why += QStringLiteral(" (") + tail.join(QStringLiteral("; ")) + QLatin1Char(')');
        return false;
    }
    if (tar) {
        // tar ends with an error on an archive it cannot read to its end.
        ParseTarListing(result.output, listing);
        return true;
    }
    ParseArchiveListing(result.output, listing);
    // A listing cut short or unreadable must not pass for an empty archive:
    // every file would then look left out.
    if (listing.Entries.empty() && listing.Blocks > 0) {
        why = QStringLiteral("7-Zip lists no entry of an archive that holds packed data");
        return false;
    }
    return true;
}
