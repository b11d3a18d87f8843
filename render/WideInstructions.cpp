/*
 * Joins a once-asked processor check to process-wide switches; the AVX-512 choice also needs the
 * AVX2 one, so disallowing the wider path turns both off.
 */
#include "render/WideInstructions.h"

#include <atomic>

namespace lirvo {
namespace {

std::atomic<bool> wideAllowed{true};
std::atomic<bool> avx512Allowed{true};

} // namespace

void allowWideEffectInstructions(bool allowed) { wideAllowed.store(allowed); }

bool useWideEffectInstructions()
{
    // The static keeps the processor's answer, while the switch is read afresh on each call.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && wideAllowed.load(std::memory_order_relaxed);
}

void allowAvx512EffectInstructions(bool allowed) { avx512Allowed.store(allowed); }

bool useAvx512EffectInstructions()
{
    static const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                                  && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi");
    return hasAvx512 && avx512Allowed.load(std::memory_order_relaxed) && useWideEffectInstructions();
}

} // namespace lirvo
