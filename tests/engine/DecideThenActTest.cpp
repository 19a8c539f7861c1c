// A restore decides, then acts: on any state of the disk, what its dry run
// plans is what the restore then changes and leaves out, and an item the
// restore cannot carry out is reported.

#include "BackupFixture.h"
#include "RunningImage.h"
#include "engine/restore/Plan.h"
#include "platform/Files.h"
#include "support/TreeSnapshot.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <functional>
#include <iostream>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>
#include <utime.h>

using testsupport::SnapshotIsFolder;
using testsupport::TreeSnapshot;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The plan's items of one action as "W:path" / "P:path" with '/' separators.
QSet<QString> planned(const TRestorePlan& plan, TPlanAction action) {
    // A set drops the plan's order and its duplicates, so the result compares directly with the
    // sets the tests build from the two tree pictures. The prefix keeps entries of the same path
    // in the two trees apart.
    QSet<QString> out;
    for (const TPlanItem& item : plan.Items) {
        if (item.Action == action)
            out.insert((item.WindowsTree ? S("W:") : S("P:")) +
                       QString(item.Path).replace(u'\\', u'/'));
    }
    return out;
}

void setTime(const QString& hostPath, std::time_t seconds) {
    // Access and modification time both get the same value. The path is a host path, not a DOS
    // one.
    const struct utimbuf times { seconds, seconds };
    ::utime(QFile::encodeName(hostPath).constData(), &times);
}

// One fixed time for the files of the copies. A case that needs another time counts from it:
// kStamp + 3600 is one hour later.
const std::time_t kStamp = 1700000000;

// A small file system mounted on a folder until it is dropped.
class Tmpfs {
public:
    // A mount the system refuses leaves mounted_ false and throws nothing. The caller asks
    // mounted() and gives up the case.
    explicit Tmpfs(const QString& hostFolder) : path_(QFile::encodeName(hostFolder)) {
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, "size=8m") == 0;
    }
    ~Tmpfs() {
        // Only a mount made here is taken off. MNT_DETACH takes the folder out of the tree at once
        // even if something on it is still in use, so the tree below can be removed afterwards.
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    // A second owner of the same path would unmount it twice.
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool mounted() const { return mounted_; }
    // A remount keeps the files already there, and source and type play no part in it, hence the
    // null pointers. Everything a case needs on the mount has to be written before this call.
    bool makeReadOnly() {
        return ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray path_;
    bool mounted_ = false;
};

} // namespace

// Each test restores the copy "top" into the folder T of the test drive, so the source trees stay
// as they were. The two pointers at the end keep a running image or a mount alive beyond the
// lambda that made it.
class DecideThenAct : public BackupFixture {
protected:
    // A chain of two copies: "base" holds every file, "top" the one changed
    // since (win.ini); the other files come from the level below.
    void SetUp() override {
        BackupFixture::SetUp();
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("WINDOWS/a.txt"), "a");
        // The size matters: two cases put 6000 bytes in its place, so that the size alone tells
        // the files apart.
        drive.write(S("WINDOWS/Sys/b.dll"), QByteArray(7000, 'b'));
        drive.write(S("WINDOWS/Sys/c.txt"), "c");
        drive.write(S("WINDOWS/Fonts/f.ttf"), "font");
        // The text after the image makes the copied file 13 bytes longer than the bare image a
        // case runs in its place, so the restore has a reason to replace the held file.
        drive.write(S("WINDOWS/held.exe"), RunningImage::image() + "restored copy");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.write(S("Program Files/App/Data/readme.txt"), "readme");
        stampAll(host::ToDosDateTime(kStamp));
        // Set before the first backup, so that both copies carry the CRC-32 that quick restoration
        // compares with later.
        job.UseCRC32 = true;
        backup(S("base"), whole(), whole());
        ASSERT_FALSE(job.Stopped) << logLines().join(u'\n').toStdString();
        // 18 bytes instead of 11. The same stamp follows as before the base copy, so the content
        // is what sets win.ini apart, not a later time.
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=\r\n");
        stampAll(host::ToDosDateTime(kStamp));
        job.BaseIni = S("base.bcu");
        backup(S("top"), whole(), whole());
        ASSERT_FALSE(job.Stopped) << logLines().join(u'\n').toStdString();
        // The base descriptor is read into an object of its own to learn the archive's name, and
        // job keeps the state of the second backup. The name is stored as a path below the drive's
        // root.
        TBackUp base;
        useValues(base);
        base.ReadDescriptor(S("base"));
        baseWindowsArchive = S("Copies/") + base.ArchiveNameWindows;
    }

    void TearDown() override {
        // The running image and the mount go before the base class tears down, so neither still
        // holds a folder of the drive.
        held.reset();
        mount.reset();
        BackupFixture::TearDown();
    }

    // Sets up r for one restore of "top" and runs it. The same steps serve the dry and the real
    // run, so the two differ in nothing but Plan.
    void run(TBackUp& r, bool dry, bool quick, bool clear) {
        r.Stopped = false;
        useValues(r);
        r.Values.WinDir = drive.dos(S("T\\WINDOWS\\"));
        r.ReadDescriptor(S("top"));
        // These two follow ReadDescriptor because it fills both folders from the descriptor. Set
        // earlier, they would be overwritten and the restore would aim at the source trees.
        r.WindowsFolder = drive.dos(S("T\\WINDOWS"));
        r.PFilesFolder = drive.dos(S("T\\Program Files"));
        // Quick restoration leaves alone what is already in place, and the CRC-32 check goes with
        // it. Without that check a file of the same size and time but other bytes would pass as
        // unchanged.
        r.NoUnPackFiles = quick;
        r.ControlCRC32 = quick;
        r.DelFiles = clear;
        // The presence of a plan object is the switch: with one, RunRestore only fills it; with
        // null, it changes the disk.
        r.Plan = dry ? std::make_unique<TRestorePlan>() : nullptr;
        r.RunRestore();
    }

    // The target trees as the copy records them.
    void fresh() {
        // Order matters: a folder with a file system mounted on it cannot be removed, and a
        // read-only mount keeps its files. Only after both are released can T be deleted whole.
        held.reset();
        mount.reset();
        QDir(drive.host(S("T"))).removeRecursively();
        TBackUp r;
        // Not quick and without clearing, into a folder that no longer exists. A problem here
        // would mean the cases start from an incomplete tree, so none is accepted.
        run(r, false, false, false);
        ASSERT_FALSE(r.Stopped) << logLines().join(u'\n').toStdString();
        ASSERT_EQ(r.ProblemLines(), QStringList());
    }

    // The target trees' entries as "W:path" / "P:path", wininit.ini left out.
    QMap<QString, QString> trees() const {
        // Keys have the same form as those of planned(), so plan and disk can be compared as sets.
        QMap<QString, QString> out;
        for (const auto& [prefix, folder] :
             {std::pair{S("W:"), S("T/WINDOWS")}, std::pair{S("P:"), S("T/Program Files")}}) {
            const QMap<QString, QString> tree = TreeSnapshot(drive.host(folder));
            for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
                // The key has no folder part, so this leaves out just the wininit.ini at the top
                // of a tree. The test reads that file line by line instead.
                if (it.key() != S("wininit.ini"))
                    out.insert(prefix + it.key(), it.value());
            }
        }
        return out;
    }

    // Everything on the drive but the program folder, whose log is the
    // program's own.
    QMap<QString, QString> drivePicture() const {
        QMap<QString, QString> all = TreeSnapshot(drive.hostRoot());
        for (auto it = all.begin(); it != all.end();) {
            // The slash in the second test keeps a neighbour whose name merely begins with Vardel
            // in the picture. erase() returns the next entry, so the iterator advances by hand
            // only in the other branch.
            if (it.key() == S("Vardel") || it.key().startsWith(S("Vardel/")))
                it = all.erase(it);
            else
                ++it;
        }
        return all;
    }

    // Relative to the drive's root, beginning with Copies/. The case of the missing archive
    // renames this file and later puts it back.
    QString baseWindowsArchive;
    std::unique_ptr<RunningImage> held;
    std::unique_ptr<Tmpfs> mount;
};

// Each case starts from a freshly restored T, damages it, takes a picture, runs dry, then runs for
// real with the same settings. The differences between the pictures before and after are sorted by
// kind and must equal the plan's items of that kind.
TEST_F(DecideThenAct, OnEveryStateOfTheDiskTheRestoreChangesExactlyWhatItsDryRunPlanned) {
    struct Case {
        const char* name;
        bool quick;
        std::function<bool()> damage; // false: the case cannot be made here
        std::function<void()> mend;   // puts back what lies outside the target
    };
    // Gives the host path of something inside the target, which is what the Qt file functions
    // need. drive.write takes paths relative to the drive instead.
    auto T = [&](const char* path) { return drive.host(S("T/") + S(path)); };
    const Case cases[] = {
        {"a file is missing", true, [&]() { return QFile::remove(T("WINDOWS/Sys/c.txt")); },
         nullptr},
        {"a file of another size", true,
         [&]() {
             drive.write(S("T/WINDOWS/Sys/b.dll"), QByteArray(6000, 'B'));
             // The write gave the file the present time. Putting kStamp back leaves the size, 6000
             // against 7000, as the difference.
             setTime(T("WINDOWS/Sys/b.dll"), kStamp);
             return true;
         },
         nullptr},
        {"a file of another time", true,
         [&]() {
             setTime(T("WINDOWS/Fonts/f.ttf"), kStamp + 3600);
             return true;
         },
         nullptr},
        {"a file of another CRC-32, same size and time", true,
         [&]() {
             // "FONT" and "font" are both four bytes long, and the time is put back below, so only
             // the CRC-32 can tell them apart.
             drive.write(S("T/WINDOWS/Fonts/f.ttf"), "FONT");
             setTime(T("WINDOWS/Fonts/f.ttf"), kStamp);
             return true;
         },
         nullptr},
        {"every file written again without quick restoration", false,
         [&]() { return QFile::remove(T("Program Files/App/app.exe")); }, nullptr},
        {"a file the running system holds", true,
         [&]() {
             drive.write(S("T/WINDOWS/held.exe"), RunningImage::image());
             RunningImage::makeExecutable(T("WINDOWS/held.exe"));
             held = std::make_unique<RunningImage>(T("WINDOWS/held.exe"));
             return true;
         },
         nullptr},
        {"a missing folder that can be made", true,
         [&]() { return QDir(T("WINDOWS/Sys")).removeRecursively(); }, nullptr},
        {"a changed file in a read-only folder", true,
         [&]() {
             const QString sys = T("WINDOWS/Sys");
             // The mount needs an empty folder to sit on. If the folder cannot be made or the
             // mount is refused, the case is skipped.
             if (!QDir(sys).removeRecursively() || !QDir().mkdir(sys))
                 return false;
             mount = std::make_unique<Tmpfs>(sys);
             if (!mount->mounted())
                 return false;
             // Written while the mount still takes writes. b.dll has the wrong size and would need
             // replacing, c.txt matches the copy, so one file in the folder is due for writing and
             // the other is not.
             drive.write(S("T/WINDOWS/Sys/b.dll"), QByteArray(6000, 'B'));
             drive.write(S("T/WINDOWS/Sys/c.txt"), "c");
             setTime(T("WINDOWS/Sys/b.dll"), kStamp);
             setTime(T("WINDOWS/Sys/c.txt"), kStamp);
             return mount->makeReadOnly();
         },
         nullptr},
        {"an extra file and an extra folder, cleared", true,
         [&]() {
             // One loose file, one nested folder and one folder of Program Files, so clearing has
             // work in both trees and has to empty the inner folder before the outer one.
             drive.write(S("T/WINDOWS/extra.txt"), "extra");
             drive.write(S("T/WINDOWS/Junk/deep/j.txt"), "junk");
             drive.write(S("T/Program Files/Old/old.txt"), "old");
             return true;
         },
         nullptr},
        {"a link where a folder belongs", true,
         [&]() {
             // Its content differs from the c.txt of the copy. If the restore wrote through the
             // link, the picture of everything outside T would show it.
             drive.write(S("Outside/c.txt"), "outside");
             return QDir(T("WINDOWS/Sys")).removeRecursively() &&
                    QFile::link(drive.host(S("Outside")), T("WINDOWS/Sys"));
         },
         [&]() { QDir(drive.host(S("Outside"))).removeRecursively(); }},
        {"a folder that cannot be made", true,
         [&]() {
             if (!QDir(T("WINDOWS/Fonts")).removeRecursively())
                 return false;
             drive.write(S("T/WINDOWS/Fonts"), "in the way");
             return true;
         },
         nullptr},
        {"the archive of one level is missing", true,
         [&]() {
             // a.txt did not change for "top", so its bytes lie only in the base archive that is
             // moved aside here.
             return QFile::remove(T("WINDOWS/a.txt")) &&
                    QFile::rename(drive.host(baseWindowsArchive),
                                  drive.host(baseWindowsArchive + S(".aside")));
         },
         [&]() {
             // fresh() rebuilds T and nothing else, so the archive has to be put back by hand or
             // later restores would lack it.
             QFile::rename(drive.host(baseWindowsArchive + S(".aside")),
                           drive.host(baseWindowsArchive));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (!c.damage()) {
            std::cout << "[ SKIPPED  ] case \"" << c.name << "\" cannot be made here\n";
            // Damage that gave up may have done part of its work, so mend runs here as well.
            if (c.mend)
                c.mend();
            continue;
        }
        // Taken after the damage, so what the case itself did counts as the starting state and not
        // as a change by the restore.
        const QMap<QString, QString> before = drivePicture();
        const QMap<QString, QString> treesBefore = trees();
        const QByteArray wininitBefore = drive.read(S("T/WINDOWS/wininit.ini"));

        TBackUp dry;
        run(dry, true, c.quick, /*clear*/ true);
        ASSERT_FALSE(dry.Stopped) << logLines().join(u'\n').toStdString();
        ASSERT_TRUE(dry.Plan);
        EXPECT_EQ(drivePicture(), before) << "the dry run changed the disk";
        const TRestorePlan& plan = *dry.Plan;

        TBackUp real;
        QStringList carried;
        // A real run has no Plan to look into afterwards. The callback is handed the decision
        // before anything is carried out, and its lines are kept for the comparison below.
        real.OnDecided = [&](const TRestorePlan& p) { carried = p.lines(); };
        run(real, false, c.quick, /*clear*/ true);
        ASSERT_FALSE(real.Stopped) << logLines().join(u'\n').toStdString();
        // Each file written names the level whose archive holds it: win.ini
        // changed for the top copy, the rest comes from its base.
        for (const TPlanItem& item : plan.Items) {
            if (item.Action == TPlanAction::Write || item.Action == TPlanAction::NextStart) {
                // Origin counts levels down from the copy being restored: 0 is "top", 1 is the
                // base it builds on.
                EXPECT_EQ(item.Origin, item.Path == S("win.ini") ? 0 : 1)
                    << item.Path.toStdString();
            }
        }
        // The restore carried out the plan its dry run printed, and left out
        // what the dry run said it would, nothing more.
        EXPECT_EQ(carried, plan.lines());
        EXPECT_EQ(real.ProblemLines(), plan.Problems);

        const QMap<QString, QString> treesAfter = trees();
        QSet<QString> changedFiles, deletedFiles, madeFolders, removedFolders;
        for (auto it = treesAfter.cbegin(); it != treesAfter.cend(); ++it) {
            const auto old = treesBefore.constFind(it.key());
            // Folders count by being there or not; a changed value of one that stays a folder is
            // ignored. An entry that turns from file to folder lands in both madeFolders and
            // deletedFiles, the other way round in removedFolders and changedFiles.
            if (SnapshotIsFolder(it.value())) {
                if (old == treesBefore.cend() || !SnapshotIsFolder(old.value()))
                    madeFolders.insert(it.key());
            } else if (old == treesBefore.cend() || old.value() != it.value()) {
                changedFiles.insert(it.key());
            }
        }
        for (auto it = treesBefore.cbegin(); it != treesBefore.cend(); ++it) {
            const auto now = treesAfter.constFind(it.key());
            if (now == treesAfter.cend() ||
                SnapshotIsFolder(it.value()) != SnapshotIsFolder(now.value()))
                (SnapshotIsFolder(it.value()) ? removedFolders : deletedFiles).insert(it.key());
        }
        // On disk a file from an archive and one from the distribution look the same, so the two
        // actions are compared together.
        EXPECT_EQ(planned(plan, TPlanAction::Write) + planned(plan, TPlanAction::Distribution),
                  changedFiles);
        EXPECT_EQ(planned(plan, TPlanAction::Delete), deletedFiles);
        EXPECT_EQ(planned(plan, TPlanAction::MakeFolder), madeFolders);
        EXPECT_EQ(planned(plan, TPlanAction::RemoveFolder), removedFolders);

        // What waits for the next start: "nul=X" then "X=new" replaces X, a
        // lone "nul=X" deletes it.
        const QByteArray wininit = drive.read(S("T/WINDOWS/wininit.ini"));
        // The restore may only append. What stood there before must still be the beginning, and
        // only the rest is read below.
        ASSERT_TRUE(wininit.startsWith(wininitBefore));
        const QStringList lines = QString::fromLatin1(wininit.mid(wininitBefore.size()))
                                      .split(S("\r\n"), Qt::SkipEmptyParts);
        // Lower case, because DOS paths may differ in case. Only the comparison uses it; the path
        // itself keeps its spelling, which the plan must match.
        const QString root = drive.dos(S("T\\WINDOWS\\")).toLower();
        QSet<QString> replaced, deletedLater;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i] == S("[rename]"))
                continue;
            ASSERT_TRUE(lines[i].startsWith(S("nul="))) << lines[i].toStdString();
            const QString target = lines[i].mid(4);
            ASSERT_TRUE(target.toLower().startsWith(root)) << target.toStdString();
            const QString path = S("W:") + target.mid(root.size()).replace(u'\\', u'/');
            // The equals sign makes the whole name match, so a longer name that begins alike is
            // not taken for the pair's second line. For a pair the extra step skips that line,
            // which has no "nul=" and would fail the check above.
            if (i + 1 < lines.size() && lines[i + 1].startsWith(target + u'=')) {
                replaced.insert(path);
                ++i;
            } else {
                deletedLater.insert(path);
            }
        }
        EXPECT_EQ(planned(plan, TPlanAction::NextStart), replaced);
        EXPECT_EQ(planned(plan, TPlanAction::DeleteNextStart), deletedLater);
        // A restart is asked for exactly when something waits for it, no more and no less.
        EXPECT_EQ(real.RestartNeeded, !replaced.isEmpty() || !deletedLater.isEmpty());

        // Nothing outside the target trees changed but what a restore keeps
        // for itself (its log, its temporary trees for the next start, and
        // so the time of the temporary folder).
        QMap<QString, QString> outsideBefore = before, outsideAfter = drivePicture();
        // Pointers, so that the entries are erased from the two maps themselves and not from
        // copies.
        for (QMap<QString, QString>* picture : {&outsideBefore, &outsideAfter}) {
            for (auto it = picture->begin(); it != picture->end();) {
                if (it.key() == S("T") || it.key().startsWith(S("T/")) || it.key() == S("Temp") ||
                    it.key().startsWith(S("Temp/")))
                    it = picture->erase(it);
                else
                    ++it;
            }
        }
        EXPECT_EQ(outsideAfter, outsideBefore);
        if (c.mend)
            c.mend();
    }
}

// OnDecided runs between planning and acting, which lets the test spoil the disk after the plan is
// fixed. The blocked items must turn into problems while the items around them are still carried
// out.
TEST_F(DecideThenAct, WhatTheRestoreCannotCarryOutOfItsPlanIsReportedAndTheRestGoesOn) {
    fresh();
    QFile::remove(drive.host(S("T/WINDOWS/Sys/c.txt")));
    QDir(drive.host(S("T/WINDOWS/Fonts"))).removeRecursively();
    drive.write(S("T/WINDOWS/Junk/j.txt"), "junk");
    drive.write(S("T/WINDOWS/extra.txt"), "extra");
    // Nothing stands in the way of this one, nor of extra.txt. They show later that writing and
    // deleting both went on.
    QFile::remove(drive.host(S("T/WINDOWS/a.txt")));

    // Between the decision and the act: a file takes the place of a folder
    // that is written into and of one that is made, and a folder that of a
    // file to be deleted.
    TBackUp r;
    QStringList plan;
    r.OnDecided = [&](const TRestorePlan& p) {
        plan = p.lines();
        QDir(drive.host(S("T/WINDOWS/Sys"))).removeRecursively();
        drive.write(S("T/WINDOWS/Sys"), "in the way");
        drive.write(S("T/WINDOWS/Fonts"), "in the way");
        // A folder now bears the name of the file to delete. It stays, so Junk is not empty and
        // cannot be removed either.
        QFile::remove(drive.host(S("T/WINDOWS/Junk/j.txt")));
        QDir().mkdir(drive.host(S("T/WINDOWS/Junk/j.txt")));
    };
    run(r, false, /*quick*/ true, /*clear*/ true);
    ASSERT_FALSE(r.Stopped) << logLines().join(u'\n').toStdString();
    // These make sure the spoiled entries were really planned. Otherwise the problems below could
    // come from something else.
    ASSERT_TRUE(plan.contains(S("    Sys\\c.txt (missing)"))) << plan.join(u'\n').toStdString();
    ASSERT_TRUE(plan.contains(S("    Fonts")));
    ASSERT_TRUE(plan.contains(S("    Junk\\j.txt")));
    ASSERT_TRUE(plan.contains(S("    Junk")));

    QMap<QString, QString> problems;
    const QString root = drive.dos(S("T\\WINDOWS\\"));
    for (const TJobProblem& p : r.Problems) {
        EXPECT_TRUE(p.Path.startsWith(root, Qt::CaseInsensitive)) << p.Path.toStdString();
        // Keyed by the path inside the Windows target. Fonts\f.ttf appears beside Fonts, and
        // Sys\c.txt beside Sys, because a file whose folder is blocked fails too.
        problems.insert(p.Path.mid(root.size()), p.Text);
    }
    // Each item not carried out is a problem of its entry.
    EXPECT_EQ(QSet<QString>(problems.keyBegin(), problems.keyEnd()),
              (QSet<QString>{S("Sys"), S("Sys\\c.txt"), S("Fonts"), S("Fonts\\f.ttf"),
                             S("Junk\\j.txt"), S("Junk")}))
        << r.ProblemLines().join(u'\n').toStdString();
    EXPECT_TRUE(problems.value(S("Fonts")).startsWith(S("Folder not restored")));
    EXPECT_TRUE(problems.value(S("Junk\\j.txt")).startsWith(S("Not removed")));
    EXPECT_TRUE(problems.value(S("Junk")).startsWith(S("Not removed")));
    // The rest went on.
    EXPECT_EQ(drive.read(S("T/WINDOWS/a.txt")), QByteArray("a"));
    EXPECT_FALSE(QFile::exists(drive.host(S("T/WINDOWS/extra.txt"))));
    EXPECT_EQ(drive.read(S("T/WINDOWS/Sys")), QByteArray("in the way"));
}

using HandWrittenCopy = BackupFixture;

// Runs on the plain fixture, without the chain of two copies: the descriptor is written by hand,
// so its disks and cabinets can disagree in ways the cases choose.
TEST_F(HandWrittenCopy, ADistributionFileThatCannotBeHadIsLeftOutNamedByTheDryRunAndTheRestore) {
    // The distribution folder holds c.dll, of another size than recorded.
    drive.write(S("CD/c.dll"), "other size");
    const struct {
        const char* name;
        QByteArray disks; // the [SourceDisksNames] section
        QByteArray disk;  // c.dll's source disk
        const char* problem;
    } cases[] = {
        {"no cabinet named", "", "2", "no cabinet for its source disk 2"},
        {"a cabinet of another disk named", "[SourceDisksNames]\r\nwin98_21.cab=1\r\n", "2",
         "no cabinet for its source disk 2"},
        {"the distribution folder's file of another size", "", "0", "holds 10 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty name is the Windows folder itself, with index 0, and the first field of c.dll
        // points to it. The second field is the source disk.
        drive.write(S("Copies/nocab.bcu"), "[Base]\r\nWindowsFolder=C:\\WINDOWS\r\n" + c.disks +
                                               "[WindowsFolder]\r\n\"\"=0,1,10\r\n"
                                               "[WindowsCabFiles]\r\nc.dll=0," +
                                               c.disk + ",5,20\r\n");
        QStringList planned;
        // The dry run comes first, since its problems are what the real run is compared with.
        for (const bool dry : {true, false}) {
            TBackUp r;
            useValues(r);
            r.ReadDescriptor(S("nocab"));
            ASSERT_TRUE(r.Damage.isEmpty()) << r.Damage.toStdString();
            r.WindowsFolder = drive.dos(S("T\\WINDOWS"));
            r.UsePFiles = false;
            r.CabFolder = drive.dos(S("CD"));
            r.Plan = dry ? std::make_unique<TRestorePlan>() : nullptr;
            r.RunRestore();
            ASSERT_FALSE(r.Stopped) << logLines().join(u'\n').toStdString();
            if (dry) {
                planned = r.Plan->Problems;
                // A file that cannot be had is a problem only. As an item as well, the dry run
                // would promise a file the restore then leaves out.
                EXPECT_TRUE(r.Plan->itemsOf(TPlanAction::Distribution, true).empty());
            } else {
                EXPECT_EQ(r.ProblemLines(), planned);
            }
            // Holds in both passes: the dry run also records the problem in Problems, not only in
            // its plan.
            ASSERT_EQ(r.Problems.size(), 1u) << r.ProblemLines().join(u'\n').toStdString();
            EXPECT_TRUE(r.Problems[0].Path.endsWith(S("\\WINDOWS\\c.dll")));
            EXPECT_TRUE(r.Problems[0].Text.contains(S(c.problem)))
                << r.Problems[0].Text.toStdString();
        }
    }
}
