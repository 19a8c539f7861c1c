#pragma once
// TCopy: one copy as its descriptor (.bcu) records it, read by ReadCopy (or
// ParseCopy from bytes held in memory), and TCopyChain: a copy and the base
// copies behind it, walked by ReadCopyChain. Every reader of a copy (the
// restore, the next backup's comparison, verify, the backup manager, the
// orphan search) goes through these: every check of a descriptor lives in
// the one parser behind them.

#include "engine/CopySummary.h"
#include "engine/Entries.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct TCopy {
    // The descriptor read (a DOS path); empty for a parse from memory.
    QString File;
    // The descriptor exists; a copy that is not found reads as an empty value.
    bool Found = false;
    // The descriptor's size and last write when it was read: a restore
    // prepared from this value checks that the file is still the same.
    qint64 FileSize = -1;
    QDateTime FileTime;

    // [Base]
    QString WindowsSignature;
    QString BaseIni;
    QString SetupDisk;
    QString CabFolder;
    QString WindowsFolder;
    QString PFilesFolder;
    QString ArchiveType;
    QString ArchivePath;
    QString ArchivePack;
    QString ArchiveUnPack;
    QString ArchiveSymbol = QStringLiteral(" ");
    // File names in the folder of copies; emptied (and the name refused)
    // when a name points elsewhere.
    QString ArchiveNameWindows;
    QString ArchiveNamePFiles;
    // The first folder of the Program Files tree, -1 for none; as read, so
    // that a value refused for it (see Damage) shows what the file says.
    std::int32_t StartProgramFilesFolder = -1;
    // [Identity]: the digest of the base copy this copy was made from.
    QString BaseDigest;
    // [Commentary] and [Applications].
    QStringList Comment;
    QStringList Applications;
    // [SourceDisksNames]: disk n in element n - 1.
    std::array<QString, kSourceNames> SourceNames;
    int SourceNameCount = 0;
    // [WindowsFolder], by index.
    std::vector<TWindowsFolder> Folders;
    // [WindowsCabFiles] (CabEntry), [WindowsArchiveFiles] (Archived, with the
    // attributes [Attributes] records) and [NoCopyFiles] (NotCopied). Every
    // entry lies in a folder of the copy and has a name a list file can hold.
    std::vector<TWindowsFile> Files;
    // [LeftOut].
    std::vector<TLeftOutEntry> LeftOut;
    // The names read that a copy cannot carry, in the order met; nothing
    // refused is in the tables.
    QStringList Refused;
    // The section headers met, in their order.
    QStringList Sections;

    // Why the file could not be read to its end ("it cannot be read", "it
    // holds a line longer than ..."); empty when it was, or was not found.
    QString ReadFault;
    bool LineTooLong = false;
    // Why the descriptor is refused whole, as "The descriptor <file> is
    // refused: <why>": read in part, or an index pointing outside what it
    // indexes. Nothing of a refused copy is restored, cleared or trusted.
    QString Damage;

    // Files of each tree and of the distribution.
    bool HoldsWindows() const;
    bool HoldsPFiles() const;
    bool HoldsCab() const;
    // The folder lies in the Windows tree.
    bool IsWindowsFolder(int folder) const;

    // Why the descriptor, read whole (TCopyReading::Full), is not a complete
    // one: it cannot be read, it holds a line too long, or it lacks a
    // section every descriptor has (its last one written last: a
    // descriptor without it was cut short). Empty when complete.
    QString IncompleteFault() const;
    // Why the descriptor on disk is no longer the one this value was read
    // from (gone, or of another size or time); empty when it is the same.
    QString ChangedFault() const;
};

// Reads the descriptor `descriptorFile` (a DOS path). `reading` Base stops
// at the first line of a section other than [Base] and [Identity].
TCopy ReadCopy(const QString& descriptorFile, TCopyReading reading = TCopyReading::Full);
// The same parse of a descriptor's bytes; `name` stands for the file in the
// texts of refusal.
TCopy ParseCopy(const QByteArray& content, TCopyReading reading = TCopyReading::Full,
                const QString& name = QString());

// The copy name a BaseIni value names: its file-name part without ".bcu". A
// base copy lies in the folder of copies of the copy based on it.
QString CopyNameOfBase(const QString& baseIni);
// The descriptor of the copy `copyName` in `copiesFolder`.
QString CopyDescriptorFile(const QString& copiesFolder, const QString& copyName);

// How a walk along a chain of copies ended.
enum class TChainEnd {
    Complete,    // the last copy read names no base copy
    Loop,        // the next base is a copy already read
    RefusedName, // the next base's name is no plain file name
    Missing,     // the next base's descriptor does not exist
    TooDeep,     // more copies than an entry can name levels
    Halted,      // the caller's check refused the last copy read
};

struct TCopyChain {
    // The first copy, then the base copy of each.
    std::vector<TCopy> Copies;
    TChainEnd End = TChainEnd::Complete;
    // The copy name and descriptor at which the walk ended, unless Complete
    // (Halted: the last copy read).
    QString EndName;
    QString EndFile;
};

// Reads the copy `copyName` of `copiesFolder` and, following BaseIni, each
// copy it is based on. `goOn`, when given, looks at each copy read and ends
// the walk (Halted) by returning false; the copy stays the last of the list.
TCopyChain ReadCopyChain(const QString& copiesFolder, const QString& copyName, TCopyReading reading,
                         const std::function<bool(const TCopy&)>& goOn = nullptr);

// A digest (SHA-256, hexadecimal) of a descriptor's lines, without the
// distribution folder that a restore may record in it later; empty when the
// descriptor cannot be read.
QString DescriptorDigest(const QString& descriptor);
// Why the descriptor `baseDescriptor` is not the base copy whose digest a copy
// based on it recorded (`digest`): another copy given the same name. Empty
// when it is, and when no digest was recorded.
QString BaseIdentityFault(const QString& baseDescriptor, const QString& digest);
