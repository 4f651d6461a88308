#pragma once

// The keys that a task's window and its result must not take: the one still
// held down from starting the task, those the user typed while a busy event
// loop kept them waiting, and those still held down when the result is
// shown, whose auto-repeat goes on after it.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

class QEvent;
class QWidget;

namespace ZAVEzi {

//! The window system's clock, the one by which it stamps the input events it
//! sends (QInputEvent::timestamp): its time now, in milliseconds; none where
//! it cannot be asked.
using WindowSystemClock = std::function<std::optional<std::uint64_t>()>;

//! Puts clock in place of the one the key holds read (the window system's:
//! the X server's under Qt's X platform, none on others), or puts that one
//! back when clock is empty. Tests give the clock of the key events they
//! make. Returns the clock replaced (empty for the window system's).
WindowSystemClock ReplaceWindowSystemClock(WindowSystemClock clock);

//! Holds back the keys pressed before a result was shown. From Begin on, the
//! keys still queued for the result's window are dropped on their way to it,
//! however long the queue takes to drain, and so is every key event that the
//! window system made before the result was shown, whenever the program gets
//! to read it: the window system's time of the event against its time once
//! the result is up decides. A key that was down when the result was shown
//! (pressed among those keys, or repeating or coming up with no press of its
//! own since) does nothing anywhere in the program, the window behind the
//! result included, until it is released: its repeats and its release are
//! dropped. A key pressed afresh works at once.
class CKeyHold : public QObject {
public:
    //! window shows a result from now on, in place of any shown before.
    void Begin(QWidget* window);
    //! A task begins in window: the keys pressed from now on are the user's
    //! answer to it. A key down already (the one whose press started the
    //! task, or one held from before an earlier result) does nothing until
    //! it is released and pressed again.
    void Start(QWidget* window);
    //! The result's window has closed. A key down now (the one whose press
    //! closed it, say) does nothing in the window behind either, until it
    //! is released and pressed again.
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Key = std::uint64_t;

    //! A key and the time of an event of it.
    struct KeyAt {
        Key key;
        std::uint64_t time;
        bool operator==(const KeyAt&) const = default;
    };

    bool goesToWindow(const QObject* receiver) const;
    //! The window system made the key's event before the result was up.
    bool madeBeforeResult(const KeyAt& at) const;
    //! A held key has come up, unless a press at the same time follows.
    void releaseHeld(const KeyAt& release);
    //! Posts the marker of the hold numbered hold; the queued keys have
    //! drained when it has arrived passes times.
    void postMarker(unsigned hold, int passes);
    //! Watches the program's keys while anything is held, and only then.
    void watchAsNeeded();

    QPointer<QWidget> window_; //!< the result's; null when none is shown
    bool draining_ = false; //!< the keys queued at Begin are still on their way
    //! The window system's time once the result was up; none before, or
    //! where the window system's clock cannot be read.
    std::optional<std::uint64_t> resultTime_;
    unsigned hold_ = 0; //!< the number of the latest Begin
    std::set<Key> held_; //!< down since before the result, until released
    std::optional<KeyAt> heldRelease_; //!< the last release of a held key, until the next press
    std::set<Key> pressedSince_; //!< pressed afresh while the result is shown
    std::set<Key> down_; //!< of those, the keys not released yet
    bool watching_ = false;
};

} // namespace ZAVEzi
