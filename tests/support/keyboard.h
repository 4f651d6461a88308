#pragma once

// A user's keyboard in GUI tests: keys go to the window, which hands them to
// whatever has the focus, as a real keyboard's do (QTest on a widget would
// deliver them to that widget, wherever the focus is).

#include "support/eventwait.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string_view>

namespace testsupport {

//! Shows the window active, as it opens for a user; false when it never got
//! the keyboard.
inline bool ShowActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window, EventWaitMs);
}

//! Waits until a window that opened by itself (a modal dialog) has the
//! keyboard; when it never gets it, the test fails and the window is closed,
//! so that its event loop ends.
inline bool AwaitKeyboard(QWidget& window)
{
    // A dialog's window reads as active while its owner still has the
    // keyboard: wait until the keys go to the dialog itself (or it closed).
    const QPointer<QWidget> shown(&window);
    const auto hasKeyboard = [&shown] { return shown && QApplication::activeWindow() == shown; };
    if (QTest::qWaitFor([&] { return hasKeyboard() || !shown || !shown->isVisible(); }, EventWaitMs)
        && hasKeyboard())
        return true;
    ADD_FAILURE() << "the window never got the keyboard";
    if (shown)
        shown->close();
    return false;
}

//! One key pressed and released on the window.
inline void PressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

//! Types plain ASCII text on the window, key by key.
inline void TypeText(QWidget& window, std::string_view text)
{
    for (char c : text)
        QTest::keyClick(window.windowHandle(), c);
}

} // namespace testsupport
