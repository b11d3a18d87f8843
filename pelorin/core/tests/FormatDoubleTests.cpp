#include "pelorin/core/NumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

double powerOfTwo(int exponent) { return std::ldexp(1.0, exponent); }

// ---------------------------------------------------------------------------------------------------------
// References

// Writers of "%.*e" into a buffer, NUL-terminated, and readers of such a text; fixed buffers keep the
// slow literal search below affordable in an instrumented build.
using ScientificBuffer = char[64];

void printfScientific(double value, int precision, ScientificBuffer& buffer)
{
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, value);
}

double strtodRead(const char* text) { return std::strtod(text, nullptr); }

void toCharsScientific(double value, int precision, ScientificBuffer& buffer)
{
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific, precision);
    *result.ptr = '\0';
}

double fromCharsRead(const char* text)
{
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

double fromCharsRead(const std::string& text) { return fromCharsRead(text.c_str()); }

// The shortest round-trip rendering exactly as its definition reads: try "%.*e" at p = 0..15 until the text
// reads back, else p = 16; split the text, then pick the fixed or exponent form by length.
template <typename FormatE, typename Read>
std::string literalShortest(double value, FormatE formatE, Read read)
{
    ScientificBuffer buffer;
    int p = 0;
    for (; p < 16; ++p) {
        formatE(value, p, buffer);
        if (read(buffer) == value)
            break;
    }
    formatE(value, p, buffer);
    const std::string text = buffer;
    const std::string sign = text[0] == '-' ? "-" : "";
    const std::size_t ePos = text.find('e');
    const std::string mantissa = text.substr(sign.size(), ePos - sign.size());
    const int exponent = std::atoi(text.c_str() + ePos + 1);

    std::string digits;
    for (const char c : mantissa)
        if (c != '.')
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    std::string exponentForm = sign;
    exponentForm += digits[0];
    if (digits.size() > 1)
        exponentForm.append(".").append(digits, 1);
    exponentForm += exponentText;

    std::string fixedForm;
    if (exponent >= 0) {
        const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
        if (integerDigits < digits.size())
            fixedForm = sign + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        else
            fixedForm = sign + digits + std::string(integerDigits - digits.size(), '0');
    } else {
        fixedForm = sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return fixedForm.size() <= exponentForm.size() ? fixedForm : exponentForm;
}

std::string literalShortestWithPrintf(double value)
{
    return literalShortest(value, printfScientific, strtodRead);
}

std::string literalShortestWithCharconv(double value)
{
    return literalShortest(value, toCharsScientific, static_cast<double (*)(const char*)>(fromCharsRead));
}

// The significant digits of a decimal text (no leading or trailing zeros; "0" for zero) and the decimal
// exponent of the first one, whatever the layout ("1.25e+03", "1250", "0.00125").
struct SignificantDigits {
    bool negative = false;
    char digits[24] = {};
    int count = 0;
    int exponent = 0;

    bool operator==(const SignificantDigits& other) const
    {
        return negative == other.negative && exponent == other.exponent &&
               std::string_view(digits, static_cast<std::size_t>(count)) ==
                   std::string_view(other.digits, static_cast<std::size_t>(other.count));
    }
};

// Walks raw pointers: this runs a few million times in an unoptimised, instrumented build.
SignificantDigits significantDigits(std::string_view text)
{
    SignificantDigits result;
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p != end && *p == '-') {
        result.negative = true;
        ++p;
    }
    int digitsBeforePoint = 0;
    int leadingZeros = 0;
    bool afterPoint = false;
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        if (!afterPoint)
            ++digitsBeforePoint;
        if (result.count == 0 && *p == '0') {
            ++leadingZeros;
            continue;
        }
        if (result.count < static_cast<int>(sizeof result.digits))
            result.digits[result.count++] = *p;
    }
    int exponent = 0;
    if (p != end) {
        ++p; // 'e'
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p != end; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (negativeExponent)
            exponent = -exponent;
    }
    while (result.count > 0 && result.digits[result.count - 1] == '0')
        --result.count;
    if (result.count == 0) {
        result.digits[result.count++] = '0';
        return result;
    }
    result.exponent = digitsBeforePoint - leadingZeros - 1 + exponent;
    return result;
}

// Scientific, because the plain shortest form may spell out all digits of a large integer
// ("36028797018963968") where fewer significant digits would read back.
SignificantDigits shortestToCharsDigits(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return significantDigits(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// ---------------------------------------------------------------------------------------------------------
// Value sets

constexpr std::uint64_t kSeed = 0x5EED'F0E3'D0B1'E5ULL;

std::vector<double> randomFiniteBitPatterns(std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> values;
    values.reserve(count);
    while (values.size() < count) {
        const double v = fromBits(random());
        if (std::isfinite(v))
            values.push_back(v);
    }
    return values;
}

// Values that random bit patterns rarely hit: zeros, every power of two, subnormals, the neighbours of
// powers of ten and the range limits, integers, and short decimals at every exponent (these exercise the
// choice between fixed and exponent form).
std::vector<double> targetedValues(std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                  9007199254740992.0,
                                  9007199254740991.0,
                                  9007199254740994.0};
    for (int e = -1074; e <= 1023; ++e) {
        values.push_back(powerOfTwo(e));
        values.push_back(-powerOfTwo(e));
    }
    constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 52) - 1;
    for (int i = 0; i < 20000; ++i)
        values.push_back(fromBits(random() & (kMantissaMask | (std::uint64_t{1} << 63))));
    for (int e = -323; e <= 308; ++e) {
        const double power = fromCharsRead("1e" + std::to_string(e));
        values.push_back(power);
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(std::nextafter(power, kInf));
    }
    for (int i = 0; i <= 20000; ++i)
        values.push_back(static_cast<double>(i));
    std::uniform_int_distribution<int> digitCount(1, 17);
    std::uniform_int_distribution<int> exponent(-340, 320);
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        const int n = digitCount(random);
        for (int d = 0; d < n; ++d)
            text += static_cast<char>('0' + random() % 10);
        text.append("e").append(std::to_string(exponent(random)));
        const double v = fromCharsRead(text);
        if (std::isfinite(v))
            values.push_back(i % 2 == 0 ? v : -v);
    }
    return values;
}

// ---------------------------------------------------------------------------------------------------------
// Tests

TEST(FormatDouble, ShortestExamples)
{
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {100.0, "100"},
        {10000.0, "10000"}, // both forms have five characters: fixed wins
        {100000.0, "1e+05"},
        {123456.0, "123456"},
        {1000000.0, "1e+06"},
        {120000.0, "120000"},
        {1200000.0, "1200000"},
        {12000000.0, "1.2e+07"},
        {0.1, "0.1"},
        {0.001, "0.001"},
        {0.0001, "1e-04"},
        {0.00012, "0.00012"},
        {0.000025, "2.5e-05"},
        {1234.5, "1234.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"},
        {1.2345678901234568e20, "123456789012345680000"},
        {1e-7, "1e-07"},
        {1e100, "1e+100"},
        {1e-100, "1e-100"},
        {1.5e300, "1.5e+300"},
        {-1e5, "-1e+05"},
        {5e-324, "5e-324"},
        {-0.5, "-0.5"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        // A power of two whose lower neighbour is closer: the correctly rounded 16 digits fall outside its
        // round-trip interval, so 17 digits are written where a 16-digit text above it would also read back.
        {powerOfTwo(-1017), "7.1202363472230444e-307"},
        {kNaN, "nan"},
        {-kNaN, "nan"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDouble(c.value, -1), c.expected) << c.expected;
}

// A value, a precision (or count of decimals) and the text expected.
struct PrecisionCase {
    double value;
    int precision;
    const char* expected;
};

TEST(FormatDouble, FixedPrecisionExamples)
{
    const PrecisionCase cases[] = {
        {-0.0, 2, "-0.00"},
        {1.005, 2, "1.00"}, // 1.00499999999999989...
        {2.5, 0, "2"},      // exact ties round to even
        {3.5, 0, "4"},
        {0.125, 2, "0.12"},
        {-1.5, 0, "-2"},
        {-1e-7, 3, "-0.000"},
        {123.456, 1, "123.5"},
        {0.1, 20, "0.10000000000000000555"},
        {1e21, 0, "1000000000000000000000"},
        {kNaN, 3, "nan"},
        {kInf, 0, "inf"},
        {-kInf, 2, "-inf"},
    };
    for (const PrecisionCase& c : cases)
        EXPECT_EQ(formatDouble(c.value, c.precision), c.expected) << c.expected;
}

TEST(FormatDouble, FixedPrecisionAgreesWithPrintf)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  2.675,
                                  -1234.5678,
                                  1e-7,
                                  1e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::min()};
    for (const double v : randomFiniteBitPatterns(40, kSeed + 1))
        values.push_back(v);
    // Up to and past the 1074 fraction digits that the smallest subnormal needs.
    const int precisions[] = {0, 1, 2, 3, 6, 10, 17, 20, 30, 340, 1073, 1074, 1075, 1200};
    std::vector<char> buffer(4096);
    for (const double v : values) {
        for (const int precision : precisions) {
            std::snprintf(buffer.data(), buffer.size(), "%.*f", precision, v);
            ASSERT_EQ(formatDouble(v, precision), buffer.data()) << v << " at " << precision;
        }
    }
}

TEST(FormatDouble, AgreesWithLiteralDefinitionOnRandomValues)
{
    constexpr std::size_t kCount = 100'000;
    for (const double v : randomFiniteBitPatterns(kCount, kSeed + 2))
        ASSERT_EQ(formatDouble(v, -1), literalShortestWithCharconv(v)) << std::bit_cast<std::uint64_t>(v);
}

TEST(FormatDouble, AgreesWithLiteralDefinitionOnTargetedValues)
{
    for (const double v : targetedValues(kSeed + 3))
        ASSERT_EQ(formatDouble(v, -1), literalShortestWithCharconv(v)) << std::bit_cast<std::uint64_t>(v);
}

// The C library's own "%.*e" and strtod as the building blocks, where they differ most from the shortest
// digits: at every power of two, and on a sample of other values.
TEST(FormatDouble, AgreesWithPrintfAndStrtodDefinition)
{
    std::vector<double> values = randomFiniteBitPatterns(5000, kSeed + 4);
    for (int e = -1074; e <= 1023; ++e) {
        values.push_back(powerOfTwo(e));
        values.push_back(-powerOfTwo(e));
    }
    for (const double v : values)
        ASSERT_EQ(formatDouble(v, -1), literalShortestWithPrintf(v)) << std::bit_cast<std::uint64_t>(v);
}

// The digits match the shortest round-trip digits of the standard library except where the definition's
// search is known to take one digit more, and every text reads back to the same bits.
TEST(FormatDouble, ShortestDigitsAndExactReadBackOnAMillionValues)
{
    constexpr std::size_t kTotal = 1'000'000;
    std::vector<double> values = targetedValues(kSeed + 6);
    const std::vector<double> random = randomFiniteBitPatterns(kTotal - values.size(), kSeed + 5);
    values.insert(values.end(), random.begin(), random.end());

    int longerThanShortest = 0;
    for (const double v : values) {
        const std::string text = formatDouble(v, -1);

        double back = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_TRUE(read.ec == std::errc{} && read.ptr == text.data() + text.size()) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(getDoubleValue(text)), std::bit_cast<std::uint64_t>(v)) << text;

        const SignificantDigits ours = significantDigits(text);
        const SignificantDigits reference = shortestToCharsDigits(v);
        if (ours == reference)
            continue;
        // Only a power of two, whose round-trip interval is lopsided, may differ: one digit more, as the
        // definition's own search finds.
        ++longerThanShortest;
        const auto bits = std::bit_cast<std::uint64_t>(std::abs(v));
        ASSERT_EQ(bits & ((std::uint64_t{1} << 52) - 1), 0u) << text;
        ASSERT_EQ(ours.count, reference.count + 1) << text;
        ASSERT_EQ(text, literalShortestWithPrintf(v));
    }
    // 46 positive and 46 negative powers of two are in the targeted set.
    EXPECT_EQ(longerThanShortest, 92);
}

TEST(FormatDoubleTrimmed, Examples)
{
    const PrecisionCase cases[] = {
        {1.5, 3, "1.5"},
        {2.0, 3, "2"},
        {-0.0001, 2, "0"},
        {-0.0, 0, "0"},
        {-0.0, -1, "0"},
        {123.456, 0, "123"},
        {100.0, 0, "100"}, // no point: zeros of the integer stay
        {100.0, 2, "100"},
        {-2.5, 2, "-2.5"},
        {-1.5, 0, "-2"},
        {0.1234567, -1, "0.123457"}, // six decimals when negative
        {1e-7, -1, "0"},
        {kNaN, 3, "nan"},
        {kInf, 2, "inf"},
        {-kInf, 2, "-inf"},
    };
    for (const PrecisionCase& c : cases)
        EXPECT_EQ(formatDoubleTrimmed(c.value, c.precision), c.expected) << c.expected;
}

} // namespace
} // namespace pelorin
