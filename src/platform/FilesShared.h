#pragma once
// Helpers that the parts of the file layer share (attributes and times,
// listing, text files, file operations, trees). Internal to the host layer:
// callers include platform/Files.h.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

namespace host::filesdetail {

// errno of the last failed call of the layer on this thread (LastError()).
extern thread_local int lastError;

// Wine keeps the hidden and system attributes in this extended attribute.
inline constexpr const char* kDosAttribXattr = "user.DOSATTRIB";

// Records `error` as the last error; false.
bool fail(int error);
// Host path of a DOS path as bytes; false (ENOENT) when it cannot be resolved.
bool hostOf(const QString& dosPath, QByteArray& out);
// stat() of a DOS path, giving its host path too; false (LastError) when it fails.
bool statHost(const QString& dosPath, struct stat& st, QByteArray& hostPath);
// The hidden and system attributes stored for the entry `entry` of the open
// folder `dirFd` (or, with AT_FDCWD, the entry at the host path `entry`),
// without following a link; 0 when none are stored. Every reading of the
// attributes a file system stores for an entry goes through here.
std::uint32_t storedDosAttrib(int dirFd, const char* entry);
// The DOS attributes of an entry named `name` with the status `st`; `dirFd`
// and `entry` as for storedDosAttrib.
std::uint32_t attributesOf(const struct stat& st, int dirFd, const char* entry,
                           const QString& name);
// The permission bits that stand for the read-only attribute: no write bit
// when it is set; the owner's write bit added when it is cleared.
mode_t modeForAttributes(mode_t current, std::uint32_t attr);
// Writes all of `data`; false (errno) when a write fails.
bool writeAll(int fd, const char* data, qsizetype size);
// Copies the rest of `in` to `out`: 0, or the errno of the failure.
int copyContent(int in, int out);

} // namespace host::filesdetail
