// The job runner: the run on a worker thread, its reports and its end as
// signals on the caller's thread, and the file-location question.

#include "jobs/JobRunner.h"

#include "JobsFixture.h"
#include "platform/Files.h"
#include "support/TempDrive.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

// Keeps the UTF-8 conversion in one place, so string literals can be compared directly with the
// QString values the job hands back.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// What the runner's receivers saw: ('p', run, task, percent) for a report,
// ('f', run, completed, 0) for the end.
using Event = std::tuple<char, int, int, int>;

// Both signals go into one event list, so a test can check their order relative to each other and
// not just their contents. The lambdas hold `this`, which ties the connections' life to that of
// the object.
class Receiver {
public:
    explicit Receiver(TJobRunner& runner) {
        // No context object is given, so the lambda runs directly on whichever thread emits the
        // signal. `sameThread` therefore tells where the runner emits.
        progress_ = QObject::connect(
            &runner, &TJobRunner::progress, [this](int run, TTask task, int percent) {
                // The flag is combined with its old value: one signal from a foreign thread leaves
                // it false for good, however many correct ones follow.
                sameThread = sameThread && QThread::currentThread() == qApp->thread();
                events.emplace_back('p', run, static_cast<int>(task), percent);
            });
        finished_ =
            QObject::connect(&runner, &TJobRunner::finished, [this](int run, bool completed) {
                sameThread = sameThread && QThread::currentThread() == qApp->thread();
                events.emplace_back('f', run, completed ? 1 : 0, 0);
                ++ends;
            });
    }
    // In several tests the runner outlives the receiver. Without the disconnects, its next signal
    // would call a lambda whose `this` is gone.
    ~Receiver() {
        QObject::disconnect(progress_);
        QObject::disconnect(finished_);
    }
    // A copy would hold the same connections while the lambdas still filled the first object, and
    // destroying the copy would cut the first one off.
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Processes events until `count` runs have ended.
    bool waitForEnds(int count) {
        // The wait runs the event loop, which is what lets queued reports, ends and questions
        // arrive here. It gives up with false after 20 seconds. `ends` counts from the receiver's
        // creation, so a second run on the same receiver is awaited with 2, not 1.
        return QTest::qWaitFor([&] { return ends >= count; }, 20000);
    }

    std::vector<Event> events;
    int ends = 0;
    bool sameThread = true;

private:
    QMetaObject::Connection progress_;
    QMetaObject::Connection finished_;
};

} // namespace

class JobRunner : public ::testing::Test {
protected:
    void SetUp() override {
        // Errors go to this drive's log.
        host::SetProgramFolder(drive.dos(QString()));
    }
    // The program folder is a setting outside the fixture, so it is emptied again and does not
    // keep naming this test's drive.
    void TearDown() override { host::SetProgramFolder(QString()); }

    // Members are destroyed in reverse order: the runner first, then the job its worker uses, then
    // the drive that takes the log. Changing the order could leave a worker with a destroyed job
    // when a test ends early.
    testsupport::TempDrive drive;
    TBackUp job;
    TJobRunner runner;
};

TEST_F(JobRunner, ReportsArriveInOrderOnTheCallersThreadAndTheEndAfterThem) {
    Receiver receiver(runner);
    // The body runs on the worker and gets the caller's own job by reference. Its return value
    // becomes the `completed` flag of the end signal.
    const int run = runner.start(job, [](TBackUp& j) {
        j.Progress(TTask::CollectWindows, 0);
        for (int percent = 1; percent <= 100; ++percent)
            j.Progress(TTask::CompareDistribution, percent);
        j.Progress(TTask::End, 0);
        return true;
    });
    // Runs are numbered from 1, which leaves 0 free as the answer of a refused start.
    ASSERT_EQ(run, 1);
    // No events have been processed since the start, so the end cannot have been delivered yet.
    // The runner has to count as running here even if the worker is already through.
    EXPECT_TRUE(runner.isRunning());
    // A second run waits for the first.
    EXPECT_EQ(runner.start(job, [](TBackUp&) { return true; }), 0);
    ASSERT_TRUE(receiver.waitForEnds(1));
    EXPECT_FALSE(runner.isRunning());

    // The numbers are TTask values cast to int: 2 is CollectWindows, 6 CompareDistribution and 23
    // End. One report, then a hundred, then one more, and the end last make 103 events.
    std::vector<Event> expected{{'p', 1, 2, 0}};
    for (int percent = 1; percent <= 100; ++percent)
        expected.emplace_back('p', 1, 6, percent);
    expected.emplace_back('p', 1, 23, 0);
    expected.emplace_back('f', 1, 1, 0);
    EXPECT_EQ(receiver.events, expected);
    EXPECT_TRUE(receiver.sameThread);
    // The job is the caller's again, without the runner's receivers.
    EXPECT_FALSE(job.OnProgress);
    EXPECT_FALSE(job.OnLocateFile);
}

TEST_F(JobRunner, ReportsAndTheEndOfAnOlderRunAreDropped) {
    Receiver receiver(runner);
    ASSERT_EQ(runner.start(job,
                           [](TBackUp& j) {
                               j.Progress(TTask::CollectWindows, 0);
                               j.Progress(TTask::End, 0);
                               return true;
                           }),
              1);
    // The first run ends while its signals still wait in the queue; the
    // second starts before they are delivered.
    runner.waitForWorker();
    // The wait above has already freed the runner, so this start is accepted as run 2 although the
    // end of run 1 was not yet delivered.
    ASSERT_EQ(runner.start(job,
                           [](TBackUp& j) {
                               j.Progress(TTask::ReadCopy, 0);
                               return true;
                           }),
              2);
    // One end is enough because that of run 1 does not count. If it were passed on, this wait
    // would be over too early and the list below would begin with events of run 1.
    ASSERT_TRUE(receiver.waitForEnds(1));
    EXPECT_EQ(receiver.events, (std::vector<Event>{{'p', 2, 20, 0}, {'f', 2, 1, 0}}));
}

TEST_F(JobRunner, TheQuestionIsAnsweredOnTheCallersThread) {
    // `given` is what the user's side returns and `expected` is what the run receives. They differ
    // in the last case, where no locator is set and the question comes back as cancelled.
    struct Case {
        const char* what;
        bool withLocator;
        TLocateAnswer given;
        TLocateAnswer expected;
        QString path; // after the question
    };
    const Case cases[] = {
        {"a file chosen", true, TLocateAnswer::Chosen, TLocateAnswer::Chosen,
         S("M:\\Tools\\7z.exe")},
        {"cancelled", true, TLocateAnswer::Cancelled, TLocateAnswer::Cancelled, S("7z.exe")},
        {"skipped", true, TLocateAnswer::Skip, TLocateAnswer::Skip, S("7z.exe")},
        {"nobody to ask", false, TLocateAnswer::Chosen, TLocateAnswer::Cancelled, S("7z.exe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh runner for each case keeps a locator set by an earlier one from answering in the
        // case that has nobody to ask.
        TJobRunner local;
        Receiver receiver(local);
        QStringList asked;
        bool onCallersThread = false;
        if (c.withLocator) {
            // The path is passed by reference through to the worker's variable, so a change made
            // here is seen by the run when the question returns. The worker stands still in its
            // call until then.
            local.setLocator([&](QString& path, const QString& caption, const QString& filter) {
                onCallersThread = QThread::currentThread() == qApp->thread();
                asked << path << caption << filter;
                if (c.given == TLocateAnswer::Chosen)
                    path = S("M:\\Tools\\7z.exe");
                return c.given;
            });
        }
        // Starting from Chosen makes an unanswered question visible in the three cases that expect
        // something else; in the first case the path check does that.
        TLocateAnswer answer = TLocateAnswer::Chosen;
        QString path;
        // The body writes to locals of this loop pass from the worker. They are read after the end
        // has arrived, when the worker no longer touches them.
        local.start(job, [&](TBackUp& j) {
            path = S("7z.exe");
            answer =
                j.OnLocateFile(path, S("Specify the location of archiver 7Z"), S("Programs|*.exe"));
            return true;
        });
        ASSERT_TRUE(receiver.waitForEnds(1));
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(path, c.path);
        if (c.withLocator) {
            EXPECT_TRUE(onCallersThread);
            EXPECT_EQ(asked, (QStringList{S("7z.exe"), S("Specify the location of archiver 7Z"),
                                          S("Programs|*.exe")}));
        }
    }
}

TEST_F(JobRunner, AfterStopTheQuestionIsCancelled) {
    // "Stop" while the user looks for the file: the answer does not count.
    {
        Receiver receiver(runner);
        runner.setLocator([&](QString& path, const QString&, const QString&) {
            // The stop comes from inside the question, while the worker waits for the answer. The
            // file and the Chosen given afterwards are discarded, and the run sees Cancelled.
            runner.stop();
            path = S("M:\\found.exe");
            return TLocateAnswer::Chosen;
        });
        TLocateAnswer answer = TLocateAnswer::Chosen;
        runner.start(job, [&](TBackUp& j) {
            QString path = S("gone.exe");
            answer = j.OnLocateFile(path, S("caption"), S("filter"));
            return !j.Stopped;
        });
        ASSERT_TRUE(receiver.waitForEnds(1));
        EXPECT_EQ(answer, TLocateAnswer::Cancelled);
        // The body returns `!j.Stopped`, which is false after the stop, so the end carries
        // completed = 0.
        EXPECT_EQ(receiver.events.back(), Event('f', runner.run(), 0, 0));
    }
    // "Stop" before the question is delivered: nobody is asked.
    {
        // The new receiver starts with `ends` at 0, so one end is awaited again although the
        // runner is on its second run.
        Receiver receiver(runner);
        int asked = 0;
        runner.setLocator([&](QString&, const QString&, const QString&) {
            ++asked;
            return TLocateAnswer::Chosen;
        });
        TLocateAnswer answer = TLocateAnswer::Chosen;
        runner.start(job, [&](TBackUp& j) {
            QString path = S("gone.exe");
            answer = j.OnLocateFile(path, S("caption"), S("filter"));
            return !j.Stopped;
        });
        // Nothing processes events between the start and this call. Whether the worker has asked
        // already or asks later, the question cannot have reached the locator, and both orders
        // must give Cancelled.
        runner.stop();
        ASSERT_TRUE(receiver.waitForEnds(1));
        EXPECT_EQ(answer, TLocateAnswer::Cancelled);
        EXPECT_EQ(asked, 0);
    }
}

TEST_F(JobRunner, AQuestionTheCallerCannotTakeIsCancelledWithoutADeadlock) {
    // Atomic because a locator called on the wrong thread would count from the worker while this
    // thread reads.
    std::atomic<int> asked{0};
    // Makes a run body that asks once and stores the reply in the caller's variable, which has to
    // live until the run is over.
    auto asking = [&](TLocateAnswer& answer) {
        return [&](TBackUp& j) {
            QString path = S("gone.exe");
            answer = j.OnLocateFile(path, S("caption"), S("filter"));
            return true;
        };
    };
    auto locator = [&](QString&, const QString&, const QString&) {
        ++asked;
        return TLocateAnswer::Chosen;
    };
    // The caller waits for the run instead of taking events.
    {
        Receiver receiver(runner);
        runner.setLocator(locator);
        TLocateAnswer answer = TLocateAnswer::Chosen;
        runner.start(job, asking(answer));
        // This blocks the thread that would have to answer, without taking events. If the question
        // stayed open, the worker would wait for the answer and the caller for the worker, so the
        // runner has to cancel it.
        runner.waitForWorker();
        EXPECT_EQ(answer, TLocateAnswer::Cancelled);
        // The end still arrives.
        ASSERT_TRUE(receiver.waitForEnds(1));
        // A cancelled question does not by itself stop the job: the body still returns true and
        // the end says completed = 1.
        EXPECT_EQ(receiver.events, (std::vector<Event>{{'f', runner.run(), 1, 0}}));
    }
    // The runner goes away during the run.
    {
        auto doomed = std::make_unique<TJobRunner>();
        doomed->setLocator(locator);
        TLocateAnswer answer = TLocateAnswer::Chosen;
        doomed->start(job, asking(answer));
        // Destroying the runner stops the job and waits for the worker. That is why `answer` and
        // `job` can be read on the very next lines.
        doomed.reset();
        EXPECT_EQ(answer, TLocateAnswer::Cancelled);
        EXPECT_TRUE(job.Stopped);
        // Nothing of it arrives later.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(asked, 0);
}

TEST_F(JobRunner, TheRunsErrorAndProblemsAreKeptAsValues) {
    Receiver receiver(runner);
    runner.start(job, [](TBackUp& j) {
        // The text and the path come back from `problemLines` joined as one line, "left out:
        // M:\\WINDOWS\\a.txt".
        j.AddProblem(TProblemKind::LeftOut, S("left out"), S("M:\\WINDOWS\\a.txt"));
        // Logging an error also sets `Stopped`, so the return below is false and the run ends as
        // not completed.
        j.LogError(S("Error of writing the file M:\\Copies\\c.bcu"));
        return !j.Stopped;
    });
    ASSERT_TRUE(receiver.waitForEnds(1));
    EXPECT_EQ(receiver.events, (std::vector<Event>{{'f', 1, 0, 0}}));
    EXPECT_EQ(runner.errorText(), S("Error of writing the file M:\\Copies\\c.bcu"));
    EXPECT_EQ(runner.problemLines(), QStringList{S("left out: M:\\WINDOWS\\a.txt")});
    EXPECT_TRUE(drive.read(S("vdl.log")).contains("Error of writing the file"));

    // The next run starts without them.
    runner.start(job, [](TBackUp& j) {
        j.Reset();
        return true;
    });
    // Checked before any wait: the start itself drops the old error text. The problem lines are
    // checked after the end, once the body has reset the job.
    EXPECT_TRUE(runner.errorText().isEmpty());
    ASSERT_TRUE(receiver.waitForEnds(2));
    EXPECT_TRUE(runner.problemLines().isEmpty());
}

TEST_F(JobRunner, AFailureInsideTheRunIsLoggedAndTheRunStillEnds) {
    Receiver receiver(runner);
    // The return type is written out because the body has no return statement on any path; it
    // would otherwise be deduced as void.
    runner.start(job, [](TBackUp& j) -> bool {
        j.Progress(TTask::CollectWindows, 0);
        throw std::runtime_error("out of memory");
    });
    ASSERT_TRUE(receiver.waitForEnds(1));
    // The report made before the exception still arrives ahead of the end, which says completed =
    // 0.
    EXPECT_EQ(receiver.events, (std::vector<Event>{{'p', 1, 2, 0}, {'f', 1, 0, 0}}));
    EXPECT_TRUE(job.Stopped);
    EXPECT_TRUE(runner.errorText().contains(S("out of memory")));
    EXPECT_TRUE(drive.read(S("vdl.log")).contains("out of memory"));

    // Something that is not an exception class ends the run too, and the
    // runner takes the next one.
    runner.start(job, [](TBackUp&) -> bool { throw 42; });
    ASSERT_TRUE(receiver.waitForEnds(2));
    EXPECT_EQ(receiver.events.back(), Event('f', 2, 0, 0));
    // A thrown int carries no text of its own, yet the caller still gets a message to show.
    EXPECT_FALSE(runner.errorText().isEmpty());
    // Failed runs use up their numbers too, so the third start gives 3.
    EXPECT_EQ(runner.start(job, [](TBackUp&) { return true; }), 3);
    ASSERT_TRUE(receiver.waitForEnds(3));
}

// A backup of the small served system through the runner, as the windows run
// it: prepared here, run on the worker, finished here.
class JobRunnerBackup : public JobsFixture {};

TEST_F(JobRunnerBackup, ABackupRunsOnTheWorkerAndFinishesOnTheCallersThread) {
    drive.write(S("WINDOWS/win.ini"), "[windows]\r\n");
    drive.write(S("WINDOWS/System/kernel32.dll"), "kernel");
    drive.write(S("Program Files/App/app.exe"), "app");
    settings.Backup.CBPUseCRC32 = true;
    const TBackupRequest request = PrepareBackup(settings, values);
    TJobRunner runner;
    Receiver receiver(runner);
    ASSERT_EQ(runner.startBackup(job, request), 1);
    ASSERT_TRUE(receiver.waitForEnds(1));
    EXPECT_EQ(FinishBackup(job, request, settings, values), TJobResult::Done);
    EXPECT_TRUE(host::FileExists(copies + S("daily.bcu")));

    // Every listed task was reported, in the listed order.
    const QList<TTask> listed = BackupTasks(request);
    // Consecutive reports of one task collapse into a single entry: CompareDistribution at 40 and
    // then at 41 adds it once. A task that came back after another one would be added twice and
    // break the comparison, so this checks the order as well as the presence.
    QList<TTask> reported;
    for (const auto& [kind, run, task, percent] : receiver.events) {
        EXPECT_EQ(run, 1);
        const auto t = static_cast<TTask>(task);
        if (kind == 'p' && listed.contains(t) && (reported.isEmpty() || reported.back() != t))
            reported << t;
    }
    EXPECT_EQ(reported, listed);
    EXPECT_EQ(receiver.events.back(), Event('f', 1, 1, 0));
    EXPECT_TRUE(receiver.sameThread);
}
