#include "engine/FileUtils.h"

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
