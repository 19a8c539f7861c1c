// The dry run of a restore: what it lists is what the restore then changes,
// and it changes nothing itself.

#include "BackupFixture.h"
#include "RunningImage.h"
#include "engine/restore/Plan.h"
#include "platform/Files.h"
#include "support/TreeSnapshot.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <utime.h>

using testsupport::SnapshotIsFolder;
using testsupport::SnapshotWritten;
using testsupport::TreeSnapshot;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The plan's items of one action as "W:path" / "P:path" with '/' separators.
QSet<QString> planned(const TRestorePlan& plan, TPlanAction action) {
    QSet<QString> out;
    for (const TPlanItem& item : plan.Items) {
        // Plan paths use backslashes while the snapshot keys use '/', so one side has to be
        // converted before sets are compared: Fonts\arial.ttf of the Windows tree becomes
        // W:Fonts/arial.ttf. The copy is needed because replace() works in place and the item is
        // const.
        if (item.Action == action)
            out.insert((item.WindowsTree ? S("W:") : S("P:")) +
                       QString(item.Path).replace(u'\\', u'/'));
    }
    return out;
}

void setTime(const QString& hostPath, std::time_t seconds) {
    // utime takes the access time and the modification time; both get the same value.
    const struct utimbuf times { seconds, seconds };
    ::utime(QFile::encodeName(hostPath).constData(), &times);
}

const std::time_t kStamp = 1700000000;

} // namespace

// Gives each test the same damaged system and the copy it was damaged after. The tests drive a
// restore over it, dry or real, and compare the plan with snapshots of the drive.
class RestorePlan : public BackupFixture {
protected:
    // The copy "plan" of a small system, then that system damaged: files
    // changed in size, in time only, in content only, missing, a missing
    // folder, extra files and folders, a changed file and an extra file that
    // the running system holds, and a wininit.ini with a request waiting.
    void SetUp() override {
        BackupFixture::SetUp();
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=\r\n");
        drive.write(S("WINDOWS/same.txt"), "same");
        drive.write(S("WINDOWS/System/Kernel32.dll"), QByteArray(7000, 'k'));
        drive.write(S("WINDOWS/System/Sub/x.dat"), "sub");
        drive.write(S("WINDOWS/Fonts/arial.ttf"), "font");
        // The copy holds 13 bytes more than the plain image put on disk later, so held.exe is
        // planned for its size.
        drive.write(S("WINDOWS/held.exe"), RunningImage::image() + "restored copy");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.write(S("Program Files/App/Data/readme.txt"), "readme");
        // Stamped before the backup, so the copy records this one time for the files. The second
        // stamping below brings the damaged files back to it, and a difference in size or content
        // is then not masked by one in time.
        stampAll(host::ToDosDateTime(kStamp));
        // Without recorded CRCs the change of arial.ttf could not be told later.
        job.UseCRC32 = true;
        backup(S("plan"), whole(), whole());
        ASSERT_FALSE(job.Stopped) << logLines().join(u'\n').toStdString();

        drive.write(S("WINDOWS/System/Kernel32.dll"), QByteArray(6000, 'K'));
        // Same length and, after the stamping, same time: only the four bytes differ, so only the
        // CRC gives it away.
        drive.write(S("WINDOWS/Fonts/arial.ttf"), "FONT");
        QFile::remove(drive.host(S("WINDOWS/System/Sub/x.dat")));
        // rmdir takes empty folders only, so x.dat has to go first.
        QDir().rmdir(drive.host(S("WINDOWS/System/Sub")));
        QFile::remove(drive.host(S("Program Files/App/Data/readme.txt")));
        drive.write(S("WINDOWS/extra.txt"), "extra");
        drive.write(S("WINDOWS/Junk/deep/j.txt"), "junk");
        drive.write(S("Program Files/Old/old.txt"), "old");
        drive.write(S("WINDOWS/held.exe"), RunningImage::image());
        drive.write(S("WINDOWS/heldx.exe"), RunningImage::image());
        drive.write(S("WINDOWS/wininit.ini"), "[rename]\r\nnul=C:\\old.tmp\r\n");
        stampAll(host::ToDosDateTime(kStamp));
        // Must follow the stamping, which would undo it. One hour is far beyond the two-second
        // steps of DOS times, so it cannot be lost in rounding.
        setTime(drive.host(S("WINDOWS/win.ini")), kStamp + 3600);
        RunningImage::makeExecutable(drive.host(S("WINDOWS/held.exe")));
        RunningImage::makeExecutable(drive.host(S("WINDOWS/heldx.exe")));
        // Started last: once the images run, the system refuses to open them for writing, so their
        // content, time and mode must be settled before.
        held = std::make_unique<RunningImage>(drive.host(S("WINDOWS/held.exe")));
        heldExtra = std::make_unique<RunningImage>(drive.host(S("WINDOWS/heldx.exe")));
    }

    void TearDown() override {
        // The images are let go before the base class clears up, as the members themselves outlive
        // TearDown.
        held.reset();
        heldExtra.reset();
        BackupFixture::TearDown();
    }

    void run(TBackUp& r, bool dry, bool quick, bool crc, bool clear) {
        useValues(r);
        r.ReadDescriptor(S("plan"));
        r.WindowsFolder = windows;
        r.PFilesFolder = pfiles;
        r.NoUnPackFiles = quick;
        r.ControlCRC32 = crc;
        r.DelFiles = clear;
        // The presence of a plan makes the run a dry one; with null the same call changes the
        // disk. The other options are set alike, so both kinds of run decide from the same input.
        r.Plan = dry ? std::make_unique<TRestorePlan>() : nullptr;
        r.RunRestore();
    }

    // Everything on the drive but the program folder, whose log is the
    // program's own.
    QMap<QString, QString> drivePicture() const {
        QMap<QString, QString> all = TreeSnapshot(drive.hostRoot());
        // erase() returns the next entry, so the iterator advances by itself only when nothing was
        // erased. The '/' in the prefix keeps a neighbour whose name merely starts with Vardel.
        for (auto it = all.begin(); it != all.end();) {
            if (it.key() == S("Vardel") || it.key().startsWith(S("Vardel/")))
                it = all.erase(it);
            else
                ++it;
        }
        return all;
    }

    // The trees' entries as "W:path" / "P:path", wininit.ini left out.
    QMap<QString, QString> trees() const {
        QMap<QString, QString> out;
        for (const auto& [prefix, folder] :
             {std::pair{S("W:"), S("WINDOWS")}, std::pair{S("P:"), S("Program Files")}}) {
            const QMap<QString, QString> tree = TreeSnapshot(drive.host(folder));
            for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
                // wininit.ini changes in a real restore without being a planned file; the test
                // reads its new lines separately.
                if (it.key() != S("wininit.ini"))
                    out.insert(prefix + it.key(), it.value());
            }
        }
        return out;
    }

    std::unique_ptr<RunningImage> held;
    std::unique_ptr<RunningImage> heldExtra;
};

TEST_F(RestorePlan, ADryRunListsExactlyWhatTheRestoreThenChangesAndWritesNothing) {
    const QMap<QString, QString> before = drivePicture();
    // Taken before the dry run and used again after the real one. This holds because the dry run
    // is first shown to leave the drive unchanged.
    const QMap<QString, QString> treesBefore = trees();
    const QByteArray wininitBefore = drive.read(S("WINDOWS/wininit.ini"));

    TBackUp dry;
    run(dry, true, /*quick*/ true, /*crc*/ true, /*clear*/ true);
    ASSERT_FALSE(dry.Stopped) << logLines().join(u'\n').toStdString();
    ASSERT_TRUE(dry.Plan);
    EXPECT_FALSE(dry.RestartNeeded);
    EXPECT_EQ(dry.ProblemLines(), QStringList());
    // Not a byte, a time stamp or an entry changed anywhere: trees,
    // wininit.ini, the folder of copies, the temporary folder.
    EXPECT_EQ(drivePicture(), before);

    const TRestorePlan& plan = *dry.Plan;
    QMap<QString, TPlanReason> reasons;
    for (const TPlanItem& item : plan.Items) {
        if (item.Action == TPlanAction::Write || item.Action == TPlanAction::NextStart)
            reasons.insert((item.WindowsTree ? S("W:") : S("P:")) + item.Path, item.Reason);
    }
    // Size wins where several things differ: Kernel32.dll went from 7000 to 6000 bytes and changed
    // content too. heldx.exe is absent because it is to be deleted, not written.
    EXPECT_EQ(reasons, (QMap<QString, TPlanReason>{
                           {S("W:Fonts\\arial.ttf"), TPlanReason::CRC},
                           {S("W:System\\Kernel32.dll"), TPlanReason::Size},
                           {S("W:System\\Sub\\x.dat"), TPlanReason::Missing},
                           {S("W:held.exe"), TPlanReason::Size},
                           {S("W:win.ini"), TPlanReason::Time},
                           {S("P:App\\Data\\readme.txt"), TPlanReason::Missing},
                       }));

    TBackUp real;
    run(real, false, true, true, true);
    ASSERT_FALSE(real.Stopped) << logLines().join(u'\n').toStdString();
    const QMap<QString, QString> treesAfter = trees();

    QSet<QString> changedFiles, deletedFiles, madeFolders, removedFolders;
    for (auto it = treesAfter.cbegin(); it != treesAfter.cend(); ++it) {
        const auto old = treesBefore.constFind(it.key());
        // A folder counts only when it is new; a file counts when it is new or the written part of
        // its snapshot differs.
        if (SnapshotIsFolder(it.value())) {
            if (old == treesBefore.cend())
                madeFolders.insert(it.key());
        } else if (old == treesBefore.cend() ||
                   SnapshotWritten(old.value()) != SnapshotWritten(it.value())) {
            changedFiles.insert(it.key());
        }
    }
    for (auto it = treesBefore.cbegin(); it != treesBefore.cend(); ++it) {
        // Entries are compared one by one, so the plan must name what lies inside a removed folder
        // too: Junk and Junk/deep as folders, Junk/deep/j.txt as a deleted file.
        if (!treesAfter.contains(it.key()))
            (SnapshotIsFolder(it.value()) ? removedFolders : deletedFiles).insert(it.key());
    }
    EXPECT_EQ(planned(plan, TPlanAction::Write) + planned(plan, TPlanAction::Distribution),
              changedFiles);
    EXPECT_EQ(planned(plan, TPlanAction::Delete), deletedFiles);
    EXPECT_EQ(planned(plan, TPlanAction::MakeFolder), madeFolders);
    EXPECT_EQ(planned(plan, TPlanAction::RemoveFolder), removedFolders);

    // What waits for the next start: "nul=X" then "X=new" replaces X, a lone
    // "nul=X" deletes it.
    const QByteArray wininit = drive.read(S("WINDOWS/wininit.ini"));
    // The request that was waiting must still stand first and unaltered; only what follows it
    // belongs to this restore.
    ASSERT_TRUE(wininit.startsWith(wininitBefore));
    const QStringList lines =
        QString::fromLatin1(wininit.mid(wininitBefore.size())).split(S("\r\n"), Qt::SkipEmptyParts);
    // Compared in lower case, as the requests may spell the folder differently. The length also
    // serves to cut the root off the target.
    const QString root = windows.toLower();
    QSet<QString> replaced, deletedLater;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].startsWith(S("nul="))) << lines[i].toStdString();
        const QString target = lines[i].mid(4);
        const QString path = S("W:") + target.mid(root.size()).replace(u'\\', u'/');
        ASSERT_TRUE(target.toLower().startsWith(root)) << target.toStdString();
        // A line "nul=X" followed by "X=new" is one replacement, so the second line is skipped; it
        // would otherwise fail the "nul=" check of the next round. The last line has no follower
        // and can only be a deletion.
        if (i + 1 < lines.size() && lines[i + 1].startsWith(target + u'=')) {
            replaced.insert(path);
            ++i;
        } else {
            deletedLater.insert(path);
        }
    }
    EXPECT_EQ(planned(plan, TPlanAction::NextStart), replaced);
    EXPECT_EQ(planned(plan, TPlanAction::DeleteNextStart), deletedLater);
    // The sets are also checked by name, since two empty sets would agree as well.
    EXPECT_EQ(replaced, QSet<QString>{S("W:held.exe")});
    EXPECT_EQ(deletedLater, QSet<QString>{S("W:heldx.exe")});
}

TEST_F(RestorePlan, EachFileWrittenCarriesTheReasonItsOptionsGive) {
    // Always marks a file written with no known difference. In the full row arial.ttf gets it
    // although its content changed, because the CRC is not compared there. held.exe is in no row,
    // as it waits for the next start and is not a Write item.
    const struct {
        const char* name;
        bool quick;
        bool crc;
        QMap<QString, TPlanReason> writes; // Windows tree
    } cases[] = {
        {"quick with CRC",
         true,
         true,
         {{S("Fonts\\arial.ttf"), TPlanReason::CRC},
          {S("System\\Kernel32.dll"), TPlanReason::Size},
          {S("System\\Sub\\x.dat"), TPlanReason::Missing},
          {S("win.ini"), TPlanReason::Time}}},
        // Without the CRC a change of content alone goes unseen.
        {"quick",
         true,
         false,
         {{S("System\\Kernel32.dll"), TPlanReason::Size},
          {S("System\\Sub\\x.dat"), TPlanReason::Missing},
          {S("win.ini"), TPlanReason::Time}}},
        // Without quick restoration every file is written, each with what
        // is known of it.
        {"full",
         false,
         false,
         {{S("Fonts\\arial.ttf"), TPlanReason::Always},
          {S("System\\Kernel32.dll"), TPlanReason::Size},
          {S("System\\Sub\\x.dat"), TPlanReason::Missing},
          {S("same.txt"), TPlanReason::Always},
          {S("win.ini"), TPlanReason::Time}}},
    };
    // One picture serves all the rows, since each dry run must leave the drive as it found it.
    const QMap<QString, QString> before = drivePicture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBackUp dry;
        run(dry, true, c.quick, c.crc, /*clear*/ false);
        ASSERT_FALSE(dry.Stopped);
        QMap<QString, TPlanReason> writes;
        for (const TPlanItem& item : dry.Plan->itemsOf(TPlanAction::Write, true))
            writes.insert(item.Path, item.Reason);
        EXPECT_EQ(writes, c.writes);
        // Without clearing nothing is deleted.
        EXPECT_TRUE(dry.Plan->itemsOf(TPlanAction::Delete, true).empty());
        EXPECT_TRUE(dry.Plan->itemsOf(TPlanAction::RemoveFolder, true).empty());
        EXPECT_EQ(drivePicture(), before);
    }
}

TEST_F(RestorePlan, IntoAFolderThatDoesNotExistEveryFolderIsMadeAndEveryFileWritten) {
    const QString target = drive.dos(S("New\\WINDOWS"));
    TBackUp dry;
    useValues(dry);
    dry.ReadDescriptor(S("plan"));
    dry.WindowsFolder = target;
    // Leaves the Program Files tree out, so only items with the W: prefix are expected.
    dry.UsePFiles = false;
    dry.NoUnPackFiles = true;
    dry.Plan = std::make_unique<TRestorePlan>();
    dry.RunRestore();
    ASSERT_FALSE(dry.Stopped);
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("New"))));
    // The bare "W:" is the target folder itself, an item with an empty path.
    EXPECT_EQ(planned(*dry.Plan, TPlanAction::MakeFolder),
              (QSet<QString>{S("W:"), S("W:Fonts"), S("W:System"), S("W:System/Sub")}));
    // held.exe is an ordinary write here: the running image holds the file in the old folder, not
    // the one at the new target.
    EXPECT_EQ(
        planned(*dry.Plan, TPlanAction::Write),
        (QSet<QString>{S("W:Fonts/arial.ttf"), S("W:System/Kernel32.dll"), S("W:System/Sub/x.dat"),
                       S("W:same.txt"), S("W:win.ini"), S("W:held.exe")}));
    // Even with quick restoration on, a missing target is reason enough to write.
    for (const TPlanItem& item : dry.Plan->Items)
        EXPECT_TRUE(item.Action != TPlanAction::Write || item.Reason == TPlanReason::Missing)
            << item.Path.toStdString();
}

TEST_F(RestorePlan, TheReportListsEachTreeWithItsSections) {
    TRestorePlan plan;
    plan.WindowsFolder = S("C:\\WINDOWS\\");
    plan.PFilesFolder = S("C:\\Program Files\\");
    plan.add(TPlanAction::Write, true, S("b.txt"), TPlanReason::Size);
    plan.add(TPlanAction::Write, true, S("A.txt"), TPlanReason::Missing);
    plan.add(TPlanAction::NextStart, true, S("k.dll"), TPlanReason::Time);
    // Marks the item added just before, so it has to stay directly behind that add().
    plan.Items.back().FromDistribution = true;
    plan.add(TPlanAction::RemoveFolder, true, S("Junk"));
    plan.Problems << S("Not restored, the target cannot be written: C:\\WINDOWS\\x");
    // A.txt is listed first although it was added second. Sections without items are dropped, a
    // tree with none gets a single line, an item added without a reason has no brackets, and the
    // problems close the report with their count.
    EXPECT_EQ(plan.lines(), (QStringList{
                                S("Windows folder C:\\WINDOWS\\"),
                                S("  Files to write from the copy (2):"),
                                S("    A.txt (missing)"),
                                S("    b.txt (different size)"),
                                S("  Files to replace at the next start (1):"),
                                S("    k.dll (different time, from the distribution)"),
                                S("  Folders to remove with all they hold (1):"),
                                S("    Junk"),
                                S("Program Files folder C:\\Program Files\\"),
                                S("  Nothing to change"),
                                S("Left out (1):"),
                                S("  Not restored, the target cannot be written: C:\\WINDOWS\\x"),
                            }));
}
