#pragma once
// vdlcli forget: keeps the folder of copies in bounds by deleting its older
// chains of copies.

#include "engine/Globals.h"

#include <QStringList>

namespace cli {

// vdlcli forget --keep N [--dry-run]
int CommandForget(const QStringList& args, const vdl::ProcessValues& values);

} // namespace cli
