#pragma once
// The copies of the folder of copies as the backup manager shows them: a tree
// in which each copy stands under the copy it is based on. Copies whose base
// is missing and copies in a loop of base names stand at the top. The model
// owns its table of copies; a copy's counts are read from its descriptor only
// when the copy's details are asked for.

#include "jobs/Copies.h"

#include <QAbstractItemModel>
#include <QLocale>
#include <vector>

class TCopyModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum TColumn : int {
        ColumnName,         // the copy name
        ColumnCreated,      // the descriptor's date and time
        ColumnArchivesSize, // both archives, in megabytes
        ColumnFiles,        // count (size), once the details are read
        ColumnFolders,      // count, once the details are read
        ColumnCount
    };

    explicit TCopyModel(QObject* parent = nullptr);

    // Reads the folder of copies anew; an empty folder gives no copies.
    void Refresh(const QString& copiesFolder);
    // Reads the same folder anew.
    void Refresh();

    const TCopyTable& Table() const { return table_; }
    // The table entry shown at `index`, -1 for none.
    int CopyAt(const QModelIndex& index) const;
    // The index (column 0) of the entry `copy` of the table.
    QModelIndex IndexOfCopy(int copy) const;
    // The copy shown at `index` with its statistics, applications and
    // comment read from its descriptor (counts on the first reading only);
    // nullptr for none.
    const TCopyInfo* Details(const QModelIndex& index);
    // Deletes the copy shown at `index` (see TCopyTable::DeleteCopy). Its row
    // leaves the tree; deleting a copy of a loop of base names rebuilds the
    // tree, since the other copies of the loop move.
    TCopyTable::TDeleteResult DeleteCopy(const QModelIndex& index,
                                         QStringList* leftAlone = nullptr);

    // Deletes the plan's copies (see ForgetCopies) and shows the tree anew.
    TForgetOutcome Forget(const TForgetPlan& plan);

    // The locale of dates and sizes; the user's by default.
    void SetLocale(const QLocale& locale);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // One row of the tree. Node ids are the model indexes' internal ids and
    // stay valid until the tree is rebuilt.
    struct Node {
        int Copy = -1;   // table entry
        int Parent = -1; // node id, -1 at the top
        int Row = 0;     // place among the parent's children
        std::vector<int> Children;
    };

    void rebuild();
    const Node* nodeOf(const QModelIndex& index) const;
    const std::vector<int>& childrenOf(const QModelIndex& parent) const;
    QString dateText(std::uint32_t dosTime) const;

    TCopyTable table_;
    std::vector<Node> nodes_;
    std::vector<int> roots_;
    std::vector<int> nodeOfCopy_; // table entry -> node id
    QLocale locale_;
};
