#include "pelorin/core/NumberText.h"

#include "pelorin/core/Hex.h"
#include "pelorin/core/ShortestDigits.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/core/Utf8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace pelorin {

namespace {

// Number formatting

// Digits after the point of "%.*e" that always read back exactly: 17 significant digits.
constexpr int kMaxRoundTripPrecision = 16;

// Every double is k * 2^-1074, so its exact decimal expansion ends within 1074 fraction digits; "%.*f" at
// any higher precision only appends zeros.
constexpr int kMaxExactFractionDigits = 1074;

// Sign, the 309 integer digits of the largest double and the point.
constexpr int kMaxFixedIntegerPartLength = 1 + 309 + 1;

// Room for any scientific rendering with up to 17 significant digits: "-d.dddddddddddddddde-308".
constexpr int kScientificBufferSize = 32;

// A decimal rendering taken apart, its sign left out: the significant digits without trailing zeros and
// the exponent of the first of them.
struct DecimalParts {
    int digitCount;
    int exponent;
    char digits[kMaxRoundTripPrecision + 1];
};

// Splits what to_chars writes in scientific form ("-1.2345e+03", "5e-324", "1.5000e+00") into its parts.
// The form is fixed: one digit, optionally a point and more digits, "e", a sign and two or three digits.
// Filled in place: copying the record out would reload freshly stored bytes as a block, which stalls.
void splitScientific(const char* first, const char* last, DecimalParts& parts)
{
    const char* mantissa = first + (*first == '-' ? 1 : 0);
    const char* e = last[-4] == 'e' ? last - 4 : last - 5;
    parts.digits[0] = mantissa[0];
    int count = 1;
    if (mantissa + 1 != e) {
        const auto rest = static_cast<std::size_t>(e - (mantissa + 2));
        std::memcpy(parts.digits + 1, mantissa + 2, rest);
        count += static_cast<int>(rest);
    }
    while (count > 1 && parts.digits[count - 1] == '0')
        --count;
    parts.digitCount = count;
    int exponent = (e[2] - '0') * 10 + (e[3] - '0');
    if (e + 5 == last)
        exponent = exponent * 10 + (e[4] - '0');
    parts.exponent = e[1] == '-' ? -exponent : exponent;
}

// Whether the doubles just below and above `value` lie at different distances: true only for powers of two
// above the smallest normal value, whose lower neighbour is half as far as the upper one.
bool hasAsymmetricNeighbours(double value)
{
    constexpr std::uint64_t kMantissaMask = (std::uint64_t{1} << 52) - 1;
    constexpr int kExponentShift = 52;
    constexpr std::uint64_t kExponentMask = 0x7FF;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits & kMantissaMask) == 0 && ((bits >> kExponentShift) & kExponentMask) > 1;
}

bool readsBackAs(const char* first, const char* last, double value)
{
    double back = 0;
    const auto result = std::from_chars(first, last, back);
    return result.ec == std::errc{} && back == value;
}

// The digits of the first "%.*e" rendering (p = 0, 1, ...) that reads back as `value`, by a search with
// to_chars and from_chars.
//
// The shortest round-trip rendering has n significant digits, and none with fewer digits reads back, so
// every p below n - 1 fails. Where the neighbours of `value` are equally far, the correctly rounded n-digit
// rendering at p = n - 1 is the shortest one itself: it is at least as close to `value` as the shortest,
// which lies inside the symmetric round-trip interval, and both break ties to even. Only at powers of two
// can the correctly rounded rendering fall below the narrower lower half of the interval; there the search
// continues upward from n - 1.
void searchedRoundTripParts(double value, DecimalParts& parts)
{
    char buffer[kScientificBufferSize];
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    splitScientific(buffer, shortest.ptr, parts);
    for (int precision = parts.digitCount - 1; precision < kMaxRoundTripPrecision; ++precision) {
        const auto attempt =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
        if (readsBackAs(buffer, attempt.ptr, value)) {
            splitScientific(buffer, attempt.ptr, parts);
            return;
        }
    }
    const auto longest = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                       kMaxRoundTripPrecision);
    splitScientific(buffer, longest.ptr, parts);
}

constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1'000,
                                          10'000,
                                          100'000,
                                          1'000'000,
                                          10'000'000,
                                          100'000'000,
                                          1'000'000'000,
                                          10'000'000'000,
                                          100'000'000'000,
                                          1'000'000'000'000,
                                          10'000'000'000'000,
                                          100'000'000'000'000,
                                          1'000'000'000'000'000,
                                          10'000'000'000'000'000,
                                          100'000'000'000'000'000,
                                          1'000'000'000'000'000'000,
                                          10'000'000'000'000'000'000u};

// Whether significand × 10^exponent is exactly the power of two `magnitude` (its bits).
bool isExactPowerOfTwo(DecimalDigits decimal, std::uint64_t magnitude)
{
    constexpr int kSignificandBits = 52;
    constexpr int kExponentBias = 1023;
    // Only the powers whose exact decimals have few digits are worth checking; the rest are searched.
    constexpr int kMostHalvings = 64;
    constexpr int kMostPowerOfTen = 19; // 10^19 fits 64 bits
    const int power = static_cast<int>(magnitude >> kSignificandBits) - kExponentBias;
    if (decimal.exponent == 0 && power >= 0 && power < 64)
        return decimal.significand == std::uint64_t{1} << power;
    if (power >= 0 || power < -kMostHalvings || decimal.exponent >= 0 || decimal.exponent < -kMostPowerOfTen)
        return false;
    // significand × 10^exponent = 2^power  <=>  significand × 2^-power = 10^-exponent
    const std::uint64_t tenPower = kPowersOfTen[-decimal.exponent];
    const int halvings = -power;
    if (std::countl_zero(decimal.significand) < halvings)
        return false; // the product has more than 64 bits, so exceeds every power of ten tried
    return decimal.significand << halvings == tenPower;
}

// The digits of the first "%.*e" rendering (p = 0, 1, ...) that reads back as `value`: the shortest
// round-trip digits, which (as shown above) are those everywhere but at some powers of two. At a power of
// two whose shortest digits are its exact value they are correctly rounded too; the other powers of two
// are searched. `value` is finite and not zero.
DecimalDigits shortestRoundTripDigits(double value)
{
    const double magnitude = std::abs(value);
    const DecimalDigits decimal = shortestDigits(magnitude);
    if (!hasAsymmetricNeighbours(value) || isExactPowerOfTwo(decimal, std::bit_cast<std::uint64_t>(magnitude)))
        return decimal;
    DecimalParts parts;
    searchedRoundTripParts(value, parts);
    DecimalDigits searched{0, parts.exponent - (parts.digitCount - 1)};
    for (int i = 0; i < parts.digitCount; ++i)
        searched.significand = searched.significand * 10 + static_cast<std::uint64_t>(parts.digits[i] - '0');
    return searched;
}

// Takes `zeros` trailing zeros into the exponent when the significand has them; a constant divisor, so
// that the division is a multiplication.
template <std::uint64_t kDivisor, int kZeros>
void takeTrailingZeros(DecimalDigits& decimal)
{
    if (decimal.significand % kDivisor == 0) {
        decimal.significand /= kDivisor;
        decimal.exponent += kZeros;
    }
}

// The significand with its trailing zeros taken into the exponent, in halving steps (at most 16 zeros in
// 17 digits).
DecimalDigits withoutTrailingZeros(DecimalDigits decimal)
{
    if (decimal.significand % 10 != 0)
        return decimal;
    takeTrailingZeros<10'000'000'000'000'000, 16>(decimal);
    takeTrailingZeros<100'000'000, 8>(decimal);
    takeTrailingZeros<10'000, 4>(decimal);
    takeTrailingZeros<100, 2>(decimal);
    takeTrailingZeros<10, 1>(decimal);
    return decimal;
}

// The count of decimal digits of `n` (1 for 0).
int decimalDigitCount(std::uint64_t n)
{
    // 1233 / 4096 is just above log10(2): from the bit length b, floor(b log10 2) is the count of digits
    // less one, or the count itself when n lies below that power of ten.
    // The lowest bit set makes 0 count as 1 and moves nothing across a power of ten, which is even.
    const std::uint64_t m = n | 1;
    const auto estimate = static_cast<std::size_t>(((64 - std::countl_zero(m)) * 1233) >> 12);
    return static_cast<int>(estimate) + (m >= kPowersOfTen[estimate] ? 1 : 0);
}

// The lowest `count` decimal digits of `n`, written backward to end at `p`; `p` is left at the first of
// them and what is above them is returned. Eight digits at a time are split in 32-bit arithmetic into
// pairs, which are looked up.
std::uint64_t writeLowDigitsBackward(char*& p, std::uint64_t n, int count)
{
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    const auto pairAt = [](char* at, std::uint32_t pair) { std::memcpy(at, kPairs + pair * 2, 2); };
    for (; count >= 8; count -= 8) {
        const auto block = static_cast<std::uint32_t>(n % 100'000'000);
        n /= 100'000'000;
        const std::uint32_t high = block / 10'000;
        const std::uint32_t low = block % 10'000;
        p -= 8;
        pairAt(p, high / 100);
        pairAt(p + 2, high % 100);
        pairAt(p + 4, low / 100);
        pairAt(p + 6, low % 100);
    }
    for (; count >= 2; count -= 2) {
        p -= 2;
        pairAt(p, static_cast<std::uint32_t>(n % 100));
        n /= 100;
    }
    if (count == 1) {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return n;
}

// The shorter of the fixed form and the exponent form ("%e"-style exponent with at least two digits); a
// tie goes to the fixed form. Either is at most a sign and 23 characters, since the fixed form is taken
// only when it is no longer than the exponent form. The digits are written backward straight into their
// places, so that no freshly written digit is read again. Returns the end.
char* layOutShortest(bool negative, DecimalDigits decimal, char* p)
{
    decimal = withoutTrailingZeros(decimal);
    const int n = decimalDigitCount(decimal.significand);
    const int e = decimal.exponent + n - 1; // of the first digit
    const int absoluteExponent = e < 0 ? -e : e;
    const int exponentDigits = absoluteExponent >= 100 ? 3 : 2;
    const int exponentLength = n + (n > 1 ? 1 : 0) + 2 + exponentDigits;
    const int integerDigits = e + 1;
    const int fixedLength = e < 0 ? 1 - e + n : integerDigits < n ? n + 1 : integerDigits;

    if (negative)
        *p++ = '-';
    const auto zeros = [&p](int count) {
        std::memset(p, '0', static_cast<std::size_t>(count));
        p += count;
    };
    if (fixedLength <= exponentLength) {
        if (e < 0) {
            *p++ = '0';
            *p++ = '.';
            zeros(-e - 1);
            p += n;
            char* first = p;
            writeLowDigitsBackward(first, decimal.significand, n);
        } else if (integerDigits < n) {
            p += n + 1;
            char* first = p;
            const std::uint64_t integerPart = writeLowDigitsBackward(first, decimal.significand, n - integerDigits);
            *--first = '.';
            writeLowDigitsBackward(first, integerPart, integerDigits);
        } else {
            p += n;
            char* first = p;
            writeLowDigitsBackward(first, decimal.significand, n);
            zeros(integerDigits - n);
        }
        return p;
    }

    p += n + (n > 1 ? 1 : 0);
    char* first = p;
    const std::uint64_t leading = writeLowDigitsBackward(first, decimal.significand, n - 1);
    if (n > 1)
        *--first = '.';
    *--first = static_cast<char>('0' + leading);
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    if (exponentDigits == 3)
        *p++ = static_cast<char>('0' + absoluteExponent / 100);
    *p++ = static_cast<char>('0' + absoluteExponent / 10 % 10);
    *p++ = static_cast<char>('0' + absoluteExponent % 10);
    return p;
}

std::string formatFixed(double value, int precision)
{
    const int computed = std::min(precision, kMaxExactFractionDigits);
    char buffer[kMaxFixedIntegerPartLength + kMaxExactFractionDigits];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, computed);
    std::string out(buffer, result.ptr);
    if (precision > computed)
        out.append(static_cast<std::size_t>(precision - computed), '0');
    return out;
}

// Number reading

// White space as isspace() sees it in the "C" locale.
constexpr bool isCLocaleSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

// Far beyond any exponent that decides between overflow and underflow, and far from overflowing itself.
constexpr std::int64_t kExponentSaturation = std::int64_t{1} << 40;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    return std::clamp(a + b, -kExponentSaturation, kExponentSaturation);
}

// For a number that from_chars reports as out of range: whether it was too large (rather than too small).
// The number's order of magnitude is the position of its first non-zero digit plus its exponent; in
// between are only the representable magnitudes, so its sign decides. `hex` counts in bits.
bool exceedsRange(std::string_view number, bool hex)
{
    const int digitWeight = hex ? 4 : 1;
    const auto isMantissaDigit = [hex](char c) { return hex ? isHexDigit(c) : isAsciiDigit(c); };
    std::size_t i = 0;
    std::int64_t magnitude = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (!isMantissaDigit(c))
            break;
        if (c != '0')
            seenNonZero = true;
        if (seenNonZero && !afterPoint)
            magnitude = saturatingAdd(magnitude, digitWeight);
        else if (!seenNonZero && afterPoint)
            magnitude = saturatingAdd(magnitude, -digitWeight);
    }
    if (i < number.size()) {
        ++i; // 'e' or 'p'
        bool negativeExponent = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negativeExponent = number[i++] == '-';
        std::int64_t exponent = 0;
        for (; i < number.size() && isAsciiDigit(number[i]); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), kExponentSaturation);
        magnitude = saturatingAdd(magnitude, negativeExponent ? -exponent : exponent);
    }
    return magnitude > 0;
}

// What from_chars read at the start of `text`: the value, or for a number out of range an infinity or zero
// as strtod gives (and `outOfRange` set); nothing when no number starts there.
std::optional<double> convertedValue(std::string_view text, std::chars_format format, bool& outOfRange)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (result.ec == std::errc::result_out_of_range) {
        outOfRange = true;
        const std::string_view matched(text.data(), static_cast<std::size_t>(result.ptr - text.data()));
        return exceedsRange(matched, format == std::chars_format::hex) ? std::numeric_limits<double>::infinity()
                                                                        : 0.0;
    }
    if (result.ec != std::errc{})
        return std::nullopt;
    return value;
}

// The length of the hexadecimal number (after its "0x") at the start of `text`: digits with at most one
// point, then a binary exponent only when it has a digit. Found here because the standard library's hex
// reading also takes a sign after an exponent sign ("1p+-2" as 1p-2), which strtod does not.
std::size_t hexNumberLength(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isHexDigit(text[i]))
        ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isHexDigit(text[i]))
            ++i;
    }
    if (i < text.size() && (text[i] == 'p' || text[i] == 'P')) {
        std::size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (exponent < text.size() && isAsciiDigit(text[exponent])) {
            i = exponent;
            while (i < text.size() && isAsciiDigit(text[i]))
                ++i;
        }
    }
    return i;
}

// Reads the unsigned number at the start of `text` (after strtod's sign); nothing when none is there.
std::optional<double> readUnsignedNumber(std::string_view text, bool& outOfRange)
{
    const bool hexPrefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hexPrefix) {
        const std::string_view rest = text.substr(2);
        // Without a hex digit the prefix is just a "0" followed by other text; this also keeps from_chars
        // from reading a sign, "inf" or "nan" after the prefix.
        const bool hasDigit =
            !rest.empty() && (isHexDigit(rest[0]) || (rest[0] == '.' && rest.size() > 1 && isHexDigit(rest[1])));
        if (!hasDigit)
            return 0.0;
        return convertedValue(rest.substr(0, hexNumberLength(rest)), std::chars_format::hex, outOfRange);
    }
    // from_chars takes a "-" of its own; strtod allows only one sign.
    if (text.empty() || text[0] == '-')
        return std::nullopt;
    return convertedValue(text, std::chars_format::general, outOfRange);
}

} // namespace

std::string formatDouble(double value, int precision)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (precision >= 0)
        return formatFixed(value, precision);
    char buffer[kShortestDoubleMaxLength];
    return std::string(buffer, writeShortestDouble(buffer, value));
}

char* writeShortestDouble(char* out, double value)
{
    static_assert(kScientificBufferSize <= kShortestDoubleMaxLength);
    if (!std::isfinite(value)) {
        const std::string_view text = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    const bool negative = std::signbit(value);
    if (value == 0) {
        char* p = out;
        if (negative)
            *p++ = '-';
        *p++ = '0';
        return p;
    }
    return layOutShortest(negative, shortestRoundTripDigits(value), out);
}

char* writeInteger(char* out, std::int64_t value)
{
    char* p = out;
    auto magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude; // also right for the most negative value
    }
    const int count = decimalDigitCount(magnitude);
    p += count;
    char* first = p;
    writeLowDigitsBackward(first, magnitude, count);
    return p;
}

std::string formatDoubleTrimmed(double value, int decimals)
{
    constexpr int kDefaultDecimals = 6; // what "%f" gives without a precision
    std::string text = formatDouble(value, decimals < 0 ? kDefaultDecimals : decimals);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    if (text == "-0")
        text = "0";
    return text;
}

std::int64_t getIntValue(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isWhitespace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Unsigned arithmetic wraps by definition, as the reading is meant to.
    std::uint64_t value = 0;
    for (; i < text.size() && isAsciiDigit(text[i]); ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

namespace {

// The signed leading number of getDoubleValue; none when no number starts the text. `outOfRange` is set
// for a number too large or too small for a double, which reads as an infinity or a zero.
std::optional<double> readSignedNumber(std::string_view text, bool& outOfRange)
{
    text = text.substr(0, text.find('\0'));
    std::size_t i = 0;
    while (i < text.size() && isCLocaleSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const std::optional<double> magnitude = readUnsignedNumber(text.substr(i), outOfRange);
    // A number that reads as zero keeps its sign ("-0", "-1e-400").
    if (!magnitude)
        return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

} // namespace

double getDoubleValue(std::string_view text)
{
    bool outOfRange = false;
    return readSignedNumber(text, outOfRange).value_or(0.0);
}

std::optional<double> readLenientNumber(std::string_view text)
{
    bool outOfRange = false;
    const std::optional<double> value = readSignedNumber(text, outOfRange);
    if (!value || outOfRange || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

bool isIntegerText(std::string_view text)
{
    const std::string trimmed = trim(text);
    std::string_view rest = trimmed;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-'))
        rest.remove_prefix(1);
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), isAsciiDigit);
}

} // namespace pelorin
