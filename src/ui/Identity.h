#pragma once
// How the program's windows are known to the desktop: the name of its desktop
// file (so that a dock or task bar matches the windows to the menu entry) and
// the icon every window shows.
//
// Used on the UI thread only, after the QApplication exists.

#include <QString>

namespace ui {

// The desktop file's name without ".desktop", as installed with the program.
QString DesktopFileName();
// Sets the desktop file name and the windows' icon of the application.
void ApplyProgramIdentity();

} // namespace ui
