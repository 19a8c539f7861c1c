#pragma once
// The wizard's jobs on a small served system: the engine tests' drive with
// 7-Zip as the archiver, plus the wizard's settings with a backup page that
// copies both trees whole into the folder of copies.

#include "engine/BackupFixture.h"
#include "jobs/Jobs.h"
#include "settings/Settings.h"

class JobsFixture : public BackupFixture {
protected:
    void SetUp() override;

    // The distinct tasks the job reported, in their order, without the end.
    QList<TTask> reportedTasks() const;

    TWizardSettings settings;
    // The process's values as the wizard holds them; the jobs get copies.
    vdl::ProcessValues values;
};
