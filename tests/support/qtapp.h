#pragma once

// The one QApplication of a test program, made at first use (offscreen under
// ctest), with numbers kept out of the C library's locale.

#include <QApplication>

#include <clocale>

namespace testsupport {

inline QApplication& Application()
{
    static int argc = 1;
    static char name[] = "tagsmith-test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    static const bool localeSet = (std::setlocale(LC_NUMERIC, "C"), true);
    (void)localeSet;
    return app;
}

} // namespace testsupport
