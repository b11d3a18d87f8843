#pragma once

#include <cstdint>

namespace pelorin::bench {

// Linking pelorin_allocation_count replaces the global operator new with one that counts: this is the
// number of allocations the process has made so far.
std::int64_t allocationCount();
// The bytes those allocations asked for, in all.
std::int64_t allocatedBytes();
// The bytes allocated and not yet freed (as the allocator rounds them).
std::int64_t liveBytes();

// How many allocations `work` makes.
template <typename Work>
double allocationsOf(const Work& work)
{
    const std::int64_t before = allocationCount();
    work();
    return static_cast<double>(allocationCount() - before);
}

} // namespace pelorin::bench
