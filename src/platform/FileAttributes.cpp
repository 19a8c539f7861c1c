// Files: existence, size, attributes and times.

#include "platform/Files.h"
#include "platform/FilesShared.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace host {

namespace filesdetail {

namespace {

// getxattrat(2) (Linux 6.13): an extended attribute of the entry `name` of
// the open folder `dirFd`, looked up from that folder alone.
#if defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__arm__)
constexpr long kGetXattrAt = 464;
#else
constexpr long kGetXattrAt = -1;
#endif

struct XattrArgs {
    std::uint64_t value = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
};

std::atomic<bool> xattrAtMissing{kGetXattrAt < 0};

// The value of the extended attribute `attribute` of the entry `name` of the
// folder `dirFd` (AT_FDCWD with a full path: that path), not following a
// link; its length, or -1 (errno) when it cannot be read.
ssize_t readXattr(int dirFd, const char* name, const char* attribute, char* buf, size_t size) {
    if (!xattrAtMissing.load(std::memory_order_relaxed)) {
        XattrArgs args;
        args.value = reinterpret_cast<std::uintptr_t>(buf);
        args.size = static_cast<std::uint32_t>(size);
        const long n =
            ::syscall(kGetXattrAt, dirFd, name, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args);
        if (n >= 0 || errno != ENOSYS)
            return static_cast<ssize_t>(n);
        // A kernel before 6.13 (or a sandbox that refuses the call): the path
        // is spelt out for lgetxattr from here on.
        xattrAtMissing.store(true, std::memory_order_relaxed);
    }
    if (dirFd == AT_FDCWD || name[0] == '/')
        return ::lgetxattr(name, attribute, buf, size);
    char path[PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, name);
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return ::lgetxattr(path, attribute, buf, size);
}

} // namespace

std::uint32_t storedDosAttrib(int dirFd, const char* entry) {
    char buf[32];
    const ssize_t n = readXattr(dirFd, entry, kDosAttribXattr, buf, sizeof buf - 1);
    if (n <= 0)
        return 0;
    buf[n] = 0;
    // Wine writes "0x%x"; anything else (such as Samba's binary form) is ignored.
    if (n < 3 || buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X'))
        return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(buf + 2, &end, 16);
    return static_cast<std::uint32_t>(v) & (faHidden | faSysFile);
}

std::uint32_t attributesOf(const struct stat& st, int dirFd, const char* entry,
                           const QString& name) {
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= faDirectory;
    } else {
        attr |= faArchive;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            attr |= faReadOnly;
    }
    attr |= storedDosAttrib(dirFd, entry);
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") &&
        name != QLatin1String(".."))
        attr |= faHidden;
    return attr;
}

mode_t modeForAttributes(mode_t current, std::uint32_t attr) {
    mode_t mode = current & 07777;
    if (attr & faReadOnly)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode |= S_IWUSR;
    return mode;
}

} // namespace filesdetail

using namespace filesdetail;

namespace {

QString nameOf(const QString& dosPath) {
    QString p = dosPath;
    while (p.endsWith(QLatin1Char('\\')) || p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype cut =
        std::max(p.lastIndexOf(QLatin1Char('\\')), p.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? p.mid(2) : p.mid(cut + 1);
}

} // namespace

bool FileExists(const QString& dosPath) {
    struct stat st;
    QByteArray h;
    return statHost(dosPath, st, h) && S_ISREG(st.st_mode);
}

bool FolderExists(const QString& dosPath) {
    struct stat st;
    QByteArray h;
    return statHost(dosPath, st, h) && S_ISDIR(st.st_mode);
}

bool PathExists(const QString& dosPath) {
    struct stat st;
    QByteArray h;
    return statHost(dosPath, st, h);
}

std::int64_t GetFileSize(const QString& dosPath) {
    struct stat st;
    QByteArray h;
    if (!statHost(dosPath, st, h) || S_ISDIR(st.st_mode))
        return -1;
    return st.st_size;
}

bool GetFileSizeAndDate(const QString& dosPath, std::int64_t& size, std::uint32_t& dosDateTime) {
    struct stat st;
    QByteArray h;
    if (!statHost(dosPath, st, h) || S_ISDIR(st.st_mode))
        return false;
    size = st.st_size;
    dosDateTime = ToDosDateTime(st.st_mtim.tv_sec);
    return true;
}

std::int64_t GetAttributes(const QString& dosPath) {
    struct stat st;
    QByteArray h;
    if (!statHost(dosPath, st, h))
        return -1;
    return attributesOf(st, AT_FDCWD, h.constData(), nameOf(dosPath));
}

bool SetAttributes(const QString& dosPath, std::uint32_t attr) {
    struct stat st;
    QByteArray h;
    if (!statHost(dosPath, st, h))
        return false;
    if (!S_ISDIR(st.st_mode)) {
        const mode_t mode = modeForAttributes(st.st_mode, attr);
        if (mode != (st.st_mode & 07777) && ::chmod(h.constData(), mode) != 0)
            return fail(errno);
    }
    const std::uint32_t stored = attr & (faHidden | faSysFile);
    if (stored != 0) {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "0x%x", stored);
        if (::setxattr(h.constData(), kDosAttribXattr, text, static_cast<size_t>(n), 0) != 0 &&
            errno != ENOTSUP)
            return fail(errno);
    } else if (::removexattr(h.constData(), kDosAttribXattr) != 0 && errno != ENODATA &&
               errno != ENOTSUP) {
        return fail(errno);
    }
    return true;
}

std::uint32_t GetFileDate(const QString& dosPath) {
    struct stat st;
    QByteArray h;
    if (!statHost(dosPath, st, h))
        return 0;
    return ToDosDateTime(st.st_mtim.tv_sec);
}

bool SetFileDate(const QString& dosPath, std::uint32_t dosDateTime) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = FromDosDateTime(dosDateTime);
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, h.constData(), times, 0) != 0)
        return fail(errno);
    return true;
}

std::uint32_t ToDosDateTime(std::time_t t) {
    struct tm tm;
    if (!::localtime_r(&t, &tm))
        return (1u << 5 | 1u) << 16;
    int year = tm.tm_year + 1900;
    if (year < 1980)
        return (1u << 5 | 1u) << 16; // 1 January 1980, the first DOS date
    if (year > 2107) {
        year = 2107;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 58;
    }
    const std::uint32_t date =
        static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    const std::uint32_t time =
        static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | std::min(tm.tm_sec, 59) / 2);
    return date << 16 | time;
}

std::time_t FromDosDateTime(std::uint32_t dosDateTime) {
    const std::uint32_t date = dosDateTime >> 16;
    const std::uint32_t time = dosDateTime & 0xFFFF;
    struct tm tm {};
    tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    tm.tm_mon = std::max(static_cast<int>((date >> 5) & 0x0F), 1) - 1;
    tm.tm_mday = std::max(static_cast<int>(date & 0x1F), 1);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
    tm.tm_isdst = -1;
    return ::mktime(&tm);
}

} // namespace host
