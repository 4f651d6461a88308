#include "desktop/keyhold.h"

#include "platform/display/imixserverclock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace ZAVEzi {

namespace {

//! The X server's time, under Qt's X platform: there a key event's time is
//! the server's time of the key. Other platforms' clocks cannot be asked.
std::optional<std::uint64_t> windowSystemTime()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    // Qt's X platform connects to DISPLAY's server, as this clock does.
    static CImiXServerClock server;
    return server.Now();
}

WindowSystemClock& replacedClock()
{
    static WindowSystemClock clock;
    return clock;
}

std::optional<std::uint64_t> timeNow()
{
    const WindowSystemClock& replaced = replacedClock();
    return replaced ? replaced() : windowSystemTime();
}

//! The key on the keyboard: by its scan code where the window system gives
//! one, which a change of Shift between press and release leaves as it is;
//! else by the key.
std::uint64_t keyOf(const QKeyEvent& event)
{
    if (const quint32 scanCode = event.nativeScanCode())
        return scanCode;
    return (std::uint64_t(1) << 32) | std::uint32_t(event.key());
}

//! Drops a key event. A shortcut override taken here keeps the key from
//! running a shortcut, as a control that takes the key itself does.
bool drop(QEvent& event)
{
    event.accept();
    return true;
}

} // namespace

WindowSystemClock ReplaceWindowSystemClock(WindowSystemClock clock)
{
    return std::exchange(replacedClock(), std::move(clock));
}

void CKeyHold::Begin(QWidget* window)
{
    Start(window);
    draining_ = true;
    watchAsNeeded();
    // The queued keys wait among the posted events, or in the window
    // system's input, which the event loop reads in a step of its own in
    // each turn. A marker posted now arrives after every event posted before
    // it; posted again from there, it waits for the loop's next turn (events
    // posted while posted events are delivered always do), so it arrives
    // after the input read in this one, and after the result's paint, which
    // waits among the posted events too. The drain by the order of events
    // ends then, and the window system's clock is read: a key event that the
    // window system made before that time was the run's, however late the
    // program reads it (a busy machine leaves keys on their way from the
    // window system for a while). Nothing is decided by a time of the
    // program's own, so a slow machine only makes the drain last longer.
    postMarker(++hold_, 2);
}

void CKeyHold::Start(QWidget* window)
{
    window_ = window;
    draining_ = false;
    resultTime_.reset();
    pressedSince_.clear();
    down_.clear();
    watchAsNeeded();
}

void CKeyHold::Closed()
{
    held_.insert(down_.begin(), down_.end());
    Start(nullptr);
}

bool CKeyHold::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto& keyEvent = *static_cast<const QKeyEvent*>(event);
    const KeyAt at { keyOf(keyEvent), keyEvent.timestamp() };
    const bool press = type != QEvent::KeyRelease;
    // X11's auto-repeat sends a release and a press at the same time for each
    // repeat. Qt marks both as repeats when it has read the press by the
    // time it handles the release, else neither: a press at the time of the
    // release of a held key goes on with that key's repeats.
    bool repeat = keyEvent.isAutoRepeat();
    if (press && !repeat && heldRelease_ == at) {
        repeat = true;
        held_.insert(at.key);
    }
    if ((draining_ || madeBeforeResult(at)) && goesToWindow(watched)) {
        if (press)
            held_.insert(at.key);
        else if (!repeat)
            releaseHeld(at);
        return drop(*event);
    }
    if (press && !repeat) {
        held_.erase(at.key);
        heldRelease_.reset();
        if (window_) {
            pressedSince_.insert(at.key);
            down_.insert(at.key);
        }
        watchAsNeeded();
        return false;
    }
    if (!press && !repeat)
        down_.erase(at.key);
    // A key that repeats or comes up with no press since the result was
    // shown was down before it.
    if (window_ && !pressedSince_.contains(at.key))
        held_.insert(at.key);
    if (!held_.contains(at.key))
        return false;
    if (!press && !repeat)
        releaseHeld(at);
    return drop(*event);
}

void CKeyHold::releaseHeld(const KeyAt& release)
{
    held_.erase(release.key);
    // A key event made in the program, not by the window system, has no time.
    if (release.time != 0)
        heldRelease_ = release;
    else
        heldRelease_.reset();
    watchAsNeeded();
}

bool CKeyHold::madeBeforeResult(const KeyAt& at) const
{
    // A key event made in the program, not by the window system, has no time.
    if (!resultTime_ || at.time == 0)
        return false;
    // The window system counts milliseconds in 32 bits (X's wrap after 49.7
    // days): the difference tells which came first. A key of the very
    // millisecond the result came up was no answer to it.
    return std::int32_t(std::uint32_t(at.time) - std::uint32_t(*resultTime_)) <= 0;
}

bool CKeyHold::goesToWindow(const QObject* receiver) const
{
    if (!window_)
        return false;
    // The window system hands a key to the window first, which passes it
    // on to its focus widget.
    if (receiver == window_->windowHandle())
        return true;
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    return widget && (widget == window_ || window_->isAncestorOf(widget));
}

void CKeyHold::postMarker(unsigned hold, int passes)
{
    QMetaObject::invokeMethod(
        this,
        [this, hold, passes] {
            // A marker of an earlier hold (one that Start ended, or that
            // another Begin replaced) changes nothing.
            if (!draining_ || hold != hold_)
                return;
            if (passes > 1) {
                postMarker(hold, passes - 1);
                return;
            }
            draining_ = false;
            resultTime_ = timeNow();
            watchAsNeeded();
        },
        Qt::QueuedConnection);
}

void CKeyHold::watchAsNeeded()
{
    // After a held key's release, the next press may still be its repeat.
    const bool needed = draining_ || window_ || !held_.empty() || heldRelease_;
    if (needed == watching_)
        return;
    watching_ = needed;
    if (needed)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

} // namespace ZAVEzi
