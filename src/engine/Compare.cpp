// CRC-32 of the candidate files and the comparison with the files of the
// base copy chain.

#include "engine/Crc.h"
#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Drives.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <zlib.h>

std::uint32_t FileCRC32OfOpenFile(int fd) {
    return FileCRC32OfOpenFile(fd, nullptr);
}

std::uint32_t FileCRC32OfOpenFile(int fd, const std::function<bool(std::int64_t)>& onPiece) {
    static thread_local std::vector<unsigned char> buffer(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    bool advised = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Read-ahead is asked for only where there is more than one buffer
        // to read: most files fit in one, and the advice would be a system
        // call per file for nothing.
        if (!advised && static_cast<std::size_t>(n) == buffer.size()) {
            advised = true;
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        if (onPiece && !onPiece(n))
            break;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t FileCRC32(const QString& fileName) {
    const std::optional<QString> path = host::HostPath(fileName);
    if (!path)
        return 0;
    const host::UniqueFd fd(::open(QFile::encodeName(*path).constData(), O_RDONLY | O_CLOEXEC));
    return fd.valid() ? FileCRC32OfOpenFile(fd.get()) : 0;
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
    // The progress goes by bytes, so that a big file moves it too; "Stop"
    // is looked at after every piece read.
    std::int64_t total = 0;
    for (const TWindowsFile& file : Files) {
        if (file.Kind == TFileKind::Candidate)
            total += std::max<std::int64_t>(file.Size, 0);
    }
    std::int64_t done = 0;
    auto percentDone = [&](std::int64_t bytes, int index) {
        if (total <= 0)
            return static_cast<int>(static_cast<std::int64_t>(index) * 100 / count);
        return static_cast<int>(std::min(bytes, total) * 100 / total);
    };
    // The folder is looked up and opened once per run of files of the same
    // folder; its files are opened from it by the names the listing gave.
    int lastFolder = -1;
    QString folderPath;
    host::UniqueFd folderFd;
    for (int i = 0; i < count && !Stopped; ++i) {
        TWindowsFile& file = Files[i];
        if (file.Kind == TFileKind::Candidate) {
            if (file.Folder != lastFolder) {
                lastFolder = file.Folder;
                folderPath = FolderPath(file.Folder);
                const std::optional<QString> host = host::HostPath(folderPath);
                folderFd.reset(host ? ::open(QFile::encodeName(*host).constData(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : -1);
            }
            const host::UniqueFd fd(folderFd.valid()
                                        ? ::openat(folderFd.get(),
                                                   QFile::encodeName(file.Name).constData(),
                                                   O_RDONLY | O_CLOEXEC)
                                        : -1);
            // A name that is no longer there as listed is looked up as any
            // DOS path is.
            std::int64_t read = 0;
            const auto onPiece = [&](std::int64_t bytes) {
                read += bytes;
                Progress(TTask::ComputeCRC, percentDone(done + read, i));
                return !Stopped;
            };
            if (fd.valid())
                file.CRC = FileCRC32OfOpenFile(fd.get(), onPiece);
            else
                file.CRC = FileCRC32(folderPath + file.Name);
            if (Stopped)
                break;
            // A file that changed its size since it was listed does not
            // carry the count past the files still to come.
            done += std::max<std::int64_t>(file.Size, 0);
        }
        Progress(TTask::ComputeCRC, percentDone(done, i));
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

namespace {

// The hash of a file's folder and lower-case name (as host::LowerCase gives
// it). Only a name with a character beyond ASCII is lowered into a string.
std::uint64_t nameHash(int folder, const QString& name) {
    auto hashUnits = [folder](const QChar* units, qsizetype size, bool lower) {
        std::uint64_t h = 0xcbf29ce484222325ULL ^ static_cast<std::uint32_t>(folder);
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = lower ? host::AsciiLower(units[i].unicode()) : units[i].unicode();
            h = (h ^ c) * 0x100000001b3ULL;
        }
        return h ^ (h >> 29);
    };
    if (!host::IsAscii(name)) {
        const QString lower = host::LowerCase(name);
        return hashUnits(lower.constData(), lower.size(), false);
    }
    return hashUnits(name.constData(), name.size(), true);
}

// The files of a table by folder and name without regard to case: for each
// folder and name, its entries in table order.
class NameIndex {
public:
    explicit NameIndex(const std::vector<TWindowsFile>& files)
        : files_(files), next_(files.size(), -1) {
        std::size_t capacity = 16;
        while (capacity < 2 * files.size())
            capacity *= 2;
        slots_.assign(capacity, Slot{});
        for (std::size_t j = 0; j < files.size(); ++j) {
            const TWindowsFile& f = files[j];
            Slot& slot = probe(f.Folder, f.Name, nameHash(f.Folder, f.Name));
            if (slot.first < 0) {
                slot.first = slot.last = static_cast<int>(j);
            } else {
                next_[static_cast<std::size_t>(slot.last)] = static_cast<int>(j);
                slot.last = static_cast<int>(j);
            }
        }
    }

    // The first entry with this folder and name, -1 when there is none.
    int first(int folder, const QString& name) const {
        return const_cast<NameIndex*>(this)->probe(folder, name, nameHash(folder, name)).first;
    }
    // The entry after `j` with the same folder and name, -1 after the last.
    int next(int j) const { return next_[static_cast<std::size_t>(j)]; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        int first = -1;
        int last = -1;
    };

    // The slot of this folder and name: its own, or the free one it would take.
    Slot& probe(int folder, const QString& name, std::uint64_t hash) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.first < 0) {
                slot.hash = hash;
                return slot;
            }
            const TWindowsFile& f = files_[static_cast<std::size_t>(slot.first)];
            if (slot.hash == hash && f.Folder == folder && host::SameText(f.Name, name))
                return slot;
        }
    }

    const std::vector<TWindowsFile>& files_;
    std::vector<int> next_;
    std::vector<Slot> slots_;
};

} // namespace

void TBackUp::CompareWithBase() {
    if (Stopped || BaseIni.isEmpty() || FileCount() == 0 || !BaseJob || BaseJob->FileCount() == 0)
        return;
    // The base chain's files by folder and name without regard to case, in
    // table order.
    const NameIndex byName(BaseJob->Files);
    const int count = FileCount();
    for (int i = 0; i < count; ++i) {
        if (Stopped)
            return;
        Progress(TTask::CompareBaseCopy,
                 static_cast<int>(static_cast<std::int64_t>(i) * 100 / count));
        TWindowsFile& file = Files[i];
        if (file.Kind != TFileKind::Candidate || file.InCab)
            continue;
        const int first = byName.first(file.Folder, file.Name);
        if (first < 0)
            continue;
        // Only the nearest copy of the chain that holds the file can say it
        // is unchanged: an older copy's entry that still matches (without a
        // CRC to tell) would bring back content the nearer copy replaced.
        const std::vector<int>& depths = BaseJob->chainDepth_;
        const int nearest = depths.empty() ? 0 : depths[static_cast<std::size_t>(first)];
        for (int j = first; j >= 0; j = byName.next(j)) {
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
