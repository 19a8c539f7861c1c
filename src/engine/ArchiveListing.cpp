#include "engine/ArchiveListing.h"

#include "platform/Process.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <limits>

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
        if (open && !entry.Path.isEmpty()) {
            listing.ByPath.insert(entry.Path, static_cast<int>(listing.Entries.size()));
            listing.ByLowerPath.insert(host::LowerCase(entry.Path),
                                       static_cast<int>(listing.Entries.size()));
            listing.Entries.push_back(entry);
        }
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

bool ListArchive(const QString& sevenZip, const QString& archive, TArchiveListing& listing,
                 QString& why) {
    // Through the host's process runner, which hands every byte of a path
    // over as the file system holds it, whether it is valid text or not.
    host::ProcessOptions options;
    options.outputLimit = std::numeric_limits<qsizetype>::max() / 4;
    const host::ProcessResult result =
        host::RunProcess(sevenZip,
                         {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-bd"),
                          QStringLiteral("--"), archive},
                         options);
    if (!result.started) {
        why = QStringLiteral("7-Zip cannot be started");
        return false;
    }
    if (result.exitCode != 0) {
        why = QStringLiteral("7-Zip cannot read the archive");
        const QStringList tail = result.lastLines(2);
        if (!tail.isEmpty())
            why += QStringLiteral(" (") + tail.join(QStringLiteral("; ")) + QLatin1Char(')');
        return false;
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
