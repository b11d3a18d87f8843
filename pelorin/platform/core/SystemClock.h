#pragma once

#include <cstdint>
#include <ctime>

namespace pelorin::platform {

// Wall-clock time in milliseconds since 1970-01-01 00:00:00 UTC, rounded down.
std::int64_t wallClockMilliseconds();

// The monotonic clock in nanoseconds from an arbitrary origin; only differences mean anything.
std::int64_t monotonicNanoseconds();

// Breaks whole seconds since 1970 into calendar fields in the local zone (TZ rules) or in UTC.
// Returns false when the runtime cannot convert the instant; `out` is then zeroed.
bool breakDownTime(std::int64_t seconds, bool local, std::tm& out);

} // namespace pelorin::platform
