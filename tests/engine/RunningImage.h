#pragma once
// A program image that is running cannot be opened for writing: it stands for
// a file the served system holds open.

#include "platform/Drives.h"
#include "platform/Files.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class RunningImage {
public:
    explicit RunningImage(const QString& hostPath) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const QByteArray path = QFile::encodeName(hostPath);
            ::execl(path.constData(), path.constData(), "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 300 && !host::CannotOpenForWriting(host::DosPath(hostPath)); ++i)
            ::usleep(10000);
    }
    ~RunningImage() { stop(); }
    RunningImage(const RunningImage&) = delete;
    RunningImage& operator=(const RunningImage&) = delete;
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // The content of an image that runs (sleep), to be made executable.
    static QByteArray image() {
        QFile f(QStringLiteral("/bin/sleep"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static void makeExecutable(const QString& hostPath) {
        QFile::setPermissions(hostPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
    }

private:
    pid_t pid_ = -1;
};
