#include "FuzzSupport.h"

#include "platform/Drives.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

void fail(const char* file, int line, const char* what, const QString& detail) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n  %s\n", file, line, what,
                 detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

namespace {

// Targets write, sync and rename files for every input: a folder in memory
// keeps that fast. VDL_FUZZ_TMP chooses another place.
QByteArray tempBase() {
    QByteArray base = qgetenv("VDL_FUZZ_TMP");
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
        const qint64 pid = parts.size() == 4 ? parts[2].toLongLong(&ok) : 0;
        if (ok && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            QDir(dir.filePath(name)).removeRecursively();
    }
}

QString makeRoot() {
    const QByteArray base = tempBase();
    removeStaleRoots(base);
    QByteArray pattern = base + "/vdl-fuzz-" + QByteArray::number(::getpid()) + "-XXXXXX";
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

} // namespace

Drive& Drive::get() {
    static Drive drive;
    return drive;
}

Drive::Drive() {
    const QString base = makeRoot();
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
}

QString Drive::prefix() const {
    return QFileInfo(root_).path() + QStringLiteral("/prefix");
}

void Drive::reset() {
    QDir dir(root_);
    dir.removeRecursively();
    QDir().mkpath(root_);
}

QString Drive::host(const QString& relative) const {
    QString r = relative;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (r.startsWith(QLatin1Char('/')))
        r.remove(0, 1);
    return r.isEmpty() ? root_ : root_ + QLatin1Char('/') + r;
}

QString Drive::dos(const QString& relative) const {
    QString r = relative;
    r.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (r.startsWith(QLatin1Char('\\')))
        r.remove(0, 1);
    return QStringLiteral("M:\\") + r;
}

void Drive::write(const QString& relative, const QByteArray& content) {
    const QString path = host(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", QFile::encodeName(path).constData());
        std::abort();
    }
}

QByteArray Drive::read(const QString& relative, bool* exists) const {
    QFile f(host(relative));
    const bool open = f.open(QIODevice::ReadOnly);
    if (exists)
        *exists = open;
    return open ? f.readAll() : QByteArray();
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
    return QStringLiteral("line %1 of %2 / %3:\n%4\n----\n%5")
        .arg(i + 1)
        .arg(a.size())
        .arg(b.size())
        .arg(around(a), around(b));
}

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
