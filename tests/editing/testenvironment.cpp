// Ends the editing tests' application after the last test, while Qt's own
// statics still exist.

#include "editingtestsupport.h"

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { ZAVEzi::editingtests::ApplicationHolder().reset(); }
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
