/*
 * Restarts the Wine session of the current prefix by running `wineboot -r`, after checking first
 * for a prefix and then for the program, and gives a separate message for each way it can fail.
 */
#include "platform/Restart.h"

#include "platform/Drives.h"
#include "platform/Process.h"

namespace host {

bool RestartSystem(QString& message) {
    const DriveMap& drives = DriveMap::current();
    if (!drives.hasPrefix()) {
        message = QStringLiteral("There is no Wine prefix to restart. The replacements wait in "
                                 "wininit.ini of the Windows folder and are carried out at the "
                                 "next start of that system.");
        return false;
    }
    const QString wineboot = FindProgram(QStringLiteral("wineboot"));
    if (wineboot.isEmpty()) {
        message = QStringLiteral("wineboot was not found. The replacements wait in wininit.ini "
                                 "of the Windows folder and are carried out at the next start "
                                 "of a Wine session for %1.")
                      .arg(drives.prefix());
        return false;
    }
    ProcessOptions options;
    // Names the prefix explicitly, since wineboot otherwise acts on the one in its inherited
    // environment or on the default.
    options.environment = {{QStringLiteral("WINEPREFIX"), drives.prefix()}};
    const ProcessResult result = RunProcess(wineboot, {QStringLiteral("-r")}, options);
    // A non-zero exit code counts as a failure just like a program that did not start.
    if (!result.started || result.exitCode != 0) {
        message = QStringLiteral("wineboot -r failed for %1.").arg(drives.prefix());
        return false;
    }
    message.clear();
    return true;
}

} // namespace host
