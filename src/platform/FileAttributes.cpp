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
#include <linux/msdos_fs.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace host {

namespace filesdetail {

namespace {

constexpr long kFuseSuperMagic = 0x65735546;
constexpr long kMsdosSuperMagic = 0x4d44;
constexpr long kNtfs3SuperMagic = 0x7366746e;

// The bits a file system of Windows keeps for a file and that a restore gives back.
constexpr std::uint32_t kKeptBits = faReadOnly | faHidden | faSysFile | faArchive;
// Windows' mark of a file without any other attribute.
constexpr std::uint32_t kNormalBit = 0x80;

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

// The host path of the entry `name` of the folder `dirFd` (AT_FDCWD with a
// full path: that path) for calls that take a path; false when too long.
bool pathOfEntry(int dirFd, const char* name, char (&path)[PATH_MAX]) {
    const int n = dirFd == AT_FDCWD || name[0] == '/'
                      ? std::snprintf(path, sizeof path, "%s", name)
                      : std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, name);
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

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
    char path[PATH_MAX];
    if (!pathOfEntry(dirFd, name, path))
        return -1;
    return ::lgetxattr(path, attribute, buf, size);
}

// An entry reached through an open descriptor of its own (`fd`), or as the
// entry `entry` of the open folder `dirFd` (AT_FDCWD: `entry` is its host
// path). Reading never follows a link; writing by path does, as it did.
struct Target {
    int fd = -1;
    int dirFd = AT_FDCWD;
    const char* entry = nullptr;

    static Target open(int fd) { return {fd, AT_FDCWD, nullptr}; }
    static Target at(int dirFd, const char* entry) {
        return entry ? Target{-1, dirFd, entry} : Target{dirFd, AT_FDCWD, nullptr};
    }

    ssize_t get(const char* name, void* value, size_t size) const {
        return fd >= 0 ? ::fgetxattr(fd, name, value, size)
                       : readXattr(dirFd, entry, name, static_cast<char*>(value), size);
    }
    // Writing is asked for an open entry or a full path only.
    int set(const char* name, const void* value, size_t size) const {
        return fd >= 0 ? ::fsetxattr(fd, name, value, size, 0)
                       : ::setxattr(entry, name, value, size, 0);
    }
    int remove(const char* name) const {
        return fd >= 0 ? ::fremovexattr(fd, name) : ::removexattr(entry, name);
    }
    int chmod(mode_t mode) const { return fd >= 0 ? ::fchmod(fd, mode) : ::chmod(entry, mode); }
    bool statfs(struct statfs& sfs) const {
        if (fd >= 0)
            return ::fstatfs(fd, &sfs) == 0;
        char path[PATH_MAX];
        return pathOfEntry(dirFd, entry, path) && ::statfs(path, &sfs) == 0;
    }
    // A descriptor of the entry for an ioctl: its own, or one opened now and
    // held by `opened`.
    int ioctlFd(UniqueFd& opened) const {
        if (fd >= 0)
            return fd;
        opened.reset(::openat(dirFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        return opened.get();
    }
};

std::mutex storeLock;

// What was found per device, forgotten whenever the mount table changes: a
// device number is given again to the next disk mounted after an unmount.
// The mount table is asked at most every 50 ms (the coarse clock is read
// without a system call), not once per entry of a listing.
std::unordered_map<dev_t, AttributeStore>& storeCache() {
    static std::unordered_map<dev_t, AttributeStore> cache;
    static const int mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    static std::int64_t nextCheckMs = 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const std::int64_t nowMs = std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (mounts >= 0 && nowMs >= nextCheckMs) {
        nextCheckMs = nowMs + 50;
        struct pollfd p = {mounts, POLLPRI, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLPRI)) != 0)
            cache.clear();
    }
    return cache;
}

// The Windows attributes ntfs-3g (and the kernel's ntfs3) keep for an entry.
std::optional<std::uint32_t> ntfsAttrib(const Target& t) {
    unsigned char be[4];
    if (t.get(kNtfsAttribXattr, be, sizeof be) != static_cast<ssize_t>(sizeof be))
        return std::nullopt;
    return std::uint32_t(be[0]) << 24 | std::uint32_t(be[1]) << 16 | std::uint32_t(be[2]) << 8 |
           std::uint32_t(be[3]);
}

bool setNtfsAttrib(const Target& t, bool folder, std::uint32_t attr) {
    const std::optional<std::uint32_t> current = ntfsAttrib(t);
    std::uint32_t value = (current.value_or(0) & ~(kKeptBits | kNormalBit)) | (attr & kKeptBits);
    if (value == 0 && !folder)
        value = kNormalBit;
    const unsigned char be[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    if (current && *current == value)
        return true;
    return t.set(kNtfsAttribXattr, be, sizeof be) == 0 || fail(errno);
}

// FAT keeps the attributes in its directory entries; the kernel's vfat
// driver reads and writes them through an open file.
std::optional<std::uint32_t> fatAttrib(const Target& t) {
    UniqueFd opened;
    const int fd = t.ioctlFd(opened);
    if (fd < 0)
        return std::nullopt;
    std::uint32_t value = 0;
    const bool ok = ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &value) == 0;
    return ok ? std::optional<std::uint32_t>(value) : std::nullopt;
}

bool setFatAttrib(const Target& t, std::uint32_t attr) {
    UniqueFd opened;
    const int fd = t.ioctlFd(opened);
    if (fd < 0)
        return fail(errno);
    std::uint32_t value = 0;
    if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &value) != 0)
        return fail(errno);
    value = (value & ~kKeptBits) | (attr & kKeptBits);
    return ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &value) == 0 || fail(errno);
}

AttributeStore storeOf(dev_t device, const Target& t) {
    {
        std::lock_guard<std::mutex> lock(storeLock);
        const auto it = storeCache().find(device);
        if (it != storeCache().end())
            return it->second;
    }
    struct statfs sfs;
    if (!t.statfs(sfs))
        return AttributeStore::Wine;
    AttributeStore store = AttributeStore::Wine;
    if (sfs.f_type == kMsdosSuperMagic) {
        store = AttributeStore::Fat;
    } else if (sfs.f_type == kNtfs3SuperMagic) {
        store = AttributeStore::Ntfs;
    } else if (sfs.f_type == kFuseSuperMagic) {
        // Any FUSE file system may sit there, and an image file mounted by
        // ntfs-3g shows as plain "fuse" in the mount table: the entry itself
        // tells whether it holds NTFS attributes. A failure that says
        // nothing about the file system is not remembered.
        if (ntfsAttrib(t)) {
            store = AttributeStore::Ntfs;
        } else if (errno != ENODATA && errno != ENOTSUP && errno != ERANGE) {
            return AttributeStore::Wine;
        }
    }
    std::lock_guard<std::mutex> lock(storeLock);
    storeCache().emplace(device, store);
    return store;
}

std::uint32_t wineStoredBits(const Target& t) {
    char buf[32];
    const ssize_t n = t.get(kDosAttribXattr, buf, sizeof buf - 1);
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

StoredAttributes storedOf(const struct stat& st, const Target& t) {
    switch (storeOf(st.st_dev, t)) {
    case AttributeStore::Ntfs:
        if (const std::optional<std::uint32_t> v = ntfsAttrib(t))
            return {*v & kKeptBits, true};
        break;
    case AttributeStore::Fat:
        if (const std::optional<std::uint32_t> v = fatAttrib(t))
            return {*v & kKeptBits, true};
        break;
    case AttributeStore::Wine:
        break;
    }
    return {wineStoredBits(t), false};
}

bool setAttributesOfTarget(const struct stat& st, const Target& t, std::uint32_t attr) {
    switch (storeOf(st.st_dev, t)) {
    case AttributeStore::Ntfs:
        return setNtfsAttrib(t, S_ISDIR(st.st_mode), attr);
    case AttributeStore::Fat:
        return setFatAttrib(t, attr);
    case AttributeStore::Wine:
        break;
    }
    if (!S_ISDIR(st.st_mode)) {
        const mode_t mode = modeForAttributes(st.st_mode, attr);
        if (mode != (st.st_mode & 07777) && t.chmod(mode) != 0)
            return fail(errno);
    }
    const std::uint32_t stored = attr & (faHidden | faSysFile);
    if (stored != 0) {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "0x%x", stored);
        if (t.set(kDosAttribXattr, text, static_cast<size_t>(n)) != 0 && errno != ENOTSUP)
            return fail(errno);
    } else if (t.remove(kDosAttribXattr) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return fail(errno);
    }
    return true;
}

} // namespace

AttributeStore attributeStoreOf(const struct stat& st, int dirFd, const char* entry) {
    return storeOf(st.st_dev, Target::at(dirFd, entry));
}

StoredAttributes storedDosAttrib(const struct stat& st, int dirFd, const char* entry) {
    return storedOf(st, Target::at(dirFd, entry));
}

std::uint32_t attributesOf(const struct stat& st, int dirFd, const char* entry,
                           const QString& name) {
    const std::uint32_t type = S_ISDIR(st.st_mode) ? std::uint32_t(faDirectory) : 0u;
    const StoredAttributes stored = storedDosAttrib(st, dirFd, entry);
    if (stored.whole)
        return stored.attr | type;
    std::uint32_t attr = type;
    if (!S_ISDIR(st.st_mode)) {
        attr |= faArchive;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            attr |= faReadOnly;
    }
    attr |= stored.attr;
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") &&
        name != QLatin1String(".."))
        attr |= faHidden;
    return attr;
}

bool setAttributesOfFd(int fd, std::uint32_t attr) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    return setAttributesOfTarget(st, Target::open(fd), attr);
}

QString ntfsShortName(int dirFd, const char* entry) {
    char buf[64];
    const ssize_t n = Target::at(dirFd, entry).get(kNtfsDosNameXattr, buf, sizeof buf);
    if (n <= 0 || n > 12)
        return {};
    return QString::fromUtf8(buf, n);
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
    return setAttributesOfTarget(st, Target::at(AT_FDCWD, h.constData()), attr);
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
