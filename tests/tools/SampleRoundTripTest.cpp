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
    QMap<QString, std::int64_t> out;
    const QString root = *host::HostPath(rootDos);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = it.next().mid(root.size()).replace(u'/', u'\\');
        out.insert(relative, host::GetAttributes(AddSlash(rootDos) + relative.mid(1)));
    }
    return out;
}

} // namespace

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
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(drive.host(S("Temp"))));
        host::SetProgramFolder(drive.dos(S("Vardel")));
        values.CopiesFolder = drive.dos(S("Copies"));
        values.WinDir = windows;
        values.PFilesDir = drive.dos(S("Program Files\\"));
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

    // Backs the sample's Windows tree up whole, then restores it into `target`.
    void backupAndRestore(const QString& target) {
        TBackUp job;
        job.Values = values;
        job.WindowsFolder = windows;
        job.PFilesFolder = values.PFilesDir;
        TSelection whole;
        whole.SelFolders.push_back({QString(), 1});
        job.CollectTrees(whole, TSelection());
        job.CopyName = S("sample");
        job.RunBackup();
        job.WriteDescriptor(S("sample.bcu"));
        ASSERT_FALSE(job.Stopped);

        TBackUp restorer;
        restorer.Values = values;
        restorer.ReadDescriptor(S("sample"));
        restorer.WindowsFolder = target;
        restorer.PFilesFolder = values.PFilesDir;
        restorer.RunRestore();
        ASSERT_FALSE(restorer.Stopped);
        for (const TJobProblem& p : restorer.Problems)
            ADD_FAILURE() << p.Text.toStdString() << ": " << p.Path.toStdString();
    }

    void expectSameAttributes(const QString& target) {
        const QMap<QString, std::int64_t> original = attributesBelow(windows);
        EXPECT_EQ(attributesBelow(target), original);
        // The sample holds hidden and system files; they are among them.
        const std::int64_t hs = host::faHidden | host::faSysFile;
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
    testsupport::NtfsImage disk(drive.host(S("ntfs")));
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString target = drive.dos(S("ntfs\\WINDOWS\\"));
    backupAndRestore(target);
    expectSameAttributes(target);
}
