#pragma once
// The program's command line: the setup modes and the express backup of a
// named profile.

#include <QString>
#include <QStringList>

enum class TStartMode : int {
    Install = 0,   // "/install"
    Uninstall = 1, // "/uninstall"
    Wizard = 2,    // anything else, or no argument
};

struct TCommandLine {
    TStartMode StartMode = TStartMode::Wizard;
    // The profile of "/P<name>" or "/P"<name>"" (either case of the letter),
    // empty when the first argument names none.
    QString ExpressProfile;
};

// Reads the arguments that follow the program's own name. Only the first
// argument counts; "/install" and "/uninstall" are matched exactly, so
// "/INSTALL" starts the wizard. "/P" alone names no profile.
TCommandLine ParseCommandLine(const QStringList& arguments);
