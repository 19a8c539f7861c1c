/*
 * Checks a list of texts that a combo box can bind to as an item model, with a selected index and
 * a text of its own, and the functions that use it as a history. Adding and moving to the top
 * change the entries and the selection together. Saving an order, refilling the list and restoring
 * must happen in that sequence, and restoring uses the saved order up. The last tests listen to
 * the signals, since a bound box learns of changes through them.
 */
#include "settings/HistoryList.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The number in a name is its first index, so a shifted or dropped entry shows in the name.
QStringList numbered(int count) {
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QStringLiteral("entry%1").arg(i);
    return items;
}

} // namespace

TEST(HistoryList, AddToHistoryPutsNewTextsOnTopAndOnlySelectsKnownOnes) {
    THistoryList box;
    // An empty text is not worth an entry and is ignored.
    AddToHistory(box, QString());
    EXPECT_EQ(box.Count(), 0);

    AddToHistory(box, QStringLiteral("C:\\Copies"));
    AddToHistory(box, QStringLiteral("D:\\Other"));
    EXPECT_EQ(box.Items(),
              (QStringList{QStringLiteral("D:\\Other"), QStringLiteral("C:\\Copies")}));
    EXPECT_EQ(box.ItemIndex(), 0);

    // A known text in another letter case is selected where it stands.
    AddToHistory(box, QStringLiteral("c:\\copies"));
    EXPECT_EQ(box.Items(),
              (QStringList{QStringLiteral("D:\\Other"), QStringLiteral("C:\\Copies")}));
    EXPECT_EQ(box.ItemIndex(), 1);
    // The spelling already in the list wins over the one passed in.
    EXPECT_EQ(box.Text(), QStringLiteral("C:\\Copies"));
}

TEST(HistoryList, AFullHistoryLosesItsLastEntry) {
    THistoryList box;
    box.SetItems(numbered(127));
    // Selects the very entry that is about to be dropped. With 127 entries the list is full:
    // entry126 goes, entry125 moves to index 126, and the selection ends on the new text.
    box.SetItemIndex(126);
    AddToHistory(box, QStringLiteral("new"));
    ASSERT_EQ(box.Count(), 127);
    EXPECT_EQ(box.Item(0), QStringLiteral("new"));
    EXPECT_EQ(box.Item(126), QStringLiteral("entry125"));
    EXPECT_EQ(box.ItemIndex(), 0);

    THistoryList small;
    // One below the limit: 126 and the new one make 127, and nothing is dropped.
    small.SetItems(numbered(126));
    AddToHistory(small, QStringLiteral("new"));
    EXPECT_EQ(small.Count(), 127);
}

TEST(HistoryList, MoveSelectedToTopKeepsTheOthersInOrder) {
    THistoryList box;
    box.SetItems(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    // Filling the list selects nothing, so there is no entry to move and the order stays.
    MoveSelectedToTop(box); // nothing selected
    EXPECT_EQ(box.Items().join(u','), QStringLiteral("a,b,c,d"));
    box.SetItemIndex(2);
    MoveSelectedToTop(box);
    EXPECT_EQ(box.Items().join(u','), QStringLiteral("c,a,b,d"));
    EXPECT_EQ(box.ItemIndex(), 0);
    EXPECT_EQ(box.Text(), QStringLiteral("c"));
}

TEST(HistoryList, ASavedOrderComesBackOnceAfterARefill) {
    // In the second case Gone has no match, B finds b and a finds a, which gives b, a and then the
    // unsaved c. The result has the refilled spelling, not the saved one.
    const struct {
        QStringList before;   // the list whose order is saved
        QStringList refilled; // the list after the refill
        QStringList expected;
    } cases[] = {
        // Saved names first, in their order; new names after, in refill order.
        {{"w", "b", "x"}, {"b", "new", "w", "x"}, {"w", "b", "x", "new"}},
        // Names compared without regard to case; gone names are skipped.
        {{"Gone", "B", "a"}, {"a", "b", "c"}, {"b", "a", "c"}},
        // Every saved name gone: the refill order stays.
        {{"x", "y"}, {"a", "b"}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        THistoryList box;
        box.SetItems(c.before);
        TArrayString order;
        SaveComboOrder(box, order);
        EXPECT_EQ(order.Names(), c.before);

        box.SetItems(c.refilled);
        RestoreComboOrder(box, order);
        EXPECT_EQ(box.Items(), c.expected) << c.before.join(u',').toStdString();
        // The top entry is selected even where no saved name was found.
        EXPECT_EQ(box.ItemIndex(), 0);
        // Restoring empties the saved order, so it cannot be applied again to a later refill.
        EXPECT_EQ(order.Count(), 0);
    }
}

TEST(HistoryList, SavedOrdersHoldAtMost128Names) {
    THistoryList box;
    // The list itself takes 130 entries here; the limit of 127 belongs to AddToHistory. The saved
    // order holds 128 names, entry0 to entry127, and the last two are lost.
    box.SetItems(numbered(130));
    TArrayString order;
    SaveComboOrder(box, order);
    EXPECT_EQ(order.Count(), TArrayString::Capacity);
    EXPECT_FALSE(order.Append(QStringLiteral("more")));
    EXPECT_EQ(order.Names().last(), QStringLiteral("entry127"));
}

TEST(HistoryList, ABoundComboBoxSeesEveryChange) {
    THistoryList box;
    int inserted = 0;
    int moved = 0;
    QList<int> selected;
    QStringList texts;
    // Connected while the list is still empty, so the counts cover every change made below.
    QObject::connect(&box, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&box, &QAbstractItemModel::rowsMoved, [&] { ++moved; });
    QObject::connect(&box, &THistoryList::ItemIndexChanged, [&](int i) { selected << i; });
    QObject::connect(&box, &THistoryList::TextChanged, [&](const QString& t) { texts << t; });

    AddToHistory(box, QStringLiteral("a"));
    AddToHistory(box, QStringLiteral("b"));
    box.SetItemIndex(1);
    // The list goes from a to b,a by the two additions; index 1 is then a, and moving it gives
    // a,b.
    MoveSelectedToTop(box);

    EXPECT_EQ(inserted, 2);
    // The move is reported as a move, not as a removal and an insertion, which would also have
    // raised the count of insertions.
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(box.rowCount(), 2);
    EXPECT_EQ(box.data(box.index(0)).toString(), QStringLiteral("a"));
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last(), 0);
    EXPECT_EQ(texts.last(), QStringLiteral("a"));

    // Typing another text drops the selection.
    box.SetText(QStringLiteral("typed"));
    // An index of -1 means that the text belongs to no entry; listeners are told of it like of any
    // other index.
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_EQ(selected.last(), -1);
}

TEST(HistoryList, TheSelectionFollowsItsEntryWhenOthersMoveComeOrGo) {
    enum class Op { Move, Insert, Delete };
    // Indexes refer to the five entries a to e. Moving 0 to 2 gives b,c,a,d,e, so a selected c
    // goes from 2 to 1. An insert at the selected index pushes that entry down, and one at 5, the
    // count, appends.
    const struct {
        const char* name;
        Op op;
        int a; // Move: from; Insert, Delete: position
        // The index the entry has after the move, not the gap it is put into before being taken
        // out.
        int b; // Move: to
        int selectedBefore;
        int selectedAfter;
    } cases[] = {
        {"the selected entry moves down", Op::Move, 1, 3, 1, 3},
        {"the selected entry moves to the top", Op::Move, 3, 0, 3, 0},
        {"an entry above moves below it", Op::Move, 0, 2, 2, 1},
        {"an entry above moves just above it", Op::Move, 0, 2, 1, 0},
        {"an entry below moves above it", Op::Move, 3, 1, 1, 2},
        {"an entry below moves just below it", Op::Move, 3, 1, 2, 3},
        {"a move above it", Op::Move, 0, 1, 3, 3},
        {"a move below it", Op::Move, 2, 4, 1, 1},
        {"a move with nothing selected", Op::Move, 0, 2, -1, -1},
        {"an entry inserted above it", Op::Insert, 1, 0, 2, 3},
        {"an entry inserted at its place", Op::Insert, 2, 0, 2, 3},
        {"an entry inserted at the top", Op::Insert, 0, 0, 4, 5},
        {"an entry inserted below it", Op::Insert, 3, 0, 2, 2},
        {"an entry appended", Op::Insert, 5, 0, 4, 4},
        {"an insert with nothing selected", Op::Insert, 0, 0, -1, -1},
        {"an entry above it deleted", Op::Delete, 0, 0, 2, 1},
        {"the entry above it deleted", Op::Delete, 3, 0, 4, 3},
        {"an entry below it deleted", Op::Delete, 3, 0, 2, 2},
        {"the selected entry deleted", Op::Delete, 2, 0, 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryList box;
        box.SetItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                      QStringLiteral("d"), QStringLiteral("e")});
        // Set before the signal is connected, so that this first selection is not counted among
        // the signals.
        box.SetItemIndex(c.selectedBefore);
        const QString selected = box.Selected();
        // Kept for the end: the text must survive even the deletion of the selected entry, when
        // the index becomes -1.
        const QString text = box.Text();
        QList<int> signalled;
        QObject::connect(&box, &THistoryList::ItemIndexChanged, [&](int i) { signalled << i; });
        switch (c.op) {
        case Op::Move:
            box.Move(c.a, c.b);
            break;
        case Op::Insert:
            box.Insert(c.a, QStringLiteral("new"));
            break;
        case Op::Delete:
            box.Delete(c.a);
            break;
        }
        EXPECT_EQ(box.ItemIndex(), c.selectedAfter);
        // With nothing selected afterwards there is no entry to compare, and the deleted one would
        // differ from what was noted.
        if (c.selectedAfter >= 0) {
            EXPECT_EQ(box.Selected(), selected);
        }
        // A bound combo box learns every new index, and nothing else.
        const QList<int> expectedSignals =
            c.selectedAfter == c.selectedBefore ? QList<int>{} : QList<int>{c.selectedAfter};
        // Comparing the whole list also catches a signal sent twice or one with a passing value in
        // between.
        EXPECT_EQ(signalled, expectedSignals);
        // The text of the box is what it was.
        EXPECT_EQ(box.Text(), text);
    }
}
