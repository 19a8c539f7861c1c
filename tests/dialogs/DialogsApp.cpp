// The QApplication of the dialog tests, created before the first test.

#include "support/ApplicationEnvironment.h"

namespace {

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_dialogs"));

} // namespace
