/*
 * Takes the process values away from the engine fixture's job and fills a backup page with both
 * trees marked, so tests can prepare requests from it and compare the tasks a run reported with
 * the listed ones.
 */
#include "JobsFixture.h"

void JobsFixture::SetUp() {
    BackupFixture::SetUp();
    values = job.Values;
    // The job starts without values of its own: a run gets them from its
    // request.
    job.Values = vdl::ProcessValues{};

    TBackupPage& page = settings.Backup;
    page.PWindowsBox.SetItems({windows});
    page.PWindowsBox.SetItemIndex(0);
    page.PPFilesBox.SetItems({pfiles});
    page.PPFilesBox.SetItemIndex(0);
    page.TVFPWindows.SelFolders = {{QString(), 1}};
    page.TVFPPFiles.SelFolders = {{QString(), 1}};
    page.CBPWindows = page.CBPPFiles = true;
    page.PCopyNameBox.SetText(QStringLiteral("daily"));
    page.ArchiverName = QStringLiteral("7Z");
}

QList<TTask> JobsFixture::reportedTasks() const {
    QList<TTask> tasks;
    for (const auto& [task, percent] : progress) {
        const auto t = static_cast<TTask>(task);
        // Merges neighbours only: tasks 2, 2, 6, 2 give three entries.
        if (t != TTask::End && (tasks.isEmpty() || tasks.back() != t))
            tasks << t;
    }
    return tasks;
}
