// The "Restoration of backup copy" page offscreen, on copies made by real
// backups of the small served system: what a copy fills in, the page's
// check, the questions about other folders, and a restore run from the
// page's choices.

#include "wizard/RestorePage.h"

#include "JobsFixture.h"
#include "engine/FileUtils.h"
#include "engine/restore/Plan.h"
#include "platform/Files.h"
#include "support/WineServerLock.h"
#include "wizard/UWizard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <memory>

namespace {

// Drives the wizard's restore page through its named widgets, on copies that real backups have
// just made. The fixture writes a small Windows tree and a small Program Files tree, makeCopy
// backs them up, and openPage builds a wizard whose services record messages, questions and
// requests instead of showing windows. Pressing start therefore only adds to the recorded
// requests, and a test that wants a real restore passes the recorded request to RunRestoreJob
// itself. Copies and settings have to be ready before openPage, because the page fills itself from
// them as it opens.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

class RestorePage : public JobsFixture {
protected:
    // The contents are tiny on purpose, since tests check counts and sizes made from them: win.ini
    // has 11 bytes and user.dat 4, in the two folders WINDOWS and System.
    void SetUp() override {
        JobsFixture::SetUp();
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("WINDOWS/System/user.dat"), "user");
        drive.write(S("Program Files/App/app.exe"), "app");
        // With this on, a restore into a folder other than the copy's own has to ask first. Tests
        // that want it off change it before openPage.
        settings.QOtherFolder = true;
    }
    void TearDown() override {
        // The wizard works on the fixture's settings and values, so it goes before the base class
        // takes its state down.
        wizard.reset();
        JobsFixture::TearDown();
    }

    // Runs a whole backup under the given name with the settings as they stand, so a test can set
    // other backup options first. A failed assertion here leaves only this helper; the test itself
    // goes on with the failure recorded.
    void makeCopy(const char* name, bool withPFiles = true) {
        settings.Backup.CBPPFiles = withPFiles;
        settings.Backup.PCopyNameBox.SetText(S(name));
        // One job object serves all copies of a test, so a stop left by an earlier run is cleared
        // before the next.
        job.Stopped = false;
        const TBackupRequest backup = PrepareBackup(settings, values);
        ASSERT_TRUE(RunBackupJob(job, backup)) << job.ErrorText.toStdString();
    }

    // The wizard on the restore page.
    void openPage() {
        TWizardServices s;
        s.Error = [this](QWidget*, const QString& text) { errors << text; };
        // Each question is recorded and takes the next prepared answer from the front. With no
        // answer left it counts as No, so an unexpected question holds the start back and also
        // shows up in the asked list.
        s.Ask = [this](QWidget*, const QString& text) {
            asked << text;
            return !answers.isEmpty() && answers.takeFirst();
        };
        s.OpenSettings = [this](QWidget*, const QString& tab) {
            settingsTabs << tab;
            if (settingsDialog)
                settingsDialog();
        };
        // This question has no text of its own here, so a fixed word marks it in the asked list.
        // The setting is cleared before the answer is taken, which means that "don't ask again"
        // holds for a No as well as for a Yes.
        s.AskOtherFolder = [this](QWidget*, TWizardSettings& st) {
            asked << S("other folder");
            if (dontAskAgain)
                st.QOtherFolder = false;
            return !answers.isEmpty() && answers.takeFirst();
        };
        // Keeps the request the page built and reports that no job was started. Nothing on the
        // disk is restored, and a test can press start again on the same page.
        s.StartJob = [this](TWizard& w, TBaseAction action) {
            EXPECT_EQ(action, TBaseAction::UnPack);
            requests << w.restorePage()->Request();
            return false;
        };
        wizard = std::make_unique<TWizard>(settings, values, s);
        wizard->InitializeWizard();
        // Choosing restoration and pressing Next is the way a user reaches the page, so the page's
        // own filling on entry is tested too. It must raise no message.
        find<QAbstractButton>("RBUnPack")->click();
        find<QAbstractButton>("BNext")->click();
        ASSERT_EQ(errors, QStringList());
    }

    // Reports a missing widget by its name. It uses EXPECT because the ASSERT macros return
    // without a value and cannot stand in a function that returns a pointer.
    template <class T> T* find(const char* name) const {
        T* w = wizard->findChild<T*>(S(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString label(const char* name) const { return find<QLabel>(name)->text(); }
    bool enabled(const char* name) const { return find<QWidget>(name)->isEnabled(); }
    void chooseCopy(const char* name) {
        auto* box = find<QComboBox>("UCopyNameBox");
        const int i = box->findText(S(name));
        ASSERT_GE(i, 0) << name;
        box->setCurrentIndex(i);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand to make the page react as to a real choice.
        Q_EMIT box->activated(i);
    }
    // Replaces the box's text by key strokes and commits it with Return. An empty text would type
    // nothing over the selection and leave the old text in place, so it cannot be used to empty a
    // box.
    void typeInto(const char* box, const QString& text) {
        QLineEdit* edit = find<QComboBox>(box)->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void start() { find<QAbstractButton>("BStart")->click(); }
    // Tells the tab by its object name, which does not depend on the order or the captions of the
    // tabs.
    QString currentTab() const {
        auto* tabs = find<QTabWidget>("PCUnPack");
        return tabs->currentWidget()->objectName();
    }

    std::unique_ptr<TWizard> wizard;
    QStringList errors;
    QStringList asked;
    // Prepared replies, used up from the front by both kinds of question.
    QList<bool> answers;
    QStringList settingsTabs;
    // What the user does in the settings window; when empty, the window is only noted as opened.
    std::function<void()> settingsDialog;
    bool dontAskAgain = false;
    QList<TRestoreRequest> requests;
};

TEST_F(RestorePage, AWindowsOnlyCopyDisablesTheProgramFilesGroup) {
    makeCopy("winonly", false);
    // The saved choice asks for Program Files, but this copy has none. The page has to clear both
    // the check box and the setting behind it.
    settings.Restore.CBUPFiles = true;
    openPage();
    EXPECT_EQ(settings.Restore.UCopyNameBox.Selected(), S("winonly"));
    // The Windows tree: checked, proposed in the folder it was made from.
    EXPECT_TRUE(find<QCheckBox>("CBUWindows")->isChecked());
    EXPECT_TRUE(enabled("UWindowsBox"));
    EXPECT_EQ(find<QComboBox>("UWindowsBox")->currentText(), RemoveSlash(windows));
    EXPECT_EQ(label("LUWFolders"), S("2"));
    // The 11 and 4 bytes make 15, too little for two decimals of a megabyte, so the label says
    // "less than". A tree that is not in the copy shows a plain 0 instead.
    EXPECT_EQ(label("LUWFiles"), S("2 (< 0.01 Mb)"));
    EXPECT_FALSE(label("LUWArhive").isEmpty());
    // The Program Files tree is not in the copy.
    EXPECT_FALSE(find<QCheckBox>("CBUPFiles")->isChecked());
    EXPECT_FALSE(settings.Restore.CBUPFiles);
    for (const char* name : {"CBUPFiles", "UPFilesBox", "BUBPFiles", "LUPFiles", "LCUPFiles"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_EQ(label("LUPFolders"), S("0"));
    EXPECT_EQ(label("LUPFiles"), S("0 (0 Mb)"));
    // No distribution: its folder is not asked for.
    EXPECT_FALSE(enabled("UCabBox"));
    EXPECT_FALSE(enabled("BUBCab"));
    EXPECT_EQ(label("LUFolders"), S("2"));
    EXPECT_FALSE(label("LUDate").isEmpty());

    // The disabled Program Files fields must not hold the start back, and the request must say
    // that this tree is left out.
    start();
    EXPECT_EQ(errors, QStringList());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].Choices.UsePFiles);
    EXPECT_EQ(requests[0].Choices.WindowsFolder, RemoveSlash(windows));
}

TEST_F(RestorePage, ReturningForTheSameCopyKeepsTheUsersChoiceOfTrees) {
    makeCopy("both");
    makeCopy("second");
    openPage();
    chooseCopy("both");
    EXPECT_EQ(label("LUPFolders"), S("2"));
    // The box was checked when the copy was chosen, so this click clears it.
    find<QCheckBox>("CBUPFiles")->click();
    EXPECT_FALSE(enabled("UPFilesBox"));
    // Going back and forward enters the page a second time. The copy is still the same one, so
    // filling the page again must not undo the cleared box.
    find<QAbstractButton>("BPrev")->click();
    find<QAbstractButton>("BNext")->click();
    EXPECT_EQ(settings.Restore.UCopyNameBox.Selected(), S("both"));
    EXPECT_FALSE(find<QCheckBox>("CBUPFiles")->isChecked());
    EXPECT_FALSE(enabled("UPFilesBox"));
    // Another copy shows its own trees.
    chooseCopy("second");
    EXPECT_TRUE(find<QCheckBox>("CBUPFiles")->isChecked());
    EXPECT_TRUE(enabled("UPFilesBox"));
}

// A copy that relies on the distribution, whose folder has moved since.
class MovedDistribution : public RestorePage {
protected:
    void SetUp() override {
        RestorePage::SetUp();
        // The line notepad.exe=1,,3 lists the file on disk 1 with a size of 3, and the file
        // written next holds the three bytes "abc", so the installed file agrees with the
        // distribution's list.
        drive.write(S("WINDOWS/inf/Layout.inf"), "[version]\r\nsignature=\"$CHICAGO$\"\r\n"
                                                 "[SourceDisksNames]\r\n"
                                                 "1=\"Windows 98 CD-ROM\",WIN98_21.CAB,0\r\n"
                                                 "[SourceDisksFiles]\r\nnotepad.exe=1,,3\r\n");
        drive.write(S("WINDOWS/notepad.exe"), "abc");
        old = drive.dos(S("OldCD"));
        drive.mkdir(S("OldCD"));
        settings.CabFolderBox.SetItems({old});
        settings.CabFolderBox.SetItemIndex(0);
        settings.Backup.CBPUseCab = true;
        makeCopy("cab", false);
        // Only the backup of this copy is to use the distribution.
        settings.Backup.CBPUseCab = false;
        // Both tests of this fixture rest on the descriptor naming the old folder, so that is
        // checked before they begin.
        EXPECT_TRUE(section(S("cab"), S("Base")).contains(S("CabFolder=") + AddSlash(old)));
    }
    QString old;
};

TEST_F(MovedDistribution, TheFolderOfTheSettingsIsProposedAndKeptInTheDescriptor) {
    const QString moved = drive.dos(S("NewCD"));
    drive.mkdir(S("NewCD"));
    // The old folder stays in the settings as the second entry. The page must propose only the
    // selected one, which is the new folder.
    settings.CabFolderBox.SetItems({moved, old});
    settings.CabFolderBox.SetItemIndex(0);
    openPage();
    EXPECT_TRUE(enabled("UCabBox"));
    EXPECT_TRUE(enabled("BUBCab"));
    EXPECT_EQ(find<QComboBox>("UCabBox")->currentText(), moved);
    EXPECT_EQ(settings.Restore.UCabBox.Items(), QStringList{moved});

    // Files already in place are left as they are.
    find<QCheckBox>("CBNoUnPackFiles")->setChecked(true);
    start();
    EXPECT_EQ(errors, QStringList());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].Choices.CabFolder, moved);
    // The run takes the page's choices and the descriptor remembers the
    // folder where the distribution is now.
    vdl::Values() = vdl::ProcessValues{};
    TBackUp restorer;
    EXPECT_TRUE(RunRestoreJob(restorer, requests[0])) << restorer.ErrorText.toStdString();
    bool restart = true;
    EXPECT_EQ(FinishRestore(restorer, restart), TJobResult::Done);
    // The search does not include the end of the line, so it holds whether or not the folder is
    // written with a closing slash.
    EXPECT_TRUE(section(S("cab"), S("Base")).contains(S("CabFolder=") + moved));
    EXPECT_EQ(drive.read(S("WINDOWS/win.ini")), QByteArray("[windows]\r\n"));
}

TEST_F(MovedDistribution, WithoutAFolderInTheSettingsTheRecordedOneIsProposed) {
    // As the command line does: the folder where the copy's distribution
    // was last found.
    settings.CabFolderBox.Clear();
    openPage();
    EXPECT_TRUE(enabled("UCabBox"));
    // The descriptor keeps the folder with a closing slash, while the page lists it without one.
    EXPECT_EQ(settings.Restore.UCabBox.Items(), QStringList{old});
    // Emptied by the user, the check asks for it.
    QLineEdit* cab = find<QComboBox>("UCabBox")->lineEdit();
    cab->selectAll();
    // Delete removes the selected text, which typeInto cannot do with an empty string.
    QTest::keyClick(cab, Qt::Key_Delete);
    start();
    EXPECT_EQ(errors, QStringList{S("Enter full path to a folder with the distribution Windows.")});
    EXPECT_EQ(currentTab(), S("TSUGeneral"));
    EXPECT_TRUE(requests.isEmpty());
}

// --- the page's check ---

struct CheckCase {
    const char* what;
    std::function<void()> prepare;
    const char* message; // its start; empty: the check passes
    const char* tab;
};

TEST_F(RestorePage, TheCheckNamesWhatIsWrongAndStartsNothing) {
    makeCopy("both");
    openPage();
    // Neither New nor Target exists yet, so both levels have to be created later in the test.
    const QString missing = drive.dos(S("New\\Target"));
    const CheckCase cases[] = {
        {"neither tree",
         [this] {
             find<QCheckBox>("CBUWindows")->setChecked(false);
             find<QCheckBox>("CBUPFiles")->setChecked(false);
         },
         "The restored folders are not given.", "TSUFolders"},
        {"a target without drive", [this] { typeInto("UWindowsBox", S("WINDOWS")); },
         "You must set full path in folder name.", "TSUFolders"},
        {"a prohibited character", [this] { typeInto("UPFilesBox", S("M:\\a<b")); },
         "The name of a folder contains the prohibited characters.", "TSUFolders"},
        {"clearing a drive's root",
         [this] {
             // Clearing removes whatever the copy does not hold. At the root of a drive that would
             // reach every other folder, and in the next case it would reach the copies
             // themselves.
             find<QCheckBox>("CBDelFiles")->setChecked(true);
             typeInto("UWindowsBox", drive.dosRoot());
         },
         "The files which are not in the copy cannot be removed from", "TSUGeneral"},
        {"clearing the folder that holds the copies",
         [this] {
             find<QCheckBox>("CBDelFiles")->setChecked(true);
             typeInto("UWindowsBox", RemoveSlash(copies));
         },
         "The files which are not in the copy cannot be removed from", "TSUGeneral"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the commentary tab, which no case expects, so the check of the current tab
        // proves that the page turned to the faulty field.
        find<QTabWidget>("PCUnPack")->setCurrentIndex(2);
        c.prepare();
        // Drops what the preparation itself may have raised; only the message of the start is
        // counted.
        errors.clear();
        start();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(S(c.message))) << errors[0].toStdString();
        EXPECT_EQ(currentTab(), S(c.tab));
        EXPECT_TRUE(requests.isEmpty());
        // Back to a page that passes.
        find<QCheckBox>("CBDelFiles")->setChecked(false);
        find<QCheckBox>("CBUWindows")->setChecked(true);
        // The trees are checked again before the folders are typed, since clearing a tree's check
        // box disables its folder box and a disabled box takes no keys.
        find<QCheckBox>("CBUPFiles")->setChecked(true);
        typeInto("UWindowsBox", RemoveSlash(windows));
        typeInto("UPFilesBox", RemoveSlash(pfiles));
    }
    // A target typed in is created when the box is left, and the start goes
    // on after the question about another folder.
    typeInto("UPFilesBox", missing);
    errors.clear();
    // One Yes, for the question about restoring into another folder.
    answers = {true};
    start();
    EXPECT_EQ(errors, QStringList());
    EXPECT_TRUE(host::FolderExists(missing));
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(RestorePage, ACopyThatChangedOrVanishedAfterItWasChosenIsNotStarted) {
    makeCopy("both");
    makeCopy("second", false);
    openPage();
    chooseCopy("both");
    const QString descriptor = drive.host(S("Copies/both.bcu"));

    // Rewritten as another copy: the page shows it anew and waits.
    ASSERT_TRUE(QFile::remove(descriptor));
    // QFile::copy does not overwrite an existing file, which is why the descriptor was removed
    // first.
    ASSERT_TRUE(QFile::copy(drive.host(S("Copies/second.bcu")), descriptor));
    start();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(S("The copy \"both\" was changed after it was chosen.")));
    EXPECT_TRUE(requests.isEmpty());
    // The page now shows what the rewritten descriptor says, a copy of Windows alone, so the user
    // sees the change before starting again.
    EXPECT_FALSE(find<QCheckBox>("CBUPFiles")->isChecked());
    EXPECT_EQ(label("LUPFolders"), S("0"));

    // Gone: the list is refilled, and no descriptor is written anew.
    ASSERT_TRUE(QFile::remove(descriptor));
    errors.clear();
    start();
    EXPECT_EQ(errors, QStringList{S("The copy \"both\" is not found in the folder of copies.")});
    EXPECT_TRUE(requests.isEmpty());
    // A start that fails on a missing copy must not leave a new descriptor behind, or the vanished
    // copy would seem to be back.
    EXPECT_FALSE(QFileInfo::exists(descriptor));
    EXPECT_EQ(settings.Restore.UCopyNameBox.Items(), QStringList{S("second")});
}

TEST_F(RestorePage, AnotherFolderOfCopiesIsFollowedAndItsCopyIsTheOneRestored) {
    makeCopy("daily");
    // Another folder of copies with a Windows-only copy of the same name.
    const QString first = values.CopiesFolder;
    // The folder of copies is switched only for the second backup and then put back, so the page
    // opens on the first folder. Both copies are called "daily"; the number of Program Files
    // folders, 2 or 0, tells them apart.
    values.CopiesFolder = drive.dos(S("Other"));
    drive.mkdir(S("Other"));
    makeCopy("daily", false);
    values.CopiesFolder = first;
    openPage();
    EXPECT_EQ(label("LUPFolders"), S("2"));
    // Changes the folder while the settings window is open, as a user would. The page has to read
    // the copy again although its name stays the same.
    settingsDialog = [this] { values.CopiesFolder = drive.dos(S("Other")); };
    find<QAbstractButton>("BSettings")->click();
    EXPECT_EQ(label("LUPFolders"), S("0"));
    start();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(AddSlash(requests[0].Values.CopiesFolder), drive.dos(S("Other\\")));
}

// --- the questions about other folders ---

struct OtherCase {
    const char* what;
    const char* windowsTarget; // below the drive; empty: the copy's own
    bool askSetting;           // QOtherFolder
    bool delFiles;
    std::vector<bool> answers;
    const char* asked; // "", "other folder" or the clearing question's start
    bool started;
};

// GoogleTest finds this function by the type of its argument and names the case by its
// description; without it, a failure would print the raw bytes of the structure.
void PrintTo(const OtherCase& c, std::ostream* os) {
    *os << c.what;
}

class OtherFolderTest : public RestorePage, public ::testing::WithParamInterface<OtherCase> {};

TEST_P(OtherFolderTest, AsksAsTheSettingsAndTheClearingSay) {
    const OtherCase& c = GetParam();
    makeCopy("daily");
    settings.QOtherFolder = c.askSetting;
    openPage();
    // An empty target stands for the copy's own folder, typed in lower case. Folder names on the
    // drive are compared without regard to case, so this must not count as another folder.
    const QString target = *c.windowsTarget ? drive.dos(S(c.windowsTarget)) : windows.toLower();
    typeInto("UWindowsBox", target);
    find<QCheckBox>("CBDelFiles")->setChecked(c.delFiles);
    // Set in every case, but it has an effect only where the plain question is asked.
    dontAskAgain = true;
    answers = QList<bool>(c.answers.begin(), c.answers.end());
    start();
    EXPECT_EQ(errors, QStringList());
    if (*c.asked) {
        // Exactly one question, also where both reasons apply: the warning about clearing takes
        // the place of the plain question.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].startsWith(S(c.asked))) << asked[0].toStdString();
    } else {
        EXPECT_EQ(asked, QStringList());
    }
    EXPECT_EQ(requests.size(), c.started ? 1 : 0);
}

// The setting silences only the plain question. With "Win" as the target and the setting off, a
// restore starts unasked, but once clearing is chosen the warning comes all the same and a No
// stops the start.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherFolderTest,
    ::testing::Values(
        OtherCase{"the copy's own folder in another case", "", true, false, {}, "", true},
        OtherCase{"the copy's own folder, clearing", "", true, true, {}, "", true},
        OtherCase{"another folder, yes", "Win", true, false, {true}, "other folder", true},
        OtherCase{"another folder, no", "Win", true, false, {false}, "other folder", false},
        OtherCase{"another folder, turned off", "Win", false, false, {}, "", true},
        OtherCase{"clearing another folder, turned off, no",
                  "Win",
                  false,
                  true,
                  {false},
                  "Attention. You restore a copy in other folder, and the files",
                  false},
        OtherCase{"clearing another folder, turned off, yes",
                  "Win",
                  false,
                  true,
                  {true},
                  "Attention. You restore a copy in other folder, and the files",
                  true},
        OtherCase{"clearing another folder, asked once",
                  "Win",
                  true,
                  true,
                  {true},
                  "Attention. You restore a copy in other folder, and the files",
                  true}));

TEST_F(RestorePage, DontAskAgainTurnsTheOtherFolderQuestionOff) {
    makeCopy("daily");
    openPage();
    typeInto("UWindowsBox", drive.dos(S("Win")));
    dontAskAgain = true;
    // Two answers are ready but only one may be used: the first start asks and turns the setting
    // off, and the second goes straight through. That gives one question and two requests.
    answers = {true, true};
    start();
    EXPECT_FALSE(settings.QOtherFolder);
    start();
    EXPECT_EQ(asked, QStringList{S("other folder")});
    EXPECT_EQ(requests.size(), 2);
}

// Every entry below the drive but the program folder (whose log is the
// program's own): path -> kind, size, time to the nanosecond and content.
QMap<QString, QString> drivePicture(const QString& root) {
    QMap<QString, QString> out;
    // Hidden and system entries are included, so that a stray file of these kinds cannot go
    // unnoticed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The extra one skips the slash after the root, which leaves a path such as
        // WINDOWS/win.ini.
        const QString relative = path.mid(root.size() + 1);
        // The slash in the second test keeps a folder whose name merely begins the same way in the
        // picture.
        if (relative == S("Vardel") || relative.startsWith(S("Vardel/")))
            continue;
        const QFileInfo info(path);
        // A folder's time changes when an entry is made or removed in it, so even a temporary file
        // that is gone again can leave a trace here. Times are compared in milliseconds.
        QString line = S("%1 %2 %3")
                           .arg(info.isDir() ? 'd' : 'f')
                           .arg(info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch());
        if (info.isFile()) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line += u' ' + QString::fromLatin1(f.readAll().toHex());
        }
        out.insert(relative, line);
    }
    return out;
}

TEST_F(RestorePage, PreviewShowsTheDryRunsReportAndWritesNothing) {
    makeCopy("daily");
    // The file grows from 11 to 25 bytes, which the report gives as a different size. The extra
    // file and the removed program add one file to delete and one missing file.
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=changed\r\n");
    drive.write(S("WINDOWS/extra.txt"), "not in the copy");
    QFile::remove(drive.host(S("Program Files/App/app.exe")));
    openPage();
    find<QCheckBox>("CBNoUnPackFiles")->setChecked(true);
    find<QCheckBox>("CBDelFiles")->setChecked(true);
    // Taken after the page is open and its boxes are set, so only what the preview does can make a
    // difference.
    const QMap<QString, QString> before = drivePicture(drive.hostRoot());

    auto* preview = find<QAbstractButton>("BUPreview");
    EXPECT_EQ(preview->accessibleName(), S("Preview what the restore would change"));
    preview->click();
    QDialog* dialog = nullptr;
    // The preview reports later, not within the click, so the wait keeps events running and looks
    // for the dialog each time, for up to two minutes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = wizard->findChild<QDialog*>(S("FPreview"));
            return dialog && dialog->isVisible();
        },
        120000));
    EXPECT_EQ(errors, QStringList());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(preview->isEnabled());
    auto* text = dialog->findChild<QPlainTextEdit*>(S("MPreview"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->accessibleName(), S("What the restore would change"));

    // The same report as a dry run of the page's request gives.
    TBackUp dry;
    // The page's own request is for a real restore; the dry run has to be switched on before it is
    // run here.
    TRestoreRequest request = wizard->restorePage()->Request();
    request.Choices.DryRun = true;
    ASSERT_TRUE(RunRestoreJob(dry, request));
    const QStringList lines = dry.Plan->lines();
    EXPECT_EQ(text->toPlainText(), lines.join(u'\n'));
    for (const char* line :
         {"  Files to write from the copy (1):", "    win.ini (different size)",
          "    App\\app.exe (missing)", "  Files to delete (1):", "    extra.txt"})
        EXPECT_TRUE(lines.contains(S(line))) << line << "\n" << lines.join(u'\n').toStdString();

    // The comparison comes after both dry runs, the page's and the test's own, so it holds for
    // both.
    EXPECT_EQ(drivePicture(drive.hostRoot()), before);
    dialog->findChild<QAbstractButton*>(S("BPClose"))->click();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(RestorePage, PreviewWithoutATreeToRestoreSaysSoAndRunsNothing) {
    makeCopy("daily");
    openPage();
    find<QCheckBox>("CBUWindows")->setChecked(false);
    find<QCheckBox>("CBUPFiles")->setChecked(false);
    find<QAbstractButton>("BUPreview")->click();
    EXPECT_EQ(errors, QStringList{S("The restored folders are not given.")});
    EXPECT_EQ(currentTab(), S("TSUFolders"));
    EXPECT_FALSE(wizard->restorePage()->previewRunning());
    // Searches the wizard directly, because the find helper would count the missing dialog as a
    // failure.
    EXPECT_EQ(wizard->findChild<QDialog*>(S("FPreview")), nullptr);
}

TEST_F(RestorePage, HelpFollowsTheTab) {
    makeCopy("daily");
    openPage();
    auto* tabs = find<QTabWidget>("PCUnPack");
    // One topic for each tab in order; the fourth tab has none and gives an empty one.
    const char* topics[] = {"UGeneral", "UFolders", "UCommentary", ""};
    for (int i = 0; i < 4; ++i) {
        tabs->setCurrentIndex(i);
        EXPECT_EQ(wizard->helpTopic(), S(topics[i])) << i;
    }
}

} // namespace

namespace {

TEST_F(RestorePage, AFolderTheCopyRecordsOnTheHostsWholeFileSystemIsNotProposed) {
    makeCopy("foreign", false);
    // The copy records a Windows folder on Z:, the host's root.
    const QString outside = S("Z:") + drive.host(S("Outside")).replace(u'/', u'\\');
    // Latin-1 maps every byte to one character and back, so the rest of the descriptor is written
    // again unchanged.
    QString text = QString::fromLatin1(drive.read(S("Copies/foreign.bcu")));
    // The line break before the key makes sure that it is found at the start of a line and not
    // inside a longer key.
    const qsizetype at = text.indexOf(S("\r\nWindowsFolder="));
    ASSERT_GE(at, 0);
    text = text.left(at) + S("\r\nWindowsFolder=") + outside +
           text.mid(text.indexOf(S("\r\n"), at + 2));
    drive.write(S("Copies/foreign.bcu"), text.toLatin1());

    openPage();
    EXPECT_EQ(settings.Restore.UCopyNameBox.Selected(), S("foreign"));
    EXPECT_TRUE(find<QCheckBox>("CBUWindows")->isChecked());
    // The tree stays chosen but its target is left blank, so the user has to name one. The start
    // must then stop at that field, without creating the recorded folder.
    EXPECT_EQ(find<QComboBox>("UWindowsBox")->currentText(), QString());
    EXPECT_FALSE(settings.Restore.UWindowsBox.Items().contains(outside, Qt::CaseInsensitive));
    start();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(currentTab(), S("TSUFolders"));
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Outside"))));

    // The target the user names is the one restored.
    typeInto("UWindowsBox", drive.dos(S("Named")));
    errors.clear();
    // The named folder is not the one the copy records, so the question about another folder comes
    // and gets a Yes.
    answers = {true};
    start();
    EXPECT_EQ(errors, QStringList());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(RemoveSlash(requests[0].Choices.WindowsFolder), drive.dos(S("Named")));
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Outside"))));
}

} // namespace

TEST_F(RestorePage, AskToEndTheProgramsOfAPrefixWhoseRegistryTheCopyInstalls) {
    // A copy of a prefix's Windows folder holds its registry.
    drive.write(S("pfx/drive_c/windows/win.ini"), "[windows]\r\n");
    drive.write(S("pfx/system.reg"), "WINE REGISTRY Version 2\n");
    drive.mkdir(S("pfx/dosdevices"));
    // Set before the backup, so the copy is made from the prefix's Windows folder and not from the
    // usual one.
    settings.Backup.PWindowsBox.SetItems({drive.dos(S("pfx\\drive_c\\windows\\"))});
    settings.Backup.PWindowsBox.SetItemIndex(0);
    makeCopy("prefix");
    openPage();
    chooseCopy("prefix");

    // No program runs: no question.
    start();
    ASSERT_EQ(requests.size(), 1);
    // The restore goes into the copy's own folder, so the question about another folder does not
    // come either and the list stays empty.
    EXPECT_TRUE(asked.isEmpty()) << asked.join(S("\n")).toStdString();
    EXPECT_FALSE(requests.back().Choices.EndWine);

    // They run: No cancels the restore, Yes has the run end them first.
    testsupport::WineServerLock server(drive.host(S("pfx")));
    answers = {false};
    start();
    // Still the one request from before the server ran: the No kept the second start from adding
    // another.
    EXPECT_EQ(requests.size(), 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(S("are running"))) << asked[0].toStdString();
    answers = {true};
    start();
    ASSERT_EQ(requests.size(), 2);
    // The Yes is not carried out by the page; it travels in the request, and the restore job acts
    // on it.
    EXPECT_TRUE(requests.back().Choices.EndWine);
}
