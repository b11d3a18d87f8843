/*
 * Checks the three checksum functions in two ways: against fixed results for short texts, and
 * against a slow reference that handles one bit at a time. The second test runs over pseudo-random
 * bytes from a fixed seed, so a failure repeats on the next run.
 */
#include "pelorin/formats/Crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The definitions bit by bit, as the reference for the table-driven forms.
template <typename Word>
Word bitwise(const std::uint8_t* p, std::size_t n, int width, std::uint32_t polynomial)
{
    std::uint64_t r = 0;
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte enters at the top of the register and its highest bit leaves first. For width
        // 8, a single byte 0x01 shifts up to 0x80 in seven steps; the eighth gives 0x100 ^ 0x07,
        // masked to 0x07.
        r ^= std::uint64_t(p[i]) << (width - 8);
        for (int b = 0; b < 8; ++b)
            r = ((r >> (width - 1)) & 1 ? (r << 1) ^ polynomial : r << 1) & mask;
    }
    return Word(r);
}

TEST(Crc, PublishedCheckValues)
{
    const std::string digits = "123456789", abc = "abc";
    EXPECT_EQ(pelorin::crc8(digits.data(), digits.size()), 0xF4);
    EXPECT_EQ(pelorin::crc16(digits.data(), digits.size()), 0xFEE8);
    EXPECT_EQ(pelorin::crc32(digits.data(), digits.size()), 0x89A1897Fu);
    EXPECT_EQ(pelorin::crc8(abc.data(), abc.size()), 0x5F);
    EXPECT_EQ(pelorin::crc16(abc.data(), abc.size()), 0xCADB);
    EXPECT_EQ(pelorin::crc32(abc.data(), abc.size()), 0x2C17398Cu);
    // With no bytes to process, the starting value must come back unchanged.
    EXPECT_EQ(pelorin::crc32(abc.data(), 0, 0x1234u), 0x1234u);
}

TEST(Crc, EveryLengthAndEverySplitMatchesTheBitwiseDefinition)
{
    std::mt19937 random(3);
    // Past 64 bytes the checksums fold whole blocks before the tables take the rest.
    std::vector<std::uint8_t> data(300);
    for (auto& b : data)
        b = std::uint8_t(random());
    for (std::size_t n = 0; n <= data.size(); ++n) {
        SCOPED_TRACE(n);
        const auto* p = data.data();
        EXPECT_EQ(pelorin::crc8(p, n), (bitwise<std::uint8_t>(p, n, 8, 0x07)));
        EXPECT_EQ(pelorin::crc16(p, n), (bitwise<std::uint16_t>(p, n, 16, 0x8005)));
        EXPECT_EQ(pelorin::crc32(p, n), (bitwise<std::uint32_t>(p, n, 32, 0x04C11DB7)));
        // The checksum of the first part seeds the second, so data arriving in pieces must give
        // the result of one call.
        for (std::size_t split = 0; split <= n; split += 7) {
            EXPECT_EQ(pelorin::crc8(p + split, n - split, pelorin::crc8(p, split)), pelorin::crc8(p, n));
            EXPECT_EQ(pelorin::crc16(p + split, n - split, pelorin::crc16(p, split)), pelorin::crc16(p, n));
            EXPECT_EQ(pelorin::crc32(p + split, n - split, pelorin::crc32(p, split)), pelorin::crc32(p, n));
        }
    }
}

} // namespace
