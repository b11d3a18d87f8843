#pragma once

#include <cstddef>

namespace lirvo::testing {

// Counts the global operator new calls and pthread_mutex_lock calls made on the constructing thread while
// the watch lives, for tests of code that must neither allocate nor lock on an audio thread. A test binary
// gets the counting operators and the lock interposer by linking lirvo_realtime_watch.
class RealTimeWatch {
public:
    RealTimeWatch();
    ~RealTimeWatch();

    RealTimeWatch(const RealTimeWatch&) = delete;
    RealTimeWatch& operator=(const RealTimeWatch&) = delete;

    std::size_t allocations() const;
    std::size_t locks() const;

    // False where the lock interposer cannot be installed (the thread sanitiser owns pthread_mutex_lock).
    static bool countsLocks();

private:
    std::size_t allocationsAtStart_;
    std::size_t locksAtStart_;
    bool wasWatching_;
};

} // namespace lirvo::testing
