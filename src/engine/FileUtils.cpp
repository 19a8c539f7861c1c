#include "engine/FileUtils.h"

#include "platform/Drives.h"
#include "platform/Files.h"

#include <QFile>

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

bool ForceFolders(const QString& path) {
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
        pos = full.indexOf(QLatin1Char('\\'), pos + 1);
        const QString part = pos < 0 ? full : full.left(pos);
        if (!host::FolderExists(part) && !host::CreateFolder(part) && !host::FolderExists(part))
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
    const bool readOnly = (attributes & host::faReadOnly) != 0;
    if (readOnly)
        host::SetAttributes(fileName, attributes & ~std::uint32_t(host::faReadOnly));
    const bool writable = !host::CannotOpenForWriting(fileName);
    if (readOnly)
        host::SetAttributes(fileName, attributes);
    return writable;
}

QString ShortNameOf(const QString& folder, const QString& name) {
    const std::optional<QString> hostFolder = host::HostPath(RemoveSlash(folder));
    return hostFolder ? host::ShortNameOf(*hostFolder, name) : name;
}

QString ShortPathOf(const QString& path) {
    const QString full = AddSlash(path);
    if (full.size() < 3 || full.at(1) != QLatin1Char(':') || full.at(2) != QLatin1Char('\\'))
        return full;
    const QStringList parts = full.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString dos = full.left(3);
    QString result = dos;
    for (const QString& part : parts) {
        const QString next = dos + part;
        if (!host::PathExists(next))
            host::CreateFolder(next);
        result += ShortNameOf(dos, part) + QLatin1Char('\\');
        dos = next + QLatin1Char('\\');
    }
    return result;
}

bool IsSafeFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':') ||
            c.unicode() < 32)
            return false;
    }
    return true;
}

bool IsSafeRelativeFolder(const QString& name) {
    if (name.isEmpty())
        return true; // the tree's root
    if (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')) ||
        name.contains(QLatin1Char(':')))
        return false;
    QString normalized = name;
    normalized.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList parts = normalized.split(QLatin1Char('\\'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        for (QChar c : part) {
            if (c.unicode() < 32)
                return false;
        }
    }
    return true;
}
