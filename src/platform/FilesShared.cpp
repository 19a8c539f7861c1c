/*
 * Turns DOS paths into host paths for the file layer, keeps its per-thread error value and works
 * out the temporary and program folders. A path goes through hostOf, and statHost builds on that;
 * either one reports failure through fail, whose value LastError hands out. ProgramFolder prefers
 * a folder given to SetProgramFolder and otherwise derives one from the running executable.
 */
#include "platform/FilesShared.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QDir>
#include <cerrno>
#include <climits>
#include <mutex>
#include <unistd.h>

namespace host {

namespace filesdetail {

thread_local int lastError = 0;

// Nothing here clears the value on success, so it means something only right after a failed call.
bool fail(int error) {
    lastError = error;
    return false;
}

bool hostOf(const QString& dosPath, QByteArray& out) {
    const std::optional<QString> path = HostPath(dosPath);
    if (!path)
        return fail(ENOENT);
    out = EncodeText(*path);
    return true;
}

bool statHost(const QString& dosPath, struct stat& st, QByteArray& hostPath) {
    if (!hostOf(dosPath, hostPath))
        return false;
    if (::stat(hostPath.constData(), &st) != 0)
        return fail(errno);
    return true;
}

} // namespace filesdetail

using namespace filesdetail;

namespace {

// "/opt/app/bin/x" gives "/opt/app/bin"; "/x", with its only slash at 0, gives "/".
QString hostFolderOf(const QByteArray& hostPath) {
    const qsizetype slash = hostPath.lastIndexOf('/');
    if (slash <= 0)
        return QStringLiteral("/");
    return DecodeText(hostPath.left(slash));
}

// Read and written only with programFolderMutex held.
QString& programFolderOverride() {
    static QString folder;
    return folder;
}

std::mutex& programFolderMutex() {
    static std::mutex m;
    return m;
}

} // namespace

int LastError() {
    return lastError;
}

QString TempFolder() {
    QString tmp = DecodeText(qgetenv("TMPDIR"));
    if (tmp.isEmpty() || !QDir(tmp).exists())
        tmp = QStringLiteral("/tmp");
    QString dos = DosPath(tmp);
    // A folder without a DOS path is put under Z:, so "/tmp" becomes "Z:\tmp".
    if (dos.isEmpty())
        dos = QStringLiteral("Z:") + QString(tmp).replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!dos.endsWith(QLatin1Char('\\')))
        dos += QLatin1Char('\\');
    return dos;
}

QString ProgramFolder() {
    {
        std::lock_guard lock(programFolderMutex());
        if (!programFolderOverride().isEmpty())
            return programFolderOverride();
    }
    char buf[PATH_MAX];
    // readlink adds no terminating null, so one byte of the buffer is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    QString executable = QStringLiteral("/");
    if (n > 0) {
        buf[n] = 0;
        executable = hostFolderOf(QByteArray(buf, n));
    }
    const QString folder = ProgramHostFolderFor(executable);
    if (folder != executable) {
        // The per-user folder is made ready once per run.
        static std::mutex preparing;
        static QString prepared;
        // Held during the preparation, so a second thread waits until the folder is ready. A
        // failure leaves `prepared` unchanged, and the next call tries again.
        std::lock_guard lock(preparing);
        if (prepared != folder && PrepareUserProgramFolder(folder, executable))
            prepared = folder;
    }
    QString dos = DosPath(folder);
    if (!dos.endsWith(QLatin1Char('\\')))
        dos += QLatin1Char('\\');
    return dos;
}

// An empty folder ends the override.
void SetProgramFolder(const QString& dosFolder) {
    std::lock_guard lock(programFolderMutex());
    QString f = dosFolder;
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('\\')))
        f += QLatin1Char('\\');
    programFolderOverride() = f;
}

} // namespace host
