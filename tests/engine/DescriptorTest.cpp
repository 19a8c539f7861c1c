/*
 * Checks the descriptor, the .bcu text file that records a copy's folders, files, archives and
 * comment, by writing it, reading it back and feeding the reader damaged ones. Some tests let a
 * backup write the descriptor and compare what a second TBackUp reads with the job; others write
 * the text by hand. Tests of a base copy call Reset, CollectTrees, InitFolderMarks and
 * ReadBaseChain in that order, because the entries of the base are matched to the folders the job
 * has collected. A single senseless entry is dropped and the rest is kept, while an index that
 * points outside its table, or an overlong line, refuses the descriptor as a whole when it is read
 * for a restore.
 */
#include "BackupFixture.h"
#include "engine/Copy.h"
#include "engine/FileUtils.h"
#include "engine/restore/Plan.h"
#include "platform/Files.h"

#include <QRegularExpression>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Names one cabinet, disk 1, and one file on it with size 3. A notepad.exe holding "abc" fits that
// size, so a backup with UseCab can record it as a cabinet entry instead of archiving it.
const char* kLayout = "[version]\r\n"
                      "signature=\"$CHICAGO$\"\r\n"
                      "[SourceDisksNames]\r\n"
                      "1=\"Windows 98 CD-ROM\",win98_21.cab,0\r\n"
                      "[SourceDisksFiles]\r\n"
                      "notepad.exe=1,,3\r\n";

} // namespace

class Descriptor : public BackupFixture {};

TEST_F(Descriptor, ReadingBackGivesTheSameTables) {
    drive.write(S("WINDOWS/inf/Layout.inf"), kLayout);
    drive.write(S("WINDOWS/notepad.exe"), "abc");
    // Commas, quotes, semicolons and equals signs separate things in a descriptor line, so these
    // names come back whole only if writer and reader agree on quoting.
    drive.write(S("WINDOWS/a,b.txt"), "comma in the name");
    drive.write(S("WINDOWS/\"quoted\" name.txt"), "quotes");
    drive.write(S("WINDOWS/Sub, Folder/x;y=z.txt"), "specials");
    drive.write(S("WINDOWS/skip.txt"), "s");
    drive.write(S("Program Files/App/app.exe"), "app");
    ASSERT_TRUE(host::SetAttributes(drive.dos(S("WINDOWS/notepad.exe")),
                                    host::faHidden | host::faReadOnly));
    TSelection w = whole(3);
    w.SelFiles.push_back({S("skip.txt"), 1});
    QStringList comment{S("First line"), S("  second; with = signs"), S("")};
    job.Commentary = &comment;
    job.UseCab = true;
    job.UseCRC32 = true;
    backup(S("round"), w, whole());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();

    TBackUp read;
    useValues(read);
    // The lists start with a leftover entry to show that reading replaces their content instead of
    // adding to it.
    QStringList readComment{S("old")};
    QStringList applications{S("old")};
    read.Commentary = &readComment;
    read.Applications = &applications;
    read.ReadDescriptor(S("round"));

    // The bare name was enough: the reader added the folder of copies and the extension.
    EXPECT_EQ(read.DescriptorFile, copies + S("round.bcu"));
    EXPECT_EQ(read.StartProgramFilesFolder, job.StartProgramFilesFolder);
    // The folders come back without a closing backslash, so the job's own are cut before
    // comparing.
    EXPECT_EQ(read.WindowsFolder, RemoveSlash(job.WindowsFolder));
    EXPECT_EQ(read.PFilesFolder, RemoveSlash(job.PFilesFolder));
    EXPECT_EQ(read.WindowsSignature, S("$CHICAGO$"));
    EXPECT_EQ(read.SetupDisk, S("Windows 98 CD-ROM"));
    EXPECT_EQ(read.SourceNameCount, 1);
    EXPECT_EQ(read.SourceNames[0], S("win98_21.cab"));
    EXPECT_EQ(read.ArchiveNameWindows, S("round.7z"));
    EXPECT_EQ(read.ArchiveNamePFiles, S("round01.7z"));
    EXPECT_EQ(read.ArchiveUnPack, S("x -y -r0 -ssc-"));
    EXPECT_EQ(read.ArchiveSymbol, S("@"));
    EXPECT_TRUE(read.UseWindows);
    EXPECT_TRUE(read.UsePFiles);
    EXPECT_TRUE(read.UseCab);
    // Empty comment lines do not come back; the rest comes back raw.
    EXPECT_EQ(readComment, (QStringList{S("First line"), S("  second; with = signs")}));
    EXPECT_TRUE(applications.isEmpty()); // the test drive has no registry

    ASSERT_EQ(read.FolderCount(), job.FolderCount());
    for (int i = 0; i < job.FolderCount(); ++i) {
        EXPECT_EQ(read.Folders[i].Name, job.Folders[i].Name);
        EXPECT_EQ(read.Folders[i].Included, job.Folders[i].Included);
        EXPECT_EQ(read.Folders[i].Attr, job.Folders[i].Attr);
    }
    // The reader gives cab entries first, then archived, then not copied ones.
    std::vector<const TWindowsFile*> expected;
    // Rebuilds the reader's order from the job's files by going through them once for each group.
    // The job's order is kept inside a group.
    for (const TFileKind kind : {TFileKind::CabEntry, TFileKind::Candidate, TFileKind::NotCopied}) {
        for (const TWindowsFile& f : job.Files) {
            // InCab decides before Kind does. A file found in a cabinet belongs to the first group
            // whatever its kind, and the second condition keeps it from being listed twice.
            if ((kind == TFileKind::CabEntry && f.InCab) ||
                (kind != TFileKind::CabEntry && !f.InCab && f.Kind == kind))
                expected.push_back(&f);
        }
    }
    // An assertion, since the loop below indexes both lists with the same number.
    ASSERT_EQ(read.FileCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < read.FileCount(); ++i) {
        const TWindowsFile& r = read.Files[i];
        const TWindowsFile& e = *expected[i];
        SCOPED_TRACE(e.Name.toStdString());
        EXPECT_EQ(r.Name, e.Name);
        EXPECT_EQ(r.Folder, e.Folder);
        EXPECT_EQ(r.InCab, e.InCab);
        // The kind is not copied one to one: a Candidate of the job has become Archived once it is
        // read from a descriptor.
        EXPECT_EQ(r.Kind, e.InCab ? TFileKind::CabEntry
                                  : (e.Kind == TFileKind::Candidate ? TFileKind::Archived
                                                                    : TFileKind::NotCopied));
        if (e.Kind == TFileKind::NotCopied)
            continue; // only the folder is kept of a file not copied
        EXPECT_EQ(r.Origin, e.Origin);
        EXPECT_EQ(r.Size, e.Size);
        // The two sections carry different fields: attributes for a cabinet entry, time and CRC-32
        // for an archived file.
        if (e.InCab) {
            EXPECT_EQ(r.Attr, e.Attr);
        } else {
            EXPECT_EQ(r.Time, e.Time);
            EXPECT_EQ(r.CRC, e.CRC);
            // Equal CRCs could both be 0 if none had been computed, so the value itself is checked
            // too.
            EXPECT_NE(r.CRC, 0u);
        }
    }
}

TEST_F(Descriptor, AWindowsOnlyCopyReadsWithoutProgramFiles) {
    drive.write(S("WINDOWS/a.txt"), "a");
    job.UsePFiles = false;
    backup(S("wonly"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    const QString text = descriptorText(S("wonly"));
    EXPECT_FALSE(text.contains(S("StartProgramFilesFolder")));
    EXPECT_FALSE(text.contains(S("PFilesFolder")));
    EXPECT_FALSE(text.contains(S("ArchiveNamePFiles")));
    TBackUp read;
    useValues(read);
    // Given with its extension here and without it elsewhere; both forms find the file.
    read.ReadDescriptor(S("wonly.bcu"));
    // -1 stands for no Program Files folders at all. 0 would be a valid index.
    EXPECT_EQ(read.StartProgramFilesFolder, -1);
    EXPECT_TRUE(read.UseWindows);
    EXPECT_FALSE(read.UsePFiles);
    // A descriptor without ArchiveSymbol reads a single blank.
    drive.write(S("Copies/nosym.bcu"), "[Base]\r\nArchiveType=7Z\r\n");
    // Read into the same object on purpose: a file count of 0 shows that nothing of the previous
    // descriptor remains.
    read.ReadDescriptor(S("nosym"));
    EXPECT_EQ(read.ArchiveSymbol, S(" "));
    EXPECT_EQ(read.FileCount(), 0);
}

// One descriptor collects many kinds of senseless lines. Each is dropped by itself, and the job is
// not stopped.
TEST_F(Descriptor, DamagedOrHostileDescriptorsAreReadAsFarAsTheyMakeSense) {
    const QByteArray huge(100000, 'x');
    // Folder numbers are hexadecimal. Names that climb out of the tree or carry a drive are
    // refused, and so are numbers far too large or negative; files then fall with their folder, as
    // into-refused.txt does with folder 1.
    drive.write(S("Copies/evil.bcu"),
                "junk before any section\r\n"
                "[Base]\r\nBaseIni=evil\r\nStartProgramFilesFolder=zz\r\n"
                "ArchiveNameWindows=..\\..\\elsewhere.7z\r\nArchiveNamePFiles=fine.7z\r\n"
                "[WindowsFolder]\r\n"
                "\"\"=0,1,10\r\n"
                "..\\..\\etc=1,1,10\r\n"
                "C:\\Windows=2,1,10\r\n"
                "good=3,1,10\r\n"
                "far=7FFFFFFF,1,10\r\n"
                "neg=FFFFFFFF,1,10\r\n"
                "[WindowsArchiveFiles]\r\n"
                "..=0,0,1,0,0\r\n"
                "a\\b.txt=0,0,1,0,0\r\n"
                "C:x.txt=0,0,1,0,0\r\n"
                "ok.txt=3,0,1,0,0\r\n"
                "into-refused.txt=1,0,1,0,0\r\n"
                "far.txt=50,0,1,0,0\r\n"
                "noNumbers.txt=,,,,\r\n" +
                    huge + "=0,0,1\r\n" + "[NoCopyFiles]\r\n" + huge + "\r\n");
    TBackUp read;
    useValues(read);
    read.ReadDescriptor(S("evil"));
    EXPECT_EQ(read.StartProgramFilesFolder, -1);
    EXPECT_TRUE(read.ArchiveNameWindows.isEmpty());
    EXPECT_EQ(read.ArchiveNamePFiles, S("fine.7z"));
    // The highest accepted index is 3, so the table has four places. The refused folders 1 and 2
    // keep theirs, which leaves "good" at the index its files use.
    ASSERT_EQ(read.FolderCount(), 4);
    EXPECT_EQ(read.Folders[3].Name, S("good"));
    QStringList names;
    for (const TWindowsFile& f : read.Files)
        names << (f.Name.size() > 100 ? S("<huge %1>").arg(f.Name.size()) : f.Name);
    // noNumbers.txt stays because its empty fields read as 0, which puts it in the root folder.
    // The huge names are long but below the limit for a line, so both sections accept them.
    EXPECT_EQ(names, (QStringList{S("ok.txt"), S("noNumbers.txt"), S("<huge 100000>"),
                                  S("<huge 100000>")}));
    // The refusals are problems of the job, each with its name.
    EXPECT_TRUE(read.ProblemLines().join(QLatin1Char('\n')).contains(S("..\\..\\etc")));
    EXPECT_FALSE(read.Stopped);
}

TEST_F(Descriptor, AFolderLineWithAStateThatIsNoStateIsRefusedWithItsFiles) {
    // The second field is the folder's state. 1 and 2 are known states, 4 and FFFFFFFF are not,
    // and each folder has one file to show what becomes of it.
    drive.write(S("Copies/states.bcu"), "[Base]\r\n[WindowsFolder]\r\n"
                                        "\"\"=0,1,10\r\n"
                                        "Left=1,2,10\r\n"
                                        "Four=2,4,10\r\n"
                                        "Negative=3,FFFFFFFF,10\r\n"
                                        "[WindowsArchiveFiles]\r\n"
                                        "root.txt=0,0,1,0,0\r\n"
                                        "left.txt=1,0,1,0,0\r\n"
                                        "four.txt=2,0,1,0,0\r\n"
                                        "negative.txt=3,0,1,0,0\r\n");
    TBackUp read;
    useValues(read);
    read.ReadDescriptor(S("states"));
    std::vector<std::pair<QString, TIncluded>> folders;
    for (const TWindowsFolder& f : read.Folders)
        folders.emplace_back(f.Name, f.Included);
    // The refused folders stood last, so the table simply ends after index 1.
    EXPECT_EQ(folders,
              (std::vector<std::pair<QString, TIncluded>>{
                  {QString(), TIncluded::Whole}, {S("Left"), TIncluded::PartlyNewLeftOut}}));
    QStringList names;
    for (const TWindowsFile& f : read.Files)
        names << f.Name;
    EXPECT_EQ(names, (QStringList{S("root.txt"), S("left.txt")}));
    const QString problems = read.ProblemLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(problems.contains(S("Four"))) << problems.toStdString();
    EXPECT_TRUE(problems.contains(S("Negative"))) << problems.toStdString();
}

// one.bcu names two.bcu as its base, and that names ONE, the first copy again in other case and
// without extension. The chain has to recognise it or it would read the two for ever.
TEST_F(Descriptor, AChainThatLeadsBackToItselfEnds) {
    drive.write(S("WINDOWS/a.txt"), "a");
    drive.write(S("Copies/one.bcu"),
                "[Base]\r\nBaseIni=two.bcu\r\n[WindowsFolder]\r\n\"\"=0,1,10\r\n"
                "[WindowsArchiveFiles]\r\na.txt=0,0,1,0,0\r\n");
    drive.write(S("Copies/two.bcu"), "[Base]\r\nBaseIni=ONE\r\n[WindowsFolder]\r\n\"\"=0,1,10\r\n"
                                     "[WindowsArchiveFiles]\r\nb.txt=0,0,1,0,0\r\n");
    job.Reset();
    job.CollectTrees(whole(), TSelection());
    job.InitFolderMarks();
    job.ReadBaseChain(S("one.bcu"));
    ASSERT_TRUE(job.BaseJob);
    QStringList names;
    for (const TWindowsFile& f : job.BaseJob->Files)
        names << f.Name + QLatin1Char(':') + QString::number(f.Origin);
    // The number is the level that holds the file: one.bcu is level 0, two.bcu level 1. Coming
    // back to the first adds no third level and no second a.txt.
    EXPECT_EQ(names, (QStringList{S("a.txt:0"), S("b.txt:1")}));
    // Walking the chain must leave the name of the first base as it was given.
    EXPECT_EQ(job.BaseIni, S("one.bcu"));
}

TEST_F(Descriptor, ABaseCopyIsFoundInTheFolderOfCopiesWhateverFormItsNameIsGivenIn) {
    drive.write(S("WINDOWS/a.txt"), "a");
    // A copy name with a dot: the part after it is no extension.
    drive.write(S("Copies/v1.2.bcu"), "[Base]\r\n[WindowsFolder]\r\n\"\"=0,1,10\r\n"
                                      "[WindowsArchiveFiles]\r\na.txt=0,0,1,0,0\r\n");
    // The forms differ in extension, case and folder, and lead to the same file. Cutting at the
    // last dot would turn v1.2 into v1, and the folder C:\Elsewhere does not count.
    for (const char* name : {"v1.2", "v1.2.bcu", "V1.2.BCU", "C:\\Elsewhere\\v1.2.bcu"}) {
        SCOPED_TRACE(name);
        job.Reset();
        job.CollectTrees(whole(), TSelection());
        job.InitFolderMarks();
        job.ReadBaseChain(S(name));
        ASSERT_TRUE(job.BaseJob);
        QStringList names;
        for (const TWindowsFile& f : job.BaseJob->Files)
            names << f.Name;
        EXPECT_EQ(names, QStringList{S("a.txt")});
        // A digest shows that the base descriptor itself was found and read.
        EXPECT_FALSE(job.BaseDigest.isEmpty());
    }
}

// Parses the same descriptor three ways: from the file, from its bytes in memory, and from the
// file for its header only. The first two must agree throughout.
TEST_F(Descriptor, TheBytesOfADescriptorParseAsItsFileAndTheHeaderAlone) {
    drive.write(S("WINDOWS/a.txt"), "a");
    drive.write(S("WINDOWS/Sub/b.txt"), "b");
    QStringList comment{S("note")};
    job.Commentary = &comment;
    backup(S("bytes"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    const QString file = drive.dos(S("Copies\\bytes.bcu"));
    const TCopy read = ReadCopy(file);
    const TCopy parsed = ParseCopy(drive.read(S("Copies/bytes.bcu")), TCopyReading::Full, file);
    EXPECT_TRUE(read.IncompleteFault().isEmpty()) << read.IncompleteFault().toStdString();
    EXPECT_TRUE(parsed.IncompleteFault().isEmpty());
    EXPECT_EQ(parsed.Files.size(), read.Files.size());
    EXPECT_EQ(parsed.Files.size(), 2u);
    EXPECT_EQ(parsed.Folders.size(), read.Folders.size());
    EXPECT_EQ(parsed.Comment, QStringList{S("note")});
    EXPECT_EQ(parsed.ArchiveNameWindows, read.ArchiveNameWindows);
    EXPECT_EQ(parsed.Sections, read.Sections);

    // The header reading gives the archive names but no files and no comment. IncompleteFault
    // reports that, so such a copy cannot be mistaken for a complete one.
    const TCopy header = ReadCopy(file, TCopyReading::Base);
    EXPECT_EQ(header.ArchiveNameWindows, read.ArchiveNameWindows);
    EXPECT_TRUE(header.Files.empty());
    EXPECT_TRUE(header.Comment.empty());
    // A header is no whole descriptor.
    EXPECT_FALSE(header.IncompleteFault().isEmpty());
}

TEST_F(Descriptor, ABaseCopyWithMoreFoldersThanSixteenBitsMatchesTheRightFolder) {
    // Folder 0x11171 (70001) of the base copy is Sub; folder 0x1171 is what
    // 70001 becomes when cut to 16 bits, and must not be taken for it.
    drive.write(S("WINDOWS/Sub/a.txt"), "a");
    // Folder numbers are hexadecimal here as well. Cut to 16 bits, 11171 would become 1171, and
    // a.txt would be looked up under Other, which the drive does not have.
    drive.write(S("Copies/base.bcu"),
                "[Base]\r\n[WindowsFolder]\r\n\"\"=0,1,10\r\nSub=11171,1,10\r\n"
                "Other=1171,1,10\r\n"
                "[WindowsArchiveFiles]\r\na.txt=11171,0,1,0,0\r\nb.txt=1171,0,1,0,0\r\n");
    job.Reset();
    job.CollectTrees(whole(), TSelection());
    job.InitFolderMarks();
    job.ReadBaseChain(S("base.bcu"));
    ASSERT_TRUE(job.BaseJob);
    QStringList names;
    for (const TWindowsFile& f : job.BaseJob->Files)
        names << job.Folders[f.Folder].Name + QLatin1Char('\\') + f.Name;
    // b.txt is gone because its folder Other has no counterpart among the job's folders.
    EXPECT_EQ(names, QStringList{S("Sub\\a.txt")});
}

TEST_F(Descriptor, TheLogLineHasTheDateAndATwoDigitHour) {
    // LogError does two things at once: it writes the line and stops the job.
    job.LogError(S("Something failed"));
    EXPECT_TRUE(job.Stopped);
    const QStringList log = logLines();
    ASSERT_EQ(log.size(), 1);
    // The form of the date is left open. The hour has to have two digits right after the comma and
    // blank, so "9:05:07" would not match.
    EXPECT_TRUE(QRegularExpression(S("^\\S.*, \\d\\d:\\d\\d:\\d\\d.* - Something failed$"))
                    .match(log[0])
                    .hasMatch())
        << log[0].toStdString();
}

TEST_F(Descriptor, ApplicationsComeFromTheUninstallKeysOfTheRegistry) {
    drive.write(S("WINDOWS/a.txt"), "a");
    QFile reg(drive.prefix() + S("/system.reg"));
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    // The number after a key is its time, in seconds since 1970. NoName has no DisplayName and
    // must be left out; Old has time 0, so its entry gets no date.
    reg.write(
        "WINE REGISTRY Version 2\n"
        ";; All keys relative to REGISTRY\\\\Machine\n\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall] 1700000000\n\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Editor] 1700000000\n"
        "\"DisplayName\"=\"Text Editor 2.0\"\n\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\NoName] 1700000000\n"
        "\"UninstallString\"=\"C:\\\\x.exe\"\n\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Old] 0\n"
        "\"DisplayName\"=\"Old, Tool\"\n\n");
    // Closed before the backup, so that the buffered text is in the file when the registry is
    // read.
    reg.close();
    backup(S("apps"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    const QString stamp = QString::number(host::ToDosDateTime(1700000000), 16).toUpper();
    // The date is a DOS date and time in upper-case hexadecimal. Both names stand in quotes, one
    // of them with a comma inside.
    EXPECT_EQ(section(S("apps"), S("Applications")),
              (QStringList{S("\"Text Editor 2.0\"=") + stamp, S("\"Old, Tool\"=")}));

    QStringList applications;
    TBackUp read;
    useValues(read);
    read.Applications = &applications;
    read.ReadDescriptor(S("apps"));
    // Only the names come back, without quotes and dates.
    EXPECT_EQ(applications, (QStringList{S("Text Editor 2.0"), S("Old, Tool")}));
}

TEST_F(Descriptor, ACommentCannotAddSectionsAndReadsBackAsWritten) {
    drive.write(S("WINDOWS/win.ini"), "[windows]");
    // Lines that would open a section or set a key if they were written raw. The ones that begin
    // with a blank or a tab check that leading white space survives too.
    QStringList comment{S("[Base]"),
                        S("ArchivePath=Z:\\tmp\\x\\evil.sh"),
                        S("ArchiveUnPack=evil"),
                        S(" [WindowsArchiveFiles]"),
                        S("forged.txt=0,0,1,0,0"),
                        S("\t[kept as typed]")};
    job.Commentary = &comment;
    backup(S("inject"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    // The real [Base] opens the file, so no line break stands before it. A single hit would be the
    // comment's line acting as a section.
    EXPECT_EQ(descriptorText(S("inject")).count(S("\n[Base]")), 0);

    TBackUp read;
    useValues(read);
    QStringList readComment;
    read.Commentary = &readComment;
    read.ReadDescriptor(S("inject"));
    // Protected in the file, yet read back exactly as typed, brackets and blanks included.
    EXPECT_EQ(readComment, comment);
    // The forged keys had no effect: path and unpack command are those the job wrote, and no file
    // was added.
    EXPECT_EQ(read.ArchivePath, job.ArchivePath);
    EXPECT_EQ(read.ArchiveUnPack, job.ArchiveUnPack);
    for (const TWindowsFile& f : read.Files)
        EXPECT_NE(f.Name, S("forged.txt"));
}

TEST_F(Descriptor, AFailedWriteStopsTheJobAndLeavesNoDescriptor) {
    drive.write(S("WINDOWS/win.ini"), "[windows]");
    // Arms one failure. The call with 0 after the backup disarms it again, so that a failure not
    // used up cannot reach a later test.
    host::testing::FailNextWholeFileWrites(1);
    backup(S("failed"), whole(), TSelection());
    host::testing::FailNextWholeFileWrites(0);
    EXPECT_TRUE(job.Stopped);
    EXPECT_TRUE(logLines()
                    .join(QLatin1Char('\n'))
                    .contains(S("Error of writing the file ") + copies + S("failed.bcu")));
    EXPECT_FALSE(host::PathExists(copies + S("failed.bcu")));
    std::vector<host::FindEntry> entries;
    ASSERT_TRUE(host::ListFolder(copies + S("*.*"), entries));
    // Looks for .bcu anywhere in a name, so a half-written file under a longer name such as
    // failed.bcu.tmp would be found as well.
    for (const host::FindEntry& e : entries)
        EXPECT_FALSE(e.Name.contains(S(".bcu"))) << e.Name.toStdString();
}

// A path has to become a key that holds no character with a meaning in a descriptor line, and
// decoding must give back exactly the same path.
TEST(LeftOutPath, AnyListedNameFitsOneKeyAndComesBack) {
    const QString names[] = {
        S(""),
        S("Sub\\plain.txt"),
        S("co:lon.txt"),
        S("line\nbreak=1,2;[x] \"q\"%"),
        S("Sub\\ünï\\back\\slash"),
        QString(QChar(0xDCFF)) + S(".bad"), // a byte that is no text
    };
    for (const QString& name : names) {
        const QString key = EncodeLeftOutPath(name);
        // Equals sign, comma, semicolon, quote, brackets, blank and line breaks would split or end
        // the key, so each has to be encoded.
        for (const QChar c : key)
            EXPECT_FALSE(QStringLiteral("=,;\"[] \r\n").contains(c)) << key.toStdString();
        // The optional tells an empty path, which is valid, from a key that cannot be decoded.
        EXPECT_EQ(DecodeLeftOutPath(key), std::optional<QString>(name)) << key.toStdString();
    }
    // Keys no encoding gives are not taken.
    for (const char* key : {"%12", "%12G4", "%+123", "a b", "a=b", "%ZZZZ"})
        EXPECT_EQ(DecodeLeftOutPath(S(key)), std::nullopt) << key;
}

TEST_F(Descriptor, AnIndexThatPointsOutsideWhatItIndexesRefusesTheDescriptor) {
    // Two folders of Windows, one of Program Files; a distribution of one
    // cabinet.
    const QByteArray head = "[Base]\r\nWindowsFolder=C:\\WINDOWS\r\nPFilesFolder=\"C:\\Program "
                            "Files\"\r\n";
    // Indexes 0 and 1 are Windows folders, 2 belongs to Program Files. The table has three places,
    // so a start of 3 means no Program Files folders and is accepted, while 4 lies beyond.
    const QByteArray rest = "[SourceDisksNames]\r\nwin98_21.cab=1\r\n"
                            "[WindowsFolder]\r\n\"\"=0,1,10\r\nSub=1,1,10\r\n\"\"=2,1,10\r\n";
    const struct {
        const char* what;
        QByteArray start; // StartProgramFilesFolder
        QByteArray entries;
        bool refused;
    } cases[] = {
        {"all in place", "2",
         "[WindowsCabFiles]\r\nc.dll=1,1,5,20\r\n"
         "[WindowsArchiveFiles]\r\na.txt=0,0,1,0,0\r\nb.txt=2,7FFF,1,0,0\r\n",
         false},
        {"Program Files without folders", "3", "[WindowsArchiveFiles]\r\na.txt=0,0,1,0,0\r\n",
         false},
        {"first Program Files folder negative", "FFFFFFFE",
         "[WindowsArchiveFiles]\r\na.txt=0,0,1,0,0\r\n", true},
        {"first Program Files folder beyond the folders", "4",
         "[WindowsArchiveFiles]\r\na.txt=0,0,1,0,0\r\n", true},
        {"level negative", "2", "[WindowsArchiveFiles]\r\na.txt=0,FFFFFFFF,1,0,0\r\n", true},
        {"level beyond 16 bits", "2", "[WindowsArchiveFiles]\r\na.txt=0,10001,1,0,0\r\n", true},
        {"source disk negative", "2", "[WindowsCabFiles]\r\nc.dll=1,FFFFFFFF,5,20\r\n", true},
        {"source disk beyond the disks", "2", "[WindowsCabFiles]\r\nc.dll=1,101,5,20\r\n", true},
    };
    for (const auto& c : cases) {
        drive.write(S("Copies/index.bcu"),
                    head + "StartProgramFilesFolder=" + c.start + "\r\n" + rest + c.entries);
        TBackUp read;
        useValues(read);
        read.ReadDescriptor(S("index"));
        EXPECT_EQ(!read.Damage.isEmpty(), c.refused) << c.what;
        if (!c.refused) {
            EXPECT_GT(read.FileCount(), 0) << c.what;
            continue;
        }
        EXPECT_TRUE(read.Damage.contains(copies + S("index.bcu")))
            << c.what << ": " << read.Damage.toStdString();
        // Refusal is total: the entries that were in order are dropped along with the bad one.
        EXPECT_EQ(read.FileCount(), 0) << c.what;
        EXPECT_EQ(read.FolderCount(), 0) << c.what;
        // Nothing of it is planned, inside the tables or out of them.
        read.WindowsFolder = drive.dos(S("target\\W"));
        read.PFilesFolder = drive.dos(S("target\\P"));
        // With clearing on, the plan would also show deletions. A refused descriptor must lead to
        // none, since its empty tables say nothing about what belongs in the target.
        read.DelFiles = true;
        read.Plan = std::make_unique<TRestorePlan>();
        read.RunRestore();
        EXPECT_TRUE(read.Plan->Items.empty()) << c.what;
    }
}

TEST_F(Descriptor, ALineLongerThanAMegabyteRefusesTheDescriptorAndItsBase) {
    const QByteArray copy = "[Base]\r\n[WindowsFolder]\r\n\"\"=0,1,10\r\n[WindowsArchiveFiles]\r\n"
                            "a.txt=0,0,1,0,0\r\n[Commentary]\r\n" +
                            QByteArray(host::kMaxTextLine + 1, 'c') + "\r\n";
    drive.write(S("Copies/long.bcu"), copy);
    TBackUp read;
    useValues(read);
    read.ReadDescriptor(S("long"));
    EXPECT_TRUE(read.Damage.contains(copies + S("long.bcu")) &&
                read.Damage.contains(S("longer than")))
        << read.Damage.toStdString();
    EXPECT_EQ(read.FileCount(), 0);

    // A backup based on it stops and names it.
    drive.write(S("WINDOWS/a.txt"), "a");
    job.Reset();
    job.CollectTrees(whole(), TSelection());
    job.InitFolderMarks();
    job.ReadBaseChain(S("long.bcu"));
    // A restore only records the damage, but a backup stops: without the base it cannot tell what
    // has changed.
    EXPECT_TRUE(job.Stopped);
    EXPECT_TRUE(job.ErrorText.contains(copies + S("long.bcu"))) << job.ErrorText.toStdString();
}

// Here only the entry is dropped, not the base. With b.txt missing from the base list nothing can
// call it unchanged, while a.txt at level 0 is still matched.
TEST_F(Descriptor, ABaseEntryOfNoLevelIsNotTakenForUnchanged) {
    drive.write(S("WINDOWS/a.txt"), "a");
    drive.write(S("WINDOWS/b.txt"), "b");
    drive.write(S("Copies/base.bcu"),
                "[Base]\r\n[WindowsFolder]\r\n\"\"=0,1,10\r\n"
                "[WindowsArchiveFiles]\r\na.txt=0,0,1,0,0\r\nb.txt=0,FFFFFFFF,1,0,0\r\n");
    job.Reset();
    job.CollectTrees(whole(), TSelection());
    job.InitFolderMarks();
    job.ReadBaseChain(S("base.bcu"));
    ASSERT_TRUE(job.BaseJob);
    QStringList names;
    for (const TWindowsFile& f : job.BaseJob->Files)
        names << f.Name + QLatin1Char(':') + QString::number(f.Origin);
    EXPECT_EQ(names, QStringList{S("a.txt:0")});
}

TEST_F(Descriptor, ALayoutFileWithALineLongerThanAMegabyteIsAProblemOfTheBackup) {
    // With "long=" in front the line is five characters over the limit. It comes after the section
    // that names notepad.exe.
    drive.write(S("WINDOWS/inf/Layout.inf"), QByteArray(kLayout) + "[Strings]\r\nlong=" +
                                                 QByteArray(host::kMaxTextLine, 's') + "\r\n");
    drive.write(S("WINDOWS/notepad.exe"), "abc");
    job.UseCab = true;
    backup(S("layout"), whole(), TSelection());
    // Unlike a refused base, a refused layout file does not stop the backup. It is reported as a
    // problem, with its full path.
    ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
    const QString problems = job.ProblemLines().join(u'\n');
    EXPECT_TRUE(problems.contains(S("Layout file refused")) &&
                problems.contains(windows + S("inf\\Layout.inf")))
        << problems.toStdString();
    // What it named before the line still counts.
    EXPECT_EQ(section(S("layout"), S("WindowsCabFiles")).size(), 1);
}
