/*
 * Checks the steps of the uninstaller without its windows: planning from the manifest and the
 * settings on disk, removing what the plan allows, and clearing the scheduled task. Each test of
 * the fixture starts from a finished installation, changes files, settings or the manifest, and
 * only then makes a plan, since the plan reflects the disk at that moment. RemoveInstallation()
 * then acts on the plan and reports what it removed and what it kept. Two tables of cases cover
 * folders that must be refused, and the manifest's text format has a round trip of its own.
 */
#include "SetupFixture.h"
#include "platform/Drives.h"
#include "settings/Schedule.h"
#include "setup/InstallSteps.h"
#include "setup/UninstallSteps.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>

using namespace setup;
using setuptest::SetupHome;

namespace {

class Uninstall : public SetupHome {
protected:
    // When this fails fatally, Google Test skips the test body, so no test runs against a
    // half-made installation.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(install()); }

    // Reads the manifest from disk, so it has to be called before the removal, which takes the
    // whole folder. The null argument means that no error text is wanted.
    QStringList listed() const {
        TManifest manifest;
        EXPECT_TRUE(manifest.Load(installFolder(), nullptr));
        QStringList paths;
        for (const TManifestEntry& e : manifest.Entries)
            paths << e.Path;
        return paths;
    }
    // Makes a new plan on each call. Tests call it again after every change, because an older plan
    // knows nothing of profiles or settings written later.
    TUninstallPlan plan() const { return PlanUninstall(installFolder(), paths); }
    // The settings name `folder` as the folder of copies.
    void copiesIn(const QString& folder) const {
        // Replaces the whole settings file. The folder is written in its DOS form and in quotes,
        // the way the program's settings name it.
        write(installFolder() + QStringLiteral("/vdl.ini"),
              "[Options]\n[FoldersCopy]\n\"" + host::DosPath(folder).toUtf8() + "\"\n");
    }
};

TEST_F(Uninstall, RemovesEverythingTheManifestListsAndTheEmptyFolder) {
    const QStringList written = listed();
    const TUninstallPlan p = plan();
    // An empty Problem is the go-ahead; with any text in it the removal below would do nothing.
    ASSERT_EQ(p.Problem, QString());
    EXPECT_FALSE(p.HasProfiles);
    EXPECT_EQ(p.CopiesFolder, QString());
    const TUninstallReport report = RemoveInstallation(p);
    for (const QString& path : written)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // Goes because no file outside the manifest was left in it; the next test shows the opposite.
    EXPECT_FALSE(QFileInfo::exists(installFolder()));
    EXPECT_EQ(report.Kept, QStringList());
    // The folders the installation only wrote into stay.
    EXPECT_TRUE(QFileInfo(home() + QStringLiteral("/.local/bin")).isDir());
    EXPECT_TRUE(QFileInfo(paths.Applications).isDir());
}

TEST_F(Uninstall, ProfilesGoOnlyWhenAskedAndKeepTheFolderOtherwise) {
    write(installFolder() + QStringLiteral("/Profiles/Daily.ini"), "[Profile]\n");
    write(installFolder() + QStringLiteral("/Profiles/WEEKLY.INI"), "[Profile]\n");
    write(installFolder() + QStringLiteral("/vdl.log"), "a line\n");
    TUninstallPlan p = plan();
    EXPECT_TRUE(p.HasProfiles);
    // Nobody called DeleteProfileFiles() for this plan, so the profiles stay even though
    // HasProfiles is set. The log stays as well.
    TUninstallReport report = RemoveInstallation(p);
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl")));
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/Profiles/Daily.ini")));
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl.log")));
    // Only the folder is reported, not the files that kept it from being removed.
    EXPECT_EQ(report.Kept, QStringList{installFolder()});

    // Deleting the profiles takes every "*.ini" of them, in any case, and
    // their folder; what the user put elsewhere stays.
    ASSERT_NO_FATAL_FAILURE(install());
    write(installFolder() + QStringLiteral("/Profiles/WEEKLY.INI"), "[Profile]\n");
    p = plan();
    // A separate step that has to come first: RemoveInstallation() does not delete profiles by
    // itself, and profiles still present would hold their folder.
    DeleteProfileFiles(p.Folder);
    report = RemoveInstallation(p);
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/Profiles")));
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl.log")));
}

TEST_F(Uninstall, TheFolderOfCopiesIsNeverRemoved) {
    // Copies inside the program's folder.
    const QString copies = installFolder() + QStringLiteral("/copies");
    write(copies + QStringLiteral("/Monday.bcu"), "[Main]\n");
    copiesIn(copies);
    TUninstallPlan p = plan();
    // The plan keeps the folder of copies in two forms: CopiesFolder is the DOS path,
    // CopiesHostFolder, used further down, the host path.
    EXPECT_EQ(p.CopiesFolder, host::DosPath(copies));
    RemoveInstallation(p);
    EXPECT_TRUE(QFileInfo::exists(copies + QStringLiteral("/Monday.bcu")));
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl")));

    // Even an empty folder of copies that the manifest lists stays, and so
    // does the folder that holds it.
    ASSERT_NO_FATAL_FAILURE(install());
    // Empties the folder, so that only the rule about copies protects it. A folder with a file in
    // it would survive simply because it cannot be removed as an empty one.
    QFile::remove(copies + QStringLiteral("/Monday.bcu"));
    copiesIn(copies);
    TManifest manifest;
    ASSERT_TRUE(manifest.Load(installFolder(), nullptr));
    // Puts the folder among the entries to remove, which is the strongest case against it. It must
    // be saved before plan() reads the manifest again.
    manifest.Add(TEntryKind::Dir, copies);
    ASSERT_TRUE(manifest.Save(nullptr));
    p = plan();
    const TUninstallReport report = RemoveInstallation(p);
    EXPECT_TRUE(QFileInfo(copies).isDir());
    EXPECT_TRUE(report.Kept.contains(copies));
    EXPECT_TRUE(report.Kept.contains(installFolder()));

    // The copies in the program's folder itself.
    ASSERT_NO_FATAL_FAILURE(install());
    // Clears the leftovers, so that the program's folder would be empty after the removal and
    // stays for one reason alone: the settings name it.
    QDir(copies).removeRecursively();
    copiesIn(installFolder());
    p = plan();
    EXPECT_EQ(p.CopiesHostFolder, installFolder());
    RemoveInstallation(p);
    // The listed files go even though they lie in the folder of copies; the protection covers the
    // folder, not the program in it.
    EXPECT_FALSE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl")));
    EXPECT_TRUE(QFileInfo(installFolder()).isDir());
}

TEST_F(Uninstall, ChangedEntriesAreKept) {
    // The user put a program of their own where the link was.
    const QString link = home() + QStringLiteral("/.local/bin/vdlcli");
    // The link has to go first. Opening it for writing would follow it and overwrite the installed
    // vdlcli instead of leaving a plain file here.
    QFile::remove(link);
    write(link, "mine");
    // And a folder where a file was.
    const QString topic = installFolder() + QStringLiteral("/help/start.html");
    // Makes room for a folder of the same name, which the next write creates as the parent of
    // "inside".
    QFile::remove(topic);
    write(topic + QStringLiteral("/inside"), "x");
    const TUninstallReport report = RemoveInstallation(plan());
    EXPECT_EQ(read(link), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo::exists(topic + QStringLiteral("/inside")));
    // An entry is removed only while it is still of the kind the manifest recorded: here a link
    // has become a file, and a file has become a folder.
    EXPECT_TRUE(report.Kept.contains(link));
    EXPECT_TRUE(report.Kept.contains(topic));
    // The other link was not touched, so it goes: one changed entry does not stop the rest of the
    // removal.
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.local/bin/vdl")));
}

TEST_F(Uninstall, AFolderWithoutItsOwnManifestIsRefused) {
    const QString bashrc = home() + QStringLiteral("/.bashrc");
    write(bashrc, "keep");
    const QString other = root() + QStringLiteral("/other");
    QDir().mkpath(other);
    struct Case {
        const char* what;
        QString folder;
        QByteArray manifest; // empty: none
        const char* problem;
    };
    // A valid start for `other`, with the right header and its own folder, so that in each case
    // using it the line added after it is the only reason to refuse.
    const QByteArray head = "Vardel manifest 1\nfolder\t" + QFile::encodeName(other) + "\n";
    // Two refusals are told apart. A manifest that is absent or cannot be read as one gives "No
    // installation", as with a relative path, a ".." or an unknown kind. One that reads well but
    // names another folder, or entries the installation may not own, gives "The manifest in".
    const Case cases[] = {
        {"a build tree", dist(), {}, "No installation of Vardel is recorded in"},
        {"another installation's manifest", other,
         "Vardel manifest 1\nfolder\t" + QFile::encodeName(installFolder()) + "\n",
         "The manifest in"},
        {"an unknown header", other, "Other manifest\nfolder\t/x\n", "No installation"},
        {"a relative path", other, head + "file\trelative/vdl\n", "No installation"},
        {"a path that climbs", other, head + "file\t" + QFile::encodeName(other) + "/../x\n",
         "No installation"},
        {"an unknown kind", other, head + "tree\t" + QFile::encodeName(other) + "/x\n",
         "No installation"},
        {"no folder line", other, "Vardel manifest 1\nfile\t/x/y\n", "No installation"},
        {"a file outside", other, head + "file\t" + QFile::encodeName(bashrc) + "\n",
         "The manifest in"},
        {"a folder outside", other, head + "dir\t" + QFile::encodeName(home()) + "\n",
         "The manifest in"},
        {"the link folder itself", other,
         head + "link\t" + QFile::encodeName(paths.BinFolder) + "\n", "The manifest in"},
    };
    for (const Case& c : cases) {
        // Takes away the manifest of the case before, so each case is judged by its own text.
        QFile::remove(TManifest::FileOf(other));
        if (!c.manifest.isEmpty())
            write(TManifest::FileOf(other), c.manifest);
        const TUninstallPlan p = PlanUninstall(c.folder, paths);
        EXPECT_TRUE(p.Problem.startsWith(QLatin1String(c.problem)))
            << c.what << ": " << p.Problem.toStdString();
        // The refused plan is carried out on purpose: RemoveInstallation() must remove nothing
        // when the plan has a problem, even if a caller did not look at it.
        EXPECT_EQ(RemoveInstallation(p).Removed, QStringList()) << c.what;
    }
    // These are the files that the refused manifests or folders would have put at risk.
    EXPECT_EQ(read(bashrc), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo::exists(dist() + QStringLiteral("/vdl")));
    EXPECT_TRUE(QFileInfo::exists(installFolder() + QStringLiteral("/vdl")));
}

TEST_F(Uninstall, TheScheduledTaskGoesWithItsCrontabLinesAutostartEntryAndRecord) {
    const QString program = installFolder() + QStringLiteral("/vdl");
    const QString autostart = TTaskScheduler::AutostartFile(kOwnTaskName);
    // The two intervals are stored in different places: the daily task as crontab lines, the one
    // at logon as an autostart file. Both have to be cleaned up.
    for (const int interval : {int(tiDaily), int(tiAtLogon)}) {
        TSchedule schedule;
        schedule.ProgramFile = program;
        // ProgramFile is set before this call; the same path is what RemoveScheduledTask() is
        // given later to find the task.
        schedule.FindOwnTask(true);
        TSchedulePage page;
        page.CBTask = true;
        schedule.ApplyTaskSwitch(page);
        page.TaskBox = interval;
        ASSERT_TRUE(schedule.ApplyInterval(page));
        ASSERT_TRUE(schedule.ApplyProfile(QStringLiteral("Daily")));
        // Proves that there is something to remove; without it the empty lists below would pass
        // even if nothing had been scheduled.
        ASSERT_FALSE(TTaskScheduler().TaskNames().isEmpty());
        if (interval == tiDaily)
            ASSERT_FALSE(cronLines().isEmpty());
        else
            ASSERT_TRUE(QFileInfo::exists(autostart));

        // 0 means the task was found and removed. The second call at the end of the loop finds
        // none and returns -1.
        EXPECT_EQ(RemoveScheduledTask(program), 0);
        EXPECT_EQ(cronLines(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(autostart));
        EXPECT_EQ(TTaskScheduler().TaskNames(), QStringList());
        EXPECT_EQ(RemoveScheduledTask(program), -1);
    }
}

TEST(Manifest, ReadsBackWhatItWrote) {
    TManifest manifest;
    manifest.Folder = QStringLiteral("/home/me/.local/share/vardel");
    manifest.Add(TEntryKind::File, QStringLiteral("/home/me/.local/share/vardel/vdl"));
    manifest.Add(TEntryKind::Dir, QStringLiteral("/home/me/.local/share/vardel/help"));
    // The name has a space and a letter outside ASCII, which the text form must carry unchanged.
    // The same entry is added twice on purpose.
    manifest.Add(TEntryKind::Link, QStringLiteral("/home/me/.local/bin/vdl ä"));
    manifest.Add(TEntryKind::Link, QStringLiteral("/home/me/.local/bin/vdl ä"));
    // Four calls of Add() leave three entries, because a repeated entry is dropped.
    EXPECT_EQ(manifest.Entries.size(), 3);
    TManifest back;
    QString problem;
    ASSERT_TRUE(back.FromText(manifest.ToText(), &problem)) << problem.toStdString();
    EXPECT_EQ(back.Folder, manifest.Folder);
    // Compares the lists in order as well as in content.
    EXPECT_EQ(back.Entries, manifest.Entries);
}

} // namespace

TEST_F(Uninstall, APackageInstallationIsLeftToThePackageManager) {
    // A folder with the programs but no manifest, which the package manager's
    // list names: the uninstaller says how to remove the package.
    const QString bin = home() + QStringLiteral("/usr/bin");
    write(bin + QStringLiteral("/vdl"), "program");
    // Points the lookup at a folder of the test, so the package lists of the real system play no
    // part.
    paths.PackageFiles = home() + QStringLiteral("/dpkg-info");
    struct Case {
        const char* what;
        QByteArray list; // empty: no list of the package
        const char* problem;
    };
    // The list has to name the program's exact path. In the second case it holds only
    // ".../usr/bin/vdlcli", which begins with ".../usr/bin/vdl", so a search for a mere beginning
    // would wrongly take it for the package.
    const Case cases[] = {
        {"listed by the package",
         "/usr\n" + QFile::encodeName(bin) + "\n" + QFile::encodeName(bin) + "/vdl\n",
         "Vardel in "},
        {"another program of that name", QFile::encodeName(bin) + "/vdlcli\n", "No installation"},
        {"no package", QByteArray(), "No installation"},
    };
    for (const Case& c : cases) {
        QFile::remove(paths.PackageFiles + QStringLiteral("/vardel.list"));
        if (!c.list.isEmpty())
            write(paths.PackageFiles + QStringLiteral("/vardel.list"), c.list);
        const TUninstallPlan p = PlanUninstall(bin, paths);
        EXPECT_TRUE(p.Problem.startsWith(QLatin1String(c.problem)))
            << c.what << ": " << p.Problem.toStdString();
        // Holds for the first case too: a packaged program is recognised, but its files are left
        // alone.
        EXPECT_EQ(RemoveInstallation(p).Removed, QStringList()) << c.what;
    }
    EXPECT_TRUE(QFileInfo::exists(bin + QStringLiteral("/vdl")));
}
