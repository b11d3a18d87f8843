/*
 * Checks the conversion between float samples and the integer or float formats of a device, first
 * on hand-picked values and then in bulk against numpy. renderOne turns a single sample into an
 * integer for the tables of expected results. The bulk test renders the same million values as
 * mono and as stereo in four formats, has a Python script compute the same bytes in the same
 * order, and finally captures part of our own output back to float.
 */
#include "testsupport/PythonJudge.h"

#include "pelorin/audio/SampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace pelorin {
namespace {

std::int32_t renderOne(float x, int format)
{
    const float* channels[] = {&x};
    std::uint8_t out[4] = {};
    floatToRender(channels, 1, format, 1, 1, out);
    switch (format) {
    case sampleInt16: {
        std::int16_t s;
        std::memcpy(&s, out, 2);
        return s;
    }
    // The three bytes are little-endian. Shifting them to the top of a 32-bit word puts their sign
    // bit in bit 31, and the signed shift back copies it down: 01 00 80 becomes 0x80000100, then
    // 0xFF800001, which is -8388607.
    case sampleInt24: return static_cast<std::int32_t>((out[0] | (out[1] << 8) | (static_cast<std::uint32_t>(out[2]) << 16)) << 8) >> 8;
    default: {
        std::int32_t s;
        std::memcpy(&s, out, 4);
        return s;
    }
    }
}

TEST(SampleFormatTest, RenderingClipsSymmetricallyRoundsHalfToEvenAndSilencesNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        std::int32_t int16, int24, int32;
    };
    // Full scale is the same on both sides, so -1.5 gives -32767 and not -32768.
    const Case cases[] = {
        {1.5f, 32767, 8388607, 2147483647},
        {-1.5f, -32767, -8388607, -2147483647},
        {inf, 32767, 8388607, 2147483647},
        {-inf, -32767, -8388607, -2147483647},
        {0.5f, 16384, 4194304, 1073741824}, // 16383.5 and 4194303.5 to even
        {nan, 0, 0, 0},
        {-0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(renderOne(c.x, sampleInt16), c.int16);
        EXPECT_EQ(renderOne(c.x, sampleInt24), c.int24);
        EXPECT_EQ(renderOne(c.x, sampleInt32), c.int32);
    }
}

TEST(SampleFormatTest, CaptureScalesByPowersOfTwoAndPadsChannels)
{
    // One frame of two channels: 00 00 80 is -8388608 and gives exactly -1, FF FF 7F is 8388607
    // and stays just below 1. The third output has no source channel and must be overwritten with
    // 0.
    const std::uint8_t int24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    float out[3] = {9, 9, 9};
    captureToFloat(int24, sampleInt24, 2, 1, out, 3);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);
    EXPECT_EQ(out[2], 0.0f);
    // Only one output is asked for here, so the 5 of the second channel is dropped.
    const std::int16_t int16[] = {-32768, 5};
    captureToFloat(int16, sampleInt16, 2, 1, out, 1);
    EXPECT_EQ(out[0], -1.0f);
    // A null source has to write silence; otherwise the nonzero value from the first call could
    // remain in out[1].
    captureToFloat(nullptr, sampleInt16, 2, 1, out, 3);
    EXPECT_EQ(out[1], 0.0f);
    // The code is printed as 32-bit two's complement: 2^32 - 22 is 0xFFFFFFEA.
    EXPECT_EQ(failureText("snd_pcm_hw_params", -22), "snd_pcm_hw_params failed (0xFFFFFFEA)");
}

// A million values with the awkward ones among them; numpy does the same arithmetic independently.
TEST(SampleFormatTest, ConversionsMatchNumpyBitForBit)
{
    constexpr std::uint32_t kCount = 1'000'000;
    std::vector<float> values(kCount);
    std::mt19937 random(7);
    // The range goes past full scale, so about a third of the values clip.
    std::uniform_real_distribution<float> spread(-1.5f, 1.5f);
    for (float& v : values)
        v = spread(random);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                              -1e-40f, 1.0f, -1.0f, 0.5f, -0.5f, 0.0f};
    // The specials land at 0, 1000 and so on up to 9000. The NaN at index 0 is also the last
    // right-hand sample of the reversed channel, so the stereo tail meets it.
    for (std::size_t i = 0; i < std::size(specials); ++i)
        values[i * 1000] = specials[i];
    std::string input(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    // Mono goes through the general code, stereo (the right channel reversed) through the vector code;
    // the odd count leaves the vector code a tail.
    std::string ours;
    const std::vector<float> reversed(values.rbegin(), values.rend());
    const float* mono[] = {values.data()};
    const float* stereo[] = {values.data() + 1, reversed.data() + 1};
    // The order of formats, and mono before stereo within each, has to match the loop at the end
    // of the script, because both outputs are compared as one run of bytes.
    for (const int format : {sampleInt16, sampleInt24, sampleInt32, sampleFloat32}) {
        std::string bytes(kCount * static_cast<std::size_t>(bytesPerSample(format)), '\0');
        floatToRender(mono, 1, format, 1, kCount, bytes.data());
        ours += bytes;
        std::string pairs(2 * (kCount - 1) * static_cast<std::size_t>(bytesPerSample(format)), '\0');
        floatToRender(stereo, 2, format, 2, kCount - 1, pairs.data());
        ours += pairs;
    }
    // The 32-bit format is scaled in double: as a float, 2147483647 would round to 2147483648, one
    // more than an int32 holds. np.rint rounds halves to even.
    const char* script = R"(
import sys, numpy as np
mono = np.frombuffer(sys.stdin.buffer.read(), dtype='<f4')
pairs = np.stack([mono[1:], mono[::-1][1:]], axis=1).reshape(-1)
def integer(x, full, dtype):
    y = np.where(x > 1, dtype(full), 0).astype(np.float64)
    inside = ~(x > 1) & ~np.isnan(x)
    scaled = np.maximum(np.float32(-1), x[inside]).astype(dtype) * dtype(full)
    y[inside] = np.rint(scaled)
    return y.astype(np.int64)
out = b''
def s16(x): return integer(x, 32767, np.float32).astype('<i2').tobytes()
def s24(x): return integer(x, 8388607, np.float32).astype('<i4').view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
def s32(x): return integer(x, 2147483647, np.float64).astype('<i4').tobytes()
def f32(x): return x.astype('<f4').tobytes()
for convert in (s16, s24, s32, f32):
    out += convert(mono) + convert(pairs)
sys.stdout.buffer.write(out.hex().encode())
)";
    const lirvo::testing::ProcessResult result = lirvo::testing::runPython(script, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string hex;
    hex.reserve(ours.size() * 2);
    static const char digits[] = "0123456789abcdef";
    for (const unsigned char b : ours) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    ASSERT_EQ(result.out.size(), hex.size());
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two strings of about 78
    // million characters.
    EXPECT_TRUE(result.out == hex);
    // And back: what numpy reads from our integers matches our capture.
    std::vector<float> back(kCount);
    captureToFloat(ours.data(), sampleInt16, 1, kCount, back.data(), 1); // the mono 16-bit block
    for (std::uint32_t i = 0; i < kCount; i += 9973) {
        std::int16_t s;
        std::memcpy(&s, ours.data() + 2 * i, 2);
        // Capture divides by 32768 although rendering multiplies by 32767, so a round trip is not
        // exact: 1.0 comes back as 32767/32768.
        ASSERT_EQ(back[i], static_cast<float>(s) / 32768.0f);
    }
}

} // namespace
} // namespace pelorin
