// Unpacking the archives of the copy and of the older copies of its chain.

#include "engine/Copy.h"
#include "engine/Crc.h"
#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/ArchiverList.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <QSet>
#include <cstring>
#include <type_traits>
#include <unistd.h>

void TBackUp::readLevels() {
    if (chainRead_)
        return;
    chainRead_ = true;
    chainNames_.clear();
    chainDigests_.clear();
    chainFaults_.clear();
    chainCopies_.clear();
    if (BaseIni.isEmpty())
        return;
    // The names as the copies record them, for the texts of problems.
    QString name = BaseIni;
    TCopyChain chain =
        ReadCopyChain(Values.CopiesFolder, CopyNameOfBase(BaseIni), TCopyReading::Full);
    QString digest = BaseDigest;
    for (const TCopy& copy : chain.Copies) {
        chainNames_ << name;
        chainDigests_ << digest;
        name = copy.BaseIni;
        digest = copy.BaseDigest;
    }
    // A copy that is not there is a level whose entries are missing; past
    // it, and past a copy met before, the chain has no levels.
    if (chain.End == TChainEnd::Missing || chain.End == TChainEnd::RefusedName) {
        chainNames_ << name;
        chainDigests_ << digest;
    }
    chainCopies_ = std::move(chain.Copies);
}

// The name (as recorded in BaseIni) of the copy `level` steps back along the chain: the job's
// BaseIni is level 1, and each further level follows the BaseIni of the
// copy before it, so levels from which no file comes are stepped over right.
QString TBackUp::levelCopyName(int level) {
    readLevels();
    return level >= 1 && level <= chainNames_.size() ? chainNames_[level - 1] : QString();
}

QString TBackUp::levelDescriptor(int level) {
    return descriptorNamed(levelCopyName(level));
}

QString TBackUp::descriptorNamed(const QString& baseIni) const {
    return CopyDescriptorFile(Values.CopiesFolder, CopyNameOfBase(baseIni));
}

QString TBackUp::replacedLevelText(int level) {
    // Each copy of the chain up to this level must be the one the copy
    // before it was made from; a later copy given its name holds other
    // content, and the copies behind it are another chain.
    for (int k = 1; k <= level && k <= chainNames_.size(); ++k) {
        while (chainFaults_.size() < static_cast<std::size_t>(k)) {
            const std::size_t at = chainFaults_.size();
            chainFaults_.push_back(BaseIdentityFault(descriptorNamed(chainNames_[at]),
                                                     chainDigests_[static_cast<qsizetype>(at)]));
        }
        const QString& fault = chainFaults_[static_cast<std::size_t>(k - 1)];
        if (fault.isEmpty())
            continue;
        const QString name = descriptorNamed(chainNames_[k - 1]);
        if (k == level)
            return QStringLiteral("its copy %1 was replaced by another copy of that name (%2)")
                .arg(name, fault);
        return QStringLiteral("its copy lies behind %1, which was replaced by another copy of "
                              "that name (%2)")
            .arg(name, fault);
    }
    return {};
}

QString TBackUp::missingLevelText(int level) const {
    if (chainNames_.isEmpty())
        return QStringLiteral("the copy names no base copy for level %1").arg(level);
    if (chainNames_.size() >= level) {
        const QString& name = chainNames_[level - 1];
        return QStringLiteral("its copy %1 is missing").arg(name);
    }
    const QString& last = chainNames_.last();
    if (!host::FileExists(descriptorNamed(last)))
        return QStringLiteral("its copy, based on the missing copy %1, cannot be found").arg(last);
    return QStringLiteral("the chain of base copies breaks after %1 (level %2 not found)")
        .arg(last)
        .arg(level);
}

bool TBackUp::unpackerOf(const TBackUp& copy, QString& program, QString& switches,
                         QString& listSwitch) const {
    if (ArchiverFromCopy) {
        // The user asked for the program the copy itself names.
        program = copy.ArchivePath;
        switches = copy.ArchiveUnPack;
        listSwitch = copy.ArchiveSymbol;
        return !program.isEmpty();
    }
    // A descriptor only names the type of its archives: the program that
    // runs, its switches and its list switch come from the user's own table.
    const vdl::ProcessValues& values = Values;
    for (const TArchiverParameter& a : values.Archivers) {
        if (a.Type.isEmpty() || !host::SameText(a.Type, copy.ArchiveType))
            continue;
        program = a.UPath.isEmpty() ? a.Path : a.UPath;
        switches = a.UnPack;
        listSwitch = a.Symbol;
        return !program.isEmpty();
    }
    return false;
}

void TBackUp::UnpackArchives() {
    if (Stopped || FileCount() == 0)
        return;
    // One list, and one run of the archiver, per archive: a tree's files
    // in use are unpacked with its other files, then moved apart.
    ListFileW = ListFileName(QStringLiteral("W"));
    ListFileP = ListFileName(QStringLiteral("P"));
    ListFileTW.clear();
    ListFileTP.clear();

    const std::vector<int> levels = archivedLevels();
    for (int level : levels) {
        if (!BuildUnpackLists(level))
            continue;
        if (Stopped)
            break;
        if (UseWindows && (HasListW || HasListTW)) {
            UnpackArchive(level, TTask::UnpackWindows);
            if (Stopped)
                break;
        }
        if (UsePFiles && (HasListP || HasListTP)) {
            UnpackArchive(level, TTask::UnpackPFiles);
            if (Stopped)
                break;
        }
    }
    for (std::vector<int>& entries : unpackEntries_)
        entries.clear();
    for (const QString& list : {ListFileW, ListFileTW, ListFileP, ListFileTP})
        host::DeleteFile(list);
}

std::vector<int> TBackUp::archivedLevels() const {
    std::vector<int> levels;
    for (const TWindowsFile& f : Files) {
        if (!distributionEntry(f) && (levels.empty() || levels.back() != f.Origin))
            levels.push_back(f.Origin);
    }
    return levels;
}

void TBackUp::decideLevels() {
    // Which copies of the chain, and which of their archives, can be read:
    // the entries of a level that cannot are left out, each reported. The
    // chain is read here once for the run.
    chainRead_ = false;
    const std::vector<int> levels = archivedLevels();
    for (int level : levels) {
        if (Stopped)
            break;
        checkLevel(level);
    }
}

bool TBackUp::unpackedFrom(const TWindowsFile& f, int level) const {
    return !distributionEntry(f) && f.Origin == level &&
           (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::Deferred) &&
           windowsTreeRestored(f.Folder);
}

const TBackUp* TBackUp::checkLevel(int level) {
    auto wanted = [&](const TWindowsFile& f) { return unpackedFrom(f, level); };
    // Entries whose copy cannot be read are left out, each reported.
    auto leaveOut = [&](const QString& why, bool windowsTree, bool pfilesTree) {
        for (TWindowsFile& f : Files) {
            const bool windows = IsWindowsFolder(f.Folder);
            if (wanted(f) && ((windows && windowsTree) || (!windows && pfilesTree)))
                notRestored(f, why);
        }
    };
    if (level == 0) {
        BaseJob.reset();
    } else {
        if (!BaseJob)
            BaseJob = std::make_unique<TBackUp>();
        // The copy of a level is read with this job's folder of copies.
        BaseJob->Values = Values;
        const QString name = levelCopyName(level);
        if (name.isEmpty() || level > static_cast<int>(chainCopies_.size())) {
            leaveOut(missingLevelText(level), true, true);
            return nullptr;
        }
        if (const QString replaced = replacedLevelText(level); !replaced.isEmpty()) {
            leaveOut(replaced, true, true);
            return nullptr;
        }
        BaseJob->TakeCopy(chainCopies_[static_cast<std::size_t>(level - 1)]);
    }
    const TBackUp& copy = level == 0 ? *this : *BaseJob;
    const QString copyName = level == 0 ? DescriptorFile : levelDescriptor(level);
    // A tree's archive that the copy does not hold, or that is missing, is a
    // problem of its files; the other archives and the distribution go on.
    const struct {
        const QString& archive;
        const char* noArchive;
        bool windows;
    } trees[] = {
        {copy.ArchiveNameWindows, "its copy %1 holds no archive of the Windows folder", true},
        {copy.ArchiveNamePFiles, "its copy %1 holds no archive of the Program Files folder", false},
    };
    for (const auto& tree : trees) {
        if (tree.archive.isEmpty()) {
            leaveOut(QString::fromLatin1(tree.noArchive).arg(copyName), tree.windows,
                     !tree.windows);
            continue;
        }
        const QString archivePath = AddSlash(Values.CopiesFolder) + tree.archive;
        if (!host::FileExists(archivePath))
            leaveOut(QStringLiteral("its archive %1 is missing").arg(archivePath), tree.windows,
                     !tree.windows);
    }
    bool any = false;
    for (const TWindowsFile& f : Files)
        any = any || wanted(f);
    QString program, switches, listSwitch;
    if (any && !unpackerOf(copy, program, switches, listSwitch)) {
        LogError(ArchiverFromCopy
                     ? QStringLiteral("The copy %1 names no archiver").arg(copyName)
                     : QStringLiteral("The archiver table has no archiver of type \"%1\" to "
                                      "unpack the copy %2")
                           .arg(copy.ArchiveType, copyName));
        return nullptr;
    }
    return &copy;
}

bool TBackUp::BuildUnpackLists(int level) {
    HasListW = HasListP = HasListTW = HasListTP = false;
    for (std::vector<int>& entries : unpackEntries_)
        entries.clear();
    // The checks the decision made, once more: what changed since is
    // reported of its files.
    if (!checkLevel(level))
        return false;
    QStringList lines[4]; // W, P, TW, TP
    for (int i = 0; i < FileCount(); ++i) {
        if (Stopped)
            break;
        const TWindowsFile& f = Files[i];
        if (!unpackedFrom(f, level))
            continue;
        const QString& folder = Folders[f.Folder].Name;
        const QString line = folder.isEmpty() ? f.Name : folder + QLatin1Char('\\') + f.Name;
        const int list =
            (IsWindowsFolder(f.Folder) ? 0 : 1) + (f.Kind == TFileKind::Deferred ? 2 : 0);
        lines[list] << line;
        unpackEntries_[static_cast<std::size_t>(list)].push_back(i);
    }
    // One list per tree's archive: the files that go into place, then the
    // files in use. A list that cannot be written whole (a full or
    // read-only temporary folder) leaves its files out, each reported; the
    // other tree goes on.
    const QString* listFiles[2] = {&ListFileW, &ListFileP};
    bool* hasList[4] = {&HasListW, &HasListP, &HasListTW, &HasListTP};
    for (std::size_t tree = 0; tree < 2; ++tree) {
        const std::size_t deferred = tree + 2;
        if (lines[tree].isEmpty() && lines[deferred].isEmpty())
            continue;
        if (host::WriteArchiverList(*listFiles[tree], lines[tree] + lines[deferred])) {
            *hasList[tree] = !lines[tree].isEmpty();
            *hasList[deferred] = !lines[deferred].isEmpty();
            continue;
        }
        const QString why =
            QStringLiteral("the list of files for the archiver cannot be written to %1")
                .arg(*listFiles[tree]);
        leaveOutList(static_cast<int>(tree), why);
        leaveOutList(static_cast<int>(deferred), why);
    }
    return true;
}

void TBackUp::leaveOutList(int list, const QString& why) {
    std::vector<int>& entries = unpackEntries_[static_cast<std::size_t>(list)];
    for (int i : entries)
        notRestored(Files[static_cast<std::size_t>(i)], why);
    entries.clear();
}

namespace {

// The recorded size as a count of bytes.
std::int64_t recordedSize(const TWindowsFile& f) {
    using Unsigned = std::make_unsigned_t<decltype(f.Size)>;
    return static_cast<std::int64_t>(static_cast<Unsigned>(f.Size));
}

} // namespace

QString TBackUp::unpackedMismatch(const host::TreeFolder& from, const TWindowsFile& f,
                                  const QString& source) const {
    std::int64_t size = -1;
    std::uint32_t date = 0;
    if (from.entryInfo(f.Name, size, date) != 1)
        return QStringLiteral("%1 did not give the file").arg(source);
    if (size != recordedSize(f))
        return QStringLiteral("%1 gives %2 bytes of the file, the copy recorded %3")
            .arg(source)
            .arg(size)
            .arg(recordedSize(f));
    if (f.CRC == 0)
        return {};
    const host::UniqueFd fd = from.openForReading(f.Name);
    if (!fd.valid())
        return QStringLiteral("the file given by %1 cannot be read").arg(source);
    const std::uint32_t crc = FileCRC32OfOpenFile(fd.get());
    if (crc != f.CRC)
        return QStringLiteral("the content given by %1 differs from the copy's CRC-32 (%2, "
                              "recorded %3)")
            .arg(source, HexToStr(static_cast<std::int32_t>(crc)),
                 HexToStr(static_cast<std::int32_t>(f.CRC)));
    return {};
}

std::vector<int> TBackUp::placeUnpacked(const QString& staging, int list, const QString& below,
                                        const QString& archive, const QString& failure) {
    const std::vector<int>& entries = unpackEntries_[static_cast<std::size_t>(list)];
    // The files are moved folder by folder, each folder of both trees opened
    // once from its parent; what happened is reported in the list's order.
    std::vector<std::size_t> order(entries.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Files[static_cast<std::size_t>(entries[a])].Folder <
               Files[static_cast<std::size_t>(entries[b])].Folder;
    });
    enum class Moved : std::uint8_t { NotTried, Refused, Unreachable, Failed, Placed };
    struct Outcome {
        Moved moved = Moved::NotTried;
        int error = 0;     // of a move that failed
        int attrError = 0; // of giving a placed file its attributes
        QString why;       // of a file that is not placed
    };
    std::vector<Outcome> outcomes(entries.size());
    host::TreeFolderChain fromTree(staging);
    host::TreeFolderChain windowsTree(below.isEmpty() ? WindowsFolder : TempFolder);
    host::TreeFolderChain pfilesTree(below.isEmpty() ? PFilesFolder : TempFolder);
    const QString source = QStringLiteral("the archive ") + archive;
    int lastFolder = -1;
    host::TreeFolder* from = nullptr;
    host::TreeFolder* to = nullptr;
    bool toOpened = false;
    QString relative;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (Stopped)
            break;
        const std::size_t at = order[k];
        const TWindowsFile& f = Files[static_cast<std::size_t>(entries[at])];
        if (k == 0 || f.Folder != lastFolder) {
            lastFolder = f.Folder;
            const QString& folder = Folders[f.Folder].Name;
            relative = folder;
            if (!below.isEmpty())
                relative = relative.isEmpty() ? below : below + QLatin1Char('\\') + relative;
            from = fromTree.open(folder, false);
            to = nullptr;
            toOpened = false;
        }
        // Only content that is what the copy recorded replaces the user's
        // file. After a failed run of the archiver, a file whose content no
        // CRC-32 confirms is not trusted.
        QString why = from ? unpackedMismatch(*from, f, source)
                           : QStringLiteral("%1 did not give the file").arg(source);
        if (!failure.isEmpty() && (!why.isEmpty() || f.CRC == 0))
            why = failure;
        if (!why.isEmpty()) {
            outcomes[at].moved = Moved::Refused;
            outcomes[at].why = why;
            continue;
        }
        // The target folder is opened once the archive gave a file of it.
        if (!toOpened) {
            toOpened = true;
            to = (IsWindowsFolder(f.Folder) ? windowsTree : pfilesTree).open(relative, true);
            // Only these moves change the folder while it is open.
            if (to)
                to->keepListing();
        }
        if (!to) {
            outcomes[at].moved = Moved::Unreachable;
        } else if (!to->moveFileIn(*from, f.Name, f.Name)) {
            outcomes[at].moved = Moved::Failed;
            outcomes[at].error = host::LastError();
        } else {
            outcomes[at].moved = Moved::Placed;
            // The attributes the file had at backup, where the copy records
            // them; a file system that refuses them spoils only this file.
            if (f.Attr != 0 && !to->setAttributes(f.Name, static_cast<std::uint32_t>(f.Attr) &
                                                              ~std::uint32_t(kNoAttributesMark)))
                outcomes[at].attrError = host::LastError();
        }
    }
    std::vector<int> placed;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        TWindowsFile& f = Files[static_cast<std::size_t>(entries[at])];
        switch (outcomes[at].moved) {
        case Moved::NotTried:
            break;
        case Moved::Refused:
            notRestored(f, outcomes[at].why);
            break;
        case Moved::Unreachable:
            notRestored(f, QStringLiteral("its folder cannot be reached inside the target tree"));
            break;
        case Moved::Failed:
            notRestored(f, QStringLiteral("error of writing the file (%1)")
                               .arg(QString::fromLocal8Bit(std::strerror(outcomes[at].error))));
            break;
        case Moved::Placed:
            if (outcomes[at].attrError != 0)
                AddProblem(TProblemKind::AttributesNotRestored,
                           QStringLiteral("Attributes not restored (%1)")
                               .arg(QString::fromLocal8Bit(std::strerror(outcomes[at].attrError))),
                           FolderPath(f.Folder) + f.Name);
            placed.push_back(entries[at]);
            break;
        }
    }
    return placed;
}

QString TBackUp::runUnpacker(const QString& workFolder, QString& program, const QString& caption,
                             const QString& switches, const QString& archive,
                             const QString& listSwitch, const QString& listFile) {
    if (!locateProgram(program, QStringLiteral("Programs|*.exe"), caption)) {
        LogError(QStringLiteral("File %1 not found").arg(program));
        return {};
    }
    // The arguments as RunProgram gives them: the switches split as a
    // Windows command line, then the archive and the list as host paths.
    QStringList arguments = host::SplitCommandLine(switches);
    arguments << host::HostPath(archive).value_or(archive)
              << listSwitch + host::HostPath(listFile).value_or(listFile);
    const QString executable = host::FindProgram(program);
    const host::ProcessResult result = host::RunProcess(
        executable, arguments, programOptions(workFolder, executable, switches, TTask::End));
    // "Stop" ended it: nothing of the staging folder is placed.
    if (stoppedProgram(result, program, QString()))
        return {};
    QStringList lines;
    if (!result.started) {
        lines << QStringLiteral("Error of start the program %1 (%2)")
                     .arg(program)
                     .arg(result.errorCode);
    } else if (result.exitCode != 0) {
        lines << program + QStringLiteral(" returned the error code: ") +
                     QString::number(result.exitCode);
        lines << result.lastLines(10);
    } else {
        return {};
    }
    // The files of this archive are reported one by one; the restore goes on.
    writeLog(lines);
    return QStringLiteral("the archiver failed on the archive %1 (%2)").arg(archive, lines.first());
}

void TBackUp::UnpackArchive(int level, TTask task) {
    const TBackUp& copy = (level == 0 || !BaseJob) ? *this : *BaseJob;
    // The tree's archive once: its files go into place (list W or P), its
    // files in use into the temporary tree (list TW or TP), from which the
    // next start replaces them.
    const bool windows = task == TTask::UnpackWindows || task == TTask::UnpackWindowsTemporary;
    const QString archive = windows ? copy.ArchiveNameWindows : copy.ArchiveNamePFiles;
    const int direct = windows ? 0 : 1;
    const int deferred = direct + 2;
    const bool hasDirect = windows ? HasListW : HasListP;
    const bool hasDeferred = windows ? HasListTW : HasListTP;
    const TTask directTask = windows ? TTask::UnpackWindows : TTask::UnpackPFiles;
    const TTask deferredTask =
        windows ? TTask::UnpackWindowsTemporary : TTask::UnpackPFilesTemporary;
    const QString list = windows ? ListFileW : ListFileP;
    const QString below = windows ? QStringLiteral("WBackup") : QStringLiteral("PFBackup");
    const QString root = hasDirect ? (windows ? WindowsFolder : PFilesFolder) : TempFolder;
    if (archive.isEmpty() || (!hasDirect && !hasDeferred))
        return;
    QString program, switches, listSwitch;
    if (!unpackerOf(copy, program, switches, listSwitch)) {
        LogError(QStringLiteral("The archiver table has no archiver of type \"%1\"")
                     .arg(copy.ArchiveType));
        return;
    }
    if (hasDeferred)
        PrepareTree(TempFolder, windows, below);
    // checkLevel left out the files of a missing archive; one that goes
    // missing since fails the archiver's run, a problem of its files.
    const QString archivePath = AddSlash(Values.CopiesFolder) + archive;
    // The archiver writes by path and follows links: it unpacks into a
    // private folder, from which each listed file is moved into place
    // without following any link of the target tree. The folder lies inside
    // the root when it can, so that moving is renaming.
    QString staging = host::MakeStagingFolder(root);
    if (staging.isEmpty() && !runFolder().isEmpty())
        staging = host::MakeStagingFolder(runFolder());
    if (staging.isEmpty()) {
        const QString why =
            QStringLiteral("no folder for unpacking can be made in %1 or %2").arg(root, TempFolder);
        leaveOutList(direct, why);
        leaveOutList(deferred, why);
        return;
    }
    Progress(hasDirect ? directTask : deferredTask, 0);
    QString failure =
        runUnpacker(RemoveSlash(staging), program,
                    QStringLiteral("Specify the location of archiver ") + copy.ArchiveType,
                    switches, archivePath, listSwitch, list);
    if (!Stopped && hasDirect) {
        placeUnpacked(staging, direct, QString(), archivePath, failure);
        Progress(directTask, 100);
    }
    if (!Stopped && hasDeferred) {
        if (hasDirect)
            Progress(deferredTask, 0);
        const std::vector<int> placed =
            placeUnpacked(staging, deferred, below, archivePath, failure);
        // Requests are written once their new content is complete.
        const QString windowsRoot = TempFolderShort + QStringLiteral("WBackup\\");
        const QString pfilesRoot = TempFolderShort + QStringLiteral("PFBackup\\");
        for (int i : placed) {
            if (Stopped)
                break;
            const TWindowsFile& f = Files[static_cast<std::size_t>(i)];
            AddReplacement(windowsRoot, pfilesRoot, f.Folder, f.Name, f.Name);
        }
        Progress(deferredTask, 100);
    }
    host::RemoveTreeNoFollow(staging);
}
