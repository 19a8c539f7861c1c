#include "jobs/Jobs.h"

#include "engine/Copy.h"
#include "engine/FileUtils.h"
#include "engine/WineRegistry.h"
#include "engine/restore/Plan.h"
#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "jobs/Copies.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/WinePrefix.h"
#include "settings/Profiles.h"
#include "settings/Routines.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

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

void StartProgram(TWizardSettings& settings, vdl::ProcessValues& values) {
    FindSystemFolders(values);
    LoadSettings(settings, values);
    ListProfiles(settings);
    RefreshProfileLists(settings);
    StartCommentFiles(settings.Backup);
    // The folder lists of the backup page keep a folder that does not exist
    // now (a disk not mounted yet), and its tree's selection, until the user
    // picks another: dropping it would lose both at the next save. Only an
    // empty list falls back on the system's folder.
    auto folders = [](THistoryList& box, const QString& fallback) {
        if (box.Count() == 0 && !fallback.isEmpty())
            box.Append(fallback);
        box.SetItemIndex(box.Count() > 0 ? 0 : -1);
    };
    folders(settings.Backup.PWindowsBox, values.WinDir);
    folders(settings.Backup.PPFilesBox, ProgramFilesTreeRoot(values.PFilesDir));
}

QString TreeRoot(const THistoryList& box, const QString& systemFolder) {
    const QString folder = box.Selected();
    return !folder.isEmpty() && host::FolderExists(folder) ? folder : systemFolder;
}

QList<TTask> BackupTasks(const TBackupRequest& request) {
    QList<TTask> tasks;
    if (request.UseWindows)
        tasks << TTask::CollectWindows;
    if (request.UsePFiles)
        tasks << TTask::CollectPFiles;
    if (request.UseCab)
        tasks << TTask::ReadDistribution << TTask::CompareDistribution;
    if (request.UseCRC32)
        tasks << TTask::ComputeCRC;
    if (!request.BaseIni.isEmpty())
        tasks << TTask::ReadBaseCopy << TTask::CompareBaseCopy;
    if (request.UseWindows)
        tasks << TTask::ArchiveWindows;
    if (request.UsePFiles)
        tasks << TTask::ArchivePFiles;
    tasks << TTask::SaveDescriptor;
    return tasks;
}

QList<TTask> RestoreTasks(const TBackUp& copy, const TRestoreChoices& choices) {
    const bool windows = copy.UseWindows && choices.UseWindows;
    const bool pfiles = copy.UsePFiles && choices.UsePFiles;
    QList<TTask> tasks{TTask::ReadCopy};
    if (windows)
        tasks << TTask::UnpackWindows << TTask::UnpackWindowsTemporary;
    if (pfiles)
        tasks << TTask::UnpackPFiles << TTask::UnpackPFilesTemporary;
    if (copy.UseCab)
        tasks << TTask::RestoreDistribution;
    if (windows && choices.DelFiles)
        tasks << TTask::ClearWindows;
    if (pfiles && choices.DelFiles)
        tasks << TTask::ClearPFiles;
    return tasks;
}

namespace {

// A tree takes part when its root is checked or partly checked. A tree
// without stored entries (a profile written by hand or by an older version)
// shows everything marked in the windows, and takes part so.
bool treeChecked(const TSelection& tree) {
    return tree.SelFolders.empty() || tree.SelFolders.front().State != 0;
}

// The selection a run collects: a tree without stored entries as the
// windows show it (whole, or a drive's usual folders), as treeChecked counts
// it; nothing for a tree that is not copied.
TSelection runSelection(TSelection& tree, bool used, const QString& root) {
    if (!used)
        return TSelection();
    tree.Prepare();
    TSelection selection = tree;
    if (tree.empty()) {
        selection = DefaultTreeSelection(root);
        if (selection.empty())
            selection = TSelection::WholeTree();
    }
    selection.Prepare();
    return selection;
}

} // namespace

TBackupRequest PrepareBackup(TWizardSettings& settings, const vdl::ProcessValues& values) {
    TBackupPage& page = settings.Backup;
    TBackupRequest request;
    request.Values = values;
    request.CabFolder =
        settings.CabFolderBox.Count() > 0 ? settings.CabFolderBox.Text() : QString();
    request.NoNulFiles = settings.NoNulFiles;
    request.UseCRC32 = page.CBPUseCRC32;
    request.UseCab = page.CBPUseCab;
    request.UseBlackList = page.CBPUseBlackList;
    request.UseWindows = treeChecked(page.TVFPWindows) && page.CBPWindows;
    request.UsePFiles = treeChecked(page.TVFPPFiles) && page.CBPPFiles;
    request.BaseIni = page.CBPBaseCopy ? page.PBaseCopyBox.Selected() : QString();
    if (page.CBPBaseCopy && request.BaseIni.isEmpty())
        request.BaseIni = page.PBaseCopyBox.Text();
    request.WindowsFolder = AddSlash(page.PWindowsBox.Text());
    request.PFilesFolder = AddSlash(page.PPFilesBox.Text());
    request.Commentary = page.MPComment;
    request.Windows = runSelection(page.TVFPWindows, request.UseWindows, request.WindowsFolder);
    request.PFiles = runSelection(page.TVFPPFiles, request.UsePFiles, request.PFilesFolder);
    request.CopyName =
        FinalCopyName(page, values.CopiesFolder, QDateTime::currentDateTimeUtc().date());
    return request;
}

int ChainSize(const QString& copiesFolder, const QString& baseIni) {
    TCopyTable table;
    table.BuildCopyTable(copiesFolder);
    // The chain's first copy: the base copy's bases followed up.
    int first = table.FindCopyInfo(CopyNameOfBase(baseIni));
    if (first < 0)
        return 0;
    std::vector<bool> seen(table.Copies.size(), false);
    seen[static_cast<std::size_t>(first)] = true;
    for (int i = table.Copies[static_cast<std::size_t>(first)].BaseCopyIndex;
         i >= 0 && !seen[static_cast<std::size_t>(i)];
         i = table.Copies[static_cast<std::size_t>(i)].BaseCopyIndex) {
        seen[static_cast<std::size_t>(i)] = true;
        first = i;
    }
    // Every copy based on it, directly or through others.
    std::vector<int> chain{first};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        for (const int child : table.Children(chain[i]))
            chain.push_back(child);
    }
    return static_cast<int>(chain.size());
}

bool PrepareExpressBackup(TWizardSettings& settings, vdl::ProcessValues& values,
                          const QString& profile, TBackupRequest& request) {
    QString name;
    for (const QString& item : settings.ProfilesBox.Items()) {
        if (host::SameText(item, profile))
            name = item;
    }
    if (name.isEmpty())
        return false;
    settings.BaseAction = TBaseAction::ExpressPack;
    settings.ProfilesBox.SetItemIndex(settings.ProfilesBox.IndexOf(name));
    MoveSelectedToTop(settings.ProfilesBox);
    settings.CurrentProfile = name;
    if (!LoadProfile(settings, values, name))
        return false;
    settings.Backup.CBPAddDate = true;
    settings.CurrentProfile = name;
    request = PrepareBackup(settings, values);
    request.Express = true;
    request.CopiesFolderMustExist = true;
    if (settings.FullCopyEvery > 0 && !request.BaseIni.isEmpty()) {
        const int held = ChainSize(values.CopiesFolder, request.BaseIni);
        if (held >= settings.FullCopyEvery) {
            request.Notes << QStringLiteral("The chain of the base copy %1 holds %2 copies: a new "
                                            "full copy is made, as the profile starts one every "
                                            "%3 copies.")
                                 .arg(CopyNameOfBase(request.BaseIni))
                                 .arg(held)
                                 .arg(settings.FullCopyEvery);
            request.BaseIni.clear();
        }
    }
    // A profile made on a system with a distribution may be run on one
    // without (NT, a Wine prefix): there is no catalogue to ask for, so the
    // distribution's files are archived like the others.
    if (request.UseCab && request.UseWindows && !HasLayoutFile(request.WindowsFolder)) {
        request.UseCab = false;
        request.Notes << QStringLiteral("The system has no distribution catalogue "
                                        "(no inf\\Layout.inf in %1): its files are archived "
                                        "like the others.")
                             .arg(RemoveSlash(request.WindowsFolder));
    }
    return true;
}

namespace {

// True when the folder of copies (a DOS path) can be made by an express
// backup: the folder it goes into exists and holds something. The empty
// mount point of a disk that is not mounted, or a missing one, never
// receives a folder of copies, which would fill the disk below it.
bool copiesFolderCanBeMade(const QString& copies) {
    const QString folder = RemoveSlash(copies);
    const qsizetype cut = folder.lastIndexOf(QLatin1Char('\\'));
    if (cut <= 0)
        return false;
    const QString parent = folder.left(cut + 1);
    if (!host::FolderExists(parent))
        return false;
    std::vector<host::FindEntry> entries;
    host::ListFolder(parent + QStringLiteral("*.*"), entries);
    return std::any_of(entries.begin(), entries.end(), [](const host::FindEntry& e) {
        return e.Name != QLatin1String(".") && e.Name != QLatin1String("..");
    });
}

} // namespace

TBackupProblem BackupRequestProblem(const TBackupRequest& request) {
    // The texts the user reads, translated where the backup page shows them.
    const auto problem = [](TBackupField field, const char* text) {
        return TBackupProblem{field, QCoreApplication::translate("TBackupRequest", text)};
    };
    const QString& copies = request.Values.CopiesFolder;
    if (copies.isEmpty())
        return problem(TBackupField::CopiesFolder,
                       "Enter full path to a folder of the backup copying.");
    QString message;
    if (request.CopiesFolderMustExist && !CheckFolder(RemoveSlash(copies), false, &message) &&
        !copiesFolderCanBeMade(copies))
        return {TBackupField::CopiesFolder, message};
    if (request.CopyName.isEmpty())
        return problem(TBackupField::CopyName, "Enter a copy name.");
    if (!IsValidCopyName(request.CopyName)) {
        TBackupProblem p =
            problem(TBackupField::CopyName, "The copy name contains the prohibited characters.");
        p.Message += QStringLiteral(" (\\, /, :, *, ?, \", <, >, |).");
        return p;
    }
    if (!request.UseWindows && !request.UsePFiles)
        return problem(TBackupField::Trees, "Are not selected of files for the backup copying.");
    if (request.UseWindows && !CheckFolder(RemoveSlash(request.WindowsFolder), false, &message))
        return {TBackupField::WindowsFolder, message};
    if (request.UsePFiles && !CheckFolder(RemoveSlash(request.PFilesFolder), false, &message))
        return {TBackupField::PFilesFolder, message};
    return {};
}

bool RunBackupJob(TBackUp& job, const TBackupRequest& request) {
    job.Reset();
    if (const TBackupProblem problem = BackupRequestProblem(request); !problem.IsEmpty()) {
        job.LogError(problem.Message);
        return false;
    }
    job.Values = request.Values;
    if (!request.Notes.isEmpty()) {
        job.Notes = request.Notes;
        job.writeLog(request.Notes);
    }
    job.CabFolder = request.CabFolder;
    job.NoNulFiles = request.NoNulFiles;
    job.UseCRC32 = request.UseCRC32;
    job.UseCab = request.UseCab;
    job.UseBlackList = request.UseBlackList;
    job.UseWindows = request.UseWindows;
    job.UsePFiles = request.UsePFiles;
    job.StartProgramFilesFolder = -1;
    job.BaseIni = request.BaseIni;
    if (!job.BaseIni.isEmpty()) {
        // A copy based on a copy that is gone would be based on nothing, and
        // one named as its base would be its own base.
        const QString base = CopyNameOfBase(job.BaseIni);
        const bool gone = !host::FileExists(AddSlash(request.Values.CopiesFolder) + base +
                                            QStringLiteral(".bcu"));
        if (gone || host::SameText(base, request.CopyName)) {
            const QString note =
                (gone ? QStringLiteral("The base copy %1 no longer exists")
                      : QStringLiteral("The base copy %1 has the name of the new copy"))
                    .arg(base) +
                QStringLiteral(": a full copy is made");
            job.Notes << note;
            job.writeLog({note});
            job.BaseIni.clear();
        }
    }
    job.WindowsFolder = request.WindowsFolder;
    job.PFilesFolder = request.PFilesFolder;
    // The registry of a Wine prefix lies outside its Windows folder: its
    // snapshot inside goes into the copy with the tree.
    RefreshWineRegistrySnapshot(job);
    // The job reads the comment while it writes the descriptor, from its own
    // copy: the page's memo may change meanwhile.
    QStringList commentary = request.Commentary;
    job.Commentary = &commentary;
    job.CollectTrees(request.Windows, request.PFiles);
    job.CopyName = request.CopyName;
    job.RunBackup();
    const bool written = job.WriteDescriptor(request.CopyName + QStringLiteral(".bcu"));
    job.Commentary = nullptr;
    // A copy whose descriptor was not written is no copy: nothing of it is
    // left.
    if (!written) {
        job.RemoveUnrecordedArchives();
        return false;
    }
    // A stop that came while the descriptor was written left it whole: the
    // copy is made, and is reported (and recorded as the profile's base) so.
    if (job.Stopped) {
        job.Stopped = false;
        job.writeLog({QStringLiteral("The copy %1 was complete when the stop came: it is kept")
                          .arg(request.CopyName)});
    }
    return true;
}

TJobResult FinishBackup(TBackUp& job, const TBackupRequest& request, TWizardSettings& settings,
                        vdl::ProcessValues& values) {
    if (job.Stopped)
        return TJobResult::Stopped;
    // Only a copy whose descriptor was written whole becomes the profile's
    // base copy: a failed one would be the base of the next copy.
    const bool madeArchive = !job.ArchiveNameWindows.isEmpty() || !job.ArchiveNamePFiles.isEmpty();
    if (request.Express && !settings.CurrentProfile.isEmpty() && settings.UseLastCopy &&
        settings.BaseAction == TBaseAction::ExpressPack && madeArchive &&
        !RecordLastCopy(settings, request.CopyName, madeArchive)) {
        job.LogError(QStringLiteral("Error of writing the file ") +
                     ProfileFileName(settings.CurrentProfile));
        return TJobResult::Stopped;
    }
    job.LogProblems();
    // The user may have located the archiver during the run: the table
    // entry the run packed with keeps the location.
    const int current = request.Values.Archivers.Current();
    TArchiverTable& archivers = values.Archivers;
    if (!job.ArchivePackPath.isEmpty() && current >= 0 && current < archivers.Count() &&
        current < request.Values.Archivers.Count() &&
        host::SameText(archivers.At(current).Type, request.Values.Archivers.At(current).Type) &&
        !host::SameText(job.ArchivePackPath, archivers.At(current).Path))
        archivers.At(current).Path = job.ArchivePackPath;
    return job.Problems.empty() ? TJobResult::Done : TJobResult::DoneWithProblems;
}

std::shared_ptr<const TCopy> ReadRestoredCopy(const vdl::ProcessValues& values,
                                              const QString& copy) {
    // The job names the descriptor as a restore does.
    TBackUp names;
    names.Values = values;
    return std::make_shared<const TCopy>(ReadCopy(names.DescriptorOf(copy)));
}

TRestoreRequest PrepareRestore(const vdl::ProcessValues& values, const QString& copy,
                               const TRestoreChoices& choices, std::shared_ptr<const TCopy> read) {
    TRestoreRequest request;
    request.Values = values;
    request.Copy = copy;
    request.Choices = choices;
    request.Read = read ? std::move(read) : ReadRestoredCopy(values, copy);
    return request;
}

namespace {

// The host form of a DOS folder with links and "." or ".." resolved as far as
// the folder exists; empty when no drive maps it.
QString resolvedFolder(const QString& dosFolder) {
    const std::optional<QString> host = host::HostPath(AddSlash(dosFolder));
    if (!host)
        return {};
    QString path = QDir::cleanPath(*host);
    // The deepest existing folder is resolved; the rest is kept as written.
    QString rest;
    while (!QFileInfo(path).exists() && path != QLatin1String("/")) {
        const qsizetype cut = path.lastIndexOf(u'/');
        rest = path.mid(cut) + rest;
        path = cut > 0 ? path.left(cut) : QStringLiteral("/");
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? path : canonical) + rest);
}

// True when host folder `outer` is `inner` or holds it.
bool holds(const QString& outer, const QString& inner) {
    if (outer.isEmpty() || inner.isEmpty())
        return false;
    if (outer == inner || outer == QLatin1String("/"))
        return true;
    return inner.startsWith(outer + u'/');
}

bool isDriveRoot(const QString& dosFolder, const QString& resolved) {
    if (RemoveSlash(dosFolder).size() <= 3)
        return true;
    if (resolved == QLatin1String("/"))
        return true;
    if (resolved.isEmpty())
        return false;
    // The same folder may be reached through another drive letter or a link.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString root = host::DriveMap::current().driveRoot(QChar::fromLatin1(letter));
        const QString canonical = root.isEmpty() ? QString() : QFileInfo(root).canonicalFilePath();
        if (!canonical.isEmpty() && QDir::cleanPath(canonical) == resolved)
            return true;
    }
    return false;
}

// The folders directly in a tree's root that the clearing walks, lower case,
// when the copy selected only some of the root's folders (new ones left
// out); nothing when the root was selected with everything new in it.
std::optional<QSet<QString>> selectedTopFolders(const TBackUp& copy, bool windows) {
    const int start = copy.StartProgramFilesFolder;
    const int first = windows ? 0 : (start == -1 ? copy.FolderCount() : start);
    const int last = windows && start != -1 ? start : copy.FolderCount();
    std::optional<QSet<QString>> top;
    for (int i = first; i < last; ++i) {
        const TWindowsFolder& folder = copy.Folders[static_cast<std::size_t>(i)];
        if (folder.Name.isEmpty()) {
            if (folder.Included != TIncluded::PartlyNewLeftOut)
                return std::nullopt;
            top.emplace();
        }
    }
    if (!top)
        return std::nullopt;
    for (int i = first; i < last; ++i) {
        const TWindowsFolder& folder = copy.Folders[static_cast<std::size_t>(i)];
        if (!folder.Name.isEmpty() && folder.Included != TIncluded::Excluded)
            top->insert(host::LowerCase(folder.Name.section(u'\\', 0, 0)));
    }
    return top;
}

} // namespace

bool OnHostWideDrive(const QString& dosFolder) {
    if (dosFolder.size() < 2 || dosFolder.at(1) != QLatin1Char(':'))
        return false;
    const QString root = host::DriveMap::current().driveRoot(dosFolder.at(0));
    if (root.isEmpty())
        return false;
    const QString canonical = QFileInfo(root).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? root : canonical) == QLatin1String("/");
}

QString ClearingRefusal(const vdl::ProcessValues& values, const TBackUp& copy,
                        const TRestoreChoices& choices) {
    if (!choices.DelFiles)
        return {};
    std::vector<std::pair<QString, bool>> targets; // the folder, and whether it is the Windows tree
    if (copy.UseWindows && choices.UseWindows)
        targets.emplace_back(choices.WindowsFolder, true);
    if (copy.UsePFiles && choices.UsePFiles)
        targets.emplace_back(choices.PFilesFolder, false);
    const struct {
        QString folder;
        const char* what;
    } kept[] = {
        {values.CopiesFolder, "the folder of backup copies"},
        {host::ProgramFolder(), "the folder of the program"},
        {host::TempFolder(), "the temporary folder"},
    };
    for (const auto& [target, windowsTree] : targets) {
        if (target.isEmpty())
            continue;
        const QString resolved = resolvedFolder(target);
        const QString head = QStringLiteral("The files which are not in the copy cannot be "
                                            "removed from %1: ")
                                 .arg(target);
        // A tree rooted at a drive's root is cleared only when the copy
        // selected some of the drive's folders: only those are walked.
        const std::optional<QSet<QString>> topFolders = selectedTopFolders(copy, windowsTree);
        const bool driveRoot = isDriveRoot(target, resolved);
        if (driveRoot && !topFolders)
            return head + QStringLiteral("it is the root of a drive.");
        if (resolved.isEmpty())
            continue;
        for (const auto& k : kept) {
            const QString keptFolder = k.folder.isEmpty() ? QString() : resolvedFolder(k.folder);
            if (keptFolder.isEmpty() || !holds(resolved, keptFolder))
                continue;
            if (driveRoot) {
                // Only inside a selected folder of the drive is it in the way.
                const QString inside =
                    keptFolder.mid(resolved == QLatin1String("/") ? 1 : resolved.size() + 1);
                const QString top = host::LowerCase(inside.section(u'/', 0, 0));
                if (!top.isEmpty() && !topFolders->contains(top))
                    continue;
            }
            return head + QStringLiteral("it holds %1.").arg(QLatin1String(k.what));
        }
    }
    return {};
}

bool RunRestoreJob(TBackUp& job, const TRestoreRequest& request) {
    const TRestoreChoices& choices = request.Choices;
    job.Values = request.Values;
    if (request.Read)
        job.TakeCopy(*request.Read);
    else
        job.ReadDescriptor(request.Copy);
    job.Plan = choices.DryRun ? std::make_unique<TRestorePlan>() : nullptr;
    if (!host::FileExists(job.DescriptorFile)) {
        job.LogError(QStringLiteral("File %1 not found").arg(job.DescriptorFile));
        return false;
    }
    // The copy restored is the one the request was prepared from: a
    // descriptor rewritten since then would restore something else.
    if (request.Read) {
        if (const QString changed = request.Read->ChangedFault(); !changed.isEmpty()) {
            job.LogError(changed);
            return false;
        }
    }
    if (!job.Damage.isEmpty()) {
        job.LogError(job.Damage);
        return false;
    }
    // Refused before anything is written: the trees are left as they are.
    const QString refusal = ClearingRefusal(request.Values, job, choices);
    if (!refusal.isEmpty()) {
        job.LogError(refusal);
        return false;
    }
    TWineRegistryRestore registry;
    if (job.UseWindows && choices.UseWindows)
        registry = WineRegistryOfRestore(job, choices.WindowsFolder);
    // wineserver writes the registry it holds over the files when it ends:
    // the registry is installed only while none runs, and the run does not
    // start while one does.
    if (registry.installs() && !choices.DryRun && host::WineServerRuns(registry.Prefix)) {
        if (!choices.EndWine) {
            job.LogError(WineProgramsRunText(registry.Prefix));
            return false;
        }
        QString message;
        if (!host::EndWineServer(registry.Prefix, message)) {
            job.LogError(message);
            return false;
        }
        const QString ended =
            QStringLiteral("The programs of the Wine prefix %1 were ended").arg(registry.Prefix);
        job.Notes << ended;
        job.writeLog({ended});
    }
    job.WindowsFolder = choices.WindowsFolder;
    job.PFilesFolder = choices.PFilesFolder;
    if (job.UseCab && !choices.DryRun &&
        !host::SameText(RemoveSlash(choices.CabFolder), RemoveSlash(job.CabFolder))) {
        // The descriptor remembers where the distribution was found.
        TIniBath ini;
        ini.WriteValue(job.DescriptorFile, QStringLiteral("Base"), QStringLiteral("CabFolder"),
                       QuoteIfNeeded(choices.CabFolder));
    }
    job.CabFolder = choices.CabFolder;
    job.UseWindows = job.UseWindows && choices.UseWindows;
    job.UsePFiles = job.UsePFiles && choices.UsePFiles;
    job.NoUnPackFiles = choices.NoUnPackFiles;
    job.ControlCRC32 = choices.ControlCRC32;
    job.DelFiles = choices.DelFiles;
    job.ArchiverFromCopy = choices.ArchiverFromCopy;
    job.RunRestore();
    if (choices.DryRun)
        PlanWineRegistry(job, registry);
    else
        InstallWineRegistry(job, registry);
    return !job.Stopped;
}

TJobResult FinishRestore(TBackUp& job, bool& restart) {
    restart = false;
    if (job.Stopped)
        return TJobResult::Stopped;
    // A dry run restored nothing: the log keeps only what was done.
    if (!job.Plan)
        job.LogProblems();
    restart = job.RestartNeeded;
    return job.Problems.empty() ? TJobResult::Done : TJobResult::DoneWithProblems;
}

QString RestartMessage() {
    return QStringLiteral("Close all programs and press the Ok button for restart your computer");
}
