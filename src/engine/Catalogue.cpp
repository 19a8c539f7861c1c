// The distribution catalogue: the installed system's layout files list every
// file of the Windows distribution with its source disk and size. Files that
// match by name and size are left out of the archives.

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "formats/IniBath.h"
#include "formats/IniText.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <QHash>

namespace {

const QString kChicago = QStringLiteral("$CHICAGO$");

QString folderOf(const QString& path) {
    const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

// The first file matching a DOS pattern, empty when there is none.
QString firstMatch(const QString& pattern) {
    std::vector<host::FindEntry> entries;
    if (!host::ListFolder(pattern, entries))
        return {};
    for (const host::FindEntry& e : entries) {
        if (!e.isFolder())
            return folderOf(pattern) + e.Name;
    }
    return {};
}

} // namespace

QString TBackUp::systemWindowsFolder() const {
    return AddSlash(WindowsFolder.isEmpty() ? Values.WinDir : WindowsFolder);
}

void TBackUp::ReadCatalogue() {
    if (Stopped)
        return;
    WindowsSignature.clear();
    const QString windows = systemWindowsFolder();

    if (!UseCab) {
        const QString layout = windows + QStringLiteral("inf\\Layout.inf");
        if (!host::FileExists(layout))
            return;
        TIniBath ini(layout);
        while (!Stopped && ini.NextKeyLine()) {
            if (ini.Section == QLatin1String("version") && ini.Key == QLatin1String("signature")) {
                WindowsSignature = ini.Values[1];
                break;
            }
        }
        if (const QString fault = ini.ReadFault(); !fault.isEmpty())
            AddProblem(TProblemKind::DamagedLayout, QStringLiteral("Layout file refused, ") + fault,
                       layout);
        return;
    }

    SourceFiles.clear();
    Progress(TTask::ReadDistribution, 0);
    QString pattern = windows + QStringLiteral("inf\\Layou*.inf");
    while (firstMatch(pattern).isEmpty()) {
        if (!OnLocateFile) {
            LogError(QStringLiteral("File layout.inf not found"));
            return;
        }
        QString path = windows + QStringLiteral("inf\\Layout.inf");
        const TLocateAnswer answer =
            OnLocateFile(path, QStringLiteral("Specify the location of file Layout.inf"),
                         QStringLiteral("inf-files|*.inf"));
        if (answer != TLocateAnswer::Chosen) {
            LogError(QStringLiteral("File layout.inf not found"));
            return;
        }
        if (host::FileExists(path))
            pattern = folderOf(path) + QStringLiteral("Layou*.inf");
    }

    std::vector<host::FindEntry> entries;
    host::ListFolder(pattern, entries);
    const QString folder = folderOf(pattern);
    for (const host::FindEntry& entry : entries) {
        if (Stopped)
            return;
        if (entry.isFolder())
            continue;
        readLayoutFile(folder + entry.Name);
        if (WindowsSignature != kChicago)
            UseCab = false;
    }
}

void TBackUp::readLayoutFile(const QString& fileName) {
    TIniBath ini(fileName);
    if (ini.OpenStatus != TIniBath::osOpen)
        return;
    while (!Stopped && ini.NextKeyLine()) {
        const QString& section = ini.Section;
        if (section == QLatin1String("version")) {
            if (ini.Key == QLatin1String("signature"))
                WindowsSignature = ini.Values[1];
        } else if (section == QLatin1String("SourceDisksFiles") ||
                   section == QLatin1String("SourceDisksFiles.x86")) {
            // A file on a disk that has no place is not taken from the
            // distribution: it goes into the archive.
            const std::int64_t disk = StrToNumber(ini.Values[1]);
            if (disk < 0 || disk > kSourceNames)
                continue;
            TSourceFile file;
            file.Name = host::LowerCase(ini.Key);
            file.Disk = static_cast<std::int16_t>(disk);
            file.Size = StrToNumber(ini.Values[3]);
            SourceFiles.push_back(std::move(file));
        } else if (section == QLatin1String("SourceDisksNames")) {
            const std::int64_t n = StrToNumber(ini.Key);
            if (n < 1)
                continue;
            SetupDisk = ini.Values[1];
            if (n > kSourceNames)
                continue; // only disks 1 to 256 have a place
            SourceNames[n - 1] = host::LowerCase(ini.Values[2]);
            SourceNameCount = std::max(SourceNameCount, static_cast<int>(n));
        }
    }
    // A layout file read in part still names its files rightly: they are
    // taken, and the files it could not name go into the archive.
    if (const QString fault = ini.ReadFault(); !fault.isEmpty())
        AddProblem(TProblemKind::DamagedLayout, QStringLiteral("Layout file refused, ") + fault,
                   fileName);
}

void TBackUp::CompareWithDistribution() {
    if (!UseCab || Stopped || FileCount() == 0 || SourceFileCount() == 0)
        return;
    Progress(TTask::CompareDistribution, 0);
    // Catalogue entries by name, in table order: the first one with the same
    // size decides.
    QHash<QString, std::vector<int>> byName;
    byName.reserve(SourceFileCount());
    for (int i = 0; i < SourceFileCount(); ++i)
        byName[SourceFiles[i].Name].push_back(i);
    const int count = FileCount();
    for (int i = 0; i < count; ++i) {
        if (Stopped)
            return;
        Progress(TTask::CompareDistribution,
                 static_cast<int>(static_cast<std::int64_t>(i) * 100 / count));
        TWindowsFile& file = Files[i];
        if (file.Kind != TFileKind::Candidate)
            continue;
        file.InCab = false;
        file.Origin = 0;
        const QString name = host::LowerCase(file.Name);
        if (name == QLatin1String("desktop.ini"))
            continue;
        const auto it = byName.constFind(name);
        if (it == byName.cend())
            continue;
        for (int index : it.value()) {
            if (SourceFiles[index].Size == file.Size) {
                file.InCab = true;
                file.Origin = SourceFiles[index].Disk;
                break;
            }
        }
    }
}
