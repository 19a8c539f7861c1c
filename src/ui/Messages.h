#pragma once
// Message boxes. Every box of the program goes through one service: errors
// carry the caption "VDL: Error", questions and notices "Vardel". The service
// is replaceable: tests install a scripted one that answers from a queue and
// records every box it was asked to show.
//
// In the program's texts the two characters line feed and carriage return
// ("\n\r") stand for one line break, and so do carriage return and line feed
// ("\r\n", the setup program's texts); the service shows each as one.
//
// Used on the UI thread only.

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace ui {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// One box as it is asked for.
struct MessageBox {
    QString caption;
    QString text; // as the program wrote it, "\n\r" not yet replaced
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    // A question about something that cannot be undone: No is the default
    // button, so that Enter does not say Yes to it.
    bool noByDefault = false;
};

// The captions of the program's boxes.
QString ErrorCaption();   // "VDL: Error"
QString ProgramCaption(); // "Vardel"

// The text as it is shown: every "\n\r" becomes one line feed.
QString DisplayText(const QString& text);

class TMessages {
public:
    virtual ~TMessages() = default;
    // Shows the box over `parent` (the active window when null) and answers
    // the button the user chose. A minimized parent window is shown again
    // first, so the box is never hidden behind it. Closing the box without a choice answers
    // Cancel where there is a Cancel button, else No, else Ok.
    virtual MsgAnswer Show(const MessageBox& box, QWidget* parent) = 0;
};

// The service that shows QMessageBox windows.
class TBoxMessages : public TMessages {
public:
    MsgAnswer Show(const MessageBox& box, QWidget* parent) override;
};

// For tests: answers questions from a queue and records every box. A box
// with the Ok button alone takes no answer from the queue. A question asked
// when the queue is empty answers its safe choice (Cancel, else No) and is
// counted in `unanswered`.
class TScriptedMessages : public TMessages {
public:
    MsgAnswer Show(const MessageBox& box, QWidget* parent) override;

    void Queue(MsgAnswer answer) { answers_.append(answer); }
    qsizetype PendingAnswers() const { return answers_.size(); }

    // Every box shown, in order.
    QList<MessageBox> shown;
    // Called with each box before it is answered, to look at the windows
    // at the moment the box would be shown.
    std::function<void(const MessageBox&)> onShow;
    int unanswered = 0;
    // Texts of the shown boxes as displayed, for short assertions.
    QStringList Texts() const;
    void Clear();

private:
    QList<MsgAnswer> answers_;
};

// The current service: the QMessageBox one unless a test set another.
TMessages& Messages();
// Installs `messages` (not owned; null restores the default). Answers the
// previous one.
TMessages* SetMessages(TMessages* messages);

// Installs a service for the lifetime of a scope and restores the previous.
class ScopedMessages {
public:
    explicit ScopedMessages(TMessages& messages) : previous_(SetMessages(&messages)) {}
    ~ScopedMessages() { SetMessages(previous_); }
    ScopedMessages(const ScopedMessages&) = delete;
    ScopedMessages& operator=(const ScopedMessages&) = delete;

private:
    TMessages* previous_;
};

// Any box through the current service.
MsgAnswer ShowBox(const QString& caption, const QString& text, MsgIcon icon, MsgButtons buttons,
                  QWidget* parent = nullptr);

// The program's boxes.
// "VDL: Error", error icon, OK.
void ShowError(const QString& text, QWidget* parent = nullptr);
// "VDL: Error", warning icon, OK (the failures of the About box's links).
void ShowErrorWarning(const QString& text, QWidget* parent = nullptr);
// "Vardel", information icon, OK.
void ShowNotice(const QString& text, QWidget* parent = nullptr);
// "Vardel", Yes and No, with the question icon unless another is given.
// True for Yes. `noByDefault`: No is the default button.
bool AskYesNo(const QString& text, QWidget* parent = nullptr, MsgIcon icon = MsgIcon::Question,
              bool noByDefault = false);
// "VDL: Attention", warning icon, Yes and No: a warning that asks. True for Yes.
bool AskAttention(const QString& text, QWidget* parent = nullptr);
// "Vardel", Yes, No and Cancel, question icon.
MsgAnswer AskYesNoCancel(const QString& text, QWidget* parent = nullptr);

} // namespace ui
