#pragma once
// A process that holds a Wine prefix's server lock as a running wineserver
// holds it, where Wine keeps it (/tmp/.wine-<uid>/server-<dev>-<ino>/lock),
// so that tests see a running server without running Wine. The process and
// the server folder end with the object.

#include <QDir>
#include <QFile>
#include <QString>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class WineServerLock {
public:
    explicit WineServerLock(const QString& prefix) {
        struct stat st {};
        ::stat(QFile::encodeName(prefix).constData(), &st);
        folder_ = QStringLiteral("/tmp/.wine-%1/server-%2-%3")
                      .arg(::getuid())
                      .arg(static_cast<qulonglong>(st.st_dev), 0, 16)
                      .arg(static_cast<qulonglong>(st.st_ino), 0, 16);
        QDir().mkpath(folder_);
        ::chmod(QFile::encodeName(folder_).constData(), 0700);
        const QByteArray path = QFile::encodeName(folder_ + QStringLiteral("/lock"));
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            ::fcntl(fd, F_SETLK, &lock);
            static_cast<void>(::write(ready[1], "x", 1));
            for (;;)
                ::pause();
        }
        char c = 0;
        ::close(ready[1]);
        static_cast<void>(::read(ready[0], &c, 1));
        ::close(ready[0]);
    }
    ~WineServerLock() {
        end();
        QDir(folder_).removeRecursively();
    }
    WineServerLock(const WineServerLock&) = delete;
    WineServerLock& operator=(const WineServerLock&) = delete;

    // Ends the holding process: the lock is free.
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

private:
    QString folder_;
    pid_t pid_ = -1;
};

} // namespace testsupport
