// The one application object of the wizard's test program, a QApplication
// made before the first test: the window tests need one, the job runner's
// tests any application.

#include "support/ApplicationEnvironment.h"

namespace {

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_wizard"));

} // namespace

// The font configuration library keeps its cache until the process ends; the
// leak checker is told so rather than failing every window test.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
