#pragma once

// The one QApplication of a test program, made at first use (offscreen under
// ctest), with numbers kept out of the C library's locale. It ends after the
// last test, while Qt's own statics still exist.

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace testsupport {

inline std::unique_ptr<QApplication>& ApplicationHolder()
{
    static std::unique_ptr<QApplication> app;
    return app;
}

inline QApplication& Application()
{
    static int argc = 1;
    static char name[] = "tagsmith-test";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication>& app = ApplicationHolder();
    if (!app) {
        app = std::make_unique<QApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
    }
    return *app;
}

class ApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { ApplicationHolder().reset(); }
};

inline const ::testing::Environment* const applicationEnvironment
    = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace testsupport
