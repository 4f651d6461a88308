// Ends the desktop tests' application after the last test, while Qt's own
// statics still exist.

#include "tests/support/guiapplication.h"

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { testsupport::GuiApplicationHolder().reset(); }
};

[[maybe_unused]] const ::testing::Environment* const environment
    = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
