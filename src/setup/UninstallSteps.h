#pragma once
// The uninstaller's work without windows: what an installation holds (its
// manifest, profiles, the folder of copies its settings name) and its
// removal.

#include "setup/Manifest.h"

#include <QString>
#include <QStringList>

namespace setup {

struct TUninstallPlan {
    QString Folder; // the installation's folder
    TManifest Manifest;
    QString CopiesFolder;     // the folder of copies as the settings name it, empty when none
    QString CopiesHostFolder; // its host form, empty when it has none
    bool HasProfiles = false; // "Profiles/*.ini" holds at least one file
    QString Problem;          // not empty: nothing may be removed, and why
};

// Looks at the installation in `programFolder` (the folder of the running
// program). A folder without a manifest, or with a damaged one, or one that
// names another folder or places outside the installation, gives a Problem.
TUninstallPlan PlanUninstall(const QString& programFolder, const TSetupPaths& paths);

// The first entry of the section "FoldersCopy" of a settings file (host
// path), empty when there is none.
QString ReadCopiesFolderFromSettings(const QString& settingsFile);

// Deletes every "*.ini" file of the folder "Profiles" of `folder`, then the
// folder when it is empty.
void DeleteProfileFiles(const QString& folder);

// Removes the program's task from the scheduler: its record, crontab lines
// and autostart entry. 0 done, -1 no task, 1 failed.
int RemoveScheduledTask(const QString& programFile);

struct TUninstallReport {
    QStringList Removed;
    QStringList Kept; // listed, but not removed (changed, not empty, the copies)
};

// Removes exactly what the manifest lists: files, and links while they are
// links; then its folders, deepest first, and the installation's folder,
// each only when empty and never the folder of copies or one that holds it.
// Nothing happens for a plan with a Problem.
TUninstallReport RemoveInstallation(const TUninstallPlan& plan);

} // namespace setup
