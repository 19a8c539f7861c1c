/*
 * Prepares the settings at program start and carries out backups and restores with a TBackUp job.
 * For a backup, FillBackupJob copies the page into the job and ExecuteBackupJob then runs it;
 * RunExpressBackup does both after loading a named profile. ExecuteRestoreJob instead narrows a
 * job that already describes a copy by the user's choices. BackupTasks and RestoreTasks read the
 * same job flags to list the steps, so they must be called once those flags are set. Failure
 * travels through job.Stopped, which is tested after each run.
 */
#include "wizard/Jobs.h"

#include "engine/FileUtils.h"
#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "settings/Profiles.h"
#include "settings/Routines.h"

#include <QDateTime>

void FindSystemFolders(vdl::ProcessValues& values) {
    values.WinDir.clear();
    values.PFilesDir.clear();
    const QString windowsKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion");
    if (host::RegKeyExists(host::RegRoot::LocalMachine, windowsKey)) {
        values.WinDir = host::RegReadString(host::RegRoot::LocalMachine, windowsKey,
                                            QStringLiteral("SystemRoot"))
                            .value_or(QString());
        values.PFilesDir = host::RegReadString(host::RegRoot::LocalMachine, windowsKey,
                                               QStringLiteral("ProgramFilesDir"))
                               .value_or(QStringLiteral("c:\\"));
    }
    if (values.WinDir.isEmpty()) {
        const QString ntKey = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion");
        if (host::RegKeyExists(host::RegRoot::LocalMachine, ntKey))
            values.WinDir = host::RegReadString(host::RegRoot::LocalMachine, ntKey,
                                                QStringLiteral("SystemRoot"))
                                .value_or(QStringLiteral("c:\\"));
    }
}

// The system folders are found first, because LoadSettings is handed `values` and the fallbacks at
// the end use WinDir and PFilesDir.
void StartProgram(TWizardSettings& settings, vdl::ProcessValues& values) {
    FindSystemFolders(values);
    LoadSettings(settings, values);
    ListProfiles(settings);
    RefreshProfileLists(settings);
    // The folder lists of the backup page fall back on the system's folders.
    auto folders = [](THistoryList& box, TSelection& tree, const QString& fallback) {
        const QString first = box.Item(0);
        // Runs from the end, so that a deletion does not shift the entries still to be tested.
        for (int i = box.Count() - 1; i >= 0; --i) {
            if (!host::FolderExists(box.Item(i)))
                box.Delete(i);
        }
        // The stored marks belong to the folder at the top of the list. If D:\Old stood before
        // C:\Windows and is gone, C:\Windows moves up, and marks made for D:\Old must not be
        // applied to it.
        if (box.Item(0) != first)
            tree.Clear();
        if (box.Count() == 0 && !fallback.isEmpty())
            box.Append(fallback);
        // Selects the top folder, or nothing when the list is empty and the system gave no
        // fallback.
        box.SetItemIndex(box.Count() > 0 ? 0 : -1);
    };
    folders(settings.Backup.PWindowsBox, settings.Backup.TVFPWindows, values.WinDir);
    folders(settings.Backup.PPFilesBox, settings.Backup.TVFPPFiles, values.PFilesDir);
}

// Has a caption for each number that BackupTasks and RestoreTasks can return. Other numbers, such
// as 5 or 12, give an empty text, so a new task needs its caption here.
QString TaskCaption(int task) {
    switch (task) {
    case 1:
        return QStringLiteral("Getting the list of the files the distribution Windows");
    case 2:
        return QStringLiteral("Getting the list of the files Windows");
    case 3:
        return QStringLiteral("Getting the list of the files Program Files");
    case 4:
        return QStringLiteral("Getting the list of files of the previous copy");
    case 6:
        return QStringLiteral("Comparison with the files from the distribution Windows");
    case 7:
        return QStringLiteral("Comparison with the files from the previous copy");
    case 8:
        return QStringLiteral("Archiving the Windows folder");
    case 9:
        return QStringLiteral("Archiving the Program Files folder");
    case 10:
        return QStringLiteral("Calculation the CRC of the files");
    case 11:
        return QStringLiteral("Save of the information");
    case 13:
        return QStringLiteral("Restoration the Windows folder");
    case 14:
        return QStringLiteral("Restoration the Program Files folder");
    case 15:
        return QStringLiteral("Restoration the Windows folder in the temporary folder");
    case 16:
        return QStringLiteral("Restoration the Program Files folder in the temporary folder");
    case 17:
        return QStringLiteral("Restoration the files from the distribution Windows");
    case 20:
        return QStringLiteral("Getting the information for restoration Windows");
    case 21:
        return QStringLiteral("Clearing the Windows folder");
    case 22:
        return QStringLiteral("Clearing the Program Files folder");
    default:
        return {};
    }
}

// The numbers identify tasks and do not give their order; the order is that of the list. A job
// with Windows, CRC and a base copy gives 2, 10, 4, 7, 8, 11. Task 11 closes the list in all
// cases.
QList<int> BackupTasks(const TBackUp& job) {
    QList<int> tasks;
    if (job.UseWindows)
        tasks << 2;
    if (job.UsePFiles)
        tasks << 3;
    if (job.UseCab)
        tasks << 1 << 6;
    if (job.UseCRC32)
        tasks << 10;
    if (!job.BaseIni.isEmpty())
        tasks << 4 << 7;
    if (job.UseWindows)
        tasks << 8;
    if (job.UsePFiles)
        tasks << 9;
    tasks << 11;
    return tasks;
}

// Task 20 comes first in all cases. Clearing is listed only for a tree that takes part: Windows
// with DelFiles, without Program Files and UseCab, gives 20, 13, 15, 21.
QList<int> RestoreTasks(const TBackUp& job) {
    QList<int> tasks{20};
    if (job.UseWindows)
        tasks << 13 << 15;
    if (job.UsePFiles)
        tasks << 14 << 16;
    if (job.UseCab)
        tasks << 17;
    if (job.UseWindows && job.DelFiles)
        tasks << 21;
    if (job.UsePFiles && job.DelFiles)
        tasks << 22;
    return tasks;
}

namespace {

// A tree takes part when its root is checked or partly checked. A tree
// without stored entries (a profile written by hand or by an older version)
// shows everything marked in the windows, and takes part so.
bool treeChecked(const TSelection& tree) {
    return tree.SelFolders.empty() || tree.SelFolders.front().State != 0;
}

} // namespace

void FillBackupJob(TBackUp& job, TWizardSettings& settings, const vdl::ProcessValues& values) {
    Q_UNUSED(values);
    TBackupPage& page = settings.Backup;
    job.CabFolder = settings.CabFolderBox.Count() > 0 ? settings.CabFolderBox.Text() : QString();
    job.Stopped = false;
    job.NoNulFiles = settings.NoNulFiles;
    job.UseCRC32 = page.CBPUseCRC32;
    job.UseCab = page.CBPUseCab;
    job.UseBlackList = page.CBPUseBlackList;
    // A tree is backed up only when its check box is on and its root is not unmarked; either one
    // alone can leave it out.
    job.UseWindows = treeChecked(page.TVFPWindows) && page.CBPWindows;
    job.UsePFiles = treeChecked(page.TVFPPFiles) && page.CBPPFiles;
    job.StartProgramFilesFolder = -1;
    // The selected entry of the list goes first, and the text of the box stands in when that is
    // empty. Without CBPBaseCopy the name stays empty, which also drops tasks 4 and 7 from
    // BackupTasks.
    job.BaseIni = page.CBPBaseCopy ? page.PBaseCopyBox.Selected() : QString();
    if (page.CBPBaseCopy && job.BaseIni.isEmpty())
        job.BaseIni = page.PBaseCopyBox.Text();
    job.WindowsFolder = AddSlash(page.PWindowsBox.Text());
    job.PFilesFolder = AddSlash(page.PPFilesBox.Text());
    // The job keeps a pointer to the page's comment, so the settings must live until the job has
    // run, and a change made before then reaches the job.
    job.Commentary = &page.MPComment;
}

// Expects a job filled by FillBackupJob. False means that the run stopped or that the profile
// could not record its new base copy.
bool ExecuteBackupJob(TBackUp& job, TWizardSettings& settings, vdl::ProcessValues& values,
                      bool express) {
    TBackupPage& page = settings.Backup;
    job.Reset();
    page.TVFPWindows.Prepare();
    page.TVFPPFiles.Prepare();
    // A tree without stored entries is collected whole, as treeChecked counts it.
    const TSelection whole = TSelection::WholeTree();
    // Returns a reference, so the whole-tree selection has to be a local that outlives the call
    // and not a temporary made inside the lambda.
    auto marked = [&](const TSelection& tree) -> const TSelection& {
        return tree.empty() ? whole : tree;
    };
    // A tree that takes no part is passed as an empty selection. It must not go through marked(),
    // which would turn empty into the whole tree.
    job.CollectTrees(job.UseWindows ? marked(page.TVFPWindows) : TSelection(),
                     job.UsePFiles ? marked(page.TVFPPFiles) : TSelection());
    const QString copyName =
        FinalCopyName(page, values.CopiesFolder, QDateTime::currentDateTimeUtc().date());
    job.CopyName = copyName;
    job.RunBackup();
    job.WriteDescriptor(copyName + QStringLiteral(".bcu"));
    // Tested after both calls, so that a stop set in either one ends the job before the profile or
    // the archiver path is changed.
    if (job.Stopped)
        return false;
    // Only a copy whose descriptor was written whole becomes the profile's
    // base copy: a failed one would be the base of the next copy.
    const bool madeArchive = !job.ArchiveNameWindows.isEmpty() || !job.ArchiveNamePFiles.isEmpty();
    // RecordLastCopy is the last operand and so runs only when all the other conditions hold: an
    // express run of a named profile that takes its last copy as base and has made at least one
    // archive.
    if (express && !settings.CurrentProfile.isEmpty() && settings.UseLastCopy &&
        settings.BaseAction == TBaseAction::ExpressPack && madeArchive &&
        !RecordLastCopy(settings, copyName, madeArchive)) {
        job.LogError(QStringLiteral("Error of writing the file ") +
                     ProfileFileName(settings.CurrentProfile));
        return false;
    }
    job.LogProblems();
    // The user may have located the archiver during the run.
    TArchiverTable& archivers = values.Archivers;
    // The table must have an entry before At(Current()) is used. The path is compared without
    // regard to case and replaced only when it differs.
    if (!job.ArchivePackPath.isEmpty() && !archivers.IsEmpty() &&
        !host::SameText(job.ArchivePackPath, archivers.At(archivers.Current()).Path))
        archivers.At(archivers.Current()).Path = job.ArchivePackPath;
    return true;
}

TExpressResult RunExpressBackup(TBackUp& job, TWizardSettings& settings, vdl::ProcessValues& values,
                                const QString& profile) {
    QString name;
    // Takes the spelling of the list, not that of the command line, because the name is used below
    // to find the list entry and to load the profile.
    for (const QString& item : settings.ProfilesBox.Items()) {
        if (host::SameText(item, profile))
            name = item;
    }
    if (name.isEmpty())
        return TExpressResult::UnknownProfile;
    // ExecuteBackupJob records the last copy only under this action, so it must be set before the
    // job runs.
    settings.BaseAction = TBaseAction::ExpressPack;
    settings.ProfilesBox.SetItemIndex(settings.ProfilesBox.IndexOf(name));
    MoveSelectedToTop(settings.ProfilesBox);
    settings.CurrentProfile = name;
    if (!LoadProfile(settings, values, name))
        return TExpressResult::UnknownProfile;
    // Set after LoadProfile, so that the profile's own value cannot undo it: an express copy gets
    // the date in its name whatever the profile says. CurrentProfile is set again for the same
    // reason, as RecordLastCopy depends on it.
    settings.Backup.CBPAddDate = true;
    settings.CurrentProfile = name;
    FillBackupJob(job, settings, values);
    if (!ExecuteBackupJob(job, settings, values, true))
        return TExpressResult::Stopped;
    // A backup that ran to its end may still have met problems; the caller learns of them by a
    // result of its own.
    return job.Problems.empty() ? TExpressResult::Done : TExpressResult::DoneWithProblems;
}

// Expects a job that already holds the copy's data, including DescriptorFile and the flags for the
// parts it contains.
bool ExecuteRestoreJob(TBackUp& job, const TRestoreChoices& choices) {
    job.WindowsFolder = choices.WindowsFolder;
    job.PFilesFolder = choices.PFilesFolder;
    if (job.UseCab && !host::SameText(RemoveSlash(choices.CabFolder), RemoveSlash(job.CabFolder))) {
        // The descriptor remembers where the distribution was found.
        TIniBath ini;
        ini.WriteValue(job.DescriptorFile, QStringLiteral("Base"), QStringLiteral("CabFolder"),
                       QuoteIfNeeded(choices.CabFolder));
    }
    job.CabFolder = choices.CabFolder;
    // The choices can only take a part away. A tree the copy does not hold stays off even when the
    // user asked for it.
    job.UseWindows = job.UseWindows && choices.UseWindows;
    job.UsePFiles = job.UsePFiles && choices.UsePFiles;
    job.NoUnPackFiles = choices.NoUnPackFiles;
    job.ControlCRC32 = choices.ControlCRC32;
    job.DelFiles = choices.DelFiles;
    job.ArchiverFromCopy = choices.ArchiverFromCopy;
    job.Stopped = false;
    job.RunRestore();
    if (job.Stopped)
        return false;
    job.LogProblems();
    return true;
}

QString RestartMessage() {
    return QStringLiteral("Close all programs and press the Ok button for restart your computer");
}
