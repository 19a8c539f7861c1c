// Files: writing below a root without following links.

#include "platform/Files.h"
#include "platform/FilesShared.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace host {

using namespace filesdetail;

namespace {

// Components below a root: empty ones are skipped, "." and ".." refused.
bool splitBelowRoot(const QString& relative, QStringList& parts) {
    // Slashes become backslashes before the split, so "a/b\c" gives a, b and c. An empty path
    // gives no parts and true, which stands for the root itself.
    QString r = relative;
    r.replace(QLatin1Char('/'), QLatin1Char('\\'));
    parts = r.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& p : std::as_const(parts)) {
        if (p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    }
    return true;
}

// A listing of the open folder `fd` through a descriptor of its own, so that
// reading it moves nothing of `fd`; null (errno) when it cannot be opened.
DIR* openListing(int fd) {
    // A dup of `fd` would share its read position; opening "." anew gives an independent one.
    // Until fdopendir has succeeded the descriptor belongs to `copy`, which closes it on the
    // failing path.
    UniqueFd copy(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!copy.valid())
        return nullptr;
    DIR* dir = ::fdopendir(copy.get());
    if (dir)
        copy.release(); // the listing owns it now
    return dir;
}

// The stored name of an entry of the open folder `fd` equal to `name`
// without regard to case; empty when there is none.
QString caselessEntry(int fd, const QString& name) {
    DIR* dir = openListing(fd);
    if (!dir)
        return {};
    // The wanted name is lowered once and each entry as it comes. The first match in directory
    // order wins, so a folder with both "A" and "a" may give either.
    const QString wanted = LowerCase(name);
    QString found;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const QString entry = QFile::decodeName(e->d_name);
        if (LowerCase(entry) == wanted) {
            found = entry;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The exact spelling is tried first, so of "Readme" and "README" the one asked for wins and the
// folder is scanned only on a miss. With no match at all the encoded name comes back, ready for
// creating the entry.
QByteArray storedBytes(int fd, const QString& name) {
    const QByteArray exact = QFile::encodeName(name);
    struct stat st;
    if (::fstatat(fd, exact.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return exact;
    const QString other = caselessEntry(fd, name);
    return other.isEmpty() ? exact : QFile::encodeName(other);
}

// O_NOFOLLOW guards just the last component of a path, so a name holding "/" could pass through a
// link on its way. A single component leaves no such step in between.
bool badComponent(const QString& name) {
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
           name.contains(QLatin1Char('/'));
}

// Opens the subfolder stored as `bytes` of `fd` without following a link; -1
// (errno) when it is missing and not to be created, or no folder. `made`
// tells whether it was made here.
int openSubfolder(int fd, const QByteArray& bytes, bool create, bool& made) {
    made = false;
    // A link here fails with an errno other than ENOENT, even when it dangles, so it returns at
    // once and never reaches mkdirat.
    int sub = ::openat(fd, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0 || errno != ENOENT || !create)
        return sub;
    // EEXIST means that another process made the entry since the open above. It is then opened as
    // found, with `made` left false.
    if (::mkdirat(fd, bytes.constData(), 0777) == 0)
        made = true;
    else if (errno != EEXIST)
        return -1;
    // The flags are repeated because the entry may have been exchanged for a link after mkdirat.
    sub = ::openat(fd, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0)
        made = false;
    return sub;
}

// A name for a file being written beside its target, free at the moment.
// Empty, with errno, when the folder cannot be looked into (a folder that
// can be read but not searched fails every look the same way).
QByteArray freshName(int fd) {
    // A generator for each thread needs no lock. Its 32-bit numbers give up to eight hex digits,
    // as in ".vdl1a2b3c.tmp".
    static thread_local std::mt19937 random(std::random_device{}());
    for (;;) {
        const QByteArray name =
            ".vdl" + QByteArray::number(static_cast<qulonglong>(random()), 16) + ".tmp";
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        // ENOENT alone shows that the name is free. It can still be taken before it is used, so
        // the caller has to create the file with O_EXCL.
        if (errno == ENOENT)
            return name;
        return {};
    }
}

// Removes everything inside the open folder `fd`; links are removed as
// entries, subfolders are opened without following links.
bool clearFolder(int fd) {
    DIR* dir = openListing(fd);
    if (!dir)
        return fail(errno);
    // The names are gathered before anything is deleted, because readdir need not give a steady
    // picture of a folder that changes under it. Closing the listing first also leaves just one
    // open descriptor for each level of the recursion.
    std::vector<QByteArray> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // A failure does not stop the loop: the remaining entries are still removed, and the result
    // turns false.
    bool ok = true;
    for (const QByteArray& name : names) {
        struct stat st;
        // An entry that cannot be examined is passed over. If it is still there, removing the
        // folder around it fails later.
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(
                ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid()) {
                ok = fail(errno);
                continue;
            }
            // The subfolder has to be empty before AT_REMOVEDIR can take it away, hence the
            // recursion first.
            const bool cleared = clearFolder(sub.get());
            sub.reset();
            if (!cleared || ::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0)
                ok = fail(errno ? errno : EIO);
        } else if (::unlinkat(fd, name.constData(), 0) != 0) {
            ok = fail(errno);
        }
    }
    return ok;
}

} // namespace

// The names of a folder by their lower case, with the exact names, read
// once by one pass over the folder.
struct TreeFolder::Listing {
    // While this is false the two tables say nothing about the folder and lookups have to ask the
    // file system.
    bool read = false;
    QSet<QByteArray> exact;
    QHash<QString, QByteArray> byLower; // the first entry of each lower-case name

    // After adding "Readme" and then "README" both are in `exact`, while "readme" still leads to
    // "Readme". Adding a name twice changes nothing.
    void add(const QByteArray& bytes) {
        exact.insert(bytes);
        const QString lower = LowerCase(QFile::decodeName(bytes));
        if (!byLower.contains(lower))
            byLower.insert(lower, bytes);
    }
    void remove(const QByteArray& bytes) {
        if (!exact.remove(bytes))
            return;
        const QString lower = LowerCase(QFile::decodeName(bytes));
        const auto it = byLower.find(lower);
        // Another spelling stands for this lower-case name, so `byLower` stays right as it is.
        if (it == byLower.end() || it.value() != bytes)
            return;
        byLower.erase(it);
        // The removed entry stood for its lower-case name, so another spelling takes its place:
        // with "Readme" gone and "README" left, "readme" now leads to "README". Without this the
        // remaining file could not be found by other spellings.
        for (const QByteArray& other : std::as_const(exact)) {
            if (LowerCase(QFile::decodeName(other)) == lower) {
                byLower.insert(lower, other);
                break;
            }
        }
    }
};

TreeFolder::TreeFolder() = default;

TreeFolder::~TreeFolder() {
    close();
}

// The source gives up its descriptor, or its destructor would close the one that now belongs here.
TreeFolder::TreeFolder(TreeFolder&& other) noexcept
    : fd_(other.fd_), made_(other.made_), listing_(std::move(other.listing_)) {
    other.fd_ = -1;
    other.made_ = false;
}

TreeFolder& TreeFolder::operator=(TreeFolder&& other) noexcept {
    // Moving onto itself has to do nothing, since close() would drop the very descriptor and
    // listing to be kept.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        made_ = other.made_;
        listing_ = std::move(other.listing_);
        other.fd_ = -1;
        other.made_ = false;
    }
    return *this;
}

// May be called repeatedly. The listing goes with the descriptor, and open() begins with this
// call, so keepListing() has to come after open().
void TreeFolder::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    made_ = false;
    listing_.reset();
}

// Turns on the name cache for the open folder. With `empty` the caller vouches that nothing is in
// the folder, and the listing counts as read without a pass; entries that did exist would then be
// reported missing. A listing already read is left alone.
void TreeFolder::keepListing(bool empty) {
    if (!listing_)
        listing_ = std::make_unique<Listing>();
    if (empty && !listing_->read) {
        listing_->read = true;
        listing_->exact.clear();
        listing_->byLower.clear();
    }
}

// Returns 0 or an errno and leaves the last error untouched. `bytes` is filled in either case:
// with the stored spelling when there is a match, else with the given name encoded. `st` can be
// used only after 0.
int TreeFolder::lookup(const QString& name, QByteArray& bytes, struct stat& st) const {
    bytes = QFile::encodeName(name);
    if (fd_ < 0)
        return EBADF;
    // Once the listing is read, a name missing from it is ENOENT without a system call. Code that
    // makes or removes entries in this folder must therefore report them through entryAdded() and
    // entryRemoved().
    if (listing_ && listing_->read) {
        if (!listing_->exact.contains(bytes)) {
            const auto it = listing_->byLower.constFind(LowerCase(name));
            if (it == listing_->byLower.cend())
                return ENOENT;
            bytes = it.value();
        }
        // The listing holds names only, so type, size and date are still asked for, and an entry
        // deleted meanwhile gives its errno here.
        return ::fstatat(fd_, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    }
    // Before the listing is read an exact hit costs one call; the pass over the folder waits for
    // the first miss.
    if (::fstatat(fd_, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    QByteArray other;
    if (listing_) {
        // One pass over the folder serves every later name of it.
        DIR* dir = openListing(fd_);
        if (!dir)
            return ENOENT;
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                listing_->add(QByteArray(e->d_name));
        }
        ::closedir(dir);
        listing_->read = true;
        other = listing_->byLower.value(LowerCase(name));
    } else {
        other = QFile::encodeName(caselessEntry(fd_, name));
    }
    if (other.isEmpty())
        return ENOENT;
    // Replaced only on a match, so that ENOENT leaves the caller's own spelling for a new entry.
    bytes = other;
    return ::fstatat(fd_, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// The result of lookup() is dropped on purpose, as `bytes` serves both cases. Writing "readme.txt"
// where "README.TXT" is stored thus replaces that entry instead of adding a second one.
QByteArray TreeFolder::resolve(const QString& name) const {
    QByteArray bytes;
    struct stat st;
    lookup(name, bytes, st);
    return bytes;
}

// Before the listing is read there is nothing to record: the pass will meet the entry by itself.
void TreeFolder::entryAdded(const QByteArray& bytes) const {
    if (listing_ && listing_->read)
        listing_->add(bytes);
}

void TreeFolder::entryRemoved(const QByteArray& bytes) const {
    if (listing_ && listing_->read)
        listing_->remove(bytes);
}

// Walks down one component at a time, each opened relative to the descriptor of the one before, so
// a component exchanged for a link during the walk is not followed.
bool TreeFolder::open(const QString& rootDos, const QString& relative, bool create) {
    close();
    QStringList parts;
    if (!splitBelowRoot(relative, parts))
        return fail(EINVAL);
    QByteArray root;
    if (!hostOf(rootDos, root))
        return false;
    // The root itself is the user's choice and may be reached through links.
    UniqueFd fd(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return fail(errno);
    bool made = false;
    for (const QString& part : std::as_const(parts)) {
        // The child is opened before reset() closes its parent. `made` is overwritten at each step
        // and so ends up telling about the last component; with no parts it stays false.
        fd.reset(openSubfolder(fd.get(), storedBytes(fd.get(), part), create, made));
        if (!fd.valid())
            return fail(errno);
    }
    // The fields are set only when the whole path has opened; after a failure the object stays
    // closed.
    fd_ = fd.release();
    made_ = made;
    return true;
}

// `out` is closed first and stays closed on failure. It must be another object than this one,
// whose descriptor is needed afterwards.
bool TreeFolder::openChild(const QString& name, bool create, TreeFolder& out) const {
    out.close();
    if (fd_ < 0)
        return fail(EBADF);
    if (badComponent(name))
        return fail(EINVAL);
    const QByteArray bytes = resolve(name);
    bool made = false;
    const int sub = openSubfolder(fd_, bytes, create, made);
    if (sub < 0)
        return fail(errno);
    if (made)
        entryAdded(bytes);
    out.fd_ = sub;
    out.made_ = made;
    return true;
}

// A name without an entry comes back in the given spelling, and so does any name while the folder
// is closed.
QString TreeFolder::storedName(const QString& name) const {
    return fd_ < 0 ? name : QFile::decodeName(resolve(name));
}

int TreeFolder::entryType(const QString& name) const {
    std::int64_t size = 0;
    std::uint32_t date = 0;
    return entryInfo(name, size, date);
}

// Returns 0 when the entry is missing or cannot be examined, 1 for a regular file, 2 for a folder
// and 3 for the rest, such as a link, which is not followed. `size` and `dosDateTime` are written
// for 1 only.
int TreeFolder::entryInfo(const QString& name, std::int64_t& size,
                          std::uint32_t& dosDateTime) const {
    QByteArray bytes;
    struct stat st;
    if (lookup(name, bytes, st) != 0)
        return 0;
    if (S_ISREG(st.st_mode)) {
        size = st.st_size;
        dosDateTime = ToDosDateTime(st.st_mtim.tv_sec);
        return 1;
    }
    return S_ISDIR(st.st_mode) ? 2 : 3;
}

UniqueFd TreeFolder::openForReading(const QString& name) const {
    QByteArray bytes;
    struct stat st;
    if (const int e = lookup(name, bytes, st); e != 0) {
        fail(e);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        fail(EINVAL);
        return {};
    }
    // If a pipe has taken the file's place since the check, O_NONBLOCK keeps the open from waiting
    // for a writer. For a regular file it changes nothing.
    UniqueFd fd(::openat(fd_, bytes.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        fail(errno);
    return fd;
}

// Returns the errno that writing would meet, or 0. A missing entry or one that is no regular file
// also gives 0, as there is no file that could refuse.
int TreeFolder::writeError(const QString& name) const {
    if (fd_ < 0)
        return EBADF;
    QByteArray bytes;
    struct stat st;
    if (lookup(name, bytes, st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Opening for writing asks the system itself, so access lists, read-only mounts and running
    // programs count too. Without O_TRUNC the content stays.
    auto tryOpen = [&]() -> int {
        const UniqueFd w(
            ::openat(fd_, bytes.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        return w.valid() ? 0 : errno;
    };
    int e = tryOpen();
    // With mode 0444 the file becomes 0644 for the second try and goes back to 0444 afterwards. A
    // user who may not change the mode fails at fchmod and keeps EACCES.
    if (e == EACCES && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        // A read-only attribute alone does not make a file unwritable here.
        const UniqueFd r(::openat(fd_, bytes.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (r.valid() && ::fchmod(r.get(), (st.st_mode & 07777) | S_IWUSR) == 0) {
            e = tryOpen();
            ::fchmod(r.get(), st.st_mode & 07777);
        }
    }
    return e;
}

bool TreeFolder::writable() const {
    if (fd_ < 0)
        return false;
    struct statvfs vfs;
    if (::fstatvfs(fd_, &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return fail(EROFS);
    // AT_EACCESS tests the effective user, under whom the later writes run, instead of the real
    // one.
    if (::faccessat(fd_, ".", W_OK, AT_EACCESS) != 0)
        return fail(errno);
    return true;
}

bool TreeFolder::fileSizeAndDate(const QString& name, std::int64_t& size,
                                 std::uint32_t& dosDateTime) const {
    std::int64_t s = 0;
    std::uint32_t d = 0;
    if (entryInfo(name, s, d) != 1)
        return false;
    size = s;
    dosDateTime = d;
    return true;
}

// Writes a temporary in the same folder and renames it over the target, so a failed copy leaves
// the old target as it was. `in` is read from its present position and stays the caller's to
// close.
bool TreeFolder::copyFrom(int in, const QString& name) {
    struct stat st;
    if (::fstat(in, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    const QByteArray target = resolve(name);
    const QByteArray temp = freshName(fd_);
    if (temp.isEmpty())
        return fail(errno);
    // O_EXCL refuses a name taken since freshName() looked. Mode 0600 keeps other users out until
    // the content is complete and the original's mode is set.
    UniqueFd out(::openat(fd_, temp.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return fail(errno);
    int e = copyContent(in, out.get());
    bool ok = e == 0;
    if (ok) {
        // The copy keeps the last-write time, the permission bits and the
        // DOS attributes of the original, also between file systems that
        // keep them differently.
        ::fchmod(out.get(), st.st_mode & 07777);
        setAttributesOfFd(out.get(), attributesOf(st, in, nullptr, QString()));
        // The time is set after the last write, as a write would move it. UTIME_OMIT leaves the
        // access time alone.
        struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(out.get(), times);
    }
    // Some network file systems report a failed write only at close. An earlier error is kept in
    // preference to this one.
    if (!out.close() && ok) {
        e = errno;
        ok = false;
    }
    if (ok && ::renameat(fd_, temp.constData(), fd_, target.constData()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlinkat(fd_, temp.constData(), 0);
        return fail(e ? e : EIO);
    }
    entryAdded(target);
    return true;
}

bool TreeFolder::moveFileIn(const TreeFolder& from, const QString& fromName, const QString& name) {
    if (fd_ < 0 || from.fd_ < 0)
        return fail(EBADF);
    QByteArray source;
    struct stat st;
    if (const int e = from.lookup(fromName, source, st); e != 0)
        return fail(e);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    const QByteArray target = resolve(name);
    if (::renameat(from.fd_, source.constData(), fd_, target.constData()) == 0) {
        // Removal comes before addition: when both folders are the same object and source equals
        // target, the name must still be listed at the end.
        from.entryRemoved(source);
        entryAdded(target);
        return true;
    }
    // EXDEV means two file systems, where a rename cannot work; from here the file is copied and
    // the original deleted.
    if (errno != EXDEV)
        return fail(errno);
    UniqueFd in(::openat(from.fd_, source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid())
        return fail(errno);
    const bool copied = copyFrom(in.get(), name);
    in.reset();
    if (copied && ::unlinkat(from.fd_, source.constData(), 0) == 0)
        from.entryRemoved(source);
    return copied;
}

bool TreeFolder::copyFileIn(const TreeFolder& from, const QString& fromName, const QString& name) {
    if (fd_ < 0 || from.fd_ < 0)
        return fail(EBADF);
    // A link as the source is refused at the open; other things that are no regular file are
    // refused by copyFrom().
    const UniqueFd in(::openat(from.fd_, from.resolve(fromName).constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return in.valid() ? copyFrom(in.get(), name) : fail(errno);
}

bool TreeFolder::copyFileIn(const QString& sourceDos, const QString& name) {
    if (fd_ < 0)
        return fail(EBADF);
    QByteArray source;
    if (!hostOf(sourceDos, source))
        return false;
    // Unlike the overload above, this one follows a link at the source path.
    const UniqueFd in(::open(source.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return in.valid() ? copyFrom(in.get(), name) : fail(errno);
}

bool TreeFolder::setAttributes(const QString& name, std::uint32_t attr) {
    if (fd_ < 0)
        return fail(EBADF);
    // An empty name means the open folder itself.
    if (name.isEmpty())
        return setAttributesOfFd(fd_, attr);
    const UniqueFd fd(
        ::openat(fd_, resolve(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd.valid() ? setAttributesOfFd(fd.get(), attr) : fail(errno);
}

bool TreeFolder::deleteFile(const QString& name) {
    if (fd_ < 0)
        return fail(EBADF);
    QByteArray bytes;
    struct stat st;
    // Folders are refused with EISDIR here. When lookup() fails, `bytes` still holds the name and
    // unlinkat gives the errno.
    if (lookup(name, bytes, st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (::unlinkat(fd_, bytes.constData(), 0) != 0)
        return fail(errno);
    entryRemoved(bytes);
    return true;
}

bool TreeFolder::removeFolder(const QString& name) {
    if (fd_ < 0)
        return fail(EBADF);
    const QByteArray bytes = resolve(name);
    if (::unlinkat(fd_, bytes.constData(), AT_REMOVEDIR) != 0)
        return fail(errno);
    entryRemoved(bytes);
    return true;
}

// openChild() refuses a link, so the folder it points to is not emptied. The folder itself is
// tried even after a partial clearing, and success needs both.
bool TreeFolder::removeTree(const QString& name) {
    TreeFolder sub;
    if (!openChild(name, false, sub))
        return false;
    const bool cleared = clearFolder(sub.fd_);
    sub.close();
    return removeFolder(name) && cleared;
}

// The root is entry 0 of `folders_` and component i of `parts_` is entry i + 1; the two grow
// together, so a failure half way leaves a usable chain. The returned pointer leads into
// `folders_` and holds only until the next open().
TreeFolder* TreeFolderChain::open(const QString& relative, bool create, bool* made) {
    if (made)
        *made = false;
    QStringList parts;
    if (!splitBelowRoot(relative, parts)) {
        fail(EINVAL);
        return nullptr;
    }
    if (folders_.empty() || !folders_.front().isOpen()) {
        folders_.clear();
        parts_.clear();
        TreeFolder root;
        if (!root.open(root_, QString(), false))
            return nullptr;
        folders_.push_back(std::move(root));
    }
    // The leading components shared with the folder opened last stay open.
    qsizetype shared = 0;
    // After "a\b\c", opening "a\b\d" shares two components: root, a and b stay open, c is closed
    // and d is opened. Names are compared exactly here, so another spelling merely opens the
    // folders again.
    while (shared < parts.size() && shared < parts_.size() && parts[shared] == parts_[shared])
        ++shared;
    folders_.resize(static_cast<std::size_t>(shared) + 1);
    parts_ = parts.mid(0, shared);
    for (qsizetype i = shared; i < parts.size(); ++i) {
        TreeFolder child;
        if (!folders_.back().openChild(parts[i], create, child))
            return nullptr;
        folders_.push_back(std::move(child));
        parts_.append(parts[i]);
    }
    // A folder kept from an earlier call still says made(), so it must also have been opened in
    // this call to count.
    if (made)
        *made = folders_.back().made() && parts.size() > shared;
    return &folders_.back();
}

QString MakeStagingFolder(const QString& parentDos) {
    TreeFolder parent;
    if (!parent.open(parentDos, QString(), false))
        return {};
    static thread_local std::mt19937 random(std::random_device{}());
    // The name carries the run's tag: what a run that died left is known
    // by it, and removed by a later run.
    const QString tag = ProcessTag();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The form has to agree with the pattern in StagingFolderTag(), for example
        // "~VDL123-456-00A1F3.TMP".
        const QString name =
            QStringLiteral("~VDL%1-%2.TMP")
                .arg(tag)
                .arg(static_cast<qulonglong>(random() & 0xFFFFFF), 6, 16, QLatin1Char('0'))
                .toUpper();
        const QByteArray bytes = QFile::encodeName(name);
        // mkdirat is itself the test for a free name, which leaves no gap between looking and
        // making.
        if (::mkdirat(parent.fd_, bytes.constData(), 0700) == 0) {
            QString dos = parentDos;
            if (!dos.endsWith(QLatin1Char('\\')))
                dos += QLatin1Char('\\');
            return dos + name + QLatin1Char('\\');
        }
        if (errno != EEXIST) {
            lastError = errno;
            return {};
        }
    }
    lastError = EEXIST;
    return {};
}

QString MakePrivateFolder(const QString& parentDos, const QString& prefix) {
    QString parent = parentDos;
    if (!parent.endsWith(QLatin1Char('\\')))
        parent += QLatin1Char('\\');
    QByteArray h;
    if (!hostOf(parent + prefix, h))
        return {};
    // mkdtemp overwrites the six X in place and makes the folder for this user only. The chosen
    // name is then read back out of the buffer.
    QByteArray path = h + "XXXXXX";
    if (!::mkdtemp(path.data())) {
        lastError = errno;
        return {};
    }
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    return parent + name + QLatin1Char('\\');
}

// Gives "123-456" for "~VDL123-456-00A1F3.TMP", and an empty string for a name of any other form.
QString StagingFolderTag(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^~VDL([0-9]+-[0-9]+)-[0-9A-F]{6}\\.TMP$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1) : QString();
}

QStringList StagingFoldersOfEndedRuns(const QString& parentDos) {
    QStringList out;
    if (parentDos.isEmpty())
        return out;
    QString parent = parentDos;
    if (!parent.endsWith(QLatin1Char('\\')))
        parent += QLatin1Char('\\');
    std::vector<FindEntry> entries;
    ListFolder(parent + QStringLiteral("~VDL*.TMP"), entries);
    for (const FindEntry& e : entries) {
        const QString tag = e.isFolder() ? StagingFolderTag(e.Name) : QString();
        // The wildcard above is loose; the tag decides. Folders of runs that still go on are left
        // out.
        if (!tag.isEmpty() && !ProcessTagRuns(tag))
            out << parent + e.Name + QLatin1Char('\\');
    }
    return out;
}

bool RemoveTreeNoFollow(const QString& dosFolder) {
    QString folder = dosFolder;
    // The limit of three characters keeps the backslash of "C:\". That path then leaves an empty
    // child name, which openChild() refuses, so a drive root is not cleared.
    while (folder.endsWith(QLatin1Char('\\')) && folder.size() > 3)
        folder.chop(1);
    const qsizetype cut = folder.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        return fail(EINVAL);
    // Links on the way to the parent are followed; the last component is opened without following
    // one.
    TreeFolder parent;
    if (!parent.open(folder.left(cut + 1), QString(), false))
        return false;
    return parent.removeTree(folder.mid(cut + 1));
}

} // namespace host
