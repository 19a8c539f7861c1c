#pragma once
// The scheduled express backup: the program's one task in the task scheduler,
// what the program writes into it, and what the "Schedule" tab of the settings
// dialog shows of it. Every change is written to the scheduler at once.

#include "platform/TaskScheduler.h"
#include "settings/HistoryList.h"

#include <QDateTime>
#include <QString>

// The name the program gives its task.
inline const QString kOwnTaskName = QStringLiteral("Vardelon");

// Entries of the interval list (TaskBox).
enum TTaskInterval : int {
    tiDaily = 0,
    tiWeekly = 1,
    tiMonthly = 2,
    tiOnce = 3,
    tiAtSystemStart = 4,
    tiAtLogon = 5,
    tiWhenIdle = 6,
};

// The trigger type an interval entry sets, and the entry a trigger type shows
// (-1 for types beyond the known ones).
std::uint32_t TriggerTypeOfInterval(int interval);
int IntervalOfTriggerType(std::uint32_t triggerType);

// The trigger an interval entry sets: beginning today at the time of the
// change, ending a hundred years later (not in force); every type-specific
// word 1, so a weekly trigger runs on Sundays, except a monthly one, which
// runs on the 1st of every month.
TTaskTrigger MakeTrigger(int interval, const QDateTime& localNow);

// What the schedule's editing window edits: the kind of run (an entry of the
// interval list) and when it runs, as the user typed it.
struct TTriggerForm {
    int Interval = tiDaily;
    QString Time;               // "14:05"
    std::uint16_t Weekdays = 0; // bit 0 Sunday
    QString Day;                // the day of the month
    QString Date;               // "16.12.2026", the day of a run once
};

// A field of the form that does not make a trigger, and why.
struct TTriggerFormCheck {
    enum TField { None, Time, Weekdays, Day, Date };
    TField Field = None;
    QString Message;
    bool Passed() const { return Field == None; }
};

// The last day a monthly trigger may run on: later days do not come in
// every month, and a backup set for them would skip some months.
constexpr int kLastDayOfEveryMonth = 28;

// The form that shows a trigger. A monthly trigger shows its first day.
TTriggerForm FormOfTrigger(const TTaskTrigger& trigger);
// The trigger of a form, beginning `today` (a run once begins on its date),
// or the first field that does not make one. Daily and weekly triggers run
// every day and every week, a monthly one on its day of every month.
TTriggerFormCheck TriggerOfForm(const TTriggerForm& form, const QDate& today, TTaskTrigger& out);

// The parameters that start an express backup of a profile: "/P" and the name,
// in double quotes when it needs them.
QString ProfileParameters(const QString& profileName);

// What the "Schedule" tab shows. The interval list, "Advanced...", the status,
// the comment and the profile list are enabled exactly when CBTask is ticked;
// "Advanced..." opens the schedule's editing window.
struct TSchedulePage {
    bool CBTaskEnabled = false; // the scheduler can be used
    bool CBTask = false;        // "To make backup copying"
    int TaskBox = -1;           // the interval entry, -1 none
    QString LTaskStatus;        // the scheduler's description of the trigger
    QString MTaskComment;       // the task's comment
};

// A failed check of the tab when the settings dialog closes.
struct TScheduleCheck {
    enum TFocus { None, TaskBox, TaskProfilesBox, CBTask };
    bool Passed = true;
    QString Message;
    TFocus Focus = None;
};

class TSchedule {
public:
    // ProgramFile starts as the running executable.
    TSchedule();

    bool SchedulerAvailable = false;
    QString TaskName;
    QString ProgramFile; // host path of the program the task starts

    // The scheduler exists: `crontab` is on PATH.
    bool DetectScheduler() const;
    // Makes sure the scheduler runs; 0 when it does (cron is the system's own
    // service), else an error code.
    int StartScheduler() const;

    // Looks the program's task up by its program's file name, adopting a task
    // of a copy elsewhere (its program and working folder are pointed here);
    // with `create` a missing task is created as "Vardelon", without trigger.
    // Sets TaskName and SchedulerAvailable. Without `adopt` (the installer
    // and the uninstaller) a task of a copy elsewhere is found but left
    // pointing where it points.
    void FindOwnTask(bool create, bool adopt = true);
    // Removes the task: 0 when done, -1 without a task, 1 when removing failed.
    int DeleteOwnTask();

    // Fills the tab from the task.
    void RefreshSchedulePage(TSchedulePage& page) const;
    // "To make backup copying" ticked or unticked: the task is switched on or
    // off (unticked when there is no scheduler).
    void ApplyTaskSwitch(TSchedulePage& page);
    // An interval chosen: trigger 0 of the task becomes that interval's
    // trigger, and the tab is refreshed.
    bool ApplyInterval(TSchedulePage& page,
                       const QDateTime& localNow = QDateTime::currentDateTime());
    // Trigger 0 of the task as it stands: the task's own, else the one the
    // tab's interval (daily when none) would set now.
    TTaskTrigger CurrentTrigger(const TSchedulePage& page,
                                const QDateTime& localNow = QDateTime::currentDateTime()) const;
    // The editing window accepted: trigger 0 of the task becomes `trigger`,
    // and the tab is refreshed.
    bool ApplyTrigger(TSchedulePage& page, const TTaskTrigger& trigger);
    // The comment memo left: the task's comment.
    bool ApplyComment(const QString& comment);
    // A profile chosen: the task's parameters start it.
    bool ApplyProfile(const QString& profileName);

    // The checks of the tab on "Close", when the scheduled backup is on: an
    // interval, a profile to choose from, a chosen profile. Passing writes the
    // chosen profile and the comment into the task; with no profile at all
    // the task is switched off.
    TScheduleCheck CheckBeforeClose(TSchedulePage& page, const THistoryList& taskProfiles);

private:
    bool open(TScheduledTask& task) const;

    TTaskScheduler scheduler_;
};
