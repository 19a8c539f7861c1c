// "Stop" at the long steps of a backup: the archiver's run (it ends with
// everything it started, and the stopped copy leaves nothing behind), the CRC-32 of
// one big file (its progress moves and "Stop" takes effect inside it), the
// CRC-32 step's percentage over several files, and the archiver's own
// percentage as the progress of its step.

#include "BackupFixture.h"
#include "engine/ArchiverRun.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// True once the process has ended (gone, or a zombie waiting for whoever
// adopted it).
bool ended(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

class StopTest : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
        drive.write(S("Program Files/App/app.exe"), "app");
    }

    // The files left in the folder of copies.
    QStringList leftInCopies() const {
        return QDir(drive.host(S("Copies"))).entryList(QDir::Files | QDir::Hidden);
    }
};

} // namespace

// The archiver of the Program Files tree writes part of its archive, starts
// a child and sleeps; "Stop" comes while it does. The run ends at once, the
// archiver's child ends with it, and neither tree's archive nor a descriptor
// is left, whether the two trees were archived side by side or one after
// the other (the Windows tree's archive was then complete).
TEST_F(StopTest, AStopDuringArchivingLeavesNoArchiveAndNoChild) {
    const QString pidFile = drive.host(S("child.pid"));
    const QByteArray script = "case \"$(pwd)\" in *'Program Files'*) ;; *) exec 7z \"$@\" ;; esac\n"
                              "for a in \"$@\"; do archive=\"$previous\"; previous=\"$a\"; done\n"
                              "echo partial > \"$archive\"\n"
                              "sleep 20 &\n"
                              "echo $! > '" +
                              QFile::encodeName(pidFile) + ".tmp'; mv '" +
                              QFile::encodeName(pidFile) + ".tmp' '" + QFile::encodeName(pidFile) +
                              "'\n"
                              "sleep 20\n";
    for (const bool sideBySide : {false, true}) {
        SCOPED_TRACE(sideBySide ? "side by side" : "one after the other");
        QFile::remove(pidFile);
        useArchiverScript(script);
        job.ArchiveSideBySide = sideBySide;
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            while (!done && !QFile::exists(pidFile))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            job.Stopped = true;
        });
        const auto start = std::chrono::steady_clock::now();
        backup(S("stopped"), whole(), whole());
        done = true;
        stopper.join();
        EXPECT_TRUE(job.Stopped);
        // Not a measure of speed: the archiver would have slept for 20 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(leftInCopies(), QStringList()) << leftInCopies().join(S(", ")).toStdString();
        QFile f(pidFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const pid_t child = f.readAll().trimmed().toInt();
        ASSERT_GT(child, 0);
        for (int i = 0; i < 500 && !ended(child); ++i)
            ::usleep(10000);
        EXPECT_TRUE(ended(child));
        if (!ended(child))
            ::kill(child, SIGKILL);
        EXPECT_TRUE(logLines().join(S("\n")).contains(S("Stopped: "))) << logLines().size();
    }
}

// The CRC-32 step reports by bytes: one big file moves the bar while it is
// read, and "Stop" takes effect inside it.
TEST_F(StopTest, TheCrcOfOneBigFileMovesTheProgressAndStopsInside) {
    const QString big = drive.host(S("WINDOWS/big.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 48; ++i)
            ASSERT_EQ(f.write(block), block.size());
    }
    job.UseCRC32 = true;
    auto crcPercents = [&] {
        std::vector<int> percents;
        for (const auto& [task, percent] : progress) {
            if (task == static_cast<int>(TTask::ComputeCRC))
                percents.push_back(percent);
        }
        return percents;
    };

    // Run to its end: the percentage rises inside the big file.
    job.Reset();
    job.Stopped = false;
    job.UseCRC32 = true;
    job.CollectTrees(whole(), TSelection());
    job.ComputeCRCs();
    std::vector<int> percents = crcPercents();
    int between = 0;
    for (int p : percents)
        between += p > 5 && p < 95 ? 1 : 0;
    EXPECT_GE(between, 10) << percents.size();

    // Stopped at the first report inside the file.
    progress.clear();
    job.Reset();
    job.Stopped = false;
    job.UseCRC32 = true;
    job.CollectTrees(whole(), TSelection());
    job.OnProgress = [this](TBackUp* sender, TTask task, int percent) {
        progress.emplace_back(static_cast<int>(task), percent);
        if (task == TTask::ComputeCRC && percent > 0)
            sender->Stopped = true;
    };
    job.ComputeCRCs();
    percents = crcPercents();
    ASSERT_FALSE(percents.empty());
    EXPECT_LT(percents.back(), 20);
}

// The CRC-32 step's percentage is the share of the listed bytes read: it
// starts at 0, never goes back while the files keep their size, stands at
// each file's end where its bytes and those before it put it, and ends at
// 100. A file that grew after it was listed never takes it past 100.
TEST_F(StopTest, TheCrcPercentageFollowsTheBytesRead) {
    drive.write(S("WINDOWS/Data/a.bin"), QByteArray(1000, 'a'));
    drive.write(S("WINDOWS/Data/b.bin"), QByteArray(3000, 'b'));
    drive.write(S("WINDOWS/Data/c.bin"), QByteArray(6000, 'c'));
    drive.write(S("Program Files/App/big.dat"), QByteArray(20000, 'd'));
    for (const bool grown : {false, true}) {
        SCOPED_TRACE(grown ? "a file grown since it was listed" : "the files as listed");
        progress.clear();
        job.Reset();
        job.Stopped = false;
        job.UseCRC32 = true;
        job.CollectTrees(whole(), whole());
        if (grown)
            drive.write(S("WINDOWS/Data/a.bin"), QByteArray(50000, 'a'));
        // Where each file's end puts the percentage, in the order of reading.
        std::int64_t total = 0;
        for (const TWindowsFile& f : job.Files)
            total += f.Kind == TFileKind::Candidate ? f.Size : 0;
        ASSERT_GT(total, 0);
        std::vector<int> ends;
        std::int64_t done = 0;
        for (const TWindowsFile& f : job.Files) {
            if (f.Kind != TFileKind::Candidate)
                continue;
            done += f.Size;
            ends.push_back(static_cast<int>(done * 100 / total));
        }
        job.ComputeCRCs();
        std::vector<int> percents;
        for (const auto& [task, percent] : progress) {
            if (task == static_cast<int>(TTask::ComputeCRC))
                percents.push_back(percent);
        }
        ASSERT_FALSE(percents.empty());
        std::string shown;
        for (int p : percents)
            shown += std::to_string(p) + ' ';
        EXPECT_EQ(percents.front(), 0) << shown;
        EXPECT_EQ(percents.back(), 100) << shown;
        EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100) << shown;
        if (grown)
            continue;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown;
        for (int end : ends)
            EXPECT_NE(std::find(percents.begin(), percents.end(), end), percents.end())
                << end << " not among " << shown;
    }
}

// 7-Zip prints its percentage when asked with -bsp1: the switch is added to
// its run (never to the archiver table) and what it prints becomes the
// progress of the archiving step. Another archiver's switches stay as they are.
TEST_F(StopTest, SevenZipsPercentageIsTheProgressOfArchiving) {
    struct Case {
        const char* program;
        bool percentages;
    };
    for (const Case c : {Case{"7z", true}, Case{"packer", false}}) {
        SCOPED_TRACE(c.program);
        const QString args = drive.host(S("args-") + S(c.program));
        const QString path = S("Tools/") + S(c.program);
        drive.write(path, "#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(args) +
                              "'\n"
                              "printf ' 50%% 2 + b\\b\\b\\b\\b\\b\\b\\b\\b\\b'\n"
                              "exec 7z \"$@\"\n");
        QFile::setPermissions(drive.host(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        job.Values.Archivers.At(0).Path = drive.dos(S("Tools\\") + S(c.program));
        progress.clear();
        backup(S("copy-") + S(c.program), whole(), TSelection());
        ASSERT_FALSE(job.Stopped) << job.ErrorText.toStdString();
        std::vector<int> archiving;
        for (const auto& [task, percent] : progress) {
            if (task == static_cast<int>(TTask::ArchiveWindows))
                archiving.push_back(percent);
        }
        // The first run packs; the listing that follows is the copy's own.
        QFile f(args);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray packing = f.readLine();
        EXPECT_TRUE(packing.startsWith("a -r0 ")) << packing.toStdString();
        EXPECT_EQ(packing.contains("-bsp1"), c.percentages) << packing.toStdString();
        // What the archiver printed (what 7-Zip itself prints with -bsp1
        // comes too when it prints it; with files this small it may not).
        ASSERT_GE(archiving.size(), 2u);
        EXPECT_EQ(archiving.front(), 0);
        EXPECT_EQ(archiving.back(), 100);
        EXPECT_EQ(std::count(archiving.begin(), archiving.end(), 50), c.percentages ? 1 : 0);
        EXPECT_TRUE(std::is_sorted(archiving.begin(), archiving.end()));
        EXPECT_EQ(job.Values.Archivers.At(0).Pack, S("a -r0"));
    }
}

TEST(ProgressSwitch, OnlyFor7ZipAndNotWhenTheUserChoseOne) {
    EXPECT_EQ(ProgressSwitch(S("/usr/bin/7z"), S("a -r0")), S("-bsp1"));
    EXPECT_EQ(ProgressSwitch(S("C:\\Program Files\\7-Zip\\7Z.EXE"), S("a")), S("-bsp1"));
    EXPECT_EQ(ProgressSwitch(S("/opt/7zz"), S("a")), S("-bsp1"));
    EXPECT_EQ(ProgressSwitch(S("/usr/bin/7z"), S("a -bsp0 -r0")), QString());
    EXPECT_EQ(ProgressSwitch(S("/usr/bin/arj"), S("a -r")), QString());
    EXPECT_EQ(ProgressSwitch(S("/usr/bin/7zip-wrapper"), S("a")), QString());
}
