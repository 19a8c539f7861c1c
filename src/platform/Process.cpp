#include "platform/Process.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

bool isExecutableFile(const QString& path) {
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    return ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(p.constData(), X_OK) == 0;
}

// The entry of `folder` named `name` without regard to case, as an
// executable file; empty when there is none.
QString findInFolder(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return {};
    const QString exact = folder + QLatin1Char('/') + name;
    if (isExecutableFile(exact))
        return exact;
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Executable | QDir::Hidden);
    for (const QString& entry : entries) {
        if (SameText(entry, name) && isExecutableFile(folder + QLatin1Char('/') + entry))
            return folder + QLatin1Char('/') + entry;
    }
    return {};
}

QString withoutWindowsEnding(const QString& name) {
    const QString lower = LowerCase(name);
    if (lower.endsWith(QLatin1String(".exe")) || lower.endsWith(QLatin1String(".com")))
        return name.left(name.size() - 4);
    return {};
}

QString hostFolderOfDos(const QString& folder) {
    if (folder.isEmpty())
        return {};
    if (folder.startsWith(QLatin1Char('/')))
        return folder;
    return HostPath(folder).value_or(QString());
}

// The argument vector of a program: its path, then each argument as bytes.
class ArgumentVector {
public:
    ArgumentVector(const QString& program, const QStringList& arguments) {
        bytes_.push_back(EncodeText(program));
        for (const QString& a : arguments)
            bytes_.push_back(EncodeText(a));
        for (QByteArray& b : bytes_)
            pointers_.push_back(b.data());
        pointers_.push_back(nullptr);
    }
    char* const* argv() { return pointers_.data(); }

private:
    std::vector<QByteArray> bytes_;
    std::vector<char*> pointers_;
};

// Starts argv[0] as a child that ends when this process ends: the kernel
// kills it when its parent dies, also when the parent is killed without a
// chance to clean up. Standard input is empty; standard output and error go
// to `outputFd`, or to /dev/null when it is -1. Answers the child's id, or -1
// with `error` set to the errno of the failed start.
// With `ownGroup` the child leads a process group of its own, so that it and
// everything it starts can be signalled together.
pid_t startChild(char* const* argv, char* const* envp, const QByteArray& workFolder, int outputFd,
                 bool ownerOnlyFiles, bool ownGroup, int& error) {
    int reportFds[2]; // the errno of a failed start, from the child
    if (::pipe2(reportFds, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    UniqueFd reportRead(reportFds[0]);
    UniqueFd reportWrite(reportFds[1]);
    const pid_t parent = ::getpid();
    const char* folder = workFolder.isEmpty() ? nullptr : workFolder.constData();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on: other threads of the
        // parent may hold locks that this copy of the process never sees released.
        auto fail = [&](int e) {
            (void)!::write(reportWrite.get(), &e, sizeof e);
            ::_exit(127);
        };
        if (ownGroup && ::setpgid(0, 0) != 0)
            fail(errno);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            fail(errno);
        // The parent may have died before the signal was asked for.
        if (::getppid() != parent)
            ::_exit(127);
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull < 0)
            fail(errno);
        const int out = outputFd >= 0 ? outputFd : devNull;
        if (::dup2(devNull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            fail(errno);
        if (folder && ::chdir(folder) != 0)
            fail(errno);
        if (ownerOnlyFiles)
            ::umask(077);
        ::execve(argv[0], argv, envp);
        fail(errno);
    }
    reportWrite.reset();
    // Set from both sides, so that the group exists before either goes on;
    // once the child has run its program the parent's call fails harmlessly.
    if (pid > 0 && ownGroup)
        ::setpgid(pid, pid);
    if (pid < 0) {
        error = errno;
        return -1;
    }
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(reportRead.get(), &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    reportRead.reset();
    if (n == static_cast<ssize_t>(sizeof childError)) {
        // The child ran into an error before or at exec, and has ended.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = childError;
        return -1;
    }
    return pid;
}

// Ends a program started in its own process group and everything in that
// group: asked to end first (an archiver may remove what it was writing),
// killed when it has not ended after a while. The group is signalled while
// the program is not yet reaped, so its number cannot have gone to another
// group meanwhile. Answers the program's wait status.
template <class Wait> int stopGroup(pid_t pid, Wait&& waitForOutput) {
    ::kill(-pid, SIGTERM);
    ::kill(-pid, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    siginfo_t info{};
    for (;;) {
        info.si_pid = 0;
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((rc == 0 && info.si_pid == pid) || (rc < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        waitForOutput(20);
    }
    // What is left of the group (a child that ignored the request, or the
    // program itself) is killed.
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

QString FindProgram(const QString& name) {
    if (name.isEmpty())
        return {};
    // A path: DOS or host.
    const bool isPath = name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/'));
    if (isPath) {
        const QString hostPath =
            name.startsWith(QLatin1Char('/')) ? name : HostPath(name).value_or(QString());
        if (hostPath.isEmpty())
            return {};
        if (isExecutableFile(hostPath))
            return hostPath;
        const qsizetype slash = hostPath.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash <= 0 ? QStringLiteral("/") : hostPath.left(slash);
        const QString file = hostPath.mid(slash + 1);
        QString found = findInFolder(folder, file);
        const QString bare = withoutWindowsEnding(file);
        if (found.isEmpty() && !bare.isEmpty())
            found = findInFolder(folder, bare);
        return found;
    }
    QStringList folders;
    folders << hostFolderOfDos(ProgramFolder()) << QDir::currentPath();
    const QString path = QFile::decodeName(qgetenv("PATH"));
    for (const QString& folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << folder;
    const QString bare = withoutWindowsEnding(name);
    for (const QString& folder : std::as_const(folders)) {
        QString found = findInFolder(folder, name);
        if (found.isEmpty() && !bare.isEmpty())
            found = findInFolder(folder, bare);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QStringList SplitCommandLine(const QString& commandLine) {
    QStringList args;
    QString current;
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        if (c == QLatin1Char('"')) {
            inArg = true;
            if (quoted && i + 1 < commandLine.size() && commandLine.at(i + 1) == QLatin1Char('"')) {
                current += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args << current;
    return args;
}

QStringList ProcessResult::lastLines(int count) const {
    QStringList lines;
    const QString text = QString::fromLocal8Bit(output);
    QString normalized;
    normalized.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\b')) {
            if (!normalized.isEmpty() && normalized.back() != QLatin1Char('\n') &&
                normalized.back() != QLatin1Char('\r'))
                normalized.chop(1);
        } else {
            normalized += c;
        }
    }
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList all = normalized.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : all) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines;
}

ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options) {
    ProcessResult result;
    ArgumentVector args(program, arguments);
    char* const* argv = args.argv();

    // Environment: ours, with the given variables set or replaced.
    std::vector<QByteArray> envBytes;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const qsizetype eq = entry.indexOf('=');
        const QByteArray key = eq < 0 ? entry : entry.left(eq);
        bool replaced = false;
        for (const auto& [name, value] : options.environment)
            replaced = replaced || key == name.toLocal8Bit();
        if (!replaced)
            envBytes.push_back(entry);
    }
    for (const auto& [name, value] : options.environment)
        envBytes.push_back(name.toLocal8Bit() + '=' + value.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.errorCode = errno;
        return result;
    }
    const UniqueFd outputRead(pipeFds[0]);
    UniqueFd outputWrite(pipeFds[1]);
    QByteArray workFolder;
    if (!options.workFolder.isEmpty()) {
        const QString hostFolder = hostFolderOfDos(options.workFolder);
        if (hostFolder.isEmpty()) {
            result.errorCode = ENOENT;
            return result;
        }
        workFolder = EncodeText(hostFolder);
    }
    const bool stoppable = options.stop != nullptr;
    const pid_t pid =
        startChild(argv, envp.data(), workFolder, options.discardOutput ? -1 : outputWrite.get(),
                   options.ownerOnlyFiles, stoppable, result.errorCode);
    outputWrite.reset();
    if (pid < 0)
        return result;
    result.started = true;

    // Read the output until the program ends. Programs it left running in the
    // background (a Wine server, say) may keep the pipe open long after: once
    // the program itself has ended, only what is already there is read.
    char buffer[65536];
    auto keep = [&](ssize_t n) {
        if (options.onOutput)
            options.onOutput(QByteArray(buffer, n));
        result.output.append(buffer, n);
        if (result.output.size() > 2 * options.outputLimit)
            result.output.remove(0, result.output.size() - options.outputLimit);
    };
    int status = 0;
    bool exited = false;
    bool open = !options.discardOutput;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeLimitMs);
    auto readSome = [&](int waitMs) {
        if (open) {
            struct pollfd pfd = {outputRead.get(), POLLIN, 0};
            const int ready = ::poll(&pfd, 1, waitMs);
            if (ready > 0) {
                const ssize_t n = ::read(outputRead.get(), buffer, sizeof buffer);
                if (n > 0)
                    keep(n);
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    open = false;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 20)));
        }
    };
    while (!exited) {
        if (stoppable && options.stop->load()) {
            status = stopGroup(pid, readSome);
            result.stopped = true;
            exited = true;
            break;
        }
        if (open || options.timeLimitMs > 0 || stoppable)
            readSome(open ? 100 : 10);
        const bool block = !open && options.timeLimitMs <= 0 && !stoppable;
        const pid_t done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (done == pid) {
            exited = true;
        } else if (done < 0 && errno != EINTR) {
            break;
        } else if (options.timeLimitMs > 0 && std::chrono::steady_clock::now() >= deadline) {
            // Only this child is stopped, never what it left running.
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.timedOut = true;
            exited = true;
        }
    }
    if (open) {
        ::fcntl(outputRead.get(), F_SETFL, ::fcntl(outputRead.get(), F_GETFL) | O_NONBLOCK);
        for (;;) {
            const ssize_t n = ::read(outputRead.get(), buffer, sizeof buffer);
            if (n > 0)
                keep(n);
            else if (!(n < 0 && errno == EINTR))
                break;
        }
    }
    if (result.output.size() > options.outputLimit)
        result.output.remove(0, result.output.size() - options.outputLimit);

    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

int LastPercentage(const QByteArray& output) {
    // Scanned from the end: the last number directly followed by '%'.
    for (qsizetype i = output.size() - 1; i > 0; --i) {
        if (output.at(i) != '%' || !std::isdigit(static_cast<unsigned char>(output.at(i - 1))))
            continue;
        qsizetype start = i - 1;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(output.at(start - 1))))
            --start;
        if (i - start > 3)
            continue;
        const int value = output.mid(start, i - start).toInt();
        if (value <= 100)
            return value;
    }
    return -1;
}

namespace {

// The start time of a process (clock ticks after boot), empty when there is
// no such process.
QByteArray startTimeOf(const QByteArray& pid) {
    QFile stat(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks: fields count after it.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    constexpr int kStartTime = 19; // field 22 of the line, the state being field 3
    return fields.size() > kStartTime ? fields[kStartTime] : QByteArray();
}

} // namespace

QString ProcessTag() {
    const QByteArray pid = QByteArray::number(::getpid());
    return QString::fromLatin1(pid + '-' + startTimeOf(pid));
}

bool ProcessTagRuns(const QString& tag) {
    const qsizetype dash = tag.indexOf(QLatin1Char('-'));
    if (dash <= 0)
        return false;
    const QByteArray pid = tag.left(dash).toLatin1();
    const QByteArray start = startTimeOf(pid);
    return !start.isEmpty() && start == tag.mid(dash + 1).toLatin1();
}

bool ProcessIdRuns(qint64 pid) {
    return pid > 0 && !startTimeOf(QByteArray::number(pid)).isEmpty();
}

} // namespace host
