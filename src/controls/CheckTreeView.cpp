/*
 * Shows a tree whose nodes carry a three-state mark and lets the user change it by mouse, space
 * key or accessibility action. The model owns the nodes through nested vectors of unique pointers,
 * and each index it makes holds the raw node pointer. User input ends in ToggleNode, which asks a
 * callback, rewrites the picture indexes of the node and, by setting, its descendants and
 * ancestors, then reports the result. Mark and kind share a single integer per node, so a mark
 * change must go through the arithmetic that keeps the kind. Requests made to the model travel
 * back to the view as signals.
 */
#include "controls/CheckTreeView.h"

#include <QCollator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Draws the mark as a check box and leaves every toggle to the view, so that
// a click reaches OnChecking exactly once.
class TCheckDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base implementation answers a click or the space key on a checkable item with setData,
    // which here turns into ToggleRequested. Returning false without calling it stops that second
    // path, as the view's own event handlers have already done the toggle.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override {
        return false;
    }
};

Qt::CheckState CheckStateOf(int mark) {
    switch (mark) {
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

QString MarkText(int mark) {
    switch (mark) {
    case 1:
        return QStringLiteral("checked");
    case 2:
        return QStringLiteral("partly");
    default:
        return QStringLiteral("unchecked");
    }
}

} // namespace

int MarkOfChildren(const TCheckNode& node) {
    if (node.Children.empty())
        return node.Mark();
    bool anyMarked = false;
    bool anyUnmarked = false;
    for (const auto& child : node.Children) {
        const int mark = child->Mark();
        if (mark == 2)
            return 2;
        // Unmarked and marked children are tracked apart so the loop can stop at the first
        // contradiction. With marks 1, 1, 0 the third child sets the second flag and the result is
        // 2; with 1, 1 only the first flag is set and the result is 1.
        anyMarked |= mark == 1;
        anyUnmarked |= mark == 0;
        if (anyMarked && anyUnmarked)
            return 2;
    }
    return anyMarked ? 1 : 0;
}

// ---------------------------------------------------------------------------
// TCheckTreeModel

TCheckTreeModel::TCheckTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

TCheckTreeModel::~TCheckTreeModel() = default;

// The model check matters because the view can display another model: the internal pointer of a
// foreign index would be cast to a node it does not point to. Callers get null for such an index
// and for an invalid one.
TTreeNode TCheckTreeModel::NodeAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TTreeNode>(index.internalPointer());
}

// Null stands for the invisible root and maps to the invalid index. The row comes from the node's
// stored Row, so that field must match the node's place in its parent's list whenever an index is
// made.
QModelIndex TCheckTreeModel::IndexOf(TTreeNode node) const {
    if (!node)
        return {};
    return createIndex(node->Row, 0, node);
}

std::vector<std::unique_ptr<TCheckNode>>& TCheckTreeModel::childList(TTreeNode parent) {
    return parent ? parent->Children : top_;
}

TTreeNode TCheckTreeModel::AddNode(TTreeNode parent, const QString& caption, int stateIndex) {
    auto node = std::make_unique<TCheckNode>();
    node->Caption = caption;
    node->Name = caption;
    node->StateIndex = stateIndex;
    std::vector<std::unique_ptr<TCheckNode>> one;
    one.push_back(std::move(node));
    // The raw pointer is taken before the vector is moved away. The node itself stays at the same
    // address, owned by the model, and the pointer is good until Clear or the model's destruction.
    TTreeNode added = one.front().get();
    AddChildren(parent, std::move(one));
    return added;
}

// Takes ownership of the batch and sets Parent and Row for its direct members only; a member that
// brings its own children must already have theirs linked and numbered.
void TCheckTreeModel::AddChildren(TTreeNode parent,
                                  std::vector<std::unique_ptr<TCheckNode>> children) {
    if (children.empty())
        return;
    auto& list = childList(parent);
    const int first = static_cast<int>(list.size());
    // The range is inclusive and must be announced before the list changes. With 3 nodes present
    // and 2 arriving, first is 3 and last is 4.
    beginInsertRows(IndexOf(parent), first, first + static_cast<int>(children.size()) - 1);
    list.reserve(list.size() + children.size());
    for (auto& child : children) {
        child->Parent = parent;
        child->Row = static_cast<int>(list.size());
        list.push_back(std::move(child));
    }
    endInsertRows();
}

void TCheckTreeModel::Clear() {
    // The nodes are destroyed between the two reset calls, so views drop their indexes to them.
    // Node pointers held elsewhere dangle afterwards.
    beginResetModel();
    top_.clear();
    endResetModel();
}

// Reorders one level in place and needs a strict ordering in `less`; nodes that compare equal keep
// their relative order. Selection, current item and expansion rest on persistent indexes, so these
// are remapped before layoutChanged is sent.
void TCheckTreeModel::SortChildren(
    TTreeNode parent, const std::function<bool(const TCheckNode&, const TCheckNode&)>& less) {
    auto& list = childList(parent);
    if (list.size() < 2)
        return;
    const QModelIndex parentIndex = IndexOf(parent);
    Q_EMIT layoutAboutToBeChanged({QPersistentModelIndex(parentIndex)},
                                  QAbstractItemModel::VerticalSortHint);
    std::stable_sort(list.begin(), list.end(),
                     [&less](const std::unique_ptr<TCheckNode>& a,
                             const std::unique_ptr<TCheckNode>& b) { return less(*a, *b); });
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i]->Row = static_cast<int>(i);
    // Node pointers stay; only the rows of this parent's children moved.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    QModelIndexList to;
    for (const QModelIndex& index : persistent) {
        // The index still carries its old row but also the node pointer, which sorting leaves
        // alone. A node that went from row 2 to row 0 is thus found through the pointer, and its
        // index for row 2 is replaced with one for row 0.
        TTreeNode node = NodeAt(index);
        if (node && node->Parent == parent && index.row() != node->Row) {
            moved.push_back(index);
            to.push_back(createIndex(node->Row, index.column(), node));
        }
    }
    changePersistentIndexList(moved, to);
    Q_EMIT layoutChanged({QPersistentModelIndex(parentIndex)},
                         QAbstractItemModel::VerticalSortHint);
}

void TCheckTreeModel::SetStateIndex(TTreeNode node, int stateIndex, bool notify) {
    // An unchanged picture sends no signal, which keeps repeated ancestor updates cheap.
    if (!node || node->StateIndex == stateIndex)
        return;
    node->StateIndex = stateIndex;
    if (notify) {
        const QModelIndex index = IndexOf(node);
        Q_EMIT dataChanged(index, index,
                           {Qt::CheckStateRole, Qt::AccessibleDescriptionRole, StateIndexRole,
                            Qt::DecorationRole});
    }
}

void TCheckTreeModel::notifyRange(TTreeNode node) {
    // The children of `node` as one range, then the filled folders below.
    const auto& list = node ? node->Children : top_;
    if (list.empty())
        return;
    Q_EMIT dataChanged(
        IndexOf(list.front().get()), IndexOf(list.back().get()),
        {Qt::CheckStateRole, Qt::AccessibleDescriptionRole, StateIndexRole, Qt::DecorationRole});
    // A dataChanged range must lie under a single parent, so each deeper level needs its own
    // signal. One call per sibling list still beats one per node.
    for (const auto& child : list)
        if (!child->Children.empty())
            notifyRange(child.get());
}

void TCheckTreeModel::NotifyMarksChanged(TTreeNode node) {
    if (node) {
        const QModelIndex index = IndexOf(node);
        Q_EMIT dataChanged(index, index,
                           {Qt::CheckStateRole, Qt::AccessibleDescriptionRole, StateIndexRole,
                            Qt::DecorationRole});
    }
    notifyRange(node);
}

void TCheckTreeModel::SetKindIcon(int kind, const QIcon& icon) {
    if (kind < 0)
        return;
    // Growing the list leaves null icons for the kinds skipped over; data() treats those like
    // kinds beyond the end and returns no picture.
    if (kindIcons_.size() <= static_cast<std::size_t>(kind))
        kindIcons_.resize(static_cast<std::size_t>(kind) + 1);
    kindIcons_[static_cast<std::size_t>(kind)] = icon;
}

QModelIndex TCheckTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    const TTreeNode p = NodeAt(parent);
    if (parent.isValid() && !p)
        return {};
    const auto& list = p ? p->Children : top_;
    if (static_cast<std::size_t>(row) >= list.size())
        return {};
    return createIndex(row, 0, list[static_cast<std::size_t>(row)].get());
}

QModelIndex TCheckTreeModel::parent(const QModelIndex& child) const {
    const TTreeNode node = NodeAt(child);
    if (!node || !node->Parent)
        return {};
    return createIndex(node->Parent->Row, 0, node->Parent);
}

int TCheckTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    const TTreeNode p = NodeAt(parent);
    if (parent.isValid() && !p)
        return 0;
    return static_cast<int>((p ? p->Children : top_).size());
}

int TCheckTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// An unfilled node claims children although its list is empty, so the view draws an arrow and the
// user can open it. Once Filled is true, the real list decides.
bool TCheckTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return !top_.empty();
    const TTreeNode p = NodeAt(parent);
    return p && parent.column() == 0 && (!p->Children.empty() || !p->Filled);
}

QVariant TCheckTreeModel::data(const QModelIndex& index, int role) const {
    const TTreeNode node = NodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return node->Caption;
    case Qt::CheckStateRole:
        // An empty value, unlike Qt::Unchecked, makes the delegate draw no check box at all.
        if (!node->Checkable)
            return {};
        return CheckStateOf(node->Mark());
    case Qt::AccessibleDescriptionRole:
        if (!node->Checkable)
            return {};
        return MarkText(node->Mark());
    case Qt::DecorationRole: {
        const int kind = node->Kind();
        if (kind >= 0 && static_cast<std::size_t>(kind) < kindIcons_.size() &&
            !kindIcons_[static_cast<std::size_t>(kind)].isNull())
            return kindIcons_[static_cast<std::size_t>(kind)];
        return {};
    }
    case StateIndexRole:
        return node->StateIndex;
    default:
        return {};
    }
}

// The passed value is ignored, since the view derives the new mark from the current one. A true
// result means the request was sent on, not that the mark changed.
bool TCheckTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
    const TTreeNode node = NodeAt(index);
    if (!node || role != Qt::CheckStateRole)
        return false;
    Q_EMIT ToggleRequested(node);
    return true;
}

Qt::ItemFlags TCheckTreeModel::flags(const QModelIndex& index) const {
    const TTreeNode node = NodeAt(index);
    if (!node)
        return Qt::NoItemFlags;
    if (!node->Checkable)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// The invalid parent gives a null node and so false: only nodes are filled on demand, never the
// top level.
bool TCheckTreeModel::canFetchMore(const QModelIndex& parent) const {
    const TTreeNode node = NodeAt(parent);
    return node && !node->Filled;
}

void TCheckTreeModel::fetchMore(const QModelIndex& parent) {
    const TTreeNode node = NodeAt(parent);
    if (node && !node->Filled)
        Q_EMIT FillRequested(node);
}

// ---------------------------------------------------------------------------
// THETreeView

THETreeView::THETreeView(QWidget* parent) : QTreeView(parent), nodes_(new TCheckTreeModel(this)) {
    setModel(nodes_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
}

// Nodes are appended unsorted whatever the setting, and setting the same value again returns
// early, so call AlphaSort after adding nodes to a sorted tree.
void THETreeView::SetSortType(TSortType type) {
    if (type == sortType_)
        return;
    sortType_ = type;
    if (type == stText || type == stBoth)
        AlphaSort();
}

void THETreeView::AlphaSort() {
    auto collator = std::make_shared<QCollator>();
    collator->setCaseSensitivity(Qt::CaseSensitive);
    const auto less = [collator](const TCheckNode& a, const TCheckNode& b) {
        return collator->compare(a.Caption, b.Caption) < 0;
    };
    // Sorts a level first and then walks it in its new order, going down only into children that
    // have children. The null parent stands for the top level.
    std::function<void(TTreeNode)> sortBelow = [&](TTreeNode parent) {
        nodes_->SortChildren(parent, less);
        const int count = parent ? parent->ChildCount() : nodes_->TopCount();
        for (int i = 0; i < count; ++i) {
            TTreeNode child = parent ? parent->Child(i) : nodes_->Top(i);
            if (!child->Children.empty())
                sortBelow(child);
        }
    };
    sortBelow(nullptr);
}

// ---------------------------------------------------------------------------
// TCheckTreeView

TCheckTreeView::TCheckTreeView(QWidget* parent)
    : THETreeView(parent), delegate_(new TCheckDelegate(this)) {
    setItemDelegate(delegate_);
    // ToggleNode does not look at EnabledCheck itself, so each route from the user tests it first,
    // as here.
    connect(nodes_, &TCheckTreeModel::ToggleRequested, this, [this](TTreeNode node) {
        if (EnabledCheck)
            ToggleNode(node);
    });
    connect(nodes_, &TCheckTreeModel::FillRequested, this,
            [this](TTreeNode node) { fillNode(node); });
    // Opening a node can also reach fillNode through fetchMore. Testing Filled makes the later of
    // the two routes do nothing once the node has been filled.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (TTreeNode node = NodeAt(index); node && !node->Filled)
            fillNode(node);
    });
}

TCheckTreeView::~TCheckTreeView() = default;

int TCheckTreeView::NodeCheckState(TTreeNode node) {
    if (!node)
        return 0;
    return node->Mark();
}

void TCheckTreeView::setMarkQuiet(TTreeNode node, int mark) {
    node->StateIndex = node->StateIndexWith(mark);
}

void TCheckTreeView::markSubtree(TTreeNode node, int mark) {
    for (const auto& child : node->Children) {
        setMarkQuiet(child.get(), mark);
        if (!child->Children.empty())
            markSubtree(child.get(), mark);
    }
}

void TCheckTreeView::SetNodeChecked(TTreeNode node, int mark) {
    if (!node)
        return;
    // A mark outside 0 to 2 would spill into another kind: kind 0 with mark 3 gives picture 4,
    // which reads back as kind 1, mark 0.
    if (mark < 0 || mark > 2)
        mark = 0;
    // The subtree is written silently and announced once at the end, instead of one signal for
    // each node.
    if (AutoCheckChildren && !node->Children.empty()) {
        setMarkQuiet(node, mark);
        markSubtree(node, mark);
        nodes_->NotifyMarksChanged(node);
    } else {
        nodes_->SetStateIndex(node, node->StateIndexWith(mark));
    }
    if (AutoCheckParent)
        UpdateParentMarks(node);
}

void TCheckTreeView::UpdateParentMarks(TTreeNode node) {
    if (!node)
        return;
    // Goes from the nearest ancestor up, because each one is computed from children that must
    // already be current. If one of two marked siblings is unmarked, the parent becomes 2, and
    // every ancestor above it then becomes 2 as well.
    for (TTreeNode p = node->Parent; p; p = p->Parent) {
        if (!p->Children.empty())
            nodes_->SetStateIndex(p, p->StateIndexWith(MarkOfChildren(*p)));
    }
}

// Works regardless of AutoCheckChildren and AutoCheckParent and does not call OnChecking or
// OnCheck. No ancestor pass is needed, since parents and children receive the same mark.
void TCheckTreeView::CheckAll(int mark) {
    if (!EnabledCheck || nodes_->TopCount() == 0)
        return;
    if (mark < 0 || mark > 2)
        mark = 0;
    for (int i = 0; i < nodes_->TopCount(); ++i) {
        setMarkQuiet(nodes_->Top(i), mark);
        markSubtree(nodes_->Top(i), mark);
    }
    nodes_->NotifyMarksChanged(nullptr);
}

bool TCheckTreeView::ToggleNode(TTreeNode node) {
    if (!node || !node->Checkable)
        return false;
    bool allow = true;
    if (OnChecking)
        OnChecking(this, node, allow);
    if (!allow)
        return false;
    // Marks 0 and 2 become 1, and 1 becomes 0, so a toggle never produces a mixed mark on the node
    // itself. OnCheck runs after descendants and ancestors are updated and can read the final
    // state.
    const int mark = NodeCheckState(node) == 1 ? 0 : 1;
    SetNodeChecked(node, mark);
    if (OnCheck)
        OnCheck(this, node, mark == 1);
    return true;
}

TTreeNode TCheckTreeView::AddNode(TTreeNode parent, const QString& caption, int stateIndex) {
    return nodes_->AddNode(parent, caption, stateIndex);
}

void TCheckTreeView::ClearNodes() {
    nodes_->Clear();
}

TTreeNode TCheckTreeView::NodeAt(const QModelIndex& index) const {
    return nodes_->NodeAt(index);
}

QModelIndex TCheckTreeView::IndexOf(TTreeNode node) const {
    return nodes_->IndexOf(node);
}

// This is the current item, which is null when nothing is current or when the view shows another
// model.
TTreeNode TCheckTreeView::Selected() const {
    return NodeAt(currentIndex());
}

void TCheckTreeView::SelectNode(TTreeNode node) {
    if (node && model() == nodes_)
        setCurrentIndex(IndexOf(node));
}

QRect TCheckTreeView::StatePictureRect(TTreeNode node) const {
    if (!node || model() != nodes_)
        return {};
    const QModelIndex index = IndexOf(node);
    const QRect item = visualRect(index);
    // A node inside a closed folder has no visible rectangle, so the result is empty and no click
    // can fall in it.
    if (!item.isValid())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = item;
    // Fills in the check box, icon and text of this node, which the style needs to place the box
    // as it is drawn. The cast relies on the constructor having created delegate_ as a
    // TCheckDelegate.
    static_cast<TCheckDelegate*>(delegate_)->initStyleOption(&option, index);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

// True means the press is used up, even when ToggleNode refuses; the callers then skip the base
// class handling. False leaves selection, opening and dragging to the base class.
bool TCheckTreeView::pressToggles(QMouseEvent* event) {
    if (!EnabledCheck || model() != nodes_ || event->button() != Qt::LeftButton)
        return false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const TTreeNode node = NodeAt(index);
    if (!node)
        return false;
    // The branch arrow left of the item opens and closes, never toggles.
    if (pos.x() < visualRect(index).left())
        return false;
    if (!CheckOnText && !StatePictureRect(node).contains(pos))
        return false;
    // The node becomes current before the toggle, so the callbacks already see it through
    // Selected.
    setCurrentIndex(index);
    ToggleNode(node);
    return true;
}

void TCheckTreeView::mousePressEvent(QMouseEvent* event) {
    if (pressToggles(event)) {
        event->accept();
        return;
    }
    THETreeView::mousePressEvent(event);
}

void TCheckTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Quick clicks on a state picture keep toggling.
    if (pressToggles(event)) {
        // Returning here also keeps the base class from opening or closing the node on a double
        // click.
        event->accept();
        return;
    }
    THETreeView::mouseDoubleClickEvent(event);
}

void TCheckTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && EnabledCheck && model() == nodes_) {
        // Without a current node the key goes on to the base class; with one it is consumed even
        // if the toggle is refused.
        if (const TTreeNode node = Selected()) {
            ToggleNode(node);
            event->accept();
            return;
        }
    }
    THETreeView::keyPressEvent(event);
}

// This base version only records that the node is filled, which ends further fill requests and
// removes the arrow if no children were added. An override that leaves Filled false will be asked
// again.
void TCheckTreeView::fillNode(TTreeNode node) {
    if (node)
        node->Filled = true;
}
