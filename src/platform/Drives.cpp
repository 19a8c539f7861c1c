#include "platform/Drives.h"

#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Both 'c' and 'C' give 2. Anything outside A-Z gives -1, which callers must test before indexing
// roots_.
int driveIndex(QChar letter) {
    const char16_t c = letter.toUpper().unicode();
    if (c < u'A' || c > u'Z')
        return -1;
    return c - u'A';
}

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
// gone.
bool existsOnHost(const QString& hostPath) {
    struct stat st;
    return ::lstat(EncodeText(hostPath).constData(), &st) == 0;
}

// The entry of `folder` whose name equals `component` without regard to
// case; empty when there is none.
QString findEntryCaseless(const QString& folder, const QString& component) {
    DIR* dir = ::opendir(EncodeText(folder).constData());
    if (!dir)
        return {};
    const QString wanted = LowerCase(component);
    QString found;
    while (dirent* e = ::readdir(dir)) {
        const QString name = DecodeText(e->d_name, std::strlen(e->d_name));
        // The first match in directory order wins when several names differ only in case. Callers
        // try the exact spelling beforehand, so it takes precedence.
        if (LowerCase(name) == wanted) {
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

QString cleanHostFolder(const QString& path) {
    QFileInfo fi(path);
    QString canonical = fi.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(fi.absoluteFilePath());
    return canonical;
}

} // namespace

DriveMap& DriveMap::current() {
    // The initializer of a local static runs once, even when several threads make the first call
    // together.
    static DriveMap map = [] {
        DriveMap m;
        m.loadFromEnvironment();
        return m;
    }();
    return map;
}

void DriveMap::load(const QString& prefix) {
    prefix_.clear();
    roots_.fill(QString());
    // A prefix that is not a folder is treated like no prefix: prefix_ stays empty and only the
    // default below is set.
    if (!prefix.isEmpty() && QFileInfo(prefix).isDir()) {
        prefix_ = cleanHostFolder(prefix);
        const QString devices = prefix_ + QStringLiteral("/dosdevices");
        QDir dir(devices);
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (name.size() != 2 || name.at(1) != QLatin1Char(':'))
                continue;
            const int index = driveIndex(name.at(0));
            if (index < 0)
                continue;
            const QFileInfo link(devices + QLatin1Char('/') + name);
            if (!link.isDir())
                continue; // a dangling link or no folder
            roots_[index] = cleanHostFolder(link.absoluteFilePath());
        }
    }
    // Index 25 is Z:. The default comes after the loop so that a z: link of the prefix takes
    // precedence.
    if (roots_[25].isEmpty())
        roots_[25] = QStringLiteral("/");
}

bool DriveMap::reload() {
    if (prefix_.isEmpty())
        return false;
    const std::array<QString, 26> before = roots_;
    const QString prefix = prefix_; // load() clears prefix_ first
    load(prefix);
    return roots_ != before;
}

QString DriveMap::devicesFolder() const {
    return prefix_.isEmpty() ? QString() : prefix_ + QStringLiteral("/dosdevices");
}

void DriveMap::loadFromEnvironment() {
    QString prefix = QFile::decodeName(qgetenv("WINEPREFIX"));
    if (prefix.isEmpty()) {
        const QString fallback = QDir::homePath() + QStringLiteral("/.wine");
        if (QFileInfo(fallback).isDir())
            prefix = fallback;
    }
    load(prefix);
}

QString DriveMap::driveRoot(QChar letter) const {
    const int index = driveIndex(letter);
    return index < 0 ? QString() : roots_[index];
}

std::optional<QString> DriveMap::toHost(const QString& dosPath) const {
    if (dosPath.size() < 2 || dosPath.at(1) != QLatin1Char(':'))
        return std::nullopt;
    const QString root = driveRoot(dosPath.at(0));
    if (root.isEmpty())
        return std::nullopt;

    QStringList parts;
    QString rest = dosPath.mid(2);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Empty parts are dropped, so doubled or trailing separators do not matter, and "C:\" leaves
    // no parts and yields the root itself.
    const QStringList raw = rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& part : raw) {
        if (part == QLatin1String("."))
            continue;
        // ".." is resolved on the text alone, before the disk is consulted: "C:\a\b\..\c" becomes
        // the parts a and c.
        if (part == QLatin1String("..")) {
            if (parts.isEmpty())
                return std::nullopt; // would climb above the drive's root
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }

    // A root of "/" is held as an empty string, otherwise joining would produce "//name".
    QString path = root == QLatin1String("/") ? QString() : root;
    // Fast path: the path exists exactly as written.
    if (!parts.isEmpty()) {
        const QString exact = path + QLatin1Char('/') + parts.join(QLatin1Char('/'));
        if (existsOnHost(exact))
            return exact;
        // Usually only the last component is missing or in another case: when
        // its folder exists as written, that folder alone is looked through.
        if (parts.size() > 1) {
            // For "/r/Docs/a.txt" (13 characters) this keeps 13 - 5 - 1 = 7 characters, "/r/Docs".
            const QString folder = exact.left(exact.size() - parts.last().size() - 1);
            if (existsOnHost(folder)) {
                const QString entry = findEntryCaseless(folder, parts.last());
                return folder + QLatin1Char('/') + (entry.isEmpty() ? parts.last() : entry);
            }
        }
    } else {
        return root;
    }
    // Walks down from the root, correcting the case of each component. After the first one that is
    // missing, the rest are appended as written without searching, since nothing can exist below
    // it.
    bool matching = true; // the components so far exist on disk
    for (const QString& part : std::as_const(parts)) {
        const QString folder = path.isEmpty() ? QStringLiteral("/") : path;
        QString next = path + QLatin1Char('/') + part;
        if (matching && !existsOnHost(next)) {
            const QString entry = findEntryCaseless(folder, part);
            if (entry.isEmpty())
                matching = false;
            else
                next = path + QLatin1Char('/') + entry;
        }
        path = next;
    }
    return path;
}

QString DriveMap::toDos(const QString& hostPath) const {
    if (hostPath.isEmpty())
        return {};
    // Worked on as bytes decoded without loss: QFileInfo would turn a name
    // that is not valid text into another name.
    QString path = hostPath;
    if (!path.startsWith(u'/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            path = DecodeText(cwd, std::strlen(cwd)) + u'/' + path;
    }
    path = QDir::cleanPath(path);
    // Resolve symbolic links of the existing part, so that a path through a
    // link into a drive folder is found under that drive.
    if (char* resolved = ::realpath(EncodeText(path).constData(), nullptr)) {
        path = DecodeText(resolved, std::strlen(resolved));
        // realpath allocated this buffer itself because it was passed a null one.
        std::free(resolved);
    }

    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < 26; ++i) {
        const QString& root = roots_[i];
        if (root.isEmpty() || i == 25)
            continue;
        // The added "/" keeps "/srv/cd" from being taken as lying inside "/srv/c". With equally
        // long roots the earlier letter stays, as the comparison below is strict.
        const bool inside =
            path == root || root == QLatin1String("/") || path.startsWith(root + QLatin1Char('/'));
        if (inside && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    if (best < 0) {
        const QString& z = roots_[25];
        if (!z.isEmpty() &&
            (z == QLatin1String("/") || path == z || path.startsWith(z + QLatin1Char('/'))))
            best = 25;
    }
    if (best < 0)
        return {};
    const QString& root = roots_[best];
    // The extra 1 skips the separator: with C: at "/srv/c", "/srv/c/a/b" leaves "a/b" and gives
    // "C:\a\b". A path equal to the root leaves nothing and gives "C:\".
    QString rest = root == QLatin1String("/") ? path.mid(1) : path.mid(root.size() + 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QString(QChar(u'A' + best)) + QStringLiteral(":\\") + rest;
}

std::optional<QString> HostPath(const QString& dosPath) {
    return DriveMap::current().toHost(dosPath);
}

QString DosPath(const QString& hostPath) {
    return DriveMap::current().toDos(hostPath);
}

QString UserPathToDos(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) {
        const QString dos = DosPath(path);
        // A host path that no drive covers comes back unchanged, so the result may still begin
        // with "/".
        return dos.isEmpty() ? path : dos;
    }
    return path;
}

} // namespace host
