/*
 * Colour parameters and the secondary correction are checked against separate Python calculations.
 * Each test writes one line of numbers per case, runs Python once over all of them and pairs the
 * answers with its own results by position, so both lists must be filled in the same order. The
 * single-pixel correction is compared with colorsys within a tolerance; the row forms are then
 * compared with the single-pixel form bit for bit.
 */
#include "render/Tintara.h"

#include "model/catalogue/EffectCatalogue.h"
#include "render/Curves.h"
#include "render/tests/ColourTestHelpers.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace lirvo {
namespace {

// Each parameter keyed linearly from `from` at frame 0 to `to` at frame 100.
Effect keyedEffect(EffectType type, const std::vector<double>& from, const std::vector<double>& to)
{
    // The two lists follow the effect's own parameter order and must not be longer than it, since
    // they index params directly.
    Effect effect = makeEffect(type);
    for (std::size_t k = 0; k < from.size(); ++k) {
        effect.params[k].keys = {{0, from[k]}, {100, to[k]}};
    }
    return effect;
}

// The blocks written out in numpy from the parameters' values at a frame.
constexpr const char* kBlockScript = R"(
import sys, numpy as np
def hue(h):
    th = h*np.pi/180
    return np.array([2*np.cos(th)/3, 2*np.cos(th-2*np.pi/3)/3, 2*np.cos(th-4*np.pi/3)/3])
for line in sys.stdin:
    v = [float(t) for t in line.split()]
    kind, p = v[0], v[1:]
    if kind == 23:
        out = []
        for r in range(3):
            out += list(p[3*r+2]/100*0.25 + (p[3*r+1]/100*0.25)*hue(p[3*r]))
    else:
        T, t = p[4]/100, p[5]/100
        st = (p[12]/100*0.3)*hue(p[11]) if p[12] > 0 else np.zeros(3)
        ht = (p[14]/100*0.3)*hue(p[13]) if p[14] > 0 else np.zeros(3)
        out = [p[0]] + [p[k]/100 for k in range(1, 11)] + list(st) + list(ht) + p[15:19] + [p[19]/100, p[20]/100]
        out += [1+0.25*T+0.05*t, 1-0.2*t, 1-0.25*T+0.05*t]
    print(' '.join(repr(float(x)) for x in out))
)";

// Flattens the block in the order the script prints it: eleven plain values, two tints of three,
// six HSL values and three gains, 26 in all. A field added here needs its counterpart at the same
// place in the script.
std::vector<double> blockOf(const TintaraParams& t)
{
    std::vector<double> out{t.exposure, t.contrast, t.highlights, t.shadows, t.temperature, t.tint, t.saturation,
                            t.vibrance, t.whites, t.blacks, t.faded};
    for (float v : t.shadowTint)
        out.push_back(v);
    for (float v : t.highlightTint)
        out.push_back(v);
    for (float v : {t.hslHue, t.hslRange, t.hslSoftness, t.hslHueShift, t.hslSaturation, t.hslLuminance})
        out.push_back(v);
    for (float v : t.gain)
        out.push_back(v);
    return out;
}

TEST(ColourBlocksTest, KeyedParametersMatchNumpyAtSeveralFrames)
{
    std::mt19937 rng(5);
    std::string input;
    std::vector<std::vector<double>> ours;
    for (const EffectType type : {EffectType::colorWheels, EffectType::tintaraColor}) {
        const EffectInfo& info = effectInfo(type);
        for (int round = 0; round < 6; ++round) {
            std::vector<double> from, to;
            for (const ParamInfo& p : info.params) {
                std::uniform_real_distribution<double> value(p.min, p.max);
                // The first rounds run from one end of each range to the other.
                from.push_back(round == 0 ? p.min : round == 1 ? p.max : value(rng));
                to.push_back(round == 0 ? p.max : round == 1 ? p.min : value(rng));
            }
            const Effect effect = keyedEffect(type, from, to);
            // Frames -5 and 250 lie outside the keys and must hold the first and last values; 37
            // falls between them.
            for (const std::int64_t frame : {std::int64_t(-5), std::int64_t(0), std::int64_t(37), std::int64_t(100),
                                             std::int64_t(250)}) {
                // Frame 37 gives 0.37 of the way from the first value to the second, while -5 is
                // clamped to 0 and 250 to 1.
                const double e = std::clamp(static_cast<double>(frame) / 100.0, 0.0, 1.0);
                // The type's number opens the line and selects the script's branch: 23 is the
                // colour wheels and anything else the Tintara block, so renumbering the enum would
                // break this pairing.
                input += std::to_string(static_cast<int>(type));
                for (std::size_t k = 0; k < from.size(); ++k)
                    input += " " + colourtest::numberText(from[k] + (to[k] - from[k]) * e);
                input += "\n";
                if (type == EffectType::colorWheels) {
                    const ColorWheels wheels = colorWheelsAt(effect, frame);
                    ours.emplace_back(wheels.offsets.begin(), wheels.offsets.end());
                } else {
                    ours.push_back(blockOf(tintaraParamsAt(effect, frame)));
                }
            }
        }
    }
    // Two types, six rounds and five frames make 60 lines, all answered by one Python process.
    const auto result = testing::runProcess({testing::python3(), "-c", kBlockScript}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = testing::splitLines(result.out);
    ASSERT_EQ(lines.size(), ours.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<double> expected = colourtest::parseNumbers(lines[i]);
        ASSERT_EQ(expected.size(), ours[i].size()) << i;
        // The tolerance is absolute up to 1 and relative above it, because a float hue near 360
        // cannot hold a millionth.
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR(ours[i][k], expected[k], 1e-6 * std::max(1.0, std::fabs(expected[k]))) << "block " << i << " field " << k;
    }
}

TEST(ColourBlocksTest, MissingParametersReadTheirDefaults)
{
    Effect tintara = makeEffect(EffectType::tintaraColor);
    // Indices 0 to 9 remain. Saturation, index 6, is still read from the effect, while faded at
    // index 10 and everything after it must fall back to defaults instead of reading past the end.
    tintara.params.resize(10);
    tintara.params[6].value = 150;
    const TintaraParams t = tintaraParamsAt(tintara, 0);
    EXPECT_DOUBLE_EQ(t.saturation, 1.5);
    EXPECT_DOUBLE_EQ(t.faded, 0.0);
    EXPECT_FLOAT_EQ(t.hslHue, 30.0f);
    EXPECT_FLOAT_EQ(t.hslSoftness, 20.0f);
    EXPECT_EQ(t.shadowTint, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(t.highlightTint, (std::array<float, 3>{0, 0, 0}));

    Effect wheels = makeEffect(EffectType::colorWheels);
    wheels.params.clear();
    EXPECT_EQ(colorWheelsAt(wheels, 3).offsets, ColorWheels().offsets);
    // Three entries cover the first range only; the other two ranges are still missing from the
    // effect.
    wheels.params.resize(3);
    wheels.params[2].value = 100; // a level alone lifts every channel of its range by a quarter
    const ColorWheels lifted = colorWheelsAt(wheels, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(lifted.offsets[std::size_t(c)], 0.25f);
}

TEST(ColourBlocksTest, GainsOfTemperatureAndTint)
{
    Effect effect = makeEffect(EffectType::tintaraColor);
    effect.params[4].value = 100;
    // Full temperature gives 1 + 0.25, 1 and 1 - 0.25, leaving the middle channel alone.
    EXPECT_EQ(tintaraParamsAt(effect, 0).gain, (std::array<float, 3>{1.25f, 1.0f, 0.75f}));
    effect.params[4].value = 0;
    effect.params[5].value = 100;
    // Full tint gives 1 + 0.05, 1 - 0.2 and 1 + 0.05. Temperature went back to 0 first, as both
    // add into the outer gains.
    EXPECT_EQ(tintaraParamsAt(effect, 0).gain, (std::array<float, 3>{1.05f, 0.8f, 1.05f}));
}

// Split toning and the secondary in float64, with colorsys for the colour model.
constexpr const char* kSecondaryScript = R"(
import sys, colorsys
out = []
for line in sys.stdin:
    v = [float(t) for t in line.split()]
    st, ht = v[0:3], v[3:6]
    hh, hr, hs, hsh, hsat, hlum = v[6:12]
    r, g, b = v[12:15]
    if any(x != 0 for x in st + ht):
        l = min(max(0.2126*r + 0.7152*g + 0.0722*b, 0), 1)
        r += st[0]*(1-l)**2 + ht[0]*l*l
        g += st[1]*(1-l)**2 + ht[1]*l*l
        b += st[2]*(1-l)**2 + ht[2]*l*l
    if hr > 0 and (hsh != 0 or hsat != 0 or hlum != 0):
        c = [min(max(x, 0), 1) for x in (r, g, b)]
        h, s, val = colorsys.rgb_to_hsv(*c)
        h *= 360
        if max(c) - min(c) < 1e-6: h = 0
        if val <= 1e-6: s = 0
        d = abs(h - hh); d = min(d, 360 - d)
        w = 1 if d <= hr else (min(max(1 - (d - hr)/hs, 0), 1) if hs > 0 else 0)
        w *= min(max((s - 0.04)/0.12, 0), 1)
        if w > 0:
            h += hsh*w
            s = min(max(s*(1 + hsat*w), 0), 1)
            val = min(max(val*(1 + hlum*0.6*w), 0), 1)
            r, g, b = colorsys.hsv_to_rgb((h % 360)/360, s, val)
    out.append('%r %r %r' % (r, g, b))
print('\n'.join(out))
)";

TEST(TintaraSecondaryTest, MatchesColorsysOnRandomColours)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Colours reach a tenth beyond 0 to 1 on both sides, so the clamps before the HSV conversion
    // are exercised too.
    std::uniform_real_distribution<float> wide(-0.1f, 1.1f);
    std::string input;
    std::vector<std::array<float, 3>> ours;
    constexpr int kColours = 100000;
    TintaraParams t;
    for (int i = 0; i < kColours; ++i) {
        // One setting serves 500 colours, which makes 200 settings over the run.
        if (i % 500 == 0) {
            const auto pick = [&](float lo, float hi) { return lo + (hi - lo) * unit(rng); };
            // Every third setting has no tints, every fourth has range 0, which switches the
            // secondary off, and every fifth has a hard edge. As 3, 4 and 5 share no factor, all
            // combinations turn up within 60 settings.
            const bool tints = (i / 500) % 3 != 0;
            const std::array<float, 3> st = wheelHueVector(pick(0, 360));
            const std::array<float, 3> ht = wheelHueVector(pick(0, 360));
            const float sa = tints ? pick(0, 0.3f) : 0.0f;
            const float ha = tints ? pick(0, 0.3f) : 0.0f;
            for (std::size_t c = 0; c < 3; ++c) {
                t.shadowTint[c] = sa * st[c];
                t.highlightTint[c] = ha * ht[c];
            }
            t.hslHue = pick(0, 360);
            t.hslRange = (i / 500) % 4 == 0 ? 0.0f : pick(0, 180);
            t.hslSoftness = (i / 500) % 5 == 0 ? 0.0f : pick(0, 90);
            t.hslHueShift = pick(-180, 180);
            t.hslSaturation = pick(-1, 1);
            t.hslLuminance = pick(-1, 1);
        }
        float r = wide(rng), g = wide(rng), b = wide(rng);
        // The line has to be written before the call below, which changes r, g and b in place. Its
        // order is the one the script unpacks: both tints, the six HSL values, then the colour.
        for (float v : {t.shadowTint[0], t.shadowTint[1], t.shadowTint[2], t.highlightTint[0], t.highlightTint[1],
                        t.highlightTint[2], t.hslHue, t.hslRange, t.hslSoftness, t.hslHueShift, t.hslSaturation,
                        t.hslLuminance, r, g, b})
            input += colourtest::numberText(v) + " ";
        input += "\n";
        t.applySecondary(r, g, b);
        ours.push_back({r, g, b});
    }
    const auto result = testing::runProcess({testing::python3(), "-c", kSecondaryScript}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<double> expected = colourtest::parseNumbers(result.out);
    ASSERT_EQ(expected.size(), ours.size() * 3);
    int failures = 0;
    // Checking stops once ten channels have failed, so a broken formula does not print a hundred
    // thousand messages.
    for (std::size_t i = 0; i < ours.size() && failures < 10; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            if (std::fabs(ours[i][c] - expected[i * 3 + c]) > 1e-5) {
                ADD_FAILURE() << "colour " << i << " channel " << c << ": " << ours[i][c] << " vs " << expected[i * 3 + c];
                ++failures;
            }
}

// The row forms run other code (two, four or eight lanes); each must give the single-pixel form's bits, touch
// nothing past its count, and leave untouched pixels exactly as they were.
TEST(TintaraSecondaryTest, RowFormsGiveTheSinglePixelBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> wide(-0.2f, 1.2f);
    constexpr std::size_t kPixels = 1000;
    // One plane per channel: red fills the first 1000 floats, green the next 1000 and blue the
    // last.
    std::vector<float> colours(3 * kPixels);
    for (float& v : colours)
        v = wide(rng);
    const float awkward[][3] = {{nan, 0.5f, 0.2f}, {inf, -inf, 0.3f}, {-0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f},
                                {1.0f, 0.0f, 1.0f / 6.0f}, {0.2f, 0.9f, 0.2f}, {0.1f, 0.1f, 0.95f}, {2.0f, 1.5f, -1.0f}};
    // Steps of 37 put the eight colours at eight different places within a group of eight (0, 5,
    // 2, 7, 4, 1, 6, 3), so special values meet every lane.
    for (std::size_t i = 0; i < std::size(awkward); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            colours[c * kPixels + i * 37] = awkward[i][c];

    struct Setting {
        const char* name;
        float tint, hue, range, softness, shift, saturation, luminance;
    };
    // Range 0 switches the secondary off and softness 0 gives a hard edge. The huge shift strains
    // the wrapping of the hue. The NaN settings matter because comparisons with NaN are false, so
    // a minimum or maximum with its operands swapped would give other bits.
    const Setting settings[] = {
        {"tints and secondary", 0.2f, 30, 40, 20, 20, 0.3f, -0.4f},
        {"tints only", 0.2f, 30, 0, 20, 20, 0.3f, 0.0f},
        {"secondary only, hard edge", 0.0f, 200, 60, 0, -150, -1.0f, 1.0f},
        {"wide shift", 0.0f, 350, 180, 90, 1e30f, 0.5f, 0.5f},
        {"NaN shift", 0.1f, 10, 90, 30, nan, 0.0f, 0.2f},
        {"NaN hue", 0.0f, nan, 90, 30, 40, 0.2f, 0.2f},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        TintaraParams t;
        // With a tint of 0 some of these become -0.0, which still compares equal to zero and so
        // must count as no tint.
        t.shadowTint = {s.tint, -s.tint / 2, 0.0f};
        t.highlightTint = {0.0f, s.tint / 3, -s.tint};
        t.hslHue = s.hue;
        t.hslRange = s.range;
        t.hslSoftness = s.softness;
        t.hslHueShift = s.shift;
        t.hslSaturation = s.saturation;
        t.hslLuminance = s.luminance;
        std::vector<float> expected = colours;
        for (std::size_t i = 0; i < kPixels; ++i)
            t.applySecondary(expected[i], expected[kPixels + i], expected[2 * kPixels + i]);
        // Counts below the lane width leave only a remainder, 8 fills whole groups at each width,
        // 9 and 17 leave one pixel over, and 1000 is a long row without a remainder.
        for (const int lanes : {2, 4, 8})
            for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(8),
                                            std::size_t(9), std::size_t(17), kPixels}) {
                SCOPED_TRACE(::testing::Message() << lanes << " lanes, " << count << " pixels");
                std::vector<float> planes = colours;
                detail::applySecondaryLanes(t, lanes, planes.data(), planes.data() + kPixels,
                                            planes.data() + 2 * kPixels, count);
                int wrong = 0;
                for (std::size_t c = 0; c < 3; ++c)
                    for (std::size_t i = 0; i < kPixels; ++i) {
                        const std::size_t at = c * kPixels + i;
                        // Pixels from count onwards are compared with the input, which catches a
                        // last group that writes its full width.
                        const float want = i < count ? expected[at] : colours[at];
                        // Bytes are compared because == would reject two identical NaNs and accept
                        // -0.0 for 0.0. The counter moves on mismatches only and limits the
                        // messages to five.
                        if (std::memcmp(&planes[at], &want, sizeof(float)) != 0 && wrong++ < 5)
                            ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << planes[at] << " vs " << want;
                    }
            }
    }
}

TEST(TintaraSecondaryTest, Cases)
{
    TintaraParams t;
    float r = 0.3f, g = 0.6f, b = 0.2f;
    t.hslHueShift = 90.0f; // range 0: off
    t.applySecondary(r, g, b);
    EXPECT_EQ((std::array<float, 3>{r, g, b}), (std::array<float, 3>{0.3f, 0.6f, 0.2f}));

    t.hslRange = 180.0f;
    // Range 180 takes in every hue, so only the saturation can hold the effect back: 0.01 / 0.51
    // is about 0.02, below the 0.04 at which the weight starts to rise.
    float gr = 0.5f, gg = 0.51f, gb = 0.5f; // nearly grey: untouched
    t.applySecondary(gr, gg, gb);
    EXPECT_EQ((std::array<float, 3>{gr, gg, gb}), (std::array<float, 3>{0.5f, 0.51f, 0.5f}));

    // Hue 350 against an HSL hue of 10 is 20 degrees away; a shift of 30 carries it past 360 to 20.
    t.hslHue = 10.0f;
    // The extra half degree keeps rounding in the computed hue from pushing a distance of 20 over
    // the hard edge.
    t.hslRange = 20.5f;
    t.hslSoftness = 0.0f;
    t.hslHueShift = 30.0f;
    // Red is the largest channel, so the hue is 60 * (0 - 1/6) = -10 degrees, which wraps to 350.
    float pr = 1.0f, pg = 0.0f, pb = 1.0f / 6.0f; // hue 350, saturation 1
    t.applySecondary(pr, pg, pb);
    EXPECT_NEAR(pr, 1.0f, 1e-6f);
    // At hue 20 with full saturation and value, green is 20 / 60 of the way up and blue is 0.
    EXPECT_NEAR(pg, 1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(pb, 0.0f, 1e-6f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The settings above still apply, so the secondary is on and the NaN channels pass through its
    // clamps, which must turn them into numbers.
    float nr = nan, ng = 0.5f, nb = nan;
    t.applySecondary(nr, ng, nb);
    EXPECT_FALSE(std::isnan(nr) || std::isnan(ng) || std::isnan(nb));
}

} // namespace
} // namespace lirvo
