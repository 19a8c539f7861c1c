/*
 * Checks the message boxes at two levels. Functions such as ShowError and AskYesNo fill in a
 * MessageBox and pass it to the current message service, which ScopedMessages replaces for as long
 * as it lives; the scripted service records the boxes and answers from a queue. The BoxMessages
 * tests mostly call TBoxMessages directly, which opens a real QMessageBox. Its Show returns only
 * when the box closes, so each of those tests first registers a function with OnNextModal that
 * inspects the box and closes it.
 */
#include "ui/Messages.h"

#include "UiApp.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace ui;

namespace {

TEST(MessageText, LineBreakPairsBecomeOneBreak) {
    // A pair counts in either order and is taken from left to right. In "one\n\r\n\rtwo" that
    // gives two pairs and so two breaks; matching \r\n first would take the middle two characters
    // and leave a stray \n and \r around them.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("one\n\rtwo"), QStringLiteral("one\ntwo")},
        {QStringLiteral("one\n\r\n\rtwo"), QStringLiteral("one\n\ntwo")},
        {QStringLiteral("one\r\ntwo"), QStringLiteral("one\ntwo")},
        {QStringLiteral("one\r\n\r\ntwo"), QStringLiteral("one\n\ntwo")},
        {QStringLiteral("end\n\r"), QStringLiteral("end\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayText(c.text), c.shown) << c.text.toStdString();
}

// One call and the box it has to produce. The function returns nothing, so notices and questions
// fit in the same table and the answers are dropped.
struct BoxCase {
    const char* what;
    std::function<void()> show;
    QString caption;
    MsgIcon icon;
    MsgButtons buttons;
};

TEST(Messages, EachKindOfBoxHasItsCaptionIconAndButtons) {
    const BoxCase cases[] = {
        {"error", [] { ShowError(QStringLiteral("t")); }, QStringLiteral("VDL: Error"),
         MsgIcon::Error, MsgButtons::Ok},
        {"link failure", [] { ShowErrorWarning(QStringLiteral("t")); },
         QStringLiteral("VDL: Error"), MsgIcon::Warning, MsgButtons::Ok},
        {"notice", [] { ShowNotice(QStringLiteral("t")); }, QStringLiteral("Vardel"),
         MsgIcon::Information, MsgButtons::Ok},
        {"question", [] { AskYesNo(QStringLiteral("t")); }, QStringLiteral("Vardel"),
         MsgIcon::Question, MsgButtons::YesNo},
        {"warning question", [] { AskYesNo(QStringLiteral("t"), nullptr, MsgIcon::Warning); },
         QStringLiteral("Vardel"), MsgIcon::Warning, MsgButtons::YesNo},
        {"attention", [] { AskAttention(QStringLiteral("t")); }, QStringLiteral("VDL: Attention"),
         MsgIcon::Warning, MsgButtons::YesNo},
        {"three ways", [] { AskYesNoCancel(QStringLiteral("t")); }, QStringLiteral("Vardel"),
         MsgIcon::Question, MsgButtons::YesNoCancel},
    };
    for (const BoxCase& c : cases) {
        // A new service for each case, so entry 0 is the box of that case. No answers are queued,
        // and the questions fall back to the default choice.
        TScriptedMessages scripted;
        ScopedMessages scope(scripted);
        c.show();
        ASSERT_EQ(scripted.shown.size(), 1) << c.what;
        EXPECT_EQ(scripted.shown[0].caption, c.caption) << c.what;
        EXPECT_EQ(scripted.shown[0].icon, c.icon) << c.what;
        EXPECT_EQ(scripted.shown[0].buttons, c.buttons) << c.what;
        EXPECT_EQ(scripted.shown[0].text, QStringLiteral("t")) << c.what;
    }
}

TEST(Messages, ScriptedAnswersComeInOrderAndOnlyQuestionsTakeThem) {
    TScriptedMessages scripted;
    ScopedMessages scope(scripted);
    // The answers are used in this order: Yes goes to "a", No to "b" and Cancel to "c", which
    // leaves nothing unanswered.
    scripted.Queue(MsgAnswer::Yes);
    scripted.Queue(MsgAnswer::No);
    scripted.Queue(MsgAnswer::Cancel);

    ShowError(QStringLiteral("first\n\rline"));
    EXPECT_EQ(scripted.PendingAnswers(), 3); // an OK box takes no answer
    EXPECT_TRUE(AskYesNo(QStringLiteral("a")));
    EXPECT_FALSE(AskYesNo(QStringLiteral("b")));
    EXPECT_EQ(AskYesNoCancel(QStringLiteral("c")), MsgAnswer::Cancel);
    EXPECT_EQ(scripted.unanswered, 0);
    // The error text was given with a \n\r pair but is recorded with a single break, so scripted
    // tests see the text as it would be displayed.
    EXPECT_EQ(scripted.Texts(), QStringList({QStringLiteral("first\nline"), QStringLiteral("a"),
                                             QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(Messages, UnscriptedQuestionAnswersTheSafeChoiceAndIsCounted) {
    TScriptedMessages scripted;
    ScopedMessages scope(scripted);
    // With an empty queue a yes/no question gives No and a three-way one gives Cancel. The counter
    // lets a test notice questions it did not expect.
    EXPECT_FALSE(AskYesNo(QStringLiteral("delete?")));
    EXPECT_EQ(AskYesNoCancel(QStringLiteral("save?")), MsgAnswer::Cancel);
    EXPECT_EQ(scripted.unanswered, 2);
}

TEST(Messages, ScopesNestAndRestoreThePreviousService) {
    // Kept as an address, to prove at the end that the very same service is back.
    TMessages* before = &Messages();
    TScriptedMessages outer;
    {
        ScopedMessages outerScope(outer);
        TScriptedMessages inner;
        {
            ScopedMessages innerScope(inner);
            ShowNotice(QStringLiteral("inner"));
        }
        ShowNotice(QStringLiteral("outer"));
        // Each list holds just its own text, so a box goes to the innermost service and is not
        // passed on to the outer one.
        EXPECT_EQ(inner.Texts(), QStringList{QStringLiteral("inner")});
    }
    EXPECT_EQ(outer.Texts(), QStringList{QStringLiteral("outer")});
    EXPECT_EQ(&Messages(), before);
}

// The real boxes: caption, icon and the displayed text, and the button that
// closes them.
TEST(BoxMessages, ShowsTheCaptionAndOneLineBreakAndAnswersTheButtonPressed) {
    TBoxMessages boxes;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Registered before Show, which blocks until the click below. The values are copied out
    // because the box is not available once Show has returned.
    uitest::OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Inside a lambda a failed ASSERT leaves just the lambda, not the whole test.
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    const MsgAnswer answer = boxes.Show({QStringLiteral("Vardel"), QStringLiteral("one\n\rtwo"),
                                         MsgIcon::Question, MsgButtons::YesNo},
                                        nullptr);
    EXPECT_EQ(answer, MsgAnswer::No);
    EXPECT_EQ(caption, QStringLiteral("Vardel"));
    EXPECT_EQ(text, QStringLiteral("one\ntwo"));
    EXPECT_EQ(icon, QMessageBox::Question);
}

TEST(BoxMessages, EscapeOnAQuestionAnswersNo) {
    TBoxMessages boxes;
    // The box has no Cancel button for Escape to press, so the key has to count as the refusing
    // choice.
    uitest::OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(boxes.Show({QStringLiteral("Vardel"), QStringLiteral("sure?"), MsgIcon::Question,
                          MsgButtons::YesNo},
                         nullptr),
              MsgAnswer::No);
}

// Enter takes the default button: Yes for an ordinary question, No for one
// about what cannot be undone.
TEST(BoxMessages, EnterAnswersTheDefaultButtonNoForAQuestionThatCannotBeUndone) {
    TBoxMessages boxes;
    for (const bool noByDefault : {false, true}) {
        SCOPED_TRACE(noByDefault);
        MessageBox box{QStringLiteral("Vardel"), QStringLiteral("sure?"), MsgIcon::Question,
                       MsgButtons::YesNo};
        // The two rounds differ in this flag alone: false makes Enter answer Yes, true makes it
        // answer No.
        box.noByDefault = noByDefault;
        uitest::OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
        EXPECT_EQ(boxes.Show(box, nullptr), noByDefault ? MsgAnswer::No : MsgAnswer::Yes);
    }
    TScriptedMessages scripted;
    ScopedMessages scope(scripted);
    // The real box was tested above with the flag set by hand; this shows that the last argument
    // of AskYesNo reaches that flag.
    AskYesNo(QStringLiteral("remove?"), nullptr, MsgIcon::Warning, true);
    ASSERT_EQ(scripted.shown.size(), 1);
    EXPECT_TRUE(scripted.shown[0].noByDefault);
}

TEST(BoxMessages, ErrorBoxHasTheErrorIcon) {
    TBoxMessages boxes;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    uitest::OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        caption = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    {
        // Installs the real boxes as the current service, so ShowError is followed all the way to
        // the window.
        ScopedMessages scope(boxes);
        ShowError(QStringLiteral("broken"));
    }
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(caption, QStringLiteral("VDL: Error"));
}

TEST(BoxMessages, MinimizedWindowComesBackBeforeTheQuestion) {
    QWidget window;
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    TBoxMessages boxes;
    // Starts as true, so the test also fails if the function below never runs.
    bool minimizedWhileAsking = true;
    uitest::OnNextModal([&](QWidget* modal) {
        // Read while the box is open, since the window has to be back before the user answers and
        // not just afterwards.
        minimizedWhileAsking = window.isMinimized();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(boxes.Show({QStringLiteral("Vardel"), QStringLiteral("restart?"), MsgIcon::Question,
                          MsgButtons::YesNo},
                         &window),
              MsgAnswer::Yes);
    EXPECT_FALSE(minimizedWhileAsking);
}

} // namespace
