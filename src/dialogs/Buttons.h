#pragma once
// The push buttons of the dialogs: named for the tests and a screen reader,
// never pressed by Enter unless they are the dialog's default, and with the
// help context that F1 opens.

#include <QString>

class QPushButton;
class QWidget;

// A button with its object name, its caption (without the "&" of its
// shortcut) as accessible name, and its help context.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int helpContext);
