// The express backup without a window: the front end that `vdl /P` and
// `vdlcli backup` share, over the jobs' three steps and the job runner.

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "jobs/CopiesLock.h"
#include "jobs/JobRunner.h"
#include "jobs/Jobs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

// The run step on the runner's worker. This thread delivers the reports
// until the run's end arrives; without an application object there is no
// event loop to deliver them, and it only waits for the worker.
void runOnWorker(TBackUp& job, const TBackupRequest& request, const TExpressOptions& options) {
    TJobRunner runner;
    if (!QCoreApplication::instance()) {
        if (runner.startBackup(job, request) != 0)
            runner.waitForWorker();
        return;
    }
    QEventLoop loop;
    QObject::connect(&runner, &TJobRunner::progress, &loop,
                     [&options](int, TTask task, int percent) {
                         if (options.Progress)
                             options.Progress(task, percent);
                     });
    QObject::connect(&runner, &TJobRunner::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    if (options.Stop) {
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (!options.Stop->load())
                return;
            watch.stop();
            WriteLogLine(options.StopReason);
            runner.stop();
        });
        watch.start(100);
    }
    if (runner.startBackup(job, request) != 0)
        loop.exec();
}

} // namespace

TExpressResult RunExpressBackup(TBackUp& job, TWizardSettings& settings, vdl::ProcessValues& values,
                                const QString& profile, const TExpressOptions& options) {
    TBackupRequest request;
    if (!PrepareExpressBackup(settings, values, profile, request))
        return TExpressResult::UnknownProfile;
    if (options.Prepared)
        options.Prepared();
    if (options.MakeCopiesFolder) {
        request.CopiesFolderMustExist = false;
        ForceFolders(request.Values.CopiesFolder, true);
    }
    job.Stopped = false;
    TCopiesLock lock(request.Values.CopiesFolder);
    if (!lock.TryLock()) {
        job.Reset();
        job.ErrorText = lock.Refusal();
        return TExpressResult::Refused;
    }
    runOnWorker(job, request, options);
    switch (FinishBackup(job, request, settings, values)) {
    case TJobResult::Done:
        return TExpressResult::Done;
    case TJobResult::DoneWithProblems:
        return TExpressResult::DoneWithProblems;
    case TJobResult::Stopped:
        break;
    }
    return TExpressResult::Stopped;
}
