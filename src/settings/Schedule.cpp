#include "settings/Schedule.h"

#include "formats/IniText.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <array>
#include <cerrno>

namespace {

constexpr std::array<std::uint32_t, 7> kTypeOfInterval = {
    ttDaily, ttWeekly, ttMonthlyDate, ttOnce, ttAtSystemStart, ttAtLogon, ttOnIdle};
constexpr std::array<int, 8> kIntervalOfType = {tiOnce,    tiDaily,    tiWeekly,        tiMonthly,
                                                tiMonthly, tiWhenIdle, tiAtSystemStart, tiAtLogon};

QString folderOf(const QString& file) {
    return QFileInfo(file).absolutePath();
}

} // namespace

std::uint32_t TriggerTypeOfInterval(int interval) {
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

QString ProfileParameters(const QString& profileName) {
    return QStringLiteral("/P") + QuoteIfNeeded(profileName);
}

TSchedule::TSchedule() {
    ProgramFile = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool TSchedule::DetectScheduler() const {
    return TTaskScheduler::Available();
}

int TSchedule::StartScheduler() const {
    return DetectScheduler() ? 0 : ENOENT;
}

bool TSchedule::open(TScheduledTask& task) const {
    return SchedulerAvailable && scheduler_.OpenTask(TaskName, task);
}

void TSchedule::FindOwnTask(bool create, bool adopt) {
    TaskName.clear();
    SchedulerAvailable = DetectScheduler();
    if (!SchedulerAvailable)
        return;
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
    SchedulerAvailable = false;
    return deleted ? 0 : 1;
}

void TSchedule::RefreshSchedulePage(TSchedulePage& page) const {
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
    task.Flags = page.CBTask ? 0 : kTaskFlagDisabled;
    scheduler_.SaveTask(task);
}

bool TSchedule::ApplyInterval(TSchedulePage& page, const QDateTime& localNow) {
    if (!SchedulerAvailable || page.TaskBox < 0)
        return false;
    TScheduledTask task;
    if (!open(task))
        return false;
    const TTaskTrigger trigger = MakeTrigger(page.TaskBox, localNow);
    if (task.Triggers.empty())
        task.Triggers.push_back(trigger);
    else
        task.Triggers.front() = trigger;
    if (!scheduler_.SaveTask(task))
        return false;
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
