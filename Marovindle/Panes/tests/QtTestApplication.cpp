// The widget tests run in one offscreen Qt application made before the first test.
#include "Marovindle/Panes/tests/QtTestEnvironment.h"

namespace {

const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new Application::test::CQtApplicationEnvironment("panes_tests"));

} // namespace
