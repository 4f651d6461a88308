#pragma once

// The one application object of a GUI test program, made on first use (the
// tests run offscreen: ctest sets QT_QPA_PLATFORM). A test environment of the
// program destroys it after the last test (GuiApplicationHolder().reset()):
// left to the static destructors its post routines would run after Qt's own
// statics have gone; never destroyed, the leak check reports what it holds.

#include <QApplication>

#include <clocale>
#include <memory>

namespace testsupport {

inline std::unique_ptr<QApplication>& GuiApplicationHolder()
{
    static std::unique_ptr<QApplication> application;
    return application;
}

inline QApplication& GuiApplication()
{
    static int argc = 1;
    static char name[] = "tagsmith-tests";
    static char* argv[] = { name, nullptr };
    std::unique_ptr<QApplication>& application = GuiApplicationHolder();
    if (!application) {
        application = std::make_unique<QApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
    }
    return *application;
}

} // namespace testsupport
