// The table of copies: what deleting a copy may touch, and what a descriptor
// with names a copy cannot carry makes the table read.

#include "jobs/Copies.h"
#include "support/TempDrive.h"

#include <QFile>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// A folder of copies M:\Copies beside a served system M:\WINDOWS.
class CopiesTable : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each test starts with its own drive
    // member and with these two files in place.
    void SetUp() override { writeOutside(); }
    void writeOutside() const {
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("other.7z"), "beside the folder of copies");
    }
    // Looks at the host's file system directly, not through the table, so a check after DeleteCopy
    // shows what really happened on disk. QFile::exists also accepts a folder, which the ".." case
    // below relies on.
    bool exists(const char* relative) const { return QFile::exists(drive.host(S(relative))); }
    // Writes only the descriptor; a test that needs the archives on disk writes them itself. An
    // empty `base` leaves a bare [Base] section, a copy that names neither a base nor an archive.
    void copy(const char* name, const QByteArray& base) const {
        drive.write(S("Copies/") + S(name) + S(".bcu"), "[Base]\r\n" + base);
    }
    // The table is built from the descriptors on disk at the time of the call, so every file a
    // test needs must be written first.
    TCopyTable table() const {
        TCopyTable t;
        t.BuildCopyTable(drive.dos(S("Copies")));
        return t;
    }

    testsupport::TempDrive drive;
};

TEST_F(CopiesTable, ArchiveNamesOutsideTheFolderOfCopiesAreNeitherReadNorDeleted) {
    struct Case {
        const char* archive;
        const char* outside; // the file the name points at, relative to the drive
    };
    // The names climb out of the folder by a relative path, by a drive letter and by a path from
    // the root. The last one, "..", names a folder instead of a file, so its check is that Copies
    // itself is still there.
    const Case cases[] = {
        {"..\\WINDOWS\\win.ini", "WINDOWS/win.ini"},
        {"..\\other.7z", "other.7z"},
        {"M:\\other.7z", "other.7z"},
        {"\\WINDOWS\\win.ini", "WINDOWS/win.ini"},
        {"..", "Copies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // Written again for each case, so that a file lost in one case does not make the following
        // ones fail too.
        writeOutside();
        copy("hostile", QByteArray("ArchiveNameWindows=\"") + c.archive +
                            "\"\r\nArchiveNamePFiles=hostile.7z\r\n");
        drive.write(S("Copies/hostile.7z"), "own archive");
        TCopyTable t = table();
        const int index = t.FindCopyInfo(S("hostile"));
        // Stops here when the copy was not found: a negative index cast to std::size_t would reach
        // far beyond the vector.
        ASSERT_GE(index, 0);
        t.ReadCopyInfo(index, true);
        const TCopyInfo& info = t.Copies[static_cast<std::size_t>(index)];
        EXPECT_TRUE(info.ArchiveNameWindows.isEmpty());
        EXPECT_EQ(info.WindowsArchiveSize, 0); // the outside file's size is not read
        // The list holds the outside name alone: the valid hostile.7z beside it is not refused,
        // and is deleted with the copy below.
        EXPECT_EQ(info.Refused, QStringList{S(c.archive)});

        EXPECT_EQ(t.DeleteCopy(S("hostile")), TCopyTable::TDeleteResult::Deleted);
        EXPECT_TRUE(exists(c.outside));
        EXPECT_FALSE(exists("Copies/hostile.bcu")); // the copy's own files go
        EXPECT_FALSE(exists("Copies/hostile.7z"));
    }
}

TEST_F(CopiesTable, AnArchiveAnotherCopyNamesIsKept) {
    // Two copies sharing an archive, and one whose archive name is the other
    // copy's descriptor.
    copy("first", "ArchiveNameWindows=shared.7z\r\nArchiveNamePFiles=first.7z\r\n");
    // The shared names stand in the opposite fields from those of "first", and one differs in
    // case. The archives are kept only if names are compared across both fields and without regard
    // to case.
    copy("second", "ArchiveNameWindows=first.7z\r\nArchiveNamePFiles=SHARED.7Z\r\n");
    copy("third", "ArchiveNameWindows=Second.BCU\r\n");
    drive.write(S("Copies/shared.7z"), "7z");
    drive.write(S("Copies/first.7z"), "7z");

    TCopyTable t = table();
    // "third" goes while "second" still exists, since its archive name Second.BCU matches
    // second.bcu, which must survive.
    EXPECT_EQ(t.DeleteCopy(S("third")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_TRUE(exists("Copies/second.bcu"));
    EXPECT_EQ(t.DeleteCopy(S("first")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_FALSE(exists("Copies/first.bcu"));
    EXPECT_TRUE(exists("Copies/shared.7z"));
    EXPECT_TRUE(exists("Copies/first.7z"));
    // The last copy that names them takes them along.
    EXPECT_EQ(t.DeleteCopy(S("second")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_FALSE(exists("Copies/shared.7z"));
    EXPECT_FALSE(exists("Copies/first.7z"));
}

TEST_F(CopiesTable, CountsLeaveOutWhatTheReaderRefuses) {
    struct Case {
        const char* name;
        QByteArray descriptor;
        std::int64_t windowsFiles, pfilesFiles, windowsSize, pfilesSize;
        std::int64_t windowsFolders, pfilesFolders;
        QStringList refused;
    };
    // Folders 0 and 1 lie below StartProgramFilesFolder=2 and count as Windows folders; folder 2
    // is the first of Program Files.
    const QByteArray folders = "[WindowsFolder]\r\n\"\"=0,1,10\r\nA=1,1,10\r\n\"\"=2,1,10\r\n";
    // Sizes are hexadecimal. In "names", a.txt lies in folder 1 (Windows, 0x10) and x.exe in
    // folder 2 (Program Files, 0x20). lost.txt is refused because its folder 3 is the refused
    // "..\evil", and far.txt because no folder 9 is listed. In "negative", FFFFFFFE read as a
    // signed 32-bit number is -2, so folders 0 to 2 and a.txt all fall to Program Files.
    const Case cases[] = {
        {"names",
         "[Base]\r\nStartProgramFilesFolder=2\r\nPFilesFolder=\"C:\\Program Files\"\r\n" + folders +
             "\"..\\evil\"=3,1,10\r\n"
             "[WindowsArchiveFiles]\r\na.txt=1,0,10,0,0\r\nx.exe=2,0,20,0,0\r\n"
             "\"..\\up.txt\"=1,0,40,0,0\r\nlost.txt=3,0,80,0,0\r\nfar.txt=9,0,100,0,0\r\n",
         1, 1, 0x10, 0x20, 2, 1,
         QStringList{S("..\\evil"), S("..\\up.txt"), S("lost.txt"), S("far.txt")}},
        // A first Program Files folder below 0 puts every folder there.
        {"negative",
         "[Base]\r\nStartProgramFilesFolder=FFFFFFFE\r\nPFilesFolder=P\r\n" + folders +
             "[WindowsArchiveFiles]\r\na.txt=1,0,10,0,0\r\n",
         0, 1, 0, 0x10, 0, 3, QStringList()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.write(S("Copies/") + S(c.name) + S(".bcu"), c.descriptor);
        TCopyTable t = table();
        const int index = t.FindCopyInfo(S(c.name));
        t.ReadCopyInfo(index, true);
        const TCopyInfo& info = t.Copies[static_cast<std::size_t>(index)];
        EXPECT_EQ(info.WindowsFiles, c.windowsFiles);
        EXPECT_EQ(info.PFilesFiles, c.pfilesFiles);
        EXPECT_EQ(info.WindowsSize, c.windowsSize);
        EXPECT_EQ(info.PFilesSize, c.pfilesSize);
        EXPECT_EQ(info.WindowsFolders, c.windowsFolders);
        EXPECT_EQ(info.PFilesFolders, c.pfilesFolders);
        // QStringList compares in order, so refused folders must come before refused files, as in
        // the descriptor.
        EXPECT_EQ(info.Refused, c.refused);
    }
}

TEST_F(CopiesTable, ACopyBasedOnALoopHangsUnderItsBase) {
    copy("loop1", "BaseIni=loop2\r\n");
    copy("loop2", "BaseIni=loop1\r\n");
    copy("tail", "BaseIni=loop1\r\n");
    copy("end", "BaseIni=tail\r\n");
    const TCopyTable t = table();
    // Turns indexes into names, so the expectations do not depend on positions in the table.
    auto names = [&](const std::vector<int>& indexes) {
        QStringList out;
        for (const int i : indexes)
            out << t.Copies[static_cast<std::size_t>(i)].Name;
        return out;
    };
    // Both members of the loop are roots. Each has a base, so without this rule no root would lead
    // to them or to "tail" and "end".
    EXPECT_EQ(names(t.Roots()), (QStringList{S("loop1"), S("loop2")}));
    EXPECT_EQ(names(t.Children(t.FindCopyInfo(S("loop1")))), QStringList{S("tail")});
    EXPECT_EQ(names(t.Children(t.FindCopyInfo(S("tail")))), QStringList{S("end")});
    // loop1 names loop2 as its base, yet is not listed as its child; a walk down from the roots
    // therefore ends.
    EXPECT_EQ(names(t.Children(t.FindCopyInfo(S("loop2")))), QStringList());
}

TEST_F(CopiesTable, ABaseNameResolvesByItsFileNamePartAsTheChainReaderDoes) {
    // The chain reader takes the file-name part of BaseIni and adds ".bcu":
    // every one of these copies is based on "System".
    const char* bases[] = {"System", "system.BCU", "C:\\Old\\System.bcu", "M:System",
                           "..\\Copies\\SYSTEM"};
    copy("System", "");
    for (std::size_t i = 0; i < std::size(bases); ++i)
        copy(("based" + std::to_string(i)).c_str(), QByteArray("BaseIni=\"") + bases[i] + "\"\r\n");
    TCopyTable t = table();
    const int system = t.FindCopyInfo(S("System"));
    for (std::size_t i = 0; i < std::size(bases); ++i) {
        const int based = t.FindCopyInfo(S("based") + QString::number(i));
        ASSERT_GE(based, 0);
        EXPECT_EQ(t.Copies[static_cast<std::size_t>(based)].BaseCopyIndex, system) << bases[i];
    }
    // Refused because the five copies above are based on it; its descriptor must stay.
    EXPECT_EQ(t.DeleteCopy(S("System")), TCopyTable::TDeleteResult::BaseForOthers);
    EXPECT_TRUE(exists("Copies/System.bcu"));
}

TEST_F(CopiesTable, ADescriptorWhoseHostNameHoldsABackslashIsNoCopy) {
    // On this host "..\victim.bcu" is one file of the folder of copies; as a
    // DOS path it would be the file victim.bcu beside the folder.
    drive.write(S("victim.bcu"), "[Base]\r\nArchiveNameWindows=victim.7z\r\n");
    drive.write(S("victim.7z"), "7z");
    copy("plain", "");
    // The path is joined by hand from the host root, so that the backslash stays a character of
    // the file name.
    QFile hostile(drive.hostRoot() + S("/Copies/..\\victim.bcu"));
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    hostile.write("[Base]\r\n");
    // Closing flushes the buffered text, so the descriptor is complete before the table is built.
    hostile.close();

    TCopyTable t = table();
    // The one entry is "plain", which shows that the folder was read and only the odd name left
    // out.
    EXPECT_EQ(t.Copies.size(), 1u);
    EXPECT_EQ(t.DeleteCopy(S("..\\victim")), TCopyTable::TDeleteResult::NotFound);
    EXPECT_TRUE(exists("victim.bcu"));
    EXPECT_TRUE(exists("victim.7z"));
}

} // namespace
