// A restore into a real Wine prefix: a file held open is replaced by Wine at
// the start of its next session, through the lines written to wininit.ini.

#include "engine/Globals.h"
#include "engine/UBackup.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Backs up one program inside a fresh Wine prefix, restores it while it is running, and checks
// that Wine puts the restored file in place at its next start. The order matters: the prefix is
// made first, then the process-wide drive map, TMPDIR and program folder are pointed into it, and
// the end of the test puts them back. Two Wine sessions frame the engine's work, each followed by
// a wait for the Wine server to finish.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// A file that cannot be opened reads as empty, so a missing one fails the comparison with its
// expected content.
QByteArray readHost(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

host::ProcessResult runWine(const QString& program, const QStringList& args,
                            const QString& prefix) {
    host::ProcessOptions options;
    // The prefix keeps the run away from the user's own Wine. Switching off mscoree and mshtml
    // keeps wineboot from offering to install Mono and Gecko, which would wait for an answer.
    options.environment = {{S("WINEPREFIX"), prefix},
                           {S("WINEDEBUG"), S("-all")},
                           {S("WINEDLLOVERRIDES"), S("mscoree,mshtml=")}};
    return host::RunProcess(host::FindProgram(program), args, options);
}

} // namespace

TEST(WineRestore, WineCarriesOutTheReplacementAtItsNextStart) {
    if (host::FindProgram(S("wineboot")).isEmpty())
        GTEST_SKIP() << "Wine is not installed";
    QTemporaryDir dir;
    const QString prefix = dir.path() + S("/prefix");
    ASSERT_EQ(runWine(S("wineboot"), {S("-i")}, prefix).exitCode, 0);
    // wineboot can return while the server is still running; -w waits until it has ended.
    runWine(S("wineserver"), {S("-w")}, prefix);

    const QString previousPrefix = host::DriveMap::current().prefix();
    host::DriveMap::current().load(prefix);
    const QByteArray previousTmp = qgetenv("TMPDIR");
    QDir().mkpath(prefix + S("/drive_c/temp"));
    // The restored file waits in the temporary folder until the next session, so that folder must
    // lie on a drive Wine can reach.
    qputenv("TMPDIR", QFile::encodeName(prefix + S("/drive_c/temp")));
    QDir().mkpath(prefix + S("/drive_c/vardel"));
    host::SetProgramFolder(S("C:\\vardel"));

    vdl::ProcessValues values;
    values.CopiesFolder = S("C:\\copies");
    values.WinDir = S("C:\\windows");
    values.Archivers.Add(
        {S("7Z"), S("7z"), S("7z"), QString(), S("a -r0"), S("x -y -r0 -ssc-"), S("@")});

    QFile sleep(S("/bin/sleep"));
    ASSERT_TRUE(sleep.open(QIODevice::ReadOnly));
    // A real program is needed, because the file has to be held by running it. The text added to
    // the packed version tells it apart from the running one.
    const QByteArray image = sleep.readAll();
    const QString held = prefix + S("/drive_c/windows/vdltest/held.exe");
    QDir().mkpath(prefix + S("/drive_c/windows/vdltest"));
    // The execute permission is set anew after each write, as the file is started later on.
    auto writeHeld = [&](const QByteArray& content) {
        QFile f(held);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    writeHeld(image + "restored copy");

    TBackUp backup;
    backup.Values = values;
    backup.WindowsFolder = S("C:\\windows\\vdltest\\");
    backup.UsePFiles = false;
    TSelection whole;
    whole.SelFolders.push_back({QString(), 1});
    backup.CollectTrees(whole, TSelection());
    backup.CopyName = S("wine");
    backup.RunBackup();
    backup.WriteDescriptor(S("wine.bcu"));
    ASSERT_FALSE(backup.Stopped);

    // The program runs while the copy is restored over it.
    writeHeld(image);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const QByteArray path = QFile::encodeName(held);
        ::execl(path.constData(), path.constData(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child needs a moment to start, and until then the file can still be written. The wait
    // ends after 300 steps of 10 ms, about 3 seconds, well within the 60 that the program sleeps.
    for (int i = 0; i < 300 && !host::CannotOpenForWriting(S("C:\\windows\\vdltest\\held.exe"));
         ++i)
        ::usleep(10000);

    TBackUp restore;
    restore.Values = values;
    restore.ReadDescriptor(S("wine"));
    restore.RunRestore();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(restore.Stopped);
    EXPECT_TRUE(restore.RestartNeeded);
    const QString wininit = prefix + S("/drive_c/windows/wininit.ini");
    const QString lines = QString::fromLatin1(readHost(wininit));
    // In the [rename] section the target stands on the left, and nul there means deletion. The old
    // file must go before the new one can take its name, so this line has to come first.
    EXPECT_TRUE(lines.startsWith(S("[rename]\r\nnul=C:\\windows\\vdltest\\held.exe\r\n")))
        << lines.toStdString();
    const QString source = prefix + S("/drive_c/temp/WBackup/held.exe");
    EXPECT_EQ(readHost(source), image + "restored copy");

    // The next Wine session carries the request out.
    runWine(S("wineboot"), {S("-r")}, prefix);
    runWine(S("wineserver"), {S("-w")}, prefix);
    // Compared with the longer content, so the program left from before the restart would not
    // pass.
    EXPECT_EQ(readHost(held), image + "restored copy");
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_FALSE(QFile::exists(wininit));
    // With the list renamed, a later start does not carry it out again.
    EXPECT_TRUE(QFile::exists(prefix + S("/drive_c/windows/wininit.bak")));

    host::SetProgramFolder(QString());
    // An empty value counts as unset, so the variable is removed and not left behind empty.
    if (previousTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp);
    host::DriveMap::current().load(previousPrefix);
}
