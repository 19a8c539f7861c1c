#pragma once
// A fresh NTFS file system for tests of Windows disks: a 64 MiB image file
// made by mkntfs and mounted through FUSE by ntfs-3g on a given folder, as a
// real Windows disk is served. Where FUSE or ntfs-3g is missing, mounted() is
// false and skipReason() says what is missing; a mount that fails although
// both are there is a test failure. The destructor always unmounts.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class NtfsImage {
public:
    // Mounts the new file system on `folder` (created when missing).
    explicit NtfsImage(const QString& folder);
    ~NtfsImage();
    NtfsImage(const NtfsImage&) = delete;
    NtfsImage& operator=(const NtfsImage&) = delete;

    bool mounted() const { return mounted_; }
    QString skipReason() const { return skipReason_; }
    QString path() const { return path_; }

    // Unmounts now (the destructor then has nothing to do).
    void unmount();

private:
    QTemporaryDir dir_; // holds the image file
    QString path_;
    QString skipReason_;
    bool mounted_ = false;
};

} // namespace testsupport
