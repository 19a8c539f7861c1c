/*
 * Fills the wizard's table of callbacks with lambdas that forward to the program's real dialogs,
 * help and notifications. None of them captures anything: each gets its parent window or the
 * wizard as an argument, so the table may be copied and may outlive this call. StartJob hands the
 * action back to the wizard's own progress page.
 */
#include "wizard/WizardServices.h"

#include "dialogs/About.h"
#include "dialogs/Question.h"
#include "dialogs/Setup.h"
#include "platform/Notify.h"
#include "ui/Help.h"
#include "ui/Messages.h"
#include "wizard/ProgressPage.h"
#include "wizard/UWizard.h"

TWizardServices ProgramServices() {
    TWizardServices s;
    s.Error = [](QWidget* parent, const QString& text) { ui::ShowError(text, parent); };
    s.Ask = [](QWidget* parent, const QString& text) {
        return ui::AskYesNo(text, parent, ui::MsgIcon::Question, true);
    };
    s.ShowHelp = [](QWidget* parent, const QString& topic) {
        ui::ShowHelpTopic(topic, QString(), parent);
    };
    s.ShowHelpContext = [](QWidget* parent, int context) { ui::ShowHelpContext(context, parent); };
    s.AskOtherFolder = [](QWidget* parent, TWizardSettings& settings) {
        return AskOtherFolder(settings, parent) == ui::MsgAnswer::Yes;
    };
    s.OpenSettings = [](QWidget* parent, const QString& tab) {
        // The dialog edits the wizard's own settings and values, so the parent must be a TWizard;
        // with any other parent, or none, nothing opens.
        auto* wizard = qobject_cast<TWizard*>(parent);
        if (!wizard)
            return;
        TSetup setup(wizard->settings(), wizard->values(), wizard);
        setup.ShowSettings(tab);
    };
    s.ShowAbout = [](QWidget* parent) {
        TAbout about(parent);
        about.exec();
    };
    s.StartJob = [](TWizard& wizard, TBaseAction action) {
        return wizard.progressPage()->StartJob(action);
    };
    s.Notify = [](const QString& summary, const QString& body) { host::Notify(summary, body); };
    return s;
}
