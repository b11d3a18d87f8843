#include "pelorin/core/Time.h"

#include "pelorin/platform/core/SystemClock.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <ctime>

namespace pelorin {

namespace {

constexpr double kNanosecondsPerMillisecond = 1e6;
constexpr double kNanosecondsPerSecond = 1e9;
constexpr int kSecondsPerDay = 86'400;
// Days in one 400-year Gregorian cycle, after which leap years repeat.
constexpr std::int64_t kDaysPerEra = 146'097;
// Days from 0000-03-01, where the March-based count starts, to 1970-01-01.
constexpr std::int64_t kDaysBefore1970 = 719'468;
// strftime's buffer: one byte is its terminating zero, so results of up to 255 bytes fit.
constexpr std::size_t kFormatBufferSize = 256;

std::tm calendarFields(const Time& time, bool local)
{
    std::tm fields {};
    platform::breakDownTime(time.wholeSeconds(), local, fields); // zeroed fields when it fails
    return fields;
}

// Days since 1970-01-01 by the proleptic Gregorian calendar; month 1 to 12. Counting years from March
// puts the leap day last, so every 400-year era has the same shape.
std::int64_t dayNumber(std::int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * kDaysPerEra + dayOfEra - kDaysBefore1970;
}

std::int64_t dayNumber(const std::tm& fields)
{
    return dayNumber(static_cast<std::int64_t>(fields.tm_year) + 1900, fields.tm_mon + 1, fields.tm_mday);
}

// Appends `value` as printf's "%0<width>d" would: the sign counts towards the width.
void appendZeroPadded(std::string& out, std::int64_t value, int width)
{
    std::array<char, 24> digits {};
    const auto bits = static_cast<std::uint64_t>(value);
    const std::uint64_t magnitude = value < 0 ? 0 - bits : bits;
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude);
    (void) ec; // 24 bytes hold any 64-bit number
    const int length = static_cast<int>(end - digits.data());
    if (value < 0) {
        out += '-';
        --width;
    }
    for (int i = length; i < width; ++i)
        out += '0';
    out.append(digits.data(), end);
}

} // namespace

Time Time::now() { return Time(platform::wallClockMilliseconds()); }

namespace {
std::atomic<MillisecondsSource> millisecondsSource {nullptr};
} // namespace

void setHighResolutionMsSource(MillisecondsSource source) { millisecondsSource.store(source); }

double Time::highResolutionMs()
{
    if (const MillisecondsSource source = millisecondsSource.load(std::memory_order_relaxed))
        return source();
    return static_cast<double>(platform::monotonicNanoseconds()) / kNanosecondsPerMillisecond;
}

int Time::getYear(bool local) const { return calendarFields(*this, local).tm_year + 1900; }
int Time::getMonth(bool local) const { return calendarFields(*this, local).tm_mon; }
int Time::getDayOfMonth(bool local) const { return calendarFields(*this, local).tm_mday; }
int Time::getHours(bool local) const { return calendarFields(*this, local).tm_hour; }
int Time::getMinutes(bool local) const { return calendarFields(*this, local).tm_min; }
int Time::getSeconds(bool local) const { return calendarFields(*this, local).tm_sec; }

int Time::utcOffsetSeconds() const
{
    const std::tm local = calendarFields(*this, true);
    const std::tm utc = calendarFields(*this, false);
    const std::int64_t offset = (dayNumber(local) - dayNumber(utc)) * kSecondsPerDay
        + (local.tm_hour - utc.tm_hour) * 3600 + (local.tm_min - utc.tm_min) * 60 + (local.tm_sec - utc.tm_sec);
    return static_cast<int>(offset); // zones lie within a day of UTC
}

std::string Time::toISO8601(bool includeMilliseconds, bool local) const
{
    const std::tm fields = calendarFields(*this, local);
    std::string out;
    out.reserve(32);
    appendZeroPadded(out, static_cast<std::int64_t>(fields.tm_year) + 1900, 4);
    out += '-';
    appendZeroPadded(out, fields.tm_mon + 1, 2);
    out += '-';
    appendZeroPadded(out, fields.tm_mday, 2);
    out += 'T';
    appendZeroPadded(out, fields.tm_hour, 2);
    out += ':';
    appendZeroPadded(out, fields.tm_min, 2);
    out += ':';
    appendZeroPadded(out, fields.tm_sec, 2);
    if (includeMilliseconds) {
        out += '.';
        appendZeroPadded(out, millisecondPart(), 3);
    }
    if (!local) {
        out += 'Z';
        return out;
    }
    // Offsets of less than a minute west round to "+00:00" rather than a negative zero.
    const int offset = utcOffsetSeconds();
    const int minutes = std::abs(offset / 60);
    out += offset < -59 ? '-' : '+';
    appendZeroPadded(out, minutes / 60, 2);
    out += ':';
    appendZeroPadded(out, minutes % 60, 2);
    return out;
}

std::string Time::formatted(std::string_view format) const
{
    const std::tm fields = calendarFields(*this, true);
    const std::string terminatedFormat(format);
    std::array<char, kFormatBufferSize> buffer {};
    // The format is the caller's by design; strftime only reads fields, so no argument can mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t written = std::strftime(buffer.data(), buffer.size(), terminatedFormat.c_str(), &fields);
#pragma GCC diagnostic pop
    return std::string(buffer.data(), written);
}

namespace {
std::atomic<SecondsSource> secondsSource {nullptr};
} // namespace

void setSecondsSinceStartSource(SecondsSource source) { secondsSource.store(source); }

double secondsSinceStart()
{
    if (const SecondsSource source = secondsSource.load(std::memory_order_relaxed))
        return source();
    // A function-local static is initialised exactly once even when threads race to the first call.
    static const std::int64_t origin = platform::monotonicNanoseconds();
    return static_cast<double>(platform::monotonicNanoseconds() - origin) / kNanosecondsPerSecond;
}

} // namespace pelorin
