/*
 * Uninstalling works in two stages. PlanUninstall deletes nothing: it reads the manifest and
 * settings in the installation's folder and stops at the first failed check with the reason in
 * Problem. RemoveInstallation then works from that plan: files and links, then the manifest, then
 * the folders that are empty. Profiles and the scheduled task have functions of their own, and
 * profiles the manifest does not list must be deleted before RemoveInstallation, or they keep the
 * installation's folder from being empty.
 */
#include "setup/UninstallSteps.h"

#include "engine/FileUtils.h"
#include "formats/IniBath.h"
#include "platform/Drives.h"
#include "settings/Schedule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace setup {

namespace {

// Folders are compared as text, so links and ".." are resolved first. canonicalFilePath() is empty
// for a path that does not exist, and then the cleaned path has to do.
QString canonicalFolder(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(folder) : real;
}

// Hidden files count too, since a single one left behind would make the rmdir of "Profiles" fail.
QStringList profileFiles(const QString& folder) {
    const QDir profiles(folder + QStringLiteral("/Profiles"));
    QStringList files;
    const QStringList names =
        profiles.entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Hidden | QDir::System,
                           QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        files << profiles.filePath(name);
    return files;
}

// True when the package manager's list of the package vardel names the
// program in `folder`: such an installation has no manifest of ours.
bool installedAsPackage(const QString& folder, const TSetupPaths& paths) {
    if (paths.PackageFiles.isEmpty())
        return false;
    QFile list(paths.PackageFiles + QStringLiteral("/vardel.list"));
    if (!list.open(QIODevice::ReadOnly))
        return false;
    // The list is compared as raw bytes, so the path is put in the file system's encoding. Whole
    // lines must match: "/usr/bin/vdl-x" does not count as "/usr/bin/vdl".
    const QByteArray program = QFile::encodeName(folder + QStringLiteral("/vdl"));
    // The list is a few kilobytes; a line per installed path.
    for (const QByteArray& line : list.read(1 << 20).split('\n')) {
        if (line == program)
            return true;
    }
    return false;
}

} // namespace

QString ReadCopiesFolderFromSettings(const QString& settingsFile) {
    TIniBath ini(host::DosPath(settingsFile));
    if (ini.OpenStatus != TIniBath::osOpen)
        return {};
    bool inSection = false;
    for (;;) {
        ini.Quoted = true;
        // ParseLine answers false for lines that are not entries; a count that has grown past this
        // one tells a section header from the rest.
        const int sections = ini.SectionCount;
        if (!ini.ReadLine())
            break;
        if (ini.ParseLine()) {
            // The folder is the entry's key; its value is not looked at.
            if (inSection)
                return ini.Key;
        } else if (ini.SectionCount != sections) {
            // The next header ends the search, so a "FoldersCopy" section without entries gives an
            // empty answer.
            if (inSection)
                break;
            inSection =
                ini.Section.compare(QStringLiteral("FoldersCopy"), Qt::CaseInsensitive) == 0;
        }
    }
    return {};
}

TUninstallPlan PlanUninstall(const QString& programFolder, const TSetupPaths& paths) {
    TUninstallPlan plan;
    plan.Folder = canonicalFolder(programFolder);
    QString why;
    if (!plan.Manifest.Load(plan.Folder, &why)) {
        // Asked only after the manifest failed to load, so a folder with a readable manifest is
        // handled by that manifest even if the package list names it.
        if (installedAsPackage(plan.Folder, paths)) {
            plan.Problem =
                QStringLiteral("Vardel in %1 was installed by the package manager, which also "
                               "removes it: run \"sudo apt remove vardel\". Your settings, "
                               "profiles and copies stay where they are.")
                    .arg(plan.Folder);
            return plan;
        }
        plan.Problem = QStringLiteral("No installation of Vardel is recorded in %1, so nothing "
                                      "is removed.\n\r%2")
                           .arg(plan.Folder, why);
        return plan;
    }
    // The manifest must name the very folder it lies in, so one copied along to another folder
    // cannot direct the removal there.
    if (plan.Manifest.Folder != plan.Folder) {
        plan.Problem = QStringLiteral("The manifest in %1 belongs to the installation in %2, so "
                                      "nothing is removed.")
                           .arg(plan.Folder, plan.Manifest.Folder);
        return plan;
    }
    if (!plan.Manifest.CheckPlaces(paths, &why)) {
        plan.Problem = QStringLiteral("The manifest in %1 is damaged, so nothing is removed.\n\r%2")
                           .arg(plan.Folder, why);
        return plan;
    }
    plan.CopiesFolder = ReadCopiesFolderFromSettings(plan.Folder + QStringLiteral("/vdl.ini"));
    if (!plan.CopiesFolder.isEmpty()) {
        const QString dos = host::UserPathToDos(plan.CopiesFolder);
        if (const std::optional<QString> hostPath = host::HostPath(dos); hostPath)
            plan.CopiesHostFolder = canonicalFolder(*hostPath);
    }
    // Reached only without a Problem; a refused plan leaves HasProfiles false and the copies
    // folders empty.
    plan.HasProfiles = !profileFiles(plan.Folder).isEmpty();
    return plan;
}

void DeleteProfileFiles(const QString& folder) {
    for (const QString& file : profileFiles(folder))
        QFile::remove(file);
    // rmdir fails on a folder that still holds something, so other files in "Profiles" survive
    // together with it.
    QDir().rmdir(folder + QStringLiteral("/Profiles"));
}

int RemoveScheduledTask(const QString& programFile) {
    TSchedule schedule;
    schedule.ProgramFile = programFile;
    schedule.FindOwnTask(false);
    return schedule.DeleteOwnTask();
}

TUninstallReport RemoveInstallation(const TUninstallPlan& plan) {
    TUninstallReport report;
    if (!plan.Problem.isEmpty())
        return report;
    const QString copies = plan.CopiesHostFolder;
    // A folder is kept when it is the folder of copies or holds it.
    auto holdsCopies = [&](const QString& folder) {
        // With copies in /opt/vardel/copies, /opt/vardel is kept as well, because it holds them.
        return !copies.isEmpty() && IsInside(copies, canonicalFolder(folder));
    };
    auto done = [&](const QString& path, bool removed) {
        (removed ? report.Removed : report.Kept) << path;
    };

    QStringList folders;
    for (const TManifestEntry& e : plan.Manifest.Entries) {
        const QFileInfo info(e.Path);
        switch (e.Kind) {
        case TEntryKind::Folder:
            break;
        case TEntryKind::Dir:
            folders << e.Path;
            break;
        case TEntryKind::Link:
            // The link test comes first because exists() follows links and is false for a dangling
            // one. An ordinary file now standing in the link's place is reported as kept, and an
            // entry that is gone appears in neither list.
            if (info.isSymLink())
                done(e.Path, QFile::remove(e.Path));
            else if (info.exists())
                done(e.Path, false);
            break;
        case TEntryKind::File:
            if (info.isSymLink() || info.isFile())
                done(e.Path, QFile::remove(e.Path));
            else if (info.exists())
                done(e.Path, false);
            break;
        }
    }
    // The manifest goes before the folders, as it would keep the installation's folder from being
    // empty. The entries are still in the plan.
    QFile::remove(TManifest::FileOf(plan.Folder));
    // Deepest first, so a folder's subfolders are gone before it.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // Added after the sort so that it comes last, whatever the lengths of the other paths.
    folders << plan.Folder;
    for (const QString& folder : folders) {
        // isDir() follows links, hence the second test: a link in a folder's place is left alone
        // and not reported.
        if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
            continue;
        if (holdsCopies(folder)) {
            done(folder, false);
            continue;
        }
        // rmdir removes only an empty folder.
        done(folder, QDir().rmdir(folder));
    }
    return report;
}

} // namespace setup
