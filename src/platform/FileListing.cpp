// Files: folder listings, DOS wildcards and short names.

#include "platform/Files.h"
#include "platform/FilesShared.h"
#include "platform/Text.h"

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

constexpr long kMsdosSuperMagic = 0x4d44;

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
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Short names of a vfat folder: long name (lower case) -> 8.3 name.
std::unordered_map<QString, QString> vfatShortNames(const QByteArray& hostFolder) {
    std::unordered_map<QString, QString> names;
    const int fd = ::open(hostFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    struct statfs sfs;
    if (::fstatfs(fd, &sfs) == 0 && sfs.f_type == kMsdosSuperMagic) {
        struct __fat_dirent entries[2];
        while (::ioctl(fd, VFAT_IOCTL_READDIR_BOTH, entries) > 0) {
            const QString shortName = DecodeText(entries[0].d_name, std::strlen(entries[0].d_name));
            const QString longName =
                entries[1].d_name[0] ? DecodeText(entries[1].d_name, std::strlen(entries[1].d_name))
                                     : shortName;
            names.emplace(LowerCase(longName), shortName);
        }
    }
    ::close(fd);
    return names;
}

bool isVfat(const QByteArray& hostFolder) {
    struct statfs sfs;
    return ::statfs(hostFolder.constData(), &sfs) == 0 && sfs.f_type == kMsdosSuperMagic;
}

} // namespace

bool MatchesDosPattern(const QString& name, const QString& pattern) {
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    return wildcardMatch(LowerCase(name), LowerCase(pattern));
}

bool ListFolder(const QString& dosPattern, std::vector<FindEntry>& entries) {
    entries.clear();
    qsizetype cut = std::max(dosPattern.lastIndexOf(QLatin1Char('\\')),
                             dosPattern.lastIndexOf(QLatin1Char('/')));
    QString folder, pattern;
    if (cut < 0) {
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
    const bool all = pattern == QLatin1String("*.*") || pattern == QLatin1String("*");
    const QString lowerPattern = LowerCase(pattern);
    std::unordered_map<QString, QString> shortNames;
    const bool vfat = isVfat(hostFolder);
    if (vfat)
        shortNames = vfatShortNames(hostFolder);
    const int dirFd = ::dirfd(dir);
    QByteArray path = hostFolder;
    if (!path.endsWith('/'))
        path += '/';
    const qsizetype base = path.size();
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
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
        path.truncate(base);
        path += e->d_name;
        FindEntry entry;
        entry.Name = name;
        entry.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
        entry.Time = ToDosDateTime(st.st_mtim.tv_sec);
        entry.Attr = attributesOf(st, path.constData(), name);
        if (vfat) {
            const auto it = shortNames.find(LowerCase(name));
            entry.ShortName = it != shortNames.end() ? it->second : name;
        } else if (attributeStoreOf(st, path.constData()) == AttributeStore::Ntfs) {
            const QString dosName = ntfsShortName(path.constData());
            entry.ShortName = dosName.isEmpty() ? name : dosName;
        } else {
            entry.ShortName = name;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Listed by name without regard to case, as NTFS lists a folder: the same
    // tree always gives the same order. Each name is lowered once.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(LowerCase(entries[i].Name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first);
        return c != 0 ? c < 0 : entries[a.second].Name < entries[b.second].Name;
    });
    std::vector<FindEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(entries[key.second]));
    entries = std::move(sorted);
    return true;
}

QString ShortNameOf(const QString& hostFolder, const QString& name) {
    const QByteArray folder = EncodeText(hostFolder);
    if (!isVfat(folder)) {
        QByteArray path = folder;
        if (!path.endsWith('/'))
            path += '/';
        path += EncodeText(name);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 ||
            attributeStoreOf(st, path.constData()) != AttributeStore::Ntfs)
            return name;
        const QString dosName = ntfsShortName(path.constData());
        return dosName.isEmpty() ? name : dosName;
    }
    const auto names = vfatShortNames(folder);
    const auto it = names.find(LowerCase(name));
    return it != names.end() ? it->second : name;
}

} // namespace host
