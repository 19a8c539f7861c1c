#pragma once
// The archiver table: its default entries and where their programs are found,
// its order, and the checks of the archiver editor. The settings dialog edits
// a private TArchiverTable and applies it to the process-wide table on "Close".

#include "engine/Globals.h"

#include <QString>
#include <vector>

// A copy of the archiver table with its own count and selected entry.
struct TArchiverTable {
    TArchiversParameter Archivers{};
    int Count = 0;
    int Selected = 0;

    static TArchiverTable FromValues(const vdl::ProcessValues& values);
    void ApplyTo(vdl::ProcessValues& values) const;
};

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
// "ACE", "ARJ", "RAR", "ZIP".
std::vector<TArchiverParameter> DefaultArchivers(const QString& pfilesDir);

// Loads the default entries into the table; entries after them and the
// selected entry are left as they are.
void SetDefaultArchivers(TArchiverTable& table, const QString& pfilesDir);

// The archiver that a first run chooses: "7Z" when its program can be found,
// else "ACE" when its location has a folder part (found installed), else "RAR".
QString FirstRunArchiverName(const TArchiversParameter& archivers, int count);

// Orders the used entries by name without regard to case.
void SortArchivers(TArchiversParameter& archivers, int count);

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
// selected entry is the one being edited.
QString CheckArchiver(const TArchiverEditor& editor, const TArchiverTable& table, bool isNew);

// Stores the accepted editor into the table (a new entry at its end), sorts
// the table and selects the stored entry by its name. False when a new entry
// finds the table full.
bool StoreArchiver(TArchiverTable& table, const TArchiverEditor& editor, bool isNew);

// Removes entry i; the following entries move up and entry 0 is selected.
void DeleteArchiver(TArchiverTable& table, int i);

// Empties every used entry; count and selection become 0.
void ClearArchivers(TArchiverTable& table);
