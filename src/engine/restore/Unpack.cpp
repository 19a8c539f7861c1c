// Unpacking the archives of the copy and of the older copies of its chain.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "formats/IniBath.h"
#include "platform/ArchiverList.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QSet>

namespace {

// The "BaseIni" of a descriptor, read without loading the whole copy.
QString baseIniOf(const QString& descriptor) {
    TIniBath ini(descriptor);
    while (ini.NextKeyLine()) {
        if (ini.Section == QLatin1String("Base") && ini.Key == QLatin1String("BaseIni"))
            return ini.Values[1];
    }
    return {};
}

} // namespace

// The descriptor name of the copy `level` steps back along the chain: the
// job's BaseIni is level 1, and each further level follows the BaseIni of the
// copy before it, so levels from which no file comes are stepped over right.
QString TBackUp::levelCopyName(int level) {
    if (chainNames_.isEmpty() && !BaseIni.isEmpty())
        chainNames_ << BaseIni;
    QSet<QString> seen;
    for (const QString& n : std::as_const(chainNames_))
        seen.insert(host::LowerCase(n));
    while (chainNames_.size() < level && !chainNames_.isEmpty()) {
        const QString next = baseIniOf(completeName(chainNames_.last(), false));
        if (next.isEmpty() || seen.contains(host::LowerCase(next)))
            return {};
        seen.insert(host::LowerCase(next));
        chainNames_ << next;
    }
    return level >= 1 && level <= chainNames_.size() ? chainNames_[level - 1] : QString();
}

void TBackUp::UnpackArchives() {
    if (Stopped || FileCount() == 0)
        return;
    ListFileW = ListFileName(QStringLiteral("W"));
    host::CreateEmptyFile(ListFileW);
    ListFileTW = ListFileName(QStringLiteral("TW"));
    host::CreateEmptyFile(ListFileTW);
    ListFileP = ListFileName(QStringLiteral("P"));
    host::CreateEmptyFile(ListFileP);
    ListFileTP = ListFileName(QStringLiteral("TP"));
    host::CreateEmptyFile(ListFileTP);
    chainNames_.clear();

    std::vector<int> levels;
    for (const TWindowsFile& f : Files) {
        if (!distributionEntry(f) && (levels.empty() || levels.back() != f.Origin))
            levels.push_back(f.Origin);
    }
    for (int level : levels) {
        if (!BuildUnpackLists(level))
            continue;
        if (Stopped)
            break;
        if (UseWindows && HasListW) {
            UnpackArchive(level, 13);
            if (Stopped)
                break;
        }
        if (UsePFiles && HasListP) {
            UnpackArchive(level, 14);
            if (Stopped)
                break;
        }
        if (UseWindows && HasListTW) {
            PrepareTree(TempFolder + QStringLiteral("WBackup\\"), true);
            UnpackArchive(level, 15);
            if (Stopped)
                break;
            // The requests are written once their new content is complete.
            flushReplacements(pendingTW_);
        }
        if (UsePFiles && HasListTP) {
            PrepareTree(TempFolder + QStringLiteral("PFBackup\\"), false);
            UnpackArchive(level, 16);
            if (Stopped)
                break;
            flushReplacements(pendingTP_);
        }
    }
    pendingTW_.clear();
    pendingTP_.clear();
    for (const QString& list : {ListFileW, ListFileTW, ListFileP, ListFileTP})
        host::DeleteFile(list);
}

bool TBackUp::BuildUnpackLists(int level) {
    HasListW = HasListP = HasListTW = HasListTP = false;
    pendingTW_.clear();
    pendingTP_.clear();
    if (level == 0) {
        BaseJob.reset();
    } else {
        if (!BaseJob)
            BaseJob = std::make_unique<TBackUp>();
        const QString name = levelCopyName(level);
        if (name.isEmpty())
            return false;
        BaseJob->ReadDescriptor(name);
    }

    QStringList w, p, tw, tp;
    for (const TWindowsFile& f : Files) {
        if (Stopped)
            break;
        if (distributionEntry(f) || f.Origin != level || (f.Kind != 3 && f.Kind != 4))
            continue;
        const QString& folder = Folders[f.Folder].Name;
        const QString line = folder.isEmpty() ? f.Name : folder + QLatin1Char('\\') + f.Name;
        const bool windows = IsWindowsFolder(f.Folder);
        if (f.Kind == 3) {
            (windows ? w : p) << line;
            // A read-only target is replaced like any other.
            const QString target = FolderPath(f.Folder) + f.Name;
            const std::int64_t attr = host::GetAttributes(target);
            if (attr >= 0 && (attr & host::faReadOnly))
                host::SetAttributes(target, static_cast<std::uint32_t>(attr) &
                                                ~std::uint32_t(host::faReadOnly));
        } else {
            (windows ? tw : tp) << line;
            PendingReplacement r;
            r.windowsRoot = TempFolderShort + QStringLiteral("WBackup\\");
            r.pfilesRoot = TempFolderShort + QStringLiteral("PFBackup\\");
            r.folder = f.Folder;
            r.newName = f.Name;
            r.targetName = f.Name;
            r.source = TempFolder +
                       (windows ? QStringLiteral("WBackup\\") : QStringLiteral("PFBackup\\")) +
                       (folder.isEmpty() ? f.Name : folder + QLatin1Char('\\') + f.Name);
            (windows ? pendingTW_ : pendingTP_).push_back(std::move(r));
        }
    }
    host::WriteArchiverList(ListFileW, w);
    host::WriteArchiverList(ListFileP, p);
    host::WriteArchiverList(ListFileTW, tw);
    host::WriteArchiverList(ListFileTP, tp);
    HasListW = host::GetFileSize(ListFileW) > 0;
    HasListP = host::GetFileSize(ListFileP) > 0;
    HasListTW = host::GetFileSize(ListFileTW) > 0;
    HasListTP = host::GetFileSize(ListFileTP) > 0;
    return true;
}

void TBackUp::flushReplacements(std::vector<PendingReplacement>& pending) {
    for (const PendingReplacement& r : pending) {
        if (Stopped)
            break;
        if (!host::FileExists(r.source)) {
            writeLog({QStringLiteral("The archive did not give the file ") + r.source});
            continue;
        }
        AddReplacement(r.windowsRoot, r.pfilesRoot, r.folder, r.newName, r.targetName);
    }
    pending.clear();
}

void TBackUp::UnpackArchive(int level, int task) {
    const TBackUp& copy = (level == 0 || !BaseJob) ? *this : *BaseJob;
    const bool windows = task == 13 || task == 15;
    const QString archive = windows ? copy.ArchiveNameWindows : copy.ArchiveNamePFiles;
    QString list;
    QString folder;
    switch (task) {
    case 13:
        list = ListFileW;
        folder = WindowsFolder;
        break;
    case 14:
        list = ListFileP;
        folder = PFilesFolder;
        break;
    case 15:
        list = ListFileTW;
        folder = TempFolder + QStringLiteral("WBackup\\");
        break;
    default:
        list = ListFileTP;
        folder = TempFolder + QStringLiteral("PFBackup\\");
        break;
    }
    Progress(task, 0);
    RunProgram(RemoveSlash(folder), ArchivePath, QStringLiteral("Programs|*.exe"),
               QStringLiteral("Specify the location of archiver ") + ArchiveType, ArchiveUnPack,
               AddSlash(vdl::Values().CopiesFolder) + archive, copy.ArchiveSymbol, list);
    Progress(task, 100);
}
