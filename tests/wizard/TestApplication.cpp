#include "TestApplication.h"

#include <QApplication>

void EnsureApplication() {
    if (QCoreApplication::instance())
        return;
    // Without a display (the race checker's runs) the windows draw offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_wizard";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The font configuration library keeps its cache until the process ends; the
// leak checker is told so rather than failing every window test.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
