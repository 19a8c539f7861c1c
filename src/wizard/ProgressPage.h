#pragma once
// The progress page and the job controller of the wizard.
//
// "Start" runs here on the windows' thread: the inputs of the job are taken
// from the models into a plain request, the task list is filled, and only
// then does the job runner start its worker, which runs the engine alone.
// The worker's reports arrive as queued signals carrying the number of their
// run; the end of a run arrives after its last report, and what outlives the
// job (an express profile's base copy, the archiver's location, the restart
// after a restore) is done here once the worker has ended.

#include "engine/Tasks.h"
#include "engine/UBackup.h"
#include "engine/Verify.h"
#include "jobs/CopiesLock.h"
#include "jobs/JobRunner.h"
#include "jobs/Jobs.h"
#include "settings/Settings.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// The picture and state of a task in the list. Problems: the task ran to its
// end but found or left problems, which the summary below the list names.
enum class TTaskState { Pending = 0, Executing = 1, Executed = 2, Aborted = 3, Problems = 4 };

class TProgressPage : public QWidget {
    Q_OBJECT
public:
    // The page works on the wizard's models, its one job and its runner.
    TProgressPage(TWizardSettings& settings, vdl::ProcessValues& values, TBackUp& job,
                  TJobRunner& runner, QWidget* parent = nullptr);

    // --- the controller ---

    // "Start" for an action: the backup page's backup, the express backup
    // of the profile selected on the start page, or the restore that the
    // RestoreRequest hook names. True when a job runs.
    bool StartJob(TBaseAction action);
    // A backup from the backup page's model; `express`: the express backup
    // of the selected profile, which is loaded into that model first.
    bool StartBackupJob(bool express);
    // A restore of the request's copy with its choices.
    bool StartRestoreJob(const TRestoreRequest& request);
    // The check of a copy; the page shows its summary at the end.
    bool StartVerifyJob(const TVerifyRequest& request);
    // The summary of the last job: the check's summary, the error that
    // stopped a job, or the problems a job ended with; empty when there is
    // nothing to tell (a job done without problems, a stop by the user).
    QString VerifySummary() const;
    // Lists `tasks` under `title` and starts `work` with the wizard's job on
    // the runner: the common path of both jobs. False while a job runs.
    bool StartWork(const QString& title, const QList<TTask>& tasks, bool restore,
                   TJobRunner::Work work);
    // The restore that "Start" runs: the restore page's request, taken on
    // this thread when the job starts. Without it no restore starts.
    std::function<TRestoreRequest()> RestoreRequest;
    // An error box, for a backup that cannot start.
    std::function<void(const QString& text)> Error;

    // The file-location question of the engine: the open dialog over the
    // window, shown again first when it was minimized. On Cancel, `path`
    // keeps the bare file name.
    TLocateAnswer AskFileLocation(QString& path, const QString& caption, const QString& filter);

    // How the computer is restarted after a restore that needs it; false
    // with a message for the user when it cannot be. Tests replace it.
    std::function<bool(QString& message)> Restart;

    // --- the display ---

    // The title of the page and the tasks of a job, all pending.
    void SetTasks(const QString& title, const QList<TTask>& tasks);
    // A report of the running job: a task began (percent 0) or went on.
    void OnJobProgress(TTask task, int percent);
    // The stopped job's end: the executing task and all after it are
    // aborted.
    void MarkTasksAborted();
    // "Stop" of the running job, by the button or by closing the window:
    // the log gets `why`, and the page says "Stopping…" until the run ends
    // (an archiver it runs is ended). Nothing waits for it here.
    void StopJob(const QString& why);
    // The job was stopped and its run has not ended yet.
    bool Stopping() const { return stopping_; }

    // What the page shows.
    int TaskCount() const;
    TTask TaskAt(int row) const;
    TTaskState StateAt(int row) const;
    QString StateTextAt(int row) const;
    // A job runs (from "Start" to the end of its run).
    bool JobRunning() const { return running_; }
    // The current or last job is a restore.
    bool JobIsRestore() const { return restore_; }

Q_SIGNALS:
    // The run ended and everything after it is done.
    void jobEnded(bool completed);

private:
    void onProgress(int run, TTask task, int percent);
    void onFinished(int run, bool completed);
    void BStopClick();
    void setState(int row, TTaskState state);
    // The bar of a task: a percentage, the busy bar of an external program
    // that prints none (yet), or nothing.
    enum class BarMode { Off, Percent, Busy };
    void showBar(BarMode mode);
    // What the ended run tells below the list; empty: the summary stays
    // hidden. `result`: how the finish step saw the end.
    QStringList endSummary(bool stopped, TJobResult result);

    TWizardSettings& settings_;
    vdl::ProcessValues& values_;
    TBackUp& job_;
    TJobRunner& runner_;
    TBackupRequest backupRequest_; // of the current or last backup
    // The lock of the folder of copies, held from the start of a backup or
    // restore to the end of its finish step.
    std::unique_ptr<TCopiesLock> copiesLock_;
    // Takes the lock of the folder of copies for a job; false (and the
    // refusal shown) when another run holds it.
    bool lockCopies(const QString& copiesFolder);

    int run_ = 0;           // the run whose reports are shown
    bool running_ = false;  // JobRunning
    bool stopping_ = false; // Stopping
    bool restore_ = false;  // JobIsRestore
    // The report the running or last check fills; none for other jobs.
    std::shared_ptr<TVerifyReport> verify_;
    TTask lastTask_ = TTask(0);
    int lastPercent_ = 0;

    QLabel* title_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPlainTextEdit* summary_ = nullptr; // why the last job ended as it did
};

// The filter of the engine's question ("inf-files|*.inf", pairs of a name
// and patterns separated by ';') as the file dialog takes it.
QStringList LocateFilters(const QString& filter);
