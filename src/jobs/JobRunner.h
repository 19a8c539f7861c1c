#pragma once
// Runs a job's run step on a worker thread for the thread that owns the
// runner (the windows' thread, or vdlcli's main thread):
//  - the engine's progress reports arrive as queued signals carrying the
//    number of their run; reports of an older run are dropped;
//  - the engine's question for a missing file becomes a call on the owner's
//    thread that the worker waits for; it is answered "cancelled" when the
//    job is stopped, or when the owner's thread cannot take the call (no
//    event loop, a wait for the run, the runner being destroyed);
//  - the end of a run arrives after its last report, with the run's error
//    text and its problems kept as values.
// The prepare and finish steps stay with the caller, on its own thread.

#include "engine/Tasks.h"
#include "engine/UBackup.h"
#include "jobs/Jobs.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TJobRunner : public QObject {
    Q_OBJECT
public:
    // Asks the user where a missing file is, on the runner's thread: Path in
    // and out.
    using Locator =
        std::function<TLocateAnswer(QString& path, const QString& caption, const QString& filter)>;
    // A run step: works with the job alone; true when it was not stopped.
    using Work = std::function<bool(TBackUp& job)>;

    explicit TJobRunner(QObject* parent = nullptr);
    // Stops a run in progress and waits for its end; its signals are not
    // delivered.
    ~TJobRunner() override;

    // Starts `work` with `job` on a worker thread: clears the job's Stopped
    // and connects its progress and its question to the runner. The job
    // belongs to the run until `finished`. Returns the run's number, 0 when a
    // run is in progress.
    int start(TBackUp& job, Work work);
    int startBackup(TBackUp& job, const TBackupRequest& request);
    int startRestore(TBackUp& job, const TRestoreRequest& request);

    // "Stop": the job stops at its next check; a pending question is
    // answered "cancelled".
    void stop();
    bool isRunning() const { return thread_.joinable(); }
    // The number of the current or last run; reports of other runs are old.
    int run() const { return run_; }
    // Waits for the worker thread of the current run to end, without
    // delivering its signals (they arrive with the next event processing,
    // unless another run started meanwhile). Questions asked while it waits
    // are answered "cancelled".
    void waitForWorker();

    // The one who answers the file-location question; none: "cancelled".
    void setLocator(Locator locator) { locator_ = std::move(locator); }

    // Of the last finished run: the text of the error that stopped it, and
    // its problems as lines.
    QString errorText() const { return errorText_; }
    QStringList problemLines() const { return problemLines_; }

Q_SIGNALS:
    // A task began (percent 0) or went on.
    void progress(int run, TTask task, int percent);
    // The run ended; `completed` is false when it was stopped.
    void finished(int run, bool completed);

private:
    struct Question;
    // What the worker hands to the owner's thread, in its order.
    struct Message {
        enum class Kind { Progress, Finished, Question } kind = Kind::Progress;
        int run = 0;
        TTask task = TTask::End;
        int percent = 0;
        bool completed = false;
        std::shared_ptr<Question> question;
    };
    // Worker side: queues a message and wakes the owner's thread.
    void post(Message message);
    // Owner side: handles the queued messages.
    void deliver();
    TLocateAnswer ask(int run, QString& path, const QString& caption, const QString& filter);
    void relayProgress(int run, TTask task, int percent);
    void relayFinished(int run, bool completed);
    void answer(const std::shared_ptr<Question>& question, int run);
    void endWorker();

    std::thread thread_; // joined by the owner, so that the run's writes are seen
    TBackUp* job_ = nullptr;
    int run_ = 0;
    Locator locator_;
    QString errorText_;
    QStringList problemLines_;

    // Guards the messages and the questions the worker waits on.
    std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<Message> messages_;
    bool refusing_ = false; // the owner cannot take questions now
};
