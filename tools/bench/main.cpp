// vdlbench: Vardel's runs on a large generated tree, each beside a
// reference doing the least system work the same job must do, as ratios.
//
// Every run is a whole process timed from outside: vdlcli for backups,
// restores and checks as a user starts them, and this program started again
// with --phase for the engine's phases that vdlcli cannot run alone
// (collecting, the CRC-32 phase, a full backup with the trees' archiver runs
// one after the other). The references are vdlwalk (a walker and a read
// loop, tools/bench/Walk.cpp), bare 7-Zip on Vardel's own archives, and tar,
// restic and borg when they are installed. Runs of the same comparison take
// turns, and each figure is the median of its runs; peak memory comes from
// wait4's rusage of the child and what it waited for.

#include "common/Random.h"
#include "engine/Globals.h"
#include "engine/UBackup.h"
#include "jobs/Jobs.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "settings/Archivers.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"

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
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Times Vardel's backup work against simpler tools and prints the ratios. benchMain hands a Config
// to benchmark, which has prepareTree make or reuse the tree, takes one full copy as the base, and
// then times groups of Sides. interleave, runSide and runChild turn a Side into a Measured, and
// pairs of medians become the Rows that printTable shows. The program also starts itself with
// --phase, and that child runs phaseMain instead. The order matters: later groups need the base
// copy, the recorded archiver lists and the peers' repositories that earlier groups left.
const char* const kUsage =
    "Usage: vdlbench [--files N] [--folders M] [--dir DIR] [--runs R] [--full-runs F]\n"
    "                [--quick] [--sweep N1,N2,...] [--no-full] [--fresh] [--keep]\n"
    "                [--reuse-copy]\n"
    "\n"
    "Generates a tree of N files (default 50000) in M folders (default 5000),\n"
    "sizes from 0 to 1 MiB, the same on every run, split into C:\\WINDOWS and\n"
    "C:\\Program Files of a prefix in DIR (default $TMPDIR/vdlbench), makes a\n"
    "full copy with vdlcli and prints one table of ratios, Vardel / reference:\n"
    "  collecting both trees                vdlwalk (readdir, fstatat, xattr)\n"
    "  the CRC-32 phase                     vdlwalk --read (read(2) + crc32)\n"
    "  no-change incremental backup         tar --listed-incremental\n"
    "  ... with CRC-32                      vdlwalk --read\n"
    "  quick restore, nothing changed       vdlwalk\n"
    "  full restore into empty folders      7z x of the same archives\n"
    "  verify the copy (when vdlcli can)    7z t + vdlwalk --read\n"
    "  full backup, trees side by side      the same, one tree after the other\n"
    "  7zz (7zip) against 7z (p7zip-full), a -r0 of the same lists\n"
    "and, when restic, borg or tar are installed, their full, no-change and\n"
    "one-file-changed backups and full restore beside Vardel's, with peak memory.\n"
    "Each figure is the median of R interleaved runs (default 5; F for full\n"
    "backups and the peers, default R).\n"
    "\n"
    "  --quick   a small tree (2000 files in 200 folders) for a smoke check\n"
    "  --sweep   the per-file figures at each size (M = N / 10), for linearity\n"
    "  --no-full leave out the full backups, the 7-Zip comparison and the peers\n"
    "  --fresh   generate the tree again even when DIR holds one of this size\n"
    "  --keep    leave DIR behind (the next run with the same size reuses the tree)\n"
    "  --reuse-copy  start from the full copy a kept run left, not a new one\n"
    "\n"
    "Needs 7z. A benchmark, not a test: times depend on the machine.\n";

// Starts the random stream of the tree and, mixed with a constant, the one of the corpus. It is
// part of stampText, so a changed seed makes prepareTree build a new tree without further steps.
constexpr std::uint64_t kSeed = 0x7e57b3a9c0ffee01ULL;
// Raise this when the generator changes in a way that the seed and the counts do not show, such as
// other sizes, names or content. The stamp would otherwise still match, and prepareTree would go
// on using a tree made by the old rules.
constexpr int kTreeVersion = 1;

using tools::Random;

// One set of options, used by the parent and by a --phase child alike. A child is given just
// --phase and --dir, so in phaseMain the other fields hold their defaults and must not be relied
// on.
struct Config {
    int files = 50000;
    int folders = 5000;
    int runs = 5;
    int fullRuns = 5;
    // Not empty: benchMain runs one light benchmark per size and prints a line for each, not the
    // table of ratios.
    std::vector<int> sweep;
    bool light = false;     // only the rows the sweep prints
    bool skipFull = false;  // no full backups, no peers
    bool reuseCopy = false; // start from the full copy an earlier run kept
    // Makes prepareTree skip the comparison of stamps and generate the tree again.
    bool fresh = false;
    bool keep = false;
    QString dir;
    // Not empty: this process is a child that runs one engine phase and exits.
    QString phase;
};

// The layout of the working folder. Except for the argument itself the paths are derived from dir
// by pathsOf, so a parent and its --phase child agree on them by sharing --dir alone.
struct Paths {
    QString dir;
    QString prefix;
    QString driveC;
    QString windows; // host
    QString pfiles;  // host
    QString copies;
    QString program;
    QString tmp;
    // Holds the lists and working folders that the wrapper records, and later the archives packed
    // again from those lists.
    QString ref;
    QString fileList;  // every file of both trees, NUL-separated host paths
    QString wrapper;   // the archiver stand-in that records the lists it is given
    QString cliCopies; // vdlcli's folder of copies
    QString target;    // where full restores go
    QString peers;     // the peers' repositories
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
    p.cliCopies = dir + QStringLiteral("/copies");
    p.target = dir + QStringLiteral("/target");
    p.peers = dir + QStringLiteral("/peers");
    return p;
}

// Encodes a path the way the file system wants it, for POSIX calls and for the arguments of child
// processes.
std::string local(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// ---------------------------------------------------------------- the tree

// Sizes: a few empty files, most of them small, some up to 256 KiB, a rare
// few up to 1 MiB; the first file is exactly 1 MiB.
std::int64_t fileSize(Random& r, int index) {
    // The 1 MiB file comes without a draw from the generator. It is also first in the file list,
    // which is how benchmark finds the file to change for the one-file-changed runs.
    if (index == 0)
        return 1 << 20;
    // Out of 1000 draws about 30 give an empty file, 920 a file below 16 KiB, 49 one from 16 to
    // 256 KiB, and 1 a larger one.
    const std::uint32_t kind = r.below(1000);
    // Spreads sizes evenly over powers of two instead of over bytes, so small files dominate a
    // range. With lo = 1, hi = 16384 and a draw of 0.5 the result is 1 * 16384^0.5 = 128 bytes,
    // where an even spread would give about 8192.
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
    // A generator of its own, so that a change in how the corpus is drawn does not shift the draws
    // that decide folders, names and sizes.
    Random r(kSeed ^ 0xc0de);
    std::vector<char> corpus;
    corpus.reserve(4 << 20);
    while (corpus.size() < (4u << 20)) {
        // About one step in eight adds 64 random bytes in place of a word, so that the material
        // does not compress as well as plain words would.
        if (r.below(8) == 0) {
            for (int i = 0; i < 64; ++i)
                corpus.push_back(static_cast<char>(r.below(256)));
            continue;
        }
        // The word goes in without its terminating zero, followed by a line feed in about one case
        // of six and a space otherwise.
        const char* w = words[r.below(std::size(words))];
        corpus.insert(corpus.end(), w, w + std::strlen(w));
        corpus.push_back(r.below(6) == 0 ? '\n' : ' ');
    }
    // The result has at least 4 MiB, since the loop stops after the step that reaches that size.
    // fillContent depends on it being much longer than its largest piece.
    return corpus;
}

// Fills `out` with exactly `size` bytes, built from pieces that are either random or copied from
// the corpus. The vector is resized rather than made anew, so the caller can pass the same one for
// file after file and keep its memory. A size of 0 leaves it empty.
void fillContent(Random& r, const std::vector<char>& corpus, std::vector<char>& out,
                 std::int64_t size) {
    out.resize(static_cast<std::size_t>(size));
    std::size_t at = 0;
    while (at < out.size()) {
        // A piece has 256 to 4351 bytes, cut to what is left. A file of 1000 bytes may thus be a
        // piece of 700 and one of 300.
        const std::size_t n = std::min<std::size_t>(out.size() - at, 256 + r.below(4096));
        if (r.below(6) == 0) {
            for (std::size_t i = 0; i < n; ++i)
                out[at + i] = static_cast<char>(r.below(256));
        } else {
            // The start is drawn so that the whole piece lies inside the corpus. The subtraction
            // cannot wrap, as n is at most 4351 and the corpus has at least 4 MiB.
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

// Creates or empties the file and writes until nothing is left, as write(2) may take less than it
// was given. It gives false on the first error and leaves the partial file. An empty file needs no
// write at all and still gets created.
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
    // The result of close counts too, because some file systems report a failed write only then.
    return ::close(fd) == 0;
}

// Sets both the access and the modification time, in whole seconds. Because the fraction is zero,
// putBack can later restore a file's time exactly from st_mtime.
bool setTime(const std::string& path, std::int64_t time) {
    struct timespec times[2];
    // One value for both entries: the first is the access time, the second the modification time.
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Folders first (each below a random earlier folder of its tree, at most
// seven deep), then the files spread over them at random.
bool generateTree(const Config& c, const Paths& p, TreeStats& stats) {
    // Removes the whole working folder, with the old stamp, copies and repositories in it.
    // prepareTree must have made sure before that the folder is empty or the benchmark's own.
    QDir(p.dir).removeRecursively();
    for (const QString& folder : {p.windows, p.pfiles, p.copies, p.program, p.tmp, p.ref,
                                  p.prefix + QStringLiteral("/dosdevices")}) {
        if (!QDir().mkpath(folder))
            return false;
    }
    if (::symlink("../drive_c", local(p.prefix + QStringLiteral("/dosdevices/c:")).c_str()) != 0)
        return false;

    // One generator serves folders, names, sizes, content and times in turn. A draw added or
    // removed anywhere below therefore changes everything that comes after it.
    Random r(kSeed);
    // The depth is counted from the root of the tree, which has depth 0.
    struct Folder {
        std::string path;
        int depth = 0;
    };
    std::vector<Folder> folders;
    // Three fifths of the folders go to WINDOWS: 5000 gives 3000 and 2000. The roots are part of
    // the counts, and each tree has at least its root, so a total of 2 gives 1 and 1.
    const int windowsFolders = std::max(1, c.folders * 3 / 5);
    const int pfilesFolders = std::max(1, c.folders - windowsFolders);
    for (const auto& [root, count] :
         {std::pair{p.windows, windowsFolders}, std::pair{p.pfiles, pfilesFolders}}) {
        // Where this tree starts in the shared vector. Parents are drawn from here on, so that no
        // folder of Program Files ends up below WINDOWS.
        const std::size_t first = folders.size();
        folders.push_back({local(root), 0});
        for (int i = 1; i < count; ++i) {
            std::size_t parent =
                first + r.below(static_cast<std::uint32_t>(folders.size() - first));
            // A folder at depth 7 takes no children; the new folder goes directly below the root
            // instead. This bounds the length of the paths.
            if (folders[parent].depth >= 7)
                parent = first;
            char name[64];
            // The number is the folder's position in the vector over both trees, so two siblings
            // cannot get the same name and mkdir does not meet an existing folder.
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
        // Drawn from both trees together, roots included, so the files divide roughly as the
        // folders do.
        const Folder& folder = folders[r.below(static_cast<std::uint32_t>(folders.size()))];
        char name[64];
        const bool upper = r.below(3) == 0;
        // The index makes the name unique even when case is ignored, for example setup00042.dll
        // and FONT00043.TXT.
        std::snprintf(name, sizeof name, "%s%05d%s", kFileStems[r.below(std::size(kFileStems))], i,
                      kExtensions[r.below(std::size(kExtensions))]);
        // About a third of the names are in capitals, extension included. The cast to unsigned
        // char is needed because toupper is undefined for negative values other than EOF.
        if (upper) {
            for (char* ch = name; *ch; ++ch)
                *ch = static_cast<char>(std::toupper(static_cast<unsigned char>(*ch)));
        }
        const std::string path = folder.path + '/' + name;
        fillContent(r, corpus, content, fileSize(r, i));
        // Content first, time second, since writing would set the time to now. The times are even
        // seconds, which fits the two-second steps of DOS file times, and reach about five years
        // past the base time.
        if (!writeWhole(path, content.data(), content.size()) ||
            !setTime(path, baseTime + 2 * static_cast<std::int64_t>(r.below(80000000))))
            return false;
        // Paths go into the list in the order of their index, each ended by a zero byte, which
        // cannot occur in a path.
        list += path;
        list += '\0';
        stats.bytes += static_cast<std::int64_t>(content.size());
        ++stats.files;
    }
    stats.folders = static_cast<int>(folders.size());
    // The list is written last, when the files it names exist.
    return writeWhole(local(p.fileList), list.data(), list.size());
}

// Describes what determines the tree. prepareTree compares this text as a whole, so a difference
// in one value is enough to generate again.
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
    // The largest single process, not a sum: if vdlcli peaks at 40 MiB while a 7-Zip it waits for
    // peaks at 200, this is 200 MiB.
    long peakKiB = 0;   // ru_maxrss of the child and its own children
    QByteArray output;  // standard output, when captured
};

// Starts a program with the arguments, in `cwd`, with standard output
// captured or sent to /dev/null, and waits for it.
RunResult runChild(const std::vector<std::string>& argv, const std::string& cwd, bool capture,
                   bool quietErrors = true) {
    RunResult result;
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the started program. The copy that dup2
    // puts on standard output does not carry the flag and stays open.
    if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    // The clock starts before fork, so starting the process and loading the program are part of
    // the time, on both sides of a comparison.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    // The child leaves through exec or _exit. A plain exit would flush the parent's buffered
    // output a second time. Code 126 means that the folder could not be entered and 127 that the
    // program did not start; for the parent both are simply not ok.
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(capture ? pipeFds[1] : null, 1);
        if (quietErrors)
            ::dup2(null, 2);
        // execvp wants a null-terminated array of pointers. They point into argv, which lives on
        // in this process's copy of the memory until exec replaces it.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The parent must give up its writing end, or the read below would never see the end of the
    // output. Reading comes before wait4, because a child with more output than the pipe holds
    // would block and never exit.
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
    // Waits again when a signal interrupts. The usage covers this child and the descendants it
    // waited for, so figures of different runs do not mix.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKiB = usage.ru_maxrss;
    // A child killed by a signal is a failure too, not just one with a nonzero exit code.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// ------------------------------------------------------- the engine phases

// Runs inside the child: one phase of the engine. vdlbench times the whole
// child from outside; what the child prints is its own breakdown.
int phaseMain(const Config& c) {
    // The parent has already built the tree in this folder. Nothing here checks for it.
    const Paths p = pathsOf(c.dir);
    // The prefix's drives are loaded before the first path is turned into a DOS path.
    host::DriveMap::current().load(p.prefix);
    host::SetProgramFolder(host::DosPath(p.program) + QLatin1Char('\\'));
    // The jobs run from requests, as the wizard's do.
    vdl::ProcessValues values;
    values.CopiesFolder = QStringLiteral("C:\\Copies");
    values.WinDir = QStringLiteral("C:\\WINDOWS");
    values.PFilesDir = QStringLiteral("C:\\Program Files");
    // True for both "full" and "full-sequential". Those phases archive through the recording
    // wrapper, whose lists the comparison of 7zz and 7z packs again later.
    const bool recording = c.phase.startsWith(u"full");
    // 7-Zip with the switches a fresh installation gets.
    TArchiverParameter sevenZip = DefaultArchivers(values.PFilesDir).front();
    sevenZip.Path = recording ? p.wrapper : QStringLiteral("7z");
    values.Archivers.Add(sevenZip);
    SetDefaultBlackList(values.BlackList);

    // One selection serves both trees, in the request and in direct calls of CollectTrees.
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
    // The phases that call the job's methods directly have no request to take these from, so the
    // job gets the same values as the request.
    job.Values = values;
    job.WindowsFolder = request.WindowsFolder;
    job.PFilesFolder = request.PFilesFolder;
    job.UseBlackList = true;

    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    // When each task was first reported. Repeated reports of the running task are dropped, so one
    // entry stands for one stretch of work.
    std::vector<std::pair<int, Clock::time_point>> seen;
    job.OnProgress = [&](TBackUp*, TTask task, int) {
        if (seen.empty() || seen.back().first != static_cast<int>(task))
            seen.emplace_back(static_cast<int>(task), Clock::now());
    };
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // Prints the child's own breakdown. A task lasts until the next one starts, the last until
    // `end`: tasks first seen at 0.10 and 0.40 s with the end at 1.00 s give 0.30 and 0.60. Time
    // before the first report is in "seconds" but in none of the tasks.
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

    // Runs a whole backup as one timed step. An empty `base` is what the full phases pass; the
    // incremental ones name a descriptor.
    auto backup = [&](const QString& name, const QString& base, bool crc) {
        request.UseCRC32 = crc;
        request.BaseIni = base;
        request.CopyName = name;
        start = Clock::now();
        RunBackupJob(job, request);
        finish(Clock::now());
    };

    // No work at all, so the parent can measure what starting such a child costs.
    if (c.phase == u"idle") {
        start = Clock::now();
        finish(Clock::now());
    } else if (c.phase == u"collect") {
        start = Clock::now();
        job.CollectTrees(whole, whole);
        finish(Clock::now());
    } else if (c.phase == u"crc") {
        // The CRC-32 phase works on the files collected here. This child's own clock leaves
        // collecting out, but the parent times the whole process, which is why it later subtracts
        // the median of the collect phase.
        job.CollectTrees(whole, whole);
        job.UseCRC32 = true;
        // Drops the reports made while collecting, which lie before `start`.
        seen.clear();
        start = Clock::now();
        job.ComputeCRCs();
        // Taken before the sizes are added up, so the sum costs the phase nothing.
        const Clock::time_point end = Clock::now();
        std::int64_t bytes = 0;
        for (const TWindowsFile& f : job.Files)
            bytes += f.Size;
        finish(end);
        std::printf("bytes %lld\n", static_cast<long long>(bytes));
    } else if (c.phase == u"full" || c.phase == u"full-sequential") {
        // The one difference between the two full phases: whether the archiver runs of the two
        // trees overlap.
        job.ArchiveSideBySide = c.phase == u"full";
        backup(QStringLiteral("full"), QString(), true);
    } else if (c.phase == u"incremental") {
        // The base bears the copy name that the full phases use, so one of those has to have run
        // in the same folder before.
        backup(QStringLiteral("incremental"), QStringLiteral("full.bcu"), false);
    } else if (c.phase == u"incremental-crc") {
        backup(QStringLiteral("incremental"), QStringLiteral("full.bcu"), true);
    } else if (c.phase == u"restore") {
        TRestoreChoices choices;
        choices.WindowsFolder = request.WindowsFolder;
        choices.PFilesFolder = request.PFilesFolder;
        choices.NoUnPackFiles = true;
        // Preparing the request happens before the clock starts and is not part of the phase.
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
    // A stopped job gives a nonzero exit code, which the parent's runChild sees as a failed run.
    return job.Stopped ? 1 : 0;
}

// ------------------------------------------------------------ measuring

using Argv = std::vector<std::string>;

// One side of a comparison: whole processes timed one after the other, with
// untimed work before and after each run.
struct Side {
    // Names the side in error messages; the rows of the table carry texts of their own.
    QString name;
    // Run one after the other; their times are added to one figure. Ignored when `build` is set.
    std::vector<Argv> commands;
    std::string cwd;
    std::function<bool()> prepare; // may be empty
    std::function<void()> after;   // may be empty
    // When set, the commands are made after `prepare`, from the state it left.
    std::function<std::vector<Argv>()> build;
};

// The results of one Side. A failed run adds no time, so with ok false `seconds` may hold fewer
// entries than rounds.
struct Measured {
    std::vector<double> seconds;
    long peakKiB = 0; // the highest of every run
    bool ok = false;

    double median() const {
        if (seconds.empty())
            return 0;
        // Sorts a copy, so the runs stay in the order they were made.
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        // An odd count gives the middle value, an even one the mean of the middle two: 1, 2, 4 and
        // 9 give 3.
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
};

// Joins the arguments with spaces and without quoting. It is meant for messages, not for running.
std::string commandText(const Argv& argv) {
    std::string text;
    for (const std::string& a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

// Makes one run of a side: prepare, the commands, then after. Only the commands are timed. When
// one fails the run gives false at once and records no time.
bool runSide(const Side& side, Measured& m) {
    if (side.prepare && !side.prepare()) {
        std::fprintf(stderr, "vdlbench: preparing %s failed\n", qPrintable(side.name));
        return false;
    }
    double seconds = 0;
    // Asked for after `prepare`, because a builder may look at what that step left. The tar peer,
    // for one, picks its output by whether a full archive exists.
    for (const Argv& argv : side.build ? side.build() : side.commands) {
        const RunResult r = runChild(argv, side.cwd, false);
        if (!r.ok) {
            std::fprintf(stderr, "vdlbench: %s failed: %s\n", qPrintable(side.name),
                         commandText(argv).c_str());
            return false;
        }
        seconds += r.seconds;
        // Times add up over the commands but peaks do not, since the processes run one after the
        // other.
        m.peakKiB = std::max(m.peakKiB, r.peakKiB);
    }
    if (side.after)
        side.after();
    m.seconds.push_back(seconds);
    return true;
}

// Runs the sides in turns for `runs` rounds; the order turns by one each
// round, so that no side always runs right after the same other side.
std::vector<Measured> interleave(int runs, const std::vector<Side>& sides) {
    std::vector<Measured> out(sides.size());
    for (Measured& m : out)
        m.ok = true;
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            // With three sides the rounds go 0 1 2, then 1 2 0, then 2 0 1. Results stay at the
            // index of their side, whatever the order of running, and callers read them by that
            // index.
            const std::size_t i = (k + static_cast<std::size_t>(round)) % sides.size();
            // A side that failed is left out of the remaining rounds while the others go on. The
            // caller decides whether that ends the benchmark.
            if (out[i].ok)
                out[i].ok = runSide(sides[i], out[i]);
        }
    }
    return out;
}

// ---------------------------------------------------------------- the table

struct Row {
    QString what;
    double vardel = 0;
    long vardelPeak = 0;
    QString reference;
    double reference_ = 0;
    long referencePeak = 0;
    // Used for display alone: a missed goal shows in the table but does not change the exit code.
    double goal = 0; // the ratio to stay under; 0: none
    QString note;
};

// Turns KiB into MiB with one decimal, 1536 into "1.5", and shows a dash when nothing was
// measured.
QString mib(long kib) {
    return kib <= 0 ? QStringLiteral("-")
                    : QString::number(static_cast<double>(kib) / 1024.0, 'f', 1);
}

void printTable(const std::vector<Row>& rows) {
    std::printf("\n%-44s %9s %9s %7s %7s %9s %9s  %s\n", "Vardel run", "Vardel s", "ref. s",
                "ratio", "goal", "V. MiB", "ref. MiB", "reference");
    for (const Row& r : rows) {
        // Below 1 means that Vardel was faster. A reference time of zero, or below zero as a
        // difference of medians can be, gives 0 instead of a division.
        const double ratio = r.reference_ > 0 ? r.vardel / r.reference_ : 0;
        // Compares the unrounded ratio, so a ratio shown as 1.20 can still be marked as above a
        // goal of 1.20.
        const QString goal =
            r.goal > 0
                ? QStringLiteral("%1%2").arg(ratio <= r.goal ? u"≤" : u">").arg(r.goal, 0, 'f', 2)
                : QStringLiteral("-");
        std::printf("%-44s %9.3f %9.3f %7.2f %7s %9s %9s  %s\n", qPrintable(r.what), r.vardel,
                    r.reference_, ratio, qPrintable(goal), qPrintable(mib(r.vardelPeak)),
                    qPrintable(mib(r.referencePeak)), qPrintable(r.reference));
        if (!r.note.isEmpty())
            std::printf("    %s\n", qPrintable(r.note));
    }
}

// ---------------------------------------------------------------- helpers

void clearFolder(const QString& folder) {
    // Leaves an empty folder, whether or not there was one before.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

bool haveProgram(const char* tool) {
    // The shell looks the name up in PATH without starting the tool. The name goes into the shell
    // text unquoted, so it has to be a plain word.
    return runChild({"sh", "-c", std::string("command -v ") + tool}, std::string(), false).ok;
}

QStringList filesIn(const QString& folder) {
    // Gives bare names in sorted order, without folders or hidden files; callers put the path in
    // front themselves.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The value of a key of a descriptor ("key=value" lines).
QString descriptorValue(const QString& file, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Lines end in CR LF. The first line that starts with the key and an equals sign wins, in
    // whatever section it stands, and quotes are taken out: ArchiveNameWindows="a.7z" gives a.7z.
    // A missing file or key gives an empty string.
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).remove(QLatin1Char('"'));
    }
    return {};
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The settings and the profiles vdlcli runs from: "full" (CRC-32, never a
// base copy), "inc" and "inc-crc" (incremental on `base`).
bool writeProfiles(const Paths& p, const QString& base) {
    host::DriveMap::current().load(p.prefix);
    host::SetProgramFolder(host::DosPath(p.program) + QLatin1Char('\\'));
    TWizardSettings settings;
    vdl::ProcessValues values;
    LoadSettings(settings, values);
    // vdlcli's copies go to a folder apart from C:\Copies, where the engine phases put theirs.
    // Either one can thus be cleared without loss to the other.
    settings.FolderCopyBox.SetItems({host::DosPath(p.cliCopies)});
    settings.Backup.ArchiverName = QStringLiteral("7Z");
    SelectArchiver(settings, values);
    // The settings are saved before the selections and options below are filled in; those are for
    // the profiles.
    if (!SaveSettings(settings, values))
        return false;
    TBackupPage& page = settings.Backup;
    page.PWindowsBox.SetItems({QStringLiteral("C:\\WINDOWS")});
    page.PWindowsBox.SetItemIndex(0);
    page.PPFilesBox.SetItems({QStringLiteral("C:\\Program Files")});
    page.PPFilesBox.SetItemIndex(0);
    page.TVFPWindows.SelFolders = {{QString(), 1}};
    page.TVFPPFiles.SelFolders = {{QString(), 1}};
    page.CBPWindows = page.CBPPFiles = true;
    page.CBPUseCab = false;
    page.CBPUseBlackList = true;
    bool ok = true;
    for (const auto& [name, crc, incremental] :
         {std::tuple{"full", true, false}, std::tuple{"inc", false, true},
          std::tuple{"inc-crc", true, true}}) {
        // On the first call there is no copy yet, so just "full" is written. The second call, made
        // once the base copy exists, writes all three.
        if (incremental && base.isEmpty())
            continue;
        // The same page object serves the three profiles in turn, so what differs between them has
        // to be set again in every round.
        page.CBPUseCRC32 = crc;
        page.PCopyNameBox.SetText(QString::fromLatin1(name));
        settings.UseLastCopy = incremental;
        ok = ok && SaveProfile(settings, QString::fromLatin1(name), incremental ? base : QString());
    }
    // Undoes the program folder set above, as this runs in the parent, which goes on with other
    // work.
    host::SetProgramFolder(QString());
    return ok;
}

// ------------------------------------------------------------ the benchmark

struct Figures {
    std::vector<Row> rows;
    int files = 0;
    // benchMain prints these four in this order under the headings of the sweep.
    double perFile[4] = {}; // µs per file: collect, CRC, no-change incremental, quick restore
    long incrementalPeak = 0;
};

bool prepareTree(const Config& c, const Paths& p) {
    // The stamp marks the folder as the benchmark's own and tells which tree it holds.
    const QString stampFile = p.dir + QStringLiteral("/tree.txt");
    // Generating begins by deleting the whole folder. A --dir that holds something else, hidden
    // files included, is therefore refused; a missing or empty one is fine.
    if (QFileInfo::exists(p.dir) && !QFileInfo::exists(stampFile) &&
        !QDir(p.dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                             QDir::NoDotAndDotDot)) {
        std::fprintf(stderr, "vdlbench: %s is not empty and holds no benchmark tree\n",
                     qPrintable(p.dir));
        return false;
    }
    QFile stamp(stampFile);
    // With --fresh the file is not even opened. A stamp that cannot be read, or one with other
    // values, means generating again.
    const bool reuse = !c.fresh && stamp.open(QIODevice::ReadOnly) &&
                       QString::fromUtf8(stamp.readAll()).trimmed() == stampText(c);
    stamp.close();
    if (reuse)
        return true;
    std::printf("Generating %d files in %d folders in %s ...\n", c.files, c.folders,
                qPrintable(p.dir));
    std::fflush(stdout);
    TreeStats stats;
    if (!generateTree(c, p, stats)) {
        std::fprintf(stderr, "vdlbench: cannot generate the tree in %s: %s\n", qPrintable(p.dir),
                     std::strerror(errno));
        return false;
    }
    // Written when the tree is complete. Generating removed the old stamp at its start, so a tree
    // broken off halfway is not taken for a whole one.
    if (!stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    stamp.write(stampText(c).toUtf8() + '\n');
    return true;
}

bool benchmark(const Config& c, Figures& fig) {
    const Paths p = pathsOf(c.dir);
    if (!prepareTree(c, p))
        return false;
    fig.files = c.files;
    // With --reuse-copy a full copy left by an earlier run (--keep) of the
    // same tree is the one everything starts from.
    const bool reuseCopy =
        c.reuseCopy && filesIn(p.cliCopies).filter(QStringLiteral(".bcu")).size() == 1;
    // Whatever earlier runs left goes, but the tree stays. The copies of vdlcli are handled apart,
    // as --reuse-copy may want them.
    for (const QString& folder : {p.copies, p.tmp, p.ref, p.target, p.peers})
        clearFolder(folder);
    if (!reuseCopy)
        clearFolder(p.cliCopies);
    // Settings, profiles and the log start empty, even when the copy is reused; writeProfiles
    // fills the folder again.
    clearFolder(p.program);
    ::setenv("TMPDIR", local(p.tmp).c_str(), 1);
    ::setenv("WINEPREFIX", local(p.prefix).c_str(), 1);

    // The archiver stand-in of the engine's own full backups: keeps a copy
    // of every list and the folder it was run in, then is 7-Zip.
    {
        // In single quotes, so that a space in the working folder does not split the path in the
        // script.
        const QByteArray ref = "'" + QFile::encodeName(p.ref) + "'";
        // The last argument is the list, given as @file; the script strips the @ and copies it, as
        // the engine may delete its own. The number is the count of lists already there, so in an
        // empty folder the first run leaves call0.lst and call0.cwd. With exec the script becomes
        // 7-Zip, whose exit code the engine then sees.
        if (!writeAll(p.wrapper, "#!/bin/sh\nn=$(ls " + ref + " | grep -c '\\.lst$')\n" +
                                     "for a in \"$@\"; do last=$a; done\n" + "cp \"${last#@}\" " +
                                     ref + "/call$n.lst\n" + "pwd > " + ref + "/call$n.cwd\n" +
                                     "exec 7z \"$@\"\n"))
            return false;
        // The engine starts the script as a program, which needs the execute bit.
        QFile(p.wrapper).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
    }

    const std::string self = local(QCoreApplication::applicationFilePath());
    const std::string dir = local(c.dir);
    const std::string windows = local(p.windows);
    const std::string pfiles = local(p.pfiles);
    const std::string walker = VDLWALK_PATH;
    const std::string cli = VDLCLI_PATH;
    const std::string home = local(p.program);
    // This program again, with the same folder, so that the child finds the tree and the wrapper
    // by itself.
    auto phase = [&](const char* name) { return Argv{self, "--phase", name, "--dir", dir}; };
    auto vdlcli = [&](Argv args) {
        // Puts the program and its home folder before the command, so vdlcli uses the profiles
        // written here and not those of the user.
        args.insert(args.begin(), {cli, "--home", home});
        return args;
    };
    const Argv walk = {walker, windows, pfiles};
    const Argv walkRead = {walker, "--read", windows, pfiles};

    // Warm the tree: every name and every byte once.
    runChild(walkRead, std::string(), false);

    // The copy everything else starts from: a full backup by vdlcli.
    if (!writeProfiles(p, QString()))
        return false;
    std::printf("A full backup to start from ...\n");
    std::fflush(stdout);
    const bool madeFirst =
        reuseCopy || runChild(vdlcli({"backup", "full"}), std::string(), false).ok;
    // Exactly one descriptor must be there, as its name becomes the base of everything below. The
    // folder was either cleared before the backup or found to hold just one.
    const QStringList made = filesIn(p.cliCopies).filter(QStringLiteral(".bcu"));
    if (!madeFirst || made.size() != 1) {
        std::fprintf(stderr, "vdlbench: the first full backup failed (see %s/vdl.log)\n",
                     qPrintable(p.program));
        return false;
    }
    // Without the ending ".bcu": the name that restore, verify and the incremental profiles take.
    const QString base = made[0].chopped(4);
    const QString descriptor = p.cliCopies + QLatin1Char('/') + made[0];
    // The names of the archives come from the descriptor, so the runs of bare 7-Zip read the very
    // archives that vdlcli restores.
    const QString archiveW = p.cliCopies + QLatin1Char('/') +
                             descriptorValue(descriptor, QStringLiteral("ArchiveNameWindows"));
    const QString archiveP = p.cliCopies + QLatin1Char('/') +
                             descriptorValue(descriptor, QStringLiteral("ArchiveNamePFiles"));
    // Writes the profiles a second time, now with the incremental ones.
    if (!writeProfiles(p, base))
        return false;
    // The files that belong to the base copy. Clean-ups delete what is not in this list, so it has
    // to be taken before the first timed backup.
    const QStringList baseFiles = filesIn(p.cliCopies);
    const QString profiles = p.program + QStringLiteral("/Profiles/");
    const QByteArray incProfile = readAll(profiles + QStringLiteral("inc.ini"));
    // After an incremental run: only the base copy stays, and the profile
    // keeps it as its base copy.
    auto keepBase = [&] {
        // Without this, every round would leave one more copy in the folder, and later runs would
        // not start from the same state as the first.
        for (const QString& f : filesIn(p.cliCopies)) {
            if (!baseFiles.contains(f))
                QFile::remove(p.cliCopies + QLatin1Char('/') + f);
        }
        writeAll(profiles + QStringLiteral("inc.ini"), incProfile);
    };
    // Gives true because it serves as a `prepare` step, where false would count as a failure.
    auto clearTarget = [&] {
        clearFolder(p.target + QStringLiteral("/W"));
        clearFolder(p.target + QStringLiteral("/P"));
        return true;
    };
    const std::string targetW = local(p.target + QStringLiteral("/W"));
    const std::string targetP = local(p.target + QStringLiteral("/P"));

    std::printf("Timing: %d interleaved runs of each, medians ...\n", c.runs);
    std::fflush(stdout);

    // Collecting and the CRC-32 phase: the engine's phases in a child of
    // vdlbench against the walker, without and with reading.
    const std::vector<Measured> scan =
        interleave(c.runs, {{QStringLiteral("collect"), {phase("collect")}},
                            {QStringLiteral("collect + CRC-32"), {phase("crc")}},
                            {QStringLiteral("walker"), {walk}},
                            {QStringLiteral("walker + read loop"), {walkRead}}});
    // The rows below are made of differences and ratios of these four, so one failure ends the
    // benchmark.
    for (const Measured& m : scan) {
        if (!m.ok)
            return false;
    }
    // A single run, shown as a note: it tells how much of the collect figure is just starting the
    // process.
    const RunResult idle = runChild(phase("idle"), std::string(), false);
    fig.rows.push_back(
        {QStringLiteral("collect both trees"), scan[0].median(), scan[0].peakKiB,
         QStringLiteral("walker"), scan[2].median(), scan[2].peakKiB, 1.2,
         QStringLiteral("a vdlbench child that only starts: %1 s").arg(idle.seconds, 0, 'f', 3)});
    // Neither side can run its reading alone, so each is a difference of medians. With 0.5 s for
    // collecting and 2.5 s for both, the phase counts 2.0 s, and starting the process cancels out.
    // The peaks are those of the longer runs.
    fig.rows.push_back({QStringLiteral("CRC-32 phase (collect+CRC - collect)"),
                        scan[1].median() - scan[0].median(), scan[1].peakKiB,
                        QStringLiteral("read loop (walker+read - walker)"),
                        scan[3].median() - scan[2].median(), scan[3].peakKiB, 1.1, QString()});

    // The no-change incremental backups.
    std::vector<Measured> inc;
    const bool tar = haveProgram("tar");
    {
        // Results are read by position further down: 0 and 1 are vdlcli, 2 is the walker and 3 is
        // tar, which has to stay last because it may be missing.
        std::vector<Side> sides = {
            {QStringLiteral("vdlcli backup inc"), {vdlcli({"backup", "inc"})}, {}, {}, keepBase},
            {QStringLiteral("vdlcli backup inc-crc"),
             {vdlcli({"backup", "inc-crc"})},
             {},
             {},
             keepBase},
            {QStringLiteral("walker + read loop"), {walkRead}}};
        const std::string snapshot = local(p.peers + QStringLiteral("/tar.snar"));
        const std::string drive = local(p.driveC);
        if (tar) {
            // A level 0 run first; each incremental run starts from its snapshot.
            runChild({"tar", "-cf", local(p.peers + QStringLiteral("/full.tar")), "-g",
                      snapshot + ".0", "-C", drive, "WINDOWS", "Program Files"},
                     std::string(), false);
            sides.push_back({QStringLiteral("tar --listed-incremental"),
                             {{"tar", "-cf", local(p.peers + QStringLiteral("/inc.tar")), "-g",
                               snapshot, "-C", drive, "WINDOWS", "Program Files"}},
                             {},
                             [=] {
                                 // tar rewrites the snapshot while it runs, so each run gets a new
                                 // copy of the level 0 one. The old file goes first, as
                                 // QFile::copy does not overwrite.
                                 QFile::remove(QString::fromStdString(snapshot));
                                 return QFile::copy(QString::fromStdString(snapshot + ".0"),
                                                    QString::fromStdString(snapshot));
                             }});
        }
        inc = interleave(c.runs, sides);
        for (const Measured& m : inc) {
            if (!m.ok)
                return false;
        }
        fig.incrementalPeak = inc[0].peakKiB;
        // Without tar this row is left out, but the figures of vdlcli still go into perFile and
        // the peak.
        if (tar)
            fig.rows.push_back({QStringLiteral("incremental, nothing changed"), inc[0].median(),
                                inc[0].peakKiB, QStringLiteral("tar --listed-incremental"),
                                inc[3].median(), inc[3].peakKiB, 1.2, QString()});
        fig.rows.push_back({QStringLiteral("incremental, nothing changed, CRC-32"), inc[1].median(),
                            inc[1].peakKiB, QStringLiteral("walker + read loop"), inc[2].median(),
                            inc[2].peakKiB, 1.2, QString()});
    }

    // Restores: quick with nothing changed in place, and whole into empty
    // folders.
    const std::vector<Measured> restore = interleave(
        c.runs, {{QStringLiteral("quick restore"), {vdlcli({"restore", local(base), "--quick"})}},
                 {QStringLiteral("walker"), {walk}},
                 {QStringLiteral("full restore"),
                  {vdlcli({"restore", local(base), "--windows", targetW, "--pfiles", targetP})},
                  {},
                  clearTarget},
                 {QStringLiteral("7z x"),
                  {{"sh", "-c",
                    "cd '" + targetW + "' && 7z x -y -r0 -ssc- '" + local(archiveW) + "' && cd '" +
                        targetP + "' && 7z x -y -r0 -ssc- '" + local(archiveP) + "'"}},
                  {},
                  clearTarget}});
    // Quick restore is set against the walker, as both just look at the tree. The two full
    // restores start from empty target folders, which clearTarget makes outside the timed part.
    for (const Measured& m : restore) {
        if (!m.ok)
            return false;
    }
    fig.rows.push_back({QStringLiteral("quick restore, nothing changed"), restore[0].median(),
                        restore[0].peakKiB, QStringLiteral("walker"), restore[1].median(),
                        restore[1].peakKiB, 1.5, QString()});
    fig.rows.push_back({QStringLiteral("full restore into empty folders"), restore[2].median(),
                        restore[2].peakKiB, QStringLiteral("7z x of the same archives"),
                        restore[3].median(), restore[3].peakKiB, 1.15,
                        QStringLiteral("peaks include 7-Zip's own")});

    // Microseconds per file: 0.5 s for 50000 files gives 10. If the cost grows in line with the
    // number of files, these stay level over a sweep.
    fig.perFile[0] = scan[0].median() * 1e6 / c.files;
    fig.perFile[1] = (scan[1].median() - scan[0].median()) * 1e6 / c.files;
    fig.perFile[2] = inc[0].median() * 1e6 / c.files;
    fig.perFile[3] = restore[0].median() * 1e6 / c.files;
    // A sweep needs nothing more, so the checks, full backups and peers below are skipped whatever
    // the other options say.
    if (c.light)
        return true;

    // Checking a copy, when vdlcli knows how.
    const RunResult help =
        runChild({"sh", "-c", "'" + cli + "' --help 2>&1; true"}, std::string(), true);
    // Looks for the word in the help text. The shell command ends in `true` and sends errors to
    // the same pipe, so the text is read whatever exit code --help gives.
    if (help.output.contains("verify")) {
        const std::vector<Measured> verify = interleave(
            c.runs,
            {{QStringLiteral("vdlcli verify"), {vdlcli({"verify", local(base), "--chain"})}},
             {QStringLiteral("7z t + walker + read loop"),
              {{"7z", "t", local(archiveW)}, {"7z", "t", local(archiveP)}, walkRead}}});
        // A failure here merely leaves the row out; the comparisons before it end the benchmark
        // instead.
        if (verify[0].ok && verify[1].ok)
            fig.rows.push_back({QStringLiteral("verify the copy and its chain"), verify[0].median(),
                                verify[0].peakKiB, QStringLiteral("7z t + walker + read loop"),
                                verify[1].median(), verify[1].peakKiB, 0, QString()});
    }

    if (c.skipFull)
        return true;

    // Full backups: vdlcli beside the engine with the trees' archiver runs
    // one after the other, and the peers.
    std::printf("Full backups ...\n");
    std::fflush(stdout);
    const bool restic = haveProgram("restic");
    const bool borg = haveProgram("borg");
    const QString resticRepo = p.peers + QStringLiteral("/restic");
    const QString borgRepo = p.peers + QStringLiteral("/borg");
    ::setenv("RESTIC_REPOSITORY", local(resticRepo).c_str(), 1);
    ::setenv("RESTIC_PASSWORD", "vdlbench", 1);
    ::setenv("BORG_REPO", local(borgRepo).c_str(), 1);
    ::setenv("BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK", "yes", 1);
    ::setenv("BORG_RELOCATED_REPO_ACCESS_IS_OK", "yes", 1);
    ::setenv("BORG_BASE_DIR", local(p.peers + QStringLiteral("/borg-home")).c_str(), 1);
    ::setenv("RESTIC_CACHE_DIR", local(p.peers + QStringLiteral("/restic-cache")).c_str(), 1);
    // The number of the newest borg archive. It keeps counting over new repositories, so a name is
    // not used twice.
    int borgCount = 0;
    auto borgName = [&] { return local(QStringLiteral("::run%1").arg(++borgCount)); };

    // A backup tool to compare with. The commands are functions because their arguments can depend
    // on the runs before, as borg's archive name and tar's output file do.
    struct Peer {
        QString name;
        // Throws the old repository away, so that the next backup is a full one.
        std::function<bool()> fresh;
        std::function<Argv()> backupArgv;
        std::function<Argv()> restoreArgv;
        // For tools that unpack into the current folder; empty for one that is given its target.
        std::string restoreCwd;
    };
    std::vector<Peer> peers;
    if (restic) {
        peers.push_back({QStringLiteral("restic"),
                         [=] {
                             QDir(resticRepo).removeRecursively();
                             return runChild({"restic", "init"}, std::string(), false).ok;
                         },
                         [=] {
                             return Argv{"restic", "backup", "-q", windows, pfiles};
                         },
                         [=] {
                             return Argv{"restic", "restore", "latest", "--target",
                                         local(p.target + QStringLiteral("/W"))};
                         },
                         std::string()});
    }
    if (borg) {
        peers.push_back(
            {QStringLiteral("borg"),
             [=] {
                 // The init must come after the removal and is not timed, as this is a `prepare`
                 // step.
                 QDir(borgRepo).removeRecursively();
                 return runChild({"borg", "init", "-e", "none"}, std::string(), false).ok;
             },
             [&, windows, pfiles] {
                 // borgName counts up, so building this command has an effect: it must be built
                 // once per run.
                 return Argv{"borg", "create", borgName(), windows, pfiles};
             },
             [&] {
                 // Reads the counter without raising it, which names the archive made last.
                 return Argv{"borg", "extract", local(QStringLiteral("::run%1").arg(borgCount))};
             },
             local(p.target + QStringLiteral("/W"))});
    }
    if (tar) {
        const std::string drive = local(p.driveC);
        const std::string snapshot = local(p.peers + QStringLiteral("/peer.snar"));
        const std::string full = local(p.peers + QStringLiteral("/peer-full.tar"));
        peers.push_back({QStringLiteral("tar"),
                         [=] {
                             // Without the snapshot tar makes a level 0 archive, and without the
                             // old archive the builder below picks the full name. Both have to go
                             // together.
                             QFile::remove(QString::fromStdString(snapshot));
                             QFile::remove(QString::fromStdString(full));
                             return true;
                         },
                         [=] {
                             // The first run after `fresh` is the full one.
                             const std::string out =
                                 QFile::exists(QString::fromStdString(full))
                                     ? local(p.peers + QStringLiteral("/peer-inc.tar"))
                                     : full;
                             return Argv{"tar", "-cf", out,       "-g",           snapshot,
                                         "-C",  drive, "WINDOWS", "Program Files"};
                         },
                         [=] {
                             // Unpacks the level 0 archive; the incremental ones are not applied
                             // on top.
                             return Argv{"tar", "-xf", full};
                         },
                         local(p.target + QStringLiteral("/W"))});
    }

    // One file changed: the 1 MiB file, its content and time, put back after.
    const QString changed = [&] {
        // The list begins with file 0, the one of exactly 1 MiB. The limit of 4096 bytes reads
        // enough for the first path without loading the list.
        QFile list(p.fileList);
        list.open(QIODevice::ReadOnly);
        return QFile::decodeName(list.readLine(4096).split('\0').first());
    }();
    // Kept in memory for the rest of the benchmark, as every changed run writes it back.
    const QByteArray changedContent = readAll(changed);
    struct stat changedStat {};
    ::stat(local(changed).c_str(), &changedStat);
    auto changeOne = [=] {
        // Works on a copy, so the original content stays as it was. The XOR flips bits of the
        // first byte, which makes it differ for certain while the size stays the same; writing
        // also gives the file a new time.
        QByteArray data = changedContent;
        data[0] = static_cast<char>(data[0] ^ 0x55);
        return writeAll(changed, data);
    };
    auto putBack = [=] {
        // Content before time, since the write would change the time again.
        writeAll(changed, changedContent);
        setTime(local(changed), changedStat.st_mtime);
    };

    // Full: vdlcli, the engine one tree after the other, each peer on a
    // fresh repository.
    std::vector<Side> fullSides = {
        {QStringLiteral("vdlcli backup full"),
         {vdlcli({"backup", "full"})},
         {},
         [&] {
             // Removes the copies of earlier rounds, so that their number and disk space do not
             // grow from run to run.
             for (const QString& f : filesIn(p.cliCopies)) {
                 if (!baseFiles.contains(f))
                     QFile::remove(p.cliCopies + QLatin1Char('/') + f);
             }
             return true;
         }},
        {QStringLiteral("engine, one tree after the other"),
         {phase("full-sequential")},
         {},
         [&] {
             // Both engine phases write a copy of the same name to this folder, so the earlier one
             // goes first. Clearing the lists as well means that ref ends up with those of the
             // last engine run.
             clearFolder(p.copies);
             clearFolder(p.ref);
             return true;
         }},
        {QStringLiteral("engine, side by side"), {phase("full")}, {}, [&] {
             clearFolder(p.copies);
             clearFolder(p.ref);
             return true;
         }}};
    // The peers come after the three runs of Vardel's own, so peer i is at 3 + i in the results.
    for (const Peer& peer : peers) {
        Side side{peer.name, {}, {}, peer.fresh};
        // Refers to the element in `peers`, so that vector must not grow or shrink from here on.
        side.build = [&peer] { return std::vector<Argv>{peer.backupArgv()}; };
        fullSides.push_back(side);
    }
    const std::vector<Measured> full = interleave(c.fullRuns, fullSides);
    // Only the base copy stays for what follows.
    for (const QString& f : filesIn(p.cliCopies)) {
        if (!baseFiles.contains(f))
            QFile::remove(p.cliCopies + QLatin1Char('/') + f);
    }
    for (const Measured& m : full) {
        if (!m.ok)
            return false;
    }
    // Compares the two engine children, which differ in the order of the archiver runs. The time
    // of vdlcli stands in the note, as it is another program with its own start-up.
    fig.rows.push_back({QStringLiteral("full backup, trees side by side"), full[2].median(),
                        full[2].peakKiB, QStringLiteral("the same, one tree after the other"),
                        full[1].median(), full[1].peakKiB, 0.7,
                        QStringLiteral("both in a vdlbench child; vdlcli backup full: %1 s")
                            .arg(full[0].median(), 0, 'f', 3)});

    // 7-Zip of the 7zip package against p7zip's at the same settings, on
    // the lists of the engine's last full backup.
    if (haveProgram("7zz") && QFile::exists(p.ref + QStringLiteral("/call0.lst"))) {
        auto packs = [&](const char* program) {
            std::vector<Argv> commands;
            // One command per recorded list, from 0 up to the first number that is missing. Each
            // runs in the folder the engine's archiver ran in, because the paths in the list may
            // be relative to it.
            for (int n = 0; QFile::exists(p.ref + QStringLiteral("/call%1.lst").arg(n)); ++n)
                commands.push_back(
                    {"sh", "-c",
                     "cd \"$(cat '" + local(p.ref + QStringLiteral("/call%1.cwd").arg(n)) +
                         "')\" && " + program + " a -r0 '" +
                         local(p.ref + QStringLiteral("/pack%1.7z").arg(n)) + "' '@" +
                         local(p.ref + QStringLiteral("/call%1.lst").arg(n)) + "'"});
            return commands;
        };
        // The archives must not exist when a run starts: `7z a` would update an old one instead of
        // packing from nothing. Both programs write to the same names, so this is done before each
        // side.
        auto removePacks = [&] {
            for (int n = 0; n < 2; ++n)
                QFile::remove(p.ref + QStringLiteral("/pack%1.7z").arg(n));
            return true;
        };
        const std::vector<Measured> sevens =
            interleave(c.fullRuns, {{QStringLiteral("7zz"), packs("7zz"), {}, removePacks},
                                    {QStringLiteral("7z"), packs("7z"), {}, removePacks}});
        if (sevens[0].ok && sevens[1].ok)
            fig.rows.push_back({QStringLiteral("7zz a -r0 (7zip) of both trees' lists"),
                                sevens[0].median(), sevens[0].peakKiB,
                                QStringLiteral("7z a -r0 (p7zip-full)"), sevens[1].median(),
                                sevens[1].peakKiB, 0, QString()});
    }

    if (peers.empty())
        return true;
    std::printf("The peers ...\n");
    std::fflush(stdout);
    // Each peer keeps its last full repository: no change, one change.
    auto peerSides = [&](bool change) {
        // Vardel is at index 0 and peer i at i + 1, which runPeers and the printing below rely on.
        std::vector<Side> sides = {{QStringLiteral("vdlcli backup inc"),
                                    {vdlcli({"backup", "inc"})},
                                    {},
                                    change ? std::function<bool()>(changeOne) : nullptr,
                                    [&, change] {
                                        // The changed file is put back after every side, not once
                                        // per round, so each side starts from the same tree.
                                        keepBase();
                                        if (change)
                                            putBack();
                                    }}};
        for (const Peer& peer : peers)
            sides.push_back({peer.name,
                             {},
                             {},
                             change ? std::function<bool()>(changeOne) : nullptr,
                             change ? std::function<void()>(putBack) : nullptr});
        return sides;
    };
    auto runPeers = [&](std::vector<Side> sides, bool restoring) {
        for (std::size_t i = 1; i < sides.size(); ++i) {
            const Peer& peer = peers[i - 1];
            // The peers' sides come without commands; they get their builder here, which picks
            // backup or restore. Side 0 already has its command and is passed over.
            sides[i].build = [&peer, restoring] {
                return std::vector<Argv>{restoring ? peer.restoreArgv() : peer.backupArgv()};
            };
            if (restoring)
                sides[i].cwd = peer.restoreCwd;
        }
        return interleave(c.fullRuns, sides);
    };
    // No `fresh` step here: each peer adds to the repository that its last full backup left. That
    // is why this has to come after the full runs, and the runs with a change after those without.
    const std::vector<Measured> same = runPeers(peerSides(false), false);
    const std::vector<Measured> one = runPeers(peerSides(true), false);
    std::vector<Side> restoreSides = {
        {QStringLiteral("vdlcli restore"),
         {vdlcli({"restore", local(base), "--windows", targetW, "--pfiles", targetP})},
         {},
         clearTarget}};
    for (const Peer& peer : peers)
        restoreSides.push_back({peer.name, {}, {}, clearTarget});
    const std::vector<Measured> back = runPeers(restoreSides, true);

    std::printf("\nBackups and restores beside the peers (median s / peak MiB):\n");
    std::printf("%-8s %18s %18s %18s %18s\n", "", "full", "nothing changed", "one file changed",
                "full restore");
    // A tool that failed in one of the last three groups shows as "failed" in its cell and does
    // not stop the rest.
    auto cell = [](const Measured& m) {
        return m.ok ? QStringLiteral("%1 / %2").arg(m.median(), 0, 'f', 2).arg(mib(m.peakKiB))
                    : QStringLiteral("failed");
    };
    std::printf("%-8s %18s %18s %18s %18s\n", "Vardel", qPrintable(cell(full[0])),
                qPrintable(cell(same[0])), qPrintable(cell(one[0])), qPrintable(cell(back[0])));
    // The offsets differ because three sides stand before the peers in `full` and just one in the
    // other groups.
    for (std::size_t i = 0; i < peers.size(); ++i)
        std::printf("%-8s %18s %18s %18s %18s\n", qPrintable(peers[i].name),
                    qPrintable(cell(full[3 + i])), qPrintable(cell(same[1 + i])),
                    qPrintable(cell(one[1 + i])), qPrintable(cell(back[1 + i])));
    // Vardel's median over the peer's, so below 1 means that Vardel was faster; a dash when either
    // side failed.
    auto ratio = [](const Measured& a, const Measured& b) {
        return a.ok && b.ok && b.median() > 0 ? QString::number(a.median() / b.median(), 'f', 2)
                                              : QStringLiteral("-");
    };
    for (std::size_t i = 0; i < peers.size(); ++i)
        std::printf(
            "%-8s %18s %18s %18s %18s\n", qPrintable(QStringLiteral("V/%1").arg(peers[i].name)),
            qPrintable(ratio(full[0], full[3 + i])), qPrintable(ratio(same[0], same[1 + i])),
            qPrintable(ratio(one[0], one[1 + i])), qPrintable(ratio(back[0], back[1 + i])));
    return true;
}

int benchMain(const Config& c) {
    // Checked before any tree is generated, since without these two nothing could be compared.
    for (const char* tool : {"7z", "sh"}) {
        if (!haveProgram(tool)) {
            std::fprintf(stderr, "vdlbench: %s is not installed\n", tool);
            return 2;
        }
    }
    if (!c.sweep.empty()) {
        std::printf("%9s %12s %12s %12s %12s %12s\n", "files", "collect µs", "CRC µs",
                    "no-change µs", "quick rst µs", "KiB/file");
        std::vector<Figures> all;
        for (int files : c.sweep) {
            Config one = c;
            one.files = files;
            // Ten files to a folder, and at least two folders, one for the root of each tree: 10
            // files would give 1 and get 2.
            one.folders = std::max(2, files / 10);
            one.light = true;
            // A folder for each size, so that with --keep the trees stay side by side and a later
            // sweep can reuse them.
            one.dir = c.dir + QStringLiteral("/%1").arg(files);
            Figures fig;
            if (!benchmark(one, fig))
                return 1;
            // The last column is the peak of the whole vdlcli process over the number of files, so
            // its fixed memory weighs more on the small sizes.
            std::printf("%9d %12.2f %12.2f %12.2f %12.2f %12.3f\n", files, fig.perFile[0],
                        fig.perFile[1], fig.perFile[2], fig.perFile[3],
                        static_cast<double>(fig.incrementalPeak) / files);
            std::fflush(stdout);
            // Removed before the next size starts, so the trees do not add up on the disk.
            if (!c.keep)
                QDir(one.dir).removeRecursively();
        }
        return 0;
    }
    Figures fig;
    if (!benchmark(c, fig))
        return 1;
    const Paths p = pathsOf(c.dir);
    std::int64_t bytes = 0;
    {
        QFile list(p.fileList);
        list.open(QIODevice::ReadOnly);
        struct stat st {};
        // The size of the tree as it is on disk, so it also holds for a reused tree. The zero byte
        // at the end of the list yields one empty piece, which is skipped.
        for (const QByteArray& path : list.readAll().split('\0')) {
            if (!path.isEmpty() && ::stat(path.constData(), &st) == 0)
                bytes += st.st_size;
        }
    }
    std::printf("\nTree: %d files in %d folders, %.1f MiB, in %s; medians of %d interleaved runs "
                "(%d of full backups and peers), whole processes\n",
                c.files, c.folders, static_cast<double>(bytes) / 1048576.0, qPrintable(p.dir),
                c.runs, c.fullRuns);
    printTable(fig.rows);
    std::printf("\nPeak memory of a no-change incremental vdlcli run: %.3f KiB per file (%s MiB)\n",
                static_cast<double>(fig.incrementalPeak) / c.files,
                qPrintable(mib(fig.incrementalPeak)));
    if (!c.keep)
        QDir(p.dir).removeRecursively();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Config c;
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Remembers whether --full-runs was given, as its default depends on --runs, which may come
    // later on the line.
    bool fullRunsGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that needs a value but stands last matches none of the branches and ends up as
        // a bad argument.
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
        } else if (a == u"--full-runs" && hasValue) {
            c.fullRuns = args[++i].toInt(&ok);
            fullRunsGiven = true;
        } else if (a == u"--dir" && hasValue) {
            c.dir = args[++i];
        } else if (a == u"--phase" && hasValue) {
            c.phase = args[++i];
        } else if (a == u"--sweep" && hasValue) {
            for (const QString& n : args[++i].split(QLatin1Char(','))) {
                const int files = n.toInt(&ok);
                if (!ok || files < 10)
                    break;
                c.sweep.push_back(files);
            }
        } else if (a == u"--quick") {
            // Later options win: --files after --quick replaces the 2000, while --files before it
            // is lost.
            c.files = 2000;
            c.folders = 200;
        } else if (a == u"--reuse-copy") {
            c.reuseCopy = true;
        } else if (a == u"--no-full") {
            c.skipFull = true;
        } else if (a == u"--fresh") {
            c.fresh = true;
        } else if (a == u"--keep") {
            c.keep = true;
        } else {
            ok = false;
        }
        // Checked after each option, so the message names the one at fault: `a` is still the
        // option itself when its value was read. A value that is no number makes toInt clear `ok`.
        // Two folders are the least, one per tree.
        if (!ok || c.files < 1 || c.folders < 2 || c.runs < 1 || c.fullRuns < 1) {
            std::fprintf(stderr, "vdlbench: bad argument %s\n%s", qPrintable(a), kUsage);
            return 2;
        }
    }
    if (!fullRunsGiven)
        c.fullRuns = c.runs;
    if (c.dir.isEmpty()) {
        const QByteArray tmp = qgetenv("TMPDIR");
        c.dir = (tmp.isEmpty() ? QStringLiteral("/tmp") : QFile::decodeName(tmp)) +
                QStringLiteral("/vdlbench");
    }
    // Made absolute because it goes into links, lists and commands that run in other folders.
    c.dir = QDir::cleanPath(QFileInfo(c.dir).absoluteFilePath());
    // After the folder is settled, as the phases find everything through it.
    if (!c.phase.isEmpty())
        return phaseMain(c);
    return benchMain(c);
}
