#include "BackupFixture.h"

#include "engine/FileUtils.h"
#include "platform/Drives.h"
#include "platform/Files.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every file below a host folder: relative path -> content and DOS time.
QMap<QString, QPair<QByteArray, std::uint32_t>> snapshot(const QString& hostFolder) {
    QMap<QString, QPair<QByteArray, std::uint32_t>> out;
    QDirIterator it(hostFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out[path.mid(hostFolder.size() + 1)] = {f.readAll(),
                                                 host::ToDosDateTime(QFileInfo(path).lastModified().toSecsSinceEpoch())};
    }
    return out;
}

} // namespace

class Restore : public BackupFixture {
protected:
    // A varied pair of trees.
    void makeTrees() {
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\nload=\r\n");
        drive.write(S("WINDOWS/System/Kernel32.dll"), QByteArray(70000, 'k'));
        drive.write(S("WINDOWS/System/Sub Dir/x y.dat"), "blank names");
        drive.write(S("WINDOWS/empty.txt"), "");
        drive.write(S("WINDOWS/Fonts/arial.ttf"), "font");
        drive.write(S("Program Files/App/app.exe"), "app");
        drive.write(S("Program Files/App/Data/readme.txt"), "readme");
        QFile::setPermissions(drive.host(S("WINDOWS/Fonts/arial.ttf")), QFileDevice::ReadOwner);
    }

    // Reads a copy into a fresh job and restores it into the given roots.
    void restore(const QString& copy, const QString& windowsRoot, const QString& pfilesRoot,
                 bool quick = false, bool crc = false, bool clear = false) {
        TBackUp& r = restorer;
        r.Stopped = false;
        r.OnLocateFile = locate;
        r.ReadDescriptor(copy);
        r.WindowsFolder = windowsRoot;
        r.PFilesFolder = pfilesRoot;
        r.NoUnPackFiles = quick;
        r.ControlCRC32 = crc;
        r.DelFiles = clear;
        r.CabFolder = cabFolder;
        restoreProgress.clear();
        r.OnProgress = [this](TBackUp*, int task, int percent) { restoreProgress.emplace_back(task, percent); };
        r.RunRestore();
    }

    bool reported(int task) const {
        for (const auto& [t, p] : restoreProgress) {
            if (t == task)
                return true;
        }
        return false;
    }

    TBackUp restorer;
    TBackUp::LocateHandler locate;
    QString cabFolder;
    std::vector<std::pair<int, int>> restoreProgress;
};

TEST_F(Restore, AFullCopyComesBackByteForByteIntoEmptyFolders) {
    makeTrees();
    backup(S("full"), whole(), whole());
    ASSERT_FALSE(job.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    restore(S("full"), drive.dos(S("Target\\WIN")), drive.dos(S("Target\\PF")));
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(reported(23));
    EXPECT_EQ(snapshot(drive.host(S("Target/WIN"))), snapshot(drive.host(S("WINDOWS"))));
    EXPECT_EQ(snapshot(drive.host(S("Target/PF"))), snapshot(drive.host(S("Program Files"))));
    EXPECT_FALSE(restorer.RestartNeeded);
}

TEST_F(Restore, OverChangedTreesWithEveryOptionCombination) {
    makeTrees();
    stampAll(host::ToDosDateTime(1700000000));
    job.UseCRC32 = true;
    backup(S("base"), whole(), whole());
    ASSERT_FALSE(job.Stopped);
    const auto windowsBefore = snapshot(drive.host(S("WINDOWS")));
    const auto pfilesBefore = snapshot(drive.host(S("Program Files")));

    struct Case {
        bool quick;
        bool crc;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quick " << c.quick << " crc " << c.crc);
        // Changes: other content and size; other content, same size and
        // time (only the CRC can tell); a deleted file; a new file.
        drive.write(S("WINDOWS/win.ini"), "changed and longer");
        drive.write(S("Program Files/App/app.exe"), "APP");
        host::SetFileDate(drive.dos(S("Program Files/App/app.exe")), host::ToDosDateTime(1700000000));
        QFile::remove(drive.host(S("WINDOWS/System/Sub Dir/x y.dat")));
        drive.write(S("WINDOWS/System/new.dll"), "new");
        restore(S("base"), windows, pfiles, c.quick, c.crc, /*clear*/ true);
        ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(snapshot(drive.host(S("WINDOWS"))), windowsBefore);
        auto pfilesAfter = snapshot(drive.host(S("Program Files")));
        if (c.quick && !c.crc) {
            // Same size and time without a CRC check count as identical.
            EXPECT_EQ(pfilesAfter[S("App/app.exe")].first, QByteArray("APP"));
            pfilesAfter[S("App/app.exe")] = pfilesBefore[S("App/app.exe")];
        }
        EXPECT_EQ(pfilesAfter, pfilesBefore);
        // Quick restoration leaves identical files alone.
        int identical = 0;
        for (const TWindowsFile& f : restorer.Files)
            identical += f.Kind == 2 ? 1 : 0;
        EXPECT_EQ(identical > 0, c.quick);
    }
}

TEST_F(Restore, AChainOfThreeCopiesWithALevelThatGivesNoFiles) {
    makeTrees();
    stampAll(host::ToDosDateTime(1700000000));
    backup(S("c1"), whole(), whole());
    ASSERT_FALSE(job.Stopped);
    // The second copy changes nothing: it holds no archive of its own.
    job.BaseIni = S("c1.bcu");
    backup(S("c2"), whole(), whole());
    ASSERT_FALSE(job.Stopped);
    EXPECT_FALSE(host::FileExists(copies + S("c2.7z")));
    drive.write(S("WINDOWS/win.ini"), "third");
    job.BaseIni = S("c2.bcu");
    backup(S("c3"), whole(), whole());
    ASSERT_FALSE(job.Stopped);
    const auto windowsNow = snapshot(drive.host(S("WINDOWS")));
    const auto pfilesNow = snapshot(drive.host(S("Program Files")));

    // Levels 0 and 2 give files, level 1 none: level 2 must still be c1.
    std::set<int> levels;
    TBackUp read;
    read.ReadDescriptor(S("c3"));
    for (const TWindowsFile& f : read.Files)
        levels.insert(f.Origin);
    EXPECT_EQ(levels, (std::set<int>{0, 2}));

    restore(S("c3"), drive.dos(S("Target\\WIN")), drive.dos(S("Target\\PF")));
    ASSERT_FALSE(restorer.Stopped) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(snapshot(drive.host(S("Target/WIN"))), windowsNow);
    EXPECT_EQ(snapshot(drive.host(S("Target/PF"))), pfilesNow);
}

TEST_F(Restore, TheComparisonDecidesEveryFilesState) {
    drive.write(S("WINDOWS/same.txt"), "same");
    drive.write(S("WINDOWS/other.txt"), "other");
    drive.write(S("WINDOWS/ro.txt"), "read-only");
    stampAll(host::ToDosDateTime(1700000000));
    backup(S("states"), whole(), TSelection());
    ASSERT_FALSE(job.Stopped);
    drive.write(S("WINDOWS/other.txt"), "OTHER"); // same size, newer time
    drive.write(S("WINDOWS/ro.txt"), "changed, read-only");
    host::SetAttributes(drive.dos(S("WINDOWS/ro.txt")), host::faReadOnly);

    TBackUp r;
    r.ReadDescriptor(S("states"));
    r.WindowsFolder = windows;
    r.NoUnPackFiles = true;
    r.PreparePaths();
    r.InitFolderMarks();
    r.SortFiles(TBackUp::SortOrder::ByOrigin);
    r.CompareWithDisk();
    QMap<QString, int> states;
    for (const TWindowsFile& f : r.Files)
        states[f.Name] = f.Kind;
    EXPECT_EQ(states, (QMap<QString, int>{{S("other.txt"), 3}, {S("ro.txt"), 3}, {S("same.txt"), 2}}));
    // The read-only attribute is back after the test.
    EXPECT_EQ(host::GetAttributes(drive.dos(S("WINDOWS/ro.txt"))) & host::faReadOnly, host::faReadOnly);
}

TEST_F(Restore, TemporaryNamesCountInHexadecimal) {
    drive.write(S("W/x.000"), "");
    drive.write(S("W/x.001"), "");
    EXPECT_EQ(restorer.TemporaryName(drive.dos(S("W")), S("x.dll")), S("x.002"));
    EXPECT_EQ(restorer.TemporaryName(drive.dos(S("W")), S("kernel32.dll")), S("kernel32.000"));
    EXPECT_EQ(restorer.TemporaryName(drive.dos(S("W")), S("noext")), S("noext.000"));
    for (int i = 0; i < 10; ++i)
        drive.write(S("W/y.%1").arg(i, 3, 10, QLatin1Char('0')), "");
    EXPECT_EQ(restorer.TemporaryName(drive.dos(S("W")), S("y.sys")), S("y.00A"));
}
