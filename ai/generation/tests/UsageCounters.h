#pragma once

// The run's usage counters, read and set under their mutex as the generators use them.

#include "ai/generation/GenerationSettings.h"

#include <mutex>

namespace lirvo::test {

inline void setUsage(std::int32_t& counter, std::int32_t value)
{
    std::lock_guard lock(gen::SessionUsage::mutex);
    counter = value;
}

inline std::int32_t usage(const std::int32_t& counter)
{
    std::lock_guard lock(gen::SessionUsage::mutex);
    return counter;
}

} // namespace lirvo::test
