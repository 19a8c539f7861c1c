#pragma once
// The process-wide values that the wizard owns for the whole run: the folder
// of copies, the served system's folders, the archiver table and the
// blacklist. Each job runs with its own copy of them.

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

// The values of this process, owned by the user-interface thread. A job never
// reads them: its request carries a copy (TBackUp::Values), and the finish of
// a backup stores the archiver path the user located here.
ProcessValues& Values();

} // namespace vdl
