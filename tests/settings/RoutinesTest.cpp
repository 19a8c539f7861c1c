/*
 * Tests the folder checks, size formatting, copy naming and typed-path mapping of the settings
 * code. TempDrive gives a test a DOS drive M: backed by a host folder: the test passes a DOS path
 * to the function, then looks at the same place through its host path to see what was created or
 * left behind. Tests that touch folders build a drive of their own, so none depends on what
 * another wrote. Messages are compared as text, so a change of wording has to be made here too.
 */
#include "settings/Routines.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::TempDrive;

// The table also fixes which check wins when two apply: M:/copies has no backslash after its
// colon, yet it is reported for the slash and not as an incomplete path. M:\missing passes the
// checks of form and fails only because nothing is there.
TEST(CheckFolder, RefusesMalformedPathsWithTheirMessages) {
    TempDrive drive;
    const struct {
        const char* path;
        const char* message; // nullptr: valid
    } cases[] = {
        {"M:\\a<b", "The name of a folder contains the prohibited characters."},
        {"M:\\a|b", "The name of a folder contains the prohibited characters."},
        {"M:/copies", "The name of a folder contains the prohibited characters."},
        {"M:\\\"q\"", "The name of a folder contains the prohibited characters."},
        {"\\\\server\\share",
         "Cannot backup on the disk in the network.\n\rSet it obviously (through \"Network "
         "Neighborhood\")."},
        {"M:\\a\\.\\b", "You must set full path in folder name."},
        {"M:\\a\\..\\b", "You must set full path in folder name."},
        {"M:", "You must set full path in folder name."},
        {"copies", "You must set full path in folder name."},
        {"1:\\x", "You must set full path in folder name."},
        {"M:\\missing", "Folder does not exist."},
        {"M:\\", nullptr},
        // Characters outside 32..127 are not tested.
        {"M:\\caf\xc3\xa9\x01", "Folder does not exist."},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        QString message;
        // With false the folder is only looked for, so a missing one is an error and is not
        // created.
        const bool valid = CheckFolder(path, false, &message);
        if (!c.message) {
            EXPECT_TRUE(valid) << c.path;
            continue;
        }
        EXPECT_FALSE(valid) << c.path;
        // The message is the text, a line break in the order \n\r, and the path exactly as it was
        // passed in.
        EXPECT_EQ(message, QString::fromUtf8(c.message) + QStringLiteral("\n\r") + path) << c.path;
    }
    // Checking without writing creates nothing.
    EXPECT_FALSE(QFileInfo::exists(drive.host(QStringLiteral("missing"))));
}

TEST(CheckFolder, ForWritingCreatesTheWholeMissingChain) {
    TempDrive drive;
    const QString path = drive.dos(QStringLiteral("copies\\new\\deeper"));
    EXPECT_TRUE(CheckFolder(path, true));
    // Looked up by host path, which shows that all three levels were made on disk. The next call
    // finds them there already, and the added backslash must not matter.
    EXPECT_TRUE(QFileInfo(drive.host(QStringLiteral("copies/new/deeper"))).isDir());
    EXPECT_TRUE(CheckFolder(path + u'\\', true));

    // A file in the way cannot become a folder.
    drive.write(QStringLiteral("plain"), "x");
    QString message;
    EXPECT_FALSE(CheckFolder(drive.dos(QStringLiteral("plain\\sub")), true, &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Incorrect name of folder.\n\r")));

    // A drive that is not mapped cannot be written.
    EXPECT_FALSE(CheckFolder(QStringLiteral("Q:\\copies"), true, &message));
    // The variable still held the text of the previous failure, so this match also shows that a
    // failing call replaces the old message.
    EXPECT_EQ(message, QStringLiteral("No access to disk.\n\rQ:\\copies"));
}

// The path climbs from home\me\copies\new to home\me, the nearest folder that exists, and the
// write is tried there. The answer must not cost the user a new folder or a stray file.
TEST(CanWriteToDrive, ProbesTheNearestExistingFolderAndLeavesNothing) {
    TempDrive drive;
    drive.mkdir(QStringLiteral("home/me"));
    EXPECT_TRUE(CanWriteToDrive(drive.dos(QStringLiteral("home\\me\\copies\\new"))));
    EXPECT_FALSE(QFileInfo::exists(drive.host(QStringLiteral("home/me/copies"))));
    EXPECT_TRUE(QDir(drive.host(QStringLiteral("home/me"))).isEmpty());
    // Only files are listed here, because the folder home rightly stands in the root.
    EXPECT_TRUE(QDir(drive.hostRoot()).entryList(QDir::Files).isEmpty());

    // A file of the probe's name that is already there stays as it was.
    drive.write(QStringLiteral("home/me/sfmzaiop.2hr"), "keep");
    EXPECT_TRUE(CanWriteToDrive(drive.dos(QStringLiteral("home\\me"))));
    EXPECT_EQ(drive.read(QStringLiteral("home/me/sfmzaiop.2hr")), QByteArray("keep"));
}

TEST(CanWriteToDrive, AFolderBelowAnUnwritableRootCanBeWritten) {
    // Root is not held back by permission bits, so the refusal expected below would not come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes every folder";
    TempDrive drive;
    drive.mkdir(QStringLiteral("mine"));
    // Read and execute without write: folders below the root can still be reached, but nothing can
    // be added to the root itself. For mine\copies the nearest existing folder is mine, which
    // stays writable; for other it is the root.
    QFile::setPermissions(drive.hostRoot(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(CanWriteToDrive(drive.dos(QStringLiteral("mine\\copies"))));
    EXPECT_FALSE(CanWriteToDrive(drive.dos(QStringLiteral("other"))));
    // Write permission has to come back, or the entries of the root could not be deleted. The
    // checks above are EXPECTs, which carry on after a failure, so this line is still reached.
    QFile::setPermissions(drive.hostRoot(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(FormatMegabytes, TwoDecimalsWithTheLocaleSeparator) {
    const QLocale c(QLocale::C);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatMegabytes(0, c), QStringLiteral("0 Mb"));
    EXPECT_EQ(FormatMegabytes(0, german), QStringLiteral("0 Mb"));
    // 54651290 / 1048576 = 52.1195, rounded to 52.12.
    EXPECT_EQ(FormatMegabytes(54651290, c), QStringLiteral("52.12 Mb"));
    EXPECT_EQ(FormatMegabytes(54651290, german), QStringLiteral("52,12 Mb"));
    EXPECT_EQ(FormatMegabytes(1, c), QStringLiteral("< 0.01 Mb"));
    // The limit lies at half of 0.01: 5242 bytes are 0.004999 Mb and would round to 0.00, so they
    // are shown as less than 0.01, while 5243 bytes are 0.0050001 Mb and round up.
    EXPECT_EQ(FormatMegabytes(5242, german), QStringLiteral("< 0,01 Mb"));
    EXPECT_EQ(FormatMegabytes(5243, c), QStringLiteral("0.01 Mb"));
    // No group separator, also for the largest count.
    EXPECT_EQ(FormatMegabytes(2147483647, german), QStringLiteral("2048,00 Mb"));
    EXPECT_EQ(FormatMegabytes(-1048576, c), QStringLiteral("-1.00 Mb"));
    // Sizes beyond 32 bits.
    EXPECT_EQ(FormatMegabytes((std::int64_t{1} << 32) + 1000, c), QStringLiteral("4096.00 Mb"));
    EXPECT_EQ(FormatMegabytes(std::int64_t{1} << 40, german), QStringLiteral("1048576,00 Mb"));
}

TEST(CopyName, DateAndCounterFollowTheCopiesOfTheDay) {
    TempDrive drive;
    const QDate day(2001, 3, 2);
    const QString folder = drive.dos(QStringLiteral("copies"));
    drive.mkdir(QStringLiteral("copies"));

    QString name = QStringLiteral("Win");
    AddDateToCopyName(name, folder, day);
    EXPECT_EQ(name, QStringLiteral("Win20010302"));
    // Without a name of its own the copy is called by the date alone.
    name.clear();
    AddDateToCopyName(name, folder, day);
    EXPECT_EQ(name, QStringLiteral("20010302"));

    // A file with the plain dated name makes that name taken, and the counter starts at 01.
    drive.write(QStringLiteral("copies/Win20010302.bcu"), "");
    name = QStringLiteral("Win");
    AddDateToCopyName(name, folder, day);
    EXPECT_EQ(name, QStringLiteral("Win2001030201"));

    // The counter grows past two digits; a folder given with its backslash
    // works the same.
    for (int i = 1; i <= 99; ++i)
        drive.write(QStringLiteral("copies/Win20010302%1.bcu").arg(i, 2, 10, QLatin1Char('0')), "");
    // The plain name and 01 to 99 are all taken now, so the next is 100: two digits are the least
    // width, not a limit.
    name = QStringLiteral("Win");
    AddDateToCopyName(name, folder + u'\\', day);
    EXPECT_EQ(name, QStringLiteral("Win20010302100"));
}

TEST(CopyName, ProhibitedCharacters) {
    // A pasted line break would write keys of its own into a descriptor.
    for (const char* bad : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a<b", "a>b", "a|b", "a\"b",
                            "a\r\nUseCab=1", "a\tb", "a\x01"})
        EXPECT_FALSE(IsValidCopyName(QString::fromUtf8(bad))) << bad;
    // The bytes c3 a9 are one UTF-8 letter, so characters outside ASCII are accepted along with
    // this punctuation.
    for (const char* good : {"Win98", "copy 1;2,3=4", "caf\xc3\xa9", ""})
        EXPECT_TRUE(IsValidCopyName(QString::fromUtf8(good))) << good;
}

// The first folder lies below both M: and the host's root on Z:, and M: must be chosen. The others
// are kept as typed or mapped through Z:, none with a message.
TEST(TypedFolder, AHostPathBecomesTheDrivePathItMapsTo) {
    TempDrive drive;
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {drive.host(QStringLiteral("copies")), QStringLiteral("M:\\copies")},
        {QStringLiteral("/srv/vardel copies"), QStringLiteral("Z:\\srv\\vardel copies")},
        {QStringLiteral("M:\\copies"), QStringLiteral("M:\\copies")},
        {QStringLiteral("copies"), QStringLiteral("copies")}, // CheckFolder refuses it
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        QString message;
        EXPECT_EQ(TypedFolder(c.typed, &message), c.kept) << c.typed.toStdString();
        EXPECT_TRUE(message.isEmpty()) << c.typed.toStdString();
    }
}

TEST(TypedFolder, AHostPathThatNoDriveReachesIsNamedWithWhatToDo) {
    TempDrive drive;
    // Z: of this prefix is the drive's folder, not the host's root.
    const QString z = drive.prefix() + QStringLiteral("/dosdevices/z:");
    // symlink fails on a name that exists, so the old link has to go first.
    ASSERT_EQ(::unlink(z.toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(drive.hostRoot().toLocal8Bit().constData(), z.toLocal8Bit().constData()),
              0);
    // The links changed after the drive was set up, so the map is loaded again before the lookup.
    host::DriveMap::current().load(drive.prefix());
    QString message;
    EXPECT_TRUE(TypedFolder(QStringLiteral("/srv/copies"), &message).isEmpty());
    EXPECT_EQ(message, QStringLiteral("No drive of the served system reaches the folder "
                                      "/srv/copies.\n\rGive it a drive letter (a link in the "
                                      "prefix's dosdevices folder), or choose a folder on one of "
                                      "its drives."));
}
