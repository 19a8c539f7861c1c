#pragma once
// Desktop notifications through what the host offers: `notify-send` when it
// is installed, else `gdbus` speaking to the notification service of the
// user's session bus. A run started by the scheduler has no bus address in
// its environment: the user's session bus is then looked for at its usual
// place in the user's runtime folder.

#include <QString>

namespace host {

// Shows a notification; false when no notification service can be reached
// (no desktop session, neither program installed). Never waits long.
bool Notify(const QString& summary, const QString& body);

} // namespace host
