/*
 * Tests the file layer that takes DOS paths: attributes, dates, listings, copies, text files, and
 * the work on whole folder trees. Most tests build their files in a TempDrive from the host side,
 * act through DOS paths, and look at the result from the host side again, so that the layer is not
 * measured against itself. TreeFolder, TreeFolderChain and FolderWalk are tested above all for
 * links, which must not lead them out of the tree below its root. Two tests fork a child, for a
 * running program image and for a copy without root's rights.
 */
#include "platform/Files.h"

#include "platform/Drives.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using testsupport::TempDrive;

namespace {

// The value is stored without a closing NUL, so it is cut by the length returned. A missing
// attribute and a failed read both give an empty array.
QByteArray xattrOf(const QString& hostPath) {
    char buf[64];
    const ssize_t n =
        ::getxattr(QFile::encodeName(hostPath).constData(), "user.DOSATTRIB", buf, sizeof buf);
    return n < 0 ? QByteArray() : QByteArray(buf, n);
}

// The file type is masked off, which leaves the permissions with the set-id and sticky bits. stat
// follows a link, so the mode is that of its target.
mode_t modeOf(const QString& hostPath) {
    struct stat st;
    ::stat(QFile::encodeName(hostPath).constData(), &st);
    return st.st_mode & 07777;
}

// Sorted by character code, capitals before small letters: the expected lists have "Sub.Dir"
// before "notes.txt".
std::vector<QString> names(const std::vector<host::FindEntry>& entries) {
    std::vector<QString> out;
    for (const auto& e : entries)
        out.push_back(e.Name);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(Files, AttributesRoundTripAsWineStoresThem) {
    TempDrive drive;
    drive.write(QStringLiteral("f.txt"), "data");
    const QString dos = drive.dos(QStringLiteral("f.txt"));
    const QString hostPath = drive.host(QStringLiteral("f.txt"));

    // All cases run on one file in turn, so each also proves that the bits of the one before are
    // cleared. Read-only lives in the write permissions and not in the stored text: read-only with
    // system stores just "0x4".
    struct Case {
        std::uint32_t set;
        QByteArray xattr; // expected stored text, empty: none
        bool writeBits;
    } cases[] = {
        {host::faReadOnly, {}, false},
        {host::faHidden, "0x2", true},
        {host::faSysFile | host::faHidden, "0x6", true},
        {host::faReadOnly | host::faSysFile, "0x4", false},
        {0, {}, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host::SetAttributes(dos, c.set));
        // Archive reads as set on a file although it was not asked for and is not in the stored
        // text.
        EXPECT_EQ(host::GetAttributes(dos), c.set | host::faArchive) << c.set;
        EXPECT_EQ(xattrOf(hostPath), c.xattr) << c.set;
        EXPECT_EQ((modeOf(hostPath) & 0222) != 0, c.writeBits) << c.set;
    }
    // Read-only is ignored on folders; a dot name reads as hidden.
    drive.mkdir(QStringLiteral(".config"));
    EXPECT_EQ(host::GetAttributes(drive.dos(QStringLiteral(".config"))),
              host::faDirectory | host::faHidden);
    // -1 marks a missing file, as 0 would be a file without attributes.
    EXPECT_EQ(host::GetAttributes(drive.dos(QStringLiteral("missing"))), -1);
}

TEST(Files, DosDateTimeBothWays) {
    // 15 December 2026, 14:05:30 local time.
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so 126 and 11 are December 2026.
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 15;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 30;
    // mktime works out itself whether summer time applies, in whatever time zone the test runs.
    tm.tm_isdst = -1;
    const std::time_t t = ::mktime(&tm);
    // The date is in the upper 16 bits: years since 1980 (2026 - 1980 = 46), month 12, day 15. The
    // time is in the lower 16: hour 14, minute 5, and the seconds halved, 30 / 2 = 15.
    const std::uint32_t expected =
        ((46u << 9 | 12u << 5 | 15u) << 16) | (14u << 11 | 5u << 5 | 15u);
    EXPECT_EQ(host::ToDosDateTime(t), expected);
    EXPECT_EQ(host::FromDosDateTime(expected), t);
    // Two-second resolution: an odd second is rounded down.
    EXPECT_EQ(host::ToDosDateTime(t + 1), expected);
    // Before 1980 there is no DOS date: the first one is given.
    EXPECT_EQ(host::ToDosDateTime(0), (1u << 5 | 1u) << 16);

    TempDrive drive;
    drive.write(QStringLiteral("a.txt"), "x");
    const QString dos = drive.dos(QStringLiteral("a.txt"));
    ASSERT_TRUE(host::SetFileDate(dos, expected));
    EXPECT_EQ(host::GetFileDate(dos), expected);
    std::vector<host::FindEntry> entries;
    // The listing must give the same packed time as GetFileDate does for the file.
    ASSERT_TRUE(host::ListFolder(drive.dos(QStringLiteral("*.*")), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Time, expected);
}

TEST(Files, ListingUsesDosPatternsAndSkipsLinks) {
    TempDrive drive;
    drive.write(QStringLiteral("W/README"), "12345");
    drive.write(QStringLiteral("W/Setup.TXT"), "");
    drive.write(QStringLiteral("W/notes.txt"), "abc");
    drive.mkdir(QStringLiteral("W/Sub.Dir"));
    // One link leads to a folder and one to a file; neither may appear in the "*.*" listing below.
    ASSERT_EQ(
        ::symlink("/etc", QFile::encodeName(drive.host(QStringLiteral("W/link"))).constData()), 0);
    ASSERT_EQ(
        ::symlink("README", QFile::encodeName(drive.host(QStringLiteral("W/flink"))).constData()),
        0);

    // "*.*" takes names without a dot too, README among them, and letters match without regard to
    // case, in the folder as in the pattern.
    struct Case {
        const char* pattern;
        std::vector<QString> expected;
    } cases[] = {
        {"M:\\w\\*.*",
         {QStringLiteral("README"), QStringLiteral("Setup.TXT"), QStringLiteral("Sub.Dir"),
          QStringLiteral("notes.txt")}},
        {"M:\\W\\*.txt", {QStringLiteral("Setup.TXT"), QStringLiteral("notes.txt")}},
        {"M:\\W\\?EADME", {QStringLiteral("README")}},
        {"M:\\W\\nothing*", {}},
    };
    for (const Case& c : cases) {
        std::vector<host::FindEntry> entries;
        // A pattern that matches nothing is a success with an empty list; false is for a folder or
        // drive that is not there.
        ASSERT_TRUE(host::ListFolder(QString::fromUtf8(c.pattern), entries)) << c.pattern;
        EXPECT_EQ(names(entries), c.expected) << c.pattern;
    }

    std::vector<host::FindEntry> entries;
    // A name without wildcards lists that one entry, and for a folder the folder itself rather
    // than what is in it.
    ASSERT_TRUE(host::ListFolder(QStringLiteral("M:\\W\\readme"), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Size, 5);
    EXPECT_EQ(entries[0].ShortName, QStringLiteral("README"));
    EXPECT_EQ(entries[0].Attr, host::faArchive);
    ASSERT_TRUE(host::ListFolder(QStringLiteral("M:\\W\\sub.dir"), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isFolder());

    EXPECT_FALSE(host::ListFolder(QStringLiteral("M:\\Missing\\*.*"), entries));
    EXPECT_FALSE(host::ListFolder(QStringLiteral("Q:\\*.*"), entries));
}

TEST(Files, ARunningProgramImageCannotBeOpenedForWriting) {
    TempDrive drive;
    drive.mkdir(QStringLiteral("Prog"));
    const QString image = drive.host(QStringLiteral("Prog/sleeper"));
    // QFile::copy carries the permissions over, so the copy can be executed.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), image));
    const QString dos = drive.dos(QStringLiteral("prog\\SLEEPER"));
    EXPECT_FALSE(host::CannotOpenForWriting(dos));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child turns into the copied program. If that fails, _exit ends it without running the
    // parent's exit handlers a second time.
    if (pid == 0) {
        const QByteArray path = QFile::encodeName(image);
        ::execl(path.constData(), path.constData(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the image is mapped by the child.
    bool busy = false;
    // The child needs a moment to reach exec. At most 200 looks 10 ms apart make about 2 seconds,
    // well within the 30 the program sleeps.
    for (int i = 0; i < 200 && !busy; ++i) {
        busy = host::CannotOpenForWriting(dos);
        if (!busy)
            ::usleep(10000);
    }
    EXPECT_TRUE(busy);
    // The loop stops at the first refusal, so this is still the error of that look: the kernel's
    // answer to opening a running program for writing.
    EXPECT_EQ(host::LastError(), ETXTBSY);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been waited for by now. The signal alone would not do, as the image stays in
    // use until the process is gone.
    EXPECT_FALSE(host::CannotOpenForWriting(dos));
    // A missing file does not count as one that cannot be opened.
    EXPECT_FALSE(host::CannotOpenForWriting(drive.dos(QStringLiteral("prog\\missing"))));
}

TEST(Files, CopyRenameDeleteAndFolders) {
    TempDrive drive;
    drive.write(QStringLiteral("a.txt"), "new content");
    drive.write(QStringLiteral("b.txt"), "old");
    // A time in the past, so that a copy which took the current time would show.
    const std::uint32_t stamp = host::ToDosDateTime(1700000000);
    ASSERT_TRUE(host::SetFileDate(drive.dos(QStringLiteral("a.txt")), stamp));

    // A copy overwrites and keeps the last-write time.
    ASSERT_TRUE(
        host::CopyFileOver(drive.dos(QStringLiteral("A.TXT")), drive.dos(QStringLiteral("b.txt"))));
    EXPECT_EQ(drive.read(QStringLiteral("b.txt")), "new content");
    EXPECT_EQ(host::GetFileDate(drive.dos(QStringLiteral("b.txt"))), stamp);

    // A rename never replaces an existing file.
    EXPECT_FALSE(
        host::RenameFile(drive.dos(QStringLiteral("a.txt")), drive.dos(QStringLiteral("b.txt"))));
    // The reason for the refusal is reported, and both files are still there for the next rename.
    EXPECT_EQ(host::LastError(), EEXIST);
    ASSERT_TRUE(
        host::RenameFile(drive.dos(QStringLiteral("a.txt")), drive.dos(QStringLiteral("c.txt"))));
    EXPECT_FALSE(host::FileExists(drive.dos(QStringLiteral("a.txt"))));
    EXPECT_TRUE(host::FileExists(drive.dos(QStringLiteral("C.TXT"))));

    ASSERT_TRUE(host::CreateFolder(drive.dos(QStringLiteral("Dir"))));
    EXPECT_TRUE(host::FolderExists(drive.dos(QStringLiteral("dir"))));
    // A folder is no file: FileExists and DeleteFile both answer false for it.
    EXPECT_FALSE(host::FileExists(drive.dos(QStringLiteral("dir"))));
    EXPECT_FALSE(host::DeleteFile(drive.dos(QStringLiteral("dir"))));
    ASSERT_TRUE(host::CreateEmptyFile(drive.dos(QStringLiteral("dir\\e"))));
    EXPECT_EQ(host::GetFileSize(drive.dos(QStringLiteral("dir\\e"))), 0);
    // A folder is removed only when it is empty; the same call succeeds once the file in it is
    // gone.
    EXPECT_FALSE(host::RemoveFolder(drive.dos(QStringLiteral("dir"))));
    ASSERT_TRUE(host::DeleteFile(drive.dos(QStringLiteral("DIR\\E"))));
    EXPECT_TRUE(host::RemoveFolder(drive.dos(QStringLiteral("dir"))));
    // -1 is a missing file, where the empty file above had size 0.
    EXPECT_EQ(host::GetFileSize(drive.dos(QStringLiteral("dir\\e"))), -1);
}

TEST(Files, TextLinesInEveryLineEnding) {
    TempDrive drive;
    // CR LF, LF and CR each end a line, two CR LF in a row make an empty line, and the last line
    // counts without an ending.
    drive.write(QStringLiteral("mixed.txt"), "one\r\ntwo\nthree\rfour\r\n\r\nlast");
    QStringList lines;
    ASSERT_TRUE(host::ReadTextLines(drive.dos(QStringLiteral("mixed.txt")), lines));
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                           QStringLiteral("four"), QString(), QStringLiteral("last")}));

    // A CR LF that straddles the reader's buffer is one line end.
    QByteArray big(65535, 'x');
    // The CR is byte 65536, the last of a 64 KiB block, and the LF is the first of the next. Taken
    // apart, they would give an empty line between the two.
    big += "\r\nnext\r\n";
    drive.write(QStringLiteral("big.txt"), big);
    ASSERT_TRUE(host::ReadTextLines(drive.dos(QStringLiteral("big.txt")), lines));
    // The final CR LF adds no empty line, and the six lines of the file read before have been
    // replaced, not added to.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("next"));

    const QString out = drive.dos(QStringLiteral("out.txt"));
    ASSERT_TRUE(host::WriteTextFile(out, {QStringLiteral("[Base]"), QStringLiteral("Key=Wert ü")}));
    // The lines written before end in CR LF, the last one included, so appended text starts on a
    // line of its own.
    ASSERT_TRUE(host::AppendTextLines(out, {QStringLiteral("more")}));
    EXPECT_EQ(drive.read(QStringLiteral("out.txt")),
              QByteArray("[Base]\r\nKey=Wert \xc3\xbc\r\nmore\r\n"));
    EXPECT_FALSE(host::ReadTextLines(drive.dos(QStringLiteral("none.txt")), lines));
}

TEST(Files, TemporaryAndProgramFoldersAreDosFolders) {
    TempDrive drive;
    const QString tmp = host::TempFolder();
    EXPECT_TRUE(tmp.endsWith(QLatin1Char('\\')));
    EXPECT_TRUE(host::FolderExists(tmp));
    EXPECT_TRUE(host::FolderExists(host::ProgramFolder()));
    // Given without a closing backslash, the folder is returned with one.
    host::SetProgramFolder(drive.dos(QStringLiteral("Vardel")));
    EXPECT_EQ(host::ProgramFolder(), QStringLiteral("M:\\Vardel\\"));
    // The setting outlives this test, while the drive behind M: does not, so it is cleared again.
    host::SetProgramFolder(QString());
}

// The folder "outside" stands beside the tree and is reached by links inside it. A change there,
// or a new entry, would show that a link had been followed.
TEST(TreeFolders, NothingBelowTheRootIsFollowed) {
    TempDrive drive;
    drive.write(QStringLiteral("outside/secret.txt"), "outside");
    drive.write(QStringLiteral("real/tree/Sub/a.txt"), "a");
    drive.write(QStringLiteral("real/tree/Sub/Deep/b.txt"), "b");
    // The root is reached through a link, as a drive letter is.
    ASSERT_TRUE(
        QFile::link(drive.host(QStringLiteral("real/tree")), drive.host(QStringLiteral("root"))));
    ASSERT_TRUE(QFile::link(drive.host(QStringLiteral("outside")),
                            drive.host(QStringLiteral("real/tree/Sub/Link"))));
    ASSERT_TRUE(QFile::link(drive.host(QStringLiteral("outside/secret.txt")),
                            drive.host(QStringLiteral("real/tree/Sub/file.lnk"))));
    const QString root = drive.dos(QStringLiteral("root"));

    // With create, missing folders are made on the way, but a link on the way still stops it. ".."
    // is refused even where the path would end inside the tree, as "Sub\..\Sub" does.
    struct Case {
        const char* relative;
        bool create;
        bool opens;
    } cases[] = {{"", false, true},
                 {"sub", false, true},
                 {"Sub\\Deep", false, true},
                 {"Sub\\Link", false, false},
                 {"Sub\\Link\\x", true, false},
                 {"Sub\\..\\Sub", false, false},
                 {"Sub\\file.lnk", false, false},
                 {"Sub\\New\\Newer", true, true}};
    for (const Case& c : cases) {
        host::TreeFolder folder;
        EXPECT_EQ(folder.open(root, QString::fromUtf8(c.relative), c.create), c.opens)
            << c.relative;
    }
    // The case "Sub\Link\x" asked for creation; had the link been followed, x would now stand in
    // the outside folder.
    EXPECT_FALSE(QFile::exists(drive.host(QStringLiteral("outside/x"))));
    EXPECT_TRUE(QFile::exists(drive.host(QStringLiteral("real/tree/Sub/New/Newer"))));

    host::TreeFolder sub;
    ASSERT_TRUE(sub.open(root, QStringLiteral("SUB"), false));
    // Gives the name as it is on the disk for a name asked in another case.
    EXPECT_EQ(sub.storedName(QStringLiteral("A.TXT")), QStringLiteral("a.txt"));
    // The types seen in these tests are 0 for nothing, 1 for a file, 2 for a folder and 3 for a
    // link, which is reported as itself and not as what it leads to.
    EXPECT_EQ(sub.entryType(QStringLiteral("file.lnk")), 3);
    // A link does not stand in the way of a write, since the move below replaces the link itself.
    EXPECT_EQ(sub.writeError(QStringLiteral("file.lnk")), 0);
    // A link in a file's place is replaced; its target is not touched.
    drive.write(QStringLiteral("staging/new.txt"), "new content");
    host::TreeFolder staging;
    ASSERT_TRUE(staging.open(drive.dos(QStringLiteral("staging")), QString(), false));
    // Takes the source folder, the name there, and the name the file gets here.
    EXPECT_TRUE(sub.moveFileIn(staging, QStringLiteral("new.txt"), QStringLiteral("file.lnk")));
    EXPECT_EQ(sub.entryType(QStringLiteral("file.lnk")), 1);
    EXPECT_EQ(drive.read(QStringLiteral("real/tree/Sub/file.lnk")), QByteArray("new content"));
    EXPECT_EQ(drive.read(QStringLiteral("outside/secret.txt")), QByteArray("outside"));
    // Neither attributes nor copies go through a link.
    ASSERT_TRUE(QFile::link(drive.host(QStringLiteral("outside/secret.txt")),
                            drive.host(QStringLiteral("real/tree/Sub/again.lnk"))));
    // A plain chmod follows links, so the target's mode is compared before and after.
    const mode_t before = modeOf(drive.host(QStringLiteral("outside/secret.txt")));
    EXPECT_FALSE(sub.setAttributes(QStringLiteral("again.lnk"), host::faReadOnly));
    EXPECT_EQ(modeOf(drive.host(QStringLiteral("outside/secret.txt"))), before);
    // Here the link is the source: a copy through it would bring the outside file's content into
    // the tree.
    EXPECT_FALSE(sub.copyFileIn(sub, QStringLiteral("again.lnk"), QStringLiteral("copy.txt")));
    // A whole tree goes without what its links lead to.
    host::TreeFolder top;
    ASSERT_TRUE(top.open(root, QString(), false));
    // Sub still holds two links, one to the outside folder and one to the file in it, besides real
    // folders. The links themselves must go, and nothing behind them.
    EXPECT_TRUE(top.removeTree(QStringLiteral("Sub")));
    EXPECT_FALSE(QFile::exists(drive.host(QStringLiteral("real/tree/Sub"))));
    EXPECT_EQ(drive.read(QStringLiteral("outside/secret.txt")), QByteArray("outside"));
}

TEST(TreeFolders, StagingFoldersArePrivateAndGoWhole) {
    TempDrive drive;
    drive.mkdir(QStringLiteral("parent"));
    const QString staging = host::MakeStagingFolder(drive.dos(QStringLiteral("parent")));
    ASSERT_FALSE(staging.isEmpty());
    EXPECT_TRUE(staging.endsWith(QLatin1Char('\\')));
    const std::optional<QString> hostPath = host::HostPath(staging);
    ASSERT_TRUE(hostPath);
    // Access for the owner alone.
    EXPECT_EQ(modeOf(*hostPath), mode_t(0700));
    // The first folder still exists, so a second one in the same parent must get another name.
    EXPECT_NE(host::MakeStagingFolder(drive.dos(QStringLiteral("parent"))), staging);
    // The link leads back up to the parent. A removal that followed it would take keep.txt and the
    // parent's other content with it.
    QFile::link(drive.host(QStringLiteral("parent")), *hostPath + QStringLiteral("/up"));
    drive.write(QStringLiteral("parent/keep.txt"), "kept");
    EXPECT_TRUE(host::RemoveTreeNoFollow(staging));
    EXPECT_FALSE(host::PathExists(staging));
    EXPECT_EQ(drive.read(QStringLiteral("parent/keep.txt")), QByteArray("kept"));
}

namespace {

// The entries of a listing as one line each: name, short name, size, time
// and attributes, in the listing's order.
std::vector<QString> described(const std::vector<host::FindEntry>& entries) {
    std::vector<QString> out;
    for (const auto& e : entries)
        out.push_back(QStringLiteral("%1|%2|%3|%4|%5")
                          .arg(e.Name, e.ShortName)
                          .arg(e.Size)
                          .arg(e.Time)
                          .arg(e.Attr, 0, 16));
    return out;
}

// Walks the whole tree below the walk's current folder, comparing each
// folder's listing with ListFolder's of the same DOS folder; the number of
// files seen.
int walkAndCompare(host::FolderWalk& walk, const QString& dosFolder) {
    std::vector<host::FindEntry> walked, listed;
    EXPECT_TRUE(walk.list(walked)) << qPrintable(dosFolder);
    EXPECT_TRUE(host::ListFolder(dosFolder + QStringLiteral("\\*.*"), listed))
        << qPrintable(dosFolder);
    // The lists are compared in their own order, so a difference in sorting fails as well as one
    // in the fields.
    EXPECT_EQ(described(walked), described(listed)) << qPrintable(dosFolder);
    int files = 0;
    for (const host::FindEntry& e : walked) {
        if (!e.isFolder()) {
            ++files;
            continue;
        }
        // An entry is entered from the folder that listed it. Each enter needs its leave before
        // the next entry is tried, or the walk would look for that entry one level too deep.
        EXPECT_TRUE(walk.enter(e)) << qPrintable(dosFolder + QLatin1Char('\\') + e.Name);
        files += walkAndCompare(walk, dosFolder + QLatin1Char('\\') + e.Name);
        walk.leave();
    }
    return files;
}

// Reading the folder takes a descriptor of its own, which is counted too, so just the difference
// between two counts means something.
int openDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                .size());
}

} // namespace

TEST(FolderWalks, EveryFolderIsListedAsListFolderListsIt) {
    TempDrive drive;
    // Names that sort differently by case, beyond ASCII, and with characters
    // whose lower-case form is longer or is ASCII.
    const char* const names[] = {"readme",
                                 "README",
                                 "Zeta.txt",
                                 "alpha.TXT",
                                 "_under",
                                 "b\xc3\xa9ta",
                                 "B\xc3\x89TA2",
                                 "\xc3\x84rger",
                                 "apfel",
                                 "\xc4\xb0stanbul",
                                 "istanbul2",
                                 "\xe2\x84\xaa"
                                 "elvin",
                                 "kelvin2",
                                 "\xf0\x9f\x98\x80",
                                 "\xef\xbf\xbd"
                                 "x",
                                 "~tilde",
                                 "Yak"};
    // Each file holds its own name as content, so the sizes vary with the names and a size given
    // to the wrong entry can show.
    for (const char* name : names)
        drive.write(QStringLiteral("W/") + QString::fromUtf8(name), name);
    drive.write(QStringLiteral("W/.hidden"), "h");
    drive.write(QStringLiteral("W/Sub/deeper/f.bin"), "0123456789");
    drive.write(QStringLiteral("W/sub2/G.TXT"), "g");
    ASSERT_TRUE(host::SetAttributes(drive.dos(QStringLiteral("W\\Zeta.txt")),
                                    host::faHidden | host::faSysFile | host::faReadOnly));
    ASSERT_TRUE(host::SetAttributes(drive.dos(QStringLiteral("W\\Sub")), host::faSysFile));
    // A link and a pipe are neither files nor folders to the listing. Were the pipe listed as a
    // file, the count below would be one too high.
    ASSERT_EQ(
        ::symlink("/etc", QFile::encodeName(drive.host(QStringLiteral("W/link"))).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(drive.host(QStringLiteral("W/pipe"))).constData(), 0600),
              0);

    host::FolderWalk walk;
    ASSERT_TRUE(walk.openRoot(drive.dos(QStringLiteral("w"))));
    // The three beyond the names are .hidden, f.bin and G.TXT: 17 + 3 = 20 files.
    EXPECT_EQ(walkAndCompare(walk, drive.dos(QStringLiteral("W"))),
              static_cast<int>(std::size(names)) + 3);

    // The order is by the lower-case names, then by the names as stored.
    std::vector<host::FindEntry> entries;
    // Opening a root again starts the same walk afresh at that folder.
    ASSERT_TRUE(walk.openRoot(drive.dos(QStringLiteral("W"))));
    ASSERT_TRUE(walk.list(entries));
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const QString& a = entries[i - 1].Name;
        const QString& b = entries[i].Name;
        // "README" and "readme" are equal in lower case, so the stored names decide and the
        // capitals come first.
        const int c = a.toLower().compare(b.toLower());
        EXPECT_TRUE(c < 0 || (c == 0 && a < b)) << qPrintable(a + QStringLiteral(" before ") + b);
    }
    const auto zeta = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.Name == QStringLiteral("Zeta.txt");
    });
    ASSERT_NE(zeta, entries.end());
    EXPECT_EQ(zeta->Attr, host::faHidden | host::faSysFile | host::faReadOnly | host::faArchive);
}

TEST(FolderWalks, ADeepTreeIsWalkedWithFewOpenFolders) {
    TempDrive drive;
    // One chain of 100 folders below D, named d0 to d9 over and over, with two folders and a file
    // at its end.
    QString deep = QStringLiteral("D");
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("/d%1").arg(i % 10);
    drive.write(deep + QStringLiteral("/a/one.txt"), "1");
    drive.write(deep + QStringLiteral("/b/two.txt"), "22");
    drive.write(deep + QStringLiteral("/three.txt"), "333");

    // Descriptors the test program holds already are taken off, so what is measured belongs to the
    // walk.
    const int before = openDescriptors();
    host::FolderWalk walk;
    ASSERT_TRUE(walk.openRoot(drive.dos(QStringLiteral("D"))));
    std::vector<host::FindEntry> entries;
    int depth = 0;
    int most = 0;
    for (;;) {
        ASSERT_TRUE(walk.list(entries)) << depth;
        // Measured after the listing at each level, so the peak is found wherever on the way down
        // it occurs.
        most = std::max(most, openDescriptors() - before);
        const auto sub = std::find_if(entries.begin(), entries.end(),
                                      [](const auto& e) { return e.isFolder(); });
        // At the bottom the listing is kept for the steps below, and neither of its subfolders has
        // been entered yet.
        if (depth == 100)
            break;
        ASSERT_NE(sub, entries.end()) << depth;
        ASSERT_TRUE(walk.enter(*sub)) << depth;
        ++depth;
    }
    // At the bottom, both subfolders are entered by their paths, one after
    // the other, and listed.
    ASSERT_EQ(entries.size(), 3u);
    // The order is a, b, three.txt, so the first two entries are the folders. The files in them
    // hold 1 and 2 bytes, which is i + 1.
    for (int i = 0; i < 2; ++i) {
        const host::FindEntry folder = entries[static_cast<std::size_t>(i)];
        ASSERT_TRUE(walk.enter(folder)) << qPrintable(folder.Name);
        std::vector<host::FindEntry> inside;
        ASSERT_TRUE(walk.list(inside));
        ASSERT_EQ(inside.size(), 1u);
        EXPECT_EQ(inside[0].Size, i + 1);
        walk.leave();
    }
    // One descriptor kept open for each level would come to 100 or more at the bottom.
    EXPECT_LE(most, 70);
    // One leave for each enter. The listing afterwards must be that of the root again, which shows
    // that the walk finds its way back up through all 100 levels.
    for (; depth > 0; --depth)
        walk.leave();
    ASSERT_TRUE(walk.list(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, QStringLiteral("d0"));
}

TEST(FolderWalks, AFolderThatCannotBeEnteredLeavesTheWalkWhereItWas) {
    TempDrive drive;
    drive.write(QStringLiteral("R/Sub/file.txt"), "x");
    drive.write(QStringLiteral("R/top.txt"), "y");
    host::FolderWalk walk;
    ASSERT_TRUE(walk.openRoot(drive.dos(QStringLiteral("R"))));
    std::vector<host::FindEntry> entries;
    ASSERT_TRUE(walk.list(entries));
    ASSERT_EQ(entries.size(), 2u);
    // "Sub" sorts before "top.txt", so the folder is first.
    const host::FindEntry sub = entries[0];
    ASSERT_TRUE(sub.isFolder());

    // The folder was replaced by a link after it was listed: not followed.
    const QByteArray subPath = QFile::encodeName(drive.host(QStringLiteral("R/Sub")));
    // The link put in place of Sub leads to the very same folder under its new name. It is refused
    // all the same, because it is a link now.
    ASSERT_EQ(::rename(subPath.constData(), (subPath + "2").constData()), 0);
    ASSERT_EQ(::symlink("Sub2", subPath.constData()), 0);
    EXPECT_FALSE(walk.enter(sub));
    EXPECT_FALSE(walk.enter(entries[1])); // a file
    // A walk without an opened root has nothing to list.
    EXPECT_FALSE(host::FolderWalk().list(entries));
    // A failed openRoot does not spoil the walk: the next one succeeds.
    EXPECT_FALSE(walk.openRoot(drive.dos(QStringLiteral("missing"))));
    ASSERT_TRUE(walk.openRoot(drive.dos(QStringLiteral("R"))));
    ASSERT_TRUE(walk.list(entries));
    // The renamed folder is listed, the link in its old place is not.
    EXPECT_EQ(names(entries),
              (std::vector<QString>{QStringLiteral("Sub2"), QStringLiteral("top.txt")}));
}

TEST(TreeFolders, AKeptListingAnswersAsTheFolderDoesAndFollowsItsOwnChanges) {
    TempDrive drive;
    drive.write(QStringLiteral("tree/Sub/Kernel32.DLL"), "kernel");
    // Two names that differ only in case are possible on the host. An exact match goes before one
    // without case, so each of the two is found by its own name.
    drive.write(QStringLiteral("tree/Sub/both.txt"), "lower");
    drive.write(QStringLiteral("tree/Sub/BOTH.TXT"), "upper");
    drive.mkdir(QStringLiteral("tree/Sub/Folder"));
    const QString root = drive.dos(QStringLiteral("tree"));

    // The same questions with and without a kept listing.
    struct Case {
        const char* asked;
        const char* stored;
        int type;
        std::int64_t size; // of a file, else -1 as it was before the look
    } cases[] = {{"KERNEL32.dll", "Kernel32.DLL", 1, 6},
                 {"Kernel32.DLL", "Kernel32.DLL", 1, 6},
                 {"both.txt", "both.txt", 1, 5},
                 {"BOTH.TXT", "BOTH.TXT", 1, 5},
                 {"folder", "Folder", 2, -1},
                 {"missing.txt", "missing.txt", 0, -1}};
    for (const bool kept : {false, true}) {
        host::TreeFolder sub;
        ASSERT_TRUE(sub.open(root, QStringLiteral("Sub"), false));
        if (kept)
            sub.keepListing();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.asked << (kept ? " kept" : " not kept"));
            EXPECT_EQ(sub.storedName(QString::fromUtf8(c.asked)), QString::fromUtf8(c.stored));
            // Starts at -1 so that the cases for a folder and a missing name show that the size
            // was left alone.
            std::int64_t size = -1;
            std::uint32_t date = 0;
            EXPECT_EQ(sub.entryInfo(QString::fromUtf8(c.asked), size, date), c.type);
            EXPECT_EQ(size, c.size);
        }
    }

    // Moves, copies and deletions through the folder keep its listing true:
    // a name that differs only in case replaces what stands there.
    drive.write(QStringLiteral("staging/one.txt"), "one");
    drive.write(QStringLiteral("staging/two.txt"), "two");
    drive.write(QStringLiteral("staging/three.txt"), "three");
    host::TreeFolder staging;
    ASSERT_TRUE(staging.open(drive.dos(QStringLiteral("staging")), QString(), false));
    host::TreeFolder sub;
    ASSERT_TRUE(sub.open(root, QStringLiteral("SUB"), false));
    sub.keepListing();
    EXPECT_EQ(sub.entryType(QStringLiteral("absent")), 0); // the listing is read here
    EXPECT_TRUE(sub.moveFileIn(staging, QStringLiteral("one.txt"), QStringLiteral("New.txt")));
    // The second move asks for "NEW.TXT" and lands on "New.txt": the content is replaced, the
    // stored name stays, and no second file appears.
    EXPECT_TRUE(sub.moveFileIn(staging, QStringLiteral("two.txt"), QStringLiteral("NEW.TXT")));
    EXPECT_EQ(drive.read(QStringLiteral("tree/Sub/New.txt")), QByteArray("two"));
    EXPECT_FALSE(QFile::exists(drive.host(QStringLiteral("tree/Sub/NEW.TXT"))));
    EXPECT_EQ(staging.entryType(QStringLiteral("one.txt")), 0);
    EXPECT_TRUE(sub.deleteFile(QStringLiteral("KERNEL32.DLL")));
    EXPECT_EQ(sub.entryType(QStringLiteral("kernel32.dll")), 0);
    // With Kernel32.DLL deleted there is no stored name left to keep, so the copy gets its name as
    // written. A listing that still held the old entry would answer with the old capitals.
    EXPECT_TRUE(
        sub.copyFileIn(staging, QStringLiteral("three.txt"), QStringLiteral("kernel32.dll")));
    EXPECT_EQ(drive.read(QStringLiteral("tree/Sub/kernel32.dll")), QByteArray("three"));
    EXPECT_EQ(sub.storedName(QStringLiteral("KERNEL32.DLL")), QStringLiteral("kernel32.dll"));
    // Of two names equal but for case, the other one answers once one goes.
    EXPECT_TRUE(sub.deleteFile(QStringLiteral("both.txt")));
    EXPECT_EQ(sub.storedName(QStringLiteral("Both.Txt")), QStringLiteral("BOTH.TXT"));
    host::TreeFolder made;
    // Creates the child when it is missing; made tells that this call did so. The parent's kept
    // listing has to know the new folder as well.
    ASSERT_TRUE(sub.openChild(QStringLiteral("Made"), true, made));
    EXPECT_TRUE(made.made());
    EXPECT_EQ(sub.storedName(QStringLiteral("MADE")), QStringLiteral("Made"));
    EXPECT_EQ(sub.entryType(QStringLiteral("made")), 2);
}

TEST(TreeFolders, AChainOpensEachFolderOnceAndFollowsNoLinkBelowTheRoot) {
    TempDrive drive;
    drive.write(QStringLiteral("outside/secret.txt"), "outside");
    drive.write(QStringLiteral("tree/Old/Inner/a.txt"), "a");
    ASSERT_TRUE(QFile::link(drive.host(QStringLiteral("outside")),
                            drive.host(QStringLiteral("tree/Old/Link"))));
    // One chain serves all cases, so their order matters: "Old\New\Newer" is made the first time
    // and just found the second, and the moves between branches test that folders kept open are
    // not mixed up.
    host::TreeFolderChain chain(drive.dos(QStringLiteral("tree")));

    struct Case {
        const char* relative;
        bool create;
        bool opens;
        bool made;
        const char* holds; // a file the folder holds, or nothing
    } cases[] = {
        {"old\\inner", false, true, false, "A.TXT"},
        {"Old", false, true, false, nullptr},
        {"Old\\Link", false, false, false, nullptr},
        {"Old\\Link\\Deeper", true, false, false, nullptr},
        {"Old\\Inner", false, true, false, "a.txt"},
        {"Old\\New\\Newer", true, true, true, nullptr},
        {"Old\\New\\Newer", true, true, false, nullptr},
        {"Old\\New", true, true, false, nullptr},
        {"Gone\\Away", false, false, false, nullptr},
        {"Old\\..\\Old", false, false, false, nullptr},
        {"", false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // Starts as true, so open has to clear it wherever nothing was made, also when it refuses.
        bool made = true;
        // A null result is a refusal. The folder is the chain's, so it is used before the next
        // open and not deleted here.
        host::TreeFolder* folder = chain.open(QString::fromUtf8(c.relative), c.create, &made);
        ASSERT_EQ(folder != nullptr, c.opens);
        EXPECT_EQ(made, c.made);
        if (folder && c.holds) {
            EXPECT_EQ(folder->entryType(QString::fromUtf8(c.holds)), 1);
        }
    }
    EXPECT_TRUE(QFileInfo(drive.host(QStringLiteral("tree/Old/New/Newer"))).isDir());
    // Neither the creation behind the link nor the lookup without create may leave a folder
    // behind.
    EXPECT_FALSE(QFile::exists(drive.host(QStringLiteral("outside/Deeper"))));
    EXPECT_FALSE(QFile::exists(drive.host(QStringLiteral("tree/Gone"))));
}

TEST(TreeFolders, ACopyIntoAFolderThatCannotBeSearchedFailsAndEnds) {
    TempDrive drive;
    drive.write(QStringLiteral("from/a.txt"), "a");
    drive.mkdir(QStringLiteral("into"));
    host::TreeFolder from;
    host::TreeFolder into;
    ASSERT_TRUE(from.open(drive.dos(QStringLiteral("from")), QString(), false));
    ASSERT_TRUE(into.open(drive.dos(QStringLiteral("into")), QString(), false));
    // Readable but not searchable: every look at a name in it fails with
    // EACCES. Root passes permission checks, so the copy runs as nobody
    // in a child of its own; the open folders go along.
    ASSERT_EQ(::chmod(QFile::encodeName(drive.host(QStringLiteral("into"))).constData(), 0444), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Checks that fail in the child would not reach the parent's results, so the child answers by
    // its exit code: 0 for the expected EACCES, 1 if the copy succeeded, 2 for another error, 3 if
    // it could not become nobody.
    if (child == 0) {
        // An endless search ends here, by the processor time it uses.
        const struct rlimit cpu { 20, 20 };
        ::setrlimit(RLIMIT_CPU, &cpu);
        // The group goes first: once the user is no longer root, setgid would be refused. A run
        // that is not root stays as it is, since the permissions bind it already.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const bool copied = into.copyFileIn(from, QStringLiteral("a.txt"), QStringLiteral("a.txt"));
        ::_exit(copied ? 1 : host::LastError() == EACCES ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(drive.host(QStringLiteral("into"))).constData(), 0755);
    // Running into the processor limit ends the child by a signal instead of an exit, which tells
    // an endless search from a wrong result.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The permissions are restored by now, so a file that had been left there would be seen.
    EXPECT_FALSE(QFile::exists(drive.host(QStringLiteral("into/a.txt"))));
}

TEST(TextReaders, EachByteIsLookedAtOnceWhateverTheLineLength) {
    TempDrive drive;
    // Lines of every length up to one close to the limit, each in every
    // line ending.
    QByteArray text;
    std::vector<qsizetype> lengths;
    for (const qsizetype length : {qsizetype{0}, qsizetype{1}, qsizetype{16383}, qsizetype{16384},
                                   qsizetype{70000}, host::kMaxTextLine - 1}) {
        // The lone CR comes last because the next length begins with an x. Followed by an LF, it
        // would be read with it as a single line end, and a line would be missing.
        for (const char* end : {"\r\n", "\n", "\r"}) {
            text += QByteArray(length, 'x') + end;
            lengths.push_back(length);
        }
    }
    drive.write(QStringLiteral("long.txt"), text);
    host::TextReader reader;
    ASSERT_EQ(reader.open(drive.dos(QStringLiteral("long.txt"))), 0);
    std::vector<qsizetype> read;
    QString line;
    // readLine gives false both at the end of the file and on an error; error() tells the two
    // apart.
    while (reader.readLine(line))
        read.push_back(line.size());
    EXPECT_EQ(reader.error(), 0);
    EXPECT_EQ(read, lengths);
    // A reader that searched a long line from its start again with each block it loads would count
    // more bytes than the file has.
    EXPECT_LE(reader.scannedBytes(), text.size());
}

TEST(TextReaders, ALineLongerThanTheLimitEndsTheReading) {
    TempDrive drive;
    // The limit itself is still allowed: that text gives its three lines, the last without an
    // ending. One byte more fails, even with no line end after it, and the lines before it have
    // been delivered.
    const struct {
        const char* what;
        QByteArray text;
        int error;
        int lines; // read before the reading ended
    } cases[] = {
        {"a line of the limit", "a\r\n" + QByteArray(host::kMaxTextLine, 'x') + "\r\nb", 0, 3},
        {"one byte more, the last line", "a\r\n" + QByteArray(host::kMaxTextLine + 1, 'x'),
         host::kLineTooLong, 1},
        {"far more, then more lines", "a\nb\n" + QByteArray(3 * host::kMaxTextLine, 'x') + "\nc\n",
         host::kLineTooLong, 2},
    };
    for (const auto& c : cases) {
        drive.write(QStringLiteral("t.txt"), c.text);
        host::TextReader reader;
        ASSERT_EQ(reader.open(drive.dos(QStringLiteral("t.txt"))), 0);
        int lines = 0;
        QString line;
        while (reader.readLine(line))
            ++lines;
        EXPECT_EQ(reader.error(), c.error) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
        // Once ended, the reading stays ended; it does not go on with the lines after the long
        // one.
        EXPECT_FALSE(reader.readLine(line)) << c.what;
        // The whole-file reader fails the same way.
        QStringList all;
        EXPECT_EQ(host::ReadTextLines(drive.dos(QStringLiteral("t.txt")), all), c.error == 0)
            << c.what;
        if (c.error != 0) {
            // The whole-file reader has no error() to ask, so the same code is passed on through
            // LastError.
            EXPECT_EQ(host::LastError(), c.error) << c.what;
        }
    }
}
