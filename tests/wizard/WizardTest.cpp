// The wizard's window offscreen: the command line, the page flow as a table,
// the start page's choices, "Next >", help, closing and the express start.

#include "controls/FolderTreeView.h"
#include "dialogs/ASetup.h"
#include "dialogs/About.h"
#include "dialogs/Profile.h"
#include "dialogs/Question.h"
#include "dialogs/Setup.h"
#include "dialogs/TaskEdit.h"
#include "jobs/CopyNames.h"
#include "jobs/Jobs.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "settings/SettingsTestSupport.h"
#include "support/TempDrive.h"
#include "ui/Help.h"
#include "ui/Messages.h"
#include "ui/Mnemonics.h"
#include "wizard/BackupPage.h"
#include "wizard/CommandLine.h"
#include "wizard/ManagerPage.h"
#include "wizard/PageFlow.h"
#include "wizard/PreviewDialog.h"
#include "wizard/ProgressPage.h"
#include "wizard/UWizard.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Turns a UTF-8 literal into a QString; the tables below hold plain `const char*` values, which
// stay easy to write in an initializer, and convert them here when they are compared.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// --- the command line ---

struct CommandLineCase {
    // The arguments as the parser gets them, without the program's own name: the first element is
    // already the first real argument.
    QStringList arguments;
    TStartMode mode;
    const char* profile;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// Only the first argument counts. The case with "weekly" followed by "/Pweekly" expects no
// profile, so a switch in second place must be ignored.
TEST_P(CommandLineTest, ReadsTheFirstArgument) {
    const CommandLineCase& c = GetParam();
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.StartMode, c.mode);
    // Comparing a null QString with an empty one gives equal, so an expected "" accepts either
    // form from the parser.
    EXPECT_EQ(line.ExpressProfile, S(c.profile));
}

// The profile switch is taken in both cases, "/P" and "/p", with or without quotes, which are
// stripped: /P"my weekly" gives my weekly. The mode words are matched exactly as written, so
// "/INSTALL" opens the wizard while "/install" selects the install mode. An unknown switch such as
// "/Xweekly" leaves the defaults.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineTest,
    ::testing::Values(CommandLineCase{{}, TStartMode::Wizard, ""},
                      CommandLineCase{{S("/Pweekly")}, TStartMode::Wizard, "weekly"},
                      CommandLineCase{{S("/p\"weekly\"")}, TStartMode::Wizard, "weekly"},
                      CommandLineCase{{S("/P\"my weekly\"")}, TStartMode::Wizard, "my weekly"},
                      CommandLineCase{{S("/P")}, TStartMode::Wizard, ""},
                      CommandLineCase{{S("/P\"\"")}, TStartMode::Wizard, ""},
                      CommandLineCase{{S("/INSTALL")}, TStartMode::Wizard, ""},
                      CommandLineCase{{S("/install")}, TStartMode::Install, ""},
                      CommandLineCase{{S("/uninstall")}, TStartMode::Uninstall, ""},
                      CommandLineCase{{S("weekly"), S("/Pweekly")}, TStartMode::Wizard, ""},
                      CommandLineCase{{S("/Xweekly")}, TStartMode::Wizard, ""}));

// --- the page flow as data ---

enum class E {
    // The first four events choose an action on the start page, the three Next events show a page
    // directly, and the last three are a job's start, its end and the way back; `apply` maps each
    // one to a call of the flow.
    Pack,
    Express,
    UnPack,
    Manager,
    NextBackup,
    NextRestore,
    NextManager,
    Start,
    End,
    Prev
};

// The bottom row in its order (Help, Settings, Prev, Next, Start, Cancel,
// Close, Min): 'E' shown and enabled, 'v' shown but disabled, '-' hidden.
std::string buttons(const TFlowView& view) {
    // One character for each button, in the order of the row, so a whole row is compared as one
    // string and a failure prints it. "EEvE-E--" reads: Help and Settings enabled, Prev shown but
    // disabled, Next enabled, Start hidden, Cancel enabled, Close and Min hidden.
    std::string s;
    for (const TButtonView& b : view.Buttons)
        s += !b.Visible ? '-' : b.Enabled ? 'E' : 'v';
    return s;
}

// One row of the flow table: the events replayed on a new flow, then what the flow must show after
// the last of them. States in between are not checked, so a sequence that matters halfway needs a
// row of its own.
struct FlowCase {
    const char* name;
    // Handed to the flow's constructor. When it is false, "Start" shows as 'v' where it would be
    // 'E', and a started job changes nothing.
    bool startAvailable;
    std::vector<E> events;
    TFlowState state;
    TPage page;
    const char* buttons;
    TFocus focus;
    bool profilesBox;
};

// Calls the flow without any of the checks that the window makes before it turns a page, so the
// table covers the flow's own rules and nothing about folders or copies.
void apply(TPageFlow& flow, E e) {
    switch (e) {
    case E::Pack:
        return flow.ChooseAction(TBaseAction::Pack);
    case E::Express:
        return flow.ChooseAction(TBaseAction::ExpressPack);
    case E::UnPack:
        return flow.ChooseAction(TBaseAction::UnPack);
    case E::Manager:
        return flow.ChooseAction(TBaseAction::Manager);
    case E::NextBackup:
        return flow.ShowPage(TPage::Backup);
    case E::NextRestore:
        return flow.ShowPage(TPage::Restore);
    case E::NextManager:
        return flow.ShowPage(TPage::Manager);
    case E::Start:
        return flow.JobStarted();
    case E::End:
        return flow.JobEnded();
    case E::Prev:
        return flow.Prev();
    }
}

class PageFlowTest : public ::testing::TestWithParam<FlowCase> {};

// The flow is driven without a window or widgets. Closing needs a question exactly while a job
// runs, so that expectation is derived from the state and has no column in the table.
TEST_P(PageFlowTest, ShowsThePageButtonsAndFocus) {
    const FlowCase& c = GetParam();
    TPageFlow flow(c.startAvailable);
    for (E e : c.events)
        apply(flow, e);
    EXPECT_EQ(flow.State(), c.state);
    EXPECT_EQ(flow.View().Page, c.page);
    EXPECT_EQ(buttons(flow.View()), c.buttons);
    EXPECT_EQ(flow.View().Focus, c.focus);
    EXPECT_EQ(flow.View().ProfilesBoxEnabled, c.profilesBox);
    EXPECT_EQ(flow.CloseNeedsQuestion(), c.state == TFlowState::ProgressRunning);
}

using F = TFlowState;
using P = TPage;
using Fo = TFocus;
// Several rows end in an event that must be ignored, and their expected view equals that of the
// row without it: "ManagerStartsNothing" equals "Manager", "PrevIgnoredWhileRunning" equals
// "Running". "SecondJobMayClose" differs from "Running" in one character: "vvv-v-EE" against
// "vvv-v-vE", as Close is enabled once an earlier job has finished. The row names become test
// names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, PageFlowTest,
    ::testing::Values(
        FlowCase{"Initial", false, {}, F::Start, P::Start, "EEvE-E--", Fo::Keep, false},
        FlowCase{"ExpressWithoutProgressPage",
                 false,
                 {E::Express},
                 F::Start,
                 P::Start,
                 "EEv-vE--",
                 Fo::Keep,
                 true},
        FlowCase{"Express", true, {E::Express}, F::Start, P::Start, "EEv-EE--", Fo::Keep, true},
        FlowCase{"ExpressThenPack",
                 true,
                 {E::Express, E::Pack},
                 F::Start,
                 P::Start,
                 "EEvE-E--",
                 Fo::Keep,
                 false},
        FlowCase{"BackupWithoutProgressPage",
                 false,
                 {E::Pack, E::NextBackup},
                 F::Backup,
                 P::Backup,
                 "EEE-vE--",
                 Fo::BPrev,
                 false},
        FlowCase{"Backup",
                 true,
                 {E::Pack, E::NextBackup},
                 F::Backup,
                 P::Backup,
                 "EEE-EE--",
                 Fo::BStart,
                 false},
        FlowCase{"Restore",
                 true,
                 {E::UnPack, E::NextRestore},
                 F::Restore,
                 P::Restore,
                 "EEE-EE--",
                 Fo::BStart,
                 false},
        FlowCase{"Manager",
                 true,
                 {E::Manager, E::NextManager},
                 F::Manager,
                 P::Manager,
                 "EEEv-E--",
                 Fo::BPrev,
                 false},
        FlowCase{"ManagerStartsNothing",
                 true,
                 {E::Manager, E::NextManager, E::Start},
                 F::Manager,
                 P::Manager,
                 "EEEv-E--",
                 Fo::BPrev,
                 false},
        FlowCase{"ManagerBack",
                 true,
                 {E::Manager, E::NextManager, E::Prev},
                 F::Start,
                 P::Start,
                 "EEvE-E--",
                 Fo::BNext,
                 false},
        FlowCase{"ChoiceIgnoredOnAPage",
                 true,
                 {E::Pack, E::NextBackup, E::Express},
                 F::Backup,
                 P::Backup,
                 "EEE-EE--",
                 Fo::BStart,
                 false},
        FlowCase{"StartDisabledWithoutProgressPage",
                 false,
                 {E::Pack, E::NextBackup, E::Start},
                 F::Backup,
                 P::Backup,
                 "EEE-vE--",
                 Fo::BPrev,
                 false},
        FlowCase{"Running",
                 true,
                 {E::Pack, E::NextBackup, E::Start},
                 F::ProgressRunning,
                 P::Progress,
                 "vvv-v-vE",
                 Fo::Page,
                 false},
        FlowCase{"PrevIgnoredWhileRunning",
                 true,
                 {E::Pack, E::NextBackup, E::Start, E::Prev},
                 F::ProgressRunning,
                 P::Progress,
                 "vvv-v-vE",
                 Fo::Page,
                 false},
        FlowCase{"Finished",
                 true,
                 {E::Pack, E::NextBackup, E::Start, E::End},
                 F::ProgressFinished,
                 P::Progress,
                 "EEE-v-E-",
                 Fo::BPrev,
                 false},
        FlowCase{"BackFromProgress",
                 true,
                 {E::Pack, E::NextBackup, E::Start, E::End, E::Prev},
                 F::Start,
                 P::Start,
                 "EEvE-E--",
                 Fo::BNext,
                 false},
        FlowCase{"BackFromExpress",
                 true,
                 {E::Express, E::Start, E::End, E::Prev},
                 F::Start,
                 P::Start,
                 "EEv-EE--",
                 Fo::BStart,
                 true},
        FlowCase{"SecondJobMayClose",
                 true,
                 {E::Pack, E::NextBackup, E::Start, E::End, E::Prev, E::NextBackup, E::Start},
                 F::ProgressRunning,
                 P::Progress,
                 "vvv-v-EE",
                 Fo::Page,
                 false}),
    [](const auto& flowCase) { return std::string(flowCase.param.name); });

// --- the window ---

class WizardTest : public ::testing::Test {
protected:
    // The program folder has to exist and be set before a test calls StartProgram, which reads the
    // settings and the profiles from it.
    void SetUp() override {
        drive.mkdir(S("Vardel"));
        host::SetProgramFolder(drive.dos(S("Vardel")));
    }
    // The window goes first, while the program folder still points at the test drive; then the
    // global setting is cleared, so that the next test does not inherit it.
    void TearDown() override {
        wizard.reset();
        host::SetProgramFolder(QString());
    }

    // Services that record instead of showing anything, so no test stops at a modal window. The
    // lambdas capture the fixture, which therefore has to outlive the wizard.
    TWizardServices scripted() {
        TWizardServices s;
        s.Error = [this](QWidget*, const QString& text) { errors << text; };
        // Each question takes the next entry of `answers`. With none left the answer is No, so an
        // unexpected question changes nothing but still shows up in `asked`.
        s.Ask = [this](QWidget*, const QString& text) {
            asked << text;
            return !answers.isEmpty() && answers.takeFirst();
        };
        s.ShowHelp = [this](QWidget*, const QString& topic) { topics << topic; };
        s.ShowHelpContext = [this](QWidget*, int context) { contexts << context; };
        // `settingsDialog` is looked up at each call, so a test may assign it or change what it
        // does while the window is open.
        s.OpenSettings = [this](QWidget*, const QString& tab) {
            settingsTabs << tab;
            if (settingsDialog)
                settingsDialog();
        };
        s.ShowAbout = [this](QWidget*) { ++abouts; };
        // Copied into the services when the window is built, so a test assigns `startJob` before
        // open(). Left empty, it gives a wizard that shows "Start" but cannot run a job.
        if (startJob)
            s.StartJob = startJob;
        return s;
    }

    // A backup page that passes the check before "Start".
    void soundBackupPage() {
        // Needs an open wizard: the values are put into the settings first, and ShowSettings then
        // brings the page in line with them. Both folder lists name the program folder because
        // SetUp has created it, so the check finds an existing folder.
        TBackupPage& page = settings.Backup;
        page.PCopyNameBox.SetText(S("daily"));
        page.CBPAddDate = false;
        for (THistoryList* box : {&page.PWindowsBox, &page.PPFilesBox}) {
            box->SetItems({drive.dos(S("Vardel"))});
            box->SetItemIndex(0);
        }
        wizard->backupPage()->ShowSettings();
    }

    // The program's start: settings, profiles, then the window.
    void open(const QString& expressProfile = QString(), bool keepCopiesFolder = false) {
        // StartProgram fills `values`, so the folder of copies must be replaced after it and
        // before the window is built. Profiles and copies that the start page should offer have to
        // be on the drive before this call.
        StartProgram(settings, values);
        if (!keepCopiesFolder)
            values.CopiesFolder = drive.dos(S("copies"));
        wizard = std::make_unique<TWizard>(settings, values, scripted());
        wizard->InitializeWizard(expressProfile);
    }

    // Writes the smallest descriptor that is listed as a copy, an empty [Base] section. A test
    // that verifies a copy has to write a fuller one.
    void addCopy(const char* name) { drive.write(S("copies/%1.bcu").arg(S(name)), "[Base]\r\n"); }
    void addProfile(const char* name) {
        drive.write(S("Vardel/Profiles/%1.ini").arg(S(name)), "[Base]\r\nCopyName=daily\r\n");
    }

    // Looks a control up by its object name. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value; the failure names the missing control.
    template <class T> T* find(const char* name) const {
        T* w = wizard->findChild<T*>(S(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The names the tests compare with are PWizard (start page), PPack (backup), PUnPack
    // (restore), PManager and PProcess (progress).
    QString visiblePage() const {
        return wizard->findChild<QStackedWidget*>(S("Pages"))->currentWidget()->objectName();
    }
    // A click as the keyboard gives it: on the button itself, only when it
    // is enabled.
    void click(const char* name) { find<QAbstractButton>(name)->click(); }

    // The order of the members matters: they are destroyed from last to first, so the drive with
    // its files outlives the settings, the values and the window that work with them.
    testsupport::TempDrive drive;
    TWizardSettings settings;
    vdl::ProcessValues values;
    std::unique_ptr<TWizard> wizard;

    std::function<bool(TWizard&, TBaseAction)> startJob;
    // What the settings dialog changes.
    std::function<void()> settingsDialog;
    QStringList errors;
    QStringList asked;
    QList<bool> answers;
    QStringList topics;
    QList<int> contexts;
    QStringList settingsTabs;
    int abouts = 0;
    // The profile dialogs: a dialog without a script closes as Esc does.
    TScriptedDialogs dialogs;
};

// Nothing has written a vdl.ini on the fresh drive, and opening the window must not create one
// either.
TEST_F(WizardTest, FirstRunChecksBackupAndSetsTheBlacklist) {
    open();
    EXPECT_FALSE(host::FileExists(drive.dos(S("Vardel\\vdl.ini"))));
    EXPECT_TRUE(find<QRadioButton>("RBPack")->isChecked());
    // Without a settings file the blacklist is filled with its 11 default entries.
    EXPECT_EQ(values.BlackList.Count(), 11);
    EXPECT_EQ(visiblePage(), S("PWizard"));
    // The window has not been shown, so isVisible() would be false for each control. isVisibleTo()
    // tells whether the control would show together with the window, which is what matters here.
    EXPECT_TRUE(find<QPushButton>("BNext")->isVisibleTo(wizard.get()));
    EXPECT_FALSE(find<QPushButton>("BStart")->isVisibleTo(wizard.get()));
    EXPECT_FALSE(find<QPushButton>("BPrev")->isEnabled());
}

TEST_F(WizardTest, ADriveAddedToThePrefixWhileTheWindowIsOpenIsFollowed) {
    open();
    QTemporaryDir disk;
    const QString link = drive.prefix() + S("/dosdevices/n:");
    // The letter must be free beforehand, or the wait below would end at once and prove nothing.
    ASSERT_TRUE(host::DriveMap::current().driveRoot(QLatin1Char('N')).isEmpty());
    // In a Wine prefix a drive is a link in dosdevices, named after its letter and a colon. Making
    // the link is all the test does; the running program has to notice it by itself.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(disk.path()).constData(), QFile::encodeName(link).constData()),
        0);
    QElapsedTimer waited;
    waited.start();
    // The event loop runs between the checks, so that a notice of the change can be delivered. The
    // loop ends as soon as the drive appears and gives up after 10 seconds.
    while (host::DriveMap::current().driveRoot(QLatin1Char('N')).isEmpty() &&
           waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The canonical path is compared because the temporary folder may itself lie behind a link.
    EXPECT_EQ(host::DriveMap::current().driveRoot(QLatin1Char('N')),
              QDir(disk.path()).canonicalPath());
    ::unlink(QFile::encodeName(link).constData());
}

TEST_F(WizardTest, AFolderOfAnUnmountedDiskKeepsItsPlaceAndSelection) {
    drive.mkdir(S("WINDOWS"));
    drive.mkdir(S("Program Files"));
    {
        // A first run of the program in a scope of its own: it saves a settings file and is gone
        // before the second run reads it.
        TWizardSettings before;
        vdl::ProcessValues beforeValues;
        StartProgram(before, beforeValues);
        // Only the second folder exists on the drive. The first stands for a disk that is absent
        // at the next start.
        before.Backup.PWindowsBox.SetItems(
            {drive.dos(S("unmounted\\WINDOWS")), drive.dos(S("WINDOWS"))});
        before.Backup.PPFilesBox.SetItems({drive.dos(S("Program Files"))});
        before.Backup.TVFPWindows.SelFolders = {{S("System"), 1}};
        ASSERT_TRUE(SaveSettings(before, beforeValues));
    }
    StartProgram(settings, values);
    const THistoryList& windows = settings.Backup.PWindowsBox;
    // Both entries must survive loading, with the absent folder still selected. Dropping it would
    // silently move the selection, and the tree's marks with it, to another folder.
    EXPECT_EQ(windows.Count(), 2);
    EXPECT_EQ(windows.Selected(), drive.dos(S("unmounted\\WINDOWS")));
    ASSERT_EQ(settings.Backup.TVFPWindows.SelFolders.size(), 1u);
    // The tree shows the system's folder meanwhile; a mounted folder shows
    // itself.
    EXPECT_EQ(TreeRoot(windows, S("C:\\WINDOWS")), S("C:\\WINDOWS"));
    // TreeRoot takes the selected folder when it exists and the given system folder otherwise. So
    // the absent WINDOWS folder above yields C:\WINDOWS, while the existing Program Files folder
    // yields itself.
    EXPECT_EQ(TreeRoot(settings.Backup.PPFilesBox, S("C:\\Program Files")),
              drive.dos(S("Program Files")));
}

// What is on the drive and which action the settings file holds, then which choices must be
// enabled and which radio button must end up checked.
struct ChoiceCase {
    bool profiles;
    bool copies;
    TBaseAction saved;
    bool expressEnabled;
    bool unpackEnabled;
    const char* checked;
};

class StartChoiceTest : public WizardTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Does the steps of open() itself, because the folder of copies must exist even in the cases that
// put no copy into it.
TEST_P(StartChoiceTest, OffersWhatExists) {
    const ChoiceCase& c = GetParam();
    if (c.profiles)
        addProfile("weekly");
    if (c.copies)
        addCopy("monday");
    drive.mkdir(S("copies"));
    // Written before StartProgram, which reads it. The action is stored as its number; Manager,
    // for one, is saved as 4.
    drive.write(S("Vardel/vdl.ini"),
                "[Base]\r\nBaseAction=" + QByteArray::number(static_cast<int>(c.saved)) + "\r\n");
    StartProgram(settings, values);
    values.CopiesFolder = drive.dos(S("copies"));
    wizard = std::make_unique<TWizard>(settings, values, scripted());
    wizard->InitializeWizard();
    EXPECT_EQ(find<QRadioButton>("RBExpressPack")->isEnabled(), c.expressEnabled);
    EXPECT_EQ(find<QRadioButton>("RBUnPack")->isEnabled(), c.unpackEnabled);
    EXPECT_TRUE(find<QRadioButton>(c.checked)->isChecked());
    // The profile list is usable with the express choice only.
    EXPECT_EQ(find<QComboBox>("ProfilesBox")->isEnabled(),
              c.expressEnabled && S(c.checked) == S("RBExpressPack"));
}

// A saved action that cannot be offered falls back to the plain backup: UnPack without copies and
// ExpressPack without profiles both end on RBPack. With copies or a profile present, the saved
// action is checked as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartChoiceTest,
    ::testing::Values(ChoiceCase{false, false, TBaseAction::UnPack, false, false, "RBPack"},
                      ChoiceCase{false, true, TBaseAction::UnPack, false, true, "RBUnPack"},
                      ChoiceCase{true, false, TBaseAction::ExpressPack, true, false,
                                 "RBExpressPack"},
                      ChoiceCase{false, false, TBaseAction::ExpressPack, false, false, "RBPack"},
                      ChoiceCase{true, true, TBaseAction::Manager, true, true, "RBManager"}));

TEST_F(WizardTest, FillCopyNamesListsDescriptorsOnly) {
    addCopy("alpha");
    // The extension is matched without regard to case. The text file beside it and the folder
    // named like a descriptor must both be left out.
    drive.write(S("copies/Beta.BCU"), "[Base]\r\n");
    drive.write(S("copies/notes.txt"), "x");
    drive.mkdir(S("copies/folder.bcu"));
    THistoryList box;
    EXPECT_TRUE(FillCopyNames(box, drive.dos(S("copies"))));
    // "Beta" comes before "alpha" because capitals sort before small letters here; an order that
    // ignores case would fail. The first entry becomes the selected one.
    EXPECT_EQ(box.Items(), (QStringList{S("Beta"), S("alpha")}));
    EXPECT_EQ(box.ItemIndex(), 0);
    // Without a folder of copies the list stays as it is.
    EXPECT_TRUE(FillCopyNames(box, QString()));
    EXPECT_EQ(box.Count(), 2);
    // A folder that exists but holds no descriptor is a different case from no folder at all: the
    // result is false and the list is emptied, so names of an earlier folder do not linger.
    drive.write(S("empty/readme.txt"), "x");
    EXPECT_FALSE(FillCopyNames(box, drive.dos(S("empty"))));
    EXPECT_EQ(box.Count(), 0);
}

TEST_F(WizardTest, NextCreatesTheFolderOfCopies) {
    open();
    // Set after open(), which puts its own folder in. Three levels are missing, so "Next >" has to
    // create the whole path and not just its last folder.
    values.CopiesFolder = drive.dos(S("copies\\of\\this\\system"));
    click("BNext");
    EXPECT_TRUE(errors.isEmpty()) << errors.join(S("|")).toStdString();
    EXPECT_TRUE(host::FolderExists(values.CopiesFolder));
    EXPECT_EQ(visiblePage(), S("PPack"));
    EXPECT_TRUE(find<QPushButton>("BPrev")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("BNext")->isVisibleTo(wizard.get()));
    EXPECT_TRUE(find<QPushButton>("BStart")->isVisibleTo(wizard.get()));
    // No progress page yet: "Start" shows but cannot run a job.
    EXPECT_FALSE(find<QPushButton>("BStart")->isEnabled());
}

TEST_F(WizardTest, NextStaysOnAFolderOfCopiesThatCannotBeUsed) {
    open();
    values.CopiesFolder.clear();
    click("BNext");
    // An empty path is reported before anything is created. After the error the settings open on
    // the tab with the folder; `settingsDialog` is unset, so here the call is only recorded.
    EXPECT_EQ(errors, QStringList{S("Enter full path to a folder of the backup copying.")});
    // A file stands where a folder would have to be created.
    drive.write(S("blocked"), "x");
    values.CopiesFolder = drive.dos(S("blocked\\copies"));
    click("BNext");
    // The second error's text is left open and its count is what is checked. Both attempts must
    // stay on the start page with "Prev" disabled.
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(settingsTabs, (QStringList{S("General"), S("General")}));
    EXPECT_EQ(visiblePage(), S("PWizard"));
    EXPECT_FALSE(find<QPushButton>("BPrev")->isEnabled());
}

TEST_F(WizardTest, ManagerNeedsCopies) {
    open();
    // The manager can be chosen without any copies; the refusal comes at "Next >".
    click("RBManager");
    click("BNext");
    EXPECT_EQ(errors, QStringList{S("There are no created backup copies.")});
    EXPECT_EQ(visiblePage(), S("PWizard"));

    // The copy arrives while the window is open. The next click must find it, so the folder is
    // read again at the click and not just at the start.
    addCopy("monday");
    click("BNext");
    EXPECT_EQ(visiblePage(), S("PManager"));
    // On the manager page "Next >" keeps its place but is disabled, and going back must enable it
    // again.
    EXPECT_TRUE(find<QPushButton>("BNext")->isVisibleTo(wizard.get()));
    EXPECT_FALSE(find<QPushButton>("BNext")->isEnabled());
    click("BPrev");
    EXPECT_EQ(visiblePage(), S("PWizard"));
    EXPECT_TRUE(find<QPushButton>("BNext")->isEnabled());
}

TEST_F(WizardTest, LeavingTheManagerAfterItsLastCopyWasDeletedOffersNoRestore) {
    addCopy("monday");
    open();
    ASSERT_TRUE(find<QRadioButton>("RBUnPack")->isEnabled());
    click("RBManager");
    click("BNext");
    ASSERT_EQ(visiblePage(), S("PManager"));
    ASSERT_EQ(wizard->managerPage()->SelectedCopy(), S("monday"));
    // While `scope` lives, message boxes are answered from the queue. The Yes must be queued
    // before the delete, which asks for confirmation.
    ui::TScriptedMessages boxes;
    ui::ScopedMessages scope(boxes);
    boxes.Queue(ui::MsgAnswer::Yes);
    wizard->managerPage()->BMDeleteClick();
    ASSERT_FALSE(host::FileExists(drive.dos(S("copies\\monday.bcu"))));
    // The way back has to read the list of copies anew. A list kept from the start would still
    // offer to restore the copy that was just deleted.
    click("BPrev");
    EXPECT_EQ(visiblePage(), S("PWizard"));
    EXPECT_FALSE(find<QRadioButton>("RBUnPack")->isEnabled());
    EXPECT_TRUE(settings.Restore.UCopyNameBox.Items().isEmpty());
}

TEST_F(WizardTest, VerifyOfTheManagerChecksTheSelectedCopyOnTheProgressPage) {
    // A copy that holds no archived file, one whose base copy is gone, and
    // one whose descriptor was cut short.
    const QByteArray whole = "[Base]\r\nBaseIni=\"\"\r\n\r\n[WindowsFolder]\r\n=0,1,10\r\n\r\n"
                             "[WindowsArchiveFiles]\r\n\r\n[NoCopyFiles]\r\n";
    // The text has the sections the check looks for, with no archived files. The second copy names
    // a base, sunday, that is not in the folder; the third has its [Base] section and nothing
    // after it.
    drive.write(S("copies/monday.bcu"), whole);
    drive.write(S("copies/tuesday.bcu"),
                QByteArray(whole).replace("BaseIni=\"\"", "BaseIni=sunday"));
    drive.write(S("copies/wednesday.bcu"), "[Base]\r\nBaseIni=\"\"\r\n");
    // One round of the loop: the copy to verify, whether the job must end as completed, a part of
    // its summary, and one digit for each task's state.
    struct Case {
        const char* copy;
        bool completed;
        const char* summary;
        const char* states; // of the tasks: 2 executed, 3 aborted, 4 problems
    };
    // Finding a problem still counts as a completed check, so "tuesday" ends with true although
    // its tasks are all 4. Only the damaged descriptor, which leaves nothing to check, ends with
    // false and aborted tasks.
    const Case cases[] = {
        {"monday", true, "No problems found.", "222"},
        {"tuesday", true, "the base copy sunday is missing: ", "444"},
        {"wednesday", false, "The copy could not be checked: the descriptor is damaged", "333"},
    };
    // Hands the start to the real progress page, so the check runs as a real job here.
    startJob = [](TWizard& w, TBaseAction action) { return w.progressPage()->StartJob(action); };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        click("RBManager");
        click("BNext");
        ASSERT_EQ(visiblePage(), S("PManager"));
        ASSERT_TRUE(wizard->managerPage()->SelectCopy(S(c.copy)));
        // The spy is connected before the click, so the end of a very short job is not missed.
        QSignalSpy ended(wizard->progressPage(), &TProgressPage::jobEnded);
        click("BMVerify");
        EXPECT_EQ(visiblePage(), S("PProcess"));
        ASSERT_TRUE(ended.wait(20000));
        // The first argument of the first recorded signal tells whether the job completed.
        EXPECT_EQ(ended.first().first().toBool(), c.completed);
        auto* summary = find<QPlainTextEdit>("MVerifySummary");
        EXPECT_TRUE(summary->isVisibleTo(wizard.get()));
        EXPECT_TRUE(summary->toPlainText().contains(S(c.summary)))
            << summary->toPlainText().toStdString();
        EXPECT_EQ(wizard->progressPage()->TaskAt(0), TTask::VerifyCopy);
        std::string states;
        // Joins the task states into one string by adding each number to '0': three tasks in state
        // 2 give "222". The string's length checks the number of tasks as well.
        for (int i = 0; i < wizard->progressPage()->TaskCount(); ++i)
            states += static_cast<char>('0' + static_cast<int>(wizard->progressPage()->StateAt(i)));
        EXPECT_EQ(states, c.states);
        EXPECT_FALSE(wizard->jobRunning());
        // Nothing of the folder of copies changed.
        EXPECT_TRUE(host::FileExists(drive.dos(S("copies\\%1.bcu").arg(S(c.copy)))));
        // Back to the start page, where the next round chooses the manager again.
        click("BPrev");
    }
}

TEST_F(WizardTest, HelpOpensThePagesTopicAndF1TheControlsContext) {
    // The restore and manager pages are visited below, and neither can be reached without a copy.
    addCopy("monday");
    open();
    wizard->show();
    click("BHelp");
    click("RBUnPack");
    click("BNext");
    click("BHelp");
    click("BPrev");
    click("RBManager");
    click("BNext");
    click("BHelp");
    click("BPrev");
    click("RBPack");
    click("BNext");
    click("BHelp");
    // One topic for each of the four clicks on "Help", in the order of the pages visited: start,
    // restore, manager, backup.
    EXPECT_EQ(topics, (QStringList{S("start"), S("UGeneral"), S("Manager"), S("PGeneral")}));

    click("BPrev");
    // F1 is sent to the window both times, so the differing contexts can only come from the
    // control that has the focus.
    find<QRadioButton>("RBManager")->setFocus();
    QTest::keyClick(wizard.get(), Qt::Key_F1);
    find<QPushButton>("BNext")->setFocus();
    QTest::keyClick(wizard.get(), Qt::Key_F1);
    EXPECT_EQ(contexts, (QList<int>{25, 29}));
}

TEST_F(WizardTest, EveryControlHasItsNameAndAnAccessibleName) {
    open();
    for (const char* name :
         {"RBPack", "RBExpressPack", "ProfilesBox", "RBUnPack", "RBManager", "IVDL", "PAbout",
          "BHelp", "BSettings", "BPrev", "BNext", "BStart", "BCancel", "BClose", "BMin"}) {
        QWidget* w = find<QWidget>(name);
        ASSERT_NE(w, nullptr);
        // Asks the accessibility interface, as a screen reader does. Its name may come from the
        // caption, so a control needs no accessible name of its own to pass here.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name;
    }
    // A screen reader reads the name as it stands: a mnemonic's "&" is no
    // part of it, on any page.
    for (QWidget* w : wizard->findChildren<QWidget*>()) {
        // "&&" stands for a literal ampersand and is taken out first; any "&" left over is a
        // mnemonic mark. So "&Next" fails while "Save && Exit" passes. The copy is needed because
        // remove() changes the string it is called on.
        const QString accessible = w->accessibleName();
        EXPECT_FALSE(QString(accessible).remove(S("&&")).contains(QLatin1Char('&')))
            << w->objectName().toStdString() << ": " << accessible.toStdString();
    }
}

// The start page opens on the chosen action, not on "About...", and Enter
// goes on as "Next >" does (or "Start" for the express backup); every page
// that leads on has its title.
TEST_F(WizardTest, TheStartPageOpensOnTheChoiceAndEnterGoesOn) {
    addCopy("monday");
    open();
    wizard->show();
    // Focus belongs to the active window, so the window has to be active before its focus and
    // default button mean anything.
    QApplication::setActiveWindow(wizard.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    ASSERT_NE(wizard->focusWidget(), nullptr);
    EXPECT_EQ(wizard->focusWidget()->objectName(), S("RBPack"));
    EXPECT_TRUE(find<QPushButton>("BNext")->isDefault());
    EXPECT_FALSE(find<QPushButton>("PAbout")->isDefault());
    // Sent to the focused radio button and not to "Next >", so the page can only turn if Enter is
    // passed on to the default button.
    QTest::keyClick(wizard->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(visiblePage(), S("PPack"));
    // "Next >" is hidden on the backup page and must give up its role as default, or Enter would
    // press a button that nobody sees.
    EXPECT_FALSE(find<QPushButton>("BNext")->isDefault());
    EXPECT_EQ(find<QLabel>("PPackTitle")->text(), S("Making of backup copy"));
    EXPECT_TRUE(find<QLabel>("PPackTitle")->isVisibleTo(wizard.get()));
    click("BPrev");
    click("RBUnPack");
    QTest::keyClick(find<QWidget>("RBUnPack"), Qt::Key_Return);
    EXPECT_EQ(visiblePage(), S("PUnPack"));
}

// The mnemonics that the shown controls of `root` answer to, with the
// controls that carry each: buttons, labels of a control, and tabs.
std::map<QChar, QStringList> shownMnemonics(QWidget* root) {
    // Keyed by letter, with each owner's name under it; a letter with more than one owner is a
    // clash, and the names tell where.
    std::map<QChar, QStringList> found;
    // A caption without a mnemonic adds nothing, so the map holds only letters that are really in
    // use.
    const auto add = [&found](const QString& caption, const QString& owner) {
        const QChar m = ui::MnemonicOf(caption);
        if (!m.isNull())
            found[m] << owner;
    };
    // Controls on hidden pages and unselected tabs are skipped, because they do not answer to Alt.
    // A label counts only with a buddy, the control that its mnemonic focuses. A tab widget adds
    // the captions of all its tabs, which show together whichever tab is selected.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text(), w->objectName());
        else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            add(label->text(), w->objectName());
        else if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabText(i), w->objectName() + S(" tab"));
    }
    return found;
}

// No two shown controls of a page answer to one mnemonic, on every page and
// tab the wizard shows; the start page and the row below the pages have
// theirs, and Alt with a letter presses its control.
TEST_F(WizardTest, NoPageHasAMnemonicTwice) {
    addCopy("monday");
    open();
    wizard->show();
    QApplication::setActiveWindow(wizard.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    // Checks the whole window at once, so a page's letters are also compared with those of the
    // button row beneath it.
    const auto check = [this](const QString& where) {
        SCOPED_TRACE(where.toStdString());
        for (const auto& [letter, owners] : shownMnemonics(wizard.get()))
            EXPECT_EQ(owners.size(), 1)
                << QString(letter).toStdString() << ": " << owners.join(S(", ")).toStdString();
    };
    const std::map<QChar, QStringList> start = shownMnemonics(wizard.get());
    // These controls must each have a mnemonic; `check` alone would not notice a missing one, as
    // it looks for duplicates.
    for (const char* name : {"BHelp", "BSettings", "BNext", "RBPack", "RBExpressPack", "RBUnPack",
                             "RBManager", "PAbout"}) {
        const QString caption = find<QAbstractButton>(name)->text();
        EXPECT_FALSE(ui::MnemonicOf(caption).isNull()) << name;
        // A screen reader reads the caption without its "&".
        EXPECT_EQ(find<QWidget>(name)->accessibleName(), ui::WithoutMnemonic(caption)) << name;
    }
    check(S("start page"));
    for (const char* action : {"RBPack", "RBUnPack", "RBManager"}) {
        click(action);
        find<QWidget>(action)->setFocus();
        // Alt+N goes to the radio button, not to "Next >", so the shortcut itself is tested.
        QTest::keyClick(find<QWidget>(action), Qt::Key_N, Qt::AltModifier);
        // A mnemonic presses its button as a short animated click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return visiblePage() != S("PWizard"); })) << action;
        // The tab widgets of all pages are children of the window, so those of the hidden pages
        // are passed over.
        for (QTabWidget* tabs : wizard->findChildren<QTabWidget*>()) {
            if (!tabs->isVisibleTo(wizard.get()))
                continue;
            for (int i = 0; i < tabs->count(); ++i) {
                // Only the selected tab's controls are shown, so each tab has to be brought to the
                // front before its letters can be collected.
                tabs->setCurrentIndex(i);
                check(visiblePage() + S(" ") + tabs->tabText(i));
            }
        }
        check(visiblePage());
        // Alt+P presses "Prev" the same way, and the wait lets the animated click finish before
        // the next action is chosen.
        QTest::keyClick(wizard->focusWidget(), Qt::Key_P, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visiblePage() == S("PWizard"); }));
    }
}

TEST_F(WizardTest, AboutOpensFromThePictureAndItsPanel) {
    open();
    wizard->show();
    // There are two ways to the same dialog, the panel's button and a mouse click on the picture;
    // each must open it exactly once.
    click("PAbout");
    QTest::mouseClick(find<QWidget>("IVDL"), Qt::LeftButton);
    EXPECT_EQ(abouts, 2);
}

// On a screen smaller than the window (1280 pixels wide at scale 2 leaves
// 640), the window fits and its pages scroll; the buttons stay in sight and
// the pages still work. On a screen with room the window keeps its size.
TEST_F(WizardTest, TheWindowFitsAScreenSmallerThanItself) {
    open();
    const QSize need = wizard->sizeHint();
    // With 100 pixels to spare in both directions no scroll area may be made. findChild is used
    // directly because a missing widget is the expected result, which find() would report as a
    // failure.
    wizard->FitTo(need + QSize(100, 100));
    EXPECT_EQ(wizard->findChild<QScrollArea*>(S("PagesScroll")), nullptr);

    const QSize room(640, 440);
    // The rest of the test means something only if the window would really be wider than the room,
    // so this is required first.
    ASSERT_GT(need.width(), room.width());
    wizard->FitTo(room);
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    EXPECT_LE(wizard->width(), room.width());
    EXPECT_LE(wizard->height(), room.height());
    auto* scroll = wizard->findChild<QScrollArea*>(S("PagesScroll"));
    ASSERT_NE(scroll, nullptr);
    for (const char* name : {"BNext", "BCancel", "BHelp", "BSettings"}) {
        auto* button = find<QPushButton>(name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(button->isVisible());
        // The button's rectangle is moved into the window's coordinates and must lie wholly
        // inside, since a button can be visible to Qt and still be cut off at the edge.
        EXPECT_TRUE(wizard->rect().contains(
            QRect(button->mapTo(wizard.get(), QPoint(0, 0)), button->size())));
    }
    addCopy("monday");
    click("RBManager");
    click("BNext");
    EXPECT_EQ(visiblePage(), S("PManager"));
    // Turning the page must not let the window grow back to the size that the new page would like.
    EXPECT_LE(wizard->width(), room.width());
}

// Screen readers are told the window is the main window (a frame), not a
// "filler".
TEST_F(WizardTest, TheWindowIsAWindowToScreenReaders) {
    open();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(wizard.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), wizard->windowTitle());
}

TEST_F(WizardTest, EscClosesAndSavesTheSettings) {
    open();
    wizard->show();
    // An action other than the default of a first run is chosen, so the saved number proves that
    // this choice was stored.
    click("RBManager");
    // No job is running, so Esc closes without a question, and closing is what writes the settings
    // file.
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_FALSE(wizard->isVisible());
    QStringList lines;
    ASSERT_TRUE(host::ReadTextLines(drive.dos(S("Vardel\\vdl.ini")), lines));
    EXPECT_TRUE(lines.contains(S("BaseAction=4")));
}

TEST_F(WizardTest, ClosingClosesTheHelpViewer) {
    drive.write(S("help/start.html"), "<html><body><h1>Start</h1></body></html>");
    // The help folder is set for the whole process, so it is cleared again at the end of the test.
    ui::SetHelpFolder(drive.host(S("help")));
    open();
    wizard->show();
    // The viewer has to be open first; its absence after closing would otherwise show nothing.
    ASSERT_TRUE(ui::ShowHelpTopic(S("start")));
    ASSERT_NE(ui::HelpViewer(), nullptr);
    EXPECT_TRUE(wizard->close());
    EXPECT_EQ(ui::HelpViewer(), nullptr);
    ui::SetHelpFolder(QString());
}

TEST_F(WizardTest, ASettingsFileThatCouldNotBeReadIsNotSavedOver) {
    open();
    // Set by hand after a clean start to stand for a failed load. The window must still close. No
    // vdl.ini existed before, so its absence afterwards shows that nothing was saved.
    settings.LoadProblem = S("The settings file cannot be read.");
    wizard->show();
    EXPECT_TRUE(wizard->close());
    EXPECT_FALSE(host::FileExists(drive.dos(S("Vardel\\vdl.ini"))));
}

TEST_F(WizardTest, TheExpressStartOfTheCommandLineHappensOnce) {
    addProfile("Weekly");
    addProfile("daily");
    int starts = 0;
    // Returning false tells the wizard that no job was started, so the test can count the attempts
    // without running one.
    startJob = [&starts](TWizard&, TBaseAction action) {
        EXPECT_EQ(action, TBaseAction::ExpressPack);
        ++starts;
        return false;
    };
    open(S("weekly"));
    EXPECT_TRUE(find<QRadioButton>("RBExpressPack")->isChecked());
    // The command line says "weekly" and the file is named "Weekly": the name is matched without
    // regard to case, and the list keeps the file's spelling.
    EXPECT_EQ(settings.ProfilesBox.Selected(), S("Weekly"));
    EXPECT_EQ(settings.ProfilesBox.Item(0), S("Weekly"));
    wizard->show();
    // The express start comes by way of the event loop after the window is shown, so the events
    // must be processed before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
    // Minimizing, hiding and showing again bring the window up a second time, which must not start
    // the backup once more.
    wizard->showMinimized();
    QCoreApplication::processEvents();
    wizard->hide();
    wizard->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
}

TEST_F(WizardTest, AnUnknownExpressProfileStartsNothing) {
    addProfile("daily");
    int starts = 0;
    // Counts the attempt and returns false through the comma operator. For a profile that does not
    // exist the count must stay at 0, and the plain backup stays selected.
    startJob = [&starts](TWizard&, TBaseAction) { return ++starts, false; };
    open(S("weekly"));
    wizard->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(find<QRadioButton>("RBPack")->isChecked());
}

TEST_F(WizardTest, StartActsOnTheVisiblePage) {
    addProfile("weekly");
    QList<TBaseAction> started;
    // As no job starts, the window stays on the backup page, and "Start" can be pressed a second
    // time below.
    startJob = [&started](TWizard&, TBaseAction action) {
        started << action;
        return false;
    };
    open();
    click("RBPack");
    click("BNext");
    ASSERT_EQ(visiblePage(), S("PPack"));
    // The choice of the hidden start page changes meanwhile.
    find<QRadioButton>("RBExpressPack")->click();
    // A page that fails its check starts nothing.
    settings.Backup.PCopyNameBox.SetText(QString());
    // With no name and no date to add, nothing is left to call the copy by, so the page's check
    // has to refuse.
    settings.Backup.CBPAddDate = false;
    wizard->backupPage()->ShowSettings();
    click("BStart");
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(errors, QStringList{S("Enter a copy name.")});
    soundBackupPage();
    click("BStart");
    // The action follows from the page in sight. The hidden start page now says express, but the
    // job started is the plain backup.
    EXPECT_EQ(started, QList<TBaseAction>{TBaseAction::Pack});
    // The name went into its history.
    EXPECT_EQ(settings.Backup.PCopyNameBox.Selected(), S("daily"));
}

TEST_F(WizardTest, StartWithCreateProfileAddsTheProfileOfTheCopyBeforeTheJob) {
    QList<TBaseAction> started;
    // The expectation sits inside the job start because the order is the point: by then the
    // profile must already be in the list. Checked after the click, it would pass in either order.
    startJob = [&](TWizard&, TBaseAction action) {
        // The profile exists before the job starts.
        EXPECT_EQ(settings.ProfilesBox.Items(), QStringList{S("daily")});
        started << action;
        return false;
    };
    open();
    click("RBPack");
    click("BNext");
    soundBackupPage();
    settings.Backup.CBPCreateProfile = true;
    wizard->backupPage()->ShowSettings();
    QString proposed;
    // Queued before the click, since the dialog opens while "Start" is being handled. The script
    // notes the name the dialog proposes and then presses its action button.
    dialogs.Queue([&](QDialog& d) {
        proposed = d.findChild<QComboBox*>(QStringLiteral("CBProfiles"))->currentText();
        d.findChild<QPushButton*>(QStringLiteral("BAction"))->click();
    });
    click("BStart");
    EXPECT_EQ(dialogs.shown, QStringList{S("TEditData")});
    // The dialog proposes the name of the copy, which soundBackupPage set to "daily".
    EXPECT_EQ(proposed, S("daily"));
    EXPECT_EQ(started, QList<TBaseAction>{TBaseAction::Pack});
    // The page reflects the new profile, and the start page offers it.
    EXPECT_EQ(settings.CurrentProfile, S("daily"));
    EXPECT_TRUE(find<QRadioButton>("RBExpressPack")->isEnabled());

    // Cancelled, the dialog adds nothing and the backup still starts.
    started.clear();
    settings.Backup.PCopyNameBox.SetText(S("other"));
    settings.Backup.CBPCreateProfile = true;
    wizard->backupPage()->ShowSettings();
    startJob = [&](TWizard&, TBaseAction action) {
        started << action;
        return false;
    };
    click("BStart");
    // No script was queued this time, so the dialog closed as on Esc and was counted as
    // unanswered.
    EXPECT_EQ(dialogs.unanswered, 1);
    EXPECT_EQ(settings.ProfilesBox.Items(), QStringList{S("daily")});
    EXPECT_EQ(started, QList<TBaseAction>{TBaseAction::Pack});
}

TEST_F(WizardTest, AnotherFolderOfCopiesLeavesAPageWhoseCopyIsGone) {
    addCopy("monday");
    drive.write(S("other/tuesday.bcu"), "[Base]\r\n");
    drive.write(S("third/monday.bcu"), "[Base]\r\n");
    QString next;
    // Reads `next` at each call through the reference, so one lambda serves all the folder changes
    // below; the test sets `next` and then clicks "Settings".
    settingsDialog = [&] { values.CopiesFolder = next; };
    open();

    click("RBUnPack");
    click("BNext");
    ASSERT_EQ(visiblePage(), S("PUnPack"));
    // A folder with a copy of the same name: the page stays, on that copy.
    next = drive.dos(S("third"));
    click("BSettings");
    EXPECT_EQ(visiblePage(), S("PUnPack"));
    EXPECT_EQ(settings.Restore.UCopyNameBox.Selected(), S("monday"));
    // A folder without it: back to the start page, whose lists are the new
    // folder's.
    next = drive.dos(S("other"));
    click("BSettings");
    EXPECT_EQ(visiblePage(), S("PWizard"));
    // The lists are read again before the start page is shown: they hold tuesday and no longer
    // monday.
    EXPECT_EQ(settings.Restore.UCopyNameBox.Items(), QStringList{S("tuesday")});
    EXPECT_TRUE(find<QPushButton>("BNext")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("BPrev")->isEnabled());

    // The manager of a folder without copies returns too.
    click("RBManager");
    click("BNext");
    ASSERT_EQ(visiblePage(), S("PManager"));
    // An empty folder leaves the manager with nothing to show, so the wizard returns to the start
    // page, where restore is no longer offered.
    next = drive.dos(S("nothing"));
    drive.mkdir(S("nothing"));
    click("BSettings");
    EXPECT_EQ(visiblePage(), S("PWizard"));
    EXPECT_FALSE(find<QRadioButton>("RBUnPack")->isEnabled());
}

TEST_F(WizardTest, TheSettingsDialogsFolderOfCopiesRefillsTheLists) {
    // No scheduler here: the dialog's schedule tab stays inert.
    QTemporaryDir noPrograms;
    // PATH names an empty folder while the test runs, so the dialog finds no external programs
    // whatever the machine has installed.
    settingstest::ScopedEnv path("PATH", QFile::encodeName(noPrograms.path()));
    addCopy("monday");
    drive.write(S("other/tuesday.bcu"), "[Base]\r\n");
    QString typed;
    // The real settings dialog is used, built on the stack and never shown: it is filled, the
    // folder is typed in as a user would, and closing it must accept the entry.
    settingsDialog = [&] {
        TSetup setup(settings, values, wizard.get());
        setup.FillSettingsDialog();
        setup.findChild<QComboBox*>(S("FolderCopyBox"))->setEditText(typed);
        EXPECT_TRUE(setup.BSCloseClick());
    };
    open();
    ASSERT_EQ(settings.Restore.UCopyNameBox.Items(), QStringList{S("monday")});

    // Typed with a trailing backslash, which must be gone from the stored folder below.
    typed = drive.dos(S("other\\"));
    click("BSettings");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(values.CopiesFolder, drive.dos(S("other")));
    EXPECT_EQ(settings.Restore.UCopyNameBox.Items(), QStringList{S("tuesday")});
    // Two lists depend on the folder, the copies to restore and the base copies of the backup
    // page; both have to be filled anew.
    EXPECT_EQ(settings.Backup.PBaseCopyBox.Items(), QStringList{S("tuesday")});
}

TEST_F(WizardTest, ClosingDuringAJobStopsItAndClosesWhenItsWorkerHasEnded) {
    // Written on the worker thread and read on the test's thread, hence atomic.
    std::atomic<bool> descriptorWritten{false};
    // Starts a real worker that does nothing until it is told to stop. The 100 ms of work after
    // that keep it alive beyond the close request, so a window that closed or saved too early
    // would be caught.
    startJob = [&descriptorWritten](TWizard& w, TBaseAction) {
        return w.runner().start(w.job(), [&descriptorWritten](TBackUp& job) {
            while (!job.Stopped)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The step in progress runs to its end.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            descriptorWritten = true;
            return false;
        }) != 0;
    };
    open();
    click("RBPack");
    click("BNext");
    soundBackupPage();
    wizard->show();
    click("BStart");
    ASSERT_TRUE(wizard->jobRunning());
    EXPECT_EQ(visiblePage(), S("PProcess"));

    // Answering No must leave everything as it was: the window open, the worker running and the
    // job not told to stop.
    answers = {false};
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(wizard->runner().isRunning());
    EXPECT_FALSE(wizard->job().Stopped);

    // Filled in at the very moment the settings are saved, because looking afterwards could not
    // tell whether the worker or the save came first.
    bool workerEndedBeforeSave = false;
    QObject::connect(wizard.get(), &TWizard::settingsSaved, [&](bool) {
        workerEndedBeforeSave = descriptorWritten && !wizard->runner().isRunning();
    });
    // "Close" waits for the end of the first job; the title bar's close
    // stops it and waits for nothing: the window closes when the worker has
    // ended, and only then are the settings saved.
    EXPECT_FALSE(find<QPushButton>("BClose")->isEnabled());
    answers = {true};
    // The close is refused for now although the answer was Yes: the job is told to stop, the
    // window notes that it is closing, and the real close follows once the worker has ended.
    EXPECT_FALSE(wizard->close());
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(wizard->closing());
    EXPECT_TRUE(wizard->job().Stopped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isVisible(); }, 20000));
    EXPECT_TRUE(descriptorWritten);
    EXPECT_TRUE(workerEndedBeforeSave);
    // One question for Esc and one for the title bar; the delayed close must not ask a third time.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(host::FileExists(drive.dos(S("Vardel\\vdl.ini"))));
}

} // namespace

TEST_F(WizardTest, ClosingKeepsTheTreeMarksAsTheUserLeftThem) {
    // soundBackupPage points the Windows folder at Vardel, so this file gives the tree a real
    // folder to show.
    drive.write(S("Vardel/System/kernel32.dll"), "kernel");
    open();
    // The settings are prepared before the page is turned, so the tree is shown for the folder
    // that exists.
    soundBackupPage();
    wizard->show();
    click("BNext");
    auto* tree = find<TFolderTreeView>("TVFPWindows");
    ASSERT_NE(tree->RootNode(), nullptr);
    // The whole tree is unticked on the page, and the wizard closed without
    // a backup: the next start shows it unticked.
    tree->SetNodeChecked(tree->RootNode(), 0);
    EXPECT_TRUE(wizard->close());
    // The first window is gone before the file is read back, so what follows can come only from
    // the saved settings.
    wizard.reset();

    TWizardSettings again;
    vdl::ProcessValues againValues;
    StartProgram(again, againValues);
    // "Unticked" has to be stored as an entry with state 0. An empty list would not tell it apart
    // from marks that were never saved.
    ASSERT_FALSE(again.Backup.TVFPWindows.SelFolders.empty());
    EXPECT_EQ(again.Backup.TVFPWindows.SelFolders.front().State, 0);
}

namespace {

// The wizard asks its questions before what cannot be undone (ending a
// running job, clearing a folder): Enter must not say Yes to them.
TEST(WizardServices, TheWizardsQuestionsHaveNoAsTheirDefault) {
    ui::TScriptedMessages boxes;
    ui::ScopedMessages scope(boxes);
    boxes.Queue(ui::MsgAnswer::Yes);
    // This calls the program's own Ask and not the fixture's scripted one. The queued Yes comes
    // back as true, and the recorded box then shows how the question was put.
    EXPECT_TRUE(ProgramServices().Ask(nullptr, QStringLiteral("Vardel has not finished work.")));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].buttons, ui::MsgButtons::YesNo);
    EXPECT_TRUE(boxes.shown[0].noByDefault);
}

} // namespace

// --- the keyboard, window by window ---

namespace {

// The widget that takes the focus for `w`: the end of its focus proxies.
QWidget* focusTarget(QWidget* w) {
    // A proxy may have a proxy of its own, so the chain is followed to its end; a null widget is
    // returned as it is.
    while (w && w->focusProxy())
        w = w->focusProxy();
    return w;
}

// The controls that Tab should reach in `window`: shown, enabled, taking
// the focus by Tab. Of a group of exclusive radio buttons Tab visits the
// checked one only (the arrows move inside the group).
QList<QWidget*> tabStops(QWidget* window) {
    // Works out from the properties of the controls what Tab should reach, independent of the real
    // Tab order, so that the two can be compared.
    QList<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // A control with a focus proxy is left out because the proxy's target is a stop of its
        // own. Controls belonging to another window, such as a child dialog, are left out too.
        if (!w->isVisibleTo(window) || !w->isEnabled() || w->window() != window ||
            !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        // The insides of a compound control (a combo box's line edit, a
        // spin box's field) go with it.
        if (qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        if (auto* radio = qobject_cast<QRadioButton*>(w); radio && radio->autoExclusive()) {
            // Qt groups exclusive radio buttons by their parent, so only the direct children of
            // the same parent are compared.
            const QList<QRadioButton*> group = radio->parentWidget()->findChildren<QRadioButton*>(
                QString(), Qt::FindDirectChildrenOnly);
            const bool anyChecked = std::any_of(group.cbegin(), group.cend(),
                                                [](QRadioButton* r) { return r->isChecked(); });
            // With a button of the group checked, that one is the stop; with none checked, the
            // first one is. Of four buttons with the third checked, only the third is expected.
            if (anyChecked ? !radio->isChecked() : radio != group.front())
                continue;
        }
        stops << w;
    }
    return stops;
}

// The controls that Tab visits, from the focused one round to it again.
QList<QWidget*> tabChain(QWidget* window) {
    // The focus must already be in the window when this is called; otherwise the first check ends
    // the loop and the chain is empty.
    QList<QWidget*> chain;
    // The limit ends the walk if Tab gets caught in a circle that does not include the first
    // control.
    for (int i = 0; i < 200; ++i) {
        QWidget* w = QApplication::focusWidget();
        // Stops when the focus is lost, leaves the window or is back at the first control, which
        // means one full round.
        if (!w || w->window() != window || (!chain.isEmpty() && w == chain.front()))
            break;
        if (!chain.contains(w))
            chain << w;
        // The key goes to the focused control itself, so a field that swallows Tab shows up as a
        // chain that ends early.
        QTest::keyClick(w, Qt::Key_Tab);
    }
    return chain;
}

// Names a control in failure messages: its object name or, without one, its class, and for buttons
// the caption as well.
QString describe(QWidget* w) {
    QString text = w->objectName();
    if (text.isEmpty())
        text = QString::fromLatin1(w->metaObject()->className());
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text += S(" \"") + b->text() + u'"';
    return text;
}

// A window as the keyboard finds it: what it is, how it is opened, and
// whether it has a default button that Enter presses.
struct KeyboardWindow {
    const char* name;
    // Called when the window's turn comes and not when the table is built; it returns the window
    // already shown, ready to be activated.
    std::function<QWidget*()> open;
    // False for the manager page, where no button is the default; the check compares both ways, so
    // a default button turning up there fails too.
    bool hasDefault;
};

} // namespace

// Every page and dialog can be used with the keyboard alone: Tab reaches
// every enabled control, no two controls answer to one mnemonic, every
// button and check box has one (except "Cancel", which Esc presses), every
// field has an accessible name, and Enter has a default button.
TEST_F(WizardTest, EveryWindowCanBeUsedWithTheKeyboard) {
    addCopy("monday");
    // The progress page below verifies this copy, so it needs the full set of sections and not
    // just [Base].
    drive.write(S("copies/monday.bcu"), "[Base]\r\nBaseIni=\"\"\r\n\r\n[WindowsFolder]\r\n=0,1,10"
                                        "\r\n\r\n[WindowsArchiveFiles]\r\n\r\n[NoCopyFiles]\r\n");
    addProfile("weekly");
    startJob = [](TWizard& w, TBaseAction action) { return w.progressPage()->StartJob(action); };
    open();
    // Owns the dialogs opened below until the test ends; the wizard stays with the fixture. Inside
    // this test the name hides the fixture's `dialogs`.
    std::vector<std::unique_ptr<QWidget>> dialogs;
    // Returns a function that goes to a page, and to one of its tabs if named. The strings are
    // captured as pointers, which is fine for literals.
    const auto page = [this](const char* action, const char* tab = nullptr) {
        return [this, action, tab]() -> QWidget* {
            wizard->show();
            // The choices are on the start page, so the wizard first goes back there from whatever
            // page the previous entry left open.
            if (visiblePage() != S("PWizard"))
                click("BPrev");
            click(action);
            click("BNext");
            if (tab) {
                for (QTabWidget* tabs : wizard->findChildren<QTabWidget*>()) {
                    for (int i = 0; tabs->isVisibleTo(wizard.get()) && i < tabs->count(); ++i) {
                        // Tabs are found by their caption without the "&", so moving a mnemonic
                        // does not break the table.
                        if (ui::WithoutMnemonic(tabs->tabText(i)) == S(tab))
                            tabs->setCurrentIndex(i);
                    }
                }
            }
            return wizard.get();
        };
    };
    // Wraps a maker of dialogs. show() returns at once, unlike exec(), so the test can go on and
    // press keys in the dialog.
    const auto dialog = [&dialogs](std::function<QDialog*()> make) {
        return [&dialogs, make]() -> QWidget* {
            QDialog* d = make();
            dialogs.emplace_back(d);
            d->show();
            return d;
        };
    };
    const auto setupTab = [this, dialog](const char* tab) {
        return dialog([this, tab] {
            // Each tab gets a settings dialog of its own, so nothing done on one tab carries over
            // to the next.
            auto* d = new TSetup(settings, values);
            d->FillSettingsDialog();
            auto* tabs = d->findChild<QTabWidget*>(S("PCProperties"));
            for (int i = 0; i < tabs->count(); ++i) {
                if (ui::WithoutMnemonic(tabs->tabText(i)) == S(tab))
                    tabs->setCurrentIndex(i);
            }
            return d;
        });
    };
    // The order matters for the wizard's pages, which share one window: the start page entry
    // expects it untouched, and the later ones find their own way back.
    const KeyboardWindow windows[] = {
        {"start page",
         [this]() -> QWidget* {
             wizard->show();
             return wizard.get();
         },
         true},
        {"backup page, General", page("RBPack", "General"), true},
        {"backup page, Files", page("RBPack", "Files"), true},
        {"backup page, Comment", page("RBPack", "Comment"), true},
        {"restore page, General", page("RBUnPack", "General"), true},
        {"restore page, Folders", page("RBUnPack", "Folders"), true},
        {"restore page, Comment", page("RBUnPack", "Comment"), true},
        {"restore page, Applications", page("RBUnPack", "Applications"), true},
        {"manager page", page("RBManager"), false},
        {"progress page",
         [this, page]() -> QWidget* {
             page("RBManager")();
             EXPECT_TRUE(wizard->managerPage()->SelectCopy(S("monday")));
             // The job must have ended before the page is examined, since the row of buttons is
             // mostly disabled while one runs.
             QSignalSpy ended(wizard->progressPage(), &TProgressPage::jobEnded);
             click("BMVerify");
             EXPECT_TRUE(ended.wait(20000));
             EXPECT_EQ(visiblePage(), S("PProcess"));
             return wizard.get();
         },
         true},
        {"settings, General", setupTab("General"), true},
        {"settings, Archivers", setupTab("Archivers"), true},
        {"settings, Blacklist", setupTab("Blacklist"), true},
        {"settings, Schedule", setupTab("Schedule"), true},
        {"archiver editor", dialog([] { return new TASetup; }), true},
        {"schedule editor, weekly", dialog([] {
             auto* d = new TTaskEdit;
             TTaskTrigger t;
             t.TriggerType = ttWeekly;
             t.TypeWords = {1, 1, 1};
             // A fixed day makes the dialog look the same whenever the test runs.
             d->Start(t, QDate(2026, 12, 18));
             return d;
         }),
         true},
        {"schedule editor, monthly", dialog([] {
             auto* d = new TTaskEdit;
             TTaskTrigger t;
             t.TriggerType = ttMonthlyDate;
             t.TypeWords = {1, 0, 0x0FFF};
             d->Start(t, QDate(2026, 12, 18));
             return d;
         }),
         true},
        {"profiles", dialog([this] { return new TProfile(settings, S("weekly")); }), true},
        {"profile name", dialog([] {
             auto* d = new TProfileName;
             d->Prepare(TProfileName::Add, {S("weekly")}, S("daily"), -1);
             return d;
         }),
         true},
        {"question", dialog([] { return new TQuestion; }), true},
        {"about", dialog([] { return new TAbout(nullptr, true); }), true},
        {"preview",
         dialog([] { return new TPreviewDialog(S("monday"), {S("C:\\WINDOWS\\a.txt")}); }), true},
    };
    for (const KeyboardWindow& k : windows) {
        SCOPED_TRACE(k.name);
        QWidget* window = k.open();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Some windows open without a focused control; one Tab brings the focus in, as tabChain
        // needs it.
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window)
            QTest::keyClick(window, Qt::Key_Tab);

        const QList<QWidget*> chain = tabChain(window);
        QList<QWidget*> reached;
        for (QWidget* w : chain)
            reached << focusTarget(w);
        for (QWidget* stop : tabStops(window)) {
            // A stop counts as reached if the focus was on it, inside it or on a control around
            // it, since the focus of a compound control may rest on one of its parts.
            const bool found = std::any_of(reached.cbegin(), reached.cend(), [stop](QWidget* r) {
                return r == stop || stop->isAncestorOf(r) || r->isAncestorOf(stop);
            });
            EXPECT_TRUE(found) << "Tab does not reach " << describe(stop).toStdString();
        }

        for (const auto& [letter, owners] : shownMnemonics(window))
            EXPECT_EQ(owners.size(), 1)
                << QString(letter).toStdString() << ": " << owners.join(S(", ")).toStdString();
        bool hasDefault = false;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            // Buttons without a caption have no place for a mnemonic, so they are left out here.
            if (!b->isVisibleTo(window) || b->text().isEmpty() || b->window() != window)
                continue;
            if (auto* push = qobject_cast<QPushButton*>(b); push && push->isDefault())
                hasDefault = true;
            // "Cancel" is let off because Esc does its work.
            if (ui::WithoutMnemonic(b->text()) != S("Cancel")) {
                EXPECT_FALSE(ui::MnemonicOf(b->text()).isNull())
                    << describe(b).toStdString() << " has no mnemonic";
            }
        }
        EXPECT_EQ(hasDefault, k.hasDefault);
        // Buttons and tab bars are named by their captions. The other stops, such as fields, lists
        // and trees, have none and need an accessible name of their own.
        for (QWidget* w : tabStops(window)) {
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QTabBar*>(w))
                continue;
            EXPECT_FALSE(w->accessibleName().isEmpty())
                << describe(w).toStdString() << " has no accessible name";
        }
        // A finished dialog is hidden so that it does not compete with the next window for
        // activation; the wizard's window is used again and stays.
        if (window != wizard.get())
            window->hide();
    }
}
