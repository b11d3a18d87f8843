/*
 * Computes an MD5 digest of bytes that arrive in pieces of any size. update() cuts the input into
 * 64-byte blocks for compress(), which folds each one into the four state words; a rest shorter
 * than a block waits in the buffer for the next call. finish() sends the padding and the bit
 * length through update() as well, then reads the digest out of the state. Because state, byte
 * total and buffer carry over between calls, the digest depends on the bytes and their order, not
 * on how they were split.
 */
#include "pelorin/formats/flac/Md5.h"

#include <bit>
#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {

// floor(|sin(i + 1)| × 2^32), the additive constants of the 64 steps.
constexpr std::uint32_t sineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The round functions are types so that step() can take one as a template argument and have the
// call inlined. F works as a bitwise choice: c where b has a 1, d where it has a 0.
struct F { static std::uint32_t f(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) | (~b & d); } };
// The same choice with d as the selector: b where d has a 1, c where it has a 0.
struct G { static std::uint32_t f(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (d & b) | (~d & c); } };
struct H { static std::uint32_t f(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; } };
struct I { static std::uint32_t f(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return c ^ (b | ~d); } };

template <typename Round>
inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t added, int shift)
{
    // The unsigned sums wrap modulo 2^32, which the algorithm relies on. Only a is written;
    // callers rotate the roles of the four variables instead of moving values between them.
    a = b + std::rotl(a + Round::f(b, c, d) + added, shift);
}

std::uint32_t loadLe32(const std::uint8_t* p)
{
    // Built from single bytes, so p needs no alignment and the host's byte order plays no part: 01
    // 02 03 04 gives 0x04030201. Each byte is widened before its shift, since a promoted signed
    // int could not hold a high byte moved up by 24.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

void Md5::reset()
{
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    total_ = 0;
    fill_ = 0;
}

void Md5::compress(const std::uint8_t* block)
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = loadLe32(block + 4 * i);
    // The steps work on copies because the old state is needed again at the end.
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // The 64 steps written out, so every shift and message index is a constant.
    step<F>(a, b, c, d, m[0] + sineTable[0], 7);
    // The word written last, here a, comes second in the next step and so takes the part of b.
    step<F>(d, a, b, c, m[1] + sineTable[1], 12);
    step<F>(c, d, a, b, m[2] + sineTable[2], 17);
    step<F>(b, c, d, a, m[3] + sineTable[3], 22);
    step<F>(a, b, c, d, m[4] + sineTable[4], 7);
    step<F>(d, a, b, c, m[5] + sineTable[5], 12);
    step<F>(c, d, a, b, m[6] + sineTable[6], 17);
    step<F>(b, c, d, a, m[7] + sineTable[7], 22);
    step<F>(a, b, c, d, m[8] + sineTable[8], 7);
    step<F>(d, a, b, c, m[9] + sineTable[9], 12);
    step<F>(c, d, a, b, m[10] + sineTable[10], 17);
    step<F>(b, c, d, a, m[11] + sineTable[11], 22);
    step<F>(a, b, c, d, m[12] + sineTable[12], 7);
    step<F>(d, a, b, c, m[13] + sineTable[13], 12);
    step<F>(c, d, a, b, m[14] + sineTable[14], 17);
    step<F>(b, c, d, a, m[15] + sineTable[15], 22);
    // The second round takes the message words in strides of 5 from 1, modulo 16: 1, 6, 11, 0.
    step<G>(a, b, c, d, m[1] + sineTable[16], 5);
    step<G>(d, a, b, c, m[6] + sineTable[17], 9);
    step<G>(c, d, a, b, m[11] + sineTable[18], 14);
    step<G>(b, c, d, a, m[0] + sineTable[19], 20);
    step<G>(a, b, c, d, m[5] + sineTable[20], 5);
    step<G>(d, a, b, c, m[10] + sineTable[21], 9);
    step<G>(c, d, a, b, m[15] + sineTable[22], 14);
    step<G>(b, c, d, a, m[4] + sineTable[23], 20);
    step<G>(a, b, c, d, m[9] + sineTable[24], 5);
    step<G>(d, a, b, c, m[14] + sineTable[25], 9);
    step<G>(c, d, a, b, m[3] + sineTable[26], 14);
    step<G>(b, c, d, a, m[8] + sineTable[27], 20);
    step<G>(a, b, c, d, m[13] + sineTable[28], 5);
    step<G>(d, a, b, c, m[2] + sineTable[29], 9);
    step<G>(c, d, a, b, m[7] + sineTable[30], 14);
    step<G>(b, c, d, a, m[12] + sineTable[31], 20);
    // Strides of 3 from word 5: 5, 8, 11, 14, 1.
    step<H>(a, b, c, d, m[5] + sineTable[32], 4);
    step<H>(d, a, b, c, m[8] + sineTable[33], 11);
    step<H>(c, d, a, b, m[11] + sineTable[34], 16);
    step<H>(b, c, d, a, m[14] + sineTable[35], 23);
    step<H>(a, b, c, d, m[1] + sineTable[36], 4);
    step<H>(d, a, b, c, m[4] + sineTable[37], 11);
    step<H>(c, d, a, b, m[7] + sineTable[38], 16);
    step<H>(b, c, d, a, m[10] + sineTable[39], 23);
    step<H>(a, b, c, d, m[13] + sineTable[40], 4);
    step<H>(d, a, b, c, m[0] + sineTable[41], 11);
    step<H>(c, d, a, b, m[3] + sineTable[42], 16);
    step<H>(b, c, d, a, m[6] + sineTable[43], 23);
    step<H>(a, b, c, d, m[9] + sineTable[44], 4);
    step<H>(d, a, b, c, m[12] + sineTable[45], 11);
    step<H>(c, d, a, b, m[15] + sineTable[46], 16);
    step<H>(b, c, d, a, m[2] + sineTable[47], 23);
    // Strides of 7 from word 0: 0, 7, 14, 5.
    step<I>(a, b, c, d, m[0] + sineTable[48], 6);
    step<I>(d, a, b, c, m[7] + sineTable[49], 10);
    step<I>(c, d, a, b, m[14] + sineTable[50], 15);
    step<I>(b, c, d, a, m[5] + sineTable[51], 21);
    step<I>(a, b, c, d, m[12] + sineTable[52], 6);
    step<I>(d, a, b, c, m[3] + sineTable[53], 10);
    step<I>(c, d, a, b, m[10] + sineTable[54], 15);
    step<I>(b, c, d, a, m[1] + sineTable[55], 21);
    step<I>(a, b, c, d, m[8] + sineTable[56], 6);
    step<I>(d, a, b, c, m[15] + sineTable[57], 10);
    step<I>(c, d, a, b, m[6] + sineTable[58], 15);
    step<I>(b, c, d, a, m[13] + sineTable[59], 21);
    step<I>(a, b, c, d, m[4] + sineTable[60], 6);
    step<I>(d, a, b, c, m[11] + sineTable[61], 10);
    step<I>(c, d, a, b, m[2] + sineTable[62], 15);
    step<I>(b, c, d, a, m[9] + sineTable[63], 21);
    // Adding the incoming state chains the blocks; without it the 64 steps could be run backwards.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::update(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    total_ += count;
    if (fill_ > 0) {
        // With 60 bytes waiting and 10 new ones, take is 4: that fills the block, and 6 bytes go
        // on to the code below.
        const std::size_t take = std::min(count, sizeof buffer_ - fill_);
        std::memcpy(buffer_ + fill_, p, take);
        fill_ += take;
        p += take;
        count -= take;
        // Still short of a block means the input is used up. Falling through would set fill_ to 0
        // and lose the waiting bytes.
        if (fill_ < sizeof buffer_)
            return;
        compress(buffer_);
        fill_ = 0;
    }
    // Whole blocks are hashed straight from the caller's memory, without a copy.
    for (; count >= 64; p += 64, count -= 64)
        compress(p);
    if (count > 0)
        std::memcpy(buffer_, p, count);
    fill_ = count;
}

std::array<std::uint8_t, 16> Md5::finish()
{
    // Taken before the padding, because update() adds the padding bytes to total_ too.
    const std::uint64_t bits = total_ * 8;
    const std::uint8_t one = 0x80;
    update(&one, 1);
    const std::uint8_t zeros[64] = {};
    // Zeros up to byte 56 of a block leave room for the 8 length bytes. A fill of 4 needs 52; a
    // fill of 60 needs 60 and runs into another block. The added 64 keeps the unsigned difference
    // from dropping below zero.
    update(zeros, (56 + 64 - fill_) % 64);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = std::uint8_t(bits >> (8 * i));
    // These 8 bytes complete the block, so update() compresses it and the state is final.
    update(length, 8);
    std::array<std::uint8_t, 16> digest{};
    // Lowest byte first, as in loadLe32(): 0x67452301 would come out as 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[std::size_t(4 * i + j)] = std::uint8_t(state_[i] >> (8 * j));
    reset();
    return digest;
}

} // namespace pelorin
