// The owned descriptor: closed once, by its last owner.

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

namespace {

using host::UniqueFd;

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Puts a fresh descriptor at the number `fd`, which was closed: a second
// close through a stale owner would close this one.
void reuseNumber(int fd) {
    const int other = openNull();
    ASSERT_GE(other, 0);
    if (other == fd)
        return; // the lowest free number was this one
    ASSERT_EQ(::dup2(other, fd), fd);
    ::close(other);
}

TEST(UniqueFd, AMovedFromOwnerClosesNothing) {
    int number = -1;
    {
        UniqueFd first(openNull());
        number = first.get();
        ASSERT_GE(number, 0);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), number);
        second.reset();
        EXPECT_FALSE(isOpen(number));
        reuseNumber(number);
        // `first` goes here, after its number was given to another file.
    }
    EXPECT_TRUE(isOpen(number));
    ::close(number);
}

TEST(UniqueFd, AssignmentClosesTheOldOneAndKeepsTheNewOne) {
    UniqueFd target(openNull());
    UniqueFd source(openNull());
    const int old = target.get();
    const int kept = source.get();
    target = std::move(source);
    EXPECT_FALSE(isOpen(old));
    EXPECT_TRUE(isOpen(kept));
    EXPECT_EQ(target.get(), kept);
    EXPECT_FALSE(source.valid());

    UniqueFd& self = target;
    target = std::move(self);
    EXPECT_TRUE(isOpen(kept));
    EXPECT_EQ(target.get(), kept);
}

TEST(UniqueFd, ReleaseGivesItUpOpen) {
    int fd = -1;
    {
        UniqueFd owner(openNull());
        fd = owner.release();
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_TRUE(isOpen(fd));
    ::close(fd);
}

TEST(UniqueFd, CloseReportsAndGivesUp) {
    UniqueFd fd(openNull());
    const int number = fd.get();
    EXPECT_TRUE(fd.close());
    EXPECT_FALSE(fd.valid());
    EXPECT_FALSE(isOpen(number));
    EXPECT_TRUE(fd.close()); // nothing held: nothing to fail

    // A descriptor that is no longer open (closed behind the owner's back)
    // fails its close, with errno telling why.
    UniqueFd stale(openNull());
    ::close(stale.get());
    EXPECT_FALSE(stale.close());
    EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFd, GoingOutOfScopeLeavesErrnoAlone) {
    {
        UniqueFd stale(openNull());
        ::close(stale.get()); // its own close fails with EBADF
        errno = ENOSPC;       // the failure being reported
    }
    EXPECT_EQ(errno, ENOSPC);
}

} // namespace
