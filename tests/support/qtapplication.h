#pragma once

// The one QApplication of a GUI test program, made on first use and deleted
// when the last test has run: not later, in the static destructors at exit,
// where Qt's own globals (input devices) may be gone already. Numbers are
// never read through the C locale, as in the program. A modal dialog left
// open fails its test within seconds (modalwatchdog.h).

#include "modalwatchdog.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>

namespace testsupport {

namespace detail {

class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(QApplication* app) : app_(app) {}
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_;
};

} // namespace detail

inline QApplication& Application()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        WatchModalDialogs(*existing);
        return *existing;
    }
    static int argc = 1;
    static char name[] = "tagsmith-test";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new detail::ApplicationEnvironment(app));
    std::setlocale(LC_NUMERIC, "C");
    WatchModalDialogs(*app);
    return *app;
}

} // namespace testsupport
