// What failed runs left: archives no descriptor names and list files of runs
// that ended; never a file a copy may still need, nor a stranger's file.

#include "engine/Verify.h"
#include "platform/Process.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const QByteArray kWhole =
    "[Base]\r\nArchiveNameWindows=good.7z\r\nArchiveNamePFiles=good01.7z\r\n\r\n"
    "[WindowsFolder]\r\n=0,1,10\r\n\r\n[WindowsArchiveFiles]\r\n\r\n"
    "[NoCopyFiles]\r\n";

class Orphans : public ::testing::Test {
protected:
    void SetUp() override {
        drive.write(S("Copies/good.bcu"), kWhole);
        drive.write(S("Copies/good.7z"), "a");
        drive.write(S("Copies/good01.7z"), "b");
        // A descriptor cut short: which archives it names is not known.
        drive.write(S("Copies/damaged.bcu"), "[Base]\r\nBaseIni=good\r\n");
        drive.write(S("Copies/damaged.7z"), "c");
        drive.write(S("Copies/damaged01.zip"), "d");
        drive.write(S("Copies/lost.7z"), "12345");
        drive.write(S("Copies/LOST01.ZIP"), "123");
        drive.write(S("Copies/notes.txt"), "mine");
        drive.write(S("Copies/lost.bak"), "mine");
        drive.mkdir(S("Copies/folder.7z"));
        // What the file writer was writing when its process ended, and what
        // this running process writes now.
        drive.write(S("Copies/good.bcu.vdl-999999999-0"), "half");
        drive.write(S("Copies/good.bcu.vdl-%1-3").arg(::getpid()), "live");
        drive.write(S("Copies/notes.vdl-mine-1"), "mine");
        // Folders of runs: of a process that ended (its start time does not
        // match) with what it held, of this running process, and names that
        // only look alike.
        drive.write(S("Temp/vdl-999999999-1-a1B2c3/W00A1F3.lst"), "lines");
        drive.write(S("Temp/vdl-999999999-1-a1B2c3/~VDL0A0B0C.TMP/part"), "abc");
        drive.write(S("Temp/vdl-%1-Zz9Yy8/P123456.lst").arg(host::ProcessTag()), "live");
        drive.mkdir(S("Temp/vdl-999999999-1-toolongname"));
        drive.mkdir(S("Temp/vdl-notes-abcdef"));
        // List files of older versions: of a process that ended, of this
        // running process, and names that only look alike.
        drive.write(S("Temp/vdl-999999999-1-W000000.lst"), "list");
        drive.write(S("Temp/vdl-%1-P00000A.lst").arg(host::ProcessTag()), "live");
        drive.write(S("Temp/vdl-notes.lst"), "mine");
        drive.write(S("Temp/vdl-999999999-1-W000000.lst.bak"), "mine");
    }

    std::vector<TOrphan> find() const {
        return FindOrphans(drive.dos(S("Copies")), drive.dos(S("Temp")), {S("7z"), S("zip")});
    }

    testsupport::TempDrive drive;
};

TEST_F(Orphans, OnlyUnnamedArchivesAndListsOfEndedRunsAreFound) {
    QStringList found;
    for (const TOrphan& o : find())
        found << S("%1 %2 %3").arg(o.Path).arg(o.Size).arg(o.ListFile);
    found.sort();
    QStringList expected{
        S("%1 3 0").arg(drive.dos(S("Copies\\LOST01.ZIP"))),
        S("%1 5 0").arg(drive.dos(S("Copies\\lost.7z"))),
        S("%1 4 0").arg(drive.dos(S("Copies\\good.bcu.vdl-999999999-0"))),
        S("%1 4 1").arg(drive.dos(S("Temp\\vdl-999999999-1-W000000.lst"))),
        S("%1 8 1").arg(drive.dos(S("Temp\\vdl-999999999-1-a1B2c3"))),
    };
    expected.sort();
    EXPECT_EQ(found, expected);
}

TEST_F(Orphans, ARunningRunIsSeenByItsFolderOrItsListFiles) {
    EXPECT_TRUE(RunHoldsTemporaryFolder(drive.dos(S("Temp"))));
    QFile::remove(drive.host(S("Temp/vdl-%1-P00000A.lst").arg(host::ProcessTag())));
    EXPECT_TRUE(RunHoldsTemporaryFolder(drive.dos(S("Temp"))));
    QDir(drive.host(S("Temp/vdl-%1-Zz9Yy8").arg(host::ProcessTag()))).removeRecursively();
    EXPECT_FALSE(RunHoldsTemporaryFolder(drive.dos(S("Temp"))));
}

TEST_F(Orphans, OnlyTheFolderOfARunThatEndedIsTakenWithWhatItHolds) {
    const std::vector<TOrphan> ended = LeftoversOfEndedRuns(drive.dos(S("Temp")));
    QStringList found;
    for (const TOrphan& o : ended)
        found << S("%1 %2").arg(o.Path).arg(o.Folder);
    found.sort();
    EXPECT_EQ(found, (QStringList{S("%1 0").arg(drive.dos(S("Temp\\vdl-999999999-1-W000000.lst"))),
                                  S("%1 1").arg(drive.dos(S("Temp\\vdl-999999999-1-a1B2c3")))}));
}

TEST_F(Orphans, DescriptorsThatCannotBeReadWholeAreNamed) {
    struct Case {
        const char* name;
        QByteArray content;
        bool whole;
    };
    const Case cases[] = {
        {"whole", kWhole, true},
        {"cut short", kWhole.left(kWhole.indexOf("[NoCopyFiles]")), false},
        {"no descriptor at all", QByteArray(300, '\x01'), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.write(S("Copies/probe.bcu"), c.content);
        EXPECT_EQ(DescriptorFault(drive.dos(S("Copies\\probe.bcu"))).isEmpty(), c.whole);
    }
    EXPECT_FALSE(DescriptorFault(drive.dos(S("Copies\\absent.bcu"))).isEmpty());
}

} // namespace
