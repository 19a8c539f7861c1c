#include "jobs/JobRunner.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <exception>

// A file-location question of the worker, waiting for the owner's thread.
// Its fields are guarded by the runner's mutex.
struct TJobRunner::Question {
    QString path;
    QString caption;
    QString filter;
    TLocateAnswer answer = TLocateAnswer::Cancelled;
    bool done = false;      // answered
    bool withdrawn = false; // the worker stopped waiting: a late answer is dropped
};

namespace {

// Runs the work; a failure that escapes it is logged and stops the job, so
// that the run always ends and its end always reaches the owner.
bool runGuarded(TBackUp& job, const TJobRunner::Work& work) {
    QString failure;
    try {
        return work(job);
    } catch (const std::exception& e) {
        failure = QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("Error: the job failed");
    }
    try {
        job.LogError(failure);
    } catch (...) {
        // The log cannot be written either: the job stops all the same.
    }
    job.Stopped = true;
    return false;
}

} // namespace

TJobRunner::TJobRunner(QObject* parent) : QObject(parent) {}

TJobRunner::~TJobRunner() {
    if (!thread_.joinable())
        return;
    job_->Stopped = true;
    {
        std::lock_guard lock(mutex_);
        refusing_ = true;
    }
    answered_.notify_all();
    endWorker();
}

int TJobRunner::start(TBackUp& job, Work work) {
    if (thread_.joinable())
        return 0;
    const int run = ++run_;
    job_ = &job;
    errorText_.clear();
    problemLines_.clear();
    job.Stopped = false;
    job.OnProgress = [this, run](TBackUp*, TTask task, int percent) {
        Message m;
        m.run = run;
        m.task = task;
        m.percent = percent;
        post(std::move(m));
    };
    job.OnLocateFile = [this, run](QString& path, const QString& caption, const QString& filter) {
        return ask(run, path, caption, filter);
    };
    thread_ = std::thread([this, &job, work = std::move(work), run] {
        Message end;
        end.kind = Message::Kind::Finished;
        end.run = run;
        end.completed = runGuarded(job, work);
        // Queued after the run's last report, so it arrives after it.
        post(std::move(end));
    });
    return run;
}

int TJobRunner::startBackup(TBackUp& job, const TBackupRequest& request) {
    return start(job, [request](TBackUp& j) { return RunBackupJob(j, request); });
}

int TJobRunner::startRestore(TBackUp& job, const TRestoreRequest& request) {
    return start(job, [request](TBackUp& j) { return RunRestoreJob(j, request); });
}

void TJobRunner::stop() {
    if (!job_)
        return;
    job_->Stopped = true;
    // The mutex orders the flag before the waiting worker's check.
    { std::lock_guard lock(mutex_); }
    answered_.notify_all();
}

void TJobRunner::waitForWorker() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        refusing_ = true;
    }
    answered_.notify_all();
    endWorker();
    std::lock_guard lock(mutex_);
    refusing_ = false;
}

void TJobRunner::endWorker() {
    thread_.join();
    errorText_ = job_->ErrorText;
    problemLines_ = job_->ProblemLines();
    job_->OnProgress = nullptr;
    job_->OnLocateFile = nullptr;
    job_ = nullptr;
}

void TJobRunner::post(Message message) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
    }
    // The messages themselves pass through the mutex, which the race checker
    // sees; the call only wakes the owner's thread.
    QMetaObject::invokeMethod(this, &TJobRunner::deliver, Qt::QueuedConnection);
}

void TJobRunner::deliver() {
    std::vector<Message> messages;
    {
        std::lock_guard lock(mutex_);
        messages.swap(messages_);
    }
    for (const Message& m : messages) {
        switch (m.kind) {
        case Message::Kind::Progress:
            relayProgress(m.run, m.task, m.percent);
            break;
        case Message::Kind::Finished:
            relayFinished(m.run, m.completed);
            break;
        case Message::Kind::Question:
            answer(m.question, m.run);
            break;
        }
    }
}

void TJobRunner::relayProgress(int run, TTask task, int percent) {
    if (run != run_)
        return;
    Q_EMIT progress(run, task, percent);
}

void TJobRunner::relayFinished(int run, bool completed) {
    if (run != run_)
        return;
    if (thread_.joinable())
        endWorker();
    Q_EMIT finished(run, completed);
}

TLocateAnswer TJobRunner::ask(int run, QString& path, const QString& caption,
                              const QString& filter) {
    // Runs on the worker thread; job_ stays set until the worker has ended.
    TBackUp& job = *job_;
    QThread* owner = thread();
    if (!QCoreApplication::instance() || !owner || !owner->eventDispatcher())
        return TLocateAnswer::Cancelled;
    auto question = std::make_shared<Question>();
    question->path = path;
    question->caption = caption;
    question->filter = filter;
    {
        std::lock_guard lock(mutex_);
        if (refusing_ || job.Stopped)
            return TLocateAnswer::Cancelled;
    }
    Message m;
    m.kind = Message::Kind::Question;
    m.run = run;
    m.question = question;
    post(std::move(m));
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return question->done || refusing_ || job.Stopped; });
    // An answer given after "Stop" does not count.
    if (!question->done || job.Stopped) {
        question->withdrawn = true;
        return TLocateAnswer::Cancelled;
    }
    path = question->path;
    return question->answer;
}

void TJobRunner::answer(const std::shared_ptr<Question>& question, int run) {
    QString path;
    QString caption;
    QString filter;
    {
        std::lock_guard lock(mutex_);
        if (question->done || question->withdrawn)
            return;
        path = question->path;
        caption = question->caption;
        filter = question->filter;
    }
    TLocateAnswer given = TLocateAnswer::Cancelled;
    // The locator may show a modal dialog, whose event loop runs meanwhile:
    // the lock is not held.
    if (run == run_ && locator_ && job_ && !job_->Stopped)
        given = locator_(path, caption, filter);
    {
        std::lock_guard lock(mutex_);
        if (!question->withdrawn) {
            question->path = path;
            question->answer = given;
            question->done = true;
        }
    }
    answered_.notify_all();
}
