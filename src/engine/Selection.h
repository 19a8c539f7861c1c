#pragma once
// The selection lists of a folder tree: which folders and files of a tree the
// user marked. They hold only the differences from each folder's default, so
// a tree with thousands of files usually records a handful of entries.

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

struct TSelFolder {
    QString Path; // lower case, relative to the tree's root, no trailing backslash
    std::uint8_t State =
        0; // 0 excluded, 1 whole, 2 partly ("All new" off), 3 partly ("All new" on)
};

struct TSelFile {
    QString Name;        // lower-case file name
    int FolderIndex = 0; // 1-based number of its folder's entry in SelFolders
};

// The state of one folder as the lists give it.
struct TFolderSelection {
    int State = 0; // 0 to 3
    int Entry = 0; // 1-based number of the folder's own entry, 0 when it has none
};

class TSelection {
public:
    // Entry i of the lists is element i - 1; entry 1 is the tree's root.
    std::vector<TSelFolder> SelFolders;
    std::vector<TSelFile> SelFiles;

    int SelFolderCount() const { return static_cast<int>(SelFolders.size()); }
    int SelFileCount() const { return static_cast<int>(SelFiles.size()); }
    bool empty() const { return SelFolders.empty(); }
    void Clear();

    // The lists of a tree marked whole: only the root's entry, with state 1.
    static TSelection WholeTree();

    // Sorts SelFiles by folder, then by name without regard to case.
    void SortFiles();

    // Prepares the lookup tables; call after the lists change and before the
    // lookups below.
    void Prepare();

    // The state of a folder (relative path, any case, no trailing backslash):
    // its own entry (the first with that path) when it has one, else the
    // nearest listed ancestor's (1 or 3 give 1, 0 or 2 give 0), the root's when
    // no other entry is an ancestor.
    TFolderSelection LookupFolderState(const QString& path) const;

    // True when `lowerName` is one of the files listed under entry `entry`.
    bool IsListedFile(int entry, const QString& lowerName) const;

private:
    QHash<QString, int> byPath_;      // lower path -> first entry number
    QHash<int, QSet<QString>> files_; // entry -> lower names
    bool prepared_ = false;
};
