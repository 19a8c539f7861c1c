#include "engine/Lists.h"

#include "settings/Settings.h"
#include "support/QtPrinters.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

TArchiverTable tableOf(const QStringList& types) {
    TArchiverTable table;
    for (const QString& type : types)
        table.Add({type});
    return table;
}

TBlackListItem item(const QString& caption, std::uint8_t flags = kBlackListWindows) {
    return BlackListItemOf(caption, flags);
}

} // namespace

TEST(Lists, AFullListRefusesMoreAndStaysAsItWas) {
    TArchiverTable archivers;
    for (int i = 0; i < TArchiverTable::Capacity; ++i)
        ASSERT_TRUE(archivers.Add({QStringLiteral("A%1").arg(i)})) << i;
    archivers.SetCurrent(7);
    const TArchiverTable fullArchivers = archivers;
    EXPECT_FALSE(archivers.CanAdd());
    EXPECT_FALSE(archivers.Add({QStringLiteral("more")}));
    EXPECT_FALSE(archivers.Insert(0, {QStringLiteral("more")}));
    EXPECT_EQ(archivers, fullArchivers);
    EXPECT_EQ(archivers.Count(), 128);

    TBlackList list;
    for (int i = 0; i < TBlackList::Capacity; ++i)
        ASSERT_TRUE(list.Add(item(QStringLiteral("f%1").arg(i)))) << i;
    const TBlackList fullList = list;
    EXPECT_FALSE(list.Add(item(QStringLiteral("more"))));
    EXPECT_FALSE(list.Insert(3, item(QStringLiteral("more"))));
    EXPECT_EQ(list, fullList);
    EXPECT_EQ(list.Count(), 256);

    // Room for some but not all.
    list.Remove(0);
    EXPECT_TRUE(list.CanAdd(1));
    EXPECT_FALSE(list.CanAdd(2));

    // Replacing the contents keeps the first entries that fit.
    std::vector<TBlackListItem> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(item(QStringLiteral("g%1").arg(i)));
    EXPECT_FALSE(list.Assign(many));
    EXPECT_EQ(list.Count(), 256);
    EXPECT_EQ(list.At(255).Mask, QStringLiteral("g255"));
}

TEST(Lists, TheCurrentArchiverFollowsItsEntry) {
    // Five entries A..E with C current; after each change the current index
    // and its entry.
    const struct Case {
        const char* change;
        std::function<bool(TArchiverTable&)> apply;
        int current;
        const char* type;
    } cases[] = {
        {"remove before", [](TArchiverTable& t) { return t.Remove(0); }, 1, "C"},
        {"remove after", [](TArchiverTable& t) { return t.Remove(4); }, 2, "C"},
        {"remove current", [](TArchiverTable& t) { return t.Remove(2); }, 0, "A"},
        {"insert before", [](TArchiverTable& t) { return t.Insert(0, {"N"}); }, 3, "C"},
        {"insert at", [](TArchiverTable& t) { return t.Insert(2, {"N"}); }, 3, "C"},
        {"insert after", [](TArchiverTable& t) { return t.Insert(3, {"N"}); }, 2, "C"},
        {"append", [](TArchiverTable& t) { return t.Add({"N"}); }, 2, "C"},
        {"move current down", [](TArchiverTable& t) { return t.Move(2, 4); }, 4, "C"},
        {"move current up", [](TArchiverTable& t) { return t.Move(2, 0); }, 0, "C"},
        {"move over it down", [](TArchiverTable& t) { return t.Move(0, 3); }, 1, "C"},
        {"move over it up", [](TArchiverTable& t) { return t.Move(4, 1); }, 3, "C"},
        {"move onto it down", [](TArchiverTable& t) { return t.Move(1, 2); }, 1, "C"},
        {"move onto it up", [](TArchiverTable& t) { return t.Move(3, 2); }, 3, "C"},
        {"move beside it", [](TArchiverTable& t) { return t.Move(3, 4); }, 2, "C"},
        {"move outside", [](TArchiverTable& t) { return !t.Move(2, 5); }, 2, "C"},
        {"remove outside", [](TArchiverTable& t) { return !t.Remove(5); }, 2, "C"},
        {"insert outside", [](TArchiverTable& t) { return !t.Insert(6, {"N"}); }, 2, "C"},
        {"select outside", [](TArchiverTable& t) { return !t.SetCurrent(5); }, 2, "C"},
        {"shorter table",
         [](TArchiverTable& t) {
             return t.Assign({{"X"}, {"Y"}});
         },
         0, "X"},
        {"longer table",
         [](TArchiverTable& t) {
             return t.Assign({{"V"}, {"W"}, {"X"}, {"Y"}, {"Z"}, {"Q"}});
         },
         2, "X"},
    };
    for (const Case& c : cases) {
        TArchiverTable table = tableOf({"A", "B", "C", "D", "E"});
        ASSERT_TRUE(table.SetCurrent(2));
        EXPECT_TRUE(c.apply(table)) << c.change;
        EXPECT_EQ(table.Current(), c.current) << c.change;
        ASSERT_NE(table.CurrentEntry(), nullptr) << c.change;
        EXPECT_EQ(table.CurrentEntry()->Type, QString::fromUtf8(c.type)) << c.change;
    }

    // An empty table has entry 0 as its current index but no current entry.
    TArchiverTable table = tableOf({"A"});
    table.Remove(0);
    EXPECT_EQ(table.Current(), 0);
    EXPECT_EQ(table.CurrentEntry(), nullptr);
    EXPECT_FALSE(table.SetCurrent(0));
    table.Insert(0, {QStringLiteral("B")});
    EXPECT_EQ(table.Current(), 0);
    EXPECT_EQ(table.CurrentEntry()->Type, QStringLiteral("B"));
}
