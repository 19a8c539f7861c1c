// The registry of a Wine prefix through the jobs: a backup of the prefix's
// Windows folder holds it in WineRegistry, a restore installs it into the
// prefix's root, never while a wineserver of the prefix runs.

#include "engine/WineRegistry.h"
#include "platform/WinePrefix.h"
#include "support/WineServerLock.h"
#include "wizard/JobsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <set>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

const QByteArray kSystem = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                           "[Software\\\\Vardel] 1700000000\n\"Key\"=\"in the copy\"\n";
const QByteArray kUser = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1\n";

// The Windows folder of a prefix laid out as Wine lays it out, on M:.
class WineRegistryJobs : public JobsFixture {
protected:
    void SetUp() override {
        JobsFixture::SetUp();
        prefix = drive.host(q("pfx"));
        drive.write(q("pfx/drive_c/windows/win.ini"), "[windows]\r\n");
        drive.write(q("pfx/drive_c/windows/system32/app.dll"), QByteArray(3000, 'a'));
        drive.mkdir(q("pfx/dosdevices"));
        drive.write(q("pfx/system.reg"), kSystem);
        drive.write(q("pfx/user.reg"), kUser);
        prefixWindows = drive.dos(q("pfx\\drive_c\\windows\\"));
        settings.Backup.PWindowsBox.SetItems({prefixWindows});
        settings.Backup.PWindowsBox.SetItemIndex(0);
        values.WinDir = prefixWindows;
        drive.write(q("Program Files/App/app.exe"), "app");
    }

    // A backup from the page; the job tells how it went.
    std::unique_ptr<TBackUp> backupNow() {
        settings.Backup.PCopyNameBox.SetText(q("copy%1").arg(++backups_));
        auto made = std::make_unique<TBackUp>();
        const TBackupRequest request = PrepareBackup(settings, values);
        RunBackupJob(*made, request);
        FinishBackup(*made, request, settings, values);
        return made;
    }

    bool restore(TBackUp& run, const QString& copy, bool endWine = false) {
        TRestoreChoices choices;
        choices.WindowsFolder = prefixWindows;
        choices.PFilesFolder = pfiles;
        choices.EndWine = endWine;
        run.Values = values;
        return RunRestoreJob(run, PrepareRestore(values, copy + q(".bcu"), choices));
    }

    QString onlyCopy() const {
        const QStringList names = QDir(drive.host(q("Copies"))).entryList({q("*.bcu")});
        return names.size() == 1 ? names.first().chopped(4) : QString();
    }

    QString prefix;
    QString prefixWindows;

private:
    int backups_ = 0;
};

} // namespace

TEST_F(WineRegistryJobs, TheCopyHoldsTheRegistryAndItsRestoreInstallsIt) {
    const auto made = backupNow();
    ASSERT_FALSE(made->Stopped) << made->ErrorText.toStdString();
    EXPECT_TRUE(made->Problems.empty());
    const QString copy = onlyCopy();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(descriptorText(copy).contains(q("WineRegistry")))
        << descriptorText(copy).toStdString();
    EXPECT_EQ(drive.read(q("pfx/drive_c/windows/WineRegistry/system.reg")), kSystem);

    // The registry changes and a file goes; the restore brings both back.
    drive.write(q("pfx/system.reg"), "WINE REGISTRY Version 2\n;; changed since\n");
    QFile::remove(drive.host(q("pfx/drive_c/windows/system32/app.dll")));
    TBackUp run;
    ASSERT_TRUE(restore(run, copy)) << run.ErrorText.toStdString();
    EXPECT_TRUE(run.Problems.empty()) << run.ProblemLines().join(q("\n")).toStdString();
    EXPECT_EQ(drive.read(q("pfx/system.reg")), kSystem);
    EXPECT_EQ(drive.read(q("pfx/user.reg")), kUser);
    EXPECT_EQ(drive.read(q("pfx/drive_c/windows/system32/app.dll")), QByteArray(3000, 'a'));
    EXPECT_TRUE(run.Notes.join(q("\n")).contains(q("was installed")))
        << run.Notes.join(q("\n")).toStdString();

    // A restore into a folder of no prefix places the snapshot and says why
    // it installed nothing.
    TBackUp elsewhere;
    TRestoreChoices choices;
    choices.WindowsFolder = drive.dos(q("Elsewhere\\"));
    choices.UsePFiles = false;
    elsewhere.Values = values;
    ASSERT_TRUE(RunRestoreJob(elsewhere, PrepareRestore(values, copy + q(".bcu"), choices)));
    EXPECT_EQ(drive.read(q("Elsewhere/WineRegistry/system.reg")), kSystem);
    EXPECT_TRUE(elsewhere.Notes.join(q("\n")).contains(q("Windows folder of no Wine prefix")));
}

TEST_F(WineRegistryJobs, ARunningServerRefusesTheRestoreOrIsEndedFirst) {
    ASSERT_FALSE(backupNow()->Stopped);
    const QString copy = onlyCopy();
    const QByteArray changed = "WINE REGISTRY Version 2\n;; changed since\n";
    drive.write(q("pfx/system.reg"), changed);
    QFile::remove(drive.host(q("pfx/drive_c/windows/system32/app.dll")));
    testsupport::WineServerLock server(prefix);
    testsupport::StandInPath path;

    // Refused before anything is written.
    TBackUp refused;
    EXPECT_FALSE(restore(refused, copy));
    EXPECT_TRUE(refused.ErrorText.contains(q("are running"))) << refused.ErrorText.toStdString();
    EXPECT_FALSE(QFile::exists(drive.host(q("pfx/drive_c/windows/system32/app.dll"))));
    EXPECT_EQ(drive.read(q("pfx/system.reg")), changed);

    // A wineserver that cannot be ended: stopped, nothing written.
    path.addScript(q("wineserver"), "#!/bin/sh\nexit 0\n");
    TBackUp stuck;
    EXPECT_FALSE(restore(stuck, copy, true));
    EXPECT_TRUE(stuck.ErrorText.contains(q("could not be ended"))) << stuck.ErrorText.toStdString();
    EXPECT_FALSE(QFile::exists(drive.host(q("pfx/drive_c/windows/system32/app.dll"))));
    EXPECT_EQ(drive.read(q("pfx/system.reg")), changed);

    // One that ends: the restore goes on and installs the registry.
    path.addScript(q("wineserver"), "#!/bin/sh\n[ \"$1\" = -k ] && kill -9 " +
                                        QByteArray::number(server.pid()) + "\nexit 0\n");
    TBackUp ended;
    ASSERT_TRUE(restore(ended, copy, true)) << ended.ErrorText.toStdString();
    EXPECT_FALSE(host::WineServerRuns(prefix));
    EXPECT_EQ(drive.read(q("pfx/system.reg")), kSystem);
    EXPECT_TRUE(QFile::exists(drive.host(q("pfx/drive_c/windows/system32/app.dll"))));
}

TEST_F(WineRegistryJobs, AServerStartedDuringTheRestoreLeavesTheRegistryUninstalled) {
    ASSERT_FALSE(backupNow()->Stopped);
    const QString copy = onlyCopy();
    TBackUp run;
    TRestoreChoices choices;
    choices.WindowsFolder = prefixWindows;
    choices.UsePFiles = false;
    choices.DryRun = true;
    run.Values = values;
    ASSERT_TRUE(RunRestoreJob(run, PrepareRestore(values, copy + q(".bcu"), choices)));
    const TWineRegistryRestore registry = WineRegistryOfRestore(run, prefixWindows);
    ASSERT_TRUE(registry.installs());
    EXPECT_EQ(registry.names(), (QStringList{q("system.reg"), q("user.reg")}));

    // The files are in place (the dry run left the disk as it is), then a
    // server starts before the installation.
    for (TWindowsFile& f : run.Files)
        f.Kind = TFileKind::NotCopied;
    drive.write(q("pfx/system.reg"), "WINE REGISTRY Version 2\n;; the server's\n");
    testsupport::WineServerLock server(prefix);
    InstallWineRegistry(run, registry);
    ASSERT_EQ(run.Problems.size(), 2u);
    EXPECT_TRUE(run.Problems[0].Text.contains(q("started during the restore")))
        << run.Problems[0].Text.toStdString();
    EXPECT_EQ(drive.read(q("pfx/system.reg")), "WINE REGISTRY Version 2\n;; the server's\n");
}

TEST_F(WineRegistryJobs, BackupNotesAndProblemsOfThePrefixRegistry) {
    // Programs of the prefix run: the registry is as Wine last saved it.
    {
        testsupport::WineServerLock server(prefix);
        const auto made = backupNow();
        ASSERT_FALSE(made->Stopped);
        EXPECT_TRUE(made->Notes.join(q("\n")).contains(q("up to half a minute old")))
            << made->Notes.join(q("\n")).toStdString();
    }
    // A registry file that cannot be read is a problem; the rest is copied.
    QFile::remove(drive.host(q("pfx/user.reg")));
    QFile::link(drive.host(q("pfx/system.reg")), drive.host(q("pfx/user.reg")));
    drive.write(q("pfx/drive_c/windows/new.ini"), "new");
    const auto linked = backupNow();
    ASSERT_FALSE(linked->Stopped);
    ASSERT_EQ(linked->Problems.size(), 1u);
    EXPECT_EQ(linked->Problems[0].Path, prefix + q("/user.reg"));
    EXPECT_FALSE(linked->ArchiveNameWindows.isEmpty());
    // No registry at all: a note, no snapshot made.
    QFile::remove(drive.host(q("pfx/user.reg")));
    QFile::remove(drive.host(q("pfx/system.reg")));
    QDir(drive.host(q("pfx/drive_c/windows/WineRegistry"))).removeRecursively();
    const auto none = backupNow();
    ASSERT_FALSE(none->Stopped);
    EXPECT_TRUE(none->Problems.empty());
    EXPECT_TRUE(none->Notes.join(q("\n")).contains(q("has no registry files")));
    EXPECT_FALSE(QFileInfo::exists(drive.host(q("pfx/drive_c/windows/WineRegistry"))));
}

TEST_F(WineRegistryJobs, AnUnchangedRegistryStaysInTheBaseCopyAndComesBackFromIt) {
    ASSERT_FALSE(backupNow()->Stopped);
    settings.Backup.CBPBaseCopy = true;
    settings.Backup.PBaseCopyBox.SetItems({q("copy1")});
    settings.Backup.PBaseCopyBox.SetItemIndex(0);
    drive.write(q("pfx/drive_c/windows/new.ini"), "changed since the base copy");
    const auto second = backupNow();
    ASSERT_FALSE(second->Stopped) << second->ErrorText.toStdString();
    ASSERT_FALSE(second->ArchiveNameWindows.isEmpty());
    const std::set<QString> archived = archiveFiles(second->ArchiveNameWindows);
    EXPECT_EQ(archived, std::set<QString>{q("new.ini")});

    drive.write(q("pfx/system.reg"), "WINE REGISTRY Version 2\n;; changed since\n");
    TBackUp run;
    ASSERT_TRUE(restore(run, q("copy2"))) << run.ErrorText.toStdString();
    EXPECT_TRUE(run.Problems.empty()) << run.ProblemLines().join(q("\n")).toStdString();
    EXPECT_EQ(drive.read(q("pfx/system.reg")), kSystem);
}
