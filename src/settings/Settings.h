#pragma once
// Everything the user sets in the wizard, as plain data that the windows bind
// to, and the settings file "vdl.ini" beside the program that keeps it
// between runs. Fields carry the names of the controls they back.
//
// The archiver table, the blacklist and the folder of copies live in the
// process-wide values (vdl::ProcessValues); loading and saving take them
// alongside.

#include "engine/Globals.h"
#include "engine/Selection.h"
#include "settings/HistoryList.h"
#include "settings/Routines.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

// The action chosen on the start page, with its number in the settings file.
enum class TBaseAction : int {
    Pack = 1,        // RBPack: making a backup copy
    ExpressPack = 2, // RBExpressPack: express backup from a profile
    UnPack = 3,      // RBUnPack: restoring a copy
    Manager = 4,     // RBManager: the backup manager
};

// The backup page: what a profile snapshots.
struct TBackupPage {
    THistoryList PCopyNameBox; // copy names
    THistoryList PBaseCopyBox; // base copies
    THistoryList PWindowsBox;  // Windows folders
    THistoryList PPFilesBox;   // Program Files folders
    THistoryList PCommentBox;  // comment files
    QString ArchiverName;      // the selected entry of the archiver list, by name
    bool CBPCreateProfile = false;
    bool CBPBaseCopy = false;
    bool CBPUseCab = false;
    bool CBPUseCRC32 = false;
    bool CBPAddDate = false;
    bool CBPUseDate = false;
    bool CBPUseBlackList = false;
    bool CBPWindows = true;
    bool CBPPFiles = true;
    QStringList MPComment;      // the comment memo
    bool CommentTyped = false;  // the memo was typed, not loaded from a file
    bool UseCommentary = false; // a comment goes with the copy
    TSelection TVFPWindows;     // selection lists of the Windows tree
    TSelection TVFPPFiles;      // selection lists of the Program Files tree
};

// The restore page.
struct TRestorePage {
    THistoryList UCabBox;      // distribution folders
    THistoryList UWindowsBox;  // Windows folders
    THistoryList UPFilesBox;   // Program Files folders
    THistoryList UCopyNameBox; // copies
    bool CBControlCRC32 = false;
    bool CBNoUnPackFiles = false;
    bool CBDelFiles = false;
    bool CBUWindows = false;
    bool CBUPFiles = false;
};

struct TWizardSettings {
    TBaseAction BaseAction = TBaseAction::Pack;
    THistoryList ProfilesBox; // start page: profile names
    TBackupPage Backup;
    TRestorePage Restore;

    // Settings dialog.
    THistoryList FolderCopyBox;   // folders of backup copies
    THistoryList CabFolderBox;    // folders of the Windows distribution
    THistoryList TaskProfilesBox; // schedule page: profile names
    bool QDelProfile = false;     // ask before deleting a profile
    bool QOtherFolder = false;    // ask before restoring into another folder
    bool NoNulFiles = false;      // leave files of zero size out of copies

    // Orders of the lists that are refilled at start, applied once.
    TArrayString ProfileOrder;
    TArrayString TaskProfileOrder;
    TArrayString BaseCopyOrder;
    TArrayString RestoreCopyOrder;

    // Profiles.
    bool UseLastCopy = false; // the profile takes its last copy as base copy
    // The profile's express backup starts a new full copy, with no base,
    // once the chain of its base copy holds this many copies; 0: never.
    int FullCopyEvery = 0;
    QString CurrentProfile; // the profile the backup page reflects

    // Why the settings file could not be read at the last LoadSettings; empty
    // when it was read or did not exist. A file that could not be read must
    // not be saved over: it may hold what the user still needs.
    QString LoadProblem;
};

// "vdl.ini" in the program's folder.
QString SettingsFileName();

// Reads the settings file into the state. When the file does not exist the
// first-run defaults are set instead (SetDefaults) and the answer is false.
// Damaged lines load what can be read; lines beyond the fixed tables are
// ignored. The archiver table is sorted afterwards. A file that exists but
// cannot be read, or that holds no archiver table at all (no ArchiversCount
// in [Base]: an empty or cut file, or no settings file), sets
// settings.LoadProblem to the message that says so.
bool LoadSettings(TWizardSettings& settings, vdl::ProcessValues& values,
                  const QString& fileName = SettingsFileName());

// Writes the whole file, replacing the old one only when complete. Computes
// UseCommentary first. False when the file could not be written.
bool SaveSettings(TWizardSettings& settings, const vdl::ProcessValues& values,
                  const QString& fileName = SettingsFileName());

// The lines SaveSettings writes (UseCommentary as it stands).
QStringList SettingsLines(const TWizardSettings& settings, const vdl::ProcessValues& values);

class TIniBath;
// A key line of the sections that the settings file and a profile share (the
// comment and the trees' selection lists) into the backup page; false for a
// line of another section.
bool ReadBackupPageLine(TBackupPage& page, const TIniBath& ini);

// First-run defaults: the default archivers and the first-run archiver, the
// backup page as "Default" leaves it, the eleven blacklist entries, and the
// options (ask before deleting a profile and before restoring elsewhere).
void SetDefaults(TWizardSettings& settings, vdl::ProcessValues& values);

// The backup page's "Default": creates a profile, includes both trees whole
// from the system's folders, uses the distribution and CRC-32, no copy name,
// no comment. The base copy, blacklist, date options and archiver stay.
void ResetBackupPage(TWizardSettings& settings, const vdl::ProcessValues& values);

// Selects the archiver named ArchiverName (without regard to case; entry 0
// when none matches) and makes it the current archiver. ArchiverName then
// holds the selected entry's name, empty when the table is empty.
void SelectArchiver(TWizardSettings& settings, vdl::ProcessValues& values);

// The blacklist that a first run and the blacklist page's "Default" set.
std::vector<TBlackListItem> DefaultBlackList();
void SetDefaultBlackList(TBlackList& list);

// A blacklist entry as one path relative to a tree's root ("Inf\*.pnf"), and
// back: the folder is the part up to the last backslash (without it), the
// mask the rest.
QString BlackListCaption(const TBlackListItem& item);
TBlackListItem BlackListItemOf(const QString& caption, std::uint8_t flags);

// The name a backup gives its copy: the copy name box's text, with the date
// appended when the date option is on (the date alone with "only date").
QString FinalCopyName(const TBackupPage& page, const QString& copiesFolder, const QDate& utcDate);

// The comment file box's choice: the selected entry goes to the top and its
// file's lines replace the memo (a file that the memo cannot take leaves the
// memo as it was); the comment then counts as loaded, not typed.
TCommentFile ChooseCommentFile(TBackupPage& page);

// The comment files at start: files that no longer exist leave the list; a
// comment file in use is loaded again, a typed comment stays as it was saved.
void StartCommentFiles(TBackupPage& page);
