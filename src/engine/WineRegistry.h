#pragma once
// The registry of a Wine prefix in its copies. The registry files lie in the
// prefix's root, outside every drive; a backup of the prefix's Windows folder
// first refreshes their snapshot in its folder WineRegistry, which then goes
// into the copy like every other file of the tree (an unchanged registry
// stays in its base copy). A restore that brings the snapshot back into a
// prefix's Windows folder installs it into the prefix's root afterwards,
// only while none of the prefix's programs run.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class TBackUp;

// Before the Windows tree is collected: when the job's Windows folder belongs
// to a Wine prefix, its registry snapshot is refreshed. A prefix without
// registry files, and one whose programs run (the registry is then as Wine
// last saved it), give a note; a registry file that cannot be read or a
// snapshot that cannot be written, a problem. The backup goes on.
void RefreshWineRegistrySnapshot(TBackUp& job);

// The registry a restore would install.
struct TWineRegistryRestore {
    // The host folder of the prefix the target Windows folder belongs to;
    // empty when it belongs to none.
    QString Prefix;
    // The snapshot's files the copy holds, as the copy records them.
    struct File {
        QString Name;
        std::int64_t Size = 0;
    };
    std::vector<File> Files;

    bool holdsRegistry() const { return !Files.empty(); }
    // The copy holds a registry that goes into a prefix.
    bool installs() const { return !Prefix.isEmpty() && !Files.empty(); }
    QStringList names() const;
};

// What of the copy read into `copy` (its descriptor) a restore of its Windows
// tree into `windowsTarget` would install.
TWineRegistryRestore WineRegistryOfRestore(const TBackUp& copy, const QString& windowsTarget);

// Why a restore that installs a registry cannot run now: the prefix's
// programs run. The text names the prefix.
QString WineProgramsRunText(const QString& prefix);

// After the files were placed: installs the restored snapshot files into the
// prefix's root, unless a wineserver of the prefix runs now (a problem says
// what to do). Each file that cannot be installed is a problem. A copy that
// holds a registry and a target that is no prefix give a note.
void InstallWineRegistry(TBackUp& job, const TWineRegistryRestore& registry);

// The dry run's note on the registry a restore would install.
void PlanWineRegistry(TBackUp& job, const TWineRegistryRestore& registry);
