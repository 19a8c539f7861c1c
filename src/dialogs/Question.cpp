/*
 * Runs modal dialogs through one replaceable function and puts yes-or-no questions on top of it.
 * RunDialog calls exec() unless a TScriptedDialogs object exists; that object then shows the
 * dialog, lets a queued script act on it and answers the result. AskQuestion runs a TQuestion this
 * way and writes its check box back into the caller's flag.
 */
#include "dialogs/Question.h"

#include "settings/Settings.h"
#include "ui/Mnemonics.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The newest TScriptedDialogs object, or null when there is none. Each one remembers its
// predecessor and puts it back when destroyed, so nested objects must go in the reverse order of
// their creation.
TScriptedDialogs* scripted = nullptr;

} // namespace

int RunDialog(QDialog& dialog) {
    if (scripted)
        return scripted->Run(dialog);
    return dialog.exec();
}

TScriptedDialogs::TScriptedDialogs() : previous_(scripted) {
    scripted = this;
}

TScriptedDialogs::~TScriptedDialogs() {
    scripted = previous_;
}

int TScriptedDialogs::Run(QDialog& dialog) {
    shown << dialog.objectName();
    // exec() resets the result itself but show() does not, so a dialog run a second time would
    // still hold its earlier answer.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    if (scripts_.isEmpty()) {
        ++unanswered;
    } else {
        // Taken off the queue before it runs, so a dialog opened by this script gets the next one.
        const Script script = scripts_.takeFirst();
        script(dialog);
    }
    if (dialog.isVisible())
        dialog.reject();
    return dialog.result();
}

TQuestion::TQuestion(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TQuestion"));
    setWindowTitle(tr("Confirmation"));
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("IQuestion"));
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(side, side));
    picture->setAccessibleName(tr("Question"));

    LQuestion = new QLabel(this);
    LQuestion->setObjectName(QStringLiteral("LQuestion"));
    LQuestion->setWordWrap(true);
    LQuestion->setMinimumWidth(280);

    BYes = new QPushButton(tr("&Yes"), this);
    BYes->setObjectName(QStringLiteral("BYes"));
    BYes->setAccessibleName(tr("Yes"));
    BYes->setDefault(true);
    // One is added because Esc ends with QDialog::Rejected, which is 0: an answer numbered 0 could
    // not be told from it. AskQuestion compares with the same sum.
    connect(BYes, &QPushButton::clicked, this, [this] { done(int(ui::MsgAnswer::Yes) + 1); });

    BNo = new QPushButton(tr("&No"), this);
    BNo->setObjectName(QStringLiteral("BNo"));
    BNo->setAccessibleName(tr("No"));
    connect(BNo, &QPushButton::clicked, this, [this] { done(int(ui::MsgAnswer::No) + 1); });

    CBNoQestion = new QCheckBox(tr("&Don't ask this question again"), this);
    CBNoQestion->setObjectName(QStringLiteral("CBNoQestion"));
    CBNoQestion->setAccessibleName(ui::WithoutMnemonic(CBNoQestion->text()));

    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(LQuestion, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CBNoQestion);
    bottom->addStretch(1);
    bottom->addWidget(BYes);
    bottom->addWidget(BNo);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addSpacing(6);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(BYes, BNo);
    setTabOrder(BNo, CBNoQestion);
}

void TQuestion::SetQuestion(const QString& text) {
    LQuestion->setText(ui::DisplayText(text));
    LQuestion->setAccessibleName(ui::DisplayText(text));
    // The focus goes to "Yes", so the question is also given as the window's description for a
    // screen reader.
    setAccessibleDescription(ui::DisplayText(text));
    CBNoQestion->setChecked(false);
    BYes->setFocus();
}

bool TQuestion::NoQuestion() const {
    return CBNoQestion->isChecked();
}

ui::MsgAnswer AskQuestion(const QString& text, bool& ask, QWidget* parent) {
    if (!ask)
        return ui::MsgAnswer::Yes;
    TQuestion question(parent ? parent : QApplication::activeWindow());
    question.SetQuestion(text);
    const int result = RunDialog(question);
    ask = !question.NoQuestion();
    // Esc and the title bar's close answer No: only "Yes" means yes.
    return result == int(ui::MsgAnswer::Yes) + 1 ? ui::MsgAnswer::Yes : ui::MsgAnswer::No;
}

ui::MsgAnswer AskDeleteProfile(TWizardSettings& settings, QWidget* parent) {
    return AskQuestion(QStringLiteral("Delete the profile?"), settings.QDelProfile, parent);
}

ui::MsgAnswer AskOtherFolder(TWizardSettings& settings, QWidget* parent) {
    return AskQuestion(QStringLiteral("Attention. You restore a copy in other folder. Continue?"),
                       settings.QOtherFolder, parent);
}
