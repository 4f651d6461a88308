#pragma once

// The window system's clock in the GUI tests: while a KeyboardClock lives,
// the program reads the time of the test keyboard's own events
// (support/keyboard.h) where it would ask the window system for its time.

#include "desktop/keyhold.h"
#include "support/keyboard.h"

#include <cstdint>
#include <optional>
#include <utility>

class KeyboardClock {
public:
    KeyboardClock()
        : replaced_(ZAVEzi::ReplaceWindowSystemClock(
              [] { return std::optional<std::uint64_t>(testsupport::KeyboardTime()); }))
    {
    }
    ~KeyboardClock() { ZAVEzi::ReplaceWindowSystemClock(std::move(replaced_)); }
    KeyboardClock(const KeyboardClock&) = delete;
    KeyboardClock& operator=(const KeyboardClock&) = delete;

private:
    ZAVEzi::WindowSystemClock replaced_;
};
