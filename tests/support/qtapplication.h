#pragma once

// The one QApplication of a GUI test program, made on first use and never
// destroyed: Qt's own globals (input devices) may be gone by the time static
// objects are destroyed at exit. Numbers are never read through the C
// locale, as in the program.

#include <QApplication>

#include <clocale>

namespace testsupport {

inline QApplication& Application()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    static int argc = 1;
    static char name[] = "tagsmith-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return *app;
}

} // namespace testsupport
