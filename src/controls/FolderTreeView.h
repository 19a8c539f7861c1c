#pragma once
// A check tree of a folder and everything below it, read lazily as folders
// open, with one extra node per folder ("All new") that stands for the files
// and folders that do not exist yet. It turns its marks into the selection
// lists (TSelection) that the settings and profiles store and that the
// backup's folder walk reads, and puts stored lists back onto folders as they
// are read.
//
// Node kinds: 0 the "All new" node, 1 a folder, 2 a file; so pictures 1 to 3
// are "All new" unmarked, marked, mixed; 4 to 6 a folder; 7 and 8 a file.
// Paths are DOS paths of the served system ("C:\WINDOWS"), read through the
// drive map.

#include "controls/CheckTreeView.h"
#include "engine/Selection.h"

class TFolderTreeView : public TCheckTreeView {
    Q_OBJECT

public:
    enum TKind : int { kindNew = 0, kindFolder = 1, kindFile = 2 };

    explicit TFolderTreeView(QWidget* parent = nullptr);
    ~TFolderTreeView() override;

    // Every folder node gets an "All new" child.
    bool EnabledNewElement = true;
    // The caption of that child, shown between double quotes.
    QString NodeCaption = QStringLiteral("All new");

    // The selection lists. Filled from the settings or a profile, rebuilt by
    // CollectSelection, applied to folders as they are read.
    TSelection& Selection() { return selection_; }
    const TSelection& Selection() const { return selection_; }
    void SetSelection(const TSelection& selection);
    int SelFolderCount() const { return selection_.SelFolderCount(); }
    int SelFileCount() const { return selection_.SelFileCount(); }

    // Builds the tree for a folder: nothing for an empty path, for the folder
    // shown already (compared without regard to case and trailing
    // backslash) and for a path that is not an existing folder. A new tree
    // without stored lists starts with everything marked.
    void SetRootFolder(const QString& path);
    // The root node's caption; `previous` when there is no root.
    QString GetRootFolder(const QString& previous = QString()) const;
    TTreeNode RootNode() const;

    // Empties both lists.
    void ClearSelection();
    // Rebuilds both lists from the marks; nothing when there is no root.
    void CollectSelection();
    // Gives `node` and the part of the tree below it the marks the lists
    // record; nothing when the lists are empty.
    void ApplySelection(TTreeNode node);
    // Fills a folder node that has not been read yet (before it opens).
    // Always true: the node may open.
    bool CanExpand(TTreeNode node);

    // The DOS path of a node (the root's path, then the names on disk).
    QString NodePath(TTreeNode node) const;
    // The path relative to the root, in lower case, no trailing backslash.
    QString RelativePath(TTreeNode node) const;
    // The child of `node` with this caption or name (without regard to case).
    TTreeNode FindChild(TTreeNode node, const QString& name) const;
    // Opens every folder below `node` (reading them); for tests and tools.
    void FillAll(TTreeNode node);

    // The caption shown for a name read from the disk: a name without any
    // lower-case letter keeps its first character and the rest in lower case
    // (WINDOWS is shown as Windows).
    static QString CaptionOfName(const QString& name);

protected:
    void fillNode(TTreeNode node) override;

private:
    void addFolderExtras(TCheckNode& folder, bool inherit);
    void applyTo(TTreeNode node, const QString& parentPath, bool topLevel);
    void collectFolder(TTreeNode node, const QString& parentPath);

    TSelection selection_;
    int applyDepth_ = 0; // ApplySelection within ApplySelection (a folder read on the way)
};
