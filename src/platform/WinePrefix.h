#pragma once
// The Wine prefix around a Windows folder: its registry files, which lie in
// the prefix's root outside every drive, and its wineserver, which keeps the
// registry in memory while any program of the prefix runs and writes it back
// when it ends.
//
// A copy of the Windows folder carries the registry through a snapshot
// folder inside it (WineRegistry): a backup refreshes it from the prefix's
// root first, a restore installs it back there afterwards, only while no
// wineserver of the prefix runs (a file written under a running server is
// overwritten by it later).

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace host {

// The snapshot folder inside the Windows folder.
QString WineRegistryFolderName();
// The registry files of a prefix: system.reg, user.reg, userdef.reg.
QStringList WineRegistryFileNames();

// The host folder of the Wine prefix whose Windows folder `dosWindowsFolder`
// is: a folder directly inside a drive_c (C:\windows), whose parent, the
// prefix, also holds system.reg or dosdevices. Empty for any other folder: a
// mounted disk, a copy of an installation, a copy of the Windows folder kept
// elsewhere in the prefix (C:\Scratch\WINDOWS), whose registry is not the
// prefix's.
QString WinePrefixOfWindowsFolder(const QString& dosWindowsFolder);

// A running wineserver of a prefix.
struct WineServer {
    qint64 pid = 0; // its process, 0 when the lock does not tell
    QString folder; // its server folder (host path)
};

// The wineserver of the prefix folder `prefix` (host path) while one runs.
// Wine's server folder is named after the device and inode of the prefix
// folder, server-<dev hex>-<ino hex>, in /tmp/.wine-<uid>/ (Debian's Wine: in
// $TMPDIR/<name the prefix's file "wineserver" gives>/); the server holds a
// write lock on its file "lock" there as long as it runs, which F_GETLK sees
// with the holder's process id. A server started under another TMPDIR is
// found through the working folder of the running wineserver processes.
std::optional<WineServer> RunningWineServer(const QString& prefix);
inline bool WineServerRuns(const QString& prefix) {
    return RunningWineServer(prefix).has_value();
}

// Ends the programs of a prefix: `wineserver -k` for that WINEPREFIX (the
// server saves the registry as it ends), then `wineserver -w` waits, bounded,
// for its end. `wineserver` is found on PATH. True when no server of the
// prefix runs afterwards; otherwise `message` says why, for the user.
bool EndWineServer(const QString& prefix, QString& message);

// What a refresh of the snapshot did.
struct RegistrySnapshot {
    QStringList Present; // registry files the prefix has (read or not)
    QStringList Copied;  // files written into the snapshot folder now
    // What could not be done, as (text, path): a registry file that cannot
    // be read, a snapshot that cannot be written.
    std::vector<std::pair<QString, QString>> Problems;
};

// Brings the snapshot folder inside the Windows folder `windowsHostFolder`
// in line with the registry files of `prefix`: a file is copied only when
// its size or its time of last write differs from the snapshot's, keeping
// the original's time; it is written under a fresh name (exclusive creation)
// and renamed over the old one, so a reader sees the old or the new file
// whole. No link is followed, in the prefix or in the snapshot folder. A
// snapshot file of a registry file the prefix no longer has is removed.
// Nothing of the prefix is written.
RegistrySnapshot RefreshRegistrySnapshot(const QString& prefix, const QString& windowsHostFolder);

// Installs the snapshot's file `name` (one of WineRegistryFileNames) from the
// snapshot folder inside `windowsHostFolder` into the root of `prefix`:
// written under a fresh name and renamed over the old file, with the time of
// the snapshot's file, the permission bits (and, for a process run by root,
// the owner) of the file it replaces, 0600 and the owner of the prefix folder
// when there is none. A file that is not a registry file of Wine, or whose
// size is not `expectedSize` (when not negative), is not installed; a file
// equal to the installed one leaves it alone. False with `error` set when it
// was not installed.
bool InstallRegistryFile(const QString& prefix, const QString& windowsHostFolder,
                         const QString& name, qint64 expectedSize, QString& error);

} // namespace host
