// Files: creating, copying, renaming and deleting files and folders, and the
// one writer of whole files.

#include "platform/Files.h"
#include "platform/FilesShared.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace filesdetail {

// write may take less than it was given, so the loop goes on with the rest. On false errno holds
// the reason, and part of the data may already be written.
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies the rest of `in` to `out`: 0, or the errno of the failure.
int copyContent(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (!writeAll(out, buffer.data(), n))
            return errno != 0 ? errno : EIO;
    }
}

} // namespace filesdetail

using namespace filesdetail;

bool CreateEmptyFile(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    const UniqueFd fd(::open(h.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return fd.valid() || fail(errno);
}

bool CreateExclusiveFile(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    // O_EXCL makes an existing name fail with EEXIST, a link included. Test and creation are one
    // step, so two callers cannot both succeed.
    const UniqueFd fd(
        ::open(h.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return fail(errno);
    // A file mode mask may have taken bits of the owner's too.
    return ::fchmod(fd.get(), 0600) == 0 || fail(errno);
}

bool MakeOwnerOnly(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a pipe. Type and
    // mode are then handled through the descriptor, so the file tested is the file changed.
    const UniqueFd fd(::open(h.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return fail(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // Clears the bits of group and others and keeps the rest: 0644 becomes 0600, 0755 becomes
    // 0700. A file without such bits is not touched, so this succeeds on a read-only file system
    // too.
    return (st.st_mode & 077) == 0 || ::fchmod(fd.get(), st.st_mode & 07700) == 0 || fail(errno);
}

namespace {

bool copyHostFile(const QByteArray& from, const QByteArray& to) {
    const UniqueFd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return fail(errno);
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return fail(errno);
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    UniqueFd out(::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid())
        return fail(errno);
    int e = copyContent(in.get(), out.get());
    bool ok = e == 0;
    // close stands first in the test so that it also runs after a failed copy. Some file systems,
    // NFS among them, may report a failed write only here.
    if (!out.close() && ok) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(to.constData());
        return fail(e ? e : EIO);
    }
    // Like the system's copy: the copy keeps the last-write time, the
    // permission bits and the stored DOS attributes of the original.
    struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::utimensat(AT_FDCWD, to.constData(), times, 0);
    ::chmod(to.constData(), st.st_mode & 07777);
    char attr[32];
    const ssize_t n = ::getxattr(from.constData(), kDosAttribXattr, attr, sizeof attr);
    // O_TRUNC leaves the extended attributes of an existing target in place, so when the original
    // has none the old one has to be removed.
    if (n > 0)
        ::setxattr(to.constData(), kDosAttribXattr, attr, static_cast<size_t>(n), 0);
    else
        ::removexattr(to.constData(), kDosAttribXattr);
    return true;
}

} // namespace

bool CopyFileOver(const QString& fromDos, const QString& toDos) {
    QByteArray from, to;
    if (!hostOf(fromDos, from) || !hostOf(toDos, to))
        return false;
    return copyHostFile(from, to);
}

bool RenameFile(const QString& fromDos, const QString& toDos) {
    QByteArray from, to;
    if (!hostOf(fromDos, from) || !hostOf(toDos, to))
        return false;
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        // Renaming to another spelling of the same name is allowed.
        struct stat src;
        // On a file system that ignores case, "readme" and "README" reach the same file, so device
        // and inode agree and the rename goes ahead. Another file under the new name gives EEXIST.
        if (::lstat(from.constData(), &src) != 0 || src.st_ino != st.st_ino ||
            src.st_dev != st.st_dev)
            return fail(EEXIST);
    }
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errno != EXDEV)
        return fail(errno);
    // Across file systems a file is moved by copying it and deleting the original.
    if (::lstat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(EXDEV);
    if (!copyHostFile(from, to))
        return false;
    if (::unlink(from.constData()) != 0) {
        // The copy is taken back so that the file does not end up in both places; errno is saved
        // first, as that unlink may change it.
        const int e = errno;
        ::unlink(to.constData());
        return fail(e);
    }
    return true;
}

bool DeleteFile(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    struct stat st;
    // lstat does not follow links, so a link to a folder is deleted as a link. If lstat fails,
    // unlink below reports the reason.
    if (::lstat(h.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (::unlink(h.constData()) != 0)
        return fail(errno);
    return true;
}

bool CreateFolder(const QString& dosPath, bool ownerOnly) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    if (::mkdir(h.constData(), ownerOnly ? 0700 : 0777) != 0)
        return fail(errno);
    return true;
}

bool RemoveFolder(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    if (::rmdir(h.constData()) != 0)
        return fail(errno);
    return true;
}

namespace {

std::atomic<int> failingWrites{0};
std::atomic<int> failingWriteError{ENOSPC};
std::atomic<unsigned> temporaryCounter{0};

// write(2) of the whole-file writer, where tests can make it fail.
ssize_t checkedWrite(int fd, const char* data, size_t size) {
    // Each successful exchange uses up one planned failure, so several threads together fail no
    // more writes than were asked for. A failed exchange reloads left, and at 0 the real write
    // runs.
    int left = failingWrites.load();
    while (left > 0) {
        if (failingWrites.compare_exchange_weak(left, left - 1)) {
            errno = failingWriteError.load();
            return -1;
        }
    }
    return ::write(fd, data, size);
}

bool writeAllChecked(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = checkedWrite(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Flushes the folder that holds hostPath, so that a rename in it lasts. File
// systems that cannot flush a folder (EINVAL, ENOTSUP) are not a failure.
bool syncFolderOf(const QByteArray& hostPath) {
    const qsizetype slash = hostPath.lastIndexOf('/');
    // "/a/b.txt" gives "/a", "/b" gives "/", and "b" gives ".".
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : hostPath.left(slash));
    const UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return fail(errno);
    return ::fsync(fd.get()) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS ||
           fail(errno);
}

} // namespace

bool WriteWholeFile(const QString& dosPath, const QByteArray& data, bool ownerOnly) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    return WriteWholeHostFile(h, data, QByteArray(), ownerOnly);
}

// Writes a temporary file, flushes it and renames it over the target, so a reader finds the old
// content or the new, not a part. A temporary named by the caller must not exist yet and must lie
// on the target's file system, or the rename fails with EXDEV.
bool WriteWholeHostFile(const QByteArray& hostPath, const QByteArray& data,
                        const QByteArray& temporary, bool ownerOnly) {
    if (hostPath.isEmpty())
        return fail(ENOENT);
    QByteArray target = hostPath;
    // Describes the file to be replaced only while replacing is true, so later uses test that
    // first.
    struct stat original;
    bool replacing = ::lstat(target.constData(), &original) == 0;
    if (replacing && S_ISLNK(original.st_mode)) {
        // The link stays; the file it names gets the new content.
        char* resolved = ::realpath(target.constData(), nullptr);
        if (resolved) {
            // From here on the real file is the target: the rename leaves the link alone, and a
            // temporary name made below lies in the real file's folder.
            target = QByteArray(resolved);
            std::free(resolved);
            replacing = ::stat(target.constData(), &original) == 0;
        } else {
            replacing = false; // a dangling link is replaced by the file
        }
    }
    if (replacing && S_ISDIR(original.st_mode))
        return fail(EISDIR);

    // A file for its owner only is never open to others, not even while it
    // is written.
    const mode_t createMode = ownerOnly ? 0600 : 0666;
    QByteArray tmp = temporary;
    UniqueFd fd;
    if (!tmp.isEmpty()) {
        fd.reset(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        if (!fd.valid())
            return fail(errno); // an existing temporary is someone else's: left alone
    } else {
        for (int attempt = 0; !fd.valid() && attempt < 100; ++attempt) {
            // Target "/a/x.txt", process 42 and counter 7 give "/a/x.txt.vdl-42-7". The counter
            // keeps threads apart; a leftover file of that name gives EEXIST, and the next number
            // is tried.
            tmp = target + ".vdl-" + QByteArray::number(::getpid()) + '-' +
                  QByteArray::number(temporaryCounter.fetch_add(1));
            fd.reset(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
            if (!fd.valid() && errno != EEXIST)
                return fail(errno);
        }
        if (!fd.valid())
            return fail(EEXIST);
    }

    int error = 0;
    // Keeps the first error, so that a later failing step, such as close, does not hide it.
    const auto check = [&error](bool ok) {
        if (!ok && error == 0)
            error = errno != 0 ? errno : EIO;
        return ok;
    };
    bool ok = check(writeAllChecked(fd.get(), data));
    // Also gives back owner bits that the mode mask took. When replacing, an original 0640 becomes
    // 0600.
    if (ok && ownerOnly)
        ok = check(::fchmod(fd.get(), replacing ? original.st_mode & 07700 : 0600) == 0);
    if (ok && replacing) {
        if (!ownerOnly)
            ok = check(::fchmod(fd.get(), original.st_mode & 07777) == 0);
        // Hidden and system attributes live in this extended attribute; a
        // file system without extended attributes has none to keep.
        char attr[64];
        const ssize_t n = ::getxattr(target.constData(), kDosAttribXattr, attr, sizeof attr);
        if (ok && n > 0)
            ok = check(::fsetxattr(fd.get(), kDosAttribXattr, attr, static_cast<size_t>(n), 0) ==
                           0 ||
                       errno == ENOTSUP);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on a file without its content.
    ok = ok && check(::fsync(fd.get()) == 0);
    // check comes before ok here, unlike in the neighbouring steps, so that the descriptor is
    // closed after a failure too.
    ok = check(fd.close()) && ok;
    ok = ok && check(::rename(tmp.constData(), target.constData()) == 0);
    if (!ok) {
        ::unlink(tmp.constData());
        return fail(error);
    }
    // The new content is already in place, so a failed flush returns false although the target has
    // changed.
    return syncFolderOf(target);
}

// True means the system refuses writing: no permission, a read-only file system or a program that
// is running. False also covers a missing file, with the reason in lastError, so it does not
// promise that writing works. The test neither creates nor empties the file.
bool CannotOpenForWriting(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    if (const UniqueFd fd(::open(h.constData(), O_WRONLY | O_CLOEXEC)); fd.valid())
        return false;
    const int e = errno;
    lastError = e;
    return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY;
}

namespace testing {

void FailNextWholeFileWrites(int count, int error) {
    // Stored before the count, so a write that sees the new count also finds the new error.
    failingWriteError.store(error);
    failingWrites.store(std::max(count, 0));
}

} // namespace testing

} // namespace host
