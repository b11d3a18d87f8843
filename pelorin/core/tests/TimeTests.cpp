#include "pelorin/core/Time.h"

#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::programAvailable;
using lirvo::testing::runProcess;
using lirvo::testing::splitLines;

// Switches this process's local zone for one test. glibc reads TZ only when tzset() runs (the first
// local conversion does that once), so the guard calls it on the way in and out. Tests of one binary
// run one after another, and none of these starts threads, so no conversion races the change.
class ZoneGuard {
public:
    explicit ZoneGuard(const std::string& zone)
    {
        if (const char* previous = std::getenv("TZ"))
            previous_ = previous;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ZoneGuard()
    {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<std::string> previous_;
};

// Seconds of date's "%::z" text, "+hh:mm:ss" or "-hh:mm:ss".
std::optional<int> parseOffset(std::string_view text)
{
    if (text.size() != 9 || (text[0] != '+' && text[0] != '-'))
        return std::nullopt;
    int parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const char* first = text.data() + 1 + 3 * i;
        if (std::from_chars(first, first + 2, parts[i]).ptr != first + 2)
            return std::nullopt;
    }
    const int seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return text[0] == '-' ? -seconds : seconds;
}

TEST(Time, WholeSecondsRoundTowardsMinusInfinity)
{
    struct Case {
        std::int64_t ms;
        std::int64_t seconds;
        int millis;
    };
    const Case cases[] = {
        {0, 0, 0},      {999, 0, 999},   {1000, 1, 0},     {-1, -1, 999},
        {-999, -1, 1},  {-1000, -1, 0},  {-1001, -2, 999},
        {std::numeric_limits<std::int64_t>::max(), 9223372036854775, 807},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Time(c.ms).wholeSeconds(), c.seconds) << c.ms;
        EXPECT_EQ(Time(c.ms).millisecondPart(), c.millis) << c.ms;
    }
}

TEST(Time, UtcFieldsAndText)
{
    struct Case {
        std::int64_t ms;
        int year, month, day, hours, minutes, seconds;
        const char* iso;
        const char* isoWithMs;
    };
    const Case cases[] = {
        {0, 1970, 0, 1, 0, 0, 0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
        {1772870700250, 2026, 2, 7, 8, 5, 0, "2026-03-07T08:05:00Z", "2026-03-07T08:05:00.250Z"},
        // January is month 0 but "01" in the text; a count ending in 007 keeps its zeros.
        {1704067200007, 2024, 0, 1, 0, 0, 0, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00.007Z"},
        {951825600000, 2000, 1, 29, 12, 0, 0, "2000-02-29T12:00:00Z", "2000-02-29T12:00:00.000Z"},
        // Before 1970 the second is the one that began before the instant.
        {-1, 1969, 11, 31, 23, 59, 59, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.999Z"},
        {-1001, 1969, 11, 31, 23, 59, 58, "1969-12-31T23:59:58Z", "1969-12-31T23:59:58.999Z"},
        {-62135596800000, 1, 0, 1, 0, 0, 0, "0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {253402300799999, 9999, 11, 31, 23, 59, 59, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        const Time t(c.ms);
        EXPECT_EQ(t.getYear(false), c.year) << c.iso;
        EXPECT_EQ(t.getMonth(false), c.month) << c.iso;
        EXPECT_EQ(t.getDayOfMonth(false), c.day) << c.iso;
        EXPECT_EQ(t.getHours(false), c.hours) << c.iso;
        EXPECT_EQ(t.getMinutes(false), c.minutes) << c.iso;
        EXPECT_EQ(t.getSeconds(false), c.seconds) << c.iso;
        EXPECT_EQ(t.toISO8601(false, false), c.iso);
        EXPECT_EQ(t.toISO8601(true, false), c.isoWithMs);
    }
}

TEST(Time, ExtremeInstantsStayWellDefined)
{
    // Years of six digits and more, and before year 0, still convert; the text just grows.
    const ZoneGuard zone("UTC0");
    EXPECT_EQ(Time(std::numeric_limits<std::int64_t>::max()).toISO8601(true, false),
              "292278994-08-17T07:12:55.807Z");
    EXPECT_EQ(Time(std::numeric_limits<std::int64_t>::max()).toISO8601(false, true), "292278994-08-17T07:12:55+00:00");
    EXPECT_EQ(Time(-62198755200000).toISO8601(false, false), "-001-01-01T00:00:00Z");
    EXPECT_EQ(Time(std::numeric_limits<std::int64_t>::max()).utcOffsetSeconds(), 0);
}

// The offset's sign and truncation, in zones made of a POSIX TZ text so that any offset can be had: less
// than a minute west is still "+00:00" (date would write "-00:00"), and seconds of an offset are cut.
TEST(Time, LocalOffsetText)
{
    struct Case {
        const char* zone;
        std::int64_t ms;
        int offset;
        const char* iso;
    };
    const Case cases[] = {
        {"UTC0", 0, 0, "1970-01-01T00:00:00+00:00"},
        {"LMT0:00:30", 0, -30, "1969-12-31T23:59:30+00:00"},
        {"LMT0:00:59", 0, -59, "1969-12-31T23:59:01+00:00"},
        {"LMT0:01", 0, -60, "1969-12-31T23:59:00-00:01"},
        {"LMT0:01:30", 0, -90, "1969-12-31T23:58:30-00:01"},
        {"LMT-0:00:30", 0, 30, "1970-01-01T00:00:30+00:00"},
        {"NST3:30", 0, -12600, "1969-12-31T20:30:00-03:30"},
        {"NPT-5:45", 0, 20700, "1970-01-01T05:45:00+05:45"},
        {"LMT3:30:52", 0, -12652, "1969-12-31T20:29:08-03:30"},
        {"EST-14", 0, 50400, "1970-01-01T14:00:00+14:00"},
        {"EST12", 0, -43200, "1969-12-31T12:00:00-12:00"},
        // Local and UTC on different days, months and years.
        {"NPT-5:45", 1704047400000, 20700, "2024-01-01T00:15:00+05:45"},
        {"NST3:30", 1709254800000, -12600, "2024-02-29T21:30:00-03:30"},
        // 2000-03-01 starts a 400-year era of the day count.
        {"NST3:30", 951872400000, -12600, "2000-02-29T21:30:00-03:30"},
    };
    for (const auto& c : cases) {
        const ZoneGuard zone(c.zone);
        const Time t(c.ms);
        EXPECT_EQ(t.utcOffsetSeconds(), c.offset) << c.zone;
        EXPECT_EQ(t.toISO8601(false, true), c.iso) << c.zone;
    }
}

// Local fields, offsets and formatting against GNU date in real zones, on both sides of their changes.
TEST(Time, LocalTimeMatchesDate)
{
    if (!programAvailable("date"))
        GTEST_SKIP() << "date is not available";
    struct Zone {
        const char* name;
        std::vector<std::int64_t> seconds;
    };
    const std::vector<Zone> zones = {
        // -03:30 / -02:30 with DST; until 1935 -03:30:52; 2040 lies past the zone file's table.
        {"America/St_Johns",
         {1710048599, 1710048600, 1730608199, 1730608200, 1704067199, 1704077999, -1100000000, -1096921749,
          -1096921748, 2215056599, 2215056600, 2235616199, 2235616200, 0}},
        // +05:30 until the end of 1985, +05:45 since.
        {"Asia/Kathmandu", {504901799, 504901800, 1704047399, 1704047400, 1709225999, 1709226000, 0}},
        // Half an hour of daylight saving.
        {"Australia/Lord_Howe", {1712415599, 1712415600, 1728142199, 1728142200}},
        // -00:44:30 until 1972.
        {"Africa/Monrovia", {0, 63593069, 63593070}},
    };
    const std::string dateFormat = "+%Y-%m-%dT%H:%M:%S%:z|%Y-%m-%d %H:%M:%S %z %Z %j %a|%::z";
    const std::string ourFormat = "%Y-%m-%d %H:%M:%S %z %Z %j %a";
    for (const auto& zone : zones) {
        if (!std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone.name)) {
            ADD_FAILURE() << "zone data missing for " << zone.name << " (install tzdata)";
            continue;
        }
        std::string input;
        for (const std::int64_t s : zone.seconds)
            input += "@" + std::to_string(s) + "\n";
        const auto reference =
            runProcess({"date", "-f", "-", dateFormat}, input, {std::string("TZ=") + zone.name, "LC_ALL=C"});
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        const auto lines = splitLines(reference.out);
        ASSERT_EQ(lines.size(), zone.seconds.size()) << reference.out;

        const ZoneGuard guard(zone.name);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const std::size_t bar1 = line.find('|');
            const std::size_t bar2 = line.rfind('|');
            ASSERT_NE(bar1, bar2) << line;
            const Time t(zone.seconds[i] * 1000 + 7);
            SCOPED_TRACE(std::string(zone.name) + " @" + std::to_string(zone.seconds[i]));
            EXPECT_EQ(t.toISO8601(false, true), line.substr(0, bar1));
            EXPECT_EQ(t.formatted(ourFormat), line.substr(bar1 + 1, bar2 - bar1 - 1));
            EXPECT_EQ(std::optional<int>(t.utcOffsetSeconds()), parseOffset(line.substr(bar2 + 1)));
            const std::string iso = line.substr(0, bar1);
            EXPECT_EQ(t.toISO8601(true, true), iso.substr(0, 19) + ".007" + iso.substr(19));
            EXPECT_EQ(t.getYear(true), std::stoi(iso.substr(0, 4)));
            EXPECT_EQ(t.getMonth(true) + 1, std::stoi(iso.substr(5, 2)));
            EXPECT_EQ(t.getDayOfMonth(true), std::stoi(iso.substr(8, 2)));
            EXPECT_EQ(t.getHours(true), std::stoi(iso.substr(11, 2)));
            EXPECT_EQ(t.getMinutes(true), std::stoi(iso.substr(14, 2)));
            EXPECT_EQ(t.getSeconds(true), std::stoi(iso.substr(17, 2)));
        }
    }
}

TEST(Time, FormattedGivesEmptyTextWhenTooLong)
{
    struct Case {
        std::string format;
        std::string expected;
    };
    // 63 years of four digits and three letters: 255 bytes, the most that fits.
    std::string years255, years255Text;
    for (int i = 0; i < 63; ++i) {
        years255 += "%Y";
        years255Text += "2026";
    }
    const std::vector<Case> cases = {
        {"%Y-%m-%d %H:%M:%S", "2026-03-07 08:05:00"},
        {"%d.%m.%y %%", "07.03.26 %"},
        {"", ""},
        {std::string(255, 'x'), std::string(255, 'x')},
        {std::string(256, 'x'), ""},
        {years255 + "abc", years255Text + "abc"},
        {years255 + "%Y", ""},
    };
    const ZoneGuard zone("UTC0");
    for (const auto& c : cases)
        EXPECT_EQ(Time(1772870700250).formatted(c.format), c.expected) << c.format;
}

TEST(Time, NowIsTheSystemWallClock)
{
    if (!programAvailable("date"))
        GTEST_SKIP() << "date is not available";
    // The same clock read before, by date, and after; the allowance covers only a clock step between.
    constexpr std::int64_t kAllowanceMs = 1000;
    const std::int64_t before = Time::now().toMilliseconds();
    const auto reference = runProcess({"date", "+%s%3N"});
    const std::int64_t after = Time::now().toMilliseconds();
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    std::int64_t theirs = 0;
    std::from_chars(reference.out.data(), reference.out.data() + reference.out.size(), theirs);
    EXPECT_LE(before, theirs + kAllowanceMs);
    EXPECT_LE(theirs, after + kAllowanceMs);
}

TEST(Time, MonotonicClocksCountRealTimeInTheirUnits)
{
    constexpr auto kSleep = std::chrono::milliseconds(30);
    // Generous: a loaded machine may oversleep, but not by a factor that a wrong unit would give.
    constexpr double kMostMs = 30'000.0;
    const double ms0 = Time::highResolutionMs();
    const double s0 = secondsSinceStart();
    std::this_thread::sleep_for(kSleep);
    const double ms1 = Time::highResolutionMs();
    const double s1 = secondsSinceStart();
    EXPECT_GE(ms1 - ms0, 30.0);
    EXPECT_LT(ms1 - ms0, kMostMs);
    EXPECT_GE(s1 - s0, 0.030);
    EXPECT_LT(s1 - s0, kMostMs / 1000);
}

// Run in a fresh process (death-test machinery) so that these really are the first calls.
TEST(Time, SecondsSinceStartConcurrentFirstCallsNeverGoBack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            constexpr int kCalls = 20'000;
            // The first call returns about 0; a second is far more than any scheduling delay here.
            constexpr double kFirstCallAtMost = 1.0;
            std::latch start(kThreads);
            std::vector<std::thread> threads;
            std::vector<int> faults(kThreads, 0);
            for (int i = 0; i < kThreads; ++i) {
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    double last = secondsSinceStart();
                    if (last < 0 || last > kFirstCallAtMost)
                        ++faults[static_cast<std::size_t>(i)];
                    for (int n = 0; n < kCalls; ++n) {
                        const double next = secondsSinceStart();
                        if (next < last)
                            ++faults[static_cast<std::size_t>(i)];
                        last = next;
                    }
                });
            }
            for (auto& thread : threads)
                thread.join();
            int total = 0;
            for (const int f : faults)
                total += f;
            std::exit(total == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelorin
