/*
 * Checks the conversion of frame numbers to timecode text and back. Both directions count with the
 * frame rate rounded to a whole number, and one frame per second where that gives no usable rate.
 * Formatting must cope with any 64-bit frame, while parsing accepts loosely typed text and gives
 * no value for what it cannot read or hold. The last test ties the two together.
 */
#include "model/records/Timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace lirvo {
namespace {

TEST(Timecode, Formats)
{
    struct Case {
        std::int64_t frame;
        double fps;
        const char* expected;
    };
    // At 29.97 the count uses 30, so frame 45 is 1 s and 15 frames. The lowest 64-bit value has a
    // magnitude one above the highest, hence 08 seconds against 07; negating it as a signed number
    // would overflow.
    const Case cases[] = {
        {0, 30, "00:00:00:00"},
        {108000, 30, "01:00:00:00"},
        {-31, 30, "-00:00:01:01"},
        {3600000, 25, "40:00:00:00"},
        {45, 29.97, "00:00:01:15"},
        {45, 0, "00:00:45:00"},
        {45, std::nan(""), "00:00:45:00"},
        {45, 1.4, "00:00:45:00"},
        {25, 12.5, "00:00:01:12"}, // 12.5 rounds away from zero to 13
        {47, 23.976, "00:00:01:23"},
        {30 * 3600 * 100 + 1, 30, "100:00:00:01"},
        {std::numeric_limits<std::int64_t>::max(), 1, "2562047788015215:30:07:00"},
        {std::numeric_limits<std::int64_t>::min(), 1, "-2562047788015215:30:08:00"},
        {5, 1e300, "00:00:05:00"}, // a rate with no whole value counts as one frame per second
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatTimecode(c.frame, c.fps), c.expected) << c.frame << " at " << c.fps;
}

TEST(Timecode, Parses)
{
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // Without separators, digits pair up from the right: "130" is 1:30, or 30 + 30 = 60 frames.
    // Groups may exceed their usual range, so "1:75" is 30 + 75 = 105. Of five groups only the
    // last four count, which drops the leading 2.
    const Case cases[] = {
        {"01:00:00:00", 108000},
        {"1:00", 30},
        {"10;05", 305},
        {"1.2.3", 1 * 60 * 30 + 2 * 30 + 3},
        {"0 1:0 0", 30},
        {"130", 60},
        {"0130", 60},
        {"10000", 1800}, // 1:00:00, minutes to frames
        {"5", 5},
        {"1:75", 105},
        {":5", 5},
        {"1:", 30}, // an empty last group is frames 0
        {"2:03:04:05:06", ((3 * 60 + 4) * 60 + 5) * 30 + 6},
        {" 12 ", 12},
        {":", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"::.", std::nullopt},
        {"-1:00", std::nullopt},
        {"1:00 a", std::nullopt},
        {"1,00", std::nullopt},
        {"99999999999999999999", std::nullopt},     // the group overflows
        {"9999999999999999:00:00:00", std::nullopt}, // the frame count overflows
        {"999999999999999999:00", std::nullopt}, // seconds times the rate overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseTimecode(c.text, 30), c.expected) << '"' << c.text << '"';
}

TEST(Timecode, ReadsBackWhatItWrites)
{
    // Frames here are never negative, because the parser rejects the minus sign that formatting
    // writes.
    for (double fps : {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0, 0.0, 12.5})
        for (std::int64_t frame : {0, 1, 29, 30, 59, 1799, 1800, 107999, 108000, 5000000, 123456789})
            EXPECT_EQ(parseTimecode(formatTimecode(frame, fps), fps), frame) << frame << " at " << fps;
}

} // namespace
} // namespace lirvo
