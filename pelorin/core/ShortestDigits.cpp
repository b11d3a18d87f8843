#include "pelorin/core/ShortestDigits.h"

#include <array>
#include <bit>
#include <cstddef>

// The decimal is found with a handful of 64 × 128-bit products against a table of powers of ten: the
// binary value and both ends of its round-trip interval are scaled by one power of ten so that the
// interval holds at most a few integers, and the shortest candidate inside it is read off those products
// (the Schubfach method, from R. Giulietti's "The Schubfach way to render doubles").

namespace pelorin {

namespace {

struct Product {
    std::uint64_t high;
    std::uint64_t low;
};

// 64 × 64 → 128 bits from 32-bit halves, where the compiler has no wider type.
constexpr Product multiplyByHalves(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFF) + (lowHigh & 0xFFFFFFFF);
    return {aHigh * bHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & 0xFFFFFFFF)};
}

static_assert(multiplyByHalves(~std::uint64_t{0}, ~std::uint64_t{0}).high == 0xFFFFFFFFFFFFFFFE &&
              multiplyByHalves(~std::uint64_t{0}, ~std::uint64_t{0}).low == 1);
static_assert(multiplyByHalves(0x123456789ABCDEF0, 0x0FEDCBA987654321).high == 0x0121FA00AD77D742 &&
              multiplyByHalves(0x123456789ABCDEF0, 0x0FEDCBA987654321).low == 0x2236D88FE5618CF0);

// 64 × 64 → 128 bits.
Product multiply(std::uint64_t a, std::uint64_t b)
{
#if defined(__SIZEOF_INT128__)
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    return multiplyByHalves(a, b);
#endif
}

// floor(e × log10(2)), for |e| ≤ 2620.
constexpr int floorLog10Pow2(int e) { return (e * 1262611) >> 22; }
// floor(log10(3/4 × 2^e)), for the value whose lower neighbour is half as far as its upper one.
constexpr int floorLog10ThreeQuartersPow2(int e) { return (e * 1262611 - 524031) >> 22; }
// floor(e × log2(10)), for |e| ≤ 1233.
constexpr int floorLog2Pow10(int e) { return (e * 1741647) >> 19; }

// The powers 10^k the scaling takes, from the largest double's down to the smallest subnormal's.
constexpr int kMinPower = -292;
constexpr int kMaxPower = 324;

// ---------------------------------------------------------------------------------------------------------
// The table: for each k, g = floor(10^k × 2^(127 - floor(log2 10^k))) + 1, so 2^127 < g ≤ 2^128 - 1 and
// g is always just above the true scaled power. Worked out at compile time in plain big-integer
// arithmetic, so there are no hand-copied constants to get wrong.

// Room for 2^kDividendBits, the dividend the negative powers are cut from.
constexpr int kLimbs = 44;
constexpr int kDividendBits = 1380;
using BigInteger = std::array<std::uint32_t, kLimbs>; // lowest limb first

constexpr void multiplyBy10(BigInteger& n)
{
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : n) {
        const std::uint64_t t = std::uint64_t{limb} * 10 + carry;
        limb = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
}

constexpr void divideBy10(BigInteger& n)
{
    std::uint64_t remainder = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
        const std::uint64_t t = (remainder << 32) | n[static_cast<std::size_t>(i)];
        n[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(t / 10);
        remainder = t % 10;
    }
}

constexpr std::uint64_t bitOf(const BigInteger& n, int position)
{
    if (position < 0 || position >= kLimbs * 32)
        return 0;
    return (n[static_cast<std::size_t>(position / 32)] >> (position % 32)) & 1;
}

// floor(n / 2^lowest) when that has 128 bits (a negative `lowest` shifts left), plus one.
constexpr Product topBitsPlusOne(const BigInteger& n, int lowest)
{
    Product g{0, 0};
    for (int i = 0; i < 64; ++i) {
        g.low |= bitOf(n, lowest + i) << i;
        g.high |= bitOf(n, lowest + 64 + i) << i;
    }
    if (++g.low == 0)
        ++g.high;
    return g;
}

using PowerTable = std::array<Product, kMaxPower - kMinPower + 1>;

constexpr PowerTable makePowerTable()
{
    PowerTable table{};
    // 10^k for k ≥ 0, its top 128 bits.
    BigInteger power{};
    power[0] = 1;
    for (int k = 0; k <= kMaxPower; ++k) {
        table[static_cast<std::size_t>(k - kMinPower)] = topBitsPlusOne(power, floorLog2Pow10(k) - 127);
        multiplyBy10(power);
    }
    // For k < 0, floor(2^(127 - floor(log2 10^k)) / 10^-k) is cut from floor(2^kDividendBits / 10^-k):
    // a floor of a floor is the floor of the whole quotient.
    BigInteger quotient{};
    quotient[kDividendBits / 32] = std::uint32_t{1} << (kDividendBits % 32);
    for (int k = -1; k >= kMinPower; --k) {
        divideBy10(quotient);
        table[static_cast<std::size_t>(k - kMinPower)] =
            topBitsPlusOne(quotient, kDividendBits - 127 + floorLog2Pow10(k));
    }
    return table;
}

constexpr PowerTable kPowers = makePowerTable();

// 10^0 = 2^127 exactly, 10^1 = 5 × 2^125, 10^-1 just below 0.8 × 2^128, each plus one.
static_assert(kPowers[-kMinPower].high == 0x8000000000000000 && kPowers[-kMinPower].low == 1);
static_assert(kPowers[1 - kMinPower].high == 0xA000000000000000 && kPowers[1 - kMinPower].low == 1);
static_assert(kPowers[-1 - kMinPower].high == 0xCCCCCCCCCCCCCCCC && kPowers[-1 - kMinPower].low == 0xCCCCCCCCCCCCCCCD);

// ---------------------------------------------------------------------------------------------------------

// floor(g × x / 2^128), its lowest bit set when anything beyond the last unit of g's excess was cut off:
// the sticky rounding that keeps "exactly on a boundary" apart from "just past it".
std::uint64_t scaleRoundingToOdd(const Product& g, std::uint64_t x)
{
    const Product low = multiply(g.low, x);
    Product high = multiply(g.high, x);
    high.low += low.high;
    if (high.low < low.high)
        ++high.high;
    return high.high | (high.low > 1 ? 1 : 0);
}

} // namespace

DecimalDigits shortestDigits(double value)
{
    constexpr int kSignificandBits = 52;
    constexpr int kExponentBias = 1023 + kSignificandBits;
    constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kSignificandBits;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t fraction = bits & (kHiddenBit - 1);
    const int biased = static_cast<int>((bits >> kSignificandBits) & 0x7FF);

    // value = c × 2^q
    std::uint64_t c = fraction;
    int q = 1 - kExponentBias;
    if (biased != 0) {
        c = fraction | kHiddenBit;
        q = biased - kExponentBias;
        // An integer below 2^53 is its own shortest decimal: every other decimal as short lies at least 1
        // away, beyond the interval's half-width of at most 1/2.
        if (q <= 0 && -q <= kSignificandBits && (c & ((std::uint64_t{1} << -q) - 1)) == 0)
            return {c >> -q, 0};
    }

    // The interval of decimals that read back: (c ∓ half the gap to each neighbour) × 2^q, both ends
    // included when c is even, as a tie between two doubles goes to the even one. Worked at 4× to keep the
    // half gaps integral; the gap below a power of two is half the one above it.
    const bool lowerIsCloser = fraction == 0 && biased > 1;
    const bool includeEnds = (c & 1) == 0;
    const std::uint64_t lowerEnd = 4 * c - 2 + (lowerIsCloser ? 1 : 0);
    const std::uint64_t centre = 4 * c;
    const std::uint64_t upperEnd = 4 * c + 2;

    // Scaled by 10^-k so that centre's integer part has 16 or 17 digits.
    const int k = lowerIsCloser ? floorLog10ThreeQuartersPow2(q) : floorLog10Pow2(q);
    const int shift = q + floorLog2Pow10(-k) + 1; // 1 to 4
    const Product& g = kPowers[static_cast<std::size_t>(-k - kMinPower)];
    const std::uint64_t scaledLower = scaleRoundingToOdd(g, lowerEnd << shift);
    const std::uint64_t scaledCentre = scaleRoundingToOdd(g, centre << shift);
    const std::uint64_t scaledUpper = scaleRoundingToOdd(g, upperEnd << shift);
    const std::uint64_t lower = scaledLower + (includeEnds ? 0 : 1);
    const std::uint64_t upper = scaledUpper - (includeEnds ? 0 : 1);

    // One digit fewer first: of the two multiples of ten around the value at most one is in the interval,
    // and when exactly one is, it is the answer.
    const std::uint64_t s = scaledCentre / 4;
    if (s >= 10) {
        const std::uint64_t tens = s / 10;
        const bool belowInside = lower <= 40 * tens;
        const bool aboveInside = 40 * tens + 40 <= upper;
        if (belowInside != aboveInside)
            return {tens + (aboveInside ? 1 : 0), k + 1};
    }
    // Otherwise the integers either side of the scaled value; when both or neither are inside, the
    // nearer one, a tie going to the even one.
    const bool belowInside = lower <= 4 * s;
    const bool aboveInside = 4 * s + 4 <= upper;
    if (belowInside != aboveInside)
        return {s + (aboveInside ? 1 : 0), k};
    const std::uint64_t middle = 4 * s + 2;
    const bool up = scaledCentre > middle || (scaledCentre == middle && (s & 1) != 0);
    return {s + (up ? 1 : 0), k};
}

} // namespace pelorin
