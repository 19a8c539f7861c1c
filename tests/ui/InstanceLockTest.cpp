/*
 * Checks the lock file that keeps a folder to one running instance. The tests take the lock in a
 * temporary folder, or write a file there as another process would, and compare the answers of
 * TryLock and IsHeld. A lock counts as held while its process runs and can be taken over once that
 * process has ended.
 */
#include "ui/InstanceLock.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// Writes a lock file as another vdl process would leave it.
void writeLockOf(const QString& folder, qint64 pid, const QString& program) {
    QFile f(TInstanceLock::LockFileOf(folder));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three lines: process id, program name and this machine's host name.
    f.write(QByteArray::number(pid) + '\n' + QFile::encodeName(program) + '\n' +
            QSysInfo::machineHostName().toUtf8() + '\n');
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    QTemporaryDir dir;
    TInstanceLock first(dir.path());
    ASSERT_EQ(first.TryLock(), LockResult::Acquired);
    EXPECT_TRUE(first.IsLocked());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/vdl.lock")));
    EXPECT_TRUE(TInstanceLock::IsHeld(dir.path()));

    TInstanceLock second(dir.path());
    EXPECT_EQ(second.TryLock(), LockResult::HeldByOther);
    EXPECT_FALSE(second.IsLocked());
    // Both locks live in the test process, so the holder is the test itself.
    EXPECT_EQ(second.HolderPid(), QCoreApplication::applicationPid());

    first.Unlock();
    EXPECT_FALSE(TInstanceLock::IsHeld(dir.path()));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/vdl.lock")));
    EXPECT_EQ(second.TryLock(), LockResult::Acquired);
}

TEST(InstanceLock, LockOfARunningProcessIsRefusedAndOfAnEndedOneTakenOver) {
    QTemporaryDir dir;
    QProcess sleeper;
    // A real process supplies an id and program name that match.
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());
    writeLockOf(dir.path(), sleeper.processId(), QStringLiteral("sleep"));
    {
        TInstanceLock lock(dir.path());
        EXPECT_EQ(lock.TryLock(), LockResult::HeldByOther);
        EXPECT_TRUE(TInstanceLock::IsHeld(dir.path()));
    }
    // Read before the kill, because QProcess reports 0 once the process has finished.
    const qint64 ended = sleeper.processId();
    sleeper.kill();
    ASSERT_TRUE(sleeper.waitForFinished());
    writeLockOf(dir.path(), ended, QStringLiteral("sleep"));
    TInstanceLock lock(dir.path());
    EXPECT_EQ(lock.TryLock(), LockResult::Acquired);
}

TEST(InstanceLock, FolderThatCannotHoldTheLockIsUnavailable) {
    QTemporaryDir dir;
    // The folder is never created, so this is a failure to write and not a lock held elsewhere.
    TInstanceLock lock(dir.path() + QStringLiteral("/missing"));
    EXPECT_EQ(lock.TryLock(), LockResult::Unavailable);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(TInstanceLock::IsHeld(dir.path() + QStringLiteral("/missing")));
}

} // namespace
