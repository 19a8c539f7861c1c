/*
 * Drives the install window and the uninstaller through their real widgets and message boxes,
 * inside the fixture's temporary home. Answers are queued before the action that asks for them,
 * and the boxes shown are recorded, so a test can check what was asked as well as what changed on
 * disk. Launching the installed program is replaced by noting its path in `started`. The last test
 * takes another way: it runs the built program as a child process that has no display to open.
 */
#include "SetupFixture.h"
#include "settings/Schedule.h"
#include "setup/USetup.h"
#include "support/ApplicationEnvironment.h"
#include "support/QtPrinters.h"
#include "ui/InstanceLock.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>

using namespace setup;
using setuptest::SetupHome;
using ui::MsgAnswer;

namespace {

// Runs before main(), so the QApplication exists before the first test creates a widget. Google
// Test takes ownership of the environment and deletes it; the variable only gives the registration
// a place to happen.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_setup"));

class SetupWindows : public SetupHome {
protected:
    SetupWindows() : scope(messages) {}

    // The lambda captures the fixture, so a window built from these services must not outlive it.
    // The tests keep their windows as locals of the test body, which end first.
    TInstallServices services() {
        TInstallServices s;
        s.ProgramFile = distProgram();
        s.Paths = paths;
        s.StartProgram = [this](const QString& program) { started << program; };
        return s;
    }
    // EXPECT_NE is used because the ASSERT macros cannot stand in a function that returns a value.
    // The name is printed here, before the caller uses the pointer.
    template <class T> static T* child(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The uninstaller takes the path of the program and works on the folder that holds it.
    int uninstall() { return RunUninstaller(installFolder() + QStringLiteral("/vdl"), paths); }

    // Must stay declared before `scope`: members are built in this order and destroyed in reverse,
    // so the scope refers to live messages from start to end.
    ui::TScriptedMessages messages;
    ui::ScopedMessages scope;
    QStringList started;
};

TEST_F(SetupWindows, TheSetupWindowProposesTheDataFolderAndHasNoQuickLaunch) {
    TInstall window(services());
    EXPECT_EQ(child<QLineEdit>(window, "ESFolder")->text(), installFolder());
    EXPECT_FALSE(child<QCheckBox>(window, "CBQuickLaunch")->isEnabled());
    for (const char* name : {"CBDesktop", "CBStart", "CBRun"})
        EXPECT_TRUE(child<QCheckBox>(window, name)->isChecked()) << name;
    // The chosen folder is a parent, not the destination: "<root>/apps/" becomes
    // "<root>/apps/vardel", with no second slash although the choice already ended in one.
    window.FoldersBoxChange(root() + QStringLiteral("/apps/"));
    EXPECT_EQ(child<QLineEdit>(window, "ESFolder")->text(),
              root() + QStringLiteral("/apps/vardel"));
}

TEST_F(SetupWindows, StartInstallsTellsAndRunsTheInstalledProgram) {
    TInstall window(services());
    window.show();
    // The click runs the whole installation before it returns, so the results can be read directly
    // below.
    QTest::mouseClick(child<QPushButton>(window, "BStart"), Qt::LeftButton);
    EXPECT_EQ(window.Result(), 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("The installation pass successfully.")});
    // Asserted, not expected: front() on an empty list is undefined, so the test has to end here
    // if no box came.
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.front().caption, QStringLiteral("Setup Vardel"));
    EXPECT_EQ(started, QStringList{installFolder() + QStringLiteral("/vdl")});
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl")));
}

TEST_F(SetupWindows, ABadDestinationShowsItsErrorAndTheWindowStays) {
    TInstall window(services());
    window.show();
    // services() names dist()/vdl as the running program, so dist() is the one destination that
    // would copy the files onto themselves.
    child<QLineEdit>(window, "ESFolder")->setText(dist());
    QTest::mouseClick(child<QPushButton>(window, "BStart"), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.front().caption, QStringLiteral("VDL: Error"));
    EXPECT_EQ(messages.shown.front().text,
              QStringLiteral("The program cannot be installed into the folder it runs from.\n\r") +
                  dist());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SetupWindows, NoToARunningCopyEndsWithoutCopying) {
    // The lock lives in a file inside this folder, so the folder has to exist before the test can
    // take the lock and play the running copy.
    QDir().mkpath(installFolder());
    ui::TInstanceLock running(installFolder());
    ASSERT_EQ(running.TryLock(), ui::LockResult::Acquired);
    TInstall window(services());
    window.show();
    // Has to be queued before the click, because the question is asked and answered while
    // mouseClick() is still running.
    messages.Queue(MsgAnswer::No);
    QTest::mouseClick(child<QPushButton>(window, "BStart"), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.front().icon, ui::MsgIcon::Warning);
    EXPECT_TRUE(messages.shown.front().text.startsWith(
        QStringLiteral("Attention! The installation program has detected")));
    // 1 marks an installation that was given up; the successful run above ends with 0.
    EXPECT_EQ(window.Result(), 1);
    EXPECT_FALSE(window.isVisible());
    // The lock file comes from the test's own lock. Any other name here would mean that copying
    // began before the question was answered.
    EXPECT_EQ(QDir(installFolder()).entryList(QDir::Files), QStringList{"vdl.lock"});
    EXPECT_FALSE(QFileInfo::exists(paths.MenuEntry()));
}

TEST_F(SetupWindows, UninstallAsksRemindsAndRemoves) {
    // A fatal failure inside a helper only leaves the helper. This macro also ends the test, which
    // would otherwise go on without an installation.
    ASSERT_NO_FATAL_FAILURE(install());
    write(installFolder() + QStringLiteral("/Profiles/Daily.ini"), "[Profile]\n");
    // Unescaped, the line in the file is "Z:\home\copies\" with its quotes. The reminder expected
    // further down shows it without the last backslash and adds the host form, /home/copies.
    write(installFolder() + QStringLiteral("/vdl.ini"), "[FoldersCopy]\n\"Z:\\home\\copies\\\"\n");
    TSchedule schedule;
    schedule.ProgramFile = installFolder() + QStringLiteral("/vdl");
    // Run for the task it leaves behind: the task list is checked to be filled after the "No" and
    // empty after the removal.
    schedule.FindOwnTask(true);

    // "No" to the first question leaves everything.
    messages.Queue(MsgAnswer::No);
    // Declining is not an error, so the result is 0 just as after a removal; only the files and
    // the task tell the two apart.
    EXPECT_EQ(uninstall(), 0);
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("You want to delete Vardel?")});
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl")));
    EXPECT_FALSE(TTaskScheduler().TaskNames().isEmpty());

    // Yes, and keep the profiles.
    messages.Clear();
    // Answers are used in the order they are queued: Yes to the removal, then No to deleting the
    // profiles. The reminder about the copies comes third and has no answer queued.
    messages.Queue(MsgAnswer::Yes);
    messages.Queue(MsgAnswer::No);
    EXPECT_EQ(uninstall(), 0);
    EXPECT_EQ(messages.Texts(),
              (QStringList{QStringLiteral("You want to delete Vardel?"),
                           QStringLiteral("Delete the profiles of the program?"),
                           QStringLiteral("Attention! The copies created by the program are in a "
                                          "folder \"Z:\\home\\copies\" (/home/copies).\nYou "
                                          "can delete them manually.")}));
    for (const ui::MessageBox& box : messages.shown)
        EXPECT_EQ(box.caption, QStringLiteral("Deleting Vardel"));
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl")));
    EXPECT_FALSE(QFileInfo::exists(paths.MenuEntry()));
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/Profiles/Daily.ini")));
    EXPECT_EQ(TTaskScheduler().TaskNames(), QStringList());

    // Installed again, and removed with the profiles.
    ASSERT_NO_FATAL_FAILURE(install());
    messages.Clear();
    messages.Queue(MsgAnswer::Yes);
    messages.Queue(MsgAnswer::Yes);
    EXPECT_EQ(uninstall(), 0);
    // The folder itself goes this time. In the pass before, Daily.ini was still in it and held it
    // back.
    EXPECT_FALSE(QFileInfo::exists(installFolder()));
}

TEST_F(SetupWindows, UninstallWaitsForARunningCopyAndGivesUp) {
    ASSERT_NO_FATAL_FAILURE(install());
    ui::TInstanceLock running(installFolder());
    ASSERT_EQ(running.TryLock(), ui::LockResult::Acquired);
    // Six answers for seven boxes: the first Yes confirms the removal, the other five go to the
    // repeated question about the running copy, and the seventh box only reports that the
    // uninstaller gave up.
    for (int i = 0; i < 6; ++i)
        messages.Queue(MsgAnswer::Yes);
    EXPECT_EQ(uninstall(), 1);
    ASSERT_EQ(messages.shown.size(), 7);
    EXPECT_EQ(messages.shown.back().text,
              QStringLiteral("Vardel is still running, so nothing was removed."));
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl")));

    // Closed after the question: the removal goes on.
    messages.Clear();
    messages.Queue(MsgAnswer::Yes);
    // Runs while the box is on show, so the lock is already free when the uninstaller tries again
    // after the answer. It captures the local `running` by reference, so no box may be shown once
    // this test body has ended.
    messages.onShow = [&](const ui::MessageBox& box) {
        if (box.text.startsWith(QStringLiteral("Attention! The program of deleting")))
            running.Unlock();
    };
    messages.Queue(MsgAnswer::Yes);
    EXPECT_EQ(uninstall(), 0);
    EXPECT_FALSE(QFileInfo::exists(installFolder()));
}

TEST_F(SetupWindows, UninstallFromAFolderNoManifestNamesIsRefused) {
    // dist() holds a program but no manifest. The result is 1, and the message must name that
    // folder.
    EXPECT_EQ(RunUninstaller(distProgram(), paths), 1);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.front().icon, ui::MsgIcon::Error);
    EXPECT_TRUE(messages.shown.front().text.startsWith(
        QStringLiteral("No installation of Vardel is recorded in ") + dist()));
    EXPECT_TRUE(QFileInfo::exists(distProgram()));
}

TEST(SetupWithoutDisplay, InstallAndUninstallEndWithOneLineAndStatus2) {
    for (const char* argument : {"/install", "/uninstall"}) {
        QProcess vdl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // ApplicationEnvironment sets this variable to "offscreen" in the test process when it is
        // empty. A child that inherited it would find a platform to draw on and would not report
        // the missing display.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Each argument gets a fresh home, and PATH leads nowhere, so the child finds neither the
        // user's settings nor a real crontab.
        QTemporaryDir home;
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
        vdl.setProcessEnvironment(env);
        vdl.start(QStringLiteral(VDL_PATH), {QString::fromLatin1(argument)});
        // Also false when the program could not be started, so the exit code below belongs to a
        // process that really ran.
        ASSERT_TRUE(vdl.waitForFinished(60000));
        EXPECT_EQ(vdl.exitCode(), 2) << argument;
        const QByteArray error = vdl.readAllStandardError();
        // One newline means exactly one line, for example "vdl: /install needs a display" and what
        // follows it, without extra output from Qt.
        EXPECT_EQ(error.count('\n'), 1) << error.data();
        EXPECT_TRUE(error.startsWith(QByteArray("vdl: ") + argument + " needs a display"))
            << error.data();
    }
}

} // namespace
