/*
 * Works out the per-user folders an installation may use, and keeps the list of what was installed
 * as lines of a kind, a tab and a path. TSetupPaths derives its folders from the environment;
 * TManifest turns its Folder and Entries into text and back. Loading goes through FromText, which
 * checks the form of a path, while CheckPlaces compares its location with a TSetupPaths. A
 * successful Load therefore says nothing about where the entries lie, and a caller has to run
 * CheckPlaces before acting on them.
 */
#include "setup/Manifest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace setup {

namespace {

const QByteArray kHeader = "Vardel manifest 1";

QString envFolder(const char* name) {
    // An unset variable reads as an empty string and fails the same test, so callers have one case
    // to handle: empty means take the default.
    const QString value = qEnvironmentVariable(name);
    // The XDG rules: a relative value is ignored.
    if (value.startsWith(u'/'))
        return QDir::cleanPath(value);
    return {};
}

QString desktopFolder(const QString& home) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-user-dir"));
    if (!tool.isEmpty()) {
        QProcess process;
        process.start(tool, {QStringLiteral("DESKTOP")});
        // waitForFinished also returns false when the tool did not start or still runs after 5000
        // ms; those cases fall through to the plain Desktop folder.
        if (process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0) {
            const QString folder =
                QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
            if (folder.startsWith(u'/'))
                return QDir::cleanPath(folder);
        }
    }
    return home + QStringLiteral("/Desktop");
}

// These words are part of the file format, and kindOf reads them back through this function. A new
// kind needs a case here and a place in kindOf's list, or it would be written as "file".
const char* kindName(TEntryKind kind) {
    switch (kind) {
    case TEntryKind::Folder:
        return "folder";
    case TEntryKind::Dir:
        return "dir";
    case TEntryKind::File:
        return "file";
    case TEntryKind::Link:
        return "link";
    }
    return "file";
}

bool kindOf(const QByteArray& name, TEntryKind& kind) {
    for (TEntryKind k : {TEntryKind::Folder, TEntryKind::Dir, TEntryKind::File, TEntryKind::Link})
        if (name == kindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

// Refuses "/" itself, and also "/a/../b" and "/a/", which cleanPath would turn into "/b" and "/a".
// IsInside compares plain text and relies on this form. Control characters are refused because tab
// and newline separate the fields and lines of the manifest.
bool isCleanAbsolute(const QString& path) {
    if (!path.startsWith(u'/') || path.size() < 2 || QDir::cleanPath(path) != path)
        return false;
    for (const QChar c : path)
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

} // namespace

bool IsInside(const QString& path, const QString& folder) {
    // An empty folder would give the prefix "/" below and so contain every absolute path.
    if (folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    // The closing slash keeps "/a/bc" out of "/a/b"; the root folder already ends with one.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix);
}

TSetupPaths TSetupPaths::FromEnvironment() {
    TSetupPaths paths;
    paths.Home = QDir::cleanPath(QDir::homePath());
    // DataHome has to be settled first, since the menu and icon folders are built on it:
    // XDG_DATA_HOME=/data gives /data/applications, while BinFolder stays under Home.
    paths.DataHome = envFolder("XDG_DATA_HOME");
    if (paths.DataHome.isEmpty())
        paths.DataHome = paths.Home + QStringLiteral("/.local/share");
    paths.BinFolder = paths.Home + QStringLiteral("/.local/bin");
    paths.Applications = paths.DataHome + QStringLiteral("/applications");
    paths.Icons = paths.DataHome + QStringLiteral("/icons/hicolor");
    paths.Desktop = desktopFolder(paths.Home);
    paths.PackageFiles = QStringLiteral("/var/lib/dpkg/info");
    return paths;
}

QString TSetupPaths::DefaultInstallFolder() const {
    return DataHome + QStringLiteral("/vardel");
}

QString TSetupPaths::MenuEntry() const {
    return Applications + QStringLiteral("/vardel.desktop");
}

QString TSetupPaths::DesktopEntry() const {
    return Desktop + QStringLiteral("/vardel.desktop");
}

QString TManifest::FileOf(const QString& folder) {
    return folder + u'/' + FileName();
}

// The path alone decides: adding a listed path with another kind leaves the first kind in place.
void TManifest::Add(TEntryKind kind, const QString& path) {
    if (!Contains(path))
        Entries.append({kind, path});
}

bool TManifest::Contains(const QString& path) const {
    for (const TManifestEntry& e : Entries)
        if (e.Path == path)
            return true;
    return false;
}

QByteArray TManifest::ToText() const {
    QByteArray text = kHeader + '\n';
    text += QByteArray("folder\t") + QFile::encodeName(Folder) + '\n';
    for (const TManifestEntry& e : Entries)
        text += QByteArray(kindName(e.Kind)) + '\t' + QFile::encodeName(e.Path) + '\n';
    return text;
}

bool TManifest::FromText(const QByteArray& text, QString* problem) {
    Folder.clear();
    Entries.clear();
    const QList<QByteArray> lines = text.split('\n');
    // Empties the manifest on failure, so no half-read list is left behind. Indexes count from 0,
    // the reported lines from 1.
    auto fail = [&](qsizetype line, const QString& why) {
        if (problem)
            *problem = QStringLiteral("line %1: %2").arg(line + 1).arg(why);
        Folder.clear();
        Entries.clear();
        return false;
    };
    if (lines.isEmpty() || lines.front() != kHeader)
        return fail(0, QStringLiteral("not a manifest of Vardel"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // ToText ends with a newline, so split yields an empty last piece.
        if (line.isEmpty())
            continue;
        const qsizetype tab = line.indexOf('\t');
        TEntryKind kind;
        // For "file\t/a/b" the tab is at 4 and the path starts at 5. A missing tab (-1) or an
        // empty kind (0) is refused before left() is used.
        if (tab <= 0 || !kindOf(line.left(tab), kind))
            return fail(i, QStringLiteral("unknown entry"));
        const QString path = QFile::decodeName(line.mid(tab + 1));
        if (!isCleanAbsolute(path))
            return fail(i, QStringLiteral("not a full, clean path"));
        if (kind == TEntryKind::Folder) {
            if (!Folder.isEmpty())
                return fail(i, QStringLiteral("a second folder line"));
            Folder = path;
        } else {
            Add(kind, path);
        }
    }
    if (Folder.isEmpty())
        return fail(lines.size() - 1, QStringLiteral("no folder line"));
    return true;
}

bool TManifest::Load(const QString& folder, QString* problem) {
    QFile file(FileOf(folder));
    // A file that cannot be opened leaves the object as it was, whereas a text that FromText
    // refuses empties it.
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = QStringLiteral("%1 cannot be read").arg(file.fileName());
        return false;
    }
    // A manifest is a few kilobytes; a huge file is not one.
    const QByteArray text = file.read(1 << 20);
    QString why;
    if (!FromText(text, &why)) {
        if (problem)
            *problem = QStringLiteral("%1 is damaged (%2)").arg(file.fileName(), why);
        return false;
    }
    return true;
}

bool TManifest::Save(QString* problem) const {
    // Folder must be set, as it names the target. Without a successful commit() the temporary file
    // is dropped.
    QSaveFile file(FileOf(Folder));
    if (!file.open(QIODevice::WriteOnly) || file.write(ToText()) < 0 || !file.commit()) {
        if (problem)
            *problem =
                QStringLiteral("%1 cannot be written: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

bool TManifest::CheckPlaces(const TSetupPaths& paths, QString* problem) const {
    const QStringList userFolders = {paths.BinFolder, paths.Applications, paths.Desktop,
                                     paths.Icons};
    for (const TManifestEntry& e : Entries) {
        bool allowed = IsInside(e.Path, Folder) && e.Path != Folder;
        // Folders are accepted inside the installation only, because the user folders are shared
        // with other programs. A link ~/.local/bin/vdl passes; a Dir entry at the same path does
        // not.
        if (!allowed && e.Kind != TEntryKind::Dir)
            for (const QString& f : userFolders)
                allowed = allowed || (IsInside(e.Path, f) && e.Path != f);
        if (!allowed) {
            if (problem)
                *problem =
                    QStringLiteral("%1 lies outside the folders of this installation").arg(e.Path);
            return false;
        }
    }
    return true;
}

} // namespace setup
