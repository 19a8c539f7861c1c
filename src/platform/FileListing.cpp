// Files: folder listings, DOS wildcards and short names.

#include "platform/Files.h"
#include "platform/FilesShared.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace host {

using namespace filesdetail;

namespace {

// FAT volumes report this f_type whether they are mounted as vfat or as msdos.
constexpr long kMsdosSuperMagic = 0x4d44;

// The comparison is exact, so ListFolder passes both sides in lower case. Only the last star is
// remembered, as an earlier one need not take more once a later one is reached. With "abc.txt" and
// "*.txt" the star first stands for nothing, then grows to "a", "ab" and "abc", after which ".txt"
// matches to the end.
bool wildcardMatch(const QString& name, const QString& pattern) {
    // Iterative matching of "*" and "?" with backtracking to the last star.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern.at(p) == QLatin1Char('?') || pattern.at(p) == name.at(n))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            // The last star takes one more character and the pattern behind it is tried again;
            // starN grows on each retry, so the loop ends.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over can stand for nothing; other characters left over mean no match. So "a*"
    // fits "a", but "a?" does not.
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Short names of a vfat folder: long name (lower case) -> 8.3 name.
std::unordered_map<QString, QString> vfatShortNames(const QByteArray& hostFolder) {
    std::unordered_map<QString, QString> names;
    const UniqueFd fd(::open(hostFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return names;
    struct statfs sfs;
    if (::fstatfs(fd.get(), &sfs) == 0 && sfs.f_type == kMsdosSuperMagic) {
        struct __fat_dirent entries[2];
        // The call hands out one file at a time, the 8.3 entry first and the long one second, and
        // returns 0 at the end of the folder. An error ends the loop too and keeps the names read
        // so far.
        while (::ioctl(fd.get(), VFAT_IOCTL_READDIR_BOTH, entries) > 0) {
            const QString shortName = DecodeText(entries[0].d_name, std::strlen(entries[0].d_name));
            const QString longName =
                entries[1].d_name[0] ? DecodeText(entries[1].d_name, std::strlen(entries[1].d_name))
                                     : shortName;
            // emplace leaves an existing key alone, so of two names with the same lower-case form
            // the first one read stays.
            names.emplace(LowerCase(longName), shortName);
        }
    }
    return names;
}

// Short names of a vfat folder, read from its open descriptor.
std::unordered_map<QString, QString> vfatShortNamesAt(int folderFd) {
    std::unordered_map<QString, QString> names;
    // Opening "." gives a read position of its own. FolderWalk::list reads folderFd itself
    // afterwards, and a duplicate of that descriptor would share its position and leave it at the
    // end of the folder.
    const UniqueFd fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return names;
    struct __fat_dirent entries[2];
    while (::ioctl(fd.get(), VFAT_IOCTL_READDIR_BOTH, entries) > 0) {
        const QString shortName = DecodeText(entries[0].d_name, std::strlen(entries[0].d_name));
        const QString longName = entries[1].d_name[0]
                                     ? DecodeText(entries[1].d_name, std::strlen(entries[1].d_name))
                                     : shortName;
        names.emplace(LowerCase(longName), shortName);
    }
    return names;
}

// Buffers that the sorting of listings reuses.
struct SortScratch {
    // The sort moves these small keys and leaves the entries in place, so index stays valid until
    // the order is known.
    struct Key {
        QString lower; // the lower-case name; empty for an ASCII name
        std::size_t index = 0;
        bool ascii = true;
    };
    std::vector<Key> keys;
    std::vector<FindEntry> sorted;
    QString left, right;
};

// Sorts a listing by name without regard to case, as NTFS lists a folder, so
// the same tree always gives the same order: by the lower-case names (as
// LowerCase gives them), then by the names as stored. ASCII names, the most,
// are compared without making their lower-case form.
void sortEntries(std::vector<FindEntry>& entries, SortScratch& scratch) {
    auto& keys = scratch.keys;
    keys.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SortScratch::Key& key = keys[i];
        key.index = i;
        key.ascii = IsAscii(entries[i].Name);
        key.lower = key.ascii ? QString() : LowerCase(entries[i].Name);
    }
    auto lowerCompare = [&](const SortScratch::Key& a, const SortScratch::Key& b) {
        const QString& an = entries[a.index].Name;
        const QString& bn = entries[b.index].Name;
        // CompareLowerCase has to order two ASCII names just as their lower-case forms would
        // compare; otherwise mixed comparisons could contradict each other, which std::sort does
        // not tolerate.
        if (a.ascii && b.ascii)
            return CompareLowerCase(an, bn);
        const QString* la = &a.lower;
        const QString* lb = &b.lower;
        if (a.ascii)
            la = &LowerCaseInto(an, scratch.left);
        if (b.ascii)
            lb = &LowerCaseInto(bn, scratch.right);
        return la->compare(*lb);
    };
    std::sort(keys.begin(), keys.end(), [&](const SortScratch::Key& a, const SortScratch::Key& b) {
        const int c = lowerCompare(a, b);
        // On file systems that tell case apart, "README" and "readme" are equal in lower case, and
        // std::sort promises no order for equal keys. By the stored names "README" comes first, as
        // 'R' is 0x52 and 'r' is 0x72.
        return c != 0 ? c < 0 : entries[a.index].Name < entries[b.index].Name;
    });
    auto& sorted = scratch.sorted;
    sorted.clear();
    sorted.reserve(entries.size());
    // Entries are moved only after the sort, because the comparisons read their names through
    // index.
    for (const SortScratch::Key& key : keys)
        sorted.push_back(std::move(entries[key.index]));
    entries.swap(sorted);
    for (SortScratch::Key& key : keys)
        key.lower = QString();
}

bool isVfat(const QByteArray& hostFolder) {
    struct statfs sfs;
    return ::statfs(hostFolder.constData(), &sfs) == 0 && sfs.f_type == kMsdosSuperMagic;
}

} // namespace

// Lists one folder without entering its subfolders. The path is split at its last separator of
// either kind: "C:\DATA\*.TXT" gives the folder "C:\DATA\" and the pattern "*.TXT". The pattern is
// matched against the long name, not the short one. On failure entries is left empty.
bool ListFolder(const QString& dosPattern, std::vector<FindEntry>& entries) {
    entries.clear();
    qsizetype cut = std::max(dosPattern.lastIndexOf(QLatin1Char('\\')),
                             dosPattern.lastIndexOf(QLatin1Char('/')));
    QString folder, pattern;
    if (cut < 0) {
        // Without a separator a drive must come first: "C:*.TXT" lists the root, as folder "C:\"
        // with pattern "*.TXT", while a bare "*.TXT" fails with ENOENT.
        if (dosPattern.size() < 2 || dosPattern.at(1) != QLatin1Char(':'))
            return fail(ENOENT);
        folder = dosPattern.left(2) + QLatin1Char('\\');
        pattern = dosPattern.mid(2);
    } else {
        folder = dosPattern.left(cut + 1);
        pattern = dosPattern.mid(cut + 1);
    }
    if (pattern.isEmpty())
        pattern = QStringLiteral("*.*");
    QByteArray hostFolder;
    if (!hostOf(folder, hostFolder))
        return false;
    DIR* dir = ::opendir(hostFolder.constData());
    if (!dir)
        return fail(errno);
    // In DOS "*.*" also means names without a dot. wildcardMatch would insist on the dot and lose
    // "Makefile", so these two patterns bypass it.
    const bool all = pattern == QLatin1String("*.*") || pattern == QLatin1String("*");
    const QString lowerPattern = LowerCase(pattern);
    std::unordered_map<QString, QString> shortNames;
    const bool vfat = isVfat(hostFolder);
    if (vfat)
        shortNames = vfatShortNames(hostFolder);
    const int dirFd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // This saves a stat call where the type is known. Some file systems report DT_UNKNOWN, so
        // the mode test below rules links out again.
        if (e->d_type == DT_LNK)
            continue;
        const QString name = DecodeText(e->d_name, std::strlen(e->d_name));
        if (!all && !wildcardMatch(LowerCase(name), lowerPattern))
            continue;
        struct stat st;
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            continue; // links, devices, sockets and pipes are not part of a tree
        FindEntry entry;
        entry.Name = name;
        entry.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
        entry.Time = ToDosDateTime(st.st_mtim.tv_sec);
        entry.Attr = attributesOf(st, dirFd, e->d_name, name);
        entry.Device = static_cast<std::uint64_t>(st.st_dev);
        if (vfat) {
            // The lookup needs the same LowerCase form that built the keys. A file created after
            // the map was read falls back to its long name.
            const auto it = shortNames.find(LowerCase(name));
            entry.ShortName = it != shortNames.end() ? it->second : name;
        } else if (attributeStoreOf(st, dirFd, e->d_name) == AttributeStore::Ntfs) {
            const QString dosName = ntfsShortName(dirFd, e->d_name);
            entry.ShortName = dosName.isEmpty() ? name : dosName;
        } else {
            entry.ShortName = name;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    SortScratch scratch;
    sortEntries(entries, scratch);
    return true;
}

// Takes a host folder, not a DOS path, and returns name itself when no short name is found, so
// there is no failure to test for. On FAT each call reads the whole folder to find one name.
QString ShortNameOf(const QString& hostFolder, const QString& name) {
    const QByteArray folder = EncodeText(hostFolder);
    if (!isVfat(folder)) {
        QByteArray path = folder;
        if (!path.endsWith('/'))
            path += '/';
        path += EncodeText(name);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 ||
            attributeStoreOf(st, AT_FDCWD, path.constData()) != AttributeStore::Ntfs)
            return name;
        const QString dosName = ntfsShortName(AT_FDCWD, path.constData());
        return dosName.isEmpty() ? name : dosName;
    }
    const auto names = vfatShortNames(folder);
    const auto it = names.find(LowerCase(name));
    return it != names.end() ? it->second : name;
}

// ------------------------------------------------------------ FolderWalk

namespace {

// Folders open at once along a walk's path; deeper ones are opened by their
// path and closed once listed, so a deep tree never runs out of descriptors.
constexpr std::size_t kMaxOpenLevels = 64;

} // namespace

struct FolderWalk::Level {
    UniqueFd fd; // invalid past the depth kept open: reopened by its path
    std::uint64_t device = 0;
    // Lets leave cut the path back: with the root "/a" (2) and "b" entered (4), leaving "b"
    // truncates "/a/b" to 2.
    qsizetype pathLength = 0; // of the host path, in Buffers::path
    bool listed = false;
};

struct FolderWalk::Buffers {
    QByteArray path;                                         // host path of the current folder
    std::vector<char> dirents = std::vector<char>(64 << 10); // getdents64 records
    std::vector<std::pair<std::uint64_t, bool>> vfat;        // device -> vfat or msdos
    SortScratch scratch;
};

// Constructor and destructor are defined here because Level and Buffers are complete types in this
// file, which creating and destroying them needs.
FolderWalk::FolderWalk() : buffers_(std::make_unique<Buffers>()) {}

FolderWalk::~FolderWalk() = default;

// Path and level grow together, so pathLength fits the folder just opened. For the first level the
// path already holds the root, and name is ignored.
bool FolderWalk::push(UniqueFd fd, std::uint64_t device, const QByteArray& name) {
    QByteArray& path = buffers_->path;
    if (!levels_.empty()) {
        if (!path.endsWith('/'))
            path += '/';
        path += name;
    }
    levels_.push_back({std::move(fd), device, path.size(), false});
    return true;
}

bool FolderWalk::openRoot(const QString& dosFolder) {
    // The old walk is given up before the new root is tried. If that fails the walk is empty, and
    // list and enter fail with EBADF.
    while (!levels_.empty())
        leave();
    QByteArray host;
    if (!hostOf(dosFolder, host))
        return false;
    UniqueFd fd(::open(host.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return fail(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    buffers_->path = host;
    return push(std::move(fd), static_cast<std::uint64_t>(st.st_dev), QByteArray());
}

bool FolderWalk::enter(const FindEntry& entry) {
    if (levels_.empty())
        return fail(EBADF);
    if (!entry.isFolder())
        return fail(ENOTDIR);
    const QByteArray name = EncodeText(entry.Name);
    // A single plain name keeps the walk in step with its tree: ".." would climb out and a slash
    // would skip levels.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return fail(EINVAL);
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const Level& parent = levels_.back();
    UniqueFd fd;
    if (parent.fd.valid()) {
        fd.reset(::openat(parent.fd.get(), name.constData(), flags));
    } else {
        // list closed the parent because of its depth, so the child is reached by its full path.
        const QByteArray path = buffers_->path + '/' + name;
        fd.reset(::open(path.constData(), flags));
    }
    if (!fd.valid())
        return fail(errno);
    return push(std::move(fd), entry.Device, name);
}

void FolderWalk::leave() {
    if (levels_.empty())
        return;
    levels_.pop_back();
    if (!levels_.empty())
        buffers_->path.truncate(levels_.back().pathLength);
}

bool FolderWalk::list(std::vector<FindEntry>& entries) {
    entries.clear();
    if (levels_.empty())
        return fail(EBADF);
    Level& level = levels_.back();
    Buffers& b = *buffers_;
    if (!level.fd.valid()) {
        // Reached when an earlier listing closed this level. The root is level 1 and stays open,
        // so O_NOFOLLOW here does not shut out a root that was given as a link.
        level.fd.reset(::open(b.path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!level.fd.valid())
            return fail(errno);
    } else if (level.listed && ::lseek(level.fd.get(), 0, SEEK_SET) != 0) {
        return fail(errno);
    }
    level.listed = true;
    const int fd = level.fd.get();

    // The kind of file system, asked once per device of the walk.
    auto kind = std::find_if(b.vfat.begin(), b.vfat.end(),
                             [&](const auto& known) { return known.first == level.device; });
    if (kind == b.vfat.end()) {
        struct statfs sfs;
        const bool vfat = ::fstatfs(fd, &sfs) == 0 && sfs.f_type == kMsdosSuperMagic;
        kind = b.vfat.insert(b.vfat.end(), {level.device, vfat});
    }
    const bool vfat = kind->second;
    std::unordered_map<QString, QString> shortNames;
    if (vfat)
        shortNames = vfatShortNamesAt(fd);

    for (;;) {
        const ssize_t n = ::getdents64(fd, b.dirents.data(), b.dirents.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            entries.clear();
            return fail(e);
        }
        if (n == 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(b.dirents.data() + at);
            // Records differ in length. Stepping on before the checks lets each continue below
            // reach the next record.
            at += d->d_reclen;
            const char* raw = d->d_name;
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
                continue;
            if (d->d_type == DT_LNK)
                continue;
            struct stat st;
            if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
                continue; // links, devices, sockets and pipes are not part of a tree
            // Added after the last check that can skip the file, so no half-filled entry stays in
            // the list.
            FindEntry& entry = entries.emplace_back();
            entry.Name = DecodeText(raw, std::strlen(raw));
            entry.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
            entry.Time = ToDosDateTime(st.st_mtim.tv_sec);
            entry.Attr = attributesOf(st, fd, raw, entry.Name);
            entry.Device = static_cast<std::uint64_t>(st.st_dev);
            if (vfat) {
                const auto it = shortNames.find(LowerCase(entry.Name));
                entry.ShortName = it != shortNames.end() ? it->second : entry.Name;
            } else if (attributeStoreOf(st, fd, raw) == AttributeStore::Ntfs) {
                const QString dosName = ntfsShortName(fd, raw);
                entry.ShortName = dosName.isEmpty() ? entry.Name : dosName;
            } else {
                entry.ShortName = entry.Name;
            }
        }
    }
    sortEntries(entries, b.scratch);
    // Past the depth kept open, a folder is closed once listed: its
    // subfolders are then opened by their paths.
    if (levels_.size() > kMaxOpenLevels) {
        // With the 65th level current, its descriptor goes here while the 64 above it stay open.
        // listed is reset as well, since a reopened folder is read from its start.
        level.fd.reset();
        level.listed = false;
    }
    return true;
}

} // namespace host
