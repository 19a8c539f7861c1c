/*
 * Checks the folders and copy names a user enters, and turns sizes, dates and comment files into
 * what the windows show. A typed folder goes through TypedFolder first, since CheckFolder refuses
 * the slashes of a host path. CheckFolder reports through one helper, and for a folder to be
 * written it probes the drive with CanWriteToDrive before it creates anything. No state is kept
 * between calls: results come back as return values, through the optional message or in an
 * argument passed by reference.
 */
#include "settings/Routines.h"

#include "engine/FileUtils.h"
#include "platform/Drives.h"
#include "platform/Files.h"

#include <QDate>

namespace {

const QString kLineBreak = QStringLiteral("\n\r");

// Returns false in every case, so that a check can report and leave with one return statement;
// `message` may be null.
bool fail(QString* message, const QString& reason, const QString& path) {
    if (message)
        *message = reason + kLineBreak + path;
    return false;
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// The nearest existing folder of a path, empty when not even its drive's root
// exists.
QString nearestExistingFolder(const QString& path) {
    if (path.size() < 2 || path.at(1) != u':')
        return {};
    const QString root = path.left(2) + u'\\';
    QString folder = RemoveSlash(path);
    // Cuts one folder name a turn. "C:\a\b" is tried, then "C:\a"; there the last backslash is at
    // 2, below 3, so the loop ends and the root is tested by itself.
    while (folder.size() > 3) {
        if (host::FolderExists(folder))
            return folder;
        const qsizetype cut = folder.lastIndexOf(u'\\');
        if (cut < 3)
            break;
        folder.truncate(cut);
    }
    return host::FolderExists(root) ? root : QString();
}

} // namespace

bool CanWriteToDrive(const QString& path) {
    const QString folder = nearestExistingFolder(path);
    if (folder.isEmpty())
        return false;
    const QString probe = AddSlash(folder) + QStringLiteral("sfmzaiop.2hr");
    // A file of that name that is already there is not ours to replace.
    if (host::PathExists(probe))
        return host::FileExists(probe) && CanWrite(probe);
    if (!host::CreateEmptyFile(probe))
        return false;
    host::DeleteFile(probe);
    return true;
}

QString TypedFolder(const QString& text, QString* message) {
    const QString dos = host::UserPathToDos(text);
    if (!dos.startsWith(u'/'))
        return dos;
    if (message)
        *message = QStringLiteral("No drive of the served system reaches the folder %1.\n\rGive "
                                  "it a drive letter (a link in the prefix's dosdevices folder), "
                                  "or choose a folder on one of its drives.")
                       .arg(text);
    return {};
}

bool CheckFolder(const QString& path, bool forWriting, QString* message, bool ownerOnly) {
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u < 32 || u > 127)
            continue;
        switch (u) {
        case u'"':
        case u'*':
        case u'/':
        case u'<':
        case u'>':
        case u'?':
        case u'|':
            return fail(message,
                        QStringLiteral("The name of a folder contains the prohibited characters."),
                        path);
        default:
            break;
        }
    }
    // Comes before the full path test, which would refuse "\\server\share" too, but with a message
    // that does not name the network as the reason.
    if (path.startsWith(QStringLiteral("\\\\")))
        return fail(message,
                    QStringLiteral("Cannot backup on the disk in the network.\n\rSet it obviously "
                                   "(through \"Network Neighborhood\")."),
                    path);
    const QString fullPath = QStringLiteral("You must set full path in folder name.");
    // ".\" also matches inside "..\", so steps up are refused with it. The length is tested before
    // single characters are read.
    if (path.contains(QStringLiteral(".\\")) || path.size() < 3 || path.at(1) != u':')
        return fail(message, fullPath, path);
    if (!isAsciiLetter(path.at(0)))
        return fail(message, fullPath, path);
    if (forWriting) {
        // The probe comes first: on a drive that cannot be written the user gets that reason, and
        // no folder creation is attempted.
        if (!CanWriteToDrive(path))
            return fail(message, QStringLiteral("No access to disk."), path);
        if (!host::FolderExists(path) && !ForceFolders(path, ownerOnly))
            return fail(message, QStringLiteral("Incorrect name of folder."), path);
        return true;
    }
    if (!host::FolderExists(path))
        return fail(message, QStringLiteral("Folder does not exist."), path);
    return true;
}

// The limit lies between 5242 and 5243 bytes: 5242 * 200 = 1048400 is below 1048576 and gives "<
// 0.01 Mb", 5243 * 200 = 1048600 is not and rounds to "0.01 Mb".
QString FormatMegabytes(std::int64_t bytes, const QLocale& locale) {
    if (bytes == 0)
        return QStringLiteral("0 Mb");
    QLocale format = locale;
    format.setNumberOptions(QLocale::OmitGroupSeparator);
    // Under half of a hundredth of a megabyte: a small archive is not shown
    // as if it were empty.
    if (bytes > 0 && bytes * 200 < 1048576)
        return QStringLiteral("< ") + format.toString(0.01, 'f', 2) + QStringLiteral(" Mb");
    return format.toString(static_cast<double>(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" Mb");
}

void AddDateToCopyName(QString& name, const QString& copiesFolder, const QDate& utcDate) {
    const QString dated = name + utcDate.toString(QStringLiteral("yyyyMMdd"));
    const QString folder = AddSlash(copiesFolder);
    // The plain dated name is tried first: "Docs20261218", then "Docs2026121801",
    // "Docs2026121802". Two digits are the least width, so the counter goes on with 100 after 99.
    QString candidate = dated;
    for (int counter = 1; host::FileExists(folder + candidate + QStringLiteral(".bcu")); ++counter)
        candidate = dated + QStringLiteral("%1").arg(counter, 2, 10, QLatin1Char('0'));
    name = candidate;
}

bool IsValidCopyName(const QString& name) {
    for (const QChar c : name) {
        if (c.unicode() < 32)
            return false;
        switch (c.unicode()) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'<':
        case u'>':
        case u'|':
        case u'"':
            return false;
        default:
            break;
        }
    }
    return true;
}

TCommentFile ReadCommentFile(const QString& fileName, QStringList& lines) {
    // A device or a pipe never ends, and a large file would flood the memo
    // and every descriptor made from it.
    if (fileName.isEmpty() || !host::FileExists(fileName))
        return TCommentFile::NotAFile;
    if (host::GetFileSize(fileName) > MaxCommentFileSize)
        return TCommentFile::TooLarge;
    // Read into a list of its own, so that a read that fails halfway leaves the caller's lines
    // alone.
    QStringList read;
    if (!host::ReadTextLines(fileName, read))
        return TCommentFile::Unreadable;
    lines = read;
    return TCommentFile::Loaded;
}
