#pragma once
// Setting Vardel up without the windows: the settings the settings dialog
// holds and the profiles the backup page makes, on the same files.

#include "engine/Globals.h"
#include "settings/Settings.h"

#include <QStringList>

namespace cli {

// vdlcli config [copies DIR | distribution DIR | distribution --none |
//                archiver TYPE]
int CommandConfig(const QStringList& args, TWizardSettings& settings, vdl::ProcessValues& values);

// vdlcli profile list | show NAME | remove NAME | add NAME [options]
int CommandProfile(const QStringList& args, TWizardSettings& settings, vdl::ProcessValues& values);

} // namespace cli
