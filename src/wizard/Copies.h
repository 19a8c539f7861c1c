#pragma once
// The copies in the folder of copies, as the backup manager shows them: each
// copy under the copy it is based on, with its statistics, applications and
// comment read from its descriptor.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct TCopyInfo {
    bool DetailsLoaded = false;
    QString Name;         // descriptor file name without ".bcu"
    QString BaseCopyName; // the descriptor's BaseIni
    QString ArchiveNameWindows;
    QString ArchiveNamePFiles;
    std::int64_t WindowsFolders = 0;
    std::int64_t PFilesFolders = 0;
    std::int64_t WindowsFiles = 0;
    std::int64_t PFilesFiles = 0;
    std::int64_t WindowsSize = 0;
    std::int64_t PFilesSize = 0;
    std::int64_t WindowsArchiveSize = 0;
    std::int64_t PFilesArchiveSize = 0;
    int BaseCopyIndex = -1;
    std::uint32_t FileDate = 0;
    QStringList Applications;
    QStringList Comment;
};

class TCopyTable {
public:
    // Reads the descriptors of the folder of copies, sorted by name without
    // regard to case, and links every copy to its base copy.
    void BuildCopyTable(const QString& copiesFolder);
    // Reads one descriptor; with `full` the files, folders, applications and
    // comment too (counts only on the first full read).
    void ReadCopyInfo(int index, bool full);
    // The entry of a copy name (without regard to case), -1 when none.
    int FindCopyInfo(const QString& name) const;
    // The copies based on entry `index`.
    std::vector<int> Children(int index) const;
    // The top-level copies: without a base copy among the copies, or in a
    // loop of base names.
    std::vector<int> Roots() const;

    enum class TDeleteResult { Deleted, NotFound, BaseForOthers };
    // Deletes a copy's descriptor and archives unless another copy is based
    // on it other than through a loop of copies based on each other.
    TDeleteResult DeleteCopy(const QString& name);

    std::vector<TCopyInfo> Copies;
    QString CopiesFolder; // with trailing backslash

private:
    bool inLoop(int index) const;
};
