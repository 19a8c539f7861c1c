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
// ntfs-3g and the kernel's ntfs3 show the Windows attributes of an entry as
// this extended attribute, a big-endian 32-bit number.
inline constexpr const char* kNtfsAttribXattr = "system.ntfs_attrib_be";
// ntfs-3g shows the short (8.3) name of an entry that has one as this one.
inline constexpr const char* kNtfsDosNameXattr = "system.ntfs_dos_name";

// Where the file system of an entry keeps its DOS attributes: Wine's
// extended attribute with the permission bits, NTFS's own attributes
// (ntfs-3g, ntfs3), or FAT's directory entries (vfat).
enum class AttributeStore { Wine, Ntfs, Fat };
// The store of the file system holding an entry (status `st`; `dirFd` and
// `entry` as for storedDosAttrib), found once per device.
AttributeStore attributeStoreOf(const struct stat& st, int dirFd, const char* entry);

// Records `error` as the last error; false.
bool fail(int error);
// Host path of a DOS path as bytes; false (ENOENT) when it cannot be resolved.
bool hostOf(const QString& dosPath, QByteArray& out);
// stat() of a DOS path, giving its host path too; false (LastError) when it fails.
bool statHost(const QString& dosPath, struct stat& st, QByteArray& hostPath);
// What a file system stores for an entry: the attributes, and whether they
// are all of them (NTFS, FAT keep read-only and archive too) or only the
// hidden and system marks of Wine's record.
struct StoredAttributes {
    std::uint32_t attr = 0;
    bool whole = false;
};
// The attributes stored for the entry `entry` of the open folder `dirFd`
// (with AT_FDCWD, the entry at the host path `entry`; with a null `entry`,
// the open entry `dirFd` itself), without following a link; `st` is the
// entry's status. Every reading of the attributes a file system stores for an
// entry goes through here.
StoredAttributes storedDosAttrib(const struct stat& st, int dirFd, const char* entry);
// The DOS attributes of an entry named `name` with the status `st`; `dirFd`
// and `entry` as for storedDosAttrib.
std::uint32_t attributesOf(const struct stat& st, int dirFd, const char* entry,
                           const QString& name);
// Gives the open entry `fd` the attributes `attr` where its file system keeps
// them; false (LastError) when the file system refuses.
bool setAttributesOfFd(int fd, std::uint32_t attr);
// The short name ntfs-3g keeps for an entry (`dirFd` and `entry` as for
// storedDosAttrib); empty when it has none.
QString ntfsShortName(int dirFd, const char* entry);
// The permission bits that stand for the read-only attribute: no write bit
// when it is set; the owner's write bit added when it is cleared.
mode_t modeForAttributes(mode_t current, std::uint32_t attr);
// Writes all of `data`; false (errno) when a write fails.
bool writeAll(int fd, const char* data, qsizetype size);
// Copies the rest of `in` to `out`: 0, or the errno of the failure.
int copyContent(int in, int out);

} // namespace host::filesdetail
