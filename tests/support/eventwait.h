#pragma once

// How long a test waits for what it waits on (a window that gets the
// keyboard, a folder read or a run that ends, a thread or a program at a
// point) before it gives up and fails: a backstop for a stuck program only,
// never a guess at how long the step takes. A working step comes long before
// it, even in the sanitizer build on a machine with ten times as many
// runnable processes as cores; ctest's limit for a test lies well above it,
// so that a test stuck in such a wait fails with its own message.

#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr int EventWaitMs = 5 * 60 * 1000;

//! Checks done() every intervalMs until it holds, for at most EventWaitMs;
//! whether it held. For what no event tells (a file that another process
//! makes, a state read from /proc).
template <class Done> bool PollUntil(Done done, int intervalMs = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EventWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    return true;
}

} // namespace testsupport
