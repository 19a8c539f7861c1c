#pragma once
// The task scheduler of this computer: one record per task (name, program,
// working folder, parameters, comment, flags, triggers) in
// ${XDG_CONFIG_HOME:-~/.config}/vardel/tasks/, and the triggers that are in
// force as lines of the user's crontab, each tagged with the task's name.
// "At system start" is an @reboot line, "at log on" an XDG autostart entry;
// "when idle" and monthly day-of-week triggers are kept in the record but
// cannot be expressed here. The scheduler is available when `crontab` is on
// PATH; cron starts the program without a display (QT_QPA_PLATFORM=offscreen).
//
// No shell sees a text unquoted: every argument of the command that cron runs
// is quoted for the shell, "%" (cron's line break) is escaped, and texts that
// a crontab line cannot hold (line breaks) give no line at all.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

// Kinds of trigger, with their numbers in the trigger record.
enum TTriggerType : std::uint32_t {
    ttOnce = 0,
    ttDaily = 1,       // words: days between runs
    ttWeekly = 2,      // words: weeks between runs, days of the week (bit 0 Sunday)
    ttMonthlyDate = 3, // words: days of the month (32 bits, bit 0 the 1st), months (bit 0 January)
    ttMonthlyDow = 4,  // words: week of the month (5 the last), days of the week, months
    ttOnIdle = 5,
    ttAtSystemStart = 6,
    ttAtLogon = 7,
};

// One trigger, field for field the scheduler's 48-byte trigger record.
struct TTaskTrigger {
    std::uint16_t TriggerSize = 48;
    std::uint16_t Reserved1 = 0;
    std::uint16_t BeginYear = 0;
    std::uint16_t BeginMonth = 0;
    std::uint16_t BeginDay = 0;
    std::uint16_t EndYear = 0;
    std::uint16_t EndMonth = 0;
    std::uint16_t EndDay = 0;
    std::uint16_t StartHour = 0;
    std::uint16_t StartMinute = 0;
    std::uint32_t MinutesDuration = 0;
    std::uint32_t MinutesInterval = 0;
    std::uint32_t Flags = 0;
    std::uint32_t TriggerType = ttOnce;
    std::array<std::uint16_t, 3> TypeWords{};
    std::uint16_t Reserved2 = 0;
    std::uint16_t RandomMinutesInterval = 0;

    bool operator==(const TTaskTrigger& other) const = default;
};

// The month mask of a trigger that runs in every month.
constexpr std::uint16_t kAllMonths = 0x0FFF;

// Task flag: the task does not run.
constexpr std::uint32_t kTaskFlagDisabled = 4;
// Task status values.
constexpr std::uint32_t kTaskStatusReady = 0x41300;
constexpr std::uint32_t kTaskStatusDisabled = 0x41302;
constexpr std::uint32_t kTaskStatusNoTriggers = 0x41307;

struct TScheduledTask {
    QString Name;
    QString Application;   // host path of the program
    QString WorkingFolder; // host path
    QString Parameters;    // a command line, split as Windows splits one
    QString Comment;
    std::uint32_t Flags = 0;
    std::vector<TTaskTrigger> Triggers;

    std::uint32_t Status() const;
    bool operator==(const TScheduledTask& other) const = default;
};

class TTaskScheduler {
public:
    // Folders and the crontab program as the environment gives them now.
    static QString TasksFolder();
    static QString AutostartFolder();
    static QString CrontabProgram(); // empty when `crontab` is not on PATH
    static bool Available();

    // A task name must make a file name and a crontab tag: not empty, not
    // only dots, without "/", "\", "%" and control characters.
    static bool IsValidTaskName(const QString& name);

    // Names of all task records, sorted.
    QStringList TaskNames() const;
    bool OpenTask(const QString& name, TScheduledTask& task) const;
    // Creates the record of a new task without program or trigger; false when
    // a task of that name exists or the name is not valid.
    bool CreateTask(const QString& name);
    // Writes the record whole, then brings the task's crontab lines and
    // autostart entry up to date. False when any of it failed.
    bool SaveTask(const TScheduledTask& task);
    // Removes the record, the crontab lines and the autostart entry.
    bool DeleteTask(const QString& name);

    // The scheduler's description of a trigger, such as "At 14:05 every
    // Sunday of every week, starting 15.12.2026".
    static QString TriggerDescription(const TTaskTrigger& trigger);

    // The time fields of the crontab line of a trigger ("5 14 * * 1,3",
    // "@reboot"), empty when cron cannot start it.
    static QString CronSchedule(const TTaskTrigger& trigger);
    // The crontab lines of a task (none while it is disabled), each ending in
    // its tag.
    static QStringList CrontabLines(const TScheduledTask& task);
    static QString CrontabTag(const QString& taskName);
    // The autostart entry of a task that runs at log on (empty otherwise) and
    // its file.
    static QString AutostartEntry(const TScheduledTask& task);
    static QString AutostartFile(const QString& taskName);

    // The user's crontab as lines; false when it cannot be read (no crontab
    // at all reads as an empty one).
    static bool ReadCrontab(QStringList& lines);

private:
    static bool writeCrontab(const QStringList& lines);
    static bool syncCrontab(const QString& taskName, const QStringList& wanted);
    static bool syncAutostart(const QString& taskName, const QString& entry);
};
