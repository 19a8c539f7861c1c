#pragma once
// Files and folders of the served system, addressed by DOS paths.
//
// Attributes follow Wine: read-only is the absence of write permission bits,
// hidden and system live in the extended attribute user.DOSATTRIB ("0x%x"),
// a name beginning with "." reads as hidden, archive is reported for every
// regular file. Times are DOS date-times in local time.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

class QFile;

namespace host {

enum : std::uint32_t {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faDirectory = 0x10,
    faArchive = 0x20,
};

// One entry of a folder listing.
struct FindEntry {
    QString Name;      // the name as stored
    QString ShortName; // the 8.3 name (vfat), else the name itself
    std::int64_t Size = 0;
    std::uint32_t Time = 0; // DOS date-time of the last write
    std::uint32_t Attr = 0;
    bool isFolder() const { return (Attr & faDirectory) != 0; }
};

// Lists the entries of a folder that match the name part of a DOS pattern
// such as "C:\WINDOWS\*.*" ("*.*" matches every name, also names without a
// dot; matching is case-insensitive). Symbolic links are neither followed nor
// listed; "." and ".." are not listed. Entries come sorted by name without
// regard to case. False when the folder cannot be listed.
bool ListFolder(const QString& dosPattern, std::vector<FindEntry>& entries);

// DOS wildcard match of one name (case-insensitive, "*.*" matches all).
bool MatchesDosPattern(const QString& name, const QString& pattern);

bool FileExists(const QString& dosPath);   // a regular file
bool FolderExists(const QString& dosPath); // a folder
bool PathExists(const QString& dosPath);   // either

// Size in bytes, -1 when the file does not exist.
std::int64_t GetFileSize(const QString& dosPath);
// Size in bytes and DOS date-time of the last write, from one look at the
// file; false (and both left alone) when the file does not exist.
bool GetFileSizeAndDate(const QString& dosPath, std::int64_t& size, std::uint32_t& dosDateTime);
// The attribute bits, -1 when the path does not exist.
std::int64_t GetAttributes(const QString& dosPath);
bool SetAttributes(const QString& dosPath, std::uint32_t attr);
// DOS date-time of the last write, 0 when the file does not exist.
std::uint32_t GetFileDate(const QString& dosPath);
// Sets the last-write time from a DOS date-time.
bool SetFileDate(const QString& dosPath, std::uint32_t dosDateTime);

// DOS date-time (date in the high 16 bits, time in the low 16 bits, 2-second
// resolution, local time) from and to seconds since the epoch.
std::uint32_t ToDosDateTime(std::time_t t);
std::time_t FromDosDateTime(std::uint32_t dosDateTime);

bool CreateEmptyFile(const QString& dosPath);
// Copies a file, replacing the destination when it exists.
bool CopyFileOver(const QString& fromDos, const QString& toDos);
// Renames a file or folder; fails when the new name exists.
bool RenameFile(const QString& fromDos, const QString& toDos);
bool DeleteFile(const QString& dosPath);
bool CreateFolder(const QString& dosPath);
// Removes an empty folder.
bool RemoveFolder(const QString& dosPath);

// 8-bit text in the host code page. Lines are split at CR LF, LF or CR.
bool ReadTextLines(const QString& dosPath, QStringList& lines);
// Writes lines ended by CR LF, whole: to a temporary file that replaces the
// old file only when complete.
bool WriteTextFile(const QString& dosPath, const QStringList& lines);
// Appends lines ended by CR LF, creating the file when missing.
bool AppendTextLines(const QString& dosPath, const QStringList& lines);

// Reads a text file line by line.
class TextReader {
public:
    TextReader();
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // errno of the failure, 0 on success.
    int open(const QString& dosPath);
    bool isOpen() const;
    // The next line without its line end; false at the end of the file.
    bool readLine(QString& line);
    void close();

private:
    int fd_ = -1;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool eof_ = false;
};

// Opens a file for reading without locking others out. Null when it cannot
// be opened.
std::unique_ptr<QFile> OpenForReading(const QString& dosPath);

// True when the file exists and cannot be opened for writing because the
// running system holds it (EACCES, EPERM, EROFS, ETXTBSY).
bool CannotOpenForWriting(const QString& dosPath);

// The temporary folder ($TMPDIR, else /tmp) in DOS form, with a trailing
// backslash.
QString TempFolder();
// The folder of the running executable in DOS form, with a trailing
// backslash. Tests and the command line may point it elsewhere.
QString ProgramFolder();
void SetProgramFolder(const QString& dosFolder);

// The short (8.3) name of an entry of a host folder: the real short name on
// vfat and msdos mounts, the name itself elsewhere.
QString ShortNameOf(const QString& hostFolder, const QString& name);

// errno of the last failed call of this layer on this thread.
int LastError();

} // namespace host
