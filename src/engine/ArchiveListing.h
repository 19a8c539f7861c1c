#pragma once
// What an archive holds, as 7-Zip's technical listing ("l -slt") gives it:
// the backup compares it with what it recorded of each archived file.

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

struct TArchiveEntry {
    QString Path;           // as stored, with '/' separators
    std::int64_t Size = 0;  // bytes of the content
    std::uint32_t Time = 0; // DOS date-time of the last write, local time; 0 not listed
    std::uint32_t CRC = 0;
    bool HasCRC = false;
    bool Folder = false;
    bool Link = false; // a symbolic link stored as such
};

struct TArchiveListing {
    std::vector<TArchiveEntry> Entries; // in the archive's order
    QHash<QString, int> ByPath;         // Path -> index in Entries
    QHash<QString, int> ByLowerPath;    // lower-case Path -> index in Entries
    std::int64_t Blocks = -1;           // packed blocks the archive holds; -1 not listed
};

// Lists the archive `archive` (a host path) with the 7-Zip `sevenZip` (a
// host path). False with the reason in `why` when 7-Zip cannot list it, or
// lists no entry of an archive that holds packed data.
bool ListArchive(const QString& sevenZip, const QString& archive, TArchiveListing& listing,
                 QString& why);

// The DOS date-time of a listed time "YYYY-MM-DD hh:mm:ss[.fraction]" (local
// time), clamped as the host's file times are; 0 when it is no such time.
std::uint32_t ListedDosTime(const QByteArray& text);

// Parses the output of "7z l -slt" into `listing`.
void ParseArchiveListing(const QByteArray& output, TArchiveListing& listing);
