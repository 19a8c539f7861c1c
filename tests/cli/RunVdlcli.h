#pragma once
// Runs the command line as a user would, on a fixture's drive: the program
// folder is the drive's "Vardel" folder, which also holds the temporary files.

#include "platform/Process.h"
#include "support/TempDrive.h"

#include <QStringList>

inline host::ProcessResult RunVdlcli(const testsupport::TempDrive& drive, const QStringList& args) {
    host::ProcessOptions options;
    options.environment = {{QStringLiteral("WINEPREFIX"), drive.prefix()},
                           {QStringLiteral("TMPDIR"), drive.host(QStringLiteral("Vardel"))}};
    return host::RunProcess(
        QStringLiteral(VDLCLI_PATH),
        QStringList{QStringLiteral("--home"), drive.host(QStringLiteral("Vardel"))} + args,
        options);
}
