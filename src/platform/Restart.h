#pragma once
// Restarting the served system: `wineboot -r` for the prefix, which also
// carries out the requests waiting in wininit.ini.

#include <QString>

namespace host {

// Restarts the system. False, with a message for the user, when nothing can
// be restarted (no prefix) or wineboot cannot be run.
bool RestartSystem(QString& message);

} // namespace host
