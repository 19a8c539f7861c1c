// CRC-32 of the candidate files and the comparison with the files of the
// base copy chain.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Drives.h"
#include "platform/Text.h"

#include <QFile>
#include <QHash>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

std::uint32_t FileCRC32(const QString& fileName) {
    const std::optional<QString> path = host::HostPath(fileName);
    if (!path)
        return 0;
    const int fd = ::open(QFile::encodeName(*path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::uint32_t crc = FileCRC32OfOpenFile(fd);
    ::close(fd);
    return crc;
}

std::uint32_t FileCRC32OfOpenFile(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    static thread_local std::vector<unsigned char> buffer(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
    }
    return static_cast<std::uint32_t>(crc);
}

void TBackUp::InitFolderMarks() {
    FolderMarks.assign(Folders.size(), TBWindowsFolder{});
    for (int i = 0; i < FolderCount(); ++i) {
        TBWindowsFolder& mark = FolderMarks[i];
        mark.Folder = i;
        mark.Position = i;
        mark.Whole = mark.Covered = Folders[i].Included != TIncluded::Excluded;
        mark.BaseFolder = 0;
    }
}

void TBackUp::ComputeCRCs() {
    if (!UseCRC32 || Stopped)
        return;
    Progress(TTask::ComputeCRC, 0);
    const int count = FileCount();
    // The folder's path is built once per run of files of the same folder.
    int lastFolder = -1;
    QString folderPath;
    for (int i = 0; i < count; ++i) {
        if (Stopped)
            return;
        TWindowsFile& file = Files[i];
        if (file.Kind == TFileKind::Candidate) {
            if (file.Folder != lastFolder) {
                lastFolder = file.Folder;
                folderPath = FolderPath(file.Folder);
            }
            file.CRC = FileCRC32(folderPath + file.Name);
        }
        Progress(TTask::ComputeCRC, static_cast<int>(static_cast<std::int64_t>(i) * 100 / count));
    }
}

void TBackUp::MapFolders() {
    if (FolderMarks.empty()) {
        Stopped = true;
        return;
    }
    // The first folder of the base copy with the same tree and name decides.
    QHash<QString, int> baseFolders;
    baseFolders.reserve(BaseJob->FolderCount());
    for (int j = 0; j < BaseJob->FolderCount(); ++j) {
        const QString key =
            (BaseJob->IsWindowsFolder(j) ? QStringLiteral("W") : QStringLiteral("P")) +
            host::LowerCase(BaseJob->Folders[j].Name);
        if (!baseFolders.contains(key))
            baseFolders.insert(key, j);
    }
    for (int i = 0; i < FolderCount() && i < static_cast<int>(FolderMarks.size()); ++i) {
        const QString key = (IsWindowsFolder(i) ? QStringLiteral("W") : QStringLiteral("P")) +
                            host::LowerCase(Folders[i].Name);
        const auto it = baseFolders.constFind(key);
        FolderMarks[i].BaseFolder = it == baseFolders.cend() ? -1 : it.value();
    }
}

void TBackUp::CompareWithBase() {
    if (Stopped || BaseIni.isEmpty() || FileCount() == 0 || !BaseJob || BaseJob->FileCount() == 0)
        return;
    // The base chain's files by folder and lower-case name, in table order.
    QHash<QString, std::vector<int>> byName;
    byName.reserve(BaseJob->FileCount());
    for (int j = 0; j < BaseJob->FileCount(); ++j) {
        TWindowsFile& base = BaseJob->Files[j];
        base.Name = host::LowerCase(base.Name);
        byName[QString::number(base.Folder) + QLatin1Char('\\') + base.Name].push_back(j);
    }
    const int count = FileCount();
    for (int i = 0; i < count; ++i) {
        if (Stopped)
            return;
        Progress(TTask::CompareBaseCopy,
                 static_cast<int>(static_cast<std::int64_t>(i) * 100 / count));
        TWindowsFile& file = Files[i];
        if (file.Kind != TFileKind::Candidate || file.InCab)
            continue;
        const auto it = byName.constFind(QString::number(file.Folder) + QLatin1Char('\\') +
                                         host::LowerCase(file.Name));
        if (it == byName.cend())
            continue;
        // Only the nearest copy of the chain that holds the file can say it
        // is unchanged: an older copy's entry that still matches (without a
        // CRC to tell) would bring back content the nearer copy replaced.
        const std::vector<int>& depths = BaseJob->chainDepth_;
        const int nearest =
            depths.empty() ? 0 : depths[static_cast<std::size_t>(it.value().front())];
        for (int j : it.value()) {
            if (!depths.empty() && depths[static_cast<std::size_t>(j)] != nearest)
                break;
            const TWindowsFile& base = BaseJob->Files[j];
            if (base.Size == file.Size && base.Time == file.Time &&
                (base.CRC == file.CRC || base.CRC == 0 || file.CRC == 0)) {
                file.Origin = static_cast<std::int16_t>(base.Origin + 1);
                break;
            }
        }
    }
}
