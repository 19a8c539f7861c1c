// Where the program keeps its settings when it is installed under a prefix.

#include "platform/Files.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace host {

namespace {

// ${XDG_CONFIG_HOME:-~/.config}, as the task scheduler finds it too.
QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

// ${XDG_DATA_HOME:-~/.local/share}.
QString dataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share"));
}

QString shareFolderOf(const QString& executableFolder) {
    return QDir::cleanPath(executableFolder + QStringLiteral("/../share/vardel"));
}

} // namespace

QString ProgramHostFolderFor(const QString& executableFolder) {
    const QString folder = QDir::cleanPath(executableFolder);
    // The installer of a per-user installation leaves its manifest
    // (vdl.manifest) in the program's folder: such a folder is the user's own
    // even when it is named bin.
    const bool underPrefix = QFileInfo(folder).fileName() == QStringLiteral("bin") &&
                             QFileInfo(shareFolderOf(folder)).isDir() &&
                             !QFileInfo::exists(folder + QStringLiteral("/vdl.manifest"));
    if (!underPrefix)
        return folder;
    return configHome() + QStringLiteral("/vardel");
}

QString DefaultCopiesHostFolder() {
    return dataHome() + QStringLiteral("/vardel/copies");
}

bool PrepareUserProgramFolder(const QString& userFolder, const QString& executableFolder) {
    if (!QFileInfo(userFolder).isDir()) {
        // The settings and profiles are the user's alone; the folders above
        // get the ordinary mode.
        QDir().mkpath(QFileInfo(userFolder).absolutePath());
        if (::mkdir(EncodeText(userFolder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (!QFileInfo(userFolder).isDir())
            return false;
    }
    // The default settings of the installation, never over the user's own.
    const QString settings = userFolder + QStringLiteral("/vdl.ini");
    const QString shipped = shareFolderOf(executableFolder) + QStringLiteral("/vdl.ini");
    const QFileInfo present(settings);
    if (!present.exists() && !present.isSymLink() && QFileInfo(shipped).isFile())
        QFile::copy(shipped, settings);
    return true;
}

} // namespace host
