/*
 * Installs the running program into a folder of the user's choice and ties it into the desktop.
 * CheckDestination judges the typed folder, and RunningCopyIn with WaitForRunningCopy tells
 * whether a program still holds the lock there; InstallProgram calls none of these itself, so they
 * have to come before it. InstallProgram copies what ProgramFiles finds, then adds links, desktop
 * entries and icons, noting in a manifest what it wrote. A failed program file ends the copying
 * with an error, while a failed link, entry or icon only becomes a warning.
 */
#include "setup/InstallSteps.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "settings/Routines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace setup {

namespace {

const QString kLineBreak = QStringLiteral("\n\r");

// The first of the candidates that exists as a file.
QString firstFile(const QStringList& candidates) {
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return QDir::cleanPath(c);
    return {};
}

QString firstFolder(const QStringList& candidates) {
    for (const QString& c : candidates)
        if (QFileInfo(c).isDir())
            return QDir::cleanPath(c);
    return {};
}

// The canonical form of a path whose last components may not exist yet.
QString canonical(const QString& path) {
    // Walks up to the nearest part that exists, collecting the missing tail, because
    // canonicalFilePath gives an empty string for a path that does not exist. With only /home/u
    // present, /home/u/new/app splits into /home/u and /new/app; the first is resolved through its
    // links and the tail is put back.
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        const qsizetype cut = existing.lastIndexOf(u'/');
        rest.prepend(existing.mid(cut));
        existing = cut > 0 ? existing.left(cut) : QStringLiteral("/");
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    // When the walk ended at the root, the joined text starts with two slashes, which cleanPath
    // reduces to one.
    return QDir::cleanPath((resolved.isEmpty() ? existing : resolved) + rest);
}

bool isSystemFolder(const QString& folder) {
    static const QStringList system = {
        QStringLiteral("/bin"),   QStringLiteral("/boot"),   QStringLiteral("/dev"),
        QStringLiteral("/etc"),   QStringLiteral("/lib"),    QStringLiteral("/lib32"),
        QStringLiteral("/lib64"), QStringLiteral("/libx32"), QStringLiteral("/proc"),
        QStringLiteral("/run"),   QStringLiteral("/sbin"),   QStringLiteral("/sys"),
        QStringLiteral("/usr"),   QStringLiteral("/var")};
    // The root is compared for equality only: every absolute path lies below it, so listing it
    // with the others would refuse them all.
    if (folder == QStringLiteral("/"))
        return true;
    for (const QString& s : system)
        if (IsInside(folder, s))
            return true;
    return false;
}

// Copies a file by writing a new one beside the target and renaming it over
// the target, so a program that runs from the old file keeps running and a
// failed copy leaves the old file.
bool copyReplacing(const QString& source, const QString& target, QString* why) {
    // The temporary file lies in the target's own folder, hence normally on the same file system,
    // which rename needs. A leftover of an interrupted copy is removed first. The caller must pass
    // a valid why, since it is written without a check on failure.
    const QString temporary = target + QStringLiteral(".vdlnew");
    QFile::remove(temporary);
    QFile in(source);
    QFile out(temporary);
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    while (ok) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty()) {
            // An empty block means either the end of the file or a read error; only the error
            // state tells them apart. Without this a half-read source would replace a good target.
            ok = in.error() == QFileDevice::NoError;
            break;
        }
        ok = out.write(block) == block.size();
    }
    ok = ok && out.flush();
    // Carries the source's mode over, so that a copied program stays executable.
    if (ok)
        out.setPermissions(in.permissions());
    out.close();
    // Closing may report a write error of its own, so the state is looked at once more before the
    // old file is replaced.
    ok = ok && out.error() == QFileDevice::NoError;
    // std::rename replaces an existing target in one step; QFile::rename refuses when the target
    // exists.
    if (ok && std::rename(QFile::encodeName(temporary).constData(),
                          QFile::encodeName(target).constData()) != 0) {
        ok = false;
        *why = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!ok) {
        *why = in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
    }
    if (!ok)
        QFile::remove(temporary);
    return ok;
}

bool writeWhole(const QString& target, const QByteArray& text, QString* why) {
    // QSaveFile puts the new text in place only at commit, so a short or failed write leaves the
    // earlier file as it was.
    QSaveFile file(target);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    *why = file.errorString();
    return false;
}

// One argument of an Exec line of a desktop entry, quoted where it needs it.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument must be quoted, or it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString text = argument;
    // A percent sign starts a field code in an Exec line, quoted or not, so it is doubled before
    // the choice about quotes.
    text.replace(u'%', QStringLiteral("%%"));
    if (!quote)
        return text;
    QString quoted;
    for (const QChar c : text) {
        // Inside double quotes only these four characters take a backslash; the other reserved
        // ones are covered by the quotes. So /home/u/a$b/vdl becomes "/home/u/a\$b/vdl".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

// A value of a desktop entry: backslashes doubled.
QString entryValue(const QString& text) {
    // This is a second layer of escaping, applied after execArgument: a reader of the entry first
    // undoes the value's backslashes, then the quoting. The \$ made there is therefore written as
    // \\$ in the file.
    QString value = text;
    value.replace(u'\\', QStringLiteral("\\\\"));
    return value;
}

} // namespace

QList<TProgramFile> ProgramFiles(const QString& programFile) {
    const QString folder = QFileInfo(programFile).absolutePath();
    // Supports two layouts: everything beside the program, or a bin folder with a share folder
    // next to it. For /usr/bin/vdl this gives /usr/share. The candidates beside the program are
    // listed first and win.
    const QString share = QDir::cleanPath(folder + QStringLiteral("/../share"));
    QList<TProgramFile> files;
    auto add = [&](const QString& source, const QString& name) {
        // Optional files that were not found arrive as an empty source and are left out without an
        // error.
        if (!source.isEmpty())
            files.append({source, name});
    };
    add(QFileInfo(programFile).absoluteFilePath(), QStringLiteral("vdl"));
    add(firstFile({folder + QStringLiteral("/vdlcli")}), QStringLiteral("vdlcli"));
    add(firstFile({folder + QStringLiteral("/License.txt"),
                   share + QStringLiteral("/vardel/License.txt")}),
        QStringLiteral("License.txt"));
    add(firstFile({folder + QStringLiteral("/vdl.ini"), share + QStringLiteral("/vardel/vdl.ini")}),
        QStringLiteral("vdl.ini"));
    add(firstFile({folder + QStringLiteral("/vardel.svg"),
                   share + QStringLiteral("/icons/hicolor/scalable/apps/vardel.svg")}),
        QStringLiteral("vardel.svg"));
    add(firstFile({folder + QStringLiteral("/vardel.png"),
                   share + QStringLiteral("/icons/hicolor/48x48/apps/vardel.png")}),
        QStringLiteral("vardel.png"));
    const QString help =
        firstFolder({folder + QStringLiteral("/help"), share + QStringLiteral("/vardel/help")});
    if (!help.isEmpty()) {
        QStringList names = QDir(help).entryList(
            {QStringLiteral("*.html"), QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        for (const QString& name : names)
            add(help + u'/' + name, QStringLiteral("help/") + name);
    }
    return files;
}

QString DestinationFolder(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'/'))
        return QDir::cleanPath(trimmed);
    // Text that does not start with a slash is offered to HostPath for translation; if that has no
    // answer either, the result is empty, which CheckDestination reports as a missing full path.
    if (const std::optional<QString> hostPath = host::HostPath(trimmed); hostPath)
        return QDir::cleanPath(*hostPath);
    return {};
}

// Returns an empty string when the folder is acceptable, otherwise the message to show, ending in
// the text as typed.
QString CheckDestination(const QString& text, const QString& runningFolder,
                         const QStringList& servedTrees) {
    const QString folder = DestinationFolder(text);
    if (!folder.isEmpty()) {
        const QString real = canonical(folder);
        // Both the written and the resolved path are tested, so a link in the user's own folder
        // that leads to a system folder is refused too.
        if (isSystemFolder(folder) || isSystemFolder(real))
            return QStringLiteral("This is a system folder. Choose a folder of your own.") +
                   kLineBreak + text;
        const QFileInfo info(folder);
        if (info.exists() && !info.isDir())
            return QStringLiteral("This is a file, not a folder.") + kLineBreak + text;
        if (real == canonical(runningFolder))
            return QStringLiteral("The program cannot be installed into the folder it runs "
                                  "from.") +
                   kLineBreak + text;
        for (const QString& tree : servedTrees)
            if (!tree.isEmpty() && (IsInside(real, canonical(tree)) || IsInside(folder, tree)))
                return QStringLiteral("The program cannot be installed inside the Windows "
                                      "system it serves.") +
                       kLineBreak + text;
    }
    QString message;
    // CheckFolder works on the DOS form. The cut below relies on its message ending with exactly
    // that form: dropping dos.size() characters leaves the wording, to which the typed text is
    // added.
    const QString dos = host::UserPathToDos(text.trimmed());
    // The box names the folder as the user wrote it.
    if (!CheckFolder(dos, true, &message))
        return message.left(message.size() - dos.size()) + text;
    if (folder.isEmpty())
        return QStringLiteral("You must set full path in folder name.") + kLineBreak + text;
    return {};
}

bool RunningCopyIn(const QString& folder) {
    // The lock lies in the program folder of the program in `folder`.
    QLockFile lock(host::ProgramHostFolderFor(folder) + QStringLiteral("/vdl.lock"));
    // Age alone never makes a lock stale here, so a program that has been open for a long time
    // still counts as running.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return false;
    }
    // Only a lock held by someone else means a running copy. Other failures, such as a folder that
    // does not exist yet, answer false and so do not block a first installation.
    return lock.error() == QLockFile::LockFailedError;
}

bool WaitForRunningCopy(const QString& folder, const std::function<bool()>& askToClose,
                        int questions) {
    // The lock is tested before each question and once more after the last. With questions at 2
    // that is up to three tests and two questions; with 0 it is a single test. The loop does not
    // pause by itself, so the waiting happens inside askToClose.
    for (int asked = 0;; ++asked) {
        if (!RunningCopyIn(folder))
            return true;
        if (asked >= questions || !askToClose())
            return false;
    }
}

QByteArray DesktopEntryText(const QString& program) {
    const QString exec = entryValue(execArgument(program));
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Vardel\n");
    text += QStringLiteral("GenericName=Windows Backup\n");
    text +=
        QStringLiteral("Comment=Make and restore backup copies of an installed Windows system\n");
    text += QStringLiteral("Exec=") + exec + u'\n';
    text += QStringLiteral("Icon=vardel\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=Utility;Archiving;\n");
    text += QStringLiteral("Actions=Uninstall;\n");
    text += QStringLiteral("\n[Desktop Action Uninstall]\n");
    text += QStringLiteral("Name=Remove Vardel\n");
    // The switch is added after the quoted program path, so that it stays a separate argument.
    text += QStringLiteral("Exec=") + exec + QStringLiteral(" /uninstall\n");
    return text.toUtf8();
}

TInstallOutcome InstallProgram(const TInstallRequest& request, const TSetupPaths& paths) {
    TInstallOutcome outcome;
    // The resolved path is used from here on, so that the manifest's folder compares equal on a
    // reinstall even when the user came through a link.
    const QString folder = canonical(request.InstallFolder);
    if (!QDir().mkpath(folder)) {
        outcome.Error = QStringLiteral("The folder %1 cannot be created.").arg(folder);
        return outcome;
    }
    TManifest manifest;
    // A reinstall keeps listing what the earlier installation wrote.
    if (!manifest.Load(folder, nullptr) || manifest.Folder != folder) {
        manifest = TManifest();
    }
    manifest.Folder = folder;

    QString why;
    for (const TProgramFile& file : ProgramFiles(request.ProgramFile)) {
        const QString target = folder + u'/' + file.Name;
        // The user's settings survive a reinstall.
        if (file.Name == QStringLiteral("vdl.ini") && QFileInfo::exists(target))
            continue;
        const QString parent = QFileInfo(target).absolutePath();
        // A folder is recorded only when it is created here; one that was already there is not
        // claimed by this run.
        if (parent != folder && !QFileInfo(parent).isDir()) {
            if (!QDir().mkpath(parent)) {
                outcome.Error = QStringLiteral("The folder %1 cannot be created.").arg(parent);
                break;
            }
            manifest.Add(TEntryKind::Dir, parent);
        }
        if (!copyReplacing(file.Source, target, &why)) {
            outcome.Error = QStringLiteral("The file %1 cannot be written: %2").arg(target, why);
            // Leaves only the loop: the manifest is still saved below, so files copied before the
            // failure stay on record.
            break;
        }
        manifest.Add(TEntryKind::File, target);
    }
    // The settings belong to the installation whether it brought them or the
    // program wrote them later: the uninstaller deletes them with the
    // program's files.
    if (outcome.Error.isEmpty())
        manifest.Add(TEntryKind::File, folder + QStringLiteral("/vdl.ini"));
    outcome.Program = folder + QStringLiteral("/vdl");

    if (outcome.Error.isEmpty()) {
        QStringList failed;
        auto link = [&](const QString& name) {
            const QString target = folder + u'/' + name;
            if (!QFileInfo::exists(target))
                return;
            const QString linkFile = paths.BinFolder + u'/' + name;
            const QFileInfo existing(linkFile);
            // A program of the same name that is not our link stays.
            if (existing.exists() && !existing.isSymLink()) {
                failed << linkFile;
                return;
            }
            // QFile::link fails if the name is taken, so an old link goes first. This also removes
            // a link whose target is gone, for which exists() above is false.
            QFile::remove(linkFile);
            if (!QDir().mkpath(paths.BinFolder) || !QFile::link(target, linkFile)) {
                failed << linkFile;
                return;
            }
            manifest.Add(TEntryKind::Link, linkFile);
        };
        link(QStringLiteral("vdl"));
        link(QStringLiteral("vdlcli"));

        const QByteArray entry = DesktopEntryText(outcome.Program);
        auto writeEntry = [&](const QString& file, bool executable) {
            if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !writeWhole(file, entry, &why)) {
                failed << file;
                return;
            }
            if (executable)
                QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);
            manifest.Add(TEntryKind::File, file);
        };
        if (request.StartMenu)
            writeEntry(paths.MenuEntry(), false);
        // Desktops start an entry from the desktop folder only when it is
        // executable.
        if (request.Desktop)
            writeEntry(paths.DesktopEntry(), true);

        auto icon = [&](const QString& name, const QString& size, const QString& ext) {
            // Icons are taken from the installed copies; one that is absent is skipped without a
            // warning. vardel.png with size 48x48 goes to 48x48/apps/vardel.png below the icon
            // folder, where the entry's Icon=vardel can find it by name.
            const QString source = folder + u'/' + name;
            if (!QFileInfo::exists(source))
                return;
            const QString target =
                paths.Icons + u'/' + size + QStringLiteral("/apps/vardel.") + ext;
            if (!QDir().mkpath(QFileInfo(target).absolutePath()) ||
                !copyReplacing(source, target, &why)) {
                failed << target;
                return;
            }
            manifest.Add(TEntryKind::File, target);
        };
        icon(QStringLiteral("vardel.svg"), QStringLiteral("scalable"), QStringLiteral("svg"));
        icon(QStringLiteral("vardel.png"), QStringLiteral("48x48"), QStringLiteral("png"));
        outcome.Warnings = failed;
    }

    // Saved after failures as well. A save error is reported only when no earlier error stands, so
    // the first cause is kept; warnings do not stop Done from being true.
    if (!manifest.Save(&why) && outcome.Error.isEmpty())
        outcome.Error = why;
    outcome.Done = outcome.Error.isEmpty();
    return outcome;
}

} // namespace setup
