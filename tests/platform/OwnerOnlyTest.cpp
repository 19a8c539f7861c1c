// What a run writes for itself alone (copies, lists, staging folders) is
// never open to other users, whatever the file mode mask, and a link put in
// its place by someone else is never followed.

#include "platform/ArchiverList.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/TempDrive.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks that files and folders written for the owner alone get modes 0600 and 0700 under several
// file mode masks, and that links are refused instead of followed. Each test works on its own
// temporary drive: paths go to the host functions in DOS form, and the results are checked through
// the matching host path with lstat. The mask belongs to the whole process, so the tests change it
// only through an object that puts the old one back.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The permission bits of a path, not through a link; -1 when it is missing.
int modeOf(const QString& hostPath) {
    // lstat describes a link itself and not its target, so a link left in place cannot pass for
    // the file it points to.
    struct stat st;
    if (::lstat(QFile::encodeName(hostPath).constData(), &st) != 0)
        return -1;
    // Masking with 07777 drops the file type bits: a regular file's 0100600 becomes 0600.
    return static_cast<int>(st.st_mode & 07777);
}

// Sets a file mode mask for the life of the object.
class Mask {
public:
    // umask sets the new mask and returns the old one in a single call, so the old mask is
    // captured here. Nested objects must end in reverse order, or the wrong mask comes back.
    explicit Mask(mode_t mask) : previous_(::umask(mask)) {}
    ~Mask() { ::umask(previous_); }
    // A copy would restore the mask a second time, possibly after someone else has changed it.
    Mask(const Mask&) = delete;
    Mask& operator=(const Mask&) = delete;

private:
    mode_t previous_;
};

} // namespace

TEST(OwnerOnly, FilesAndFoldersOfARunAreTheOwnersWhateverTheMask) {
    // With mask 0 nothing is taken away, so only an explicit mode can give 0600; 077 shows that a
    // strict mask does no harm.
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // Declared before the drive, so the drive is cleaned up first and the mask is restored
        // last.
        const Mask set(mask);
        testsupport::TempDrive drive;
        // This file exists and is readable for all beforehand: overwriting must tighten the old
        // mode too, not only choose one for new files.
        drive.write(S("old.bcu"), "old");
        ::chmod(QFile::encodeName(drive.host(S("old.bcu"))).constData(), 0644);

        ASSERT_TRUE(host::WriteWholeFile(drive.dos(S("new.bcu")), "new", true));
        ASSERT_TRUE(host::WriteTextFile(drive.dos(S("old.bcu")), {S("replaced")}, true));
        ASSERT_TRUE(host::WriteArchiverList(drive.dos(S("W.lst")), {S("a.txt")}));
        ASSERT_TRUE(host::CreateExclusiveFile(drive.dos(S("P.lst"))));
        ASSERT_TRUE(host::CreateFolder(drive.dos(S("Copies")), true));
        const QString run = host::MakePrivateFolder(drive.dosRoot(), S("vdl-run-"));
        ASSERT_FALSE(run.isEmpty());
        EXPECT_TRUE(run.startsWith(drive.dos(S("vdl-run-")))) << run.toStdString();
        // A second call with the same prefix must give a different folder, so two runs cannot
        // share one.
        EXPECT_NE(host::MakePrivateFolder(drive.dosRoot(), S("vdl-run-")), run);

        EXPECT_EQ(modeOf(drive.host(S("new.bcu"))), 0600);
        EXPECT_EQ(modeOf(drive.host(S("old.bcu"))), 0600);
        // The text writer ends the line with CR LF, as the exact bytes show.
        EXPECT_EQ(drive.read(S("old.bcu")), QByteArray("replaced\r\n"));
        EXPECT_EQ(modeOf(drive.host(S("W.lst"))), 0600);
        EXPECT_EQ(modeOf(drive.host(S("P.lst"))), 0600);
        EXPECT_EQ(modeOf(drive.host(S("Copies"))), 0700);
        EXPECT_EQ(modeOf(*host::HostPath(run)), 0700);

        // A file someone made readable for all is taken back.
        drive.write(S("archive.7z"), "packed");
        ::chmod(QFile::encodeName(drive.host(S("archive.7z"))).constData(), 0664);
        EXPECT_TRUE(host::MakeOwnerOnly(drive.dos(S("archive.7z"))));
        EXPECT_EQ(modeOf(drive.host(S("archive.7z"))), 0600);

        // Without being asked, a written file follows the mask as before.
        ASSERT_TRUE(host::WriteWholeFile(drive.dos(S("plain.ini")), "plain"));
        // A plain file starts from 0666 less the mask: 022 gives 0644, 0 gives 0666 and 077 gives
        // 0600.
        EXPECT_EQ(modeOf(drive.host(S("plain.ini"))), 0666 & ~static_cast<int>(mask));
    }
}

TEST(OwnerOnly, ALinkInThePlaceOfAListOrArchiveIsNotFollowed) {
    testsupport::TempDrive drive;
    drive.write(S("victim.txt"), "mine");
    ::chmod(QFile::encodeName(drive.host(S("victim.txt"))).constData(), 0644);
    // Each name gets two links: one to the existing victim and one whose target does not exist.
    // The second kind matters because opening such a link for creation would make the target.
    for (const char* name : {"W.lst", "P.lst", "archive.7z"}) {
        ASSERT_EQ(::symlink(QFile::encodeName(drive.host(S("victim.txt"))).constData(),
                            QFile::encodeName(drive.host(S(name))).constData()),
                  0);
        ASSERT_EQ(::symlink(QFile::encodeName(drive.host(S("target-") + S(name))).constData(),
                            QFile::encodeName(drive.host(S("dangling-") + S(name))).constData()),
                  0);
    }
    EXPECT_FALSE(host::WriteArchiverList(drive.dos(S("W.lst")), {S("secret.txt")}));
    EXPECT_FALSE(host::CreateExclusiveFile(drive.dos(S("P.lst"))));
    EXPECT_FALSE(host::MakeOwnerOnly(drive.dos(S("archive.7z"))));
    EXPECT_FALSE(host::WriteArchiverList(drive.dos(S("dangling-W.lst")), {S("secret.txt")}));
    EXPECT_FALSE(host::CreateExclusiveFile(drive.dos(S("dangling-P.lst"))));
    EXPECT_EQ(drive.read(S("victim.txt")), QByteArray("mine"));
    EXPECT_EQ(modeOf(drive.host(S("victim.txt"))), 0644);
    // Mode -1 means the target is still missing, so no write went through the dangling link.
    for (const char* name : {"W.lst", "P.lst"})
        EXPECT_EQ(modeOf(drive.host(S("target-") + S(name))), -1) << name;
}

TEST(OwnerOnly, AProgramAskedToMakeOwnerOnlyFilesDoesWhateverTheMask) {
    // Under 022 the two cases differ visibly: unasked, a file gets 0666 & ~022 = 0644 and a folder
    // 0777 & ~022 = 0755.
    const Mask set(022);
    testsupport::TempDrive drive;
    const QByteArray script = "touch \"$1\"; mkdir \"$1.d\"";
    drive.write(S("make"), "#!/bin/sh\n" + script + "\n");
    QFile::setPermissions(drive.host(S("make")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    struct Case {
        bool ownerOnly;
        int file;
        int folder;
    } cases[] = {{true, 0600, 0700}, {false, 0644, 0755}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownerOnly);
        // Each case needs a fresh name, because touch leaves the mode of an existing file alone
        // and mkdir fails on an existing folder.
        const QString made = drive.host(c.ownerOnly ? S("private") : S("shared"));
        host::ProcessOptions options;
        options.ownerOnlyFiles = c.ownerOnly;
        const host::ProcessResult r = host::RunProcess(drive.host(S("make")), {made}, options);
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_EQ(modeOf(made), c.file);
        EXPECT_EQ(modeOf(made + S(".d")), c.folder);
    }
    // This process's own mask is left as it was.
    const mode_t now = ::umask(022);
    // The mask can only be read by setting it; setting the same 022 again changes nothing.
    EXPECT_EQ(now, mode_t(022));
}
