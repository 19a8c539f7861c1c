// Restoring the files of the Windows distribution from its cabinets, and the
// duplicates of such files from their restored twins.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Files.h"
#include "platform/Text.h"

void TBackUp::CountDistributionFiles() {
    DistWindowsTotal = DistPFilesTotal = 0;
    for (const TWindowsFile& f : Files) {
        if (f.InCab && (f.Kind == 3 || f.Kind == 4) && f.Origin != 0)
            ++(IsWindowsFolder(f.Folder) ? DistWindowsTotal : DistPFilesTotal);
    }
}

void TBackUp::RestoreFromDistribution() {
    if (!UseCab || Stopped || FileCount() == 0)
        return;
    CountDistributionFiles();
    Progress(17, 0);
    ExtractWithCabinet();
    if (Stopped)
        return;
    // Files of disk 0 lie in the distribution folder itself.
    for (int i = 0; i < FileCount() && !Stopped; ++i) {
        TWindowsFile& f = Files[i];
        if (!f.InCab || f.Origin != 0 || (f.Kind != 3 && f.Kind != 4))
            continue;
        const QString folder = FolderPath(f.Folder);
        const QString source = CabFolder + f.Name;
        if (f.Kind == 3) {
            if (CopyOver(source, folder + f.Name))
                host::SetAttributes(folder + f.Name, static_cast<std::uint32_t>(f.Attr));
        } else {
            f.ShortName = TemporaryName(folder, f.Name);
            const QString temporary = folder + f.ShortName;
            if (CopyOver(source, temporary)) {
                host::SetAttributes(temporary, static_cast<std::uint32_t>(f.Attr));
                AddReplacement(WindowsFolderShort, PFilesFolderShort, f.Folder, f.ShortName,
                               f.Name);
            }
        }
    }
}

int TBackUp::distributionPercent() const {
    int total = 0;
    if (UseWindows)
        total += DistWindowsTotal;
    if (UsePFiles)
        total += DistPFilesTotal;
    return total > 0 ? static_cast<int>(static_cast<std::int64_t>(DistDone) * 100 / total) : 0;
}

QString TBackUp::cabinetFileTarget(const QString& nameInCabinet) {
    if (Stopped)
        return {};
    const QString wanted =
        host::LowerCase(nameInCabinet.mid(nameInCabinet.lastIndexOf(QLatin1Char('\\')) + 1));
    for (int i = DistFirst; i <= DistLast && i < FileCount(); ++i) {
        TWindowsFile& f = Files[i];
        if (!f.InCab || (f.Kind != 3 && f.Kind != 4) || host::LowerCase(f.Name) != wanted)
            continue;
        ++DistDone;
        DistCurrent = i;
        const QString folder = FolderPath(f.Folder);
        DistTarget = folder + f.Name;
        Progress(17, distributionPercent());
        distReplacement_ = false;
        if (CanWrite(DistTarget)) {
            host::SetAttributes(DistTarget, host::faArchive);
        } else {
            // The target is in use: the content waits beside it for the next
            // start; the request is written once the content is complete.
            f.ShortName = TemporaryName(folder, f.Name);
            DistTarget = folder + f.ShortName;
            distReplacement_ = true;
        }
        return DistTarget;
    }
    return {};
}

void TBackUp::cabinetFileDone(bool complete) {
    if (DistCurrent < 0 || DistCurrent >= FileCount())
        return;
    TWindowsFile& f = Files[DistCurrent];
    if (!complete) {
        writeLog({QStringLiteral("Error of extracting the file ") + f.Name +
                  QStringLiteral(" from ") + CabFile});
        if (distReplacement_)
            f.ShortName.clear();
        return;
    }
    host::SetAttributes(DistTarget, static_cast<std::uint32_t>(f.Attr));
    if (distReplacement_)
        AddReplacement(WindowsFolderShort, PFilesFolderShort, f.Folder, f.ShortName, f.Name);
}

bool TBackUp::CopyOver(const QString& source, const QString& target) {
    if (Stopped)
        return false;
    if (host::PathExists(target)) {
        host::SetAttributes(target, 0);
        if (!host::DeleteFile(target)) {
            LogError(QStringLiteral("Error of removing the file ") + target);
            return false;
        }
    }
    if (!host::CopyFileOver(source, target)) {
        LogError(QStringLiteral("Error of copying the file ") + source + QStringLiteral(" to ") +
                 target);
        return false;
    }
    return true;
}

void TBackUp::CopyFromTwin(int entry) {
    if (Stopped || entry < 0 || entry >= FileCount())
        return;
    TWindowsFile& f = Files[entry];
    if (f.Twin < 0 || f.Twin >= FileCount())
        return;
    const TWindowsFile& twin = Files[f.Twin];
    // The twin's content is where the distribution step wrote it: under its
    // name, or under its temporary name when its own target was in use.
    const QString source =
        FolderPath(twin.Folder) + (twin.ShortName.isEmpty() ? twin.Name : twin.ShortName);
    const QString folder = FolderPath(f.Folder);
    const QString target = folder + f.Name;
    // The copy takes the attributes recorded for this entry, not its twin's.
    if (CanWrite(target)) {
        if (CopyOver(source, target))
            host::SetAttributes(target, static_cast<std::uint32_t>(f.Attr));
    } else {
        f.ShortName = TemporaryName(folder, f.Name);
        if (CopyOver(source, folder + f.ShortName)) {
            host::SetAttributes(folder + f.ShortName, static_cast<std::uint32_t>(f.Attr));
            AddReplacement(WindowsFolderShort, PFilesFolderShort, f.Folder, f.ShortName, f.Name);
        }
    }
}

void TBackUp::ExtractWithCabinet() {
    DistDone = 0;
    if (SourceNameCount == 0)
        return;
    const int count = FileCount();
    for (int first = 0; first < count && !Stopped;) {
        int last = first;
        while (last + 1 < count && Files[last + 1].Origin == Files[first].Origin)
            ++last;
        DistFirst = first;
        DistLast = last;
        const int disk = Files[first].Origin;
        first = last + 1;
        // Only runs of distribution entries with a source disk use a cabinet.
        bool wanted = false;
        for (int i = DistFirst; i <= DistLast && !wanted; ++i)
            wanted = Files[i].InCab && (Files[i].Kind == 3 || Files[i].Kind == 4);
        if (disk <= 0 || disk > kSourceNames || !wanted)
            continue;
        const QString cabinet = SourceNames[disk - 1];
        CabFile = CabFolder + cabinet;
        bool skip = false;
        while (!host::FileExists(CabFile)) {
            if (!OnLocateFile) {
                LogError(QStringLiteral("File ") + cabinet + QStringLiteral(" not found"));
                break;
            }
            QString path = CabFile;
            const int answer =
                OnLocateFile(path, QStringLiteral("Specify the location of file ") + cabinet,
                             QStringLiteral("CAB-files|*.cab"));
            if (answer == kLocateChosen) {
                CabFolder = AddSlash(path.left(path.lastIndexOf(QLatin1Char('\\')) + 1));
                CabFile = CabFolder + cabinet;
            } else if (answer == kLocateCancelled) {
                LogError(QStringLiteral("File ") + cabinet + QStringLiteral(" not found"));
                break;
            } else if (answer == 5) {
                skip = true;
                break;
            }
        }
        if (Stopped)
            break;
        if (skip || !host::FileExists(CabFile))
            continue;
        extractCabinet(cabinet);
    }
    Progress(17, 100);
}
