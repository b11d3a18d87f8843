#include "tambrel/Simd.h"

#include <atomic>

namespace tambrel::simd {

namespace {

bool detectWide()
{
    // Called during static initialisation, which may come before libgcc's own CPU detection.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Settled at start-up, so that the audio thread's first block neither detects nor waits on a guard.
const bool supported = detectWide();
std::atomic<bool> allowed{true};

} // namespace

bool wideAllowed()
{
    return supported && allowed.load(std::memory_order_relaxed);
}

void allowWide(bool allow)
{
    allowed.store(allow, std::memory_order_relaxed);
}

} // namespace tambrel::simd
