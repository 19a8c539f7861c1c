/*
 * Keeps a list of texts, a selected row and the text of a box consistent while entries change, and
 * notifies attached views. Row changes are bracketed by the begin and end calls that
 * QAbstractItemModel requires, and the selection is adjusted after the end call, so a receiver of
 * ItemIndexChanged already reads the new rows. The selection and the text are written only by
 * select and setTextOnly, which emit only on a real change. The free functions build the
 * newest-first order from the public methods.
 */
#include "settings/HistoryList.h"

#include "platform/Text.h"

bool TArrayString::Append(const QString& name) {
    if (Count() >= Capacity)
        return false;
    names_.append(name);
    return true;
}

THistoryList::THistoryList(QObject* parent) : QAbstractListModel(parent) {}

int THistoryList::rowCount(const QModelIndex& parent) const {
    // The list is flat: Qt expects a list model to report no children for a valid parent.
    return parent.isValid() ? 0 : Count();
}

QVariant THistoryList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= Count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return items_.at(index.row());
    return {};
}

QString THistoryList::Item(int i) const {
    return i >= 0 && i < Count() ? items_.at(i) : QString();
}

int THistoryList::IndexOf(const QString& text) const {
    for (int i = 0; i < Count(); ++i) {
        if (host::SameText(items_.at(i), text))
            return i;
    }
    return -1;
}

void THistoryList::Append(const QString& text) {
    Insert(Count(), text);
}

void THistoryList::Insert(int i, const QString& text) {
    // An index outside the list appends instead of failing.
    if (i < 0 || i > Count())
        i = Count();
    beginInsertRows(QModelIndex(), i, i);
    items_.insert(i, text);
    endInsertRows();
    // The selected entry moved down by one. With no selection itemIndex_ is -1, which is below
    // every i, so nothing changes.
    if (itemIndex_ >= i)
        select(itemIndex_ + 1);
}

void THistoryList::Delete(int i) {
    if (i < 0 || i >= Count())
        return;
    beginRemoveRows(QModelIndex(), i, i);
    items_.removeAt(i);
    endRemoveRows();
    // Deleting the selected entry drops the selection but leaves the box text as it is.
    if (itemIndex_ == i)
        select(-1);
    else if (itemIndex_ > i)
        select(itemIndex_ - 1);
}

void THistoryList::Move(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    // The model's destination row is the row before which the entry lands.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    items_.move(from, to);
    endMoveRows();
    // Entries between the two positions shift by one towards the gap. Moving 1 to 3 turns a
    // selection of 2 into 1; moving 3 to 0 turns a selection of 1 into 2.
    int selected = itemIndex_;
    if (selected == from)
        selected = to;
    else if (from < selected && selected <= to)
        --selected;
    else if (to <= selected && selected < from)
        ++selected;
    select(selected);
}

void THistoryList::SetItems(const QStringList& items) {
    beginResetModel();
    items_ = items;
    endResetModel();
    select(-1);
}

void THistoryList::Clear() {
    SetItems({});
    setTextOnly(QString());
}

void THistoryList::SetItemIndex(int i) {
    if (i < -1 || i >= Count())
        i = -1;
    select(i);
    if (i >= 0)
        setTextOnly(items_.at(i));
}

void THistoryList::SetText(const QString& text) {
    // The comparison is exact, so typing the selected entry in another case also drops the
    // selection.
    if (itemIndex_ >= 0 && items_.at(itemIndex_) != text)
        select(-1);
    setTextOnly(text);
}

bool THistoryList::SameAs(const THistoryList& other) const {
    return items_ == other.items_ && itemIndex_ == other.itemIndex_ && text_ == other.text_;
}

void THistoryList::select(int i) {
    if (itemIndex_ == i)
        return;
    itemIndex_ = i;
    Q_EMIT ItemIndexChanged(i);
}

void THistoryList::setTextOnly(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    Q_EMIT TextChanged(text);
}

void AddToHistory(THistoryList& box, const QString& text) {
    if (text.isEmpty())
        return;
    const int existing = box.IndexOf(text);
    if (existing >= 0) {
        // The stored spelling wins: selecting the entry replaces the box text with it, and its
        // position does not change.
        box.SetItemIndex(existing);
        return;
    }
    // Room is made before inserting, so a list of 127 entries drops to 126 and returns to 127.
    if (box.Count() >= THistoryList::MaxEntries)
        box.Delete(box.Count() - 1);
    box.Insert(0, text);
    box.SetItemIndex(0);
}

void MoveSelectedToTop(THistoryList& box) {
    const int i = box.ItemIndex();
    if (i <= 0)
        return;
    box.Move(i, 0);
    // Move has already carried the selection to 0; this call also makes the entry the box text.
    box.SetItemIndex(0);
}

void SaveComboOrder(const THistoryList& box, TArrayString& order) {
    order.Clear();
    for (const QString& entry : box.Items()) {
        if (!order.Append(entry))
            break;
    }
}

void RestoreComboOrder(THistoryList& box, TArrayString& order) {
    const QStringList names = order.Names();
    // Each name found goes to the top, so walking backwards leaves the first name uppermost. With
    // entries A, B, C, D and the order C, A, first A and then C is moved, giving C, A, B, D. Names
    // no longer in the list are skipped.
    for (qsizetype n = names.size() - 1; n >= 0; --n) {
        const int i = box.IndexOf(names.at(n));
        if (i < 0)
            continue;
        box.SetItemIndex(i);
        MoveSelectedToTop(box);
    }
    order.Clear();
    if (box.ItemIndex() < 0 && box.Count() > 0)
        box.SetItemIndex(0);
}
