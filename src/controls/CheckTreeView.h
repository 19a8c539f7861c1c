#pragma once
// Tree views whose nodes carry a three-state mark (unmarked, marked, mixed).
//
// THETreeView is a QTreeView with a sort setting. TCheckTreeView keeps its own
// nodes (TCheckTreeModel) and shows each node's mark as its state picture: a
// check box drawn before a picture of the node's kind. The picture index of a
// node is kind * 3 + mark + 1 (mark 0 unmarked, 1 marked, 2 mixed), so the
// kind only selects another set of three pictures.
//
// A TCheckTreeView can also show another model (setModel), as the backup
// manager's tree of copies does; the node functions then act on its own,
// hidden nodes only, and the marks are left off (EnabledCheck false).

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <QTreeView>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QStyledItemDelegate;

// One node of a check tree. Fields are read freely; change them through the
// view (TCheckTreeView) so that the display follows.
struct TCheckNode {
    QString Caption;    // the text shown
    QString Name;       // free text of the owner (a folder tree: the name on disk)
    QVariant Data;      // free data of the owner
    int StateIndex = 1; // picture: kind * 3 + mark + 1
    bool Filled = true; // false: children not read yet (the node can still open)
    // false: a heading without a mark; it shows no check box and never
    // toggles.
    bool Checkable = true;
    TCheckNode* Parent = nullptr;
    int Row = 0; // place among its parent's children
    std::vector<std::unique_ptr<TCheckNode>> Children;

    // The picture index of a node of `kind` with `mark` (0 unmarked, 1
    // marked, 2 mixed): the one place that knows how pictures are numbered.
    static constexpr int StateIndexOf(int kind, int mark) { return kind * 3 + mark + 1; }
    int Kind() const { return (StateIndex - 1) / 3; }
    int Mark() const { return (StateIndex - 1) % 3; }
    // The picture of the node's kind with `mark`.
    int StateIndexWith(int mark) const { return StateIndexOf(Kind(), mark); }
    int ChildCount() const { return static_cast<int>(Children.size()); }
    TCheckNode* Child(int i) const { return Children[static_cast<std::size_t>(i)].get(); }
};
using TTreeNode = TCheckNode*;

// The mark a node takes from its children: marked or unmarked when all of
// them are, mixed otherwise; its own mark when it has none.
int MarkOfChildren(const TCheckNode& node);

// The nodes of a TCheckTreeView as an item model: one column, the caption as
// display text, the mark as check state (also read by screen readers, with an
// accessible description "checked", "partly" or "unchecked").
class TCheckTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum TRole : int {
        StateIndexRole = Qt::UserRole + 1, // the node's picture index
    };

    explicit TCheckTreeModel(QObject* parent = nullptr);
    ~TCheckTreeModel() override;

    TTreeNode NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(TTreeNode node) const;
    int TopCount() const { return static_cast<int>(top_.size()); }
    TTreeNode Top(int i) const { return top_[static_cast<std::size_t>(i)].get(); }

    // Appends a node under `parent` (nullptr: at the top level).
    TTreeNode AddNode(TTreeNode parent, const QString& caption, int stateIndex);
    // Appends many children at once (one insertion for the view).
    void AddChildren(TTreeNode parent, std::vector<std::unique_ptr<TCheckNode>> children);
    void Clear();
    // Reorders the children of `parent` (nullptr: the top level) by `less`.
    void SortChildren(TTreeNode parent,
                      const std::function<bool(const TCheckNode&, const TCheckNode&)>& less);

    // Sets a node's picture; `notify` false leaves the telling to the caller
    // (NotifyMarksChanged), for changes of many nodes at once.
    void SetStateIndex(TTreeNode node, int stateIndex, bool notify = true);
    // Tells the views that the marks of `node` and of everything filled below
    // it may have changed.
    void NotifyMarksChanged(TTreeNode node);

    // The pictures of the node kinds, drawn after the check box; none by default.
    void SetKindIcon(int kind, const QIcon& icon);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A check state set from outside (a screen reader's toggle action) asks
    // the view for a toggle through ToggleRequested; the view decides.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    void ToggleRequested(TTreeNode node);
    // A node that is not filled yet is about to open.
    void FillRequested(TTreeNode node);

private:
    std::vector<std::unique_ptr<TCheckNode>>& childList(TTreeNode parent);
    void notifyRange(TTreeNode node);

    std::vector<std::unique_ptr<TCheckNode>> top_;
    std::vector<QIcon> kindIcons_;
};

// A tree view with a sort setting.
class THETreeView : public QTreeView {
    Q_OBJECT

public:
    // No node carries data to sort by: stData sorts nothing, stBoth sorts
    // by text as stText does.
    enum TSortType { stNone, stData, stText, stBoth };

    explicit THETreeView(QWidget* parent = nullptr);

    // A new value re-sorts the tree when it sorts by text.
    void SetSortType(TSortType type);
    // Sorts the top level and then the children of every node by caption
    // (locale-aware, case-sensitive).
    void AlphaSort();

    TCheckTreeModel* Nodes() const { return nodes_; }

protected:
    TCheckTreeModel* nodes_;

private:
    TSortType sortType_ = stNone;
};

class TCheckTreeView : public THETreeView {
    Q_OBJECT

public:
    // Before a toggle: allow comes in true; set it false to refuse.
    using TCTVCheckingEvent =
        std::function<void(TCheckTreeView* sender, TTreeNode node, bool& allow)>;
    // After a toggle, with the new mark (true = marked).
    using TCTVCheckEvent = std::function<void(TCheckTreeView* sender, TTreeNode node, bool check)>;

    explicit TCheckTreeView(QWidget* parent = nullptr);
    ~TCheckTreeView() override;

    // Marks react to the mouse and the space key.
    bool EnabledCheck = true;
    // A node's new mark is given to all its descendants.
    bool AutoCheckChildren = true;
    // The marks of a node's ancestors are recomputed after a change.
    bool AutoCheckParent = true;
    // A click anywhere on the node toggles, not only on its state picture.
    bool CheckOnText = false;
    TCTVCheckingEvent OnChecking;
    TCTVCheckEvent OnCheck;

    // The node's mark: 0 unmarked, 1 marked, 2 mixed; 0 for no node.
    static int NodeCheckState(TTreeNode node);
    // Gives the node the mark (its kind kept), to its descendants too with
    // AutoCheckChildren; recomputes the ancestors with AutoCheckParent.
    void SetNodeChecked(TTreeNode node, int mark);
    // Recomputes the marks of the ancestors of `node` from their children.
    void UpdateParentMarks(TTreeNode node);
    // With EnabledCheck and at least one node: every node gets the mark.
    void CheckAll(int mark);
    // What a click on the state picture does: asks OnChecking, then marks a
    // mixed or unmarked node, unmarks a marked one, and tells OnCheck.
    // False when refused or when there is no node.
    bool ToggleNode(TTreeNode node);

    // Node helpers over the view's own nodes.
    TTreeNode AddNode(TTreeNode parent, const QString& caption, int stateIndex);
    void ClearNodes();
    TTreeNode NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(TTreeNode node) const;
    TTreeNode Selected() const;
    void SelectNode(TTreeNode node);
    // The rectangle of the node's state picture in viewport coordinates.
    QRect StatePictureRect(TTreeNode node) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Sets marks below `node` without telling the views (callers do).
    void markSubtree(TTreeNode node, int mark);
    // Called before a node that was never filled opens; the folder tree fills it.
    virtual void fillNode(TTreeNode node);

private:
    bool pressToggles(QMouseEvent* event);
    void setMarkQuiet(TTreeNode node, int mark);

    QStyledItemDelegate* delegate_;
};
