#include "pelorin/formats/Crc.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pelorin {

namespace {

// Sixteen bytes are taken per step: table k holds the checksum of a byte followed by k zero bytes, so the
// lookups are independent and their results XOR together. One lookup per byte would chain each byte's load on
// the one before, which made the frame check of FLAC decoding cost as much as the decoding itself.
constexpr int sliceBytes = 16;

template <typename Word>
using SliceTables = std::array<std::array<Word, 256>, sliceBytes>;

template <typename Word, int width>
constexpr SliceTables<Word> makeTables(std::uint32_t polynomial)
{
    SliceTables<Word> tables{};
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    const std::uint64_t top = std::uint64_t(1) << (width - 1);
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint64_t r = std::uint64_t(i) << (width - 8);
        for (int step = 0; step < 8; ++step)
            r = ((r & top) != 0 ? (r << 1) ^ polynomial : r << 1) & mask;
        tables[0][i] = static_cast<Word>(r);
    }
    for (int k = 1; k < sliceBytes; ++k)
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint64_t r = tables[k - 1][i];
            tables[k][i] = static_cast<Word>(((r << 8) ^ tables[0][r >> (width - 8)]) & mask);
        }
    return tables;
}

constexpr auto crc8Tables = makeTables<std::uint8_t, 8>(0x07);
constexpr auto crc16Tables = makeTables<std::uint16_t, 16>(0x8005);
constexpr auto crc32Tables = makeTables<std::uint32_t, 32>(0x04C11DB7);

std::uint64_t loadBigEndian(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

// The eight bytes of v, most significant first, through tables first + 7 down to first.
template <typename Word>
std::uint64_t lookUp(const SliceTables<Word>& t, std::uint64_t v, int first)
{
    const auto at = [&](int k, int byte) -> std::uint64_t { return t[first + k][(v >> (8 * byte)) & 0xFF]; };
    return ((at(7, 7) ^ at(6, 6)) ^ (at(5, 5) ^ at(4, 4))) ^ ((at(3, 3) ^ at(2, 2)) ^ (at(1, 1) ^ at(0, 0)));
}

// Carry-less multiplication folds 16-byte blocks forward over the message, keeping a 128-bit remainder with the
// same checksum; four blocks are folded side by side so that the multiplications overlap. Moving x = H·x^64 + L
// on by d bits is H·(x^(d+64) mod P) + L·(x^d mod P), so each distance needs two constants.
constexpr std::uint64_t powerModulo(int k, std::uint32_t polynomial, int width)
{
    std::uint64_t r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if ((r >> width) & 1)
            r ^= (std::uint64_t(1) << width) | polynomial;
    }
    return r;
}

struct FoldConstants {
    std::uint64_t by128[2], by256[2], by384[2], by512[2]; // {x^d mod P, x^(d+64) mod P}
};

constexpr FoldConstants foldConstants(std::uint32_t polynomial, int width)
{
    const auto pair = [&](int d, std::uint64_t* out) {
        out[0] = powerModulo(d, polynomial, width);
        out[1] = powerModulo(d + 64, polynomial, width);
    };
    FoldConstants k{};
    pair(128, k.by128);
    pair(256, k.by256);
    pair(384, k.by384);
    pair(512, k.by512);
    return k;
}

constexpr auto crc8Folding = foldConstants(0x07, 8);
constexpr auto crc16Folding = foldConstants(0x8005, 16);
constexpr auto crc32Folding = foldConstants(0x04C11DB7, 32);

// The folding starts from four blocks.
constexpr std::size_t foldingThreshold = 64;

#if defined(__x86_64__)
// The first byte is the most significant, as the polynomial's highest term.
__attribute__((target("pclmul"))) __m128i loadBlock(const std::uint8_t* p)
{
    return _mm_set_epi64x(std::int64_t(loadBigEndian(p)), std::int64_t(loadBigEndian(p + 8)));
}

__attribute__((target("pclmul"))) __m128i fold(__m128i x, const std::uint64_t* k)
{
    const __m128i constants = _mm_set_epi64x(std::int64_t(k[1]), std::int64_t(k[0]));
    return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x11), _mm_clmulepi64_si128(x, constants, 0x00));
}

// Folds whole 16-byte blocks (at least four) into a remainder, written big-endian to `remainder`; the register
// meets the top of the first block. Returns the bytes consumed.
__attribute__((target("pclmul"))) std::size_t foldBlocks(const std::uint8_t* p, std::size_t length, std::uint64_t r, int width,
                                                       const FoldConstants& k, std::uint8_t* remainder)
{
    __m128i lane[4];
    for (int i = 0; i < 4; ++i)
        lane[i] = loadBlock(p + 16 * i);
    lane[0] = _mm_xor_si128(lane[0], _mm_set_epi64x(std::int64_t(r << (64 - width)), 0));
    std::size_t at = 64;
    for (; length - at >= 64; at += 64)
        for (int i = 0; i < 4; ++i)
            lane[i] = _mm_xor_si128(fold(lane[i], k.by512), loadBlock(p + at + 16 * std::size_t(i)));
    __m128i x = _mm_xor_si128(_mm_xor_si128(fold(lane[0], k.by384), fold(lane[1], k.by256)),
                              _mm_xor_si128(fold(lane[2], k.by128), lane[3]));
    for (; length - at >= 16; at += 16)
        x = _mm_xor_si128(fold(x, k.by128), loadBlock(p + at));
    std::uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), x);
    for (int i = 0; i < 8; ++i) {
        remainder[i] = std::uint8_t(halves[1] >> (56 - 8 * i));
        remainder[8 + i] = std::uint8_t(halves[0] >> (56 - 8 * i));
    }
    return at;
}

bool hasCarrylessMultiply()
{
    static const bool available = __builtin_cpu_supports("pclmul");
    return available;
}
#endif

template <typename Word, int width>
Word checksum(const SliceTables<Word>& t, const FoldConstants& k, const void* data, std::size_t length, Word initial)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t r = initial;
#if defined(__x86_64__)
    // The remainder's checksum from zero is the message's so far.
    if (length >= foldingThreshold && hasCarrylessMultiply()) {
        std::uint8_t remainder[16];
        const std::size_t folded = foldBlocks(p, length, r, width, k, remainder);
        p += folded;
        length -= folded;
        r = checksum<Word, width>(t, k, remainder, sizeof remainder, 0);
    }
#else
    (void)k;
#endif
    for (; length >= sliceBytes; length -= sliceBytes, p += sliceBytes) {
        // The register meets the first bytes of the message, most significant first.
        const std::uint64_t high = loadBigEndian(p) ^ (r << (64 - width));
        r = lookUp(t, high, 8) ^ lookUp(t, loadBigEndian(p + 8), 0);
    }
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    for (; length > 0; --length)
        r = ((r << 8) ^ t[0][((r >> (width - 8)) ^ *p++) & 0xFF]) & mask;
    return static_cast<Word>(r);
}

} // namespace

std::uint8_t crc8(const void* data, std::size_t length, std::uint8_t initial)
{
    return checksum<std::uint8_t, 8>(crc8Tables, crc8Folding, data, length, initial);
}

std::uint16_t crc16(const void* data, std::size_t length, std::uint16_t initial)
{
    return checksum<std::uint16_t, 16>(crc16Tables, crc16Folding, data, length, initial);
}

std::uint32_t crc32(const void* data, std::size_t length, std::uint32_t initial)
{
    return checksum<std::uint32_t, 32>(crc32Tables, crc32Folding, data, length, initial);
}

} // namespace pelorin
