#include "engine/restore/InUse.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

// The decision both the restore's writing and its clearing take for a file
// they cannot open for writing: held by the running system (deferred to the
// next start), or not (reported).
TEST(InUseRule, HeldOnlyWhenBusyOrRefusedInAWritableFolder) {
    const struct {
        int error;
        bool folderWritable;
        bool held;
    } cases[] = {
        {0, true, false},     {0, false, false},      {ETXTBSY, true, true}, {ETXTBSY, false, true},
        {EACCES, true, true}, {EACCES, false, false}, {EPERM, true, true},   {EPERM, false, false},
        {EROFS, true, false}, {EROFS, false, false},  {ENOENT, true, false}, {EISDIR, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeldByRunningSystem(c.error, c.folderWritable), c.held)
            << std::strerror(c.error)
            << (c.folderWritable ? ", writable folder" : ", read-only folder");
    }
}
