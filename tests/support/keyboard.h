#pragma once

// A user's keyboard in GUI tests: keys go to the window, which hands them to
// whatever has the focus, as a real keyboard's do (QTest on a widget would
// deliver them to that widget, wherever the focus is).

#include "support/eventwait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSpontaneKeyEvent>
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

//! Gives the keyboard to a shown window, as a window manager does when the
//! window above it closes; false when it never got it.
inline bool GiveKeyboard(QWidget& window)
{
    window.activateWindow();
    return QTest::qWaitFor([&window] { return QGuiApplication::focusWindow() == window.windowHandle(); }, EventWaitMs);
}

//! One key pressed and released on the window.
inline void PressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

//! Returns once the event loop has gone once through all it had to do, the
//! keys the window system held meanwhile included: an event posted now is
//! posted again when it arrives, and the second one arrives after
//! everything the first found waiting.
inline void GoRound()
{
    bool round = false;
    QMetaObject::invokeMethod(
        qApp,
        [&round] { QMetaObject::invokeMethod(qApp, [&round] { round = true; }, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&round] { return round; }, EventWaitMs));
}

namespace detail {

//! The time of the keyboard's events, in milliseconds: one for each press
//! and release, and for both halves of a repeat.
inline ulong NextKeyTime()
{
    static ulong time = 0;
    return time += 10;
}

//! A key event as the window system hands it to the window that has the
//! keyboard: the program's shortcuts may take a press first.
inline void SendKey(QEvent::Type type, Qt::Key key, bool autoRepeat, ulong time)
{
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        return;
    const char ascii = QTest::keyToAscii(key);
    const QString text = ascii ? QString(QChar::fromLatin1(ascii)) : QString();
    if (type == QEvent::KeyPress
        && qt_sendShortcutOverrideEvent(window, time, key, Qt::NoModifier, text, autoRepeat))
        return;
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    event.setTimestamp(time);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace detail

//! A key held down, as the window system reports it to whichever window has
//! the keyboard at the time (QTest's keys have no auto-repeat): pressed,
//! repeating and released, each delivered before the call returns. Under
//! X11 each repeat is a release and a press at the same time, both marked
//! as repeats; or neither, when Qt handles the release before it has read
//! the press (KeyRepeatUnmarked).
inline void KeyDown(Qt::Key key)
{
    detail::SendKey(QEvent::KeyPress, key, false, detail::NextKeyTime());
}
inline void KeyRepeat(Qt::Key key)
{
    const ulong time = detail::NextKeyTime();
    detail::SendKey(QEvent::KeyRelease, key, true, time);
    detail::SendKey(QEvent::KeyPress, key, true, time);
}
inline void KeyRepeatUnmarked(Qt::Key key)
{
    const ulong time = detail::NextKeyTime();
    detail::SendKey(QEvent::KeyRelease, key, false, time);
    detail::SendKey(QEvent::KeyPress, key, false, time);
}
inline void KeyUp(Qt::Key key)
{
    detail::SendKey(QEvent::KeyRelease, key, false, detail::NextKeyTime());
}

//! The keyboard's clock now: later than the time of every key event above
//! made so far, earlier than that of every one made afterwards.
inline ulong KeyboardTime()
{
    return detail::NextKeyTime();
}

//! A key pressed or released at an earlier time of the keyboard's clock: an
//! event that the window system made then and the program reads only now.
inline void KeyDownAt(Qt::Key key, ulong time)
{
    detail::SendKey(QEvent::KeyPress, key, false, time);
}
inline void KeyUpAt(Qt::Key key, ulong time)
{
    detail::SendKey(QEvent::KeyRelease, key, false, time);
}

//! Types plain ASCII text on the window, key by key.
inline void TypeText(QWidget& window, std::string_view text)
{
    for (char c : text)
        QTest::keyClick(window.windowHandle(), c);
}

} // namespace testsupport
