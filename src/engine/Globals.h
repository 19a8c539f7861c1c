#pragma once
// The process-wide values that the wizard owns for the whole run and every
// job reads: the folder of copies, the served system's folders, the archiver
// table and the blacklist.

#include "engine/Lists.h"

#include <QString>

namespace vdl {

struct ProcessValues {
    QString CopiesFolder;     // folder of backup copies, may lack its trailing backslash
    QString WinDir;           // the served system's Windows folder
    QString PFilesDir;        // the served system's Program Files folder
    TArchiverTable Archivers; // with the current archiver
    TBlackList BlackList;
};

// The values of this process. Set by the user-interface thread between jobs;
// a running job only reads them (and, at its end, may store the archiver path
// the user located).
ProcessValues& Values();

} // namespace vdl
