/*
 * Replaces the global allocation functions and pthread_mutex_lock so that a test can count the
 * calls a thread makes. A call adds to a counter if its thread is being watched, then goes on to
 * the real allocator or lock. The test starts watching, runs the code in question, stops, and
 * reads the counts.
 */
#include "ThreadWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Per thread, while the counters are shared by the process: two threads watched at once would add
// to the same totals.
thread_local bool watched = false;
std::atomic<int> allocations {0};
std::atomic<int> locks {0};

void* allocate(std::size_t size, std::size_t alignment = 0)
{
    if (watched)
        allocations.fetch_add(1);
    // malloc(0) may return null, which would be thrown as bad_alloc below.
    if (size == 0)
        size = 1;
    // aligned_alloc wants a multiple of the alignment: 20 bytes at 16 become 32.
    void* p = alignment == 0 ? std::malloc(size) : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if !defined(__SANITIZE_THREAD__)
namespace {
using LockFunction = int (*)(pthread_mutex_t*);
// RTLD_NEXT looks past the definition below, which would otherwise call itself.
const LockFunction realLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (watched)
        locks.fetch_add(1);
    return realLock(mutex);
}
#endif

namespace lirvo::testing {

void startWatchingThisThread()
{
    allocations.store(0);
    locks.store(0);
    watched = true;
}

void stopWatchingThisThread()
{
    // The counts stay readable until the next start clears them.
    watched = false;
}

int watchedAllocations()
{
    return allocations.load();
}

int watchedLocks()
{
    return locks.load();
}

bool countsLocks()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

} // namespace lirvo::testing
