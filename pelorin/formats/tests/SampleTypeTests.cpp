/*
 * Checks the conversions between stored PCM bytes and the two in-memory forms, floats around ±1
 * and 32-bit integers that hold the sample in their top bits. Small helpers push a single sample
 * through one conversion so that tables of exact bytes and values can be compared. Later tests run
 * whole interleaved blocks, comparing a grouped conversion with frame-by-frame calls and sending
 * stored bytes through both forms and back. The random data comes from fixed seeds, so a failure
 * can be repeated.
 */
#include "pelorin/formats/SampleType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using pelorin::SampleType;

namespace {

float readFloat(SampleType type, std::vector<std::uint8_t> bytes)
{
    // Starts at 99, which no case expects, so a conversion that writes nothing is noticed.
    float out = 99;
    float* channel = &out;
    pelorin::pcmToFloat(type, bytes.data(), 1, 1, &channel);
    return out;
}

std::int32_t readInt(SampleType type, std::vector<std::uint8_t> bytes)
{
    std::int32_t out = 99;
    std::int32_t* channel = &out;
    pelorin::pcmToInt(type, bytes.data(), 1, 1, &channel);
    return out;
}

std::vector<std::uint8_t> storeFloat(SampleType type, float x)
{
    // Sized exactly for one sample, so comparing vectors also checks the width reported for the
    // type.
    std::vector<std::uint8_t> out(std::size_t(pelorin::bytesPerSample(type)));
    const float* channel = &x;
    pelorin::floatToPcm(type, &channel, 1, 1, out.data());
    return out;
}

TEST(SampleType, StoredSamplesReadAsFloatAndInteger)
{
    struct Case {
        SampleType type;
        std::vector<std::uint8_t> bytes;
        float asFloat;
        std::int32_t asInt;
    };
    const float f32two = 2.0f;
    std::vector<std::uint8_t> two(4), minusTwo(4), nan(4);
    std::memcpy(two.data(), &f32two, 4);
    const float m2 = -2.0f, qnan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(minusTwo.data(), &m2, 4);
    std::memcpy(nan.data(), &qnan, 4);
    // Integers are shifted up to fill 32 bits: 0x1234 becomes 0x12340000, and unsigned 0xFF is
    // first centred by taking off 0x80, giving 127 << 24. As floats they are divided by half their
    // range, 0x1234 by 32,768. INT32_MIN + 1 still reads as -1.0 because a float cannot hold that
    // many digits. Float samples beyond ±1 keep their value as floats but saturate as integers.
    const Case cases[] = {
        {SampleType::UInt8, {0x00}, -1.0f, INT32_MIN},
        {SampleType::UInt8, {0x80}, 0.0f, 0},
        {SampleType::UInt8, {0xFF}, 127.0f / 128, 127 << 24},
        {SampleType::Int8, {0x80}, -1.0f, INT32_MIN},
        {SampleType::Int16LE, {0x00, 0x80}, -1.0f, INT32_MIN},
        {SampleType::Int16BE, {0x12, 0x34}, float(0x1234) / 32768, 0x12340000},
        {SampleType::Int24LE, {0x00, 0x00, 0x80}, -1.0f, INT32_MIN},
        {SampleType::Int24LE, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608, 0x7FFFFF00},
        {SampleType::Int24BE, {0x7F, 0xFF, 0xFF}, 8388607.0f / 8388608, 0x7FFFFF00},
        {SampleType::Int32LE, {0x01, 0x00, 0x00, 0x80}, -1.0f, INT32_MIN + 1},
        {SampleType::Int32BE, {0x40, 0x00, 0x00, 0x00}, 0.5f, 0x40000000},
        {SampleType::Float32LE, two, 2.0f, INT32_MAX},
        {SampleType::Float32LE, minusTwo, -2.0f, INT32_MIN},
        {SampleType::Float64BE, {0x3F, 0xE0, 0, 0, 0, 0, 0, 0}, 0.5f, 0x40000000},
    };
    for (const auto& c : cases) {
        // The cases share one loop, so the type's number in the failure message tells which one
        // broke.
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(readFloat(c.type, c.bytes), c.asFloat);
        EXPECT_EQ(readInt(c.type, c.bytes), c.asInt);
    }
    // Float data that is not a number reads as silence rather than undefined behaviour.
    EXPECT_EQ(readInt(SampleType::Float32LE, nan), 0);
}

TEST(SampleType, FloatsAreRoundedHalvesToEvenAndClampedOnlyInIntegerContainers)
{
    struct Case {
        SampleType type;
        float x;
        std::vector<std::uint8_t> bytes;
    };
    // One step of a 16-bit sample. Exact halves go to the even neighbour: 0.5 gives 0, while 1.5
    // and 2.5 both give 2.
    const float step = 1.0f / 32768;
    const Case cases[] = {
        {SampleType::Int16LE, 1.5f, {0xFF, 0x7F}},
        {SampleType::Int16LE, -1.5f, {0x00, 0x80}},
        {SampleType::Int16LE, 0.5f * step, {0x00, 0x00}},
        {SampleType::Int16LE, 1.5f * step, {0x02, 0x00}},
        {SampleType::Int16LE, 2.5f * step, {0x02, 0x00}},
        {SampleType::UInt8, 0.0f, {0x80}},
        {SampleType::UInt8, -1.0f, {0x00}},
        {SampleType::Int24BE, 1.0f, {0x7F, 0xFF, 0xFF}},
        {SampleType::Float32LE, 1.5f, {0x00, 0x00, 0xC0, 0x3F}},
        {SampleType::Float64LE, 1.5f, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(storeFloat(c.type, c.x), c.bytes);
    }
}

TEST(SampleType, FloatToInt32)
{
    // 1.0 scales to 32,768, one more than 16 bits hold, so it is limited to 32,767 before the
    // shift; -1.0 scales to -32,768, which fits.
    EXPECT_EQ(pelorin::floatToInt32(1.0f, 16), 32767 << 16);
    EXPECT_EQ(pelorin::floatToInt32(-1.0f, 16), INT32_MIN);
    EXPECT_EQ(pelorin::floatToInt32(0.5f / 32768, 16), 0);
    // Scaling gives 2^31 here, which does not fit in 32 bits; the limit has to apply before the
    // conversion, as converting an out-of-range float to an integer is undefined.
    EXPECT_EQ(pelorin::floatToInt32(1.0f, 32), INT32_MAX);
    EXPECT_EQ(pelorin::floatToInt32(-3.0f, 32), INT32_MIN);
    // NaN compares false with both limits, so clamping alone may let it through; it has to come
    // out as 0.
    EXPECT_EQ(pelorin::floatToInt32(std::numeric_limits<float>::quiet_NaN(), 24), 0);
    EXPECT_EQ(pelorin::floatToInt32(std::numeric_limits<float>::infinity(), 8), 127 << 24);
}

TEST(SampleType, StereoAt24BitsStoresWhatEachFrameAloneStores)
{
    // Stereo 24-bit frames go four at a time; each must hold the bytes of the frame stored alone, ends and
    // halves of the clamp and rounding included, and nothing may be written past the last frame.
    const float lsb = 1.0f / 8388608;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // These 18 values fill the first nine frames, alternating left and right, so the special cases
    // fall in different places within the groups of four.
    std::vector<float> values = {nan,         -nan,       inf,         -inf,         1.0f,     -1.0f,
                                 1.0000001f,  -1.0000001f, 0.5f * lsb, 1.5f * lsb,   2.5f * lsb, -0.5f * lsb,
                                 -2.5f * lsb, -0.0f,      1e-40f,      1.0f - 0.5f * lsb, 1e30f, -1e30f};
    std::mt19937 random(11);
    // Goes past ±1 so that some of the random samples are clamped as well.
    std::uniform_real_distribution<float> noise(-1.2f, 1.2f);
    // 83 frames are 20 groups of four and 3 left over, so the path for the remaining frames runs
    // too.
    while (values.size() < 2 * 83) // frames off the group of four
        values.push_back(noise(random));
    const std::size_t frames = values.size() / 2;
    std::vector<float> left(frames), right(frames);
    for (std::size_t f = 0; f < frames; ++f)
        left[f] = values[2 * f], right[f] = values[2 * f + 1];
    // The extra last byte holds a marker that must survive the call. The two buffers start with
    // different contents, so a byte skipped in both does not compare equal.
    std::vector<std::uint8_t> together(frames * 6 + 1, 0xA5), alone(frames * 6, 0);
    const float* both[2] = {left.data(), right.data()};
    pelorin::floatToPcm(SampleType::Int24LE, both, static_cast<std::int64_t>(frames), 2, together.data());
    for (std::size_t f = 0; f < frames; ++f) {
        const float* one[2] = {&left[f], &right[f]};
        // A call with a single frame cannot form a group of four, so it gives the reference bytes,
        // 6 for each stereo frame.
        pelorin::floatToPcm(SampleType::Int24LE, one, 1, 2, alone.data() + 6 * f);
    }
    EXPECT_EQ(together.back(), 0xA5);
    // The marker has been checked; without removing it the sizes would differ and the comparison
    // would fail.
    together.pop_back();
    EXPECT_EQ(together, alone);
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(Bytes(alone.begin(), alone.begin() + 6), (Bytes{0, 0, 0, 0, 0, 0})); // NaN of either sign
    EXPECT_EQ(Bytes(alone.begin() + 6, alone.begin() + 12), (Bytes{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80})); // ±inf
}

TEST(SampleType, IntegersDropTheirLowBitsWithoutRounding)
{
    // Rounding would carry the low FFFF into 0x1235; dropping it leaves 0x1234, stored low byte
    // first.
    const std::int32_t v = 0x1234FFFF;
    const std::int32_t* channel = &v;
    std::uint8_t out[2];
    pelorin::intToPcm(SampleType::Int16LE, &channel, 1, 1, out);
    EXPECT_EQ(out[0], 0x34);
    EXPECT_EQ(out[1], 0x12);
}

TEST(SampleType, EveryTypeRoundTripsItsOwnValuesInterleaved)
{
    std::mt19937 random(7);
    constexpr int channels = 3;
    constexpr int frames = 50;
    // Relies on the enumeration running from 0 to 11 with the floating-point types from 8 on. A
    // type added or moved there means changing these bounds.
    for (int t = 0; t < 12; ++t) {
        const auto type = static_cast<SampleType>(t);
        SCOPED_TRACE(t);
        const int bytes = pelorin::bytesPerSample(type);
        std::vector<std::uint8_t> stored(std::size_t(frames * channels * bytes));
        // For integer types random bytes are always a valid sample, so they can be used as they
        // are; for floats they could form NaNs or huge values.
        for (auto& b : stored)
            b = std::uint8_t(random());
        if (t >= 8) // keep the floats finite and in range so both directions are exact
            for (int i = 0; i < frames * channels; ++i) {
                // Picks a whole number from -32,768 to 32,767 and divides it by 2^15. Such a value
                // is exact as a float, as a double and as a 32-bit integer, so nothing is lost on
                // either route.
                const float x = std::ldexp(float(int(random() % 65536) - 32768), -15);
                std::vector<std::uint8_t> one(static_cast<std::size_t>(bytes));
                const float* p = &x;
                pelorin::floatToPcm(type, &p, 1, 1, one.data());
                std::memcpy(stored.data() + i * bytes, one.data(), std::size_t(bytes));
            }
        std::vector<std::vector<float>> asFloat(channels, std::vector<float>(frames));
        std::vector<std::vector<std::int32_t>> asInt(channels, std::vector<std::int32_t>(frames));
        float* fp[channels];
        std::int32_t* ip[channels];
        for (int c = 0; c < channels; ++c)
            {
            fp[c] = asFloat[std::size_t(c)].data();
            ip[c] = asInt[std::size_t(c)].data();
        }
        pelorin::pcmToFloat(type, stored.data(), frames, channels, fp);
        pelorin::pcmToInt(type, stored.data(), frames, channels, ip);
        // The results go to separate buffers, so each route is compared with the original bytes
        // and neither can hide an error in the other.
        std::vector<std::uint8_t> fromFloat(stored.size()), fromInt(stored.size());
        pelorin::floatToPcm(type, fp, frames, channels, fromFloat.data());
        pelorin::intToPcm(type, ip, frames, channels, fromInt.data());
        // 32-bit integers do not fit a float's mantissa; every other type comes back exactly.
        if (type != SampleType::Int32LE && type != SampleType::Int32BE) {
            EXPECT_EQ(fromFloat, stored);
        }
        // This holds for the 32-bit integers too, since the integer route does not pass through a
        // float.
        EXPECT_EQ(fromInt, stored);
    }
}

TEST(SampleType, NullChannelsAreSkippedAndTypeLookupFollowsTheFormats)
{
    const std::uint8_t stored[] = {1, 0, 2, 0};
    std::int32_t second = 0;
    std::int32_t* channels[] = {nullptr, &second};
    // One frame of two channels: the null first channel must still be stepped over in the stored
    // data, or the second would receive 1 << 16.
    pelorin::pcmToInt(SampleType::Int16LE, stored, 1, 2, channels);
    EXPECT_EQ(second, 2 << 16);
    EXPECT_EQ(pelorin::sampleTypeFor(1, true, false), SampleType::Int8);
    EXPECT_EQ(pelorin::sampleTypeFor(1, false, true), SampleType::UInt8);
    // A size of 5 matches no integer type and gives the 32-bit one.
    EXPECT_EQ(pelorin::sampleTypeFor(5, true, false), SampleType::Int32BE);
    // 12 is one past the last type; the size of 0 marks it as unknown.
    EXPECT_EQ(pelorin::bytesPerSample(static_cast<SampleType>(12)), 0);
}

} // namespace
