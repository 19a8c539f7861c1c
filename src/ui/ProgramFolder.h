#pragma once
// The program folder as a host folder, for the files that belong to the user
// (the lock file), and the folder of the files that come with the program
// (help topics).

#include <QString>

namespace ui {

// The host form of the program folder, without a trailing slash; the folder
// of the executable when the program folder is on no mapped drive.
QString ProgramHostFolder();

// The folder the program's own files are found from, without a trailing
// slash: the executable's folder when it is installed under a prefix (its
// program folder is then the user's), else the program folder.
QString ProgramFilesFolder();

} // namespace ui
