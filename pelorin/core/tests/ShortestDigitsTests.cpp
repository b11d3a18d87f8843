#include "pelorin/core/ShortestDigits.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pelorin {
namespace {

// Significand without trailing zeros, so that two spellings of one decimal compare equal.
DecimalDigits normalised(DecimalDigits d)
{
    while (d.significand != 0 && d.significand % 10 == 0) {
        d.significand /= 10;
        ++d.exponent;
    }
    return d;
}

// The digits of the standard library's shortest form, read back from its scientific text.
DecimalDigits toCharsDigits(double value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    const char* e = static_cast<const char*>(std::memchr(text, 'e', static_cast<std::size_t>(end - text)));
    DecimalDigits d{0, 0};
    int digits = 0;
    for (const char* p = text; p != e; ++p) {
        if (*p >= '0' && *p <= '9') {
            d.significand = d.significand * 10 + static_cast<std::uint64_t>(*p - '0');
            ++digits;
        }
    }
    int exponent = 0;
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);
    d.exponent = exponent - (digits - 1);
    return normalised(d);
}

double fromText(const std::string& text)
{
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

void expectAgreesWithToChars(double v)
{
    const DecimalDigits ours = normalised(shortestDigits(v));
    const DecimalDigits reference = toCharsDigits(v);
    ASSERT_TRUE(ours.significand == reference.significand && ours.exponent == reference.exponent)
        << std::bit_cast<std::uint64_t>(v) << ": " << ours.significand << "e" << ours.exponent << " instead of "
        << reference.significand << "e" << reference.exponent;
}

TEST(ShortestDigits, Examples)
{
    struct Case {
        double value;
        std::uint64_t significand;
        int exponent;
    };
    const Case cases[] = {
        {1.0, 1, 0},
        {0.1, 1, -1},
        {0.3, 3, -1},
        {0.1 + 0.2, 30000000000000004, -17},
        {123456.0, 123456, 0},
        {1e23, 1, 23}, // the double is 99999999999999991611392, yet "1e23" reads back
        {9007199254740993.0, 9007199254740992, 0},
        {std::numeric_limits<double>::denorm_min(), 5, -324},
        {std::numeric_limits<double>::min(), 22250738585072014, -324},
        {std::numeric_limits<double>::max(), 17976931348623157, 292},
        // A power of two, whose lower neighbour is nearer: the shortest digits lie above it.
        {std::ldexp(1.0, -1017), 7120236347223045, -322},
        {std::ldexp(1.0, 60), 1152921504606847, 3},
    };
    for (const Case& c : cases) {
        const DecimalDigits d = normalised(shortestDigits(c.value));
        EXPECT_EQ(d.significand, c.significand) << c.value;
        EXPECT_EQ(d.exponent, c.exponent) << c.value;
    }
}

TEST(ShortestDigits, AgreesWithToCharsOnRandomBitPatterns)
{
    std::mt19937_64 random(0x5407'7E57);
    for (int i = 0; i < 1'000'000; ++i) {
        const double v = std::abs(std::bit_cast<double>(random()));
        if (std::isfinite(v) && v != 0)
            expectAgreesWithToChars(v);
    }
}

// What random bits rarely hit: both ends of every binade (powers of two and their neighbours, the largest
// significands), the subnormals' smallest steps, the neighbours of every power of ten, and short decimals
// at every exponent, where the digits are fewest and ties most likely.
TEST(ShortestDigits, AgreesWithToCharsAtBoundaries)
{
    constexpr std::uint64_t kLargestFraction = (std::uint64_t{1} << 52) - 1;
    const std::uint64_t fractions[] = {0, 1, 2, 3, kLargestFraction / 2, kLargestFraction / 2 + 1,
                                       kLargestFraction - 1, kLargestFraction};
    for (std::uint64_t biased = 0; biased < 2047; ++biased)
        for (const std::uint64_t fraction : fractions)
            if (biased != 0 || fraction != 0)
                expectAgreesWithToChars(std::bit_cast<double>(biased << 52 | fraction));

    for (int e = -323; e <= 308; ++e) {
        const double power = fromText("1e" + std::to_string(e));
        for (const double v : {power, std::nextafter(power, 0.0), std::nextafter(power, std::numeric_limits<double>::infinity())})
            if (v != 0 && std::isfinite(v))
                expectAgreesWithToChars(v);
    }

    std::mt19937_64 random(0xD1617);
    for (int i = 0; i < 200'000; ++i) {
        std::string text = std::to_string(random() % 1'000'000 + 1) + "e" + std::to_string(static_cast<int>(random() % 650) - 330);
        const double v = fromText(text);
        if (v != 0 && std::isfinite(v))
            expectAgreesWithToChars(v);
    }
}

} // namespace
} // namespace pelorin
