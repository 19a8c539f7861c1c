/*
 * Derives both the start mode and the express profile from the same argument, so an argument that
 * sets neither leaves the defaults of TCommandLine.
 */
#include "wizard/CommandLine.h"

namespace {

// At least 4 characters are needed for a quoted name, so that one quote cannot serve as both ends.
// /P"Home" has 8, and mid(3, 4) gives Home.
QString profileArgument(const QString& argument) {
    if (argument.size() <= 2 || argument.at(0) != QLatin1Char('/') ||
        (argument.at(1) != QLatin1Char('P') && argument.at(1) != QLatin1Char('p')))
        return {};
    // A quoted name: the text between the quotes.
    if (argument.size() >= 4 && argument.at(2) == QLatin1Char('"') &&
        argument.endsWith(QLatin1Char('"')))
        return argument.mid(3, argument.size() - 4);
    return argument.mid(2);
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
    TCommandLine line;
    if (arguments.isEmpty())
        return line;
    const QString& first = arguments.first();
    if (first == QLatin1String("/install"))
        line.StartMode = TStartMode::Install;
    else if (first == QLatin1String("/uninstall"))
        line.StartMode = TStartMode::Uninstall;
    line.ExpressProfile = profileArgument(first);
    return line;
}
