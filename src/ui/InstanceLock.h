#pragma once
// The single-instance lock: every running vdl, headless express backups
// included, holds the file "vdl.lock" in the program folder. A second wizard,
// a second express backup and the uninstaller see it. A lock left by a
// process that no longer runs is taken over.

#include <QString>
#include <memory>

class QLockFile;

namespace ui {

enum class LockResult {
    Acquired,    // this process holds the lock
    HeldByOther, // another running process holds it
    Unavailable, // the lock file cannot be created (folder missing or read-only)
};

class TInstanceLock {
public:
    // The lock in the host folder `hostFolder`; empty: the program folder.
    explicit TInstanceLock(const QString& hostFolder = QString());
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Tries once, without waiting.
    LockResult TryLock();
    // Waits up to `milliseconds` for another holder to end (0: try once).
    LockResult Lock(int milliseconds);
    bool IsLocked() const;
    void Unlock();

    QString FileName() const { return fileName_; }
    // The process id of the holder as the lock file names it, 0 when unknown.
    qint64 HolderPid() const;

    // The lock file of a host folder (empty: the program folder).
    static QString LockFileOf(const QString& hostFolder = QString());
    // True when a running process holds the lock of that folder.
    static bool IsHeld(const QString& hostFolder = QString());

private:
    QString fileName_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace ui
