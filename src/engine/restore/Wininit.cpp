// Deferred replacement: requests in wininit.ini of the served system, which
// it carries out at its next start.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QFile>
#include <cerrno>

namespace {

// Windows-1252, the ANSI code page in which the system reads wininit.ini.
QByteArray toWindows1252(const QString& text) {
    // Entry i is the character of byte 0x80 + i, and 0 marks a byte that has none: 0x20AC at index
    // 0 becomes 0x80, 0x0178 at index 31 becomes 0x9F.
    static const char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // In these two ranges the code point equals the byte. U+0080 to U+009F are left out
        // because those bytes carry the characters of the table.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        // Stays '?' when the table has no match. The loop sees UTF-16 units, so a character stored
        // as a surrogate pair yields two.
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (high[i] == u && u != 0) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

} // namespace

// Opens and closes the file on each call, so requests pile up in call order. A failure is only
// logged; callers get no result.
void TBackUp::writeWininit(const QStringList& lines) {
    const QString file = Values.WinDir + QStringLiteral("wininit.ini");
    const std::optional<QString> path = host::HostPath(file);
    if (!path) {
        LogError(QStringLiteral("Error of writing the file ") + file);
        return;
    }
    QFile out(*path);
    // An empty file counts as new and gets the section header too.
    const bool append = out.exists() && out.size() > 0;
    if (!out.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate))) {
        LogError(QStringLiteral("Error of writing the file ") + file);
        return;
    }
    QByteArray data;
    if (!append)
        data += "[rename]\r\n";
    for (const QString& line : lines)
        data += toWindows1252(line) + "\r\n";
    // The flush brings out errors of buffered data here, since close() returns nothing.
    if (out.write(data) != data.size() || !out.flush())
        LogError(QStringLiteral("Error of writing the file ") + file);
    out.close();
}

// Queues two requests, in this order: delete the old target, then rename the new file to its name.
// For short names SYSTEM, A.DLL and A.000 they are nul=<r>SYSTEM\A.DLL and
// <r>SYSTEM\A.DLL=<s>SYSTEM\A.000.
void TBackUp::AddReplacement(const QString& windowsRoot, const QString& pfilesRoot, int folder,
                             const QString& newName, const QString& targetName) {
    QString f = folder >= 0 && folder < FolderCount() ? Folders[folder].ShortName : QString();
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('\\')))
        f += QLatin1Char('\\');
    const QString folderPath = FolderPath(folder);
    const QString t = ShortNameOf(folderPath, targetName);
    const QString n = ShortNameOf(folderPath, newName);
    const bool windows = IsWindowsFolder(folder);
    const QString r = windows ? WindowsFolderShort : PFilesFolderShort;
    const QString s = windows ? windowsRoot : pfilesRoot;
    writeWininit({QStringLiteral("nul=") + r + f + t, r + f + t + QLatin1Char('=') + s + f + n});
    RestartNeeded = true;
}

// The retry replaces the attributes with archive alone, so a read-only flag no longer blocks the
// deletion.
bool TBackUp::deleteFileIn(host::TreeFolder& dir, const QString& name) {
    return dir.deleteFile(name) ||
           (dir.setAttributes(name, host::faArchive) && dir.deleteFile(name));
}

void TBackUp::deleteAtNextStart(const QString& folderPath, const QString& name) {
    RestartNeeded = true;
    writeWininit(
        {QStringLiteral("nul=") + ShortPathOf(folderPath) + ShortNameOf(folderPath, name)});
}

// True means the file is gone now. False covers both a deferred deletion, which records no
// problem, and a failed one, which does.
bool TBackUp::deleteOrDeferIn(host::TreeFolder& dir, const QString& folderPath,
                              const QString& name) {
    switch (clearFile(dir, name)) {
    case ClearFile::Delete:
        if (deleteFileIn(dir, name))
            return true;
        // A failed deletion shares the problem report below with CannotDelete.
        break;
    case ClearFile::DeleteNextStart:
        deleteAtNextStart(folderPath, name);
        return false;
    case ClearFile::CannotDelete:
        break;
    }
    AddProblem(TProblemKind::NotRemoved, QStringLiteral("Not removed, the file cannot be deleted"),
               folderPath + name);
    return false;
}

// Swaps the extension for the first free three-digit hex number: SETUP.DLL gives SETUP.000, or
// SETUP.00A if 000 to 009 exist. Nothing reserves the name, so a second call before the file is
// created returns the same one.
QString TBackUp::TemporaryName(const QString& folder, const QString& name) const {
    QString base = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    const QString dir = AddSlash(folder);
    for (int n = 0;; ++n) {
        const QString candidate = base + QLatin1Char('.') +
                                  QStringLiteral("%1").arg(n, 3, 16, QLatin1Char('0')).toUpper();
        if (!host::PathExists(dir + candidate))
            return candidate;
    }
}
