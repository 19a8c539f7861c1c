#include "ui/Identity.h"

#include <QApplication>
#include <QIcon>

namespace ui {

QString DesktopFileName() {
    return QStringLiteral("org.example.vardel");
}

void ApplyProgramIdentity() {
    QGuiApplication::setDesktopFileName(DesktopFileName());
    // The icon is built into the program: it shows whether or not the
    // program was installed with its icon files.
    QIcon icon;
    icon.addFile(QStringLiteral(":/vardel/vardel-48.png"), QSize(48, 48));
    icon.addFile(QStringLiteral(":/vardel/vardel.svg"));
    QApplication::setWindowIcon(icon);
}

} // namespace ui
