/*
 * Finds the program's folders as cleaned host paths, falling back to the executable's own folder
 * when the program folder has no host path.
 */
#include "ui/ProgramFolder.h"

#include "platform/Drives.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QDir>

namespace ui {

QString ProgramHostFolder() {
    const QString dos = host::ProgramFolder();
    if (const std::optional<QString> hostFolder = host::HostPath(dos); hostFolder)
        return QDir::cleanPath(*hostFolder);
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

QString ProgramFilesFolder() {
    const QString executable = QDir::cleanPath(QCoreApplication::applicationDirPath());
    // The executable's folder is used only when it maps to a different program folder.
    if (host::ProgramHostFolderFor(executable) != executable)
        return executable;
    return ProgramHostFolder();
}

} // namespace ui
