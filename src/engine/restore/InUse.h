#pragma once
// The one rule that tells a file the running system holds from a file that
// cannot be written at all, shared by the restore's writing and its clearing.

#include <cerrno>

// True when a file whose opening for writing failed with `writeError` (0:
// it opened) is held by the running system: the restore then replaces or
// deletes it at the next start. A file busy as a running program is held;
// a refusal (EACCES, EPERM) means held only in a folder the restore can
// write, since in a folder it cannot write the refusal is the folder's and
// the next start could do no better. Any other failure (a read-only file
// system, ...) is not held: the file is reported instead.
constexpr bool HeldByRunningSystem(int writeError, bool folderWritable) {
    if (writeError == ETXTBSY)
        return true;
    return (writeError == EACCES || writeError == EPERM) && folderWritable;
}
