/*
 * Presents a table of copies to Qt views as a tree of rows. The tree is derived data: rebuild
 * turns the table's links into a flat list of nodes, and a model index carries the position of its
 * node in that list as internal id, which index, parent, rowCount and data resolve again. Whatever
 * changes the table must bring the nodes in step before the views are told that the change is
 * over, either by a full reset or, when a single row leaves, by adjusting the nodes in place.
 */
#include "jobs/CopyModel.h"

#include "platform/Files.h"
#include "settings/Routines.h"

#include <QDateTime>

namespace {

QString sizeText(std::int64_t bytes, const QLocale& locale) {
    return FormatMegabytes(bytes, locale);
}

} // namespace

TCopyModel::TCopyModel(QObject* parent) : QAbstractItemModel(parent) {}

// Table and nodes change between the two reset calls, so a view never asks for rows while the
// nodes still refer to the old table. Indexes obtained earlier are void afterwards.
void TCopyModel::Refresh(const QString& copiesFolder) {
    beginResetModel();
    table_.BuildCopyTable(copiesFolder);
    rebuild();
    endResetModel();
}

void TCopyModel::Refresh() {
    Refresh(table_.CopiesFolder);
}

// Callers wrap this in a model reset, since all node ids are handed out anew. With top-level
// copies A and B and a copy C based on A, the nodes become 0 = A, 1 = B, 2 = C, where C has parent
// 0 and row 0.
void TCopyModel::rebuild() {
    nodes_.clear();
    roots_.clear();
    // -1 marks a table entry that has no node; IndexOfCopy then gives an invalid index.
    nodeOfCopy_.assign(table_.Copies.size(), -1);
    // Breadth first from the top-level copies; the table's links make a
    // tree, so every copy is met once.
    auto add = [&](int copy, int parent, int row) {
        const int id = static_cast<int>(nodes_.size());
        nodes_.push_back({copy, parent, row, {}});
        nodeOfCopy_[static_cast<std::size_t>(copy)] = id;
        return id;
    };
    for (const int copy : table_.Roots())
        roots_.push_back(add(copy, -1, static_cast<int>(roots_.size())));
    // The list grows while it is walked: children appended here get their own turn later, which
    // carries the walk down to the deepest level. Access goes by position because an append may
    // move the nodes in memory.
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
        for (const int child : table_.Children(nodes_[id].Copy)) {
            const int row = static_cast<int>(nodes_[id].Children.size());
            const int childId = add(child, static_cast<int>(id), row);
            // Looked up again after add, as a reference taken before it could dangle.
            nodes_[id].Children.push_back(childId);
        }
    }
}

// Gives nullptr for an invalid index, one of another model, an id beyond the list and a deleted
// copy, so callers need only this one check.
const TCopyModel::Node* TCopyModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.internalId() >= nodes_.size())
        return nullptr;
    // The row of a deleted copy stays behind as a node without a copy.
    const Node& node = nodes_[index.internalId()];
    return node.Copy >= 0 ? &node : nullptr;
}

const std::vector<int>& TCopyModel::childrenOf(const QModelIndex& parent) const {
    if (!parent.isValid())
        return roots_;
    // Static, so that the returned reference outlives the call.
    static const std::vector<int> none;
    const Node* node = nodeOf(parent);
    return node ? node->Children : none;
}

int TCopyModel::CopyAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    return node ? node->Copy : -1;
}

QModelIndex TCopyModel::IndexOfCopy(int copy) const {
    if (copy < 0 || copy >= static_cast<int>(nodeOfCopy_.size()))
        return {};
    const int id = nodeOfCopy_[static_cast<std::size_t>(copy)];
    if (id < 0)
        return {};
    return createIndex(nodes_[static_cast<std::size_t>(id)].Row, 0, static_cast<quintptr>(id));
}

// The result points into the table, so don't keep it across a refresh or a deletion.
const TCopyInfo* TCopyModel::Details(const QModelIndex& index) {
    const int copy = CopyAt(index);
    if (copy < 0)
        return nullptr;
    table_.ReadCopyInfo(copy, true);
    const QModelIndex first = IndexOfCopy(copy);
    // Only these two columns depend on the loaded details, so only their cells are announced as
    // changed.
    Q_EMIT dataChanged(first.siblingAtColumn(ColumnFiles), first.siblingAtColumn(ColumnFolders));
    return &table_.Copies[static_cast<std::size_t>(copy)];
}

TCopyTable::TDeleteResult TCopyModel::DeleteCopy(const QModelIndex& index, QStringList* leftAlone) {
    const Node* node = nodeOf(index);
    if (!node)
        return TCopyTable::TDeleteResult::NotFound;
    const int copy = node->Copy;
    // A top-level copy that names a base among the copies is in a loop:
    // deleting it moves the others of the loop.
    const bool inLoop =
        node->Parent < 0 && table_.Copies[static_cast<std::size_t>(copy)].BaseCopyIndex >= 0;
    // Here a removal of one row can't describe the change, as other copies get new places too;
    // hence the full reset.
    if (inLoop) {
        beginResetModel();
        const TCopyTable::TDeleteResult result = table_.DeleteCopyAt(copy, leftAlone);
        rebuild();
        endResetModel();
        return result;
    }
    // Any other copy with a copy based on it has that copy under it, and
    // the table refuses to delete it.
    if (!node->Children.empty())
        return table_.DeleteCopyAt(copy, leftAlone);

    const int id = static_cast<int>(index.internalId());
    const int parentId = node->Parent;
    const int row = node->Row;
    const QModelIndex parentIndex =
        parentId < 0 ? QModelIndex()
                     : createIndex(nodes_[static_cast<std::size_t>(parentId)].Row, 0,
                                   static_cast<quintptr>(parentId));
    // Qt wants the announcement before the change, with the row number still as the views know it.
    beginRemoveRows(parentIndex, row, row);
    const TCopyTable::TDeleteResult result = table_.DeleteCopyAt(copy, leftAlone);
    std::vector<int>& siblings =
        parentId < 0 ? roots_ : nodes_[static_cast<std::size_t>(parentId)].Children;
    // The siblings behind the gap move up by one: after row 1 of four goes, the former rows 2 and
    // 3 become 1 and 2. parent and IndexOfCopy build indexes from the stored Row, so it must match
    // the place in the list.
    siblings.erase(siblings.begin() + row);
    for (std::size_t r = static_cast<std::size_t>(row); r < siblings.size(); ++r)
        nodes_[static_cast<std::size_t>(siblings[r])].Row = static_cast<int>(r);
    // The node stays as a dead entry so that the ids of the others hold; the
    // table's later entries moved up by one.
    nodes_[static_cast<std::size_t>(id)].Copy = -1;
    // Both directions of the mapping shift together. If entry 1 of four goes, its slot is erased
    // here and the nodes showing entries 2 and 3 then show 1 and 2.
    nodeOfCopy_.erase(nodeOfCopy_.begin() + copy);
    for (Node& n : nodes_) {
        if (n.Copy > copy)
            --n.Copy;
    }
    endRemoveRows();
    return result;
}

// A plan may take copies from several places in the tree, so the views start over instead of
// following single removals.
TForgetOutcome TCopyModel::Forget(const TForgetPlan& plan) {
    beginResetModel();
    TForgetOutcome outcome = ForgetCopies(table_, plan);
    rebuild();
    endResetModel();
    return outcome;
}

void TCopyModel::SetLocale(const QLocale& locale) {
    locale_ = locale;
    // Dates and sizes change on every row: one notice per list of children.
    auto notify = [&](const QModelIndex& parent) {
        const int rows = rowCount(parent);
        if (rows > 0)
            Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, ColumnCount - 1, parent));
    };
    notify({});
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
        const Node& node = nodes_[id];
        if (node.Copy >= 0 && !node.Children.empty())
            notify(createIndex(node.Row, 0, static_cast<quintptr>(id)));
    }
}

// Only column 0 carries children; rowCount follows the same rule, and the two must agree.
QModelIndex TCopyModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= ColumnCount || row < 0 ||
        (parent.isValid() && parent.column() != 0))
        return {};
    const std::vector<int>& children = childrenOf(parent);
    if (row >= static_cast<int>(children.size()))
        return {};
    return createIndex(row, column, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex TCopyModel::parent(const QModelIndex& child) const {
    const Node* node = nodeOf(child);
    if (!node || node->Parent < 0)
        return {};
    const Node& parent = nodes_[static_cast<std::size_t>(node->Parent)];
    return createIndex(parent.Row, 0, static_cast<quintptr>(node->Parent));
}

int TCopyModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int TCopyModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

QString TCopyModel::dateText(std::uint32_t dosTime) const {
    // The short date, two blanks and the short time with its hours in two
    // digits.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(host::FromDosDateTime(dosTime));
    QString time = locale_.timeFormat(QLocale::ShortFormat);
    const qsizetype h = time.indexOf(QLatin1Char('h'));
    // Doubles a lone "h": "h:mm" becomes "hh:mm", while "hh:mm" stays. The size test covers a
    // format that ends in "h".
    if (h >= 0 && (h + 1 >= time.size() || time[h + 1] != QLatin1Char('h')))
        time.insert(h, QLatin1Char('h'));
    return locale_.toString(t.date(), QLocale::ShortFormat) + QStringLiteral("  ") +
           locale_.toString(t.time(), time);
}

QVariant TCopyModel::data(const QModelIndex& index, int role) const {
    const int copy = CopyAt(index);
    if (copy < 0 || role != Qt::DisplayRole)
        return {};
    const TCopyInfo& c = table_.Copies[static_cast<std::size_t>(copy)];
    switch (index.column()) {
    case ColumnName:
        return c.Name;
    case ColumnCreated:
        return dateText(c.FileDate);
    case ColumnArchivesSize:
        return sizeText(c.WindowsArchiveSize + c.PFilesArchiveSize, locale_);
    case ColumnFiles:
        // Blank until the details are loaded, so that unread counts don't show up as zeros.
        if (!c.DetailsLoaded)
            return {};
        return QStringLiteral("%1 (%2)")
            .arg(c.WindowsFiles + c.PFilesFiles)
            .arg(sizeText(c.WindowsSize + c.PFilesSize, locale_));
    case ColumnFolders:
        if (!c.DetailsLoaded)
            return {};
        return QString::number(c.WindowsFolders + c.PFilesFolders);
    default:
        return {};
    }
}

QVariant TCopyModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnName:
        return QStringLiteral("Copy");
    case ColumnCreated:
        return QStringLiteral("Created");
    case ColumnArchivesSize:
        return QStringLiteral("Archives size");
    case ColumnFiles:
        return QStringLiteral("Files");
    case ColumnFolders:
        return QStringLiteral("Folders");
    default:
        return {};
    }
}
