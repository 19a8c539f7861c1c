#pragma once
// The program folder as a host folder, for the files that lie beside the
// program (help topics, the lock file).

#include <QString>

namespace ui {

// The host form of the program folder, without a trailing slash; the folder
// of the executable when the program folder is on no mapped drive.
QString ProgramHostFolder();

} // namespace ui
