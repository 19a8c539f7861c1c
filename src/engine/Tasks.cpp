/*
 * Maps each step of a job to what the user sees of it: a caption, and whether its progress is a
 * percentage or comes from an external program. The three public functions are plain switches
 * without shared state, so they can be called in any order. The two yes/no lists do not overlap,
 * and a task such as SaveDescriptor is in neither.
 */
#include "engine/Tasks.h"

#include <QCoreApplication>

namespace {

// The captions are the program's own texts, shown on the progress page and
// printed by the command line: translated where a translator is installed.
QString caption(const char* text) {
    // Translates at call time, so a translator installed later affects the next call. Without a
    // matching translation Qt returns the source text itself. The context "TTask" must equal the
    // one in the QT_TRANSLATE_NOOP marks below, or the lookup finds nothing.
    return QCoreApplication::translate("TTask", text);
}

} // namespace

QString TaskCaption(TTask task) {
    switch (task) {
    case TTask::ReadDistribution:
        // QT_TRANSLATE_NOOP only marks the literal for Qt's extraction tool and yields it
        // unchanged. The English text is also the lookup key: rewording it here, even to polish
        // it, detaches its existing translations until they are updated.
        return caption(
            QT_TRANSLATE_NOOP("TTask", "Getting the list of the files the distribution Windows"));
    case TTask::CollectWindows:
        return caption(QT_TRANSLATE_NOOP("TTask", "Getting the list of the files Windows"));
    case TTask::CollectPFiles:
        return caption(QT_TRANSLATE_NOOP("TTask", "Getting the list of the files Program Files"));
    case TTask::ReadBaseCopy:
        return caption(
            QT_TRANSLATE_NOOP("TTask", "Getting the list of files of the previous copy"));
    case TTask::CompareDistribution:
        return caption(
            QT_TRANSLATE_NOOP("TTask", "Comparison with the files from the distribution Windows"));
    case TTask::CompareBaseCopy:
        return caption(
            QT_TRANSLATE_NOOP("TTask", "Comparison with the files from the previous copy"));
    case TTask::ArchiveWindows:
        return caption(QT_TRANSLATE_NOOP("TTask", "Archiving the Windows folder"));
    case TTask::ArchivePFiles:
        return caption(QT_TRANSLATE_NOOP("TTask", "Archiving the Program Files folder"));
    case TTask::ComputeCRC:
        return caption(QT_TRANSLATE_NOOP("TTask", "Calculation the CRC of the files"));
    case TTask::SaveDescriptor:
        return caption(QT_TRANSLATE_NOOP("TTask", "Save of the information"));
    case TTask::UnpackWindows:
        return caption(QT_TRANSLATE_NOOP("TTask", "Restoration the Windows folder"));
    case TTask::UnpackPFiles:
        return caption(QT_TRANSLATE_NOOP("TTask", "Restoration the Program Files folder"));
    case TTask::UnpackWindowsTemporary:
        return caption(
            QT_TRANSLATE_NOOP("TTask", "Restoration the Windows folder in the temporary folder"));
    case TTask::UnpackPFilesTemporary:
        return caption(QT_TRANSLATE_NOOP(
            "TTask", "Restoration the Program Files folder in the temporary folder"));
    case TTask::RestoreDistribution:
        return caption(
            QT_TRANSLATE_NOOP("TTask", "Restoration the files from the distribution Windows"));
    case TTask::ReadCopy:
        return caption(
            QT_TRANSLATE_NOOP("TTask", "Getting the information for restoration Windows"));
    case TTask::ClearWindows:
        return caption(QT_TRANSLATE_NOOP("TTask", "Clearing the Windows folder"));
    case TTask::ClearPFiles:
        return caption(QT_TRANSLATE_NOOP("TTask", "Clearing the Program Files folder"));
    case TTask::VerifyCopy:
        return caption(QT_TRANSLATE_NOOP("TTask", "Checking the information of the copy"));
    case TTask::VerifyArchives:
        return caption(QT_TRANSLATE_NOOP("TTask", "Checking the archives of the copy"));
    case TTask::VerifyDistribution:
        return caption(
            QT_TRANSLATE_NOOP("TTask", "Checking the files from the distribution Windows"));
    // Listed explicitly instead of through a default, so a compiler can still warn about a new
    // task without a caption. A number with no enumerator, such as 5, also ends at the empty
    // string.
    case TTask::End:
        break;
    }
    return {};
}

bool TaskShowsPercent(TTask task) {
    // The default makes a new task answer false without any compiler warning, so a task that
    // reports a percentage of its own must be added here by hand.
    switch (task) {
    case TTask::CompareDistribution:
    case TTask::CompareBaseCopy:
    case TTask::ComputeCRC:
    case TTask::RestoreDistribution:
    case TTask::ReadCopy:
    case TTask::VerifyArchives:
    case TTask::VerifyDistribution:
        return true;
    default:
        return false;
    }
}

bool TaskRunsProgram(TTask task) {
    // Only packing and unpacking count here. VerifyArchives is in the percentage list instead, so
    // it answers false.
    switch (task) {
    case TTask::ArchiveWindows:
    case TTask::ArchivePFiles:
    case TTask::UnpackWindows:
    case TTask::UnpackPFiles:
    case TTask::UnpackWindowsTemporary:
    case TTask::UnpackPFilesTemporary:
        return true;
    default:
        return false;
    }
}
