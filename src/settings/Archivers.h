#pragma once
// The archiver table: its default entries and where their programs are found,
// its order, and the checks of the archiver editor. The settings dialog edits
// a private copy of the process-wide TArchiverTable (its current entry is the
// dialog's selected one) and assigns it back on "Close".

#include "engine/Globals.h"

#include <QString>
#include <vector>

// The folder of an installed program from its uninstall entry under the local
// machine ("UninstallString" up to and including its last "\" or ":"); empty
// when the key or the value is missing.
QString FindInstalledArchiverFolder(const QString& keyName);

// Where a default archiver's program is: in the folder of its uninstall entry,
// else in its folder below Program Files, else the bare program name for the
// program search when it runs.
QString LocateDefaultProgram(const QString& keyName, const QString& program,
                             const QString& pfilesSubPath, const QString& pfilesDir);

// The default entries, sorted by name: "7Z" (7z or 7zz of this computer),
// "ACE", "ARJ", "RAR", "ZIP", and "ZSTD" (GNU tar with zstd) when both tar
// and zstd are installed.
std::vector<TArchiverParameter> DefaultArchivers(const QString& pfilesDir);

// Replaces the table's entries with the default ones. The current entry keeps
// its index when that is still an entry, else it becomes entry 0.
void SetDefaultArchivers(TArchiverTable& table, const QString& pfilesDir);

// The archiver that a first run chooses: "ZSTD" when tar and zstd are
// installed, else "7Z" when its program can be found, else "ACE" when its
// location has a folder part (found installed), else "RAR".
QString FirstRunArchiverName(const TArchiverTable& table);

// Orders the entries by name without regard to case; the current index stays.
void SortArchivers(TArchiverTable& table);

// The fields of the archiver editor.
struct TArchiverEditor {
    QString EAType;
    QString EAPath;
    bool CBUnPack = false; // another program unpacks
    QString EUAPath;
    QString EAExt;
    QString EAPack;
    QString EAUnPack;
    QString EAFilelist;

    static TArchiverEditor Of(const TArchiverParameter& archiver);
};

// The message of the first failing check of the editor, empty when it may be
// accepted. `isNew`: an archiver is being added; otherwise the table's
// current entry is the one being edited.
QString CheckArchiver(const TArchiverEditor& editor, const TArchiverTable& table, bool isNew);

// Stores the accepted editor into the table (a new entry at its end), sorts
// the table and makes the stored entry current, found by its name. False when
// a new entry finds the table full, or an empty table has no entry to edit.
bool StoreArchiver(TArchiverTable& table, const TArchiverEditor& editor, bool isNew);

// Removes entry i; the following entries move up and entry 0 becomes current.
// False when there is no entry i.
bool DeleteArchiver(TArchiverTable& table, int i);

// Removes every entry.
void ClearArchivers(TArchiverTable& table);
