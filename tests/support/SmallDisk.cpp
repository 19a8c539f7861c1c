/*
 * Mounts a tmpfs of limited size and fills it, wholly or up to a given rest, so that tests can
 * meet a full disk. Without a successful mount, the destructor has nothing to release.
 */
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

SmallDisk::SmallDisk(qint64 bytes, const QString& folder) {
    path_ = folder.isEmpty() ? dir_.path() : folder;
    QDir().mkpath(path_);
    // Mode 0777 lets processes of other users write to it too.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    mounted_ = ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0,
                       options.constData()) == 0;
}

SmallDisk::~SmallDisk() {
    // Runs before dir_ deletes its folder. Detaching works even while a file there is still open.
    if (mounted_)
        ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

void SmallDisk::fill(const QString& name) const {
    const QByteArray file = QFile::encodeName(path_ + u'/' + name);
    // O_APPEND lets a repeated fill continue an existing file instead of overwriting its start.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    static const char block[4096] = {};
    // Whole blocks first, then single bytes for what a block no longer fits.
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::leave(qint64 bytes, const QString& name) const {
    fill(name);
    const QByteArray file = QFile::encodeName(path_ + u'/' + name);
    struct stat st;
    // A filler of 1048576 bytes with 8192 to leave is cut to 1040384. Asking for more than the
    // filler holds empties it, since the length stops at 0.
    if (::stat(file.constData(), &st) == 0)
        (void)::truncate(file.constData(), std::max<qint64>(0, st.st_size - bytes));
}

} // namespace testsupport
