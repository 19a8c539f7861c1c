/*
 * Makes a dialog button with its names, Enter behaviour and help context set in one place.
 */
#include "dialogs/Buttons.h"

#include "ui/Help.h"

#include <QPushButton>

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        int helpContext) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(QString(caption).remove(u'&'));
    // Buttons inside a QDialog are auto-default from the start, so this must be turned off.
    b->setAutoDefault(false);
    ui::SetHelpContext(b, helpContext);
    return b;
}
