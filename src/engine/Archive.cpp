// Archiving through the external archiver the user configured: one list file
// and one archiver run per tree.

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
                             const QString& listSwitch, const QString& listFile) {
    QStringList arguments = host::SplitCommandLine(switches);
    if (!archive.isEmpty())
        arguments << host::HostPath(archive).value_or(archive);
    if (!listFile.isEmpty())
        arguments << listSwitch + host::HostPath(listFile).value_or(listFile);
    return arguments;
}

} // namespace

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
    host::ProcessOptions options;
    options.workFolder = workFolder;
    options.ownerOnlyFiles = ownerOnlyArchives_;
    const host::ProcessResult result = host::RunProcess(
        executable, programArguments(switches, archive, listSwitch, listFile), options);
    return reportProgram(program, result);
}

void TBackUp::ArchiveTrees() {
    if (Stopped)
        return;
    ArchiveNameWindows.clear();
    ArchiveNamePFiles.clear();

    auto toArchive = [](const TWindowsFile& f) {
        return f.Kind != TFileKind::NotCopied && !f.InCab && f.Origin == 0;
    };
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
    const bool samePrograms = ArchivePath == ArchivePackPath;
    MarkWholeFolders();

    QStringList linesW;
    QStringList linesP;
    for (const TWindowsFile& f : Files) {
        if (!toArchive(f) || f.Folder < 0 || f.Folder >= FolderCount() ||
            FolderMarks[f.Folder].Covered)
            continue;
        const QString& folder = Folders[f.Folder].Name;
        (IsWindowsFolder(f.Folder) ? linesW : linesP)
            << (folder.isEmpty() ? f.Name : folder + QLatin1Char('\\') + f.Name);
    }
    for (int p = 0; p < FolderCount(); ++p) {
        const int i = FolderMarks[p].Folder;
        if (!FolderMarks[i].Whole)
            continue;
        const QString& folder = Folders[i].Name;
        (IsWindowsFolder(i) ? linesW : linesP)
            << (folder.isEmpty() ? QStringLiteral("*.*") : folder + QStringLiteral("\\*.*"));
    }
    ListFileP = ListFileName(QStringLiteral("P"));
    host::WriteArchiverList(ListFileP, linesP);
    ListFileW = ListFileName(QStringLiteral("W"));
    host::WriteArchiverList(ListFileW, linesW);

    const QString copies = AddSlash(Values.CopiesFolder);
    const QString caption = QStringLiteral("Specify the location of archiver ") + ArchiveType;
    const QString filter = QStringLiteral("Programs|*.exe");
    const bool packWindows = windowsFiles && UseWindows && !linesW.isEmpty();
    const bool packPFiles = pfilesFiles && UsePFiles && !linesP.isEmpty();
    const auto madeArchive = [&](const QString& archiveName) {
        const QString archive = copies + archiveName;
        // The archiver made it for its owner only; one that sets its own
        // rights is brought back to that.
        if (host::FileExists(archive))
            host::MakeOwnerOnly(archive);
        return host::FileExists(archive) && host::GetFileSize(archive) > 0;
    };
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
            host::ProcessOptions options;
            options.ownerOnlyFiles = true;
            options.workFolder = host::HostPath(RemoveSlash(PFilesFolder)).value_or(QString());
            if (options.workFolder.isEmpty()) {
                pfilesArchive.clear();
            } else {
                pfilesRun = std::async(std::launch::async, [executable, arguments, options] {
                    return host::RunProcess(executable, arguments, options);
                });
            }
        }
        RunProgram(RemoveSlash(WindowsFolder), ArchivePackPath, filter, caption, ArchivePack,
                   copies + ArchiveNameWindows, ArchiveSymbol, ListFileW);
        if (samePrograms)
            ArchivePath = ArchivePackPath;
        if (madeArchive(ArchiveNameWindows)) {
            Progress(TTask::ArchiveWindows, 100);
        } else {
            LogError(QStringLiteral("Error of making the archive of folder Windows"));
            ok = false;
        }
    }
    std::optional<host::ProcessResult> pfilesResult;
    if (pfilesRun.valid())
        pfilesResult = pfilesRun.get();
    if (ok && !Stopped && packPFiles) {
        Progress(TTask::ArchivePFiles, 0);
        if (pfilesResult) {
            ArchiveNamePFiles = pfilesArchive;
            reportProgram(ArchivePackPath, *pfilesResult);
        } else {
            ArchiveNamePFiles = UniqueArchiveName(ArchiveExt);
            RunProgram(RemoveSlash(PFilesFolder), ArchivePackPath, filter, caption, ArchivePack,
                       copies + ArchiveNamePFiles, ArchiveSymbol, ListFileP);
        }
        if (samePrograms)
            ArchivePath = ArchivePackPath;
        if (madeArchive(ArchiveNamePFiles)) {
            Progress(TTask::ArchivePFiles, 100);
        } else {
            // A failed copy leaves no half copy behind.
            if (!ArchiveNameWindows.isEmpty())
                host::DeleteFile(copies + ArchiveNameWindows);
            LogError(QStringLiteral("Error of making the archive of folder Program Files"));
        }
    } else if (pfilesResult) {
        // One after the other, this run would not have started.
        host::DeleteFile(copies + pfilesArchive);
    }
    ownerOnlyArchives_ = false;
    host::DeleteFile(ListFileW);
    host::DeleteFile(ListFileP);
}
