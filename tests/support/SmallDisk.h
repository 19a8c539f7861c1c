#pragma once
// A small file system (tmpfs of a given size) mounted on a temporary folder,
// for tests of a full disk. Mounting needs the right to mount (root in the
// test containers); where it is missing, mounted() is false and the test
// skips itself.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` bytes on `folder` (created when missing), or
    // on a fresh temporary folder when `folder` is empty.
    explicit SmallDisk(qint64 bytes, const QString& folder = QString());
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return path_; } // host folder of the file system
    // Fills the file system up to its last byte with a file named `name`.
    void fill(const QString& name = QStringLiteral("filler")) const;
    // Fills it, then frees `bytes` (whole pages of 4096 bytes) again.
    void leave(qint64 bytes, const QString& name = QStringLiteral("filler")) const;

private:
    QTemporaryDir dir_;
    QString path_;
    bool mounted_ = false;
};

} // namespace testsupport
