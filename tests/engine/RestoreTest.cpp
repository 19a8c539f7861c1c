/*
 * Round-trip tests for restoring: a test writes files on a temporary drive, backs them up with the
 * fixture's job, damages or removes something, runs a restore and compares what stands on the disk
 * with what stood there before. Backup and restore use two separate TBackUp objects, so what the
 * restore knows comes from the descriptor, the archives and the settings handed to it. The shared
 * path is backup(), then changes to the disk, then restore(), then checks on the files, on
 * wininit.ini and on the restorer's Problems, Files and Notes. Hooks and members that steer a run
 * have to be set before restore() is called.
 */
#include "BackupFixture.h"
#include "RunningImage.h"
#include "engine/FileUtils.h"
#include "engine/Verify.h"
#include "engine/restore/Plan.h"
#include "formats/IniBath.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <optional>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Decodes as UTF-8, which the accented names of the code page test need: read as Latin-1, the two
// bytes of an e with grave would become two characters and the three bytes of the euro sign three.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every file below a host folder: relative path -> content and DOS time.
QMap<QString, QPair<QByteArray, std::uint32_t>> snapshot(const QString& hostFolder) {
    // A QMap keeps its keys sorted and compares by content, so two trees are equal exactly when
    // they hold the same relative paths with the same bytes and times. Folders get no entry: an
    // empty folder left behind does not show here and has to be checked on its own.
    QMap<QString, QPair<QByteArray, std::uint32_t>> out;
    // Without the FollowSymlinks flag the walk does not descend into linked folders, so a snapshot
    // of a tree does not take in files that lie outside it.
    QDirIterator it(hostFolder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // The offset of size + 1 drops the folder and the slash after it: with "/t/WINDOWS" (10
        // characters), "/t/WINDOWS/win.ini" is stored as "win.ini". The folder must therefore be
        // passed without a trailing slash. Times are compared in DOS form, which counts in steps
        // of two seconds, so the sub-second part of a host time cannot make two equal files
        // differ.
        out[path.mid(hostFolder.size() + 1)] = {
            f.readAll(), host::ToDosDateTime(QFileInfo(path).lastModified().toSecsSinceEpoch())};
    }
    return out;
}

} // namespace

// Adds the restoring side to the backup fixture. The restorer lives as long as the test, so a test
// that calls restore() several times reuses the same object, and whatever a hook set on it stays
// until another hook undoes it.
class Restore : public BackupFixture {
protected:
    // A varied pair of trees.
    void makeTrees() {
        // The set mixes what tends to go wrong: names with blanks, folders two levels deep, mixed
        // case, an empty file and one of 70000 bytes among files of a few bytes.
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=\r\n");
        drive.write(S("WINDOWS/System/Kernel32.dll"), QByteArray(70000, 'k'));
        drive.write(S("WINDOWS/System/Sub Dir/x y.dat"), "blank names");
        drive.write(S("WINDOWS/empty.txt"), "");
        drive.write(S("WINDOWS/Fonts/arial.ttf"), "font");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.write(S("Program Files/App/Data/readme.txt"), "readme");
        // The font becomes read-only for its owner, so that reading it for the copy and placing it
        // again meet such a file. This has to follow the write that creates it. Snapshots hold
        // content and time but no permissions, so a comparison does not show whether the mode came
        // back.
        QFile::setPermissions(drive.host(S("WINDOWS/Fonts/arial.ttf")), QFileDevice::ReadOwner);
    }

    // Reads a copy into a fresh job and restores it into the given roots.
    void restore(const QString& copy, const QString& windowsRoot, const QString& pfilesRoot,
                 bool quick = false, bool crc = false, bool clear = false) {
        // The roots and options are assigned after ReadDescriptor, so the arguments of this call
        // are what RunRestore sees, whatever reading the descriptor put into those fields. Stopped
        // is reset because the object may have served an earlier run.
        TBackUp& r = restorer;
        r.Stopped = false;
        r.OnLocateFile = locate;
        useValues(r);
        r.ReadDescriptor(copy);
        r.WindowsFolder = windowsRoot;
        r.PFilesFolder = pfilesRoot;
        r.NoUnPackFiles = quick;
        r.ControlCRC32 = crc;
        r.DelFiles = clear;
        r.CabFolder = cabFolder;
        restoreProgress.clear();
        // The task is stored as a plain number so that a test can look for it with reported(); the
        // list is emptied before each run and thus speaks of the last one only.
        r.OnProgress = [this](TBackUp*, TTask task, int percent) {
            restoreProgress.emplace_back(static_cast<int>(task), percent);
        };
        // The hook comes last before the run and can override anything set above. It is not
        // cleared afterwards: a second restore() in the same test calls it again.
        if (beforeRun)
            beforeRun(r);
        r.RunRestore();
    }

    // True as soon as the task was announced once, at whatever percentage; it does not tell
    // whether the task reached its end.
    bool reported(int task) const {
        for (const auto& [t, p] : restoreProgress) {
            if (t == task)
                return true;
        }
        return false;
    }

    // Kept apart from the fixture's job, so nothing the backup left in memory can help the
    // restore.
    TBackUp restorer;
    TBackUp::LocateHandler locate;
    std::function<void(TBackUp&)> beforeRun;
    QString cabFolder;
    std::vector<std::pair<int, int>> restoreProgress;
};

// The two target folders are not made beforehand, so the run has to create them and the folders
// below. The comparison is made against the source trees themselves, which nothing touches between
// the backup and the check.
TEST_F(Restore, AFullCopyComesBackByteForByteIntoEmptyFolders) {
    makeTrees();
    backup(S("full"), whole(), whole());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    restore(S("full"), drive.dos(S("Target\\WIN")), drive.dos(S("Target\\PF")));
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(reported(23));
    EXPECT_EQ(snapshot(drive.host(S("Target/WIN"))), snapshot(drive.host(S("WINDOWS"))));
    EXPECT_EQ(snapshot(drive.host(S("Target/PF"))), snapshot(drive.host(S("Program Files"))));
    // Nothing is in use in the new folders, so no replacement may be put off to the next start.
    EXPECT_FALSE(restorer.RestartNeeded);
}

TEST_F(Restore, OverChangedTreesWithEveryOptionCombination) {
    makeTrees();
    // One known time for the files lets the loop below give a changed file exactly the time it had
    // in the copy.
    stampAll(host::ToDosDateTime(1700000000));
    job.UseCRC32 = true;
    backup(S("base"), whole(), whole());
    ASSERT_FALSE(job.Stopped);
    const auto windowsBefore = snapshot(drive.host(S("WINDOWS")));
    const auto pfilesBefore = snapshot(drive.host(S("Program Files")));

    // Without quick, files are unpacked whatever the disk holds. With quick, files that look
    // identical are skipped, judged by size and time, and with crc by the checksum as well.
    struct Case {
        bool quick;
        bool crc;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    // A round starts from what the one before left and makes its changes anew. After the quick
    // round without a CRC app.exe still holds "APP", which the next round writes again anyway, so
    // the order of the rows does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quick " << c.quick << " crc " << c.crc);
        // Changes: other content and size; other content, same size and
        // time (only the CRC can tell); a deleted file; a new file.
        drive.write(S("WINDOWS/win.ini"), "changed and longer");
        // Three bytes replace three bytes, and the call below puts the old time back: neither size
        // nor time gives the change away.
        drive.write(S("Program Files/App/app.exe"), "APP");
        host::SetFileDate(drive.dos(S("Program Files/App/app.exe")),
                          host::ToDosDateTime(1700000000));
        QFile::remove(drive.host(S("WINDOWS/System/Sub Dir/x y.dat")));
        drive.write(S("WINDOWS/System/new.dll"), "new");
        restore(S("base"), windows, pfiles, c.quick, c.crc, /*clear*/ true);
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        // The equality also covers clearing: new.dll is not in the copy, and if it were still
        // there the snapshot would have one entry too many.
        EXPECT_EQ(snapshot(drive.host(S("WINDOWS"))), windowsBefore);
        auto pfilesAfter = snapshot(drive.host(S("Program Files")));
        if (c.quick && !c.crc) {
            // Same size and time without a CRC check count as identical.
            EXPECT_EQ(pfilesAfter[S("App/app.exe")].first, QByteArray("APP"));
            // The one expected difference is taken out of the map after it was checked, so that
            // the comparison below still covers the rest of the tree, including times and surplus
            // files.
            pfilesAfter[S("App/app.exe")] = pfilesBefore[S("App/app.exe")];
        }
        EXPECT_EQ(pfilesAfter, pfilesBefore);
        // Quick restoration leaves identical files alone.
        int identical = 0;
        for (const TWindowsFile& f : restorer.Files)
            identical += f.Kind == TFileKind::NotCopied ? 1 : 0;
        // In a full run no file may be marked NotCopied; in a quick run at least the untouched
        // ones, such as Kernel32.dll, must be. Comparing with the flag states both in one line.
        EXPECT_EQ(identical > 0, c.quick);
    }
}

TEST_F(Restore, AChainOfThreeCopiesWithALevelThatGivesNoFiles) {
    makeTrees();
    stampAll(host::ToDosDateTime(1700000000));
    backup(S("c1"), whole(), whole());
    ASSERT_FALSE(job.Stopped);
    // The second copy changes nothing: it holds no archive of its own.
    job.BaseIni = S("c1.bcu");
    backup(S("c2"), whole(), whole());
    ASSERT_FALSE(job.Stopped);
    // A level without files leaves no archive behind, so a restore must not count on one archive
    // per level.
    EXPECT_FALSE(host::FileExists(copies + S("c2.7z")));
    // Five bytes instead of the former eighteen: the third copy takes win.ini itself and refers to
    // older levels for the rest.
    drive.write(S("WINDOWS/win.ini"), "third");
    job.BaseIni = S("c2.bcu");
    backup(S("c3"), whole(), whole());
    ASSERT_FALSE(job.Stopped);
    const auto windowsNow = snapshot(drive.host(S("WINDOWS")));
    const auto pfilesNow = snapshot(drive.host(S("Program Files")));

    // Levels 0 and 2 give files, level 1 none: level 2 must still be c1.
    std::set<int> levels;
    TBackUp read;
    useValues(read);
    read.ReadDescriptor(S("c3"));
    for (const TWindowsFile& f : read.Files)
        levels.insert(f.Origin);
    // Origin counts backwards from the copy that was read: win.ini has 0 because c3 holds it, the
    // unchanged files have 2 because c1 holds them. Were the empty level skipped in the numbering,
    // they would show 1 and be looked for in c2, which has no archive.
    EXPECT_EQ(levels, (std::set<int>{0, 2}));

    restore(S("c3"), drive.dos(S("Target\\WIN")), drive.dos(S("Target\\PF")));
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(snapshot(drive.host(S("Target/WIN"))), windowsNow);
    EXPECT_EQ(snapshot(drive.host(S("Target/PF"))), pfilesNow);
}

TEST_F(Restore, TheComparisonDecidesEveryFilesState) {
    drive.write(S("WINDOWS/same.txt"), "same");
    drive.write(S("WINDOWS/other.txt"), "other");
    drive.write(S("WINDOWS/ro.txt"), "read-only");
    stampAll(host::ToDosDateTime(1700000000));
    backup(S("states"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/other.txt"), "OTHER"); // same size, newer time
    // Nine bytes become eighteen, so the file differs by size, and the attribute set next makes it
    // read-only. The test expects InPlace all the same: a read-only file is not one in use.
    drive.write(S("WINDOWS/ro.txt"), "changed, read-only");
    host::SetAttributes(drive.dos(S("WINDOWS/ro.txt")), host::faReadOnly);

    TBackUp r;
    useValues(r);
    r.ReadDescriptor(S("states"));
    r.WindowsFolder = windows;
    r.NoUnPackFiles = true;
    // The steps up to the comparison are called by hand, in the order they depend on, and
    // RunRestore is not called. That way the states can be read while the disk still holds the
    // changed files. ControlCRC32 is not set here, so size and time decide.
    r.PreparePaths();
    r.InitFolderMarks();
    r.SortFiles(TBackUp::SortOrder::ByOrigin);
    r.CompareWithDisk();
    QMap<QString, TFileKind> states;
    for (const TWindowsFile& f : r.Files)
        states[f.Name] = f.Kind;
    // same.txt matches in size and time and needs no copying. other.txt has the same five bytes of
    // length but a newer time, which is enough to have it restored.
    EXPECT_EQ(states, (QMap<QString, TFileKind>{{S("other.txt"), TFileKind::InPlace},
                                                {S("ro.txt"), TFileKind::InPlace},
                                                {S("same.txt"), TFileKind::NotCopied}}));
    // The read-only attribute is back after the test.
    EXPECT_EQ(host::GetAttributes(drive.dos(S("WINDOWS/ro.txt"))) & host::faReadOnly,
              host::faReadOnly);
}

// The extension is replaced by a three-digit number and the first name not yet on the disk is
// taken. With x.000 and x.001 present, x.dll gives x.002; a name without an extension gets one
// added.
TEST_F(Restore, TemporaryNamesCountInHexadecimal) {
    drive.write(S("W/x.000"), "");
    drive.write(S("W/x.001"), "");
    EXPECT_EQ(restorer.TemporaryName(drive.dos(S("W")), S("x.dll")), S("x.002"));
    EXPECT_EQ(restorer.TemporaryName(drive.dos(S("W")), S("kernel32.dll")), S("kernel32.000"));
    EXPECT_EQ(restorer.TemporaryName(drive.dos(S("W")), S("noext")), S("noext.000"));
    // Takes y.000 to y.009, the ten names that look the same in decimal and hexadecimal. The
    // eleventh tells the two apart: 00A, where decimal counting would give 010.
    for (int i = 0; i < 10; ++i)
        drive.write(S("W/y.%1").arg(i, 3, 10, QLatin1Char('0')), "");
    EXPECT_EQ(restorer.TemporaryName(drive.dos(S("W")), S("y.sys")), S("y.00A"));
}

TEST_F(Restore, AFileInUseGetsItsContentBesideItAndTwoWininitLines) {
    // The copy holds the program with some text added at the end. The disk later gets the bare
    // program, so a check can tell by content which of the two stands in a place.
    drive.write(S("WINDOWS/System/held.exe"), RunningImage::image() + "restored copy");
    drive.write(S("WINDOWS/other.txt"), "other");
    backup(S("inuse"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/System/held.exe"), RunningImage::image());
    RunningImage::makeExecutable(drive.host(S("WINDOWS/System/held.exe")));
    drive.write(S("WINDOWS/wininit.ini"), "[rename]\r\nnul=C:\\old.tmp\r\n");
    // Linux refuses to open the file of a running program for writing, which stands in for a file
    // the system holds. The process must start after the file was written and made executable,
    // since the write itself would be refused afterwards.
    RunningImage running(drive.host(S("WINDOWS/System/held.exe")));

    restore(S("inuse"), windows, pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(restorer.RestartNeeded);
    EXPECT_EQ(drive.read(S("Temp/WBackup/System/held.exe")),
              RunningImage::image() + "restored copy");
    // The running program keeps its old content during the run; only the content beside it, in the
    // temporary tree, is the restored one.
    EXPECT_EQ(drive.read(S("WINDOWS/System/held.exe")), RunningImage::image());
    // Appended after the lines already there.
    EXPECT_EQ(QString::fromLatin1(drive.read(S("WINDOWS/wininit.ini"))),
              S("[rename]\r\nnul=C:\\old.tmp\r\n"
                "nul=M:\\WINDOWS\\System\\held.exe\r\n"
                "M:\\WINDOWS\\System\\held.exe=M:\\Temp\\WBackup\\System\\held.exe\r\n"));
}

TEST_F(Restore, ATreesFilesInUseAndItsOtherFilesComeFromOneRunOfTheArchiver) {
    // A solid archive is decoded from its start for any file it gives: a
    // second run for the files in use would take as long as the first.
    drive.write(S("WINDOWS/System/held.exe"), RunningImage::image() + "restored copy");
    drive.write(S("WINDOWS/other.txt"), "other");
    backup(S("oneRun"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/System/held.exe"), RunningImage::image());
    RunningImage::makeExecutable(drive.host(S("WINDOWS/System/held.exe")));
    drive.write(S("WINDOWS/other.txt"), "changed since");
    RunningImage running(drive.host(S("WINDOWS/System/held.exe")));

    // Switched on after the backup, so the recorded lists hold the restore's archiver runs and
    // nothing of the packing.
    useRecordingArchiver();
    restore(S("oneRun"), windows, pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    const QStringList lists = recordedLists();
    // Three lines stand for one run: a LIST line with the folder, then the two names. A second run
    // would add a LIST line of its own.
    ASSERT_EQ(lists.size(), 3) << lists.join(QLatin1Char('\n')).toStdString();
    // The archiver unpacks below the Windows folder and not into the temporary folder; the files
    // are moved to their final places afterwards.
    EXPECT_TRUE(lists[0].startsWith(S("LIST ") + drive.host(S("WINDOWS/"))))
        << lists[0].toStdString();
    EXPECT_EQ(lists.mid(1), (QStringList{S("other.txt"), S("System/held.exe")}));
    EXPECT_EQ(drive.read(S("WINDOWS/other.txt")), QByteArray("other"));
    EXPECT_EQ(drive.read(S("Temp/WBackup/System/held.exe")),
              RunningImage::image() + "restored copy");
    EXPECT_EQ(drive.read(S("WINDOWS/System/held.exe")), RunningImage::image());
    EXPECT_TRUE(restorer.RestartNeeded);
    // Both tasks are still reported although one archiver run serves them, so progress shows the
    // files in use as a step of their own.
    EXPECT_TRUE(reported(static_cast<int>(TTask::UnpackWindows)));
    EXPECT_TRUE(reported(static_cast<int>(TTask::UnpackWindowsTemporary)));
    // Nothing of the staging folder is left.
    QStringList left = QDir(drive.host(S("WINDOWS")))
                           .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // entryList sorts without regard to case by default; sorting again by character code puts
    // "System" before "other.txt", as the expected list has it.
    left.sort();
    EXPECT_EQ(left, (QStringList{S("System"), S("other.txt"), S("wininit.ini")}));
}

TEST_F(Restore, WininitLinesAreInTheCodePageTheServedSystemReadsThemIn) {
    // The served system reads wininit.ini in its ANSI code page, Windows-1252:
    // one byte a character, also for those Latin-1 lacks (the euro sign is 80).
    drive.write(S("WINDOWS/Syst\u00e8me/caf\u00e9\u20ac.exe"),
                RunningImage::image() + "restored copy");
    backup(S("accents"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/Syst\u00e8me/caf\u00e9\u20ac.exe"), RunningImage::image());
    RunningImage::makeExecutable(drive.host(S("WINDOWS/Syst\u00e8me/caf\u00e9\u20ac.exe")));
    RunningImage running(drive.host(S("WINDOWS/Syst\u00e8me/caf\u00e9\u20ac.exe")));

    restore(S("accents"), windows, pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(restorer.RestartNeeded);
    // Compared as raw bytes, since a conversion from Latin-1 would not turn 80 into the euro sign.
    // In UTF-8 the e with grave would be C3 A8 and the name would not match the file; in
    // Windows-1252 it is the single byte E8, and the e with acute is E9.
    EXPECT_EQ(drive.read(S("WINDOWS/wininit.ini")),
              QByteArray("[rename]\r\n"
                         "nul=M:\\WINDOWS\\Syst\xE8me\\caf\xE9\x80.exe\r\n"
                         "M:\\WINDOWS\\Syst\xE8me\\caf\xE9\x80.exe="
                         "M:\\Temp\\WBackup\\Syst\xE8me\\caf\xE9\x80.exe\r\n"));
}

TEST_F(Restore, AReplacementIsNotRequestedWhenItsContentCouldNotBeWritten) {
    drive.write(S("WINDOWS/held.exe"), RunningImage::image() + "restored copy");
    backup(S("nocontent"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/held.exe"), RunningImage::image());
    RunningImage::makeExecutable(drive.host(S("WINDOWS/held.exe")));
    RunningImage running(drive.host(S("WINDOWS/held.exe")));
    // The unpacking program fails on the list of the temporary tree.
    useArchiverScript("exit 2\n");
    // The hook runs after the descriptor was read, so the path of the job's first archiver is the
    // last one set before the run.
    beforeRun = [this](TBackUp& r) { r.ArchivePath = job.Values.Archivers.At(0).Path; };
    restore(S("nocontent"), windows, pfiles);
    // The failure is a problem of the files of that archive; the run goes on.
    EXPECT_FALSE(restorer.Stopped);
    EXPECT_EQ(restorer.ProblemLines().filter(S("the archiver failed")).filter(S("held.exe")).size(),
              1)
        << restorer.ProblemLines().join(QLatin1Char('\n')).toStdString();
    // The lines in wininit.ini first delete the old file and then move the new one in. Written
    // without content in the temporary tree, they would cost the user the old file and bring
    // nothing in return, so neither the file nor the restart may be asked for.
    EXPECT_FALSE(host::FileExists(windows + S("wininit.ini")));
    EXPECT_FALSE(restorer.RestartNeeded);
}

TEST_F(Restore, ClearingRemovesExactlyWhatTheCopyDoesNotHold) {
    drive.write(S("WINDOWS/keep.txt"), "k");
    drive.write(S("WINDOWS/Sub/keep2.txt"), "k2");
    drive.write(S("WINDOWS/Excluded/ex.txt"), "x");
    drive.write(S("WINDOWS/abcd/in.txt"), "in");
    drive.write(S("WINDOWS/Partly/chosen.txt"), "c");
    drive.write(S("WINDOWS/Partly/notchosen.txt"), "n");
    TSelection w = whole(3);
    // Folder names are given in lower case while the disk has "Excluded" and "Partly": the
    // selection matches without regard to case.
    w.SelFolders.push_back({S("excluded"), 0});
    w.SelFolders.push_back({S("partly"), 2});
    w.SelFiles.push_back({S("chosen.txt"), 3});
    // The lists are sorted after the entries were added by hand and before the backup uses them.
    w.SortFiles();
    backup(S("clear"), w, TSelection());
    ASSERT_FALSE(job.Stopped);

    drive.write(S("WINDOWS/extra.txt"), "gone");
    // The root has a keep.txt and Sub does not. A look-up by name alone would spare this file; it
    // must go by folder and name together.
    drive.write(S("WINDOWS/Sub/keep.txt"), "named like a file of another folder");
    drive.write(S("WINDOWS/NewFolder/deep/b.txt"), "gone");
    // "abc" is a beginning of "abcd", which the copy holds. A comparison by prefix would take the
    // folder for a known one and leave it.
    drive.write(S("WINDOWS/abc/x.txt"), "a folder whose name begins like a listed one");
    drive.write(S("WINDOWS/Excluded/new.txt"), "stays");
    drive.write(S("WINDOWS/Partly/new.txt"), "gone");
    drive.write(S("WINDOWS/wininit.ini"), "[rename]\r\n");
    // The name begins like keep.txt in another case; only a comparison of the whole name lets it
    // be deleted.
    drive.write(S("WINDOWS/KEEP.TXT.bak"), "gone");
    // The copy does not hold this program, so clearing wants to delete it, but it is running and
    // cannot go now.
    drive.write(S("WINDOWS/held.exe"), RunningImage::image());
    RunningImage::makeExecutable(drive.host(S("WINDOWS/held.exe")));
    RunningImage running(drive.host(S("WINDOWS/held.exe")));

    restore(S("clear"), windows, pfiles, /*quick*/ true, false, /*clear*/ true);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    QStringList files = snapshot(drive.host(S("WINDOWS"))).keys();
    files.sort();
    // The folder that was excluded keeps even the file made after the backup. In the partly chosen
    // folder notchosen.txt, present at the backup, stays, while new.txt, made later, is gone.
    // wininit.ini stays although the copy lacks it, because the request for held.exe is written
    // there.
    EXPECT_EQ(files,
              (QStringList{S("Excluded/ex.txt"), S("Excluded/new.txt"), S("Partly/chosen.txt"),
                           S("Partly/notchosen.txt"), S("Sub/keep2.txt"), S("abcd/in.txt"),
                           S("held.exe"), S("keep.txt"), S("wininit.ini")}));
    // Snapshots list files only, so the folders that clearing emptied are checked here by
    // themselves.
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("WINDOWS/NewFolder"))));
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("WINDOWS/abc"))));
    // The file in use waits for the next start.
    EXPECT_TRUE(restorer.RestartNeeded);
    // A deletion needs the "nul=" line alone. As the text ends with it, no second line asking for
    // a move follows.
    EXPECT_TRUE(QString::fromLatin1(drive.read(S("WINDOWS/wininit.ini")))
                    .toLower()
                    .endsWith(S("nul=m:\\windows\\held.exe\r\n")));
    EXPECT_TRUE(reported(21));
}

TEST_F(Restore, ClearingKeepsTheTemporaryTreesInsideAWalkedTree) {
    drive.write(S("WINDOWS/held.exe"), RunningImage::image() + "restored copy");
    drive.write(S("WINDOWS/TEMP/old.tmp"), "t");
    backup(S("tmp"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/held.exe"), RunningImage::image());
    RunningImage::makeExecutable(drive.host(S("WINDOWS/held.exe")));
    // Puts the temporary folder inside the Windows tree. The restored held.exe then waits in a
    // folder that clearing walks through and the copy does not hold. If clearing removed it, the
    // line in wininit.ini would point to a missing file.
    qputenv("TMPDIR", QFile::encodeName(drive.host(S("WINDOWS/TEMP"))));
    RunningImage running(drive.host(S("WINDOWS/held.exe")));
    restore(S("tmp"), windows, pfiles, false, false, /*clear*/ true);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drive.read(S("WINDOWS/TEMP/WBackup/held.exe")),
              RunningImage::image() + "restored copy");
    EXPECT_TRUE(QString::fromLatin1(drive.read(S("WINDOWS/wininit.ini")))
                    .contains(S("M:\\WINDOWS\\held.exe=M:\\WINDOWS\\TEMP\\WBackup\\held.exe")));
}

namespace {

// Replaces a line "key=..." of a descriptor.
void setDescriptorValue(testsupport::TempDrive& drive, const QString& copy, const QString& key,
                        const QString& value) {
    const QString path = S("Copies/") + copy + S(".bcu");
    // Splitting and joining at the same line end keeps the rest of the descriptor byte for byte,
    // including the line end at its close, which becomes an empty last element.
    QStringList lines = QString::fromUtf8(drive.read(path)).split(S("\r\n"));
    bool found = false;
    for (QString& line : lines) {
        // The equals sign belongs to the comparison, so a longer key that begins the same is not
        // touched. Sections are not looked at: a line with this key is changed wherever it stands.
        if (line.startsWith(key + QLatin1Char('='))) {
            line = key + QLatin1Char('=') + value;
            found = true;
        }
    }
    // Without this check a renamed key would leave the descriptor as it was and the test would run
    // on unchanged input. ASSERT_TRUE can return only from a void function, so the helper has no
    // result.
    ASSERT_TRUE(found) << key.toStdString();
    drive.write(path, lines.join(S("\r\n")).toUtf8());
}

bool hasProblemFor(const TBackUp& job, const QString& pathEnd, const QString& text = QString()) {
    for (const TJobProblem& p : job.Problems) {
        // Only the end of the path is compared, so callers need not spell the drive and root. A
        // leading backslash pins the whole name: "\Target\b.txt" does not match "\Target\ab.txt".
        // When no text is given, a problem with that path counts whatever it says.
        if (p.Path.endsWith(pathEnd, Qt::CaseInsensitive) && p.Text.contains(text))
            return true;
    }
    return false;
}

} // namespace

TEST_F(Restore, ALinkInsideTheTargetTreeIsNeverWrittenThrough) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/Applog/app.log"), "log of the copy");
    drive.write(S("WINDOWS/Applog/Deep/deep.log"), "deep");
    drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
    backup(S("links"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);

    // Plain unpacking, the quick comparison and clearing each touch the tree in their own way, and
    // each could follow a link out of it.
    struct Case {
        const char* name;
        bool quick;
        bool clear;
    } cases[] = {{"unpacked", false, false}, {"quick", true, false}, {"cleared", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of the tree and a file of the tree are links to a folder
        // and a file outside it.
        drive.write(S("Outside/keep.txt"), "outside");
        drive.write(S("Outside/win.ini"), "outside file");
        QDir(drive.host(S("WINDOWS/Applog"))).removeRecursively();
        QFile::remove(drive.host(S("WINDOWS/win.ini")));
        // QFile::link takes the existing file first and the name of the link second.
        ASSERT_TRUE(QFile::link(drive.host(S("Outside")), drive.host(S("WINDOWS/Applog"))));
        ASSERT_TRUE(
            QFile::link(drive.host(S("Outside/win.ini")), drive.host(S("WINDOWS/win.ini"))));
        // An ordinary file is damaged too, to show that the links do not keep the rest of the tree
        // from being restored.
        drive.write(S("WINDOWS/System/kernel32.dll"), "damaged");
        const auto outsideBefore = snapshot(drive.host(S("Outside")));
        // Permissions are kept apart because a snapshot does not hold them: making a target
        // writable through the link would change the outside file without changing its content.
        const QFileDevice::Permissions permissionsBefore =
            QFile::permissions(drive.host(S("Outside/win.ini")));

        restore(S("links"), windows, pfiles, c.quick, false, c.clear);
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(snapshot(drive.host(S("Outside"))), outsideBefore);
        EXPECT_EQ(QFile::permissions(drive.host(S("Outside/win.ini"))), permissionsBefore);
        // The link in a file's place is replaced by the file; the files of the
        // folder behind a link are left out and named.
        EXPECT_FALSE(QFileInfo(drive.host(S("WINDOWS/win.ini"))).isSymLink());
        EXPECT_EQ(drive.read(S("WINDOWS/win.ini")), QByteArray("[windows]\r\n"));
        EXPECT_EQ(drive.read(S("WINDOWS/System/kernel32.dll")), QByteArray("kernel"));
        // The link to a folder stays as it is, unlike the link in a file's place. Its files are
        // not restored, and both, also the one a level deeper, must appear among the problems.
        EXPECT_TRUE(QFileInfo(drive.host(S("WINDOWS/Applog"))).isSymLink());
        EXPECT_TRUE(hasProblemFor(restorer, S("\\Applog\\app.log")));
        EXPECT_TRUE(hasProblemFor(restorer, S("\\Applog\\Deep\\deep.log")));
        EXPECT_FALSE(hasProblemFor(restorer, S("kernel32.dll")));
        // QFile::remove takes away the link and not the folder behind it. It goes before the next
        // round, where removeRecursively on Applog would otherwise start at a link and work on the
        // folder it leads to.
        QFile::remove(drive.host(S("WINDOWS/Applog")));
        QDir(drive.host(S("Outside"))).removeRecursively();
    }
}

TEST_F(Restore, ALinkInTheTemporaryTreeIsNeverWrittenThrough) {
    drive.write(S("WINDOWS/held.exe"), RunningImage::image() + "restored copy");
    backup(S("tmplink"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/held.exe"), RunningImage::image());
    RunningImage::makeExecutable(drive.host(S("WINDOWS/held.exe")));
    drive.mkdir(S("Outside"));
    // The content for a file in use goes to Temp\WBackup. Here that name is a link to another
    // folder, so writing held.exe there would put it outside the temporary tree.
    ASSERT_TRUE(QFile::link(drive.host(S("Outside")), drive.host(S("Temp/WBackup"))));
    RunningImage running(drive.host(S("WINDOWS/held.exe")));

    restore(S("tmplink"), windows, pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(snapshot(drive.host(S("Outside"))).isEmpty());
    EXPECT_TRUE(hasProblemFor(restorer, S("\\WINDOWS\\held.exe")));
    // No request for content that is not there.
    EXPECT_FALSE(host::FileExists(windows + S("wininit.ini")));
}

TEST_F(Restore, TheCopyNeverChoosesTheProgramThatUnpacksIt) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
    backup(S("hostile"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    // The descriptor names a script of its own, and switches of its own.
    const QString marker = drive.host(S("ran.marker"));
    // The script leaves a marker and then hands its arguments on to 7z. Unpacking thus works with
    // either program, and the marker alone tells which one ran.
    drive.write(S("x/evil.sh"),
                "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexec 7z \"$@\"\n");
    RunningImage::makeExecutable(drive.host(S("x/evil.sh")));
    setDescriptorValue(drive, S("hostile"), S("ArchivePath"), drive.dos(S("x\\evil.sh")));
    // These switches would send the files to /tmp. That kernel32.dll arrives in the target shows
    // that neither they nor the list symbol below were used.
    setDescriptorValue(drive, S("hostile"), S("ArchiveUnPack"), S("x -y -r0 -ssc- -o/tmp"));
    setDescriptorValue(drive, S("hostile"), S("ArchiveSymbol"), S("-o/tmp/@"));
    // The type is compared without regard to case.
    setDescriptorValue(drive, S("hostile"), S("ArchiveType"), S("7z"));

    restore(S("hostile"), drive.dos(S("Target")), pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(drive.read(S("Target/System/kernel32.dll")), QByteArray("kernel"));

    // Asked for explicitly, the copy's own program runs.
    setDescriptorValue(drive, S("hostile"), S("ArchiveUnPack"), S("x -y -r0 -ssc-"));
    setDescriptorValue(drive, S("hostile"), S("ArchiveSymbol"), S("@"));
    beforeRun = [](TBackUp& r) { r.ArchiverFromCopy = true; };
    restore(S("hostile"), drive.dos(S("Target2")), pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_EQ(drive.read(S("Target2/System/kernel32.dll")), QByteArray("kernel"));
}

TEST_F(Restore, ACopyOfATypeTheTableLacksStopsAndNamesTheType) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    backup(S("rar"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    setDescriptorValue(drive, S("rar"), S("ArchiveType"), S("RAR"));
    restore(S("rar"), drive.dos(S("Target")), pfiles);
    // With no entry for the type there is nothing to unpack with, so the whole run stops before a
    // file is placed. This differs from a failing archive, which costs only its own files.
    EXPECT_TRUE(restorer.Stopped);
    EXPECT_TRUE(logLines().join(QLatin1Char('\n')).contains(S("\"RAR\"")))
        << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(drive.host(S("Target/win.ini"))));
}

TEST_F(Restore, AMissingBaseCopyIsNamedAndTheRestGoesOn) {
    drive.write(S("WINDOWS/a.txt"), "a1");
    drive.write(S("WINDOWS/b.txt"), "b1");
    drive.write(S("WINDOWS/c.txt"), "c1");
    stampAll(host::ToDosDateTime(1700000000));
    backup(S("m1"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/b.txt"), "b2");
    job.BaseIni = S("m1.bcu");
    backup(S("m2"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/c.txt"), "c3");
    job.BaseIni = S("m2.bcu");
    backup(S("m3"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    // a.txt comes from m1 (level 2), b.txt from m2 (level 1), c.txt from m3.
    ASSERT_TRUE(QFile::remove(drive.host(S("Copies/m2.bcu"))));

    useRecordingArchiver();
    restore(S("m3"), drive.dos(S("Target")), pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drive.read(S("Target/c.txt")), QByteArray("c3"));
    EXPECT_FALSE(QFile::exists(drive.host(S("Target/b.txt"))));
    EXPECT_FALSE(QFile::exists(drive.host(S("Target/a.txt"))));
    // Both problems name m2.bcu, the file the user has to bring back, also for a.txt, whose
    // content lies in m1.
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\b.txt"), S("m2.bcu")));
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\a.txt"), S("m2.bcu")));
    // The archiver only ran on the copy that is there.
    for (const QString& line : recordedLists())
        EXPECT_FALSE(line.contains(S("b.txt")) || line.contains(S("a.txt"))) << line.toStdString();
}

namespace {

// A small file system mounted on a folder for the test's life.
class TmpfsMount {
public:
    // Mounting needs rights that a test user may lack. The result is kept instead of reported as
    // an error, so that the test can skip. The folder has to exist already.
    explicit TmpfsMount(const QString& hostFolder) : path_(QFile::encodeName(hostFolder)) {
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, "size=8m") == 0;
    }
    // Unmounts only what this object mounted. MNT_DETACH takes the file system out of the tree at
    // once even if something in it is still open, so the folder can be cleaned up afterwards.
    ~TmpfsMount() {
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // A remount changes the flags of the existing mount and keeps its content, so files are
    // written first and the mount is made read-only after that.
    bool makeReadOnly() {
        return ::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    // Holds the encoded path for the life of the object, so mounting, remounting and unmounting
    // use the same bytes.
    QByteArray path_;
    bool mounted_ = false;
};

} // namespace

TEST_F(Restore, AReadOnlyTargetIsReportedAndRequestsNothingForTheNextStart) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
    backup(S("ro"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.mkdir(S("Target"));
    // Mounted before the files are written, because a mount hides what the folder held. As a local
    // object it is unmounted when the test body ends, before the fixture is torn down.
    TmpfsMount target(drive.host(S("Target")));
    if (!target.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    // The target holds an older state of the tree, and a file the copy lacks.
    drive.write(S("Target/win.ini"), "damaged");
    drive.write(S("Target/System/kernel32.dll"), "damaged");
    drive.write(S("Target/stray.txt"), "not in the copy");
    if (!target.makeReadOnly())
        GTEST_SKIP() << "the tmpfs cannot be made read-only";

    restore(S("ro"), drive.dos(S("Target")), pfiles, false, false, /*clear*/ true);
    // The running system's wininit.ini is not asked to do what cannot be done.
    EXPECT_FALSE(host::FileExists(windows + S("wininit.ini")));
    EXPECT_FALSE(restorer.RestartNeeded);
    // A target that cannot be written is not a file in use: its content must not be laid aside for
    // a replacement that the next start could not carry out either.
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Temp/WBackup/win.ini"))));
    EXPECT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\win.ini")));
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\System\\kernel32.dll")));
    // The file to be deleted is reported like the two to be replaced, so clearing does not fail
    // silently.
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\stray.txt")));
}

TEST_F(Restore, TargetsThatExistInAnotherCaseAreReplacedInPlace) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/Kernel32.dll"), "kernel");
    drive.write(S("WINDOWS/System/user.exe"), "user");
    stampAll(host::ToDosDateTime(1700000000));
    backup(S("cases"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);

    struct Case {
        const char* name;
        bool quick;
        bool changed; // the file's content differs from the copy's
    } cases[] = {
        {"full", false, true}, {"quick, changed", true, true}, {"quick, same", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The disk holds the folder and the files under other cases.
        QDir(drive.host(S("WINDOWS/System"))).removeRecursively();
        QDir(drive.host(S("WINDOWS/SYSTEM"))).removeRecursively();
        drive.write(S("WINDOWS/SYSTEM/KERNEL32.DLL"), c.changed ? "damaged" : "kernel");
        drive.write(S("WINDOWS/SYSTEM/User.Exe"), "user");
        drive.write(S("WINDOWS/WIN.INI"), "[damaged]");
        // Leaves WIN.INI as the only spelling. From the second round on there is nothing to
        // remove, and the result is not looked at.
        QFile::remove(drive.host(S("WINDOWS/win.ini")));
        // Stamped after the writes, so that a file with the copy's content also has the copy's
        // time and counts as identical.
        stampAll(host::ToDosDateTime(1700000000));

        restore(S("cases"), windows, pfiles, c.quick);
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(restorer.Problems.empty());
        // The complete list shows that the existing names were reused. Creating "win.ini" beside
        // "WIN.INI" would add an entry on a file system that tells case apart.
        EXPECT_EQ(QDir(drive.host(S("WINDOWS"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{S("SYSTEM"), S("WIN.INI")}));
        EXPECT_EQ(QDir(drive.host(S("WINDOWS/SYSTEM"))).entryList(QDir::Files),
                  (QStringList{S("KERNEL32.DLL"), S("User.Exe")}));
        EXPECT_EQ(drive.read(S("WINDOWS/SYSTEM/KERNEL32.DLL")), QByteArray("kernel"));
        EXPECT_EQ(drive.read(S("WINDOWS/WIN.INI")), QByteArray("[windows]\r\n"));
        int identical = 0;
        for (const TWindowsFile& f : restorer.Files)
            identical += f.Kind == TFileKind::NotCopied ? 1 : 0;
        // WIN.INI differs in size in each round, 9 bytes against 11, and is never identical. A
        // quick run therefore skips User.Exe alone when the library is damaged, and both files of
        // SYSTEM when it is not; a full run skips none.
        EXPECT_EQ(identical, c.quick ? (c.changed ? 1 : 2) : 0);
    }
}

TEST_F(Restore, FoldersTheRunMakesAreFilledBelowMissingOrHalfMadeParents) {
    makeTrees();
    backup(S("fresh"), whole(), whole());
    ASSERT_FALSE(job.Stopped);

    // The rows differ in how much of the path exists: nothing, the folders down to "Sub Dir", or
    // only "System", so that "Sub Dir" still has to be made. When the second row runs,
    // Missing/Parents is already there from the first.
    struct Case {
        const char* target; // below the drive, '/' separated
        const char* before; // a folder that stands there already, or nothing
        bool quick;
    } cases[] = {{"Missing/Parents/A", nullptr, false},
                 {"Missing/Parents/B", nullptr, true},
                 {"Half/C", "Half/C/WIN/System/Sub Dir", false},
                 {"Half/D", "Half/D/WIN/System", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        if (c.before)
            drive.mkdir(S(c.before));
        const QString target = S(c.target);
        // Each row has a target of its own, so the WIN and PF trees of one round cannot supply
        // files to another.
        restore(S("fresh"), drive.dos(target + S("/WIN")), drive.dos(target + S("/PF")), c.quick);
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(restorer.Problems.empty());
        EXPECT_EQ(snapshot(drive.host(target + S("/WIN"))), snapshot(drive.host(S("WINDOWS"))));
        EXPECT_EQ(snapshot(drive.host(target + S("/PF"))),
                  snapshot(drive.host(S("Program Files"))));
    }
}

TEST_F(Restore, FilesOfFoldersThatCannotBeMadeAreNamedInTheTablesOrder) {
    drive.write(S("WINDOWS/System/a1.dll"), "1");
    drive.write(S("WINDOWS/Fonts/a2.ttf"), "2");
    drive.write(S("WINDOWS/System/a3.dll"), "3");
    drive.write(S("WINDOWS/b.ini"), "b");
    backup(S("blocked"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);

    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick" : "full");
        QDir(drive.host(S("Target"))).removeRecursively();
        // Files stand where the two folders belong.
        drive.write(S("Target/System"), "in the way");
        // Written in another case than the copy's "Fonts": a file blocks the folder also when only
        // the case of the name differs.
        drive.write(S("Target/FONTS"), "in the way");
        restore(S("blocked"), drive.dos(S("Target")), pfiles, quick);
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        // Ends with the backslash, so that the cut below leaves paths relative to the target, such
        // as "System\a1.dll".
        const QString top = drive.dos(S("Target")) + QLatin1Char('\\');
        QStringList unreachable;
        for (const TJobProblem& p : restorer.Problems) {
            if (p.Text.contains(S("its folder cannot be reached")) && p.Path.startsWith(top)) {
                unreachable << p.Path.mid(top.size());
                EXPECT_EQ(p.Kind, TProblemKind::NotRestored) << p.Path.toStdString();
            }
        }
        // The files alternate between the two blocked folders. Reporting folder by folder would
        // give a1, a3, a2; the order of the file table is a1, a2, a3.
        EXPECT_EQ(unreachable,
                  (QStringList{S("System\\a1.dll"), S("Fonts\\a2.ttf"), S("System\\a3.dll")}));
        // A file of the root needs neither folder and is restored, and the file in the way is left
        // as it was.
        EXPECT_EQ(drive.read(S("Target/b.ini")), QByteArray("b"));
        EXPECT_EQ(drive.read(S("Target/System")), QByteArray("in the way"));
    }
}

TEST_F(Restore, ClearingKeepsWhatTheBackupLeftOutAndSaysSo) {
    drive.write(S("WINDOWS/keep.txt"), "k");
    drive.write(S("WINDOWS/Sub/in.txt"), "i");
    // Names the copy cannot carry: a file of the root, one of a subfolder,
    // and a folder with what it holds.
    drive.write(S("WINDOWS/co:lon.txt"), "left out");
    drive.write(S("WINDOWS/Sub/line\nbreak.txt"), "left out");
    drive.write(S("WINDOWS/Bad:Dir/Under/inside.txt"), "left out");
    backup(S("leftout"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    // Three problems for three names: the folder with the colon counts once and the file below it
    // is not listed separately.
    ASSERT_EQ(job.Problems.size(), 3u);
    for (const TJobProblem& p : job.Problems)
        EXPECT_EQ(p.Kind, TProblemKind::LeftOut) << p.Path.toStdString();
    EXPECT_EQ(section(S("leftout"), S("LeftOut")).size(), 3);

    drive.write(S("WINDOWS/extra.txt"), "not in the copy");
    drive.write(S("WINDOWS/Sub/extra2.txt"), "not in the copy");
    const QStringList kept{S("Bad:Dir/Under/inside.txt"), S("Sub/in.txt"), S("Sub/line\nbreak.txt"),
                           S("co:lon.txt"), S("keep.txt")};
    const QString note = S("Kept 3 file(s) or folder(s) that the backup left out");

    // The dry run plans to delete only what the copy never saw.
    beforeRun = [](TBackUp& r) { r.Plan = std::make_unique<TRestorePlan>(); };
    restore(S("leftout"), windows, pfiles, /*quick*/ true, false, /*clear*/ true);
    ASSERT_TRUE(restorer.Plan);
    QStringList planned;
    for (const TPlanItem& item : restorer.Plan->Items) {
        if (item.Action == TPlanAction::Delete || item.Action == TPlanAction::RemoveFolder)
            planned << item.Path;
    }
    planned.sort();
    // Neither the left-out files nor the folder that holds one may be planned for deletion; the
    // copy has no entry for them, yet the backup saw them.
    EXPECT_EQ(planned, (QStringList{S("Sub\\extra2.txt"), S("extra.txt")}));
    EXPECT_EQ(restorer.Notes, QStringList{note});

    // Without this the second call would plan again and leave the two extra files on the disk.
    beforeRun = [](TBackUp& r) { r.Plan.reset(); };
    restore(S("leftout"), windows, pfiles, /*quick*/ true, false, /*clear*/ true);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    QStringList files = snapshot(drive.host(S("WINDOWS"))).keys();
    files.sort();
    EXPECT_EQ(files, kept);
    // One note again after the second run: notes of the run before are dropped and not added up.
    EXPECT_EQ(restorer.Notes, QStringList{note});
    ASSERT_FALSE(logLines().isEmpty());
    EXPECT_TRUE(logLines().last().endsWith(note)) << logLines().last().toStdString();
}

TEST_F(Restore, ListsThatCannotBeWrittenLeaveEachOfTheirFilesOutNamed) {
    makeTrees();
    backup(S("lists"), whole(), whole());
    ASSERT_FALSE(job.Stopped);

    // The temporary folder, where the archiver's lists go, is full or read-only.
    enum class Temp { Full, ReadOnly };
    for (const Temp temp : {Temp::Full, Temp::ReadOnly}) {
        SCOPED_TRACE(temp == Temp::Full ? "full" : "read-only");
        QDir(drive.host(S("Target"))).removeRecursively();
        // The optionals let a round mount only the kind it needs. They are unmounted at the end of
        // the round, so the second kind does not lie over the first.
        std::optional<testsupport::SmallDisk> full;
        std::optional<TmpfsMount> readOnly;
        if (temp == Temp::Full) {
            full.emplace(1 << 20, drive.host(S("Temp")));
            if (!full->mounted())
                GTEST_SKIP() << "a tmpfs cannot be mounted here";
            // Filled after mounting, so the folder can be opened but takes no more data: the
            // writing of a list fails, not the access to its folder.
            full->fill();
        } else {
            readOnly.emplace(drive.host(S("Temp")));
            if (!readOnly->mounted() || !readOnly->makeReadOnly())
                GTEST_SKIP() << "a read-only tmpfs cannot be mounted here";
        }
        restore(S("lists"), drive.dos(S("Target\\WIN")), drive.dos(S("Target\\PF")));
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        // The three files come from both trees and from different depths, so the failure must be
        // named for the files of each list and not just once for the run.
        for (const char* file : {"\\Target\\WIN\\win.ini", "\\Target\\WIN\\System\\Kernel32.dll",
                                 "\\Target\\PF\\App\\Data\\readme.txt"})
            EXPECT_TRUE(hasProblemFor(restorer, S(file), S("list of files for the archiver")))
                << file << '\n'
                << restorer.ProblemLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFile::exists(drive.host(S("Target/WIN/win.ini"))));
    }
}

TEST_F(Restore, ContentThatIsNotWhatTheCopyRecordsIsNeverPlaced) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
    drive.write(S("WINDOWS/good.txt"), "good");
    // Makes the backup record checksums. Without them a file of the right size, such as the
    // changed win.ini, could not be told from the real one.
    job.UseCRC32 = true;
    backup(S("swapped"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    // The archive is replaced by one of the same names: win.ini with other
    // content of the same size, kernel32.dll with another size.
    drive.write(S("Other/win.ini"), "[WINDOWS]\r\n");
    drive.write(S("Other/System/kernel32.dll"), "another kernel");
    drive.write(S("Other/good.txt"), "good");
    // Removed first because 7z's "a" command adds to an archive that exists, which would keep the
    // other entries of the real copy.
    ASSERT_TRUE(QFile::remove(drive.host(S("Copies/swapped.7z"))));
    host::ProcessOptions options;
    // Run inside the folder, so the names in the archive are relative and match those the copy
    // recorded.
    options.workFolder = drive.host(S("Other"));
    const auto packed = host::RunProcess(host::FindProgram(S("7z")),
                                         {S("a"), drive.host(S("Copies/swapped.7z")), S("win.ini"),
                                          S("System/kernel32.dll"), S("good.txt")},
                                         options);
    ASSERT_EQ(packed.exitCode, 0) << packed.output.toStdString();

    // The user's files stand in the target; one is missing there.
    drive.write(S("Target/win.ini"), "user's own");
    restore(S("swapped"), drive.dos(S("Target")), pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    // The content is checked before it takes the place of the target, so a rejected file leaves
    // the user's own one intact, and a missing one stays missing.
    EXPECT_EQ(drive.read(S("Target/win.ini")), QByteArray("user's own"));
    EXPECT_FALSE(QFile::exists(drive.host(S("Target/System/kernel32.dll"))));
    EXPECT_EQ(drive.read(S("Target/good.txt")), QByteArray("good"));
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\win.ini"), S("CRC-32")))
        << restorer.ProblemLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\System\\kernel32.dll"),
                              S("gives 14 bytes of the file, the copy recorded 6")))
        << restorer.ProblemLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(restorer.Problems.size(), 2u);
}

TEST_F(Restore, AnArchiveOfTheChainThatIsMissingOrFailsLeavesOnlyItsFilesOut) {
    drive.write(S("WINDOWS/a.txt"), "a1");
    drive.write(S("WINDOWS/b.txt"), "b1");
    drive.write(S("WINDOWS/c.txt"), "c1");
    stampAll(host::ToDosDateTime(1700000000));
    backup(S("m1"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/b.txt"), "b2");
    job.BaseIni = S("m1.bcu");
    backup(S("m2"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/c.txt"), "c3");
    job.BaseIni = S("m2.bcu");
    backup(S("m3"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    // a.txt comes from m1 (level 2), b.txt from m2 (level 1), c.txt from m3.
    const QByteArray archive = drive.read(S("Copies/m2.7z"));

    struct Case {
        const char* name;
        QByteArray content; // of m2's archive; empty: removed
        const char* problem;
    } cases[] = {{"missing", QByteArray(), "m2.7z is missing"},
                 {"damaged", QByteArray("not an archive"), "the archiver failed"},
                 {"cut short", archive.left(archive.size() / 2), "the archiver failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(drive.host(S("Copies/m2.7z")));
        if (!c.content.isEmpty())
            drive.write(S("Copies/m2.7z"), c.content);
        QDir(drive.host(S("Target"))).removeRecursively();
        restore(S("m3"), drive.dos(S("Target")), pfiles);
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(drive.read(S("Target/a.txt")), QByteArray("a1"));
        EXPECT_EQ(drive.read(S("Target/c.txt")), QByteArray("c3"));
        EXPECT_FALSE(QFile::exists(drive.host(S("Target/b.txt"))));
        EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\b.txt"), S(c.problem)))
            << restorer.ProblemLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(restorer.Problems.size(), 1u);
    }
}

namespace {

// A descriptor without its [Identity] section, as copies made before it was
// written.
QByteArray withoutIdentity(const QByteArray& descriptor) {
    const QString text = QString::fromUtf8(descriptor);
    // The section reaches to the first blank line after its heading, and the + 4 skips that
    // "\r\n\r\n". From "[A]\r\nx=1\r\n\r\n[Identity]\r\ny=2\r\n\r\n[B]" remains
    // "[A]\r\nx=1\r\n\r\n[B]". Without the heading, or without a blank line after it, the text
    // comes back unchanged.
    const qsizetype start = text.indexOf(S("[Identity]\r\n"));
    const qsizetype end = text.indexOf(S("\r\n\r\n"), start);
    if (start < 0 || end < 0)
        return descriptor;
    return (text.left(start) + text.mid(end + 4)).toUtf8();
}

} // namespace

TEST_F(Restore, ABaseCopyReplacedByAnotherOfItsNameIsRefusedAndNamed) {
    drive.write(S("WINDOWS/a.txt"), "a1");
    drive.write(S("WINDOWS/b.txt"), "b1");
    stampAll(host::ToDosDateTime(1700000000));
    job.UseCRC32 = true;
    backup(S("base"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/b.txt"), "b2");
    job.BaseIni = S("base.bcu");
    backup(S("top"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    const QByteArray topDescriptor = drive.read(S("Copies/top.bcu"));
    // The distribution folder a restore records in the base changes nothing.
    TIniBath ini;
    // Changes the base's descriptor after "top" was made from it. The restore must still accept
    // the base, so its identity cannot depend on the whole content of that file.
    ASSERT_TRUE(ini.WriteValue(copies + S("base.bcu"), S("Base"), S("CabFolder"), S("D:\\CD")));
    restore(S("top"), drive.dos(S("Kept")), pfiles);
    EXPECT_TRUE(restorer.Problems.empty())
        << restorer.ProblemLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drive.read(S("Kept/a.txt")), QByteArray("a1"));

    // The base is deleted and another copy made under its name, its a.txt
    // of the same size and time.
    for (const char* file : {"Copies/base.bcu", "Copies/base.7z"})
        ASSERT_TRUE(QFile::remove(drive.host(S(file))));
    // Again two bytes, and stamped with the old time below: size and time cannot show that this is
    // another file.
    drive.write(S("WINDOWS/a.txt"), "A1");
    stampAll(host::ToDosDateTime(1700000000));
    // Without a base the new copy is complete and holds a.txt itself, ready to be mistaken for the
    // old one.
    job.BaseIni.clear();
    backup(S("base"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);

    restore(S("top"), drive.dos(S("Target")), pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(drive.host(S("Target/a.txt"))));
    // b.txt lies in "top" and does not need the base, so the refusal costs only a.txt.
    EXPECT_EQ(drive.read(S("Target/b.txt")), QByteArray("b2"));
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Target\\a.txt"),
                              S("its copy ") + copies +
                                  S("base.bcu was replaced by another copy "
                                    "of that name")))
        << restorer.ProblemLines().join(QLatin1Char('\n')).toStdString();

    // The check of the chain names the replaced copy and the file kept there.
    TVerifyRequest request;
    request.Values = job.Values;
    request.Copy = S("top");
    request.Chain = true;
    const TVerifyReport report = VerifyCopy(request);
    ASSERT_TRUE(report.Ran()) << report.Error.toStdString();
    QStringList found;
    for (const TJobProblem& p : report.Problems)
        found << p.Text + S(": ") + p.Path;
    EXPECT_TRUE(found.filter(S("the base copy base was replaced by another copy")).size() == 1)
        << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found.filter(S("a.txt")).size() == 1)
        << found.join(QLatin1Char('\n')).toStdString();

    // A copy made before the identity was recorded takes the base by its
    // name, as it did; the content that is not what it records is still
    // refused by its CRC-32.
    drive.write(S("Copies/top.bcu"), withoutIdentity(topDescriptor));
    restore(S("top"), drive.dos(S("Old")), pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drive.read(S("Old/b.txt")), QByteArray("b2"));
    EXPECT_FALSE(QFile::exists(drive.host(S("Old/a.txt"))));
    // With no identity recorded there is nothing to compare, so no replacement may be claimed. The
    // base's archive gives "A1" where "a1" was recorded, and the checksum alone keeps it out.
    EXPECT_EQ(restorer.ProblemLines().filter(S("replaced")), QStringList());
    EXPECT_TRUE(hasProblemFor(restorer, S("\\Old\\a.txt"), S("CRC-32")))
        << restorer.ProblemLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(Restore, StagingFoldersOfRunsThatDiedAreListedRemovedAndNeverArchived) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    // A fresh staging folder carries this run's tag.
    const QString made = host::MakeStagingFolder(drive.dos(S("Temp")));
    ASSERT_FALSE(made.isEmpty());
    // The folder comes back as a DOS path, possibly with a closing backslash; cut after the last
    // remaining one, it leaves the bare name that carries the tag.
    const QString madeName = RemoveSlash(made).mid(RemoveSlash(made).lastIndexOf(u'\\') + 1);
    EXPECT_EQ(host::StagingFolderTag(madeName), host::ProcessTag());
    host::RemoveTreeNoFollow(made);

    // What a killed restore left in the Windows folder and in the temporary
    // folder, beside the staging folder of a run that still goes on.
    const QString dead = S("~VDL999999999-1-00A1B2.TMP");
    // Carries the tag of this very process, which is running, so the folder must count as in use
    // and be left alone.
    const QString live = S("~VDL%1-00C3D4.TMP").arg(host::ProcessTag());
    drive.write(S("WINDOWS/") + dead + S("/System/half.dll"), "half written");
    drive.write(S("Temp/") + dead + S("/0"), "from a cabinet");
    drive.write(S("WINDOWS/") + live + S("/busy.dll"), "being unpacked");

    backup(S("staged"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    // Neither staging folder may enter the copy, not even the live one: a half-written file would
    // otherwise come back with the next restore.
    EXPECT_EQ(archiveFiles(S("staged.7z")), std::set<QString>{S("win.ini")});

    std::set<QString> orphans;
    // Both places have to be searched, since staging folders are made in the target tree as well
    // as in the temporary folder. The live folder must not be listed.
    for (const TOrphan& o : FindOrphans(copies, drive.dos(S("Temp")), {S("7z")}, {windows})) {
        EXPECT_TRUE(o.Folder) << o.Path.toStdString();
        orphans.insert(o.Path);
    }
    EXPECT_EQ(orphans,
              (std::set<QString>{windows + dead + u'\\', drive.dos(S("Temp\\")) + dead + u'\\'}));

    restore(S("staged"), windows, pfiles);
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    // An ordinary restore clears the dead folders in both places without being asked to, while the
    // content of the live one stays.
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("WINDOWS/") + dead)));
    EXPECT_FALSE(QFileInfo::exists(drive.host(S("Temp/") + dead)));
    EXPECT_EQ(drive.read(S("WINDOWS/") + live + S("/busy.dll")), QByteArray("being unpacked"));
}

// A file this user may not write (EACCES: its mode gives the owner no write
// while the group may, so making it writable for a moment is not tried) is
// taken for one the running system holds only where its folder can take
// what replaces it at the next start; in a folder that cannot be written it
// is not restored, and no request is left for the next start. Root writes
// every file: the unprivileged re-run of the tests runs this one.
TEST_F(Restore, AFileThatCannotBeWrittenIsReplacedAtTheNextStartOnlyInAWritableFolder) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes every file";
    drive.write(S("WINDOWS/Open/file.txt"), "from the copy");
    drive.write(S("WINDOWS/Shut/file.txt"), "from the copy");
    backup(S("modes"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    // The group may write and the owner may not. The test runs as the owner, and for the owner
    // only the owner's bits count, so writing fails.
    const QFileDevice::Permissions noOwnerWrite = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::WriteGroup | QFileDevice::ReadOther;
    // No one may write to this folder, so a file in it can be neither deleted nor replaced, now or
    // at the next start.
    const QFileDevice::Permissions shut = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    for (const char* folder : {"Open", "Shut"}) {
        const QString file = S("WINDOWS/%1/file.txt").arg(S(folder));
        drive.write(file, "on the disk");
        ASSERT_TRUE(QFile::setPermissions(drive.host(file), noOwnerWrite));
    }
    const QString shutFolder = drive.host(S("WINDOWS/Shut"));
    const QFileDevice::Permissions before = QFile::permissions(shutFolder);
    ASSERT_TRUE(QFile::setPermissions(shutFolder, shut));
    // Gives the folder its old permissions back also when an ASSERT leaves the test early;
    // otherwise the files in it could not be deleted when the drive is cleaned up.
    struct Reopen {
        QString folder;
        QFileDevice::Permissions permissions;
        ~Reopen() { QFile::setPermissions(folder, permissions); }
    } reopen{shutFolder, before};

    restore(S("modes"), windows, QString());
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    // The complete list is compared: the file in the open folder is put off to the next start and
    // is not a problem.
    EXPECT_EQ(restorer.ProblemLines(),
              QStringList{S("Not restored, the target cannot be written: ") + windows +
                          S("Shut\\file.txt")});
    EXPECT_TRUE(restorer.RestartNeeded);
    EXPECT_EQ(QString::fromLatin1(drive.read(S("WINDOWS/wininit.ini"))),
              S("[rename]\r\n"
                "nul=M:\\WINDOWS\\Open\\file.txt\r\n"
                "M:\\WINDOWS\\Open\\file.txt=M:\\Temp\\WBackup\\Open\\file.txt\r\n"));
    EXPECT_EQ(drive.read(S("Temp/WBackup/Open/file.txt")), QByteArray("from the copy"));
    // Nothing is laid aside for the shut folder, in keeping with wininit.ini above, which names
    // the open one alone.
    EXPECT_FALSE(QFile::exists(drive.host(S("Temp/WBackup/Shut/file.txt"))));
    // Neither file changes during the run itself, also not the one whose replacement is due at the
    // next start.
    for (const char* folder : {"Open", "Shut"})
        EXPECT_EQ(drive.read(S("WINDOWS/%1/file.txt").arg(S(folder))), QByteArray("on the disk"))
            << folder;
}
