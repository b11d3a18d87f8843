#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin {

// A calendar instant in milliseconds since 1970-01-01 00:00:00 UTC. Calendar fields are computed on
// demand, in the local zone or in UTC as each call asks.
class Time {
public:
    constexpr Time() = default;
    constexpr explicit Time(std::int64_t millisecondsSinceEpoch) : ms_(millisecondsSinceEpoch) {}

    static Time now();

    // The monotonic clock in milliseconds from an arbitrary origin; settable for tests below.
    static double highResolutionMs();

    constexpr std::int64_t toMilliseconds() const { return ms_; }

    // Whole seconds, rounded towards minus infinity, and the non-negative millisecond remainder.
    constexpr std::int64_t wholeSeconds() const { return ms_ / 1000 - (ms_ % 1000 < 0 ? 1 : 0); }
    constexpr int millisecondPart() const { return static_cast<int>(ms_ - wholeSeconds() * 1000); }

    int getYear(bool local) const;
    int getMonth(bool local) const; // 0 for January to 11 for December
    int getDayOfMonth(bool local) const;
    int getHours(bool local) const;
    int getMinutes(bool local) const;
    int getSeconds(bool local) const;

    // The local zone's offset from UTC at this instant in seconds, positive east of Greenwich.
    int utcOffsetSeconds() const;

    // "2026-03-07T09:05:00+01:00" (local) or "2026-03-07T08:05:00.250Z" (UTC with milliseconds).
    std::string toISO8601(bool includeMilliseconds, bool local) const;

    // strftime-style formatting of the local fields; empty when the result exceeds 255 bytes.
    std::string formatted(std::string_view format) const;

    constexpr auto operator<=>(const Time&) const = default;

private:
    std::int64_t ms_ = 0;
};

// Seconds on the monotonic clock since the first call of this function in the process.
double secondsSinceStart();

// A test seam: while set, secondsSinceStart returns what this function gives. Null restores the clock.
using SecondsSource = double (*)();
void setSecondsSinceStartSource(SecondsSource source);

// The same seam for Time::highResolutionMs: while set, it returns what this function gives.
using MillisecondsSource = double (*)();
void setHighResolutionMsSource(MillisecondsSource source);

} // namespace pelorin
