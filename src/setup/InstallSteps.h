#pragma once
// The installer's work without windows: which files make up the program, the
// checks of a destination folder, the wait for a running copy, and the
// installation itself with its links, menu and desktop entries, icons and
// manifest.

#include "setup/Manifest.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace setup {

// One file of the program: where it comes from and its name in the
// installation's folder ("help/start.html").
struct TProgramFile {
    QString Source;
    QString Name;
};

// The program's files, found beside the running program `programFile` (a
// build tree or a per-user installation) or, for an installation under a
// prefix, in <prefix>/share. Files that are nowhere are left out.
QList<TProgramFile> ProgramFiles(const QString& programFile);

// Checks the destination the user typed (a host path or a DOS path) and
// creates its missing folders. Empty when it is fit; else the error box's
// text: the reason, "\n\r" and the path. Refused: a system folder, a file,
// the folder the program runs from, a folder inside one of `servedTrees`
// (host folders), and whatever CheckFolder refuses.
QString CheckDestination(const QString& text, const QString& runningFolder,
                         const QStringList& servedTrees);
// The host folder the text names (empty when it names none).
QString DestinationFolder(const QString& text);

// True while a running copy of the program installed in `folder` holds the
// lock of its program folder.
bool RunningCopyIn(const QString& folder);
// While a running copy holds the lock of `folder`, asks `askToClose` (true:
// the user closed it and wants to go on) up to `questions` times. True when
// the folder is free; false when the user answered No or the copy still runs
// after the last answer.
bool WaitForRunningCopy(const QString& folder, const std::function<bool()>& askToClose,
                        int questions = 5);

struct TInstallRequest {
    QString ProgramFile;   // the running program, whose files are installed
    QString InstallFolder; // host folder, checked and created
    bool Desktop = true;   // an entry in the desktop folder
    bool StartMenu = true; // an entry in the applications menu
};

struct TInstallOutcome {
    bool Done = false;
    QString Error;        // why the installation stopped
    QStringList Warnings; // links and entries that could not be made
    QString Program;      // the installed vdl
};

// Copies the program's files (the settings file only when the folder has
// none), links vdl and vdlcli from the link folder, writes the menu entry,
// the desktop entry and the icons as asked, and records every one of them in
// the manifest, also when a copy fails half-way.
TInstallOutcome InstallProgram(const TInstallRequest& request, const TSetupPaths& paths);

// The text of a desktop entry that starts `program`.
QByteArray DesktopEntryText(const QString& program);

} // namespace setup
