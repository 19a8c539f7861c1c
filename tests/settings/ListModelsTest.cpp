#include "settings/ListModels.h"

#include "settings/Archivers.h"
#include "settings/Settings.h"
#include "support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

TArchiverTable tableOf(const QStringList& types) {
    TArchiverTable table;
    for (const QString& type : types)
        table.Add({type, type.toLower(), type.toLower() + QStringLiteral(".exe")});
    return table;
}

QStringList typesOf(const TArchiverTable& table) {
    QStringList types;
    for (const TArchiverParameter& a : table)
        types << a.Type;
    return types;
}

QStringList captionsOf(const TBlackList& list) {
    QStringList captions;
    for (const TBlackListItem& item : list)
        captions << BlackListCaption(item);
    return captions;
}

TBlackListItem item(const QString& caption, std::uint8_t flags = kBlackListWindows) {
    return BlackListItemOf(caption, flags);
}

// Collects what QAbstractItemModelTester reports, so that a test fails on
// any broken rule of the item-model interface.
class ModelRules {
public:
    explicit ModelRules(QAbstractItemModel* model)
        : previous_(qInstallMessageHandler(&ModelRules::collect)),
          tester_(model, QAbstractItemModelTester::FailureReportingMode::Warning) {}
    ~ModelRules() {
        qInstallMessageHandler(previous_);
        EXPECT_TRUE(broken().isEmpty()) << broken().join(u'\n').toStdString();
        broken().clear();
    }
    ModelRules(const ModelRules&) = delete;
    ModelRules& operator=(const ModelRules&) = delete;

private:
    static QStringList& broken() {
        static QStringList messages;
        return messages;
    }
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            broken() << message;
    }

    QtMessageHandler previous_;
    QAbstractItemModelTester tester_;
};

} // namespace

// The archiver list.

TEST(ArchiverListModel, ShowsTheNamesAndEditsTheTableItWasGiven) {
    TArchiverTable table = tableOf({"ACE", "ARJ", "RAR", "ZIP"});
    table.SetCurrent(2);
    TArchiverListModel model(table);
    ModelRules rules(&model);
    QSignalSpy current(&model, &TArchiverListModel::CurrentRowChanged);

    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.index(3).data(), QVariant(QStringLiteral("ZIP")));
    EXPECT_EQ(model.index(3).data(Qt::EditRole), QVariant(QStringLiteral("ZIP")));
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsEditable);

    // Rows moved, inserted and removed through the model are moved in the
    // table, and the current archiver (RAR) follows its entry.
    ASSERT_TRUE(model.moveRows(QModelIndex(), 2, 2, QModelIndex(), 0));
    EXPECT_EQ(typesOf(table), (QStringList{"RAR", "ZIP", "ACE", "ARJ"}));
    EXPECT_EQ(model.CurrentRow(), 0);
    ASSERT_TRUE(model.moveRows(QModelIndex(), 0, 1, QModelIndex(), 3));
    EXPECT_EQ(typesOf(table), (QStringList{"ZIP", "ACE", "RAR", "ARJ"}));
    EXPECT_EQ(model.CurrentRow(), 2);
    EXPECT_FALSE(model.moveRows(QModelIndex(), 0, 2, QModelIndex(), 1)); // into itself
    EXPECT_FALSE(model.moveRows(QModelIndex(), 3, 2, QModelIndex(), 0)); // past the end

    ASSERT_TRUE(model.insertRows(1, 2));
    EXPECT_EQ(typesOf(table), (QStringList{"ZIP", "", "", "ACE", "RAR", "ARJ"}));
    EXPECT_EQ(table.CurrentEntry()->Type, QStringLiteral("RAR"));
    ASSERT_TRUE(model.removeRows(0, 3));
    EXPECT_EQ(typesOf(table), (QStringList{"ACE", "RAR", "ARJ"}));
    EXPECT_EQ(model.CurrentRow(), 1);
    // Removing the current archiver makes entry 0 current.
    ASSERT_TRUE(model.removeRows(1, 1));
    EXPECT_EQ(model.CurrentRow(), 0);
    EXPECT_EQ(table.CurrentEntry()->Type, QStringLiteral("ACE"));
    EXPECT_EQ(current.count(), 5);
    EXPECT_EQ(current.last().at(0).toInt(), 0);
}

TEST(ArchiverListModel, AFullTableTakesNoMoreRows) {
    TArchiverTable table;
    for (int i = 0; i < TArchiverTable::Capacity - 2; ++i)
        table.Add({QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0'))});
    TArchiverListModel model(table);
    ModelRules rules(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    EXPECT_FALSE(model.insertRows(0, 3));
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_TRUE(model.insertRows(126, 2));
    EXPECT_EQ(model.rowCount(), 128);
    EXPECT_FALSE(model.insertRows(0, 1));

    // The editor's "Add" on a full table is refused before anything changes.
    TArchiverEditor editor;
    editor.EAType = QStringLiteral("NEW");
    EXPECT_FALSE(model.Store(editor, true));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(table.Count(), 128);
    EXPECT_FALSE(typesOf(table).contains(QStringLiteral("NEW")));
}

TEST(ArchiverListModel, TheTabsButtonsSortAndChooseTheCurrentArchiver) {
    TArchiverTable table = tableOf({"ACE", "ARJ", "RAR", "ZIP"});
    table.SetCurrent(3);
    TArchiverListModel model(table);
    ModelRules rules(&model);

    // "Add": the new entry at its alphabetical place, current there.
    TArchiverEditor editor;
    editor.EAType = QStringLiteral("BZ");
    editor.EAPath = QStringLiteral("bzip2");
    ASSERT_TRUE(model.Store(editor, true));
    EXPECT_EQ(typesOf(table), (QStringList{"ACE", "ARJ", "BZ", "RAR", "ZIP"}));
    EXPECT_EQ(model.CurrentRow(), 2);
    EXPECT_EQ(model.index(2).data(), QVariant(QStringLiteral("BZ")));

    // "Properties": the current entry renamed and sorted again.
    editor.EAType = QStringLiteral("ZZ");
    ASSERT_TRUE(model.Store(editor, false));
    EXPECT_EQ(typesOf(table), (QStringList{"ACE", "ARJ", "RAR", "ZIP", "ZZ"}));
    EXPECT_EQ(model.CurrentRow(), 4);

    // "Delete": entry 0 becomes current.
    ASSERT_TRUE(model.Delete(1));
    EXPECT_EQ(typesOf(table), (QStringList{"ACE", "RAR", "ZIP", "ZZ"}));
    EXPECT_EQ(model.CurrentRow(), 0);
    EXPECT_FALSE(model.Delete(4));

    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(table.IsEmpty());
    model.SetDefaults(QStringLiteral("C:\\Program Files"));
    // Five entries, and "ZSTD" where tar and zstd are installed.
    EXPECT_EQ(model.rowCount(),
              static_cast<int>(DefaultArchivers(QStringLiteral("C:\\Program Files")).size()));
    EXPECT_EQ(model.index(0).data(), QVariant(QStringLiteral("7Z")));

    // Filling from another table.
    const TArchiverTable other = tableOf({"X", "Y"});
    model.Assign(other);
    EXPECT_EQ(table, other);
    EXPECT_TRUE(model.SetCurrentRow(1));
    EXPECT_FALSE(model.SetCurrentRow(2));
    EXPECT_EQ(table.Current(), 1);
}

// The blacklist.

TEST(BlackListModel, MarksAreCheckStatesAndNamesArePaths) {
    TBlackList list;
    list.Assign({item(QStringLiteral("*.bak"), 3), item(QStringLiteral("Inf\\*.pnf"), 1),
                 item(QStringLiteral("ab\\*.x"), 2), item(QStringLiteral("none"), 0)});
    const TBlackList before = list;
    TBlackListModel model(list);
    ModelRules rules(&model);

    ASSERT_EQ(model.rowCount(), 4);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal), QVariant(QStringLiteral("W")));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal), QVariant(QStringLiteral("PF")));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal),
              QVariant(QStringLiteral("Names of folders or files")));
    const struct {
        const char* name;
        bool w;
        bool pf;
    } shown[] = {{"*.bak", true, true},
                 {"Inf\\*.pnf", true, false},
                 {"ab\\*.x", false, true},
                 {"none", false, false}};
    for (int row = 0; row < 4; ++row) {
        const auto state = [&](int column) {
            return model.index(row, column).data(Qt::CheckStateRole).toInt();
        };
        EXPECT_EQ(state(TBlackListModel::WindowsColumn), shown[row].w ? Qt::Checked : Qt::Unchecked)
            << row;
        EXPECT_EQ(state(TBlackListModel::PFilesColumn), shown[row].pf ? Qt::Checked : Qt::Unchecked)
            << row;
        EXPECT_EQ(model.index(row, TBlackListModel::NameColumn).data(),
                  QVariant(QString::fromUtf8(shown[row].name)))
            << row;
        // The mark cells are named for a screen reader by their tree and row.
        EXPECT_EQ(model.index(row, TBlackListModel::WindowsColumn).data(Qt::AccessibleTextRole),
                  QVariant(QStringLiteral("Windows folder: ") + QString::fromUtf8(shown[row].name)))
            << row;
        EXPECT_EQ(
            model.index(row, TBlackListModel::PFilesColumn).data(Qt::AccessibleTextRole),
            QVariant(QStringLiteral("Program Files folder: ") + QString::fromUtf8(shown[row].name)))
            << row;
    }
    // Showing the list changes nothing in it.
    EXPECT_EQ(list, before);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsUserCheckable);

    // A view's check box and the Alt+W / Alt+P keys set and clear one mark.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(model.setData(model.index(0, TBlackListModel::WindowsColumn), Qt::Unchecked,
                              Qt::CheckStateRole));
    EXPECT_EQ(list.At(0).Flags, kBlackListPFiles);
    ASSERT_TRUE(model.setData(model.index(3, TBlackListModel::PFilesColumn),
                              static_cast<int>(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(list.At(3).Flags, kBlackListPFiles);
    ASSERT_TRUE(model.ToggleMark(1, kBlackListPFiles));
    ASSERT_TRUE(model.ToggleMark(1, kBlackListWindows));
    EXPECT_EQ(list.At(1).Flags, kBlackListPFiles);
    EXPECT_FALSE(model.ToggleMark(1, 4));
    EXPECT_FALSE(model.setData(model.index(1, 0), QStringLiteral("x"), Qt::EditRole));
    EXPECT_EQ(changed.count(), 4);

    // A new name is split into its folder and mask; the marks stay.
    ASSERT_TRUE(model.setData(model.index(2, TBlackListModel::NameColumn),
                              QStringLiteral("Temp\\Sub\\*.tmp")));
    EXPECT_EQ(list.At(2).Folder, QStringLiteral("Temp\\Sub"));
    EXPECT_EQ(list.At(2).Mask, QStringLiteral("*.tmp"));
    EXPECT_EQ(list.At(2).Flags, kBlackListPFiles);
}

TEST(BlackListModel, AddingEditingAndMovingRows) {
    TBlackList list;
    list.Assign({item(QStringLiteral("a")), item(QStringLiteral("b")), item(QStringLiteral("c"))});
    TBlackListModel model(list);
    ModelRules rules(&model);

    // "Add": an empty row with both marks at the end.
    const int row = model.Add();
    ASSERT_EQ(row, 3);
    EXPECT_TRUE(list.At(3).Folder.isEmpty() && list.At(3).Mask.isEmpty());
    EXPECT_EQ(list.At(3).Flags, kBlackListWindows | kBlackListPFiles);
    // Left empty, it goes when the edit ends; a named one stays.
    EXPECT_TRUE(model.EndEdit(row));
    EXPECT_EQ(model.rowCount(), 3);
    const int named = model.Add();
    model.setData(model.index(named, TBlackListModel::NameColumn), QStringLiteral("d"));
    EXPECT_FALSE(model.EndEdit(named));
    EXPECT_EQ(captionsOf(list), (QStringList{"a", "b", "c", "d"}));

    ASSERT_TRUE(model.moveRows(QModelIndex(), 0, 2, QModelIndex(), 4));
    EXPECT_EQ(captionsOf(list), (QStringList{"c", "d", "a", "b"}));
    ASSERT_TRUE(model.moveRows(QModelIndex(), 3, 1, QModelIndex(), 1));
    EXPECT_EQ(captionsOf(list), (QStringList{"c", "b", "d", "a"}));
    EXPECT_FALSE(model.moveRows(QModelIndex(), 1, 2, QModelIndex(), 2));
    ASSERT_TRUE(model.removeRows(1, 2));
    EXPECT_EQ(captionsOf(list), (QStringList{"c", "a"}));
    EXPECT_FALSE(model.removeRows(1, 2));

    model.SetDefaults();
    EXPECT_EQ(model.rowCount(), 11);
    EXPECT_EQ(model.index(2, TBlackListModel::NameColumn).data(),
              QVariant(QStringLiteral("Inf\\*.pnf")));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(BlackListModel, AFullListTakesNoMoreRows) {
    TBlackList list;
    for (int i = 0; i < TBlackList::Capacity - 1; ++i)
        list.Add(item(QStringLiteral("f%1").arg(i)));
    TBlackListModel model(list);
    ModelRules rules(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    EXPECT_FALSE(model.insertRows(0, 2));
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(model.Add(), 255);
    EXPECT_EQ(model.Add(), -1);
    EXPECT_FALSE(model.insertRows(256, 1));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(list.Count(), 256);
}

TEST(BlackListModel, WhatTheUserChangesIsSaved) {
    auto values = std::make_unique<vdl::ProcessValues>();
    SetDefaultBlackList(values->BlackList);
    TBlackListModel model(values->BlackList);
    ModelRules rules(&model);

    model.ToggleMark(0, kBlackListPFiles);
    model.setData(model.index(1, TBlackListModel::NameColumn), QStringLiteral("Logs\\*.gid"));
    model.removeRows(2, 9);
    TWizardSettings settings;
    const QStringList lines = SettingsLines(settings, *values);
    const qsizetype at = lines.indexOf(QStringLiteral("[BlackList]"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.mid(at, 4), (QStringList{"[BlackList]", "*.bak=1", "Logs\\*.gid=3", ""}));
}
