#pragma once

#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/NativeLoop.h"

#include <chrono>
#include <thread>

// Waiting in a test for work that ends on another thread or on the message loop.
namespace lirvo::testing {

// One turn of a wait: runs what the message loop has queued, and naps only when there was nothing, so
// that a chain of callbacks runs at full speed and an idle wait does not spin.
inline void drainOrNap()
{
    if (pelorin::MessageLoop::instance().drain() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// One turn for work that needs nothing of this thread: a nap only (the callbacks stay queued until the
// test runs them).
inline void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// One turn for a test with a real window: the native loop's events and the queued callbacks, for a few
// milliseconds.
inline void runNativeLoop() { pelorin::MessageLoop::instance().getNativeLoop().runFor(5); }

// Looks at `done` until it holds or `timeout` has passed, with `turn` between two looks; whether `done`
// held at the last look.
template <typename Done, typename Turn>
bool pollUntil(Done&& done, std::chrono::milliseconds timeout, Turn&& turn)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        turn();
    }
}

template <typename Done>
bool pollUntil(Done&& done, std::chrono::milliseconds timeout)
{
    return pollUntil(done, timeout, drainOrNap);
}

} // namespace lirvo::testing
