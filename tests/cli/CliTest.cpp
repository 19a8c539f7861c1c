// The command line end to end: express backups of a profile, the copies'
// tree, and restores, run as a user runs them.

#include "cli/RunVdlcli.h"
#include "engine/Globals.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"
#include "support/SmallDisk.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable. spawnVdlcli copies the list, so a
// background run inherits the test's environment.
extern char** environ;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Maps each file's path below the folder to its content, so two trees can be compared with one ==.
// The folder must come without a closing slash, as size() + 1 cuts off the folder and one
// separator: with "/t/WINDOWS" (10 characters) "/t/WINDOWS/win.ini" becomes "win.ini". Folders are
// not recorded, so trees that differ only in an empty folder compare equal.
QMap<QString, QByteArray> snapshot(const QString& hostFolder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(hostFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out[path.mid(hostFolder.size() + 1)] = f.readAll();
    }
    return out;
}

} // namespace

// Gives each test a new temporary drive with a small Windows tree, a Program Files tree, the
// program folder, settings and the profile "Daily Run". The tests then run the real executables as
// separate processes and judge them by exit status, output and the files left behind. Paths from
// dos() go into settings and descriptors, paths from host() into calls of the operating system.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("WINDOWS/System/kernel32.dll"), QByteArray(5000, 'k'));
        // Lies in a folder the black list covers, so a restore into an empty folder must not bring
        // it back.
        drive.write(S("WINDOWS/Temp/scratch.tmp"), "blacklisted");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.write(S("Program Files/App/Data/data.bin"), QByteArray(3000, 'd'));
        drive.mkdir(S("Vardel"));
        home = drive.dos(S("Vardel"));

        // The settings and the profile, written as the program writes them.
        host::SetProgramFolder(home);
        TWizardSettings settings;
        vdl::ProcessValues values;
        // The program folder has just been made, so there is no settings file in it yet. The
        // folder of copies and the archiver are set after the load, which could otherwise replace
        // them.
        LoadSettings(settings, values);
        settings.FolderCopyBox.SetItems({drive.dos(S("Copies"))});
        settings.Backup.ArchiverName = S("7Z");
        SelectArchiver(settings, values);
        // A failed ASSERT ends SetUp at once, and the test body is then not run, so no test works
        // on half a set of settings.
        ASSERT_TRUE(SaveSettings(settings, values));
        TBackupPage& page = settings.Backup;
        page.PWindowsBox.SetItems({drive.dos(S("WINDOWS"))});
        page.PWindowsBox.SetItemIndex(0);
        page.PPFilesBox.SetItems({drive.dos(S("Program Files"))});
        page.PPFilesBox.SetItemIndex(0);
        // One entry with the state 1 selects the tree. The test of a profile without stored
        // selections uses the state 0 to leave a tree out.
        page.TVFPWindows.SelFolders = {{QString(), 1}};
        page.TVFPPFiles.SelFolders = {{QString(), 1}};
        page.CBPWindows = page.CBPPFiles = true;
        page.CBPUseCRC32 = true;
        page.CBPUseCab = false;
        page.CBPUseBlackList = true;
        // The names of the copies start with this text and not with the profile's name, which lets
        // the tests tell the two apart.
        page.PCopyNameBox.SetText(S("daily"));
        settings.UseLastCopy = true;
        ASSERT_TRUE(SaveProfile(settings, S("Daily Run"), QString()));
        // The program folder is a setting of the whole test process, so it is put back once the
        // files are written. A run started by spawnVdlcli is told its folder with --home instead.
        host::SetProgramFolder(QString());
    }

    // Returns only when the run has ended. A test that has to act while a job is running uses
    // spawnVdlcli or a thread of its own.
    host::ProcessResult vdlcli(const QStringList& args) const { return RunVdlcli(drive, args); }

    // A copy counts by its descriptor: "v1.bcu" gives "v1", the last four characters being cut. An
    // archive without a descriptor is therefore no copy here. Tests with two copies compare names
    // to find the newer one and do not rely on the order of this list.
    QStringList copies() const {
        std::vector<host::FindEntry> entries;
        host::ListFolder(drive.dos(S("Copies\\*.bcu")), entries);
        QStringList names;
        for (const auto& e : entries)
            names << e.Name.chopped(4);
        return names;
    }

    // Starts vdlcli with these arguments in the background, in the
    // program's environment; its process id, or 0.
    pid_t spawnVdlcli(const QStringList& args) const {
        // The strings are gathered first and the pointers taken in a second pass, because
        // appending may move the entries. Both lists must live until posix_spawn has returned; the
        // child then has its own copy.
        std::vector<QByteArray> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("WINEPREFIX=" + QFile::encodeName(drive.prefix()));
        // The run's temporary files land inside the test's drive, where the test of a killed job
        // looks for them by process id.
        env.push_back("TMPDIR=" + QFile::encodeName(drive.host(S("Vardel"))));
        std::vector<char*> envp;
        for (QByteArray& e : env)
            envp.push_back(e.data());
        // posix_spawn finds the end of both lists by a null pointer, here and in argv below.
        envp.push_back(nullptr);
        // The first word is both the file to run and the child's argv[0]. It has to be a path,
        // since posix_spawn does not search PATH.
        std::vector<QByteArray> words{QByteArray(VDLCLI_PATH), QByteArray("--home"),
                                      QFile::encodeName(drive.host(S("Vardel")))};
        for (const QString& a : args)
            words.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number, 0 meaning success, and does not set errno. The
        // caller owns the child and has to collect it with waitpid.
        return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid
                                                                                             : 0;
    }

    // The process id a stand-in program wrote to this file, waited for up
    // to 30 s; 0 if none came.
    static pid_t waitForPid(const QString& file) {
        for (int i = 0; i < 3000; ++i) {
            QFile f(file);
            // The first open that succeeds is taken as the whole answer. A script must therefore
            // write the number under another name and rename the file into place, or half a number
            // could be read here. Text that is no number gives 0, like a timeout.
            if (f.open(QIODevice::ReadOnly))
                return f.readAll().trimmed().toInt();
            ::usleep(10000);
        }
        return 0;
    }

    // Gone, or a zombie that was adopted and not yet reaped.
    static bool processEnded(pid_t pid) {
        // On Linux this file reads like "812 (sleep) Z 1 ...", with the state after the program's
        // name. The name may itself hold spaces and brackets, so the last ')' is searched: here it
        // is at 10, and the state is at 12. A file that cannot be opened means that the process is
        // gone.
        QFile stat(S("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    }

    // Makes this program the current archiver of the settings.
    void setArchiver(const QString& path) const {
        host::SetProgramFolder(home);
        TWizardSettings settings;
        vdl::ProcessValues values;
        LoadSettings(settings, values);
        // Only the path of the current entry changes, the archiver's kind stays 7Z. A script put
        // here is thus called with the arguments meant for 7-Zip and can pass them on with exec 7z
        // "$@".
        values.Archivers.At(values.Archivers.Current()).Path = path;
        ASSERT_TRUE(SaveSettings(settings, values));
        host::SetProgramFolder(QString());
    }

    testsupport::TempDrive drive;
    // The program folder in its DOS form, for SetProgramFolder in this process. Child processes
    // are given the host form.
    QString home;
};

TEST_F(Cli, BackupsListShowRestoreAndDeleteRoundTrip) {
    // The profile is stored as "Daily Run": names of profiles are found whatever their case.
    auto first = vdlcli({S("backup"), S("daily run")});
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    ASSERT_EQ(copies().size(), 1);
    const QString copy1 = copies()[0];
    EXPECT_TRUE(copy1.startsWith(S("daily"))) << copy1.toStdString();

    // A second, incremental copy after a few changes.
    const auto original = snapshot(drive.host(S("WINDOWS")));
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\nchanged=1\r\n");
    drive.write(S("Program Files/App/new.dll"), "new");
    auto second = vdlcli({S("backup"), S("Daily Run")});
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    ASSERT_EQ(copies().size(), 2);
    const QString copy2 = copies()[0] == copy1 ? copies()[1] : copies()[0];
    const QString descriptor = QString::fromLatin1(drive.read(S("Copies/") + copy2 + S(".bcu")));
    // BaseIni ties the incremental copy to the first one; list, show, restore and delete below all
    // follow this link.
    EXPECT_TRUE(descriptor.contains(S("BaseIni=") + copy1)) << descriptor.toStdString();

    const auto list = vdlcli({S("list")});
    ASSERT_EQ(list.exitCode, 0);
    const QStringList lines =
        QString::fromLocal8Bit(list.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for each copy, the base first and the copy that depends on it below, indented by
    // two spaces.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(copy1));
    EXPECT_TRUE(lines[1].startsWith(S("  ") + copy2));

    const auto show = vdlcli({S("show"), copy2});
    ASSERT_EQ(show.exitCode, 0);
    EXPECT_TRUE(QString::fromLocal8Bit(show.output).contains(S("Based on: ") + copy1));

    // The chain restored into empty folders, then over changed trees.
    const auto windowsNow = snapshot(drive.host(S("WINDOWS")));
    const auto pfilesNow = snapshot(drive.host(S("Program Files")));
    // One target is given as a host path and the other as a DOS path, as the command takes both.
    auto scratch = vdlcli({S("restore"), copy2, S("--windows"), drive.host(S("Scratch/WIN")),
                           S("--pfiles"), drive.dos(S("Scratch\\PF"))});
    ASSERT_EQ(scratch.exitCode, 0) << scratch.output.toStdString();
    auto expectedWindows = windowsNow;
    expectedWindows.remove(S("Temp/scratch.tmp")); // blacklisted
    EXPECT_EQ(snapshot(drive.host(S("Scratch/WIN"))), expectedWindows);
    EXPECT_EQ(snapshot(drive.host(S("Scratch/PF"))), pfilesNow);

    // Three kinds of damage, one for each thing the restore has to do: a changed file is written
    // again, a file the copy does not know is deleted, and a missing file is put back.
    drive.write(S("WINDOWS/win.ini"), "damaged");
    drive.write(S("WINDOWS/System/stray.dll"), "not in the copy");
    QFile::remove(drive.host(S("Program Files/App/app.exe")));
    auto over = vdlcli({S("restore"), copy2, S("--quick"), S("--crc"), S("--delete")});
    ASSERT_EQ(over.exitCode, 0) << over.output.toStdString();
    EXPECT_EQ(snapshot(drive.host(S("Program Files"))), pfilesNow);
    auto windowsAfter = snapshot(drive.host(S("WINDOWS")));
    EXPECT_EQ(windowsAfter, windowsNow); // the blacklisted Temp folder is left alone
    EXPECT_NE(windowsAfter, original);

    // A copy others are based on is refused; the newest goes first.
    EXPECT_EQ(vdlcli({S("delete"), copy1}).exitCode, 3);
    // The same command for copy1 that was just refused succeeds after this one, because no copy is
    // based on copy1 any more.
    EXPECT_EQ(vdlcli({S("delete"), copy2}).exitCode, 0);
    EXPECT_EQ(vdlcli({S("delete"), copy1}).exitCode, 0);
    EXPECT_TRUE(copies().isEmpty());
    // This pattern is wider than that of copies(): the archives and the lock file must be gone
    // too, not only the descriptors.
    std::vector<host::FindEntry> left;
    host::ListFolder(drive.dos(S("Copies\\*.*")), left);
    EXPECT_TRUE(left.empty());
}

TEST_F(Cli, BadInputGetsAOneLineMessageAndStatusTwo) {
    // Compared with a second snapshot after all cases. A log, a lock or a settings file written by
    // a refused command would show up as a difference.
    const auto before = snapshot(drive.hostRoot());
    struct Case {
        QStringList args;
        // False for the case that brings its own --home with a folder that does not exist.
        bool withHome;
    } cases[] = {
        {{S("frobnicate")}, true},
        {{}, true},
        {{S("backup")}, true},
        {{S("backup"), S("No Such Profile")}, true},
        {{S("restore"), S("nosuchcopy")}, true},
        {{S("restore"), S("x"), S("--bogus")}, true},
        {{S("restore"), S("x"), S("--windows")}, true},
        {{S("show"), S("nosuchcopy")}, true},
        {{S("delete"), S("nosuchcopy")}, true},
        {{S("list"), S("extra")}, true},
        {{S("--home"), S("/nonexistent/vardel"), S("list")}, false},
    };
    for (const Case& c : cases) {
        // The program is run directly and not through the fixture's helper, so that the case alone
        // decides which --home it gets.
        host::ProcessOptions options;
        options.environment = {{S("WINEPREFIX"), drive.prefix()}};
        const QStringList args =
            c.withHome ? QStringList{S("--home"), drive.host(S("Vardel"))} + c.args : c.args;
        const auto r = host::RunProcess(S(VDLCLI_PATH), args, options);
        EXPECT_EQ(r.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.lastLines(100).size() >= 1, true);
        // The message goes to standard error, so the output captured here has to include that
        // stream. The prefix shows that the program itself spoke, and that its message came before
        // anything else.
        EXPECT_TRUE(r.output.startsWith("vdlcli: ")) << r.output.toStdString();
    }
    EXPECT_EQ(snapshot(drive.hostRoot()), before);
}

TEST_F(Cli, AStoppedJobPrintsItsLogLineAndStatusOne) {
    // The archiver cannot be found: the log line reaches standard error.
    host::SetProgramFolder(home);
    TWizardSettings settings;
    vdl::ProcessValues values;
    LoadSettings(settings, values);
    // A full path to a file that is not there. The run has to report it and must not quietly take
    // another 7z from the system.
    values.Archivers.At(values.Archivers.Current()).Path = drive.dos(S("Tools\\gone.exe"));
    ASSERT_TRUE(SaveSettings(settings, values));
    host::SetProgramFolder(QString());
    const auto r = vdlcli({S("backup"), S("Daily Run")});
    // Status 1 and not 2: the command and the profile were right, and the job itself failed.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QString::fromLocal8Bit(r.output).contains(
        S(" - File ") + drive.dos(S("Tools\\gone.exe")) + S(" not found")))
        << r.output.toStdString();
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(Cli, TheProgramRunsAnExpressBackupWithoutADisplay) {
    host::ProcessOptions options;
    // The scheduler is a stand-in crontab with its own table, in a home of
    // the test's: the user's crontab is never touched.
    drive.write(S("bin/crontab"),
                "#!/bin/sh\nif [ \"$1\" = -l ]; then cat \"$HOME/table\" 2>/dev/null || "
                "{ echo 'no crontab' >&2; exit 1; }; else cat > \"$HOME/table\"; fi\n");
    // The script has just been written as a plain file and needs the execute right before it can
    // be started by name.
    QFile::setPermissions(drive.host(S("bin/crontab")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    drive.mkdir(S("home"));
    // The test's bin folder comes first in PATH, so its crontab, and later its notify-send, are
    // found before the system's, while 7z still comes from the usual folders. HOME and
    // XDG_CONFIG_HOME keep the task's files inside the temporary drive.
    options.environment = {{S("WINEPREFIX"), drive.prefix()},
                           {S("QT_QPA_PLATFORM"), S("offscreen")},
                           {S("PATH"), drive.host(S("bin")) + S(":/usr/bin:/bin")},
                           {S("HOME"), drive.host(S("home"))},
                           {S("XDG_CONFIG_HOME"), drive.host(S("home/.config"))},
                           {S("TMPDIR"), drive.host(S("Vardel"))}};
    // The program folder is the executable's: run a copy of it from there.
    const QString program = drive.host(S("Vardel/vdl"));
    ASSERT_TRUE(QFile::copy(S(VDL_PATH), program));
    QFile::setPermissions(program,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A folder of copies that is not there yet, in a folder in use, is made
    // as vdlcli makes it. (One whose mount point is empty or missing is not:
    // the jobs' tests show it.)
    EXPECT_FALSE(host::PathExists(drive.dos(S("Copies"))));
    // The quotes are characters of the argument itself: the program has to take them off to find
    // the profile. The profile's name is again given in lower case.
    const auto r = host::RunProcess(program, {S("/P\"daily run\"")}, options);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_EQ(copies().size(), 1);
    const auto missing = host::RunProcess(program, {S("/Pnobody")}, options);
    EXPECT_EQ(missing.exitCode, 2);
    // The program's task was created at start, in the test's home.
    EXPECT_TRUE(QFile::exists(drive.host(S("home/.config/vardel/tasks/Vardelon.json"))));

    // An idle wizard holds the program folder's lock, not the folder of
    // copies: the scheduled backup runs while it is open.
    QLockFile wizard(drive.host(S("Vardel/vdl.lock")));
    // The test process holds the lock in the wizard's place. It stays alive during the run, so the
    // lock cannot be taken for one left by a dead process.
    ASSERT_TRUE(wizard.tryLock());
    const auto beside = host::RunProcess(program, {S("/P\"daily run\"")}, options);
    EXPECT_EQ(beside.exitCode, 0) << beside.output.toStdString();
    EXPECT_EQ(copies().size(), 2);
    wizard.unlock();

    // Not while another run, of this machine or another, works with its
    // folder of copies: it refuses with status 3 and names that run, in the
    // log and in a notification on the desktop.
    drive.write(S("bin/notify-send"), "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$HOME/notified\"\n");
    QFile::setPermissions(drive.host(S("bin/notify-send")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The address leads to no session bus, which keeps the run away from a real desktop. The
    // script appends its arguments to home/notified, each followed by a '|', and the test reads
    // them there.
    options.environment.emplace_back(S("DBUS_SESSION_BUS_ADDRESS"), S("unix:path=/nowhere"));
    QLockFile copiesLock(drive.host(S("Copies/vdl-copies.lock")));
    ASSERT_TRUE(copiesLock.tryLock());
    const auto busy = host::RunProcess(program, {S("/P\"daily run\"")}, options);
    EXPECT_EQ(busy.exitCode, 3) << busy.output.toStdString();
    // The lock is held by this test, so the run that the message names is the test's own process
    // id.
    EXPECT_TRUE(QString::fromLocal8Bit(busy.output).contains(S(", process %1 on ").arg(::getpid())))
        << busy.output.toStdString();
    EXPECT_EQ(copies().size(), 2);
    const QString notified = QString::fromUtf8(drive.read(S("home/notified")));
    EXPECT_TRUE(notified.contains(S("ended with status 3 (refused): The folder of copies ")))
        << notified.toStdString();

    // Every run left its start and its end in the log, a run that did not
    // start the reason.
    const QString log = QString::fromLocal8Bit(drive.read(S("Vardel/vdl.log")));
    for (const char* line :
         {"The express backup of the profile \"daily run\" started",
          "The express backup of the profile \"daily run\" ended with status 0 (done)",
          "The express backup of the profile \"nobody\" ended with status 2",
          "The express backup of the profile \"nobody\" ended with status 2 (bad usage or no such "
          "profile): there is no profile of that name",
          "The express backup of the profile \"daily run\" ended with status 3 (refused): The "
          "folder of copies "})
        EXPECT_TRUE(log.contains(S(line))) << line << "\n" << log.toStdString();
}

TEST_F(Cli, AFullDiskStopsTheBackupAndTheProfileKeepsItsBaseCopy) {
    // The folder of copies on a small file system: full before the archiver
    // runs, or with room for the archives but not for the descriptor.
    struct Case {
        const char* what;
        qint64 room;
    };
    // A page of the file system for the lock of the folder of copies, one
    // for each archive.
    const Case cases[] = {{"archives do not fit", 0}, {"the descriptor does not fit", 12288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so what the first case left cannot take up the room of the
        // second.
        testsupport::SmallDisk disk(256 * 1024, drive.host(S("Copies")));
        // Mounting needs rights an ordinary user often lacks. GTEST_SKIP returns from the test, so
        // the second case is not tried either.
        if (!disk.mounted())
            GTEST_SKIP() << "no right to mount a small file system";
        disk.leave(c.room);
        // Kept byte for byte. A profile names the base of its next incremental copy, so if a
        // failed run changed it, the next backup would build on a copy that was never finished.
        const QByteArray profile = drive.read(S("Vardel/Profiles/Daily Run.ini"));

        const auto r = vdlcli({S("backup"), S("Daily Run")});
        EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
        EXPECT_TRUE(copies().isEmpty());
        EXPECT_EQ(drive.read(S("Vardel/Profiles/Daily Run.ini")), profile);
        const QByteArray log = drive.read(S("Vardel/vdl.log"));
        EXPECT_FALSE(log.isEmpty());
        // Looks for ".bcu" anywhere in the name and includes hidden files, so a half-written
        // descriptor under a temporary name is found as well. copies() would see only finished
        // names.
        for (const QString& name : QDir(disk.path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(name.contains(S(".bcu"))) << name.toStdString();
        // The text is checked only for the descriptor's case. With no room at all another step may
        // fail first, with a message of its own.
        if (c.room > 0) {
            EXPECT_TRUE(log.contains("Error of writing the file")) << log.toStdString();
            EXPECT_TRUE(QString::fromLocal8Bit(r.output).contains(S("Error of writing the file")))
                << r.output.toStdString();
        }
        // The next case must find only its own lines; otherwise its check that the log is not
        // empty would pass on old text.
        QFile::remove(drive.host(S("Vardel/vdl.log")));
    }
}

TEST_F(Cli, SettingsThatCannotBeReadAreNamedAndLeftAsTheyAre) {
    // Two ways a settings file can be damaged: emptied, and cut off in the middle of a key, before
    // any '=' or line end.
    for (const QByteArray& content : {QByteArray(), QByteArray("[Base]\r\nBaseAct")}) {
        drive.write(S("Vardel/vdl.ini"), content);
        const auto r = vdlcli({S("backup"), S("Daily Run")});
        EXPECT_EQ(r.exitCode, 1);
        const QString output = QString::fromLocal8Bit(r.output);
        EXPECT_TRUE(output.contains(S("The settings cannot be read from the file ") +
                                    drive.dos(S("Vardel\\vdl.ini"))))
            << r.output.toStdString();
        // The two spaces enclose a missing name. This message would mean that the run went on
        // without settings and tried to use an archiver with no path.
        EXPECT_FALSE(output.contains(S("File  not found")));
        // The run must not save defaults over the damaged file, or what could still be rescued
        // from it would be lost.
        EXPECT_EQ(drive.read(S("Vardel/vdl.ini")), content);
        EXPECT_TRUE(copies().isEmpty());
    }
}

TEST_F(Cli, AFolderOfCopiesWhoseNameIsNoValidTextGetsTheCopy) {
    QByteArray settings = drive.read(S("Vardel/vdl.ini"));
    ASSERT_TRUE(settings.contains("\\Copies"));
    // The byte E9 followed by 's' is not valid UTF-8. The file is changed as bytes and not as a
    // QString, because decoding it as UTF-8 would already replace that byte.
    settings.replace("\\Copies", "\\Copi\xe9s");
    drive.write(S("Vardel/vdl.ini"), settings);
    const QByteArray folder = QFile::encodeName(drive.hostRoot()) + "/Copi\xe9s";
    // The folder is made with the system call, for the same reason: the name has to reach the file
    // system with exactly this byte.
    ASSERT_EQ(::mkdir(folder.constData(), 0777), 0);

    const auto r = vdlcli({S("backup"), S("Daily Run")});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    std::vector<host::FindEntry> entries;
    ASSERT_TRUE(host::ListFolder(drive.dos(S("*.*")), entries));
    QStringList names;
    for (const auto& e : entries)
        names << e.Name;
    // A folder with the replacement character U+FFFD would show that the name was decoded with
    // loss somewhere and a second folder made beside the right one.
    EXPECT_FALSE(names.contains(S("Copi\uFFFDs"))) << names.join(u' ').toStdString();
    // DecodeText turns the raw byte into a form the file functions can turn back, so this listing
    // reaches the folder made above.
    ASSERT_TRUE(
        host::ListFolder(drive.dos(QString()) + host::DecodeText("Copi\xe9s\\*.*"), entries));
    int descriptors = 0, archives = 0;
    for (const auto& e : entries) {
        // A bool adds 1 when true and 0 when false, so both kinds of file are counted in one pass.
        // Exactly one descriptor is expected, but one archive or more.
        descriptors += e.Name.endsWith(S(".bcu"));
        archives += e.Name.endsWith(S(".7z"));
    }
    EXPECT_EQ(descriptors, 1);
    EXPECT_GE(archives, 1);
    // The settings saved after the run (the archiver was located) name the same folder.
    const QByteArray saved = drive.read(S("Vardel/vdl.ini"));
    EXPECT_TRUE(saved.contains("FoldersCopyShort=M:\\Copi\xe9s\r\n"));
    // These three bytes are U+FFFD in UTF-8. Once saved, the real name could not be recovered from
    // the settings.
    EXPECT_FALSE(saved.contains("\xef\xbf\xbd"));
    // A name the temporary folder's removal can take.
    ::rename(folder.constData(), QFile::encodeName(drive.host(S("renamed"))).constData());
}

TEST_F(Cli, ACopyRunsItsOwnArchiverOnlyWhenAskedTo) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily Run")}).exitCode, 0);
    ASSERT_EQ(copies().size(), 1);
    const QString copy = copies()[0];
    // The descriptor names a script that leaves a mark, then unpacks.
    const QString marker = drive.host(S("ran.marker"));
    // The script leaves its mark and then becomes 7z with the same arguments. Both restores below
    // therefore succeed in the same way, and only the mark tells which archiver ran.
    drive.write(S("x/evil.sh"),
                "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexec 7z \"$@\"\n");
    QFile::setPermissions(drive.host(S("x/evil.sh")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = S("Copies/") + copy + S(".bcu");
    QString text = QString::fromUtf8(drive.read(path));
    // The line break before the key makes sure that the match starts a line and is not the end of
    // a longer key. The search for the line's end starts at + 2 to step over that same break. With
    // "\r\nArchivePath=7z\r\n" at 0, the end is at 16, and the break there stays in place.
    const qsizetype at = text.indexOf(S("\r\nArchivePath="));
    ASSERT_GE(at, 0);
    const qsizetype end = text.indexOf(S("\r\n"), at + 2);
    text.replace(at, end - at, S("\r\nArchivePath=") + drive.dos(S("x\\evil.sh")));
    drive.write(path, text.toUtf8());

    // Each restore has target folders of its own, so the second cannot pass on files the first one
    // left.
    const auto plain = vdlcli({S("restore"), copy, S("--windows"), drive.host(S("One/WIN")),
                               S("--pfiles"), drive.host(S("One/PF"))});
    EXPECT_EQ(plain.exitCode, 0) << plain.output.toStdString();
    // Without the option the archiver comes from the user's settings, so a copy received from
    // elsewhere cannot choose a program to run.
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(drive.read(S("One/WIN/win.ini")), QByteArray("[windows]\r\n"));

    const auto asked = vdlcli({S("restore"), copy, S("--windows"), drive.host(S("Two/WIN")),
                               S("--pfiles"), drive.host(S("Two/PF")), S("--archiver-from-copy")});
    EXPECT_EQ(asked.exitCode, 0) << asked.output.toStdString();
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_EQ(drive.read(S("Two/WIN/win.ini")), QByteArray("[windows]\r\n"));
}

TEST_F(Cli, ACopyWhoseNameHoldsADotIsRestoredFromItsOwnDescriptor) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily Run")}).exitCode, 0);
    ASSERT_EQ(copies().size(), 1);
    // The part after the dot is not an extension: the descriptor is v1.2.bcu.
    ASSERT_TRUE(QFile::rename(drive.host(S("Copies/") + copies()[0] + S(".bcu")),
                              drive.host(S("Copies/v1.2.bcu"))));
    // If ".2" were cut off as an extension, the run would look for v1.bcu and find nothing. Only
    // the descriptor was renamed, not the archives, so the restore also has to take their names
    // from the descriptor and not derive them from the copy's name.
    const auto r = vdlcli({S("restore"), S("v1.2"), S("--windows"), drive.host(S("Out/WIN")),
                           S("--pfiles"), drive.host(S("Out/PF"))});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_EQ(drive.read(S("Out/WIN/win.ini")), QByteArray("[windows]\r\n"));
}

TEST_F(Cli, ARestoreWhoseBaseCopyIsGoneNamesItWithStatusFour) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily Run")}).exitCode, 0);
    const QString first = copies().value(0);
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\nchanged=1\r\n");
    ASSERT_EQ(vdlcli({S("backup"), S("Daily Run")}).exitCode, 0);
    ASSERT_EQ(copies().size(), 2);
    const QString second = copies()[0] == first ? copies()[1] : copies()[0];
    // Only the descriptor of the base is removed and its archive stays. The chain counts as broken
    // all the same, because the descriptor is what makes a copy.
    ASSERT_TRUE(QFile::remove(drive.host(S("Copies/") + first + S(".bcu"))));

    const auto r = vdlcli({S("restore"), second, S("--windows"), drive.host(S("Out/WIN")),
                           S("--pfiles"), drive.host(S("Out/PF"))});
    const QString output = QString::fromLocal8Bit(r.output);
    // Status 4 tells of a job that went to its end but could not do everything, unlike 1 for a job
    // that stopped.
    EXPECT_EQ(r.exitCode, 4) << r.output.toStdString();
    EXPECT_TRUE(output.contains(S("copy ") + first + S(" is missing"))) << r.output.toStdString();
    // kernel32.dll did not change between the two backups, so only the first copy holds it.
    // win.ini did change and is in the second, which is why it can still be restored below.
    EXPECT_TRUE(output.contains(S("kernel32.dll"))) << r.output.toStdString();
    // The missing copy has to be named as such, and not show up as a failed attempt to open its
    // file.
    EXPECT_FALSE(output.contains(S("Can't open"))) << r.output.toStdString();
    // What the copy itself holds is back.
    EXPECT_EQ(drive.read(S("Out/WIN/win.ini")), QByteArray("[windows]\r\nchanged=1\r\n"));
}

TEST_F(Cli, AProfileWithoutStoredSelectionsBacksUpItsWholeTrees) {
    // The profile names its folders but stores no selection of the Windows
    // tree; the Program Files tree the user unchecked stays out.
    host::SetProgramFolder(home);
    TWizardSettings settings;
    vdl::ProcessValues values;
    LoadSettings(settings, values);
    // The profile is loaded on top of the settings, and the result is then altered and saved under
    // a new name; "Daily Run" itself stays as it was.
    ASSERT_TRUE(LoadProfile(settings, values, S("Daily Run")));
    // Clearing removes the selection altogether, while the entry with 0 on the next line records a
    // choice to leave the tree out. The backup has to tell these two apart.
    settings.Backup.TVFPWindows.Clear();
    settings.Backup.TVFPPFiles.SelFolders = {{QString(), 0}};
    settings.Backup.PCopyNameBox.SetText(S("plain"));
    ASSERT_TRUE(SaveProfile(settings, S("Plain"), QString()));
    // The profile's path is a DOS path and is turned into a host path for QFile. If that gives no
    // result, the open below fails and ends the test. The program folder must still be set here,
    // as the profile's file is looked up in it.
    QFile profile(host::HostPath(ProfileFileName(S("Plain"))).value_or(QString()));
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    const QByteArray text = profile.readAll();
    // Shows that the file on disk really lacks the selection; otherwise the backup below would
    // prove nothing.
    EXPECT_FALSE(text.contains("[WindowsFolders]")) << text.toStdString();
    host::SetProgramFolder(QString());

    const auto r = vdlcli({S("backup"), S("Plain")});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    ASSERT_EQ(copies().size(), 1);
    const QString descriptor =
        QString::fromUtf8(drive.read(S("Copies/") + copies()[0] + S(".bcu")));
    EXPECT_TRUE(descriptor.contains(S("kernel32.dll="))) << descriptor.toStdString();
    EXPECT_TRUE(descriptor.contains(S("win.ini=")));
    EXPECT_FALSE(descriptor.contains(S("app.exe")));
    // The tree left out must not merely be empty: the descriptor names no archive for it at all.
    EXPECT_FALSE(descriptor.contains(S("ArchiveNamePFiles")));
}

TEST_F(Cli, AKilledJobTakesItsArchiverAlongAndTheNextJobRemovesItsLists) {
    // The archiver is a stand-in that tells its process id and waits.
    const QString pidFile = drive.host(S("packer.pid"));
    // The number is written to a .tmp file and moved into place, as waitForPid needs. exec
    // replaces the shell by sleep under the same process id, so the id in the file is that of the
    // process which has to end.
    drive.write(S("Tools/packer"), ("#!/bin/sh\necho $$ > '" + pidFile + "'.tmp\nmv '" + pidFile +
                                    ".tmp' '" + pidFile + "'\nexec sleep 300\n")
                                       .toUtf8());
    QFile::setPermissions(drive.host(S("Tools/packer")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setArchiver(drive.dos(S("Tools\\packer")));

    // vdlcli runs a backup in the background and is killed while it archives.
    const pid_t job = spawnVdlcli({S("backup"), S("Daily Run")});
    ASSERT_GT(job, 0);
    const pid_t packer = waitForPid(pidFile);
    ASSERT_GT(packer, 0);
    ::kill(job, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so the job had no chance to end its archiver or to remove its
    // files. Collecting it here also frees its process id; until then it would remain as a zombie,
    // and the id would still exist.
    ASSERT_EQ(::waitpid(job, &status, 0), job);
    // Waits up to 10 seconds in steps of 10 ms, as the archiver's end may come a little after the
    // job's.
    for (int i = 0; i < 1000 && !processEnded(packer); ++i)
        ::usleep(10000);
    EXPECT_TRUE(processEnded(packer));
    // If the check above failed, the test ends the process itself and leaves no sleep of 300
    // seconds behind.
    if (!processEnded(packer))
        ::kill(packer, SIGKILL);

    // The killed run's folder with its lists is left; the next job removes it.
    auto leftBy = [&](pid_t pid) {
        // Lists the temporary folders whose name carries this process id, each followed by the
        // .lst files in it. The id in the name lets a later job see whose folder it is, and tells
        // the killed run's folder from the next run's.
        std::vector<host::FindEntry> folders;
        host::ListFolder(drive.dos(S("Vardel\\vdl-%1-*").arg(pid)), folders);
        QStringList left;
        for (const host::FindEntry& folder : folders) {
            left << folder.Name;
            std::vector<host::FindEntry> entries;
            host::ListFolder(drive.dos(S("Vardel\\") + folder.Name + S("\\*.lst")), entries);
            for (const host::FindEntry& e : entries)
                left << folder.Name + S("\\") + e.Name;
        }
        return left;
    };
    EXPECT_EQ(leftBy(job).size(), 3)
        << leftBy(job).join(u' ').toStdString(); // one folder, two lists
    setArchiver(S("7z"));
    // This run works in the same temporary folder and finds that the owner of the old folder is
    // dead. It has to remove that folder and still finish its own backup.
    const auto next = vdlcli({S("backup"), S("Daily Run")});
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    EXPECT_TRUE(leftBy(job).isEmpty()) << leftBy(job).join(u' ').toStdString();
}

// Ctrl+C in the terminal (or a kill) while the archiver runs stops the job as
// "Stop" does: the archiver and its child end though they run in a process
// group of their own, the unfinished archive is removed, no copy is made and
// the status says stopped.
TEST_F(Cli, AnInterruptStopsTheJobWithItsArchiverAndLeavesNoArchive) {
    const QString pidFile = drive.host(S("child.pid"));
    const QByteArray pid = QFile::encodeName(pidFile);
    // The loop leaves the last argument but one in archive: for a, out.7z and @list it ends with
    // previous=@list and archive=out.7z. The script then starts a sleep in the background, tells
    // that child's id and waits. The test thus follows a process that vdlcli did not start itself,
    // and which ends only if the whole group is stopped.
    drive.write(S("Tools/packer"),
                "#!/bin/sh\nfor a in \"$@\"; do archive=\"$previous\"; previous=\"$a\"; done\n"
                "echo partial > \"$archive\"\nsleep 300 &\necho $! > '" +
                    pid + ".tmp'; mv '" + pid + ".tmp' '" + pid + "'\nwait\n");
    QFile::setPermissions(drive.host(S("Tools/packer")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setArchiver(drive.dos(S("Tools\\packer")));
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Without this the second round would read the id of the first round's child, which has
        // already ended, and would send its signal too early.
        QFile::remove(pidFile);
        const pid_t job = spawnVdlcli({S("backup"), S("Daily Run")});
        ASSERT_GT(job, 0);
        const pid_t child = waitForPid(pidFile);
        ASSERT_GT(child, 0);
        ::kill(job, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(job, &status, 0), job);
        // The job must catch the signal and leave by itself with a status. A process killed by the
        // signal would have had no chance to clean up.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        for (int i = 0; i < 1000 && !processEnded(child); ++i)
            ::usleep(10000);
        EXPECT_TRUE(processEnded(child));
        if (!processEnded(child))
            ::kill(child, SIGKILL);
        EXPECT_TRUE(copies().isEmpty());
        // No file may be left, neither the partial archive nor the lock of the folder of copies.
        EXPECT_TRUE(QDir(drive.host(S("Copies"))).entryList(QDir::Files).isEmpty())
            << QDir(drive.host(S("Copies"))).entryList(QDir::Files).join(u' ').toStdString();
    }
    EXPECT_TRUE(QString::fromUtf8(drive.read(S("Vardel/vdl.log")))
                    .contains(S("The job was stopped by an interrupt (Ctrl+C or a signal)")));
}

TEST_F(Cli, FilesThatChangeWhileTheyArePackedGiveStatusFourAndACopyThatVerifies) {
    // A stand-in archiver grows one file and deletes another of the Windows
    // tree before 7-Zip packs it.
    drive.write(S("WINDOWS/System/gone.dll"), "deleted while packed");
    // The script uses names relative to its working folder, so the archiver runs inside the tree
    // it packs. The -f test limits the changes to the call for the Windows tree; for Program Files
    // it goes straight to 7z. The files change before 7z reads them, but after the backup listed
    // them.
    drive.write(S("Tools/packer"), "#!/bin/sh\nif [ -f System/kernel32.dll ]; then\n"
                                   "  printf grown >> System/kernel32.dll\n"
                                   "  rm System/gone.dll\nfi\nexec 7z \"$@\"\n");
    QFile::setPermissions(drive.host(S("Tools/packer")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    host::SetProgramFolder(home);
    TWizardSettings settings;
    vdl::ProcessValues values;
    LoadSettings(settings, values);
    values.Archivers.At(values.Archivers.Current()).Path = drive.dos(S("Tools\\packer"));
    ASSERT_TRUE(SaveSettings(settings, values));
    host::SetProgramFolder(QString());

    const auto backup = vdlcli({S("backup"), S("Daily Run")});
    // A copy was made, but not quite of what was listed at the start, hence 4 and not 0 or 1.
    EXPECT_EQ(backup.exitCode, 4) << backup.output.toStdString();
    const QString said = QString::fromLocal8Bit(backup.output);
    const QString system = drive.dos(S("WINDOWS\\System\\"));
    EXPECT_TRUE(
        said.contains(S("the file changed while it was archived: ") + system + S("kernel32.dll")))
        << said.toStdString();
    EXPECT_TRUE(
        said.contains(S("the file was deleted while it was archived: ") + system + S("gone.dll")))
        << said.toStdString();
    ASSERT_EQ(copies().size(), 1);
    // The descriptor has to describe what the archive really holds: the grown file as it was
    // packed, and nothing for the deleted one. With the values listed before packing, this check
    // would fail.
    const auto verify = vdlcli({S("verify"), copies()[0]});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
}

TEST_F(Cli, ABackupOfHostileNamesCopiesTheRestAndListsWhatItLeftOut) {
    const QByteArray windows = QFile::encodeName(drive.host(S("WINDOWS"))) + '/';
    // Four names that are legal on the host and cannot be carried through a copy: a colon, a line
    // break, a byte that is not valid text, and a backslash, which is the separator in DOS paths.
    for (const QByteArray& name : {QByteArray("co:lon.txt"), QByteArray("line\nbreak.txt"),
                                   QByteArray("bad\xff.txt"), QByteArray("back\\slash.txt")}) {
        // Opened by its bytes, since a QString could not carry all of these names unchanged.
        const int fd = ::open((windows + name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    // Names that come back keep doing so.
    drive.write(S("WINDOWS/semi;colon [1].txt"), "kept");
    drive.write(S("Program Files/App/ lead \"q\".txt"), "kept");

    const auto backup = vdlcli({S("backup"), S("Daily Run")});
    EXPECT_EQ(backup.exitCode, 4) << backup.output.toStdString();
    const QString err = QString::fromUtf8(backup.output);
    const QString root = drive.dos(S("WINDOWS\\"));
    // The line break in the name is shown as <0A>, so each file left out still takes one line of
    // the message.
    for (const QString& shown :
         {root + S("co:lon.txt"), root + S("line<0A>break.txt"), root + S("back\\slash.txt")})
        EXPECT_TRUE(err.contains(shown)) << err.toStdString();
    // Only the beginning is compared; how the byte that is not valid text is shown is left open.
    EXPECT_TRUE(err.contains(root + S("bad"))) << err.toStdString();
    ASSERT_EQ(copies().size(), 1);

    // The copy restores everything else.
    const auto restore =
        vdlcli({S("restore"), copies()[0], S("--windows"), drive.host(S("Scratch/WIN")),
                S("--pfiles"), drive.host(S("Scratch/PF"))});
    EXPECT_EQ(restore.exitCode, 0) << restore.output.toStdString();
    auto expectedWindows = snapshot(drive.host(S("WINDOWS")));
    expectedWindows.remove(S("Temp/scratch.tmp")); // blacklisted
    // keys() returns a list of its own, so entries can be removed from the map during the loop.
    for (const QString& key : expectedWindows.keys()) {
        if (key.startsWith(S("co")) || key.startsWith(S("line")) || key.startsWith(S("bad")) ||
            key.startsWith(S("back")))
            expectedWindows.remove(key);
    }
    // win.ini, System/kernel32.dll and the name with the semicolon. The number guards the test
    // itself: if the loop removed too much, the comparison below would prove little.
    EXPECT_EQ(expectedWindows.size(), 3);
    EXPECT_EQ(snapshot(drive.host(S("Scratch/WIN"))), expectedWindows);
    EXPECT_EQ(snapshot(drive.host(S("Scratch/PF"))), snapshot(drive.host(S("Program Files"))));
    // A name that is not valid text is removed by its bytes.
    ::unlink((windows + "bad\xff.txt").constData());
}

TEST_F(Cli, ADryRunListsWhatTheRestoreWouldChangeAndWritesNothing) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily Run")}).exitCode, 0);
    const QString copy = copies().value(0);
    // Taken before the damage, so it is what the real restore has to reach at the end.
    const auto restored = snapshot(drive.host(S("Program Files")));
    drive.write(S("WINDOWS/win.ini"), "damaged");
    drive.write(S("WINDOWS/System/stray.dll"), "not in the copy");
    QFile::remove(drive.host(S("Program Files/App/app.exe")));
    // A whole folder is removed, not just its file, so that the dry run has a folder to announce
    // as well.
    QDir(drive.host(S("Program Files/App/Data"))).removeRecursively();
    const auto before = snapshot(drive.hostRoot());
    // Completes snapshot(), which sees neither empty folders nor a file written again with the
    // same content. A temporary file made and removed again also shows, by the new time of its
    // folder. The list is sorted because the iterator promises no order.
    const auto times = [this] {
        QStringList out;
        QDirIterator it(drive.hostRoot(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            out << path + u' ' +
                       QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
        }
        out.sort();
        return out;
    };
    const QStringList timesBefore = times();

    const QStringList options{S("--quick"), S("--crc"), S("--delete")};
    const auto dry =
        vdlcli(QStringList{S("restore"), copy} + options + QStringList{S("--dry-run")});
    const QString output = QString::fromLocal8Bit(dry.output);
    ASSERT_EQ(dry.exitCode, 0) << dry.output.toStdString();
    // Each line is looked up with its line break, so nothing may follow it. The size of win.ini
    // differs because "damaged" has 7 bytes and the file in the copy 11.
    for (const char* line :
         {"Windows folder M:\\WINDOWS\\", "  Files to write from the copy (1):",
          "    win.ini (different size)", "  Files to delete (1):", "    System\\stray.dll",
          "Program Files folder M:\\Program Files\\", "  Folders to make (1):", "    App\\Data",
          "    App\\app.exe (missing)", "    App\\Data\\data.bin (missing)"})
        EXPECT_TRUE(output.contains(S(line) + u'\n')) << line << '\n' << dry.output.toStdString();
    // Nothing anywhere changed: trees, copies, the program folder and its
    // temporary files.
    EXPECT_EQ(snapshot(drive.hostRoot()), before);
    EXPECT_EQ(times(), timesBefore);

    // The restore itself then changes what was listed.
    const auto real = vdlcli(QStringList{S("restore"), copy} + options);
    ASSERT_EQ(real.exitCode, 0) << real.output.toStdString();
    EXPECT_EQ(snapshot(drive.host(S("Program Files"))), restored);
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("WINDOWS/System/stray.dll"))));
    EXPECT_EQ(drive.read(S("WINDOWS/win.ini")), QByteArray("[windows]\r\n"));

    // A dry run asks for no restart.
    const auto both = vdlcli({S("restore"), copy, S("--dry-run"), S("--restart")});
    EXPECT_EQ(both.exitCode, 2);
}

TEST_F(Cli, ACopyWhoseBaseCopyWasDeletedIsAFullCopyAndSaysSo) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily Run")}).exitCode, 0);
    const QString base = copies().value(0);
    ASSERT_EQ(vdlcli({S("delete"), base}).exitCode, 0);
    ASSERT_TRUE(copies().isEmpty());

    // The profile still names the deleted copy as its base, and the new copy
    // of the same day is given the free name again.
    const auto r = vdlcli({S("backup"), S("Daily Run")});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    // The notice comes with status 0: the new copy is complete, it only could not be incremental.
    EXPECT_TRUE(QString::fromLocal8Bit(r.output).contains(
        S("The base copy %1 no longer exists: a full copy is made").arg(base)))
        << r.output.toStdString();
    ASSERT_EQ(copies().size(), 1);
    const QString copy = copies()[0];
    const QString descriptor = QString::fromLatin1(drive.read(S("Copies/") + copy + S(".bcu")));
    // The new copy has the name the deleted one had. A base left in the descriptor would therefore
    // make the copy its own base.
    EXPECT_TRUE(descriptor.contains(S("\r\nBaseIni=\"\"\r\n"))) << descriptor.toStdString();
    const auto verify = vdlcli({S("verify"), copy});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
}

TEST_F(Cli, OneRunAtATimeWorksWithAFolderOfCopies) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily Run")}).exitCode, 0);
    const QString base = copies().value(0);
    // Gives the next, incremental backup a changed file to pack, so that its archiver is called at
    // all.
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\nchanged=1\r\n");

    // The archiver of the first run makes a part of its archive, says so and
    // waits until the test lets it go on; any later run's goes on at once.
    const QByteArray waiting = QFile::encodeName(drive.host(S("waiting")));
    const QByteArray release = QFile::encodeName(drive.host(S("release")));
    // mkdir either makes the folder or fails, in one step, so exactly one call of the script takes
    // the waiting branch. The call for the second tree and any later run find the folder there and
    // go straight to 7z. The partial archive is removed before 7z starts, which would otherwise
    // try to add to it.
    drive.write(S("Tools/packer"),
                "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in *.7z) archive=\"$a\";; esac; done\n"
                "if mkdir '" +
                    waiting +
                    ".d' 2>/dev/null; then\n"
                    "  echo partial > \"$archive\"; touch '" +
                    waiting +
                    "'\n"
                    "  while [ ! -e '" +
                    release +
                    "' ]; do sleep 0.05; done\n"
                    "  rm -f \"$archive\"\nfi\nexec 7z \"$@\"\n");
    QFile::setPermissions(drive.host(S("Tools/packer")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    host::SetProgramFolder(home);
    {
        TWizardSettings settings;
        vdl::ProcessValues values;
        LoadSettings(settings, values);
        values.Archivers.At(values.Archivers.Current()).Path = drive.dos(S("Tools\\packer"));
        ASSERT_TRUE(SaveSettings(settings, values));
    }
    host::SetProgramFolder(QString());

    // launch::async forces a thread of its own. A deferred call would start only at get(), and the
    // loop below would wait for ever.
    auto first = std::async(std::launch::async, [&] {
        return vdlcli({S("backup"), S("Daily Run")});
    });
    // Ends as well when the run is over without reaching its archiver, so that case fails the next
    // check and does not hang. Each round waits up to 20 ms.
    while (!QFileInfo::exists(drive.host(S("waiting"))) &&
           first.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
    ASSERT_TRUE(QFileInfo::exists(drive.host(S("waiting"))));

    // Every other job on the folder refuses at once and names the run.
    const QList<QStringList> others{
        {S("backup"), S("Daily Run")},
        {S("delete"), base},
        {S("delete"), S("--orphans")},
        {S("restore"), base, S("--windows"), drive.host(S("Out/WIN")), S("--pfiles"),
         drive.host(S("Out/PF"))},
    };
    for (const QStringList& args : others) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const auto r = vdlcli(args);
        EXPECT_EQ(r.exitCode, 3) << r.output.toStdString();
        EXPECT_TRUE(QString::fromLocal8Bit(r.output).contains(
            S("is used by another run (vdlcli, process ")))
            << r.output.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(drive.host(S("Copies/") + base + S(".bcu"))));
    // The refusal comes before any target folder is made.
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Out"))));
    // The running backup's archive is no leftover of a failed run.
    const auto list = vdlcli({S("list")});
    // Listing only reads, so it is not refused while the backup runs.
    EXPECT_EQ(list.exitCode, 0);
    const QString listed = QString::fromLocal8Bit(list.output);
    EXPECT_TRUE(listed.contains(S("A run is in progress"))) << listed.toStdString();
    EXPECT_FALSE(listed.contains(S("(archive)"))) << listed.toStdString();

    // The script looks only for the existence of this file, its content does not matter.
    drive.write(S("release"), "");
    const auto made = first.get();
    EXPECT_EQ(made.exitCode, 0) << made.output.toStdString();
    // The base and the copy of the first run. The backup that was refused has not queued up to run
    // later.
    EXPECT_EQ(copies().size(), 2);
    const auto after = vdlcli({S("list")});
    EXPECT_FALSE(QString::fromLocal8Bit(after.output).contains(S("A run is in progress")));
    EXPECT_FALSE(QString::fromLocal8Bit(after.output).contains(S("Left by failed runs")))
        << after.output.toStdString();
}

TEST_F(Cli, AFolderACopyRecordsOnTheHostsWholeFileSystemIsNeverTakenAsTarget) {
    ASSERT_EQ(vdlcli({S("backup"), S("Daily Run")}).exitCode, 0);
    ASSERT_EQ(copies().size(), 1);
    const QString copy = copies()[0];
    // The copy records a Windows folder on Z:, the host's root.
    drive.write(S("Outside/keep.txt"), "the host's own");
    // "/tmp/x/Outside" becomes "Z:\tmp\x\Outside", a valid DOS path to a folder outside the
    // temporary drive.
    const QString outside = S("Z:") + drive.host(S("Outside")).replace(u'/', u'\\');
    const QString descriptor = S("Copies/") + copy + S(".bcu");
    // Latin-1 maps each byte to one character and back, so everything but the replaced line
    // returns to the file unchanged.
    QString text = QString::fromLatin1(drive.read(descriptor));
    const qsizetype at = text.indexOf(S("\r\nWindowsFolder="));
    ASSERT_GE(at, 0);
    text = text.left(at) + S("\r\nWindowsFolder=") + outside +
           text.mid(text.indexOf(S("\r\n"), at + 2));
    drive.write(descriptor, text.toLatin1());
    const auto before = snapshot(drive.host(S("Outside")));

    // Plain, with deletion, and as a dry run: the recorded folder is refused before the options
    // matter, even where nothing would be written.
    for (const QStringList& extra :
         {QStringList{}, QStringList{S("--delete")}, QStringList{S("--dry-run")}}) {
        const auto refused = vdlcli(QStringList{S("restore"), copy} + extra);
        EXPECT_EQ(refused.exitCode, 2) << refused.output.toStdString();
        // The message names the option with which the user can choose a folder and go on.
        EXPECT_TRUE(QString::fromLocal8Bit(refused.output).contains(S("--windows DIR")))
            << refused.output.toStdString();
        EXPECT_EQ(snapshot(drive.host(S("Outside"))), before);
    }
    // A target the user names, or the tree left out, is restored as asked.
    const auto named =
        vdlcli({S("restore"), copy, S("--windows"), drive.host(S("Named")), S("--no-pfiles")});
    EXPECT_EQ(named.exitCode, 0) << named.output.toStdString();
    EXPECT_EQ(drive.read(S("Named/win.ini")), QByteArray("[windows]\r\n"));
    // With the Windows tree left out, its recorded folder is not needed and so is no reason to
    // refuse.
    const auto without =
        vdlcli({S("restore"), copy, S("--no-windows"), S("--pfiles"), drive.host(S("PF"))});
    EXPECT_EQ(without.exitCode, 0) << without.output.toStdString();
    EXPECT_EQ(drive.read(S("PF/App/app.exe")), QByteArray("app"));
    EXPECT_EQ(snapshot(drive.host(S("Outside"))), before);
}

TEST_F(Cli, StagingFoldersARestoreThatDiedLeftAreListedAndDeleted) {
    // In the temporary folder: one of a run that died, one of a run that goes on.
    const QString dead = S("~VDL999999999-1-00A1B2.TMP");
    const QString live = S("~VDL%1-00C3D4.TMP").arg(host::ProcessTag());
    drive.write(S("Vardel/") + dead + S("/0"), "from a cabinet");
    drive.write(S("Vardel/") + live + S("/0"), "being written");

    const auto list = vdlcli({S("list")});
    EXPECT_EQ(list.exitCode, 0);
    const QString listed = QString::fromLocal8Bit(list.output);
    // The 14 bytes are the length of "from a cabinet", the one file in the folder.
    EXPECT_TRUE(listed.contains(drive.dos(S("Vardel\\")) + dead +
                                S("\\  14 bytes  (staging folder "
                                  "of a restore)")))
        << listed.toStdString();
    EXPECT_FALSE(listed.contains(live)) << listed.toStdString();

    const auto removed = vdlcli({S("delete"), S("--orphans")});
    EXPECT_EQ(removed.exitCode, 0) << removed.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Vardel/") + dead)));
    // The folder whose owner still runs must be neither listed nor deleted, or a restore at work
    // would lose the files it is about to copy.
    EXPECT_EQ(drive.read(S("Vardel/") + live + S("/0")), QByteArray("being written"));
}

// Uses no fixture, so there are no settings, no profile and no drive: help and version have to
// work on a machine where nothing has been set up.
TEST(ProgramOptions, HelpAndVersionPrintOnStandardOutputAndCreateNothing) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString programs = QFileInfo(S(VDLCLI_PATH)).absolutePath();
    auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // The program folder is by default the executable's own, so a settings file or a log made by
    // mistake would turn up there.
    const QStringList before = entries(programs);
    struct Case {
        const char* program;
        QStringList options;
        const char* starts; // what standard output starts with
        const char* lacks;  // what it must not hold: another command's help
    };
    // The row for profile add carries --help at the end of a full command: it must print the help
    // of that group and not add a profile. The second text in a row shows that a command's help
    // holds its own part only.
    const Case cases[] = {
        {VDLCLI_PATH, {S("--help")}, "usage: vdlcli", ""},
        {VDLCLI_PATH, {S("--version")}, "vdlcli (Vardel) 1.19", ""},
        {VDLCLI_PATH, {S("help")}, "usage: vdlcli", ""},
        {VDLCLI_PATH,
         {S("help"), S("restore")},
         "usage: vdlcli [--home DIR] COMMAND ...\n  restore COPY",
         "  verify"},
        {VDLCLI_PATH,
         {S("profile"), S("add"), S("X"), S("--help")},
         "usage: vdlcli [--home DIR] COMMAND ...\n  profile list",
         "  backup"},
        {VDL_PATH, {S("--help")}, "usage: vdl", ""},
        {VDL_PATH, {S("--version")}, "vdl (Vardel) 1.19", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.options.join(u' ').toStdString());
        host::ProcessOptions options;
        // No display, and a home, configuration and data folder of its own.
        options.environment = {{S("HOME"), home.path()},
                               {S("XDG_CONFIG_HOME"), home.path() + S("/config")},
                               {S("XDG_DATA_HOME"), home.path() + S("/data")},
                               {S("WINEPREFIX"), home.path() + S("/wine")},
                               {S("DISPLAY"), QString()},
                               {S("WAYLAND_DISPLAY"), QString()},
                               {S("QT_QPA_PLATFORM"), QString()}};
        const host::ProcessResult result = host::RunProcess(S(c.program), c.options, options);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.output.startsWith(c.starts)) << result.output.toStdString();
        if (*c.lacks) {
            EXPECT_FALSE(result.output.contains(c.lacks)) << result.output.toStdString();
        }
        // The configuration, data and Wine folders named in the environment all lie below this
        // home, so an empty listing covers them too.
        EXPECT_EQ(entries(home.path()), QStringList());
        EXPECT_EQ(entries(programs), before);
    }
}
