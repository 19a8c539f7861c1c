// Attributes and short names on an NTFS disk mounted through ntfs-3g: kept
// where Windows keeps them, so that the disk reads the same in Windows.

#include "platform/Files.h"
#include "support/NtfsImage.h"
#include "support/TempDrive.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/xattr.h>

using testsupport::NtfsImage;
using testsupport::TempDrive;

namespace {

// The stored value expected when a file is given no attributes; a read through host must then
// report 0, not this bit.
constexpr std::uint32_t kNormal = 0x80;

// The Windows attributes of a file of the mount, as ntfs-3g shows them.
std::int64_t ntfsAttrib(const QString& hostPath) {
    // The attribute holds four bytes, highest first, so 00 00 00 22 gives 0x22. A failed call or
    // any other length gives -1, which no 32-bit value can equal. The first byte is widened before
    // its shift so that a set top bit does not make the result negative.
    unsigned char be[4];
    if (::getxattr(QFile::encodeName(hostPath).constData(), "system.ntfs_attrib_be", be,
                   sizeof be) != 4)
        return -1;
    return std::int64_t(be[0]) << 24 | be[1] << 16 | be[2] << 8 | be[3];
}

// Writes the bits straight to the disk, past host::SetAttributes, so a test can check the reading
// side by itself. A failed ASSERT here records the failure and leaves only this helper; the
// calling test runs on.
void setNtfsAttrib(const QString& hostPath, std::uint32_t value) {
    const unsigned char be[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    ASSERT_EQ(::setxattr(QFile::encodeName(hostPath).constData(), "system.ntfs_attrib_be", be,
                         sizeof be, 0),
              0);
}

bool hasWineXattr(const QString& hostPath) {
    char buf[32];
    // An empty value has length 0 and still counts as present, hence >= 0.
    return ::getxattr(QFile::encodeName(hostPath).constData(), "user.DOSATTRIB", buf, sizeof buf) >=
           0;
}

} // namespace

class NtfsAttributes : public ::testing::Test {
protected:
    void SetUp() override {
        disk = std::make_unique<NtfsImage>(drive.host(QStringLiteral("ntfs")));
        // The skip returns from SetUp at once and the test body is not run, though TearDown still
        // is.
        if (!disk->mounted())
            GTEST_SKIP() << disk->skipReason().toStdString();
        // These come after the mount so that they land on the NTFS disk and not in the plain
        // folder beneath it.
        drive.write(QStringLiteral("ntfs/f.txt"), "data");
        drive.mkdir(QStringLiteral("ntfs/Folder"));
    }
    void TearDown() override { disk.reset(); }

    // Declared before disk, because the image is mounted on a folder of this drive and has to go
    // first; members are destroyed in reverse order.
    TempDrive drive;
    std::unique_ptr<NtfsImage> disk;
};

TEST_F(NtfsAttributes, SetAndReadWhereWindowsKeepsThem) {
    const QString dos = drive.dos(QStringLiteral("ntfs\\f.txt"));
    const QString hostPath = drive.host(QStringLiteral("ntfs/f.txt"));
    struct Case {
        std::uint32_t set;
        std::int64_t stored; // the number Windows reads
        // Differs from set in the last two cases, where bits are dropped or nothing was set.
        std::uint32_t read;
    } cases[] = {
        {host::faHidden | host::faArchive, 0x22, host::faHidden | host::faArchive},
        {host::faSysFile, 0x04, host::faSysFile},
        {host::faReadOnly | host::faHidden | host::faSysFile | host::faArchive, 0x27,
         host::faReadOnly | host::faHidden | host::faSysFile | host::faArchive},
        // Bits a restore does not give back are not written.
        {host::faArchive | host::faDirectory | 0x100, 0x20, host::faArchive},
        // A file with no attribute at all carries Windows' mark of a plain file.
        {0, kNormal, 0},
    };
    // The cases share one file, so each must also clear what the one before left: after 0x27, the
    // next has to store exactly 0x20.
    for (const Case& c : cases) {
        ASSERT_TRUE(host::SetAttributes(dos, c.set)) << c.set;
        EXPECT_EQ(ntfsAttrib(hostPath), c.stored) << c.set;
        EXPECT_EQ(host::GetAttributes(dos), c.read) << c.set;
        // Wine's own record is no part of an NTFS disk.
        EXPECT_FALSE(hasWineXattr(hostPath)) << c.set;
    }
}

TEST_F(NtfsAttributes, WhatWindowsSetIsReadInListingsAndSingleLookups) {
    const QString hostPath = drive.host(QStringLiteral("ntfs/f.txt"));
    setNtfsAttrib(hostPath, 0x27);
    // 0x16 is the directory bit 0x10 with system 0x04 and hidden 0x02.
    setNtfsAttrib(drive.host(QStringLiteral("ntfs/Folder")), 0x16);
    drive.write(QStringLiteral("ntfs/.profile"), "dot names are not hidden on NTFS");

    const std::uint32_t file =
        host::faReadOnly | host::faHidden | host::faSysFile | host::faArchive;
    const std::uint32_t folder = host::faHidden | host::faSysFile | host::faDirectory;
    EXPECT_EQ(host::GetAttributes(drive.dos(QStringLiteral("ntfs\\f.txt"))), file);
    EXPECT_EQ(host::GetAttributes(drive.dos(QStringLiteral("ntfs\\Folder"))), folder);
    std::vector<host::FindEntry> entries;
    // Folder has no dot in its name, yet *.* must list it too.
    ASSERT_TRUE(host::ListFolder(drive.dos(QStringLiteral("ntfs\\*.*")), entries));
    std::map<QString, std::uint32_t> listed;
    for (const host::FindEntry& e : entries)
        listed[e.Name] = e.Attr;
    // A name missing from the listing would read as 0 here and fail, since each expected value has
    // a bit set.
    EXPECT_EQ(listed[QStringLiteral("f.txt")], file);
    EXPECT_EQ(listed[QStringLiteral("Folder")], folder);
    EXPECT_EQ(listed[QStringLiteral(".profile")], host::faArchive);
}

TEST_F(NtfsAttributes, TreeFoldersAndCopiesKeepThemAcrossFileSystems) {
    // A hidden system file of the ordinary file system copied onto the disk,
    // and one of the disk copied back.
    drive.write(QStringLiteral("plain.ini"), "[.ShellClassInfo]");
    ASSERT_TRUE(host::SetAttributes(drive.dos(QStringLiteral("plain.ini")),
                                    host::faHidden | host::faSysFile));
    host::TreeFolder disk_;
    ASSERT_TRUE(disk_.open(drive.dos(QStringLiteral("ntfs")), QString(), false));
    ASSERT_TRUE(disk_.copyFileIn(drive.dos(QStringLiteral("plain.ini")), QStringLiteral("d.ini")));
    // 0x26 is hidden 0x02 and system 0x04 from the source, plus the archive bit 0x20, which the
    // copy carries although it was not among the bits set on plain.ini.
    EXPECT_EQ(ntfsAttrib(drive.host(QStringLiteral("ntfs/d.ini"))), 0x26);
    EXPECT_FALSE(hasWineXattr(drive.host(QStringLiteral("ntfs/d.ini"))));

    ASSERT_TRUE(disk_.setAttributes(QStringLiteral("f.txt"), host::faSysFile | host::faArchive));
    EXPECT_EQ(ntfsAttrib(drive.host(QStringLiteral("ntfs/f.txt"))), 0x24);
    host::TreeFolder root;
    ASSERT_TRUE(root.open(drive.dosRoot(), QString(), false));
    ASSERT_TRUE(root.copyFileIn(drive.dos(QStringLiteral("ntfs\\f.txt")), QStringLiteral("g.txt")));
    // g.txt lies outside the mount, where there is no NTFS attribute to look at, so the check goes
    // through host.
    EXPECT_EQ(host::GetAttributes(drive.dos(QStringLiteral("g.txt"))),
              host::faSysFile | host::faArchive);
}

TEST_F(NtfsAttributes, ShortNamesComeFromTheDiskWhereAFileHasOne) {
    drive.write(QStringLiteral("ntfs/Long File Name.text"), "x");
    drive.write(QStringLiteral("ntfs/Another Long Name.text"), "y");
    const QByteArray dosName = "LONGFI~1.TXT";
    // Only one of the two files gets a short name. The length passed leaves out the terminating
    // zero.
    ASSERT_EQ(
        ::setxattr(
            QFile::encodeName(drive.host(QStringLiteral("ntfs/Long File Name.text"))).constData(),
            "system.ntfs_dos_name", dosName.constData(), static_cast<size_t>(dosName.size()), 0),
        0);
    std::vector<host::FindEntry> entries;
    ASSERT_TRUE(host::ListFolder(drive.dos(QStringLiteral("ntfs\\*.text")), entries));
    std::map<QString, QString> shortNames;
    for (const host::FindEntry& e : entries)
        shortNames[e.Name] = e.ShortName;
    EXPECT_EQ(shortNames[QStringLiteral("Long File Name.text")], QStringLiteral("LONGFI~1.TXT"));
    // Without a short name on the disk, the entry repeats the long name; none is made up and the
    // field is not left empty.
    EXPECT_EQ(shortNames[QStringLiteral("Another Long Name.text")],
              QStringLiteral("Another Long Name.text"));
    // The single lookup takes the folder as a host path, unlike ListFolder, and must agree with
    // the listing.
    EXPECT_EQ(host::ShortNameOf(drive.host(QStringLiteral("ntfs")),
                                QStringLiteral("Long File Name.text")),
              QStringLiteral("LONGFI~1.TXT"));
}
