// The Wine prefix around a Windows folder: finding it, the registry snapshot
// inside the Windows folder and its installation back into the prefix, and
// the prefix's wineserver, seen through its lock and ended.

#include "platform/WinePrefix.h"

#include "platform/Drives.h"
#include "platform/Process.h"
#include "support/TempDrive.h"
#include "support/WineServerLock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

struct stat statOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

void setTime(const QString& path, std::time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Every entry below a folder with its content, links as their targets; the
// drive_c of a prefix left out.
QMap<QString, QByteArray> contentOf(const QString& folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.mid(folder.size()).startsWith(q("/drive_c")))
            continue;
        const QFileInfo info(path);
        out[path.mid(folder.size())] = info.isSymLink() ? info.symLinkTarget().toUtf8()
                                       : info.isFile()  ? readFile(path)
                                                        : QByteArray("<folder>");
    }
    return out;
}

const QByteArray kSystem = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                           "[Software\\\\Vardel] 1700000000\n\"Key\"=\"system\"\n";
const QByteArray kUser = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1\n";

// A prefix laid out as Wine lays it out, on the drive M: (its drive_c).
class PrefixLayout : public ::testing::Test {
protected:
    void SetUp() override {
        prefix = drive.hostRoot() + q("/prefix");
        windows = prefix + q("/drive_c/windows");
        QDir().mkpath(windows);
        QDir().mkpath(prefix + q("/dosdevices"));
        writeFile(prefix + q("/system.reg"), kSystem);
        writeFile(prefix + q("/user.reg"), kUser);
        writeFile(prefix + q("/userdef.reg"), "WINE REGISTRY Version 2\n");
        setTime(prefix + q("/system.reg"), 1700000000, 123456789);
    }

    QString snapshot(const char* name) const { return windows + q("/WineRegistry/") + q(name); }

    testsupport::TempDrive drive;
    QString prefix;
    QString windows;
};

} // namespace

TEST_F(PrefixLayout, FindsThePrefixOfAWindowsFolder) {
    QDir().mkpath(windows + q("/system32"));
    QDir().mkpath(prefix + q("/drive_c/Scratch/WINDOWS"));
    QDir().mkpath(drive.host(q("plain/drive_c/windows")));
    QDir().mkpath(drive.host(q("other/windows")));
    QDir().mkpath(drive.host(q("linked/store/windows")));
    QDir().mkpath(drive.host(q("linked/dosdevices")));
    QFile::link(drive.host(q("linked/store")), drive.host(q("linked/drive_c")));
    const struct {
        const char* folder;
        QString prefix;
    } cases[] = {
        {"prefix\\drive_c\\windows", prefix},
        {"PREFIX\\Drive_C\\WINDOWS\\", prefix},
        // Only the folder directly in drive_c is the prefix's Windows folder.
        {"prefix\\drive_c\\windows\\system32", QString()},
        {"prefix\\drive_c\\Scratch\\WINDOWS", QString()},
        // No system.reg and no dosdevices: no prefix.
        {"plain\\drive_c\\windows", QString()},
        {"other\\windows", QString()},
        {"prefix\\drive_c\\missing", QString()},
        // drive_c a link to a folder elsewhere in the prefix.
        {"linked\\drive_c\\windows", drive.host(q("linked"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::WinePrefixOfWindowsFolder(drive.dos(q(c.folder))), c.prefix) << c.folder;
    }
}

TEST_F(PrefixLayout, SnapshotCopiesWhatChangedKeepingTimesAndLeavesThePrefixAlone) {
    const auto prefixBefore = contentOf(prefix);
    const host::RegistrySnapshot first = host::RefreshRegistrySnapshot(prefix, windows);
    EXPECT_TRUE(first.Problems.empty());
    EXPECT_EQ(first.Copied, host::WineRegistryFileNames());
    EXPECT_EQ(readFile(snapshot("system.reg")), kSystem);
    EXPECT_EQ(readFile(snapshot("user.reg")), kUser);
    const struct stat original = statOf(prefix + q("/system.reg"));
    const struct stat copied = statOf(snapshot("system.reg"));
    EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
    EXPECT_EQ(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec);

    // Unchanged files stay as they are; a changed one is replaced, not
    // rewritten in place.
    const ino_t userInode = statOf(snapshot("user.reg")).st_ino;
    const ino_t systemInode = copied.st_ino;
    writeFile(prefix + q("/system.reg"), kSystem + "\"More\"=\"x\"\n");
    const host::RegistrySnapshot second = host::RefreshRegistrySnapshot(prefix, windows);
    EXPECT_EQ(second.Copied, QStringList{q("system.reg")});
    EXPECT_EQ(statOf(snapshot("user.reg")).st_ino, userInode);
    EXPECT_NE(statOf(snapshot("system.reg")).st_ino, systemInode);
    EXPECT_EQ(readFile(snapshot("system.reg")), kSystem + "\"More\"=\"x\"\n");

    // The same size with another time is copied too.
    setTime(prefix + q("/user.reg"), 1600000000, 0);
    EXPECT_EQ(host::RefreshRegistrySnapshot(prefix, windows).Copied, QStringList{q("user.reg")});
    EXPECT_EQ(statOf(snapshot("user.reg")).st_mtim.tv_sec, 1600000000);

    // A registry file the prefix no longer has leaves the snapshot, and what
    // a run that died left there goes.
    writeFile(windows + q("/WineRegistry/.vdl-user.reg-99999.tmp"), "half");
    QFile::remove(prefix + q("/userdef.reg"));
    const host::RegistrySnapshot third = host::RefreshRegistrySnapshot(prefix, windows);
    EXPECT_EQ(third.Present, (QStringList{q("system.reg"), q("user.reg")}));
    EXPECT_FALSE(QFile::exists(snapshot("userdef.reg")));
    EXPECT_EQ(QDir(windows + q("/WineRegistry")).entryList(QDir::Files | QDir::Hidden),
              (QStringList{q("system.reg"), q("user.reg")}));
    QMap<QString, QByteArray> expected = prefixBefore;
    expected.remove(q("/userdef.reg"));
    expected[q("/system.reg")] = kSystem + "\"More\"=\"x\"\n";
    EXPECT_EQ(contentOf(prefix), expected);
}

TEST_F(PrefixLayout, SnapshotProblemsLeaveTheRestAndThePrefixAlone) {
    // A registry file that is a link is not followed, one that is no file
    // is not read: both are problems, the third file is copied.
    QFile::remove(prefix + q("/user.reg"));
    writeFile(drive.host(q("elsewhere.reg")), kUser);
    QFile::link(drive.host(q("elsewhere.reg")), prefix + q("/user.reg"));
    QFile::remove(prefix + q("/userdef.reg"));
    QDir().mkpath(prefix + q("/userdef.reg"));
    const auto before = contentOf(prefix);
    const host::RegistrySnapshot s = host::RefreshRegistrySnapshot(prefix, windows);
    ASSERT_EQ(s.Problems.size(), 2u);
    EXPECT_TRUE(s.Problems[0].first.contains(q("symbolic link")))
        << s.Problems[0].first.toStdString();
    EXPECT_EQ(s.Problems[0].second, prefix + q("/user.reg"));
    EXPECT_EQ(s.Problems[1].second, prefix + q("/userdef.reg"));
    EXPECT_EQ(s.Copied, QStringList{q("system.reg")});
    EXPECT_FALSE(QFile::exists(snapshot("user.reg")));

    // A snapshot folder that cannot be made: every file a problem.
    QDir(windows + q("/WineRegistry")).removeRecursively();
    writeFile(windows + q("/WineRegistry"), "a file in the way");
    const host::RegistrySnapshot blocked = host::RefreshRegistrySnapshot(prefix, windows);
    EXPECT_TRUE(blocked.Copied.isEmpty());
    EXPECT_EQ(blocked.Problems.size(), 3u);
    EXPECT_EQ(readFile(windows + q("/WineRegistry")), "a file in the way");

    // A snapshot folder that is a link is not written through.
    QFile::remove(windows + q("/WineRegistry"));
    QDir().mkpath(drive.host(q("outside")));
    QFile::link(drive.host(q("outside")), windows + q("/WineRegistry"));
    const host::RegistrySnapshot linked = host::RefreshRegistrySnapshot(prefix, windows);
    EXPECT_TRUE(linked.Copied.isEmpty());
    EXPECT_TRUE(QDir(drive.host(q("outside"))).isEmpty());
    EXPECT_EQ(contentOf(prefix), before);

    // No registry at all: nothing present, nothing made.
    QFile::remove(windows + q("/WineRegistry"));
    QFile::remove(prefix + q("/system.reg"));
    QFile::remove(prefix + q("/user.reg"));
    QDir(prefix + q("/userdef.reg")).removeRecursively();
    const host::RegistrySnapshot none = host::RefreshRegistrySnapshot(prefix, windows);
    EXPECT_TRUE(none.Present.isEmpty());
    EXPECT_TRUE(none.Problems.empty());
    EXPECT_FALSE(QFileInfo::exists(windows + q("/WineRegistry")));
}

TEST_F(PrefixLayout, InstallReplacesTheRegistryFileWithTheSnapshots) {
    ASSERT_TRUE(host::RefreshRegistrySnapshot(prefix, windows).Problems.empty());
    const QByteArray restored = kSystem + "\"Restored\"=\"yes\"\n";
    writeFile(snapshot("system.reg"), restored);
    setTime(snapshot("system.reg"), 1650000000, 0);
    ::chmod(QFile::encodeName(prefix + q("/system.reg")).constData(), 0640);
    QString error;
    ASSERT_TRUE(host::InstallRegistryFile(prefix, windows, q("system.reg"), restored.size(), error))
        << error.toStdString();
    EXPECT_EQ(readFile(prefix + q("/system.reg")), restored);
    const struct stat installed = statOf(prefix + q("/system.reg"));
    EXPECT_EQ(installed.st_mtim.tv_sec, 1650000000);
    EXPECT_EQ(installed.st_mode & 07777, 0640u);

    // A file the prefix lacks is made for its owner only.
    QFile::remove(prefix + q("/userdef.reg"));
    ASSERT_TRUE(host::InstallRegistryFile(prefix, windows, q("userdef.reg"), -1, error));
    EXPECT_EQ(statOf(prefix + q("/userdef.reg")).st_mode & 07777, 0600u);

    // What is not the copy's registry file is never installed.
    writeFile(snapshot("user.reg"), "not a registry");
    EXPECT_FALSE(host::InstallRegistryFile(prefix, windows, q("user.reg"), -1, error));
    EXPECT_TRUE(error.contains(q("no registry file"))) << error.toStdString();
    writeFile(snapshot("user.reg"), kUser + "more");
    EXPECT_FALSE(host::InstallRegistryFile(prefix, windows, q("user.reg"), kUser.size(), error));
    QFile::remove(snapshot("user.reg"));
    QFile::link(prefix + q("/system.reg"), snapshot("user.reg"));
    EXPECT_FALSE(host::InstallRegistryFile(prefix, windows, q("user.reg"), -1, error));
    EXPECT_EQ(readFile(prefix + q("/user.reg")), kUser);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(prefix).entryList(QDir::Files | QDir::Hidden),
              (QStringList{q("system.reg"), q("user.reg"), q("userdef.reg")}));
}

TEST_F(PrefixLayout, ALockedServerFolderIsARunningServerThatAStandInCannotEnd) {
    EXPECT_FALSE(host::WineServerRuns(prefix));
    testsupport::WineServerLock holder(prefix);
    const std::optional<host::WineServer> server = host::RunningWineServer(prefix);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->pid, holder.pid());
    // A wineserver that ends nothing: the message says so and names it.
    testsupport::StandInPath path;
    path.addScript(q("wineserver"), "#!/bin/sh\nexit 0\n");
    QString message;
    EXPECT_FALSE(host::EndWineServer(prefix, message));
    EXPECT_TRUE(message.contains(prefix)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::number(holder.pid()))) << message.toStdString();
    EXPECT_TRUE(host::WineServerRuns(prefix));
    holder.end();
    EXPECT_FALSE(host::WineServerRuns(prefix));
    EXPECT_TRUE(host::EndWineServer(prefix, message));
}

namespace {

// Runs one of Wine's programs for a prefix with its output on /dev/null.
int runWine(const QString& program, const QStringList& args, const QString& prefix,
            const QString& tmp = QString()) {
    host::ProcessOptions options;
    options.discardOutput = true;
    options.timeLimitMs = 60000;
    options.environment = {{q("WINEPREFIX"), prefix}, {q("WINEDEBUG"), q("-all")}};
    if (!tmp.isEmpty())
        options.environment.emplace_back(q("TMPDIR"), tmp);
    const host::ProcessResult r = host::RunProcess(host::FindProgram(program), args, options);
    return r.started && !r.timedOut ? r.exitCode : -1;
}

} // namespace

// A real wineserver of a prefix: `wineserver -p` stays until it is ended.
TEST(WineServer, ARealServerIsSeenAndEnded) {
    if (host::FindProgram(q("wineserver")).isEmpty())
        GTEST_SKIP() << "Wine is not installed";
    QTemporaryDir dir;
    const QString prefix = dir.path() + q("/prefix");
    QDir().mkpath(prefix);
    // Started under its own TMPDIR too, as a session from another shell
    // may be: Debian's Wine keeps its server folder there.
    for (const bool ownTmp : {false, true}) {
        SCOPED_TRACE(ownTmp ? "own TMPDIR" : "default TMPDIR");
        const QString tmp = ownTmp ? dir.path() + q("/tmp") : QString();
        if (ownTmp)
            QDir().mkpath(tmp);
        EXPECT_FALSE(host::WineServerRuns(prefix));
        ASSERT_EQ(runWine(q("wineserver"), {q("-p")}, prefix, tmp), 0);
        std::optional<host::WineServer> server;
        for (int i = 0; i < 100 && !server; ++i) {
            server = host::RunningWineServer(prefix);
            if (!server)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(server.has_value());
        EXPECT_TRUE(host::ProcessIdRuns(server->pid));
        EXPECT_TRUE(QFile::exists(server->folder + q("/lock"))) << server->folder.toStdString();
        QString message;
        EXPECT_TRUE(host::EndWineServer(prefix, message)) << message.toStdString();
        EXPECT_FALSE(host::WineServerRuns(prefix));
        // The server folder goes with the test.
        const QString parent = QFileInfo(server->folder).path();
        if (QFileInfo(parent).fileName().startsWith(q("wine-")))
            QDir(parent).removeRecursively();
    }
}
