#pragma once
// Help: one HTML topic per page, tab and dialog, in the folder "help" beside
// the program, shown in one non-modal viewer window. A topic is opened by
// its name ("start", "Manager") or through a control's help context number,
// which the context table maps to a topic and an anchor in it.
//
// A missing help folder or topic gives an error box, never a crash.
//
// Used on the UI thread only.

#include <QString>
#include <optional>
#include <span>

class QTextBrowser;
class QWidget;

namespace ui {

struct HelpTarget {
    QString topic;  // file name without ".html"
    QString anchor; // empty: the top of the topic
};

struct HelpContextEntry {
    int context;
    const char* topic;
    const char* anchor;
};

// Every context number of the program's controls, ascending.
std::span<const HelpContextEntry> HelpContextTable();
// The topic and anchor of a context number; nothing for an unknown one.
std::optional<HelpTarget> HelpTargetOf(int context);

// The host folder of the help topics: "help" in the program folder, unless
// a test set another. SetHelpFolder("") restores the default.
QString HelpFolder();
void SetHelpFolder(const QString& hostFolder);
// The host path of a topic's file.
QString HelpTopicFile(const QString& topic);

// Opens a topic (and scrolls to the anchor) in the viewer, showing and
// raising it. False, after an error box, when the topic's file is missing.
// `from`: the window (or a control of it) help was asked from. The viewer
// becomes a window of that window, so that a modal dialog does not block it,
// and is placed beside it on its screen, over it only where there is no room.
bool ShowHelpTopic(const QString& topic, const QString& anchor = QString(),
                   QWidget* from = nullptr);
// Opens the topic of a context number. False, after an error box, for an
// unknown number or a missing topic.
bool ShowHelpContext(int context, QWidget* from = nullptr);

// The viewer, created on first use; null before. For the frame (closing it
// with the program) and for tests.
QTextBrowser* HelpViewer();
// Closes and deletes the viewer.
void CloseHelpViewer();

// Help context numbers of controls: a control without its own number uses
// the nearest parent's. 0 is none.
void SetHelpContext(QWidget* widget, int context);
int HelpContextOf(const QWidget* widget);
// F1 in `window` opens the context of the focused control, else of the window.
void InstallHelpKey(QWidget* window);

} // namespace ui
