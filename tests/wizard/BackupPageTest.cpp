// The "Making of backup copy" page, offscreen: the check before "Start" with
// its messages and focus, the date options, the comment files and their
// limit, the profile menu, and a backup made from what the page shows.

#include "wizard/BackupPage.h"

#include "JobsFixture.h"
#include "controls/FolderTreeView.h"
#include "engine/FileUtils.h"
#include "platform/Files.h"
#include "settings/Profiles.h"
#include "ui/FileDialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The date is in UTC because the tests compare it with the date the page puts into copy names; a
// local date could differ by a day.
QString today() {
    return QDateTime::currentDateTimeUtc().date().toString(S("yyyyMMdd"));
}

// Each test gets a shown page over the settings and values of JobsFixture. File dialogs are
// answered from a script, and the page's messages and its requests for a settings tab are
// collected in lists, so nothing waits for a user. A test that changes settings directly calls
// makePage or ShowSettings to bring them into the widgets.
class BackupPage : public JobsFixture {
protected:
    void SetUp() override {
        JobsFixture::SetUp();
        scope = std::make_unique<ui::ScopedFileDialogs>(dialogs);
        makePage();
    }
    void TearDown() override {
        // The page goes before the scripted dialogs are taken out of use, the reverse of the order
        // in SetUp.
        page.reset();
        scope.reset();
        // This runs after each test of the fixture, so a test has to queue a path before the click
        // that asks for one.
        EXPECT_EQ(dialogs.unanswered, 0);
        JobsFixture::TearDown();
    }
    // Tests also call this to replace the page after changing settings or folders. The new page is
    // complete up to its constructor before the assignment destroys the old one, so both exist for
    // a moment.
    void makePage() {
        TPackPageHooks hooks;
        // The hooks capture the fixture and append to its lists, so a test can compare the exact
        // messages and their number.
        hooks.Error = [this](const QString& text) { errors << text; };
        hooks.OpenSettings = [this](const QString& tab) { settingsTabs << tab; };
        page = std::make_unique<TPackPage>(settings, values, hooks);
        page->resize(560, 360);
        page->FillArchivers();
        page->ShowSettings();
        page->show();
    }

    // The search goes by object name and by type, so a widget of another class under the same name
    // counts as missing too. The failure is recorded with the name, and null is returned.
    template <class T> T* child(const char* name) const {
        T* w = page->findChild<T*>(S(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Asks the page for its own focus widget instead of the application, so the answer does not
    // depend on the window being active. From there it climbs to the nearest named widget, or to
    // the page at the latest.
    QString focused() const {
        QWidget* w = page->focusWidget();
        // An editable box's line edit stands for its box.
        while (w && w != page.get() && w->objectName().isEmpty())
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    }

    // Declared before the scope and the page, and therefore destroyed after both of them.
    ui::TScriptedFileDialogs dialogs;
    std::unique_ptr<ui::ScopedFileDialogs> scope;
    std::unique_ptr<TPackPage> page;
    QStringList errors;
    QStringList settingsTabs;
};

} // namespace

// Each case starts from the same sound page, makes its change and compares four results: the
// message, the settings tab asked for, the tab of the page and the focused control. Missing
// folders of copies or archivers lead to the settings; the other faults lead to a tab of the page
// itself.
TEST_F(BackupPage, TheCheckBeforeStartNamesTheFirstFaultAndFocusesItsControl) {
    // This file makes "daily" a taken copy name for the cases below.
    drive.write(S("Copies/daily.bcu"), "[Base]\r\n");
    const QString prohibited = S("The copy name contains the prohibited characters. (\\, /, :, "
                                 "*, ?, \", <, >, |).");
    struct Case {
        const char* what;
        std::function<void(TWizardSettings&, vdl::ProcessValues&)> change;
        QString error; // empty: the check passes
        // An empty string expects that no settings tab is asked for.
        const char* settingsTab;
        // -1 expects the page to stay on the tab it showed before the check.
        int tab;
        // An empty string leaves the focus unchecked; it does not expect that nothing has the
        // focus.
        const char* focus;
    };
    const Case cases[] = {
        {"no folder of copies",
         [](TWizardSettings&, vdl::ProcessValues& v) { v.CopiesFolder.clear(); },
         S("Enter full path to a folder of the backup copying."), "General", -1, ""},
        {"no archiver", [](TWizardSettings&, vdl::ProcessValues& v) { v.Archivers.Clear(); },
         S("Any archiver is not given.\n\rFor continuation, necessary to add the archiver."),
         "Archivers", -1, ""},
        {"an empty name",
         [](TWizardSettings& s, vdl::ProcessValues&) { s.Backup.PCopyNameBox.SetText(S("   ")); },
         S("Enter a copy name."), "", TPackPage::General, "PCopyNameBox"},
        {"a name taken by a copy",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             // The outer spaces and the capitals must not hide the clash: " DAILY " is still the
             // copy of daily.bcu.
             s.Backup.PCopyNameBox.SetText(S(" DAILY "));
         },
         S("The copy with such name already exists."), "", TPackPage::General, "PCopyNameBox"},
        {"a dated name: empty, or taken undated, passes",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             // With the date added the final name is "daily" followed by the day's eight digits,
             // and no such copy exists, so the undated daily.bcu is no obstacle.
             s.Backup.CBPAddDate = true;
             s.Backup.PCopyNameBox.SetText(S("daily"));
         },
         QString(), "", -1, ""},
        {"a colon in the name",
         [](TWizardSettings& s, vdl::ProcessValues&) { s.Backup.PCopyNameBox.SetText(S("a:b")); },
         prohibited, "", TPackPage::General, "PCopyNameBox"},
        {"a pasted line break in the name",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             // In a text of key=value lines, the part after the break would become a line of its
             // own. The name is refused with the same message, although that does not list the
             // line break.
             s.Backup.PCopyNameBox.SetText(S("a\nUseCab=1"));
         },
         prohibited, "", TPackPage::General, "PCopyNameBox"},
        {"the date alone ignores the name",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             // With both options on, the copy is named by the date alone, so the colon never
             // reaches a file name.
             s.Backup.CBPAddDate = s.Backup.CBPUseDate = true;
             s.Backup.PCopyNameBox.SetText(S("a:b"));
         },
         QString(), "", -1, ""},
        {"neither folder included",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             s.Backup.CBPWindows = s.Backup.CBPPFiles = false;
         },
         S("Are not selected of files for the backup copying."), "", TPackPage::Files, ""},
        {"both roots unmarked",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             // An entry with an empty path stands for the root of the tree, and 0 means unmarked.
             // Both folders are still included here, so the fault lies in the marks alone.
             s.Backup.TVFPWindows.SelFolders = {{QString(), 0}};
             s.Backup.TVFPPFiles.SelFolders = {{QString(), 0}};
         },
         S("Are not selected of files for the backup copying."), "", TPackPage::Files, ""},
        // The only marked root belongs to a folder left out: nothing would
        // be copied.
        {"the marked tree is not included",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             s.Backup.CBPWindows = false;
             s.Backup.TVFPPFiles.SelFolders = {{QString(), 0}};
         },
         S("Are not selected of files for the backup copying."), "", TPackPage::Files, ""},
        {"a Windows folder that does not exist",
         [this](TWizardSettings& s, vdl::ProcessValues&) {
             s.Backup.PWindowsBox.SetText(drive.dos(S("Gone")));
         },
         S("Folder does not exist.\n\r") + drive.dos(S("Gone")), "", TPackPage::Files,
         "PWindowsBox"},
        // Both folders are checked, included or not.
        {"a Program Files folder that does not exist, left out",
         [this](TWizardSettings& s, vdl::ProcessValues&) {
             s.Backup.CBPPFiles = false;
             s.Backup.PPFilesBox.SetText(drive.dos(S("Gone")));
         },
         S("Folder does not exist.\n\r") + drive.dos(S("Gone")), "", TPackPage::Files, ""},
        {"a sound page", [](TWizardSettings&, vdl::ProcessValues&) {}, QString(), "", -1, ""},
    };
    // Cases may clear the folder of copies or the archivers, so the values are restored from this
    // copy before each one.
    const vdl::ProcessValues sound = values;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        values = sound;
        // The settings are not copied back as a whole: only the fields that the cases change are
        // reset here. A new case that changes another field needs that field added, or its change
        // leaks into the cases after it.
        TBackupPage& p = settings.Backup;
        p.CBPAddDate = p.CBPUseDate = false;
        p.CBPWindows = p.CBPPFiles = true;
        p.TVFPWindows.SelFolders = {{QString(), 1}};
        p.TVFPPFiles.SelFolders = {{QString(), 1}};
        p.PWindowsBox.SetItemIndex(0);
        p.PPFilesBox.SetItemIndex(0);
        p.PCopyNameBox.SetText(S("weekly"));
        c.change(settings, values);
        // The page is built after the change, so that its widgets start from the settings of this
        // case.
        makePage();
        // No case expects to end on the Comment tab because of a fault, so a move to General or
        // Files can be told from staying put.
        page->showTab(TPackPage::Comment);
        errors.clear();
        settingsTabs.clear();

        EXPECT_EQ(page->CheckPage(), c.error.isEmpty());
        // A fault must give exactly one message: the check stops there and does not go on to
        // collect others.
        EXPECT_EQ(errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(settingsTabs, *c.settingsTab ? QStringList{S(c.settingsTab)} : QStringList());
        EXPECT_EQ(page->currentTab(), c.tab >= 0 ? c.tab : int(TPackPage::Comment));
        if (*c.focus) {
            EXPECT_EQ(focused(), S(c.focus));
        }
    }
}

// Follows one name through the options: "daily", then "daily" with the date, then with a number
// behind it, then the date alone, and back to "daily".
TEST_F(BackupPage, TheDateOptionsNameTheCopyAndEnableTheirControls) {
    auto* addDate = child<QCheckBox>("CBPAddDate");
    auto* useDate = child<QCheckBox>("CBPUseDate");
    auto* name = child<QComboBox>("PCopyNameBox");
    EXPECT_FALSE(useDate->isEnabled());
    EXPECT_TRUE(name->isEnabled());
    EXPECT_EQ(page->FinalCopyName(), S("daily"));

    addDate->click();
    EXPECT_TRUE(settings.Backup.CBPAddDate);
    EXPECT_TRUE(useDate->isEnabled());
    EXPECT_EQ(page->FinalCopyName(), S("daily") + today());
    // A second and a third copy of the day.
    drive.write(S("Copies/daily") + today() + S(".bcu"), "");
    // The first copy of a day has no number. Once its file exists the name gets 01, and once that
    // exists too it gets 02, in two digits.
    EXPECT_EQ(page->FinalCopyName(), S("daily") + today() + S("01"));
    drive.write(S("Copies/daily") + today() + S("01.bcu"), "");
    EXPECT_EQ(page->FinalCopyName(), S("daily") + today() + S("02"));

    useDate->click();
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(page->FinalCopyName(), today());

    // Taking the date off enables the name again; "only date" stays checked
    // but counts for nothing.
    addDate->click();
    EXPECT_FALSE(useDate->isEnabled());
    EXPECT_TRUE(name->isEnabled());
    EXPECT_EQ(page->FinalCopyName(), S("daily"));
}

TEST_F(BackupPage, ACommentFileIsTakenUpToSixteenKilobytesWhereverItComesFrom) {
    // The two files differ by one byte in size and also in their letter, so the text in the memo
    // shows which of them was taken.
    drive.write(S("limit.txt"), QByteArray(MaxCommentFileSize, 'a'));
    drive.write(S("over.txt"), QByteArray(MaxCommentFileSize + 1, 'b'));
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait
    // without end and hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(drive.host(S("pipe.txt"))), 0600), 0);
    const QString tooLarge =
        S("The text too large.\n\rThe size of the comment can not exceed 16Kb.");
    auto* memo = child<QPlainTextEdit>("MPComment");
    const QString limit = QString(MaxCommentFileSize, u'a');

    // "Browse...": exactly 16,384 bytes are taken, one more is refused.
    dialogs.Queue(drive.dos(S("limit.txt")));
    child<QPushButton>("BPBComment")->click();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(memo->toPlainText(), limit);
    EXPECT_EQ(settings.Backup.MPComment, QStringList{limit});
    EXPECT_EQ(settings.Backup.PCommentBox.Selected(), drive.dos(S("limit.txt")));
    // A comment loaded from a file does not count as typed; the edit of the memo further down
    // turns this flag on.
    EXPECT_FALSE(settings.Backup.CommentTyped);

    dialogs.Queue(drive.dos(S("over.txt")));
    child<QPushButton>("BPBComment")->click();
    EXPECT_EQ(errors, QStringList{tooLarge});
    // A refused file changes nothing: the earlier comment stays, and the box still lists only
    // limit.txt.
    EXPECT_EQ(settings.Backup.MPComment, QStringList{limit});
    EXPECT_EQ(settings.Backup.PCommentBox.Count(), 1);

    // Typed into the box: the same limit, and a pipe is no comment file.
    for (const char* file : {"over.txt", "pipe.txt"}) {
        SCOPED_TRACE(file);
        errors.clear();
        settings.Backup.PCommentBox.SetText(drive.dos(S(file)));
        // Called directly in place of moving the focus out of the box, which is when a typed path
        // is taken up.
        page->PCommentBoxExit();
        EXPECT_EQ(settings.Backup.MPComment, QStringList{limit});
    }
    // Each pass clears the list first, so this looks at the pipe, which is passed over without a
    // message.
    EXPECT_EQ(errors, QStringList{});

    // Typing makes the comment a typed one; "Save..." writes it as notes.txt
    // and lists that file.
    memo->setPlainText(S("line one\nline two"));
    EXPECT_TRUE(settings.Backup.CommentTyped);
    // The text no longer comes from a listed file, so no entry of the box may stay selected.
    EXPECT_EQ(settings.Backup.PCommentBox.ItemIndex(), -1);
    EXPECT_EQ(settings.Backup.MPComment, (QStringList{S("line one"), S("line two")}));
    dialogs.Queue(drive.dos(S("notes")));
    child<QPushButton>("BCSave")->click();
    // The file has Windows line ends, with one after the last line as well.
    EXPECT_EQ(drive.read(S("notes.txt")), QByteArray("line one\r\nline two\r\n"));
    EXPECT_EQ(settings.Backup.PCommentBox.Selected(), drive.dos(S("notes.txt")));

    child<QPushButton>("BCClear")->click();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_TRUE(settings.Backup.MPComment.isEmpty());
    EXPECT_EQ(settings.Backup.PCommentBox.ItemIndex(), -1);
}

TEST_F(BackupPage, AProfileItemLoadsItsProfileByNameAfterTheListWasReordered) {
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        // Each profile stores its own name in small letters as the copy name, so the copy name
        // shows later which profile was loaded.
        settings.Backup.PCopyNameBox.SetText(S(name).toLower());
        ASSERT_TRUE(SaveProfile(settings, S(name), QString()));
    }
    ListProfiles(settings);
    page->RebuildProfileMenu();
    // The start page (or "/P") brings another profile to the top; the menu
    // still shows the order it was built in.
    settings.ProfilesBox.SetItemIndex(2);
    MoveSelectedToTop(settings.ProfilesBox);
    ASSERT_EQ(settings.ProfilesBox.Items(), (QStringList{S("Gamma"), S("Alpha"), S("Beta")}));

    QAction* beta = nullptr;
    for (QAction* item : page->profileMenu()->actions()) {
        if (item->text() == S("Beta"))
            beta = item;
    }
    ASSERT_NE(beta, nullptr);
    // Beta is the second profile in the menu, but the second in the reordered list is now Alpha.
    // Loading by position would therefore bring the wrong profile, which the copy name below would
    // reveal.
    beta->trigger();
    EXPECT_EQ(settings.CurrentProfile, S("Beta"));
    EXPECT_EQ(settings.Backup.PCopyNameBox.Text(), S("beta"));
    EXPECT_EQ(child<QComboBox>("PCopyNameBox")->currentText(), S("beta"));
    EXPECT_EQ(page->checkedProfileItem(), S("Beta"));
    // Loading a profile also moves it to the top of the list, and the menu has to follow that
    // order.
    EXPECT_EQ(settings.ProfilesBox.Items(), (QStringList{S("Beta"), S("Gamma"), S("Alpha")}));
    QStringList menu;
    for (QAction* item : page->profileMenu()->actions())
        menu << item->text();
    // The first four entries of the menu are not profiles and are skipped.
    EXPECT_EQ(menu.mid(4), (QStringList{S("Beta"), S("Gamma"), S("Alpha")}));

    // An edit of the page takes the check mark off.
    child<QCheckBox>("CBPUseCRC32")->click();
    EXPECT_TRUE(settings.CurrentProfile.isEmpty());
    EXPECT_TRUE(page->checkedProfileItem().isEmpty());
    // The blacklist option does not.
    beta->trigger();
    child<QCheckBox>("CBPUseBlackList")->click();
    EXPECT_EQ(page->checkedProfileItem(), S("Beta"));
}

TEST_F(BackupPage, DefaultResetsThePageButKeepsTheBaseCopyAndBlacklistOptions) {
    // The settings below are set away from what Default gives, apart from the base copy and
    // blacklist options, which are on so that keeping them can be seen.
    settings.Backup.PBaseCopyBox.SetItems({S("older")});
    settings.Backup.PBaseCopyBox.SetItemIndex(0);
    settings.Backup.CBPBaseCopy = true;
    settings.Backup.CBPUseBlackList = true;
    settings.Backup.CBPCreateProfile = false;
    settings.Backup.MPComment = {S("old comment")};
    values.WinDir = windows;
    values.PFilesDir = pfiles;
    // Without this catalogue the distribution option would show off, and the check of CBPUseCab
    // below could not pass.
    drive.write(S("WINDOWS/INF/LAYOUT.INF"), "[version]\r\n");
    page->ShowSettings();

    page->profileMenu()->findChild<QAction*>(S("IDefault"))->trigger();
    EXPECT_EQ(page->checkedProfileItem(), S("Default"));
    EXPECT_TRUE(child<QCheckBox>("CBPBaseCopy")->isChecked());
    EXPECT_TRUE(child<QComboBox>("PBaseCopyBox")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>("CBPUseBlackList")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("CBPCreateProfile")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("CBPUseCab")->isChecked());
    EXPECT_TRUE(child<QComboBox>("PCopyNameBox")->currentText().isEmpty());
    EXPECT_TRUE(child<QPlainTextEdit>("MPComment")->toPlainText().isEmpty());
}

TEST_F(BackupPage, TheDistributionOptionShowsOffOnASystemWithoutItsCatalogue) {
    // Stored on, as a Windows 98 profile or settings file has it.
    settings.Backup.CBPUseCab = true;
    page->ShowSettings();
    EXPECT_FALSE(child<QCheckBox>("CBPUseCab")->isChecked());
    // Showing the settings also corrects the stored option, not just the check box.
    EXPECT_FALSE(settings.Backup.CBPUseCab);

    drive.write(S("WINDOWS/INF/LAYOUT.INF"), "[version]\r\n");
    // The first ShowSettings turned the stored option off, so it has to be set again before the
    // catalogue can make a difference.
    settings.Backup.CBPUseCab = true;
    page->ShowSettings();
    EXPECT_TRUE(child<QCheckBox>("CBPUseCab")->isChecked());
}

TEST_F(BackupPage, AHostPathTypedIntoAFolderBoxShowsAsItsDrivePath) {
    const QString typed = drive.host(S("WINDOWS"));
    QComboBox* box = child<QComboBox>("PWindowsBox");
    box->lineEdit()->clear();
    // The path goes in key by key, as a user enters it, and the box is not left afterwards.
    // CheckPage itself has to take up the typed text and turn it into the drive path, in the box
    // and in the settings.
    QTest::keyClicks(box->lineEdit(), typed);
    EXPECT_TRUE(page->CheckPage()) << errors.join(S("|")).toStdString();
    EXPECT_EQ(box->currentText(), RemoveSlash(windows));
    EXPECT_EQ(settings.Backup.PWindowsBox.Text(), RemoveSlash(windows));
}

TEST_F(BackupPage, TheHistoryBoxesNeverCompleteWhatIsTyped) {
    struct Case {
        const char* box;
        // A reference to the list inside the settings, so that filling it changes what
        // ShowSettings puts into the box.
        THistoryList& list;
        const char* entry;
        const char* typed;
    };
    // Each typed text is the beginning of its entry. With completion, "Weekly" would grow into
    // "Weekly Full" while it is typed or at Return.
    const Case cases[] = {
        {"PCopyNameBox", settings.Backup.PCopyNameBox, "Weekly Full", "Weekly"},
        {"PCommentBox", settings.Backup.PCommentBox, "C:\\Notes\\weekly.txt", "C:\\Notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        c.list.SetItems({S(c.entry)});
        page->ShowSettings();
        QComboBox* box = child<QComboBox>(c.box);
        // Completion works in the focused field of the active window.
        QApplication::setActiveWindow(page.get());
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), S(c.typed));
        EXPECT_EQ(box->lineEdit()->text(), S(c.typed));
        // Return could still accept a suggestion, so the text is compared again after it, in the
        // box and in the history list.
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(box->currentText(), S(c.typed));
        EXPECT_EQ(c.list.Text(), S(c.typed));
    }
}

TEST_F(BackupPage, ChoosingAnotherFolderStartsItsTreeAfreshAndItsOwnFolderKeepsTheMarks) {
    drive.mkdir(S("OTHER"));
    // The first entry is the root and the second a folder below it, both belonging to the Windows
    // folder. Under another folder the path "system" would mean something else, so the marks must
    // not move there.
    const std::vector<TSelFolder> marks = {{QString(), 3}, {S("system"), 0}};
    settings.Backup.TVFPWindows.SelFolders = marks;
    page->ShowSettings();
    auto* box = child<QComboBox>("PWindowsBox");

    // Leaving the box with the tree's own folder in it, written without the closing backslash, is
    // no change of folder, and both marks stay.
    settings.Backup.PWindowsBox.SetText(RemoveSlash(windows));
    page->PWindowsBoxExit();
    ASSERT_EQ(settings.Backup.TVFPWindows.SelFolderCount(), 2);

    dialogs.Queue(drive.dos(S("OTHER")));
    child<QPushButton>("BPBWindows")->click();
    EXPECT_EQ(settings.Backup.PWindowsBox.Selected(), drive.dos(S("OTHER")));
    EXPECT_EQ(box->currentText(), drive.dos(S("OTHER")));
    EXPECT_TRUE(settings.Backup.TVFPWindows.empty());
    ASSERT_EQ(dialogs.requests.size(), 1);
    EXPECT_EQ(dialogs.requests[0].caption, S("Select a Windows folder for backup:"));
    // The dialog starts at the folder that was in the box before the choice.
    EXPECT_EQ(dialogs.requests[0].dosPath, RemoveSlash(windows));
}

// Goes the whole way from the page to the archive: the marks are shown in the tree, checked,
// collected into the settings, and turned into a request that a real job carries out.
TEST_F(BackupPage, ABackupFromThePageCopiesWhatThePageMarks) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
    drive.write(S("WINDOWS/Temp/scratch.tmp"), "scratch");
    drive.write(S("Program Files/App/app.exe"), "app");
    // The Windows tree is marked in part: its Temp folder is left out.
    settings.Backup.TVFPWindows.SelFolders = {{QString(), 3}, {S("temp"), 0}};
    settings.Backup.CBPPFiles = false;
    settings.Backup.MPComment = {S("before the update")};
    // The trees read the folders as they are now.
    makePage();
    auto* tree = child<TFolderTreeView>("TVFPWindows");
    ASSERT_NE(tree->RootNode(), nullptr);
    // The root shows the part marking of the stored lists.
    EXPECT_EQ(TCheckTreeView::NodeCheckState(tree->RootNode()), 2);

    ASSERT_TRUE(page->CheckPage()) << errors.join(u'|').toStdString();
    // PrepareBackup sees the settings and not the page, so the marks of the trees have to be
    // collected before it is called.
    page->CollectSelection();
    const TBackupRequest request = PrepareBackup(settings, values);
    job.Stopped = false;
    ASSERT_TRUE(RunBackupJob(job, request));
    EXPECT_EQ(FinishBackup(job, request, settings, values), TJobResult::Done);

    // The set is compared as a whole, so neither Temp/scratch.tmp nor app.exe of the excluded
    // Program Files folder may be in the archive.
    EXPECT_EQ(archiveFiles(S("daily.7z")),
              (std::set<QString>{S("win.ini"), S("System/kernel32.dll")}));
    EXPECT_TRUE(section(S("daily"), S("Commentary")).join(u'|').contains(S("before the update")));
}

TEST_F(BackupPage, TheDrivesRootAsProgramFilesFolderMarksItsUsualFoldersOnly) {
    drive.write(S("Program Files/App/app.exe"), "app");
    drive.write(S("Program Files (x86)/Old App/old.exe"), "old");
    drive.write(S("ProgramData/App/shared.dat"), "shared");
    drive.write(S("Users/Sample/AppData/settings.ini"), "[app]\r\n");
    drive.write(S("Games/chess.exe"), "chess");
    // A file directly in the root, which belongs to none of the usual folders and must stay out of
    // the copy.
    drive.write(S("pagefile.sys"), "swap");
    // With the Windows folder left out, whatever is copied comes from the Program Files tree.
    settings.Backup.CBPWindows = false;
    makePage();
    dialogs.Queue(drive.dosRoot());
    child<QPushButton>("BPBPFiles")->click();
    auto* tree = child<TFolderTreeView>("TVFPPFiles");
    ASSERT_NE(tree->RootNode(), nullptr);
    // The root shows the partial state 2, since some of its folders are marked and others are not.
    EXPECT_EQ(TCheckTreeView::NodeCheckState(tree->RootNode()), 2);
    for (const char* name : {"Program Files", "Program Files (x86)", "ProgramData", "Users"}) {
        const TTreeNode node = tree->FindChild(tree->RootNode(), S(name));
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(TCheckTreeView::NodeCheckState(node), 1) << name;
    }
    // Games stands for a folder of the user; WINDOWS and Vardel exist on the drive without being
    // written in this test.
    for (const char* name : {"WINDOWS", "Games", "Vardel"}) {
        const TTreeNode node = tree->FindChild(tree->RootNode(), S(name));
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(TCheckTreeView::NodeCheckState(node), 0) << name;
    }

    ASSERT_TRUE(page->CheckPage()) << errors.join(u'|').toStdString();
    page->CollectSelection();
    const TBackupRequest request = PrepareBackup(settings, values);
    job.Stopped = false;
    ASSERT_TRUE(RunBackupJob(job, request)) << job.ErrorText.toStdString();
    // The archive is found through the name the job recorded. Its paths start below the chosen
    // folder, here the root, so they include "Program Files" itself. Neither chess.exe nor
    // pagefile.sys is among them.
    EXPECT_EQ(archiveFiles(job.ArchiveNamePFiles),
              (std::set<QString>{
                  S("Program Files/App/app.exe"), S("Program Files (x86)/Old App/old.exe"),
                  S("ProgramData/App/shared.dat"), S("Users/Sample/AppData/settings.ini")}));
}
