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
    // Names of the descriptor a copy cannot carry, from its last reading: an
    // archive name refused here is left empty above, so nothing outside the
    // folder of copies is measured or deleted for it.
    QStringList Refused;
};

class TCopyTable {
public:
    // Reads the descriptors of the folder of copies, sorted by name without
    // regard to case, and links every copy to its base copy.
    void BuildCopyTable(const QString& copiesFolder);
    // Reads one descriptor; with `full` the files, folders, applications and
    // comment too (counts only on the first full read). Without `full` only
    // its [Base] section is read.
    void ReadCopyInfo(int index, bool full);
    // The entry of a copy name (without regard to case), -1 when none.
    int FindCopyInfo(const QString& name) const;
    // The copies based on entry `index`, but for those in a loop of base
    // names (they stand at the top).
    std::vector<int> Children(int index) const;
    // The top-level copies: without a base copy among the copies, or in a
    // loop of base names.
    std::vector<int> Roots() const;

    enum class TDeleteResult {
        Deleted,
        NotFound,
        BaseForOthers,
        // A file of the copy could not be deleted; `leftAlone` names it and
        // why. When it is the descriptor, the archives are kept and the
        // copy is still whole on disk (the table no longer lists it).
        NotAllDeleted,
    };
    // Deletes a copy's descriptor and archives unless another copy is based
    // on it other than through a loop of copies based on each other. Only
    // files of the folder of copies are deleted: an archive name the
    // descriptor may not hold is left alone, and so is an archive or
    // descriptor that another copy names. `leftAlone`, when given, receives a
    // line for each name left alone and why, and for each file that could
    // not be deleted.
    TDeleteResult DeleteCopy(const QString& name, QStringList* leftAlone = nullptr);
    // The same for the entry `index`.
    TDeleteResult DeleteCopyAt(int index, QStringList* leftAlone = nullptr);

    std::vector<TCopyInfo> Copies;
    QString CopiesFolder; // with trailing backslash

private:
    bool inLoop(int index) const;
    // The name of a copy other than entry `index` whose descriptor or
    // archive is `file` of the folder of copies (without regard to case, as
    // the folder is), empty when none.
    QString namedByOtherCopy(int index, const QString& file) const;
};
