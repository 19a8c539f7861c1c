// Removing the files that are not in the copy: where a restore may clear its
// trees, and that a refused clearing writes nothing at all.

#include "JobsFixture.h"
#include "platform/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every file and folder below a host folder, relative, sorted.
QStringList treeOf(const QString& hostFolder) {
    QStringList entries;
    QDirIterator it(hostFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(hostFolder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

class Clearing : public JobsFixture {
protected:
    void SetUp() override {
        JobsFixture::SetUp();
        // The copies lie in a folder of their own, so a target can hold them
        // without being the drive's root.
        values.CopiesFolder = drive.dos(S("Outer\\Copies"));
        drive.mkdir(S("Outer/Copies"));
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("Program Files/App/app.exe"), "app");
        settings.Backup.PCopyNameBox.SetText(S("daily"));
        const TBackupRequest backup = PrepareBackup(settings, values);
        ASSERT_TRUE(RunBackupJob(job, backup)) << job.ErrorText.toStdString();
        job.Stopped = false;
    }

    TRestoreChoices clearInto(const QString& windowsTarget) const {
        TRestoreChoices choices;
        choices.WindowsFolder = windowsTarget;
        choices.PFilesFolder = pfiles;
        choices.UsePFiles = false;
        choices.DelFiles = true;
        return choices;
    }
};

TEST_F(Clearing, IsRefusedWhereItWouldRemoveWhatIsNotTheCopys) {
    drive.mkdir(S("Prog/Vardel"));
    drive.mkdir(S("Scratch/Temp"));
    struct Case {
        const char* what;
        QString target;  // the Windows tree's target
        const char* why; // the end of the refusal
        bool pfilesSide = false;
    };
    const Case cases[] = {
        {"the drive's root", drive.dosRoot(), "it is the root of a drive."},
        {"the drive's root without backslash", drive.dosRoot().left(2),
         "it is the root of a drive."},
        {"the drive's root through ..", drive.dos(S("WINDOWS\\..")), "it is the root of a drive."},
        {"a folder above the copies", drive.dos(S("Outer")),
         "it holds the folder of backup copies."},
        {"the folder of copies itself", drive.dos(S("Outer\\copies")),
         "it holds the folder of backup copies."},
        {"a folder above the program", drive.dos(S("Prog")), "it holds the folder of the program."},
        {"a folder above the temporary folder", drive.dos(S("Scratch")),
         "it holds the temporary folder."},
        {"the Program Files side alike", drive.dos(S("Outer")),
         "it holds the folder of backup copies.", true},
    };
    host::SetProgramFolder(drive.dos(S("Prog\\Vardel")));
    qputenv("TMPDIR", QFile::encodeName(drive.host(S("Scratch/Temp"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive.write(S("Outer/keep.txt"), "mine");
        QFile::remove(drive.host(S("Prog/Vardel/vdl.log")));
        const QStringList before = treeOf(drive.hostRoot());
        TRestoreChoices choices = clearInto(c.pfilesSide ? windows : c.target);
        if (c.pfilesSide) {
            choices.UsePFiles = true;
            choices.PFilesFolder = c.target;
        }
        TBackUp restorer;
        const TRestoreRequest request = PrepareRestore(values, S("daily"), choices);
        EXPECT_FALSE(RunRestoreJob(restorer, request));
        bool restart = true;
        EXPECT_EQ(FinishRestore(restorer, restart), TJobResult::Stopped);
        EXPECT_FALSE(restart);
        EXPECT_TRUE(restorer.ErrorText.endsWith(S(c.why))) << restorer.ErrorText.toStdString();
        EXPECT_TRUE(restorer.ErrorText.contains(c.target)) << restorer.ErrorText.toStdString();
        // Nothing was written, unpacked or removed anywhere but the log.
        QStringList after = treeOf(drive.hostRoot());
        after.removeAll(S("Prog/Vardel/vdl.log"));
        EXPECT_EQ(after, before);
    }
}

TEST_F(Clearing, RunsInAnOrdinaryFolderAndOnlyWithTheOption) {
    // A folder beside the copies is no reason to refuse.
    drive.mkdir(S("Outer/Target"));
    drive.write(S("Outer/Target/stray.txt"), "not in the copy");
    TBackUp restorer;
    TRestoreChoices choices = clearInto(drive.dos(S("Outer\\Target")));
    EXPECT_TRUE(RunRestoreJob(restorer, PrepareRestore(values, S("daily"), choices)))
        << restorer.ErrorText.toStdString();
    EXPECT_EQ(drive.read(S("Outer/Target/win.ini")), QByteArray("[windows]\r\n"));
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Outer/Target/stray.txt"))));

    // Without clearing, a root or the folder of copies is not refused for
    // it (the restore itself only writes the copy's files there).
    choices.DelFiles = false;
    choices.WindowsFolder = drive.dosRoot();
    EXPECT_EQ(ClearingRefusal(values, restorer, choices), QString());
    // A tree that is not restored is not cleared either.
    choices.DelFiles = true;
    choices.UseWindows = false;
    EXPECT_EQ(ClearingRefusal(values, restorer, choices), QString());
}

} // namespace
