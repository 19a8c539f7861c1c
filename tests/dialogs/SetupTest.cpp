// The settings dialog offscreen: the checks of "Close", what "Cancel" and Esc
// put back, the blacklist's in-place editing and marks, the archiver editor
// and the sorted table, and the schedule tab over a stand-in crontab.

#include "dialogs/Setup.h"

#include "controls/CheckTreeView.h"
#include "dialogs/ASetup.h"
#include "dialogs/TaskEdit.h"
#include "settings/Archivers.h"
#include "settings/SettingsTestSupport.h"
#include "support/TempDrive.h"
#include "ui/FileDialogs.h"
#include "ui/Messages.h"
#include "ui/Mnemonics.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace settingstest;
using testsupport::TempDrive;

namespace {

// Decodes the literal as UTF-8, so that typed texts and expected messages compare as QString.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// A home of its own with a stand-in `crontab` (keeping the crontab in a file)
// as the only program on PATH, a drive M: and the state the dialog edits.
class SetupTest : public ::testing::Test {
protected:
    // HOME and XDG_CONFIG_HOME point into the temporary directory, so the files kept under a
    // user's home and configuration folder land there. Both initialisers read `dir`, which
    // therefore has to be declared before them.
    SetupTest()
        : home_("HOME", QFile::encodeName(dir.path() + S("/home"))),
          config_("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + S("/home/config"))) {
        QDir().mkpath(dir.path() + S("/home"));
        const QByteArray store = QFile::encodeName(dir.path() + S("/crontab.txt"));
        path.add(S("crontab"), "store='" + store +
                                   "'\ncase \"$1\" in\n"
                                   "-l) if [ -f \"$store\" ]; then /bin/cat \"$store\"; else\n"
                                   "    echo \"no crontab\" >&2; exit 1; fi ;;\n"
                                   "-) /bin/cat > \"$store.new\" && /bin/mv \"$store.new\" "
                                   "\"$store\" ;;\n*) exit 2 ;;\nesac\n");
        // The program the task starts records its arguments, one a line.
        args = dir.path() + S("/args.txt");
        vdl = path.add(S("vdl"), "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                     QFile::encodeName(args) + "'\n");
        values.CopiesFolder = drive.dos(S("Copies"));
        drive.mkdir(S("Copies"));
        drive.mkdir(S("Cabs"));
        settings.FolderCopyBox.SetText(values.CopiesFolder);
        // The dialog is made last, once the folder of copies is in both `values` and `settings`.
        // It works on these two objects themselves, which is why the tests read its results from
        // them.
        setup = std::make_unique<TSetup>(settings, values);
        setup->Schedule().ProgramFile = vdl;
    }

    // The program's task, as the program's start creates it.
    void createTask() {
        // A schedule object separate from the dialog's creates the task, so the dialog has to find
        // it in the store. A test that needs the task calls this before FillSettingsDialog(). A
        // failed ASSERT leaves this helper, not the test.
        TSchedule start;
        start.ProgramFile = vdl;
        start.FindOwnTask(true);
        ASSERT_TRUE(start.SchedulerAvailable);
    }
    // Opens the task through a new scheduler object on each call, so a test sees what was stored
    // and not what the dialog remembers. If the task cannot be opened, a failure is recorded and a
    // default task is returned.
    TScheduledTask task() const {
        TScheduledTask t;
        EXPECT_TRUE(TTaskScheduler().OpenTask(kOwnTaskName, t));
        return t;
    }
    // Returns the crontab lines that end with the task's marker, so lines of other origin do not
    // count. An empty list is what the tests expect for a task that is switched off.
    QStringList taskLines() const {
        QStringList lines;
        TTaskScheduler::ReadCrontab(lines);
        QStringList own;
        for (const QString& line : lines)
            if (line.endsWith(S(" # vardel-task:Vardelon")))
                own << line;
        return own;
    }

    // Looks below the settings dialog. A missing widget is recorded as a non-fatal failure and
    // gives null, so a caller that goes on to use the pointer crashes after the name was printed.
    template <typename T> T* find(const char* name) const {
        T* w = setup->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    QString activeTab() const {
        return setup->findChild<QTabWidget*>(S("PCProperties"))->currentWidget()->objectName();
    }
    QStringList shownTexts() const {
        QStringList texts;
        for (const ui::MessageBox& box : messages.shown)
            texts << box.text;
        return texts;
    }

    // The order of the members matters: `dir` is built before what lies in it, `messages` before
    // its scope, and `setup` is declared last so that it is destroyed first, while the settings
    // and values it works on still exist.
    QTemporaryDir dir;
    ScopedEnv home_;
    ScopedEnv config_;
    OnlyPath path;
    TempDrive drive;
    QString vdl;
    QString args;
    TWizardSettings settings;
    // `vdl::` still means the namespace although a member `vdl` is declared above: the lookup of a
    // name before `::` ignores variables.
    vdl::ProcessValues values;
    ui::TScriptedMessages messages;
    ui::ScopedMessages messageScope{messages};
    std::unique_ptr<TSetup> setup;
};

// --- "Close" ---

struct CloseCase {
    const char* what;
    // "<M>" in this text and the next is replaced by the drive's root when the test runs.
    const char* folder; // folder of copies typed
    const char* cab;    // distribution folder typed
    bool task;          // the schedule ticked
    // The index chosen in TaskBox; -1 leaves the box without a choice.
    int interval;       // -1 none
    QStringList profiles;
    int profile;         // selected, -1 none
    const char* message; // its beginning
    const char* tab;
    const char* focus;
    // Of the failing checks, the one for missing profiles also takes the tick away and disables
    // the task; the others leave the tick as the user set it.
    bool taskTickedAfter;
};

class CloseChecks : public SetupTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseChecks, TheFirstFailingCheckShowsItsTabAndControl) {
    const CloseCase& c = GetParam();
    createTask();
    // The profiles and the selection are set before FillSettingsDialog(), which carries them into
    // the dialog's controls.
    settings.TaskProfilesBox.SetItems(c.profiles);
    settings.TaskProfilesBox.SetItemIndex(c.profile);
    setup->FillSettingsDialog();
    setup->show();
    QString folder = S(c.folder);
    // The cases are built before a drive exists, so they carry a placeholder: "<M>Copies" becomes
    // the drive's root followed by "Copies", a folder the fixture has made.
    folder.replace(S("<M>"), drive.dosRoot());
    QString cab = S(c.cab);
    cab.replace(S("<M>"), drive.dosRoot());
    find<QComboBox>("FolderCopyBox")->setEditText(folder);
    find<QComboBox>("CabFolderBox")->setEditText(cab);
    if (c.task) {
        find<QCheckBox>("CBTask")->setChecked(true);
        // setChecked() emits no clicked(), and setCurrentIndex() below no activated(), as these
        // belong to a user's action. So the handlers are called directly.
        setup->CBTaskClick();
        find<QComboBox>("TaskBox")->setCurrentIndex(c.interval);
        setup->TaskBoxChange();
    }
    const vdl::ProcessValues before = values;

    EXPECT_FALSE(setup->BSCloseClick()) << c.what;
    // Exactly one box: the first failing check ends the closing, so later checks add nothing.
    ASSERT_EQ(messages.shown.size(), 1) << c.what;
    EXPECT_EQ(messages.shown[0].caption, S("VDL: Error"));
    EXPECT_TRUE(messages.shown[0].text.startsWith(S(c.message)))
        << c.what << ": " << messages.shown[0].text.toStdString();
    EXPECT_EQ(activeTab(), S(c.tab)) << c.what;
    // The window's focusWidget() is asked instead of the application's, since it names the child
    // chosen for the focus even when the window is not the active one.
    ASSERT_NE(setup->focusWidget(), nullptr) << c.what;
    EXPECT_EQ(setup->focusWidget()->objectName(), S(c.focus)) << c.what;
    EXPECT_TRUE(setup->isVisible()) << c.what;
    EXPECT_EQ(find<QCheckBox>("CBTask")->isChecked(), c.taskTickedAfter) << c.what;
    // Nothing was applied.
    EXPECT_EQ(values.CopiesFolder, before.CopiesFolder) << c.what;
    // This holds for the case without profiles: the stored task is disabled as well, not just the
    // tick in the dialog.
    if (c.task && !c.taskTickedAfter) {
        EXPECT_EQ(task().Flags, kTaskFlagDisabled) << c.what;
    }
}

// The cases run through the folder of copies, the distribution folder and the schedule, and each
// is valid apart from the one rule it breaks. An empty distribution folder is allowed: the case
// without interval leaves it empty and fails on the interval alone. The tests are named by the
// index, counted from 0, so that case is number 3.
INSTANTIATE_TEST_SUITE_P(
    Each, CloseChecks,
    ::testing::Values(
        CloseCase{"no folder of copies",
                  "",
                  "",
                  false,
                  -1,
                  {},
                  -1,
                  "You must set full path in folder name.",
                  "TSGeneral",
                  "FolderCopyBox",
                  false},
        CloseCase{"a relative folder of copies",
                  "Copies",
                  "",
                  false,
                  -1,
                  {},
                  -1,
                  "You must set full path in folder name.",
                  "TSGeneral",
                  "FolderCopyBox",
                  false},
        CloseCase{"a distribution folder that does not exist",
                  "<M>Copies",
                  "<M>NoCabs",
                  false,
                  -1,
                  {},
                  -1,
                  "Incorrect name of a folder with the distribution Windows.",
                  "TSGeneral",
                  "CabFolderBox",
                  false},
        CloseCase{"a schedule without interval",
                  "<M>Copies",
                  "",
                  true,
                  -1,
                  {S("weekly")},
                  0,
                  "The interval of the backup copying is not given.",
                  "TSSheduler",
                  "TaskBox",
                  true},
        CloseCase{"a schedule without profiles",
                  "<M>Copies",
                  "<M>Cabs",
                  true,
                  1,
                  {},
                  -1,
                  "You must create the profile before the beginning of backup copying\n\runder "
                  "the time-table.",
                  "TSSheduler",
                  "CBTask",
                  false},
        CloseCase{"a schedule without a chosen profile",
                  "<M>Copies",
                  "",
                  true,
                  0,
                  {S("weekly"), S("daily")},
                  -1,
                  "Any of the profiles for the backup copying is not selected.",
                  "TSSheduler",
                  "TaskProfilesBox",
                  true}),
    [](const ::testing::TestParamInfo<CloseCase>& param) { return std::to_string(param.index); });

TEST_F(SetupTest, CloseCreatesTheFolderAndAppliesEverything) {
    setup->FillSettingsDialog();
    // Neither "New" nor "New\Copies" exists yet, so both levels have to be made. The final
    // backslash and the two blanks are dropped: what is kept is the drive path of "New\Copies".
    find<QComboBox>("FolderCopyBox")->setEditText(drive.dos(S("New\\Copies\\")) + S("  "));
    find<QComboBox>("CabFolderBox")->setEditText(drive.dos(S("Cabs")));
    ASSERT_TRUE(setup->BSCloseClick()) << shownTexts().join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo(drive.host(S("New/Copies"))).isDir());
    EXPECT_EQ(values.CopiesFolder, drive.dos(S("New\\Copies")));
    // The accepted folders become the first items of their histories.
    EXPECT_EQ(settings.FolderCopyBox.Item(0), drive.dos(S("New\\Copies")));
    EXPECT_EQ(settings.CabFolderBox.Item(0), drive.dos(S("Cabs")));
}

TEST_F(SetupTest, CloseTakesHostPathsAsTheDrivePathsTheyMapTo) {
    drive.mkdir(S("Cabs"));
    setup->FillSettingsDialog();
    // Typed or pasted as the file manager shows them.
    find<QComboBox>("FolderCopyBox")->setEditText(drive.host(S("Host Copies")));
    // This folder exists, and the check of the distribution folder has to find it from its host
    // path too.
    find<QComboBox>("CabFolderBox")->setEditText(drive.host(S("Cabs")));
    ASSERT_TRUE(setup->BSCloseClick()) << shownTexts().join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo(drive.host(S("Host Copies"))).isDir());
    EXPECT_EQ(values.CopiesFolder, drive.dos(S("Host Copies")));
    // The box itself is rewritten to the drive path, so the user sees the form that was stored.
    EXPECT_EQ(find<QComboBox>("FolderCopyBox")->currentText(), drive.dos(S("Host Copies")));
    EXPECT_EQ(settings.CabFolderBox.Item(0), drive.dos(S("Cabs")));
}

TEST_F(SetupTest, TheFolderBoxesNeverCompleteWhatIsTyped) {
    drive.mkdir(S("Copies/rw2"));
    // Each history holds a longer path that begins with what will be typed. A completing box would
    // turn the typed "Copies" into "Copies\rw2".
    settings.FolderCopyBox.SetItems({drive.dos(S("Copies\\rw2"))});
    settings.CabFolderBox.SetItems({drive.dos(S("Cabs\\win98"))});
    setup->FillSettingsDialog();
    setup->show();
    // Completion works in the focused field of the active window.
    QApplication::setActiveWindow(setup.get());
    for (const char* name : {"FolderCopyBox", "CabFolderBox"}) {
        SCOPED_TRACE(name);
        QLineEdit* edit = find<QComboBox>(name)->lineEdit();
        edit->setFocus();
        // The name is compared as a string_view; comparing the bare pointers would compare
        // addresses, not text.
        const QString typed =
            drive.dos(std::string_view(name) == "FolderCopyBox" ? S("Copies") : S("Cabs"));
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        EXPECT_EQ(edit->text(), typed);
        // Enter is the key that would accept a completion, so the text is checked again after it.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(find<QComboBox>(name)->currentText(), typed);
    }
    // The path without the suffix must also be what is stored, not just what the box shows.
    ASSERT_TRUE(setup->BSCloseClick()) << shownTexts().join(u'|').toStdString();
    EXPECT_EQ(values.CopiesFolder, drive.dos(S("Copies")));
}

// No two shown controls of a tab answer to one mnemonic: buttons, labels of
// a control and the tabs themselves.
TEST_F(SetupTest, NoTabHasAMnemonicTwice) {
    setup->FillSettingsDialog();
    setup->show();
    auto* tabs = find<QTabWidget>("PCProperties");
    for (int i = 0; i < tabs->count(); ++i) {
        // The controls of a page that is not current are hidden, so each tab has to be made
        // current before its controls are collected.
        tabs->setCurrentIndex(i);
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        // Maps a mnemonic to the controls that use it. Captions without one give a null character
        // and are left out.
        std::map<QChar, QStringList> found;
        const auto add = [&found](const QString& caption, const QString& owner) {
            const QChar m = ui::MnemonicOf(caption);
            if (!m.isNull())
                found[m] << owner;
        };
        for (QWidget* w : setup->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(setup.get()))
                continue;
            // Check boxes are buttons as well and are covered here. A label counts when it has a
            // buddy, since its mnemonic then moves the focus to that control.
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                add(button->text(), w->objectName());
            else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
                add(label->text(), label->text());
        }
        // The tabs' own captions can be reached from whichever page is shown, so they are added
        // again for each page.
        for (int t = 0; t < tabs->count(); ++t)
            add(tabs->tabText(t), S("tab"));
        // Guards against a pass that proves nothing: if no captions were collected, the loop below
        // would have nothing to compare.
        EXPECT_GE(found.size(), 5u);
        for (const auto& [letter, owners] : found)
            EXPECT_EQ(owners.size(), 1)
                << QString(letter).toStdString() << ": " << owners.join(S(", ")).toStdString();
        // A screen reader reads captions without their "&".
        for (QAbstractButton* b : setup->findChildren<QAbstractButton*>())
            EXPECT_FALSE(b->accessibleName().contains(u'&')) << b->objectName().toStdString();
    }
}

TEST_F(SetupTest, TheOptionTreeShowsAndSetsTheThreeOptionsOnly) {
    // One option on and two off, so the marks have to follow the settings: the first option is
    // expected with state 2, for on, the other two with state 1, for off.
    settings.QDelProfile = true;
    settings.QOtherFolder = false;
    settings.NoNulFiles = false;
    setup->FillSettingsDialog();
    setup->show();
    auto* tree = find<TCheckTreeView>("CTVSetup");
    ASSERT_EQ(tree->Nodes()->TopCount(), 2);
    TCheckNode* ask = tree->Nodes()->Top(0);
    TCheckNode* limits = tree->Nodes()->Top(1);
    ASSERT_EQ(ask->ChildCount(), 2);
    ASSERT_EQ(limits->ChildCount(), 1);
    EXPECT_EQ(ask->Child(0)->StateIndex, 2);
    EXPECT_EQ(ask->Child(1)->StateIndex, 1);
    EXPECT_EQ(limits->Child(0)->StateIndex, 1);
    // The branch has to be open, because the clicks below go to the places where its options are
    // drawn.
    EXPECT_TRUE(tree->isExpanded(tree->IndexOf(ask)));
    // The headings show no check box, for a user or a screen reader.
    for (TCheckNode* heading : {ask, limits}) {
        const QModelIndex index = tree->IndexOf(heading);
        EXPECT_FALSE(index.data(Qt::CheckStateRole).isValid());
        EXPECT_FALSE(index.flags() & Qt::ItemIsUserCheckable);
    }
    EXPECT_TRUE(tree->IndexOf(ask->Child(0)).data(Qt::CheckStateRole).isValid());

    // A click on a mark toggles that option alone; a heading's mark is not
    // an option.
    auto clickMark = [&](TCheckNode* node) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->StatePictureRect(node).center());
    };
    // The first option goes from on to off and the third from off to on. The click on a heading
    // and the space bar on the other heading must change no option.
    clickMark(ask->Child(0));
    clickMark(limits->Child(0));
    clickMark(ask);
    tree->SelectNode(limits);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(ask->StateIndex, 4);
    EXPECT_EQ(limits->StateIndex, 7);
    EXPECT_EQ(ask->Child(1)->StateIndex, 1);
    ASSERT_TRUE(setup->BSCloseClick()) << shownTexts().join(u'|').toStdString();
    // The options reach the settings through "Close". The second one, which was not clicked, keeps
    // its value.
    EXPECT_FALSE(settings.QDelProfile);
    EXPECT_FALSE(settings.QOtherFolder);
    EXPECT_TRUE(settings.NoNulFiles);
}

// --- "Cancel" and Esc ---

class CancelTest : public SetupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CancelTest, TheSwitchAndTheFolderComeBack) {
    const bool esc = GetParam();
    // The task is created before the dialog is filled, and the box then starts without a tick. The
    // click below therefore switches the task on.
    createTask();
    settings.TaskProfilesBox.SetItems({S("weekly")});
    settings.TaskProfilesBox.SetItemIndex(0);
    setup->FillSettingsDialog();
    setup->show();
    ASSERT_FALSE(find<QCheckBox>("CBTask")->isChecked());
    QTest::mouseClick(find<QCheckBox>("CBTask"), Qt::LeftButton);
    ASSERT_TRUE(find<QCheckBox>("CBTask")->isChecked());
    // The switch works on the stored task at once, without waiting for "Close". That is why
    // "Cancel" has something to undo.
    ASSERT_EQ(task().Flags, 0u);
    find<QComboBox>("TaskBox")->setCurrentIndex(tiDaily);
    // Choosing the interval writes it at once too: the enabled task now has its crontab line.
    setup->TaskBoxChange();
    ASSERT_EQ(taskLines().size(), 1);
    find<QComboBox>("FolderCopyBox")->setEditText(drive.dos(S("Elsewhere")));
    // What is typed into a history box goes into its list's text.
    const QString cabBefore = settings.CabFolderBox.Text();
    // Typed with key events and without selecting first, so the "x" is added to the text already
    // there. The settings' copy of the text changes along with it, and "Cancel" has to put that
    // back as well.
    QTest::keyClicks(find<QComboBox>("CabFolderBox")->lineEdit(), S("x"));
    ASSERT_EQ(settings.CabFolderBox.Text(), cabBefore + S("x"));

    // Esc is sent to the dialog itself and has to undo the same things as the button.
    if (esc)
        QTest::keyClick(setup.get(), Qt::Key_Escape);
    else
        click("BSCancel");
    EXPECT_FALSE(setup->isVisible());
    // The switch goes back to off, and with it the crontab line disappears.
    EXPECT_EQ(task().Flags, kTaskFlagDisabled);
    EXPECT_TRUE(taskLines().isEmpty());
    // The interval stays as it was written.
    ASSERT_EQ(task().Triggers.size(), 1u);
    EXPECT_EQ(task().Triggers[0].TriggerType, ttDaily);
    EXPECT_EQ(settings.FolderCopyBox.Text(), drive.dos(S("Copies")));
    EXPECT_EQ(values.CopiesFolder, drive.dos(S("Copies")));
    EXPECT_EQ(settings.CabFolderBox.Text(), cabBefore);

    // The next opening shows what was kept.
    setup->FillSettingsDialog();
    // Filling the dialog again shows that the old state came back in the settings and the stored
    // task, not just in the closed window's controls.
    EXPECT_FALSE(find<QCheckBox>("CBTask")->isChecked());
    EXPECT_EQ(find<QComboBox>("FolderCopyBox")->currentText(), drive.dos(S("Copies")));
}

INSTANTIATE_TEST_SUITE_P(CancelOrEsc, CancelTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             // Gives the two runs readable names in place of the indexes 0 and 1.
                             return param.param ? std::string("Esc") : std::string("Cancel");
                         });

// --- Blacklist ---

TEST_F(SetupTest, BlacklistEditedInPlaceThenDeleteWhileEditingDeletesNothing) {
    SetDefaultBlackList(values.BlackList);
    setup->FillSettingsDialog();
    setup->show();
    // The keys below depend on the focus, and a later step asks the application for the focused
    // widget, which exists only in an active window.
    setup->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(setup.get()));
    auto* view = find<QTreeView>("BlackListView");
    const int count = values.BlackList.Count();

    // "Add" appends an entry and opens an editor on it in the list; that editor is found by its
    // object name.
    click("BBLAdd");
    auto* edit = setup->findChild<QLineEdit*>(S("EditData"));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, S("Logs\\*.log"));
    // The Delete key edits the text, and a click on "Delete" that ends the
    // edit deletes nothing.
    QTest::keyClick(edit, Qt::Key_Home);
    // With the cursor at the start, Delete removes the "L": "Logs\*.log" becomes "ogs\*.log". Had
    // the key reached the list instead, an entry would be missing.
    QTest::keyClick(edit, Qt::Key_Delete);
    click("BBLDel");
    // The click on "Delete" took the focus and so ended the edit: the text is stored in the new
    // last entry, whose index is the old count, and the entry is still there. It has both marks
    // from the start.
    ASSERT_EQ(setup->BlackList().Count(), count + 1);
    EXPECT_EQ(BlackListCaption(setup->BlackList().At(count)), S("ogs\\*.log"));
    EXPECT_EQ(setup->BlackList().At(count).Flags, kBlackListWindows | kBlackListPFiles);

    // After an edit ended by Enter the first "Delete" deletes nothing either,
    // the next one deletes the selected entry.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    // Taken from the focus and not by name, so that it is the editor F2 has just opened.
    edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, S("Logs\\*.log"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Qt's own delegates store the text after Enter through a queued call, so the event loop has
    // to run before the list is read.
    QCoreApplication::processEvents();
    // Enter ended the edit and left the dialog open.
    EXPECT_TRUE(setup->isVisible());
    EXPECT_EQ(BlackListCaption(setup->BlackList().At(count)), S("Logs\\*.log"));
    // The first click leaves count + 1 entries, the second brings the list back to count.
    click("BBLDel");
    EXPECT_EQ(setup->BlackList().Count(), count + 1);
    click("BBLDel");
    EXPECT_EQ(setup->BlackList().Count(), count);

    // An entry added and left empty is removed when its edit ends.
    click("BBLAdd");
    // Here the click ends the edit of an empty entry. The count returns to its old value: the
    // empty entry goes and the click deletes no other one, which would leave count - 1.
    click("BBLDel");
    EXPECT_EQ(setup->BlackList().Count(), count);
    EXPECT_TRUE(shownTexts().isEmpty());
}

TEST_F(SetupTest, BlacklistMarksDefaultAndApplying) {
    values.BlackList.Clear();
    // The two entries start with opposite marks, so a mix-up of the columns or of the rows would
    // show in the flags.
    values.BlackList.Add(BlackListItemOf(S("Temp\\*.*"), kBlackListWindows));
    values.BlackList.Add(BlackListItemOf(S("*.bak"), kBlackListPFiles));
    setup->FillSettingsDialog();
    setup->show();
    auto* view = find<QTreeView>("BlackListView");
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, TBlackListModel::NameColumn));
    // The release of the keys is what the list is sent. On the first entry Alt+W takes the Windows
    // mark away and Alt+P sets the other, so its flags change from kBlackListWindows to
    // kBlackListPFiles.
    QTest::keyRelease(view, Qt::Key_W, Qt::AltModifier);
    QTest::keyRelease(view, Qt::Key_P, Qt::AltModifier);
    // A click on a mark toggles it.
    const QRect pfMark = view->visualRect(view->model()->index(1, TBlackListModel::PFilesColumn));
    // The second entry had this mark alone, so after the click its flags are 0. An entry without
    // marks stays in the list.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pfMark.center());
    ASSERT_TRUE(setup->BSCloseClick()) << shownTexts().join(u'|').toStdString();
    ASSERT_EQ(values.BlackList.Count(), 2);
    EXPECT_EQ(values.BlackList.At(0).Flags, kBlackListPFiles);
    EXPECT_EQ(values.BlackList.At(1).Flags, 0);

    // Opening and closing without change keeps every mark.
    const TBlackList kept = values.BlackList;
    setup->FillSettingsDialog();
    ASSERT_TRUE(setup->BSCloseClick());
    EXPECT_EQ(values.BlackList, kept);

    setup->FillSettingsDialog();
    // The default list replaces the dialog's entries, and "Close" carries it into the values.
    click("BBLDefault");
    ASSERT_TRUE(setup->BSCloseClick());
    TBlackList defaults;
    SetDefaultBlackList(defaults);
    EXPECT_EQ(values.BlackList, defaults);
    EXPECT_EQ(values.BlackList.Count(), 11);
}

// --- Archivers ---

struct EditorCase {
    const char* what;
    TArchiverEditor fields;
    // For a new entry every name in the table is taken. For an edited one the table's current
    // entry is left out of the comparison.
    bool isNew;
    const char* message; // empty: accepted
};

// The defaults form a complete entry that passes the checks, so a case spells out the arguments up
// to the one it spoils. With `other` false the path of the unpacking program may stay empty.
TArchiverEditor fields(const char* type, const char* path = "pk.exe", bool other = false,
                       const char* upath = "", const char* ext = "zip", const char* pack = "-a",
                       const char* unpack = "-x", const char* list = "@") {
    TArchiverEditor e;
    e.EAType = S(type);
    e.EAPath = S(path);
    e.CBUnPack = other;
    e.EUAPath = S(upath);
    e.EAExt = S(ext);
    e.EAPack = S(pack);
    e.EAUnPack = S(unpack);
    e.EAFilelist = S(list);
    return e;
}

class EditorChecks : public SetupTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(EditorChecks, FirstFailingCheckKeepsTheEditorOpen) {
    const EditorCase& c = GetParam();
    TArchiverTable table;
    SetDefaultArchivers(table, QString());
    // The default table is sorted 7Z, ACE, ARJ, RAR, ZIP, so index 4 is "ZIP". This is the entry
    // being edited in the cases that are not new.
    table.SetCurrent(4); // "ZIP"
    TASetup editor;
    editor.Start(c.fields, table, c.isNew);
    editor.show();
    // An empty expected message stands for acceptance. Then the call returns true, Accepted()
    // agrees, no box is shown and the editor closes; otherwise all four are the other way round.
    EXPECT_EQ(editor.BACloseClick(), S(c.message).isEmpty()) << c.what;
    EXPECT_EQ(editor.Accepted(), S(c.message).isEmpty()) << c.what;
    EXPECT_EQ(shownTexts(), S(c.message).isEmpty() ? QStringList() : QStringList{S(c.message)})
        << c.what;
    EXPECT_EQ(editor.isVisible(), !S(c.message).isEmpty()) << c.what;
}

// Besides one empty field per case, the list covers names. "ZIP" as a new entry is taken, yet the
// edited entry may keep it. "RAR" belongs to another entry and is refused even when editing. Names
// are compared with regard to case, so "zip" is accepted beside "ZIP".
INSTANTIATE_TEST_SUITE_P(
    Each, EditorChecks,
    ::testing::Values(
        EditorCase{"no name", fields(""), true, "The archiver name is not given."},
        EditorCase{"no path", fields("PK", ""), true, "The archiver path is not given."},
        EditorCase{"other unpacker without path", fields("PK", "pk.exe", true, ""), true,
                   "The archiver (for unpacking) path is not given."},
        EditorCase{"no extension", fields("PK", "pk.exe", false, "", ""), true,
                   "The extension created archive is not given."},
        EditorCase{"no packing switches", fields("PK", "pk.exe", false, "", "zip", ""), true,
                   "The switches for packing are not given."},
        EditorCase{"no unpacking switches", fields("PK", "pk.exe", false, "", "zip", "-a", ""),
                   true, "The switches for unpacking are not given."},
        EditorCase{"no file list switch", fields("PK", "pk.exe", false, "", "zip", "-a", "-x", ""),
                   true, "Filelist switch is not given."},
        EditorCase{"a name that is taken", fields("ZIP"), true,
                   "The archiver with such name is already given."},
        EditorCase{"another entry's name", fields("RAR"), false,
                   "The archiver with such name is already given."},
        EditorCase{"the name in another case", fields("zip"), true, ""},
        EditorCase{"the edited entry's own name", fields("ZIP"), false, ""}),
    [](const ::testing::TestParamInfo<EditorCase>& param) { return std::to_string(param.index); });

// "Browse..." of the archiver editor lists every file (programs of this host
// have no ".exe"), starts at the path in the field, host path or not, and
// shows a program of this host as the host path the user chose.
TEST_F(SetupTest, TheArchiverEditorsBrowseShowsThisHostsProgramsAsHostPaths) {
    ui::TScriptedFileDialogs dialogs;
    ui::ScopedFileDialogs scope(dialogs);
    // The answers are used in the order of the clicks: the first for the packing program, the
    // second for the unpacking one.
    dialogs.Queue(S("Z:\\usr\\bin\\7z"));
    dialogs.Queue(drive.dos(S("Programs\\unrar.exe")));
    TArchiverTable table;
    TASetup editor;
    editor.Start(fields("7Z", "/usr/bin/7zr", true, "C:\\old\\unrar.exe"), table, true);
    editor.show();
    editor.findChild<QPushButton*>(S("BPBrowse"))->click();
    editor.findChild<QPushButton*>(S("BUBrowse"))->click();
    ASSERT_EQ(dialogs.requests.size(), 2);
    EXPECT_EQ(dialogs.requests[0].dosPath, S("Z:\\usr\\bin\\7zr"));
    EXPECT_EQ(dialogs.requests[1].dosPath, S("C:\\old\\unrar.exe"));
    for (const ui::FileDialogRequest& request : dialogs.requests) {
        EXPECT_TRUE(request.programs);
        for (const QString& filter : ui::DialogFilters(request.filters, request.programs))
            EXPECT_FALSE(filter.contains(S("exe"), Qt::CaseInsensitive)) << filter.toStdString();
    }
    // A program of this host as its host path; one of the served system's
    // drives as its drive path.
    EXPECT_EQ(editor.Editor().EAPath, S("/usr/bin/7z"));
    EXPECT_EQ(editor.Editor().EUAPath, drive.dos(S("Programs\\unrar.exe")));
}

TEST_F(SetupTest, TheTableStaysSortedWithTheSelectionOnTheStoredEntry) {
    SetDefaultArchivers(values.Archivers, QString());
    // The selection starts on "ARJ", so a later selection on row 3 is the work of the adding.
    values.Archivers.SetCurrent(2);
    setup->FillSettingsDialog();
    // Replaces the running of the editor: it fills the fields, presses the editor's "Close" and
    // returns whether that was accepted.
    setup->RunEditor = [](TASetup& editor) {
        // Another unpacking program, but no location for it.
        editor.SetFields(fields("BZ", "bz", true, ""));
        return editor.BACloseClick();
    };
    click("BAdd");
    auto* list = find<QListView>("LBArchivers");
    // Reads the names through the view's model, so it gives the order that the user sees.
    auto names = [&] {
        QStringList n;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            n << list->model()->index(i, 0).data().toString();
        return n;
    };
    // The scripted editor refused the empty unpacking location: nothing added.
    EXPECT_EQ(names(), (QStringList{S("7Z"), S("ACE"), S("ARJ"), S("RAR"), S("ZIP")}));
    ASSERT_EQ(shownTexts().size(), 1);

    setup->RunEditor = [](TASetup& editor) {
        // A location typed, then unticked: it is not stored.
        editor.SetFields(fields("BZ", "bz", false, "/usr/bin/bz"));
        return editor.BACloseClick();
    };
    click("BAdd");
    EXPECT_EQ(names(), (QStringList{S("7Z"), S("ACE"), S("ARJ"), S("BZ"), S("RAR"), S("ZIP")}));
    // "BZ" sorts between "ARJ" and "RAR" and so gets row 3. The view and the table's current index
    // must both point there.
    EXPECT_EQ(list->currentIndex().row(), 3);
    EXPECT_EQ(setup->Archivers().Current(), 3);
    EXPECT_TRUE(setup->Archivers().At(3).UPath.isEmpty());

    // Renamed through "Properties": it moves and stays selected.
    list->setCurrentIndex(list->model()->index(3, 0));
    setup->RunEditor = [](TASetup& editor) {
        // Starts from the fields the editor was opened with and changes the name alone, so the
        // other values of the entry stay as they are.
        TArchiverEditor e = editor.Editor();
        e.EAType = S("XZ");
        editor.SetFields(e);
        return editor.BACloseClick();
    };
    click("BProp");
    // "BZ" leaves row 3, "RAR" moves up into it, and "XZ" comes to row 4, before "ZIP". The
    // selection follows the entry and not the old row.
    EXPECT_EQ(names(), (QStringList{S("7Z"), S("ACE"), S("ARJ"), S("RAR"), S("XZ"), S("ZIP")}));
    EXPECT_EQ(list->currentIndex().row(), 4);

    ASSERT_TRUE(setup->BSCloseClick());
    // "Close" applies the table together with its selection, and the backup settings take the
    // selected archiver's name.
    EXPECT_EQ(values.Archivers.CurrentEntry()->Type, S("XZ"));
    EXPECT_EQ(settings.Backup.ArchiverName, S("XZ"));
}

TEST_F(SetupTest, AFullTableTakesNoMoreAndEmptySelectionsDoNothing) {
    std::vector<TArchiverParameter> many;
    // The numbers are padded to three digits, A000, A001 and so on, so the order of the text is
    // the order of the numbers and the table is sorted as it is built.
    for (int i = 0; i < kMaxArchivers; ++i)
        many.push_back(
            {S("A%1").arg(i, 3, 10, QLatin1Char('0')), S("a"), S("a"), {}, S("a"), S("x"), S("@")});
    values.Archivers.Assign(many);
    setup->FillSettingsDialog();
    bool ran = false;
    setup->RunEditor = [&](TASetup&) {
        ran = true;
        return false;
    };
    click("BAdd");
    // The limit is checked before the editor is opened, so the user does not fill in an entry that
    // cannot be stored.
    EXPECT_FALSE(ran);
    EXPECT_EQ(shownTexts(), QStringList{S("No more than 128 archivers can be given.")});
    EXPECT_EQ(setup->Archivers().Count(), kMaxArchivers);

    // Nothing selected: "Properties" and "Delete" do nothing.
    click("BAClear");
    // With the table empty there is no current entry for the two buttons below; the editor must
    // not run for "Properties".
    EXPECT_EQ(setup->Archivers().Count(), 0);
    click("BProp");
    click("BDel");
    EXPECT_FALSE(ran);
    click("BADefault");
    EXPECT_EQ(setup->Archivers().Count(), 5);
}

// --- Schedule ---

TEST_F(SetupTest, WithoutSchedulerTheTabIsInertAndSaysWhy) {
    OnlyPath empty; // no crontab at all
    setup->FillSettingsDialog();
    EXPECT_FALSE(find<QCheckBox>("CBTask")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("CBTask")->isChecked());
    EXPECT_TRUE(find<QLabel>("LTaskStatus")->text().contains(S("crontab")));
    // A missing scheduler does not stop the other settings from being closed and applied.
    EXPECT_TRUE(setup->BSCloseClick());
}

TEST_F(SetupTest, ACrontabThatCannotBeWrittenIsReported) {
    createTask();
    // From now on the crontab can be read but not written.
    path.add(S("crontab"), "case \"$1\" in -l) exit 0 ;; *) exit 1 ;; esac\n");
    setup->FillSettingsDialog();
    setup->show();
    QTest::mouseClick(find<QCheckBox>("CBTask"), Qt::LeftButton);
    find<QComboBox>("TaskBox")->setCurrentIndex(tiDaily);
    setup->TaskBoxChange();
    // The whole list is compared, so this is the one message: switching the task on, which comes
    // before the interval, adds none.
    EXPECT_EQ(shownTexts(), QStringList{S("The task scheduler did not take the interval: the "
                                          "crontab could not be read or written.")});
    EXPECT_TRUE(setup->isVisible());
}

TEST_F(SetupTest, AProfileWithBlanksAndQuotesRunsOnlyVdlWithIt) {
    createTask();
    // The name holds blanks, both kinds of quotes and both forms of command substitution. If the
    // shell took any of them as syntax, the recorded argument would differ from the name.
    const QString profile = S("my \"best\" week's $(touch x) `id`");
    settings.TaskProfilesBox.SetItems({S("daily"), profile});
    setup->FillSettingsDialog();
    setup->show();
    QTest::mouseClick(find<QCheckBox>("CBTask"), Qt::LeftButton);
    auto* box = find<QComboBox>("TaskBox");
    box->setCurrentIndex(tiWeekly);
    setup->TaskBoxChange();
    auto* profiles = find<QComboBox>("TaskProfilesBox");
    profiles->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the
    // signal is sent by hand.
    Q_EMIT profiles->activated(1);
    find<QPlainTextEdit>("MTaskComment")->setPlainText(S("first line\nsecond line"));
    ASSERT_TRUE(setup->BSCloseClick()) << shownTexts().join(u'|').toStdString();
    // The line break of the text field is stored as carriage return and line feed.
    EXPECT_EQ(task().Comment, S("first line\r\nsecond line"));
    // The chosen profile was second in the list and is first after "Close".
    EXPECT_EQ(settings.TaskProfilesBox.Item(0), profile);

    const QStringList lines = taskLines();
    ASSERT_EQ(lines.size(), 1);
    ASSERT_TRUE(lines[0].startsWith(S("5 14 * * 0 ")) || lines[0].contains(S(" * * 0 ")))
        << lines[0].toStdString();
    // The command part of the line, as cron hands it to the shell.
    const QString command = lines[0].section(u' ', 5);
    QProcess sh;
    sh.setWorkingDirectory(dir.path());
    sh.start(S("/bin/sh"), {S("-c"), command});
    ASSERT_TRUE(sh.waitForFinished(10000));
    QFile f(args);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), S("/P") + profile + u'\n');
    EXPECT_FALSE(QFileInfo::exists(dir.path() + S("/x")));

    // Switched off again: the line is gone.
    setup->FillSettingsDialog();
    // The stored task is enabled, so the reopened dialog shows the tick and the next click
    // switches the task off.
    ASSERT_TRUE(find<QCheckBox>("CBTask")->isChecked());
    QTest::mouseClick(find<QCheckBox>("CBTask"), Qt::LeftButton);
    ASSERT_TRUE(setup->BSCloseClick());
    EXPECT_TRUE(taskLines().isEmpty());
    EXPECT_EQ(task().Flags, kTaskFlagDisabled);
}

} // namespace

// --- The schedule's editing window ---

namespace {

// What the user does in the editing window: the kind of run and the fields,
// typed as a user types them; the weekdays by object name.
struct EditCase {
    const char* what;
    int kind;
    // A null pointer leaves the field alone, while an empty string is typed, which means that the
    // field is emptied. The same holds for `day`.
    const char* time;
    std::vector<const char*> weekdays;
    const char* day;
    QString date; // empty: left as shown
    // What the task then holds: the crontab line's time fields (empty: no
    // line), the trigger's type and words, its time.
    QString cron;
    std::uint32_t type;
    // For a weekly run the second word has a bit per weekday, Sunday being bit 0: Monday and
    // Wednesday give 2 + 8 = 0x0A. For a monthly run the first two words together have a bit per
    // day, day 1 being bit 0: day 15 is bit 14, 0x4000 in the first word; day 28 is bit 27, bit 11
    // of the second word, 0x0800. The third word, 0x0FFF, has twelve bits, one per month.
    std::array<std::uint16_t, 3> words;
    int hour;
    int minute;
    bool autostart;
};

class TaskEditTest : public SetupTest {
protected:
    // Opens the schedule tab with the task switched on and a profile chosen.
    void openTab() {
        createTask();
        settings.TaskProfilesBox.SetItems({S("weekly")});
        settings.TaskProfilesBox.SetItemIndex(0);
        setup->FillSettingsDialog();
        setup->show();
        QTest::mouseClick(find<QCheckBox>("CBTask"), Qt::LeftButton);
        // The editing window is opened with this button, so the task must be switched on for the
        // scripts to run at all.
        ASSERT_TRUE(find<QPushButton>("BTaskExtended")->isEnabled());
    }
    // Like find(), but looks in the editing window instead of the settings dialog.
    template <typename T> T* field(const char* name) const {
        T* w = setup->TaskEditor().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The field is emptied before typing, so an empty text works too. The last check makes sure
    // that the field took each character: a wrong time such as "25:00" has to be accepted as text
    // before it can be refused as a time.
    void type(const char* name, const QString& text) {
        auto* edit = field<QLineEdit>(name);
        edit->setFocus();
        QTest::keySequence(edit, QKeySequence::SelectAll);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }
    // Fills the window as the case says and presses "OK"; the editor answers
    // as exec() would.
    void script(const EditCase& c) {
        // The case is captured by value, because the function is kept in the dialog and runs
        // later, when the button is clicked.
        setup->RunTaskEdit = [this, c](TTaskEdit& editor) {
            editor.show();
            field<QComboBox>("KindBox")->setCurrentIndex(c.kind);
            if (c.time)
                type("TimeEdit", S(c.time));
            if (c.day)
                type("DayEdit", S(c.day));
            if (!c.date.isEmpty())
                type("DateEdit", c.date);
            // The same window serves one case after the other, so days ticked before are cleared
            // and only the case's own days remain.
            for (QCheckBox* box : editor.findChildren<QCheckBox*>())
                box->setChecked(false);
            for (const char* name : c.weekdays)
                QTest::mouseClick(field<QCheckBox>(name), Qt::LeftButton);
            // The preview is read before "OK", so that it can be compared with what is stored
            // afterwards.
            shownPreview = {field<QLabel>("LPreviewStatus")->text(),
                            field<QLabel>("LPreviewCron")->text()};
            QTest::mouseClick(field<QPushButton>("BOK"), Qt::LeftButton);
            // The window is shown and not run with exec(), so its answer is taken from result().
            return editor.result() == QDialog::Accepted;
        };
    }

    // Holds the status text first and the crontab text second, as the window showed them last.
    QStringList shownPreview;
};

// Day, month and four-digit year, the form in which the tests type dates into the window.
QString dotted(const QDate& d) {
    return d.toString(S("dd.MM.yyyy"));
}

} // namespace

// Every kind of schedule the window makes: what the tab's status says, what
// the window showed before "OK", the task's record and its crontab line
// agree.
TEST_F(TaskEditTest, EachKindOfScheduleAgreesInStatusRecordAndCrontab) {
    const QDate today = QDate::currentDate();
    // More than a year ahead, so the date has not passed whenever the test runs.
    const QDate later = today.addYears(1).addDays(3);
    // Leading zeros are dropped in the crontab line: "03:05" on day 15 becomes "5 3 15 * *", the
    // minute first. A single run is written with its day and month, as a crontab line has no field
    // for the year. A run at log on has no line but a file in the autostart folder, and a run when
    // idle has neither.
    const EditCase cases[] = {
        {"daily",
         tiDaily,
         "6:30",
         {},
         nullptr,
         {},
         S("30 6 * * *"),
         ttDaily,
         {1, 1, 1},
         6,
         30,
         false},
        {"weekly on Monday and Wednesday",
         tiWeekly,
         "21:15",
         {"CBMonday", "CBWednesday"},
         nullptr,
         {},
         S("15 21 * * 1,3"),
         ttWeekly,
         {1, 0x0A, 1},
         21,
         15,
         false},
        {"weekly on Sunday",
         tiWeekly,
         "00:00",
         {"CBSunday"},
         nullptr,
         {},
         S("0 0 * * 0"),
         ttWeekly,
         {1, 1, 1},
         0,
         0,
         false},
        {"monthly on the 15th",
         tiMonthly,
         "03:05",
         {},
         "15",
         {},
         S("5 3 15 * *"),
         ttMonthlyDate,
         {0x4000, 0, 0x0FFF},
         3,
         5,
         false},
        {"monthly on the 28th",
         tiMonthly,
         "23:59",
         {},
         "28",
         {},
         S("59 23 28 * *"),
         ttMonthlyDate,
         {0, 0x0800, 0x0FFF},
         23,
         59,
         false},
        {"once",
         tiOnce,
         "10:00",
         {},
         nullptr,
         dotted(later),
         QStringLiteral("0 10 %1 %2 *").arg(later.day()).arg(later.month()),
         ttOnce,
         {1, 1, 1},
         10,
         0,
         false},
        {"at system start",
         tiAtSystemStart,
         nullptr,
         {},
         nullptr,
         {},
         S("@reboot"),
         ttAtSystemStart,
         {1, 1, 1},
         0,
         0,
         false},
        {"at log on", tiAtLogon, nullptr, {}, nullptr, {}, {}, ttAtLogon, {1, 1, 1}, 0, 0, true},
        {"when idle", tiWhenIdle, nullptr, {}, nullptr, {}, {}, ttOnIdle, {1, 1, 1}, 0, 0, false},
    };
    // The tab is opened once, so each case replaces the schedule left by the one before.
    openTab();
    const QString autostart = dir.path() + S("/home/config/autostart/vardel-Vardelon.desktop");
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        script(c);
        // The click runs the script set just before it, up to the press of "OK".
        QTest::mouseClick(find<QPushButton>("BTaskExtended"), Qt::LeftButton);
        EXPECT_TRUE(messages.shown.empty()) << shownTexts().join(u'|').toStdString();

        const TScheduledTask t = task();
        // The new schedule replaces the old trigger; a second one beside it would fail here.
        ASSERT_EQ(t.Triggers.size(), 1u);
        const TTaskTrigger& trigger = t.Triggers[0];
        EXPECT_EQ(trigger.TriggerType, c.type);
        EXPECT_EQ(trigger.TypeWords, c.words);
        EXPECT_EQ(trigger.StartHour, c.hour);
        EXPECT_EQ(trigger.StartMinute, c.minute);
        // A single run begins on the chosen date, the other kinds on the day they are made.
        const QDate begin = c.type == ttOnce ? later : today;
        EXPECT_EQ(QDate(trigger.BeginYear, trigger.BeginMonth, trigger.BeginDay), begin);

        // The status on the tab is the scheduler's description of what the
        // record holds, and the window showed it before "OK".
        const QString status = find<QLabel>("LTaskStatus")->text();
        EXPECT_EQ(status, TTaskScheduler::TriggerDescription(trigger));
        // value() gives an empty text when the script never ran, where an index out of range would
        // end the test program.
        EXPECT_EQ(shownPreview.value(0), status);
        EXPECT_EQ(find<QComboBox>("TaskBox")->currentIndex(), c.kind);

        const QStringList lines = taskLines();
        if (c.cron.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'|').toStdString();
        } else {
            ASSERT_EQ(lines.size(), 1);
            // The blank after the fields makes sure that the expected time fields are complete and
            // that the command follows.
            EXPECT_TRUE(lines[0].startsWith(c.cron + u' ')) << lines[0].toStdString();
            EXPECT_TRUE(shownPreview.value(1).startsWith(c.cron + u' '))
                << shownPreview.value(1).toStdString();
        }
        // The case after "at log on" expects no file, so leaving that kind has to remove it again.
        EXPECT_EQ(QFileInfo::exists(autostart), c.autostart);
    }
    // The words of the monthly case read as the crontab runs them.
    EXPECT_TRUE(TTaskScheduler::TriggerDescription([&] {
                    TTaskTrigger t;
                    t.TriggerType = ttMonthlyDate;
                    t.TypeWords = {0x4000, 0, 0x0FFF};
                    return t;
                }())
                    .contains(S("on day 15 of every month")));
}

// A field that does not make a schedule says why beside it and keeps the
// focus; the window stays open and nothing reaches the task.
TEST_F(TaskEditTest, BadFieldsAreExplainedOnTheFieldAndNothingIsSaved) {
    const QDate today = QDate::currentDate();
    const struct {
        const char* what;
        // Only what the user types counts here. The expected half of the case stays empty or zero
        // and is not looked at.
        EditCase edit;
        const char* field;   // the field that keeps the focus
        const char* message; // its label
        const char* says;    // part of the message
    } cases[] = {
        {"25:00",
         {"", tiDaily, "25:00", {}, nullptr, {}, {}, 0, {}, 0, 0, false},
         "TimeEdit",
         "LTimeError",
         "is not a time of day"},
        {"12:60",
         {"", tiWeekly, "12:60", {"CBFriday"}, nullptr, {}, {}, 0, {}, 0, 0, false},
         "TimeEdit",
         "LTimeError",
         "minutes from 0 to 59"},
        {"empty time",
         {"", tiMonthly, "", {}, "3", {}, {}, 0, {}, 0, 0, false},
         "TimeEdit",
         "LTimeError",
         "is not a time of day"},
        {"no weekday",
         {"", tiWeekly, "12:00", {}, nullptr, {}, {}, 0, {}, 0, 0, false},
         "CBMonday",
         "LWeekdaysError",
         "at least one day of the week"},
        {"day 31",
         {"", tiMonthly, "12:00", {}, "31", {}, {}, 0, {}, 0, 0, false},
         "DayEdit",
         "LDayError",
         "from 1 to 28"},
        {"day 0",
         {"", tiMonthly, "12:00", {}, "0", {}, {}, 0, {}, 0, 0, false},
         "DayEdit",
         "LDayError",
         "from 1 to 28"},
        {"day x",
         {"", tiMonthly, "12:00", {}, "x", {}, {}, 0, {}, 0, 0, false},
         "DayEdit",
         "LDayError",
         "from 1 to 28"},
        {"31 February",
         {"",
          tiOnce,
          "12:00",
          {},
          nullptr,
          S("31.02.") + QString::number(today.year() + 1),
          {},
          0,
          {},
          0,
          0,
          false},
         "DateEdit",
         "LDateError",
         "is not a date"},
        {"a day passed",
         {"", tiOnce, "12:00", {}, nullptr, dotted(today.addDays(-1)), {}, 0, {}, 0, 0, false},
         "DateEdit",
         "LDateError",
         "has passed"},
    };
    openTab();
    // A valid daily schedule is stored first, so there is a record, a crontab line and a status
    // that a refused input could damage.
    find<QComboBox>("TaskBox")->setCurrentIndex(tiDaily);
    setup->TaskBoxChange();
    const TScheduledTask before = task();
    const QStringList linesBefore = taskLines();
    const QString statusBefore = find<QLabel>("LTaskStatus")->text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script(c.edit);
        QTest::mouseClick(find<QPushButton>("BTaskExtended"), Qt::LeftButton);
        // "OK" was clicked in the script and refused, so the window is still open.
        EXPECT_TRUE(setup->TaskEditor().isVisible());
        auto* label = field<QLabel>(c.message);
        EXPECT_TRUE(label->isVisibleTo(&setup->TaskEditor()));
        EXPECT_TRUE(label->text().contains(S(c.says))) << label->text().toStdString();
        QWidget* focused = field<QWidget>(c.field);
        EXPECT_EQ(setup->TaskEditor().focusWidget(), focused);
        // The explanation is also the field's accessible description, so a screen reader speaks it
        // with the field.
        EXPECT_EQ(focused->accessibleDescription(), label->text());
        // The whole record is compared, so a partly stored schedule would show as well.
        EXPECT_EQ(task(), before);
        EXPECT_EQ(taskLines(), linesBefore);
        EXPECT_EQ(find<QLabel>("LTaskStatus")->text(), statusBefore);
        // Only the one field speaks.
        for (const char* other : {"LTimeError", "LWeekdaysError", "LDayError", "LDateError"}) {
            if (QString::fromLatin1(other) != QString::fromLatin1(c.message)) {
                EXPECT_FALSE(field<QLabel>(other)->isVisibleTo(&setup->TaskEditor())) << other;
            }
        }
        // The refused window is still open and has to be closed before the next case shows it
        // again.
        setup->TaskEditor().reject();
    }
}

// "To make backup copying" toggled as a screen reader or voice control does
// (the toggle action, no click) switches the task as a click does.
TEST_F(SetupTest, TheScheduleSwitchToggledThroughAccessibilityDrivesTheTask) {
    createTask();
    setup->FillSettingsDialog();
    setup->show();
    // Switched on, given an interval and switched off again: the task keeps its weekly trigger but
    // has no crontab line. Switching it on can then bring the line back without another choice.
    QTest::mouseClick(find<QCheckBox>("CBTask"), Qt::LeftButton);
    find<QComboBox>("TaskBox")->setCurrentIndex(tiWeekly);
    setup->TaskBoxChange();
    QTest::mouseClick(find<QCheckBox>("CBTask"), Qt::LeftButton);
    ASSERT_EQ(task().Flags, kTaskFlagDisabled);
    ASSERT_TRUE(taskLines().isEmpty());

    auto* box = find<QCheckBox>("CBTask");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    // This changes the box without the mouse or the keyboard, so a handler that listens to clicks
    // alone would miss it.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(accessible->state().checked);
    // The stored task has to follow along with the mark: it is enabled, its line is back and the
    // schedule's controls can be used.
    EXPECT_EQ(task().Flags, 0u);
    EXPECT_EQ(taskLines().size(), 1);
    EXPECT_TRUE(find<QComboBox>("TaskBox")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("BTaskExtended")->isEnabled());

    // The space bar, too.
    box->setFocus();
    // The space bar takes the opposite way, from on to off, and has to undo the same things.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(task().Flags, kTaskFlagDisabled);
    EXPECT_TRUE(taskLines().isEmpty());
    EXPECT_FALSE(find<QPushButton>("BTaskExtended")->isEnabled());
}
