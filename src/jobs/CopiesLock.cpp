#include "jobs/CopiesLock.h"

#include "platform/Drives.h"
#include "platform/Process.h"

#include <QDir>
#include <QLockFile>
#include <QSysInfo>

namespace {

QString lockFileOf(const QString& copiesFolder) {
    const std::optional<QString> folder = host::HostPath(copiesFolder);
    if (!folder || copiesFolder.isEmpty())
        return {};
    return QDir::cleanPath(*folder) + QStringLiteral("/vdl-copies.lock");
}

// The message that names the holder of a lock file as it records itself.
QString refusalOf(const QString& copiesFolder, qint64 pid, const QString& hostName,
                  const QString& program) {
    return QStringLiteral("The folder of copies %1 is used by another run (%2, process %3 on %4); "
                          "nothing was done. Try again when it has ended.")
        .arg(copiesFolder, program.isEmpty() ? QStringLiteral("a program") : program)
        .arg(pid)
        .arg(hostName.isEmpty() ? QStringLiteral("an unknown machine") : hostName);
}

} // namespace

TCopiesLock::TCopiesLock(const QString& copiesFolder) : folder_(copiesFolder) {
    const QString file = lockFileOf(copiesFolder);
    if (file.isEmpty())
        return;
    lock_ = std::make_unique<QLockFile>(file);
    // A run may last for hours: a lock is never stale by its age, only when
    // its process has ended.
    lock_->setStaleLockTime(0);
}

TCopiesLock::~TCopiesLock() = default;

bool TCopiesLock::TryLock() {
    refusal_.clear();
    if (!lock_ || lock_->isLocked() || lock_->tryLock(0))
        return true;
    if (lock_->error() != QLockFile::LockFailedError)
        return true;
    qint64 pid = 0;
    QString hostName;
    QString program;
    lock_->getLockInfo(&pid, &hostName, &program);
    refusal_ = refusalOf(folder_, pid, hostName, program);
    return false;
}

bool TCopiesLock::IsLocked() const {
    return lock_ && lock_->isLocked();
}

void TCopiesLock::Unlock() {
    if (lock_ && lock_->isLocked())
        lock_->unlock();
}

QString TCopiesLock::HeldBy(const QString& copiesFolder) {
    const QString file = lockFileOf(copiesFolder);
    if (file.isEmpty())
        return {};
    // Only read: taking the lock to look would refuse a run starting now.
    QLockFile lock(file);
    qint64 pid = 0;
    QString hostName;
    QString program;
    if (!lock.getLockInfo(&pid, &hostName, &program))
        return {};
    // A lock of this machine whose process has ended is no run.
    if (hostName == QSysInfo::machineHostName() && pid > 0 && !host::ProcessIdRuns(pid))
        return {};
    return refusalOf(copiesFolder, pid, hostName, program);
}
