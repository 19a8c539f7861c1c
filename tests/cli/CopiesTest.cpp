/*
 * Runs TCopyTable directly on descriptors written to a temporary drive, without the command line.
 * BuildCopyTable reads the folder once, Roots and Children give the tree of bases as indexes into
 * Copies, ReadCopyInfo fills in the counts of one entry, and DeleteCopy removes both the files and
 * the entry. Because deleting shrinks Copies, the checks that use indexes come first and the
 * deletions go by name. The second test relies on the table staying current after each deletion,
 * since it is not built again in between.
 */
#include "jobs/Copies.h"

#include "support/TempDrive.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Keeps the order of the indexes, so the comparisons below check sorting as well as membership.
QStringList names(const TCopyTable& table, const std::vector<int>& indexes) {
    QStringList out;
    for (int i : indexes)
        out << table.Copies[static_cast<std::size_t>(i)].Name;
    return out;
}

} // namespace

TEST(Copies, EveryCopyHangsUnderItsBaseAndLoopsStandAtTheTop) {
    testsupport::TempDrive drive;
    // Without StartProgramFilesFolder all three folders belong to the Windows tree. The file under
    // [NoCopyFiles] is listed but must not be counted.
    const char* windowsOnly =
        "[Base]\r\nBaseIni=\"\"\r\nArchiveNameWindows=system.7z\r\n"
        "[WindowsFolder]\r\n\"\"=0,1,10\r\nA=1,1,10\r\nB=2,1,10\r\n"
        "[WindowsArchiveFiles]\r\na.txt=1,0,400,0,0\r\n"
        "[WindowsCabFiles]\r\nk.dll=2,1,100,20\r\n[NoCopyFiles]\r\nn.txt=0\r\n";
    drive.write(S("Copies/System.bcu"), windowsOnly);
    drive.write(S("Copies/system.7z"), "1234");
    // Folders 0 and 1 are Windows, and 2 to 4 are Program Files because that part starts at 2. A
    // file follows its folder index: a.txt in folder 1 counts for Windows, x.exe in folder 3 for
    // Program Files. The upper-case extension must be recognised too.
    drive.write(
        S("Copies/apps.BCU"),
        "[Base]\r\nBaseIni=System.bcu\r\nStartProgramFilesFolder=2\r\n"
        "PFilesFolder=\"C:\\Program Files\"\r\n"
        "[WindowsFolder]\r\n\"\"=0,1,10\r\nA=1,1,10\r\n\"\"=2,1,10\r\nX=3,1,10\r\nY=4,1,10\r\n"
        "[WindowsArchiveFiles]\r\na.txt=1,1,10,0,0\r\nx.exe=3,0,20,0,0\r\n");
    // Here the base is named without its extension, above with it; both forms must find their
    // copy.
    drive.write(S("Copies/Apps2.bcu"), "[Base]\r\nBaseIni=apps\r\n");
    // Each of these two is the base of the other, so neither would be reached from a copy without
    // a base. Both have to be roots or they would vanish from the tree.
    drive.write(S("Copies/loop1.bcu"), "[Base]\r\nBaseIni=loop2\r\n");
    drive.write(S("Copies/loop2.bcu"), "[Base]\r\nBaseIni=loop1\r\n");
    drive.mkdir(S("Copies/folder.bcu")); // a folder is no copy

    TCopyTable table;
    table.BuildCopyTable(drive.dos(S("Copies")));
    // The order ignores case: by character code System would come before loop1.
    EXPECT_EQ(names(table, table.Roots()), (QStringList{S("loop1"), S("loop2"), S("System")}));
    const int system = table.FindCopyInfo(S("SYSTEM"));
    const int apps = table.FindCopyInfo(S("apps"));
    EXPECT_EQ(names(table, table.Children(system)), QStringList{S("apps")});
    EXPECT_EQ(names(table, table.Children(apps)), QStringList{S("Apps2")});

    // Counts: archived and distribution files, folders by tree.
    table.ReadCopyInfo(system, true);
    table.ReadCopyInfo(system, true); // a second reading counts nothing twice
    // This reference points into the vector, so it must not be used after a deletion.
    const TCopyInfo& s = table.Copies[static_cast<std::size_t>(system)];
    EXPECT_EQ(s.WindowsFiles, 2);
    // 0x400 for the archived a.txt plus 0x100 for k.dll from the distribution.
    EXPECT_EQ(s.WindowsSize, 0x500);
    EXPECT_EQ(s.WindowsFolders, 3);
    EXPECT_EQ(s.PFilesFolders, 0);
    // Taken from the archive on disk, which holds the four bytes "1234", not from the descriptor.
    EXPECT_EQ(s.WindowsArchiveSize, 4);
    table.ReadCopyInfo(apps, true);
    const TCopyInfo& a = table.Copies[static_cast<std::size_t>(apps)];
    EXPECT_EQ(a.WindowsFolders, 2);
    EXPECT_EQ(a.PFilesFolders, 3);
    EXPECT_EQ(a.WindowsFiles, 1);
    EXPECT_EQ(a.PFilesFiles, 1);

    // A copy others are based on stays; deleting from the newest end works.
    EXPECT_EQ(table.DeleteCopy(S("apps")), TCopyTable::TDeleteResult::BaseForOthers);
    EXPECT_EQ(table.DeleteCopy(S("Apps2")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_EQ(table.DeleteCopy(S("apps")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_EQ(table.DeleteCopy(S("System")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_FALSE(QFile::exists(drive.host(S("Copies/system.7z"))));
    EXPECT_EQ(table.DeleteCopy(S("nothing")), TCopyTable::TDeleteResult::NotFound);
}

TEST(Copies, ACopyInALoopOfBasesCanBeDeletedButNotTheBaseOfARealChain) {
    testsupport::TempDrive drive;
    // The base is written as given, so the calls can name it with or without the extension.
    auto copy = [&](const char* name, const char* base) {
        drive.write(S("Copies/") + S(name) + S(".bcu"), QByteArray("[Base]\r\nBaseIni=") + base +
                                                            "\r\nArchiveNameWindows=" + name +
                                                            ".7z\r\n");
        drive.write(S("Copies/") + S(name) + S(".7z"), "7z");
    };
    copy("pair1", "pair2");
    copy("pair2", "pair1.bcu");
    copy("ring1", "ring2");
    copy("ring2", "ring3");
    copy("ring3", "ring1");
    copy("tail", "ring1"); // a real chain hangs from ring1
    copy("self", "self");

    TCopyTable table;
    table.BuildCopyTable(drive.dos(S("Copies")));
    // pair2 is based on pair1, but it lies in the same loop and so does not block the deletion.
    // Otherwise neither of the two could ever be deleted.
    EXPECT_EQ(table.DeleteCopy(S("pair1")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_FALSE(QFile::exists(drive.host(S("Copies/pair1.bcu"))));
    EXPECT_FALSE(QFile::exists(drive.host(S("Copies/pair1.7z"))));
    EXPECT_EQ(table.DeleteCopy(S("pair2")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_EQ(table.DeleteCopy(S("self")), TCopyTable::TDeleteResult::Deleted);

    // ring3 and tail are both based on ring1. ring3 is part of the loop and does not count, but
    // tail is outside it and would lose its base.
    EXPECT_EQ(table.DeleteCopy(S("ring1")), TCopyTable::TDeleteResult::BaseForOthers);
    // Only ring1 is based on ring2, and it belongs to the loop.
    EXPECT_EQ(table.DeleteCopy(S("ring2")), TCopyTable::TDeleteResult::Deleted);
    // The loop is broken: ring1 is now the base of ring3 and tail.
    EXPECT_EQ(table.DeleteCopy(S("ring1")), TCopyTable::TDeleteResult::BaseForOthers);
    EXPECT_EQ(table.DeleteCopy(S("ring3")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_EQ(table.DeleteCopy(S("tail")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_EQ(table.DeleteCopy(S("ring1")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_TRUE(table.Copies.empty());
}
