// One wizard per program folder: a second start reaches the running wizard
// through the channel of its program folder and brings it forward, also
// when a wizard that died left its socket behind.

#include "ui/WizardChannel.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using ui::TWizardChannel;

namespace {

// A second start asks from its own process; here from a thread, while this
// thread's event loop lets the wizard's channel answer.
bool bringForwardWhileServing(const QString& folder, int milliseconds) {
    std::atomic<int> answer{-1};
    std::thread second(
        [&] { answer = TWizardChannel::BringForward(folder, milliseconds) ? 1 : 0; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() >= 0; }, milliseconds + 5000));
    second.join();
    return answer.load() == 1;
}

// Leaves a socket file at `path` that no one listens on, as a wizard that
// was killed leaves it.
void leaveDeadSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ASSERT_LT(static_cast<std::size_t>(bytes.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace

TEST(WizardChannel, ASecondStartBringsTheRunningWizardForward) {
    QTemporaryDir folder;
    QTemporaryDir other;
    // Nobody listens yet: the second start learns it.
    EXPECT_FALSE(TWizardChannel::BringForward(folder.path(), 300));

    struct Case {
        const char* name;
        bool deadSocketFirst;
    };
    for (const Case c : {Case{"fresh", false}, Case{"after a wizard that died", true}}) {
        SCOPED_TRACE(c.name);
        if (c.deadSocketFirst) {
            leaveDeadSocket(TWizardChannel::ServerName(folder.path()));
            ASSERT_TRUE(QFileInfo::exists(TWizardChannel::ServerName(folder.path())));
        }
        TWizardChannel running(folder.path());
        ASSERT_TRUE(running.Listen());
        int forwarded = 0;
        QObject::connect(&running, &TWizardChannel::forwardRequested, [&] { ++forwarded; });
        EXPECT_TRUE(bringForwardWhileServing(folder.path(), 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return forwarded == 1; }, 2000));
        // The wizard of another program folder is another wizard.
        EXPECT_FALSE(bringForwardWhileServing(other.path(), 300));
        EXPECT_EQ(forwarded, 1);
    }
    EXPECT_NE(TWizardChannel::ServerName(folder.path()), TWizardChannel::ServerName(other.path()));
}
