// The job object: construction, reset, the backup run, progress and the log.

#include "engine/Copy.h"
#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "engine/restore/Plan.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <thread>

// Drives a backup job as a fixed chain of steps that hand results on through shared tables such as
// Files, Folders and SourceFiles. RunBackup first brings the paths into the form the later steps
// join names to, then reads the catalogue, compares, and archives last. Stopped is tested between
// steps, so once the path check is passed a stop skips the remaining work but still reaches the
// cleanup. Reset empties the tables.
TBackUp::TBackUp() {
    ArchiveSideBySide = std::thread::hardware_concurrency() >= 2;
    Files.reserve(kInitialTable);
    Folders.reserve(kInitialTable);
    SourceFiles.reserve(kInitialTable);
}

TBackUp::~TBackUp() {
    removeRunFolder();
}

void TBackUp::Reset() {
    if (BaseJob) {
        BaseJob->Reset();
        BaseJob.reset();
    }
    Files.clear();
    Problems.clear();
    Notes.clear();
    LeftOut.clear();
    ErrorText.clear();
    chainDepth_.clear();
    Folders.clear();
    SourceFiles.clear();
    // Must run before the count is zeroed, since the count bounds which names are cleared.
    for (int i = 0; i < SourceNameCount && i < kSourceNames; ++i)
        SourceNames[i].clear();
    SourceNameCount = 0;
    StartProgramFilesFolder = 0;
    folderIndex_.clear();
    leftOut_.clear();
    runArchives_ = false;
}

// A percentage of 0 is passed on even when repeated.
void TBackUp::Progress(TTask task, int percent) {
    // Repeated reports of the same value (one per file of a large folder
    // table) are passed on once.
    if (task == lastTask_ && percent == lastPercent_ && percent != 0)
        return;
    lastTask_ = task;
    lastPercent_ = percent;
    if (OnProgress)
        OnProgress(this, task, percent);
}

// With a start of 5, folder 4 lies under Windows and folder 5 under Program Files; -1 puts every
// index under Windows.
bool TBackUp::IsWindowsFolder(int folder) const {
    return StartProgramFilesFolder == -1 || folder < StartProgramFilesFolder;
}

// An index outside the table, or an empty name, yields just the root folder.
QString TBackUp::FolderPath(int folder) const {
    QString path = AddSlash(IsWindowsFolder(folder) ? WindowsFolder : PFilesFolder);
    if (folder >= 0 && folder < FolderCount() && !Folders[folder].Name.isEmpty())
        path += Folders[folder].Name + QLatin1Char('\\');
    return path;
}

void TBackUp::PreparePaths() {
    TempFolder = AddSlash(host::TempFolder().left(255));
    TempFolderShort = ShortPathOf(TempFolder);
    Values.WinDir = host::LowerCase(AddSlash(Values.WinDir));
    WindowsFolder = AddSlash(WindowsFolder);
    PFilesFolder = AddSlash(PFilesFolder);
    CabFolder = AddSlash(CabFolder);
    Values.CopiesFolder = AddSlash(Values.CopiesFolder);
    // A run that was killed left its lists behind; a dry run leaves them.
    if (!Plan)
        removeListsOfEndedRuns();
}

void TBackUp::RunBackup() {
    PreparePaths();
    if (Stopped)
        return;
    InitFolderMarks();
    if (!Stopped)
        ReadCatalogue();
    // Needs the catalogue read above, which may also switch UseCab off and so turn this step into
    // a no-op.
    if (!Stopped)
        CompareWithDistribution();
    if (!Stopped)
        ComputeCRCs();
    if (!Stopped)
        ReadBaseChain(BaseIni);
    if (!Stopped)
        CompareWithBase();
    if (!Stopped && (UseWindows || UsePFiles))
        ForceFolders(Values.CopiesFolder, true);
    if (!Stopped)
        ArchiveTrees();
    removeRunFolder();
    if (BaseJob) {
        BaseJob->Reset();
        BaseJob.reset();
    }
    FolderMarks.clear();
    if (!Stopped)
        Progress(TTask::End, 0);
}
