#pragma once
// What the wizard's "Start" and its worker thread do with the one job object,
// without a window: the program's start, filling a backup or restore job from
// the pages, running it, and what a finished job leaves behind. The program
// `vdl` (its windows and its headless express backup) and the command line
// `vdlcli` both run jobs through here, so they never disagree.

#include "engine/UBackup.h"
#include "settings/Settings.h"

#include <QString>

// The served system's Windows and Program Files folders, from the registry.
void FindSystemFolders(vdl::ProcessValues& values);

// The start of the program without windows: the served system's folders, the
// settings (defaults when the file is missing), the profile names and the
// lists refilled at start.
void StartProgram(TWizardSettings& settings, vdl::ProcessValues& values);

// The caption under which a task is listed; empty for task 23.
QString TaskCaption(int task);

// The tasks a backup or restore job lists, in their order.
QList<int> BackupTasks(const TBackUp& job);
QList<int> RestoreTasks(const TBackUp& job);

// Fills the job from the backup page as "Start" does.
void FillBackupJob(TBackUp& job, TWizardSettings& settings, const vdl::ProcessValues& values);

// The worker thread's backup: reset, collect both trees, name the copy, run,
// write the descriptor, record the copy in an express profile; afterwards the
// archiver location the user gave. True when the job finished (with or
// without problems: the job's Problems tell, and are in the log).
bool ExecuteBackupJob(TBackUp& job, TWizardSettings& settings, vdl::ProcessValues& values,
                      bool express);

enum class TExpressResult { Done, DoneWithProblems, Stopped, UnknownProfile };

// "Express backup copying" of a profile: the profile is loaded into the
// backup page, the date is added to the copy name, and the backup runs.
TExpressResult RunExpressBackup(TBackUp& job, TWizardSettings& settings, vdl::ProcessValues& values,
                                const QString& profile);

// The restore page's choices.
struct TRestoreChoices {
    QString WindowsFolder; // target of the Windows tree
    QString PFilesFolder;  // target of the Program Files tree
    QString CabFolder;     // the distribution folder
    bool UseWindows = true;
    bool UsePFiles = true;
    bool NoUnPackFiles = false;
    bool ControlCRC32 = false;
    bool DelFiles = false;
    // Unpack with the program and switches the copy names rather than the
    // archiver table's entry of the copy's archive type.
    bool ArchiverFromCopy = false;
};

// Fills a job that holds a copy read from its descriptor as the restore
// page's "Start" does, and runs the restore. The descriptor remembers a
// distribution folder other than the one it names. True when finished (with
// or without problems, as for a backup).
bool ExecuteRestoreJob(TBackUp& job, const TRestoreChoices& choices);

// The message a restore that waits for a restart shows.
QString RestartMessage();
