#include "settings/Schedule.h"

#include "SettingsTestSupport.h"
#include "support/TempDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace settingstest;
using testsupport::TempDrive;

namespace {

// A home of its own, XDG folders inside it, and a stand-in `crontab` that
// keeps the crontab in a file there. The user's crontab is never reached:
// PATH holds the stand-in's folder alone.
class Schedule : public ::testing::Test {
protected:
    Schedule()
        : home_("HOME", QFile::encodeName(dir.path() + QStringLiteral("/home"))),
          config_("XDG_CONFIG_HOME",
                  QFile::encodeName(dir.path() + QStringLiteral("/home/config"))) {
        QDir().mkpath(dir.path() + QStringLiteral("/home"));
        crontab = path.add(QStringLiteral("crontab"), crontabScript());
        schedule.ProgramFile = QStringLiteral("/opt/vardel/vdl");
    }

    // Stops a test before its body runs if the scheduler would use another crontab or a task
    // folder outside the temporary one. Without these two checks a wrong setup could change the
    // real schedule of whoever runs the tests.
    void SetUp() override {
        ASSERT_EQ(TTaskScheduler::CrontabProgram(), crontab);
        ASSERT_TRUE(TTaskScheduler::TasksFolder().startsWith(dir.path()));
    }

    // Answers the two calls the tests need: -l prints the stored crontab, or fails with a message
    // and status 1 if there is none, and - replaces it from standard input. The new text goes to a
    // second file that is then renamed, so the store is not left half written. cat and mv are
    // given by full path because PATH does not lead to them.
    QByteArray crontabScript() const {
        const QByteArray store = QFile::encodeName(cronFile());
        return "store='" + store +
               "'\n"
               "case \"$1\" in\n"
               "-l) if [ -f \"$store\" ]; then /bin/cat \"$store\"; else\n"
               "    echo \"no crontab for tester\" >&2; exit 1; fi ;;\n"
               "-) /bin/cat > \"$store.new\" && /bin/mv \"$store.new\" \"$store\" ;;\n"
               "*) exit 2 ;;\n"
               "esac\n";
    }

    QString cronFile() const { return dir.path() + QStringLiteral("/crontab.txt"); }
    // A missing file gives an empty list, the same as an empty crontab. One final newline is cut
    // off, since split would otherwise add an empty last line; for empty text it would return one
    // empty string, hence the separate case.
    QStringList cronLines() const {
        QFile f(cronFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(f.readAll());
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    void seedCron(const QByteArray& text) const {
        QFile f(cronFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The tag at the end of the line is what tells the task's lines from the user's own, so only
    // that is matched.
    QStringList taskLines() const {
        QStringList lines;
        for (const QString& line : cronLines()) {
            if (line.endsWith(QStringLiteral(" # vardel-task:Vardelon")))
                lines << line;
        }
        return lines;
    }
    // Opens the task through a new TTaskScheduler, so tests see what was stored and not what a
    // TSchedule still holds in memory.
    TScheduledTask record(const QString& name = kOwnTaskName) const {
        TScheduledTask task;
        EXPECT_TRUE(TTaskScheduler().OpenTask(name, task));
        return task;
    }
    QString autostart() const {
        return dir.path() + QStringLiteral("/home/config/autostart/vardel-Vardelon.desktop");
    }
    // The shell command expected in a crontab line. It starts with a test that the program is
    // still there, changes to its folder, and sets offscreen because cron offers no display. The
    // argument is put between single quotes as it is, so it must not contain one; the test with
    // such a profile runs the line instead of comparing it.
    QString command(const QString& profileArgument) const {
        return QStringLiteral("[ -x '/opt/vardel/vdl' ] && cd '/opt/vardel' && "
                              "QT_QPA_PLATFORM=offscreen WINEPREFIX='") +
               drive.prefix() + QStringLiteral("' '/opt/vardel/vdl' '") + profileArgument + u'\'';
    }

    // The order of these members matters: they are built from top to bottom, and home_ and config_
    // take their values from dir. They are destroyed in reverse, so the folder goes last.
    QTemporaryDir dir;
    ScopedEnv home_;
    ScopedEnv config_;
    OnlyPath path;
    TempDrive drive;
    QString crontab;
    TSchedule schedule;
    // A Wednesday.
    const QDateTime now{QDate(2026, 12, 16), QTime(14, 5, 30)};
};

} // namespace

// Passing false only looks for the task and passing true creates it, so the first object must find
// nothing and the same object must find the task once the other has made it.
TEST_F(Schedule, TheTaskIsCreatedAtStartWithoutATrigger) {
    TSchedule lookOnly;
    lookOnly.ProgramFile = schedule.ProgramFile;
    lookOnly.FindOwnTask(false);
    EXPECT_FALSE(lookOnly.SchedulerAvailable);
    EXPECT_TRUE(lookOnly.TaskName.isEmpty());

    schedule.FindOwnTask(true);
    EXPECT_TRUE(schedule.SchedulerAvailable);
    EXPECT_EQ(schedule.TaskName, QStringLiteral("Vardelon"));
    const TScheduledTask task = record();
    EXPECT_EQ(task.Application, QStringLiteral("/opt/vardel/vdl"));
    EXPECT_EQ(task.WorkingFolder, QStringLiteral("/opt/vardel"));
    EXPECT_TRUE(task.Triggers.empty());
    EXPECT_TRUE(cronLines().isEmpty());

    // The tab reads a task without trigger as off.
    TSchedulePage page;
    // Set to the opposite of what is expected, so the check below shows that the refresh really
    // clears it.
    page.CBTask = true;
    schedule.RefreshSchedulePage(page);
    EXPECT_TRUE(page.CBTaskEnabled);
    EXPECT_FALSE(page.CBTask);
    EXPECT_EQ(page.TaskBox, -1);

    // The second look succeeds only through the stored record, because the two objects share
    // nothing else.
    lookOnly.FindOwnTask(false);
    EXPECT_TRUE(lookOnly.SchedulerAvailable);
    EXPECT_EQ(lookOnly.TaskName, QStringLiteral("Vardelon"));
}

// With PATH pointing to an empty folder no crontab is found. Even the call that may create a task
// must then leave no folder behind, and the later calls must fail or switch the page off instead
// of storing a task that could not run.
TEST_F(Schedule, WithoutCrontabThereIsNoScheduler) {
    QTemporaryDir empty;
    ScopedEnv noCrontab("PATH", QFile::encodeName(empty.path()));
    schedule.FindOwnTask(true);
    EXPECT_FALSE(schedule.SchedulerAvailable);
    EXPECT_FALSE(QFileInfo::exists(TTaskScheduler::TasksFolder()));
    EXPECT_NE(schedule.StartScheduler(), 0);
    EXPECT_EQ(schedule.DeleteOwnTask(), -1);

    TSchedulePage page;
    page.CBTask = true;
    schedule.RefreshSchedulePage(page);
    schedule.ApplyTaskSwitch(page);
    EXPECT_FALSE(page.CBTaskEnabled);
    EXPECT_FALSE(page.CBTask);
}

// The two program files lie in different folders and their names differ in case only, which still
// counts as the same program. Adoption rewrites both the program and the working folder in the
// record, even though FindOwnTask was told not to create anything.
TEST_F(Schedule, ACopyElsewhereAdoptsTheTask) {
    schedule.FindOwnTask(true);
    TSchedule moved;
    moved.ProgramFile = QStringLiteral("/home/me/Vardel/VDL");
    moved.FindOwnTask(false);
    EXPECT_TRUE(moved.SchedulerAvailable);
    EXPECT_EQ(moved.TaskName, QStringLiteral("Vardelon"));
    const TScheduledTask task = record();
    EXPECT_EQ(task.Application, QStringLiteral("/home/me/Vardel/VDL"));
    EXPECT_EQ(task.WorkingFolder, QStringLiteral("/home/me/Vardel"));

    // Another program's task is not adopted.
    TSchedule other;
    other.ProgramFile = QStringLiteral("/usr/bin/something");
    other.FindOwnTask(false);
    // By now the record names the adopted program, and a different file name does not match it.
    EXPECT_FALSE(other.SchedulerAvailable);
}

// The loop applies the intervals one after another to the same task, so each step also shows that
// the previous one was cleared away: the idle case, for example, must remove the autostart entry
// that the logon case made. The two lines of the user have to survive every step.
TEST_F(Schedule, EachIntervalBecomesItsCrontabLineOrEntry) {
    seedCron("MAILTO=me\n0 3 * * * /usr/bin/true # mine\n");
    schedule.FindOwnTask(true);
    ASSERT_TRUE(schedule.ApplyProfile(QStringLiteral("my weekly")));
    const QString cmd = command(QStringLiteral("/Pmy weekly"));
    const QString tag = QStringLiteral(" # vardel-task:Vardelon");
    const struct {
        int interval;
        std::uint32_t type;
        // Cron has no field for the year, so the line for a single run tests the year itself; the
        // % in it is escaped because cron would end the command there. Idle has no crontab form
        // and no entry, and its description says so.
        QString line; // empty: none
        bool autostart;
        const char* description;
    } cases[] = {
        {tiDaily, ttDaily, "5 14 * * * " + cmd + tag, false,
         "At 14:05 every day, starting 16.12.2026"},
        {tiWeekly, ttWeekly, "5 14 * * 0 " + cmd + tag, false,
         "At 14:05 every Sunday of every week, starting 16.12.2026"},
        {tiMonthly, ttMonthlyDate, "5 14 1 * * " + cmd + tag, false,
         "At 14:05 on day 1 of every month, starting 16.12.2026"},
        {tiOnce, ttOnce, "5 14 16 12 * [ \"$(date +\\%Y)\" = 2026 ] && " + cmd + tag, false,
         "At 14:05 on 16.12.2026"},
        {tiAtSystemStart, ttAtSystemStart, "@reboot " + cmd + tag, false, "At system startup"},
        {tiAtLogon, ttAtLogon, QString(), true, "At log on"},
        {tiWhenIdle, ttOnIdle, QString(), false, "When idle (not supported on this computer)"},
    };
    TSchedulePage page;
    page.CBTask = true;
    // Switched on once before the loop; ApplyInterval then only changes the trigger.
    schedule.ApplyTaskSwitch(page);
    for (const auto& c : cases) {
        page.TaskBox = c.interval;
        ASSERT_TRUE(schedule.ApplyInterval(page, now)) << c.description;
        EXPECT_EQ(taskLines(), c.line.isEmpty() ? QStringList() : QStringList{c.line});
        EXPECT_EQ(cronLines().mid(0, 2),
                  (QStringList{"MAILTO=me", "0 3 * * * /usr/bin/true # mine"}));
        EXPECT_EQ(QFileInfo::exists(autostart()), c.autostart) << c.description;
        EXPECT_EQ(page.LTaskStatus, QString::fromUtf8(c.description));
        EXPECT_EQ(page.TaskBox, c.interval);
        EXPECT_TRUE(page.CBTask) << c.description;

        const TScheduledTask task = record();
        // Each interval replaces the trigger of the one before, so there is one and not a growing
        // list.
        ASSERT_EQ(task.Triggers.size(), 1u);
        // The trigger begins on the day of now and ends exactly 100 years later. Seconds are not
        // kept: 14:05:30 is stored as 14:05.
        TTaskTrigger expected;
        expected.BeginYear = 2026;
        expected.BeginMonth = 12;
        expected.BeginDay = 16;
        expected.EndYear = 2126;
        expected.EndMonth = 12;
        expected.EndDay = 16;
        expected.StartHour = 14;
        expected.StartMinute = 5;
        expected.TriggerType = c.type;
        // For daily the first word is the step in days. For weekly the first is the step in weeks
        // and the second a mask of weekdays in which bit 0 is Sunday, so 1 and 1 mean every
        // Sunday.
        expected.TypeWords = {1, 1, 1};
        // Monthly: the 1st of every month.
        if (c.type == ttMonthlyDate)
            expected.TypeWords = {1, 0, 0x0FFF};
        EXPECT_EQ(task.Triggers[0], expected) << c.description;
    }

    // The loop ended with idle, which removed the entry, so logon is applied again to have a file
    // to read.
    page.TaskBox = tiAtLogon;
    schedule.ApplyInterval(page, now);
    QFile entry(autostart());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // Every argument stands in its own double quotes, so the space in the profile name does not
    // split it. The prefix is set through env because Exec is not run by a shell, and offscreen is
    // absent because a logged-in desktop has a display.
    EXPECT_EQ(QString::fromUtf8(entry.readAll()),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Vardel: Vardelon\n"
                             "Exec=\"env\" \"WINEPREFIX=") +
                  drive.prefix() +
                  QStringLiteral("\" \"/opt/vardel/vdl\" \"/Pmy weekly\"\nPath=/opt/vardel\n"
                                 "X-GNOME-Autostart-enabled=true\n"));
}

// Switching off takes away the crontab line or the autostart entry but keeps the trigger in the
// record, so the page can still show the interval while the box is off.
TEST_F(Schedule, SwitchingTheTaskOffAndOn) {
    schedule.FindOwnTask(true);
    schedule.ApplyProfile(QStringLiteral("weekly"));
    TSchedulePage page;
    page.CBTask = true;
    schedule.ApplyTaskSwitch(page);
    page.TaskBox = tiWeekly;
    schedule.ApplyInterval(page, now);
    ASSERT_EQ(taskLines().size(), 1);

    page.CBTask = false;
    schedule.ApplyTaskSwitch(page);
    EXPECT_TRUE(taskLines().isEmpty());
    EXPECT_EQ(record().Flags, kTaskFlagDisabled);
    EXPECT_EQ(record().Status(), kTaskStatusDisabled);
    TSchedulePage shown;
    schedule.RefreshSchedulePage(shown);
    EXPECT_FALSE(shown.CBTask);
    EXPECT_EQ(shown.TaskBox, tiWeekly);

    // A logon entry goes away with the task switched off, too.
    page.CBTask = true;
    schedule.ApplyTaskSwitch(page);
    page.TaskBox = tiAtLogon;
    schedule.ApplyInterval(page, now);
    ASSERT_TRUE(QFileInfo::exists(autostart()));
    page.CBTask = false;
    schedule.ApplyTaskSwitch(page);
    EXPECT_FALSE(QFileInfo::exists(autostart()));

    page.CBTask = true;
    page.TaskBox = tiWeekly;
    schedule.ApplyTaskSwitch(page);
    // The record still held the logon trigger when the task was switched on again, so this call is
    // what brings the weekly line.
    schedule.ApplyInterval(page, now);
    EXPECT_EQ(taskLines(), QStringList{"5 14 * * 0 " + command(QStringLiteral("/Pweekly")) +
                                       QStringLiteral(" # vardel-task:Vardelon")});
    schedule.RefreshSchedulePage(shown);
    EXPECT_TRUE(shown.CBTask);
}

TEST_F(Schedule, ParametersAndComment) {
    schedule.FindOwnTask(true);
    // The record quotes the profile only where needed: a space or a comma brings quotes, a plain
    // word stays bare. The crontab line carries the same name without these quotes.
    ASSERT_TRUE(schedule.ApplyProfile(QStringLiteral("my weekly")));
    EXPECT_EQ(record().Parameters, QStringLiteral("/P\"my weekly\""));
    ASSERT_TRUE(schedule.ApplyProfile(QStringLiteral("weekly")));
    EXPECT_EQ(record().Parameters, QStringLiteral("/Pweekly"));
    EXPECT_EQ(ProfileParameters(QStringLiteral("a,b")), QStringLiteral("/P\"a,b\""));

    // The line break inside the comment must come back as \r\n, as it was entered.
    ASSERT_TRUE(schedule.ApplyComment(QStringLiteral("first\r\nsecond")));
    TSchedulePage page;
    schedule.RefreshSchedulePage(page);
    EXPECT_EQ(page.MTaskComment, QStringLiteral("first\r\nsecond"));
}

TEST_F(Schedule, CronPassesEveryArgumentThroughTheShellUnchanged) {
    // The "program" prints what it receives.
    QTemporaryDir bin;
    const QString out = bin.path() + QStringLiteral("/args.txt");
    const QString program = bin.path() + QStringLiteral("/vdl it's");
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes the platform variable, its current folder and then each argument on a
        // line of its own, so an argument that was split would show up as additional lines. The
        // full path to printf spares it the search through PATH.
        f.write("#!/bin/sh\n/usr/bin/printf '%s\\n' \"$QT_QPA_PLATFORM\" \"$PWD\" \"$@\" > '" +
                QFile::encodeName(out) + "'\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Must be set before FindOwnTask, which copies it into the new record. The space and the quote
    // in this path test the quoting of the program as well as that of the profile.
    schedule.ProgramFile = program;
    schedule.FindOwnTask(true);
    const QString profile = QStringLiteral("it's $(touch pwned) `x` 100% \\");
    ASSERT_TRUE(schedule.ApplyProfile(profile));
    TSchedulePage page;
    page.CBTask = true;
    page.TaskBox = tiDaily;
    schedule.ApplyTaskSwitch(page);
    ASSERT_TRUE(schedule.ApplyInterval(page, now));
    const QStringList lines = cronLines();
    ASSERT_EQ(lines.size(), 1);

    // What cron does with the line: the five time fields go, "\%" becomes
    // "%" (an unescaped "%" would end the command), the rest goes to sh.
    QString line = lines[0];
    for (int field = 0; field < 5; ++field)
        line = line.mid(line.indexOf(u' ') + 1);
    // Finds a % that has some character other than a backslash before it; one of those in the line
    // would cut the command short.
    EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[^\\\\]%"))));
    line.replace(QStringLiteral("\\%"), QStringLiteral("%"));
    QProcess sh;
    // The shell starts in another folder than the program's, so the folder printed below proves
    // that the line changes to it.
    sh.setWorkingDirectory(dir.path());
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    ASSERT_TRUE(sh.waitForFinished());
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();

    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(result.readAll()), QStringLiteral("offscreen\n") + bin.path() +
                                                       QStringLiteral("\n/P") + profile + u'\n');
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFileInfo::exists(bin.path() + QStringLiteral("/pwned")));

    // Once the program is gone (its package removed) the line runs nothing
    // and prints nothing, so cron has nothing to mail every day.
    QFile::remove(out);
    QFile::remove(program);
    QProcess gone;
    gone.setWorkingDirectory(dir.path());
    gone.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    ASSERT_TRUE(gone.waitForFinished());
    // 127 is the shell's status for a command it cannot find. The test at the start of the line
    // fails first and the && chain stops there, so the shell never looks for the program.
    EXPECT_NE(gone.exitCode(), 127);
    EXPECT_EQ(gone.readAllStandardOutput() + gone.readAllStandardError(), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Deleting removes the tagged line and the record and turns SchedulerAvailable off. A second call
// finds no task and returns -1, the same value as without a scheduler.
TEST_F(Schedule, RemovalLeavesTheUsersOwnLines) {
    seedCron("0 3 * * * /usr/bin/true\n");
    schedule.FindOwnTask(true);
    TSchedulePage page;
    page.CBTask = true;
    schedule.ApplyTaskSwitch(page);
    page.TaskBox = tiAtSystemStart;
    schedule.ApplyInterval(page, now);
    ASSERT_EQ(cronLines().size(), 2);

    EXPECT_EQ(schedule.DeleteOwnTask(), 0);
    EXPECT_FALSE(schedule.SchedulerAvailable);
    EXPECT_EQ(cronLines(), QStringList{"0 3 * * * /usr/bin/true"});
    EXPECT_TRUE(TTaskScheduler().TaskNames().isEmpty());
    EXPECT_EQ(schedule.DeleteOwnTask(), -1);
}

// Goes through the checks in the order in which they stop the dialog: no interval, no profile at
// all, none selected. Each failure is mended before the next call, so every message has a single
// cause.
TEST_F(Schedule, ChecksWhenTheSettingsDialogCloses) {
    schedule.FindOwnTask(true);
    TSchedulePage page;
    page.CBTask = true;
    page.MTaskComment = QStringLiteral("nightly");
    schedule.ApplyTaskSwitch(page);
    THistoryList profiles;

    TScheduleCheck check = schedule.CheckBeforeClose(page, profiles);
    EXPECT_FALSE(check.Passed);
    EXPECT_EQ(check.Message, QStringLiteral("The interval of the backup copying is not given."));
    EXPECT_EQ(check.Focus, TScheduleCheck::TaskBox);

    page.TaskBox = tiWeekly;
    schedule.ApplyInterval(page, now);
    // Filled in again so that the page holds the comment at the check, whatever ApplyInterval did
    // to that field.
    page.MTaskComment = QStringLiteral("nightly");
    check = schedule.CheckBeforeClose(page, profiles);
    EXPECT_FALSE(check.Passed);
    EXPECT_EQ(check.Message, QStringLiteral("You must create the profile before the beginning of "
                                            "backup copying\n\runder the time-table."));
    // With no profile to run, the check does more than report: it clears the box, disables the
    // task and removes its line. That is why the task is switched on again below.
    EXPECT_FALSE(page.CBTask);
    EXPECT_EQ(record().Flags, kTaskFlagDisabled);
    EXPECT_TRUE(taskLines().isEmpty());

    page.CBTask = true;
    schedule.ApplyTaskSwitch(page);
    profiles.SetItems({"weekly", "my daily"});
    check = schedule.CheckBeforeClose(page, profiles);
    EXPECT_EQ(check.Message,
              QStringLiteral("Any of the profiles for the backup copying is not selected."));
    EXPECT_EQ(check.Focus, TScheduleCheck::TaskProfilesBox);

    // Index 1 is the second item, my daily. A check that passes also stores the profile and the
    // comment in the record.
    profiles.SetItemIndex(1);
    check = schedule.CheckBeforeClose(page, profiles);
    EXPECT_TRUE(check.Passed);
    EXPECT_EQ(record().Parameters, QStringLiteral("/P\"my daily\""));
    EXPECT_EQ(record().Comment, QStringLiteral("nightly"));

    // Nothing is checked while the scheduled backup is off.
    page.CBTask = false;
    EXPECT_TRUE(schedule.CheckBeforeClose(page, THistoryList()).Passed);
}

TEST_F(Schedule, TriggerTypesAndIntervalEntries) {
    // Both monthly types map to the one monthly entry, and type 8 has no entry and gives -1.
    const int intervalOfType[] = {tiOnce,     tiDaily,         tiWeekly,  tiMonthly, tiMonthly,
                                  tiWhenIdle, tiAtSystemStart, tiAtLogon, -1};
    for (std::uint32_t type = 0; type < 9; ++type)
        EXPECT_EQ(IntervalOfTriggerType(type), intervalOfType[type]) << type;
    // The way back is not a full inverse: the monthly entry always gives ttMonthlyDate, so a
    // trigger by day of the week is not restored from its entry.
    const std::uint32_t typeOfInterval[] = {ttDaily,         ttWeekly,  ttMonthlyDate, ttOnce,
                                            ttAtSystemStart, ttAtLogon, ttOnIdle};
    for (int interval = 0; interval < 7; ++interval)
        EXPECT_EQ(TriggerTypeOfInterval(interval), typeOfInterval[interval]) << interval;
}

TEST_F(Schedule, AMonthlyDayOfWeekTriggerShowsAsMonthly) {
    schedule.FindOwnTask(true);
    // A trigger set elsewhere: the last Friday of March and June.
    QDir().mkpath(TTaskScheduler::TasksFolder());
    QFile f(TTaskScheduler::TasksFolder() + QStringLiteral("/Vardelon.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The words for type 4 are the week, a weekday mask and a month mask. 5 is the last week; 32
    // is bit 5, Friday when bit 0 is Sunday; 36 is 4 + 32, bits 2 and 5, which are March and June
    // when bit 0 is January.
    f.write(R"({"application": "/opt/vardel/vdl", "flags": 0, "triggers": [
        {"type": 4, "beginYear": 2026, "beginMonth": 1, "beginDay": 2, "startHour": 9,
         "startMinute": 30, "words": [5, 32, 36]}]})");
    // Closing writes out what is still buffered; the refresh reads the file by itself.
    f.close();
    TSchedulePage page;
    schedule.RefreshSchedulePage(page);
    EXPECT_EQ(page.TaskBox, tiMonthly);
    EXPECT_TRUE(page.CBTask);
    EXPECT_EQ(page.LTaskStatus,
              QStringLiteral("At 09:30 on the last Friday of March, June, starting 02.01.2026 "
                             "(not supported on this computer)"));
    // The five fields of cron cannot name the last Friday of a month, so the task gives no line
    // rather than one that runs on wrong days.
    EXPECT_TRUE(TTaskScheduler::CrontabLines(record()).isEmpty());
}

TEST_F(Schedule, AnOlderMonthlyRecordReadsBackAsWritten) {
    schedule.FindOwnTask(true);
    // Written by an earlier version: the 1st and the 17th of January.
    QDir().mkpath(TTaskScheduler::TasksFolder());
    QFile f(TTaskScheduler::TasksFolder() + QStringLiteral("/Vardelon.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // For type 3 the first two words form one mask of days: bit 0 of the first is the 1st, bit 0
    // of the second is bit 16 of the whole and so the 17th. The third word is the month mask,
    // where 1 is January.
    f.write(R"({"application": "/opt/vardel/vdl", "parameters": "/Pweekly", "flags": 0,
        "triggers": [{"type": 3, "beginYear": 2026, "beginMonth": 12, "beginDay": 16,
         "startHour": 14, "startMinute": 5, "words": [1, 1, 1]}]})");
    f.close();
    const TScheduledTask before = record();
    TSchedulePage page;
    schedule.RefreshSchedulePage(page);
    EXPECT_EQ(page.TaskBox, tiMonthly);
    EXPECT_EQ(page.LTaskStatus,
              QStringLiteral("At 14:05 on day 1, 17 of January, starting 16.12.2026"));
    ASSERT_EQ(before.Triggers.size(), 1u);
    EXPECT_EQ(before.Triggers[0].TypeWords, (std::array<std::uint16_t, 3>{1, 1, 1}));
    const QStringList lines = TTaskScheduler::CrontabLines(before);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("5 14 1,17 1 * "))) << lines[0].toStdString();
    // Showing the task and building its lines must not rewrite the record, although new monthly
    // triggers look different.
    EXPECT_EQ(record(), before);
}

// The second argument, false, finds the task without taking it over. A program in a temporary
// setup folder would otherwise write its own path into the record, and the schedule would break
// once that folder is gone. No second task may appear either, though creating is allowed.
TEST_F(Schedule, SettingUpOrRemovingDoesNotAdoptTheTask) {
    schedule.FindOwnTask(true);
    TSchedule installer;
    installer.ProgramFile = QStringLiteral("/tmp/setup/vdl");
    installer.FindOwnTask(true, false);
    EXPECT_TRUE(installer.SchedulerAvailable);
    EXPECT_EQ(installer.TaskName, kOwnTaskName);
    const TScheduledTask task = record();
    EXPECT_EQ(task.Application, QStringLiteral("/opt/vardel/vdl"));
    EXPECT_EQ(task.WorkingFolder, QStringLiteral("/opt/vardel"));
    EXPECT_EQ(TTaskScheduler().TaskNames(), QStringList{kOwnTaskName});
}

// The editing window's form of a trigger and back. A record an earlier
// version wrote for "Monthly" (the 1st and 17th of January) shows its first
// day; saved again, it runs on that day of every month, and the status and
// the crontab line say so.
TEST_F(Schedule, TheFormOfATriggerAndBack) {
    const QDate today(2026, 12, 16);
    TTaskTrigger older = MakeTrigger(tiMonthly, now);
    // Days 1 and 17 of January, as in the record test above. The form has room for one day and
    // none for months, so the rest is lost on the way back.
    older.TypeWords = {1, 1, 1};
    const TTriggerForm form = FormOfTrigger(older);
    EXPECT_EQ(form.Interval, tiMonthly);
    EXPECT_EQ(form.Time, QStringLiteral("14:05"));
    EXPECT_EQ(form.Day, QStringLiteral("1"));
    TTaskTrigger saved;
    ASSERT_TRUE(TriggerOfForm(form, today, saved).Passed());
    EXPECT_EQ(saved.TypeWords, (std::array<std::uint16_t, 3>{1, 0, kAllMonths}));
    // The saved trigger equals a newly made one, although one start time had 30 seconds and the
    // other none.
    EXPECT_EQ(saved, MakeTrigger(tiMonthly, QDateTime(today, QTime(14, 5))));
    EXPECT_EQ(TTaskScheduler::TriggerDescription(saved),
              QStringLiteral("At 14:05 on day 1 of every month, starting 16.12.2026"));
    EXPECT_EQ(TTaskScheduler::CronSchedule(saved), QStringLiteral("5 14 1 * *"));

    // Weekly on the days chosen; the form keeps them.
    TTriggerForm weekly = form;
    weekly.Interval = tiWeekly;
    // Spaces around the time and single digits are accepted; the form gives the time back as
    // 07:03.
    weekly.Time = QStringLiteral(" 7:3 ");
    // 0x41 is bits 0 and 6, the same numbers that cron uses for these days in 0,6.
    weekly.Weekdays = 0x41; // Sunday and Saturday
    TTaskTrigger t;
    ASSERT_TRUE(TriggerOfForm(weekly, today, t).Passed());
    EXPECT_EQ(t.StartHour, 7);
    EXPECT_EQ(t.StartMinute, 3);
    EXPECT_EQ(TTaskScheduler::CronSchedule(t), QStringLiteral("3 7 * * 0,6"));
    EXPECT_EQ(TTaskScheduler::TriggerDescription(t),
              QStringLiteral("At 07:03 every Sunday, Saturday of every week, starting 16.12.2026"));
    EXPECT_EQ(FormOfTrigger(t).Weekdays, 0x41);
    EXPECT_EQ(FormOfTrigger(t).Time, QStringLiteral("07:03"));

    // Bad fields name themselves and leave the trigger alone.
    const struct {
        int interval;
        // 24:00 is just past the last valid hour, and 12.30 has the wrong separator.
        const char* time;
        // 0 chooses no day, and 0x80 sets only bit 7, one past Saturday, so it chooses none
        // either.
        std::uint16_t weekdays;
        // Day 29 is refused because February does not have it every year.
        const char* day;
        // One date does not exist in the calendar, the other is the day before today.
        const char* date;
        TTriggerFormCheck::TField field;
    } bad[] = {
        {tiDaily, "25:00", 0, "1", "", TTriggerFormCheck::Time},
        {tiDaily, "24:00", 0, "1", "", TTriggerFormCheck::Time},
        {tiDaily, "12.30", 0, "1", "", TTriggerFormCheck::Time},
        {tiWeekly, "12:00", 0, "1", "", TTriggerFormCheck::Weekdays},
        {tiWeekly, "12:00", 0x80, "1", "", TTriggerFormCheck::Weekdays},
        {tiMonthly, "12:00", 0, "29", "", TTriggerFormCheck::Day},
        {tiOnce, "12:00", 0, "1", "30.02.2027", TTriggerFormCheck::Date},
        {tiOnce, "12:00", 0, "1", "15.12.2026", TTriggerFormCheck::Date},
    };
    for (const auto& b : bad) {
        TTriggerForm f;
        f.Interval = b.interval;
        f.Time = QString::fromLatin1(b.time);
        f.Weekdays = b.weekdays;
        f.Day = QString::fromLatin1(b.day);
        f.Date = QString::fromLatin1(b.date);
        // Starts as a copy of a valid trigger, so any field written before the refusal would show
        // in the comparison.
        TTaskTrigger untouched = saved;
        const TTriggerFormCheck check = TriggerOfForm(f, today, untouched);
        EXPECT_EQ(check.Field, b.field) << b.time << " " << b.day << " " << b.date;
        EXPECT_FALSE(check.Message.isEmpty());
        EXPECT_EQ(untouched, saved);
    }
    // Runs that need no time take none.
    TTriggerForm boot;
    boot.Interval = tiAtSystemStart;
    // This time would be refused for a daily run; here it must be ignored, as the form may still
    // hold leftover text in a field that does not apply.
    boot.Time = QStringLiteral("99:99");
    ASSERT_TRUE(TriggerOfForm(boot, today, t).Passed());
    EXPECT_EQ(TTaskScheduler::CronSchedule(t), QStringLiteral("@reboot"));
}
