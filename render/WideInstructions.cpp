#include "render/WideInstructions.h"

#include <atomic>

namespace lirvo {
namespace {

std::atomic<bool> wideAllowed{true};

} // namespace

void allowWideEffectInstructions(bool allowed) { wideAllowed.store(allowed); }

bool useWideEffectInstructions()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && wideAllowed.load(std::memory_order_relaxed);
}

} // namespace lirvo
