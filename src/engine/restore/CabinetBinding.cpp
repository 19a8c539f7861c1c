// Binds the cabinet reader to the restore job: the reader walks a cabinet,
// the job says which of its files are wanted and where they go.

#include "engine/UBackup.h"
#include "formats/FDI.h"

void TBackUp::extractCabinet(const QString& cabinet) {
    TFDI reader;
    if (!reader.Usable()) {
        LogError(
            QStringLiteral("Error of extracting the files of the distribution: no cabinet reader"));
        return;
    }
    // The entry whose file is being written; still set when the reader moves
    // on without a close, which means the file could not be written.
    int pending = -1;
    auto failPending = [&] {
        if (pending >= 0) {
            DistCurrent = pending;
            cabinetFileDone(false);
            pending = -1;
        }
    };
    reader.ExtractCabinet(
        cabinet, CabFolder, 0,
        [&](TFDINotificationType type, const TFDINotification& n) -> TFDIHandle {
            if (Stopped)
                return TFDI::Skip;
            switch (type) {
            case TFDINotificationType::CopyFile: {
                failPending();
                const QString target = cabinetFileTarget(n.Name);
                if (target.isEmpty())
                    return TFDI::Skip;
                const TFDIHandle handle = n.Reader->CreateTarget(target);
                if (handle == TFDI::Abort) {
                    cabinetFileDone(false);
                    return TFDI::Abort;
                }
                pending = DistCurrent;
                return handle;
            }
            case TFDINotificationType::CloseFileInfo: {
                const bool closed = n.Reader->CloseTarget(n.Handle, n.Date, n.Time);
                DistCurrent = pending;
                pending = -1;
                cabinetFileDone(closed);
                return TFDI::Done;
            }
            default:
                return TFDI::Skip;
            }
        },
        this);
    failPending();
}
