/*
 * Gives a time-critical thread real-time scheduling and sleeps to an absolute time.
 */
#include "pelorin/platform/audio/AudioThreadSupport.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <ctime>

namespace pelorin::platform {

namespace {

// Above ordinary real-time helpers, well below the kernel's own threads.
constexpr int kAudioPriority = 70;

} // namespace

bool raiseToRealtimePriority()
{
    sched_param param {};
    const int highest = sched_get_priority_max(SCHED_FIFO);
    // Capped at the system's maximum: where that is 99, 70 is used.
    param.sched_priority = kAudioPriority < highest ? kAudioPriority : highest;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void sleepUntilMonotonic(std::int64_t deadline)
{
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    timespec when {};
    when.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
    when.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
    // The deadline is absolute, so resuming after a signal does not lengthen the sleep. The call
    // returns its error directly, not through errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

} // namespace pelorin::platform
