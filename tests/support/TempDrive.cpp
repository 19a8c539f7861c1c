/*
 * Gives tests a drive letter of their own by building a small prefix with dosdevices links and
 * loading it into the shared drive map, and puts scripts in front of the real tools on PATH. Both
 * classes change state of the whole process and restore it in their destructors, so nested objects
 * must end in reverse order.
 */
#include "support/TempDrive.h"

#include "platform/Drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace testsupport {

TempDrive::TempDrive(QChar letter) : letter_(letter.toUpper()) {
    // Saved before load() replaces it; the destructor loads it again.
    previousPrefix_ = host::DriveMap::current().prefix();
    QDir root(dir_.path());
    root.mkpath(QStringLiteral("prefix/dosdevices"));
    root.mkpath(QStringLiteral("drive"));
    const QString devices = dir_.path() + QStringLiteral("/prefix/dosdevices/");
    // The link name is lower case: for the letter X it is "x:", while dosRoot() gives "X:\".
    const QByteArray link = QFile::encodeName(devices + letter_.toLower() + QLatin1Char(':'));
    const QByteArray target = QFile::encodeName(dir_.path() + QStringLiteral("/drive"));
    EXPECT_EQ(::symlink(target.constData(), link.constData()), 0);
    // z: leads to the root, so host paths outside the test drive have a DOS form too.
    EXPECT_EQ(::symlink("/", QFile::encodeName(devices + QStringLiteral("z:")).constData()), 0);
    // Comes last, when the links it is to find are in place.
    host::DriveMap::current().load(prefix());
}

TempDrive::~TempDrive() {
    host::DriveMap::current().load(previousPrefix_);
}

QString TempDrive::hostRoot() const {
    return dir_.path() + QStringLiteral("/drive");
}

QString TempDrive::dosRoot() const {
    return QString(letter_) + QStringLiteral(":\\");
}

QString TempDrive::prefix() const {
    return dir_.path() + QStringLiteral("/prefix");
}

// "\a\b.txt" becomes "/a/b.txt", loses its leading slash and is joined to hostRoot(). An empty
// path, or one of slashes only, gives the root without a slash at its end.
QString TempDrive::host(const QString& relative) const {
    QString r = relative;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (r.startsWith(QLatin1Char('/')))
        r.remove(0, 1);
    return r.isEmpty() ? hostRoot() : hostRoot() + QLatin1Char('/') + r;
}

// The reverse direction: "/a/b.txt" gives "X:\a\b.txt" for the letter X, and an empty path gives
// "X:\".
QString TempDrive::dos(const QString& relative) const {
    QString r = relative;
    r.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (r.startsWith(QLatin1Char('\\')))
        r.remove(0, 1);
    return dosRoot() + r;
}

void TempDrive::write(const QString& relative, const QByteArray& content) const {
    const QString path = host(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

QByteArray TempDrive::read(const QString& relative) const {
    QFile f(host(relative));
    // A missing file reads as empty, so a test that must tell the two apart has to check for
    // existence.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TempDrive::mkdir(const QString& relative) const {
    QDir().mkpath(host(relative));
}

StandInPath::StandInPath() {
    previousPath_ = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + previousPath_);
}

StandInPath::~StandInPath() {
    qputenv("PATH", previousPath_);
}

QString StandInPath::addScript(const QString& name, const QByteArray& body) const {
    const QString path = dir_.path() + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write("#!/bin/sh\n");
        f.write(body);
        // Closed before it is made executable, since Linux refuses to run a file that is still
        // open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                         QFileDevice::ExeOther);
    }
    return path;
}

} // namespace testsupport
