/*
 * Presents an archiver table and a blacklist to Qt views and edits them in place through
 * references, so both must outlive their models. Row changes are checked for range and room first,
 * then wrapped in the matching begin and end calls, because views keep row numbers that would
 * otherwise go stale. Changes that can reorder or replace the whole content use a model reset
 * instead. The archiver model also notes the current row before a change and signals a different
 * one once the views are up to date. Blacklist cell edits, including toggled marks, go through
 * setData.
 */
#include "settings/ListModels.h"

#include "settings/Archivers.h"
#include "settings/Settings.h"

namespace {

// Whether a move of `count` rows from `sourceRow` to before `destinationChild`
// (rows numbered as before the move) stays inside a list of `rows` rows.
bool validMove(int rows, int sourceRow, int count, int destinationChild) {
    // A destination from sourceRow to sourceRow + count would leave the block where it is, and
    // beginMoveRows refuses it too. With 5 rows, moving 2 rows from row 1 is valid to 0, 4 or 5,
    // but not to 1, 2 or 3.
    return count > 0 && sourceRow >= 0 && sourceRow + count <= rows && destinationChild >= 0 &&
           destinationChild <= rows &&
           (destinationChild < sourceRow || destinationChild > sourceRow + count);
}

// Moves the rows one by one so that they keep their order.
template <typename List>
void moveBlock(List& list, int sourceRow, int count, int destinationChild) {
    // Moving down, each step takes the row at sourceRow, because the rest of the block closes up
    // to it: rows a b c d e with source 1, count 2, destination 5 run Move(1, 4) twice and give a
    // d e b c. Moving up, the rows not yet moved stay where they were, so both indexes advance:
    // source 3, count 2, destination 1 runs Move(3, 1) and Move(4, 2) and gives a d e b c.
    for (int i = 0; i < count; ++i) {
        if (destinationChild > sourceRow)
            list.Move(sourceRow, destinationChild - 1);
        else
            list.Move(sourceRow + i, destinationChild + i);
    }
}

} // namespace

// The archiver list.

TArchiverListModel::TArchiverListModel(TArchiverTable& table, QObject* parent)
    : QAbstractListModel(parent), table_(table) {}

int TArchiverListModel::rowCount(const QModelIndex& parent) const {
    // A flat list has children only under the invalid root index; a valid parent must report none.
    return parent.isValid() ? 0 : table_.Count();
}

QVariant TArchiverListModel::data(const QModelIndex& index, int role) const {
    // Turns down indexes of another model, rows out of range and indexes with a parent before At
    // is reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return table_.At(index.row()).Type;
    return {};
}

Qt::ItemFlags TArchiverListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index) | Qt::ItemNeverHasChildren;
}

bool TArchiverListModel::insertRows(int row, int count, const QModelIndex& parent) {
    // The room for the whole count is checked up front, so a request is either carried out in full
    // or refused before views hear of it.
    if (parent.isValid() || count <= 0 || row < 0 || row > table_.Count() || !table_.CanAdd(count))
        return false;
    // Inserting can shift the current entry, so its row is noted before the table changes.
    const int before = table_.Current();
    beginInsertRows(QModelIndex(), row, row + count - 1);
    // Inserting at the same row again and again is fine here because the new entries are
    // identical.
    for (int i = 0; i < count; ++i)
        table_.Insert(row, TArchiverParameter());
    endInsertRows();
    // Signalled after endInsertRows, so that a slot asking the model for the new row finds it in a
    // consistent state.
    currentMayHaveChanged(before);
    return true;
}

bool TArchiverListModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || count <= 0 || row < 0 || row + count > table_.Count())
        return false;
    const int before = table_.Current();
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    // The rows behind close up after each removal, so the next one to go is again at `row`.
    for (int i = 0; i < count; ++i)
        table_.Remove(row);
    endRemoveRows();
    currentMayHaveChanged(before);
    return true;
}

bool TArchiverListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                  const QModelIndex& destinationParent, int destinationChild) {
    if (sourceParent.isValid() || destinationParent.isValid() ||
        !validMove(table_.Count(), sourceRow, count, destinationChild))
        return false;
    const int before = table_.Current();
    // beginMoveRows must see the rows as they were before the move; when it refuses, the table is
    // still untouched and endMoveRows must not be called.
    if (!beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(),
                       destinationChild))
        return false;
    moveBlock(table_, sourceRow, count, destinationChild);
    endMoveRows();
    currentMayHaveChanged(before);
    return true;
}

void TArchiverListModel::Assign(const TArchiverTable& table) {
    // The content is assigned into the referenced table, so other holders of that table see it
    // too.
    changeAll([&] {
        table_ = table;
        return true;
    });
}

bool TArchiverListModel::SetCurrentRow(int row) {
    const int before = table_.Current();
    if (!table_.SetCurrent(row))
        return false;
    currentMayHaveChanged(before);
    return true;
}

bool TArchiverListModel::Store(const TArchiverEditor& editor, bool isNew) {
    // Refused before changeAll, which would reset the views even if nothing were stored.
    if (isNew && !table_.CanAdd())
        return false;
    // Storing can sort the table and so move other rows too, which a reset covers and a single
    // insert or data change would not.
    return changeAll([&] { return StoreArchiver(table_, editor, isNew); });
}

bool TArchiverListModel::Delete(int row) {
    if (row < 0 || row >= table_.Count())
        return false;
    return changeAll([&] { return DeleteArchiver(table_, row); });
}

void TArchiverListModel::Clear() {
    changeAll([&] {
        ClearArchivers(table_);
        return true;
    });
}

void TArchiverListModel::SetDefaults(const QString& pfilesDir) {
    changeAll([&] {
        SetDefaultArchivers(table_, pfilesDir);
        return true;
    });
}

// The change runs between the begin and end calls, and the reset is completed even when it answers
// false. Views drop their selection and persistent indexes on a reset, so the current row is
// signalled afterwards for them to select again.
bool TArchiverListModel::changeAll(const std::function<bool()>& change) {
    const int before = table_.Current();
    beginResetModel();
    const bool done = change();
    endResetModel();
    currentMayHaveChanged(before);
    return done;
}

// Compares row numbers, not entries: another entry that ends up at the same row sends no signal.
void TArchiverListModel::currentMayHaveChanged(int before) {
    if (table_.Current() != before)
        Q_EMIT CurrentRowChanged(table_.Current());
}

// The blacklist.

TBlackListModel::TBlackListModel(TBlackList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

int TBlackListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.Count();
}

int TBlackListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

// A column other than WindowsColumn gives the Program Files mark, so callers must deal with
// NameColumn first.
std::uint8_t markOf(int column) {
    return column == TBlackListModel::WindowsColumn ? kBlackListWindows : kBlackListPFiles;
}

} // namespace

QVariant TBlackListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TBlackListItem& item = list_.At(index.row());
    if (index.column() == NameColumn) {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return BlackListCaption(item);
        return {};
    }
    if (role == Qt::CheckStateRole)
        return (item.Flags & markOf(index.column())) ? Qt::Checked : Qt::Unchecked;
    // A mark cell has no text of its own: a screen reader names it by the
    // tree it stands for and the entry of its row.
    if (role == Qt::AccessibleTextRole)
        return (index.column() == WindowsColumn ? QStringLiteral("Windows folder: ")
                                                : QStringLiteral("Program Files folder: ")) +
               BlackListCaption(item);
    return {};
}

QVariant TBlackListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case WindowsColumn:
        return QStringLiteral("W");
    case PFilesColumn:
        return QStringLiteral("PF");
    case NameColumn:
        return QStringLiteral("Names of folders or files");
    default:
        return {};
    }
}

Qt::ItemFlags TBlackListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags base = QAbstractTableModel::flags(index) | Qt::ItemNeverHasChildren;
    // Mark cells are checkable but not editable, so a view offers a check box there and a text
    // editor in the name column.
    return index.column() == NameColumn ? base | Qt::ItemIsEditable
                                        : base | Qt::ItemIsUserCheckable;
}

bool TBlackListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // A reference into the list: the assignments below change the stored entry itself.
    TBlackListItem& item = list_.At(index.row());
    QList<int> roles = {Qt::CheckStateRole};
    if (index.column() == NameColumn) {
        if (role != Qt::EditRole && role != Qt::DisplayRole)
            return false;
        // The typed path is taken apart into a new entry, which is given the old marks so that
        // renaming keeps them.
        item = BlackListItemOf(value.toString(), item.Flags);
        roles = {Qt::DisplayRole, Qt::EditRole};
    } else {
        if (role != Qt::CheckStateRole)
            return false;
        const std::uint8_t mark = markOf(index.column());
        // Qt::Checked is 2, so a partially checked value (1) clears the mark like an unchecked
        // one.
        if (value.toInt() == Qt::Checked)
            item.Flags |= mark;
        else
            item.Flags &= static_cast<std::uint8_t>(~mark);
    }
    Q_EMIT dataChanged(index, index, roles);
    return true;
}

bool TBlackListModel::insertRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || count <= 0 || row < 0 || row > list_.Count() || !list_.CanAdd(count))
        return false;
    TBlackListItem fresh;
    // The marks are set here, so a new row applies to both trees until the user unticks one.
    fresh.Flags = kBlackListWindows | kBlackListPFiles;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        list_.Insert(row, fresh);
    endInsertRows();
    return true;
}

bool TBlackListModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || count <= 0 || row < 0 || row + count > list_.Count())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        list_.Remove(row);
    endRemoveRows();
    return true;
}

bool TBlackListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                               const QModelIndex& destinationParent, int destinationChild) {
    if (sourceParent.isValid() || destinationParent.isValid() ||
        !validMove(list_.Count(), sourceRow, count, destinationChild))
        return false;
    if (!beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(),
                       destinationChild))
        return false;
    moveBlock(list_, sourceRow, count, destinationChild);
    endMoveRows();
    return true;
}

void TBlackListModel::Assign(const TBlackList& list) {
    beginResetModel();
    list_ = list;
    endResetModel();
}

int TBlackListModel::Add() {
    // The count before inserting is the index the new last row will have.
    const int row = list_.Count();
    return insertRows(row, 1) ? row : -1;
}

// Meant to follow an edit of a row made by Add: a row whose caption is still empty is dropped, a
// named one is kept and gives false.
bool TBlackListModel::EndEdit(int row) {
    if (row < 0 || row >= list_.Count() || !BlackListCaption(list_.At(row)).isEmpty())
        return false;
    return removeRows(row, 1);
}

bool TBlackListModel::ToggleMark(int row, std::uint8_t mark) {
    // Exactly one mark is accepted; both combined would not name a single column.
    if (row < 0 || row >= list_.Count() || (mark != kBlackListWindows && mark != kBlackListPFiles))
        return false;
    const int column = mark == kBlackListWindows ? WindowsColumn : PFilesColumn;
    const bool marked = list_.At(row).Flags & mark;
    // Going through setData makes the change reach the views by the same dataChanged signal as a
    // click in the cell.
    return setData(index(row, column), marked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void TBlackListModel::Clear() {
    beginResetModel();
    list_.Clear();
    endResetModel();
}

void TBlackListModel::SetDefaults() {
    beginResetModel();
    SetDefaultBlackList(list_);
    endResetModel();
}
