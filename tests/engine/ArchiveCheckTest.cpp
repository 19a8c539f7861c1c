// A copy records what its archives hold: files that change while they are
// packed, lists that cannot be written, names Windows cannot hold side by
// side, and a folder of copies inside a served tree.

#include "BackupFixture.h"
#include "engine/ArchiveListing.h"
#include "engine/Verify.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>

namespace {

// Checks the backup engine from end to end: a test writes a small Windows tree on a host folder,
// runs a backup through the fixture's job, and compares the problems it reports with what the
// archives and a restore really hold. Shell scripts take the place of the archiver where a race, a
// warning or a damaged file list is needed, so the bad moment comes at a fixed point. Job values
// changed by one case stay for the next, so tables of cases rebuild the tree or put values back
// between rounds. The last two tests use no backup and give listing text straight to the parser.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every file below a host folder with its content, by relative path.
std::map<QString, QByteArray> contents(const QString& hostFolder) {
    std::map<QString, QByteArray> out;
    // Hidden files count too, while a folder without files leaves no trace in the map. A host
    // folder that does not exist gives an empty map, the same as an empty one.
    QDirIterator it(hostFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Keys are relative and use forward slashes, as in SUB/b.txt, so a restored tree can be
        // compared with a literal map wherever it lies on the host.
        out[QDir(hostFolder).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

} // namespace

// Adds the two ways back from a finished copy: verifying it and restoring it. Both take their
// settings from the fixture, so they must run while the job still holds the values the copy was
// made with.
class ArchiveCheck : public BackupFixture {
protected:
    // What `verify` finds in a copy: its problems as lines.
    QStringList verifyProblems(const QString& copy) {
        TVerifyRequest request;
        request.Values = job.Values;
        request.Copy = copy;
        const TVerifyReport report = VerifyCopy(request);
        QStringList lines;
        // A check that could not run must not look like one that found nothing, so its error
        // becomes a line too and the callers' comparison with an empty list fails.
        if (!report.Ran())
            lines << S("did not run: ") + report.Error;
        for (const TJobProblem& p : report.Problems)
            lines << p.Text + S(": ") + p.Path;
        return lines;
    }

    // Restores a copy into an empty folder of the drive.
    void restoreInto(const QString& copy, const QString& folder) {
        TBackUp r;
        useValues(r);
        r.ReadDescriptor(copy);
        // The target is set after the descriptor is read, so it is the last value in place when
        // RunRestore starts. The trailing backslash follows the fixture's own folders, to which
        // file names are appended directly.
        r.WindowsFolder = drive.dos(folder + S("\\"));
        r.UsePFiles = false;
        r.RunRestore();
        // A failed ASSERT leaves only this helper, which is why it returns nothing; the calling
        // test runs on and then compares the folder's contents.
        ASSERT_FALSE(r.Stopped) << r.ErrorText.toStdString();
        ASSERT_TRUE(r.Problems.empty()) << r.ProblemLines().join(S("\n")).toStdString();
    }
};

TEST_F(ArchiveCheck, AFileThatChangesWhileItIsPackedIsRecordedAsPackedOrLeftOut) {
    const QString changed = S("Recorded as archived, the file changed while it was archived: ");
    const QString replaced =
        S("Left out, the file was replaced by a folder or a link while it was archived: ");
    const QString deleted = S("Left out, the file was deleted while it was archived: ");
    const QString unread = S("Left out, the archiver could not read the file: ");
    const QString file = windows + S("Data\\f.txt");
    const QString named = windows + S("named.txt");
    // Each race runs inside the archiver script, after the engine has made its list and before
    // 7-Zip reads the files. The last case edits that list instead: the loop keeps the final
    // argument, the @ in front is stripped to get the list's path, and sed drops the lines with
    // named, so 7-Zip is never told of a file that still exists.
    struct Case {
        const char* name;
        QByteArray race; // shell lines run in the Windows folder before 7-Zip packs it
        QStringList problems;
    } cases[] = {
        {"nothing changes", "", {}},
        {"grown", "printf more >> Data/f.txt\n", {changed + file}},
        {"shrunk", "printf 01 > Data/f.txt\n", {changed + file}},
        {"edited at the same size and time",
         "touch -r Data/f.txt ../stamp\nprintf abcdefghij > Data/f.txt\n"
         "touch -r ../stamp Data/f.txt\n",
         {changed + file}},
        {"replaced by a folder", "rm Data/f.txt\nmkdir Data/f.txt\n", {replaced + file}},
        {"replaced by a link", "rm Data/f.txt\nln -s other.txt Data/f.txt\n", {replaced + file}},
        {"deleted from a whole folder", "rm Data/f.txt\n", {deleted + file}},
        // 7-Zip warns (exit code 1) about a listed file it does not find.
        {"selected by name and deleted", "rm named.txt\n", {deleted + named}},
        {"left out of the archive by the archiver",
         "for a in \"$@\"; do last=\"$a\"; done\nsed -i '/named/d' \"${last#@}\"\n",
         {unread + named}},
    };
    TSelection selection = whole(2);
    selection.SelFolders.push_back({S("data"), 1});
    selection.SelFiles.push_back({S("named.txt"), 1});
    // Needed for the edit at the same size and time: ten bytes replace ten bytes and touch puts
    // the old time back from a stamp kept outside the packed folder, so only the checksum can show
    // the change.
    job.UseCRC32 = true;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case can leave f.txt as a folder, a link or nothing, so the tree is built anew before
        // the next one.
        QDir(drive.host(S("WINDOWS"))).removeRecursively();
        drive.write(S("WINDOWS/Data/f.txt"), "0123456789");
        drive.write(S("WINDOWS/Data/other.txt"), "other");
        drive.write(S("WINDOWS/named.txt"), "named");
        drive.write(S("WINDOWS/unnamed.txt"), "not selected");
        // exec makes 7-Zip's exit code the script's own, so the engine sees the real warning code
        // when a listed file is missing.
        useArchiverScript(c.race + "exec 7z \"$@\"\n");
        const QString copy = S("race%1").arg(++n);
        backup(copy, selection, TSelection());
        ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
        // The list must match exactly, which also shows that unnamed.txt, which was not selected,
        // causes no line of its own.
        EXPECT_EQ(job.ProblemLines(), c.problems);
        // The copy holds what it records.
        EXPECT_EQ(verifyProblems(copy), QStringList());
    }
}

TEST_F(ArchiveCheck, AWarningOfTheArchiverIsAProblemOfTheCopyNotItsFailure) {
    drive.write(S("WINDOWS/win.ini"), "w");
    // The real 7-Zip does the packing with its normal output silenced, so the archive is complete;
    // only the text on the error stream and exit code 1 speak of trouble.
    useArchiverScript("7z \"$@\" >/dev/null\necho 'WARNING: something odd' >&2\nexit 1\n");
    backup(S("warned"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
    EXPECT_EQ(job.ProblemLines(), QStringList{S("The archiver gave a warning (WARNING: something "
                                                "odd): ") +
                                              copies + S("warned.7z")});
    // The descriptor is there in spite of the exit code, so the copy counts as made and its
    // warning is only reported.
    EXPECT_TRUE(host::FileExists(copies + S("warned.bcu")));
}

TEST_F(ArchiveCheck, AListFileThatCannotBeWrittenStopsTheBackup) {
    drive.write(S("WINDOWS/win.ini"), "w");
    drive.write(S("Program Files/App/app.exe"), "app");
    // A file system of 64 KiB is mounted over the job's temporary folder, so writes there can run
    // out of space while the folder of copies still has room. It stays mounted until the object
    // goes out of scope.
    testsupport::SmallDisk temp(64 * 1024, drive.host(S("Temp")));
    if (!temp.mounted())
        GTEST_SKIP() << "no right to mount a small file system";
    temp.fill();
    backup(S("full"), whole(), whole());
    EXPECT_TRUE(job.Stopped);
    EXPECT_TRUE(job.ErrorText.startsWith(S("Error of writing the file ") + job.TempFolder))
        << job.ErrorText.toStdString();
    // The system's own reason closes the message, which proves that the stop came from the full
    // disk and not from some other error.
    EXPECT_TRUE(job.ErrorText.endsWith(S(": No space left on device")))
        << job.ErrorText.toStdString();
    // A stopped backup leaves no file behind, neither an archive nor a descriptor.
    EXPECT_TRUE(contents(drive.host(S("Copies"))).empty());
}

TEST_F(ArchiveCheck, OfNamesThatDifferOnlyInCaseOneIsKeptAndTheOtherNamed) {
    drive.write(S("WINDOWS/Sub/a.txt"), "in Sub");
    drive.write(S("WINDOWS/SUB/b.txt"), "in SUB");
    drive.write(S("WINDOWS/case.txt"), "lower");
    drive.write(S("WINDOWS/CASE.TXT"), "upper");
    drive.write(S("WINDOWS/Other/x.txt"), "x");
    // In both pairs the upper-case name is kept, the one that comes first by character code.
    // Leaving out the folder Sub takes its content along, so a.txt gets no line of its own.
    const QStringList problems{
        S("Left out, its name differs only in case from that of CASE.TXT: ") + windows +
            S("case.txt"),
        S("Left out, its name differs only in case from that of SUB: ") + windows + S("Sub")};
    TSelection partly = whole(3);
    partly.SelFolders.push_back({S("other"), 0});
    struct Case {
        const char* name;
        TSelection selection;
    } cases[] = {{"a whole tree", whole()}, {"a partly selected tree", partly}};
    job.UseCRC32 = true;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = S("case%1").arg(++n);
        backup(copy, c.selection, TSelection());
        ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
        QStringList lines = job.ProblemLines();
        // Sorting makes the comparison independent of the order in which the tree was walked; the
        // expected lines are already sorted, CASE.TXT before SUB.
        lines.sort();
        EXPECT_EQ(lines, problems);
        EXPECT_EQ(verifyProblems(copy), QStringList());
        const QString target = S("Target%1").arg(n);
        restoreInto(copy, target);
        std::map<QString, QByteArray> expected{{S("CASE.TXT"), "upper"},
                                               {S("SUB/b.txt"), "in SUB"}};
        // The number of folder entries in the selection decides whether Other/x.txt is expected,
        // as the two cases differ in what they take of that folder.
        if (c.selection.SelFolders.size() == 1)
            expected[S("Other/x.txt")] = "x";
        EXPECT_EQ(contents(drive.host(target)), expected);
    }
}

TEST_F(ArchiveCheck, TheFolderOfCopiesIsNeverCollectedWhereverItLies) {
    drive.write(S("WINDOWS/win.ini"), "w");
    drive.write(S("Program Files/App/app.exe"), "app");
    struct Case {
        const char* name;
        const char* copies; // inside the drive
    } cases[] = {{"inside the Windows folder", "WINDOWS\\Backups\\Copies"},
                 {"inside the Program Files folder", "Program Files\\Copies"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both backups of a case write to this folder. The first one fills it with archives, so
        // the second has something it could wrongly collect.
        job.Values.CopiesFolder = drive.dos(S(c.copies));
        backup(S("first"), whole(), whole());
        ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
        backup(S("second"), whole(), whole());
        ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
        const QString folder =
            drive.host(QString(S(c.copies)).replace(QLatin1Char('\\'), QLatin1Char('/')));
        // Each archive holds its tree's one file, and no archive of the first copy.
        for (const QString& archive : {S("second.7z"), S("second01.7z")}) {
            TArchiveListing listing;
            QString why;
            ASSERT_TRUE(
                ListArchive(host::FindProgram(S("7z")), folder + S("/") + archive, listing, why))
                << why.toStdString();
            QStringList files;
            for (const TArchiveEntry& e : listing.Entries) {
                // Folder entries are skipped, because the test is about which files were packed
                // and not about the folders listed with them.
                if (!e.Folder)
                    files << e.Path;
            }
            // Either tree may be in either archive. The comparison is with a list of exactly one
            // file, so a collected first.7z would make it fail.
            EXPECT_TRUE(files == QStringList{S("win.ini")} ||
                        files == QStringList{S("App/app.exe")})
                << files.join(S(", ")).toStdString();
        }
        // In the next case the copies lie elsewhere and this folder is an ordinary part of the
        // Windows tree, so archives left here would be packed with it and break the one-file
        // check.
        QDir(folder).removeRecursively();
    }
}

TEST_F(ArchiveCheck, WithoutAProgramToPackWithTheErrorSaysWhereToSetOne) {
    drive.write(S("WINDOWS/win.ini"), "w");
    struct Case {
        const char* name;
        std::function<void(TArchiverTable&)> change;
        const char* error;
    } cases[] = {
        {"an empty table", [](TArchiverTable& t) { t = TArchiverTable(); },
         "No archiver is set: add one on the Archivers tab of the settings"},
        {"an entry without a program", [](TArchiverTable& t) { t.At(0).Path.clear(); },
         "The archiver 7Z names no program: set its path on the Archivers tab of the settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is saved before the case changes it in place and put back at the end. Without
        // that the second case would look for entry 0 in a table the first one had emptied.
        TArchiverTable table = job.Values.Archivers;
        c.change(job.Values.Archivers);
        backup(S("nothing"), whole(), TSelection());
        EXPECT_TRUE(job.Stopped);
        EXPECT_EQ(job.ErrorText, S(c.error));
        // No descriptor may appear for a backup that never packed anything.
        EXPECT_FALSE(host::FileExists(copies + S("nothing.bcu")));
        job.Values.Archivers = table;
    }
}

TEST(ArchiveListing, SevenZipsTechnicalListingGivesEachEntry) {
    // As "7z l -slt" lists an archive made on Windows: the archive's own
    // properties, then one block per entry.
    const QByteArray output = "\n7-Zip 26.02\n\nListing archive: x.7z\n\n--\nPath = x.7z\n"
                              "Type = 7z\n\n----------\n"
                              "Path = Sub\\a.txt\nSize = 3\n"
                              "Modified = 2020-06-01 12:00:03.1234567\n"
                              "Attributes = A -rw-r--r--\nCRC = ED6F7A7A\n\n"
                              "Path = Sub\nSize = 0\nModified = 2020-06-01 12:00:03\n"
                              "Attributes = D drwxr-xr-x\nCRC = \n\n"
                              "Path = old link\nSize = 5\nModified = 1970-01-01 00:00:00\n"
                              "Attributes = A lrwxrwxrwx\nCRC = C1EBF7BA\n\n"
                              "Path = far\nSize = 0\nModified = 2200-01-01 00:00:00\nCRC = 0\n";
    TArchiveListing listing;
    ParseArchiveListing(output, listing);
    struct Expected {
        QString path;
        std::int64_t size;
        std::uint32_t time;
        std::uint32_t crc;
        bool hasCRC, folder, link;
    };
    // Times are packed as in DOS: years since 1980, month and day in the upper half, hour, minute
    // and seconds divided by two in the lower. 2020 gives 40, and 3 seconds give 1, the odd second
    // and the fraction being lost.
    const std::uint32_t june = (40u << 9 | 6u << 5 | 1u) << 16 | (12u << 11 | 1u);
    // The year 1970 is before the first date this form can hold, so it becomes 1 January 1980 at
    // midnight.
    const std::uint32_t first = (1u << 5 | 1u) << 16;
    // The year 2200 is past the end of the seven-bit year, so it becomes the last moment that
    // fits: 1980 + 127 = 2107, 31 December, 23:59:58.
    const std::uint32_t last = (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    // Backslashes come out as forward slashes. A blank checksum and a checksum of 0 both store 0,
    // so HasCRC alone tells them apart: false for Sub, true for far.
    const Expected expected[] = {{S("Sub/a.txt"), 3, june, 0xED6F7A7A, true, false, false},
                                 {S("Sub"), 0, june, 0, false, true, false},
                                 {S("old link"), 5, first, 0xC1EBF7BA, true, false, true},
                                 {S("far"), 0, last, 0, true, false, false}};
    // Stops the test on a wrong count, since the loop below indexes Entries by the expected
    // number.
    ASSERT_EQ(listing.Entries.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TArchiveEntry& e = listing.Entries[i];
        SCOPED_TRACE(e.Path.toStdString());
        EXPECT_EQ(e.Path, expected[i].path);
        EXPECT_EQ(e.Size, expected[i].size);
        EXPECT_EQ(e.Time, expected[i].time);
        EXPECT_EQ(e.CRC, expected[i].crc);
        EXPECT_EQ(e.HasCRC, expected[i].hasCRC);
        EXPECT_EQ(e.Folder, expected[i].folder);
        EXPECT_EQ(e.Link, expected[i].link);
        // ByPath holds positions in Entries, so -1 can stand for a path that is not found.
        EXPECT_EQ(listing.ByPath.value(e.Path, -1), static_cast<int>(i));
    }
    EXPECT_EQ(listing.ByLowerPath.value(S("sub/a.txt"), -1), 0);
}

TEST(ArchiveListing, AnArchiveWithoutEntriesIsToldFromAListingWithoutThem) {
    // The archive's own properties name its packed blocks: no entry beside
    // blocks means the listing failed, not that the archive is empty.
    struct Case {
        const char* name;
        QByteArray output;
        std::int64_t blocks;
        bool listed; // ListArchive accepts it
    };
    const QByteArray head =
        "\n7-Zip 26.02\n\nListing archive: x.7z\n\n--\nPath = x.7z\nType = 7z\n";
    // A listing is refused only when it names blocks and gives no entry. With 0 blocks the line of
    // dashes may be missing as well, but with 1 block and no dashes the entries were lost.
    const Case cases[] = {
        {"empty archive", head + "Blocks = 0\n\n----------\n", 0, true},
        {"no dashes after the properties", head + "Blocks = 0\n", 0, true},
        {"blocks but no entry", head + "Blocks = 2\n\n----------\n", 2, false},
        {"entries cut off", head + "Blocks = 1\n", 1, false},
        {"one entry", head + "Blocks = 1\n\n----------\nPath = a\nSize = 1\n", 1, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TArchiveListing listing;
        ParseArchiveListing(c.output, listing);
        EXPECT_EQ(listing.Blocks, c.blocks);
        // The archive's own path is never taken for an entry.
        EXPECT_EQ(listing.ByPath.value(S("x.7z"), -1), -1);
        // The same output from a stand-in for 7-Zip.
        const QString out = dir.filePath(S("out"));
        QFile data(out);
        ASSERT_TRUE(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
        data.write(c.output);
        // Closing writes the buffered bytes out, so the script below finds the whole output when
        // it runs.
        data.close();
        const QString program = dir.filePath(S("7z"));
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script ignores its arguments and prints the file as it is, so x.7z need not exist
        // and the text needs no shell quoting.
        script.write("#!/bin/sh\ncat '" + out.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TArchiveListing listed;
        QString why;
        EXPECT_EQ(ListArchive(program, dir.filePath(S("x.7z")), listed, why), c.listed)
            << why.toStdString();
        // The reason is filled exactly when the listing is refused, so a caller can show it
        // whenever ListArchive returns false.
        EXPECT_EQ(why.isEmpty(), c.listed);
    }
}
