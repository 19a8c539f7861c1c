#pragma once
// The manifest of an installation: every file, link and folder that the
// installer wrote, kept as "vdl.manifest" in the installed program's folder.
// The uninstaller removes exactly what it lists, and only inside the folders
// that an installation may write to.

#include <QList>
#include <QString>
#include <QStringList>

namespace setup {

// The per-user folders of an installation, from HOME and the XDG variables.
struct TSetupPaths {
    QString Home;         // $HOME
    QString DataHome;     // ${XDG_DATA_HOME:-~/.local/share}
    QString BinFolder;    // ~/.local/bin
    QString Applications; // <DataHome>/applications
    QString Icons;        // <DataHome>/icons/hicolor
    QString Desktop;      // `xdg-user-dir DESKTOP`, else ~/Desktop
    QString PackageFiles; // the package manager's lists of installed files: /var/lib/dpkg/info

    static TSetupPaths FromEnvironment();
    // The folder proposed for the program: <DataHome>/vardel.
    QString DefaultInstallFolder() const;
    // The menu entry and the desktop entry.
    QString MenuEntry() const;
    QString DesktopEntry() const;
};

enum class TEntryKind {
    Folder, // the installation's own folder (exactly one line)
    Dir,    // a folder the installer created; removed only when empty
    File,   // a file the installer wrote
    Link,   // a symbolic link the installer made; removed only while it is one
};

struct TManifestEntry {
    TEntryKind Kind = TEntryKind::File;
    QString Path; // absolute, clean host path
    bool operator==(const TManifestEntry&) const = default;
};

class TManifest {
public:
    static QString FileName() { return QStringLiteral("vdl.manifest"); }
    static QString FileOf(const QString& folder);

    QString Folder; // the installation's folder
    QList<TManifestEntry> Entries;

    // Adds an entry unless it is listed already.
    void Add(TEntryKind kind, const QString& path);
    bool Contains(const QString& path) const;

    QByteArray ToText() const;
    // Reads a manifest; false with a reason in `problem` when the text is
    // damaged (unknown header or kind, a path that is not absolute and
    // clean, no folder line or more than one).
    bool FromText(const QByteArray& text, QString* problem);

    // Reads and writes the manifest of a folder. Writing replaces the file
    // whole, so a failed write leaves the earlier manifest.
    bool Load(const QString& folder, QString* problem);
    bool Save(QString* problem) const;

    // False with a reason when an entry lies outside the folders an
    // installation writes to: the installation's folder for files and
    // folders, the link, menu, desktop and icon folders of `paths` for links
    // and files.
    bool CheckPlaces(const TSetupPaths& paths, QString* problem) const;
};

// True when `path` is `folder` or lies inside it (both clean absolute paths).
bool IsInside(const QString& path, const QString& folder);

} // namespace setup
