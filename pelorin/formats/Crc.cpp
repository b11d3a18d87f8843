#include "pelorin/formats/Crc.h"

#include <array>

namespace pelorin {

namespace {

// Entry i: the byte i in the register's top 8 bits shifted through eight steps of the polynomial.
template <typename Word, int width>
constexpr std::array<Word, 256> makeTable(std::uint32_t polynomial)
{
    std::array<Word, 256> table{};
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    const std::uint64_t top = std::uint64_t(1) << (width - 1);
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint64_t r = std::uint64_t(i) << (width - 8);
        for (int step = 0; step < 8; ++step)
            r = ((r & top) != 0 ? (r << 1) ^ polynomial : r << 1) & mask;
        table[i] = static_cast<Word>(r);
    }
    return table;
}

struct CrcTables {
    std::array<std::uint8_t, 256> crc8;
    std::array<std::uint16_t, 256> crc16;
    std::array<std::uint32_t, 256> crc32;
};

constexpr auto crc16Table = makeTable<std::uint16_t, 16>(0x8005);
constexpr auto crc32Table = makeTable<std::uint32_t, 32>(0x04C11DB7);

const CrcTables& initCrcTables()
{
    static const CrcTables tables{makeTable<std::uint8_t, 8>(0x07), crc16Table, crc32Table};
    return tables;
}

} // namespace

std::uint8_t crc8(const void* data, std::size_t length, std::uint8_t initial)
{
    const auto& t = initCrcTables().crc8;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint8_t r = initial;
    for (; length >= 4; length -= 4, p += 4) {
        r = t[r ^ p[0]];
        r = t[r ^ p[1]];
        r = t[r ^ p[2]];
        r = t[r ^ p[3]];
    }
    for (; length > 0; --length)
        r = t[r ^ *p++];
    return r;
}

std::uint16_t crc16(const void* data, std::size_t length, std::uint16_t initial)
{
    const auto& t = initCrcTables().crc16;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t r = initial;
    for (; length >= 2; length -= 2, p += 2) {
        r = ((r << 8) ^ t[((r >> 8) ^ p[0]) & 0xFF]) & 0xFFFF;
        r = ((r << 8) ^ t[((r >> 8) ^ p[1]) & 0xFF]) & 0xFFFF;
    }
    if (length > 0)
        r = ((r << 8) ^ t[((r >> 8) ^ p[0]) & 0xFF]) & 0xFFFF;
    return static_cast<std::uint16_t>(r);
}

std::uint32_t crc32(const void* data, std::size_t length, std::uint32_t initial)
{
    const auto& t = initCrcTables().crc32;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t r = initial;
    for (; length >= 2; length -= 2, p += 2) {
        r = (r << 8) ^ t[(r >> 24) ^ p[0]];
        r = (r << 8) ^ t[(r >> 24) ^ p[1]];
    }
    if (length > 0)
        r = (r << 8) ^ t[(r >> 24) ^ p[0]];
    return r;
}

} // namespace pelorin
