// Restoring the files of the Windows distribution from its cabinets, and the
// duplicates of such files from their restored twins.

#include "engine/restore/Distribution.h"

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <cstring>
#include <type_traits>

namespace {

// The size the copy records of a distribution file, as a count of bytes.
std::int64_t distributionSize(const TWindowsFile& f) {
    using Unsigned = std::make_unsigned_t<decltype(f.Size)>;
    return static_cast<std::int64_t>(static_cast<Unsigned>(f.Size));
}

} // namespace

QString DefaultCabFolder(const QString& recordedFolder, const QString& settingsFolder) {
    return settingsFolder.isEmpty() ? recordedFolder : settingsFolder;
}

void TBackUp::CountDistributionFiles() {
    DistWindowsTotal = DistPFilesTotal = 0;
    for (const TWindowsFile& f : Files) {
        if (f.InCab && (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::Deferred) &&
            f.Origin != 0)
            ++(IsWindowsFolder(f.Folder) ? DistWindowsTotal : DistPFilesTotal);
    }
}

void TBackUp::RestoreFromDistribution() {
    if (!UseCab || Stopped || FileCount() == 0)
        return;
    CountDistributionFiles();
    Progress(TTask::RestoreDistribution, 0);
    ExtractWithCabinet();
    if (Stopped)
        return;
    // Files of disk 0 lie in the distribution folder itself.
    for (int i = 0; i < FileCount() && !Stopped; ++i) {
        TWindowsFile& f = Files[i];
        if (!f.InCab || f.Origin != 0 ||
            (f.Kind != TFileKind::InPlace && f.Kind != TFileKind::Deferred))
            continue;
        host::TreeFolder dir;
        if (!openEntryFolder(f.Folder, dir, true)) {
            notRestored(f, QStringLiteral("its folder cannot be reached inside the target tree"));
            continue;
        }
        const QString source = CabFolder + f.Name;
        // Only the content the copy recorded is written into the system; the
        // decision looked, and the file is looked at once more before it is
        // copied.
        if (const QString fault = distributionFolderFault(f); !fault.isEmpty()) {
            notRestored(f, fault);
            continue;
        }
        // A target in use, as the decision found it, gets its content
        // beside it, for the next start.
        const bool held = f.Kind == TFileKind::Deferred;
        const QString name = held ? TemporaryName(FolderPath(f.Folder), f.Name) : f.Name;
        if (!dir.copyFileIn(source, name)) {
            notRestored(f, QStringLiteral("error of copying it from ") + source);
            continue;
        }
        dir.setAttributes(name, static_cast<std::uint32_t>(f.Attr));
        if (held) {
            f.ShortName = name;
            AddReplacement(WindowsFolderShort, PFilesFolderShort, f.Folder, f.ShortName, f.Name);
        }
    }
}

QString TBackUp::distributionFolderFault(const TWindowsFile& f) const {
    const QString source = CabFolder + f.Name;
    const std::int64_t size = host::GetFileSize(source);
    if (size == distributionSize(f))
        return {};
    if (size < 0)
        return QStringLiteral("it cannot be found in the distribution folder %1").arg(CabFolder);
    return QStringLiteral("%1 holds %2 bytes, the copy recorded %3")
        .arg(source)
        .arg(size)
        .arg(distributionSize(f));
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
    if (Stopped || distStage_.isEmpty())
        return {};
    const QString wanted =
        host::LowerCase(nameInCabinet.mid(nameInCabinet.lastIndexOf(QLatin1Char('\\')) + 1));
    for (int i = DistFirst; i <= DistLast && i < FileCount(); ++i) {
        TWindowsFile& f = Files[i];
        if (!f.InCab || (f.Kind != TFileKind::InPlace && f.Kind != TFileKind::Deferred) ||
            host::LowerCase(f.Name) != wanted)
            continue;
        ++DistDone;
        DistCurrent = i;
        distGiven_[static_cast<std::size_t>(i)] = 1;
        Progress(TTask::RestoreDistribution, distributionPercent());
        // The reader writes into the private staging folder; the file is
        // moved into place once complete, without following links.
        DistTarget = distStage_ + QString::number(i);
        return DistTarget;
    }
    return {};
}

void TBackUp::cabinetFileDone(bool complete) {
    if (DistCurrent < 0 || DistCurrent >= FileCount())
        return;
    TWindowsFile& f = Files[DistCurrent];
    const QString staged = QString::number(DistCurrent);
    host::TreeFolder stage;
    stage.open(distStage_, QString(), false);
    if (!complete) {
        writeLog({QStringLiteral("Error of extracting the file ") + f.Name +
                  QStringLiteral(" from ") + CabFile});
        notRestored(f, QStringLiteral("error of extracting it from ") + CabFile);
        stage.deleteFile(staged);
        return;
    }
    // Only the content the copy recorded is written into the system.
    std::int64_t size = -1;
    std::uint32_t date = 0;
    if (stage.entryInfo(staged, size, date) != 1 || size != distributionSize(f)) {
        notRestored(f, QStringLiteral("the cabinet %1 gives %2 bytes of the file, the copy "
                                      "recorded %3")
                           .arg(CabFile)
                           .arg(size)
                           .arg(distributionSize(f)));
        stage.deleteFile(staged);
        return;
    }
    host::TreeFolder dir;
    if (!openEntryFolder(f.Folder, dir, true)) {
        notRestored(f, QStringLiteral("its folder cannot be reached inside the target tree"));
        stage.deleteFile(staged);
        return;
    }
    // A target in use, as the decision found it, gets its content beside
    // it, for the next start.
    distReplacement_ = f.Kind == TFileKind::Deferred;
    const QString name = distReplacement_ ? TemporaryName(FolderPath(f.Folder), f.Name) : f.Name;
    if (!dir.moveFileIn(stage, staged, name)) {
        notRestored(f, QStringLiteral("error of writing the file (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(host::LastError()))));
        stage.deleteFile(staged);
        return;
    }
    dir.setAttributes(name, static_cast<std::uint32_t>(f.Attr));
    if (distReplacement_) {
        f.ShortName = name;
        AddReplacement(WindowsFolderShort, PFilesFolderShort, f.Folder, f.ShortName, f.Name);
    }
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
    host::TreeFolder from;
    const QString sourceName = twin.ShortName.isEmpty() ? twin.Name : twin.ShortName;
    if (twin.Kind == TFileKind::NotRestored || !openEntryFolder(twin.Folder, from, false) ||
        from.entryType(sourceName) != 1) {
        notRestored(f, QStringLiteral("the file it shares its content with was not restored"));
        return;
    }
    host::TreeFolder dir;
    if (!openEntryFolder(f.Folder, dir, true)) {
        notRestored(f, QStringLiteral("its folder cannot be reached inside the target tree"));
        return;
    }
    // The copy takes the attributes recorded for this entry, not its twin's;
    // it goes beside its target when the decision found that in use.
    const bool held = f.BesideTarget;
    const QString name = held ? TemporaryName(FolderPath(f.Folder), f.Name) : f.Name;
    if (!dir.copyFileIn(from, sourceName, name)) {
        notRestored(f, QStringLiteral("error of copying it from ") + FolderPath(twin.Folder) +
                           sourceName);
        return;
    }
    dir.setAttributes(name, static_cast<std::uint32_t>(f.Attr));
    if (held) {
        f.ShortName = name;
        AddReplacement(WindowsFolderShort, PFilesFolderShort, f.Folder, f.ShortName, f.Name);
    }
}

void TBackUp::ExtractWithCabinet() {
    DistDone = 0;
    if (SourceNameCount == 0)
        return;
    distGiven_.assign(Files.size(), 0);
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
            wanted = Files[i].InCab &&
                     (Files[i].Kind == TFileKind::InPlace || Files[i].Kind == TFileKind::Deferred);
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
            const TLocateAnswer answer =
                OnLocateFile(path, QStringLiteral("Specify the location of file ") + cabinet,
                             QStringLiteral("CAB-files|*.cab"));
            if (answer == TLocateAnswer::Chosen) {
                CabFolder = AddSlash(path.left(path.lastIndexOf(QLatin1Char('\\')) + 1));
                CabFile = CabFolder + cabinet;
            } else if (answer == TLocateAnswer::Cancelled) {
                LogError(QStringLiteral("File ") + cabinet + QStringLiteral(" not found"));
                break;
            } else {
                skip = true;
                break;
            }
        }
        if (Stopped)
            break;
        if (skip || !host::FileExists(CabFile)) {
            for (int i = DistFirst; i <= DistLast; ++i) {
                TWindowsFile& f = Files[i];
                if (f.InCab && (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::Deferred))
                    notRestored(f, QStringLiteral("its cabinet %1 was not found").arg(cabinet));
            }
            continue;
        }
        // The cabinet's files are written into a private folder of the
        // run's own folder, else of the temporary folder, else of the Windows folder; without one,
        // the files of this cabinet are reported and the restore goes on.
        if (distStage_.isEmpty() && !runFolder().isEmpty())
            distStage_ = host::MakeStagingFolder(runFolder());
        if (distStage_.isEmpty())
            distStage_ = host::MakeStagingFolder(TempFolder);
        if (distStage_.isEmpty() && UseWindows)
            distStage_ = host::MakeStagingFolder(WindowsFolder);
        if (distStage_.isEmpty()) {
            for (int i = DistFirst; i <= DistLast; ++i) {
                TWindowsFile& f = Files[i];
                if (f.InCab && (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::Deferred))
                    notRestored(f, QStringLiteral("no folder for unpacking can be made in %1")
                                       .arg(TempFolder));
            }
            continue;
        }
        extractCabinet(cabinet);
        for (int i = DistFirst; i <= DistLast && !Stopped; ++i) {
            TWindowsFile& f = Files[i];
            if (f.InCab && (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::Deferred) &&
                !distGiven_[static_cast<std::size_t>(i)])
                notRestored(f, QStringLiteral("its cabinet %1 does not hold it").arg(cabinet));
        }
    }
    if (!distStage_.isEmpty())
        host::RemoveTreeNoFollow(distStage_);
    distStage_.clear();
    Progress(TTask::RestoreDistribution, 100);
}
