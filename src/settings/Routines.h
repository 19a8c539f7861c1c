#pragma once
// Small routines that every window of the wizard shares: checking a folder the
// user typed, formatting byte counts, and the rules of copy names.

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

// Checks a folder path typed or picked by the user (a DOS path: host paths
// are turned into DOS form by the caller first). With `forWriting` the drive
// is probed and every missing folder of the path is created. On failure
// `message` (when given) receives the reason, "\n\r" and the path, as the
// error box shows it. The path itself is never changed. With `ownerOnly`
// the folders created are open to their owner only (a folder of copies).
bool CheckFolder(const QString& path, bool forWriting, QString* message = nullptr,
                 bool ownerOnly = false);

// A folder the user typed or pasted, as the windows keep it: a host path
// ("/home/me/copies") becomes the drive path it maps to ("Z:\home\me\copies"),
// a drive path stays as it is. A host path that no drive reaches gives an
// empty text and, in `message`, what to do.
QString TypedFolder(const QString& text, QString* message = nullptr);

// True when a file can be created in the nearest existing folder of the path
// (the folder itself, else its closest existing parent, at most its drive's
// root). Nothing is left behind and no folder is created.
bool CanWriteToDrive(const QString& path);

// Bytes as megabytes with two decimals and the locale's decimal separator
// ("52.12 Mb"), exactly "0 Mb" for zero, and "< 0.01 Mb" for a size that is
// not zero but would show as "0.00 Mb".
QString FormatMegabytes(std::int64_t bytes, const QLocale& locale = QLocale());

// Appends the date (UTC, yyyymmdd) to a copy name; while the folder of copies
// holds a descriptor of that name, a counter "01", "02", ... follows the date.
void AddDateToCopyName(QString& name, const QString& copiesFolder, const QDate& utcDate);

// False when the name holds \ / : * ? " < > | or a control character (a
// line break in a name would write descriptor and profile keys of its own);
// characters above 127 are accepted.
bool IsValidCopyName(const QString& name);

// The largest comment file the memo takes, in bytes.
constexpr std::int64_t MaxCommentFileSize = 16384;

enum class TCommentFile {
    Loaded,
    NotAFile,   // missing, a folder or a device
    TooLarge,   // more than MaxCommentFileSize bytes
    Unreadable, // the file could not be read
};
// Reads a comment file's lines: only a regular file of at most
// MaxCommentFileSize bytes. `lines` is changed only when the file was loaded.
TCommentFile ReadCommentFile(const QString& fileName, QStringList& lines);
