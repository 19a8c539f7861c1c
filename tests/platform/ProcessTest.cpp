/*
 * Runs small shell scripts through host::RunProcess and checks what comes back: start errors, exit
 * codes, the kept output, time limits and stops. It also covers the helpers around a run:
 * splitting a command line, finding a program by its Windows name, and reading lines and
 * percentages out of captured output. Tests that leave processes behind learn their pids from the
 * output or from a pid file, poll until they have ended, and kill leftovers themselves. Pid files
 * are written under another name and then renamed, so a reader finds either no file or a complete
 * number.
 */
#include "platform/Process.h"

#include "support/TempDrive.h"

#include <QFile>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::StandInPath;
using testsupport::TempDrive;

namespace {

// The owner's execute bit is needed because the script is started directly by its path; the first
// line then selects the shell.
void writeScript(const TempDrive& drive, const QString& relative, const QByteArray& body) {
    drive.write(relative, "#!/bin/sh\n" + body);
    QFile::setPermissions(drive.host(relative),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

TEST(Process, SplitsSwitchesLikeAWindowsCommandLine) {
    // Quotes may open in the middle of an argument, a doubled quote inside quotes stands for one
    // quote, an empty pair still yields an empty argument, and an unclosed quote runs to the end
    // of the line.
    struct Case {
        const char* line;
        QStringList args;
    } cases[] = {
        {"a -r0", {QStringLiteral("a"), QStringLiteral("-r0")}},
        {"  x   -y  ", {QStringLiteral("x"), QStringLiteral("-y")}},
        {"-p\"two words\" b", {QStringLiteral("-ptwo words"), QStringLiteral("b")}},
        {"\"\" end", {QString(), QStringLiteral("end")}},
        {"\"say \"\"hi\"\"\"", {QStringLiteral("say \"hi\"")}},
        {"\"unclosed rest", {QStringLiteral("unclosed rest")}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::SplitCommandLine(QString::fromUtf8(c.line)), c.args) << c.line;
}

TEST(Process, BlanksInProgramPathArgumentsAndWorkingFolder) {
    TempDrive drive;
    // The script prints its working folder and then each argument in brackets, so an argument
    // split at a blank would show up as two lines.
    writeScript(drive, QStringLiteral("Program Files/My Tool/tool"),
                "pwd\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
    drive.mkdir(QStringLiteral("Work Folder"));
    // Letter case and the .exe ending differ from the file on disk, which is named just "tool";
    // the lookup must return the real host path.
    const QString program =
        host::FindProgram(QStringLiteral("M:\\program files\\MY TOOL\\Tool.exe"));
    ASSERT_EQ(program, drive.host(QStringLiteral("Program Files/My Tool/tool")));

    host::ProcessOptions options;
    options.workFolder = QStringLiteral("M:\\work folder");
    const host::ProcessResult r =
        host::RunProcess(program,
                         {QStringLiteral("a"), QStringLiteral("M:\\Copies\\My Copy.7z"),
                          QStringLiteral("@list one.lst")},
                         options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    // The work folder was given as a DOS path and is entered as the host folder, while the DOS
    // path among the arguments reaches the program unchanged.
    EXPECT_EQ(r.lastLines(10),
              (QStringList{drive.host(QStringLiteral("Work Folder")), QStringLiteral("[a]"),
                           QStringLiteral("[M:\\Copies\\My Copy.7z]"),
                           QStringLiteral("[@list one.lst]")}));
}

TEST(Process, ExitCodesAndFailedStarts) {
    TempDrive drive;
    // 255 is the largest code an exit status can carry, as only eight bits are kept.
    for (int code : {0, 1, 7, 255}) {
        const auto r = host::RunProcess(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit %1").arg(code)});
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, code);
    }
    const auto missing = host::RunProcess(drive.host(QStringLiteral("no-such-program")), {});
    EXPECT_FALSE(missing.started);
    // A failed start is told apart from a program's own exit code: started is false and errorCode
    // holds the errno value.
    EXPECT_EQ(missing.errorCode, ENOENT);

    // The script is written without an execute bit, so the start is refused although the file
    // exists.
    drive.write(QStringLiteral("not-executable"), "#!/bin/sh\n");
    const auto denied = host::RunProcess(drive.host(QStringLiteral("not-executable")), {});
    EXPECT_FALSE(denied.started);
    EXPECT_EQ(denied.errorCode, EACCES);

    host::ProcessOptions options;
    options.workFolder = QStringLiteral("M:\\missing folder");
    // A work folder that does not exist must fail the start, rather than let the program run in
    // some other folder.
    EXPECT_FALSE(host::RunProcess(QStringLiteral("/bin/true"), {}, options).started);
}

TEST(Process, KeepsTheTailOfLongOutput) {
    host::ProcessOptions options;
    options.outputLimit = 1000;
    const auto r = host::RunProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 5000 ]; do echo line $i; "
                                              "i=$((i+1)); done; echo failed >&2; exit 2")},
        options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_LE(r.output.size(), 1000);
    // The error output goes into the same buffer as the normal output, so "failed" follows the
    // last printed line.
    EXPECT_EQ(r.lastLines(2), (QStringList{QStringLiteral("line 4999"), QStringLiteral("failed")}));
}

TEST(Process, FindsProgramsOnThePathWithoutTheirWindowsEnding) {
    StandInPath path;
    path.addScript(QStringLiteral("packer"), "exit 0\n");
    EXPECT_EQ(host::FindProgram(QStringLiteral("packer")),
              path.folder() + QStringLiteral("/packer"));
    // Neither the case nor the ending matches the script's name; both are ignored in the search on
    // the path.
    EXPECT_EQ(host::FindProgram(QStringLiteral("PACKER.EXE")),
              path.folder() + QStringLiteral("/packer"));
    EXPECT_EQ(host::FindProgram(QStringLiteral("packer.com")),
              path.folder() + QStringLiteral("/packer"));
    EXPECT_TRUE(host::FindProgram(QStringLiteral("no-such-packer.exe")).isEmpty());
    EXPECT_TRUE(host::FindProgram(QString()).isEmpty());
}

TEST(Process, EndsWithTheProgramEvenWhenItsBackgroundChildKeepsTheOutputOpen) {
    // Wine leaves its server running with our pipe: the wait must follow the
    // program, not the pipe.
    const auto r =
        host::RunProcess(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $!; exit 4")});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 4);
    const QStringList lines = r.lastLines(1);
    ASSERT_EQ(lines.size(), 1);
    const pid_t child = lines[0].toInt();
    // A text that is no number converts to 0, and kill with pid 0 would signal the test's own
    // process group, so this check must come before the kill.
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
}

TEST(Process, ATimeLimitStopsOnlyTheProgram) {
    host::ProcessOptions options;
    // The limit of 200 ms is far below the 300 seconds the program would sleep.
    options.timeLimitMs = 200;
    options.discardOutput = true;
    const auto slow =
        host::RunProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("300")}, options);
    EXPECT_TRUE(slow.started);
    EXPECT_TRUE(slow.timedOut);
    // The same limit must not touch a program that ends in time: its own exit code comes through,
    // and its output is dropped as asked.
    const auto quick =
        host::RunProcess(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo lost; exit 3")}, options);
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.exitCode, 3);
    EXPECT_TRUE(quick.output.isEmpty());
}

namespace {

// True once the process has ended (gone, or a zombie waiting for whoever
// adopted it).
bool ended(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No stat entry means that the pid no longer exists.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name in parentheses, and that name may itself contain
    // ")", so the last one is searched for. In "123 (sh) S 1" it is at index 7 and the state at
    // index 9.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

} // namespace

TEST(Process, AProgramEndsWithTheProcessThatStartedIt) {
    TempDrive drive;
    const QString pidFile = drive.host(QStringLiteral("program.pid"));
    // A job process, killed while its program runs.
    const pid_t job = ::fork();
    ASSERT_GE(job, 0);
    if (job == 0) {
        // The shell writes its own pid and then replaces itself with sleep through exec, so the
        // number in the file is that of the long-running program. The forked job leaves with
        // _exit, which skips the destructors and test code it shares with the parent.
        host::RunProcess(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("echo $$ > '%1.tmp'; mv '%1.tmp' '%1'; exec sleep 300").arg(pidFile)});
        ::_exit(0);
    }
    pid_t program = 0;
    // Waits at most about 10 seconds, in steps of 10 ms, for the pid file to appear.
    for (int i = 0; i < 1000 && program <= 0; ++i) {
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly))
            program = f.readAll().trimmed().toInt();
        else
            ::usleep(10000);
    }
    ASSERT_GT(program, 0);
    EXPECT_FALSE(ended(program));
    ::kill(job, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(job, &status, 0), job);

    // The orphan may linger as a zombie until its new parent collects it, which ended() already
    // counts as an end.
    for (int i = 0; i < 1000 && !ended(program); ++i)
        ::usleep(10000);
    EXPECT_TRUE(ended(program));
    // Without this a failed test would leave the program sleeping for minutes.
    if (!ended(program))
        ::kill(program, SIGKILL);
}

// "Stop" during an archiver's run: the program and what it started (a shell
// script's background child that ignores the request to end, too) end, and
// the run reports that it was stopped. Without a stop the flag changes nothing.
TEST(Process, AStopEndsTheProgramAndEverythingItStarted) {
    TempDrive drive;
    const QString pidFile = drive.host(QStringLiteral("child.pid"));
    // The background shell ignores TERM, and the sleep it starts inherits that, so a polite
    // request alone would not end them. The pid is published before "working" is printed.
    writeScript(drive, QStringLiteral("slow"),
                QStringLiteral("(trap '' TERM; sleep 300) &\n"
                               "echo $! > '%1.tmp'; mv '%1.tmp' '%1'\n"
                               "echo '  7% working'\n"
                               "sleep 300\n")
                    .arg(pidFile)
                    .toUtf8());
    // The run gets only a pointer to this flag, so the flag must outlive it.
    std::atomic<bool> stop{false};
    host::ProcessOptions options;
    options.stop = &stop;
    QByteArray seen;
    // Output may arrive cut at any byte, so the pieces are collected before the search for the
    // word.
    options.onOutput = [&](const QByteArray& piece) {
        seen += piece;
        // The program has started its child and said so: stop it.
        if (seen.contains("working") && QFile::exists(pidFile))
            stop = true;
    };
    const auto r = host::RunProcess(drive.host(QStringLiteral("slow")), {}, options);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.stopped);
    // What was printed before the stop is still in the result.
    EXPECT_EQ(host::LastPercentage(r.output), 7);
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t child = f.readAll().trimmed().toInt();
    ASSERT_GT(child, 0);
    for (int i = 0; i < 500 && !ended(child); ++i)
        ::usleep(10000);
    EXPECT_TRUE(ended(child));
    if (!ended(child))
        ::kill(child, SIGKILL);

    // The options are used again: the flag must be cleared and the callback, which could set it,
    // removed.
    stop = false;
    options.onOutput = nullptr;
    const auto quick =
        host::RunProcess(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo done; exit 2")}, options);
    EXPECT_FALSE(quick.stopped);
    EXPECT_EQ(quick.exitCode, 2);
    EXPECT_EQ(quick.lastLines(1), QStringList{QStringLiteral("done")});
}

// 7-Zip redraws its progress in place with backspaces: the log gets the text
// that stayed, and the last percentage printed is the progress.
TEST(Process, ProgressRedrawnInPlaceLeavesOnlyTheTextThatStayed) {
    // In the first redraw "  0%" is four characters: four backspaces go to its start, four blanks
    // cover it, and four more backspaces return there for the next text.
    host::ProcessResult r;
    r.output = "Scanning\n  0%\b\b\b\b    \b\b\b\b 12% 3 + a.txt\b\b\b\b\b\b\b\b\b\b\b\b\b\b"
               "              \b\b\b\b\b\b\b\b\b\b\b\b\b\b 87% 9\b\b\b\b\b\b    \b\b\b\b\b\b"
               "ERROR: disk full\n";
    EXPECT_EQ(r.lastLines(5),
              (QStringList{QStringLiteral("Scanning"), QStringLiteral("ERROR: disk full")}));
    // The percentage is searched for in the raw output, so 87 is found although it was wiped from
    // the visible line.
    EXPECT_EQ(host::LastPercentage(r.output), 87);
    EXPECT_EQ(host::LastPercentage("100%"), 100);
    // A percent sign without a number and a number above 100 do not count, and -1 says that no
    // percentage was found.
    EXPECT_EQ(host::LastPercentage("no number %, 1000%"), -1);
    EXPECT_EQ(host::LastPercentage(QByteArray()), -1);
}
