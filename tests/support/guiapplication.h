#pragma once

// The one application object of a GUI test program, made on first use (the
// tests run offscreen: ctest sets QT_QPA_PLATFORM).

#include <QApplication>

#include <clocale>

namespace testsupport {

inline QApplication& GuiApplication()
{
    static int argc = 1;
    static char name[] = "tagsmith-tests";
    static char* argv[] = { name, nullptr };
    // Never destroyed: at exit Qt's own globals may be gone before it.
    static QApplication* application = new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return *application;
}

} // namespace testsupport
