#pragma once
// One run at a time per folder of copies. A backup, a restore, deleting a
// copy and the cleanup of what failed runs left each hold the lock file
// "vdl-copies.lock" of the folder of copies for their whole run: two backups
// would pick the same archive names, a copy deleted under a running backup
// would leave that backup based on nothing, and a cleanup would take a
// running backup's archives for those of a failed run. The lock is a
// QLockFile, which also works on network and user-space mounts; a lock left
// by a process that no longer runs on this machine is taken over.

#include <QString>
#include <memory>

class QLockFile;

class TCopiesLock {
public:
    // The lock of the folder of copies `copiesFolder` (a DOS path).
    explicit TCopiesLock(const QString& copiesFolder);
    ~TCopiesLock();
    TCopiesLock(const TCopiesLock&) = delete;
    TCopiesLock& operator=(const TCopiesLock&) = delete;

    // Takes the lock without waiting. False only when another run holds it
    // (Refusal tells which); a folder that cannot hold a lock file (missing,
    // read-only) is no refusal: no run can write there either.
    bool TryLock();
    bool IsLocked() const;
    void Unlock();
    // Why TryLock failed: the message to show, naming the run that holds it.
    QString Refusal() const { return refusal_; }

    // The message TryLock would give while another run holds the lock of
    // `copiesFolder`, empty when none does. The lock is not taken.
    static QString HeldBy(const QString& copiesFolder);

private:
    QString folder_;
    QString refusal_;
    std::unique_ptr<QLockFile> lock_;
};
