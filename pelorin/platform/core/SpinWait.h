#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace pelorin::platform {

// One step of a spin-wait: a short pause, then the core is offered to any other thread ready on it (the
// one being waited for, perhaps, which would otherwise wait out this thread's time slice); with none
// ready the yield returns at once.
inline void spinStep()
{
    for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    std::this_thread::yield();
}

// Spins while `waiting()` holds, for at most `limit`.
template <typename Waiting>
void spinWhile(Waiting&& waiting, std::chrono::nanoseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (waiting() && std::chrono::steady_clock::now() < until)
        spinStep();
}

// A place among at most `limit` threads spinning at once, counted in `spinning`: spinning pays only
// while it leaves cores for the threads doing the work.
class SpinSlot {
public:
    SpinSlot(std::atomic<int>& spinning, int limit)
        : spinning_(spinning), taken_(spinning.fetch_add(1, std::memory_order_relaxed) < limit)
    {
        if (!taken_)
            spinning_.fetch_sub(1, std::memory_order_relaxed);
    }
    ~SpinSlot()
    {
        if (taken_)
            spinning_.fetch_sub(1, std::memory_order_relaxed);
    }
    SpinSlot(const SpinSlot&) = delete;
    SpinSlot& operator=(const SpinSlot&) = delete;

    explicit operator bool() const { return taken_; }

private:
    std::atomic<int>& spinning_;
    const bool taken_;
};

} // namespace pelorin::platform
