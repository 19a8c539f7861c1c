// The sample system's Windows tree goes through a backup and a restore, into
// an ordinary folder of a Wine prefix and onto an NTFS disk: every file comes
// back with its attributes, among them hidden and system files.

#include "engine/FileUtils.h"
#include "engine/Globals.h"
#include "engine/UBackup.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "sample/SampleSystem.h"
#include "support/NtfsImage.h"
#include "support/TempDrive.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every file below a DOS folder: relative path -> attributes.
QMap<QString, std::int64_t> attributesBelow(const QString& rootDos) {
    // The walk runs on the host side while attributes are asked for by DOS path. Only files are
    // kept, so an empty folder leaves no trace in the result.
    QMap<QString, std::int64_t> out;
    // The dereference needs rootDos to lie on a mapped drive.
    const QString root = *host::HostPath(rootDos);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // What is left after the root starts with a separator, so a key reads \SYSTEM\A.DLL. The
        // mid(1) below drops that backslash, because AddSlash has already supplied one.
        const QString relative = it.next().mid(root.size()).replace(u'/', u'\\');
        out.insert(relative, host::GetAttributes(AddSlash(rootDos) + relative.mid(1)));
    }
    return out;
}

} // namespace

// Keeps the sample in a folder of its own and everything the run writes on the test drive. The
// drive member loads its map when it is constructed, before SetUp, which is why SetUp can already
// ask for DOS paths.
class SampleRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        sample::SampleSystem made;
        ASSERT_EQ(sample::MakeSampleSystem(sampleDir.path() + S("/sample"), false, made, error),
                  sample::MakeResult::Made)
            << error.toStdString();
        // The sample's drive C: seen through the test drive's Z:.
        windows = host::DosPath(made.driveC + S("/WINDOWS")) + u'\\';
        drive.mkdir(S("Vardel"));
        drive.mkdir(S("Temp"));
        // TMPDIR is process-wide, so the old value is kept for TearDown. Temporary files that
        // follow it land on the test drive and go away with it.
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(drive.host(S("Temp"))));
        host::SetProgramFolder(drive.dos(S("Vardel")));
        values.CopiesFolder = drive.dos(S("Copies"));
        values.WinDir = windows;
        // This folder is not created: the backup below selects nothing from the Program Files
        // tree.
        values.PFilesDir = drive.dos(S("Program Files\\"));
        // In 7-Zip's switches -y answers every question with yes, so that unpacking does not wait
        // for input, and -ssc- matches names without regard to case.
        values.Archivers.Add(
            {S("7Z"), S("7z"), S("7z"), QString(), S("a -r0"), S("x -y -r0 -ssc-"), S("@")});
    }
    // qgetenv gives an empty array for an unset variable, so an empty value is put back by
    // unsetting it. The drive map needs no step here, as the drive member restores it in its
    // destructor.
    void TearDown() override {
        if (previousTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
        host::SetProgramFolder(QString());
    }

    // Backs the sample's Windows tree up whole, then restores it into `target`.
    void backupAndRestore(const QString& target) {
        TBackUp job;
        job.Values = values;
        job.WindowsFolder = windows;
        job.PFilesFolder = values.PFilesDir;
        TSelection whole;
        // The empty relative name is the tree's own root, and state 1 takes it with all that lies
        // below. The empty second selection passed to CollectTrees leaves Program Files out.
        whole.SelFolders.push_back({QString(), 1});
        job.CollectTrees(whole, TSelection());
        job.CopyName = S("sample");
        job.RunBackup();
        job.WriteDescriptor(S("sample.bcu"));
        // A fatal assertion leaves only this helper; the calling test still goes on to its
        // comparison.
        ASSERT_FALSE(job.Stopped);

        // A second object shares only the settings with the first, so what it knows of the copy
        // has to come from the descriptor. The descriptor is written with its extension and read
        // by the bare name.
        TBackUp restorer;
        restorer.Values = values;
        restorer.ReadDescriptor(S("sample"));
        // The targets are set after ReadDescriptor, so nothing it reads can put the original
        // folders back in their place.
        restorer.WindowsFolder = target;
        restorer.PFilesFolder = values.PFilesDir;
        restorer.RunRestore();
        ASSERT_FALSE(restorer.Stopped);
        // Each problem becomes a failure of its own without ending the loop, so one run shows them
        // all.
        for (const TJobProblem& p : restorer.Problems)
            ADD_FAILURE() << p.Text.toStdString() << ": " << p.Path.toStdString();
    }

    // The target has to end in a backslash, since file names are appended to it directly.
    void expectSameAttributes(const QString& target) {
        const QMap<QString, std::int64_t> original = attributesBelow(windows);
        EXPECT_EQ(attributesBelow(target), original);
        // The sample holds hidden and system files; they are among them.
        const std::int64_t hs = host::faHidden | host::faSysFile;
        // The mask drops the other bits, such as archive, and the comparison then demands one flag
        // and forbids the other: BOOTLOG.TXT must be hidden and not system, SYSTEM.CB the reverse.
        // Without these checks, a sample that had lost its flags would still match its copy.
        EXPECT_EQ(original.value(S("\\BOOTLOG.TXT")) & hs, host::faHidden);
        EXPECT_EQ(original.value(S("\\SYSTEM.CB")) & hs, host::faSysFile);
        EXPECT_EQ(host::GetAttributes(target + S("BOOTLOG.TXT")) & hs, host::faHidden);
        EXPECT_EQ(host::GetAttributes(target + S("SYSTEM.CB")) & hs, host::faSysFile);
    }

    QTemporaryDir sampleDir;
    testsupport::TempDrive drive;
    vdl::ProcessValues values;
    QString windows;
    QByteArray previousTmp;
};

TEST_F(SampleRoundTrip, HiddenAndSystemFilesComeBackInAWinePrefix) {
    const QString target = drive.dos(S("Restored\\"));
    backupAndRestore(target);
    expectSameAttributes(target);
}

TEST_F(SampleRoundTrip, HiddenAndSystemFilesComeBackOnAnNtfsDisk) {
    // The image is mounted below the drive's root, so the same drive letter reaches it as M:\ntfs.
    // As a local object it is destroyed before the fixture's drive folder is removed.
    testsupport::NtfsImage disk(drive.host(S("ntfs")));
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString target = drive.dos(S("ntfs\\WINDOWS\\"));
    backupAndRestore(target);
    expectSameAttributes(target);
}

// The 64-bit sample: the Windows tree whole and the Program Files tree from
// the drive's root with its default folders, both Program Files folders,
// ProgramData and Users, come back with their attributes.
class Nt64SampleRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_EQ(sample::MakeSampleSystem(sampleDir.path() + S("/sample"), false, made, error,
                                           sample::SampleKind::Nt64),
                  sample::MakeResult::Made)
            << error.toStdString();
        // The sample's drive is C: of the test's prefix, beside M:.
        ASSERT_TRUE(QFile::link(made.driveC, drive.prefix() + S("/dosdevices/c:")));
        // TempDrive loaded the map before the c: link existed, so the prefix is loaded again to
        // make C: known.
        host::DriveMap::current().load(drive.prefix());
        windows = S("C:\\Windows\\");
        // The drive's root stands in for the Program Files folder in this job, so the selected
        // names, Users among them, are relative to C:\.
        pfilesRoot = S("C:\\");
        const QString c = pfilesRoot;
        drive.mkdir(S("Vardel"));
        drive.mkdir(S("Temp"));
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(drive.host(S("Temp"))));
        host::SetProgramFolder(drive.dos(S("Vardel")));
        values.CopiesFolder = drive.dos(S("Copies"));
        values.WinDir = windows;
        values.PFilesDir = c + S("Program Files");
        values.Archivers.Add(
            {S("7Z"), S("7z"), S("7z"), QString(), S("a -r0"), S("x -y -r0 -ssc-"), S("@")});
    }
    void TearDown() override {
        if (previousTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
        host::SetProgramFolder(QString());
    }

    void backupAndRestore(const QString& windowsTarget, const QString& pfilesTarget) {
        TBackUp job;
        job.Values = values;
        job.WindowsFolder = windows;
        job.PFilesFolder = pfilesRoot;
        TSelection whole;
        whole.SelFolders.push_back({QString(), 1});
        // The Windows tree is taken from its root, the other one only in the folders that
        // DefaultTreeSelection picks for C:\.
        job.CollectTrees(whole, DefaultTreeSelection(pfilesRoot));
        job.CopyName = S("nt64");
        job.RunBackup();
        job.WriteDescriptor(S("nt64.bcu"));
        ASSERT_FALSE(job.Stopped);

        TBackUp restorer;
        restorer.Values = values;
        restorer.ReadDescriptor(S("nt64"));
        restorer.WindowsFolder = windowsTarget;
        restorer.PFilesFolder = pfilesTarget;
        restorer.RunRestore();
        ASSERT_FALSE(restorer.Stopped);
        for (const TJobProblem& p : restorer.Problems)
            ADD_FAILURE() << p.Text.toStdString() << ": " << p.Path.toStdString();
    }

    // Both targets have to end in a backslash, because relative names are appended to them.
    void expectSameTrees(const QString& windowsTarget, const QString& pfilesTarget) {
        EXPECT_EQ(attributesBelow(windowsTarget), attributesBelow(windows));
        for (const char* folder :
             {"Program Files", "Program Files (x86)", "ProgramData", "Users"}) {
            SCOPED_TRACE(folder);
            const QMap<QString, std::int64_t> original =
                attributesBelow(pfilesRoot + S(folder) + u'\\');
            // Two empty maps would compare equal, so a folder missing from the sample has to fail
            // here.
            EXPECT_FALSE(original.isEmpty());
            EXPECT_EQ(attributesBelow(pfilesTarget + S(folder) + u'\\'), original);
        }
        // Nothing else of the drive's root: not the folder no tree covers,
        // not the root's own files.
        EXPECT_FALSE(host::PathExists(pfilesTarget + S("Games")));
        EXPECT_FALSE(host::PathExists(pfilesTarget + S("pagefile.sys")));
        // The hives and the users' hidden files are among them.
        const std::int64_t hs = host::faHidden | host::faSysFile;
        EXPECT_TRUE(host::FileExists(windowsTarget + S("System32\\config\\SOFTWARE")));
        // The files have to exist before their attributes are read below, hence the fatal form.
        ASSERT_TRUE(host::FileExists(pfilesTarget + S("Users\\Sample\\NTUSER.DAT")));
        ASSERT_TRUE(host::FileExists(pfilesTarget + S("ProgramData\\Tetra Soft\\license.dat")));
        // Comparing with hs asks for both flags at once, whereas license.dat must be hidden and
        // not system.
        EXPECT_EQ(host::GetAttributes(pfilesTarget + S("Users\\Sample\\NTUSER.DAT")) & hs, hs);
        EXPECT_EQ(host::GetAttributes(pfilesTarget + S("ProgramData\\Tetra Soft\\license.dat")) &
                      hs,
                  host::faHidden);
    }

    QTemporaryDir sampleDir;
    sample::SampleSystem made;
    testsupport::TempDrive drive;
    vdl::ProcessValues values;
    QString windows;
    QString pfilesRoot;
    QByteArray previousTmp;
};

TEST_F(Nt64SampleRoundTrip, FiveTreesComeBackInAWinePrefix) {
    backupAndRestore(drive.dos(S("Restored\\Windows\\")), drive.dos(S("Restored\\")));
    expectSameTrees(drive.dos(S("Restored\\Windows\\")), drive.dos(S("Restored\\")));
}

TEST_F(Nt64SampleRoundTrip, FiveTreesComeBackOnAnNtfsDisk) {
    // Both trees are restored onto the mounted disk, so the mount has to last until the comparison
    // is done.
    testsupport::NtfsImage disk(drive.host(S("ntfs")));
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    backupAndRestore(drive.dos(S("ntfs\\Windows\\")), drive.dos(S("ntfs\\")));
    expectSameTrees(drive.dos(S("ntfs\\Windows\\")), drive.dos(S("ntfs\\")));
}
