// The check tree: toggles by mouse and keyboard, refusals, and how a change
// travels to the children and the parents of a node.

#include "controls/CheckTreeView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A   (folder kind 1)
//   B
//     D
//     E (file kind 2)
//   C
class CheckTree : public ::testing::Test {
protected:
    // Picture numbers carry kind and mark together: 4 is an unmarked folder and 7 an unmarked
    // file. The tree is expanded and its window exposed before any click, because the tests aim at
    // the on-screen rectangles of the nodes.
    void SetUp() override {
        tree = std::make_unique<TCheckTreeView>();
        a = tree->AddNode(nullptr, QStringLiteral("A"), 4);
        b = tree->AddNode(a, QStringLiteral("B"), 4);
        d = tree->AddNode(b, QStringLiteral("D"), 4);
        e = tree->AddNode(b, QStringLiteral("E"), 7);
        c = tree->AddNode(a, QStringLiteral("C"), 4);
        tree->resize(300, 200);
        tree->expandAll();
        tree->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    }

    void click(const QPoint& pos) { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pos); }
    QPoint statePicture(TTreeNode node) { return tree->StatePictureRect(node).center(); }
    // A point two pixels inside the right end of the node's rectangle, so the click meets the
    // caption and not the state picture.
    QPoint text(TTreeNode node) {
        const QRect r = tree->visualRect(tree->IndexOf(node));
        return QPoint(r.right() - 2, r.center().y());
    }
    static int mark(TTreeNode node) { return TCheckTreeView::NodeCheckState(node); }

    std::unique_ptr<TCheckTreeView> tree;
    TTreeNode a = nullptr, b = nullptr, c = nullptr, d = nullptr, e = nullptr;
};

// Marks are 0 for unmarked, 1 for marked and 2 for mixed. Each click changes one leaf, and the
// marks of B and A are worked out again from their children.
TEST_F(CheckTree, MouseOnStatePictureTogglesAndParentsFollow) {
    // The centre of an empty rectangle would be no real target, so the clicks below would prove
    // nothing.
    ASSERT_FALSE(tree->StatePictureRect(d).isEmpty());
    click(statePicture(d));
    EXPECT_EQ(mark(d), 1);
    EXPECT_EQ(mark(b), 2); // E still unmarked
    EXPECT_EQ(mark(a), 2);
    click(statePicture(e));
    EXPECT_EQ(mark(e), 1);
    EXPECT_EQ(e->StateIndex, 8); // the kind is kept: file marked
    EXPECT_EQ(mark(b), 1);
    EXPECT_EQ(mark(a), 2); // C unmarked
    click(statePicture(c));
    // B and C are now both marked, so nothing keeps A mixed.
    EXPECT_EQ(mark(a), 1);
    // A click on a marked node unmarks it.
    click(statePicture(d));
    EXPECT_EQ(mark(d), 0);
    EXPECT_EQ(mark(b), 2);
    EXPECT_EQ(mark(a), 2);
}

// The same click is made twice, and only the switch between them decides whether it changes the
// mark.
TEST_F(CheckTree, ClickOnTextTogglesOnlyWithCheckOnText) {
    click(text(c));
    EXPECT_EQ(mark(c), 0);
    EXPECT_EQ(tree->Selected(), c); // the press still selects
    tree->CheckOnText = true;
    click(text(c));
    EXPECT_EQ(mark(c), 1);
}

// The key acts on the selected node, so B is selected and the tree given the focus first. A turns
// mixed because C stays unmarked, and goes back to 0 once B is cleared.
TEST_F(CheckTree, SpaceTogglesTheSelectedNode) {
    tree->SelectNode(b);
    tree->setFocus();
    QTest::keyClick(tree.get(), Qt::Key_Space);
    EXPECT_EQ(mark(b), 1);
    EXPECT_EQ(mark(d), 1); // children follow
    EXPECT_EQ(mark(e), 1);
    EXPECT_EQ(mark(a), 2);
    QTest::keyClick(tree.get(), Qt::Key_Space);
    EXPECT_EQ(mark(b), 0);
    EXPECT_EQ(mark(d), 0);
    EXPECT_EQ(mark(a), 0);
}

TEST_F(CheckTree, MarksIgnoreMouseAndKeysWhenDisabled) {
    tree->EnabledCheck = false;
    click(statePicture(d));
    tree->SelectNode(c);
    QTest::keyClick(tree.get(), Qt::Key_Space);
    EXPECT_EQ(mark(d), 0);
    EXPECT_EQ(mark(c), 0);
    tree->CheckAll(1); // CheckAll too needs EnabledCheck
    EXPECT_EQ(mark(a), 0);
}

// OnChecking is asked before the change, with allow already true, and OnCheck is told afterwards.
// Refusing C therefore leaves both its mark and the told list untouched.
TEST_F(CheckTree, OnCheckingMayRefuseAndOnCheckTellsTheNewMark) {
    std::vector<std::pair<TTreeNode, bool>> told;
    tree->OnChecking = [&](TCheckTreeView*, TTreeNode node, bool& allow) {
        EXPECT_TRUE(allow);
        allow = node != c;
    };
    tree->OnCheck = [&](TCheckTreeView*, TTreeNode node, bool check) {
        told.emplace_back(node, check);
    };
    click(statePicture(c));
    EXPECT_EQ(mark(c), 0);
    EXPECT_TRUE(told.empty());
    click(statePicture(d));
    click(statePicture(d));
    // Two entries for two clicks: B and A changed their marks along with D, but OnCheck was not
    // called for them.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], std::make_pair(d, true));
    EXPECT_EQ(told[1], std::make_pair(d, false));
}

// A click on a mixed node goes to marked, not to unmarked, and carries that mark to every level
// below.
TEST_F(CheckTree, MixedNodeBecomesMarkedWithEverythingBelow) {
    tree->SetNodeChecked(d, 1);
    ASSERT_EQ(mark(b), 2);
    ASSERT_EQ(mark(a), 2);
    click(statePicture(a));
    for (TTreeNode node : {a, b, c, d, e})
        EXPECT_EQ(mark(node), 1) << node->Caption.toStdString();
}

// With both switches off, a click on B changes B alone: D below and A above keep 0.
TEST_F(CheckTree, PropagationSwitchesAreHonoured) {
    tree->AutoCheckChildren = false;
    tree->AutoCheckParent = false;
    click(statePicture(b));
    EXPECT_EQ(mark(b), 1);
    EXPECT_EQ(mark(d), 0);
    EXPECT_EQ(mark(a), 0);
    // A mixed child makes its parent mixed whatever the other children are.
    tree->SetNodeChecked(d, 2);
    // Called directly, this works up from D even though AutoCheckParent is off. B had been marked
    // by the click and turns mixed, and A follows from B.
    tree->UpdateParentMarks(d);
    EXPECT_EQ(mark(b), 2);
    EXPECT_EQ(mark(a), 2);
}

// Only the double-click event is sent, with no press before it. Each one must count as a single
// toggle, so the second undoes the first; otherwise fast clicking would lose or double a change.
TEST_F(CheckTree, DoubleClickOnStatePictureIsOnePress) {
    const QPoint pos = statePicture(c);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, tree->viewport()->mapToGlobal(pos),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &dbl);
    EXPECT_EQ(mark(c), 1);
    QApplication::sendEvent(tree->viewport(), &dbl);
    EXPECT_EQ(mark(c), 0);
}

// The model gives the mark both as a spoken word and as a Qt check state, and the two must agree:
// B, with only D marked, is "partly" and PartiallyChecked.
TEST_F(CheckTree, ScreenReadersHearTheMark) {
    tree->SetNodeChecked(d, 1);
    const auto said = [&](TTreeNode node) {
        return tree->model()->data(tree->IndexOf(node), Qt::AccessibleDescriptionRole).toString();
    };
    EXPECT_EQ(said(d), QStringLiteral("checked"));
    EXPECT_EQ(said(b), QStringLiteral("partly"));
    EXPECT_EQ(said(c), QStringLiteral("unchecked"));
    EXPECT_EQ(tree->model()->data(tree->IndexOf(b), Qt::CheckStateRole).toInt(),
              Qt::PartiallyChecked);
    // A toggle through the check state (a screen reader's action) is a toggle.
    tree->model()->setData(tree->IndexOf(c), Qt::Checked, Qt::CheckStateRole);
    // The mark is read from the node itself, so setData has to reach the same state that mouse and
    // keyboard change.
    EXPECT_EQ(mark(c), 1);
}

// Nodes are added in the wrong order on both levels. After the sort the pointer z still names
// "zeta", whose row has moved from 0 to 1.
TEST(CheckTreeSort, TextSortOrdersEveryLevel) {
    TCheckTreeView tree;
    TTreeNode z = tree.AddNode(nullptr, QStringLiteral("zeta"), 4);
    tree.AddNode(nullptr, QStringLiteral("alpha"), 4);
    tree.AddNode(z, QStringLiteral("b"), 4);
    tree.AddNode(z, QStringLiteral("a"), 4);
    tree.SetSortType(THETreeView::stText);
    EXPECT_EQ(tree.Nodes()->Top(0)->Caption, QStringLiteral("alpha"));
    EXPECT_EQ(z->Child(0)->Caption, QStringLiteral("a"));
    EXPECT_EQ(tree.IndexOf(z).row(), 1);
}

TEST(CheckNodePicture, KindAndMarkSurviveTheRoundTripAtTheEnds) {
    // The first and last picture of each kind: a slip in the numbering moves
    // a mark into the next kind's set.
    for (int kind = 0; kind <= 2; ++kind) {
        for (int mark = 0; mark <= 2; ++mark) {
            TCheckNode node;
            node.StateIndex = TCheckNode::StateIndexOf(kind, mark);
            EXPECT_EQ(node.Kind(), kind) << kind << "/" << mark;
            EXPECT_EQ(node.Mark(), mark) << kind << "/" << mark;
            // Changing the mark must keep the kind. 2 - mark swaps 0 and 2 and leaves 1 as it is,
            // so this also covers setting the mark a node already has.
            EXPECT_EQ(node.StateIndexWith(2 - mark), TCheckNode::StateIndexOf(kind, 2 - mark));
        }
    }
    EXPECT_EQ(TCheckNode::StateIndexOf(0, 0), 1); // the first picture of all
    // The kinds follow each other without a gap: mixed of kind 0 comes directly before unmarked of
    // kind 1.
    EXPECT_EQ(TCheckNode::StateIndexOf(1, 0), TCheckNode::StateIndexOf(0, 2) + 1);
}

// The parent's own mark counts only when it has no children. Most other cases give it a mark that
// differs from the result, so that an answer taken from the parent would fail.
TEST(CheckNodePicture, ParentMarkFromItsChildren) {
    struct Case {
        std::vector<int> children;
        int own;
        int expected;
    };
    const Case cases[] = {
        {{}, 1, 1},        // no children: its own mark
        {{0, 0}, 1, 0},    // all unmarked
        {{1, 1}, 0, 1},    // all marked
        {{1, 0}, 0, 2},    // some of each
        {{0, 1}, 1, 2},    // the same the other way round
        {{1, 2, 1}, 1, 2}, // a mixed child
        {{2}, 0, 2},
    };
    for (const Case& c : cases) {
        TCheckNode parent;
        parent.StateIndex = TCheckNode::StateIndexOf(1, c.own);
        for (const int mark : c.children) {
            auto child = std::make_unique<TCheckNode>();
            child->StateIndex = TCheckNode::StateIndexOf(2, mark);
            // The parent owns its children, so they are released with it at the end of each case.
            parent.Children.push_back(std::move(child));
        }
        EXPECT_EQ(MarkOfChildren(parent), c.expected) << c.children.size() << " children";
    }
}

} // namespace
