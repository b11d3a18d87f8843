/*
 * Checks colour arithmetic in two ways. The bulk tests pack inputs and results into bytes and hand
 * them to a Python script, which works out the answers independently with exact fractions or
 * colorsys and prints "ok" or the first mismatch. The order and types of the packed values must
 * match the script's unpack formats, or every later record is read wrongly. The last test compares
 * single operations with fixed values, mainly at clamps, rounding and zero.
 */
#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/ColourGradient.h"

#include "Judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace pelorin {
namespace {

TEST(Colour, PremultiplicationOfEveryChannelAndAlphaMatchesExactFractions)
{
    // For every (channel, alpha): the premultiplied channel, then the unpremultiplied one read back
    // from the pixel word (channel, channel, channel) with that alpha.
    judge::Packer out;
    // The script walks alpha outside and channel inside without reading either from the data, so
    // this order has to stay the same.
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::uint32_t pixel = Colour::fromRGBA(std::uint8_t(c), 0, 0, std::uint8_t(a)).getPixelARGB();
            // The channel may be larger than the alpha here, which no premultiplied colour has.
            // That covers the cap at 255.
            const std::uint32_t word = (a << 24) | (c << 16) | (c << 8) | c;
            // Five bytes a record, one for the red channel and four for the colour, which is the
            // script's step.
            out.put(std::uint8_t((pixel >> 16) & 0xFF)).put(Colour::fromPremultipliedARGB(word).getARGB());
        }
    // A product over 255 can never end in exactly one half, because 255 is odd, so the nearest
    // integer is never in doubt. Going back, channel 8 at alpha 16 gives (8 * 255 + 8) / 16 = 128.
    const std::string script = R"(
import sys, struct
from fractions import Fraction
data = sys.stdin.buffer.read()
i = 0
for a in range(256):
    for c in range(256):
        pre, = struct.unpack_from('<B', data, i); un, = struct.unpack_from('<I', data, i + 1); i += 5
        q = Fraction(c * a, 255); want = int(q + Fraction(1, 2)) if q - int(q) != Fraction(1, 2) else None
        if pre != want: print('premultiply', c, a, pre, want); sys.exit()
        ch = 0 if a == 0 else min(255, (c * 255 + a // 2) // a)
        w = 0 if a == 0 else (a << 24) | (ch << 16) | (ch << 8) | ch
        if un != w: print('unpremultiply', c, a, hex(un), hex(w)); sys.exit()
print('ok')
)";
    EXPECT_EQ(judge::run(script, out.bytes()), "ok");

    // At alpha 255 both directions must leave each channel unchanged.
    for (std::uint32_t c = 0; c < 256; ++c) {
        const Colour opaque = Colour::fromRGBA(std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 3), 255);
        EXPECT_EQ(Colour::fromPremultipliedARGB(opaque.getPixelARGB()), opaque) << c;
    }
}

TEST(Colour, GetHSBMatchesColorsysOnGreysAndRandomColours)
{
    std::vector<std::uint32_t> colours;
    // Multiplying by 0x010101 copies the grey level into all three channels. With no spread
    // between channels, hue and saturation must come out as 0.
    for (std::uint32_t g = 0; g < 256; ++g)
        colours.push_back(0xFF000000u | g * 0x010101u);
    std::mt19937 engine(1601);
    // All 32 bits are random, alpha included. The script ignores alpha, so it must not affect the
    // result.
    for (int i = 0; i < 100000; ++i)
        colours.push_back(std::uint32_t(engine()));
    judge::Packer out;
    for (std::uint32_t c : colours) {
        float h, s, v;
        Colour(c).getHSB(h, s, v);
        out.put(c).put(h).put(s).put(v);
    }
    // Sixteen bytes a record. The tolerance allows for floats being compared with Python's
    // doubles.
    const std::string script = R"(
import sys, struct, colorsys
data = sys.stdin.buffer.read()
for i in range(0, len(data), 16):
    c, h, s, v = struct.unpack_from('<Ifff', data, i)
    eh, es, ev = colorsys.rgb_to_hsv(((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255)
    if abs(h - eh) > 1e-6 or abs(s - es) > 1e-6 or abs(v - ev) > 1e-6:
        print(hex(c), (h, s, v), (eh, es, ev)); sys.exit()
print('ok')
)";
    EXPECT_EQ(judge::run(script, out.bytes()), "ok");
}

TEST(Colour, FromHSBMatchesColorsysByteForByte)
{
    std::mt19937 engine(1602);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    judge::Packer out;
    int count = 0;
    const auto emit = [&](float h, float s, float v) {
        out.put(h).put(s).put(v).put(Colour::fromHSB(h, s, v, 1.0f).getARGB());
        ++count;
    };
    // C++ does not fix the order in which the three arguments are drawn, but the record holds the
    // values as passed, so the comparison holds either way.
    for (int i = 0; i < 100000; ++i)
        emit(unit(engine), unit(engine), unit(engine));
    // Every tenth step is a sixth of the circle, and the last is hue 1, which must wrap to red.
    for (int i = 0; i <= 60; ++i) // sector boundaries, where the truncation picks the sector
        emit(float(i) / 60.0f, 1.0f, 1.0f);
    // A channel may be off by one only where its exact value lies within 0.0001 of a half, since
    // float error can tip the rounding there. At 127.5 both 127 and 128 pass.
    const std::string script = R"(
import sys, struct, colorsys, math
data = sys.stdin.buffer.read()
def near_half(x): return abs((x - math.floor(x)) - 0.5) < 1e-4
for i in range(0, len(data), 16):
    h, s, v, c = struct.unpack_from('<fffI', data, i)
    rgb = colorsys.hsv_to_rgb(h, s, v)
    got = ((c >> 16) & 255, (c >> 8) & 255, c & 255)
    if c >> 24 != 255: print('alpha', hex(c)); sys.exit()
    for x, g in zip(rgb, got):
        x255 = 255 if x > 1 else max(x, 0) * 255
        want = math.floor(x255 + 0.5)
        if g != want and not (near_half(x255) and abs(g - want) <= 1):
            print((h, s, v), got, rgb); sys.exit()
print('ok')
)";
    EXPECT_EQ(judge::run(script, out.bytes()), "ok") << count;
}

TEST(Colour, OperationsGiveTheirFixedBytes)
{
    const Colour red128 = Colour::fromRGBA(255, 0, 0, 128);
    const Colour sample = Colour::fromRGBA(200, 100, 50, 77);
    struct Case {
        const char* what;
        Colour got;
        std::uint32_t want;
    };
    // For the sample's red of 200, brighter by 1 gives 227.5 and the expected byte is 227 (0xE3),
    // so the half is dropped. Interpolating halfway from 0 to 255 gives 127.5 and expects 128
    // (0x80), so there it rounds up. Keep the two apart when changing either.
    const Case cases[] = {
        {"fromFloatRGBA clamps and rounds halves up", Colour::fromFloatRGBA(1.5f, -0.2f, 0.5f, 1.0f), 0xFFFF0080},
        {"fromFloatRGBA of NaN counts as 0", Colour::fromFloatRGBA(std::nanf(""), 1, 1, 1), 0xFF00FFFF},
        {"hue 1.25 is hue 0.25", Colour::fromHSB(1.25f, 0.8f, 0.9f, 1), Colour::fromHSB(0.25f, 0.8f, 0.9f, 1).getARGB()},
        {"hue -0.25 is hue 0.75", Colour::fromHSB(-0.25f, 0.8f, 0.9f, 1), Colour::fromHSB(0.75f, 0.8f, 0.9f, 1).getARGB()},
        {"pure hues", Colour::fromHSB(1.0f / 3.0f, 1, 1, 1), 0xFF00FF00},
        {"saturation and brightness are clamped", Colour::fromHSB(0, 2, 3, 0.5f), 0x80FF0000},
        {"brighter by 0 keeps the colour", sample.brighter(0), sample.getARGB()},
        {"brighter by a negative amount counts as 0", sample.brighter(-3), sample.getARGB()},
        {"darker by 0 keeps the colour", sample.darker(0), sample.getARGB()},
        {"brighter by 1 halves the distance to white", sample.brighter(1), 0x4DE3B198},
        {"darker by 1 halves the channels", sample.darker(1), 0x4D643219},
        {"withAlpha", sample.withAlpha(0.5f), 0x80C86432},
        {"withMultipliedAlpha", sample.withMultipliedAlpha(2.0f), 0x9AC86432},
        {"contrasting a light colour moves to black", Colour(0xFFFFFFFF).contrasting(0.25f), 0xFFBFBFBF},
        {"contrasting a dark colour moves to white", Colour(0x80102030).contrasting(1.0f), 0x80FFFFFF},
        {"interpolating takes alpha too", Colour(0x00000000).interpolatedWith(Colour(0xFFFFFFFF), 0.5f), 0x80808080},
        {"interpolating clamps the proportion", Colour(0x10203040).interpolatedWith(Colour(0xFFFFFFFF), 7), 0xFFFFFFFF},
        {"premultiplied red at alpha 128", Colour(red128.getPixelARGB()), 0x80800000},
        {"unpremultiplied back", Colour::fromPremultipliedARGB(red128.getPixelARGB()), 0x80FF0000},
        {"alpha 0 unpremultiplies to 0", Colour::fromPremultipliedARGB(0x00FFFFFF), 0},
        {"channels above alpha cap at 255", Colour::fromPremultipliedARGB(0x10FF2008), 0x10FFFF80},
        {"saturation times 0 is grey", Colour(0xFFC86432).withMultipliedSaturation(0), 0xFFC8C8C8},
        {"brightness times 0 is black", Colour(0xFFC86432).withMultipliedBrightness(0), 0xFF000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got.getARGB(), c.want) << c.what;

    // Starting at -1, a value no result can have, shows up an output that was never written.
    float h = -1, s = -1, v = -1;
    Colour(0xFF808080).getHSB(h, s, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    // Saturation divides by the largest channel, which is 0 for black, so it has to be set to 0
    // without dividing.
    Colour(0xFF000000).getHSB(h, s, v);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(v, 0.0f);
}

} // namespace
} // namespace pelorin
