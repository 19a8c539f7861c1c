#pragma once
// The command line of vdlcli read by QCommandLineParser: the global options
// (--home, --json, --quiet, --help, --version), accepted anywhere on the
// line, the command, and the options of that command.

#include <QString>
#include <QStringList>

namespace cli {

struct CommandLine {
    QString Command;      // the first argument that is no option; empty: none given
    QString Home;         // --home DIR, as typed; empty: not given
    bool Json = false;    // --json
    bool Quiet = false;   // --quiet
    bool Help = false;    // --help
    bool Version = false; // --version
    // The command's arguments: first those that are no option, then its
    // options in the order given, each with its value after it.
    QStringList Args;
};

// Reads the arguments (without the program's name). False, with the message
// in `error`, when an option is unknown to the command or lacks its value.
bool ParseCommandLine(const QStringList& arguments, CommandLine& line, QString& error);

} // namespace cli
