// Files: writing below a root without following links.

#include "platform/Files.h"
#include "platform/FilesShared.h"
#include "platform/Text.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace host {

using namespace filesdetail;

namespace {

// Components below a root: empty ones are skipped, "." and ".." refused.
bool splitBelowRoot(const QString& relative, QStringList& parts) {
    QString r = relative;
    r.replace(QLatin1Char('/'), QLatin1Char('\\'));
    parts = r.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& p : std::as_const(parts)) {
        if (p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    }
    return true;
}

// The stored name of an entry of the open folder `fd` equal to `name`
// without regard to case; empty when there is none.
QString caselessEntry(int fd, const QString& name) {
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return {};
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return {};
    }
    const QString wanted = LowerCase(name);
    QString found;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const QString entry = QFile::decodeName(e->d_name);
        if (LowerCase(entry) == wanted) {
            found = entry;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

QByteArray storedBytes(int fd, const QString& name) {
    const QByteArray exact = QFile::encodeName(name);
    struct stat st;
    if (::fstatat(fd, exact.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return exact;
    const QString other = caselessEntry(fd, name);
    return other.isEmpty() ? exact : QFile::encodeName(other);
}

// Opens the subfolder `name` of `fd` without following a link; -1 (errno)
// when it is missing and not to be created, or no folder.
int openSubfolder(int fd, const QString& name, bool create) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/'))) {
        errno = EINVAL;
        return -1;
    }
    QByteArray bytes = storedBytes(fd, name);
    int sub = ::openat(fd, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0 || errno != ENOENT || !create)
        return sub;
    if (::mkdirat(fd, bytes.constData(), 0777) != 0 && errno != EEXIST)
        return -1;
    return ::openat(fd, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A name for a file being written beside its target, free at the moment.
QByteArray freshName(int fd) {
    static thread_local std::mt19937 random(std::random_device{}());
    for (;;) {
        const QByteArray name =
            ".vdl" + QByteArray::number(static_cast<qulonglong>(random()), 16) + ".tmp";
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return name;
    }
}

// Removes everything inside the open folder `fd`; links are removed as
// entries, subfolders are opened without following links.
bool clearFolder(int fd) {
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return fail(errno);
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return fail(errno);
    }
    std::vector<QByteArray> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    bool ok = true;
    for (const QByteArray& name : names) {
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = fail(errno);
                continue;
            }
            const bool cleared = clearFolder(sub);
            ::close(sub);
            if (!cleared || ::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0)
                ok = fail(errno ? errno : EIO);
        } else if (::unlinkat(fd, name.constData(), 0) != 0) {
            ok = fail(errno);
        }
    }
    return ok;
}

} // namespace

TreeFolder::~TreeFolder() {
    close();
}

TreeFolder::TreeFolder(TreeFolder&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

TreeFolder& TreeFolder::operator=(TreeFolder&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void TreeFolder::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TreeFolder::open(const QString& rootDos, const QString& relative, bool create) {
    close();
    QStringList parts;
    if (!splitBelowRoot(relative, parts))
        return fail(EINVAL);
    QByteArray root;
    if (!hostOf(rootDos, root))
        return false;
    // The root itself is the user's choice and may be reached through links.
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    for (const QString& part : std::as_const(parts)) {
        const int sub = openSubfolder(fd, part, create);
        const int e = errno;
        ::close(fd);
        if (sub < 0)
            return fail(e);
        fd = sub;
    }
    fd_ = fd;
    return true;
}

bool TreeFolder::openChild(const QString& name, bool create, TreeFolder& out) const {
    out.close();
    if (fd_ < 0)
        return fail(EBADF);
    const int sub = openSubfolder(fd_, name, create);
    if (sub < 0)
        return fail(errno);
    out.fd_ = sub;
    return true;
}

QString TreeFolder::storedName(const QString& name) const {
    return fd_ < 0 ? name : QFile::decodeName(storedBytes(fd_, name));
}

int TreeFolder::entryType(const QString& name) const {
    struct stat st;
    if (fd_ < 0 ||
        ::fstatat(fd_, storedBytes(fd_, name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return 1;
    return S_ISDIR(st.st_mode) ? 2 : 3;
}

int TreeFolder::writeError(const QString& name) const {
    if (fd_ < 0)
        return EBADF;
    const QByteArray bytes = storedBytes(fd_, name);
    struct stat st;
    if (::fstatat(fd_, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return 0;
    auto tryOpen = [&]() -> int {
        const int w =
            ::openat(fd_, bytes.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) {
            ::close(w);
            return 0;
        }
        return errno;
    };
    int e = tryOpen();
    if (e == EACCES && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        // A read-only attribute alone does not make a file unwritable here.
        const int r = ::openat(fd_, bytes.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (r >= 0) {
            if (::fchmod(r, (st.st_mode & 07777) | S_IWUSR) == 0) {
                e = tryOpen();
                ::fchmod(r, st.st_mode & 07777);
            }
            ::close(r);
        }
    }
    return e;
}

bool TreeFolder::writable() const {
    if (fd_ < 0)
        return false;
    struct statvfs vfs;
    if (::fstatvfs(fd_, &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return fail(EROFS);
    if (::faccessat(fd_, ".", W_OK, AT_EACCESS) != 0)
        return fail(errno);
    return true;
}

bool TreeFolder::fileSizeAndDate(const QString& name, std::int64_t& size,
                                 std::uint32_t& dosDateTime) const {
    struct stat st;
    if (fd_ < 0 ||
        ::fstatat(fd_, storedBytes(fd_, name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    size = st.st_size;
    dosDateTime = ToDosDateTime(st.st_mtim.tv_sec);
    return true;
}

bool TreeFolder::copyFrom(int in, const QString& name) {
    struct stat st;
    if (::fstat(in, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    const QByteArray target = storedBytes(fd_, name);
    const QByteArray temp = freshName(fd_);
    const int out =
        ::openat(fd_, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return fail(errno);
    int e = copyContent(in, out);
    bool ok = e == 0;
    if (ok) {
        // The copy keeps the last-write time, the permission bits and the
        // DOS attributes of the original, also between file systems that
        // keep them differently.
        ::fchmod(out, st.st_mode & 07777);
        setAttributesOfFd(out, attributesOf(st, in, nullptr, QString()));
        struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(out, times);
    }
    if (::close(out) != 0 && ok) {
        e = errno;
        ok = false;
    }
    if (ok && ::renameat(fd_, temp.constData(), fd_, target.constData()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlinkat(fd_, temp.constData(), 0);
        return fail(e ? e : EIO);
    }
    return true;
}

bool TreeFolder::moveFileIn(const TreeFolder& from, const QString& fromName, const QString& name) {
    if (fd_ < 0 || from.fd_ < 0)
        return fail(EBADF);
    const QByteArray source = storedBytes(from.fd_, fromName);
    struct stat st;
    if (::fstatat(from.fd_, source.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    const QByteArray target = storedBytes(fd_, name);
    if (::renameat(from.fd_, source.constData(), fd_, target.constData()) == 0)
        return true;
    if (errno != EXDEV)
        return fail(errno);
    const int in = ::openat(from.fd_, source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    const bool copied = copyFrom(in, name);
    ::close(in);
    if (copied)
        ::unlinkat(from.fd_, source.constData(), 0);
    return copied;
}

bool TreeFolder::copyFileIn(const TreeFolder& from, const QString& fromName, const QString& name) {
    if (fd_ < 0 || from.fd_ < 0)
        return fail(EBADF);
    const int in = ::openat(from.fd_, storedBytes(from.fd_, fromName).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    const bool copied = copyFrom(in, name);
    ::close(in);
    return copied;
}

bool TreeFolder::copyFileIn(const QString& sourceDos, const QString& name) {
    if (fd_ < 0)
        return fail(EBADF);
    QByteArray source;
    if (!hostOf(sourceDos, source))
        return false;
    const int in = ::open(source.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    const bool copied = copyFrom(in, name);
    ::close(in);
    return copied;
}

bool TreeFolder::setAttributes(const QString& name, std::uint32_t attr) {
    if (fd_ < 0)
        return fail(EBADF);
    if (name.isEmpty())
        return setAttributesOfFd(fd_, attr);
    const int fd = ::openat(fd_, storedBytes(fd_, name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    const bool ok = setAttributesOfFd(fd, attr);
    ::close(fd);
    return ok;
}

bool TreeFolder::deleteFile(const QString& name) {
    if (fd_ < 0)
        return fail(EBADF);
    const QByteArray bytes = storedBytes(fd_, name);
    struct stat st;
    if (::fstatat(fd_, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (::unlinkat(fd_, bytes.constData(), 0) != 0)
        return fail(errno);
    return true;
}

bool TreeFolder::removeFolder(const QString& name) {
    if (fd_ < 0)
        return fail(EBADF);
    if (::unlinkat(fd_, storedBytes(fd_, name).constData(), AT_REMOVEDIR) != 0)
        return fail(errno);
    return true;
}

bool TreeFolder::removeTree(const QString& name) {
    TreeFolder sub;
    if (!openChild(name, false, sub))
        return false;
    const bool cleared = clearFolder(sub.fd_);
    sub.close();
    return removeFolder(name) && cleared;
}

QString MakeStagingFolder(const QString& parentDos) {
    TreeFolder parent;
    if (!parent.open(parentDos, QString(), false))
        return {};
    static thread_local std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            QStringLiteral("~vdl%1.tmp")
                .arg(static_cast<qulonglong>(random() & 0xFFFFFF), 6, 16, QLatin1Char('0'))
                .toUpper();
        const QByteArray bytes = QFile::encodeName(name);
        if (::mkdirat(parent.fd_, bytes.constData(), 0700) == 0) {
            QString dos = parentDos;
            if (!dos.endsWith(QLatin1Char('\\')))
                dos += QLatin1Char('\\');
            return dos + name + QLatin1Char('\\');
        }
        if (errno != EEXIST) {
            lastError = errno;
            return {};
        }
    }
    lastError = EEXIST;
    return {};
}

bool RemoveTreeNoFollow(const QString& dosFolder) {
    QString folder = dosFolder;
    while (folder.endsWith(QLatin1Char('\\')) && folder.size() > 3)
        folder.chop(1);
    const qsizetype cut = folder.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        return fail(EINVAL);
    TreeFolder parent;
    if (!parent.open(folder.left(cut + 1), QString(), false))
        return false;
    return parent.removeTree(folder.mid(cut + 1));
}

} // namespace host
