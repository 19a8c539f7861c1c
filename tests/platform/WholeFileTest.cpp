// Whole-file writes that never report a failure as success, and 8-bit text
// that reads and writes back to the same bytes.

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/SmallDisk.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using testsupport::SmallDisk;
using testsupport::TempDrive;

namespace {

// Hidden entries are included so that a leftover temporary whose name starts with a dot is seen
// too. Sorting by name lets callers compare against a fixed list.
QStringList entriesOf(const QString& hostFolder) {
    return QDir(hostFolder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Lines that together need more room than `bytes`.
QStringList linesOfSize(qint64 bytes) {
    QStringList lines;
    for (qint64 size = 0; size <= bytes; size += 66)
        lines << QStringLiteral("File%1.dll=1,2,3,4,5,").arg(size, 10, 10, QLatin1Char('0')) +
                     QString(30, QLatin1Char('x'));
    return lines;
}

// Arms the next `count` whole-file writes to fail and disarms them at the end of the scope. The
// destructor also runs when an ASSERT leaves the test early, so an unused failure can't spill into
// a later test.
class ScopedWriteFailures {
public:
    explicit ScopedWriteFailures(int count) { host::testing::FailNextWholeFileWrites(count); }
    ~ScopedWriteFailures() { host::testing::FailNextWholeFileWrites(0); }
};

} // namespace

// A byte that is no part of valid UTF-8 becomes the code unit 0xDC00 plus the byte, so 0xFF
// decodes to U+DCFF and encodes back to 0xFF. Valid UTF-8 has no encoded surrogates, so these
// units can't be mistaken for decoded text.
TEST(HostText, InvalidBytesBecomeLoneSurrogatesAndComeBackAsTheyWere) {
    struct Case {
        QByteArray bytes;
        QString text;
        // True when at least one byte had to be escaped. A low surrogate inside a proper pair
        // doesn't count.
        bool undecoded;
    };
    // A broken sequence is escaped byte by byte, and decoding resumes right after it: in e2 82 78
    // the lead wants two continuation bytes and gets one, so the result is U+DCE2, U+DC82 and a
    // plain x.
    const Case cases[] = {
        {"plain", QStringLiteral("plain"), false},
        {"Wert \xc3\xbc", QStringLiteral("Wert \u00fc"), false},
        {"\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80"), false},
        // U+10080: a pair whose low half lies in the escape range is valid text.
        {"\xf0\x90\x82\x80", QString::fromUtf8("\xf0\x90\x82\x80"), false},
        {"copies\xff", QStringLiteral("copies") + QChar(0xDCFF), true},
        {"a\x80z", QStringLiteral("a") + QChar(0xDC80) + u'z', true},
        {"cut\xc3", QStringLiteral("cut") + QChar(0xDCC3), true},
        {"\xc0\xaf", QString(QChar(0xDCC0)) + QChar(0xDCAF), true},                     // overlong
        {"\xed\xa0\x80", QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80), true}, // surrogate
        {"\xf4\x90\x80\x80", QString(QChar(0xDCF4)) + QChar(0xDC90) + QChar(0xDC80) + QChar(0xDC80),
         true}, // > U+10FFFF
        {"\xe2\x82x", QString(QChar(0xDCE2)) + QChar(0xDC82) + u'x', true},
    };
    for (const Case& c : cases) {
        const QString decoded = host::DecodeText(c.bytes);
        EXPECT_EQ(decoded, c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(host::HasUndecodedBytes(decoded), c.undecoded) << c.bytes.toHex().constData();
        EXPECT_EQ(host::EncodeText(decoded), c.bytes) << c.bytes.toHex().constData();
    }
    // Every pair of bytes after a lead byte of each length comes back.
    for (const char lead : {'a', '\xe2', '\xf0', '\xff'}) {
        // The leads stand for a one-byte character, a three-byte and a four-byte sequence, and a
        // byte that UTF-8 never uses. ASSERT stops at the first mismatch instead of printing up to
        // 262144 of them.
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                QByteArray bytes;
                bytes += lead;
                bytes += static_cast<char>(a);
                bytes += static_cast<char>(b);
                ASSERT_EQ(host::EncodeText(host::DecodeText(bytes)), bytes)
                    << bytes.toHex().constData();
            }
        }
    }
}

TEST(HostText, NamesThatAreNoValidTextAreTheSameFilesAndFolders) {
    TempDrive drive;
    // The folder is made with mkdir on raw bytes, so its name on disk owes nothing to the
    // conversion under test.
    const QByteArray folderBytes = QFile::encodeName(drive.hostRoot()) + "/copies\xff\xfe";
    ASSERT_EQ(::mkdir(folderBytes.constData(), 0777), 0);

    std::vector<host::FindEntry> entries;
    ASSERT_TRUE(host::ListFolder(drive.dos(QStringLiteral("*.*")), entries));
    ASSERT_EQ(entries.size(), 1u);
    const QString name = entries[0].Name;
    EXPECT_TRUE(host::HasUndecodedBytes(name));

    // The listed name, the DOS path of the host folder and text read from a
    // file all lead to the folder on disk.
    const QString folder = drive.dos(name);
    EXPECT_TRUE(host::FolderExists(folder));
    EXPECT_EQ(host::DosPath(host::DecodeText(folderBytes)), folder);
    drive.write(QStringLiteral("where.txt"), "M:\\copies\xff\xfe\r\n");
    QStringList lines;
    ASSERT_TRUE(host::ReadTextLines(drive.dos(QStringLiteral("where.txt")), lines));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(host::FolderExists(lines[0]));

    // The line read from where.txt serves both as the folder to write into and as the content, so
    // one write checks the escapes in a path and in text.
    ASSERT_TRUE(host::WriteTextFile(lines[0] + QStringLiteral("\\copy.bcu"), lines));
    const std::unique_ptr<QFile> written =
        host::OpenForReading(lines[0] + QStringLiteral("\\copy.bcu"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->readAll(), QByteArray("M:\\copies\xff\xfe\r\n"));
    // Looking the file up by its raw bytes proves it landed in the original folder, not in a
    // second one with a converted name.
    const QByteArray onDisk = folderBytes + "/copy.bcu";
    struct stat st;
    EXPECT_EQ(::stat(onDisk.constData(), &st), 0);
    ASSERT_TRUE(host::ListFolder(drive.dos(QStringLiteral("*.*")), entries));
    EXPECT_EQ(entries.size(), 2u); // the folder and where.txt: nothing went elsewhere
    // A name the temporary folder's removal can take.
    ::rename(folderBytes.constData(),
             QFile::encodeName(drive.host(QStringLiteral("renamed"))).constData());
}

TEST(WholeFile, AFullDiskLeavesThePreviousFileAndNoTemporary) {
    SmallDisk disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no right to mount a small file system";
    TempDrive drive;
    const QString folder = drive.host(QStringLiteral("full"));
    // The link makes the small disk appear as a folder of the drive, so a DOS path reaches it. The
    // old file has to be written before fill() takes the remaining room.
    ASSERT_TRUE(QFile::link(disk.path(), folder));
    drive.write(QStringLiteral("full/vdl.ini"), "[Base]\r\nold=1\r\n");
    disk.fill();

    const QString file = drive.dos(QStringLiteral("full\\vdl.ini"));
    EXPECT_FALSE(host::WriteTextFile(file, linesOfSize(16 * 1024)));
    EXPECT_EQ(host::LastError(), ENOSPC);
    EXPECT_EQ(drive.read(QStringLiteral("full/vdl.ini")), QByteArray("[Base]\r\nold=1\r\n"));
    // An exact list: a temporary left by the failed write would show up as a third name.
    EXPECT_EQ(entriesOf(disk.path()), (QStringList{"filler", "vdl.ini"}));
}

TEST(WholeFile, AFailingWriteLeavesThePreviousFileAndTheNextWriteWorks) {
    TempDrive drive;
    drive.write(QStringLiteral("Profiles/daily.ini"), "[Base]\r\nBaseCopy=old\r\n");
    const QString file = drive.dos(QStringLiteral("Profiles\\daily.ini"));
    // This local doesn't get in the way of the calls below: a name in front of :: is looked up
    // among namespaces, types and templates only, so host::WriteTextFile still means the
    // namespace.
    const QString host = drive.host(QStringLiteral("Profiles/daily.ini"));
    // A plain create under the common umask 022 would give 0640's neighbour 0644, so finding 0640
    // later shows the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(host).constData(), 0640), 0);
    // The value is the three characters 0x2 without a terminating zero; it is read back below as
    // faHidden. The test needs a file system that takes user attributes and stops here otherwise.
    ASSERT_EQ(::setxattr(QFile::encodeName(host).constData(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    {
        // One failure is armed for one write, and the error is read inside the scope, before the
        // destructor calls into the host code again.
        const ScopedWriteFailures failures(1);
        EXPECT_FALSE(host::WriteTextFile(file, {QStringLiteral("[Base]")}));
        EXPECT_EQ(host::LastError(), ENOSPC);
    }
    EXPECT_EQ(drive.read(QStringLiteral("Profiles/daily.ini")),
              QByteArray("[Base]\r\nBaseCopy=old\r\n"));
    EXPECT_EQ(entriesOf(drive.host(QStringLiteral("Profiles"))), QStringList{"daily.ini"});

    // The file that replaces it keeps its permissions and DOS attributes.
    ASSERT_TRUE(host::WriteTextFile(file, {QStringLiteral("[Base]"), QStringLiteral("new=1")}));
    EXPECT_EQ(drive.read(QStringLiteral("Profiles/daily.ini")), QByteArray("[Base]\r\nnew=1\r\n"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(host).constData(), &st), 0);
    // The mask drops the file type bits, which st_mode carries next to the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(host::GetAttributes(file) & host::faHidden, host::faHidden);
    EXPECT_EQ(entriesOf(drive.host(QStringLiteral("Profiles"))), QStringList{"daily.ini"});
}

// A registry write goes through the same whole-file write, so the injected failure reaches it as
// well. The first write puts the old value in place, and its bytes are the baseline for the
// comparison.
TEST(WholeFile, TheRegistryRewriteKeepsTheFileWhenTheWriteFails) {
    TempDrive drive;
    const QString user = drive.prefix() + QStringLiteral("/user.reg");
    ASSERT_TRUE(host::RegWriteString(host::RegRoot::CurrentUser, QStringLiteral("Software\\Vardel"),
                                     QStringLiteral("A"), QStringLiteral("old")));
    QFile before(user);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray content = before.readAll();
    before.close();
    {
        const ScopedWriteFailures failures(1);
        EXPECT_FALSE(host::RegWriteString(host::RegRoot::CurrentUser,
                                          QStringLiteral("Software\\Vardel"), QStringLiteral("A"),
                                          QStringLiteral("new")));
    }
    QFile after(user);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), content);
    // Equal bytes on disk aren't enough: a reader must also get the old value, which would fail if
    // the rejected one were still held in memory.
    EXPECT_EQ(host::RegReadString(host::RegRoot::CurrentUser, QStringLiteral("Software\\Vardel"),
                                  QStringLiteral("A")),
              QStringLiteral("old"));
    // The filter matches part of a name, so a leftover such as user.reg.tmp would be caught while
    // unrelated entries of the prefix are ignored.
    EXPECT_EQ(entriesOf(drive.prefix()).filter(QStringLiteral("user.reg")),
              QStringList{"user.reg"});
}
