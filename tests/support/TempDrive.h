#pragma once
// Test fixtures: a temporary folder mapped as a drive letter of a temporary
// prefix, so that tests address their files by DOS paths.

#include "support/QtPrinters.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

class TempDrive {
public:
    // Makes a temporary prefix whose dosdevices map `letter` to a fresh
    // temporary folder (and Z: to "/"), and loads it as the current drive map.
    // The previous map is restored by the destructor.
    explicit TempDrive(QChar letter = QLatin1Char('M'));
    ~TempDrive();
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    QString hostRoot() const;                    // host folder of the drive, without trailing slash
    QString dosRoot() const;                     // "M:\"
    QString prefix() const;                      // host folder of the prefix
    QString host(const QString& relative) const; // host path below the root ('/' or '\')
    QString dos(const QString& relative) const;  // DOS path below the root

    // Creates a file (and its folders) below the root with the given content.
    void write(const QString& relative, const QByteArray& content) const;
    QByteArray read(const QString& relative) const;
    void mkdir(const QString& relative) const;

private:
    QTemporaryDir dir_;
    QChar letter_;
    QString previousPrefix_;
};

// Folder of temporary stand-in programs, put first on PATH while it lives.
class StandInPath {
public:
    StandInPath();
    ~StandInPath();
    StandInPath(const StandInPath&) = delete;
    StandInPath& operator=(const StandInPath&) = delete;

    // Writes an executable shell script `name` into the folder.
    QString addScript(const QString& name, const QByteArray& body) const;
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previousPath_;
};

} // namespace testsupport
