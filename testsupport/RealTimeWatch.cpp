/*
 * Counts allocations and mutex locks in thread-local totals that grow only while the calling
 * thread's flag is set. A watch never clears the totals: it notes them at its start and reports
 * the difference, so watches can nest. The flag goes back to its earlier value at the end, so
 * nested watches must end in reverse order, on the thread that made them.
 */
#include "testsupport/RealTimeWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define LIRVO_COUNT_LOCKS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LIRVO_COUNT_LOCKS 0
#endif
#endif
#ifndef LIRVO_COUNT_LOCKS
#define LIRVO_COUNT_LOCKS 1
#endif

namespace {

// Initial-exec thread locals need no allocation or lock of their own on first use.
thread_local bool watching = false;
thread_local std::size_t allocationsSeen = 0;
thread_local std::size_t locksSeen = 0;

void* allocate(std::size_t size, std::size_t alignment)
{
    if (watching)
        ++allocationsSeen;
    // malloc(0) may return null, which the check below would take for a failure, while operator
    // new must return a non-null pointer.
    if (size == 0)
        size = 1;
    // The plain operators pass alignment 0 and so land in malloc. aligned_alloc gets a size
    // rounded up to a multiple of the alignment: 100 bytes at 64 become 128.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

#if LIRVO_COUNT_LOCKS
// Forwards to the C library's own function, looked up once; the look-up itself takes no public mutex.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static Lock real = nullptr;
    if (real == nullptr)
        real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (watching)
        ++locksSeen;
    return real(mutex);
}
#endif

namespace lirvo::testing {

RealTimeWatch::RealTimeWatch()
    : allocationsAtStart_(allocationsSeen), locksAtStart_(locksSeen), wasWatching_(watching)
{
    watching = true;
}

RealTimeWatch::~RealTimeWatch()
{
    watching = wasWatching_;
}

std::size_t RealTimeWatch::allocations() const
{
    // Reads the calling thread's total, so ask on the thread that made the watch.
    return allocationsSeen - allocationsAtStart_;
}

std::size_t RealTimeWatch::locks() const
{
    return locksSeen - locksAtStart_;
}

bool RealTimeWatch::countsLocks()
{
    return LIRVO_COUNT_LOCKS != 0;
}

} // namespace lirvo::testing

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
// free takes back what either malloc or aligned_alloc gave, so no form needs the size or the
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
