// A 64-bit system keeps its programs, their data and the users' settings in
// several folders of its drive's root: the Program Files tree then starts at
// the root with those folders selected, and neither a backup nor a clearing
// restore of that tree touches the Windows folder or the other folders and
// files of the root.

#include "JobsFixture.h"
#include "engine/FileUtils.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

bool exists(const testsupport::TempDrive& drive, const QString& relative) {
    return QFileInfo::exists(drive.host(relative));
}

class DriveRootTree : public JobsFixture {
protected:
    void SetUp() override {
        JobsFixture::SetUp();
        // The drive of a 64-bit system; M:\WINDOWS, M:\Copies, M:\Vardel and
        // M:\Temp are the fixture's.
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("WINDOWS/System32/config/SOFTWARE"), "regf hive");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.write(S("Program Files (x86)/Old App/old.exe"), "old");
        drive.write(S("ProgramData/App/shared.dat"), "shared");
        drive.write(S("Users/Sample/AppData/Roaming/App/settings.ini"), "[app]\r\n");
        drive.write(S("Games/chess.exe"), "chess");
        drive.write(S("pagefile.sys"), "swap");
    }

    // A backup of both trees with the Program Files tree at the drive's
    // root; `pfiles` empty: the tree's default selection.
    void backupFromRoot(const TSelection& pfilesSelection) {
        settings.Backup.PPFilesBox.SetItems({drive.dosRoot()});
        settings.Backup.PPFilesBox.SetItemIndex(0);
        settings.Backup.TVFPPFiles = pfilesSelection;
        const TBackupRequest request = PrepareBackup(settings, values);
        ASSERT_TRUE(RunBackupJob(job, request)) << job.ErrorText.toStdString();
        job.Stopped = false;
    }

    // What a clearing restore must leave, and what it must remove, after the
    // copy was made.
    void addStrays() {
        drive.write(S("WINDOWS/new.dll"), "not in the copy");
        drive.write(S("WINDOWS/System32/config/SOFTWARE.LOG1"), "not in the copy");
        drive.write(S("Games/new.sav"), "not in the copy");
        drive.write(S("New Top/file.txt"), "not in the copy");
        drive.write(S("new root file.txt"), "not in the copy");
        drive.write(S("Program Files/App/stray.txt"), "not in the copy");
        drive.write(S("Program Files (x86)/Stray App/x.exe"), "not in the copy");
        drive.write(S("Users/Sample/AppData/Roaming/App/stray.ini"), "not in the copy");
    }
};

TEST_F(DriveRootTree, AFirstStartOnA64BitSystemCoversItsFoldersFromTheRoot) {
    struct Case {
        const char* what;
        bool x86;            // the drive holds Program Files (x86)
        QString root;        // the Program Files tree's folder
        QStringList folders; // the folders selected whole, lower case; none: the whole tree
    };
    const Case cases[] = {
        {"64-bit",
         true,
         drive.dosRoot(),
         {S("program files"), S("program files (x86)"), S("programdata"), S("users")}},
        {"32-bit as before", false, RemoveSlash(pfiles), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.x86)
            drive.mkdir(S("Program Files (x86)"));
        else
            QDir(drive.host(S("Program Files (x86)"))).removeRecursively();
        TWizardSettings fresh;
        ResetBackupPage(fresh, values);
        EXPECT_EQ(fresh.Backup.PPFilesBox.Selected(), c.root);
        const TSelection& tree = fresh.Backup.TVFPPFiles;
        QStringList whole;
        for (const TSelFolder& f : tree.SelFolders) {
            if (!f.Path.isEmpty() && f.State == 1)
                whole << f.Path;
        }
        whole.sort();
        EXPECT_EQ(whole, c.folders);
        // The root itself is only partly selected: nothing new comes in.
        if (!c.folders.isEmpty()) {
            EXPECT_EQ(tree.SelFolders.front().State, 2);
        } else {
            EXPECT_TRUE(tree.empty());
        }
    }
}

TEST_F(DriveRootTree, AProfileWithoutMarksCollectsTheUsualFoldersOnly) {
    backupFromRoot(TSelection());
    std::set<QString> included;
    std::set<QString> excluded;
    for (int i = job.StartProgramFilesFolder; i < job.FolderCount(); ++i) {
        const TWindowsFolder& f = job.Folders[static_cast<std::size_t>(i)];
        if (f.Name.contains(QLatin1Char('\\')) || f.Name.isEmpty())
            continue;
        (f.Included == TIncluded::Excluded ? excluded : included).insert(f.Name);
    }
    EXPECT_EQ(included, (std::set<QString>{S("Program Files"), S("Program Files (x86)"),
                                           S("ProgramData"), S("Users")}));
    EXPECT_TRUE(excluded.count(S("WINDOWS")));
    EXPECT_TRUE(excluded.count(S("Games")));
    const std::set<QString> archived = archiveFiles(job.ArchiveNamePFiles);
    EXPECT_TRUE(archived.count(S("Users/Sample/AppData/Roaming/App/settings.ini")));
    EXPECT_FALSE(archived.count(S("pagefile.sys")));
    EXPECT_FALSE(archived.count(S("Games/chess.exe")));
}

TEST_F(DriveRootTree, TheWindowsFolderNeverGoesThroughTheProgramFilesTree) {
    // Whatever the marks say: the whole drive, or the Windows folder itself.
    TSelection wholeDrive;
    wholeDrive.SelFolders = {{QString(), 1}};
    TSelection windowsMarked;
    windowsMarked.SelFolders = {{QString(), 2}, {S("windows"), 1}, {S("program files"), 1}};
    for (const TSelection& selection : {wholeDrive, windowsMarked}) {
        SCOPED_TRACE(selection.SelFolders.size());
        backupFromRoot(selection);
        for (int i = job.StartProgramFilesFolder; i < job.FolderCount(); ++i) {
            const TWindowsFolder& f = job.Folders[static_cast<std::size_t>(i)];
            if (host::SameText(f.Name.section(QLatin1Char('\\'), 0, 0), S("WINDOWS"))) {
                EXPECT_EQ(f.Included, TIncluded::Excluded) << f.Name.toStdString();
            }
        }
        for (const QString& path : archiveFiles(job.ArchiveNamePFiles)) {
            EXPECT_FALSE(path.startsWith(S("WINDOWS/"), Qt::CaseInsensitive)) << path.toStdString();
        }
        EXPECT_TRUE(archiveFiles(job.ArchiveNameWindows).count(S("System32/config/SOFTWARE")));
    }
}

TEST_F(DriveRootTree, ClearingFromTheRootRemovesOnlyWhatTheSelectedFoldersDoNotHold) {
    TSelection windowsMarked;
    windowsMarked.SelFolders = {{QString(), 2},
                                {S("windows"), 1},
                                {S("program files"), 1},
                                {S("program files (x86)"), 1},
                                {S("users"), 1}};
    struct Case {
        const char* what;
        TSelection selection; // empty: the default
        bool windowsToo;      // the Windows tree is restored (and cleared) as well
        // The copy lists the Windows folder in the Program Files tree as a
        // folder selected whole, as a copy of another program might.
        bool windowsListedWhole;
    };
    const Case cases[] = {
        {"default selection, Program Files tree only", TSelection(), false, false},
        {"default selection, both trees", TSelection(), true, false},
        {"the Windows folder marked in the Program Files tree", windowsMarked, false, false},
        {"a copy that lists the Windows folder whole", TSelection(), false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString copy = S("root%1").arg(++n);
        settings.Backup.PCopyNameBox.SetText(copy);
        backupFromRoot(c.selection);
        if (c.windowsListedWhole) {
            const QString file = S("Copies/") + copy + S(".bcu");
            QString text = QString::fromUtf8(drive.read(file));
            const qsizetype marked = text.size();
            text.replace(QRegularExpression(S("\r\nWINDOWS=(\\d+),0,")), S("\r\nWINDOWS=\\1,1,"));
            ASSERT_EQ(text.size(), marked);
            ASSERT_NE(text, QString::fromUtf8(drive.read(file)));
            drive.write(file, text.toUtf8());
        }
        addStrays();
        TRestoreChoices choices;
        choices.WindowsFolder = windows;
        choices.PFilesFolder = drive.dosRoot();
        choices.UseWindows = c.windowsToo;
        choices.DelFiles = true;
        TBackUp restorer;
        ASSERT_TRUE(RunRestoreJob(restorer, PrepareRestore(values, copy, choices)))
            << restorer.ErrorText.toStdString();

        // The Windows folder is cleared only by its own tree.
        EXPECT_EQ(exists(drive, S("WINDOWS/new.dll")), !c.windowsToo);
        EXPECT_EQ(exists(drive, S("WINDOWS/System32/config/SOFTWARE.LOG1")), !c.windowsToo);
        EXPECT_TRUE(exists(drive, S("WINDOWS/win.ini")));
        EXPECT_TRUE(exists(drive, S("WINDOWS/System32/config/SOFTWARE")));
        // What was not selected stays: other folders, new ones, the root's files.
        EXPECT_TRUE(exists(drive, S("Games/new.sav")));
        EXPECT_TRUE(exists(drive, S("Games/chess.exe")));
        EXPECT_TRUE(exists(drive, S("New Top/file.txt")));
        EXPECT_TRUE(exists(drive, S("new root file.txt")));
        EXPECT_TRUE(exists(drive, S("pagefile.sys")));
        EXPECT_TRUE(exists(drive, S("Copies/") + copy + S(".bcu")));
        // The selected folders are cleared.
        EXPECT_FALSE(exists(drive, S("Program Files/App/stray.txt")));
        EXPECT_FALSE(exists(drive, S("Program Files (x86)/Stray App")));
        EXPECT_FALSE(exists(drive, S("Users/Sample/AppData/Roaming/App/stray.ini")));
        EXPECT_TRUE(exists(drive, S("Users/Sample/AppData/Roaming/App/settings.ini")));
        EXPECT_TRUE(exists(drive, S("ProgramData/App/shared.dat")));
        // Left for the next case.
        QFile::remove(drive.host(S("WINDOWS/new.dll")));
        QFile::remove(drive.host(S("WINDOWS/System32/config/SOFTWARE.LOG1")));
        QFile::remove(drive.host(S("Games/new.sav")));
        QDir(drive.host(S("New Top"))).removeRecursively();
        QFile::remove(drive.host(S("new root file.txt")));
    }
}

TEST_F(DriveRootTree, ClearingARootIsRefusedWhereItWouldWalkWhatIsNotTheCopys) {
    TSelection wholeDrive;
    wholeDrive.SelFolders = {{QString(), 1}};
    TSelection withProgram;
    withProgram.SelFolders = {{QString(), 2}, {S("program files"), 1}, {S("vardel"), 1}};
    struct Case {
        const char* what;
        TSelection selection;
        const char* why; // the end of the refusal; empty: none
    };
    const Case cases[] = {
        {"the usual folders", TSelection(), ""},
        {"the whole drive", wholeDrive, "it is the root of a drive."},
        {"a selected folder holds the program", withProgram, "it holds the folder of the program."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString copy = S("refusal%1").arg(++n);
        settings.Backup.PCopyNameBox.SetText(copy);
        backupFromRoot(c.selection);
        TRestoreChoices choices;
        choices.WindowsFolder = windows;
        choices.PFilesFolder = drive.dosRoot();
        choices.UseWindows = false;
        choices.DelFiles = true;
        TBackUp restorer;
        restorer.Values = values;
        restorer.ReadDescriptor(copy);
        const QString refusal = ClearingRefusal(values, restorer, choices);
        if (*c.why == 0) {
            EXPECT_EQ(refusal, QString());
        } else {
            EXPECT_TRUE(refusal.endsWith(S(c.why))) << refusal.toStdString();
        }
    }
}

} // namespace
