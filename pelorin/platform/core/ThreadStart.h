#pragma once

#include <thread>
#include <utility>

namespace pelorin {

// Every thread the program starts goes through startThread, so that what each thread needs before its
// body runs (the crash handler's alternate signal stack, without which an overflow of that thread's
// stack cannot be reported) is set up in one place for all of them.
using ThreadStartHook = void (*)();

// The hook run first on each thread started from now on; null for none. Set once at start-up.
void setThreadStartHook(ThreadStartHook hook);
void runThreadStartHook();

template <typename Body>
std::thread startThread(Body&& body)
{
    return std::thread([body = std::forward<Body>(body)]() mutable {
        runThreadStartHook();
        body();
    });
}

} // namespace pelorin
