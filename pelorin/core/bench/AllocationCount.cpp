#include "pelorin/core/bench/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

// GCC flags the replaced pair as mismatched once it inlines one side; they match (malloc and free).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::int64_t> allocations {0};
std::atomic<std::int64_t> requested {0};
std::atomic<std::int64_t> live {0};
// While paused, allocation costs what the standard operator new costs: a reference that allocates
// through malloc directly is then timed on equal terms.
std::atomic<int> paused {0};

void release(void* p) noexcept
{
    if (!p)
        return;
    if (paused.load(std::memory_order_relaxed) != 0) {
        std::free(p);
        return;
    }
    live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    if (paused.load(std::memory_order_relaxed) != 0) {
        if (void* p = std::malloc(size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
    allocations.fetch_add(1, std::memory_order_relaxed);
    requested.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace pelorin::bench {

std::int64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }
std::int64_t allocatedBytes() { return requested.load(std::memory_order_relaxed); }
std::int64_t liveBytes() { return live.load(std::memory_order_relaxed); }

CountingPaused::CountingPaused() { paused.fetch_add(1, std::memory_order_relaxed); }
CountingPaused::~CountingPaused() { paused.fetch_sub(1, std::memory_order_relaxed); }

} // namespace pelorin::bench
