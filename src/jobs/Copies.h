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

// Which copies "forget" deletes to keep the folder of copies in bounds: whole
// chains, oldest first, keeping the `keep` newest full copies with every copy
// based on them. A chain is a copy at the top of the tree of copies with
// every copy based on it, directly or through others; since chains share no
// copy, deleting whole chains never takes a base that a kept copy needs.
// A chain is dated by its first copy's descriptor (ties go by name).
//
// Only chains whose first copy is a full copy (it names no base and at least
// one archive) are counted and deleted. Every other chain is kept whole and
// never counted as one of the kept full copies:
//  - its first copy names a base copy that is not in the folder: the base
//    may lie on another disk and be brought back, and the copy still holds
//    what it archived;
//  - its first copy is in a loop of base names;
//  - its first copy names no archive: its descriptor cannot be read, and it
//    may be a copy based on another.
struct TForgetPlan {
    enum class TChainKind { Full, BaseMissing, Loop, NoArchive };
    struct TChain {
        TChainKind Kind = TChainKind::Full;
        bool Kept = true;
        QString MissingBase; // BaseMissing: the base copy its first copy names
        // Its first copy, then the others, each after the copy it is based on.
        QStringList Copies;
    };
    // Oldest first.
    std::vector<TChain> Chains;

    // The copies that go, in the order they are deleted: the chains oldest
    // first, each from its last copies up to its first.
    QStringList Deleted() const;
    QStringList Kept() const;
    // Why a chain that is no full copy's chain is kept, for the user.
    static QString KeptReason(const TChain& chain);
};

TForgetPlan PlanForget(const TCopyTable& table, int keep);

// What deleting the plan's copies did.
struct TForgetOutcome {
    QStringList Deleted;
    // Copies deleted in part (their descriptor is gone; a file of theirs
    // stayed), as the lines of DeleteCopy's `leftAlone` tell.
    QStringList NotAllDeleted;
    // Copies kept though the plan deleted them: another copy is based on
    // them and could not be deleted, or they were no longer there.
    QStringList Kept;
    // DeleteCopy's lines: names refused, files kept or not deleted.
    QStringList LeftAlone;
    bool Complete() const { return NotAllDeleted.isEmpty() && Kept.isEmpty(); }
};

// Deletes the plan's copies of `table` in the plan's order through
// TCopyTable::DeleteCopy. A copy whose descriptor cannot be deleted stays
// whole, and so do the copies it is based on: the rest of its chain is kept.
TForgetOutcome ForgetCopies(TCopyTable& table, const TForgetPlan& plan);
