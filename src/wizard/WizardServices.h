#pragma once
// What the wizard's window asks of the world around it: message boxes, help,
// the settings dialog, the About box and the start of a job. The program
// plugs in the real services; tests plug in scripted answers and record what
// was asked.

#include "settings/Settings.h"

#include <QString>
#include <functional>

class QWidget;
class TWizard;

struct TWizardServices {
    // An error box: caption "VDL: Error", error icon.
    std::function<void(QWidget* parent, const QString& text)> Error;
    // A question: caption "Vardel", Yes and No; true for Yes. The wizard asks
    // it before what cannot be undone (ending a running job, clearing a
    // folder), so No is its default button.
    std::function<bool(QWidget* parent, const QString& text)> Ask;
    // The help topic of a page, by its name.
    std::function<void(QWidget* parent, const QString& topic)> ShowHelp;
    // The help of a control, by its help context number.
    std::function<void(QWidget* parent, int context)> ShowHelpContext;
    // The settings dialog on one of its tabs ("General", "Archivers"), modal.
    std::function<void(QWidget* parent, const QString& tab)> OpenSettings;
    // "Attention. You restore a copy in other folder. Continue?" with its
    // "Don't ask this question again" box, whose check turns the settings'
    // QOtherFolder off; true for Yes.
    std::function<bool(QWidget* parent, TWizardSettings& settings)> AskOtherFolder;
    // The About box, modal.
    std::function<void(QWidget* parent)> ShowAbout;
    // Starts the job of "Start" for the action of the visible page; true
    // when a job runs. Without it "Start" stays disabled.
    std::function<bool(TWizard& wizard, TBaseAction action)> StartJob;
    // A desktop notification: the end of a job that ran while the window was
    // minimized, or that the command line started. None: nothing is shown.
    std::function<void(const QString& summary, const QString& body)> Notify;
};

// The services of the program: real message boxes and the About box.
TWizardServices ProgramServices();
