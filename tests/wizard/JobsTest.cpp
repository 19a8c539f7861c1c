// The jobs' three steps: what the request takes from the pages, that a run
// reads nothing else, and what the finish keeps.

#include "JobsFixture.h"
#include "engine/restore/Plan.h"
#include "formats/IniBath.h"
#include "platform/Files.h"
#include "settings/HistoryList.h"
#include "settings/Profiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

using T = TTask;

} // namespace

class Jobs : public JobsFixture {};

TEST_F(Jobs, TheRequestKeepsThePagesAsTheyWereAtStart) {
    TBackupPage& page = settings.Backup;
    page.MPComment = {S("first line"), S("second line")};
    // An entry with an empty folder name stands for the root of the tree; the others name a folder
    // below it. Here the root is marked and "temp" is taken out.
    page.TVFPWindows.SelFolders = {{QString(), 3}, {S("temp"), 0}};
    page.CBPUseCRC32 = true;
    settings.NoNulFiles = true;
    const TBackupRequest request = PrepareBackup(settings, values);

    // Later changes of the pages and the values reach no request.
    page.MPComment << S("typed while running");
    // This entry would unmark "System". It comes after the request was made, so the lookup at the
    // end of the test must still find that folder marked.
    page.TVFPWindows.SelFolders.push_back({S("system"), 0});
    page.PCopyNameBox.SetText(S("other"));
    // The values are copied into the request as well, so a new folder of copies in the middle of a
    // run cannot split a copy between two places.
    values.CopiesFolder = drive.dos(S("Elsewhere"));

    EXPECT_EQ(request.Values.CopiesFolder, drive.dos(S("Copies")));
    EXPECT_EQ(request.Values.Archivers.At(0).Type, S("7Z"));
    EXPECT_EQ(request.WindowsFolder, windows);
    EXPECT_EQ(request.PFilesFolder, pfiles);
    EXPECT_EQ(request.Commentary, (QStringList{S("first line"), S("second line")}));
    EXPECT_EQ(request.CopyName, S("daily"));
    EXPECT_TRUE(request.UseCRC32);
    EXPECT_TRUE(request.NoNulFiles);
    EXPECT_FALSE(request.Express);
    // The selections were rebuilt: they answer lookups as they are.
    ASSERT_EQ(request.Windows.SelFolderCount(), 2);
    // "Temp" finds the entry stored as "temp", so lookups ignore case. "System" has no entry and
    // takes its mark from the root, giving 1; had the later page entry reached the request, it
    // would be 0.
    EXPECT_EQ(request.Windows.LookupFolderState(S("Temp")).State, 0);
    EXPECT_EQ(request.Windows.LookupFolderState(S("System")).State, 1);
}

// Two things decide whether a tree is copied: its box on the page and the mark of its root. A tree
// that fails either test is left out and its selection in the request stays empty.
TEST_F(Jobs, TheRequestTakesTheTreesThePageMarks) {
    struct Case {
        const char* what;
        bool windowsBox;
        std::vector<TSelFolder> windowsTree;
        bool useWindows;
        // A page tree with no entries still gives 1 here, because the request receives an entry
        // for the root. An empty selection in the request thus goes with a tree that is not used.
        int windowsEntries; // of the request's Windows selection
    };
    const Case cases[] = {
        {"a marked tree", true, {{QString(), 2}}, true, 1},
        {"an unmarked tree", true, {{QString(), 0}}, false, 0},
        {"a tree whose box is unchecked", false, {{QString(), 1}}, false, 0},
        // Without stored entries the tree is copied whole.
        {"a tree without stored entries", true, {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings live on through the loop, so both the box and the tree are set in each
        // pass; otherwise the unchecked box of the third case would spoil the fourth.
        settings.Backup.CBPWindows = c.windowsBox;
        settings.Backup.TVFPWindows.SelFolders = c.windowsTree;
        const TBackupRequest request = PrepareBackup(settings, values);
        EXPECT_EQ(request.UseWindows, c.useWindows);
        EXPECT_EQ(request.Windows.SelFolderCount(), c.windowsEntries);
        // The Program Files side is never changed here and has to stay in use whatever happens to
        // the Windows side.
        EXPECT_TRUE(request.UsePFiles);
    }
}

TEST_F(Jobs, TheCopyNameGetsTheDateWhenThePageAsks) {
    settings.Backup.CBPAddDate = true;
    const QString dated = PrepareBackup(settings, values).CopyName;
    EXPECT_TRUE(dated.startsWith(S("daily"))) << dated.toStdString();
    // "daily" has five characters, so a longer name that starts with it must have had something
    // appended.
    EXPECT_GT(dated.size(), 5);
    // `CBPAddDate` is still on. With both options set the date takes the place of the typed name
    // instead of following it.
    settings.Backup.CBPUseDate = true;
    const QString onlyDate = PrepareBackup(settings, values).CopyName;
    EXPECT_FALSE(onlyDate.contains(S("daily"))) << onlyDate.toStdString();
    EXPECT_FALSE(onlyDate.isEmpty());
}

TEST_F(Jobs, TheTasksAreListedInTheOrderTheyRun) {
    // The flags are the request's switches that add tasks. A tree adds its collecting and
    // archiving, a base copy adds reading and comparing it, and saving the descriptor closes all
    // three lists.
    struct Case {
        const char* what;
        bool windows, pfiles, cab, crc, base;
        QList<TTask> tasks;
    };
    const Case cases[] = {
        {"everything",
         true,
         true,
         true,
         true,
         true,
         {T::CollectWindows, T::CollectPFiles, T::ReadDistribution, T::CompareDistribution,
          T::ComputeCRC, T::ReadBaseCopy, T::CompareBaseCopy, T::ArchiveWindows, T::ArchivePFiles,
          T::SaveDescriptor}},
        {"only Program Files",
         false,
         true,
         false,
         false,
         false,
         {T::CollectPFiles, T::ArchivePFiles, T::SaveDescriptor}},
        {"Windows with a base copy",
         true,
         false,
         false,
         false,
         true,
         {T::CollectWindows, T::ReadBaseCopy, T::CompareBaseCopy, T::ArchiveWindows,
          T::SaveDescriptor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBackupRequest r;
        r.UseWindows = c.windows;
        r.UsePFiles = c.pfiles;
        r.UseCab = c.cab;
        r.UseCRC32 = c.crc;
        // There is no separate switch for a base copy: a name that is not empty turns on
        // ReadBaseCopy and CompareBaseCopy.
        r.BaseIni = c.base ? S("base.bcu") : QString();
        EXPECT_EQ(BackupTasks(r), c.tasks);
    }

    // A restore depends on two sides: what the copy holds and what the page chose. A tree appears
    // in the tasks when both agree, so a copy with Windows in it gives no Windows tasks once the
    // page leaves Windows out.
    struct RestoreCase {
        const char* what;
        bool copyWindows, copyPFiles, copyCab;
        TRestoreChoices choices;
        QList<TTask> tasks;
    };
    TRestoreChoices clearing;
    clearing.DelFiles = true;
    // Copied from `clearing`, so it still asks for clearing. The second case can then show that
    // ClearPFiles stays while ClearWindows goes away with its tree.
    TRestoreChoices noWindows = clearing;
    noWindows.UseWindows = false;
    const RestoreCase restores[] = {
        {"everything",
         true,
         true,
         true,
         clearing,
         {T::ReadCopy, T::UnpackWindows, T::UnpackWindowsTemporary, T::UnpackPFiles,
          T::UnpackPFilesTemporary, T::RestoreDistribution, T::ClearWindows, T::ClearPFiles}},
        {"Windows left out by the page",
         true,
         true,
         false,
         noWindows,
         {T::ReadCopy, T::UnpackPFiles, T::UnpackPFilesTemporary, T::ClearPFiles}},
        {"a copy of Windows alone, not cleared",
         true,
         false,
         false,
         TRestoreChoices{},
         {T::ReadCopy, T::UnpackWindows, T::UnpackWindowsTemporary}},
    };
    for (const RestoreCase& c : restores) {
        SCOPED_TRACE(c.what);
        // The flags are set by hand and no descriptor is read; the list of tasks needs nothing
        // else from the copy.
        TBackUp copy;
        copy.UseWindows = c.copyWindows;
        copy.UsePFiles = c.copyPFiles;
        copy.UseCab = c.copyCab;
        EXPECT_EQ(RestoreTasks(copy, c.choices), c.tasks);
    }
}

TEST_F(Jobs, ABackupRunsFromItsRequestAloneAndReportsItsTasksInTheListedOrder) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
    drive.write(S("Program Files/App/app.exe"), "app");
    settings.Backup.CBPUseCRC32 = true;
    const TBackupRequest first = PrepareBackup(settings, values);

    // The process's values now lead elsewhere: the run does not read them,
    // and does not write them either.
    vdl::ProcessValues& process = vdl::Values();
    // This is a reference to the values of the whole process, so the assignments below change what
    // any reader of `vdl::Values()` would see.
    process = vdl::ProcessValues{};
    process.CopiesFolder = drive.dos(S("Decoy"));
    process.WinDir = drive.dos(S("Decoy"));
    ASSERT_TRUE(RunBackupJob(job, first));
    EXPECT_EQ(FinishBackup(job, first, settings, values), TJobResult::Done);
    EXPECT_TRUE(host::FileExists(copies + S("daily.bcu")));
    EXPECT_TRUE(host::FileExists(copies + S("daily.7z")));
    // The missing folder shows that the run wrote nothing to the decoy, and the checks after it
    // show that the run did not store its own values in the process either.
    EXPECT_FALSE(host::FolderExists(drive.dos(S("Decoy"))));
    EXPECT_EQ(process.CopiesFolder, drive.dos(S("Decoy")));
    EXPECT_EQ(process.WinDir, drive.dos(S("Decoy")));
    EXPECT_TRUE(process.Archivers.IsEmpty());
    // The decoy is removed from the process-wide values before the second half, and so that later
    // tests do not inherit it.
    process = vdl::ProcessValues{};

    // A second copy on the first: every listed task runs, in the listed order.
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\nchanged=1\r\n");
    drive.write(S("Program Files/App/app.exe"), "app, version 2");
    settings.Backup.CBPBaseCopy = true;
    settings.Backup.PBaseCopyBox.SetItems({S("daily")});
    settings.Backup.PBaseCopyBox.SetItemIndex(0);
    settings.Backup.PCopyNameBox.SetText(S("next"));
    const TBackupRequest second = PrepareBackup(settings, values);
    // The list still holds the reports of the first run, and the comparison with the tasks of the
    // second would fail on them.
    progress.clear();
    ASSERT_TRUE(RunBackupJob(job, second));
    EXPECT_EQ(reportedTasks(), BackupTasks(second));
    // kernel32.dll is the same as in "daily" and is therefore not packed again: the archive of the
    // Windows tree holds just the file that changed.
    EXPECT_EQ(archiveFiles(S("next.7z")), (std::set<QString>{S("win.ini")}));
}

// A report is dropped when both its task and its percent equal those of the one before, unless the
// percent is 0. Zero marks the start of a task and is passed on even when repeated.
TEST_F(Jobs, RepeatedReportsArePassedOnOnceExceptTheStartOfATask) {
    const std::pair<TTask, int> reports[] = {
        {T::CollectWindows, 0},       {T::CollectWindows, 0},       {T::CompareDistribution, 40},
        {T::CompareDistribution, 40}, {T::CompareDistribution, 41}, {T::CompareDistribution, 41},
        {T::CompareDistribution, 0},  {T::CompareDistribution, 0},  {T::ComputeCRC, 41},
    };
    for (const auto& [task, percent] : reports)
        job.Progress(task, percent);
    // Nine reports give seven: the second 40 and the second 41 of CompareDistribution (6) are
    // dropped, while its two zeros stay. The 41 of ComputeCRC (10) passes although the percent is
    // unchanged, because the task is another one.
    const std::vector<std::pair<int, int>> expected = {{2, 0}, {2, 0}, {6, 40}, {6, 41},
                                                       {6, 0}, {6, 0}, {10, 41}};
    EXPECT_EQ(progress, expected);
}

TEST_F(Jobs, TheArchiverTheUserLocatedReplacesItsTableEntrysLocation) {
    // Entry 1 packs; its program is gone until the user shows where it is.
    const QString packer = drive.dos(S("Tools\\packer"));
    // A small script that hands its arguments on to 7z. The located program thus has a path of its
    // own and can still pack.
    drive.write(S("Tools/packer"), "#!/bin/sh\nexec 7z \"$@\"\n");
    // A freshly written file cannot be run on a Unix-like host until its execute permission is
    // set.
    QFile::setPermissions(drive.host(S("Tools/packer")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Taken by value, because the table is cleared next and a reference into it would not survive
    // that.
    const TArchiverParameter sevenZip = values.Archivers.At(0);
    values.Archivers.Clear();
    values.Archivers.Add(sevenZip);
    values.Archivers.Add(sevenZip);
    // The first entry becomes another archiver, so that a finish which always wrote to entry 0
    // would be caught by the last check of the test.
    values.Archivers.At(0).Type = S("ZIP");
    values.Archivers.At(0).Path = S("zip");
    values.Archivers.At(1).Path = drive.dos(S("Tools\\gone.exe"));
    values.Archivers.SetCurrent(1);
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    // With one tree left there is one archive to make, and the list of questions can be compared
    // with a single entry.
    settings.Backup.CBPPFiles = false;
    QStringList asked;
    job.OnLocateFile = [&](QString& path, const QString& caption, const QString&) {
        asked << caption;
        path = packer;
        return TLocateAnswer::Chosen;
    };

    const TBackupRequest request = PrepareBackup(settings, values);
    ASSERT_TRUE(RunBackupJob(job, request));
    // The question came once and names the archiver by its type, not by the path that was not
    // found.
    EXPECT_EQ(asked, QStringList{S("Specify the location of archiver 7Z")});
    // The run did not touch the table: the finish does.
    EXPECT_EQ(values.Archivers.At(1).Path, drive.dos(S("Tools\\gone.exe")));
    EXPECT_EQ(FinishBackup(job, request, settings, values), TJobResult::Done);
    // The finish stores the location the run was given, in the entry of the archiver that was
    // asked about; its neighbour keeps "zip".
    EXPECT_EQ(values.Archivers.At(1).Path, packer);
    EXPECT_EQ(values.Archivers.At(0).Path, S("zip"));
}

TEST_F(Jobs, AStoppedBackupKeepsItsErrorAndChangesNoTable) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    // The program does not exist at this path, so the run fails at the archiver and not at the
    // files to be copied.
    values.Archivers.At(0).Path = drive.dos(S("Tools\\gone.exe"));
    const TBackupRequest request = PrepareBackup(settings, values);
    EXPECT_FALSE(RunBackupJob(job, request));
    // The finish reports the stop and leaves the error text in the job, where the caller can still
    // show it.
    EXPECT_EQ(FinishBackup(job, request, settings, values), TJobResult::Stopped);
    EXPECT_TRUE(
        job.ErrorText.startsWith(S("File ") + drive.dos(S("Tools\\gone.exe")) + S(" not found\n")))
        << job.ErrorText.toStdString();
    EXPECT_EQ(values.Archivers.At(0).Path, drive.dos(S("Tools\\gone.exe")));
    EXPECT_FALSE(host::FileExists(copies + S("daily.bcu")));
    // The next run starts without it.
    job.Stopped = false;
    job.Reset();
    EXPECT_TRUE(job.ErrorText.isEmpty());
}

// A copy that no descriptor records leaves nothing behind: stopped after its
// archives were made, or with a descriptor that cannot be written. The
// copies made before keep theirs.
TEST_F(Jobs, ACopyThatIsNotRecordedLeavesNoArchive) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("Program Files/App/app.exe"), "app");
    const QString copiesHost = drive.host(S("Copies"));
    auto left = [&] { return QDir(copiesHost).entryList(QDir::Files); };
    // A complete copy is made first. Its three files, two archives and a descriptor, are the state
    // both failing runs have to return to.
    ASSERT_TRUE(RunBackupJob(job, PrepareBackup(settings, values))) << job.ErrorText.toStdString();
    const QStringList made = left();
    ASSERT_EQ(made.size(), 3) << made.join(S(", ")).toStdString();

    struct Case {
        const char* name;
        // The two ways to end without a descriptor: a stop once the archives exist, and a
        // descriptor that cannot be written. Each case also uses its name as the copy name, so it
        // never touches the files of "daily".
        bool stopAfterArchiving;
        bool blockDescriptor;
    };
    for (const Case c : {Case{"stopped", true, false}, Case{"descriptor", false, true}}) {
        SCOPED_TRACE(c.name);
        settings.Backup.PCopyNameBox.SetText(S(c.name));
        // A folder that already has the descriptor's name makes writing that file fail. `left`
        // lists files only, so the folder does not show up in the comparison.
        if (c.blockDescriptor)
            drive.mkdir(S("Copies/") + S(c.name) + S(".bcu"));
        job.OnProgress = [&](TBackUp* sender, TTask task, int percent) {
            // Archiving Program Files is the second of the two archive tasks. At its 100 percent
            // both archives are on the disk and the descriptor is still to come.
            if (c.stopAfterArchiving && task == TTask::ArchivePFiles && percent == 100)
                sender->Stopped = true;
        };
        // The first case leaves the job stopped; without this the second would not get as far as
        // its descriptor.
        job.Stopped = false;
        EXPECT_FALSE(RunBackupJob(job, PrepareBackup(settings, values)));
        EXPECT_EQ(left(), made);
        // The names are emptied along with the files, so the job does not point to archives that
        // are gone.
        EXPECT_TRUE(job.ArchiveNameWindows.isEmpty());
        EXPECT_TRUE(job.ArchiveNamePFiles.isEmpty());
    }
}

TEST_F(Jobs, ABaseCopyNamedWithItsFolderIsUsedAndRecordedByItsName) {
    drive.write(S("WINDOWS/same.txt"), "same");
    drive.write(S("WINDOWS/change.txt"), "v1");
    settings.Backup.CBPPFiles = false;
    settings.Backup.PCopyNameBox.SetText(S("c1"));
    // The copy "c1" records change.txt as "v1" and serves as the base copy in all three passes
    // below.
    TBackupRequest request = PrepareBackup(settings, values);
    ASSERT_TRUE(RunBackupJob(job, request));
    // The new text has another length, so the change shows in the file's size and does not hang on
    // the resolution of its time.
    drive.write(S("WINDOWS/change.txt"), "v2 is longer");

    // The base copy as the page names it, and as the new copy records it.
    const std::pair<QString, QString> names[] = {
        {copies + S("c1.bcu"), S("c1.bcu")}, {copies + S("c1"), S("c1")}, {S("c1"), S("c1")}};
    int n = 0;
    for (const auto& [base, recorded] : names) {
        SCOPED_TRACE(base.toStdString());
        settings.Backup.CBPBaseCopy = true;
        settings.Backup.PBaseCopyBox.SetItems({base});
        settings.Backup.PBaseCopyBox.SetItemIndex(0);
        // Each pass writes a copy of its own, next1 to next3, so the archive checked below cannot
        // come from an earlier pass.
        const QString copy = S("next%1").arg(++n);
        settings.Backup.PCopyNameBox.SetText(copy);
        request = PrepareBackup(settings, values);
        ASSERT_TRUE(RunBackupJob(job, request));
        EXPECT_TRUE(section(copy, S("Base")).contains(S("BaseIni=") + recorded))
            << section(copy, S("Base")).join(QLatin1Char(' ')).toStdString();
        // This proves that the base copy was really found and read. Had it been missed, same.txt
        // would be in the archive too.
        EXPECT_EQ(archiveFiles(copy + S(".7z")), (std::set<QString>{S("change.txt")}));
    }
}

// A stop that comes while the descriptor is written leaves it whole: the copy
// is made and kept, and the job says so rather than "stopped".
TEST_F(Jobs, AStopDuringTheDescriptorKeepsTheCopyAndReportsItMade) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("Program Files/App/app.exe"), "app");
    settings.Backup.PCopyNameBox.SetText(S("late"));
    job.OnProgress = [](TBackUp* sender, TTask task, int) {
        // The flag is set from the report of the descriptor task, when the archives are finished
        // and the last step has begun.
        if (task == TTask::SaveDescriptor)
            sender->Stopped = true;
    };
    const TBackupRequest request = PrepareBackup(settings, values);
    EXPECT_TRUE(RunBackupJob(job, request)) << job.ErrorText.toStdString();
    // The run clears the flag itself, because the stop came too late to have an effect. The finish
    // then returns Done instead of Stopped.
    EXPECT_FALSE(job.Stopped);
    EXPECT_EQ(FinishBackup(job, request, settings, values), TJobResult::Done);
    const QStringList made = QDir(drive.host(S("Copies"))).entryList(QDir::Files);
    EXPECT_TRUE(made.contains(S("late.bcu"))) << made.join(S(", ")).toStdString();
    EXPECT_EQ(made.size(), 3) << made.join(S(", ")).toStdString();
    TBackUp reader;
    // The reader needs the request's values to know the folder of copies; by itself it has just
    // the bare name "late".
    reader.Values = request.Values;
    // The file's existence alone would not show that it is whole, so it is read back and must give
    // no error.
    reader.ReadDescriptor(S("late"));
    EXPECT_TRUE(reader.ErrorText.isEmpty()) << reader.ErrorText.toStdString();
}

TEST_F(Jobs, AnExpressBackupRecordsItsCopyInItsProfileOnlyWhenTheCopyWasWritten) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    // An express backup writes only into a folder of copies that exists.
    drive.mkdir(S("Copies"));
    settings.UseLastCopy = true;
    ASSERT_TRUE(SaveProfile(settings, S("Daily Run"), QString()));
    // The new profile has to be in the settings' list before an express backup can be prepared
    // from it.
    ListProfiles(settings);
    const QString profile = ProfileFileName(S("Daily Run"));
    // Reads the profile file anew at each call and returns the value of BaseCopy in its Base
    // section, or an empty string when there is none. It sees what is on the disk and not what the
    // settings hold.
    auto baseCopy = [&] {
        TIniBath ini(profile);
        while (ini.NextKeyLine()) {
            if (ini.Section == u"Base" && ini.Key == u"BaseCopy")
                return ini.Values[1];
        }
        return QString();
    };

    // The archiver cannot be found: the copy is not written, the profile
    // keeps its base copy.
    values.Archivers.At(0).Path = drive.dos(S("Tools\\gone.exe"));
    // The profile was saved as "Daily Run" and is asked for in lower case: the name is matched
    // without regard to case.
    EXPECT_EQ(RunExpressBackup(job, settings, values, S("daily run")), TExpressResult::Stopped);
    EXPECT_TRUE(baseCopy().isEmpty());

    values.Archivers.At(0).Path = S("7z");
    TBackupRequest request;
    // From here the steps of an express backup are called one by one, because the profile must be
    // looked at between the run and the finish.
    ASSERT_TRUE(PrepareExpressBackup(settings, values, S("daily run"), request));
    EXPECT_TRUE(request.Express);
    job.Stopped = false;
    ASSERT_TRUE(RunBackupJob(job, request));
    // Nothing is recorded before the finish.
    EXPECT_TRUE(baseCopy().isEmpty());
    EXPECT_EQ(FinishBackup(job, request, settings, values), TJobResult::Done);
    // The copy just made becomes the profile's next base copy. It is recorded by the finish, so a
    // run that fails leaves the profile pointing to a copy that exists.
    EXPECT_EQ(baseCopy(), request.CopyName);
    EXPECT_TRUE(host::FileExists(copies + request.CopyName + S(".bcu")));

    TBackupRequest unknown;
    // An unknown profile name makes the preparation return false, and there is no request to run.
    EXPECT_FALSE(PrepareExpressBackup(settings, values, S("Nightly"), unknown));
}

TEST_F(Jobs, AnExpressBackupMakesItsFolderOfCopiesOnlyInAFolderInUse) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    // One file is enough to make "Backups" a folder in use, and the missing "Copies" may then be
    // created in it.
    drive.write(S("Backups/notes.txt"), "in use");
    drive.mkdir(S("EmptyMountPoint"));
    ASSERT_TRUE(SaveProfile(settings, S("Nightly"), QString()));
    ListProfiles(settings);
    struct Case {
        const char* what;
        const char* copies;
        // Tells whether the folder of copies gets created. It also decides the expected result and
        // the number of descriptors, 1 or 0.
        bool made;
    } cases[] = {
        // As "vdlcli backup" and the wizard's "Start" do.
        {"inside a folder that holds something", "Backups\\Copies", true},
        // The empty mount point of a disk that is not mounted receives nothing.
        {"inside an empty folder", "EmptyMountPoint\\Copies", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        values.CopiesFolder = drive.dos(S(c.copies));
        const TExpressResult result = RunExpressBackup(job, settings, values, S("Nightly"));
        EXPECT_EQ(result, c.made ? TExpressResult::Done : TExpressResult::Stopped)
            << job.ErrorText.toStdString();
        std::vector<host::FindEntry> descriptors;
        // When the folder does not exist the list stays empty, so the count serves both cases.
        host::ListFolder(values.CopiesFolder + S("\\*.bcu"), descriptors);
        EXPECT_EQ(descriptors.size(), c.made ? 1u : 0u);
        if (!c.made) {
            EXPECT_TRUE(job.ErrorText.startsWith(S("Folder does not exist.")))
                << job.ErrorText.toStdString();
            // The folder must still be missing after the refusal. If it were made, the mount point
            // would no longer be empty and a second attempt would be let through.
            EXPECT_FALSE(host::PathExists(values.CopiesFolder));
        }
    }
}

TEST_F(Jobs, AnExpressBackupOnASystemWithoutADistributionGoesOnWithoutIt) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.mkdir(S("Copies"));
    values.Archivers.At(0).Path = S("7z");
    // A profile made where the option is on, run on an NT-like system or a
    // Wine prefix: no layout file, so there is nothing to ask for.
    settings.Backup.CBPUseCab = true;
    ASSERT_TRUE(SaveProfile(settings, S("Daily"), QString()));
    ListProfiles(settings);
    TBackupRequest request;
    ASSERT_TRUE(PrepareExpressBackup(settings, values, S("Daily"), request));
    // The option is dropped with a note instead of an error, so an unattended backup still makes
    // its copy.
    EXPECT_FALSE(request.UseCab);
    ASSERT_EQ(request.Notes.size(), 1);
    EXPECT_TRUE(request.Notes[0].contains(S("no distribution catalogue")))
        << request.Notes[0].toStdString();
    bool asked = false;
    // An asked question is recorded and cancelled. The flag matters because an express backup has
    // nobody waiting to answer it.
    job.OnLocateFile = [&asked](QString&, const QString&, const QString&) {
        asked = true;
        return TLocateAnswer::Cancelled;
    };
    job.Stopped = false;
    ASSERT_TRUE(RunBackupJob(job, request)) << job.ErrorText.toStdString();
    EXPECT_FALSE(asked);
    EXPECT_EQ(FinishBackup(job, request, settings, values), TJobResult::Done);
    // The note travels with the request through the run into the job, where the caller can show it
    // with the result.
    EXPECT_EQ(job.Notes, request.Notes);
    EXPECT_TRUE(host::FileExists(copies + request.CopyName + S(".bcu")));

    // With its catalogue the system keeps the option, as Windows 98 does.
    drive.write(S("WINDOWS/INF/LAYOUT.INF"), "[version]\r\nsignature=\"$CHICAGO$\"\r\n");
    TBackupRequest withCatalogue;
    // The same profile is prepared again and now gives UseCab = true with no notes. The first
    // preparation therefore did not write its "off" back into the profile.
    ASSERT_TRUE(PrepareExpressBackup(settings, values, S("Daily"), withCatalogue));
    EXPECT_TRUE(withCatalogue.UseCab);
    EXPECT_TRUE(withCatalogue.Notes.isEmpty());
}

TEST_F(Jobs, TheExpressProfileComesToTheTopAndItsBaseCopyIsTheSelectedOne) {
    TBackupPage& page = settings.Backup;
    settings.UseLastCopy = true;
    page.PCopyNameBox.SetText(S("weekly"));
    // Each profile gets a base copy named after itself, such as "Gamma-base", so a wrong choice of
    // profile shows in the base copy as well.
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        ASSERT_TRUE(SaveProfile(settings, S(name), S("%1-base").arg(S(name))));
    ListProfiles(settings);
    ASSERT_EQ(settings.ProfilesBox.Items(), (QStringList{S("Alpha"), S("Beta"), S("Gamma")}));
    settings.ProfilesBox.SetItemIndex(0);
    // Index 1 is "Beta" in the scheduler's list. The loop reorders the other list and must leave
    // this selection alone.
    settings.TaskProfilesBox.SetItemIndex(1);

    struct Case {
        const char* what;
        QStringList baseCopies; // the page's list before, entry 0 selected
        const char* profile;
        // The passes build on each other. From Alpha, Beta, Gamma, choosing Gamma gives Gamma,
        // Alpha, Beta; choosing Beta then gives Beta, Gamma, Alpha; choosing Beta once more
        // changes nothing. Moving a case would change the lists expected after it.
        QStringList profiles; // the profile list after
    };
    const Case cases[] = {
        // The profile's base copy is new to the list: inserted at the top.
        {"a new base copy",
         {S("older"), S("oldest")},
         "Gamma",
         {S("Gamma"), S("Alpha"), S("Beta")}},
        // The profile's base copy is further down the list: selected there.
        {"a known base copy",
         {S("older"), S("Beta-base"), S("oldest")},
         "Beta",
         {S("Beta"), S("Gamma"), S("Alpha")}},
        {"the first profile", {S("older")}, "Beta", {S("Beta"), S("Gamma"), S("Alpha")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page's list is reset in each pass and its first entry selected, so the profile's
        // base copy is never the selected one beforehand.
        page.PBaseCopyBox.SetItems(c.baseCopies);
        page.PBaseCopyBox.SetItemIndex(0);
        TBackupRequest request;
        ASSERT_TRUE(PrepareExpressBackup(settings, values, S(c.profile), request));
        EXPECT_EQ(settings.ProfilesBox.Items(), c.profiles);
        EXPECT_EQ(settings.ProfilesBox.ItemIndex(), 0);
        EXPECT_EQ(settings.ProfilesBox.Selected(), S(c.profile));
        EXPECT_EQ(settings.CurrentProfile, S(c.profile));
        EXPECT_EQ(page.PBaseCopyBox.Selected(), S(c.profile) + S("-base"));
        // The request uses the base copy of the profile, not the "older" that was selected on the
        // page before the call.
        EXPECT_EQ(request.BaseIni, S(c.profile) + S("-base"));
        // The scheduler's list is another list.
        EXPECT_EQ(settings.TaskProfilesBox.Selected(), S("Beta"));
    }
}

TEST_F(Jobs, ARestoreRunsFromItsRequestAndTheDescriptorKeepsARetypedDistributionFolder) {
    // The layout lists notepad.exe with a size of 3, which fits the three bytes "abc" written
    // below. The tree thus holds one file the distribution knows and one, win.ini, that it does
    // not.
    drive.write(S("WINDOWS/inf/Layout.inf"), "[version]\r\nsignature=\"$CHICAGO$\"\r\n"
                                             "[SourceDisksNames]\r\n"
                                             "1=\"Windows 98 CD-ROM\",WIN98_21.CAB,0\r\n"
                                             "[SourceDisksFiles]\r\nnotepad.exe=1,,3\r\n");
    drive.write(S("WINDOWS/notepad.exe"), "abc");
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    const QString stored = drive.dos(S("CD\\WIN98\\"));
    // The folder is entered both as the selected item and as the text of the box, so they agree
    // when the request is made.
    settings.CabFolderBox.SetItems({stored});
    settings.CabFolderBox.SetItemIndex(0);
    settings.CabFolderBox.SetText(stored);
    settings.Backup.CBPUseCab = true;
    settings.Backup.CBPPFiles = false;
    const TBackupRequest backup = PrepareBackup(settings, values);
    ASSERT_TRUE(RunBackupJob(job, backup)) << job.ErrorText.toStdString();
    const QString descriptor = S("Copies/daily.bcu");
    ASSERT_TRUE(section(S("daily"), S("Base")).contains(S("CabFolder=") + stored));

    struct Case {
        const char* what;
        QString typed;
        // The value of CabFolder expected in the descriptor afterwards. The case that changes it
        // has to stay last: the two before it compare with the stored folder and need the
        // descriptor as the backup wrote it.
        QString kept;
    };
    const Case cases[] = {
        {"the same folder with another case", drive.dos(S("cd\\win98\\")), stored},
        {"the same folder without a backslash", drive.dos(S("CD\\WIN98")), stored},
        {"another folder", drive.dos(S("Other CD")), S("\"") + drive.dos(S("Other CD")) + S("\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = drive.read(descriptor);
        TRestoreChoices choices;
        choices.WindowsFolder = windows;
        choices.CabFolder = c.typed;
        choices.NoUnPackFiles = true;
        const TRestoreRequest request = PrepareRestore(values, S("daily"), choices);
        // The process-wide values are emptied between the preparation and the run, which then has
        // to find the copy through its request.
        vdl::Values() = vdl::ProcessValues{};
        TBackUp restorer;
        // The copy was made without Program Files, so a report of unpacking them would mean a task
        // that has no archive.
        restorer.OnProgress = [&](TBackUp*, TTask task, int) { EXPECT_NE(task, T::UnpackPFiles); };
        EXPECT_TRUE(RunRestoreJob(restorer, request)) << restorer.ErrorText.toStdString();
        // Starts as true so that the finish has to write false; a variable left untouched would
        // fail the check.
        bool restart = true;
        EXPECT_EQ(FinishRestore(restorer, restart), TJobResult::Done);
        EXPECT_FALSE(restart);
        EXPECT_TRUE(section(S("daily"), S("Base")).contains(S("CabFolder=") + c.kept));
        if (c.kept == stored) {
            // Where the folder counts as the same, the descriptor is not rewritten at all: it must
            // match byte for byte, beyond the one line checked above.
            EXPECT_EQ(drive.read(descriptor), before);
        }
        // The restored tree is as it was.
        EXPECT_EQ(drive.read(S("WINDOWS/notepad.exe")), QByteArray("abc"));
    }
}

TEST_F(Jobs, ARestoreRunsFromTheCopyItWasPreparedFromAndRefusesOneRewrittenSince) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    settings.Backup.CBPPFiles = false;
    const TBackupRequest backup = PrepareBackup(settings, values);
    ASSERT_TRUE(RunBackupJob(job, backup)) << job.ErrorText.toStdString();
    const QString descriptor = drive.host(S("Copies/daily.bcu"));
    const QByteArray original = drive.read(S("Copies/daily.bcu"));
    ASSERT_FALSE(original.isEmpty());

    // Moves the modification time and leaves the bytes alone. ReadWrite opens the file without
    // truncating it, and setting the time needs an open file.
    auto touch = [&](int seconds) {
        QFile file(descriptor);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QFileInfo(descriptor).lastModified().addSecs(seconds),
                                     QFileDevice::FileModificationTime));
    };
    struct Case {
        const char* what;
        // Runs between the preparation and the restore, the span in which another program could
        // replace the copy.
        std::function<void()> change;
        const char* error; // the start of the run's error, or "" when it runs
    };
    const Case cases[] = {
        {"left as it was", [] {}, ""},
        {"another copy written in its place",
         [&] { drive.write(S("Copies/daily.bcu"), original + "[Later]\r\n"); }, "The descriptor "},
        {"rewritten at the same size", [&] { touch(60); }, "The descriptor "},
        {"removed", [&] { QFile::remove(descriptor); }, "File "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the descriptor back after the case before, which may have lengthened it. It has to
        // come before the preparation, since that is the state the run compares with.
        drive.write(S("Copies/daily.bcu"), original);
        TRestoreChoices choices;
        choices.WindowsFolder = drive.dos(S("Target"));
        choices.DryRun = true;
        const TRestoreRequest request = PrepareRestore(values, S("daily"), choices);
        // The preparation has read the descriptor. Without this check a refusal below could come
        // from a copy that was never read.
        ASSERT_TRUE(request.Read);
        c.change();
        TBackUp restorer;
        const bool ran = RunRestoreJob(restorer, request);
        // An empty `error` has the terminating zero as its first character, which makes the
        // expected value true: the run must succeed.
        EXPECT_EQ(ran, *c.error == 0) << restorer.ErrorText.toStdString();
        if (*c.error != 0) {
            EXPECT_TRUE(restorer.ErrorText.startsWith(S(c.error)))
                << restorer.ErrorText.toStdString();
            // A refused run may have no plan or an empty one. In either case there is nothing in
            // it that could be carried out.
            EXPECT_FALSE(restorer.Plan && !restorer.Plan->Items.empty());
        }
    }
}

TEST_F(Jobs, ARestoreOfACopyThatIsGoneStopsWithItsName) {
    TRestoreChoices choices;
    choices.WindowsFolder = windows;
    // The preparation does not fail for a copy that is missing. It returns a request, and the run
    // reports the error.
    const TRestoreRequest request = PrepareRestore(values, S("gone"), choices);
    EXPECT_FALSE(RunRestoreJob(job, request));
    bool restart = true;
    EXPECT_EQ(FinishRestore(job, restart), TJobResult::Stopped);
    EXPECT_FALSE(restart);
    // The message gives the full path with the extension added, although the copy was named just
    // "gone".
    EXPECT_EQ(job.ErrorText, S("File ") + copies + S("gone.bcu not found"));
}

TEST_F(Jobs, AnExpressBackupThatCannotRunStopsWithItsReasonAndWritesNothing) {
    drive.mkdir(S("Copies"));
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("Program Files/App/app.exe"), "app");
    struct Case {
        const char* what;
        // Gets the settings and the values of its own pass. What it changes in the settings
        // reaches the backup through the saved profile, what it changes in the values directly.
        std::function<void(TWizardSettings&, vdl::ProcessValues&)> change;
        const char* error;  // the start of the job's error
        const char* absent; // a folder that must not be created, or ""
    };
    const Case cases[] = {
        {"no folder of copies",
         [](TWizardSettings&, vdl::ProcessValues& v) { v.CopiesFolder.clear(); },
         "Enter full path to a folder of the backup copying.", ""},
        // An unmounted disk's empty mount point receives no copy.
        {"the folder of copies is gone",
         [this](TWizardSettings&, vdl::ProcessValues& v) {
             // Neither "Unmounted" nor "Copies" exists on the drive. The parent is checked
             // afterwards, so creating any part of the path would be noticed.
             v.CopiesFolder = drive.dos(S("Unmounted\\Copies"));
         },
         "Folder does not exist.", "Unmounted"},
        {"neither tree included",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             s.Backup.CBPWindows = false;
             s.Backup.CBPPFiles = false;
         },
         "Are not selected of files for the backup copying.", ""},
        {"both trees unmarked",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             // Both boxes stay checked and the roots are unmarked. This ends with the same message
             // as two unchecked boxes.
             s.Backup.TVFPWindows.SelFolders = {{QString(), 0}};
             s.Backup.TVFPPFiles.SelFolders = {{QString(), 0}};
         },
         "Are not selected of files for the backup copying.", ""},
        {"the Windows root is gone",
         [this](TWizardSettings& s, vdl::ProcessValues&) {
             s.Backup.PWindowsBox.SetItems({drive.dos(S("Gone"))});
             s.Backup.PWindowsBox.SetItemIndex(0);
         },
         "Folder does not exist.", "Gone"},
        {"a control character in the copy name",
         [](TWizardSettings& s, vdl::ProcessValues&) {
             // A tab cannot be seen in the name, but it is refused like the visible prohibited
             // characters.
             s.Backup.PCopyNameBox.SetText(S("dai\tly"));
         },
         "The copy name contains the prohibited characters.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New settings and a copy of the values in each pass keep one case's change out of the
        // next. The page is filled as the fixture does it, so that `change` is the single thing
        // wrong.
        TWizardSettings s;
        vdl::ProcessValues v = values;
        TBackupPage& page = s.Backup;
        page.PWindowsBox.SetItems({windows});
        page.PWindowsBox.SetItemIndex(0);
        page.PPFilesBox.SetItems({pfiles});
        page.PPFilesBox.SetItemIndex(0);
        page.TVFPWindows.SelFolders = {{QString(), 1}};
        page.TVFPPFiles.SelFolders = {{QString(), 1}};
        page.PCopyNameBox.SetText(S("daily"));
        page.ArchiverName = S("7Z");
        c.change(s, v);
        // Must follow `change`: the express backup loads this profile, and a later change of the
        // page would not be in it.
        ASSERT_TRUE(SaveProfile(s, S("Nightly"), QString()));
        ListProfiles(s);
        const QStringList logBefore = logLines();

        EXPECT_EQ(RunExpressBackup(job, s, v, S("Nightly")), TExpressResult::Stopped);
        EXPECT_TRUE(job.ErrorText.startsWith(S(c.error))) << job.ErrorText.toStdString();
        const QStringList log = logLines();
        // One line more than before: the reason is logged once, neither lost nor repeated, and the
        // next check finds it in that line.
        ASSERT_EQ(log.size(), logBefore.size() + 1);
        EXPECT_TRUE(log.back().contains(S(c.error))) << log.back().toStdString();
        std::vector<host::FindEntry> written;
        // The fixture's folder of copies is checked in all cases, also where the values lead
        // elsewhere, so a fallback to it would be noticed.
        host::ListFolder(copies + S("*.*"), written);
        EXPECT_TRUE(written.empty());
        if (*c.absent) {
            EXPECT_FALSE(host::PathExists(drive.dos(S(c.absent))));
        }
        // The name is used again in the next pass, which then saves a profile that is new and not
        // an altered one.
        ASSERT_TRUE(DeleteProfile(S("Nightly")));
    }
}

TEST_F(Jobs, ABackupRequestNamesItsFirstProblemWithTheFieldItConcerns) {
    drive.mkdir(S("Copies"));
    drive.mkdir(S("Empty"));
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("Program Files/App/app.exe"), "app");
    using F = TBackupField;
    struct Case {
        const char* what;
        std::function<void(TBackupRequest&)> change;
        F field;
        // An empty message marks a request that can run, and then the field is None. Otherwise the
        // field tells the page where to lead the user.
        QString message; // the start of the message; empty: the request can run
    };
    const QString gone = drive.dos(S("Gone"));
    const Case cases[] = {
        {"a sound request", [](TBackupRequest&) {}, F::None, QString()},
        {"no folder of copies", [](TBackupRequest& r) { r.Values.CopiesFolder.clear(); },
         F::CopiesFolder, S("Enter full path to a folder of the backup copying.")},
        // An express backup does not make its folder in an empty mount point.
        {"an express backup's folder of copies in an empty folder",
         [this](TBackupRequest& r) {
             // "Empty" exists and holds nothing, so with `CopiesFolderMustExist` set the missing
             // folder inside it is reported as a problem.
             r.Values.CopiesFolder = drive.dos(S("Empty\\Copies"));
             r.CopiesFolderMustExist = true;
         },
         F::CopiesFolder, S("Folder does not exist.")},
        {"no copy name", [](TBackupRequest& r) { r.CopyName.clear(); }, F::CopyName,
         S("Enter a copy name.")},
        {"a prohibited character in the name", [](TBackupRequest& r) { r.CopyName = S("a?b"); },
         F::CopyName,
         S("The copy name contains the prohibited characters. (\\, /, :, *, ?, \", <, >, |).")},
        {"neither tree", [](TBackupRequest& r) { r.UseWindows = r.UsePFiles = false; }, F::Trees,
         S("Are not selected of files for the backup copying.")},
        {"the Windows root is gone", [&](TBackupRequest& r) { r.WindowsFolder = gone + S("\\"); },
         F::WindowsFolder, S("Folder does not exist.\n\r") + gone},
        {"the Program Files root is gone", [&](TBackupRequest& r) { r.PFilesFolder = gone; },
         F::PFilesFolder, S("Folder does not exist.\n\r") + gone},
        {"a gone root of a tree left out",
         [&](TBackupRequest& r) {
             // The root is just as missing as in the case before, but its tree is not used, so
             // there is no problem to report.
             r.PFilesFolder = gone;
             r.UsePFiles = false;
         },
         F::None, QString()},
        // The order of the backup page's fields: its General tab first.
        {"no name and neither tree",
         [](TBackupRequest& r) {
             // Two faults at once, and the name is reported because it is checked before the
             // trees. The function returns one problem, so this order decides what the user sees
             // first.
             r.CopyName.clear();
             r.UseWindows = r.UsePFiles = false;
         },
         F::CopyName, S("Enter a copy name.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built by hand and not from a page, so each case differs from a sound request in what
        // `change` does. The two tree switches are not set here and are on by default, which the
        // missing-root cases rely on.
        TBackupRequest request;
        request.Values = values;
        request.Values.CopiesFolder = copies;
        request.WindowsFolder = windows;
        request.PFilesFolder = pfiles;
        request.CopyName = S("daily");
        c.change(request);

        const TBackupProblem problem = BackupRequestProblem(request);
        EXPECT_EQ(problem.Field, c.field);
        // This check carries the cases without a message: `startsWith` below is true for an empty
        // prefix, whatever the text is.
        EXPECT_EQ(problem.IsEmpty(), c.message.isEmpty());
        EXPECT_TRUE(problem.Message.startsWith(c.message)) << problem.Message.toStdString();
    }
}
