// Files of 4 GiB and more: their sizes are collected, recorded, read back,
// compared and checked whole. The files are sparse and cost no disk.

#include "BackupFixture.h"
#include "engine/CopySummary.h"
#include "engine/Verify.h"
#include "platform/Files.h"

#include <QFile>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// 4 GiB and 1,000 bytes: its lower 32 bits are 1,000.
constexpr std::int64_t kBig = (std::int64_t{1} << 32) + 1000;
const std::uint32_t kStamp = host::ToDosDateTime(1700000000);

} // namespace

class LargeFiles : public BackupFixture {
protected:
    // A sparse file of `size` bytes below the drive, with the test's time.
    void sparse(const QString& relative, std::int64_t size) {
        drive.write(relative, QByteArray());
        QFile file(drive.host(relative));
        ASSERT_TRUE(file.resize(size));
        ASSERT_TRUE(host::SetFileDate(drive.dos(relative), kStamp));
    }

    // Collects the Windows tree and writes the copy "big" of it without
    // archiving (the archive is a stand-in file).
    void recordCopy() {
        job.Reset();
        job.CollectTrees(whole(), TSelection());
        job.CopyName = S("big");
        job.ArchiveType = S("7Z");
        job.ArchiveNameWindows = S("big.7z");
        drive.write(S("Copies/big.7z"), "stand-in");
        job.WriteDescriptor(S("big.bcu"));
        ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
    }

    std::int64_t collectedSize(const QString& name) const {
        for (const TWindowsFile& f : job.Files) {
            if (f.Name == name)
                return f.Size;
        }
        return -1;
    }
};

TEST_F(LargeFiles, TheirSizesAreCollectedRecordedAndReadBackWhole) {
    sparse(S("WINDOWS/big.dat"), kBig);
    drive.write(S("WINDOWS/small.txt"), "small");
    recordCopy();
    EXPECT_EQ(collectedSize(S("big.dat")), kBig);

    // A size beyond 32 bits takes more digits; a small one reads as before.
    const QStringList lines = section(S("big"), S("WindowsArchiveFiles"));
    EXPECT_TRUE(lines.filter(S("big.dat=")).value(0).contains(S(",1000003E8,")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(S("small.txt=")).value(0).contains(S(",5,")))
        << lines.join(u'\n').toStdString();

    TBackUp read;
    useValues(read);
    read.ReadDescriptor(S("big"));
    QMap<QString, std::int64_t> sizes;
    for (const TWindowsFile& f : read.Files)
        sizes[f.Name] = f.Size;
    EXPECT_EQ(sizes, (QMap<QString, std::int64_t>{{S("big.dat"), kBig}, {S("small.txt"), 5}}));

    const TCopySummary summary = ReadCopySummary(copies, S("big"), TCopyReading::Full);
    EXPECT_EQ(summary.WindowsSize, kBig + 5);
}

TEST_F(LargeFiles, AQuickRestoreReplacesATargetCutToTheLowerBitsOfTheSize) {
    sparse(S("WINDOWS/whole.dat"), kBig);
    sparse(S("WINDOWS/cut.dat"), kBig);
    recordCopy();
    // Cut to its lower 32 bits, with the recorded time.
    ASSERT_TRUE(QFile(drive.host(S("WINDOWS/cut.dat"))).resize(1000));
    ASSERT_TRUE(host::SetFileDate(drive.dos(S("WINDOWS/cut.dat")), kStamp));

    TBackUp r;
    useValues(r);
    r.ReadDescriptor(S("big"));
    r.WindowsFolder = windows;
    r.NoUnPackFiles = true;
    r.PreparePaths();
    r.InitFolderMarks();
    r.SortFiles(TBackUp::SortOrder::ByOrigin);
    r.CompareWithDisk();
    QMap<QString, TFileKind> states;
    for (const TWindowsFile& f : r.Files)
        states[f.Name] = f.Kind;
    EXPECT_EQ(states, (QMap<QString, TFileKind>{{S("cut.dat"), TFileKind::InPlace},
                                                {S("whole.dat"), TFileKind::NotCopied}}));
}

TEST_F(LargeFiles, VerifyTakesTheArchivedSizeOfALargeFileForTheRecordedOne) {
    sparse(S("WINDOWS/big.dat"), kBig);
    recordCopy();
    // A 7-Zip stand-in that lists the archive as holding the whole file and
    // passes its test.
    testsupport::StandInPath path;
    path.addScript(S("7z"), "case \"$1\" in\n"
                            "l) printf -- '--\\nPath = a\\nType = 7z\\n\\n----------\\n"
                            "Path = big.dat\\nSize = 4294968296\\nAttributes = A\\n\\n';;\n"
                            "t) ;;\n"
                            "*) exit 2;;\n"
                            "esac\n");
    TVerifyRequest request;
    request.Values = job.Values;
    request.Copy = S("big");
    const TVerifyReport report = VerifyCopy(request);
    ASSERT_TRUE(report.Ran()) << report.Error.toStdString();
    EXPECT_EQ(report.Entries, 1);
    EXPECT_TRUE(report.Problems.empty()) << report.SummaryLines().join(u'\n').toStdString();
}
