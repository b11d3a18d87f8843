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

// While one of these lives, allocations are neither counted nor tracked, so a timed loop pays for
// operator new what it pays without this library. Whatever is allocated inside must be freed inside.
class CountingPaused {
public:
    CountingPaused();
    ~CountingPaused();
    CountingPaused(const CountingPaused&) = delete;
    CountingPaused& operator=(const CountingPaused&) = delete;
};

// How many allocations `work` makes.
template <typename Work>
double allocationsOf(const Work& work)
{
    const std::int64_t before = allocationCount();
    work();
    return static_cast<double>(allocationCount() - before);
}

} // namespace pelorin::bench
