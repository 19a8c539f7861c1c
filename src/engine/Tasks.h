#pragma once
// The steps a job reports through OnProgress. Each has a fixed caption on the
// progress page, belongs to a backup or a restore, and says whether its
// progress is shown as a percentage or by an external program. "Stop" may
// interrupt every task.

#include <QString>

enum class TTask : int {
    ReadDistribution = 1,        // the distribution's catalogue
    CollectWindows = 2,          // the Windows tree
    CollectPFiles = 3,           // the Program Files tree
    ReadBaseCopy = 4,            // the base copies' descriptors
    CompareDistribution = 6,     // files the distribution holds
    CompareBaseCopy = 7,         // files unchanged since the base copy
    ArchiveWindows = 8,          // the archiver packs the Windows tree
    ArchivePFiles = 9,           // the archiver packs the Program Files tree
    ComputeCRC = 10,             // CRC-32 of the files
    SaveDescriptor = 11,         // the descriptor
    UnpackWindows = 13,          // the archiver unpacks the Windows tree in place
    UnpackPFiles = 14,           // ... the Program Files tree in place
    UnpackWindowsTemporary = 15, // ... the Windows tree's files in use
    UnpackPFilesTemporary = 16,  // ... the Program Files tree's files in use
    RestoreDistribution = 17,    // files from the distribution's cabinets
    ReadCopy = 20,               // the copy's descriptor and the disk compared
    ClearWindows = 21,           // files not in the copy removed from the Windows tree
    ClearPFiles = 22,            // ... from the Program Files tree
    End = 23,                    // the job's end; no caption
    VerifyCopy = 24,             // check: the descriptors of the chain
    VerifyArchives = 25,         // check: the archives tested and their entries looked up
    VerifyDistribution = 26,     // check: the distribution entries looked up in the cabinets
};

// The caption under which a task is listed; empty for TTask::End.
QString TaskCaption(TTask task);
// The task's progress is shown as a percentage.
bool TaskShowsPercent(TTask task);
// An external archiver does the task's work: its progress is the
// percentage the archiver prints, when it prints one.
bool TaskRunsProgram(TTask task);
