#include "wizard/WizardServices.h"

#include "dialogs/About.h"
#include "dialogs/Question.h"
#include "ui/Help.h"
#include "ui/Messages.h"
#include "wizard/ProgressPage.h"
#include "wizard/UWizard.h"

TWizardServices ProgramServices() {
    TWizardServices s;
    s.Error = [](QWidget* parent, const QString& text) { ui::ShowError(text, parent); };
    s.Ask = [](QWidget* parent, const QString& text) { return ui::AskYesNo(text, parent); };
    s.ShowHelp = [](QWidget*, const QString& topic) { ui::ShowHelpTopic(topic); };
    s.ShowHelpContext = [](QWidget*, int context) { ui::ShowHelpContext(context); };
    s.AskOtherFolder = [](QWidget* parent, TWizardSettings& settings) {
        return AskOtherFolder(settings, parent) == ui::MsgAnswer::Yes;
    };
    s.ShowAbout = [](QWidget* parent) {
        TAbout about(parent);
        about.exec();
    };
    s.StartJob = [](TWizard& wizard, TBaseAction action) {
        return wizard.progressPage()->StartJob(action);
    };
    return s;
}
