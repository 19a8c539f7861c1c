// vdlbench: the engine's phases on a large generated tree, each beside a
// reference program doing the same work, with wall-clock times, their ratio
// and the peak memory of every run.
//
// Every engine run happens in a fresh child process (this program started
// again with --phase), so that its peak resident set is its own; references
// are started the same way, and both peaks come from wait4's rusage.
// (--phase NAME --dir DIR runs one engine phase on DIR's tree and prints what
// it measured; vdlbench starts itself that way.)

#include "common/Random.h"
#include "engine/Globals.h"
#include "engine/UBackup.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "settings/Settings.h"
#include "wizard/Jobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: vdlbench [--files N] [--folders M] [--dir DIR] [--runs R] [--fresh] [--keep]\n"
    "\n"
    "Generates a tree of N files (default 50000) in M folders (default 5000),\n"
    "sizes from 0 to 1 MiB, the same on every run, split into C:\\WINDOWS and\n"
    "C:\\Program Files of a prefix in DIR (default $TMPDIR/vdlbench), and times\n"
    "on the warm tree, each against a reference:\n"
    "  collecting both trees            find ROOTS -printf '%s %T@\\n'\n"
    "  the CRC-32 phase                 cat of the same files to /dev/null\n"
    "  a full backup with 7-Zip         7z a -r0 with the same list files\n"
    "  an incremental backup, nothing changed (without and with CRC-32),\n"
    "  a quick restore, nothing changed         find, as above (and cat)\n"
    "with the peak memory of every run. Short runs are repeated R times (default\n"
    "3) and the best time is shown.\n"
    "\n"
    "  --fresh   generate the tree again even when DIR holds one of this size\n"
    "  --keep    leave DIR behind, with the copies the runs made (the next run\n"
    "            with the same size reuses the tree)\n"
    "\n"
    "Needs find, cat, xargs and 7z. A benchmark, not a test: times depend on\n"
    "the machine.\n";

constexpr std::uint64_t kSeed = 0x7e57b3a9c0ffee01ULL;
constexpr int kTreeVersion = 1;

using tools::Random;

struct Config {
    int files = 50000;
    int folders = 5000;
    int runs = 3;
    bool fresh = false;
    bool keep = false;
    QString dir;
    QString phase;
};

struct Paths {
    QString dir;
    QString prefix;
    QString driveC;
    QString windows; // host
    QString pfiles;  // host
    QString copies;
    QString program;
    QString tmp;
    QString ref;
    QString fileList; // every file of both trees, NUL-separated host paths
    QString wrapper;  // the archiver stand-in that records the lists it is given
};

Paths pathsOf(const QString& dir) {
    Paths p;
    p.dir = dir;
    p.prefix = dir + QStringLiteral("/prefix");
    p.driveC = p.prefix + QStringLiteral("/drive_c");
    p.windows = p.driveC + QStringLiteral("/WINDOWS");
    p.pfiles = p.driveC + QStringLiteral("/Program Files");
    p.copies = p.driveC + QStringLiteral("/Copies");
    p.program = dir + QStringLiteral("/program");
    p.tmp = dir + QStringLiteral("/tmp");
    p.ref = dir + QStringLiteral("/ref");
    p.fileList = dir + QStringLiteral("/files.lst");
    p.wrapper = dir + QStringLiteral("/record-7z");
    return p;
}

std::string local(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// ---------------------------------------------------------------- the tree

// Sizes: a few empty files, most of them small, some up to 256 KiB, a rare
// few up to 1 MiB; the first file is exactly 1 MiB.
std::int64_t fileSize(Random& r, int index) {
    if (index == 0)
        return 1 << 20;
    const std::uint32_t kind = r.below(1000);
    auto logUniform = [&](double lo, double hi) {
        return static_cast<std::int64_t>(lo * std::pow(hi / lo, r.unit()));
    };
    if (kind < 30)
        return 0;
    if (kind < 950)
        return logUniform(1, 16 << 10);
    if (kind < 999)
        return logUniform(16 << 10, 256 << 10);
    return logUniform(256 << 10, 1 << 20);
}

// Text-like material that files copy their content from: compresses about
// as well as a Windows installation does.
std::vector<char> makeCorpus() {
    static const char* const words[] = {
        "system", "driver", "file",   "setup",  "device", "windows", "install", "folder",
        "copy",   "load",   "shell",  "font",   "modem",  "printer", "display", "network",
        "user",   "value",  "memory", "disk",   "sound",  "mouse",   "key",     "port",
        "start",  "config", "update", "option", "path",   "table",   "record",  "entry"};
    Random r(kSeed ^ 0xc0de);
    std::vector<char> corpus;
    corpus.reserve(4 << 20);
    while (corpus.size() < (4u << 20)) {
        if (r.below(8) == 0) {
            for (int i = 0; i < 64; ++i)
                corpus.push_back(static_cast<char>(r.below(256)));
            continue;
        }
        const char* w = words[r.below(std::size(words))];
        corpus.insert(corpus.end(), w, w + std::strlen(w));
        corpus.push_back(r.below(6) == 0 ? '\n' : ' ');
    }
    return corpus;
}

void fillContent(Random& r, const std::vector<char>& corpus, std::vector<char>& out,
                 std::int64_t size) {
    out.resize(static_cast<std::size_t>(size));
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t n = std::min<std::size_t>(out.size() - at, 256 + r.below(4096));
        if (r.below(6) == 0) {
            for (std::size_t i = 0; i < n; ++i)
                out[at + i] = static_cast<char>(r.below(256));
        } else {
            const std::size_t from = r.below(static_cast<std::uint32_t>(corpus.size() - n));
            std::memcpy(out.data() + at, corpus.data() + from, n);
        }
        at += n;
    }
}

const char* const kFolderStems[] = {"System",    "Data",     "Help",        "Resources",
                                    "lang",      "Plug-Ins", "Media",       "Common",
                                    "Templates", "Drivers",  "Shared",      "cache",
                                    "Samples",   "Config",   "Fonts Extra", "User Files"};
const char* const kFileStems[] = {"kernel", "setup", "readme", "icon", "module", "driver",
                                  "font",   "help",  "data",   "conf", "msg",    "res"};
const char* const kExtensions[] = {".dll", ".exe", ".txt", ".ini", ".hlp", ".dat",
                                   ".sys", ".ttf", ".inf", ".cpl", ".drv", ""};

struct TreeStats {
    std::int64_t bytes = 0;
    int files = 0;
    int folders = 0;
};

bool writeWhole(const std::string& path, const char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

bool setTime(const std::string& path, std::int64_t time) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Folders first (each below a random earlier folder of its tree, at most
// seven deep), then the files spread over them at random.
bool generateTree(const Config& c, const Paths& p, TreeStats& stats) {
    QDir(p.dir).removeRecursively();
    for (const QString& folder : {p.windows, p.pfiles, p.copies, p.program, p.tmp, p.ref,
                                  p.prefix + QStringLiteral("/dosdevices")}) {
        if (!QDir().mkpath(folder))
            return false;
    }
    if (::symlink("../drive_c", local(p.prefix + QStringLiteral("/dosdevices/c:")).c_str()) != 0)
        return false;

    Random r(kSeed);
    struct Folder {
        std::string path;
        int depth = 0;
    };
    std::vector<Folder> folders;
    const int windowsFolders = std::max(1, c.folders * 3 / 5);
    const int pfilesFolders = std::max(1, c.folders - windowsFolders);
    for (const auto& [root, count] :
         {std::pair{p.windows, windowsFolders}, std::pair{p.pfiles, pfilesFolders}}) {
        const std::size_t first = folders.size();
        folders.push_back({local(root), 0});
        for (int i = 1; i < count; ++i) {
            std::size_t parent =
                first + r.below(static_cast<std::uint32_t>(folders.size() - first));
            if (folders[parent].depth >= 7)
                parent = first;
            char name[64];
            std::snprintf(name, sizeof name, "%s %d",
                          kFolderStems[r.below(std::size(kFolderStems))],
                          static_cast<int>(folders.size()));
            Folder f{folders[parent].path + '/' + name, folders[parent].depth + 1};
            if (::mkdir(f.path.c_str(), 0755) != 0)
                return false;
            folders.push_back(std::move(f));
        }
    }

    const std::vector<char> corpus = makeCorpus();
    std::vector<char> content;
    std::string list;
    const std::int64_t baseTime = 946684800; // 2000-01-01 UTC
    for (int i = 0; i < c.files; ++i) {
        const Folder& folder = folders[r.below(static_cast<std::uint32_t>(folders.size()))];
        char name[64];
        const bool upper = r.below(3) == 0;
        std::snprintf(name, sizeof name, "%s%05d%s", kFileStems[r.below(std::size(kFileStems))], i,
                      kExtensions[r.below(std::size(kExtensions))]);
        if (upper) {
            for (char* ch = name; *ch; ++ch)
                *ch = static_cast<char>(std::toupper(static_cast<unsigned char>(*ch)));
        }
        const std::string path = folder.path + '/' + name;
        fillContent(r, corpus, content, fileSize(r, i));
        if (!writeWhole(path, content.data(), content.size()) ||
            !setTime(path, baseTime + 2 * static_cast<std::int64_t>(r.below(80000000))))
            return false;
        list += path;
        list += '\0';
        stats.bytes += static_cast<std::int64_t>(content.size());
        ++stats.files;
    }
    stats.folders = static_cast<int>(folders.size());
    return writeWhole(local(p.fileList), list.data(), list.size());
}

QString stampText(const Config& c) {
    return QStringLiteral("version=%1 files=%2 folders=%3 seed=%4")
        .arg(kTreeVersion)
        .arg(c.files)
        .arg(c.folders)
        .arg(kSeed, 0, 16);
}

// ---------------------------------------------------------------- children

struct RunResult {
    bool ok = false;
    double seconds = 0; // wall clock around the whole child
    long peakKiB = 0;   // ru_maxrss of the child and its own children
    QByteArray output;  // standard output, when captured
};

// Starts a program with the arguments, in `cwd`, with standard output
// captured or sent to /dev/null, and waits for it.
RunResult runChild(const std::vector<std::string>& argv, const std::string& cwd, bool capture,
                   bool quietErrors = true) {
    RunResult result;
    int pipeFds[2] = {-1, -1};
    if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(capture ? pipeFds[1] : null, 1);
        if (quietErrors)
            ::dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (capture) {
        ::close(pipeFds[1]);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            result.output.append(buffer, n);
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKiB = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// What an engine phase reports on its standard output: "key value" lines.
struct PhaseReport {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
    std::map<std::string, double> values;
    std::vector<std::pair<int, double>> tasks; // task and its share of the time
};

PhaseReport runPhase(const Config& c, const QString& phase) {
    const std::string self = local(QCoreApplication::applicationFilePath());
    const RunResult r = runChild({self, "--phase", phase.toStdString(), "--dir", local(c.dir)},
                                 std::string(), true, false);
    PhaseReport report;
    report.peakKiB = r.peakKiB;
    const QList<QByteArray> lines = r.output.split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            report.values[parts[0].toStdString()] = parts[1].toDouble();
        else if (parts.size() == 3 && parts[0] == "task")
            report.tasks.emplace_back(parts[1].toInt(), parts[2].toDouble());
    }
    report.seconds = report.values["seconds"];
    report.ok = r.ok && report.values["stopped"] == 0 && report.values.count("seconds");
    return report;
}

// ------------------------------------------------------- the engine phases

// Runs inside the child: one phase, timed around the engine calls only.
int phaseMain(const Config& c) {
    const Paths p = pathsOf(c.dir);
    host::DriveMap::current().load(p.prefix);
    host::SetProgramFolder(host::DosPath(p.program) + QLatin1Char('\\'));
    // The jobs run from requests, as the wizard's do.
    vdl::ProcessValues values;
    values.CopiesFolder = QStringLiteral("C:\\Copies");
    values.WinDir = QStringLiteral("C:\\WINDOWS");
    values.PFilesDir = QStringLiteral("C:\\Program Files");
    const bool recording = c.phase == u"full";
    values.Archivers.Add({QStringLiteral("7Z"), QStringLiteral("7z"),
                          recording ? p.wrapper : QStringLiteral("7z"), QString(),
                          QStringLiteral("a -r0"), QStringLiteral("x -y -r0 -ssc-"),
                          QStringLiteral("@")});
    SetDefaultBlackList(values.BlackList);

    TSelection whole;
    whole.SelFolders.push_back({QString(), 1});
    TBackupRequest request;
    request.Values = values;
    request.Windows = whole;
    request.PFiles = whole;
    request.WindowsFolder = QStringLiteral("C:\\WINDOWS\\");
    request.PFilesFolder = QStringLiteral("C:\\Program Files\\");
    request.UseBlackList = true;
    TBackUp job;
    job.Values = values;
    job.WindowsFolder = request.WindowsFolder;
    job.PFilesFolder = request.PFilesFolder;
    job.UseBlackList = true;

    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    std::vector<std::pair<int, Clock::time_point>> seen;
    job.OnProgress = [&](TBackUp*, TTask task, int) {
        if (seen.empty() || seen.back().first != static_cast<int>(task))
            seen.emplace_back(static_cast<int>(task), Clock::now());
    };
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    auto finish = [&](Clock::time_point end) {
        std::printf("seconds %.6f\n", seconds(start, end));
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const Clock::time_point to = i + 1 < seen.size() ? seen[i + 1].second : end;
            std::printf("task %d %.6f\n", seen[i].first, seconds(seen[i].second, to));
        }
        struct rusage self {};
        ::getrusage(RUSAGE_SELF, &self);
        std::printf("files %d\nfolders %d\nstopped %d\nselfpeak %ld\n", job.FileCount(),
                    job.FolderCount(), job.Stopped ? 1 : 0, self.ru_maxrss);
    };

    auto backup = [&](const QString& name, const QString& base, bool crc) {
        request.UseCRC32 = crc;
        request.BaseIni = base;
        request.CopyName = name;
        start = Clock::now();
        RunBackupJob(job, request);
        finish(Clock::now());
    };

    if (c.phase == u"idle") {
        start = Clock::now();
        finish(Clock::now());
    } else if (c.phase == u"collect") {
        start = Clock::now();
        job.CollectTrees(whole, whole);
        finish(Clock::now());
    } else if (c.phase == u"crc") {
        job.CollectTrees(whole, whole);
        job.UseCRC32 = true;
        seen.clear();
        start = Clock::now();
        job.ComputeCRCs();
        const Clock::time_point end = Clock::now();
        std::int64_t bytes = 0;
        for (const TWindowsFile& f : job.Files)
            bytes += f.Size;
        finish(end);
        std::printf("bytes %lld\n", static_cast<long long>(bytes));
    } else if (c.phase == u"full") {
        backup(QStringLiteral("full"), QString(), true);
    } else if (c.phase == u"incremental") {
        backup(QStringLiteral("incremental"), QStringLiteral("full.bcu"), false);
    } else if (c.phase == u"incremental-crc") {
        backup(QStringLiteral("incremental"), QStringLiteral("full.bcu"), true);
    } else if (c.phase == u"restore") {
        TRestoreChoices choices;
        choices.WindowsFolder = request.WindowsFolder;
        choices.PFilesFolder = request.PFilesFolder;
        choices.NoUnPackFiles = true;
        const TRestoreRequest restore = PrepareRestore(values, QStringLiteral("full"), choices);
        start = Clock::now();
        RunRestoreJob(job, restore);
        // The descriptor is read before the run's first report.
        const Clock::time_point read = seen.empty() ? Clock::now() : seen.front().second;
        int identical = 0;
        for (const TWindowsFile& f : job.Files)
            identical += f.Kind == TFileKind::NotCopied ? 1 : 0;
        finish(Clock::now());
        std::printf("descriptor %.6f\nidentical %d\n", seconds(start, read), identical);
    } else {
        std::fprintf(stderr, "vdlbench: unknown phase %s\n", qPrintable(c.phase));
        return 2;
    }
    return job.Stopped ? 1 : 0;
}

// ---------------------------------------------------------------- the table

struct Row {
    QString what;
    double engine = 0;
    long enginePeak = 0;
    QString reference;
    double referenceSeconds = 0;
    long referencePeak = 0;
    QString note;
};

QString mib(long kib) {
    return QString::number(static_cast<double>(kib) / 1024.0, 'f', 1);
}

void printTable(const std::vector<Row>& rows) {
    std::printf("\n%-34s %10s  %-22s %10s %7s  %10s %10s\n", "run", "engine s", "reference",
                "ref. s", "ratio", "peak MiB", "ref. MiB");
    for (const Row& r : rows) {
        const double ratio = r.referenceSeconds > 0 ? r.engine / r.referenceSeconds : 0;
        std::printf("%-34s %10.3f  %-22s %10.3f %7.2f  %10s %10s\n", qPrintable(r.what), r.engine,
                    qPrintable(r.reference), r.referenceSeconds, ratio,
                    qPrintable(mib(r.enginePeak)), qPrintable(mib(r.referencePeak)));
        if (!r.note.isEmpty())
            std::printf("    %s\n", qPrintable(r.note));
    }
}

QString taskName(int task) {
    const QString caption = TaskCaption(static_cast<TTask>(task));
    return caption.isEmpty() ? QStringLiteral("task %1").arg(task) : caption;
}

QString breakdown(const PhaseReport& r) {
    QStringList parts;
    for (const auto& [task, s] : r.tasks) {
        if (task != static_cast<int>(TTask::End) && s >= 0.0005)
            parts << QStringLiteral("%1 %2").arg(taskName(task)).arg(s, 0, 'f', 3);
    }
    return parts.isEmpty() ? QString()
                           : QStringLiteral("engine: ") + parts.join(QStringLiteral(", "));
}

// The best of `runs` runs of an engine phase; peak memory the highest seen.
bool bestPhase(const Config& c, const QString& phase, int runs, PhaseReport& best) {
    best = PhaseReport{};
    for (int i = 0; i < runs; ++i) {
        PhaseReport r = runPhase(c, phase);
        if (!r.ok) {
            std::fprintf(stderr, "vdlbench: the phase %s failed (see %s/program/vdl.log)\n",
                         qPrintable(phase), qPrintable(c.dir));
            return false;
        }
        const long peak = std::max(best.peakKiB, r.peakKiB);
        if (i == 0 || r.seconds < best.seconds)
            best = r;
        best.peakKiB = peak;
    }
    return true;
}

bool bestReference(const std::vector<std::string>& argv, int runs, RunResult& best,
                   const std::string& cwd = std::string()) {
    best = RunResult{};
    for (int i = 0; i < runs; ++i) {
        RunResult r = runChild(argv, cwd, false);
        if (!r.ok) {
            std::fprintf(stderr, "vdlbench: %s failed\n", argv[0].c_str());
            return false;
        }
        const long peak = std::max(best.peakKiB, r.peakKiB);
        if (i == 0 || r.seconds < best.seconds)
            best = r;
        best.peakKiB = peak;
    }
    return true;
}

void clearFolder(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

int benchMain(const Config& c) {
    const Paths p = pathsOf(c.dir);
    for (const char* tool : {"find", "cat", "xargs", "7z"}) {
        if (runChild({"sh", "-c", std::string("command -v ") + tool}, std::string(), false).ok)
            continue;
        std::fprintf(stderr, "vdlbench: %s is not installed\n", tool);
        return 2;
    }

    // The tree: generated, or kept from an earlier run of the same size. A
    // folder that holds anything else is never deleted.
    const QString stampFile = p.dir + QStringLiteral("/tree.txt");
    if (QFileInfo::exists(p.dir) && !QFileInfo::exists(stampFile) &&
        !QDir(p.dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                             QDir::NoDotAndDotDot)) {
        std::fprintf(stderr, "vdlbench: %s is not empty and holds no benchmark tree\n",
                     qPrintable(p.dir));
        return 2;
    }
    QFile stamp(stampFile);
    const bool reuse = !c.fresh && stamp.open(QIODevice::ReadOnly) &&
                       QString::fromUtf8(stamp.readAll()).trimmed() == stampText(c);
    stamp.close();
    if (!reuse) {
        std::printf("Generating %d files in %d folders in %s ...\n", c.files, c.folders,
                    qPrintable(p.dir));
        std::fflush(stdout);
        TreeStats stats;
        const auto t0 = std::chrono::steady_clock::now();
        if (!generateTree(c, p, stats)) {
            std::fprintf(stderr, "vdlbench: cannot generate the tree in %s: %s\n",
                         qPrintable(p.dir), std::strerror(errno));
            return 1;
        }
        std::printf("  %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        stamp.write(stampText(c).toUtf8() + '\n');
        stamp.close();
    }
    clearFolder(p.copies);
    clearFolder(p.tmp);
    clearFolder(p.ref);
    QFile::remove(p.program + QStringLiteral("/vdl.log"));
    ::setenv("TMPDIR", local(p.tmp).c_str(), 1);

    // The archiver stand-in: keeps a copy of every list and the folder it
    // was run in, then is 7-Zip.
    {
        QFile w(p.wrapper);
        if (!w.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        const QByteArray ref = "'" + QFile::encodeName(p.ref) + "'";
        w.write("#!/bin/sh\nn=$(ls " + ref + " | grep -c '\\.lst$')\n" +
                "for a in \"$@\"; do last=$a; done\n" + "cp \"${last#@}\" " + ref +
                "/call$n.lst\n" + "pwd > " + ref + "/call$n.cwd\n" + "exec 7z \"$@\"\n");
        w.close();
        w.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    const std::string windows = local(p.windows);
    const std::string pfiles = local(p.pfiles);
    const std::vector<std::string> find = {"find", windows, pfiles, "-printf", "%s %T@\n"};
    const std::vector<std::string> cat = {"xargs", "-0", "-a", local(p.fileList), "cat"};

    // Warm the tree: every name and every byte once.
    runChild(find, std::string(), false);
    runChild(cat, std::string(), false);

    std::vector<Row> rows;
    PhaseReport idle;
    if (!bestPhase(c, QStringLiteral("idle"), 1, idle))
        return 1;

    std::printf("Timing (best of %d for short runs) ...\n", c.runs);
    std::fflush(stdout);
    RunResult findRun;
    PhaseReport collect;
    if (!bestReference(find, c.runs, findRun) ||
        !bestPhase(c, QStringLiteral("collect"), c.runs, collect))
        return 1;
    if (collect.values["files"] != c.files)
        std::fprintf(stderr, "vdlbench: collected %.0f files of %d\n", collect.values["files"],
                     c.files);
    rows.push_back({QStringLiteral("collect both trees"), collect.seconds, collect.peakKiB,
                    QStringLiteral("find -printf"), findRun.seconds, findRun.peakKiB,
                    QStringLiteral("%1 files, %2 folders")
                        .arg(collect.values["files"])
                        .arg(collect.values["folders"])});

    RunResult catRun;
    PhaseReport crc;
    if (!bestReference(cat, c.runs, catRun) || !bestPhase(c, QStringLiteral("crc"), c.runs, crc))
        return 1;
    rows.push_back({QStringLiteral("CRC-32 phase"), crc.seconds, crc.peakKiB,
                    QStringLiteral("xargs cat"), catRun.seconds, catRun.peakKiB,
                    QStringLiteral("%1 MiB read; peak includes collecting")
                        .arg(crc.values["bytes"] / 1048576.0, 0, 'f', 1)});

    // The full backup once, then 7-Zip alone with the lists it was given.
    std::printf("Full backup ...\n");
    std::fflush(stdout);
    PhaseReport full;
    if (!bestPhase(c, QStringLiteral("full"), 1, full))
        return 1;
    double sevenZip = 0;
    long sevenZipPeak = 0;
    for (int n = 0; QFile::exists(p.ref + QStringLiteral("/call%1.lst").arg(n)); ++n) {
        QFile cwdFile(p.ref + QStringLiteral("/call%1.cwd").arg(n));
        cwdFile.open(QIODevice::ReadOnly);
        const std::string cwd = cwdFile.readAll().trimmed().toStdString();
        const QString archive = p.ref + QStringLiteral("/reference%1.7z").arg(n);
        RunResult r = runChild({"7z", "a", "-r0", local(archive),
                                local(u'@' + p.ref + QStringLiteral("/call%1.lst").arg(n))},
                               cwd, false);
        if (!r.ok) {
            std::fprintf(stderr, "vdlbench: 7z alone failed on %s\n",
                         qPrintable(p.ref + QStringLiteral("/call%1.lst").arg(n)));
            return 1;
        }
        sevenZip += r.seconds;
        sevenZipPeak = std::max(sevenZipPeak, r.peakKiB);
        QFile::remove(archive);
    }
    qint64 archived = 0;
    for (const QFileInfo& f : QDir(p.copies).entryInfoList({QStringLiteral("*.7z")}, QDir::Files))
        archived += f.size();
    rows.push_back({QStringLiteral("full backup, 7-Zip, CRC-32"), full.seconds, full.peakKiB,
                    QStringLiteral("7z a -r0 @list"), sevenZip, sevenZipPeak,
                    breakdown(full) + QStringLiteral("; archives %1 MiB; peak without 7-Zip %2 MiB")
                                          .arg(static_cast<double>(archived) / 1048576.0, 0, 'f', 1)
                                          .arg(mib(static_cast<long>(full.values["selfpeak"])))});

    PhaseReport incremental;
    if (!bestPhase(c, QStringLiteral("incremental"), c.runs, incremental))
        return 1;
    rows.push_back({QStringLiteral("incremental, unchanged"), incremental.seconds,
                    incremental.peakKiB, QStringLiteral("find -printf"), findRun.seconds,
                    findRun.peakKiB, breakdown(incremental)});
    PhaseReport incrementalCrc;
    if (!bestPhase(c, QStringLiteral("incremental-crc"), c.runs, incrementalCrc))
        return 1;
    rows.push_back({QStringLiteral("incremental, unchanged, CRC-32"), incrementalCrc.seconds,
                    incrementalCrc.peakKiB, QStringLiteral("find + cat"),
                    findRun.seconds + catRun.seconds, std::max(findRun.peakKiB, catRun.peakKiB),
                    breakdown(incrementalCrc)});
    if (QDir(p.copies).entryList({QStringLiteral("incremental*.7z")}, QDir::Files).size() > 0)
        std::fprintf(stderr, "vdlbench: the incremental backup archived files\n");

    PhaseReport restore;
    if (!bestPhase(c, QStringLiteral("restore"), c.runs, restore))
        return 1;
    rows.push_back({QStringLiteral("quick restore, unchanged"), restore.seconds, restore.peakKiB,
                    QStringLiteral("find -printf"), findRun.seconds, findRun.peakKiB,
                    QStringLiteral("reading the descriptor %1; ")
                            .arg(restore.values["descriptor"], 0, 'f', 3) +
                        breakdown(restore) +
                        QStringLiteral("; %1 files left alone").arg(restore.values["identical"])});

    struct stat st {};
    std::int64_t bytes = 0;
    {
        QFile list(p.fileList);
        list.open(QIODevice::ReadOnly);
        for (const QByteArray& path : list.readAll().split('\0')) {
            if (!path.isEmpty() && ::stat(path.constData(), &st) == 0)
                bytes += st.st_size;
        }
    }
    std::printf("\nTree: %d files in %d folders, %.1f MiB, in %s\n", c.files, c.folders,
                static_cast<double>(bytes) / 1048576.0, qPrintable(p.dir));
    std::printf("Engine runs are child processes of vdlbench; one that only starts peaks at %s "
                "MiB.\n",
                qPrintable(mib(idle.peakKiB)));
    printTable(rows);

    if (!c.keep)
        QDir(p.dir).removeRecursively();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Config c;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == u"--help" || a == u"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == u"--files" && hasValue) {
            c.files = args[++i].toInt(&ok);
        } else if (a == u"--folders" && hasValue) {
            c.folders = args[++i].toInt(&ok);
        } else if (a == u"--runs" && hasValue) {
            c.runs = args[++i].toInt(&ok);
        } else if (a == u"--dir" && hasValue) {
            c.dir = args[++i];
        } else if (a == u"--phase" && hasValue) {
            c.phase = args[++i];
        } else if (a == u"--fresh") {
            c.fresh = true;
        } else if (a == u"--keep") {
            c.keep = true;
        } else {
            ok = false;
        }
        if (!ok || c.files < 1 || c.folders < 2 || c.runs < 1) {
            std::fprintf(stderr, "vdlbench: bad argument %s\n%s", qPrintable(a), kUsage);
            return 2;
        }
    }
    if (c.dir.isEmpty()) {
        const QByteArray tmp = qgetenv("TMPDIR");
        c.dir = (tmp.isEmpty() ? QStringLiteral("/tmp") : QFile::decodeName(tmp)) +
                QStringLiteral("/vdlbench");
    }
    c.dir = QDir::cleanPath(QFileInfo(c.dir).absoluteFilePath());
    if (!c.phase.isEmpty())
        return phaseMain(c);
    return benchMain(c);
}
