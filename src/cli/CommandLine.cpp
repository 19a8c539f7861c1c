/*
 * Turns the arguments of vdlcli into a CommandLine in two passes. The first only looks for the
 * command, because the options that may stand on the line depend on it; the second gives
 * QCommandLineParser the global options and those of that command and lets it read the whole line.
 * The OptionSpec tables drive both passes and the wording of the messages. The command's options
 * are then written back into Args in one spelling, after the positional arguments, for the command
 * to walk as a plain list.
 */
#include "cli/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <algorithm>
#include <vector>

namespace cli {

namespace {

// One option: its names, and for an option with a value, what the value is
// ("a folder"), said when it is missing.
struct OptionSpec {
    // The last name is the spelling that reaches Args, whichever one was typed.
    QStringList names;
    // Null marks a flag. Any other text makes the option take a value and also completes the
    // message, as in "--cab takes a folder".
    const char* value = nullptr;
};

QString text(const char* s) {
    return QString::fromLatin1(s);
}

// Answers a reference to one static list: ParseCommandLine takes begin() and end() from two
// separate calls, and both must belong to the same container.
const std::vector<OptionSpec>& globalOptions() {
    static const std::vector<OptionSpec> options{
        {{text("home")}, "a folder"}, {{text("json")}},    {{text("q"), text("quiet")}},
        {{text("h"), text("help")}},  {{text("version")}},
    };
    return options;
}

// The options of each command besides the global ones.
std::vector<OptionSpec> commandOptions(const QString& command) {
    if (command == QLatin1String("restore"))
        return {{{text("windows")}, "a folder"},
                {{text("pfiles")}, "a folder"},
                {{text("cab")}, "a folder"},
                {{text("no-windows")}},
                {{text("no-pfiles")}},
                {{text("quick")}},
                {{text("crc")}},
                {{text("delete")}},
                {{text("restart")}},
                {{text("archiver-from-copy")}},
                {{text("dry-run")}},
                {{text("end-wine")}}};
    if (command == QLatin1String("verify"))
        return {{{text("chain")}}, {{text("cab")}, "a folder"}};
    if (command == QLatin1String("delete"))
        return {{{text("orphans")}}};
    if (command == QLatin1String("config"))
        return {{{text("none")}}};
    if (command == QLatin1String("profile"))
        return {{{text("windows")}, "a folder"},
                {{text("pfiles")}, "a folder"},
                {{text("no-windows")}},
                {{text("no-pfiles")}},
                {{text("leave-out")}, "a folder or file"},
                {{text("archiver")}, "an archiver type"},
                {{text("distribution")}},
                {{text("no-distribution")}},
                {{text("crc")}},
                {{text("no-crc")}},
                {{text("blacklist")}},
                {{text("no-blacklist")}},
                {{text("based-on-last")}},
                {{text("not-based-on-last")}},
                {{text("full-every")}, "a number of copies"}};
    if (command == QLatin1String("forget"))
        return {{{text("keep")}, "the number of full copies to keep"}, {{text("dry-run")}}};
    // An unknown or empty command has no options of its own, so the parser then accepts the global
    // ones alone.
    return {};
}

// The parser reports an unknown name without its dashes; one letter gets one dash back, a longer
// name two.
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Whether an option of any command takes a value: the command is not known
// yet while the line is searched for it, and a command's option may come
// before the command ("vdlcli --cab DIR verify X").
bool takesValue(QString argument) {
    while (argument.startsWith(QLatin1Char('-')))
        argument.remove(0, 1);
    // A command that gains an option with a value must be listed here too. Otherwise that value,
    // standing before the command, would be taken for the command itself.
    static const char* const commands[] = {"restore", "verify",  "delete",
                                           "config",  "profile", "forget"};
    std::vector<OptionSpec> all = globalOptions();
    for (const char* command : commands) {
        const std::vector<OptionSpec> own = commandOptions(text(command));
        all.insert(all.end(), own.begin(), own.end());
    }
    return std::any_of(all.begin(), all.end(), [&](const OptionSpec& spec) {
        return spec.value && spec.names.contains(argument);
    });
}

// The command: the first argument that is neither an option nor the value
// of an option.
QString findCommand(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // After "--" nothing is an option, so the next argument is the command even when it starts
        // with a dash.
        if (a == QLatin1String("--"))
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        // In "--cab DIR verify X" the option cab takes a value, so DIR is stepped over and verify
        // is found. "--cab=DIR" carries its value itself, and nothing after it is skipped.
        if (a.startsWith(QLatin1Char('-')) && !a.contains(QLatin1Char('=')) && takesValue(a)) {
            ++i;
            continue;
        }
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-"))
            return a;
    }
    return {};
}

} // namespace

bool ParseCommandLine(const QStringList& arguments, CommandLine& line, QString& error) {
    line = CommandLine();
    line.Command = findCommand(arguments);
    std::vector<OptionSpec> specs = globalOptions();
    const std::vector<OptionSpec> own = commandOptions(line.Command);
    specs.insert(specs.end(), own.begin(), own.end());

    QCommandLineParser parser;
    // "-cab" is read as "--cab" and not as three short options, which agrees with takesValue,
    // where the number of dashes does not matter.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // The map points into `specs`, which must not grow or be reassigned from here on.
    QHash<QString, const OptionSpec*> byName;
    for (const OptionSpec& spec : specs) {
        QCommandLineOption option(spec.names);
        // Having a value name is what makes QCommandLineParser expect a value for the option.
        if (spec.value)
            option.setValueName(QStringLiteral("VALUE"));
        parser.addOption(option);
        for (const QString& name : spec.names)
            byName.insert(name, &spec);
    }
    // An option that takes a value and ends the line: said as the command
    // says it, "--windows takes a folder".
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            break;
        QString name = arguments[i];
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        const OptionSpec* spec = byName.value(name);
        if (arguments[i].startsWith(QLatin1Char('-')) && spec && spec->value &&
            i + 1 == arguments.size()) {
            error = QStringLiteral("--%1 takes %2").arg(name, QLatin1String(spec->value));
            return false;
        }
    }
    // parse() takes the first entry for the program's name, so one is put in front.
    if (!parser.parse(QStringList{QStringLiteral("vdlcli")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Without an unknown name the parser's own text is used, as for a flag that is given a
        // value ("--json=1").
        error = unknown.isEmpty()
                    ? parser.errorText()
                    : QStringLiteral("unknown option %1%2")
                          .arg(dashed(unknown.first()),
                               line.Command.isEmpty()
                                   ? QString()
                                   : QStringLiteral("; \"vdlcli %1 --help\" lists its options")
                                         .arg(line.Command));
        return false;
    }
    line.Home = parser.value(QStringLiteral("home"));
    line.Json = parser.isSet(QStringLiteral("json"));
    line.Quiet = parser.isSet(QStringLiteral("quiet"));
    line.Help = parser.isSet(QStringLiteral("help"));
    line.Version = parser.isSet(QStringLiteral("version"));
    // value() answers the last of several values, so a second --home is refused here instead of
    // silently replacing the first.
    if (parser.values(QStringLiteral("home")).size() > 1) {
        error = QStringLiteral("--home is given more than once");
        return false;
    }

    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty())
        positional.removeFirst(); // the command
    line.Args = positional;
    // The command's options in the order given; a value follows its option.
    QHash<QString, qsizetype> taken;
    // optionNames() repeats an option each time it was given, while values() lists all values of
    // one option; `taken` counts those already used. "--leave-out A --crc --leave-out B" thus adds
    // --leave-out, A, --crc, --leave-out, B.
    for (const QString& name : parser.optionNames()) {
        const OptionSpec* spec = byName.value(name);
        // Global options have fields of their own in `line`. `specs` holds copies of their
        // entries, so they are recognised by their names and not by address.
        if (!spec || std::any_of(globalOptions().begin(), globalOptions().end(),
                                 [&](const OptionSpec& g) { return g.names == spec->names; }))
            continue;
        const QString key = spec->names.last();
        line.Args << QStringLiteral("--") + key;
        if (spec->value)
            line.Args << parser.values(key).value(taken[key]++);
    }
    return true;
}

} // namespace cli
