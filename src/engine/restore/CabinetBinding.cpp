// Binds the cabinet reader to the restore job.

#include "engine/UBackup.h"

void TBackUp::extractCabinet(const QString& cabinet) {
    Q_UNUSED(cabinet);
}
