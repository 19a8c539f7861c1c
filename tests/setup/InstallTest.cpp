/*
 * Runs the installation steps against the temporary home of SetupHome and checks what lands on
 * disk: program files, links, desktop entries, icons and the manifest that lists them. Every test
 * gets a fresh fixture, with the environment redirected and dist() filled before it starts. Plain
 * installations go through the fixture's install(), which insists on success without warnings, so
 * tests that expect a warning, a failure or other options build a TInstallRequest and call
 * InstallProgram themselves. The other tests call single steps directly, such as the destination
 * check or the wait for a running copy.
 */
#include "SetupFixture.h"
#include "setup/InstallSteps.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"
#include "ui/InstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

using namespace setup;
using setuptest::SetupHome;

namespace {

// desktop-file-validate's verdict on an entry; empty when it accepts it.
QString validateEntry(const QString& file) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"),
                                                        {QStringLiteral("/usr/bin")});
    // Without the tool the result is empty as well, so the tests can also run on a machine that
    // lacks it.
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, {file});
    process.waitForFinished(30000);
    const QString output = QString::fromUtf8(process.readAll());
    // The suffix keeps the result non-empty when the tool fails without printing anything; what it
    // prints while accepting an entry is dropped.
    return process.exitCode() == 0 ? QString() : output + QStringLiteral(" (failed)");
}

using Install = SetupHome;

TEST_F(Install, WritesFilesLinksEntriesIconsAndAManifestOfThemAll) {
    install();
    const QString folder = installFolder();
    EXPECT_EQ(folder, home() + QStringLiteral("/.local/share/vardel"));
    for (const char* name : {"vdl", "vdlcli", "License.txt", "vdl.ini", "vardel.svg", "vardel.png",
                             "help/start.html", "help/Manager.html"})
        EXPECT_EQ(read(folder + u'/' + QLatin1String(name)),
                  read(dist() + u'/' + QLatin1String(name)))
            << name;
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/vdl")).isExecutable());
    // The .vdlnew name may not outlive a successful copy; the full-disk test asks the same after a
    // failed one.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/vdl.vdlnew")));

    for (const char* name : {"vdl", "vdlcli"}) {
        const QFileInfo link(home() + QStringLiteral("/.local/bin/") + QLatin1String(name));
        EXPECT_TRUE(link.isSymLink()) << name;
        // symLinkTarget() returns an absolute path, so it can be compared with the full path of
        // the installed program.
        EXPECT_EQ(link.symLinkTarget(), folder + u'/' + QLatin1String(name));
    }

    const QString menu = home() + QStringLiteral("/.local/share/applications/vardel.desktop");
    // This name comes from the fixture's xdg-user-dir script, which answers DESKTOP with
    // $HOME/Arbeitsfläche. An installer that assumed ~/Desktop would fail here.
    const QString desktop = home() + QStringLiteral("/Arbeitsfläche/vardel.desktop");
    for (const QString& entry : {menu, desktop}) {
        const QByteArray text = read(entry);
        // The newline directly after /vdl pins the start command to no arguments; the next check
        // looks for the separate uninstall command.
        EXPECT_TRUE(text.contains("Exec=" + QFile::encodeName(folder) + "/vdl\n")) << text.data();
        EXPECT_TRUE(text.contains("/vdl /uninstall\n")) << text.data();
        EXPECT_EQ(validateEntry(entry), QString());
    }
    // Some desktops refuse to start an entry lying on the desktop unless it is executable.
    EXPECT_TRUE(QFileInfo(desktop).isExecutable());
    const QString icons = home() + QStringLiteral("/.local/share/icons/hicolor");
    EXPECT_EQ(read(icons + QStringLiteral("/scalable/apps/vardel.svg")),
              read(dist() + QStringLiteral("/vardel.svg")));
    EXPECT_EQ(read(icons + QStringLiteral("/48x48/apps/vardel.png")), QByteArray("png"));

    TManifest manifest;
    QString problem;
    ASSERT_TRUE(manifest.Load(folder, &problem)) << problem.toStdString();
    EXPECT_EQ(manifest.Folder, folder);
    // Comparing as sets ignores the order of the manifest; a path listed twice would not show
    // either.
    QSet<QString> listed;
    for (const TManifestEntry& e : manifest.Entries)
        listed.insert(e.Path);
    // The help subfolder is listed in its own right, the installation folder itself is not. As the
    // sets must be equal, a surplus entry fails the test just like a missing one.
    QSet<QString> expected = {folder + QStringLiteral("/help"),
                              home() + QStringLiteral("/.local/bin/vdl"),
                              home() + QStringLiteral("/.local/bin/vdlcli"),
                              menu,
                              desktop,
                              icons + QStringLiteral("/scalable/apps/vardel.svg"),
                              icons + QStringLiteral("/48x48/apps/vardel.png")};
    for (const char* name : {"vdl", "vdlcli", "License.txt", "vdl.ini", "vardel.svg", "vardel.png",
                             "help/start.html", "help/Manager.html"})
        expected.insert(folder + u'/' + QLatin1String(name));
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(manifest.CheckPlaces(paths, &problem)) << problem.toStdString();
}

TEST_F(Install, EntriesNotAskedForAreNeitherWrittenNorListed) {
    TInstallRequest request;
    request.ProgramFile = distProgram();
    request.InstallFolder = installFolder();
    // Both options have to be switched off explicitly: the first test leaves them alone and gets
    // both entries.
    request.Desktop = false;
    request.StartMenu = false;
    ASSERT_TRUE(InstallProgram(request, paths).Done);
    EXPECT_FALSE(QFileInfo::exists(paths.MenuEntry()));
    EXPECT_FALSE(QFileInfo::exists(paths.DesktopEntry()));
    TManifest manifest;
    ASSERT_TRUE(manifest.Load(installFolder(), nullptr));
    EXPECT_FALSE(manifest.Contains(paths.MenuEntry()));
    EXPECT_FALSE(manifest.Contains(paths.DesktopEntry()));
}

TEST_F(Install, AReinstallKeepsTheUsersSettingsAndReplacesTheProgram) {
    install();
    const QString ini = installFolder() + QStringLiteral("/vdl.ini");
    // The user's settings differ from the "[Options]" file in dist(), and the shipped program
    // changes too, so the contents afterwards tell for each file whether it was kept or replaced.
    write(ini, "[FoldersCopy]\nZ:\\copies\n");
    write(distProgram(), "#!/bin/sh\necho vdl 2\n");
    install();
    EXPECT_EQ(read(ini), QByteArray("[FoldersCopy]\nZ:\\copies\n"));
    EXPECT_EQ(read(installFolder() + QStringLiteral("/vdl")),
              QByteArray("#!/bin/sh\necho vdl 2\n"));
    // The settings file written by the first installation stays listed.
    TManifest manifest;
    ASSERT_TRUE(manifest.Load(installFolder(), nullptr));
    EXPECT_TRUE(manifest.Contains(ini));
}

TEST_F(Install, AProgramOfTheSameNameInTheLinkFolderIsLeftAndReported) {
    const QString own = home() + QStringLiteral("/.local/bin/vdl");
    write(own, "mine");
    TInstallRequest request;
    request.ProgramFile = distProgram();
    request.InstallFolder = installFolder();
    // install() cannot be used here, since it fails on any warning.
    const TInstallOutcome outcome = InstallProgram(request, paths);
    EXPECT_TRUE(outcome.Done);
    // The warning is the bare path of the occupied name. It does not make the installation fail,
    // and the vdlcli link, whose name is free, raises none.
    EXPECT_EQ(outcome.Warnings, QStringList{own});
    EXPECT_EQ(read(own), QByteArray("mine"));
    TManifest manifest;
    ASSERT_TRUE(manifest.Load(installFolder(), nullptr));
    // The manifest lists what belongs to the installation, and this file is the user's.
    EXPECT_FALSE(manifest.Contains(own));
}

TEST_F(Install, ExecLinesQuoteWhatTheDesktopEntryRulesReserve) {
    struct Case {
        const char* program;
        const char* exec;
    };
    // Two layers of escaping meet in the Exec line. Quoting turns $ into \$, and the string rules
    // of desktop entries double that backslash, so the file holds \\$x, written here with four. A
    // percent sign would start a field code and is therefore doubled: 100% becomes 100%%. A space
    // needs only the quotes.
    const Case cases[] = {
        {"/opt/vardel/vdl", "Exec=/opt/vardel/vdl\n"},
        {"/home/a b/vdl", "Exec=\"/home/a b/vdl\"\n"},
        {"/home/$x/100%/vdl", "Exec=\"/home/\\\\$x/100%%/vdl\"\n"},
        {"/home/q\"t/vdl", "Exec=\"/home/q\\\\\"t/vdl\"\n"},
    };
    for (const Case& c : cases) {
        const QByteArray text = DesktopEntryText(QString::fromUtf8(c.program));
        EXPECT_TRUE(text.contains(c.exec)) << c.program << "\n" << text.data();
        const QString file = root() + QStringLiteral("/check/vardel.desktop");
        write(file, text);
        EXPECT_EQ(validateEntry(file), QString()) << c.program;
    }
}

TEST_F(Install, DestinationsThatMustNotBeUsedAreRefused) {
    write(root() + QStringLiteral("/afile"), "x");
    const QString served = root() + QStringLiteral("/served/WINDOWS");
    QDir().mkpath(served);
    struct Case {
        QString text;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("/"), "This is a system folder."},
        {QStringLiteral("/usr/share/vardel"), "This is a system folder."},
        {QStringLiteral("/etc/vardel"), "This is a system folder."},
        {root() + QStringLiteral("/afile"), "This is a file, not a folder."},
        {dist(), "The program cannot be installed into the folder it runs from."},
        {dist() + QStringLiteral("/"),
         "The program cannot be installed into the folder it runs from."},
        {served + QStringLiteral("/vardel"), "The program cannot be installed inside the Windows"},
        {QStringLiteral("vardel"), "You must set full path in folder name."},
        {root() + QStringLiteral("/a<b"),
         "The name of a folder contains the prohibited characters."},
    };
    for (const Case& c : cases) {
        // The third argument lists the served Windows folders. An empty result would mean that the
        // destination is accepted.
        const QString message = CheckDestination(c.text, dist(), {served});
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message)))
            << c.text.toStdString() << ": " << message.toStdString();
        // The refused text follows a carriage return exactly as it was typed, so dist() with a
        // trailing slash keeps its slash in the message.
        EXPECT_TRUE(message.endsWith(u'\r' + c.text)) << message.toStdString();
    }
    // CheckDestination creates a folder it accepts, so a refusal must be decided before anything
    // is made.
    EXPECT_FALSE(QFileInfo::exists(served + QStringLiteral("/vardel")));
}

TEST_F(Install, AFitDestinationIsCreatedLevelByLevel) {
    const QString folder = root() + QStringLiteral("/new/deeper/vardel");
    // Neither new nor deeper exists yet; the check itself makes all three levels.
    EXPECT_EQ(CheckDestination(folder, dist(), {}), QString());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(Install, AFullDiskStopsWithAMessageAndLeavesNoHalfFile) {
    testsupport::SmallDisk disk(64 * 1024);
    // Mounting needs rights that a test run may not have, so this counts as skipped, not failed.
    if (!disk.mounted())
        GTEST_SKIP() << "no right to mount a small file system here";
    // At 256 KiB the program is four times the size of the disk, so its copy has to run out of
    // space.
    write(distProgram(), QByteArray(256 * 1024, 'x'));
    TInstallRequest request;
    request.ProgramFile = distProgram();
    request.InstallFolder = disk.path() + QStringLiteral("/vardel");
    const TInstallOutcome outcome = InstallProgram(request, paths);
    EXPECT_FALSE(outcome.Done);
    EXPECT_TRUE(outcome.Error.startsWith(QStringLiteral("The file ") + disk.path() +
                                         QStringLiteral("/vardel/vdl cannot be written")))
        << outcome.Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(disk.path() + QStringLiteral("/vardel/vdl")));
    EXPECT_FALSE(QFileInfo::exists(disk.path() + QStringLiteral("/vardel/vdl.vdlnew")));
    // The menu entry would go into the home folder, which has room, so its absence shows that the
    // installation stopped at the failed file.
    EXPECT_FALSE(QFileInfo::exists(paths.MenuEntry()));
}

TEST_F(Install, ARunningCopyIsAskedAboutAtMostFiveTimes) {
    const QString folder = installFolder();
    QDir().mkpath(folder);
    ui::TInstanceLock running(folder);
    ASSERT_EQ(running.TryLock(), ui::LockResult::Acquired);
    EXPECT_TRUE(RunningCopyIn(folder));

    // The callback is the question to the user: the comma expression counts the call and then
    // yields the answer.
    int asked = 0;
    // "No" ends the wait at once.
    EXPECT_FALSE(WaitForRunningCopy(folder, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 1);
    // "Yes" while it still runs asks again, five times at most.
    asked = 0;
    EXPECT_FALSE(WaitForRunningCopy(folder, [&] { return ++asked, true; }));
    EXPECT_EQ(asked, 5);
    // Closed after the second question: the folder is free.
    asked = 0;
    // The first "yes" comes while the lock is held, so the question is repeated. The second call
    // releases the lock before answering, the next look finds the folder free, and no third
    // question follows.
    EXPECT_TRUE(WaitForRunningCopy(folder, [&] {
        if (++asked == 2)
            running.Unlock();
        return true;
    }));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(RunningCopyIn(folder));
    // Neither the released lock nor the probing by RunningCopyIn may leave a lock file behind.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/vdl.lock")));
}

TEST_F(Install, ProgramFilesUnderAPrefixAreFoundInShare) {
    const QString prefix = root() + QStringLiteral("/usr");
    write(prefix + QStringLiteral("/bin/vdl"), "vdl");
    write(prefix + QStringLiteral("/bin/vdlcli"), "cli");
    write(prefix + QStringLiteral("/share/vardel/License.txt"), "agreement");
    write(prefix + QStringLiteral("/share/vardel/help/start.html"), "help");
    write(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/vardel.svg"), "svg");
    write(prefix + QStringLiteral("/share/icons/hicolor/48x48/apps/vardel.png"), "png");
    QStringList names;
    // Name is the place inside an installation and Source the file it is taken from, so
    // vardel.svg=svg proves that the icon was found in the hicolor folder under share.
    for (const TProgramFile& f : ProgramFiles(prefix + QStringLiteral("/bin/vdl")))
        names << f.Name + u'=' + QString::fromUtf8(read(f.Source));
    // The order counts here. Files absent from the prefix, such as vdl.ini, are left out of the
    // list.
    EXPECT_EQ(names, (QStringList{"vdl=vdl", "vdlcli=cli", "License.txt=agreement",
                                  "vardel.svg=svg", "vardel.png=png", "help/start.html=help"}));
}

} // namespace
