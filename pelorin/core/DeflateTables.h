#pragma once

// What every deflate encoder and decoder of the core shares: the constant tables of RFC 1951 and the
// byte comparison behind match lengths.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelorin::deflate {

// Matches are 3 to 258 bytes long and reach at most 32 KiB back (RFC 1951, 3.2.5).
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr std::size_t kMaxDistance = 32768;

// The order in which code-length code lengths are sent (RFC 1951, 3.2.7).
constexpr std::array<int, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// RFC 1951, 3.2.5: the base value and extra bits of every length code (symbols 257 to 285) and
// distance code.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                               33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

inline std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// How many bytes of a and b are equal, counting on from `start` (known equal before it) up to `max`;
// eight at a time, which is what keeps long hash chains affordable.
inline int equalBytes(const std::uint8_t* a, const std::uint8_t* b, int start, int max)
{
    int length = start;
    while (length + 8 <= max) {
        const std::uint64_t diff = load64(a + length) ^ load64(b + length);
        if (diff != 0) {
            // The first differing byte is the lowest one in memory order.
            if constexpr (std::endian::native == std::endian::little)
                return length + (std::countr_zero(diff) >> 3);
            else
                return length + (std::countl_zero(diff) >> 3);
        }
        length += 8;
    }
    while (length < max && a[length] == b[length])
        ++length;
    return length;
}

} // namespace pelorin::deflate
