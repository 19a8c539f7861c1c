#include "engine/FileUtils.h"

#include "platform/Files.h"
#include "support/TempDrive.h"

#include <gtest/gtest.h>

using testsupport::TempDrive;

TEST(FileUtils, Slashes) {
    struct Case {
        const char* in;
        const char* added;
        const char* removed;
    } cases[] = {
        {"", "", ""},
        {"C:", "C:\\", "C:"},
        {"C:\\", "C:\\", "C:\\"},
        {"C:\\Windows", "C:\\Windows\\", "C:\\Windows"},
        {"C:\\Windows\\", "C:\\Windows\\", "C:\\Windows"},
        {"ab\\", "ab\\", "ab\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddSlash(QString::fromUtf8(c.in)), QString::fromUtf8(c.added)) << c.in;
        EXPECT_EQ(RemoveSlash(QString::fromUtf8(c.in)), QString::fromUtf8(c.removed)) << c.in;
    }
}

TEST(FileUtils, ForceFoldersCreatesTheWholePathOrStopsAtAFile) {
    TempDrive drive;
    EXPECT_TRUE(ForceFolders(drive.dos(QStringLiteral("Copies\\Deep\\Er\\"))));
    EXPECT_TRUE(host::FolderExists(drive.dos(QStringLiteral("copies\\deep\\er"))));
    EXPECT_TRUE(ForceFolders(drive.dos(QStringLiteral("copies\\DEEP")))); // exists already
    drive.write(QStringLiteral("file"), "x");
    EXPECT_FALSE(ForceFolders(drive.dos(QStringLiteral("file\\sub"))));
    EXPECT_FALSE(ForceFolders(QStringLiteral("Q:\\unmapped\\x")));
}

TEST(FileUtils, SizeAndWritability) {
    TempDrive drive;
    drive.write(QStringLiteral("five"), "12345");
    EXPECT_EQ(FileSizeOf(drive.dos(QStringLiteral("FIVE"))), 5);
    EXPECT_EQ(FileSizeOf(drive.dos(QStringLiteral("missing"))), 0);

    EXPECT_TRUE(CanWrite(drive.dos(QStringLiteral("missing"))));
    const QString five = drive.dos(QStringLiteral("five"));
    ASSERT_TRUE(host::SetAttributes(five, host::faReadOnly | host::faHidden));
    EXPECT_TRUE(CanWrite(five));
    // The attributes are put back after the test.
    EXPECT_EQ(host::GetAttributes(five), host::faReadOnly | host::faHidden | host::faArchive);
}
