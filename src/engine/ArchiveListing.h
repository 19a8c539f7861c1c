#pragma once
// What an archive holds, as 7-Zip's technical listing ("l -slt") or GNU
// tar's verbose listing gives it: the backup compares it with what it
// recorded of each archived file.

#include "engine/Lists.h"

#include <QHash>
#include <QString>
#include <QStringList>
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

// The name a program is known by: its file name in lower case, without
// folder and without ".exe".
QString ArchiverProgramName(const QString& program);

// Whether `program` is GNU tar ("tar" or "gtar"), which packs through a list
// of exact names and lists and tests its archives itself.
bool IsTarProgram(const QString& program);

// The archiver entry "ZSTD": GNU tar with zstd. It packs through a list of
// exact names (no folder is walked, files are stored with their content,
// never as hard links, and a name that starts with "-" stays a name), with
// zstd at its default level on every processor, and extracts the listed
// names as this user.
TArchiverParameter TarZstdArchiver();

// Lists the archive `archive` (a host path) with `lister` (a host path): GNU
// tar for a tar program, else 7-Zip. False with the reason in `why` when the
// program cannot list it, or lists no entry of an archive that holds packed
// data.
bool ListArchive(const QString& lister, const QString& archive, TArchiveListing& listing,
                 QString& why);

// The arguments that make GNU tar list the archive `archive` (a host path)
// in the form ParseTarListing reads.
QStringList TarListArguments(const QString& archive);

// The DOS date-time of a listed time "YYYY-MM-DD hh:mm:ss[.fraction]" (local
// time), clamped as the host's file times are; 0 when it is no such time.
std::uint32_t ListedDosTime(const QByteArray& text);

// Parses the output of "7z l -slt" into `listing`.
void ParseArchiveListing(const QByteArray& output, TArchiveListing& listing);

// Parses the output of GNU tar's listing (TarListArguments) into `listing`.
// Lines not of that form, such as tar's own messages, are skipped.
void ParseTarListing(const QByteArray& output, TArchiveListing& listing);
