/*
 * Replaces the global new and delete operators so that a test can measure how much the code under
 * test allocates. The new forms here go through one helper that adds to two process-wide atomics
 * and takes the memory from the C heap; the deletes hand it back with free and count nothing. The
 * totals therefore only grow, and a test compares a reading before the work with one after it.
 */
#include "testsupport/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> bytes{0};

void* allocate(std::size_t size, std::size_t alignment)
{
    // Counted before the memory is taken, so a request that fails counts too. Relaxed order is
    // enough because no other data is published through the counters.
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhaustion below and throw.
    if (size == 0)
        size = 1;
    // The plain forms pass 0 and so take malloc. aligned_alloc gets a multiple of the alignment:
    // 100 bytes at 64 become 128, while the byte counter has grown by 100.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

std::size_t lirvo::testing::allocationCount()
{
    return allocations.load();
}

std::size_t lirvo::testing::allocatedBytes()
{
    return bytes.load();
}

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
// The standard library's temporary buffers (stable_sort) take memory through the nothrow forms: they
// must come from the same heap as the deletes above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
