/*
 * Stores each task as a JSON record and derives from it what makes the task run: tagged lines in
 * the user's crontab and a desktop entry for log on. SaveTask writes the record first and then
 * passes the freshly built lines and entry to syncCrontab and syncAutostart, which change the
 * crontab or the file only where they differ. An empty list or entry means removal, so disabling
 * and deleting a task take the same path as saving one. The record keeps all triggers, including
 * those for which cronTime yields nothing. No state is held between calls: folders, records and
 * the crontab are looked up anew each time.
 */
#include "platform/TaskScheduler.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace {

// Marks the crontab lines that belong to a task. The "#" makes the shell take the tag as a
// comment. Lines already in a crontab are found again by this exact text, so after a change to it
// they would no longer be recognised, replaced or removed.
const QString kTagPrefix = QStringLiteral("# vardel-task:");

// A relative XDG_CONFIG_HOME is ignored like an unset one, so the folders never depend on the
// current directory.
QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The name goes into the path as it is, so callers check IsValidTaskName first; that keeps "/" out
// and the record inside the tasks folder.
QString recordFile(const QString& name) {
    return TTaskScheduler::TasksFolder() + u'/' + name + QStringLiteral(".json");
}

bool writeWhole(const QString& path, const QByteArray& data) {
    return host::WriteWholeHostFile(host::EncodeText(path), data);
}

// A text that fits on one line of a crontab or a desktop entry.
bool fitsOnLine(const QString& text) {
    return !text.contains(u'\n') && !text.contains(u'\r') && !text.contains(QChar(0));
}

// --- the record ---

QJsonObject triggerToJson(const TTaskTrigger& t) {
    // The keys must match those in triggerFromJson. The 32-bit fields are cast to qint64 because
    // QJsonValue has no constructor for unsigned 32-bit numbers and the call would be ambiguous.
    QJsonObject o;
    o[u"size"] = t.TriggerSize;
    o[u"reserved1"] = t.Reserved1;
    o[u"beginYear"] = t.BeginYear;
    o[u"beginMonth"] = t.BeginMonth;
    o[u"beginDay"] = t.BeginDay;
    o[u"endYear"] = t.EndYear;
    o[u"endMonth"] = t.EndMonth;
    o[u"endDay"] = t.EndDay;
    o[u"startHour"] = t.StartHour;
    o[u"startMinute"] = t.StartMinute;
    o[u"minutesDuration"] = static_cast<qint64>(t.MinutesDuration);
    o[u"minutesInterval"] = static_cast<qint64>(t.MinutesInterval);
    o[u"flags"] = static_cast<qint64>(t.Flags);
    o[u"type"] = static_cast<qint64>(t.TriggerType);
    o[u"words"] = QJsonArray{t.TypeWords[0], t.TypeWords[1], t.TypeWords[2]};
    o[u"reserved2"] = t.Reserved2;
    o[u"randomMinutesInterval"] = t.RandomMinutesInterval;
    return o;
}

// A missing or non-numeric value gives 0, and a larger number keeps its low 16 bits: 65537 becomes
// 1.
std::uint16_t word(const QJsonValue& v) {
    return static_cast<std::uint16_t>(v.toInteger());
}

std::uint32_t dword(const QJsonValue& v) {
    return static_cast<std::uint32_t>(v.toInteger());
}

// Reads back what triggerToJson wrote. Each field is assigned, so a key missing from the record
// gives 0 and not the default of the struct; a missing "size" reads as 0, not 48.
TTaskTrigger triggerFromJson(const QJsonObject& o) {
    TTaskTrigger t;
    t.TriggerSize = word(o[u"size"]);
    t.Reserved1 = word(o[u"reserved1"]);
    t.BeginYear = word(o[u"beginYear"]);
    t.BeginMonth = word(o[u"beginMonth"]);
    t.BeginDay = word(o[u"beginDay"]);
    t.EndYear = word(o[u"endYear"]);
    t.EndMonth = word(o[u"endMonth"]);
    t.EndDay = word(o[u"endDay"]);
    t.StartHour = word(o[u"startHour"]);
    t.StartMinute = word(o[u"startMinute"]);
    t.MinutesDuration = dword(o[u"minutesDuration"]);
    t.MinutesInterval = dword(o[u"minutesInterval"]);
    t.Flags = dword(o[u"flags"]);
    t.TriggerType = dword(o[u"type"]);
    const QJsonArray words = o[u"words"].toArray();
    // Bounded on both sides: a short array leaves the remaining words at 0, and surplus elements
    // are ignored.
    for (qsizetype i = 0; i < 3 && i < words.size(); ++i)
        t.TypeWords[static_cast<std::size_t>(i)] = word(words.at(i));
    t.Reserved2 = word(o[u"reserved2"]);
    t.RandomMinutesInterval = word(o[u"randomMinutesInterval"]);
    return t;
}

// The triggers keep their order, which is also the order of the crontab lines made from them.
QByteArray recordOf(const TScheduledTask& task) {
    QJsonObject o;
    o[u"name"] = task.Name;
    o[u"application"] = task.Application;
    o[u"workingFolder"] = task.WorkingFolder;
    o[u"parameters"] = task.Parameters;
    o[u"comment"] = task.Comment;
    o[u"flags"] = static_cast<qint64>(task.Flags);
    QJsonArray triggers;
    for (const TTaskTrigger& t : task.Triggers)
        triggers.append(triggerToJson(t));
    o[u"triggers"] = triggers;
    return QJsonDocument(o).toJson();
}

// --- descriptions ---

const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kWeekNames[] = {"first", "second", "third", "fourth", "last"};

// Bit 0 is Sunday, so the mask 0x0A (bits 1 and 3) gives Monday and Wednesday. An empty mask gives
// an empty list.
QStringList daysOfWeek(std::uint16_t mask) {
    QStringList days;
    for (int d = 0; d < 7; ++d) {
        if (mask & (1u << d))
            days << QString::fromLatin1(kDayNames[d]);
    }
    return days;
}

QStringList months(std::uint16_t mask) {
    QStringList names;
    for (int m = 0; m < 12; ++m) {
        if (mask & (1u << m))
            names << QString::fromLatin1(kMonthNames[m]);
    }
    return names;
}

// Joins the first two words into one mask, the low half first. The words {1, 0x4000} set bits 0
// and 30 and so give the days 1 and 31. Bit 31 has no day and is not looked at.
QList<int> daysOfMonth(const TTaskTrigger& t) {
    const std::uint32_t mask = t.TypeWords[0] | (static_cast<std::uint32_t>(t.TypeWords[1]) << 16);
    QList<int> days;
    for (int d = 0; d < 31; ++d) {
        if (mask & (1u << d))
            days << d + 1;
    }
    return days;
}

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Day, month and year, such as "05.03.2026". The fields are not checked, so a trigger without a
// begin date reads "00.00.0".
QString beginDate(const TTaskTrigger& t) {
    return twoDigits(t.BeginDay) + u'.' + twoDigits(t.BeginMonth) + u'.' +
           QString::number(t.BeginYear);
}

QString numbers(const QList<int>& list) {
    QStringList texts;
    for (const int n : list)
        texts << QString::number(n);
    return texts.join(QStringLiteral(","));
}

// --- crontab lines ---

QString shellQuoted(QString text) {
    text.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + text + u'\'';
}

// The schedule part of a crontab line, empty when cron cannot express it.
QString cronTime(const TTaskTrigger& t) {
    // Comes before the check of the time because a start at boot has no use for hour and minute,
    // whatever they hold.
    if (t.TriggerType == ttAtSystemStart)
        return QStringLiteral("@reboot");
    if (t.StartHour > 23 || t.StartMinute > 59)
        return {};
    // Cron puts the minute before the hour, so 14:05 becomes "5 14".
    const QString at = QString::number(t.StartMinute) + u' ' + QString::number(t.StartHour);
    switch (t.TriggerType) {
    case ttOnce:
        if (t.BeginMonth < 1 || t.BeginMonth > 12 || t.BeginDay < 1 || t.BeginDay > 31)
            return {};
        // These fields name a day and a month but no year; cronCommand adds the test of the year
        // to the command for this type.
        return at + u' ' + QString::number(t.BeginDay) + u' ' + QString::number(t.BeginMonth) +
               QStringLiteral(" *");
    case ttDaily: {
        const int every = t.TypeWords[0];
        return at + (every <= 1 ? QStringLiteral(" *") : QStringLiteral(" */%1").arg(every)) +
               QStringLiteral(" * *");
    }
    // Cron numbers the days from Sunday as 0, just like the bits of the mask, so no shift is
    // needed: 0x0A at 14:05 gives "5 14 * * 1,3". Without a day the result is empty, since "*" in
    // its place would mean every day.
    case ttWeekly: {
        QList<int> days;
        for (int d = 0; d < 7; ++d) {
            if (t.TypeWords[1] & (1u << d))
                days << d;
        }
        return days.isEmpty() ? QString() : at + QStringLiteral(" * * ") + numbers(days);
    }
    case ttMonthlyDate: {
        const QList<int> days = daysOfMonth(t);
        QList<int> inMonths;
        for (int m = 0; m < 12; ++m) {
            // Cron counts months from 1 while the mask starts at bit 0, hence the added 1.
            if (t.TypeWords[2] & (1u << m))
                inMonths << m + 1;
        }
        // An empty field would make the line malformed, so a trigger without days or months gets
        // no schedule.
        if (days.isEmpty() || inMonths.isEmpty())
            return {};
        const QString monthField = inMonths.size() == 12 ? QStringLiteral("*") : numbers(inMonths);
        return at + u' ' + numbers(days) + u' ' + monthField + QStringLiteral(" *");
    }
    default:
        return {};
    }
}

// The program and its arguments as the task starts them.
QStringList taskArguments(const TScheduledTask& task) {
    return QStringList{task.Application} + host::SplitCommandLine(task.Parameters);
}

// Builds one shell command from conditions joined by "&&", followed by the environment and the
// quoted arguments. With a working folder it looks like: [ -x '/opt/a' ] && cd '/tmp' &&
// QT_QPA_PLATFORM=offscreen '/opt/a' 'x'. If a condition or the cd fails, the program is not
// started.
QString cronCommand(const TScheduledTask& task, const TTaskTrigger& trigger) {
    QStringList parts;
    // cron has no notion of a year: a task that runs once checks it.
    if (trigger.TriggerType == ttOnce)
        parts << QStringLiteral("[ \"$(date +%Y)\" = %1 ] &&").arg(trigger.BeginYear);
    // A program that is gone (its package removed) is not started: the line
    // stays silent instead of failing every day.
    parts << QStringLiteral("[ -x %1 ] &&").arg(shellQuoted(task.Application));
    if (!task.WorkingFolder.isEmpty())
        parts << QStringLiteral("cd") << shellQuoted(task.WorkingFolder) << QStringLiteral("&&");
    // The assignments must come directly before the program: there they apply to that one command
    // and are passed on in its environment.
    parts << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    const QString prefix = host::DriveMap::current().prefix();
    if (!prefix.isEmpty())
        parts << QStringLiteral("WINEPREFIX=") + shellQuoted(prefix);
    for (const QString& argument : taskArguments(task))
        parts << shellQuoted(argument);
    QString command = parts.join(u' ');
    // cron turns an unescaped "%" into a line break.
    command.replace(u'%', QStringLiteral("\\%"));
    return command;
}

// --- autostart ---

QString desktopString(QString text) {
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    return text;
}

// Quotes one argument for the Exec key, where a double quote, backtick, dollar sign and backslash
// need a backslash even inside quotes. This is the inner of two layers: desktopString later
// doubles these backslashes for the file.
QString execArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

bool runsAtLogon(const TScheduledTask& task) {
    return std::any_of(task.Triggers.cbegin(), task.Triggers.cend(),
                       [](const TTaskTrigger& t) { return t.TriggerType == ttAtLogon; });
}

// Checks every text that can reach a crontab line or desktop entry. The comment is left out
// because it is written to the record alone. The name is checked here too, as CrontabLines and
// AutostartEntry are public and take a task that need not have come from a record.
bool taskFitsOnLines(const TScheduledTask& task) {
    return fitsOnLine(task.Name) && fitsOnLine(task.Application) &&
           fitsOnLine(task.WorkingFolder) && fitsOnLine(task.Parameters) &&
           TTaskScheduler::IsValidTaskName(task.Name);
}

} // namespace

// The disabled flag is tested first, so a disabled task without triggers reports disabled.
std::uint32_t TScheduledTask::Status() const {
    if (Flags & kTaskFlagDisabled)
        return kTaskStatusDisabled;
    return Triggers.empty() ? kTaskStatusNoTriggers : kTaskStatusReady;
}

QString TTaskScheduler::TasksFolder() {
    return configHome() + QStringLiteral("/vardel/tasks");
}

QString TTaskScheduler::AutostartFolder() {
    return configHome() + QStringLiteral("/autostart");
}

QString TTaskScheduler::CrontabProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("crontab"));
}

bool TTaskScheduler::Available() {
    return !CrontabProgram().isEmpty();
}

// Names of dots alone are refused because "." and ".." mean folders. A "%" is refused because the
// tag is added after cronCommand has done its escaping, and cron would break the line there.
bool TTaskScheduler::IsValidTaskName(const QString& name) {
    if (name.isEmpty() ||
        std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == u'.'; }))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() < 32 || c == u'/' || c == u'\\' || c == u'%' || c.unicode() == 127;
    });
}

QStringList TTaskScheduler::TaskNames() const {
    QStringList names;
    const QFileInfoList files =
        QDir(TasksFolder()).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        // Takes off the five characters of ".json". A file whose remaining name is not valid, such
        // as "a%b.json", is skipped, since OpenTask would refuse it.
        const QString name = file.fileName().chopped(5);
        if (IsValidTaskName(name))
            names << name;
    }
    return names;
}

bool TTaskScheduler::OpenTask(const QString& name, TScheduledTask& task) const {
    if (!IsValidTaskName(name))
        return false;
    QFile file(recordFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject o = document.object();
    // Reached once the record has parsed, so a failed call leaves the caller's task untouched. The
    // reset drops the triggers and other fields the caller's object held before.
    task = TScheduledTask();
    // The name comes from the file asked for, not from the "name" key, so a renamed or copied
    // record opens under its new name and a later save goes back to the same file.
    task.Name = name;
    task.Application = o[u"application"].toString();
    task.WorkingFolder = o[u"workingFolder"].toString();
    task.Parameters = o[u"parameters"].toString();
    task.Comment = o[u"comment"].toString();
    task.Flags = dword(o[u"flags"]);
    for (const QJsonValue& t : o[u"triggers"].toArray())
        task.Triggers.push_back(triggerFromJson(t.toObject()));
    return true;
}

bool TTaskScheduler::CreateTask(const QString& name) {
    // The test for an existing record keeps a new task from replacing an old one. Crontab and
    // autostart are not touched, because a task without triggers has nothing there.
    if (!IsValidTaskName(name) || !QDir().mkpath(TasksFolder()) ||
        QFileInfo::exists(recordFile(name)))
        return false;
    TScheduledTask task;
    task.Name = name;
    return writeWhole(recordFile(name), recordOf(task));
}

bool TTaskScheduler::SaveTask(const TScheduledTask& task) {
    if (!IsValidTaskName(task.Name) || !QDir().mkpath(TasksFolder()))
        return false;
    // If the record cannot be written, the crontab and the autostart entry stay as they were and
    // keep matching the old record.
    if (!writeWhole(recordFile(task.Name), recordOf(task)))
        return false;
    // Both results are stored before they are combined, so a crontab that cannot be changed does
    // not stop the autostart entry from being updated. False can therefore mean that the record
    // and one of the two are already new.
    const bool cron = syncCrontab(task.Name, CrontabLines(task));
    const bool autostart = syncAutostart(task.Name, AutostartEntry(task));
    return cron && autostart;
}

bool TTaskScheduler::DeleteTask(const QString& name) {
    if (!IsValidTaskName(name) || !QFileInfo::exists(recordFile(name)))
        return false;
    // As in SaveTask, all three steps run whatever the others return. The empty list and entry ask
    // the sync methods to remove what the task had.
    const bool removed = QFile::remove(recordFile(name));
    const bool cron = syncCrontab(name, {});
    const bool autostart = syncAutostart(name, {});
    return removed && cron && autostart;
}

QString TTaskScheduler::TriggerDescription(const TTaskTrigger& t) {
    const QString notHere = QStringLiteral(" (not supported on this computer)");
    const QString at =
        QStringLiteral("At ") + twoDigits(t.StartHour) + u':' + twoDigits(t.StartMinute);
    const QString starting = QStringLiteral(", starting ") + beginDate(t);
    switch (t.TriggerType) {
    case ttOnce:
        return at + QStringLiteral(" on ") + beginDate(t);
    case ttDaily:
        return at +
               (t.TypeWords[0] <= 1 ? QStringLiteral(" every day")
                                    : QStringLiteral(" every %1 days").arg(t.TypeWords[0])) +
               starting;
    case ttWeekly:
        return at + QStringLiteral(" every ") +
               daysOfWeek(t.TypeWords[1]).join(QStringLiteral(", ")) +
               (t.TypeWords[0] <= 1 ? QStringLiteral(" of every week")
                                    : QStringLiteral(" of every %1 weeks").arg(t.TypeWords[0])) +
               starting;
    case ttMonthlyDate: {
        QStringList days;
        for (const int d : daysOfMonth(t))
            days << QString::number(d);
        // The mask is cut to its twelve month bits first, so stray higher bits do not prevent the
        // short wording.
        const QString inMonths = (t.TypeWords[2] & kAllMonths) == kAllMonths
                                     ? QStringLiteral("every month")
                                     : months(t.TypeWords[2]).join(QStringLiteral(", "));
        return at + QStringLiteral(" on day ") + days.join(QStringLiteral(", ")) +
               QStringLiteral(" of ") + inMonths + starting;
    }
    case ttMonthlyDow: {
        // Keeps the index inside kWeekNames: 0 reads as "first" and anything above 5 as "last".
        const int week = std::clamp<int>(t.TypeWords[0], 1, 5);
        return at + QStringLiteral(" on the ") + QString::fromLatin1(kWeekNames[week - 1]) + u' ' +
               daysOfWeek(t.TypeWords[1]).join(QStringLiteral(", ")) + QStringLiteral(" of ") +
               months(t.TypeWords[2]).join(QStringLiteral(", ")) + starting + notHere;
    }
    case ttOnIdle:
        return QStringLiteral("When idle") + notHere;
    case ttAtSystemStart:
        return QStringLiteral("At system startup");
    case ttAtLogon:
        return QStringLiteral("At log on");
    default:
        return {};
    }
}

QString TTaskScheduler::CronSchedule(const TTaskTrigger& trigger) {
    return cronTime(trigger);
}

QString TTaskScheduler::CrontabTag(const QString& taskName) {
    return kTagPrefix + taskName;
}

// Gives one line for each trigger that has a cron schedule; log on, idle and monthly day-of-week
// triggers are passed over. For a disabled task, or one without a program, the list is empty,
// which makes syncCrontab remove its former lines.
QStringList TTaskScheduler::CrontabLines(const TScheduledTask& task) {
    QStringList lines;
    if ((task.Flags & kTaskFlagDisabled) || task.Application.isEmpty() || !taskFitsOnLines(task))
        return lines;
    for (const TTaskTrigger& trigger : task.Triggers) {
        const QString time = cronTime(trigger);
        if (!time.isEmpty())
            lines << time + u' ' + cronCommand(task, trigger) + u' ' + CrontabTag(task.Name);
    }
    return lines;
}

QString TTaskScheduler::AutostartFile(const QString& taskName) {
    return AutostartFolder() + QStringLiteral("/vardel-") + taskName + QStringLiteral(".desktop");
}

// An empty result tells syncAutostart to remove the file. One entry is enough however many log on
// triggers the task has.
QString TTaskScheduler::AutostartEntry(const TScheduledTask& task) {
    if ((task.Flags & kTaskFlagDisabled) || task.Application.isEmpty() || !runsAtLogon(task) ||
        !taskFitsOnLines(task))
        return {};
    QStringList arguments;
    const QString prefix = host::DriveMap::current().prefix();
    // Exec is not run by a shell, so an assignment in front of the program would be taken for the
    // program's name; `env` sets the variable instead.
    if (!prefix.isEmpty())
        arguments << QStringLiteral("env") << QStringLiteral("WINEPREFIX=") + prefix;
    arguments << taskArguments(task);
    QStringList exec;
    for (const QString& argument : std::as_const(arguments))
        exec << execArgument(argument);
    QString command = exec.join(u' ');
    // A single "%" starts a field code in Exec, so it is doubled. The three steps turn the
    // argument 50%$ into "50%\$", then "50%%\$", and with desktopString below into "50%%\\$" in
    // the file.
    command.replace(u'%', QStringLiteral("%%"));
    QStringList lines;
    lines << QStringLiteral("[Desktop Entry]") << QStringLiteral("Type=Application")
          << QStringLiteral("Name=Vardel: ") + desktopString(task.Name)
          << QStringLiteral("Exec=") + desktopString(command);
    if (!task.WorkingFolder.isEmpty())
        lines << QStringLiteral("Path=") + desktopString(task.WorkingFolder);
    lines << QStringLiteral("X-GNOME-Autostart-enabled=true");
    return lines.join(u'\n') + u'\n';
}

namespace {

// How long `crontab` may take before it is stopped and counted as failed.
constexpr int kCrontabTimeLimitMs = 60000;

// Runs `crontab` (`program`) with `arguments` and `input` on its standard
// input: true when it ended by itself in time, its exit code and output then
// left in `process`.
bool runCrontab(QProcess& process, const QString& program, const QStringList& arguments,
                const QByteArray& input = {}) {
    if (program.isEmpty())
        return false;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    if (!input.isEmpty())
        process.write(input);
    // Signals the end of the input. Without it `crontab -` would go on waiting for more until the
    // time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(kCrontabTimeLimitMs)) {
        // Waits once more after the kill so that the process has ended before the caller's
        // QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return false;
    }
    // A non-zero exit code still gives true here: ReadCrontab has to look at the error text in
    // that case, while writeCrontab tests the code itself.
    return process.exitStatus() == QProcess::NormalExit;
}

} // namespace

bool TTaskScheduler::ReadCrontab(QStringList& lines) {
    lines.clear();
    QProcess process;
    if (!runCrontab(process, CrontabProgram(), {QStringLiteral("-l")}))
        return false;
    if (process.exitCode() != 0) {
        // Without a crontab of one's own `crontab -l` fails with "no crontab
        // for <user>"; any other failure leaves the crontab alone.
        return process.readAllStandardError().contains("no crontab");
    }
    // Only the last line break is taken off, so that "a\n" splits into one line and not into "a"
    // and an empty one. Blank lines at the end of the user's crontab are kept.
    QString text = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (!text.isEmpty())
        lines = text.split(u'\n');
    return true;
}

// Replaces the whole crontab, so the list must hold the user's other lines too. The text ends in a
// line break because cron expects one after the last line; an empty list installs an empty
// crontab.
bool TTaskScheduler::writeCrontab(const QStringList& lines) {
    const QByteArray text =
        lines.isEmpty() ? QByteArray() : (lines.join(u'\n') + u'\n').toLocal8Bit();
    QProcess process;
    return runCrontab(process, CrontabProgram(), {QStringLiteral("-")}, text) &&
           process.exitCode() == 0;
}

bool TTaskScheduler::syncCrontab(const QString& taskName, const QStringList& wanted) {
    QStringList current;
    // Stops here when the crontab could not be read, since writing from an empty list would wipe
    // the user's own lines.
    if (!ReadCrontab(current))
        return false;
    // The line must end in the complete tag, so the task "run" does not match the lines of "rerun"
    // or "run2".
    const QString tag = u' ' + CrontabTag(taskName);
    QStringList kept;
    for (const QString& line : std::as_const(current)) {
        if (!line.endsWith(tag))
            kept << line;
    }
    const QStringList next = kept + wanted;
    // The task's new lines go after all others. If they already stood there unchanged, the lists
    // are equal and `crontab` is not run a second time.
    return next == current || writeCrontab(next);
}

bool TTaskScheduler::syncAutostart(const QString& taskName, const QString& entry) {
    const QString path = AutostartFile(taskName);
    // A file that does not exist counts as success, so tasks without a log on trigger pass.
    if (entry.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    QFile existing(path);
    // An entry that already has the wanted content is left alone. The comparison is by bytes, in
    // the same UTF-8 that is written below.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == entry.toUtf8())
        return true;
    existing.close();
    return QDir().mkpath(AutostartFolder()) && writeWhole(path, entry.toUtf8());
}
