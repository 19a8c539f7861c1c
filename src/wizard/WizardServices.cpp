#include "wizard/WizardServices.h"

#include "dialogs/About.h"
#include "ui/Help.h"
#include "ui/Messages.h"

#include <QCheckBox>
#include <QMessageBox>

namespace {

// The other-folder question with the box that turns it off. It gives way to
// the profile dialogs' question once those are in the program.
bool askOtherFolder(QWidget* parent, TWizardSettings& settings) {
    if (!settings.QOtherFolder)
        return true;
    QMessageBox box(QMessageBox::Question, ui::ProgramCaption(),
                    QStringLiteral("Attention. You restore a copy in other folder. Continue?"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    auto* dontAsk = new QCheckBox(QStringLiteral("Don't ask this question again"), &box);
    box.setCheckBox(dontAsk);
    const bool yes = box.exec() == QMessageBox::Yes;
    if (dontAsk->isChecked())
        settings.QOtherFolder = false;
    return yes;
}

} // namespace

TWizardServices ProgramServices() {
    TWizardServices s;
    s.Error = [](QWidget* parent, const QString& text) { ui::ShowError(text, parent); };
    s.Ask = [](QWidget* parent, const QString& text) { return ui::AskYesNo(text, parent); };
    s.ShowHelp = [](QWidget*, const QString& topic) { ui::ShowHelpTopic(topic); };
    s.ShowHelpContext = [](QWidget*, int context) { ui::ShowHelpContext(context); };
    s.AskOtherFolder = askOtherFolder;
    s.ShowAbout = [](QWidget* parent) {
        TAbout about(parent);
        about.exec();
    };
    return s;
}
