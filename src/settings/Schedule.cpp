/*
 * Translates between the interval list, the editing form and the trigger records of the task
 * scheduler, and writes the tab's changes into the program's one task. FindOwnTask has to run
 * first: it sets TaskName and SchedulerAvailable, on which open() and the task methods behind it
 * depend. Each Apply method reads the task afresh, changes one part and saves it, so the rest of
 * the task stays as stored. RefreshSchedulePage carries the stored task back to the tab, and
 * CheckBeforeClose makes the last checks and writes the chosen profile and comment.
 */
#include "settings/Schedule.h"

#include "formats/IniText.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <array>
#include <cerrno>

namespace {

// Indexed by TTaskInterval, so the order here must follow that enumeration: entry 2, tiMonthly,
// gives ttMonthlyDate.
constexpr std::array<std::uint32_t, 7> kTypeOfInterval = {
    ttDaily, ttWeekly, ttMonthlyDate, ttOnce, ttAtSystemStart, ttAtLogon, ttOnIdle};
// Indexed by the trigger type's number. Types 3 and 4 both show as tiMonthly, so going back
// through TriggerTypeOfInterval gives ttMonthlyDate for either.
constexpr std::array<int, 8> kIntervalOfType = {tiOnce,    tiDaily,    tiWeekly,        tiMonthly,
                                                tiMonthly, tiWhenIdle, tiAtSystemStart, tiAtLogon};

QString folderOf(const QString& file) {
    return QFileInfo(file).absolutePath();
}

} // namespace

std::uint32_t TriggerTypeOfInterval(int interval) {
    // An interval outside the list, such as the -1 of an empty choice, becomes daily instead of
    // indexing outside the table.
    if (interval < 0 || interval >= static_cast<int>(kTypeOfInterval.size()))
        return ttDaily;
    return kTypeOfInterval[static_cast<std::size_t>(interval)];
}

int IntervalOfTriggerType(std::uint32_t triggerType) {
    if (triggerType >= kIntervalOfType.size())
        return -1;
    return kIntervalOfType[triggerType];
}

TTaskTrigger MakeTrigger(int interval, const QDateTime& localNow) {
    const QDate today = localNow.date();
    const QTime time = localNow.time();
    TTaskTrigger t;
    t.TriggerSize = 48;
    t.BeginYear = static_cast<std::uint16_t>(today.year());
    t.BeginMonth = static_cast<std::uint16_t>(today.month());
    t.BeginDay = static_cast<std::uint16_t>(today.day());
    t.EndYear = static_cast<std::uint16_t>(today.year() + 100);
    t.EndMonth = t.BeginMonth;
    t.EndDay = t.BeginDay;
    t.StartHour = static_cast<std::uint16_t>(time.hour());
    t.StartMinute = static_cast<std::uint16_t>(time.minute());
    t.TriggerType = TriggerTypeOfInterval(interval);
    t.TypeWords = {1, 1, 1};
    // "Monthly" means every month: day 1 (bit 0 of the day mask) of all
    // twelve months. Records written earlier keep their own words.
    if (t.TriggerType == ttMonthlyDate)
        t.TypeWords = {1, 0, kAllMonths};
    return t;
}

namespace {

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// "14:05": hours 0 to 23, minutes 0 to 59, one or two digits each.
bool parseTime(const QString& text, int& hour, int& minute) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,2})\\s*:\\s*(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    // At most two digits each, so toInt cannot overflow. Both results are written before the range
    // test: after "25:10" `hour` holds 25 though the answer is false.
    hour = m.captured(1).toInt();
    minute = m.captured(2).toInt();
    return hour <= 23 && minute <= 59;
}

} // namespace

TTriggerForm FormOfTrigger(const TTaskTrigger& trigger) {
    TTriggerForm form;
    form.Interval = IntervalOfTriggerType(trigger.TriggerType);
    if (form.Interval < 0)
        form.Interval = tiDaily;
    form.Time = twoDigits(trigger.StartHour) + u':' + twoDigits(trigger.StartMinute);
    form.Weekdays = trigger.TriggerType == ttWeekly || trigger.TriggerType == ttMonthlyDow
                        ? static_cast<std::uint16_t>(trigger.TypeWords[1] & 0x7F)
                        : 0;
    int day = 1;
    if (trigger.TriggerType == ttMonthlyDate) {
        // Days 1 to 16 are the bits of word 0, days 17 to 31 those of word 1. Word 0 = 0 and word
        // 1 = 8 make 0x80000, bit 19, which is day 20.
        const std::uint32_t mask =
            trigger.TypeWords[0] | (static_cast<std::uint32_t>(trigger.TypeWords[1]) << 16);
        // The lowest set bit wins: a trigger for days 5 and 20 shows 5. With no bit set the day
        // stays 1.
        for (int d = 0; d < 31; ++d) {
            if (mask & (1u << d)) {
                day = d + 1;
                break;
            }
        }
    }
    form.Day = QString::number(day);
    form.Date = twoDigits(trigger.BeginDay) + u'.' + twoDigits(trigger.BeginMonth) + u'.' +
                QString::number(trigger.BeginYear);
    return form;
}

// Checks the fields in the order time, weekdays, day, date and stops at the first that fails; a
// field the chosen interval does not use is not looked at. `out` is written at the very end, so a
// failed check leaves it unchanged.
TTriggerFormCheck TriggerOfForm(const TTriggerForm& form, const QDate& today, TTaskTrigger& out) {
    TTriggerFormCheck check;
    const auto fail = [&check](TTriggerFormCheck::TField field, const QString& message) {
        check.Field = field;
        check.Message = message;
        return check;
    };
    const std::uint32_t type = TriggerTypeOfInterval(form.Interval);
    const bool timed =
        type == ttOnce || type == ttDaily || type == ttWeekly || type == ttMonthlyDate;
    int hour = 0;
    int minute = 0;
    if (timed && !parseTime(form.Time, hour, minute))
        return fail(TTriggerFormCheck::Time,
                    QStringLiteral("\"%1\" is not a time of day: give hours from 0 to 23 and "
                                   "minutes from 0 to 59, such as 14:05.")
                        .arg(form.Time.trimmed()));
    if (type == ttWeekly && (form.Weekdays & 0x7F) == 0)
        return fail(TTriggerFormCheck::Weekdays,
                    QStringLiteral("Choose at least one day of the week."));
    int day = 1;
    if (type == ttMonthlyDate) {
        bool number = false;
        day = form.Day.trimmed().toInt(&number);
        if (!number || day < 1 || day > kLastDayOfEveryMonth)
            return fail(TTriggerFormCheck::Day,
                        QStringLiteral("Give a day from 1 to %1: later days do not come in every "
                                       "month, and the backup would skip those months.")
                            .arg(kLastDayOfEveryMonth));
    }
    QDate begin = today;
    if (type == ttOnce) {
        begin = QDate::fromString(form.Date.trimmed(), QStringLiteral("d.M.yyyy"));
        if (!begin.isValid())
            return fail(TTriggerFormCheck::Date,
                        QStringLiteral("\"%1\" is not a date: give day, month and year, such "
                                       "as 24.12.2026.")
                            .arg(form.Date.trimmed()));
        if (begin < today)
            return fail(TTriggerFormCheck::Date,
                        QStringLiteral("The day %1 has passed: give today or a later day.")
                            .arg(begin.toString(QStringLiteral("dd.MM.yyyy"))));
    }
    // MakeTrigger supplies the type and the default words; begin and end are then set again from
    // `begin`, since a run once may start on a later day than today.
    TTaskTrigger t = MakeTrigger(form.Interval, QDateTime(today, QTime(hour, minute)));
    t.BeginYear = static_cast<std::uint16_t>(begin.year());
    t.BeginMonth = static_cast<std::uint16_t>(begin.month());
    t.BeginDay = static_cast<std::uint16_t>(begin.day());
    t.EndYear = static_cast<std::uint16_t>(begin.year() + 100);
    t.EndMonth = t.BeginMonth;
    t.EndDay = t.BeginDay;
    if (!timed) {
        t.StartHour = 0;
        t.StartMinute = 0;
    }
    // Word 0 stays 1, every week; the chosen days replace the Sunday that MakeTrigger put into
    // word 1.
    if (type == ttWeekly)
        t.TypeWords[1] = static_cast<std::uint16_t>(form.Weekdays & 0x7F);
    if (type == ttMonthlyDate) {
        // `day` is 1 to 28 here, so the shift stays within 32 bits. Day 20 gives the mask 0x80000
        // and the words 0 and 8, which FormOfTrigger reads back as 20.
        const std::uint32_t mask = 1u << (day - 1);
        t.TypeWords = {static_cast<std::uint16_t>(mask & 0xFFFF),
                       static_cast<std::uint16_t>(mask >> 16), kAllMonths};
    }
    out = t;
    return check;
}

QString ProfileParameters(const QString& profileName) {
    return QStringLiteral("/P") + QuoteIfNeeded(profileName);
}

TSchedule::TSchedule() {
    // The link is resolved to the real path, because /proc/self/exe means a different program to
    // each process that reads it, the scheduler's included.
    ProgramFile = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool TSchedule::DetectScheduler() const {
    return TTaskScheduler::Available();
}

int TSchedule::StartScheduler() const {
    return DetectScheduler() ? 0 : ENOENT;
}

// The gate for reading the task: while SchedulerAvailable is false nothing is opened, so callers
// need no test of their own.
bool TSchedule::open(TScheduledTask& task) const {
    return SchedulerAvailable && scheduler_.OpenTask(TaskName, task);
}

// Leaves SchedulerAvailable true exactly when a task was found, or created and saved, not just
// when the scheduler exists. The first matching task wins.
void TSchedule::FindOwnTask(bool create, bool adopt) {
    TaskName.clear();
    SchedulerAvailable = DetectScheduler();
    if (!SchedulerAvailable)
        return;
    // The file name is compared without its folder and without regard to case, so the task of a
    // copy in another folder matches too.
    const QString programName = QFileInfo(ProgramFile).fileName();
    for (const QString& name : scheduler_.TaskNames()) {
        TScheduledTask task;
        if (!scheduler_.OpenTask(name, task) ||
            !host::SameText(QFileInfo(task.Application).fileName(), programName))
            continue;
        if (adopt && task.Application != ProgramFile) {
            // A copy of the program elsewhere: the task starts this one, in
            // its folder (the old one may be gone).
            task.Application = ProgramFile;
            task.WorkingFolder = folderOf(ProgramFile);
            scheduler_.SaveTask(task);
        }
        TaskName = name;
        return;
    }
    if (!create) {
        // With no task to work on the scheduler counts as unavailable, which makes open() refuse
        // and the Apply methods do nothing to the scheduler.
        SchedulerAvailable = false;
        return;
    }
    TaskName = kOwnTaskName;
    if (!scheduler_.CreateTask(TaskName)) {
        TaskName.clear();
        SchedulerAvailable = false;
        return;
    }
    TScheduledTask task;
    task.Name = TaskName;
    task.Application = ProgramFile;
    task.WorkingFolder = folderOf(ProgramFile);
    if (!scheduler_.SaveTask(task)) {
        TaskName.clear();
        SchedulerAvailable = false;
    }
}

int TSchedule::DeleteOwnTask() {
    if (!SchedulerAvailable)
        return -1;
    const bool deleted = scheduler_.DeleteTask(TaskName);
    // The flag drops whether or not the removal worked; FindOwnTask must run again before a task
    // can be used.
    SchedulerAvailable = false;
    return deleted ? 0 : 1;
}

void TSchedule::RefreshSchedulePage(TSchedulePage& page) const {
    // Cleared first, so that a task that cannot be opened leaves no old text on the tab.
    page.MTaskComment.clear();
    page.LTaskStatus.clear();
    page.CBTaskEnabled = SchedulerAvailable;
    TScheduledTask task;
    if (!open(task))
        return;
    if (!task.Triggers.empty()) {
        const TTaskTrigger& trigger = task.Triggers.front();
        page.LTaskStatus = TTaskScheduler::TriggerDescription(trigger);
        page.TaskBox = IntervalOfTriggerType(trigger.TriggerType);
    }
    page.MTaskComment = task.Comment;
    // A task without a trigger has nothing to start it, so it is shown as off even when nothing
    // disables it.
    page.CBTask = task.Status() != kTaskStatusDisabled && !task.Triggers.empty() &&
                  task.Flags != kTaskFlagDisabled;
}

void TSchedule::ApplyTaskSwitch(TSchedulePage& page) {
    if (!SchedulerAvailable) {
        page.CBTask = false;
        return;
    }
    TScheduledTask task;
    if (!open(task))
        return;
    // Sets the whole flag word, not one bit; RefreshSchedulePage compares it with
    // kTaskFlagDisabled as a whole too.
    task.Flags = page.CBTask ? 0 : kTaskFlagDisabled;
    scheduler_.SaveTask(task);
}

bool TSchedule::ApplyInterval(TSchedulePage& page, const QDateTime& localNow) {
    if (!SchedulerAvailable || page.TaskBox < 0)
        return false;
    return ApplyTrigger(page, MakeTrigger(page.TaskBox, localNow));
}

TTaskTrigger TSchedule::CurrentTrigger(const TSchedulePage& page, const QDateTime& localNow) const {
    TScheduledTask task;
    if (open(task) && !task.Triggers.empty())
        return task.Triggers.front();
    return MakeTrigger(page.TaskBox < 0 ? tiDaily : page.TaskBox, localNow);
}

bool TSchedule::ApplyTrigger(TSchedulePage& page, const TTaskTrigger& trigger) {
    TScheduledTask task;
    if (!open(task))
        return false;
    if (task.Triggers.empty())
        task.Triggers.push_back(trigger);
    else
        task.Triggers.front() = trigger;
    if (!scheduler_.SaveTask(task))
        return false;
    // Shows the task as read back. This also puts the stored comment into MTaskComment, so a typed
    // one must reach ApplyComment first.
    RefreshSchedulePage(page);
    return true;
}

bool TSchedule::ApplyComment(const QString& comment) {
    TScheduledTask task;
    if (!open(task))
        return false;
    task.Comment = comment;
    return scheduler_.SaveTask(task);
}

bool TSchedule::ApplyProfile(const QString& profileName) {
    TScheduledTask task;
    if (!open(task))
        return false;
    task.Parameters = ProfileParameters(profileName);
    return scheduler_.SaveTask(task);
}

TScheduleCheck TSchedule::CheckBeforeClose(TSchedulePage& page, const THistoryList& taskProfiles) {
    TScheduleCheck check;
    if (!SchedulerAvailable || !page.CBTask)
        return check;
    // Failed until all three checks are through; the early returns below rely on it.
    check.Passed = false;
    if (page.TaskBox < 0) {
        check.Message = QStringLiteral("The interval of the backup copying is not given.");
        check.Focus = TScheduleCheck::TaskBox;
        return check;
    }
    if (taskProfiles.Count() == 0) {
        check.Message = QStringLiteral("You must create the profile before the beginning of "
                                       "backup copying\n\runder the time-table.");
        check.Focus = TScheduleCheck::CBTask;
        // Unticked and switched off at once, so the next close finds CBTask false and passes.
        page.CBTask = false;
        ApplyTaskSwitch(page);
        return check;
    }
    if (taskProfiles.ItemIndex() < 0) {
        check.Message =
            QStringLiteral("Any of the profiles for the backup copying is not selected.");
        check.Focus = TScheduleCheck::TaskProfilesBox;
        return check;
    }
    ApplyProfile(taskProfiles.Selected());
    ApplyComment(page.MTaskComment);
    check.Passed = true;
    return check;
}
