#pragma once
// Drive letters and DOS paths of the system the program serves.
//
// The system is a Wine prefix ($WINEPREFIX, default ~/.wine) or any folder
// tree reachable through a drive letter. Every symlink
// <prefix>/dosdevices/<letter>: maps a drive to its target folder; without a
// prefix, or when the prefix maps no Z:, Z: is the host's root "/".

#include <QString>
#include <array>
#include <optional>

namespace host {

class DriveMap {
public:
    // The process-wide map, loaded from the environment on first use.
    static DriveMap& current();

    // Loads the map of the prefix folder `prefix` (empty: no prefix).
    void load(const QString& prefix);
    // Loads the map of $WINEPREFIX, else of ~/.wine when it exists.
    void loadFromEnvironment();
    // Reads the prefix's drive links again (a drive added, removed or pointed
    // elsewhere while the program runs): true when any drive changed. Not
    // while another thread uses the map.
    bool reload();
    // The folder of the prefix's drive links, empty without a prefix.
    QString devicesFolder() const;

    // The prefix folder (host path), empty when there is none.
    QString prefix() const { return prefix_; }
    bool hasPrefix() const { return !prefix_.isEmpty(); }

    // Host folder of a drive letter (A-Z, either case), empty when unmapped.
    QString driveRoot(QChar letter) const;

    // The host path of a DOS path such as "C:\WINDOWS\System". Each component
    // is matched exactly first, then without regard to case against the
    // folder's entries; components that do not exist are kept as written.
    // "/" is accepted as a separator. Answers nothing for an unmapped drive, a
    // path without a drive letter, or a path that climbs above its drive's root.
    std::optional<QString> toHost(const QString& dosPath) const;

    // The DOS path of a host path: the longest mapped drive folder that
    // contains it wins, Z: is tried last. Empty when no drive covers it.
    QString toDos(const QString& hostPath) const;

private:
    QString prefix_;
    std::array<QString, 26> roots_{};
};

// Shorthands over DriveMap::current().
std::optional<QString> HostPath(const QString& dosPath);
QString DosPath(const QString& hostPath);
// A path the user typed or picked: a host path (beginning with "/") becomes its
// DOS form; anything else is returned unchanged.
QString UserPathToDos(const QString& path);

} // namespace host
