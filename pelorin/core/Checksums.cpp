#include "pelorin/core/Checksums.h"

#include <array>
#include <bit>
#include <cstring>

namespace pelorin {

namespace {

// The reflected form of the CRC-32 polynomial.
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

// Adler-32's modulus: the largest prime below 2^16.
constexpr std::uint32_t kAdlerModulus = 65521;

// The most bytes after which the Adler sums must be reduced before b can overflow 32 bits.
constexpr std::size_t kAdlerChunk = 5552;

// Table k shifts a byte through the register as if k more bytes followed it, so that sixteen bytes are
// taken in one step whose lookups are independent of each other. Four tables (four bytes a step) stop
// short of a gigabyte a second on current machines, bound by the chain from one step to the next;
// sixteen roughly double that, and their 16 KiB still sit in the first-level cache.
constexpr std::size_t kCrcTables = 16;
using CrcTables = std::array<std::array<std::uint32_t, 256>, kCrcTables>;

const CrcTables& crcTables()
{
    static const CrcTables tables = [] {
        CrcTables t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t k = 1; k < kCrcTables; ++k)
            for (std::size_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    return tables;
}

std::uint32_t loadLittleEndian32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return v;
}

} // namespace

std::uint32_t crc32Update(std::uint32_t state, const void* data, std::size_t count)
{
    const CrcTables& t = crcTables();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t c = state;
    while (count >= kCrcTables) {
        const std::uint32_t a = loadLittleEndian32(bytes) ^ c;
        const std::uint32_t b = loadLittleEndian32(bytes + 4);
        const std::uint32_t d = loadLittleEndian32(bytes + 8);
        const std::uint32_t e = loadLittleEndian32(bytes + 12);
        c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
            t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
        bytes += kCrcTables;
        count -= kCrcTables;
    }
    for (; count > 0; --count)
        c = (c >> 8) ^ t[0][(c ^ *bytes++) & 0xFF];
    return c;
}

std::uint32_t adler32Update(std::uint32_t value, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t a = value & 0xFFFF;
    std::uint32_t b = value >> 16;
    while (count > 0) {
        const std::size_t chunk = count < kAdlerChunk ? count : kAdlerChunk;
        for (std::size_t i = 0; i < chunk; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kAdlerModulus;
        b %= kAdlerModulus;
        bytes += chunk;
        count -= chunk;
    }
    return (b << 16) | a;
}

} // namespace pelorin
