#pragma once
// Item models over the archiver table and the blacklist, for the settings
// dialog's archiver list and blacklist editor. Each model edits the table it
// is given, in place: what the user changes is in that table, so applying
// and saving the settings take it along. Rows are inserted only while the
// table has room.

#include "engine/Lists.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QString>
#include <functional>

struct TArchiverEditor;

// The archiver list: one row per entry, showing its name (display and edit
// roles). The names are not edited in place; the archiver editor stores
// whole entries through Store. New rows are empty entries.
class TArchiverListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The row is the table's current entry (the one the dialog selects).
    static constexpr int CurrentRole = Qt::UserRole;

    explicit TArchiverListModel(TArchiverTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;

    const TArchiverTable& Table() const { return table_; }
    // Replaces the whole table (the dialog's filling from the process-wide one).
    void Assign(const TArchiverTable& table);

    int CurrentRow() const { return table_.Current(); }
    bool SetCurrentRow(int row);

    // The tab's buttons: storing the archiver editor (a new entry or the
    // current one), deleting an entry, "Clear" and "Default". Each sorts and
    // sets the current entry as the archiver table's functions do.
    bool Store(const TArchiverEditor& editor, bool isNew);
    bool Delete(int row);
    void Clear();
    void SetDefaults(const QString& pfilesDir);

Q_SIGNALS:
    void CurrentRowChanged(int row);

private:
    // Runs a change of the whole table and tells the views; its answer.
    bool changeAll(const std::function<bool()>& change);
    void currentMayHaveChanged(int before);

    TArchiverTable& table_;
};

// The blacklist editor: one row per entry, with the columns the page shows:
// the W mark and the PF mark as check states, and the entry as a path
// relative to a tree's root ("Inf\*.pnf", display and edit roles). New rows
// have an empty name and both marks.
class TBlackListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { WindowsColumn = 0, PFilesColumn = 1, NameColumn = 2, ColumnCount = 3 };

    explicit TBlackListModel(TBlackList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;

    const TBlackList& List() const { return list_; }
    // Replaces the whole list (the dialog's filling from the process-wide one).
    void Assign(const TBlackList& list);

    // "Add": a new row at the end, empty and with both marks; its row, -1
    // when the list is full.
    int Add();
    // The end of editing row `row`: a row left with an empty name is removed.
    // True when it was.
    bool EndEdit(int row);
    // Toggles a mark (kBlackListWindows or kBlackListPFiles) of a row.
    bool ToggleMark(int row, std::uint8_t mark);
    // "Clear" and "Default".
    void Clear();
    void SetDefaults();

private:
    TBlackList& list_;
};
