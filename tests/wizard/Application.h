#pragma once
// The one application object of the wizard's test program: a QApplication,
// which the window tests need and the job tests take as their
// QCoreApplication. Created at the first use, offscreen.

#include <QApplication>

inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_wizard";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}
