// Copies made with GNU tar and zstd (the "ZSTD" entry): packed through lists
// of exact names, listed and tested by tar, restored, and in one chain with
// copies made by 7-Zip.

#include "BackupFixture.h"
#include "engine/ArchiveListing.h"
#include "engine/Verify.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>

namespace {

// Backs up a temporary drive with tar and zstd, using file names that resemble options, patterns
// or list syntax. The fixture adds the tar entry to job and makes it current; its tests pack with
// backup() and check the result through VerifyCopy, and two of them also restore into other
// folders and compare snapshots of both sides. Since job carries the settings, the archiver and
// BaseIni must be set before the backup they are meant for. The TarListing tests need no fixture:
// one feeds fixed text to the parser, the other runs the real tar.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every file below a host folder: relative path -> content and DOS time.
std::map<QString, std::pair<QByteArray, std::uint32_t>> snapshot(const QString& hostFolder) {
    // Keyed by relative path in a sorted map, so comparing two snapshots fails on a missing file,
    // an extra one, other content or another time. Folders are not recorded, so an empty folder
    // makes no difference.
    std::map<QString, std::pair<QByteArray, std::uint32_t>> out;
    QDirIterator it(hostFolder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // The extra 1 drops the slash after the folder: below /x/WINDOWS, the path
        // /x/WINDOWS/win.ini gets the key win.ini. The time is reduced to DOS form, which counts
        // in steps of two seconds.
        out[path.mid(hostFolder.size() + 1)] = {
            f.readAll(), host::ToDosDateTime(QFileInfo(path).lastModified().toSecsSinceEpoch())};
    }
    return out;
}

// Both programs are needed: tar writes the archive, and zstd does the compression for it.
bool tarAndZstd() {
    return !host::FindProgram(S("tar")).isEmpty() && !host::FindProgram(S("zstd")).isEmpty();
}

} // namespace

class TarZstd : public BackupFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because the lines below change the job it prepares. A skip
        // returns from here at once, and the test body is then not run.
        BackupFixture::SetUp();
        if (!tarAndZstd())
            GTEST_SKIP() << "tar or zstd is not installed";
        // The entry must be in the table before choose() looks for its type.
        job.Values.Archivers.Add(TarZstdArchiver());
        choose("ZSTD");
        job.UseCRC32 = true;
    }

    // Makes the entry of this type the current one. A type that is not in the table leaves the
    // selection as it was, without any error.
    void choose(const char* type) {
        TArchiverTable& table = job.Values.Archivers;
        for (int i = 0; i < table.Count(); ++i) {
            if (table.At(i).Type == S(type))
                table.SetCurrent(i);
        }
    }

    // Names a Windows tree may hold that a list or a listing could misread.
    void makeTrees() {
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=\r\n");
        // A leading dash, here and in the next name, would read as an option if tar took the lines
        // of its list for arguments.
        drive.write(S("WINDOWS/System/-dash.dll"), QByteArray(700, 'k'));
        drive.write(S("WINDOWS/System/--files-from=x"), "an option's look");
        drive.write(S("WINDOWS/Sub Dir/x  y .dat"), "blank names");
        drive.write(S("WINDOWS/Été/ünï cödé.txt"), "non-ASCII");
        drive.write(S("WINDOWS/[1].txt"), "a pattern's characters");
        drive.write(S("WINDOWS/a - b.txt"), "a dash between blanks");
        drive.write(S("WINDOWS/empty.txt"), "");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.write(S("Program Files/App/-Data/read me.txt"), "readme");
    }

    // Uses the job's present settings, so a changed archiver path also applies to the check. With
    // Chain set, the archives of the base copies are tested as well.
    TVerifyReport verify(const QString& copy) {
        TVerifyRequest request;
        request.Values = job.Values;
        request.Copy = copy;
        request.Chain = true;
        return VerifyCopy(request);
    }

    static QStringList problems(const TVerifyReport& report) {
        QStringList lines;
        // A check that did not run may hold no problems at all. Its error becomes a line here, so
        // comparing with an empty list cannot pass by mistake.
        if (!report.Ran())
            lines << S("did not run: ") + report.Error;
        for (const TJobProblem& p : report.Problems)
            lines << p.Text + S(": ") + p.Path;
        return lines;
    }

    // Restores a copy into the empty folders Target/WIN and Target/PF.
    void restoreIntoEmptyFolders(const QString& copy) {
        // A fresh object, so the restore has to work from the descriptor and not from what the
        // packing job still holds in memory.
        TBackUp r;
        useValues(r);
        r.ReadDescriptor(copy);
        // Set after ReadDescriptor, so that these folders are the ones RunRestore finds, whatever
        // the reading left in them.
        r.WindowsFolder = drive.dos(S("Target\\WIN\\"));
        r.PFilesFolder = drive.dos(S("Target\\PF\\"));
        r.RunRestore();
        // A failed ASSERT leaves only this helper; the calling test goes on to its own
        // comparisons.
        ASSERT_FALSE(r.Stopped) << r.ErrorText.toStdString();
        EXPECT_EQ(r.ProblemLines(), QStringList());
    }
};

TEST_F(TarZstd, ACopyIsVerifiedAndComesBackByteForByte) {
    makeTrees();
    backup(S("t1"), whole(), whole());
    ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
    EXPECT_EQ(job.ProblemLines(), QStringList());
    EXPECT_EQ(job.ArchiveNameWindows, S("t1.tar.zst"));
    // The second tree's archive has 01 added to the copy's name: t1 becomes t101.
    EXPECT_EQ(job.ArchiveNamePFiles, S("t101.tar.zst"));

    // Every file by its exact name, nothing else: no folder was walked.
    TArchiveListing listing;
    QString why;
    ASSERT_TRUE(
        ListArchive(host::FindProgram(S("tar")), drive.host(S("Copies/t1.tar.zst")), listing, why))
        << why.toStdString();
    QStringList paths;
    for (const TArchiveEntry& e : listing.Entries) {
        EXPECT_FALSE(e.Folder || e.Link) << e.Path.toStdString();
        paths << e.Path;
    }
    // Sorted by character code, as the expected list is written: S before [, then the small
    // letters, and É last. The order inside the archive is not checked here.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{S("Sub Dir/x  y .dat"), S("System/--files-from=x"),
                                  S("System/-dash.dll"), S("[1].txt"), S("a - b.txt"),
                                  S("empty.txt"), S("win.ini"), S("Été/ünï cödé.txt")}));

    const TVerifyReport report = verify(S("t1"));
    EXPECT_EQ(problems(report), QStringList());
    EXPECT_EQ(report.Archives, 2);
    // Eight files of the Windows tree and two of Program Files.
    EXPECT_EQ(report.Entries, 10);
    EXPECT_EQ(report.Checksums, 9); // the empty file's CRC-32 is 0: nothing to compare
    EXPECT_TRUE(IsTarProgram(report.Archiver)) << report.Archiver.toStdString();

    const auto windowsNow = snapshot(drive.host(S("WINDOWS")));
    const auto pfilesNow = snapshot(drive.host(S("Program Files")));
    restoreIntoEmptyFolders(S("t1"));
    EXPECT_EQ(snapshot(drive.host(S("Target/WIN"))), windowsNow);
    EXPECT_EQ(snapshot(drive.host(S("Target/PF"))), pfilesNow);
}

TEST_F(TarZstd, AChainOfSevenZipsAndTarsCopiesIsVerifiedAndRestored) {
    makeTrees();
    // The base copy with the 7-Zip entry, as an earlier version made it.
    choose("7Z");
    backup(S("m1"), whole(), whole());
    ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
    EXPECT_EQ(job.ArchiveNameWindows, S("m1.7z"));
    // The next with tar: a changed file and a new one.
    choose("ZSTD");
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=changed\r\n");
    drive.write(S("WINDOWS/System/-new.dll"), "new");
    // Naming the base before the backup makes m2 hold just what differs from m1; the unchanged
    // files stay in m1.
    job.BaseIni = S("m1.bcu");
    backup(S("m2"), whole(), whole());
    ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
    EXPECT_EQ(job.ProblemLines(), QStringList());
    EXPECT_EQ(job.ArchiveNameWindows, S("m2.tar.zst"));

    // Each copy's archives are tested by their own archiver.
    const TVerifyReport report = verify(S("m2"));
    EXPECT_EQ(problems(report), QStringList());
    EXPECT_EQ(report.Archives, 3); // m2's Windows tree, m1's two trees
    // m2 holds two entries, the changed win.ini and -new.dll, and m1 holds ten. win.ini counts
    // twice, once in each copy.
    EXPECT_EQ(report.Entries, 12);

    // Taken after the changes, so the restore must join both copies: win.ini and -new.dll from m2,
    // the rest from m1. An old win.ini from m1 would show as a difference.
    const auto windowsNow = snapshot(drive.host(S("WINDOWS")));
    const auto pfilesNow = snapshot(drive.host(S("Program Files")));
    restoreIntoEmptyFolders(S("m2"));
    EXPECT_EQ(snapshot(drive.host(S("Target/WIN"))), windowsNow);
    EXPECT_EQ(snapshot(drive.host(S("Target/PF"))), pfilesNow);
}

TEST_F(TarZstd, AFileDeletedBeforeItIsPackedIsLeftOutAndTheCopyHoldsTheRest) {
    // tar ends with 2 after a listed file it cannot read: the archive is
    // made, and its listing tells which file it lacks.
    makeTrees();
    // A reference, since the new path must reach the job's own table.
    TArchiverParameter& entry = job.Values.Archivers.At(job.Values.Archivers.Current());
    const QString script = drive.host(S("Vardel/tar"));
    // Stands in for tar and deletes one file just before the real tar starts, when the list
    // already names it. The path is relative, so this works only if the program is started in the
    // Windows tree. With -f a later run does not complain that the file is gone, and exec passes
    // on tar's own exit code.
    drive.write(S("Vardel/tar"), "#!/bin/sh\nrm -f 'Sub Dir/x  y .dat'\nexec tar \"$@\"\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    entry.Path = script;
    backup(S("gone"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
    EXPECT_EQ(job.ProblemLines(),
              QStringList{S("Left out, the file was deleted while it was archived: ") + windows +
                          S("Sub Dir\\x  y .dat")});
    // A clean check shows that the descriptor does not promise the file that was left out.
    EXPECT_EQ(problems(verify(S("gone"))), QStringList());
}

// Eleven lines give nine entries: tar's own message and the last line, which breaks off after the
// date, are dropped. An arrow ends the name only on a link line, so the plain file "a -> b.txt"
// keeps its whole name. Blanks at either end of a name are kept, and a folder loses its final
// slash.
TEST(TarListing, EachLineOfTarsVerboseListingGivesItsEntry) {
    // As tar lists with TarListArguments, with one of its own messages among
    // the lines (all output of the run is read as one).
    const QByteArray output =
        "-rw-r--r-- 1000/1000           5 2026-12-18 12:40:24 Sub Dir/a  b.txt\n"
        "-rw------- 0/0        1234567890 2026-12-18 12:40:25.123456789 -dash\n"
        "tar: Removing leading `/' from member names\n"
        "-rw-r--r-- 0/0               3 1979-06-01 00:00:00 \xc3\x89t\xc3\xa9/\xc3\xbc.txt\n"
        "drwxr-xr-x 0/0               0 2026-12-18 12:40:24 Sub Dir/\n"
        "lrwxrwxrwx 0/0               0 2026-12-18 12:40:28 link -> -dash\n"
        "hrw-r--r-- 0/0               0 2026-12-18 12:40:28 twin link to -dash\n"
        "crw-r--r-- 0/0             1,3 2026-12-18 12:40:28 null\n"
        "-rw-r--r-- 0/0               2 2026-12-18 12:40:24 a -> b.txt\n"
        "-rw-r--r-- 0/0               2 2026-12-18 12:40:24  lead and trail \n"
        "-rw-r--r-- 0/0               2 2026-12-18\n";
    TArchiveListing listing;
    ParseTarListing(output, listing);
    // In the order of the lines, because the index is also compared with the two lookup tables
    // below. The device "null" has the pair 1,3 in place of a size; it is expected with size 0 and
    // marked as a link.
    const struct {
        const char* path;
        std::int64_t size;
        std::uint32_t time;
        bool folder, link;
    } expected[] = {
        {"Sub Dir/a  b.txt", 5, ListedDosTime("2026-12-18 12:40:24"), false, false},
        {"-dash", 1234567890, ListedDosTime("2026-12-18 12:40:25"), false, false},
        {"Été/ü.txt", 3, (1u << 5 | 1u) << 16, false, false},
        {"Sub Dir", 0, ListedDosTime("2026-12-18 12:40:24"), true, false},
        {"link", 0, ListedDosTime("2026-12-18 12:40:28"), false, true},
        {"twin", 0, ListedDosTime("2026-12-18 12:40:28"), false, true},
        {"null", 0, ListedDosTime("2026-12-18 12:40:28"), false, true},
        {"a -> b.txt", 2, ListedDosTime("2026-12-18 12:40:24"), false, false},
        {" lead and trail ", 2, ListedDosTime("2026-12-18 12:40:24"), false, false},
    };
    // Must stop the test on a mismatch, since the loop indexes Entries by the expected count.
    ASSERT_EQ(listing.Entries.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TArchiveEntry& e = listing.Entries[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(e.Path, S(expected[i].path));
        EXPECT_EQ(e.Size, expected[i].size);
        EXPECT_EQ(e.Time, expected[i].time);
        EXPECT_EQ(e.Folder, expected[i].folder);
        EXPECT_EQ(e.Link, expected[i].link);
        EXPECT_FALSE(e.HasCRC);
        // The fallback of -1 matches no index, so a path missing from the table fails even for
        // entry 0.
        EXPECT_EQ(listing.ByPath.value(e.Path, -1), static_cast<int>(i));
        EXPECT_EQ(listing.ByLowerPath.value(host::LowerCase(e.Path), -1), static_cast<int>(i));
    }
}

TEST(TarListing, TarListsTheNamesItPackedFromAList) {
    if (!tarAndZstd())
        GTEST_SKIP() << "tar or zstd is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Names that resemble options, have blanks at their ends, hold non-ASCII letters or look like
    // a link line in a listing.
    const QStringList names{S("-dash"), S("--verbatim-files-from"), S("sp ace/ a  b "),
                            S("sp ace/été ü.txt"), S("x -> y")};
    for (const QString& name : names) {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each file holds its own name, so its size can be told from the path alone. Bytes count,
        // not characters: "sp ace/été ü.txt" has 16 characters but 19 bytes.
        f.write(name.toUtf8());
    }
    QFile list(dir.filePath(S("list.lst")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // One name to a line, the last one ended as well.
    list.write((names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // Closed before tar runs, so that the buffered names are on disk.
    list.close();
    const TArchiverParameter entry = TarZstdArchiver();
    host::ProcessOptions options;
    // The names in the list are relative and are looked up from this folder.
    options.workFolder = dir.path();
    const QString tar = host::FindProgram(entry.Path);
    const host::ProcessResult packed =
        host::RunProcess(tar,
                         host::SplitCommandLine(entry.Pack)
                             << dir.filePath(S("a.tar.zst")) << entry.Symbol + list.fileName(),
                         options);
    ASSERT_EQ(packed.exitCode, 0) << packed.output.toStdString();
    TArchiveListing listing;
    QString why;
    ASSERT_TRUE(ListArchive(tar, dir.filePath(S("a.tar.zst")), listing, why)) << why.toStdString();
    QStringList listed;
    for (const TArchiveEntry& e : listing.Entries) {
        listed << e.Path;
        EXPECT_EQ(e.Size, e.Path.toUtf8().size()) << e.Path.toStdString();
    }
    // Compared unsorted: tar packs in the order of the list and lists in the order it packed.
    EXPECT_EQ(listed, names);

    // A damaged archive is not taken for an empty one.
    QFile archive(dir.filePath(S("a.tar.zst")));
    // ReadWrite keeps the content; WriteOnly alone would empty the file on opening, and there
    // would be no half archive left to test.
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    archive.resize(archive.size() / 2);
    archive.close();
    EXPECT_FALSE(ListArchive(tar, dir.filePath(S("a.tar.zst")), listing, why));
    EXPECT_TRUE(why.startsWith(S("tar cannot read the archive"))) << why.toStdString();
}
