#include "wizard/WizardServices.h"

#include "dialogs/About.h"

#include <QMessageBox>

namespace {

// "\n\r" in a message is one line break.
QString boxText(QString text) {
    return text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
}

} // namespace

TWizardServices ProgramServices() {
    TWizardServices s;
    s.Error = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("VDL: Error"), boxText(text),
                        QMessageBox::Ok, parent);
        box.exec();
    };
    s.Ask = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Vardel"), boxText(text),
                        QMessageBox::Yes | QMessageBox::No, parent);
        return box.exec() == QMessageBox::Yes;
    };
    s.ShowAbout = [](QWidget* parent) {
        TAbout about(DesktopLinks(), parent);
        about.exec();
    };
    return s;
}
