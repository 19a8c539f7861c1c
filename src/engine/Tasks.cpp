#include "engine/Tasks.h"

QString TaskCaption(TTask task) {
    switch (task) {
    case TTask::ReadDistribution:
        return QStringLiteral("Getting the list of the files the distribution Windows");
    case TTask::CollectWindows:
        return QStringLiteral("Getting the list of the files Windows");
    case TTask::CollectPFiles:
        return QStringLiteral("Getting the list of the files Program Files");
    case TTask::ReadBaseCopy:
        return QStringLiteral("Getting the list of files of the previous copy");
    case TTask::CompareDistribution:
        return QStringLiteral("Comparison with the files from the distribution Windows");
    case TTask::CompareBaseCopy:
        return QStringLiteral("Comparison with the files from the previous copy");
    case TTask::ArchiveWindows:
        return QStringLiteral("Archiving the Windows folder");
    case TTask::ArchivePFiles:
        return QStringLiteral("Archiving the Program Files folder");
    case TTask::ComputeCRC:
        return QStringLiteral("Calculation the CRC of the files");
    case TTask::SaveDescriptor:
        return QStringLiteral("Save of the information");
    case TTask::UnpackWindows:
        return QStringLiteral("Restoration the Windows folder");
    case TTask::UnpackPFiles:
        return QStringLiteral("Restoration the Program Files folder");
    case TTask::UnpackWindowsTemporary:
        return QStringLiteral("Restoration the Windows folder in the temporary folder");
    case TTask::UnpackPFilesTemporary:
        return QStringLiteral("Restoration the Program Files folder in the temporary folder");
    case TTask::RestoreDistribution:
        return QStringLiteral("Restoration the files from the distribution Windows");
    case TTask::ReadCopy:
        return QStringLiteral("Getting the information for restoration Windows");
    case TTask::ClearWindows:
        return QStringLiteral("Clearing the Windows folder");
    case TTask::ClearPFiles:
        return QStringLiteral("Clearing the Program Files folder");
    case TTask::VerifyCopy:
        return QStringLiteral("Checking the information of the copy");
    case TTask::VerifyArchives:
        return QStringLiteral("Checking the archives of the copy");
    case TTask::VerifyDistribution:
        return QStringLiteral("Checking the files from the distribution Windows");
    case TTask::End:
        break;
    }
    return {};
}

bool TaskShowsPercent(TTask task) {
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
