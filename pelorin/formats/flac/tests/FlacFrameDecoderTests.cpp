/*
 * Tests the FLAC frame decoder on frames assembled bit by bit, so that each field can be set to a
 * legal, extreme or forbidden value without help from the encoder. Bits collects the fields,
 * header() and finish() put correct checksums around a subframe, and decodeOrFail() decodes the
 * result and returns one channel. Tests of rejected input look at the decoder's outcome instead.
 * Expected samples are chosen in advance or computed with a simple prediction loop, and random
 * data is seeded so that failures repeat.
 */
#include "pelorin/formats/flac/FlacFrameDecoder.h"

#include "pelorin/formats/Crc.h"

#include <gtest/gtest.h>

#include <random>

using namespace pelorin;

namespace {

// Builds frames bit by bit, most significant first.
struct Bits {
    std::vector<std::uint8_t> bytes;
    // The bits that do not yet fill a byte; count says how many, 0 to 7 between calls.
    std::uint64_t pending = 0;
    int count = 0;

    // Writes the low width bits of value and ignores those above. Width 0 writes nothing, which
    // the Rice tests use for parameter 0. Returning the object lets fields be chained in stream
    // order.
    Bits& put(std::uint64_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            pending = pending << 1 | ((value >> i) & 1);
            if (++count == 8) {
                bytes.push_back(std::uint8_t(pending));
                pending = 0;
                count = 0;
            }
        }
        return *this;
    }
    Bits& align()
    {
        // FLAC pads the last subframe with zero bits up to a byte; nothing is added if the stream
        // already ends on one.
        while (count != 0)
            put(0, 1);
        return *this;
    }
};

FlacStreamInfo info(std::uint32_t channels = 1, std::uint32_t bits = 16)
{
    FlacStreamInfo i;
    i.minBlockSize = i.maxBlockSize = 4096;
    i.sampleRate = 44100;
    i.channels = channels;
    i.bitsPerSample = bits;
    return i;
}

// A frame header (block-size code 6 with n - 1 in one byte, the stream's rate, frame number 0) with its CRC-8.
Bits header(std::uint32_t n, std::uint32_t assignment, std::uint32_t sizeCode)
{
    Bits b;
    // 0xFFF8 is the sync code with fixed block size. After it come size code 6, rate code 0,
    // assignment, sample size, a reserved bit, the frame number and n - 1. With 8 bits for that
    // last field, n must lie between 1 and 256.
    b.put(0xFFF8, 16).put(6, 4).put(0, 4).put(assignment, 4).put(sizeCode, 3).put(0, 1).put(0, 8).put(n - 1, 8);
    // The CRC-8 covers the six bytes before it, so it can only be put once they are complete; it
    // becomes byte 6.
    b.put(crc8(b.bytes.data(), b.bytes.size()), 8);
    return b;
}

std::vector<std::uint8_t> finish(Bits b)
{
    // The CRC-16 is taken over whole bytes from the sync code on, so the padding must come first.
    // b is a copy, and the caller's bits stay as they were.
    b.align();
    const std::uint16_t crc = crc16(b.bytes.data(), b.bytes.size());
    b.put(crc, 16);
    return b.bytes;
}

std::vector<std::int32_t> decodeOrFail(const FlacStreamInfo& i, const std::vector<std::uint8_t>& frame, std::uint32_t channel = 0)
{
    FlacFrameDecoder decoder(i);
    EXPECT_EQ(decoder.decodeFrame(frame.data(), frame.size()), FlacFrameDecoder::decoded);
    // The decoder must have used up exactly the bytes given, footer included.
    EXPECT_EQ(decoder.header().frameLength, frame.size());
    const std::int32_t* out = decoder.output(channel);
    // Copies the samples out, because the decoder that owns the output ends with this function.
    return {out, out + decoder.header().blockSize};
}

// A fixed-order-0 subframe of 4 samples, each Rice-coded with parameter 2.
Bits& residualSubframe(Bits& b, const std::vector<std::int32_t>& values)
{
    // In order: a zero bit, subframe type 8 (fixed predictor of order 0), no wasted bits, coding
    // method 0 with 4-bit parameters, partition order 0, parameter 2.
    b.put(0, 1).put(8, 6).put(0, 1).put(0, 2).put(0, 4).put(2, 4);
    for (const std::int32_t v : values) {
        // Folds the sign into the lowest bit: 3 becomes 6 and -1 becomes 1. With parameter 2, the
        // 6 is written as quotient 1 and low bits 2, that is 0 1 10.
        const std::uint32_t u = std::uint32_t(v) << 1 ^ std::uint32_t(v >> 31);
        b.put(0, int(u >> 2)).put(1, 1).put(u & 3, 2);
    }
    return b;
}

TEST(FlacFrameDecoder, OutcomesOfDamagedAndShortFrames)
{
    Bits good = header(4, 0, 4);
    residualSubframe(good, {3, -1, 0, 7});
    const auto frame = finish(good);
    auto badHeaderCrc = frame;
    // Byte 6 is the header's CRC-8, so one flipped bit spoils the header alone.
    badHeaderCrc[6] ^= 1;
    auto badFooter = frame;
    badFooter.back() ^= 1;
    auto sizeCode3 = frame;
    // Byte 3 holds the assignment in its upper half and the sample-size code above a reserved bit:
    // 3 << 1 is 0x06.
    sizeCode3[3] = 0x06;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t available;
        FlacFrameDecoder::Outcome outcome;
        std::uint32_t channels;
    };
    // The outcomes separate a header that cannot be used (invalid), a frame whose footer does not
    // match (damaged) and input that stops early (needMoreBytes). The cut cases keep the full
    // vector and lower only the available count, which the decoder must respect. Five bytes ask
    // for more, while six are already judged as a header.
    const Case cases[] = {
        {"valid", frame, frame.size(), FlacFrameDecoder::decoded, 1},
        {"header CRC-8 wrong", badHeaderCrc, frame.size(), FlacFrameDecoder::invalid, 1},
        {"footer CRC-16 wrong", badFooter, frame.size(), FlacFrameDecoder::damaged, 1},
        {"cut after the header", frame, 9, FlacFrameDecoder::needMoreBytes, 1},
        {"cut inside the footer", frame, frame.size() - 1, FlacFrameDecoder::needMoreBytes, 1},
        {"fewer than six bytes", frame, 5, FlacFrameDecoder::needMoreBytes, 1},
        {"cut before the CRC-8", frame, 6, FlacFrameDecoder::invalid, 1},
        {"channel count differs", frame, frame.size(), FlacFrameDecoder::invalid, 2},
        {"sample-size code 3", sizeCode3, frame.size(), FlacFrameDecoder::invalid, 1},
    };
    for (const auto& c : cases) {
        FlacFrameDecoder decoder(info(c.channels));
        EXPECT_EQ(decoder.decodeFrame(c.bytes.data(), c.available), c.outcome) << c.name;
    }
    EXPECT_EQ(decodeOrFail(info(), frame), (std::vector<std::int32_t>{3, -1, 0, 7}));
}

// At 32 bits the side channel needs 33 (the 64-bit path); at 31 it takes all 32 bits of the 32-bit path.
TEST(FlacFrameDecoder, StereoAtTheWidestDepthsWithTheirSideChannels)
{
    for (const std::uint32_t bits : {31u, 32u}) {
        // The channels take opposite extremes, so their difference reaches ±(2^bits - 1), the
        // largest that can occur.
        const std::int64_t high = (std::int64_t(1) << (bits - 1)) - 1, low = -(std::int64_t(1) << (bits - 1));
        const std::int64_t left[2] = {high, low};
        const std::int64_t right[2] = {low, high};
        for (const std::uint32_t assignment : {8u, 9u, 10u}) {
            // Code 7 means 32 bits. No code exists for 31, so 0 refers the decoder to the stream
            // info.
            Bits b = header(2, assignment, bits == 32 ? 7 : 0);
            // Writes a verbatim subframe, type 1. The mask cuts a negative value to its two's
            // complement in width bits and is computed in 64 bits because width can be 33.
            const auto verbatim = [&](const std::int64_t* v, int width) {
                b.put(0, 1).put(1, 6).put(0, 1);
                for (int i = 0; i < 2; ++i)
                    b.put(std::uint64_t(v[i]) & ((std::uint64_t(1) << width) - 1), width);
            };
            std::int64_t side[2], mid[2];
            for (int i = 0; i < 2; ++i) {
                side[i] = left[i] - right[i];
                // The halving drops the lowest bit of the sum, but sum and difference are both odd
                // or both even, so the decoder gets it back from the side. Here the sum is -1, mid
                // is -1 and side is odd: 2 × -1 + 1 restores -1.
                mid[i] = (left[i] + right[i]) >> 1;
            }
            const int w = int(bits);
            // Assignment 8 is left and side, 9 side and right, 10 mid and side. The side is one
            // bit wider in whichever place it stands.
            if (assignment == 8) {
                verbatim(left, w);
                verbatim(side, w + 1);
            } else if (assignment == 9) {
                verbatim(side, w + 1);
                verbatim(right, w);
            } else {
                verbatim(mid, w);
                verbatim(side, w + 1);
            }
            const auto frame = finish(b);
            SCOPED_TRACE(testing::Message() << bits << " bits, assignment " << assignment);
            EXPECT_EQ(decodeOrFail(info(2, bits), frame, 0), (std::vector<std::int32_t>{std::int32_t(high), std::int32_t(low)}));
            EXPECT_EQ(decodeOrFail(info(2, bits), frame, 1), (std::vector<std::int32_t>{std::int32_t(low), std::int32_t(high)}));
        }
    }
}

TEST(FlacFrameDecoder, MalformedSubframesAreInvalid)
{
    // finish() adds a correct CRC-16, so a rejection comes from the subframe and not from a
    // checksum.
    const auto outcome = [](Bits b) {
        FlacFrameDecoder decoder(info());
        const auto frame = finish(b);
        return decoder.decodeFrame(frame.data(), frame.size());
    };
    // Wasted bits as wide as the sample, and one fewer (a one-bit constant).
    Bits wastedAll = header(4, 0, 4);
    // The wasted-bits count is unary: 15 zeros and a one mean 16, which leaves no bits of a 16-bit
    // sample.
    wastedAll.put(0, 1).put(0, 6).put(1, 1).put(0, 15).put(1, 1).put(1, 1);
    EXPECT_EQ(outcome(wastedAll), FlacFrameDecoder::invalid);
    Bits wastedMost = header(4, 0, 4);
    // 14 zeros and a one mean 15 wasted bits. The remaining one-bit sample is 1, which is -1 as a
    // signed number, and shifted up by 15 it gives -32768.
    wastedMost.put(0, 1).put(0, 6).put(1, 1).put(0, 14).put(1, 1).put(1, 1);
    EXPECT_EQ(decodeOrFail(info(), finish(wastedMost)), (std::vector<std::int32_t>(4, -32768)));
    // A linear predictor with the precision field 15, or a negative shift.
    Bits precision = header(4, 0, 4);
    // Type 32 is a linear predictor of order 1, here with warm-up sample 5. The precision is
    // stored less one, and the field value 15 is reserved.
    precision.put(0, 1).put(32, 6).put(0, 1).put(5, 16).put(15, 4).put(0, 5).put(0, 16);
    EXPECT_EQ(outcome(precision), FlacFrameDecoder::invalid);
    Bits shift = header(4, 0, 4);
    // Precision field 3 means 4 bits. The shift is a signed 5-bit field, so 0x1F reads as -1.
    shift.put(0, 1).put(32, 6).put(0, 1).put(5, 16).put(3, 4).put(0x1F, 5).put(1, 4);
    EXPECT_EQ(outcome(shift), FlacFrameDecoder::invalid);
    // Partition order 3 does not divide 4 samples; order 1 leaves the first partition shorter than order 4.
    Bits order = header(4, 0, 4);
    order.put(0, 1).put(8, 6).put(0, 1).put(0, 2).put(3, 4);
    EXPECT_EQ(outcome(order), FlacFrameDecoder::invalid);
    Bits shortPartition = header(4, 0, 4);
    // Type 12 is the fixed predictor of order 4 with its four warm-ups. Partition order 1 halves
    // the block into 2 and 2, so the first half cannot even hold the warm-ups.
    shortPartition.put(0, 1).put(12, 6).put(0, 1).put(1, 16).put(2, 16).put(3, 16).put(4, 16).put(0, 2).put(1, 4);
    EXPECT_EQ(outcome(shortPartition), FlacFrameDecoder::invalid);
    // Reserved subframe types.
    for (const std::uint32_t type : {2u, 7u, 13u, 31u}) {
        Bits reserved = header(4, 0, 4);
        // The zero bits give the subframe a body, so the frame does not simply run short after the
        // type.
        reserved.put(0, 1).put(type, 6).put(0, 1).put(0, 64);
        EXPECT_EQ(outcome(reserved), FlacFrameDecoder::invalid) << type;
    }
}

TEST(FlacFrameDecoder, EscapedPartitions)
{
    // Two partitions of four: escaped with width 0 (zeros), then signed 31-bit values under Rice2.
    Bits b = header(8, 0, 7);
    // Coding method 1 has 5-bit parameters, and partition order 1 makes two partitions.
    b.put(0, 1).put(8, 6).put(0, 1).put(1, 2).put(1, 4);
    // Parameter 31 is the escape of this method, followed by the width of the raw values. With
    // width 0 no value bits follow at all.
    b.put(31, 5).put(0, 5);
    b.put(31, 5).put(31, 5);
    // The first two are the limits of a signed 31-bit number.
    const std::int64_t wide[4] = {(1 << 30) - 1, -(1 << 30), 5, -5};
    for (const auto v : wide)
        b.put(std::uint64_t(v) & 0x7FFFFFFF, 31);
    EXPECT_EQ(decodeOrFail(info(1, 32), finish(b)),
              (std::vector<std::int32_t>{0, 0, 0, 0, (1 << 30) - 1, -(1 << 30), 5, -5}));
}

// The plain loop that every unrolled restoration must equal.
std::vector<std::int32_t> plainLpc(std::vector<std::int64_t> x, const std::vector<std::int32_t>& c, int shift)
{
    // x starts as warm-ups followed by residuals and is restored in place. Each sample needs the
    // restored ones before it, so the loop must run forwards. The first coefficient goes with the
    // most recent sample.
    for (std::size_t i = c.size(); i < x.size(); ++i) {
        std::int64_t sum = 0;
        for (std::size_t j = 0; j < c.size(); ++j)
            sum += std::int64_t(c[j]) * x[i - 1 - j];
        x[i] += sum >> shift;
    }
    return {x.begin(), x.end()};
}

TEST(FlacFrameDecoder, LinearPredictorsOfEveryUnrolledOrder)
{
    std::mt19937 random(3);
    for (const int order : {1, 7, 8, 12, 16, 31, 32}) {
        const std::uint32_t n = 64;
        const int precision = 12, shift = 9;
        std::vector<std::int32_t> coefficients(static_cast<std::size_t>(order));
        // -100 to 99, well inside the 12 signed bits they are written with.
        for (auto& c : coefficients)
            c = std::int32_t(random() % 200) - 100;
        // Warm-ups, then residuals in one escaped partition of 14-bit values.
        std::vector<std::int64_t> x(n);
        for (int i = 0; i < order; ++i)
            x[std::size_t(i)] = std::int64_t(random() % 2000) - 1000;
        for (std::uint32_t i = std::uint32_t(order); i < n; ++i)
            x[i] = std::int32_t(random() % 100) - 50;
        Bits frame = header(n, 0, 4);
        // The type of a linear predictor is 31 plus its order, so order 1 is 32 and order 32 is
        // 63.
        frame.put(0, 1).put(31 + std::uint32_t(order), 6).put(0, 1);
        for (int i = 0; i < order; ++i)
            frame.put(std::uint64_t(x[std::size_t(i)]) & 0xFFFF, 16);
        // The precision goes in less one, as 11; the shift stays positive in its signed 5-bit
        // field.
        frame.put(precision - 1, 4).put(shift, 5);
        for (const auto c : coefficients)
            frame.put(std::uint32_t(c) & 0xFFF, precision);
        // Method 0, a single partition, the escape parameter 15, then the width 14.
        frame.put(0, 2).put(0, 4).put(15, 4).put(14, 5);
        for (std::uint32_t i = std::uint32_t(order); i < n; ++i)
            frame.put(std::uint64_t(x[i]) & 0x3FFF, 14);
        const auto expected = plainLpc(x, coefficients, shift);
        std::vector<std::int32_t> low(expected.size());
        for (std::size_t i = 0; i < low.size(); ++i)
            low[i] = std::int32_t(std::uint32_t(expected[i]));
        FlacStreamInfo wide = info();
        EXPECT_EQ(decodeOrFail(wide, finish(frame)), low) << "order " << order;
    }
}

// Valid signals of 16 and 24 bits through predictors of every order. Small coefficients on 16 bits keep every
// sum within 32 bits; 15-bit ones, on 24 bits above all, make sums that only 64 bits hold.
TEST(FlacFrameDecoder, LinearPredictorsOfEveryOrderAndSumWidth)
{
    struct Case {
        std::uint32_t bits;
        std::uint32_t sizeCode;
        int precision;
        int shift;
    };
    // Bits, the header's code for them, coefficient precision and shift. The shift is one below
    // the precision, so the coefficients stand for values from -1 to just under 1.
    const Case cases[] = {{16, 4, 12, 11}, {16, 4, 15, 14}, {24, 6, 15, 14}};
    std::mt19937 random(5);
    for (const auto& k : cases) {
        for (std::uint32_t order = 1; order <= 32; ++order) {
            SCOPED_TRACE(testing::Message() << k.bits << " bits, precision " << k.precision << ", order " << order);
            const std::uint32_t n = 96;
            const std::int64_t range = std::int64_t(1) << (k.bits - 1);
            // The samples come first and the residuals are derived from them further down, so the
            // signal stays within its depth whatever the random coefficients are.
            std::vector<std::int32_t> x(n);
            for (auto& v : x)
                v = std::int32_t(std::int64_t(random() % std::uint64_t(2 * range)) - range);
            // The full signed range of the precision: 12 bits give -2048 to 2047.
            const std::int64_t limit = std::int64_t(1) << (k.precision - 1);
            std::vector<std::int32_t> c(order);
            for (auto& v : c)
                v = std::int32_t(std::int64_t(random() % std::uint64_t(2 * limit)) - limit);
            Bits frame = header(n, 0, k.sizeCode);
            frame.put(0, 1).put(31 + order, 6).put(0, 1);
            for (std::uint32_t i = 0; i < order; ++i)
                frame.put(std::uint32_t(x[i]) & ((1u << k.bits) - 1), int(k.bits));
            frame.put(std::uint32_t(k.precision - 1), 4).put(std::uint32_t(k.shift), 5);
            for (const auto v : c)
                frame.put(std::uint32_t(v) & ((1u << k.precision) - 1), k.precision);
            // The residuals, in one partition escaped to 31 bits.
            frame.put(0, 2).put(0, 4).put(15, 4).put(31, 5);
            // Predicts from the original samples, which are also what the decoder has restored by
            // then.
            for (std::uint32_t i = order; i < n; ++i) {
                std::int64_t sum = 0;
                for (std::uint32_t j = 0; j < order; ++j)
                    sum += std::int64_t(c[j]) * x[i - 1 - j];
                // In the 24-bit case, 32 products of at most 2^14 × 2^23 add up to 2^42, and
                // shifting by 14 leaves 2^28. The residual therefore fits the 31 signed bits.
                frame.put(std::uint64_t(x[i] - (sum >> k.shift)) & 0x7FFFFFFF, 31);
            }
            EXPECT_EQ(decodeOrFail(info(1, k.bits), finish(frame)), x);
        }
    }
}

// Rice values of every parameter, with quotients from none to longer than the bit cache, in one partition long
// enough to cross many refills.
TEST(FlacFrameDecoder, RiceCodedResidualsOfEveryParameter)
{
    std::mt19937 random(7);
    for (std::uint32_t parameter = 0; parameter <= 30; ++parameter) {
        SCOPED_TRACE(parameter);
        const std::uint32_t n = 256;
        // The folded value must fit 32 bits. Parameter 30 leaves two bits for the quotient, so 3
        // is the most; parameter 26 allows 63. Below that, 70 still fits: 70 × 2^25 is under 2^32.
        const std::uint32_t longestQuotient = parameter >= 26 ? (1u << (32 - parameter)) - 1 : 70;
        std::vector<std::int32_t> values(n);
        Bits frame = header(n, 0, 7);
        frame.put(0, 1).put(8, 6).put(0, 1);
        // In 4-bit form 15 is the escape, so parameters from 15 up need the 5-bit method.
        const bool wideParameters = parameter >= 15;
        frame.put(wideParameters ? 1 : 0, 2).put(0, 4).put(parameter, wideParameters ? 5 : 4);
        for (auto& v : values) {
            // Mostly short; some longer than the cache, some exactly as long as a full one with their stop
            // bit and low bits (64 bits).
            const std::uint32_t fullCache = 63 - parameter;
            std::uint32_t quotient = random() % 3;
            // One value in eight draws from the whole range of quotients. From parameter 27 on,
            // the full-cache length is over the limit (36 against 31), and that pick keeps its
            // short quotient.
            if (const auto pick = random() % 8; pick == 0)
                quotient = random() % (longestQuotient + 1);
            else if (pick == 1 && fullCache <= longestQuotient)
                quotient = fullCache;
            const std::uint32_t low = parameter == 0 ? 0 : std::uint32_t(random()) & ((1u << parameter) - 1);
            const std::uint32_t u = (quotient << parameter) | low;
            // Undoes the sign folding: for odd u the second operand is all ones and flips the
            // bits, so 1 becomes -1, while an even 6 becomes 3.
            v = std::int32_t((u >> 1) ^ (0u - (u & 1)));
            for (std::uint32_t q = 0; q < quotient; ++q)
                frame.put(0, 1);
            // The one bit ends the run of zeros; parameter 0 has no low bits and writes none.
            frame.put(1, 1).put(low, int(parameter));
        }
        EXPECT_EQ(decodeOrFail(info(1, 32), finish(frame)), values);
    }
}

// Hostile coefficients and warm-ups wrap instead of overflowing: the sanitizer run would stop here otherwise.
TEST(FlacFrameDecoder, HostilePredictorsWrapWithoutOverflow)
{
    // Assignment 9 puts the side channel first, and at 32 bits its samples are 33 bits wide.
    Bits b = header(40, 9, 7);
    b.put(0, 1).put(31 + 32, 6).put(0, 1);
    // In 33 bits both patterns are positive, so the warm-ups alternate between 2^31 - 1 and 2^31.
    for (int i = 0; i < 32; ++i)
        b.put(i % 2 == 0 ? 0xFFFFFFFFu >> 1 : 0x80000000u, 33);
    // Precision 15 and shift 0, so nothing scales the sums down.
    b.put(14, 4).put(0, 5);
    // 0x4000 in 15 bits is -16384, the lowest coefficient. 32 products with samples near 2^31
    // already make about -2^50.
    for (int j = 0; j < 32; ++j)
        b.put(0x4000, 15);
    b.put(0, 2).put(0, 4).put(15, 4).put(31, 5);
    // The lowest signed 31-bit value, -2^30, added on top of each prediction.
    for (int i = 32; i < 40; ++i)
        b.put(0x40000000, 31);
    // The right channel uses the fixed predictor of order 4 with warm-ups at the 32-bit maximum,
    // which makes the same demand on the other restoration path.
    b.put(0, 1).put(8 + 4, 6).put(0, 1);
    for (int i = 0; i < 4; ++i)
        b.put(0x7FFFFFFF, 32);
    b.put(0, 2).put(0, 4).put(15, 4).put(31, 5);
    for (int i = 4; i < 40; ++i)
        b.put(0x40000000, 31);
    const auto frame = finish(b);
    FlacFrameDecoder decoder(info(2, 32));
    // The frame is well formed and its checksums match, so it must count as decoded. The wrapped
    // sample values are not compared.
    EXPECT_EQ(decoder.decodeFrame(frame.data(), frame.size()), FlacFrameDecoder::decoded);
}

TEST(FlacFrameDecoder, CodedNumbersAndBlockSizes)
{
    // Apart from 0x80, the smallest number in two bytes, each entry is the largest its length can
    // hold. 0xEF 0xBF 0xBF carries 4 + 6 + 6 bits, all ones, so 0xFFFF; the seven-byte form
    // carries 36 bits.
    const std::pair<std::vector<std::uint8_t>, std::uint64_t> numbers[] = {
        {{0x7F}, 0x7F},
        {{0xC2, 0x80}, 0x80},
        {{0xEF, 0xBF, 0xBF}, 0xFFFF},
        {{0xF7, 0xBF, 0xBF, 0xBF}, 0x1FFFFF},
        {{0xFB, 0xBF, 0xBF, 0xBF, 0xBF}, 0x3FFFFFF},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 0x7FFFFFFF},
        {{0xFE, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 0xFFFFFFFFF},
    };
    for (const auto& [coded, value] : numbers) {
        Bits b;
        // The last bit of 0xFFF9 marks variable block sizes, where the coded number counts samples
        // instead of frames. Size code 7 announces 16 bits for n - 1.
        b.put(0xFFF9, 16).put(7, 4).put(0, 4).put(0, 4).put(4, 3).put(0, 1);
        for (const auto byte : coded)
            b.put(byte, 8);
        // Stored as n - 1, so 0xFFFF stands for 65536 samples.
        b.put(0xFFFF, 16);
        b.put(crc8(b.bytes.data(), b.bytes.size()), 8);
        FlacFrameHeader h;
        ASSERT_TRUE(FlacFrameDecoder::parseHeader(b.bytes.data(), b.bytes.size(), info(), h)) << value;
        EXPECT_EQ(h.codedNumber, value);
        EXPECT_TRUE(h.variableBlocking);
        EXPECT_EQ(h.blockSize, 65536u);
        if (coded.size() > 1) {
            auto bad = b.bytes;
            // Byte 5 is the first continuation byte, which has to begin with the bits 10; this
            // turns them into 11.
            bad[5] |= 0x40;
            // With the CRC-8 made to match again, only the malformed number is left as a reason to
            // refuse the header.
            bad.back() = crc8(bad.data(), bad.size() - 1);
            EXPECT_FALSE(FlacFrameDecoder::parseHeader(bad.data(), bad.size(), info(), h)) << value;
        }
    }
}

} // namespace
