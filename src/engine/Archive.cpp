// Archiving through the external archiver the user configured: one list file
// and one archiver run per tree.

#include "engine/ArchiveListing.h"
#include "engine/ArchiverRun.h"
#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "engine/Verify.h"
#include "platform/ArchiverList.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>
#include <optional>
#include <random>

void TBackUp::SelectArchiver() {
    ArchiveType.clear();
    ArchiveExt.clear();
    ArchivePackPath.clear();
    ArchivePath.clear();
    ArchivePack.clear();
    ArchiveUnPack.clear();
    ArchiveSymbol.clear();
    const vdl::ProcessValues& values = Values;
    const TArchiverParameter* current = values.Archivers.CurrentEntry();
    if (!current)
        return;
    const TArchiverParameter& a = *current;
    ArchiveType = a.Type;
    ArchiveExt = a.Ext;
    ArchivePackPath = a.Path;
    ArchivePath = a.UPath.isEmpty() ? a.Path : a.UPath;
    ArchivePack = a.Pack;
    ArchiveUnPack = a.UnPack;
    ArchiveSymbol = a.Symbol;
}

namespace {

// A run keeps its list files and staging folders in a folder of its own in
// the temporary folder, "vdl-<run>-<six random characters>", open to its
// owner only, so that no other user can read the lists or put a link where
// a list is written. <run> tells the process that made it from every other,
// so that a later run can remove the folder of a run that died before it
// could.
const QString kRunFolderStart = QStringLiteral("vdl-");

} // namespace

QString TBackUp::runFolder() const {
    if (runFolder_.isEmpty()) {
        const QString temp = TempFolder.isEmpty() ? host::TempFolder() : TempFolder;
        runFolder_ =
            host::MakePrivateFolder(temp, kRunFolderStart + host::ProcessTag() + QLatin1Char('-'));
    }
    return runFolder_;
}

void TBackUp::removeRunFolder() {
    if (!runFolder_.isEmpty())
        host::RemoveTreeNoFollow(runFolder_);
    runFolder_.clear();
}

QString TBackUp::ListFileName(const QString& prefix) const {
    const QString folder = runFolder();
    if (folder.isEmpty())
        return {};
    static thread_local std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            folder + prefix +
            QStringLiteral("%1")
                .arg(static_cast<qulonglong>(random() & 0xFFFFFF), 6, 16, QLatin1Char('0'))
                .toUpper() +
            QStringLiteral(".lst");
        if (host::CreateExclusiveFile(name))
            return name;
        if (host::LastError() != EEXIST)
            break;
    }
    return {};
}

void TBackUp::removeListsOfEndedRuns() const {
    const QString temp = TempFolder.isEmpty() ? host::TempFolder() : TempFolder;
    for (const TOrphan& leftover : LeftoversOfEndedRuns(temp)) {
        if (leftover.Folder)
            host::RemoveTreeNoFollow(leftover.Path);
        else
            host::DeleteFile(leftover.Path);
    }
}

QString TBackUp::UniqueArchiveName(const QString& extension, const QString& taken) const {
    const QString folder = AddSlash(Values.CopiesFolder);
    QString name = CopyName + QLatin1Char('.') + extension;
    for (int counter = 1; name == taken || host::PathExists(folder + name); ++counter)
        name = CopyName + QStringLiteral("%1").arg(counter, 2, 10, QLatin1Char('0')) +
               QLatin1Char('.') + extension;
    return name;
}

void TBackUp::MarkWholeFolders() {
    const int count = FolderCount();
    FolderMarks.resize(count);
    for (int i = 0; i < count; ++i) {
        TBWindowsFolder& mark = FolderMarks[i];
        mark.Whole = mark.Covered = false;
        mark.FileTotal = mark.FilePending = 0;
    }

    // Ranges of the two trees.
    std::vector<std::pair<int, int>> ranges;
    if (StartProgramFilesFolder > 0 && StartProgramFilesFolder < count) {
        ranges = {{0, StartProgramFilesFolder}, {StartProgramFilesFolder, count}};
    } else {
        ranges = {{0, count}};
    }

    // Entries sorted by name within each tree; Position by folder index.
    std::vector<QString> lowerNames(count);
    for (int i = 0; i < count; ++i)
        lowerNames[i] = host::LowerCase(Folders[i].Name);
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    for (const auto& [first, last] : ranges) {
        std::stable_sort(order.begin() + first, order.begin() + last,
                         [&](int a, int b) { return lowerNames[a] < lowerNames[b]; });
    }
    for (int p = 0; p < count; ++p) {
        FolderMarks[p].Folder = order[p];
        FolderMarks[order[p]].Position = p;
    }

    // Mark fields are read by folder index from here on.
    for (const TWindowsFile& file : Files) {
        if (file.Folder < 0 || file.Folder >= count)
            continue;
        TBWindowsFolder& mark = FolderMarks[file.Folder];
        ++mark.FileTotal;
        if (!file.InCab && file.Origin == 0 && file.Kind == TFileKind::Candidate)
            ++mark.FilePending;
    }

    // A folder is Whole when it and every folder inside it are included and
    // have all their files, and at least one, to be stored. Folders come in
    // depth-first order, so the folders inside folder s follow it directly.
    std::vector<int> groupEnd(count, count);
    std::vector<int> badBefore(count + 1, 0);
    for (int i = 0; i < count; ++i) {
        const TBWindowsFolder& mark = FolderMarks[i];
        const bool bad = Folders[i].Included == TIncluded::Excluded ||
                         mark.FileTotal != mark.FilePending || mark.FileTotal == 0 ||
                         leftOut_.contains(i);
        badBefore[i + 1] = badBefore[i] + (bad ? 1 : 0);
    }
    for (const auto& [first, last] : ranges) {
        std::vector<int> open; // a chain of folders, each inside the one below it
        for (int k = first; k < last; ++k) {
            while (!open.empty()) {
                const int top = open.back();
                const QString prefix =
                    lowerNames[top].isEmpty() ? QString() : lowerNames[top] + QLatin1Char('\\');
                if (lowerNames[k].startsWith(prefix))
                    break;
                groupEnd[top] = k;
                open.pop_back();
            }
            open.push_back(k);
        }
        for (int top : open)
            groupEnd[top] = last;

        for (int s = first; s < last;) {
            const int end = groupEnd[s];
            if (badBefore[end] - badBefore[s] == 0) {
                FolderMarks[s].Whole = true;
                for (int g = s; g < end; ++g)
                    FolderMarks[g].Covered = true;
                s = end;
            } else {
                ++s;
            }
        }
    }
}

bool TBackUp::locateProgram(QString& program, const QString& filter, const QString& caption) {
    if (!program.isEmpty()) {
        const QString found = host::FindProgram(program);
        if (!found.isEmpty()) {
            // Keep the user's form of a path that names an existing file.
            if (!host::FileExists(program))
                program = found.startsWith(QLatin1Char('/')) ? host::DosPath(found) : found;
            return true;
        }
    }
    if (!OnLocateFile)
        return false;
    for (;;) {
        if (OnLocateFile(program, caption, filter) != TLocateAnswer::Chosen)
            return false;
        if (!host::FindProgram(program).isEmpty())
            return true;
    }
}

namespace {

// The archiver's arguments: its switches split as a Windows command line,
// then the archive path and the list path as host paths, each as one
// argument, so blanks cannot split them.
QStringList programArguments(const QString& switches, const QString& archive,
                             const QString& listSwitch, const QString& listFile,
                             const QString& extra = QString()) {
    QStringList arguments = host::SplitCommandLine(switches);
    if (!extra.isEmpty())
        arguments << extra;
    if (!archive.isEmpty())
        arguments << host::HostPath(archive).value_or(archive);
    if (!listFile.isEmpty())
        arguments << listSwitch + host::HostPath(listFile).value_or(listFile);
    return arguments;
}

} // namespace

QString ProgressSwitch(const QString& program, const QString& switches) {
    QString name = program;
    const qsizetype slash =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = host::LowerCase(name.mid(slash + 1));
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    static const QStringList sevenZip{QStringLiteral("7z"), QStringLiteral("7za"),
                                      QStringLiteral("7zr"), QStringLiteral("7zz")};
    if (!sevenZip.contains(name))
        return {};
    // The user's own choice of where the progress goes stands.
    for (const QString& a : host::SplitCommandLine(switches)) {
        if (a.startsWith(QLatin1String("-bsp"), Qt::CaseInsensitive))
            return {};
    }
    return QStringLiteral("-bsp1");
}

host::ProcessOptions TBackUp::programOptions(const QString& workFolder, const QString& program,
                                             const QString& switches, TTask task) {
    host::ProcessOptions options;
    options.workFolder = workFolder;
    options.ownerOnlyFiles = ownerOnlyArchives_;
    options.stop = &Stopped;
    if (task != TTask::End && !ProgressSwitch(program, switches).isEmpty()) {
        // The percentage 7-Zip redraws in place; the tail is kept, since a
        // report may come in two pieces.
        auto tail = std::make_shared<QByteArray>();
        options.onOutput = [this, task, tail](const QByteArray& piece) {
            tail->append(piece);
            if (tail->size() > 64)
                tail->remove(0, tail->size() - 64);
            const int percent = host::LastPercentage(*tail);
            if (percent > 0)
                Progress(task, percent);
        };
    }
    return options;
}

bool TBackUp::stoppedProgram(const host::ProcessResult& result, const QString& program,
                             const QString& archive) {
    if (!result.stopped)
        return false;
    // Stopped before it started: there is nothing to tell or remove.
    if (!result.started)
        return true;
    QString line = QStringLiteral("Stopped: %1 was ended").arg(program);
    if (!archive.isEmpty()) {
        host::DeleteFile(archive);
        if (!host::PathExists(archive))
            line += QStringLiteral(" and the unfinished archive %1 removed").arg(archive);
    }
    writeLog({line});
    return true;
}

void TBackUp::RemoveUnrecordedArchives() {
    if (!runArchives_)
        return;
    runArchives_ = false;
    const QString copies = AddSlash(Values.CopiesFolder);
    for (QString* name : {&ArchiveNameWindows, &ArchiveNamePFiles}) {
        if (name->isEmpty())
            continue;
        const QString archive = copies + *name;
        if (host::PathExists(archive)) {
            host::DeleteFile(archive);
            writeLog({QStringLiteral("The archive %1 of the copy that was not made was removed")
                          .arg(archive)});
        }
        name->clear();
    }
}

bool TBackUp::reportProgram(const QString& program, const host::ProcessResult& result) {
    if (!result.started) {
        LogError(QStringLiteral("Error of start the program %1 (%2)")
                     .arg(program)
                     .arg(result.errorCode));
        return false;
    }
    if (result.exitCode != 0) {
        QStringList lines{program + QStringLiteral(" returned the error code: ") +
                          QString::number(result.exitCode)};
        lines << result.lastLines(10);
        LogError(lines);
        return false;
    }
    return true;
}

bool TBackUp::RunProgram(const QString& workFolder, QString& program, const QString& filter,
                         const QString& caption, const QString& switches, const QString& archive,
                         const QString& listSwitch, const QString& listFile) {
    if (!locateProgram(program, filter, caption)) {
        LogError(QStringLiteral("File %1 not found").arg(program));
        return false;
    }
    const QString executable = host::FindProgram(program);
    const host::ProcessResult result =
        host::RunProcess(executable, programArguments(switches, archive, listSwitch, listFile),
                         programOptions(workFolder, executable, switches, TTask::End));
    if (stoppedProgram(result, program, QString()))
        return false;
    return reportProgram(program, result);
}

namespace {

// An entry of the job that goes into this copy's archive of its tree.
bool toArchive(const TWindowsFile& f) {
    return f.Kind != TFileKind::NotCopied && !f.InCab && f.Origin == 0;
}

// The archivers whose archives are listed after packing, so that the copy
// records what they hold: the 7Z type (listed with 7-Zip) and GNU tar.
bool listedArchiver(const QString& type, const QString& program) {
    return host::SameText(type, QStringLiteral("7Z")) || IsTarProgram(program);
}

// An exit code after which the archive was made but lacks files the
// archiver could not read: 7-Zip's warning 1; tar's 1 (a file changed while
// it was read) and 2 (a file could not be read, or a fatal error, which the
// listing then finds).
bool packerWarned(const QString& program, int exitCode) {
    if (IsTarProgram(program))
        return exitCode == 1 || exitCode == 2;
    return exitCode == 1;
}

} // namespace

std::optional<host::ProcessResult> TBackUp::runPacker(const QString& workFolder,
                                                      const QString& archive,
                                                      const QString& listFile, TTask task) {
    if (Stopped) {
        // No archiver starts after a stop.
        host::ProcessResult notStarted;
        notStarted.stopped = true;
        return notStarted;
    }
    const QString caption = QStringLiteral("Specify the location of archiver ") + ArchiveType;
    if (!locateProgram(ArchivePackPath, QStringLiteral("Programs|*.exe"), caption)) {
        LogError(QStringLiteral("File %1 not found").arg(ArchivePackPath));
        return std::nullopt;
    }
    const QString executable = host::FindProgram(ArchivePackPath);
    return host::RunProcess(executable,
                            programArguments(ArchivePack, archive, ArchiveSymbol, listFile,
                                             ProgressSwitch(executable, ArchivePack)),
                            programOptions(workFolder, executable, ArchivePack, task));
}

bool TBackUp::checkArchive(const std::optional<host::ProcessResult>& result,
                           const QString& archiveName, bool windowsTree) {
    const QString archive = AddSlash(Values.CopiesFolder) + archiveName;
    const QString lister = listedArchiver(ArchiveType, ArchivePackPath)
                               ? VerifyArchiver(Values, ArchiveType)
                               : QString();
    // After a warning, a file the archiver could not read, the listing
    // tells which files the archive lacks.
    if (result && stoppedProgram(*result, ArchivePackPath, archive))
        return false;
    const bool warned = result && result->started &&
                        packerWarned(ArchivePackPath, result->exitCode) && !lister.isEmpty();
    if (result && !warned)
        reportProgram(ArchivePackPath, *result);
    // The archiver made it for its owner only; one that sets its own rights
    // is brought back to that.
    if (host::FileExists(archive))
        host::MakeOwnerOnly(archive);
    if (!host::FileExists(archive) || host::GetFileSize(archive) <= 0) {
        LogError(windowsTree
                     ? QStringLiteral("Error of making the archive of folder Windows")
                     : QStringLiteral("Error of making the archive of folder Program Files"));
        return false;
    }
    if (Stopped)
        return result && result->started && (result->exitCode == 0 || warned);
    if (lister.isEmpty())
        return true;
    TArchiveListing listing;
    QString why;
    if (!ListArchive(lister, host::HostPath(archive).value_or(archive), listing, why)) {
        if (warned)
            reportProgram(ArchivePackPath, *result);
        else
            LogError(QStringLiteral("Error of reading the archive %1: %2").arg(archive, why));
        return false;
    }
    const std::size_t problemsBefore = Problems.size();
    reconcileArchive(listing, windowsTree);
    if (warned && Problems.size() == problemsBefore) {
        const QStringList lines = result->lastLines(2);
        AddProblem(TProblemKind::ArchiverWarning,
                   QStringLiteral("The archiver gave a warning") +
                       (lines.isEmpty() ? QString()
                                        : QStringLiteral(" (") + lines.join(QStringLiteral("; ")) +
                                              QLatin1Char(')')),
                   archive);
    }
    return true;
}

void TBackUp::reconcileArchive(const TArchiveListing& listing, bool windowsTree) {
    for (TWindowsFile& f : Files) {
        if (!toArchive(f) || f.Folder < 0 || f.Folder >= FolderCount() ||
            IsWindowsFolder(f.Folder) != windowsTree)
            continue;
        QString stored = Folders[f.Folder].Name;
        stored.replace(QLatin1Char('\\'), QLatin1Char('/'));
        stored = stored.isEmpty() ? f.Name : stored + QLatin1Char('/') + f.Name;
        // An archiver that ran through Windows may store a name in the case
        // the Windows layer gave it.
        int at = listing.ByPath.value(stored, -1);
        if (at < 0)
            at = listing.ByLowerPath.value(host::LowerCase(stored), -1);
        const TArchiveEntry* entry = at < 0 ? nullptr : &listing.Entries[at];
        if (!entry || entry->Folder || entry->Link) {
            const QString path = FolderPath(f.Folder) + f.Name;
            // The copy cannot give back what the archive does not hold as a
            // file: the entry is recorded as not copied.
            f.Kind = TFileKind::NotCopied;
            QString text;
            if (entry || (host::PathExists(path) && !host::FileExists(path)))
                text = QStringLiteral("Left out, the file was replaced by a folder or a link while "
                                      "it was archived");
            else if (!host::PathExists(path))
                text = QStringLiteral("Left out, the file was deleted while it was archived");
            else
                text = QStringLiteral("Left out, the archiver could not read the file");
            AddProblem(TProblemKind::LeftOut, text, path);
            continue;
        }
        const bool computedCRC = UseCRC32 && entry->HasCRC;
        const bool same = entry->Size == f.Size && (!computedCRC || entry->CRC == f.CRC) &&
                          (entry->Time == 0 || entry->Time == static_cast<std::uint32_t>(f.Time));
        if (same)
            continue;
        // What was packed is what a restore gives back: the record follows it.
        f.Size = static_cast<decltype(f.Size)>(entry->Size);
        if (entry->Time != 0)
            f.Time = static_cast<decltype(f.Time)>(entry->Time);
        if (computedCRC)
            f.CRC = entry->CRC;
        AddProblem(TProblemKind::ChangedWhilePacked,
                   QStringLiteral("Recorded as archived, the file changed while it was archived"),
                   FolderPath(f.Folder) + f.Name);
    }
}

void TBackUp::ArchiveTrees() {
    if (Stopped)
        return;
    ArchiveNameWindows.clear();
    ArchiveNamePFiles.clear();
    // From here on the names are of archives this run makes.
    runArchives_ = true;

    bool windowsFiles = false;
    bool pfilesFiles = false;
    for (const TWindowsFile& f : Files) {
        if (!toArchive(f))
            continue;
        (IsWindowsFolder(f.Folder) ? windowsFiles : pfilesFiles) = true;
    }
    if (!windowsFiles && !pfilesFiles)
        return;

    SelectArchiver();
    // Without a program to run, the error would name no file.
    if (!Values.Archivers.CurrentEntry()) {
        LogError(
            QStringLiteral("No archiver is set: add one on the Archivers tab of the settings"));
        return;
    }
    if (ArchivePackPath.trimmed().isEmpty()) {
        LogError(QStringLiteral("The archiver %1 names no program: set its path on the Archivers "
                                "tab of the settings")
                     .arg(ArchiveType));
        return;
    }
    const bool samePrograms = ArchivePath == ArchivePackPath;
    MarkWholeFolders();
    // tar reads its list as exact names, without wildcards: every file is
    // named, and no folder, so that nothing but the listed files is packed.
    const bool wholeFolders = !IsTarProgram(ArchivePackPath);

    QStringList linesW;
    QStringList linesP;
    for (const TWindowsFile& f : Files) {
        if (!toArchive(f) || f.Folder < 0 || f.Folder >= FolderCount() ||
            (wholeFolders && FolderMarks[f.Folder].Covered))
            continue;
        const QString& folder = Folders[f.Folder].Name;
        (IsWindowsFolder(f.Folder) ? linesW : linesP)
            << (folder.isEmpty() ? f.Name : folder + QLatin1Char('\\') + f.Name);
    }
    for (int p = 0; p < FolderCount(); ++p) {
        const int i = FolderMarks[p].Folder;
        if (!wholeFolders || !FolderMarks[i].Whole)
            continue;
        const QString& folder = Folders[i].Name;
        (IsWindowsFolder(i) ? linesW : linesP)
            << (folder.isEmpty() ? QStringLiteral("*.*") : folder + QStringLiteral("\\*.*"));
    }
    // An archiver given a list that was cut short would make an archive of
    // part of the files, or of none: no archiver runs then.
    QString why;
    ListFileW.clear();
    ListFileP = ListFileName(QStringLiteral("P"));
    bool listsWritten = host::WriteArchiverList(ListFileP, linesP, &why);
    QString failedList = ListFileP;
    if (listsWritten) {
        ListFileW = ListFileName(QStringLiteral("W"));
        listsWritten = host::WriteArchiverList(ListFileW, linesW, &why);
        failedList = ListFileW;
    }
    if (!listsWritten) {
        LogError(QStringLiteral("Error of writing the file %1: %2").arg(failedList, why));
        for (const QString& list : {ListFileW, ListFileP}) {
            if (!list.isEmpty())
                host::DeleteFile(list);
        }
        return;
    }

    const QString copies = AddSlash(Values.CopiesFolder);
    const QString caption = QStringLiteral("Specify the location of archiver ") + ArchiveType;
    const QString filter = QStringLiteral("Programs|*.exe");
    const bool packWindows = windowsFiles && UseWindows && !linesW.isEmpty();
    const bool packPFiles = pfilesFiles && UsePFiles && !linesP.isEmpty();
    // A copy holds every secret of the system: what the archiver makes is
    // readable by its owner only.
    ownerOnlyArchives_ = true;

    // The Program Files tree's archiver may run beside the Windows tree's.
    // It is started only when its program is found without asking the user,
    // nothing of it is reported before the Windows tree's run has ended, and
    // its archive is removed when a run one after the other would never have
    // started it; so the archives, the descriptor and the log are the same.
    std::future<host::ProcessResult> pfilesRun;
    QString pfilesArchive;
    bool ok = true;
    if (packWindows) {
        Progress(TTask::ArchiveWindows, 0);
        ArchiveNameWindows = UniqueArchiveName(ArchiveExt);
        if (ArchiveSideBySide && packPFiles && !Stopped &&
            !host::FindProgram(ArchivePackPath).isEmpty() &&
            locateProgram(ArchivePackPath, filter, caption)) {
            pfilesArchive = UniqueArchiveName(ArchiveExt, ArchiveNameWindows);
            const QString executable = host::FindProgram(ArchivePackPath);
            const QStringList arguments =
                programArguments(ArchivePack, copies + pfilesArchive, ArchiveSymbol, ListFileP);
            // It reports nothing while it runs beside the other: "Stop" ends it.
            host::ProcessOptions options =
                programOptions(host::HostPath(RemoveSlash(PFilesFolder)).value_or(QString()),
                               executable, ArchivePack, TTask::End);
            if (options.workFolder.isEmpty()) {
                pfilesArchive.clear();
            } else {
                pfilesRun = std::async(std::launch::async, [executable, arguments, options] {
                    return host::RunProcess(executable, arguments, options);
                });
            }
        }
        const std::optional<host::ProcessResult> result =
            runPacker(RemoveSlash(WindowsFolder), copies + ArchiveNameWindows, ListFileW,
                      TTask::ArchiveWindows);
        if (samePrograms)
            ArchivePath = ArchivePackPath;
        if (checkArchive(result, ArchiveNameWindows, true))
            Progress(TTask::ArchiveWindows, 100);
        else
            ok = false;
    }
    std::optional<host::ProcessResult> pfilesResult;
    if (pfilesRun.valid())
        pfilesResult = pfilesRun.get();
    if (ok && !Stopped && packPFiles) {
        Progress(TTask::ArchivePFiles, 0);
        std::optional<host::ProcessResult> result;
        if (pfilesResult) {
            ArchiveNamePFiles = pfilesArchive;
            result = pfilesResult;
            if (Stopped) {
                // A stop as the step began: one after the other, its
                // archiver would not have started.
                host::DeleteFile(copies + pfilesArchive);
                result->started = false;
                result->stopped = true;
            }
        } else {
            ArchiveNamePFiles = UniqueArchiveName(ArchiveExt);
            result = runPacker(RemoveSlash(PFilesFolder), copies + ArchiveNamePFiles, ListFileP,
                               TTask::ArchivePFiles);
        }
        if (samePrograms)
            ArchivePath = ArchivePackPath;
        if (checkArchive(result, ArchiveNamePFiles, false)) {
            Progress(TTask::ArchivePFiles, 100);
        } else if (!ArchiveNameWindows.isEmpty()) {
            // A failed copy leaves no half copy behind.
            host::DeleteFile(copies + ArchiveNameWindows);
        }
    } else if (pfilesResult) {
        // One after the other, this run would not have started.
        host::DeleteFile(copies + pfilesArchive);
    }
    ownerOnlyArchives_ = false;
    host::DeleteFile(ListFileW);
    host::DeleteFile(ListFileP);
    // A stopped run records no copy: nothing it made is left behind.
    if (Stopped)
        RemoveUnrecordedArchives();
}
