// The tree model of the copies: its structure (chains, loops, missing bases),
// its columns, and deletion and refresh as a view sees them. Every test runs
// under QAbstractItemModelTester.

#include "jobs/CopyModel.h"

#include "support/TempDrive.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

QStringList testerWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        testerWarnings << message;
}

class CopyModel : public ::testing::Test {
protected:
    void SetUp() override {
        testerWarnings.clear();
        previousHandler = qInstallMessageHandler(collectWarnings);
        tester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        tester.reset();
        qInstallMessageHandler(previousHandler);
        EXPECT_EQ(testerWarnings, QStringList());
    }

    // A descriptor based on `base` with a Windows archive of its own name.
    void copy(const char* name, const char* base) const {
        drive.write(S("Copies/") + S(name) + S(".bcu"), QByteArray("[Base]\r\nBaseIni=") + base +
                                                            "\r\nArchiveNameWindows=" + name +
                                                            ".7z\r\n");
        drive.write(S("Copies/") + S(name) + S(".7z"), "7z");
    }

    // The tree as the model shows it: one line per row, indented by depth.
    QStringList tree(const QModelIndex& parent = {}, int depth = 0) const {
        QStringList lines;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex i = model.index(row, TCopyModel::ColumnName, parent);
            lines << QString(depth * 2, QLatin1Char(' ')) + i.data().toString();
            lines << tree(i, depth + 1);
        }
        return lines;
    }

    QModelIndex find(const char* name) const {
        const QModelIndexList found =
            model.match(model.index(0, 0), Qt::DisplayRole, S(name), 1,
                        Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    testsupport::TempDrive drive;
    TCopyModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(CopyModel, ACopyStandsUnderItsBaseAndLoopsAndOrphansAtTheTop) {
    copy("System", "\"\"");
    copy("apps", "System.bcu");
    copy("Apps2", "apps");
    copy("zeta", "apps"); // a later name under an earlier base
    copy("aaa", "zeta");  // an earlier name under a later base
    copy("orphan", "gone");
    copy("loop1", "loop2");
    copy("loop2", "loop1");
    copy("self", "self");
    copy("tail", "loop1"); // a real chain hanging from a loop
    model.Refresh(drive.dos(S("Copies")));

    EXPECT_EQ(tree(),
              (QStringList{S("loop1"), S("  tail"), S("loop2"), S("orphan"), S("self"), S("System"),
                           S("  apps"), S("    Apps2"), S("    zeta"), S("      aaa")}));
    const QModelIndex aaa = find("aaa");
    ASSERT_TRUE(aaa.isValid());
    EXPECT_EQ(model.Table().Copies[static_cast<std::size_t>(model.CopyAt(aaa))].Name, S("aaa"));
    EXPECT_EQ(model.IndexOfCopy(model.CopyAt(aaa)), aaa);
    EXPECT_EQ(model.parent(aaa), find("zeta"));
}

TEST_F(CopyModel, ColumnsShowDateAndArchivesAtOnceAndCountsOnceTheDetailsAreRead) {
    drive.write(S("Copies/System.bcu"),
                "[Base]\r\nBaseIni=\"\"\r\nArchiveNameWindows=system.7z\r\n"
                "[Commentary]\r\nbefore the update\r\n[Applications]\r\nEditor=0\r\n"
                "[WindowsFolder]\r\n\"\"=0,1,10\r\nA=1,1,10\r\nB=2,1,10\r\n"
                "[WindowsArchiveFiles]\r\na.txt=1,0,400,0,0\r\n"
                "[WindowsCabFiles]\r\nk.dll=2,1,100,20\r\n[NoCopyFiles]\r\nn.txt=0\r\n");
    drive.write(S("Copies/system.7z"), QByteArray(1048576 / 2, 'z'));
    {
        QFile descriptor(drive.host(S("Copies/System.bcu")));
        ASSERT_TRUE(descriptor.open(QIODevice::ReadWrite));
        ASSERT_TRUE(descriptor.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(7, 4)),
                                           QFileDevice::FileModificationTime));
    }
    model.SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    model.Refresh(drive.dos(S("Copies")));

    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c)
        headers << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers,
              (QStringList{S("Copy"), S("Created"), S("Archives size"), S("Files"), S("Folders")}));

    const QModelIndex system = find("System");
    ASSERT_TRUE(system.isValid());
    auto cell = [&](int column) { return system.siblingAtColumn(column).data().toString(); };
    EXPECT_EQ(cell(TCopyModel::ColumnArchivesSize), S("0.50 Mb"));
    EXPECT_TRUE(cell(TCopyModel::ColumnFiles).isEmpty());
    // The date as the listing gave it, its hours always in two digits.
    EXPECT_EQ(cell(TCopyModel::ColumnCreated).replace(QChar(0x202F), QLatin1Char(' ')),
              S("3/5/26  07:04 AM"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const TCopyInfo* info = model.Details(system);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(info->Comment, QStringList{S("before the update")});
    EXPECT_EQ(info->Applications, QStringList{S("Editor")});
    EXPECT_EQ(cell(TCopyModel::ColumnFiles), S("2 (< 0.01 Mb)"));
    EXPECT_EQ(cell(TCopyModel::ColumnFolders), S("3"));
}

TEST_F(CopyModel, DeletingRemovesOneRowOrRebuildsALoopAndRefreshReadsTheFolderAgain) {
    copy("System", "\"\"");
    copy("apps", "System");
    copy("Apps2", "apps");
    copy("ring1", "ring2");
    copy("ring2", "ring3");
    copy("ring3", "ring1");
    copy("tail", "ring1");
    model.Refresh(drive.dos(S("Copies")));

    // A base copy is refused and nothing moves.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    EXPECT_EQ(model.DeleteCopy(find("apps")), TCopyTable::TDeleteResult::BaseForOthers);
    EXPECT_EQ(removed.count(), 0);

    // A leaf leaves its parent's rows; its files go.
    const QPersistentModelIndex system = find("System");
    const QPersistentModelIndex apps = find("apps");
    const QModelIndex gone = find("Apps2");
    EXPECT_EQ(model.DeleteCopy(gone), TCopyTable::TDeleteResult::Deleted);
    // An index kept from before names no copy any more.
    EXPECT_EQ(model.CopyAt(gone), -1);
    EXPECT_EQ(model.DeleteCopy(gone), TCopyTable::TDeleteResult::NotFound);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].value<QModelIndex>(), QModelIndex(apps));
    EXPECT_FALSE(QFile::exists(drive.host(S("Copies/Apps2.bcu"))));
    EXPECT_FALSE(QFile::exists(drive.host(S("Copies/Apps2.7z"))));
    EXPECT_EQ(reset.count(), 0);
    // The other rows still show their own copies.
    EXPECT_EQ(system.data().toString(), S("System"));
    EXPECT_EQ(apps.data().toString(), S("apps"));
    EXPECT_EQ(model.Table().Copies[static_cast<std::size_t>(model.CopyAt(apps))].Name, S("apps"));

    // A member of a loop: the loop opens and its copies move under each other.
    EXPECT_EQ(model.DeleteCopy(find("ring2")), TCopyTable::TDeleteResult::Deleted);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(tree(),
              (QStringList{S("ring1"), S("  ring3"), S("  tail"), S("System"), S("  apps")}));

    // Copies written by other means appear on refresh.
    copy("later", "System");
    model.Refresh();
    EXPECT_EQ(tree(), (QStringList{S("ring1"), S("  ring3"), S("  tail"), S("System"), S("  apps"),
                                   S("  later")}));
    EXPECT_EQ(model.DeleteCopy(QModelIndex()), TCopyTable::TDeleteResult::NotFound);
}

} // namespace
