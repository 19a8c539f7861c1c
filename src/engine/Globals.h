#pragma once
// The process-wide values that the wizard owns for the whole run: the folder
// of copies, the served system's folders, the archiver table and the
// blacklist. Each job runs with its own copy of them.

#include <QString>
#include <array>
#include <cstdint>

// One external archiver.
struct TArchiverParameter {
    QString Type;   // name, such as "7Z"
    QString Ext;    // archive extension without dot
    QString Path;   // packing program
    QString UPath;  // unpacking program, empty: Path
    QString Pack;   // packing switches
    QString UnPack; // unpacking switches
    QString Symbol; // file-list switch, put in front of the list file's path
};

constexpr int kMaxArchivers = 128;
using TArchiversParameter = std::array<TArchiverParameter, kMaxArchivers>;

// One blacklist entry: a folder relative to a tree's root and a file mask.
struct TBlackListItem {
    QString Folder;         // without trailing backslash, may be empty
    QString Mask;           // file name or mask
    std::uint8_t Flags = 0; // bit 0: the Windows tree, bit 1: the Program Files tree
};

constexpr int kMaxBlackList = 256;
constexpr std::uint8_t kBlackListWindows = 1;
constexpr std::uint8_t kBlackListPFiles = 2;

namespace vdl {

struct ProcessValues {
    QString CopiesFolder; // folder of backup copies, may lack its trailing backslash
    QString WinDir;       // the served system's Windows folder
    QString PFilesDir;    // the served system's Program Files folder
    TArchiversParameter Archivers;
    int ArchiverCount = 0;
    int CurrentArchiver = 0;
    std::array<TBlackListItem, kMaxBlackList> BlackList;
    int BlackListCount = 0;
};

// The values of this process, owned by the user-interface thread. A job never
// reads them: its request carries a copy (TBackUp::Values), and the finish of
// a backup stores the archiver path the user located here.
ProcessValues& Values();

} // namespace vdl
