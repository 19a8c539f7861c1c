#pragma once
// What the wizard's "Start" does with a job, without a window, in three
// steps:
//  - prepare, on the caller's thread: the settings and pages become a plain
//    request that holds everything the run needs;
//  - run, on any thread: the engine works from the request alone and writes
//    only the job and its files;
//  - finish, on the caller's thread: what outlives the job (the express
//    profile's base copy, the archiver's location, the restart).
// The program `vdl` (its windows and its headless express backup) and the
// command line `vdlcli` both run jobs through here, so they never disagree.

#include "engine/Copy.h"
#include "engine/Tasks.h"
#include "engine/UBackup.h"
#include "settings/Settings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

// The served system's Windows and Program Files folders, from the registry.
void FindSystemFolders(vdl::ProcessValues& values);

// The start of the program without windows: the served system's folders, the
// settings (defaults when the file is missing), the profile names and the
// lists refilled at start.
void StartProgram(TWizardSettings& settings, vdl::ProcessValues& values);

// The folder a tree of the backup page shows: the list's selected folder, or
// the system's folder while that one does not exist. The list keeps its
// entry.
QString TreeRoot(const THistoryList& box, const QString& systemFolder);

// How a job ended.
enum class TJobResult {
    Done,
    DoneWithProblems, // finished, but left something out: the job's Problems tell
    Stopped,          // by the user or by an error: the job's ErrorText tells which
};

// Everything a backup run needs.
struct TBackupRequest {
    // The folder of copies, the served system's folders, the archiver table
    // (CurrentArchiver: the entry that packs) and the blacklist.
    vdl::ProcessValues Values;
    // The trees' selections, rebuilt; the whole tree for a tree without
    // stored entries; empty for a tree that is not copied.
    TSelection Windows;
    TSelection PFiles;
    QString WindowsFolder; // with a trailing backslash
    QString PFilesFolder;  // with a trailing backslash
    QString CabFolder;     // the distribution folder, empty: none
    QString BaseIni;       // the base copy, empty: none
    QString CopyName;      // the copy's final name, dated when the page asks so
    QStringList Commentary;
    bool UseWindows = true;
    bool UsePFiles = true;
    bool UseCab = false;
    bool UseCRC32 = false;
    bool UseBlackList = false;
    bool NoNulFiles = false;
    // An express backup: the copy becomes its profile's base copy when the
    // profile asks so.
    bool Express = false;
    // The folder of copies is made for this backup only inside a folder
    // that exists and holds something: an unattended backup must not fill
    // an unmounted disk's empty (or missing) mount point.
    bool CopiesFolderMustExist = false;
    // What the user is told with the result though nothing went wrong: where
    // the run does less than its profile asks, and why.
    QStringList Notes;
};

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
    // Only compare and tell what the restore would do (the job's Plan),
    // writing nothing.
    bool DryRun = false;
    // The copy holds the registry of a Wine prefix and the target belongs to
    // a prefix whose programs run: end them before anything is written
    // (otherwise the restore is refused).
    bool EndWine = false;
};

// Everything a restore run needs.
struct TRestoreRequest {
    // The folder of copies, the served system's folders and the archiver
    // table, whose entries unpack the copy's archives by their type.
    vdl::ProcessValues Values;
    QString Copy; // the copy's descriptor: a name in the folder of copies
    TRestoreChoices Choices;
    // The copy as it was read when the request was prepared: the tasks are
    // listed and the run restores from it, after checking that the
    // descriptor is still that file (its size and time).
    std::shared_ptr<const TCopy> Read;
};

// The tasks a backup or restore job lists, in their order. A restore's are
// those of the copy (a job holding its descriptor) with the page's choices.
QList<TTask> BackupTasks(const TBackupRequest& request);
QList<TTask> RestoreTasks(const TBackUp& copy, const TRestoreChoices& choices);

// --- backup ---

// The request of the backup page's "Start": rebuilds the trees' selections
// and names the copy.
TBackupRequest PrepareBackup(TWizardSettings& settings, const vdl::ProcessValues& values);

// The copies of the chain that a copy based on `baseIni` would join: the
// chain's first copy (the base copy's bases followed up as far as they are
// in the folder of copies) and every copy based on it, directly or through
// others; 0 when the base copy is not there.
int ChainSize(const QString& copiesFolder, const QString& baseIni);

// "Express backup copying" of a profile: the profile goes to the top of the
// profile list and is loaded into the backup page, the date is added to the
// copy name, and the request is prepared from the page; the folder of
// copies must exist, or be made inside a folder that exists and holds
// something. A profile that starts a new full copy every N copies
// (FullCopyEvery) names no base copy once the chain of its base copy holds N
// copies, and the request's Notes say so. False when there is no such
// profile.
bool PrepareExpressBackup(TWizardSettings& settings, vdl::ProcessValues& values,
                          const QString& profile, TBackupRequest& request);

// The part of a backup request that a problem concerns: the backup page
// shows the message on its control, a run stops with it.
enum class TBackupField { None, CopiesFolder, CopyName, Trees, WindowsFolder, PFilesFolder };

struct TBackupProblem {
    TBackupField Field = TBackupField::None;
    QString Message; // empty: the request can run
    bool IsEmpty() const { return Message.isEmpty(); }
};

// What keeps a backup request from running: its first problem, in the order
// the backup page shows its fields; none when it can run. A backup needs a
// folder of copies, a valid copy name, at least one tree (a copy of nothing
// would be reported as made) and existing roots of the trees it includes.
// With CopiesFolderMustExist (an express backup) the folder of copies must
// exist, or its parent folder must exist and hold something.
TBackupProblem BackupRequestProblem(const TBackupRequest& request);

// The backup run: reset, refresh the registry snapshot of a Wine prefix's
// Windows folder, collect both trees, run, write the descriptor. A
// base copy that no longer exists in the folder of copies, or that has the
// new copy's name, gives a full copy, and a note (the job's Notes and the
// log) says so. True
// when the job was not stopped. The caller clears the job's Stopped before;
// a job stopped already ends at once. A request with a problem
// (BackupRequestProblem) stops the job with that error before anything is
// read or written.
bool RunBackupJob(TBackUp& job, const TBackupRequest& request);

// After the run: an express backup's copy becomes its profile's base copy
// (only when its descriptor was written), the problems go to the log, and
// the archiver location the user gave during the run replaces the table
// entry's.
TJobResult FinishBackup(TBackUp& job, const TBackupRequest& request, TWizardSettings& settings,
                        vdl::ProcessValues& values);

// --- the express backup without a window ---

enum class TExpressResult { Done, DoneWithProblems, Stopped, UnknownProfile, Refused };

// How a caller without windows runs an express backup.
struct TExpressOptions {
    // The folder of copies is made when missing, as the wizard's "Next >"
    // makes it (vdlcli); otherwise it must exist, or be made inside a
    // folder that exists and holds something (the schedule's `vdl /P`).
    bool MakeCopiesFolder = false;
    // The run's reports, on the caller's thread; none: nothing is shown.
    std::function<void(TTask task, int percent)> Progress;
    // Called once the profile is loaded and its request prepared, before
    // the run: what the caller compares with the end.
    std::function<void()> Prepared;
    // Looked at while the job runs (a signal handler may set it): once set,
    // the job is stopped as "Stop" stops it, with StopReason in the log.
    const std::atomic<bool>* Stop = nullptr;
    QString StopReason;
};

// The one express backup without a window, of `vdl /P` and `vdlcli backup`:
// the profile's request is prepared here, run on a worker thread (a failure
// that escapes the run stops it) while this thread holds the lock of the
// folder of copies, and finished here. Refused, with the job's ErrorText
// naming the run that holds it, while another run holds that lock. The job
// keeps the copy's name, its notes, its problems and its error text.
TExpressResult RunExpressBackup(TBackUp& job, TWizardSettings& settings, vdl::ProcessValues& values,
                                const QString& profile, const TExpressOptions& options = {});

// --- restore ---

// The request of the restore page's "Start" for a copy of the folder of
// copies, with the copy as read (`read`), or read here when none is given.
TRestoreRequest PrepareRestore(const vdl::ProcessValues& values, const QString& copy,
                               const TRestoreChoices& choices,
                               std::shared_ptr<const TCopy> read = nullptr);
// Reads the descriptor `copy` (a name in the folder of copies, as in a
// request) once, for a request and whatever else is shown of it.
std::shared_ptr<const TCopy> ReadRestoredCopy(const vdl::ProcessValues& values,
                                              const QString& copy);

// True when a DOS folder lies on a drive that maps the host's whole file
// system (Z: of a Wine prefix): no Windows system owns it, so the folder a
// copy records there is never a target unless the user names it. A drive
// letter given to a mounted disk is no such drive.
bool OnHostWideDrive(const QString& dosFolder);

// Why removing the files that are not in the copy may not run on the trees
// that a restore of `copy` with `choices` writes: a target that is the root
// of a drive, or that holds the folder of copies, the program's folder or
// the temporary folder, would lose what does not belong to the copy. Empty
// when clearing is not chosen or may run.
QString ClearingRefusal(const vdl::ProcessValues& values, const TBackUp& copy,
                        const TRestoreChoices& choices);

// The restore run: reads the copy's descriptor, which remembers a
// distribution folder other than the one it names, applies the choices and
// restores. A copy holding the registry of a Wine prefix, restored into a
// prefix, installs it after the files; while the prefix's programs run the
// run is refused before anything is written, unless EndWine asks to end
// them (a failure to end them stops the job, nothing written). Clearing that ClearingRefusal
// refuses stops the job before anything is written. True when the job was not stopped (cleared by
// the caller, as for a backup). A dry run leaves the job's Plan filled and the descriptor as it
// was; any other run leaves no Plan.
bool RunRestoreJob(TBackUp& job, const TRestoreRequest& request);

// After the run: the problems go to the log; `restart` tells whether the
// replacements wait for a restart (never after a stopped run).
TJobResult FinishRestore(TBackUp& job, bool& restart);

// The message a restore that waits for a restart shows.
QString RestartMessage();
