/*
 * Checks the helpers for paths, folders, names and checksums. Where files are needed, a test makes
 * its own temporary drive, which turns a relative path into a DOS path for the helpers or a host
 * path for direct system calls, so no state is shared between tests. The slash and name rules need
 * no disk and run from tables. The checksum test takes its expected value from zlib over the same
 * bytes.
 */
#include "engine/FileUtils.h"

#include "engine/Crc.h"
#include "engine/UBackup.h"
#include "platform/Files.h"
#include "support/TempDrive.h"

#include <QFile>
#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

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
    // A file in the place of a parent folder gives false, and so does a drive letter with no
    // mapping.
    EXPECT_FALSE(ForceFolders(drive.dos(QStringLiteral("file\\sub"))));
    EXPECT_FALSE(ForceFolders(QStringLiteral("Q:\\unmapped\\x")));
}

TEST(FileUtils, SizeAndWritability) {
    TempDrive drive;
    drive.write(QStringLiteral("five"), "12345");
    EXPECT_EQ(FileSizeOf(drive.dos(QStringLiteral("FIVE"))), 5);
    // Zero stands for a missing file as well as for an empty one, so the size alone cannot tell
    // them apart.
    EXPECT_EQ(FileSizeOf(drive.dos(QStringLiteral("missing"))), 0);

    EXPECT_TRUE(CanWrite(drive.dos(QStringLiteral("missing"))));
    const QString five = drive.dos(QStringLiteral("five"));
    // The archive bit is not set here, yet it is read back below with the other two. CanWrite must
    // answer true despite read-only.
    ASSERT_TRUE(host::SetAttributes(five, host::faReadOnly | host::faHidden));
    EXPECT_TRUE(CanWrite(five));
    // The attributes are put back after the test.
    EXPECT_EQ(host::GetAttributes(five), host::faReadOnly | host::faHidden | host::faArchive);
}

TEST(FileUtils, OneRuleForTheNamesACopyCanCarry) {
    const QChar lowAlone(char16_t(0xDCFF)); // the byte FF that was not valid UTF-8
    const QChar highAlone(char16_t(0xD83D));
    // These bytes are U+1F600, stored as the units D83D DE00. Its first unit equals highAlone, so
    // only the missing partner makes that one a fault.
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80"); // beyond the basic plane
    // Ends are judged on folder and name joined: a leading blank is a fault in the root but not
    // behind Sub, a trailing one for a file but not for a folder. Quotes are a fault when they
    // open and close the whole path. Of two faults, Character is reported before Encoding.
    struct Case {
        QString folder;
        QString name;
        bool isFolder;
        TNameFault fault;
    } cases[] = {
        {{}, QStringLiteral("plain.txt"), false, TNameFault::None},
        {{}, QStringLiteral("semi;colon [x] \"q\".txt"), false, TNameFault::None},
        {{}, QStringLiteral("smile") + pair, false, TNameFault::None},
        {{}, QString(), false, TNameFault::Reserved},
        {{}, QStringLiteral(".."), true, TNameFault::Reserved},
        {{}, QStringLiteral("co:lon"), false, TNameFault::Character},
        {{}, QStringLiteral("back\\slash"), false, TNameFault::Character},
        {{}, QStringLiteral("line\nbreak"), false, TNameFault::Character},
        {{}, QStringLiteral("bad") + lowAlone, false, TNameFault::Encoding},
        {{}, QStringLiteral("bad") + highAlone + QStringLiteral("x"), false, TNameFault::Encoding},
        {{},
         QStringLiteral("bad") + QChar(QChar::ReplacementCharacter),
         true,
         TNameFault::Encoding},
        {{}, lowAlone + QStringLiteral(":"), false, TNameFault::Character},
        // The ends of the list file's line.
        {{}, QStringLiteral(" lead"), false, TNameFault::Ends},
        {{}, QStringLiteral(" lead"), true, TNameFault::Ends},
        {QStringLiteral("Sub"), QStringLiteral(" lead"), false, TNameFault::None},
        {QStringLiteral("Sub"), QStringLiteral("trail "), false, TNameFault::Ends},
        {QStringLiteral("Sub"), QStringLiteral("trail "), true, TNameFault::None},
        {{}, QStringLiteral("\"quoted\""), false, TNameFault::Ends},
        {{}, QStringLiteral("\"quoted\""), true, TNameFault::None},
        {QStringLiteral("\"Sub"), QStringLiteral("x\""), false, TNameFault::Ends},
        {QStringLiteral("Sub"), QStringLiteral("\"q\""), false, TNameFault::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PrintableName(c.folder + QLatin1Char('|') + c.name).toStdString());
        EXPECT_EQ(EntryFault(c.folder, c.name, c.isFolder), c.fault);
    }
    // The descriptor reader's checks are the same rule.
    EXPECT_FALSE(IsSafeFileName(QStringLiteral("bad") + lowAlone));
    EXPECT_TRUE(IsSafeRelativeFolder(QStringLiteral("A\\ B \\C")));
    EXPECT_FALSE(IsSafeRelativeFolder(QStringLiteral(" A\\B")));
    EXPECT_FALSE(IsSafeRelativeFolder(QStringLiteral("A\\bad") + lowAlone));
    EXPECT_FALSE(IsSafeRelativeFolder(QStringLiteral("\\A")));
    EXPECT_FALSE(IsSafeRelativeFolder(QStringLiteral("A\\..\\B")));

    // PATH_MAX counts the closing null and NAME_MAX does not, hence the limit of PATH_MAX - 1
    // beside the full NAME_MAX.
    EXPECT_EQ(HostLengthFault(PATH_MAX - 1, NAME_MAX), TNameFault::None);
    EXPECT_EQ(HostLengthFault(PATH_MAX, 10), TNameFault::Length);
    EXPECT_EQ(HostLengthFault(100, NAME_MAX + 1), TNameFault::Length);

    // DCFF prints as the byte FF it carries; the other lone surrogate keeps all four digits.
    EXPECT_EQ(PrintableName(QStringLiteral("a\nb\tc") + lowAlone + highAlone + pair),
              QStringLiteral("a<0A>b<09>c<FF><D83D>") + pair);
}

TEST(FileUtils, TheCRC32OfAFileIsThatOfItsWholeContentAtEverySize) {
    // Around the reading buffer's size (1 MiB), where the reading loop
    // changes its course.
    TempDrive drive;
    // One byte more than 1 << 20 forces a second read for that byte alone; 3 MiB + 17 gives full
    // reads and a short one.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(4095), qsizetype(1) << 20,
                                 (qsizetype(1) << 20) + 1, (qsizetype(3) << 20) + 17}) {
        SCOPED_TRACE(size);
        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 7919) >> 3);
        drive.write(QStringLiteral("f.bin"), data);
        const auto expected = static_cast<std::uint32_t>(
            ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()),
                    static_cast<uInt>(data.size())));
        EXPECT_EQ(FileCRC32(drive.dos(QStringLiteral("f.bin"))), expected);
        std::int64_t pieces = 0;
        const int fd = ::open(QFile::encodeName(drive.host(QStringLiteral("f.bin"))).constData(),
                              O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The byte counts handed to the callback must add up to the file's size, which is 0 for
        // the empty file.
        EXPECT_EQ(FileCRC32OfOpenFile(fd,
                                      [&](std::int64_t n) {
                                          pieces += n;
                                          return true;
                                      }),
                  expected);
        ::close(fd);
        EXPECT_EQ(pieces, size);
    }
}
