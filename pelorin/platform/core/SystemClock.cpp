#include "pelorin/platform/core/SystemClock.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include <time.h>

namespace pelorin::platform {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

// Every instant a Time can hold must reach the runtime's conversions unchanged.
static_assert(std::numeric_limits<time_t>::digits >= 63, "time_t must hold 64-bit seconds");

timespec readClock(clockid_t clock)
{
    timespec ts {};
    // Both clocks are always present on Linux; a failure leaves the zero instant rather than garbage.
    if (clock_gettime(clock, &ts) != 0)
        ts = timespec {};
    return ts;
}

} // namespace

std::int64_t wallClockMilliseconds()
{
    // tv_nsec is never negative, so this rounds down also before 1970.
    const timespec ts = readClock(CLOCK_REALTIME);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / kNanosecondsPerMillisecond;
}

std::int64_t monotonicNanoseconds()
{
    const timespec ts = readClock(CLOCK_MONOTONIC);
    return static_cast<std::int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

bool breakDownTime(std::int64_t seconds, bool local, std::tm& out)
{
    const time_t t = static_cast<time_t>(seconds);
    std::tm fields {};
    // glibc's re-entrant forms read the zone rules (TZ, else /etc/localtime) on first use.
    const bool converted = local ? localtime_r(&t, &fields) != nullptr : gmtime_r(&t, &fields) != nullptr;
    if (!converted) {
        std::memset(&out, 0, sizeof out);
        return false;
    }
    out = fields;
    return true;
}

} // namespace pelorin::platform
