/*
 * Tests the way between DOS paths and host paths, and the drive table read from the dosdevices
 * folder of a Wine prefix. The first three tests use the free functions, with a TempDrive standing
 * behind M:. The last two build prefixes of symbolic links in a temporary folder and load DriveMap
 * objects from them; after a load, reload tells whether the links have changed since.
 */
#include "platform/Drives.h"

#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::TempDrive;

// The folder holds both "System" and "system.ini", so a component must match whole. In
// "M:\Windows\.\System\..\system.ini" the "." is dropped and ".." takes System back, which leaves
// Windows/system.ini.
TEST(Drives, ResolvesEachComponentExactlyThenWithoutCase) {
    TempDrive drive;
    drive.write(QStringLiteral("Windows/System/Kernel.DLL"), "x");
    drive.write(QStringLiteral("Windows/system.ini"), "x");

    struct Case {
        const char* dos;
        const char* host; // relative to the drive root
    } cases[] = {
        {"M:\\Windows\\System\\Kernel.DLL", "Windows/System/Kernel.DLL"},
        {"m:\\WINDOWS\\system\\kernel.dll", "Windows/System/Kernel.DLL"},
        {"M:/windows/SYSTEM.INI", "Windows/system.ini"},
        {"M:\\Windows\\.\\System\\..\\system.ini", "Windows/system.ini"},
        // Components that do not exist are kept as written.
        {"M:\\windows\\New Folder\\Readme.TXT", "Windows/New Folder/Readme.TXT"},
        // Only the last component in another case, or missing, or below a file.
        {"M:\\Windows\\System\\KERNEL.dll", "Windows/System/Kernel.DLL"},
        {"M:\\Windows\\System\\New.dll", "Windows/System/New.dll"},
        {"M:\\Windows\\system.ini\\Inside", "Windows/system.ini/Inside"},
        {"M:\\", ""},
        {"M:", ""},
    };
    for (const Case& c : cases) {
        // A path to something missing still has a host path; an empty result is kept for paths
        // that are refused.
        const auto host = host::HostPath(QString::fromUtf8(c.dos));
        ASSERT_TRUE(host.has_value()) << c.dos;
        EXPECT_EQ(*host, drive.host(QString::fromUtf8(c.host))) << c.dos;
    }
}

// Refused are paths that climb above the root, such as "M:\a\..\..\x" with one step down and two
// up, letters with no drive, and paths that name no drive.
TEST(Drives, RefusesPathsThatLeaveTheirDrive) {
    TempDrive drive;
    drive.mkdir(QStringLiteral("a/b"));
    const char* refused[] = {
        "M:\\..\\etc\\passwd",
        "M:\\a\\..\\..\\x",
        "M:/a/b/../../../x",
        "Q:\\unmapped\\x",
        "relative\\path",
        "\\rooted\\path",
        "",
    };
    for (const char* dos : refused)
        EXPECT_FALSE(host::HostPath(QString::fromUtf8(dos)).has_value()) << dos;
    // Climbing back down inside the drive is fine.
    EXPECT_EQ(host::HostPath(QStringLiteral("M:\\a\\b\\..\\..\\a")),
              drive.host(QStringLiteral("a")));
}

// A folder on M: also lies below "/", the root of Z:, so both could name it; the longer root, M:,
// has to win. Only what no other drive covers comes out as Z:.
TEST(Drives, HostToDosPrefersTheLongestMappedFolderAndZLast) {
    TempDrive drive;
    drive.mkdir(QStringLiteral("Program Files/App"));
    EXPECT_EQ(host::DosPath(drive.host(QStringLiteral("Program Files/App"))),
              QStringLiteral("M:\\Program Files\\App"));
    EXPECT_EQ(host::DosPath(drive.hostRoot()), QStringLiteral("M:\\"));
    EXPECT_EQ(host::DosPath(QStringLiteral("/usr/bin")), QStringLiteral("Z:\\usr\\bin"));
    EXPECT_EQ(host::DosPath(QStringLiteral("/")), QStringLiteral("Z:\\"));
    EXPECT_EQ(host::UserPathToDos(drive.host(QStringLiteral("Program Files"))),
              QStringLiteral("M:\\Program Files"));
    // A path that is in DOS form already comes back as it was typed.
    EXPECT_EQ(host::UserPathToDos(QStringLiteral("C:\\Typed")), QStringLiteral("C:\\Typed"));
}

TEST(Drives, ReadsTheDriveLinksOfAPrefix) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("prefix/dosdevices"));
    QDir(dir.path()).mkpath(QStringLiteral("prefix/drive_c/windows"));
    const QString devices = dir.path() + QStringLiteral("/prefix/dosdevices/");
    // The target is relative to the dosdevices folder that holds the link, as the kernel resolves
    // it.
    ASSERT_EQ(
        ::symlink("../drive_c", QFile::encodeName(devices + QStringLiteral("c:")).constData()), 0);
    // Entries that are not drives, or lead nowhere, are ignored.
    ASSERT_EQ(
        ::symlink("/dev/null", QFile::encodeName(devices + QStringLiteral("com1")).constData()), 0);
    ASSERT_EQ(
        ::symlink("/nonexistent", QFile::encodeName(devices + QStringLiteral("d:")).constData()),
        0);

    host::DriveMap map;
    map.load(dir.path() + QStringLiteral("/prefix"));
    EXPECT_TRUE(map.hasPrefix());
    // The root is given with links resolved, so the expected path starts from the canonical form
    // of the temporary folder, which may itself lie behind a link.
    EXPECT_EQ(map.driveRoot(QLatin1Char('c')),
              QDir(dir.path()).canonicalPath() + QStringLiteral("/prefix/drive_c"));
    EXPECT_TRUE(map.driveRoot(QLatin1Char('D')).isEmpty());
    // A prefix without z: still has Z: as the host's root.
    EXPECT_EQ(map.driveRoot(QLatin1Char('Z')), QStringLiteral("/"));
    EXPECT_EQ(map.toHost(QStringLiteral("c:\\WINDOWS")),
              QDir(dir.path()).canonicalPath() + QStringLiteral("/prefix/drive_c/windows"));

    // Without a prefix the map is still usable: Z: alone leads to the host's root.
    host::DriveMap none;
    none.load(QString());
    EXPECT_FALSE(none.hasPrefix());
    EXPECT_TRUE(none.driveRoot(QLatin1Char('C')).isEmpty());
    EXPECT_EQ(none.toHost(QStringLiteral("Z:\\tmp")), QStringLiteral("/tmp"));
}

TEST(Drives, ReloadFollowsDrivesAddedRemovedAndPointedElsewhere) {
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    for (const char* folder : {"prefix/dosdevices", "prefix/drive_c", "disk1", "disk2"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    const QString devices = root + QStringLiteral("/prefix/dosdevices/");
    // Gives the result of symlink, 0 on success. It does not replace an existing link, so a letter
    // has to be unlinked before it is pointed elsewhere.
    const auto link = [&](const QString& target, const char* name) {
        return ::symlink(QFile::encodeName(target).constData(),
                         QFile::encodeName(devices + QString::fromLatin1(name)).constData());
    };
    ASSERT_EQ(link(QStringLiteral("../drive_c"), "c:"), 0);

    host::DriveMap map;
    map.load(root + QStringLiteral("/prefix"));
    EXPECT_EQ(map.devicesFolder(), root + QStringLiteral("/prefix/dosdevices"));
    // reload answers true for a changed set of drives, not for having read the folder.
    EXPECT_FALSE(map.reload()) << "nothing changed";

    ASSERT_EQ(link(root + QStringLiteral("/disk1"), "e:"), 0);
    EXPECT_TRUE(map.reload());
    EXPECT_EQ(map.driveRoot(QLatin1Char('E')), root + QStringLiteral("/disk1"));
    EXPECT_EQ(map.toDos(root + QStringLiteral("/disk1/x")), QStringLiteral("E:\\x"));

    // Both steps happen before one reload: the letters are the same as before and just the target
    // differs, so comparing the names of the links would not be enough.
    ASSERT_EQ(::unlink(QFile::encodeName(devices + QStringLiteral("e:")).constData()), 0);
    ASSERT_EQ(link(root + QStringLiteral("/disk2"), "e:"), 0);
    EXPECT_TRUE(map.reload());
    EXPECT_EQ(map.driveRoot(QLatin1Char('E')), root + QStringLiteral("/disk2"));

    ASSERT_EQ(::unlink(QFile::encodeName(devices + QStringLiteral("e:")).constData()), 0);
    EXPECT_TRUE(map.reload());
    EXPECT_TRUE(map.driveRoot(QLatin1Char('E')).isEmpty());
    EXPECT_EQ(map.driveRoot(QLatin1Char('C')), root + QStringLiteral("/prefix/drive_c"));

    host::DriveMap none;
    none.load(QString());
    EXPECT_FALSE(none.reload());
    EXPECT_TRUE(none.devicesFolder().isEmpty());
}
