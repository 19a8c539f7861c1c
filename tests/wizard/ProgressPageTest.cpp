// The progress page and its job controller in the wizard's window, offscreen:
// the task lists, the display of the reports, the end of a run, "Stop", the
// file-location question, closing during a job, and real jobs started from
// the start page.

#include "wizard/ProgressPage.h"

#include "JobsFixture.h"
#include "platform/Files.h"
#include "settings/Profiles.h"
#include "ui/FileDialogs.h"
#include "ui/Messages.h"
#include "wizard/UWizard.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Decodes as UTF-8 because one expected text, "Stopping…", holds a character outside ASCII; a
// Latin-1 conversion would break that comparison.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The states of the list as digits: 0 pending, 1 executing, 2 executed,
// 3 aborted.
std::string states(const TProgressPage& page) {
    // The digit is the enumerator's number added to '0', so the expected strings of the tests
    // depend on the order of TTaskState. A list whose first task is done and whose second runs
    // gives "21", with a 0 for each task after them.
    std::string s;
    for (int i = 0; i < page.TaskCount(); ++i)
        s += static_cast<char>('0' + static_cast<int>(page.StateAt(i)));
    return s;
}

// A gate the worker waits at until the test opens it (or the job stops).
struct Gate {
    // Both flags are atomic because they cross threads: the test sets "open" and the worker reads
    // it, while the worker sets "reached" and the test reads it.
    std::atomic<bool> open{false};
    std::atomic<bool> reached{false};
    void wait(TBackUp& job) {
        // Set before the loop, so a test that sees it knows that whatever the worker did ahead of
        // the gate, such as its reports, is already done.
        reached = true;
        // The job's stop flag also ends the wait, so "Stop" and TearDown can free the worker
        // without opening the gate. The wait does not tell which of the two happened; a work that
        // cares looks at job.Stopped afterwards.
        while (!open && !job.Stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

class ProgressPageTest : public JobsFixture {
protected:
    // One small file under Program Files and two under WINDOWS give the real jobs something to
    // collect for either half of a backup.
    void SetUp() override {
        JobsFixture::SetUp();
        drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
        drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
        drive.write(S("Program Files/App/app.exe"), "app");
    }
    // A failed ASSERT can leave a test with its worker still at the gate. The worker uses the gate
    // and the work of this fixture and the job of the wizard, so it is stopped and waited for
    // before the wizard goes, and the wizard goes before the base fixture cleans up.
    void TearDown() override {
        if (wizard && wizard->runner().isRunning()) {
            wizard->job().Stopped = true;
            wizard->runner().waitForWorker();
        }
        wizard.reset();
        JobsFixture::TearDown();
    }

    // Builds the wizard with services that record what they are asked instead of showing it. Tests
    // that loop over cases call this once per wizard, after setting "work", "tasks" and "restore"
    // as they need, since the start service reads those at the moment "Start" is clicked.
    void open() {
        TWizardServices s;
        s.Error = [this](QWidget*, const QString& text) { errors << text; };
        // The hook runs before the answer is taken, which is how a test lets a job end while the
        // question is still open. With no answer queued the reply is No, so an unexpected question
        // does not close the window.
        s.Ask = [this](QWidget*, const QString& text) {
            asked << text;
            if (whileAsked)
                whileAsked();
            return !answers.isEmpty() && answers.takeFirst();
        };
        s.Notify = [this](const QString& summary, const QString& body) {
            notifications << summary + S(" / ") + body;
        };
        // A test that has set "work" gets that function run on the worker, with its own task list;
        // otherwise the real job for the action is started. The running flag is read ahead of
        // both, so it shows what the window says before the page has started anything.
        s.StartJob = [this](TWizard& w, TBaseAction action) {
            runningAtStart = w.jobRunning();
            if (work)
                return w.progressPage()->StartWork(S("Making of backup copy"), tasks, restore,
                                                   work);
            return w.progressPage()->StartJob(action);
        };
        wizard = std::make_unique<TWizard>(settings, values, s);
        wizard->InitializeWizard();
        page = wizard->progressPage();
        // Counts the call and reports a failure, so a restore test can check both that the restart
        // was tried and that its message reaches the user.
        page->Restart = [this](QString& message) {
            ++restarts;
            message = S("There is no Wine prefix to restart.");
            return false;
        };
        // The counter, rather than a flag, lets waitForEnd tell a new end from those of earlier
        // runs with the same wizard.
        QObject::connect(page, &TProgressPage::jobEnded, [this](bool completed) {
            ++ends;
            lastCompleted = completed;
        });
    }

    // Looks a widget up by its object name. The check is an EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value; the name is printed on failure.
    template <class T> T* find(const char* name) const {
        T* w = wizard->findChild<T*>(S(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) { find<QAbstractButton>(name)->click(); }
    bool waitForEnd() {
        // The count is taken on entry, so an end that was handled before the call does not satisfy
        // the wait. Call this after releasing the worker and before running the event loop by
        // other means, or it lasts the full 60 seconds and returns false.
        const int before = ends;
        return QTest::qWaitFor([&] { return ends > before; }, 60000);
    }
    // Starts the held work from the backup page and waits until the worker
    // reached its gate, all its reports delivered.
    void startHeld() {
        click("RBPack");
        click("BNext");
        click("BStart");
        // An ASSERT in a helper leaves the helper, not the test that called it; the failure is
        // recorded and the test goes on with its next line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached.load(); }, 20000));
        // The reports were sent before the gate was reached, so one pass of the event loop brings
        // the page up to date with them.
        QCoreApplication::processEvents();
    }
    // Names the page on top of the stack, which lets a test check where the wizard is without
    // showing its window.
    QString visiblePage() const {
        return wizard->findChild<QStackedWidget*>(S("Pages"))->currentWidget()->objectName();
    }

    std::unique_ptr<TWizard> wizard;
    TProgressPage* page = nullptr;
    ui::TScriptedMessages boxes;
    // Declared after the object it refers to, as is the scope of the file dialogs below: members
    // are built in order and destroyed in reverse, so the scripted object exists for as long as
    // its scope does.
    ui::ScopedMessages boxesScope{boxes};
    ui::TScriptedFileDialogs dialogs;
    ui::ScopedFileDialogs dialogsScope{dialogs};

    // A stand-in job: its tasks and its run on the worker.
    QList<TTask> tasks;
    // Handed to StartWork along with the tasks; it makes the page treat the run as a restore, the
    // kind whose completed end can ask for a restart.
    bool restore = false;
    // While this is empty, "Start" runs a real job.
    TJobRunner::Work work;
    Gate gate;

    QStringList errors;
    QStringList notifications;
    QStringList asked;
    QList<bool> answers;
    // What happens while the question's box is open (its event loop runs).
    std::function<void()> whileAsked;
    bool runningAtStart = false;
    int restarts = 0;
    int ends = 0;
    bool lastCompleted = false;
};

// --- the display of the reports ---

struct Report {
    TTask task;
    int percent;
};

// A run over four tasks whose worker sends its reports and then waits at the
// gate.
class ReportTest : public ProgressPageTest {
protected:
    // Returns with the worker held at the gate and the page showing the last report, so the caller
    // can look at a display that does not change until it opens the gate or clicks "Stop".
    void startReporting(const std::vector<Report>& reports) {
        tasks = {TTask::CollectWindows, TTask::CompareDistribution, TTask::ArchiveWindows,
                 TTask::SaveDescriptor};
        // The reports are captured by copy because the worker's function outlives this call, while
        // the parameter is just a reference.
        work = [this, reports](TBackUp& job) {
            for (const Report& r : reports)
                job.Progress(r.task, r.percent);
            gate.wait(job);
            // False after a stop makes the run count as not completed; true after the gate was
            // opened makes it count as completed.
            return !job.Stopped;
        };
        open();
        startHeld();
    }
};

struct DisplayCase {
    const char* name;
    std::vector<Report> reports;
    const char* states; // of tasks 2, 6, 8, 11
    bool barEnabled;
    int bar;
    const char* label; // empty: hidden
    bool stop;
    bool busy = false; // the busy bar of an external program (its value is not looked at)
};

// gtest finds this by its name and prints the case with it; otherwise a failure would show the raw
// bytes of the struct.
void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayTest : public ReportTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayTest, ShowsTheReportsOfTheRun) {
    const DisplayCase& c = GetParam();
    startReporting(c.reports);
    EXPECT_EQ(states(*page), c.states);
    auto* bar = find<QProgressBar>("ProgressBar");
    auto* label = find<QLabel>("LProgress");
    EXPECT_EQ(bar->isEnabled(), c.barEnabled);
    // A maximum of 0 is how Qt shows a busy bar. Its value means nothing then, so the value is
    // compared just for the other cases.
    EXPECT_EQ(bar->maximum() == 0, c.busy);
    if (!c.busy) {
        EXPECT_EQ(bar->value(), c.bar);
    }
    // The window is not shown in this test, so isVisible would be false for every widget.
    // isVisibleTo asks whether the label would show if the page did, and a hidden label counts as
    // an empty text.
    EXPECT_EQ(label->isVisibleTo(page) ? label->text() : QString(), S(c.label));
    EXPECT_EQ(find<QPushButton>("BStop")->isEnabled(), c.stop);
    for (int i = 0; i < page->TaskCount(); ++i) {
        const TTaskState state = page->StateAt(i);
        // A pending task has no text in its state column. No case here expects an aborted one,
        // since the run is still going on.
        EXPECT_EQ(page->StateTextAt(i), state == TTaskState::Executing  ? S("Executing")
                                        : state == TTaskState::Executed ? S("Executed")
                                                                        : QString());
    }
    // The display has been checked; the run is now let go so that it ends inside the test and not
    // in TearDown.
    gate.open = true;
    ASSERT_TRUE(waitForEnd());
}

using T = TTask;
// In "Percentage" the first report gives 1000, the report of the second task with 0 marks the
// first as executed and gives 2100, and the 40 moves just the bar and its label. In the 16-bit
// case the value sent is 65536 + 25 = 65561, of which the low 16 bits are 25.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DisplayTest,
    ::testing::Values(
        DisplayCase{"Nothing", {}, "0000", false, 0, "", true},
        DisplayCase{"FirstTask", {{T::CollectWindows, 0}}, "1000", false, 0, "", true},
        DisplayCase{
            "Percentage",
            {{T::CollectWindows, 0}, {T::CompareDistribution, 0}, {T::CompareDistribution, 40}},
            "2100",
            true,
            40,
            "40%",
            true},
        DisplayCase{"SamePercentageTwice",
                    {{T::CollectWindows, 0},
                     {T::CompareDistribution, 0},
                     {T::CompareDistribution, 40},
                     {T::CompareDistribution, 40}},
                    "2100",
                    true,
                    40,
                    "40%",
                    true},
        DisplayCase{"OnlyTheLow16BitsCount",
                    {{T::CompareDistribution, 0}, {T::CompareDistribution, 0x10000 + 25}},
                    "0100",
                    true,
                    25,
                    "25%",
                    true},
        // The archiver's step shows a busy bar and can be stopped; the
        // percentage the archiver prints replaces the busy bar.
        DisplayCase{"ArchivingShowsABusyBarAndCanBeStopped",
                    {{T::CollectWindows, 0},
                     {T::CompareDistribution, 0},
                     {T::CompareDistribution, 55},
                     {T::ArchiveWindows, 0}},
                    "2210",
                    true,
                    0,
                    "",
                    true,
                    true},
        DisplayCase{"TheArchiversPercentage",
                    {{T::CollectWindows, 0},
                     {T::CompareDistribution, 0},
                     {T::ArchiveWindows, 0},
                     {T::ArchiveWindows, 35}},
                    "2210",
                    true,
                    35,
                    "35%",
                    true},
        // A task first reported with a percentage never becomes the
        // executing one, not even by its later report with 0.
        DisplayCase{"FirstReportNotZero",
                    {{T::CompareDistribution, 30}, {T::CompareDistribution, 0}},
                    "0000",
                    false,
                    0,
                    "",
                    true},
        DisplayCase{"UnlistedTaskEndsTheRunningOnes",
                    {{T::CollectWindows, 0}, {T::ReadBaseCopy, 0}},
                    "2000",
                    false,
                    0,
                    "",
                    true},
        // A late report of a task shown as executed leaves it so.
        DisplayCase{"LateReportOfAnExecutedTask",
                    {{T::CollectWindows, 0}, {T::CompareDistribution, 0}, {T::CollectWindows, 0}},
                    "2100",
                    true,
                    0,
                    "0%",
                    true}),
    [](const auto& param) { return std::string(param.param.name); });

// --- the end of a run ---

struct EndCase {
    const char* name;
    std::vector<Report> reports;
    bool stop; // "Stop" is clicked at the gate
    const char* states;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndTest : public ReportTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, TheEndOfTheRunShowsHowItEnded) {
    const EndCase& c = GetParam();
    startReporting(c.reports);
    if (c.stop)
        click("BStop");
    else
        gate.open = true;
    ASSERT_TRUE(waitForEnd());
    // A run released by the gate returns true and one released by "Stop" returns false, so the
    // flag of jobEnded is the opposite of the case's stop.
    EXPECT_EQ(lastCompleted, !c.stop);
    EXPECT_EQ(states(*page), c.states);
    for (int i = 0; i < page->TaskCount(); ++i) {
        if (page->StateAt(i) == TTaskState::Aborted) {
            EXPECT_EQ(page->StateTextAt(i), S("Aborted"));
        }
    }
    // The page and the window each answer whether a job runs, and both must have gone back to
    // idle.
    EXPECT_FALSE(page->JobRunning());
    EXPECT_FALSE(wizard->jobRunning());
    EXPECT_FALSE(find<QPushButton>("BStop")->isEnabled());
    EXPECT_EQ(find<QProgressBar>("ProgressBar")->value(), 0);
    EXPECT_TRUE(find<QPushButton>("BPrev")->isEnabled());
    // Once the run is over the window offers "close" where it offered "minimize" during the job,
    // so exactly one of the two buttons may show.
    EXPECT_TRUE(find<QPushButton>("BClose")->isVisibleTo(wizard.get()));
    EXPECT_FALSE(find<QPushButton>("BMin")->isVisibleTo(wizard.get()));

    // A report that comes after the end changes nothing.
    page->OnJobProgress(TTask::SaveDescriptor, 0);
    EXPECT_EQ(states(*page), c.states);
}

// At the gate the first two runs both stand at 2100. Completion turns the executing task into an
// executed one and leaves the unreported tasks pending, giving 2200; a stop aborts the executing
// task and those after it, giving 2333.
INSTANTIATE_TEST_SUITE_P(
    Runs, EndTest,
    ::testing::Values(
        EndCase{"Completed", {{T::CollectWindows, 0}, {T::CompareDistribution, 0}}, false, "2200"},
        EndCase{"StoppedWhileATaskRuns",
                {{T::CollectWindows, 0}, {T::CompareDistribution, 0}},
                true,
                "2333"},
        // Nothing was executing: every item stays pending.
        EndCase{"StoppedWhileNothingRuns", {}, true, "0000"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ProgressPageTest, JobRunningIsSetBeforeTheWorkerStarts) {
    tasks = {TTask::CollectWindows};
    // The gate keeps the run alive while the test tries a second start; without it the job could
    // be over before that check.
    work = [this](TBackUp& job) {
        gate.wait(job);
        return true;
    };
    open();
    startHeld();
    // Recorded inside the start service, before StartWork was called: the window had already
    // marked itself as running by then.
    EXPECT_TRUE(runningAtStart);
    EXPECT_TRUE(page->JobRunning());
    // A second "Start" while the job runs starts nothing.
    EXPECT_FALSE(page->StartJob(TBaseAction::Pack));
    gate.open = true;
    ASSERT_TRUE(waitForEnd());
}

TEST_F(ProgressPageTest, AFailureInsideTheRunEndsItAsStopped) {
    tasks = {TTask::CollectWindows, TTask::SaveDescriptor};
    work = [](TBackUp& job) -> bool {
        job.Progress(TTask::CollectWindows, 0);
        // The exception is thrown on the worker's thread, where leaving the thread function would
        // end the whole process. The test expects it to arrive as an ordinary end that is not
        // completed.
        throw std::runtime_error("disk gone");
    };
    open();
    click("RBPack");
    click("BNext");
    click("BStart");
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(lastCompleted);
    // The first task was executing and the second still pending; both become aborted, as after a
    // stop.
    EXPECT_EQ(states(*page), "33");
    EXPECT_FALSE(page->JobRunning());
    EXPECT_TRUE(find<QPushButton>("BPrev")->isEnabled());
}

// Every end says why: the error that stopped the job, or the problems it
// ended with, with their paths, show below the list; a stop by the user and
// a job done without problems need no words.
TEST_F(ProgressPageTest, TheEndOfAJobShowsTheErrorOrTheProblems) {
    struct Case {
        const char* name;
        const char* error;   // logged by the run, which then stops
        const char* problem; // recorded by the run, which goes on
        bool userStop;       // "Stop" is clicked at the gate
        const char* states;
        std::vector<const char*> summary; // lines shown, none: hidden
    };
    const Case cases[] = {
        {"ArchiverMissing",
         "The archiver C:\\Program Files\\7-Zip\\7z.exe was not found",
         nullptr,
         false,
         "23",
         {"The job stopped on an error:",
          "  The archiver C:\\Program Files\\7-Zip\\7z.exe was not found"}},
        {"DoneWithProblems",
         nullptr,
         "the file cannot be read",
         false,
         "22",
         {"Done with problems: 1", "  the file cannot be read: C:\\WINDOWS\\locked.dat"}},
        {"ErrorAfterProblems",
         "Error of writing the file D:\\copies\\monday.bcu",
         "the file cannot be read",
         false,
         "23",
         {"The job stopped on an error:", "  Error of writing the file D:\\copies\\monday.bcu",
          "Problems before it stopped: 1", "  the file cannot be read: C:\\WINDOWS\\locked.dat"}},
        {"StoppedByTheUser", nullptr, nullptr, true, "23", {}},
        {"Done", nullptr, nullptr, false, "22", {}},
    };
    tasks = {TTask::CollectWindows, TTask::SaveDescriptor};
    // One function serves all the cases and reads this pointer on the worker. It is set before
    // each start and not changed again until that run's end has been waited for.
    const Case* current = nullptr;
    work = [this, &current](TBackUp& job) {
        // All five cases share one wizard and so one job. The reset comes first in each run,
        // because the expected texts count one problem even when the case before recorded one too.
        job.Reset();
        job.Progress(TTask::CollectWindows, 0);
        if (current->problem)
            job.AddProblem(TProblemKind::NotRestored, S(current->problem),
                           S("C:\\WINDOWS\\locked.dat"));
        job.Progress(TTask::SaveDescriptor, 0);
        if (current->error) {
            // The run ends with false without the stop flag being set; the logged error is what
            // the page then shows as the reason.
            job.LogError(S(current->error));
            return false;
        }
        // The other cases run straight through, so just the user's stop needs the gate.
        if (current->userStop)
            gate.wait(job);
        return !job.Stopped;
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        // "open" stays false for the whole test, since "Stop" is what frees the worker here;
        // "reached" must be cleared so that a later wait does not see an earlier run.
        gate.reached = false;
        // The wizard is left on the progress page by the case before, so this walks back to the
        // start page. The limit of three clicks keeps a button that does not move the page from
        // looping forever.
        for (int i = 0; i < 3 && visiblePage() != S("PWizard"); ++i)
            click("BPrev");
        click("RBPack");
        click("BNext");
        click("BStart");
        if (c.userStop) {
            // Waiting for the gate makes sure that both reports were sent before "Stop", so the
            // first task is executed and the second aborted: 23.
            ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached.load(); }, 20000));
            click("BStop");
        }
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(states(*page), c.states);
        auto* summary = find<QPlainTextEdit>("MVerifySummary");
        // The lines are compared joined by line breaks, without one at the end. A case without
        // lines expects the box to be hidden and also empty, so the text of the run before must
        // have been cleared.
        QStringList expected;
        for (const char* line : c.summary)
            expected << S(line);
        EXPECT_EQ(summary->isVisibleTo(wizard.get()), !expected.isEmpty());
        EXPECT_EQ(summary->toPlainText(), expected.join(QLatin1Char('\n')));
        EXPECT_EQ(page->VerifySummary(), expected.join(QLatin1Char('\n')));
    }
}

// --- the restart after a restore ---

TEST_F(ProgressPageTest, OnlyACompletedRestoreAsksForTheRestart) {
    // Each pass builds its own wizard; the shared gate, box list and restart count are put back
    // before it starts.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "completed");
        tasks = {TTask::ReadCopy, TTask::UnpackWindows};
        restore = true;
        gate.open = false;
        gate.reached = false;
        work = [this](TBackUp& job) {
            job.Progress(TTask::ReadCopy, 0);
            // Set in both passes, so the stopped one shows that this flag alone does not bring up
            // the question.
            job.RestartNeeded = true;
            gate.wait(job);
            return !job.Stopped;
        };
        boxes.Clear();
        restarts = 0;
        open();
        startHeld();
        if (stop)
            click("BStop");
        else
            gate.open = true;
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(page->JobIsRestore());
        if (stop) {
            EXPECT_TRUE(boxes.shown.isEmpty());
            EXPECT_EQ(restarts, 0);
        } else {
            // The first box asks for the restart; the second comes from the page's Restart
            // returning false with a message.
            ASSERT_EQ(boxes.shown.size(), 2);
            EXPECT_EQ(boxes.shown[0].text, RestartMessage());
            EXPECT_EQ(boxes.shown[0].caption, S("Vardel"));
            EXPECT_EQ(boxes.shown[0].icon, ui::MsgIcon::Question);
            EXPECT_EQ(boxes.shown[0].buttons, ui::MsgButtons::Ok);
            // The restart was tried after the box; its failure is told.
            EXPECT_EQ(restarts, 1);
            EXPECT_EQ(boxes.shown[1].text, S("There is no Wine prefix to restart."));
        }
        wizard.reset();
    }
}

// --- the file-location question ---

TEST_F(ProgressPageTest, TheQuestionForAFileIsAnsweredOnTheWindow) {
    struct Case {
        const char* name;
        std::optional<QString> dialog; // nothing: Cancel
        bool stopFirst;
        TLocateAnswer answer;
        const char* path;
        int dialogs;
    };
    const QString chosen = drive.dos(S("cd\\i386\\Layout.inf"));
    const Case cases[] = {
        {"answered", chosen, false, TLocateAnswer::Chosen, "", 1},
        {"cancelled", std::nullopt, false, TLocateAnswer::Cancelled, "Layout.inf", 1},
        {"after Stop", chosen, true, TLocateAnswer::Cancelled, "M:\\WINDOWS\\inf\\Layout.inf", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.requests.clear();
        // The condition holds for all three cases. After "Stop" the queued path is there to be
        // taken, so a count of 0 requests shows that no dialog was opened at all.
        if (c.dialog || !c.stopFirst)
            dialogs.Queue(c.dialog);
        tasks = {TTask::ReadDistribution};
        gate.open = false;
        gate.reached = false;
        // Starts with an answer that no case expects, so a run that did not get as far as the
        // question fails the comparison.
        std::atomic<TLocateAnswer> answer{TLocateAnswer::Skip};
        QString path;
        const bool stopFirst = c.stopFirst;
        work = [&, stopFirst](TBackUp& job) {
            job.Progress(TTask::ReadDistribution, 0);
            if (stopFirst)
                gate.wait(job);
            // The path goes in as the proposal and comes back as the result, so it is a local
            // variable that the call may change.
            QString p = S("M:\\WINDOWS\\inf\\Layout.inf");
            answer = job.OnLocateFile(p, S("Specify the location of file Layout.inf"),
                                      S("inf-files|*.inf"));
            path = p;
            return !job.Stopped;
        };
        open();
        wizard->show();
        if (stopFirst) {
            startHeld();
            click("BStop");
        } else {
            click("RBPack");
            click("BNext");
            click("BStart");
        }
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(answer.load(), c.answer);
        // The path tells the three outcomes apart: the chosen file, the bare file name after
        // Cancel, and the untouched proposal when the job was already stopped.
        EXPECT_EQ(path, c.answer == TLocateAnswer::Chosen ? chosen : S(c.path));
        ASSERT_EQ(dialogs.requests.size(), c.dialogs);
        if (c.dialogs > 0) {
            EXPECT_EQ(dialogs.requests[0].caption, S("Specify the location of file Layout.inf"));
            EXPECT_EQ(dialogs.requests[0].dosPath, S("M:\\WINDOWS\\inf\\Layout.inf"));
            EXPECT_EQ(dialogs.requests[0].filters, QStringList{S("inf-files (*.inf)")});
        }
        wizard.reset();
        // Drops the requests and the answer left over from the stopped case. Assigning to the same
        // object keeps it the one that the scope installed.
        dialogs = ui::TScriptedFileDialogs();
    }
}

TEST(LocateFilters, BecomeTheDialogsFilters) {
    // The text is a list of name and mask pairs separated by bars; each pair becomes one filter of
    // the form "name (masks)".
    EXPECT_EQ(LocateFilters(S("inf-files|*.inf")), QStringList{S("inf-files (*.inf)")});
    EXPECT_EQ(LocateFilters(S("CAB-files|*.cab|All files|*.*")),
              (QStringList{S("CAB-files (*.cab)"), S("All files (*.*)")}));
    // Several masks of one pair are separated by semicolons on the way in and by spaces on the way
    // out: "*.exe;*.com" becomes "*.exe *.com".
    EXPECT_EQ(LocateFilters(S("Programs|*.exe;*.com")), QStringList{S("Programs (*.exe *.com)")});
    EXPECT_TRUE(LocateFilters(QString()).isEmpty());
}

// --- real jobs ---

TEST_F(ProgressPageTest, TheTaskListsOfTheJobsStartedFromTheModels) {
    struct Case {
        const char* name;
        bool windows;
        bool pfiles;
        bool crc;
        QList<TTask> tasks;
    };
    const Case cases[] = {
        {"both",
         true,
         true,
         false,
         {T::CollectWindows, T::CollectPFiles, T::ArchiveWindows, T::ArchivePFiles,
          T::SaveDescriptor}},
        {"Program Files only",
         false,
         true,
         false,
         {T::CollectPFiles, T::ArchivePFiles, T::SaveDescriptor}},
        {"Windows only with CRC",
         true,
         false,
         true,
         {T::CollectWindows, T::ComputeCRC, T::ArchiveWindows, T::SaveDescriptor}},
    };
    // Gives each copy its own name, copy1 to copy3. The last one, made from Windows only, is the
    // copy restored at the end of the test.
    int copy = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.Backup.CBPWindows = c.windows;
        settings.Backup.CBPPFiles = c.pfiles;
        settings.Backup.CBPUseCRC32 = c.crc;
        settings.Backup.PCopyNameBox.SetText(S("copy%1").arg(++copy));
        open();
        click("RBPack");
        click("BNext");
        click("BStart");
        // Checked before the event loop runs again: the click itself must have started the job,
        // switched the page and filled the task list.
        ASSERT_TRUE(page->JobRunning());
        EXPECT_EQ(visiblePage(), S("PProcess"));
        EXPECT_EQ(find<QLabel>("LCProcess")->text(), S("Making of backup copy"));
        QList<TTask> listed;
        for (int i = 0; i < page->TaskCount(); ++i)
            listed << page->TaskAt(i);
        EXPECT_EQ(listed, c.tasks);
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(lastCompleted);
        // Every task of a completed backup was executed.
        EXPECT_EQ(states(*page), std::string(c.tasks.size(), '2'));
        EXPECT_TRUE(host::FileExists(copies + S("copy%1.bcu").arg(copy)));
        wizard.reset();
    }

    // A restore of the last copy with "delete": its tasks come from the copy
    // (Windows only) and the restore page's model.
    settings.Restore.UCopyNameBox.SetItems({S("copy3")});
    settings.Restore.UCopyNameBox.SetItemIndex(0);
    settings.Restore.UWindowsBox.SetText(windows);
    settings.Restore.UPFilesBox.SetText(pfiles);
    // Both parts are asked for, but the copy holds Windows alone, so the expected list has no task
    // for Program Files. The "delete" setting is what adds ClearWindows.
    settings.Restore.CBUWindows = settings.Restore.CBUPFiles = true;
    settings.Restore.CBDelFiles = true;
    open();
    ASSERT_TRUE(page->StartJob(TBaseAction::UnPack));
    EXPECT_EQ(find<QLabel>("LCProcess")->text(), S("Restoration of backup copy"));
    QList<TTask> listed;
    for (int i = 0; i < page->TaskCount(); ++i)
        listed << page->TaskAt(i);
    EXPECT_EQ(listed, (QList<TTask>{T::ReadCopy, T::UnpackWindows, T::UnpackWindowsTemporary,
                                    T::ClearWindows}));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(lastCompleted) << wizard->runner().errorText().toStdString();
}

TEST_F(ProgressPageTest, AnExpressBackupRunsFromTheStartPageAndRecordsItsBaseCopy) {
    ASSERT_TRUE(AddProfile(settings, S("weekly"), true, QString()));
    // An express backup writes only into a folder of copies that exists.
    ASSERT_TRUE(QDir().mkpath(drive.host(S("Copies"))));
    open();
    click("RBExpressPack");
    click("BStart");
    ASSERT_TRUE(page->JobRunning());
    EXPECT_EQ(visiblePage(), S("PProcess"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(lastCompleted) << wizard->runner().errorText().toStdString();
    const QString copy = settings.Backup.PCopyNameBox.Text();
    QStringList made = QDir(drive.host(S("Copies"))).entryList({S("*.bcu")});
    // Must be exactly one, because the next check uses the first entry. It cuts off the four
    // characters of ".bcu" and looks for the rest in the profile's file.
    ASSERT_EQ(made.size(), 1);
    // The profile takes the copy just made as its base copy.
    EXPECT_TRUE(drive.read(S("Vardel/Profiles/weekly.ini")).contains(made[0].chopped(4).toUtf8()))
        << copy.toStdString();
}

TEST_F(ProgressPageTest, AJobDoesNotStartWhileAnotherRunHoldsTheFolderOfCopies) {
    ASSERT_TRUE(AddProfile(settings, S("weekly"), true, QString()));
    ASSERT_TRUE(QDir().mkpath(drive.host(S("Copies"))));
    // Held by this test under the name that a run uses for the folder, until the variable goes out
    // of scope at the end of the test.
    QLockFile other(drive.host(S("Copies/vdl-copies.lock")));
    ASSERT_TRUE(other.tryLock());
    open();
    click("RBExpressPack");
    click("BStart");
    // The start is refused within the click, so there is no end to wait for; the reason arrives
    // through the error service.
    EXPECT_FALSE(page->JobRunning());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(S("is used by another run"))) << errors[0].toStdString();
    EXPECT_TRUE(QDir(drive.host(S("Copies"))).entryList({S("*.bcu")}).isEmpty());
}

// --- "Stop" and closing during a job ---

// True once the process has ended (gone, or a zombie waiting for whoever
// adopted it).
bool ended(pid_t pid) {
    // A process that has been reaped has no such file in /proc, so a failed open means that it has
    // ended.
    QFile stat(S("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or a ")", so the last
    // one is searched for. In "812 (sleep) Z 1" it is at 10, and the state letter is two further
    // on, at 12. Without any ")" the text could not be read and the process counts as gone.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The question before closing runs an event loop: a job that ends while it
// is open leaves nothing to stop, and Yes closes the window then, rather
// than waiting for an end that has already come.
TEST_F(ProgressPageTest, AJobThatEndsWhileTheCloseQuestionIsOpenLetsTheWindowClose) {
    tasks = {TTask::CollectWindows, TTask::SaveDescriptor};
    work = [this](TBackUp& job) {
        gate.wait(job);
        return !job.Stopped;
    };
    open();
    wizard->show();
    startHeld();
    bool saved = false;
    QObject::connect(wizard.get(), &TWizard::settingsSaved, [&](bool ok) { saved = ok; });
    // Runs inside the key press below: the gate opens and the end of the job is handled before the
    // question returns its answer.
    whileAsked = [this] {
        gate.open = true;
        EXPECT_TRUE(waitForEnd());
    };
    answers = {true};
    QTest::keyClick(wizard.get(), Qt::Key_Escape);

    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(lastCompleted);
    // The Yes came when no job was left, so the window is not in the state of waiting for one.
    EXPECT_FALSE(wizard->closing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wizard->isVisible(); }, 5000));
    EXPECT_TRUE(saved);
}

// The archiver writes part of its archive, starts a child and sleeps: "Stop"
// (the button, or closing the window and Yes) ends it and its child, the
// page says "Stopping…" until the run has ended, no archive and no
// descriptor is left, and the log says why the job stopped. Closing waits
// for nothing: the window is still open, the job still running, when the
// close returns, and it closes (saving the settings) when the job has ended.
TEST_F(ProgressPageTest, StopDuringArchivingEndsTheArchiverAndLeavesNoCopy) {
    const QString pidFile = drive.host(S("child.pid"));
    const QByteArray pid = QFile::encodeName(pidFile);
    // The helper puts the script into the values of the fixture's own job, so the settings go
    // there first and are copied back below for the wizard to use.
    job.Values = values;
    // The loop leaves the last argument but one in "archive". The child's number is written to a
    // temporary file and then renamed, so the file the test waits for appears with its content
    // complete. The long sleeps keep both processes alive until the stop.
    useArchiverScript("for a in \"$@\"; do archive=\"$previous\"; previous=\"$a\"; done\n"
                      "echo partial > \"$archive\"\n"
                      "sleep 30 &\n"
                      "echo $! > '" +
                      pid + ".tmp'; mv '" + pid + ".tmp' '" + pid +
                      "'\n"
                      "sleep 30\n");
    values = job.Values;
    // Leaves three tasks: collecting Windows, archiving it and saving the descriptor. The
    // archiver's is therefore at index 1.
    settings.Backup.CBPPFiles = false;
    struct Case {
        const char* name;
        bool close;
        const char* logLine;
    };
    const Case cases[] = {
        {"Stop", false, "The job was stopped by the user"},
        {"close", true, "The program was closed during the job: the job was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wait below goes by the existence of this file; one left by the case before would end
        // it too early.
        QFile::remove(pidFile);
        settings.Backup.PCopyNameBox.SetText(S(c.name));
        open();
        wizard->show();
        bool saved = false;
        // True just when the settings were saved after both the worker and the page had finished,
        // so the check covers the order as well as the saving.
        QObject::connect(wizard.get(), &TWizard::settingsSaved, [&](bool ok) {
            saved = ok && !wizard->runner().isRunning() && !page->JobRunning();
        });
        click("RBPack");
        click("BNext");
        click("BStart");
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pidFile); }, 20000));
        // The script can write its file before the page has handled the report of the archiving
        // task; this delivers it.
        QCoreApplication::processEvents();
        ASSERT_EQ(page->StateAt(1), TTaskState::Executing);
        auto* stop = find<QPushButton>("BStop");
        auto* bar = find<QProgressBar>("ProgressBar");
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_TRUE(bar->isEnabled());
        EXPECT_EQ(bar->maximum(), 0);

        if (c.close) {
            // "No": the job goes on.
            answers = {false};
            QTest::keyClick(wizard.get(), Qt::Key_Escape);
            EXPECT_TRUE(wizard->isVisible());
            EXPECT_FALSE(wizard->job().Stopped);
            EXPECT_TRUE(stop->isEnabled());
            answers = {true};
            QTest::keyClick(wizard.get(), Qt::Key_Escape);
            // One question for each of the two key presses. The list is then emptied so that a
            // third press can be seen to ask nothing.
            EXPECT_EQ(asked.size(), 2);
            asked.clear();
        } else {
            click("BStop");
        }
        // Looked at right after the click or key press, without running the event loop: the
        // request to stop returns at once, and the end of the job is handled later.
        EXPECT_TRUE(wizard->isVisible());
        EXPECT_TRUE(page->JobRunning());
        EXPECT_EQ(stop->text(), S("Stopping…"));
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_TRUE(page->Stopping());
        if (c.close) {
            // A second close while it stops changes nothing.
            QTest::keyClick(wizard.get(), Qt::Key_Escape);
            EXPECT_TRUE(asked.isEmpty());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isVisible(); }, 20000));
            EXPECT_TRUE(saved);
        } else {
            ASSERT_TRUE(waitForEnd());
            EXPECT_TRUE(wizard->isVisible());
            EXPECT_FALSE(saved);
        }
        EXPECT_FALSE(lastCompleted);
        // Collecting was done, archiving was running and saving had not begun; the last two are
        // aborted.
        EXPECT_EQ(states(*page), "233");
        EXPECT_EQ(stop->text(), S("St&op"));
        // Lists every plain file in the folder, so it covers the partial archive, the descriptor
        // and the lock file alike.
        const QStringList left = QDir(drive.host(S("Copies"))).entryList(QDir::Files);
        EXPECT_EQ(left, QStringList()) << left.join(S(", ")).toStdString();
        QFile f(pidFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The number ends with a line break, which is trimmed. A text that is no number gives 0,
        // and the next check stops the test before that could be passed to kill.
        const pid_t child = f.readAll().trimmed().toInt();
        ASSERT_GT(child, 0);
        // The child may take a moment to disappear after the job has ended, hence the wait. If it
        // is still there afterwards it is killed, so that a failed test leaves no process
        // sleeping.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended(child); }, 5000));
        if (!ended(child))
            ::kill(child, SIGKILL);
        const QString log = QString::fromUtf8(drive.read(S("Vardel/vdl.log")));
        EXPECT_TRUE(log.contains(S(c.logLine))) << log.toStdString();
        EXPECT_TRUE(log.contains(S("Stopped: "))) << log.toStdString();
        wizard.reset();
    }
}

// A job that ends while the window is minimized tells its end in a
// notification; one watched in the open window does not.
TEST_F(ProgressPageTest, AJobThatEndsInAMinimizedWindowIsNotified) {
    tasks = {TTask::CollectWindows};
    work = [this](TBackUp& job) {
        job.Progress(TTask::CollectWindows, 0);
        gate.wait(job);
        return true;
    };
    for (const bool minimized : {false, true}) {
        SCOPED_TRACE(minimized ? "minimized" : "open");
        notifications.clear();
        gate.open = false;
        gate.reached = false;
        open();
        wizard->show();
        startHeld();
        // Clicked while the job is held at the gate, since the button is hidden once a run has
        // ended.
        if (minimized)
            click("BMin");
        gate.open = true;
        ASSERT_TRUE(waitForEnd());
        // Gives a notification sent through the event loop the chance to arrive, which matters
        // most in the open window, where none is expected.
        QCoreApplication::processEvents();
        EXPECT_EQ(notifications, minimized ? QStringList{S("Vardel: Making of backup copy / Done.")}
                                           : QStringList());
        wizard.reset();
    }
}

} // namespace
