#include "pelorin/core/bench/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

// GCC flags the replaced pair as mismatched once it inlines one side; they match (malloc and free).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::int64_t> allocations {0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pelorin::bench {

std::int64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }

} // namespace pelorin::bench
