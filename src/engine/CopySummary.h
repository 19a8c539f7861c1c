#pragma once
// What the backup manager shows of one copy, read from its descriptor with the
// same parsing and name checks as the reading of a copy into a job: a name a
// copy cannot carry is refused here too, so nothing read here points outside
// the folder of copies.

#include <QString>
#include <QStringList>
#include <cstdint>

enum class TCopyReading {
    Base, // [Base] only: reading stops at the first line of another section
    Full, // also the counts of files and folders, the applications and the comment
};

// A descriptor that cannot be opened gives empty names and zero counts.
struct TCopySummary {
    QString BaseIni;
    // File names in the folder of copies; empty when absent or refused.
    QString ArchiveNameWindows;
    QString ArchiveNamePFiles;
    // Full reading only: archived and distribution files (not those left
    // uncopied), their sizes in bytes, and the folders of each tree.
    std::int64_t WindowsFiles = 0;
    std::int64_t PFilesFiles = 0;
    std::int64_t WindowsSize = 0;
    std::int64_t PFilesSize = 0;
    std::int64_t WindowsFolders = 0;
    std::int64_t PFilesFolders = 0;
    QStringList Applications;
    QStringList Comment;
    // The names read that a copy cannot carry, in the order met; refused
    // entries are not counted.
    QStringList Refused;
};

// Reads the descriptor of the copy `copyName` (without ".bcu") in the folder
// `copiesFolder`. A descriptor name that is no plain file name is refused
// unread.
TCopySummary ReadCopySummary(const QString& copiesFolder, const QString& copyName,
                             TCopyReading reading);
