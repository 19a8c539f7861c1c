/*
 * Serves file operations on DOS paths from a Linux file system: a path is turned into host bytes,
 * system calls do the work, and the status they give becomes DOS attributes and packed dates.
 * Failing operations leave an errno in a thread-local value, which LastError() hands out on the
 * same thread. Text comes in through a buffered line reader, and whole files are replaced by a
 * flushed temporary that is renamed over them. The last part works relative to an open folder
 * descriptor: a TreeFolder finds names without regard to case, refuses links below its root and
 * puts files in place by renaming a temporary.
 */
#include "platform/Files.h"

#include "platform/Drives.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace host {

namespace {

// Success does not reset it, so the value means something only right after a call that failed.
thread_local int lastError = 0;

constexpr const char* kDosAttribXattr = "user.DOSATTRIB";
constexpr long kMsdosSuperMagic = 0x4d44;

// Returns false so that one statement can both record the error and leave the function. The errno
// has to be passed before any cleanup call can overwrite it.
bool fail(int error) {
    lastError = error;
    return false;
}

// Host path of a DOS path as bytes; false (ENOENT) when it cannot be resolved.
bool hostOf(const QString& dosPath, QByteArray& out) {
    const std::optional<QString> path = HostPath(dosPath);
    if (!path)
        return fail(ENOENT);
    out = EncodeText(*path);
    return true;
}

// "/a/b" gives "/a"; "/a", with its slash at 0, and a path without a slash both give "/".
QString hostFolderOf(const QByteArray& hostPath) {
    const qsizetype slash = hostPath.lastIndexOf('/');
    if (slash <= 0)
        return QStringLiteral("/");
    return DecodeText(hostPath.left(slash));
}

std::uint32_t storedDosAttrib(const char* hostPath) {
    // Attribute values carry no terminator, so one byte is kept back for the zero that strtoul
    // needs. A value of more than 31 bytes makes the call fail and counts as none.
    char buf[32];
    const ssize_t n = ::lgetxattr(hostPath, kDosAttribXattr, buf, sizeof buf - 1);
    if (n <= 0)
        return 0;
    buf[n] = 0;
    // Wine writes "0x%x"; anything else (such as Samba's binary form) is ignored.
    if (n < 3 || buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X'))
        return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(buf + 2, &end, 16);
    // Only hidden and system are taken from here; folder, archive and read-only are derived from
    // the mode in attributesOf().
    return static_cast<std::uint32_t>(v) & (faHidden | faSysFile);
}

// Read-only means that no one has a write bit: 0444 is read-only, 0464 is not. Folders do not get
// it from their mode. Hidden comes from the stored attribute or from a leading dot in `name`.
std::uint32_t attributesOf(const struct stat& st, const char* hostPath, const QString& name) {
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= faDirectory;
    } else {
        attr |= faArchive;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            attr |= faReadOnly;
    }
    attr |= storedDosAttrib(hostPath);
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") &&
        name != QLatin1String(".."))
        attr |= faHidden;
    return attr;
}

// Separators at the end are dropped first, so "C:\a\b\" gives "b". Without any separator the first
// two characters count as the drive: "C:file" gives "file" and "C:\" gives an empty name.
QString nameOf(const QString& dosPath) {
    QString p = dosPath;
    while (p.endsWith(QLatin1Char('\\')) || p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype cut =
        std::max(p.lastIndexOf(QLatin1Char('\\')), p.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? p.mid(2) : p.mid(cut + 1);
}

// Uses stat, so a link is judged by what it leads to: a link to a file is a file for FileExists(),
// although ListFolder() leaves it out. The host path is handed back for further calls.
bool statHost(const QString& dosPath, struct stat& st, QByteArray& hostPath) {
    if (!hostOf(dosPath, hostPath))
        return false;
    if (::stat(hostPath.constData(), &st) != 0)
        return fail(errno);
    return true;
}

// Compares characters exactly; callers lower both strings first. With "abcb" and "a*b" the star
// first stands for nothing and b matches, but c is left over; the star then takes "b" and then
// "bc", and the last b ends the match.
bool wildcardMatch(const QString& name, const QString& pattern) {
    // Iterative matching of "*" and "?" with backtracking to the last star.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern.at(p) == QLatin1Char('?') || pattern.at(p) == name.at(n))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            // The last star takes one more character and matching resumes behind it. Earlier stars
            // need no second try, since whatever they could give up the last one can take as well.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing, so "abc" fits "abc*".
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Short names of a vfat folder: long name (lower case) -> 8.3 name.
std::unordered_map<QString, QString> vfatShortNames(const QByteArray& hostFolder) {
    // The ioctl gives each entry twice: the short name in entries[0] and the long one in
    // entries[1], which is empty when the short name is the only one. On any failure the map stays
    // empty and callers fall back to the name they have.
    std::unordered_map<QString, QString> names;
    const int fd = ::open(hostFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    struct statfs sfs;
    if (::fstatfs(fd, &sfs) == 0 && sfs.f_type == kMsdosSuperMagic) {
        struct __fat_dirent entries[2];
        while (::ioctl(fd, VFAT_IOCTL_READDIR_BOTH, entries) > 0) {
            const QString shortName = DecodeText(entries[0].d_name, std::strlen(entries[0].d_name));
            const QString longName =
                entries[1].d_name[0] ? DecodeText(entries[1].d_name, std::strlen(entries[1].d_name))
                                     : shortName;
            names.emplace(LowerCase(longName), shortName);
        }
    }
    ::close(fd);
    return names;
}

// A folder that cannot be examined counts as not vfat.
bool isVfat(const QByteArray& hostFolder) {
    struct statfs sfs;
    return ::statfs(hostFolder.constData(), &sfs) == 0 && sfs.f_type == kMsdosSuperMagic;
}

// Built at its first use, so it does not depend on the order of static construction. The reference
// may be read or written only while programFolderMutex() is held.
QString& programFolderOverride() {
    static QString folder;
    return folder;
}

std::mutex& programFolderMutex() {
    static std::mutex m;
    return m;
}

// write may take less than it was given, so the loop goes on from where it stopped. After false,
// errno is still that of the write.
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

// The permission bits that stand for the read-only attribute: no write bit
// when it is set; the owner's write bit added when it is cleared.
mode_t modeForAttributes(mode_t current, std::uint32_t attr) {
    // 0644 becomes 0444 when read-only is set, and 0444 becomes 0644 when it is cleared. A mode
    // that has a write bit already is not changed by clearing. A group's write bit does not come
    // back: 0664 goes to 0444 and then to 0644.
    mode_t mode = current & 07777;
    if (attr & faReadOnly)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode |= S_IWUSR;
    return mode;
}

// Copies the rest of `in` to `out`: 0, or the errno of the failure.
int copyContent(int in, int out) {
    // Reads from the present position of `in` and closes neither descriptor. The buffer of 1 MiB
    // lies on the heap, being large for a thread's stack.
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

// The last line gets its CR LF too, so a later append starts on a line of its own. An empty list
// gives no bytes.
QByteArray joinLines(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += EncodeText(line);
        out += "\r\n";
    }
    return out;
}

} // namespace

int LastError() {
    return lastError;
}

bool MatchesDosPattern(const QString& name, const QString& pattern) {
    // In DOS "*.*" also takes names without a dot, such as "README", which wildcardMatch() would
    // refuse for want of one.
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    return wildcardMatch(LowerCase(name), LowerCase(pattern));
}

// Replaces `entries`. False means that the folder could not be opened; a folder without a match
// gives true and no entries.
bool ListFolder(const QString& dosPattern, std::vector<FindEntry>& entries) {
    entries.clear();
    qsizetype cut = std::max(dosPattern.lastIndexOf(QLatin1Char('\\')),
                             dosPattern.lastIndexOf(QLatin1Char('/')));
    QString folder, pattern;
    // A pattern right after the drive is looked up in its root: "C:*.txt" becomes "C:\" and
    // "*.txt". Without a drive there is no folder to look in.
    if (cut < 0) {
        if (dosPattern.size() < 2 || dosPattern.at(1) != QLatin1Char(':'))
            return fail(ENOENT);
        folder = dosPattern.left(2) + QLatin1Char('\\');
        pattern = dosPattern.mid(2);
    } else {
        folder = dosPattern.left(cut + 1);
        pattern = dosPattern.mid(cut + 1);
    }
    if (pattern.isEmpty())
        pattern = QStringLiteral("*.*");
    QByteArray hostFolder;
    if (!hostOf(folder, hostFolder))
        return false;
    DIR* dir = ::opendir(hostFolder.constData());
    if (!dir)
        return fail(errno);
    const bool all = pattern == QLatin1String("*.*") || pattern == QLatin1String("*");
    const QString lowerPattern = LowerCase(pattern);
    std::unordered_map<QString, QString> shortNames;
    // The short names are read in one pass before the loop. ShortNameOf() would go through the
    // whole folder for every entry.
    const bool vfat = isVfat(hostFolder);
    if (vfat)
        shortNames = vfatShortNames(hostFolder);
    // This descriptor belongs to `dir` and is closed by closedir, so it must not be closed on its
    // own.
    const int dirFd = ::dirfd(dir);
    QByteArray path = hostFolder;
    if (!path.endsWith('/'))
        path += '/';
    // One buffer serves all entries: it is cut back to the folder part and the next name appended.
    // The full path is needed because the extended attribute is read by path.
    const qsizetype base = path.size();
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // Some file systems leave d_type unknown, so this merely saves work; the mode from fstatat
        // below decides.
        if (e->d_type == DT_LNK)
            continue;
        const QString name = DecodeText(e->d_name, std::strlen(e->d_name));
        if (!all && !wildcardMatch(LowerCase(name), lowerPattern))
            continue;
        struct stat st;
        // An entry deleted since readdir named it is left out.
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue; // links, devices, sockets and pipes are not part of a tree
        path.truncate(base);
        path += e->d_name;
        FindEntry entry;
        entry.Name = name;
        entry.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
        entry.Time = ToDosDateTime(st.st_mtim.tv_sec);
        entry.Attr = attributesOf(st, path.constData(), name);
        if (vfat) {
            const auto it = shortNames.find(LowerCase(name));
            // If the ioctl gave no name for this entry, the long name stands in.
            entry.ShortName = it != shortNames.end() ? it->second : name;
        } else {
            entry.ShortName = name;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Listed by name without regard to case, as NTFS lists a folder: the same
    // tree always gives the same order. Each name is lowered once.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(LowerCase(entries[i].Name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        // Names that differ in case only, such as "A.txt" and "a.txt", are ordered by their exact
        // spelling. Without this their order would depend on the sort and on readdir.
        return c != 0 ? c < 0 : entries[a.second].Name < entries[b.second].Name;
    });
    std::vector<FindEntry> sorted;
    sorted.reserve(entries.size());
    // Each index occurs once among the keys, so each entry is moved from exactly once.
    for (const auto& key : keys)
        sorted.push_back(std::move(entries[key.second]));
    entries = std::move(sorted);
    return true;
}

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

// -1 stands for a missing path and for a folder, which tells both from an empty file with size 0.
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

// The wider result leaves room for -1 beside every 32-bit attribute value.
std::int64_t GetAttributes(const QString& dosPath) {
    struct stat st;
    QByteArray h;
    if (!statHost(dosPath, st, h))
        return -1;
    return attributesOf(st, h.constData(), nameOf(dosPath));
}

bool SetAttributes(const QString& dosPath, std::uint32_t attr) {
    struct stat st;
    QByteArray h;
    if (!statHost(dosPath, st, h))
        return false;
    // A folder keeps its mode whatever `attr` says: without write bits no entry could be made in
    // it.
    if (!S_ISDIR(st.st_mode)) {
        const mode_t mode = modeForAttributes(st.st_mode, attr);
        // The mode is set only when it changes, so a file of another owner that already fits
        // causes no error.
        if (mode != (st.st_mode & 07777) && ::chmod(h.constData(), mode) != 0)
            return fail(errno);
    }
    const std::uint32_t stored = attr & (faHidden | faSysFile);
    if (stored != 0) {
        char text[16];
        // This is the form storedDosAttrib() reads. At most ten characters are written, and the
        // stored length leaves out the terminating zero.
        const int n = std::snprintf(text, sizeof text, "0x%x", stored);
        // A file system without extended attributes cannot keep these bits; that is passed over
        // and the call still succeeds.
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
    // Leaves the access time as it is; only the last-write time changes.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = FromDosDateTime(dosDateTime);
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, h.constData(), times, 0) != 0)
        return fail(errno);
    return true;
}

// Packs local time. The upper half holds the year from 1980, month and day in 7, 4 and 5 bits; the
// lower half holds hour, minute and half seconds in 5, 6 and 5 bits. 15 March 2024, 13:45:31 gives
// 44, 3, 15 and 13, 45, 15, together 0x586F6DAF; the odd second is lost.
std::uint32_t ToDosDateTime(std::time_t t) {
    struct tm tm;
    if (!::localtime_r(&t, &tm))
        return (1u << 5 | 1u) << 16;
    int year = tm.tm_year + 1900;
    if (year < 1980)
        return (1u << 5 | 1u) << 16; // 1 January 1980, the first DOS date
    // Seven bits end at 1980 + 127 = 2107. Later times become the last one that can be written,
    // 23:59:58 on 31 December, so that they still sort after the others.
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
    // A leap second, 60, would give 30, which is beyond the 0 to 29 of the field; it is taken as
    // 59.
    const std::uint32_t time =
        static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | std::min(tm.tm_sec, 59) / 2);
    return date << 16 | time;
}

std::time_t FromDosDateTime(std::uint32_t dosDateTime) {
    const std::uint32_t date = dosDateTime >> 16;
    const std::uint32_t time = dosDateTime & 0xFFFF;
    struct tm tm {};
    // tm_year counts from 1900, so a stored 44 becomes 124, the year 2024.
    tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    // A stamp without a date has month and day 0. Raising both to 1 makes the stamp 0 mean
    // midnight on 1 January 1980 instead of a day in 1979.
    tm.tm_mon = std::max(static_cast<int>((date >> 5) & 0x0F), 1) - 1;
    tm.tm_mday = std::max(static_cast<int>(date & 0x1F), 1);
    tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
    // Lets mktime find out whether summer time held on that date. With 0, times in summer would
    // come out an hour off.
    tm.tm_isdst = -1;
    return ::mktime(&tm);
}

bool CreateEmptyFile(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    // An existing file is emptied, not refused. The mode 0666 is narrowed by the process's umask.
    const int fd = ::open(h.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    ::close(fd);
    return true;
}

namespace {

// Writes straight into the target: an existing one is emptied at the open and deleted if the copy
// fails. WriteWholeHostFile() is the way that keeps the old content until the new is complete.
bool copyHostFile(const QByteArray& from, const QByteArray& to) {
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(in);
        return fail(e);
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        // Saved before close, which may set errno anew.
        const int e = errno;
        ::close(in);
        return fail(e);
    }
    int e = copyContent(in, out);
    bool ok = e == 0;
    ::close(in);
    // Some file systems report a failed write only when the file is closed, so this result counts
    // as part of the copy.
    if (::close(out) != 0 && ok) {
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
    // The value is copied as raw bytes, so a form storedDosAttrib() does not understand is carried
    // over too if it fits the buffer. Without one, the target's own is removed, since the target
    // may have existed before.
    const ssize_t n = ::getxattr(from.constData(), kDosAttribXattr, attr, sizeof attr);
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

// rename would silently replace an existing target, so one that is another file is refused with
// EEXIST first.
bool RenameFile(const QString& fromDos, const QString& toDos) {
    QByteArray from, to;
    if (!hostOf(fromDos, from) || !hostOf(toDos, to))
        return false;
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        // Renaming to another spelling of the same name is allowed.
        struct stat src;
        // Inode numbers are unique within one file system only, so the device has to agree as
        // well.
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
    // Only regular files get here: a link or a folder on another file system is answered with
    // EXDEV.
    if (!copyHostFile(from, to))
        return false;
    // If the original cannot be deleted the copy is taken back, so that the file does not end up
    // in both places.
    if (::unlink(from.constData()) != 0) {
        const int e = errno;
        ::unlink(to.constData());
        return fail(e);
    }
    return true;
}

// lstat and unlink act on the name itself: a link is deleted and what it points to stays.
bool DeleteFile(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    struct stat st;
    if (::lstat(h.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (::unlink(h.constData()) != 0)
        return fail(errno);
    return true;
}

// Makes one level only; the parent has to exist, and an existing folder is an error.
bool CreateFolder(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    if (::mkdir(h.constData(), 0777) != 0)
        return fail(errno);
    return true;
}

// Takes an empty folder only. RemoveTreeNoFollow() removes one with its content.
bool RemoveFolder(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    if (::rmdir(h.constData()) != 0)
        return fail(errno);
    return true;
}

bool ReadTextLines(const QString& dosPath, QStringList& lines) {
    lines.clear();
    TextReader reader;
    if (const int e = reader.open(dosPath); e != 0)
        return fail(e);
    QString line;
    while (reader.readLine(line))
        lines.append(line);
    // readLine() ends in the same way at the end of the file and at a read error, so the error has
    // to be asked for. The lines read until then stay in `lines`.
    return reader.error() == 0 || fail(reader.error());
}

bool WriteTextFile(const QString& dosPath, const QStringList& lines) {
    return WriteWholeFile(dosPath, joinLines(lines));
}

namespace {

// The number of coming writes that are to fail, set through testing::FailNextWholeFileWrites(). It
// holds for the whole process, and normally it is 0.
std::atomic<int> failingWrites{0};
std::atomic<int> failingWriteError{ENOSPC};
// Together with the process id this keeps the temporary names of several threads apart.
std::atomic<unsigned> temporaryCounter{0};

// write(2) of the whole-file writer, where tests can make it fail.
ssize_t checkedWrite(int fd, const char* data, size_t size) {
    int left = failingWrites.load();
    while (left > 0) {
        // The exchange lets one thread use up each failure. When it does not succeed it loads the
        // new count into `left`, and the loop ends once that is 0.
        if (failingWrites.compare_exchange_weak(left, left - 1)) {
            errno = failingWriteError.load();
            return -1;
        }
    }
    return ::write(fd, data, size);
}

// Differs from writeAll() in going through checkedWrite() and in taking a write of 0 bytes as EIO,
// which would otherwise repeat without end.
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
    // "/a/b" leads to "/a", "/b" to "/" and a bare "b" to the current folder.
    const qsizetype slash = hostPath.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : hostPath.left(slash));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
    const int e = errno;
    ::close(fd);
    return ok || fail(e);
}

} // namespace

bool WriteWholeFile(const QString& dosPath, const QByteArray& data) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    return WriteWholeHostFile(h, data);
}

// The order matters: write the temporary, give it the old mode and attributes, flush and close it,
// rename it, flush the folder. A rename before the flush could leave the name with incomplete
// content after a crash. Until the rename the old file is untouched. A `temporary` given by the
// caller has to lie on the target's file system, or the rename fails.
bool WriteWholeHostFile(const QByteArray& hostPath, const QByteArray& data,
                        const QByteArray& temporary) {
    if (hostPath.isEmpty())
        return fail(ENOENT);
    QByteArray target = hostPath;
    struct stat original;
    // lstat shows a link as such; stat would hide it and the rename would then replace the link.
    bool replacing = ::lstat(target.constData(), &original) == 0;
    if (replacing && S_ISLNK(original.st_mode)) {
        // The link stays; the file it names gets the new content.
        char* resolved = ::realpath(target.constData(), nullptr);
        if (resolved) {
            // From here on the real file is the target, so the temporary is made beside it and the
            // rename stays within one file system.
            target = QByteArray(resolved);
            std::free(resolved);
            replacing = ::stat(target.constData(), &original) == 0;
        } else {
            replacing = false; // a dangling link is replaced by the file
        }
    }
    if (replacing && S_ISDIR(original.st_mode))
        return fail(EISDIR);

    QByteArray tmp = temporary;
    int fd = -1;
    if (!tmp.isEmpty()) {
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return fail(errno); // an existing temporary is someone else's: left alone
    } else {
        // Names look like "notes.txt.vdl-4711-0". O_EXCL refuses one left by an earlier process
        // with the same id, and the counter then gives the next.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            tmp = target + ".vdl-" + QByteArray::number(::getpid()) + '-' +
                  QByteArray::number(temporaryCounter.fetch_add(1));
            fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                return fail(errno);
        }
        if (fd < 0)
            return fail(EEXIST);
    }

    int error = 0;
    // Keeps the first error, so that a failing close after a failed write does not hide the cause.
    // It reads errno and must therefore directly follow the call it judges.
    const auto check = [&error](bool ok) {
        if (!ok && error == 0)
            error = errno != 0 ? errno : EIO;
        return ok;
    };
    bool ok = check(writeAllChecked(fd, data));
    if (ok && replacing) {
        // The temporary was created with the umask's mode, so a replaced file gets its old
        // permissions back here. A new file keeps those of the umask.
        ok = check(::fchmod(fd, original.st_mode & 07777) == 0);
        // Hidden and system attributes live in this extended attribute; a
        // file system without extended attributes has none to keep.
        char attr[64];
        const ssize_t n = ::getxattr(target.constData(), kDosAttribXattr, attr, sizeof attr);
        if (ok && n > 0)
            ok = check(::fsetxattr(fd, kDosAttribXattr, attr, static_cast<size_t>(n), 0) == 0 ||
                       errno == ENOTSUP);
    }
    ok = ok && check(::fsync(fd) == 0);
    // check() stands on the left here because the descriptor has to be closed after a failure too;
    // the other steps are skipped once `ok` is false.
    ok = check(::close(fd) == 0) && ok;
    ok = ok && check(::rename(tmp.constData(), target.constData()) == 0);
    if (!ok) {
        ::unlink(tmp.constData());
        return fail(error);
    }
    // The new content is already in place at this point. False now says only that the folder could
    // not be flushed.
    return syncFolderOf(target);
}

bool AppendTextLines(const QString& dosPath, const QStringList& lines) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    // With O_APPEND each write goes to the end the file has at that moment, so lines another
    // process has added are not overwritten.
    const int fd = ::open(h.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    const QByteArray data = joinLines(lines);
    const bool ok = writeAll(fd, data.constData(), data.size());
    const int e = errno;
    ::close(fd);
    return ok || fail(e);
}

TextReader::TextReader() = default;

TextReader::~TextReader() {
    close();
}

// Returns 0 or an errno. The object can be used again: a file still open is closed first and the
// buffer starts afresh.
int TextReader::open(const QString& dosPath) {
    close();
    QByteArray h;
    if (!hostOf(dosPath, h))
        return ENOENT;
    fd_ = ::open(h.constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return errno;
    struct stat st;
    // Opening a folder for reading succeeds on Linux, and the failure would come only with the
    // first read; so it is found out here.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        return EISDIR;
    }
    buffer_.clear();
    pos_ = 0;
    eof_ = false;
    // Reset here and not in close(), so the error of a read survives closing the file.
    error_ = 0;
    return 0;
}

bool TextReader::isOpen() const {
    return fd_ >= 0;
}

// Lines end at LF, CR LF or a lone CR, and come without their end. Each round looks for an end in
// the buffer from `pos_`, then at the end of the file hands out what is left, else reads more and
// looks again. Text after the last line end is a line; a final line end adds no empty one.
bool TextReader::readLine(QString& line) {
    if (fd_ < 0)
        return false;
    for (;;) {
        // A line end within the buffer; a CR at the buffer's end waits for the
        // next byte to tell CR LF from a lone CR.
        qsizetype end = -1;
        for (qsizetype i = pos_; i < buffer_.size(); ++i) {
            const char c = buffer_.at(i);
            // If the buffer ends with "ab" and a CR, the line waits for the next read. If that
            // brings LF, both bytes are skipped together; taking the CR at once would turn the LF
            // into an extra empty line.
            if (c == '\n' || (c == '\r' && (i + 1 < buffer_.size() || eof_))) {
                end = i;
                break;
            }
        }
        if (end >= 0) {
            line = DecodeText(buffer_.constData() + pos_, end - pos_);
            qsizetype next = end + 1;
            if (buffer_.at(end) == '\r' && next < buffer_.size() && buffer_.at(next) == '\n')
                ++next;
            pos_ = next;
            return true;
        }
        if (eof_) {
            if (pos_ >= buffer_.size())
                return false;
            line = DecodeText(buffer_.constData() + pos_, buffer_.size() - pos_);
            pos_ = buffer_.size();
            return true;
        }
        // The used part is dropped only when more has to be read, which spares moving the buffer
        // for each line.
        buffer_.remove(0, pos_);
        pos_ = 0;
        const qsizetype old = buffer_.size();
        // Reads in modest steps: most files read here are small, and a large
        // buffer per open costs more than the extra reads of a big file.
        constexpr qsizetype kStep = 16384;
        buffer_.resize(old + kStep);
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.data() + old, kStep);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // The space that was added but not filled has to go, or its bytes would be read as
            // text. An error ends the file like a real end: what has arrived is still handed out,
            // and `error_` tells the difference.
            buffer_.resize(old);
            eof_ = true;
            if (n < 0)
                error_ = errno;
        } else {
            buffer_.resize(old + n);
        }
    }
}

void TextReader::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    pos_ = 0;
    eof_ = false;
}

std::unique_ptr<QFile> OpenForReading(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return nullptr;
    // Opened by its bytes: QFile would encode a name that is not valid text
    // into another name.
    const int fd = ::open(h.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        lastError = errno;
        return nullptr;
    }
    struct stat st;
    // Folders open without complaint, so they are sorted out here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        lastError = EISDIR;
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle passes the descriptor to the QFile, which closes it when it is destroyed.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        lastError = EACCES;
        return nullptr;
    }
    return file;
}

// True only for a refusal: missing rights, a read-only file system or a program that is running. A
// missing file gives false. Nothing is created or emptied by the attempt.
bool CannotOpenForWriting(const QString& dosPath) {
    QByteArray h;
    if (!hostOf(dosPath, h))
        return false;
    const int fd = ::open(h.constData(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    const int e = errno;
    lastError = e;
    return e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY;
}

QString TempFolder() {
    QString tmp = DecodeText(qgetenv("TMPDIR"));
    // A TMPDIR that names no existing folder is passed over for /tmp.
    if (tmp.isEmpty() || !QDir(tmp).exists())
        tmp = QStringLiteral("/tmp");
    QString dos = DosPath(tmp);
    // A path without a DOS form of its own is put under Z:, so "/tmp" becomes "Z:\tmp" and, with
    // the separator below, "Z:\tmp\".
    if (dos.isEmpty())
        dos = QStringLiteral("Z:") + QString(tmp).replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!dos.endsWith(QLatin1Char('\\')))
        dos += QLatin1Char('\\');
    return dos;
}

// A folder set by SetProgramFolder() comes first; otherwise it is the folder of the running
// executable, which Linux shows as the link /proc/self/exe.
QString ProgramFolder() {
    {
        // The lock lasts for this block only. The string is copied for the return while it is
        // still held.
        std::lock_guard lock(programFolderMutex());
        if (!programFolderOverride().isEmpty())
            return programFolderOverride();
    }
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    QString folder = QStringLiteral("/");
    if (n > 0) {
        // readlink does not terminate what it writes, and one byte of the buffer was kept back for
        // this.
        buf[n] = 0;
        folder = hostFolderOf(QByteArray(buf, n));
    }
    QString dos = DosPath(folder);
    if (!dos.endsWith(QLatin1Char('\\')))
        dos += QLatin1Char('\\');
    return dos;
}

// An empty folder takes the override away, and ProgramFolder() goes back to the executable's
// folder.
void SetProgramFolder(const QString& dosFolder) {
    std::lock_guard lock(programFolderMutex());
    QString f = dosFolder;
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('\\')))
        f += QLatin1Char('\\');
    programFolderOverride() = f;
}

// Reads the whole folder on each call, so ListFolder() is the better way to many short names. Off
// vfat, or when nothing is found, the name itself is returned.
QString ShortNameOf(const QString& hostFolder, const QString& name) {
    const QByteArray folder = EncodeText(hostFolder);
    if (!isVfat(folder))
        return name;
    const auto names = vfatShortNames(folder);
    const auto it = names.find(LowerCase(name));
    return it != names.end() ? it->second : name;
}

namespace testing {

void FailNextWholeFileWrites(int count, int error) {
    // The error is stored before the count, so a writer that sees the count also finds its error.
    // A negative count means none.
    failingWriteError.store(error);
    failingWrites.store(std::max(count, 0));
}

} // namespace testing

} // namespace host

// --- Writing below a root without following links ---

#include <random>
#include <sys/statvfs.h>

namespace host {

namespace {

// Components below a root: empty ones are skipped, "." and ".." refused.
bool splitBelowRoot(const QString& relative, QStringList& parts) {
    // Either separator may be used: "a/b\c" gives a, b and c. An empty path gives no parts and
    // true.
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
    // Opened anew and not duplicated, since a duplicate would share its read position with `fd`.
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return {};
    // On success the listing owns the descriptor and closedir closes it; on failure it is still to
    // be closed here.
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
            // The stored spelling is returned, not the one asked for, because the file system may
            // tell the two apart.
            found = entry;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// An exact hit needs no scan and wins over other spellings. With no match the given name is
// returned encoded, so that it can be used to create the entry.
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
    // A slash would let the open pass through further components, of which O_NOFOLLOW checks just
    // the last. errno is set by hand because callers read the reason from it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/'))) {
        errno = EINVAL;
        return -1;
    }
    QByteArray bytes = storedBytes(fd, name);
    int sub = ::openat(fd, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link fails with another errno than ENOENT, so no folder is made in its place.
    if (sub >= 0 || errno != ENOENT || !create)
        return sub;
    // EEXIST is accepted because another process may have made the folder in the meantime; the
    // open below then decides whether it is one.
    if (::mkdirat(fd, bytes.constData(), 0777) != 0 && errno != EEXIST)
        return -1;
    return ::openat(fd, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A name for a file being written beside its target, free at the moment.
QByteArray freshName(int fd) {
    // One generator for each thread, so that no lock is needed.
    static thread_local std::mt19937 random(std::random_device{}());
    for (;;) {
        const QByteArray name =
            ".vdl" + QByteArray::number(static_cast<qulonglong>(random()), 16) + ".tmp";
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return name;
    }
}

// Works on the open descriptor, so the entry changed is the one that was opened, even if its name
// has passed to another since. Folders keep their mode, as in SetAttributes().
bool setAttributesOfFd(int fd, std::uint32_t attr) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISDIR(st.st_mode)) {
        const mode_t mode = modeForAttributes(st.st_mode, attr);
        if (mode != (st.st_mode & 07777) && ::fchmod(fd, mode) != 0)
            return fail(errno);
    }
    const std::uint32_t stored = attr & (faHidden | faSysFile);
    // With neither bit set the attribute is removed instead of stored as zero; having none to
    // remove is no failure.
    if (stored != 0) {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "0x%x", stored);
        if (::fsetxattr(fd, kDosAttribXattr, text, static_cast<size_t>(n), 0) != 0 &&
            errno != ENOTSUP)
            return fail(errno);
    } else if (::fremovexattr(fd, kDosAttribXattr) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return fail(errno);
    }
    return true;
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
    // Gathered before the first deletion, since readdir need not give a steady picture of a folder
    // being changed. The listing is closed before the recursion, which saves a descriptor at each
    // level.
    std::vector<QByteArray> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // Goes on after a failure to remove as much as it can; the result is false then.
    bool ok = true;
    for (const QByteArray& name : names) {
        struct stat st;
        // An entry that cannot be examined is passed over. If it still exists, the folder around
        // it cannot be removed later.
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = fail(errno);
                continue;
            }
            // Cleared through its own descriptor, since AT_REMOVEDIR takes only an empty folder.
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

// The descriptor has one owner: the source is set to -1 so that its destructor closes nothing.
TreeFolder::TreeFolder(TreeFolder&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

TreeFolder& TreeFolder::operator=(TreeFolder&& other) noexcept {
    // Without this test a move onto itself would close the descriptor and keep nothing.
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

// Goes down component by component, each opened relative to its parent's descriptor, so links
// below the root are not followed even if one is put there meanwhile. With `create`, missing
// folders are made on the way and stay if a later step fails.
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
        // Taken before the parent is closed, as close may change it. The parent can go then: the
        // child's descriptor does not depend on it.
        const int e = errno;
        ::close(fd);
        if (sub < 0)
            return fail(e);
        fd = sub;
    }
    // Set only at the end, so the object stays closed after a failure.
    fd_ = fd;
    return true;
}

// `out` is closed before anything else and opened only on success. It has to be another object
// than this one, whose descriptor is still needed.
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

// Without a matching entry, or while the folder is closed, the given spelling comes back.
QString TreeFolder::storedName(const QString& name) const {
    return fd_ < 0 ? name : QFile::decodeName(storedBytes(fd_, name));
}

// Gives 0 for a missing entry or a closed folder, 1 for a regular file, 2 for a folder and 3 for
// anything else; a link is 3, whatever it points to.
int TreeFolder::entryType(const QString& name) const {
    struct stat st;
    if (fd_ < 0 ||
        ::fstatat(fd_, storedBytes(fd_, name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return 1;
    return S_ISDIR(st.st_mode) ? 2 : 3;
}

// Gives the errno that writing would meet. 0 also stands for a missing entry and for one that is
// no regular file.
int TreeFolder::writeError(const QString& name) const {
    if (fd_ < 0)
        return EBADF;
    const QByteArray bytes = storedBytes(fd_, name);
    struct stat st;
    if (::fstatat(fd_, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // A real open covers access lists, read-only mounts and running programs, which the mode bits
    // do not show. The content stays, as O_TRUNC is not given.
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
            // 0444 becomes 0644 for one more try and is put back at once. For a user who may not
            // change the mode this fails and EACCES stands.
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
    // AT_EACCESS asks for the effective user, whose rights count for the writes to come.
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

// The content goes to a temporary beside the target and takes its name at the end, so a failure
// leaves an existing target as it was. Reading starts at the present position of `in`, which the
// caller closes.
bool TreeFolder::copyFrom(int in, const QString& name) {
    struct stat st;
    if (::fstat(in, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    const QByteArray target = storedBytes(fd_, name);
    const QByteArray temp = freshName(fd_);
    // O_EXCL refuses a name that was taken after freshName() looked. The mode 0600 holds until the
    // copy is complete.
    const int out =
        ::openat(fd_, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return fail(errno);
    int e = copyContent(in, out);
    bool ok = e == 0;
    if (ok) {
        // The copy keeps the last-write time, the permission bits and the
        // stored DOS attributes of the original.
        char attr[32];
        const ssize_t n = ::fgetxattr(in, kDosAttribXattr, attr, sizeof attr);
        if (n > 0)
            ::fsetxattr(out, kDosAttribXattr, attr, static_cast<size_t>(n), 0);
        // Set after the last write, which would otherwise move the time. The access time is left
        // out.
        struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(out, times);
        ::fchmod(out, st.st_mode & 07777);
    }
    // Closed in any case; its result counts only while nothing else has failed, so that the first
    // error is the one reported.
    if (::close(out) != 0 && ok) {
        e = errno;
        ok = false;
    }
    // Both names lie in the same folder, so the rename swaps the content in one step, and it
    // replaces an existing target.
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
    // Between two file systems a rename gives EXDEV, and the file is copied instead. Other errors
    // end the move with the original in place.
    if (errno != EXDEV)
        return fail(errno);
    const int in = ::openat(from.fd_, source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    // The original is deleted only after the copy has its final name.
    const bool copied = copyFrom(in, name);
    ::close(in);
    if (copied)
        ::unlinkat(from.fd_, source.constData(), 0);
    return copied;
}

bool TreeFolder::copyFileIn(const TreeFolder& from, const QString& fromName, const QString& name) {
    if (fd_ < 0 || from.fd_ < 0)
        return fail(EBADF);
    // A link fails at the open, and O_NONBLOCK keeps a pipe from holding it up until copyFrom()
    // refuses it.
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
    // Here the source is an ordinary path and a link is followed.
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
    // An empty name stands for the open folder itself.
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
    // Tested first so that a folder gives EISDIR, as in DeleteFile(). A missing entry goes on to
    // unlinkat, which supplies the errno.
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

// A link under this name is refused by openChild(), so what it points to keeps its content.
// Removing the folder is tried even if something inside could not be deleted, and both have to
// succeed.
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
    // mkdirat makes the folder or reports EEXIST in one step, so two processes cannot get the same
    // one. Only EEXIST leads to another try, with a name such as "~VDL00A1F3.TMP".
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            QStringLiteral("~vdl%1.tmp")
                .arg(static_cast<qulonglong>(random() & 0xFFFFFF), 6, 16, QLatin1Char('0'))
                .toUpper();
        const QByteArray bytes = QFile::encodeName(name);
        // Mode 0700 shuts other users out.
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
    // Stops at three characters, so "C:\" keeps its backslash. The child name is then empty and
    // refused, which keeps a whole drive from being cleared.
    while (folder.endsWith(QLatin1Char('\\')) && folder.size() > 3)
        folder.chop(1);
    const qsizetype cut = folder.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        return fail(EINVAL);
    TreeFolder parent;
    // "C:\a\b" is split into "C:\a\" and "b". The way to the parent may lead through links; the
    // last component may not be one.
    if (!parent.open(folder.left(cut + 1), QString(), false))
        return false;
    return parent.removeTree(folder.mid(cut + 1));
}

} // namespace host
