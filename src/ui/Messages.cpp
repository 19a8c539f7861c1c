/*
 * Builds each message box as a MessageBox value and passes it to the current service, which shows
 * it or, in tests, records it and answers from a queue. The helpers at the end only choose
 * caption, icon and buttons and reduce the answer to what their callers need. The choice of
 * service is one static pointer shared by all callers, so a replacement must outlive its
 * installation.
 */
#include "ui/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {

namespace {

TBoxMessages& boxMessages() {
    static TBoxMessages messages;
    return messages;
}

// Returns the pointer by reference so that SetMessages can assign to it. Null stands for the
// QMessageBox service.
TMessages*& currentMessages() {
    static TMessages* current = nullptr;
    return current;
}

QMessageBox::Icon qtIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// The answer of a box closed without a choice.
MsgAnswer safeAnswer(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel:
        return MsgAnswer::Cancel;
    case MsgButtons::YesNo:
        return MsgAnswer::No;
    case MsgButtons::Ok:
        break;
    }
    return MsgAnswer::Ok;
}

} // namespace

QString ErrorCaption() {
    return QStringLiteral("VDL: Error");
}
QString AttentionCaption() {
    return QStringLiteral("VDL: Attention");
}
QString ProgramCaption() {
    return QStringLiteral("Vardel");
}

QString DisplayText(const QString& text) {
    QString shown = text;
    // "\n\r" first: in "\n\r\n\r" the middle "\r\n" is not a break of its own.
    shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    // Texts with "\r\n" survive the first pass too: "\r\n\r\n" becomes "\r\n\n" there and "\n\n"
    // here, still two breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

MsgAnswer TBoxMessages::Show(const MessageBox& box, QWidget* parent) {
    // The parent can stay null when no window of the program is active; the box then has no owner.
    if (!parent)
        parent = QApplication::activeWindow();
    // A box is never left hidden behind a minimized window: the window
    // comes back first (a job may ask while the wizard is minimized).
    if (parent && parent->window()->isMinimized()) {
        // The parent may be a control inside the window; only its top-level window can be restored
        // and raised.
        QWidget* window = parent->window();
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
    QMessageBox dialog(qtIcon(box.icon), box.caption, DisplayText(box.text), qtButtons(box.buttons),
                       parent);
    dialog.setObjectName(QStringLiteral("MessageBox"));
    switch (box.buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        dialog.setDefaultButton(box.noByDefault ? QMessageBox::No : QMessageBox::Yes);
        break;
    // These boxes have no No button, so noByDefault has no effect on them.
    default:
        dialog.setDefaultButton(QMessageBox::Ok);
        break;
    }
    // Runs a nested event loop: timers and other events are still handled before the answer
    // returns.
    const int result = dialog.exec();
    switch (result) {
    case QMessageBox::Ok:
        return MsgAnswer::Ok;
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    // A result that is none of the four buttons must not pass for consent, so it becomes the
    // refusing choice where the box has one.
    default:
        return safeAnswer(box.buttons);
    }
}

MsgAnswer TScriptedMessages::Show(const MessageBox& box, QWidget* /*parent*/) {
    // Recorded before onShow runs, so the callback already finds this box last in the list.
    shown.append(box);
    if (onShow)
        onShow(box);
    if (box.buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    // With only Yes queued, a notice answers Ok and leaves the queue alone, the first question
    // takes Yes, and a second Yes/No question answers No and raises the count to 1.
    if (answers_.isEmpty()) {
        ++unanswered;
        return safeAnswer(box.buttons);
    }
    // The queued answer is not matched against the box's buttons; the test must queue one that
    // fits.
    return answers_.takeFirst();
}

QStringList TScriptedMessages::Texts() const {
    QStringList texts;
    for (const MessageBox& box : shown)
        texts.append(DisplayText(box.text));
    return texts;
}

// onShow stays installed; only the record, the queue and the count are reset.
void TScriptedMessages::Clear() {
    shown.clear();
    answers_.clear();
    unanswered = 0;
}

TMessages& Messages() {
    TMessages* current = currentMessages();
    return current ? *current : boxMessages();
}

// The previous pointer is null when the default was in use, and passing that null back restores
// the default. Nested replacements must therefore be undone in reverse order.
TMessages* SetMessages(TMessages* messages) {
    TMessages* previous = currentMessages();
    currentMessages() = messages;
    return previous;
}

MsgAnswer ShowBox(const QString& caption, const QString& text, MsgIcon icon, MsgButtons buttons,
                  QWidget* parent) {
    return Messages().Show(MessageBox{caption, text, icon, buttons}, parent);
}

void ShowError(const QString& text, QWidget* parent) {
    ShowBox(ErrorCaption(), text, MsgIcon::Error, MsgButtons::Ok, parent);
}

void ShowErrorWarning(const QString& text, QWidget* parent) {
    ShowBox(ErrorCaption(), text, MsgIcon::Warning, MsgButtons::Ok, parent);
}

void ShowNotice(const QString& text, QWidget* parent) {
    ShowBox(ProgramCaption(), text, MsgIcon::Information, MsgButtons::Ok, parent);
}

bool AskYesNo(const QString& text, QWidget* parent, MsgIcon icon, bool noByDefault) {
    // Built here rather than through ShowBox, which has no parameter for noByDefault.
    MessageBox box{ProgramCaption(), text, icon, MsgButtons::YesNo};
    box.noByDefault = noByDefault;
    return Messages().Show(box, parent) == MsgAnswer::Yes;
}

bool AskAttention(const QString& text, QWidget* parent) {
    // Yes is the default button here, since ShowBox leaves noByDefault false.
    return ShowBox(AttentionCaption(), text, MsgIcon::Warning, MsgButtons::YesNo, parent) ==
           MsgAnswer::Yes;
}

MsgAnswer AskYesNoCancel(const QString& text, QWidget* parent) {
    return ShowBox(ProgramCaption(), text, MsgIcon::Question, MsgButtons::YesNoCancel, parent);
}

} // namespace ui
