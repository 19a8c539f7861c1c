/*
 * Finds the Wine prefix behind a Windows folder, detects and ends its wineserver, and moves the
 * registry files between the prefix and a snapshot folder inside the Windows folder.
 * RefreshRegistrySnapshot copies from prefix to snapshot, InstallRegistryFile from snapshot to
 * prefix, and both write through replaceFile, so a reader sees the old file or the new one. The
 * modification time travels with the data in both directions, and the refresh relies on it to
 * recognize unchanged files. InstallRegistryFile does not look for a server itself; a running
 * wineserver keeps the registry in memory and writes it out over these files, so EndWineServer
 * belongs before it.
 */
#include "platform/WinePrefix.h"

#include "platform/Drives.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace host {

namespace {

// System calls get their names through EncodeText, so a name that is not valid UTF-8 still reaches
// the file system with its exact bytes.
QByteArray bytes(const QString& text) {
    return EncodeText(text);
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isFolder(const QString& path) {
    // stat follows links, so a link to a folder counts as a folder here, whereas isRegularFile
    // uses lstat and does not accept a link.
    struct stat st;
    return ::stat(bytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const QString& path) {
    struct stat st;
    return ::lstat(bytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The prefix whose drive_c holds the folder `path` (a host path) directly.
QString prefixAbove(const QString& path) {
    // For "/home/u/.wine/drive_c/windows" the first cut leaves "/home/u/.wine/drive_c" and the
    // second "/home/u/.wine". cleanPath drops a trailing slash first, which would otherwise shift
    // both cuts by one level.
    const QString folder = QDir::cleanPath(path);
    const qsizetype cut = folder.lastIndexOf(u'/');
    if (cut <= 0)
        return {};
    const QString driveC = folder.left(cut);
    const qsizetype up = driveC.lastIndexOf(u'/');
    if (up < 0 || driveC.mid(up + 1) != QLatin1String("drive_c"))
        return {};
    // With "/drive_c/windows" the second slash is at position 0, and the prefix is the root itself
    // rather than an empty string.
    const QString prefix = up > 0 ? driveC.left(up) : QStringLiteral("/");
    // A folder named drive_c alone proves nothing; the parent must also hold a registry file or
    // the drive links of a prefix.
    if (isRegularFile(prefix + QStringLiteral("/system.reg")) ||
        isFolder(prefix + QStringLiteral("/dosdevices")))
        return prefix;
    return {};
}

// Reads all of an open file; false (errno set) when a read fails.
bool readAll(int fd, QByteArray& out) {
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any data came is no failure, so the read is
        // simply made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, n);
    }
}

bool writeAll(int fd, const QByteArray& data) {
    // write may take only part of the data, so the loop goes on behind what was accepted. A result
    // of 0 ends it as a failure rather than looping forever.
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The fresh name a file is written under before it is renamed over `name`.
QByteArray temporaryName(const QString& name) {
    // For system.reg and process 4242 this gives ".vdl-system.reg-4242.tmp". The start and the end
    // must stay in step with isOurTemporary, or leftovers are no longer recognized.
    return ".vdl-" + bytes(name) + '-' + QByteArray::number(::getpid()) + ".tmp";
}

bool isOurTemporary(const QByteArray& name) {
    // The process id is not looked at, so the leftovers of earlier runs match too.
    return name.startsWith(".vdl-") && name.endsWith(".tmp");
}

// Writes `data` into the folder `dirFd` under a fresh name made exclusively
// (never through a link), gives it `mode`, the owner (when `uid` is not -1)
// and the time `mtime`, flushes it and renames it over `name`. 0, or the
// errno of the failure; nothing is left behind then.
int replaceFile(int dirFd, const QString& name, const QByteArray& data, mode_t mode, uid_t uid,
                gid_t gid, const struct timespec& mtime) {
    // The temporary file lies in the same folder as its target, which keeps the rename within one
    // file system and therefore atomic.
    const QByteArray temp = temporaryName(name);
    ::unlinkat(dirFd, temp.constData(), 0); // a run of this process id that died
    // The file starts with mode 0600 whatever the final mode is, so nobody else can open it while
    // it is being filled.
    UniqueFd fd(::openat(dirFd, temp.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return errno;
    int error = 0;
    // The access time is left alone; only the modification time is set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    // The order matters: writing would change the modification time, so the times come last, and a
    // change of owner can clear mode bits, so the mode follows the owner. The data is flushed
    // before the rename, so that the name does not come to stand for contents that never reached
    // the disk.
    if (!writeAll(fd.get(), data))
        error = errno ? errno : EIO;
    else if (uid != static_cast<uid_t>(-1) && ::fchown(fd.get(), uid, gid) != 0)
        error = errno;
    else if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0 ||
             ::futimens(fd.get(), times) != 0)
        error = errno;
    // The close runs even after a failure, but its error counts only when there was no earlier
    // one, so the first cause is reported.
    const int closing = fd.close() ? 0 : errno;
    if (error == 0)
        error = closing;
    if (error == 0 && ::renameat(dirFd, temp.constData(), dirFd, bytes(name).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(dirFd, temp.constData(), 0);
        return error;
    }
    ::fsync(dirFd);
    return 0;
}

// Device 2051 and inode 131074 give "server-803-20002". stat follows links, so a prefix reached
// through a link gives the same name as the prefix itself. An empty result means the prefix cannot
// be examined.
QString serverFolderName(const QString& prefix) {
    struct stat st;
    if (::stat(bytes(prefix).constData(), &st) != 0)
        return {};
    // Wine prints both numbers in hexadecimal as unsigned long, which holds
    // them whole on this host.
    return QStringLiteral("server-%1-%2")
        .arg(static_cast<qulonglong>(st.st_dev), 0, 16)
        .arg(static_cast<qulonglong>(st.st_ino), 0, 16);
}

// The process holding the write lock on a server's lock file: its id (0 when
// the lock does not tell), nothing when no process holds it.
std::optional<qint64> lockHolder(const QString& lockFile) {
    UniqueFd fd(::open(bytes(lockFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return std::nullopt;
    // F_GETLK takes no lock. It asks whether a write lock on the first byte could be had, and the
    // kernel either answers F_UNLCK or fills in the lock that stands in the way, with its process
    // id.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd.get(), F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return std::nullopt;
    return static_cast<qint64>(lock.l_pid);
}

// The folders where a server of the prefix keeps its lock file.
QStringList serverFolders(const QString& prefix, const QString& name) {
    QStringList folders;
    // The usual place comes first and is listed even when the prefix has no "wineserver" file.
    folders << QStringLiteral("/tmp/.wine-%1/").arg(::getuid()) + name;
    // Debian's Wine makes the folder that holds the server folder with
    // mkdtemp in $TMPDIR (else /tmp) and names it in the prefix's file
    // "wineserver".
    UniqueFd fd(::open(bytes(prefix + QStringLiteral("/wineserver")).constData(),
                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    QByteArray content;
    if (fd.valid() && readAll(fd.get(), content)) {
        const QString folder = QString::fromLatin1(content.trimmed());
        // The file's content becomes part of a path, so it has to be a single plain name: the
        // pattern admits no slash, and "." and "..", which it would admit, are refused separately.
        static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
        if (valid.match(folder).hasMatch() && folder != QLatin1String(".") &&
            folder != QLatin1String("..")) {
            QStringList bases;
            const QString tmp = QFile::decodeName(qgetenv("TMPDIR"));
            if (!tmp.isEmpty())
                bases << QDir::cleanPath(tmp);
            bases << QStringLiteral("/tmp");
            // With TMPDIR set to /tmp the same folder would otherwise be searched twice.
            bases.removeDuplicates();
            for (const QString& base : bases)
                folders << base + QLatin1Char('/') + folder + QLatin1Char('/') + name;
        }
    }
    return folders;
}

// A wineserver process whose working folder is a server folder of that
// name: a server started under another TMPDIR than the ones looked at.
std::optional<WineServer> serverProcess(const QString& name) {
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return std::nullopt;
    std::optional<WineServer> found;
    while (dirent* e = ::readdir(proc)) {
        const QByteArray id(e->d_name);
        bool number = false;
        // Entries of /proc that are no processes, such as "self" or "meminfo", fail the conversion
        // and are skipped.
        const qint64 pid = id.toLongLong(&number);
        if (!number || pid <= 0)
            continue;
        char target[4096];
        // readlink adds no terminating null, so the length it returns is what bounds the text.
        // Processes whose link may not be read, or that have just ended, are passed over.
        const ssize_t n =
            ::readlink(("/proc/" + id + "/cwd").constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const QString cwd = DecodeText(target, n);
        // Only the last part of the path is compared, since the folder above it is the unknown
        // here.
        if (cwd.mid(cwd.lastIndexOf(u'/') + 1) != name)
            continue;
        UniqueFd comm(::open(("/proc/" + id + "/comm").constData(), O_RDONLY | O_CLOEXEC));
        QByteArray command;
        // The working folder alone is not enough: a shell standing in the server folder would
        // match as well. The command name is tested by its start because the kernel ends it with a
        // newline.
        if (!comm.valid() || !readAll(comm.get(), command) || !command.startsWith("wineserver"))
            continue;
        found = WineServer{pid, cwd};
        break;
    }
    ::closedir(proc);
    return found;
}

} // namespace

QString WineRegistryFolderName() {
    return QStringLiteral("WineRegistry");
}

// RefreshRegistrySnapshot reads and clears away by this list, and InstallRegistryFile accepts no
// other name, so a name added here takes part in both directions.
QStringList WineRegistryFileNames() {
    return {QStringLiteral("system.reg"), QStringLiteral("user.reg"),
            QStringLiteral("userdef.reg")};
}

QString WinePrefixOfWindowsFolder(const QString& dosWindowsFolder) {
    // A folder with no host path, or one that is not there, gives an empty result, the same as a
    // folder outside a prefix.
    const std::optional<QString> hostPath = HostPath(dosWindowsFolder);
    if (!hostPath || !isFolder(*hostPath))
        return {};
    // As the drive map gives it, then with every link resolved (a drive_c
    // that is a link to elsewhere).
    QString prefix = prefixAbove(*hostPath);
    if (prefix.isEmpty()) {
        // The path as given goes first, so that a prefix reached through links keeps the name the
        // drive map uses; the resolved path is only the second try.
        const QString canonical = QFileInfo(*hostPath).canonicalFilePath();
        if (!canonical.isEmpty())
            prefix = prefixAbove(canonical);
    }
    return prefix;
}

// The lock files are asked first, and all of /proc is searched only when none of them is held. A
// server found by its lock can carry the process id 0, so callers must test the optional and not
// the id. A prefix that cannot be examined counts as having no server.
std::optional<WineServer> RunningWineServer(const QString& prefix) {
    const QString name = serverFolderName(prefix);
    if (name.isEmpty())
        return std::nullopt;
    for (const QString& folder : serverFolders(prefix, name)) {
        if (const std::optional<qint64> pid = lockHolder(folder + QStringLiteral("/lock")))
            return WineServer{*pid, folder};
    }
    return serverProcess(name);
}

bool EndWineServer(const QString& prefix, QString& message) {
    const std::optional<WineServer> server = RunningWineServer(prefix);
    // With no server running this succeeds even where the wineserver program is not installed.
    if (!server)
        return true;
    const QString wineserver = FindProgram(QStringLiteral("wineserver"));
    if (wineserver.isEmpty()) {
        message = QStringLiteral("The programs of the Wine prefix %1 cannot be ended: the program "
                                 "wineserver was not found. End them and try again.")
                      .arg(prefix);
        return false;
    }
    ProcessOptions options;
    options.discardOutput = true;
    options.environment = {{QStringLiteral("WINEPREFIX"), prefix},
                           {QStringLiteral("WINEDEBUG"), QStringLiteral("-all")}};
    // Debian's Wine finds the server folder below $TMPDIR: the one the
    // server was started under.
    const QString serverParent = QFileInfo(server->folder).path();
    // A server folder "/var/tmp/wine-Ab12/server-803-20002" gives TMPDIR "/var/tmp". Under the
    // usual "/tmp/.wine-1000" the name begins with a dot, the test fails and TMPDIR stays unset
    // here.
    if (QFileInfo(serverParent).fileName().startsWith(QLatin1String("wine-")))
        options.environment.emplace_back(QStringLiteral("TMPDIR"), QFileInfo(serverParent).path());
    options.timeLimitMs = 30000;
    // First -k tells the server to end its programs, then -w waits until it is gone. Neither
    // result is used: success is judged below by whether a server can still be found.
    RunProcess(wineserver, {QStringLiteral("-k")}, options);
    options.timeLimitMs = 60000;
    RunProcess(wineserver, {QStringLiteral("-w")}, options);
    // The lock goes with the server's process.
    std::optional<WineServer> still = RunningWineServer(prefix);
    // Allows up to 50 waits of 100 ms, about five seconds, for a server that is still on its way
    // out.
    for (int i = 0; i < 50 && still; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        still = RunningWineServer(prefix);
    }
    if (still) {
        message = QStringLiteral("The programs of the Wine prefix %1 could not be ended: its "
                                 "wineserver (process %2) still runs. End them and try again.")
                      .arg(prefix)
                      .arg(still->pid);
        return false;
    }
    return true;
}

RegistrySnapshot RefreshRegistrySnapshot(const QString& prefix, const QString& windowsHostFolder) {
    RegistrySnapshot result;
    const QString snapshotPath =
        QDir::cleanPath(windowsHostFolder) + QLatin1Char('/') + WineRegistryFolderName();
    // The files are opened relative to this descriptor, so they all come from the same folder even
    // if its path is renamed meanwhile.
    UniqueFd prefixFd(::open(bytes(prefix).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!prefixFd.valid()) {
        result.Problems.emplace_back(
            QStringLiteral("The folder of the Wine prefix cannot be read (%1)")
                .arg(errorText(errno)),
            prefix);
        return result;
    }
    struct Source {
        QString name;
        QByteArray data;
        struct stat st;
    };
    // Everything is read into memory before the snapshot folder is touched, so a file that cannot
    // be read does not disturb its older snapshot.
    std::vector<Source> sources;
    QStringList unreadable;
    for (const QString& name : WineRegistryFileNames()) {
        const QString path = prefix + QLatin1Char('/') + name;
        UniqueFd fd(::openat(prefixFd.get(), bytes(name).constData(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        // A registry file that does not exist is no problem to report; it just stays out of
        // Present.
        if (!fd.valid() && errno == ENOENT)
            continue;
        // Entered before the file is known to be readable: the clearing below deletes the
        // snapshots of names not in Present, and an unreadable file must not lose its last good
        // copy.
        result.Present << name;
        Source s{name, {}, {}};
        QString why;
        // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a pipe of that name from
        // blocking the open. The type is checked on the open descriptor, so it belongs to the very
        // file that is read.
        if (!fd.valid())
            why = errno == ELOOP ? QStringLiteral("it is a symbolic link") : errorText(errno);
        else if (::fstat(fd.get(), &s.st) != 0)
            why = errorText(errno);
        else if (!S_ISREG(s.st.st_mode))
            why = QStringLiteral("it is no regular file");
        else if (!readAll(fd.get(), s.data))
            why = errorText(errno);
        if (!why.isEmpty()) {
            unreadable << name;
            result.Problems.emplace_back(
                QStringLiteral("Registry file not copied, it cannot be read (%1)").arg(why), path);
            continue;
        }
        sources.push_back(std::move(s));
    }
    // A prefix without registry files ends here, before a snapshot folder is made or an existing
    // one is cleared.
    if (result.Present.isEmpty())
        return result;

    const QByteArray folderName = bytes(WineRegistryFolderName());
    UniqueFd windowsFd(
        ::open(bytes(windowsHostFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = windowsFd.valid() ? 0 : errno;
    // A folder that is already there is the normal case. Whether it really is a folder shows only
    // when it is opened below.
    if (error == 0 && ::mkdirat(windowsFd.get(), folderName.constData(), 0700) != 0 &&
        errno != EEXIST)
        error = errno;
    UniqueFd snapshotFd;
    if (error == 0) {
        snapshotFd.reset(::openat(windowsFd.get(), folderName.constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!snapshotFd.valid())
            error = errno == ENOTDIR || errno == ELOOP ? ENOTDIR : errno;
    }
    if (error != 0) {
        for (const Source& s : sources)
            result.Problems.emplace_back(
                QStringLiteral("Registry file not copied, its snapshot folder cannot be written "
                               "(%1)")
                    .arg(errorText(error)),
                snapshotPath + QLatin1Char('/') + s.name);
        return result;
    }

    // What a run that died left behind, and the files of registry files
    // that the prefix no longer has.
    if (DIR* dir = ::fdopendir(::dup(snapshotFd.get()))) {
        // Names are gathered first and deleted after the listing is closed, since deleting during
        // readdir can affect what it returns. The listing works on a duplicate descriptor because
        // closedir closes the one it was given, and snapshotFd is still needed.
        std::vector<QByteArray> stale;
        while (dirent* e = ::readdir(dir)) {
            const QByteArray entry(e->d_name);
            if (isOurTemporary(entry))
                stale.push_back(entry);
        }
        ::closedir(dir);
        for (const QByteArray& entry : stale)
            ::unlinkat(snapshotFd.get(), entry.constData(), 0);
    }
    for (const QString& name : WineRegistryFileNames()) {
        struct stat st;
        // A folder of that name is left alone, as unlinkat without AT_REMOVEDIR cannot remove it.
        if (!result.Present.contains(name) &&
            ::fstatat(snapshotFd.get(), bytes(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode))
            ::unlinkat(snapshotFd.get(), bytes(name).constData(), 0);
    }

    for (const Source& s : sources) {
        struct stat st;
        // Equal size and equal time to the nanosecond count as unchanged, without comparing
        // contents. This works because replaceFile gave the snapshot the modification time of its
        // source.
        const bool same =
            ::fstatat(snapshotFd.get(), bytes(s.name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_size == s.st.st_size &&
            st.st_mtim.tv_sec == s.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == s.st.st_mtim.tv_nsec;
        if (same)
            continue;
        // Snapshots are private to the user who runs this, whatever mode the source had, and the
        // uid of -1 leaves the owner as created.
        const int failed = replaceFile(snapshotFd.get(), s.name, s.data, 0600,
                                       static_cast<uid_t>(-1), 0, s.st.st_mtim);
        if (failed != 0) {
            result.Problems.emplace_back(
                QStringLiteral("Registry file not copied, its snapshot cannot be written (%1)")
                    .arg(errorText(failed)),
                snapshotPath + QLatin1Char('/') + s.name);
            // One failed file does not keep the others from being copied.
            continue;
        }
        // Files already up to date do not appear here, so an empty Copied with no Problems means
        // there was nothing to do.
        result.Copied << s.name;
    }
    return result;
}

bool InstallRegistryFile(const QString& prefix, const QString& windowsHostFolder,
                         const QString& name, qint64 expectedSize, QString& error) {
    // Checked before the name is used in a path, so nothing but the listed files can be read or
    // replaced.
    if (!WineRegistryFileNames().contains(name)) {
        error = QStringLiteral("no registry file of Wine");
        return false;
    }
    // A failed open is carried down this chain as -1, so the one test of source below covers all
    // three steps.
    UniqueFd windowsFd(
        ::open(bytes(windowsHostFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd snapshotFd(windowsFd.valid()
                            ? ::openat(windowsFd.get(), bytes(WineRegistryFolderName()).constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : -1);
    UniqueFd source(snapshotFd.valid() ? ::openat(snapshotFd.get(), bytes(name).constData(),
                                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)
                                       : -1);
    struct stat st;
    QByteArray data;
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !readAll(source.get(), data)) {
        error = QStringLiteral("the restored file cannot be read (%1)")
                    .arg(errno ? errorText(errno) : QStringLiteral("no regular file"));
        return false;
    }
    // A negative expected size means that the size is not known and is not checked.
    if (expectedSize >= 0 && data.size() != expectedSize) {
        error = QStringLiteral("the restored file is not the one the copy holds");
        return false;
    }
    // This also refuses an empty file, which would pass the size check when 0 was expected.
    if (!data.startsWith("WINE REGISTRY Version 2")) {
        error = QStringLiteral("the restored file is no registry file of Wine");
        return false;
    }
    UniqueFd prefixFd(::open(bytes(prefix).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!prefixFd.valid()) {
        error = QStringLiteral("the folder of the Wine prefix cannot be opened (%1)")
                    .arg(errorText(errno));
        return false;
    }
    // These values hold for a file the prefix does not have yet: private, and with the owner left
    // as created.
    mode_t mode = 0600;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    struct stat old;
    struct stat folder;
    const bool root = ::geteuid() == 0;
    if (::fstatat(prefixFd.get(), bytes(name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
        UniqueFd current(::openat(prefixFd.get(), bytes(name).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        QByteArray installed;
        // When the same contents are already installed, the file is left untouched with its own
        // time and mode. A current file that cannot be read is not taken as equal and gets
        // replaced.
        if (current.valid() && readAll(current.get(), installed) && installed == data)
            return true;
        // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
        mode = old.st_mode & 07777;
        // The rename puts a new file in place, which would belong to root. Only root may give
        // files away, so for other users the owner is not touched.
        if (root) {
            uid = old.st_uid;
            gid = old.st_gid;
        }
    } else if (root && ::fstat(prefixFd.get(), &folder) == 0) {
        // Wine refuses a prefix whose files belong to another user.
        uid = folder.st_uid;
        gid = folder.st_gid;
    }
    // The installed file takes the snapshot's modification time, so the next
    // RefreshRegistrySnapshot finds both alike and does not copy it again. If the name was a link,
    // the rename replaces the link and not its target.
    const int failed = replaceFile(prefixFd.get(), name, data, mode, uid, gid, st.st_mtim);
    if (failed != 0) {
        error =
            QStringLiteral("it cannot be written into the Wine prefix (%1)").arg(errorText(failed));
        return false;
    }
    return true;
}

} // namespace host
