#pragma once
// TBackUp, the job object of both engines: one instance lives for the whole
// program run and is reused by every backup and every restore. Its tables
// describe the copy being made, or the copy last read from a descriptor.

#include "engine/Entries.h"
#include "engine/Globals.h"
#include "engine/Problems.h"
#include "engine/Selection.h"
#include "engine/Tasks.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TMask;
struct TArchiveListing;
struct TCopy;
// The restore's plan (engine/restore/Plan.h).
struct TRestorePlan;
enum class TPlanAction;
enum class TPlanReason;
namespace host {
struct FindEntry;
struct ProcessOptions;
struct ProcessResult;
class TreeFolder;
} // namespace host

// The answers to OnLocateFile's question.
enum class TLocateAnswer {
    Chosen,    // the user chose a file: Path holds it
    Cancelled, // the user gave up: the step that needs the file fails
    Skip,      // go on without the file: a cabinet's files are left out; elsewhere as Cancelled
};

class TBackUp {
public:
    using ProgressHandler = std::function<void(TBackUp* sender, TTask task, int percent)>;
    // Asks the user where a missing file is: Path in and out.
    using LocateHandler =
        std::function<TLocateAnswer(QString& path, const QString& caption, const QString& filter)>;

    TBackUp();
    ~TBackUp();
    TBackUp(const TBackUp&) = delete;
    TBackUp& operator=(const TBackUp&) = delete;

    // What the job runs with besides its own tables: the folder of copies, the
    // served system's folders, the archiver table and the blacklist. Set from
    // the job's request before a run; the run reads nothing else of the
    // process and writes only this copy.
    vdl::ProcessValues Values;

    std::atomic<bool> Stopped{false};
    // The errors that stopped the job, as in the log without their dates: one
    // line per error, further lines of an error indented by four blanks.
    // Empty when the job was not stopped by an error; cleared by Reset.
    QString ErrorText;
    bool RestartNeeded = false;
    // What the job could not do without stopping; cleared by Reset (and so
    // by ReadDescriptor, whose refusals are the restore's first problems).
    std::vector<TJobProblem> Problems;
    // What the job tells besides its problems, as the log has it: a choice
    // it made that the user should know of. Cleared by Reset.
    QStringList Notes;
    // What the backup left out ([LeftOut] of the descriptor). Cleared by Reset.
    std::vector<TLeftOutEntry> LeftOut;
    // Why ReadDescriptor refused the descriptor whole as damaged (a line too
    // long to be one, an index that points outside what it indexes); the
    // tables are then empty. Empty when the descriptor was taken.
    QString Damage;

    std::vector<TSourceFile> SourceFiles;
    std::vector<TWindowsFile> Files;
    std::vector<TWindowsFolder> Folders;
    std::array<QString, kSourceNames> SourceNames; // disk n in element n - 1

    int FileCount() const { return static_cast<int>(Files.size()); }
    int SourceFileCount() const { return static_cast<int>(SourceFiles.size()); }
    int FolderCount() const { return static_cast<int>(Folders.size()); }
    int SourceNameCount = 0;

    QString CopyName;
    std::int32_t StartProgramFilesFolder = 0;
    QString WindowsFolder;
    QString WindowsFolderShort;
    QString PFilesFolder;
    QString PFilesFolderShort;
    bool UseWindows = true;
    bool UsePFiles = true;
    QString WindowsSignature;
    QString CabFolder;
    QString DescriptorFile;
    QString BaseIni;
    // The digest (DescriptorDigest) of the copy BaseIni names, recorded when
    // the backup read it: another copy given that name later is never taken
    // for the base. Empty in copies made before it was recorded.
    QString BaseDigest;
    QString ArchiveType;
    QString ArchiveExt;
    QString ArchivePackPath;
    QString ArchivePath;
    QString ArchivePack;
    QString ArchiveUnPack;
    QString ArchiveSymbol;
    QString ArchiveNameWindows;
    QString ArchiveNamePFiles;
    bool UseCab = false;
    bool UseCRC32 = false;
    bool UseBlackList = false;
    bool NoNulFiles = false;
    bool NoUnPackFiles = false;
    bool ControlCRC32 = false;
    bool DelFiles = false;
    // Restore: unpack with the program and switches the copy's descriptor
    // names instead of the archiver table's entry of the copy's type.
    bool ArchiverFromCopy = false;
    // Restore: a dry run when set. The run compares and fills the plan with
    // what it would do, and writes nothing: no folder, file or wininit.ini of
    // the trees, no list or temporary tree, no restart is asked for.
    std::unique_ptr<TRestorePlan> Plan;
    QStringList* Commentary = nullptr;   // not owned, may be absent
    QStringList* Applications = nullptr; // not owned, may be absent
    QString SetupDisk;
    std::unique_ptr<TBackUp> BaseJob;
    ProgressHandler OnProgress;
    std::int32_t DistFirst = 0;
    std::int32_t DistLast = 0;
    std::int32_t DistCurrent = 0;
    QString TempFolder;
    QString TempFolderShort;
    std::int32_t DistDone = 0;
    std::int32_t DistWindowsTotal = 0;
    std::int32_t DistPFilesTotal = 0;
    QString DistTarget;
    QString ListFileW;
    QString ListFileP;
    QString ListFileTW;
    QString ListFileTP;
    bool HasListW = false;
    bool HasListP = false;
    bool HasListTW = false;
    bool HasListTP = false;
    LocateHandler OnLocateFile;
    // Restore: called once the run has decided what it does and before it
    // acts, with that plan (a dry run stops at the plan and does not call it).
    std::function<void(const TRestorePlan&)> OnDecided;
    std::vector<TBWindowsFolder> FolderMarks;
    QString CabFile;

    // --- the job ---
    void Reset();
    // Steps 5 to 14 of a backup; the caller has collected the trees and
    // afterwards writes the descriptor.
    void RunBackup();
    // Writes a dated line to the log, keeps it as ErrorText and stops the job.
    void LogError(const QString& message);
    // As LogError for an error of several lines: the first dated, the rest
    // indented below it.
    void LogError(const QStringList& lines);
    // Records a problem; the job goes on.
    void AddProblem(TProblemKind kind, const QString& text, const QString& path);
    // The problems as lines "text: path", one per problem.
    QStringList ProblemLines() const;
    // Writes the summary of the problems to the log, when there are any.
    void LogProblems();
    // Reports progress when a receiver is set.
    void Progress(TTask task, int percent);

    // --- paths ---
    void PreparePaths();
    // Full path of a folder with a trailing backslash.
    QString FolderPath(int folder) const;
    bool IsWindowsFolder(int folder) const;

    // --- collecting ---
    // Collects both trees as a backup does (tasks 2 and 3); the Windows tree's
    // walk consults the blacklist's Windows marks, the Program Files walk its
    // Program Files marks.
    void CollectTrees(const TSelection& windows, const TSelection& pfiles);
    // Collects one tree (root with trailing backslash) into the tables.
    void CollectTree(const QString& root, const TSelection& selection, std::uint8_t blackListFlag);

    // --- distribution catalogue ---
    void ReadCatalogue();
    void CompareWithDistribution();

    // --- CRC-32 and the base copy ---
    void InitFolderMarks();
    void ComputeCRCs();
    void MapFolders();
    void CompareWithBase();

    // --- archiving ---
    void SelectArchiver();
    // A new, empty list file in the run's own folder of the temporary
    // folder: made for its owner only, with a name no other list has, never
    // through a link. Empty when it cannot be made.
    QString ListFileName(const QString& prefix) const;
    // A name "<copy>.<ext>", or "<copy>NN.<ext>", of no file in the folder of
    // copies and other than `taken` (the name another tree's archive is given
    // while it is still being made).
    QString UniqueArchiveName(const QString& extension, const QString& taken = QString()) const;
    void MarkWholeFolders();
    void ArchiveTrees();
    // Locates and runs an external program and waits for it: `switches` split
    // as a Windows command line, then the archive path and the list switch
    // joined with the list path, each as one argument. `program` receives the
    // located path. Errors go to the log and stop the job. True when it ran
    // and returned 0.
    bool RunProgram(const QString& workFolder, QString& program, const QString& filter,
                    const QString& caption, const QString& switches, const QString& archive,
                    const QString& listSwitch, const QString& listFile);
    // The two trees' archiver runs go side by side, each its own process, when
    // both trees have files to archive; the archives, the descriptor and the
    // log are those of one run after the other. On by default when the
    // machine has two or more cores.
    bool ArchiveSideBySide = false;
    // Removes the archives this run made (ArchiveNameWindows, ArchiveNamePFiles)
    // when no descriptor records them: after a stop, or a descriptor that
    // could not be written. Archives named by a descriptor that was read are
    // never touched.
    void RemoveUnrecordedArchives();

    // --- the descriptor ---
    // Writes the copy's descriptor; true when it was written whole. Not
    // begun once the job is stopped; a stop that comes while it is written
    // does not cut it.
    bool WriteDescriptor(const QString& name);
    // Reads the copy's descriptor (ReadCopy) into the job (TakeCopy).
    void ReadDescriptor(const QString& name);
    // The descriptor ReadDescriptor reads for `name`: a name in the folder
    // of copies, ".bcu" added when it has no extension.
    QString DescriptorOf(const QString& name) const { return completeName(name, false); }
    // Makes the job the copy's: its tables, its folders and archives. A
    // copy refused as damaged leaves the tables empty and Damage set; each
    // name the copy refused is a problem.
    void TakeCopy(const TCopy& copy);
    // Reads the chain of copies the new copy is based on (ReadCopyChain)
    // into BaseJob, its folders mapped onto the job's.
    void ReadBaseChain(const QString& name);
    // Appends the [Applications] section when the registry lists programs.
    void ListApplications(QStringList& out) const;

    // --- restore ---
    enum class SortOrder { ByOrigin, ByFolder };
    // Brings the trees back to the state the copy read into the job records:
    // first decides, reading the disk and writing nothing, into one plan;
    // a dry run stops there, a restore then carries the plan out.
    void RunRestore();
    // Creates the folders of one tree under a root (inside its folder `below`
    // when given) and records their short forms. Nothing below the root is
    // followed when it is a link. For a tree of the restore, the folders the
    // decision found unmakeable are left alone (they were reported).
    void PrepareTree(const QString& root, bool windowsTree, const QString& below = QString());
    void SortFiles(SortOrder order);
    void CompareWithDisk();

    void UnpackArchives();
    bool BuildUnpackLists(int level);
    void UnpackArchive(int level, TTask task);

    // Requests that the file newName of a folder replace targetName at the
    // next start, through wininit.ini.
    void AddReplacement(const QString& windowsRoot, const QString& pfilesRoot, int folder,
                        const QString& newName, const QString& targetName);
    QString TemporaryName(const QString& folder, const QString& name) const;

    void RestoreFromDistribution();
    void CountDistributionFiles();
    void ExtractWithCabinet();
    void CopyFromTwin(int entry);

    // Decides what clearing the trees removes: plan items, and a problem for
    // each file that cannot be removed. Writes nothing.
    void RemoveNotUsedFiles();

    // Writes lines to the log without stopping the job: the first dated, the
    // rest indented below it.
    void writeLog(const QStringList& lines);

private:
    struct CollectState;
    struct ClearState;
    void writeWininit(const QStringList& lines);
    bool windowsTreeRestored(int folder) const;
    // Reads the chain of base copies behind the copy once per run.
    void readLevels();
    QString levelCopyName(int level);
    // The descriptor of the copy of a level, and of the copy a BaseIni names.
    QString levelDescriptor(int level);
    QString descriptorNamed(const QString& baseIni) const;
    // The archived entries of one copy of the base chain, `depth` steps
    // behind the base copy, into BaseJob.
    void takeBaseEntries(const TCopy& copy, int depth);
    // Opens the folder of an entry below its tree's root (inside the root's
    // folder `below` when given) without following links.
    bool openEntryFolder(int folder, host::TreeFolder& dir, bool create,
                         const QString& below = QString()) const;
    // Leaves an entry out of the restore and records why.
    void notRestored(TWindowsFile& f, const QString& why);
    // The program, switches and list switch that unpack the archives of `copy`.
    bool unpackerOf(const TBackUp& copy, QString& program, QString& switches,
                    QString& listSwitch) const;
    // Why the copy of a level cannot be reached, for the entries of that level.
    QString missingLevelText(int level) const;
    // Why the copy of a level is not the one the chain was made from (it, or
    // a copy before it along the chain, was replaced by another copy of the
    // same name); empty when it is, or when the chain records no identities.
    QString replacedLevelText(int level);
    // Moves the unpacked files of one list from the staging folder into place;
    // the entries placed. A file whose size or CRC-32 differs from what the
    // copy records is not placed; after a failed run of the archiver
    // (`failure` says how it failed) only files whose CRC-32 is confirmed are.
    std::vector<int> placeUnpacked(const QString& staging, int list, const QString& below,
                                   const QString& archive, const QString& failure);
    // Why the file `f` given into `from` by `source` is not what the copy
    // records (its size, its CRC-32 where recorded); empty when it is.
    QString unpackedMismatch(const host::TreeFolder& from, const TWindowsFile& f,
                             const QString& source) const;
    // Leaves every entry of one unpack list out of the restore, each reported.
    void leaveOutList(int list, const QString& why);
    // Runs the unpacker as RunProgram does, but a failed run does not stop
    // the job: it is logged and its description returned (empty after a
    // clean run, and when the program was not found, which stops the job).
    QString runUnpacker(const QString& workFolder, QString& program, const QString& caption,
                        const QString& switches, const QString& archive, const QString& listSwitch,
                        const QString& listFile);
    // Deletes a file of a folder being cleared, or requests its deletion at the
    // next start when the running system holds it.
    bool deleteOrDeferIn(host::TreeFolder& dir, const QString& folderPath, const QString& name);
    // Deletes a file of an open folder, its read-only attribute lifted when
    // that is what stops it.
    bool deleteFileIn(host::TreeFolder& dir, const QString& name);
    // Asks wininit.ini to delete a file of a folder at the next start.
    void deleteAtNextStart(const QString& folderPath, const QString& name);
    // The entry's content is unpacked from the archives of `level`.
    bool unpackedFrom(const TWindowsFile& f, int level) const;
    bool distributionEntry(const TWindowsFile& f) const;
    void WalkFolder(ClearState& state, const QString& relative);
    bool ExamineFolder(ClearState& state, const QString& relative);
    void ExamineFile(ClearState& state, host::TreeFolder& dir, const QString& relative,
                     const QString& name);
    bool keptTemporaryTree(const QString& path) const;
    int distributionPercent() const;
    // Why a file of the distribution folder itself (disk 0) cannot be taken
    // for the entry `f`: it is missing, or not of the recorded size. Empty
    // when it can.
    QString distributionFolderFault(const TWindowsFile& f) const;
    // The cabinet's file `nameInCabinet` is wanted: the path to write it to,
    // or empty to skip it.
    QString cabinetFileTarget(const QString& nameInCabinet);
    // --- deciding: the restore and its dry run alike; reads, writes nothing ---
    // Every decision of the run, into plan_.
    void decide();
    // Which folders of one tree the restore makes (MakeFolder items) and
    // which it cannot make (a problem each); marks them per folder.
    void decideTree(const QString& root, bool windowsTree);
    // The folder is missing and is made by the restore.
    bool folderToMake(int folder) const;
    // The folder cannot be made inside its tree (reported by decideTree).
    bool folderRefused(int folder) const;
    // Records an action on the DOS path of a file or folder of a tree.
    void planRecord(TPlanAction action, const QString& dosPath, TPlanReason reason);
    // Leaves out the entries of each level whose copy, archive or archiver
    // cannot be had.
    void decideLevels();
    // The levels of the chain that hold archived files of the copy, in the
    // order of the files (sorted by level).
    std::vector<int> archivedLevels() const;
    // The checks of one level, before it is unpacked: entries whose copy or
    // archive cannot be had are left out, each reported. The copy of the
    // level, none when nothing of it can be unpacked.
    const TBackUp* checkLevel(int level);
    // The files written, from the kinds the comparison gave.
    void planFiles();
    // What clearing does with a file of a folder it clears.
    enum class ClearFile { Delete, DeleteNextStart, CannotDelete };
    ClearFile clearFile(const host::TreeFolder& dir, const QString& name) const;
    // Decides on one file of a folder being cleared: a plan item, or a
    // problem. True when it is deleted now.
    bool decideDelete(host::TreeFolder& dir, const QString& folderPath, const QString& name);
    // Decides on a folder the copy does not hold: its content first, then
    // the folder itself when all of it goes. True when the folder goes.
    bool decideRemoveTree(ClearState& state, const QString& relative);
    // --- acting: carries out the plan, reports each item it cannot ---
    void act();
    // Deletes the files and removes the folders that the plan clears, and
    // asks for the deletions at the next start.
    void carryOutClearing();
    // The file given by cabinetFileTarget was written completely, or not.
    void cabinetFileDone(bool complete);
    // Extracts the wanted files of one cabinet of CabFolder.
    void extractCabinet(const QString& cabinet);
    bool enterFolder(CollectState& state, const QString& relative, std::int64_t attr,
                     std::vector<const TMask*>& masks);
    void walk(CollectState& state, const QString& relative, const host::FindEntry* self);
    void ScanWhole(CollectState& state, const QString& relative, const host::FindEntry* self);
    std::vector<host::FindEntry>* listFolder(CollectState& state, const host::FindEntry* self);
    void leaveFolder(CollectState& state, const host::FindEntry* self);
    int registerFolder(const QString& root, const QString& relative, TIncluded included,
                       std::int64_t attr);
    bool blacklisted(CollectState& state, const QString& relative,
                     std::vector<const TMask*>& masks);
    void appendFile(int folder, const host::FindEntry& entry, TFileKind kind);
    // Records an entry the copy cannot carry as a problem; `folder` (the
    // folder that held it, -1 none) is then archived file by file.
    void leaveOut(int folder, const QString& path, const QString& text);
    int parentFolder(const QString& relative) const;
    // The folder of copies relative to a tree's root (a host path) when it
    // lies inside that tree, '\\' separated; empty otherwise.
    QString copiesFolderIn(const QString& hostRoot) const;
    // The DOS folder `dosFolder` relative to the tree root `hostRoot` (a host
    // path), as the file system names it; empty when it lies elsewhere or is
    // the root itself.
    static QString folderIn(const QString& hostRoot, const QString& dosFolder);
    // Removes the folders (and list files) that runs which ended left in the
    // temporary folder.
    void removeListsOfEndedRuns() const;
    // The run's own folder in the temporary folder (mode 0700), made at the
    // first call; empty when it cannot be made.
    QString runFolder() const;
    // Removes the run's folder and everything in it.
    void removeRunFolder();
    // Removes the staging folders that runs which died left in the temporary
    // folder and in the roots of the trees restored.
    void removeStagingOfEndedRuns() const;
    QString systemWindowsFolder() const;
    void readLayoutFile(const QString& fileName);
    QString completeName(const QString& name, bool onlyWithoutFolder) const;
    bool locateProgram(QString& program, const QString& filter, const QString& caption);
    // Logs what went wrong in a program's run, as RunProgram does; true when
    // it ran and returned 0.
    bool reportProgram(const QString& program, const host::ProcessResult& result);
    // Locates the packing program and runs it on one tree's list, its
    // percentage reported as the progress of `task`; none when it cannot be
    // located (logged).
    std::optional<host::ProcessResult> runPacker(const QString& workFolder, const QString& archive,
                                                 const QString& listFile, TTask task);
    // How an external program of the job runs: in the working folder, ended
    // by "Stop", and, for a program that prints its percentage, reported as
    // the progress of `task` (TTask::End: not reported).
    host::ProcessOptions programOptions(const QString& workFolder, const QString& program,
                                        const QString& switches, TTask task);
    // After a run that "Stop" ended: the log says so and the unfinished
    // archive (when given) is removed. False when the run was not stopped.
    bool stoppedProgram(const host::ProcessResult& result, const QString& program,
                        const QString& archive);
    // After a tree's archiver ran: logs its failure, checks that the archive
    // was made and, for an archive type 7-Zip lists, brings the records of
    // the tree's archived files in line with what the archive holds. True
    // when the archive is made.
    bool checkArchive(const std::optional<host::ProcessResult>& result, const QString& archiveName,
                      bool windowsTree);
    // A file the archive lacks is recorded as not copied, a file packed other
    // than it was collected is recorded as packed; each is a problem.
    void reconcileArchive(const TArchiveListing& listing, bool windowsTree);

    QHash<QString, int> folderIndex_; // lower relative path -> index, tree being collected
    QSet<int> leftOut_;               // folders that held an entry left out of the copy
    std::vector<int> chainDepth_;     // base chain: steps back from the base copy, per file
    std::array<std::vector<int>, 4> unpackEntries_; // entries of the lists W, P, TW, TP
    QString distStage_; // the cabinet's files are written here before they are moved into place
    std::vector<std::uint8_t> distGiven_;  // per entry: a cabinet handed its file out
    bool chainRead_ = false;               // restore: the chain of this run was read
    std::vector<TCopy> chainCopies_;       // restore: the copies along the chain, level 1 first
    QStringList chainNames_;               // restore: BaseIni names along the chain, level 1 first
    QStringList chainDigests_;             // restore: per level, the digest recorded of its copy
    std::vector<QString> chainFaults_;     // restore: per level looked at, why it is not that copy
    bool distReplacement_ = false;         // the file being extracted waits beside its target
    TRestorePlan* plan_ = nullptr;         // restore: the plan being decided and carried out
    std::vector<TPlanReason> planReasons_; // restore: per entry, why it is written
    std::vector<std::uint8_t> folderPlan_; // restore: per folder, made (1) or refused (2)
    TTask lastTask_ = TTask::End;
    int lastPercent_ = -1;
    QString collectRoot_;            // the root of the tree being collected, with '\'
    bool collectWindows_ = true;     // the tree being collected is the Windows tree
    mutable QString runFolder_;      // the run's own folder of the temporary folder, when made
    bool ownerOnlyArchives_ = false; // the programs that run make files for their owner only
    bool runArchives_ = false;       // the archive names are of archives this backup run makes
};
