/*
 * Runs backup jobs against small folder trees written for each test and checks what they leave:
 * descriptor sections, names inside the 7z archives, log lines, progress reports and the job's own
 * fields. Most tests write files through the fixture's drive, set options on the job, call backup
 * and read the results back by copy name. Some call CollectTrees directly to look at the collected
 * files and folders, and some put a shell script in the archiver's place to record its list or
 * make it fail. Tests that run the job more than once share its state between rounds, so logs,
 * progress and options are reset where an exact result is expected.
 */
#include "BackupFixture.h"
#include "engine/FileUtils.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Packed in the DOS layout: in the upper word the year since 1980 from bit 9, the month from bit 5
// and the day below it; in the lower word the hour from bit 11. Minutes and seconds stay zero.
const std::uint32_t kStamp = (46u << 9 | 12u << 5 | 15u) << 16 | (10u << 11);
// The descriptor writes times as upper-case hexadecimal without a prefix, so the expected lines
// can be built by joining this text in.
const QString kStampHex = QString::number(kStamp, 16).toUpper();

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Archive contents are compared as sets, so the order in which the archiver lists its files has no
// influence on a test.
std::set<QString> set(std::initializer_list<const char*> items) {
    std::set<QString> out;
    for (const char* i : items)
        out.insert(S(i));
    return out;
}

} // namespace

// Gives the suite its short name. The test framework builds a new object for each test, so changes
// to the job's options in one test do not reach the next.
class Backup : public BackupFixture {};

// Checks a complete copy of two trees against its descriptor, both archives, the clean-up of the
// list files and the last progress report. The comparisons are exact and ordered, so a new key or
// a changed order in the descriptor has to be carried over here.
TEST_F(Backup, AFullBackupOfWholeTreesHasOneWildcardLinePerTree) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/Kernel32.dll"), "kernel");
    drive.write(S("WINDOWS/System/Sub Dir/x.dat"), "x");
    drive.write(S("Program Files/App/app.exe"), "app");
    // The time of each file is part of its descriptor line, so it has to be fixed before the
    // backup runs.
    stampAll(kStamp);
    backup(S("full"), whole(), whole());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();

    // Values that are empty or hold a space are expected in quotes, as with the Program Files
    // path, while the Windows path stands bare. The second tree's archive takes the copy's name
    // with 01 added: full gives full.7z and full01.7z.
    EXPECT_EQ(
        section(S("full"), S("Base")),
        (QStringList{S("Version=1.1"), S("WindowsSignature=\"\""), S("BaseIni=\"\""),
                     S("StartProgramFilesFolder=3"), S("WindowsFolder=") + RemoveSlash(windows),
                     S("PFilesFolder=\"") + RemoveSlash(pfiles) + S("\""), S("ArchiveType=7Z"),
                     S("ArchivePath=Z:\\usr\\bin\\7z"), S("ArchiveUnPack=\"x -y -r0 -ssc-\""),
                     S("ArchiveSymbol=@"), S("ArchiveNameWindows=full.7z"),
                     S("ArchiveNameWindowsShort=full.7z"), S("ArchiveNamePFiles=full01.7z"),
                     S("ArchiveNamePFilesShort=full01.7z")}));
    // Both trees share one numbering in this section. The Windows root is 0, System 1 and its
    // subfolder 2; the Program Files root goes on with 3 and App gets 4. Both roots have an empty
    // name, so the number is what tells them apart.
    EXPECT_EQ(section(S("full"), S("WindowsFolder")),
              (QStringList{S("\"\"=0,1,10"), S("System=1,1,10"), S("\"System\\Sub Dir\"=2,1,10"),
                           S("\"\"=3,1,10"), S("App=4,1,10")}));
    // Each value starts with the folder's number from the section above, then the origin, 0 for a
    // file archived in this copy, then the size in hexadecimal: the 11 bytes of win.ini give B.
    // Files and folders are expected in one order by name, so what lies in System comes before
    // win.ini.
    EXPECT_EQ(section(S("full"), S("WindowsArchiveFiles")),
              (QStringList{S("Kernel32.dll=1,0,6,") + kStampHex + S(",0"),
                           S("x.dat=2,0,1,") + kStampHex + S(",0"),
                           S("win.ini=0,0,B,") + kStampHex + S(",0"),
                           S("app.exe=4,0,3,") + kStampHex + S(",0")}));
    EXPECT_TRUE(section(S("full"), S("NoCopyFiles")).isEmpty());
    EXPECT_EQ(archiveFiles(S("full.7z")),
              set({"win.ini", "System/Kernel32.dll", "System/Sub Dir/x.dat"}));
    // Names inside an archive are relative to the root of its tree, so the Program Files folder
    // itself does not appear in them.
    EXPECT_EQ(archiveFiles(S("full01.7z")), set({"App/app.exe"}));
    // The list files are gone.
    std::vector<host::FindEntry> lists;
    host::ListFolder(job.TempFolder + S("*.lst"), lists);
    EXPECT_TRUE(lists.empty());
    EXPECT_EQ(progress.back(), std::make_pair(11, 0));
}

// Looks at the list handed to the archiver, where a folder that goes in completely takes one
// wildcard line and other files are named one by one.
TEST_F(Backup, WholeFolderLinesCoverTheLargestCompleteSubtrees) {
    // "Empty" has no files, so the root is not whole; "abc" is whole and must
    // not cover its sibling "abcd", which holds an excluded folder.
    drive.write(S("WINDOWS/root.txt"), "r");
    drive.mkdir(S("WINDOWS/Empty"));
    drive.write(S("WINDOWS/abc/1.txt"), "1");
    drive.write(S("WINDOWS/abc/Deep/2.txt"), "2");
    drive.write(S("WINDOWS/abcd/3.txt"), "3");
    drive.write(S("WINDOWS/abcd/Skip/4.txt"), "4");
    // State 3 at the root takes in what has no exception of its own, so the two entries added
    // below alone decide about abcd and the folder in it.
    TSelection w = whole(3);
    w.SelFolders.push_back({S("abcd"), 3});
    // Exceptions are written in lower case with backslashes, while the folder on disk is called
    // Skip. The match has to ignore case.
    w.SelFolders.push_back({S("abcd\\skip"), 0});
    // The archive's contents alone could not show whether a file went in by name or through a
    // wildcard, so the lists themselves are recorded.
    useRecordingArchiver();
    backup(S("marks"), w, TSelection());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(recordedLists(), (QStringList{S("LIST ") + drive.host(S("WINDOWS")), S("abcd/3.txt"),
                                            S("root.txt"), S("abc/*")}));
    EXPECT_EQ(archiveFiles(S("marks.7z")),
              set({"abc/1.txt", "abc/Deep/2.txt", "abcd/3.txt", "root.txt"}));
}

// Runs two opposite selections over the same tree and checks the kind of each file and the state
// of each folder. The pair abc and abcd is there because one name is the beginning of the other: a
// rule for abc must not reach abcd.
TEST_F(Backup, PartlySelectedFoldersFollowTheirExceptionsAndAllNew) {
    drive.write(S("WINDOWS/a.txt"), "a");
    drive.write(S("WINDOWS/B.TXT"), "b");
    drive.write(S("WINDOWS/c.txt"), "c");
    drive.write(S("WINDOWS/Keep/k.txt"), "k");
    drive.write(S("WINDOWS/Drop/d.txt"), "d");
    drive.write(S("WINDOWS/New/n.txt"), "n");
    drive.write(S("WINDOWS/abc/1.txt"), "1");
    drive.write(S("WINDOWS/abcd/2.txt"), "2");

    using enum TFileKind;
    using enum TIncluded;
    // Stands for a file that does not appear in job.Files, which differs from NotCopied. d.txt in
    // the excluded folder Drop is not recorded, while B.TXT, refused by name in a folder that is
    // walked, is recorded as NotCopied.
    constexpr std::nullopt_t notRecorded = std::nullopt;
    struct Expected {
        const char* file;
        // An empty value means that the file is expected to be missing from the job's list.
        std::optional<TFileKind> kind;
    };
    struct Case {
        const char* name;
        TSelection selection;
        std::vector<Expected> files;
        // Compared as a whole and in order, so a folder too many or in another place fails the
        // case as well. The expected order ignores case: abc, abcd, Drop, Keep, New.
        std::vector<std::pair<const char*, TIncluded>> folders; // folder -> Included
    };
    TSelection allNewOn = whole(3); // everything new is included
    allNewOn.SelFolders.push_back({S("drop"), 0});
    allNewOn.SelFolders.push_back({S("abc"), 0});
    // A file exception reverses what its folder does with new files. With new files included it
    // leaves b.txt out; in the other selection the same value 1 brings a.txt in.
    allNewOn.SelFiles.push_back({S("b.txt"), 1});
    TSelection allNewOff = whole(2); // everything new is left out
    allNewOff.SelFolders.push_back({S("keep"), 1});
    // State 2 still walks the folder, so 1.txt is recorded as NotCopied. abcd has no entry here
    // and counts as new, so it is excluded and 2.txt is not recorded.
    allNewOff.SelFolders.push_back({S("abc"), 2}); // partly, no exceptions of its own
    allNewOff.SelFiles.push_back({S("a.txt"), 1});
    Case cases[] = {
        {"All new on",
         allNewOn,
         {{"a.txt", Candidate},
          {"B.TXT", NotCopied},
          {"c.txt", Candidate},
          {"k.txt", Candidate},
          {"d.txt", notRecorded},
          {"n.txt", Candidate},
          {"1.txt", notRecorded},
          {"2.txt", Candidate}},
         {{"", PartlyNewIncluded},
          {"abc", Excluded},
          {"abcd", Whole},
          {"Drop", Excluded},
          {"Keep", Whole},
          {"New", Whole}}},
        {"All new off",
         allNewOff,
         {{"a.txt", Candidate},
          {"B.TXT", NotCopied},
          {"c.txt", NotCopied},
          {"k.txt", Candidate},
          {"d.txt", notRecorded},
          {"n.txt", notRecorded},
          {"1.txt", NotCopied},
          {"2.txt", notRecorded}},
         {{"", PartlyNewLeftOut},
          {"abc", PartlyNewLeftOut},
          {"abcd", Excluded},
          {"Drop", Excluded},
          {"Keep", Whole},
          {"New", Excluded}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CollectTrees is called without the rest of a backup, so the test clears the lists of the
        // previous case itself. Otherwise the search by name below could find files of that case.
        job.Reset();
        job.CollectTrees(c.selection, TSelection());
        for (const Expected& e : c.files) {
            // Stays empty when no entry has the name, which is what notRecorded is compared with.
            // Searching by bare name is enough because no two files of this tree share one.
            std::optional<TFileKind> kind;
            for (const TWindowsFile& f : job.Files) {
                if (f.Name == S(e.file))
                    kind = f.Kind;
            }
            EXPECT_EQ(kind, e.kind) << e.file;
        }
        std::vector<std::pair<QString, TIncluded>> folders;
        for (const TWindowsFolder& f : job.Folders)
            folders.emplace_back(f.Name, f.Included);
        std::vector<std::pair<QString, TIncluded>> expected;
        for (const auto& [name, included] : c.folders)
            expected.emplace_back(S(name), included);
        EXPECT_EQ(folders, expected);
    }

    // The copy lists the files not chosen, and archives only the chosen ones.
    backup(S("part"), allNewOn, TSelection());
    // The value is the number of the folder, 0 for the root. Files in excluded folders, such as
    // Drop/d.txt, are not listed here; the state of their folder already tells that they are
    // absent.
    EXPECT_EQ(section(S("part"), S("NoCopyFiles")), QStringList{S("B.TXT=0")});
    EXPECT_EQ(archiveFiles(S("part.7z")),
              set({"a.txt", "c.txt", "Keep/k.txt", "New/n.txt", "abcd/2.txt"}));
}

// Selections use the states 0 to 3 for a folder. A value outside that range must still lead to a
// descriptor that can be read without problems, and it is expected to end up like state 3.
TEST_F(Backup, AFolderStateFromADamagedProfileIsRecordedAsAStateTheCopyCanBeReadWith) {
    drive.write(S("WINDOWS/Odd/o.txt"), "o");
    TSelection w = whole(3);
    w.SelFolders.push_back({S("odd"), 7});
    backup(S("odd"), w, TSelection());
    ASSERT_FALSE(job.Stopped);
    // A second object reads the descriptor, so the result comes from the written text and not from
    // what the first job still holds in memory.
    TBackUp read;
    useValues(read);
    read.ReadDescriptor(S("odd"));
    EXPECT_TRUE(read.Problems.empty()) << read.ProblemLines().join(QLatin1Char('\n')).toStdString();
    // Entry 0 is the root and entry 1 is Odd. The count is asserted first because the lines below
    // index into the list.
    ASSERT_EQ(read.FolderCount(), 2);
    EXPECT_EQ(read.Folders[1].Name, S("Odd"));
    EXPECT_EQ(read.Folders[1].Included, TIncluded::PartlyNewIncluded);
}

namespace {

// The first-run blacklist of the settings.
void setDefaultBlackList(vdl::ProcessValues& values) {
    // Pairs of folder and mask. An empty folder makes the mask apply at any depth, so *.bak also
    // takes app.bak under Program Files; a named folder ties the mask to that folder and, as with
    // Inf, to the folders below it.
    const std::pair<const char*, const char*> entries[] = {{"", "*.bak"},
                                                           {"", "*.gid"},
                                                           {"Inf", "*.pnf"},
                                                           {"Temp", "*.*"},
                                                           {"Temporary Internet Files", "*.*"},
                                                           {"History", "*.*"},
                                                           {"Cookies", "*.*"},
                                                           {"msdownld.tmp", "*.*"},
                                                           {"", "win386.swp"},
                                                           {"", "SchedLog.txt"},
                                                           {"", "ShellIconCache"}};
    values.BlackList.Clear();
    for (const auto& [folder, mask] : entries) {
        TBlackListItem item;
        item.Folder = S(folder);
        item.Mask = S(mask);
        // Count is read before the item is added, so it is 0 and 1 for the first two entries,
        // which get 3, and the remaining ones get 1.
        item.Flags = values.BlackList.Count() < 2 ? 3 : 1;
        values.BlackList.Add(item);
    }
}

} // namespace

// Selects both trees whole, so a file missing from the result was left out by the blacklist. Names
// on disk differ in case from the entries, as in old.BAK and WIN386.SWP, and must match all the
// same.
TEST_F(Backup, TheDefaultBlacklistLeavesOutItsFoldersAndFiles) {
    setDefaultBlackList(job.Values);
    drive.write(S("WINDOWS/win.ini"), "w");
    drive.write(S("WINDOWS/old.BAK"), "b");
    drive.write(S("WINDOWS/WIN386.SWP"), "swap");
    drive.write(S("WINDOWS/TEMP/t.tmp"), "t");
    drive.write(S("WINDOWS/Temp/Sub/s.txt"), "s");
    drive.write(S("WINDOWS/INF/machine.pnf"), "p");
    drive.write(S("WINDOWS/INF/Other/more.pnf"), "p");
    drive.write(S("WINDOWS/INF/layout.inf"), "l");
    drive.write(S("WINDOWS/System/keep.pnf"), "k");
    drive.write(S("Program Files/App/app.bak"), "b");
    drive.write(S("Program Files/Temp/app.tmp"), "t");
    job.UseBlackList = true;
    job.Reset();
    // Collecting is enough for this test, since the blacklist takes effect before an archiver is
    // started.
    job.CollectTrees(whole(), whole());

    QStringList files;
    for (const TWindowsFile& f : job.Files)
        files << job.FolderPath(f.Folder) + f.Name;
    // keep.pnf stays because the mask for that extension belongs to Inf and the file lies in
    // System. The Temp folder of Program Files stays too: the entry for Temp concerns the Windows
    // tree.
    EXPECT_EQ(files, (QStringList{windows + S("INF\\layout.inf"), windows + S("System\\keep.pnf"),
                                  windows + S("win.ini"), pfiles + S("Temp\\app.tmp")}));
    // Optional, so that a folder missing from the list can be told from one with the wrong state.
    // The blacklisted folder has to stay in the list, marked as excluded.
    std::optional<TIncluded> tempIncluded;
    for (const TWindowsFolder& f : job.Folders) {
        if (f.Name == S("TEMP"))
            tempIncluded = f.Included;
        EXPECT_NE(f.Name, S("TEMP\\Sub")) << "a blacklisted folder's subfolders are not walked";
    }
    EXPECT_EQ(tempIncluded, TIncluded::Excluded);
}

// Collects the same tree with the option off and on. The folder Part has state 2, so its empty
// file is recorded though it is not chosen, and the option must drop that record as well.
TEST_F(Backup, EmptyFilesAreLeftOutOnlyOnRequest) {
    drive.write(S("WINDOWS/empty.txt"), "");
    drive.write(S("WINDOWS/full.txt"), "x");
    drive.write(S("WINDOWS/Part/empty2.txt"), "");
    TSelection w = whole(3);
    w.SelFolders.push_back({S("part"), 2});
    for (bool noNul : {false, true}) {
        job.NoNulFiles = noNul;
        job.Reset();
        job.CollectTrees(w, TSelection());
        QStringList names;
        for (const TWindowsFile& f : job.Files)
            names << f.Name;
        // The parentheses around the second list keep its commas from being taken as separators of
        // the macro's arguments.
        EXPECT_EQ(names, noNul ? QStringList{S("full.txt")}
                               : (QStringList{S("empty.txt"), S("full.txt"), S("empty2.txt")}));
    }
}

// Builds three copies, each on the one before. The origin field counts steps back along the chain:
// 0 is archived in this copy, 1 lies in the base and 2 in the base of the base.
TEST_F(Backup, AnIncrementalCopyTakesUnchangedFilesFromTheChain) {
    drive.write(S("WINDOWS/same.txt"), "same");
    drive.write(S("WINDOWS/change.txt"), "v1");
    drive.write(S("WINDOWS/silent.txt"), "aaaa");
    drive.write(S("WINDOWS/Gap/gap.txt"), "gap");
    stampAll(kStamp);
    // The first copy records no CRC, so the second one has nothing to compare its own CRC with and
    // must fall back on size and time.
    job.UseCRC32 = false;
    backup(S("c1"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);

    // Second copy, with CRC-32, without the folder Gap.
    drive.write(S("WINDOWS/change.txt"), "v2 is longer");
    drive.write(S("WINDOWS/silent.txt"), "bbbb"); // same size and time
    // Gives the rewritten files the old time again. change.txt then differs in size, 2 bytes
    // against 12, while silent.txt differs in nothing but its content.
    stampAll(kStamp);
    TSelection withoutGap = whole(3);
    // Leaves gap.txt out of the second copy, so the third one has to look past its direct base to
    // find it.
    withoutGap.SelFolders.push_back({S("gap"), 0});
    job.UseCRC32 = true;
    // The base is named by its descriptor file, without a folder. It has to be set before the
    // backup, which compares files with it while it runs.
    job.BaseIni = S("c1.bcu");
    backup(S("c2"), withoutGap, TSelection());
    ASSERT_FALSE(job.Stopped);
    // Maps each file name to its origin, the second field after the equals sign. From a line such
    // as same.txt=0,1,... it takes 1. Splitting at the equals sign works because no file name here
    // contains one.
    auto origins = [&](const QString& copy) {
        QMap<QString, QString> out;
        for (const QString& line : section(copy, S("WindowsArchiveFiles"))) {
            const QStringList kv = line.split(QLatin1Char('='));
            out[kv[0]] = kv[1].split(QLatin1Char(','))[1];
        }
        return out;
    };
    // The CRC exists on one side only: size and time decide for silent.txt.
    EXPECT_EQ(origins(S("c2")),
              (QMap<QString, QString>{
                  {S("change.txt"), S("0")}, {S("same.txt"), S("1")}, {S("silent.txt"), S("1")}}));
    // Files with an origin other than 0 must not be in the new archive, or the copy would hold
    // them twice.
    EXPECT_EQ(archiveFiles(S("c2.7z")), set({"change.txt"}));
    EXPECT_EQ(section(S("c2"), S("Base"))[2], S("BaseIni=c2.bcu").replace(S("c2"), S("c1")));

    // Third copy: CRC-32 on both sides now tells silent.txt has changed; a
    // file the second copy did not hold is found two steps back.
    drive.write(S("WINDOWS/silent.txt"), "cccc");
    stampAll(kStamp);
    job.BaseIni = S("c2.bcu");
    backup(S("c3"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    // change.txt was archived in the second copy, one step back. same.txt was already taken from
    // the first copy then, so its origin grows from 1 to 2. gap.txt is missing from the second
    // copy and is found in the first.
    EXPECT_EQ(origins(S("c3")), (QMap<QString, QString>{{S("change.txt"), S("1")},
                                                        {S("gap.txt"), S("2")},
                                                        {S("same.txt"), S("2")},
                                                        {S("silent.txt"), S("0")}}));
    EXPECT_EQ(archiveFiles(S("c3.7z")), set({"silent.txt"}));
}

// Makes a copy, renames the files on disk and makes a second copy based on the first. Content,
// size and time stay equal, so an origin of 0 can come from nothing but the name.
TEST_F(Backup, AnIncrementalCopyFindsItsFilesInTheBaseWithoutRegardToCase) {
    // Each file is renamed between the copies to a name that differs only in
    // case, also beyond ASCII; KELVIN SIGN lowers to an ASCII "k".
    struct Case {
        // Some literals are split after a hexadecimal escape because the next letter is itself a
        // hexadecimal digit, as the b after \x9c, and the compiler would read it as part of the
        // escape.
        const char* before;
        const char* after;
        // The last two pairs are the counter-checks: another.txt is a different name, and
        // longer.txt.bak merely begins with the old one, so neither may be found in the base.
        const char* origin; // 1: taken from the base, 0: archived again
    } cases[] = {
        {"Readme.TXT", "README.txt", "1"},
        {"\xc3\x9c"
         "ber.ini",
         "\xc3\xbc"
         "BER.INI",
         "1"},
        {"\xe2\x84\xaa"
         "elvin.dat",
         "kelvin.dat", "1"},
        {"mixed\xc3\x89.txt", "MIXED\xc3\xa9.TXT", "1"},
        {"plain.txt", "plain.txt", "1"},
        {"other.txt", "another.txt", "0"},
        {"longer.txt", "longer.txt.bak", "0"},
    };
    for (const Case& c : cases)
        drive.write(S("WINDOWS/Sub/") + QString::fromUtf8(c.before), c.before);
    stampAll(kStamp);
    job.UseCRC32 = true;
    backup(S("c1"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);

    for (const Case& c : cases) {
        const QString from = drive.host(S("WINDOWS/Sub/") + QString::fromUtf8(c.before));
        const QString to = drive.host(S("WINDOWS/Sub/") + QString::fromUtf8(c.after));
        // Renaming goes directly through the host, since the names differ by case alone. For
        // plain.txt both paths are the same, which rename accepts without doing anything.
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()),
                  0)
            << c.before;
    }
    stampAll(kStamp);
    job.BaseIni = S("c1.bcu");
    backup(S("c2"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    QMap<QString, QString> origins, expected;
    for (const QString& line : section(S("c2"), S("WindowsArchiveFiles"))) {
        const QStringList kv = line.split(QLatin1Char('='));
        origins[kv[0]] = kv[1].split(QLatin1Char(','))[1];
    }
    // The keys are the names after the renaming: the descriptor has to show a file as it is called
    // now, also when its data come from the base under the old spelling.
    for (const Case& c : cases)
        expected[QString::fromUtf8(c.after)] = QString::fromLatin1(c.origin);
    EXPECT_EQ(origins, expected);
}

// A base that cannot be found is no reason to stop. The run goes on as a full copy: the file gets
// origin 0 and is in the archive.
TEST_F(Backup, ABaseCopyWhoseDescriptorIsMissingChangesNothing) {
    drive.write(S("WINDOWS/a.txt"), "a");
    job.BaseIni = S("gone.bcu");
    backup(S("nobase"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    EXPECT_EQ(section(S("nobase"), S("WindowsArchiveFiles")).size(), 1);
    EXPECT_TRUE(section(S("nobase"), S("WindowsArchiveFiles"))[0].startsWith(S("a.txt=0,0,")));
    EXPECT_EQ(archiveFiles(S("nobase.7z")), set({"a.txt"}));
}

namespace {

// In the file entries the first field is the disk and the third the size. The sizes fit what the
// tests write, so kernel32.dll with 6 matches the content "kernel". dup.sys is listed twice with
// the same size but different disks, to show which entry counts.
const char* kLayout = "; layout of the distribution\r\n"
                      "[version]\r\n"
                      "signature=\"$CHICAGO$\"\r\n"
                      "[SourceDisksNames]\r\n"
                      "1=\"Windows 98 CD-ROM\",WIN98_21.CAB,0\r\n"
                      "2=\"Windows 98 CD-ROM\",win98_22.cab,0\r\n"
                      "[SourceDisksFiles]\r\n"
                      "kernel32.dll=1,,6\r\n"
                      "notepad.exe=2,,3\r\n"
                      "desktop.ini=1,,5\r\n"
                      "dup.sys=2,,4\r\n"
                      "dup.sys=1,,4\r\n";

} // namespace

// A file whose name and size are both in the catalogue gets a line that points to its disk, and
// its data stay out of the archive. Other files are archived as usual.
TEST_F(Backup, FilesOfTheDistributionAreRecordedInsteadOfArchived) {
    drive.write(S("WINDOWS/inf/Layout.inf"), kLayout);
    // A second catalogue file with a differently named section. extra.dll is listed here and not
    // in Layout.inf, so it can be recorded as a distribution file only if both are read.
    drive.write(S("WINDOWS/inf/LAYOUT1.INF"), "[SourceDisksFiles.x86]\r\nextra.dll=1,,2\r\n");
    drive.write(S("WINDOWS/System/KERNEL32.DLL"), "kernel");
    drive.write(S("WINDOWS/notepad.exe"), "abc");
    drive.write(S("WINDOWS/desktop.ini"), "12345");
    drive.write(S("WINDOWS/dup.sys"), "dddd");
    drive.write(S("WINDOWS/extra.dll"), "xx");
    drive.write(S("WINDOWS/other.dll"), "o");
    // Has the name of a catalogue entry but 4 bytes where the entry says 6, so it has to be
    // archived.
    drive.write(S("WINDOWS/Fonts/kernel32.dll"), "kern"); // another size
    job.UseCab = true;
    // Given without a backslash at the end; the descriptor is expected to hold the folder with
    // one.
    job.CabFolder = drive.dos(S("CD\\WIN98"));
    backup(S("dist"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();

    const QStringList base = section(S("dist"), S("Base"));
    EXPECT_TRUE(base.contains(S("WindowsSignature=$CHICAGO$")));
    EXPECT_TRUE(base.contains(S("SetupDisk=\"Windows 98 CD-ROM\"")));
    EXPECT_TRUE(base.contains(S("CabFolder=") + drive.dos(S("CD\\WIN98\\"))));
    // The names of the disks' cabinets come out in lower case, whatever the spelling in the layout
    // file: WIN98_21.CAB becomes win98_21.cab.
    EXPECT_EQ(section(S("dist"), S("SourceDisksNames")),
              (QStringList{S("win98_21.cab=1"), S("win98_22.cab=2")}));
    EXPECT_EQ(
        section(S("dist"), S("WindowsFolder")),
        (QStringList{S("\"\"=0,1,10"), S("Fonts=1,1,10"), S("inf=2,1,10"), S("System=3,1,10")}));
    // The first catalogue entry with the same name and size gives the disk.
    EXPECT_EQ(section(S("dist"), S("WindowsCabFiles")),
              (QStringList{S("dup.sys=0,2,4,20"), S("extra.dll=0,1,2,20"),
                           S("notepad.exe=0,2,3,20"), S("KERNEL32.DLL=3,1,6,20")}));
    // desktop.ini is archived although the catalogue lists it with the same size, so a match in
    // name and size is not enough for this file. The layout files are in no catalogue and go in as
    // well.
    EXPECT_EQ(archiveFiles(S("dist.7z")), set({"desktop.ini", "Fonts/kernel32.dll",
                                               "inf/Layout.inf", "inf/LAYOUT1.INF", "other.dll"}));
}

// Without the expected signature the catalogue must not be used, and files that it lists are
// archived like others. The signature that was read is still kept in the job.
TEST_F(Backup, TheCatalogueNeedsTheSignatureOfTheDistribution) {
    drive.write(S("WINDOWS/notepad.exe"), "abc");
    struct Case {
        const char* name;
        QByteArray layout;
        bool useCab;
        const char* signature;
    } cases[] = {
        {"capital V is another section", QByteArray(kLayout).replace("[version]", "[Version]"),
         true, ""},
        {"another system", QByteArray(kLayout).replace("$CHICAGO$", "$Windows NT$"), true,
         "$Windows NT$"},
        {"read without the option", QByteArray(kLayout), false, "$CHICAGO$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.write(S("WINDOWS/inf/Layout.inf"), c.layout);
        // Set again for each case because a run switches the option off when the signature does
        // not fit, as the check after the backup shows.
        job.UseCab = c.useCab;
        backup(S("sig"), whole(), TSelection());
        ASSERT_FALSE(job.Stopped);
        EXPECT_FALSE(job.UseCab);
        EXPECT_EQ(job.WindowsSignature, S(c.signature));
        EXPECT_TRUE(section(S("sig"), S("WindowsCabFiles")).isEmpty());
        // The second field is the origin, 0 for archived in this copy, and 3 is the size, so
        // notepad.exe went in as an ordinary file.
        EXPECT_TRUE(descriptorText(S("sig")).contains(S("notepad.exe=0,0,3,")));
    }
}

// No layout file lies in the Windows tree, so the job has to ask through OnLocateFile. The first
// run gets a path and completes; the second is cancelled and must leave neither a descriptor nor
// an archive.
TEST_F(Backup, AMissingLayoutFileIsAskedForAndCancellingStops) {
    drive.write(S("WINDOWS/notepad.exe"), "abc");
    drive.write(S("CD/Setup/LAYOUT.INF"), kLayout);
    job.UseCab = true;
    QStringList asked;
    // The path is passed in and out: it arrives as the place where the file was expected, and the
    // handler replaces it before it answers Chosen. All three arguments are recorded to check the
    // question itself.
    job.OnLocateFile = [&](QString& path, const QString& caption, const QString& filter) {
        asked << path << caption << filter;
        path = drive.dos(S("CD\\Setup\\LAYOUT.INF"));
        return TLocateAnswer::Chosen;
    };
    backup(S("located"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    EXPECT_EQ(asked,
              (QStringList{windows + S("inf\\Layout.inf"),
                           S("Specify the location of file Layout.inf"), S("inf-files|*.inf")}));
    // The catalogue from the chosen path works although it lies outside the Windows tree.
    EXPECT_EQ(section(S("located"), S("WindowsCabFiles")), QStringList{S("notepad.exe=0,2,3,20")});

    // UseCab is not set again. The signature fitted in the first run, so the option is still on
    // and the missing file is asked for once more.
    job.OnLocateFile = [](QString&, const QString&, const QString&) {
        return TLocateAnswer::Cancelled;
    };
    backup(S("cancelled"), whole(), TSelection());
    EXPECT_TRUE(job.Stopped);
    EXPECT_FALSE(host::FileExists(copies + S("cancelled.bcu")));
    EXPECT_FALSE(host::FileExists(copies + S("cancelled.7z")));
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].endsWith(S(" - File layout.inf not found")));
}

// Puts scripts in the archiver's place that end with an error in different situations. In each one
// the job must stop, log the exit code and what followed, and leave no file of the copy behind.
TEST_F(Backup, AFailingArchiverStopsTheJobWithItsReason) {
    drive.write(S("WINDOWS/win.ini"), "w");
    drive.write(S("Program Files/App/app.exe"), "app");
    const QString packer = drive.dos(S("Tools\\packer"));
    struct Case {
        const char* name;
        // The third script strips the @ from its last argument, the list file, and searches it for
        // App. That tells the two trees apart, so the Windows archive is really made before the
        // Program Files run fails with 3.
        QByteArray script;
        // Endings are compared because the beginning of a line holds the date and time. What the
        // archiver wrote to its error output is logged as a line of its own, indented by four
        // spaces.
        QStringList log; // endings of the log lines
        // False also for the third case: an archive of the Windows tree that was made without
        // error is removed when the other tree fails, since one archive alone is no copy.
        bool windowsArchiveStays;
    } cases[] = {
        {"fails without an archive",
         "echo 'disk is full' >&2\nexit 2\n",
         {packer + S(" returned the error code: 2"), S("    disk is full"),
          S(" - Error of making the archive of folder Windows")},
         false},
        // What it left is no copy: it is removed.
        {"fails but leaves an archive",
         "for a in \"$@\"; do case \"$a\" in *.7z) echo data > \"$a\";; esac; done\nexit 1\n",
         {packer + S(" returned the error code: 1"),
          S(" - The archive ") + drive.dos(S("Copies\\fail.7z")) +
              S(" of the copy that was not made was removed")},
         false},
        {"the Program Files archive fails",
         "for a in \"$@\"; do last=\"$a\"; done\n"
         "if grep -q App \"${last#@}\"; then exit 3; fi\nexec 7z \"$@\"\n",
         {packer + S(" returned the error code: 3"),
          S(" - Error of making the archive of folder Program Files")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of log lines is compared exactly, so the lines of the previous case have to
        // go first.
        QFile::remove(drive.host(S("Vardel/vdl.log")));
        useArchiverScript(c.script);
        const QString copy = S("fail");
        backup(copy, whole(), whole());
        EXPECT_TRUE(job.Stopped);
        const QStringList log = logLines();
        // Asserted rather than expected, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(log.size(), c.log.size()) << log.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < log.size(); ++i)
            EXPECT_TRUE(log[i].endsWith(c.log[i])) << log[i].toStdString();
        EXPECT_EQ(host::FileExists(copies + S("fail.7z")), c.windowsArchiveStays);
        EXPECT_FALSE(host::FileExists(copies + S("fail01.7z")));
        EXPECT_FALSE(host::FileExists(copies + S("fail.bcu")));
        // Keeps an archive that should not have stayed from making the next case fail too.
        QFile::remove(drive.host(S("Copies/fail.7z")));
    }
}

// Covers three programs that cannot run and then one found by asking. A file that lacks the
// permission to execute is reported like a missing one; a script whose interpreter does not exist
// passes that test and fails at the start.
TEST_F(Backup, AnArchiverThatCannotBeFoundOrStarted) {
    drive.write(S("WINDOWS/win.ini"), "w");
    drive.write(S("Tools/notexec"), "#!/bin/sh\n");
    struct Case {
        QString program;
        QString first;
    } cases[] = {
        {drive.dos(S("Tools\\missing.exe")),
         S(" - File ") + drive.dos(S("Tools\\missing.exe")) + S(" not found")},
        {drive.dos(S("Tools\\notexec")),
         S(" - File ") + drive.dos(S("Tools\\notexec")) + S(" not found")},
        {drive.dos(S("Tools\\badinterp")),
         S(" - Error of start the program ") + drive.dos(S("Tools\\badinterp")) + S(" (2)")},
    };
    drive.write(S("Tools/badinterp"), "#!/nonexistent/shell\n");
    // Without this permission the file would be reported as not found, and the start itself would
    // never be tried. The 2 in the expected text is the system's error for a missing file, here
    // the interpreter.
    QFile::setPermissions(drive.host(S("Tools/badinterp")),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    for (const Case& c : cases) {
        QFile::remove(drive.host(S("Vardel/vdl.log")));
        job.Values.Archivers.At(0).Path = c.program;
        backup(S("nopack"), whole(), TSelection());
        EXPECT_TRUE(job.Stopped);
        const QStringList log = logLines();
        ASSERT_EQ(log.size(), 2);
        EXPECT_TRUE(log[0].endsWith(c.first)) << log[0].toStdString();
        EXPECT_TRUE(log[1].endsWith(S(" - Error of making the archive of folder Windows")));
    }

    // The user is asked where the program is and may point to it.
    job.Values.Archivers.At(0).Path = drive.dos(S("Tools\\missing.exe"));
    QString caption;
    // The handler corrects the path in place and keeps the caption, which names the archiver by
    // its type and not by its path.
    job.OnLocateFile = [&](QString& path, const QString& c, const QString&) {
        caption = c;
        path = S("Z:\\usr\\bin\\7z");
        return TLocateAnswer::Chosen;
    };
    backup(S("located"), whole(), TSelection());
    EXPECT_FALSE(job.Stopped);
    EXPECT_EQ(caption, S("Specify the location of archiver 7Z"));
    // The chosen path has to be used by the job and written to the descriptor, so that the copy
    // names the program that made it.
    EXPECT_EQ(job.ArchivePackPath, S("Z:\\usr\\bin\\7z"));
    EXPECT_TRUE(section(S("located"), S("Base")).contains(S("ArchivePath=Z:\\usr\\bin\\7z")));
}

// Sets Stopped from within the progress handler, at a different task in each round, and checks
// that nothing of the copy exists afterwards. CRC and catalogue are switched on so that their
// steps are part of the run too.
TEST_F(Backup, AStopBetweenStepsLeavesNoCopy) {
    drive.write(S("WINDOWS/win.ini"), "w");
    drive.write(S("WINDOWS/inf/Layout.inf"), kLayout);
    drive.write(S("Program Files/App/app.exe"), "app");
    job.UseCRC32 = true;
    job.UseCab = true;
    for (int stopAt : {2, 3, 1, 6, 10, 4, 8}) {
        SCOPED_TRACE(stopAt);
        progress.clear();
        // This handler has to fill progress itself, because the checks below read it. Stopped is
        // set on the sender while the job is still inside its report, as a user's request would
        // be.
        job.OnProgress = [&](TBackUp* sender, TTask task, int percent) {
            progress.emplace_back(static_cast<int>(task), percent);
            if (static_cast<int>(task) == stopAt)
                sender->Stopped = true;
        };
        const QString copy = S("stop%1").arg(stopAt);
        backup(copy, whole(), whole());
        EXPECT_TRUE(job.Stopped);
        EXPECT_FALSE(host::FileExists(copies + copy + S(".bcu")));
        // No archiver starts after a stop.
        EXPECT_FALSE(host::FileExists(copies + copy + S(".7z")));
        EXPECT_FALSE(host::FileExists(copies + copy + S("01.7z")));
        for (const auto& [task, percent] : progress)
            EXPECT_NE(task, 23);
        // The report that caused the stop must be the last one, so no further task may begin after
        // it.
        EXPECT_EQ(progress.back().first, stopAt);
        // A stop on request is not an error and leaves no log line, unlike a failing archiver.
        EXPECT_TRUE(logLines().isEmpty());
    }
    std::vector<host::FindEntry> lists;
    // Checked once after the loop, so a list file left by any of the rounds is found here.
    host::ListFolder(job.TempFolder + S("*.lst"), lists);
    EXPECT_TRUE(lists.empty());
}

namespace {

// What a backup run leaves behind that a user or a later run can see.
struct RunOutcome {
    // Maps the file name to the full content, so two runs are equal only if their archives and
    // descriptors agree byte for byte.
    std::map<QString, QByteArray> copies; // every file of the folder of copies
    QStringList log;                      // without the date and time
    // Task and percentage in the order they were reported. Archivers that run at the same time
    // must still report in the order of a run one after the other.
    std::vector<std::pair<int, int>> progress;
    bool stopped = false;
    QString error;
};

} // namespace

// Runs each case twice, with the archivers one after the other and then side by side, and compares
// the outcomes. The first run is the reference, so the cases state no expected results of their
// own. They include failures and stops, where work already begun for the second tree must leave no
// trace.
TEST_F(Backup, TreesArchivedSideBySideGiveWhatOneAfterTheOtherGives) {
    drive.write(S("WINDOWS/win.ini"), "windows settings");
    drive.write(S("WINDOWS/System/kernel.dll"), QByteArray(40000, 'k'));
    drive.write(S("Program Files/App/app.exe"), QByteArray(30000, 'a'));
    drive.write(S("Program Files/App/Data/readme.txt"), "read me");
    stampAll(kStamp);
    // A shell condition for the scripts below. It strips the @ from the last argument and looks
    // for win.ini in that list, which is true for the Windows tree alone.
    const QByteArray windowsList = "grep -q win.ini \"${last#@}\"";
    struct Case {
        const char* name;
        QByteArray script; // empty: 7-Zip itself
        // Task and percentage at which the handler stops the job; {0, 0} is given where no stop is
        // meant. {8, 0} stops as the Windows archiver starts and {8, 100} when its archive is
        // made.
        std::pair<int, int> stopAt;
    } cases[] = {
        {"both trees archived", "", {0, 0}},
        {"the Windows archiver fails",
         "for a in \"$@\"; do last=\"$a\"; done\nif " + windowsList +
             "; then echo 'disk is full' >&2; exit 2; fi\nexec 7z \"$@\"\n",
         {0, 0}},
        {"the Windows archiver fails after writing its archive",
         "for a in \"$@\"; do last=\"$a\"; done\nif " + windowsList +
             "; then 7z \"$@\"; exit 1; fi\nexec 7z \"$@\"\n",
         {0, 0}},
        {"the Program Files archiver fails",
         "for a in \"$@\"; do last=\"$a\"; done\nif grep -q App \"${last#@}\"; then "
         "echo 'no room' >&2; exit 3; fi\nexec 7z \"$@\"\n",
         {0, 0}},
        {"a stop as the Windows archiver starts", "", {8, 0}},
        {"a stop when the Windows archive is made", "", {8, 100}},
        {"a stop as the Program Files archiver starts", "", {9, 0}},
    };
    // Makes one copy and gathers what it left. The folder of copies, the log and the progress are
    // emptied first, so the outcome holds nothing of the run before.
    auto run = [&](const Case& c, bool sideBySide) {
        QDir(drive.host(S("Copies"))).removeRecursively();
        QFile::remove(drive.host(S("Vardel/vdl.log")));
        progress.clear();
        job.OnProgress = [&](TBackUp* sender, TTask task, int percent) {
            progress.emplace_back(static_cast<int>(task), percent);
            // Compares task and percentage together, since one task reports more than once and the
            // cases differ in which of its reports they stop at.
            if (std::pair{static_cast<int>(task), percent} == c.stopAt)
                sender->Stopped = true;
        };
        job.ArchiveSideBySide = sideBySide;
        backup(S("same"), whole(), whole());
        RunOutcome out;
        // A run that was stopped may leave no folder of copies. The iterator then finds nothing
        // and the map stays empty.
        QDirIterator it(drive.host(S("Copies")), QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            out.copies[it.fileName()] = f.readAll();
        }
        // Cuts a line at its first " - ", which drops the date and time that differ from run to
        // run. Indented lines are the archiver's own output and are kept whole.
        for (const QString& line : logLines())
            out.log << (line.startsWith(S("    ")) ? line : line.mid(line.indexOf(S(" - "))));
        out.progress = progress;
        out.stopped = job.Stopped;
        out.error = job.ErrorText;
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script.isEmpty())
            job.Values.Archivers.At(0).Path = S("7z");
        else
            useArchiverScript(c.script);
        const RunOutcome one = run(c, false);
        const RunOutcome both = run(c, true);
        // The names are compared on their own first, so that a missing or additional file is shown
        // by name.
        std::vector<QString> names;
        for (const auto& [name, data] : both.copies)
            names.push_back(name);
        std::vector<QString> expectedNames;
        for (const auto& [name, data] : one.copies)
            expectedNames.push_back(name);
        EXPECT_EQ(names, expectedNames);
        // Written as a plain truth check so that a failure does not print whole archives into the
        // test output.
        EXPECT_TRUE(both.copies == one.copies) << "the archives or the descriptor differ";
        EXPECT_EQ(both.log, one.log);
        EXPECT_EQ(both.progress, one.progress);
        EXPECT_EQ(both.stopped, one.stopped);
        EXPECT_EQ(both.error, one.error);
    }
    // The runs that complete make both archives and the descriptor.
    job.Values.Archivers.At(0).Path = S("7z");
    // Two runs that both made nothing would also be equal. This one shows that a side-by-side run
    // really gives two archives and a descriptor.
    const RunOutcome made = run(cases[0], true);
    EXPECT_EQ(made.copies.size(), 3u);
    EXPECT_EQ(archiveFiles(S("same01.7z")), set({"App/app.exe", "App/Data/readme.txt"}));
}

// Proves that the two archivers overlap in time. The Windows run waits for a file that the Program
// Files run creates; if the runs came one after the other, Windows first, it would wait in vain,
// end with 4 and stop the job.
TEST_F(Backup, TheTreesArchiversRunAtOnceWhenSideBySide) {
    drive.write(S("WINDOWS/win.ini"), "w");
    drive.write(S("Program Files/App/app.exe"), "app");
    // The Windows tree's run waits up to 20 seconds for the other to start,
    // and fails when it never does.
    const QByteArray marker = QFile::encodeName(drive.host(S("pfiles-started")));
    useArchiverScript("for a in \"$@\"; do last=\"$a\"; done\n"
                      "if grep -q App \"${last#@}\"; then touch '" +
                      marker +
                      "'; exec 7z \"$@\"; fi\n"
                      "i=0\nwhile [ ! -e '" +
                      marker +
                      "' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
                      "[ -e '" +
                      marker + "' ] || exit 4\nexec 7z \"$@\"\n");
    job.ArchiveSideBySide = true;
    backup(S("together"), whole(), whole());
    EXPECT_FALSE(job.Stopped) << job.ErrorText.toStdString();
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_EQ(archiveFiles(S("together.7z")), set({"win.ini"}));
    EXPECT_EQ(archiveFiles(S("together01.7z")), set({"App/app.exe"}));
}

namespace {

// Writes a file whose host path is given as bytes, which need not be valid text.
void writeRaw(const QByteArray& hostPath, const QByteArray& content) {
    // Uses the system call because a QString could not carry bytes that are not valid UTF-8 to the
    // host unchanged.
    const int fd = ::open(hostPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An assertion that fails here leaves this function alone; the calling test goes on, though it
    // is marked as failed.
    ASSERT_GE(fd, 0) << hostPath.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

// Undecodable bytes are shown either as U+FFFD or as their hexadecimal value.
QString sameReplacement(QString path) {
    // Matches values from 80 to FF only, so <FF> becomes the replacement character, while control
    // characters such as <0A> and <09> keep the form that the test expects.
    return path.replace(QRegularExpression(S("<[89A-F][0-9A-F]>")),
                        QString(QChar::ReplacementCharacter));
}

} // namespace

// Writes names that survive the way through list file, archiver and descriptor next to names that
// do not. The second group must be reported and left out without stopping the job, and the first
// must arrive complete.
TEST_F(Backup, NamesARestoreCouldNotBringBackAreLeftOutAndReported) {
    // Kept as bytes so that names which are not valid text can be appended to it.
    const QByteArray root = QFile::encodeName(drive.host(S("WINDOWS"))) + '/';
    // Names that come back through the descriptor, the list files and 7-Zip.
    const QStringList kept{S("keep.txt"),   S("semi;colon.txt"), S("[br].txt"), S("q\"uote.txt"),
                           S("trail .txt"), S("a=b,c.txt"),      S("ünï.txt"),  S("Sub/ lead.txt"),
                           S("Sub/\"q\""),  S("Sub/Deep/x.txt")};
    for (const QString& name : kept)
        drive.write(S("WINDOWS/") + name, name.toUtf8());
    // Names that could not come back, and the paths the report gives them.
    struct Left {
        QByteArray bytes;
        // The path relative to the Windows folder, with backslashes between folders and control
        // characters as hexadecimal values in angle brackets.
        QString reported;
    } left[] = {
        {"co:lon.txt", S("co:lon.txt")},
        {"back\\slash.txt", S("back\\slash.txt")},
        {"line\nbreak.txt", S("line<0A>break.txt")},
        {"bad\xff.txt", S("bad\xef\xbf\xbd.txt")},
        {" lead.txt", S(" lead.txt")},
        {"trail.txt ", S("trail.txt ")},
        {"\"quoted\"", S("\"quoted\"")},
        {"Sub/tab\tin.txt", S("Sub\\tab<09>in.txt")},
        {"Bad:Dir", S("Bad:Dir")}, // a folder, reported once with what it holds
    };
    for (const Left& l : left) {
        if (l.bytes == "Bad:Dir") {
            // The folder gets a file and a subfolder with a file. None of them has an entry of its
            // own in the expected problems, so the folder must be reported without being walked.
            ASSERT_EQ(::mkdir(root + l.bytes, 0755), 0);
            writeRaw(root + l.bytes + "/inside.txt", "in");
            ASSERT_EQ(::mkdir(root + l.bytes + "/Under", 0755), 0);
            writeRaw(root + l.bytes + "/Under/deeper.txt", "in");
        } else {
            writeRaw(root + l.bytes, l.bytes);
        }
    }
    std::set<QString> expectedArchive;
    for (const QString& name : kept)
        expectedArchive.insert(name);
    std::set<QString> expectedProblems;
    for (const Left& l : left)
        expectedProblems.insert(windows + l.reported);

    // Both walks: a whole tree, and one with "All new" on.
    for (int rootState : {1, 3}) {
        SCOPED_TRACE(rootState);
        const QString copy = S("names%1").arg(rootState);
        useRecordingArchiver();
        // Both rounds append to the same record, and the check of the list lines below is meant
        // for the current copy.
        QFile::remove(drive.host(S("lists.log")));
        backup(copy, whole(rootState), TSelection());
        ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        std::set<QString> problems;
        for (const TJobProblem& p : job.Problems) {
            EXPECT_TRUE(p.Text.startsWith(S("Left out, "))) << p.Text.toStdString();
            // Passes both ways of showing an undecodable byte through one form, so the comparison
            // does not depend on which of them the job used.
            problems.insert(sameReplacement(PrintableName(p.Path)));
        }
        EXPECT_EQ(problems, expectedProblems);
        EXPECT_EQ(archiveFiles(copy + S(".7z")), expectedArchive);
        // The folder that held a left-out name went in file by file.
        for (const QString& line : recordedLists())
            EXPECT_NE(line, S("*")) << line.toStdString();
        // The descriptor names none of them, and reads back without refusals.
        const QString text = descriptorText(copy);
        EXPECT_FALSE(text.contains(S("co:lon")));
        EXPECT_FALSE(text.contains(S("Bad:Dir")));
        EXPECT_FALSE(text.contains(S("inside.txt")));
        TBackUp reader;
        useValues(reader);
        reader.ReadDescriptor(copy);
        EXPECT_TRUE(reader.Problems.empty()) << reader.ProblemLines().join(u'\n').toStdString();
        // The expected archive names are checked above; this count shows that the descriptor has a
        // line for each kept file and none for the others.
        EXPECT_EQ(reader.FileCount(), kept.size());
    }
    // A name that is not valid text is removed by its bytes.
    ::unlink(root + "bad\xff.txt");
}

// Builds a chain of folders that grows past the longest path the host accepts and works out for
// each level what must happen: copied, file left out, or folder left out. The limit must not stop
// the job.
TEST_F(Backup, APathBeyondTheHostsLimitIsLeftOutAndTheRestIsCopied) {
    drive.write(S("WINDOWS/win.ini"), "w");
    drive.write(S("WINDOWS/Deep/near.txt"), "n");
    // A chain of folders, each made inside the one before it, whose paths pass
    // PATH_MAX; each holds a file.
    const QByteArray component(200, 'd');
    const QByteArray deep = QFile::encodeName(drive.host(S("WINDOWS/Deep")));
    // Each level is created relative to the open handle of the one above. A full path would be
    // refused by the host beyond the limit, and the handles are needed again to remove the chain.
    std::vector<int> fds{::open(deep.constData(), O_RDONLY | O_DIRECTORY)};
    ASSERT_GE(fds.back(), 0);
    std::set<QString> expectedArchive{S("win.ini"), S("Deep/near.txt")};
    std::set<QString> expectedProblems;
    QString relative = S("Deep");
    // Length in bytes of the current folder's host path, without the closing zero byte. PATH_MAX
    // counts that byte, so a path fits as long as its length is below PATH_MAX.
    qsizetype bytes = deep.size();
    // Goes on for 400 bytes past the limit, and a level adds 201, so there are folders below the
    // first one that is too long. They must not be reported separately.
    while (bytes < PATH_MAX + 400) {
        ASSERT_EQ(::mkdirat(fds.back(), component.constData(), 0755), 0);
        fds.push_back(::openat(fds.back(), component.constData(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(fds.back(), 0);
        const int file = ::openat(fds.back(), "f.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        relative += QLatin1Char('/') + QString::fromLatin1(component);
        bytes += 1 + component.size();
        // True for one level: this folder no longer fits, but the one above it did. Deeper levels
        // meet none of the three conditions and add no expectation.
        const bool firstBeyond = bytes >= PATH_MAX && bytes - 1 - component.size() < PATH_MAX;
        if (firstBeyond) // the folder, once, with everything in it
            expectedProblems.insert(windows + QString(relative).replace(u'/', u'\\'));
        else if (bytes + 6 < PATH_MAX)
            expectedArchive.insert(relative + S("/f.txt"));
        else if (bytes < PATH_MAX)
            expectedProblems.insert(windows + QString(relative).replace(u'/', u'\\') +
                                    S("\\f.txt"));
    }

    backup(S("deep"), whole(), TSelection());
    // Leaving out paths is reported as a problem of the job, but the job itself completes.
    EXPECT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    std::set<QString> problems;
    for (const TJobProblem& p : job.Problems) {
        EXPECT_EQ(p.Text, S("Left out, the path is longer than the host allows"));
        problems.insert(p.Path);
    }
    EXPECT_EQ(problems, expectedProblems);
    EXPECT_EQ(archiveFiles(S("deep.7z")), expectedArchive);

    // The chain is removed from the bottom up, by the folders' handles.
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
        ::unlinkat(fds[i], "f.txt", 0);
        ::close(fds[i]);
        ::unlinkat(fds[i - 1], component.constData(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

namespace {

// The permission bits of a host path, not through a link; -1 when missing.
int modeOf(const QString& hostPath) {
    // Uses lstat so that a link would show its own bits and not those of its target. The mask
    // keeps the special bits along with the nine permissions, and -1 cannot equal an expected
    // mode.
    struct stat st;
    if (::lstat(QFile::encodeName(hostPath).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

} // namespace

TEST_F(Backup, TheCopyIsReadableByItsOwnerOnlyWhateverTheMask) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/secret.pwl"), "root only");
    ::chmod(QFile::encodeName(drive.host(S("WINDOWS/secret.pwl"))).constData(), 0600);
    drive.write(S("Program Files/App/app.exe"), "app");
    // With this mask, files made in the ordinary way would be readable by others, typically 0644,
    // and folders 0755. The stricter modes below must therefore come from the job. The mask
    // belongs to the whole process, so it is put back right after the backup.
    const mode_t previous = ::umask(022);
    backup(S("private"), whole(), whole());
    ::umask(previous);
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    // The folder of copies this run made, both archives and the descriptor.
    EXPECT_EQ(modeOf(drive.host(S("Copies"))), 0700);
    for (const QString& file : {S("private.7z"), S("private01.7z"), S("private.bcu")})
        EXPECT_EQ(modeOf(drive.host(S("Copies/") + file)), 0600) << file.toStdString();
}

// Places links under predictable names in the temporary folder and lets a script record where the
// real lists lie. The job must neither write through the links nor remove them, and must clear
// away its own folder.
TEST_F(Backup, ListsAreMadeInAPrivateFolderOfTheRunAndNeverThroughALink) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("Program Files/App/app.exe"), "app");
    // Links where lists were named after the run alone, as another user of
    // the temporary folder could put them there.
    for (const char* list : {"W", "P"}) {
        for (int n = 0; n < 4; ++n) {
            // Gives names such as vdl-<tag>-W000000.lst up to W000003, and the same with P: the
            // number is hexadecimal, six places wide and filled with zeros.
            const QString name = S("Temp/vdl-%1-%2%3.lst")
                                     .arg(host::ProcessTag(), S(list))
                                     .arg(n, 6, 16, QLatin1Char('0'));
            // The targets do not exist. Opening such a link for writing would create its target,
            // so a victim file found afterwards is proof that a list was written through a link.
            ASSERT_EQ(
                ::symlink(
                    QFile::encodeName(drive.host(S("victim-%1%2").arg(S(list)).arg(n))).constData(),
                    QFile::encodeName(drive.host(name)).constData()),
                0);
        }
    }
    // The archiver tells where its list lies and how it may be reached.
    const QByteArray record = QFile::encodeName(drive.host(S("modes.log")));
    // Writes one line per archiver run with the name of the list's folder, the folder's mode and
    // the list's mode. It has to be recorded during the run, because both are gone afterwards.
    // Then the real archiver does the work.
    useArchiverScript(
        "for a in \"$@\"; do last=\"${a#@}\"; done\n"
        "dir=$(dirname \"$last\")\n"
        "echo \"$(basename \"$dir\") $(stat -c %a \"$dir\") $(stat -c %a \"$last\")\" "
        ">> '" +
        record + "'\nexec 7z \"$@\"\n");
    backup(S("lists"), whole(), whole());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();

    for (int n = 0; n < 4; ++n) {
        EXPECT_FALSE(QFileInfo::exists(drive.host(S("victim-W%1").arg(n))));
        EXPECT_FALSE(QFileInfo::exists(drive.host(S("victim-P%1").arg(n))));
    }
    const QStringList lines =
        QString::fromUtf8(drive.read(S("modes.log"))).split(u'\n', Qt::SkipEmptyParts);
    // One line for each of the two trees.
    ASSERT_EQ(lines.size(), 2);
    // The folder's name has six characters after the process tag that cannot be foretold from the
    // tag. 700 and 600 are the modes of folder and list, open to the owner alone.
    const QRegularExpression runFolder(
        S("^vdl-%1-[A-Za-z0-9]{6} 700 600$").arg(QRegularExpression::escape(host::ProcessTag())));
    for (const QString& line : lines)
        EXPECT_TRUE(runFolder.match(line).hasMatch()) << line.toStdString();
    // The run's folder went with it; the links were left to their owner.
    QStringList left = QDir(drive.host(S("Temp")))
                           .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // Two letters times four numbers give the 8 links. They point to nothing, and QDir lists such
    // links only when the System filter is set.
    EXPECT_EQ(left.size(), 8) << left.join(u' ').toStdString();
    for (const QString& name : left)
        EXPECT_TRUE(name.endsWith(S(".lst"))) << name.toStdString();
}
