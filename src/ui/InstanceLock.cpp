/*
 * Wraps one QLockFile, whose path is fixed at construction, and turns its error codes into a
 * LockResult. TryLock and IsHeld both end in Lock, so they agree on what counts as held. The lock
 * lives with its object: destroying the object releases a lock it still holds.
 */
#include "ui/InstanceLock.h"

#include "ui/ProgramFolder.h"

#include <QLockFile>

namespace ui {

namespace {

LockResult resultOf(const QLockFile& lock) {
    switch (lock.error()) {
    case QLockFile::NoError:
        return LockResult::Acquired;
    case QLockFile::LockFailedError:
        return LockResult::HeldByOther;
    case QLockFile::PermissionError:
    case QLockFile::UnknownError:
        break;
    }
    return LockResult::Unavailable;
}

} // namespace

TInstanceLock::TInstanceLock(const QString& hostFolder)
    : fileName_(LockFileOf(hostFolder)), lock_(std::make_unique<QLockFile>(fileName_)) {
    // A lock is never stale by its age: a backup may run for hours. A lock
    // whose process has ended is taken over.
    lock_->setStaleLockTime(0);
}

TInstanceLock::~TInstanceLock() = default;

LockResult TInstanceLock::TryLock() {
    return Lock(0);
}

LockResult TInstanceLock::Lock(int milliseconds) {
    // QLockFile must not be locked twice through one object, so a repeated call is answered here.
    if (lock_->isLocked())
        return LockResult::Acquired;
    if (lock_->tryLock(milliseconds))
        return LockResult::Acquired;
    // error() describes the latest attempt, so it is read right after the failure.
    return resultOf(*lock_);
}

bool TInstanceLock::IsLocked() const {
    return lock_->isLocked();
}

void TInstanceLock::Unlock() {
    lock_->unlock();
}

qint64 TInstanceLock::HolderPid() const {
    qint64 pid = 0;
    QString hostname;
    QString application;
    if (!lock_->getLockInfo(&pid, &hostname, &application))
        return 0;
    return pid;
}

QString TInstanceLock::LockFileOf(const QString& hostFolder) {
    const QString folder = hostFolder.isEmpty() ? ProgramHostFolder() : hostFolder;
    return folder + QStringLiteral("/vdl.lock");
}

bool TInstanceLock::IsHeld(const QString& hostFolder) {
    TInstanceLock probe(hostFolder);
    if (probe.TryLock() == LockResult::HeldByOther)
        return true;
    // Reached for Acquired and for Unavailable: a folder where no lock file can be made counts as
    // not held. Unlocking a probe that got no lock does nothing.
    probe.Unlock();
    return false;
}

} // namespace ui
