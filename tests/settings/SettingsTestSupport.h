#pragma once
// Helpers of the settings tests: environment variables and the program's
// folder set for one test, stand-in programs in a folder that is the whole
// PATH, and file contents as lines.

#include "platform/Files.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace settingstest {

// Sets an environment variable (nothing: unsets it) until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name))
            previous_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (previous_)
            qputenv(name_, *previous_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

class ScopedProgramFolder {
public:
    explicit ScopedProgramFolder(const QString& dosFolder) : previous_(host::ProgramFolder()) {
        host::SetProgramFolder(dosFolder);
    }
    ~ScopedProgramFolder() { host::SetProgramFolder(previous_); }
    ScopedProgramFolder(const ScopedProgramFolder&) = delete;
    ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

private:
    QString previous_;
};

// A folder of stand-in programs that is the only folder on PATH.
class OnlyPath {
public:
    OnlyPath() : env_("PATH", QFile::encodeName(dir_.path())) {}
    QString folder() const { return dir_.path(); }
    // Writes an executable shell script; it must call programs by full path.
    QString add(const QString& name, const QByteArray& body) const {
        const QString path = dir_.path() + u'/' + name;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write("#!/bin/sh\n" + body);
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ExeOwner);
        }
        return path;
    }

private:
    QTemporaryDir dir_;
    ScopedEnv env_;
};

inline QByteArray crlf(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

inline QStringList linesOf(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace settingstest
