/*
 * Joins and trims DOS path text, asks the host layer about files and folders, and judges whether a
 * name survives an archiver's list file and a restore. AddSlash and RemoveSlash bring a path to
 * one form before it is joined or measured. DefaultTreeSelection builds its selection from the
 * folders that DefaultRootFolders finds on the disk. The name checks build on each other:
 * FileNameFault judges one component, EntryFault adds the rules of a whole list line, and
 * NameFaultText words the resulting fault for the report. The functions share no changing state,
 * so they need no order of calls.
 */
#include "engine/FileUtils.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QFile>
#include <climits>

QString AddSlash(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QLatin1Char('\\');
}

QString RemoveSlash(const QString& path) {
    if (path.size() > 3 && path.endsWith(QLatin1Char('\\')))
        return path.left(path.size() - 1);
    return path;
}

bool HasLayoutFile(const QString& windowsFolder) {
    if (windowsFolder.isEmpty())
        return false;
    std::vector<host::FindEntry> entries;
    if (!host::ListFolder(AddSlash(windowsFolder) + QStringLiteral("inf\\Layou*.inf"), entries))
        return false;
    for (const host::FindEntry& e : entries) {
        // A folder whose name fits the mask is no catalogue.
        if (!e.isFolder())
            return true;
    }
    return false;
}

QString ProgramFilesTreeRoot(const QString& programFilesDir) {
    // A path without a drive letter has no drive root to look in, so it comes back unchanged.
    if (programFilesDir.size() < 3 || programFilesDir.at(1) != QLatin1Char(':'))
        return programFilesDir;
    const QString root = programFilesDir.left(2) + QLatin1Char('\\');
    return host::FolderExists(root + QStringLiteral("Program Files (x86)")) ? root
                                                                            : programFilesDir;
}

QStringList DefaultRootFolders(const QString& driveRoot) {
    static const QStringList kCovered{QStringLiteral("program files"),
                                      QStringLiteral("program files (x86)"),
                                      QStringLiteral("programdata"), QStringLiteral("users"),
                                      QStringLiteral("documents and settings")};
    QStringList found;
    // Only a drive root has three characters here: "C:\" keeps its backslash, while "C:\Data\"
    // becomes "C:\Data" with seven and gives an empty list.
    if (RemoveSlash(driveRoot).size() != 3)
        return found;
    std::vector<host::FindEntry> entries;
    host::ListFolder(AddSlash(driveRoot) + QStringLiteral("*.*"), entries);
    for (const host::FindEntry& e : entries) {
        // The table is in lower case, so the name is lowered for the comparison only; the list
        // keeps the spelling on the disk.
        if (e.isFolder() && kCovered.contains(e.Name.toLower()))
            found << e.Name;
    }
    return found;
}

TSelection DefaultTreeSelection(const QString& root) {
    TSelection selection;
    const QStringList folders = DefaultRootFolders(root);
    if (folders.isEmpty())
        return selection;
    // The numbers are those of TIncluded: 2 takes the root in part and leaves new items out, 1
    // takes a folder whole.
    selection.SelFolders.push_back({QString(), 2});
    for (const QString& folder : folders)
        selection.SelFolders.push_back({host::LowerCase(folder), 1});
    selection.Prepare();
    return selection;
}

bool ForceFolders(const QString& path, bool ownerOnly) {
    const QString full = RemoveSlash(path);
    if (full.isEmpty())
        return false;
    if (host::FolderExists(full))
        return true;
    // Walk from the drive down, creating what is missing.
    qsizetype pos = full.indexOf(QLatin1Char('\\'));
    if (pos < 0)
        return false;
    for (;;) {
        // The search starts behind the first backslash, so the drive itself is never created:
        // "C:\A\B" gives "C:\A", then "C:\A\B" when no backslash is left.
        pos = full.indexOf(QLatin1Char('\\'), pos + 1);
        const QString part = pos < 0 ? full : full.left(pos);
        // The second look accepts a folder that something else created between the first look and
        // the failed creation.
        if (!host::FolderExists(part) && !host::CreateFolder(part, ownerOnly) &&
            !host::FolderExists(part))
            return false;
        if (pos < 0)
            return true;
    }
}

std::int64_t FileSizeOf(const QString& fileName) {
    const auto file = host::OpenForReading(fileName);
    if (!file)
        return 0;
    return file->size();
}

bool CanWrite(const QString& fileName) {
    const std::int64_t attr = host::GetAttributes(fileName);
    if (attr < 0)
        return true; // no such file
    const auto attributes = static_cast<std::uint32_t>(attr);
    // The attribute has to go before the test, or it alone could make the file look unwritable; it
    // is put back whatever the test says.
    const bool readOnly = (attributes & host::faReadOnly) != 0;
    if (readOnly)
        host::SetAttributes(fileName, attributes & ~std::uint32_t(host::faReadOnly));
    const bool writable = !host::CannotOpenForWriting(fileName);
    if (readOnly)
        host::SetAttributes(fileName, attributes);
    return writable;
}

QString ShortNameOf(const QString& folder, const QString& name) {
    // Without a host path for the folder there is nothing to look up, and the name stands for
    // itself.
    const std::optional<QString> hostFolder = host::HostPath(RemoveSlash(folder));
    return hostFolder ? host::ShortNameOf(*hostFolder, name) : name;
}

QString ShortPathOf(const QString& path) {
    const QString full = AddSlash(path);
    if (full.size() < 3 || full.at(1) != QLatin1Char(':') || full.at(2) != QLatin1Char('\\'))
        return full;
    const QStringList parts = full.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // Two paths grow side by side: `dos` keeps the long names for the lookups on disk, `result`
    // collects the short ones.
    QString dos = full.left(3);
    QString result = dos;
    for (const QString& part : parts) {
        const QString next = dos + part;
        // The folder must exist before its short name is asked for, since that name belongs to an
        // entry on the disk.
        if (!host::PathExists(next))
            host::CreateFolder(next);
        result += ShortNameOf(dos, part) + QLatin1Char('\\');
        dos = next + QLatin1Char('\\');
    }
    return result;
}

// A character fault ends the scan at once, while an encoding fault is only remembered: a lone
// surrogate followed by ':' gives Character.
TNameFault FileNameFault(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return TNameFault::Reserved;
    TNameFault fault = TNameFault::None;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':') ||
            c.unicode() < 32)
            return TNameFault::Character;
        // A valid pair is skipped as a whole; otherwise the surrogate test below would report its
        // halves.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i; // a character beyond the basic plane
            continue;
        }
        if (c.isSurrogate() || c == QChar::ReplacementCharacter)
            fault = TNameFault::Encoding; // a character fault found later wins
    }
    return fault;
}

// Quotes count only as a pair around the whole line: folder "a with file b" makes the line "a\b"
// and gives Ends, but a file in the root named by a single quote passes.
TNameFault EntryFault(const QString& folder, const QString& name, bool isFolder) {
    if (const TNameFault fault = FileNameFault(name); fault != TNameFault::None)
        return fault;
    // The entry's line in a list file; the archiver trims blanks from both
    // ends of a line and takes off double quotes around it.
    // The line is the folder, a backslash and the name (the name alone in the
    // root); it is looked at without being built.
    const QString& first = folder.isEmpty() ? name : folder;
    // In a subfolder a blank at the start of the name is harmless, because the folder's path
    // stands before it.
    if (first.startsWith(QLatin1Char(' ')))
        return TNameFault::Ends;
    // A folder's own path ends no line: its files and its wildcard follow it.
    // (A line with a folder is longer than one character.)
    if (!isFolder && (name.endsWith(QLatin1Char(' ')) ||
                      ((!folder.isEmpty() || name.size() >= 2) &&
                       first.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))))
        return TNameFault::Ends;
    return TNameFault::None;
}

// The two limits are compared differently because NAME_MAX leaves out the terminating zero: a name
// of exactly NAME_MAX bytes fits, a path of PATH_MAX bytes does not.
TNameFault HostLengthFault(qsizetype pathBytes, qsizetype nameBytes) {
    // PATH_MAX counts the terminating zero byte.
    if (pathBytes >= PATH_MAX || nameBytes > NAME_MAX)
        return TNameFault::Length;
    return TNameFault::None;
}

QString NameFaultText(TNameFault fault) {
    switch (fault) {
    case TNameFault::None:
        return {};
    case TNameFault::Reserved:
    case TNameFault::Character:
        return QStringLiteral("Left out, the name holds a character that cannot be restored");
    case TNameFault::Encoding:
        return QStringLiteral("Left out, the name is not valid in the file system's encoding");
    case TNameFault::Ends:
        return QStringLiteral("Left out, the blanks or quotes at the ends of the name would be "
                              "lost");
    case TNameFault::Length:
        return QStringLiteral("Left out, the path is longer than the host allows");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn about a fault added without a text.
    return {};
}

QString PrintableName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out += c;
            out += name.at(++i);
            continue;
        }
        // Examples: a tab becomes <09>, the lone surrogate U+DCE9 becomes <E9> as the byte it
        // stands for, and a lone U+D800 becomes <D800>.
        const char16_t u = c.unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) // an undecodable byte kept as a lone surrogate
            out += QStringLiteral("<%1>").arg(u - 0xDC00, 2, 16, QLatin1Char('0')).toUpper();
        else if (u < 32 || u == 127 || c.isSurrogate())
            out += QStringLiteral("<%1>").arg(u, u < 256 ? 2 : 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

bool IsSafeFileName(const QString& name) {
    return FileNameFault(name) == TNameFault::None;
}

bool IsSafeRelativeFolder(const QString& name) {
    if (name.isEmpty())
        return true; // the tree's root
    QString normalized = name;
    normalized.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (normalized.startsWith(QLatin1Char(' ')))
        return false;
    // Empty parts are kept on purpose: "\a", "a\\b" and "a\" each yield one, which IsSafeFileName
    // refuses, as it does ".." and "C:".
    const QStringList parts = normalized.split(QLatin1Char('\\'));
    for (const QString& part : parts) {
        if (!IsSafeFileName(part))
            return false;
    }
    return true;
}
