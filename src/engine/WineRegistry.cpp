/*
 * Carries the registry files of a Wine prefix through a backup and a restore by way of a snapshot
 * folder at the root of the Windows tree. A backup refreshes that folder before the tree is
 * collected, so the files travel as ordinary entries. For a restore, WineRegistryOfRestore first
 * picks the snapshot entries out of the copy and finds the target's prefix; its result goes to
 * PlanWineRegistry, which only describes the installation, or to InstallWineRegistry once the
 * files are placed. Nothing here returns a failure: outcomes are left in the job's notes, log and
 * problems.
 */
#include "engine/WineRegistry.h"

#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "platform/Drives.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/WinePrefix.h"

namespace {

// The registry file name of an entry of the snapshot folder at the root of
// the Windows tree, as WineRegistryFileNames spells it; empty for any other
// entry.
QString snapshotName(const TBackUp& job, const TWindowsFile& f) {
    // The range test must come first, since the folder number indexes job.Folders in the same
    // condition; an entry numbered -1 or FolderCount() gives an empty name.
    if (f.Folder < 0 || f.Folder >= job.FolderCount() || !job.IsWindowsFolder(f.Folder) ||
        !host::SameText(job.Folders[f.Folder].Name, host::WineRegistryFolderName()))
        return {};
    for (const QString& name : host::WineRegistryFileNames()) {
        // Returns the list's spelling, not the entry's, so that names taken from the copy and from
        // the restored job can later be compared exactly.
        if (host::SameText(f.Name, name))
            return name;
    }
    return {};
}

QString snapshotPath(const TBackUp& job, const QString& name) {
    return AddSlash(job.WindowsFolder) + host::WineRegistryFolderName() + QLatin1Char('\\') + name;
}

// Reaches both the notes and the log, whereas text appended to job.Notes directly is not logged
// here.
void note(TBackUp& job, const QString& text) {
    job.Notes << text;
    job.writeLog({text});
}

} // namespace

QStringList TWineRegistryRestore::names() const {
    QStringList out;
    for (const File& f : Files)
        out << f.Name;
    return out;
}

void RefreshWineRegistrySnapshot(TBackUp& job) {
    if (!job.UseWindows)
        return;
    const QString prefix = host::WinePrefixOfWindowsFolder(job.WindowsFolder);
    const std::optional<QString> windows = host::HostPath(job.WindowsFolder);
    // A Windows folder outside every prefix, or one without a host path, ends the refresh
    // silently, with neither note nor problem.
    if (prefix.isEmpty() || !windows)
        return;
    const host::RegistrySnapshot snapshot = host::RefreshRegistrySnapshot(prefix, *windows);
    // Problems are reported before the test for an empty prefix, so they are kept even when that
    // test returns.
    for (const auto& [text, path] : snapshot.Problems)
        job.AddProblem(TProblemKind::RegistryNotCopied, text, path);
    if (snapshot.Present.isEmpty()) {
        note(job, QStringLiteral("The Wine prefix %1 has no registry files (%2): the copy holds "
                                 "no registry")
                      .arg(prefix, host::WineRegistryFileNames().join(QStringLiteral(", "))));
        return;
    }
    // A refresh that copied nothing leaves no line, and one that did goes to the log only.
    if (!snapshot.Copied.isEmpty())
        job.writeLog({QStringLiteral("The registry of the Wine prefix %1 was copied into %2: %3")
                          .arg(prefix, AddSlash(job.WindowsFolder) + host::WineRegistryFolderName(),
                               snapshot.Copied.join(QStringLiteral(", ")))});
    if (host::WineServerRuns(prefix))
        note(job, QStringLiteral("The programs of the Wine prefix %1 are running: the copy holds "
                                 "its registry as Wine last saved it, which may be up to half a "
                                 "minute old")
                      .arg(prefix));
}

// Selects by kind: a snapshot file whose entry is not Archived is left out and so never installed.
// The recorded size is kept because InstallRegistryFile is given it later.
TWineRegistryRestore WineRegistryOfRestore(const TBackUp& copy, const QString& windowsTarget) {
    TWineRegistryRestore registry;
    for (const TWindowsFile& f : copy.Files) {
        if (f.Kind != TFileKind::Archived)
            continue;
        const QString name = snapshotName(copy, f);
        if (!name.isEmpty())
            registry.Files.push_back({name, f.Size});
    }
    // Prefix also stays empty when no registry file was found, so callers test holdsRegistry()
    // before reading an empty Prefix as "the target is no prefix".
    if (registry.holdsRegistry())
        registry.Prefix = host::WinePrefixOfWindowsFolder(windowsTarget);
    return registry;
}

QString WineProgramsRunText(const QString& prefix) {
    return QStringLiteral("The programs of the Wine prefix %1 are running: the registry of the "
                          "copy can be installed only while none of them runs.")
        .arg(prefix);
}

void InstallWineRegistry(TBackUp& job, const TWineRegistryRestore& registry) {
    // A stopped job installs nothing, even if some snapshot files were already placed.
    if (!registry.holdsRegistry() || job.Stopped)
        return;
    if (registry.Prefix.isEmpty()) {
        note(job, QStringLiteral("The copy holds the registry of a Wine prefix in %1; %2 is the "
                                 "Windows folder of no Wine prefix, so it was not installed")
                      .arg(AddSlash(job.WindowsFolder) + host::WineRegistryFolderName(),
                           job.WindowsFolder));
        return;
    }
    // The files the restore placed, or found equal on disk.
    QStringList restored;
    for (const TWindowsFile& f : job.Files) {
        const QString name = snapshotName(job, f);
        if (!name.isEmpty() && (f.Kind == TFileKind::InPlace || f.Kind == TFileKind::NotCopied))
            restored << name;
    }
    // Asked once, after the files were placed; the answer applies to every file of the loop.
    const std::optional<host::WineServer> server = host::RunningWineServer(registry.Prefix);
    const std::optional<QString> windows = host::HostPath(job.WindowsFolder);
    QStringList installed;
    for (const TWineRegistryRestore::File& file : registry.Files) {
        const QString path = snapshotPath(job, file.Name);
        // Tested before the server, so each file gets one problem with its nearest cause. With
        // three files held, two restored and a server running, one is reported as not restored and
        // two as blocked by the programs.
        if (!restored.contains(file.Name)) {
            job.AddProblem(TProblemKind::RegistryNotInstalled,
                           QStringLiteral("Registry file not installed into the Wine prefix, it "
                                          "was not restored"),
                           path);
            continue;
        }
        if (server) {
            // Started while the files were placed: a file written now would
            // be overwritten by the server when it ends.
            job.AddProblem(TProblemKind::RegistryNotInstalled,
                           QStringLiteral("Registry file not installed into the Wine prefix %1, "
                                          "its programs were started during the restore; end "
                                          "them (wineserver -k) and restore the copy again")
                               .arg(registry.Prefix),
                           path);
            continue;
        }
        QString error;
        // The test of windows guards the dereference after it. When it fails, error is still
        // empty, which is why the message below supplies its own reason.
        if (!windows ||
            !host::InstallRegistryFile(registry.Prefix, *windows, file.Name, file.Size, error)) {
            // Both values go in through a single arg call, so a "%2" within the prefix path is not
            // taken for a placeholder.
            job.AddProblem(
                TProblemKind::RegistryNotInstalled,
                QStringLiteral("Registry file not installed into the Wine prefix %1, %2")
                    .arg(registry.Prefix, windows ? error : QStringLiteral("no drive maps it")),
                path);
            continue;
        }
        installed << file.Name;
    }
    // Reached even when no file was installed, but not after the early returns above.
    host::RegFlushCache();
    if (!installed.isEmpty())
        note(job, QStringLiteral("The registry of the Wine prefix %1 was installed from the copy: "
                                 "%2")
                      .arg(registry.Prefix, installed.join(QStringLiteral(", "))));
}

// Touches only job.Notes. It lists every registry file the copy holds, as which of them will
// really be restored is known only to InstallWineRegistry.
void PlanWineRegistry(TBackUp& job, const TWineRegistryRestore& registry) {
    if (!registry.holdsRegistry())
        return;
    const QString folder = AddSlash(job.WindowsFolder) + host::WineRegistryFolderName();
    if (registry.Prefix.isEmpty()) {
        job.Notes << QStringLiteral(
                         "The copy holds the registry of a Wine prefix in %1; %2 "
                         "is the Windows folder of no Wine prefix, so it would not be installed")
                         .arg(folder, job.WindowsFolder);
        return;
    }
    QString text = QStringLiteral("Registry files to install from %1 into the Wine prefix %2 "
                                  "after the files: %3")
                       .arg(folder, registry.Prefix, registry.names().join(QStringLiteral(", ")));
    if (host::WineServerRuns(registry.Prefix))
        text += QStringLiteral(". Its programs are running: the restore ends them first when "
                               "asked to (vdlcli restore --end-wine), or refuses");
    job.Notes << text;
}
