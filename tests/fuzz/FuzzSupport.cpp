/*
 * Gives the fuzz targets a private drive in a temporary host folder, plain file access, and
 * helpers for inputs and reports. The first Drive::get() builds the drive's root and, beside it, a
 * prefix whose link maps that root as M:. A target then calls reset() for each input, fills the
 * drive with write(), and passes dos() paths to the code under test, while host() names the same
 * files for direct checks. A failed system call while making, emptying or filling the drive aborts
 * the process.
 */
#include "FuzzSupport.h"

#include "platform/Drives.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

void fail(const char* file, int line, const char* what, const QString& detail) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n  %s\n", file, line, what,
                 detail.toUtf8().constData());
    std::fflush(stderr);
    // abort() skips the atexit handlers, so removeRoot() does not run here; the folder stays until
    // removeStaleRoots() of a later run finds its process gone.
    std::abort();
}

namespace {

// Targets write, sync and rename files for every input: a folder in memory
// keeps that fast. VDL_FUZZ_TMP chooses another place.
QByteArray tempBase() {
    QByteArray base = qgetenv("VDL_FUZZ_TMP");
    // A place named by the variable is taken unchecked; /dev/shm counts only when writable, then
    // come TMPDIR and /tmp.
    if (base.isEmpty() && ::access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    if (base.isEmpty())
        base = qgetenv("TMPDIR");
    return base.isEmpty() ? QByteArray("/tmp") : base;
}

// Removes the folders of runs that ended without cleaning up (a crash ends
// the process at once); their names carry the process id.
void removeStaleRoots(const QByteArray& base) {
    const QDir dir(QFile::decodeName(base));
    for (const QString& name : dir.entryList({QStringLiteral("vdl-fuzz-*")}, QDir::Dirs)) {
        const QStringList parts = name.split(u'-');
        bool ok = false;
        // "vdl-fuzz-812-Ab3dEf" splits into four parts with the process id, 812, third; a name of
        // any other shape is left alone.
        const qint64 pid = parts.size() == 4 ? parts[2].toLongLong(&ok) : 0;
        // Signal 0 only asks whether the process exists. ESRCH alone proves it gone: EPERM means
        // it runs under another user, and its folder must stay.
        if (ok && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            QDir(dir.filePath(name)).removeRecursively();
    }
}

QString makeRoot() {
    const QByteArray base = tempBase();
    removeStaleRoots(base);
    QByteArray pattern = base + "/vdl-fuzz-" + QByteArray::number(::getpid()) + "-XXXXXX";
    // mkdtemp writes the final name over the X's in the array's own buffer, so `pattern` holds the
    // real path afterwards.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return QFile::decodeName(pattern);
}

QString& rootForCleanup() {
    static QString root;
    return root;
}

void removeRoot() {
    if (!rootForCleanup().isEmpty())
        QDir(rootForCleanup()).removeRecursively();
}

// Removes everything inside the open folder `dirFd`, without following
// links. Plain system calls: the targets empty the drive for every input,
// and listing it through QDir costs more than the code under test.
void removeContents(int dirFd) {
    // closedir() also closes the descriptor it was given, so the listing gets a duplicate and
    // `dirFd` stays usable for the caller. Both share one read position: pass a freshly opened
    // folder, or the listing starts where the last one ended.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        std::perror("fdopendir");
        std::abort();
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (::unlinkat(dirFd, name, 0) == 0)
            continue;
        // A folder (EISDIR), or a folder whose mode keeps us out.
        ::fchmodat(dirFd, name, 0700, 0);
        // O_NOFOLLOW keeps the descent inside the drive: a link is not entered, and the removal
        // below deals with the entry itself.
        const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            removeContents(sub);
            ::close(sub);
        }
        if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && ::unlinkat(dirFd, name, 0) != 0) {
            std::fprintf(stderr, "cannot remove %s: %s\n", name, std::strerror(errno));
            std::abort();
        }
    }
    ::closedir(dir);
}

} // namespace

Drive& Drive::get() {
    static Drive drive;
    return drive;
}

Drive::Drive() {
    const QString base = makeRoot();
    // This call must come before atexit(): handlers and static destructors run in reverse order,
    // so the string built here is still alive when removeRoot() reads it.
    rootForCleanup() = base;
    std::atexit(removeRoot);
    root_ = base + QStringLiteral("/drive");
    QDir().mkpath(root_);
    QDir().mkpath(base + QStringLiteral("/prefix/dosdevices"));
    const QByteArray link = QFile::encodeName(base + QStringLiteral("/prefix/dosdevices/m:"));
    if (::symlink(QFile::encodeName(root_).constData(), link.constData()) != 0) {
        std::perror("symlink");
        std::abort();
    }
    host::DriveMap::current().load(prefix());
    // The program's own folder (searched for programs, home of its log) is
    // a folder of the drive that does not exist, not the build folder.
    host::SetProgramFolder(dos(QStringLiteral("bin\\")));
}

QString Drive::prefix() const {
    return QFileInfo(root_).path() + QStringLiteral("/prefix");
}

// Only the contents go. The root folder itself stays, so the prefix's link to it remains valid for
// the next input.
void Drive::reset() {
    const QByteArray root = QFile::encodeName(root_);
    const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("open drive root");
        std::abort();
    }
    removeContents(fd);
    ::close(fd);
}

QString Drive::host(const QString& relative) const {
    QString r = relative;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (r.startsWith(QLatin1Char('/')))
        r.remove(0, 1);
    return r.isEmpty() ? root_ : root_ + QLatin1Char('/') + r;
}

// A trailing separator is kept: "cab/" gives "M:\cab\", and an empty path gives "M:\".
QString Drive::dos(const QString& relative) const {
    QString r = relative;
    r.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (r.startsWith(QLatin1Char('\\')))
        r.remove(0, 1);
    return QStringLiteral("M:\\") + r;
}

void Drive::write(const QString& relative, const QByteArray& content) {
    const QString path = host(relative);
    // The folder is made only after a first failure, which saves the path check when it already
    // exists; a second failure is final.
    if (!writeHostFile(path, content)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!writeHostFile(path, content)) {
            std::fprintf(stderr, "cannot write %s\n", QFile::encodeName(path).constData());
            std::abort();
        }
    }
}

QByteArray Drive::read(const QString& relative, bool* exists) const {
    return readHostFile(host(relative), exists);
}

// An existing file is cut to nothing first, so a false result can leave a partial file. Empty
// content skips the loop and still makes an empty file.
bool writeHostFile(const QString& path, const QByteArray& content) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char* p = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= n;
    }
    ::close(fd);
    return left == 0;
}

QByteArray readHostFile(const QString& path, bool* exists) {
    QByteArray content;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // `exists` tells only whether the file could be opened; a read error later ends the loop and
    // returns the bytes read so far.
    if (exists)
        *exists = fd >= 0;
    if (fd < 0)
        return content;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, n);
    }
    ::close(fd);
    return content;
}

QString firstDifference(const QStringList& a, const QStringList& b) {
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    const auto around = [i](const QStringList& lines) {
        QStringList shown;
        for (qsizetype j = std::max<qsizetype>(0, i - 2); j < std::min(lines.size(), i + 3); ++j)
            shown << (j == i ? QStringLiteral("> ") : QStringLiteral("  ")) + lines.at(j);
        return shown.join(u'\n');
    };
    // The two texts go in through one arg() call, so a "%1" inside a reported line is not taken
    // for a place marker.
    return QStringLiteral("line %1 of %2 / %3:\n%4\n----\n%5")
        .arg(i + 1)
        .arg(a.size())
        .arg(b.size())
        .arg(around(a), around(b));
}

// With "\n" and 4 parts, "a\nb\nc\nd\ne" gives a, b, c and "d\ne". The result has at least one
// part, even for empty input, so callers that need more must check the count.
QList<QByteArray> splitInput(const std::uint8_t* data, std::size_t size,
                             const QByteArray& separator, int maxParts) {
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<QByteArray> parts;
    qsizetype start = 0;
    while (parts.size() + 1 < maxParts) {
        const qsizetype at = all.indexOf(separator, start);
        if (at < 0)
            break;
        parts << all.mid(start, at - start);
        start = at + separator.size();
    }
    parts << all.mid(start);
    return parts;
}

} // namespace fuzz
