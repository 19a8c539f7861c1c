#pragma once
// History lists: the entries of an editable combo box, newest first, with the
// selected entry and the text of the box. A combo box shows a THistoryList
// through its item-model interface and follows ItemIndexChanged and
// TextChanged; the wizard's routines work on the list alone, so the command
// line and the tests use the same lists without any window.

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

// A saved order of list entries: at most 128 names, applied once.
class TArrayString {
public:
    static constexpr int Capacity = 128;

    int Count() const { return static_cast<int>(names_.size()); }
    const QStringList& Names() const { return names_; }
    // Appends a name; false (and nothing stored) when the order is full.
    bool Append(const QString& name);
    void Clear() { names_.clear(); }

    bool operator==(const TArrayString& other) const = default;

private:
    QStringList names_;
};

class THistoryList : public QAbstractListModel {
    Q_OBJECT

public:
    // A history never grows beyond this many entries through AddToHistory.
    static constexpr int MaxEntries = 127;

    explicit THistoryList(QObject* parent = nullptr);

    // Item-model interface: one row per entry, its text for the display and
    // edit roles.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int Count() const { return static_cast<int>(items_.size()); }
    const QStringList& Items() const { return items_; }
    // Entry i, the empty text outside the list.
    QString Item(int i) const;
    // The first entry equal to text without regard to case, -1 when none.
    int IndexOf(const QString& text) const;

    void Append(const QString& text);
    void Insert(int i, const QString& text);
    void Delete(int i);
    // Moves entry `from` to position `to`; the selection follows its entry.
    void Move(int from, int to);
    // Replaces every entry; nothing is selected afterwards, the text stays.
    void SetItems(const QStringList& items);
    // Removes every entry, the selection and the text.
    void Clear();

    // The selected entry, -1 when none.
    int ItemIndex() const { return itemIndex_; }
    // Selects entry i (-1: none). Selecting an entry makes it the text.
    void SetItemIndex(int i);
    // The selected entry's text, empty when nothing is selected.
    QString Selected() const { return Item(itemIndex_); }

    // The text of the box: the selected entry or what was typed.
    QString Text() const { return text_; }
    // Sets the text; a text other than the selected entry's drops the selection.
    void SetText(const QString& text);

    // Same entries, selection and text.
    bool SameAs(const THistoryList& other) const;

Q_SIGNALS:
    void ItemIndexChanged(int index);
    void TextChanged(const QString& text);

private:
    void select(int i);
    void setTextOnly(const QString& text);

    QStringList items_;
    int itemIndex_ = -1;
    QString text_;
};

// A confirmed text goes to the top of the list and is selected; a text that
// the list holds already (compared without regard to case) is only selected.
// The last entry makes room when the list is full. An empty text does nothing.
void AddToHistory(THistoryList& box, const QString& text);

// Moves the selected entry to the top and keeps it selected.
void MoveSelectedToTop(THistoryList& box);

// Remembers the order of the entries (the first 128).
void SaveComboOrder(const THistoryList& box, TArrayString& order);

// Brings the entries named in the order to the top, in that order; the others
// follow in their previous order. The order is applied once: it is emptied.
// When nothing is selected afterwards, entry 0 is selected.
void RestoreComboOrder(THistoryList& box, TArrayString& order);
