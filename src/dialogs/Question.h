#pragma once
// The confirmation box with "Don't ask this question again" (TQuestion), the
// two questions that use it, and the one way this layer runs a modal dialog,
// which tests replace to answer dialogs as a user would.
//
// Used on the UI thread only.

#include "ui/Messages.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
struct TWizardSettings;

// Runs a dialog modally and answers its result (QDialog::Accepted, Rejected
// or the value given to done()). Unless a test installed scripted dialogs,
// this is exec().
int RunDialog(QDialog& dialog);

// For tests: each dialog that RunDialog runs is shown (not modally) and
// handed to the next queued script, which acts on its controls (clicks,
// typing) as the user would; the dialog's result is answered when the script
// returns. A script that leaves the dialog open closes it as Esc does. A
// dialog with no script left is closed that way too and counted in
// `unanswered`.
class TScriptedDialogs {
public:
    using Script = std::function<void(QDialog&)>;

    TScriptedDialogs();
    ~TScriptedDialogs();
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

    void Queue(Script script) { scripts_.append(std::move(script)); }
    qsizetype Pending() const { return scripts_.size(); }

    // The object names of the dialogs run, in order.
    QStringList shown;
    int unanswered = 0;

    int Run(QDialog& dialog);

private:
    QList<Script> scripts_;
    TScriptedDialogs* previous_;
};

// TQuestion: caption "Confirmation", the question, a question picture, "Yes"
// (default) and "No", and the check box "Don't ask this question again".
class TQuestion : public QDialog {
    Q_OBJECT
public:
    explicit TQuestion(QWidget* parent = nullptr);

    // Sets the question and clears the check box.
    void SetQuestion(const QString& text);
    bool NoQuestion() const;

    QLabel* LQuestion;
    QPushButton* BYes;
    QPushButton* BNo;
    QCheckBox* CBNoQestion;
};

// Asks `text` in a TQuestion while `ask` is true; a checked "Don't ask this
// question again" turns `ask` off, whatever the answer. While `ask` is false
// the answer is Yes without a window. Only Yes means yes; Esc answers No.
ui::MsgAnswer AskQuestion(const QString& text, bool& ask, QWidget* parent = nullptr);

// "Delete the profile?", asked while QDelProfile is true.
ui::MsgAnswer AskDeleteProfile(TWizardSettings& settings, QWidget* parent = nullptr);

// "Attention. You restore a copy in other folder. Continue?", asked while
// QOtherFolder is true (the restore page, when a target folder is not the
// one the copy was made from).
ui::MsgAnswer AskOtherFolder(TWizardSettings& settings, QWidget* parent = nullptr);
