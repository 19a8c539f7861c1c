#pragma once
// The tables of a job and of a copy: its files, folders, distribution
// catalogue and left-out entries, as a scan, a descriptor or a restore gives
// them.

#include <QString>
#include <cstdint>
#include <optional>

// What a file entry of the job stands for. A scan gives Candidate and
// NotCopied, a descriptor gives CabEntry, Archived and NotCopied; a restore
// run then gives every entry of a restored tree its state, where NotCopied
// means nothing to do and InPlace (the same number as Archived) a file
// written in its place.
enum class TFileKind : std::uint8_t {
    CabEntry = 0,      // the distribution's cabinets hold it ([WindowsCabFiles])
    Candidate = 1,     // scanned inside the selection: goes into the archive
    NotCopied = 2,     // present but not copied ([NoCopyFiles]); restore: nothing to
                       // do, or already identical on disk under quick restoration
    Archived = 3,      // an archive of the chain holds it ([WindowsArchiveFiles])
    InPlace = 3,       // restore: the target is missing or can be overwritten now
    Deferred = 4,      // restore: the running system holds the target; the content
                       // goes beside it and is moved into place at the next start
    FromTwin = 5,      // restore: a duplicate distribution entry, copied from the
                       // restored file of its Twin
    TwinLeftAlone = 6, // restore: a duplicate distribution entry no step writes
    NotRestored = 7,   // restore: left out and reported as a problem
};

// How much of a folder the copy covers, as the selection gave it at backup
// time; a descriptor records the number.
enum class TIncluded : std::int32_t {
    Excluded = 0,          // not selected, or blacklisted
    Whole = 1,             // the folder and everything below it
    PartlyNewLeftOut = 2,  // partly selected; items not listed are left out
    PartlyNewIncluded = 3, // partly selected; items not listed are included
};

// The state a descriptor's number stands for; none for a number that is no
// state.
constexpr std::optional<TIncluded> IncludedFromNumber(std::int32_t number) {
    if (number < static_cast<std::int32_t>(TIncluded::Excluded) ||
        number > static_cast<std::int32_t>(TIncluded::PartlyNewIncluded))
        return std::nullopt;
    return static_cast<TIncluded>(number);
}

// The attributes of an archived entry recorded as none at all (Windows' mark
// of a plain file), told apart from no record.
constexpr std::int32_t kNoAttributesMark = 0x80;

// One file of the job.
struct TWindowsFile {
    QString Name;            // file name, no path
    std::int64_t Size = 0;   // bytes
    std::int32_t Time = 0;   // DOS date-time of the last write
    std::int32_t Attr = 0;   // attributes; an archived entry read from a copy: those
                             // to give back, 0 when the copy records none
    std::uint32_t CRC = 0;   // CRC-32 of the content, 0 = not computed
    int Folder = 0;          // index in Folders
    std::int16_t Origin = 0; // copy level holding the content, or source disk number
    bool InCab = false;      // available from the distribution's cabinets
    TFileKind Kind = TFileKind::CabEntry;
    QString ShortName;         // restore: short name given to the file
    int Twin = -1;             // restore: index of the entry whose content this one shares
    bool BesideTarget = false; // restore, FromTwin: the target is in use; the copy goes
                               // beside it and replaces it at the next start
};

// One folder of the job.
struct TWindowsFolder {
    QString Name;      // relative to its tree's root, no trailing backslash; root: empty
    QString ShortName; // restore: short form of the folder's path
    TIncluded Included = TIncluded::Excluded;
    std::int32_t Attr = 0; // attributes at scan time
};

// One file of the distribution's catalogue.
struct TSourceFile {
    QString Name; // lower case
    std::int64_t Size = 0;
    std::int16_t Disk = 0;
};

// An entry of a tree that a backup left out and reported (a folder it could
// not read, a name the copy cannot carry): the copy records it, and clearing
// a restored tree never removes it.
struct TLeftOutEntry {
    bool Windows = true; // of the Windows tree, else of the Program Files tree
    QString Relative;    // below the tree's root, '\'-separated as listed; empty: the root
};

// A left-out path as a key of the descriptor's [LeftOut] section, and back;
// none for a key that is no such path.
QString EncodeLeftOutPath(const QString& relative);
std::optional<QString> DecodeLeftOutPath(const QString& key);

// Per-folder marks while a run is in progress.
struct TBWindowsFolder {
    std::int32_t Folder = 0;     // folder index of the entry at this position
    std::int32_t Position = 0;   // read by folder index: position of its entry after sorting
    std::int32_t BaseFolder = 0; // read by folder index: same folder in the base copy, -1 none
    bool Whole = false;          // the folder and its subfolders go in as one wildcard line
    bool Covered = false;        // the folder lies inside a Whole folder
    std::int32_t FileTotal = 0;
    std::int32_t FilePending = 0;
};

constexpr int kSourceNames = 256;
// The deepest level of a chain of copies an archived entry can name.
constexpr std::int32_t kMaxCopyLevel = INT16_MAX;
constexpr int kInitialTable = 1024;
