/*
 * Checks how parameters turn positions between 0 and 1 into plain values and texts and back again.
 * For float parameters a NormalisableRange does the mapping with clamping, skew and snapping;
 * integer and choice parameters round to whole steps. The shared base class stores the position,
 * ignores NaN and tells listeners about changes. Many tests walk a table of inputs and expected
 * results, while the larger float tests send raw floats from seeded random positions to Python,
 * which recomputes values or texts in float64.
 */
#include "pelorin/audio/ParameterBool.h"
#include "pelorin/audio/ParameterChoice.h"
#include "pelorin/audio/ParameterFloat.h"
#include "pelorin/audio/ParameterInt.h"
#include "pelorin/core/Random.h"

#include "testsupport/CommaLocale.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace pelorin;
using lirvo::testing::runPython;

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The float ranges of the effect devices: start, end, skew and, for skewed ones, the value at mid-travel.
struct DeviceRange {
    const char* id;
    float start, end, skew, mid;
};
// A skewed range maps position p to start + (end - start) · p^(1/skew), so skew = ln 0.5 / ln((mid
// - start)/(end - start)). For "hold", 50 of 500 is 0.1, which gives 0.30103. With skew 1 the
// middle is the average of the ends.
const DeviceRange kDeviceRanges[] = {
    {"gain", 0, 24, 1, 12},          {"ceiling", -12, 0, 1, -6},
    {"release", 1, 1000, 0.29985148f, 100}, {"threshold", -80, 0, 1, -40},
    {"attack", 0.05f, 50, 0.21372369f, 2},  {"hold", 0, 500, 0.30103f, 50},
    {"gateRelease", 5, 2000, 0.2643919f, 150}, {"frequency", 2000, 12000, 0.66025203f, 5500},
    {"range", 0, 24, 1, 12},         {"reduction", 0, 40, 1, 20},
    {"noiseThreshold", -10, 10, 1, 0}, {"output", -12, 12, 1, 0},
    {"mix", 0, 1, 1, 0.5f},          {"drive", 0, 36, 1, 18},
    {"tone", 1000, 20000, 0.51921099f, 6000}, {"saturatorOutput", -24, 6, 1, -9},
    {"rate", 0.02f, 10, 0.29866919f, 1}, {"delay", 0.5f, 30, 0.5061363f, 8},
    {"feedback", -0.95f, 0.95f, 1, 0}, {"phaserFrequency", 100, 5000, 0.35620719f, 800},
    {"preDelay", 0, 200, 1, 100},    {"decay", 0.2f, 20, 0.321979f, 2.5f},
    {"damping", 1000, 20000, 0.444854f, 5000}, {"lowCut", 20, 1000, 0.409034f, 200},
    {"modRate", 0.05f, 5, 0.367314f, 0.8f}, {"bassDecay", 0.5f, 3, 0.544514f, 1.2f},
    {"timeMs", 1, 4000, 0.300736f, 400}, {"delayFeedback", 0, 1.1f, 1, 0.55f},
    {"delayLowCut", 20, 2000, 0.354358f, 300}, {"pitch", -12, 12, 1, 0},
    {"delayModRate", 0.05f, 8, 0.326269f, 1.0f},
};

ParameterFloat makeFloat(float start, float end, float interval = 0, float skew = 1, bool symmetric = false,
                         std::string label = {})
{
    return ParameterFloat("p", "P", NormalisableRange(start, end, interval, skew, symmetric), start,
                          std::move(label));
}

float uniform(Random& random)
{
    // The 24 bits left by the shift fit a float exactly, so results are multiples of 2^-24 in [0,
    // 1). Position 1 never comes up; a test that needs it must add it.
    return static_cast<float>(random.next() >> 40) / static_cast<float>(1 << 24);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Float parameters

TEST(ParameterFloat, Texts)
{
    struct Case {
        float interval;
        std::string label;
        float position;
        int maximumLength;
        std::string text;
    };
    // Values below 10 show three decimals, those below 1000 two and larger ones one; an interval
    // of 1 shows none. A maximum length of 4 cuts "500.00 Hz" to "500.", while 0 and -1 set no
    // limit. Position 2 is clamped to 1 and reads 1000.0.
    const Case cases[] = {
        {0, "", 0.5f, 0, "500.00"},    {0, "Hz", 0.5f, 0, "500.00 Hz"}, {0, "", 0.001f, 0, "1.000"},
        {1, "", 0.5f, 0, "500"},       {1, "", 0.001f, 0, "1"},         {0, "Hz", 1.0f, 0, "1000.0 Hz"},
        {0, "Hz", 0.5f, 4, "500."},    {0, "Hz", 0.5f, -1, "500.00 Hz"}, {0, "", 0.0f, 0, "0.000"},
        {0, "", 2.0f, 0, "1000.0"},    {0, "", kNan, 0, "nan"},
    };
    for (const Case& c : cases) {
        const ParameterFloat p = makeFloat(0, 1000, c.interval, 1, false, c.label);
        EXPECT_EQ(p.getText(c.position, c.maximumLength), c.text) << c.position << " " << c.label;
    }
}

TEST(ParameterFloat, ValueTextFunctionsAreCutToo)
{
    // The text function gets the plain value, 10 at position 1, and ignores its length argument,
    // so getText itself has to make the cut to "val".
    const ParameterFloat p("p", "P", NormalisableRange(0, 10), 0, "",
                           [](float v, int) { return "value " + std::to_string(static_cast<int>(v)); },
                           [](std::string_view text) -> std::optional<float> {
                               if (text == "half")
                                   return 5.0f;
                               return std::nullopt;
                           });
    EXPECT_EQ(p.getText(1.0f, 0), "value 10");
    EXPECT_EQ(p.getText(1.0f, 3), "val");
    // The parser returns a plain 5, which is normalised to 5/10. When it returns nothing, the
    // built-in number reading isn't tried, so "5" gives no value.
    EXPECT_EQ(p.getValueForText("half"), 0.5f);
    EXPECT_EQ(p.getValueForText("5"), std::nullopt);
}

TEST(ParameterFloat, ReadingTexts)
{
    struct Case {
        std::string text;
        std::optional<float> normalised;
    };
    // The number read is divided by 1000 and clamped. "5M" is five million and ends at 1, but the
    // s in "7Ms" keeps the M from multiplying. Reading stops where the number can't continue, so
    // "2e" is 2 and "0x10" is 0. A space may stand before the multiplier but a tab may not, which
    // leaves the last case at 400. Overflow clamps to the nearer end.
    const Case cases[] = {
        {"2k", 1.0f},       {"0.25 K", 0.25f},   {"5M", 1.0f},      {"7Ms", 0.007f},   {"abc", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"k", std::nullopt},
        {".", std::nullopt}, {"  250 Hz", 0.25f}, {"+100", 0.1f},   {"-5", 0.0f},      {"1e2", 0.1f},
        {"2e", 0.002f},     {"3e+x", 0.003f},    {".5k", 0.5f},     {"5.", 0.005f},    {"1e999", 1.0f},
        {"-1e999", 0.0f},   {"1e-999", 0.0f},    {"0x10", 0.0f},    {"0.1M", 1.0f},    {"400\tk", 0.4f},
    };
    const ParameterFloat p = makeFloat(0, 1000);
    for (const Case& c : cases) {
        const std::optional<float> value = p.getValueForText(c.text);
        ASSERT_EQ(value.has_value(), c.normalised.has_value()) << "'" << c.text << "'";
        if (value) {
            EXPECT_NEAR(*value, *c.normalised, 1e-6) << "'" << c.text << "'";
        }
    }
}

TEST(ParameterFloat, SnappingAndSteps)
{
    const ParameterFloat stepped = makeFloat(-1, 1, 0.5f);
    // Both ends count: 2 / 0.5 + 1 = 5. Position 0.3 is -0.4 and snaps to -0.5, while 0.4 is -0.2
    // and snaps to 0.
    EXPECT_EQ(stepped.getNumSteps(), 5);
    EXPECT_TRUE(stepped.isDiscrete());
    EXPECT_EQ(stepped.fromNormalised(0.3f), -0.5f);
    EXPECT_EQ(stepped.fromNormalised(0.4f), 0.0f);
    EXPECT_EQ(stepped.getAllValueStrings(), (std::vector<std::string>{"-1.000", "-0.500", "0.000", "0.500", "1.000"}));
    EXPECT_FALSE(makeFloat(0, 1).isDiscrete());

    NormalisableRange custom(0, 100);
    custom.snapFunction = [](float, float, float v) { return std::round(v / 10.0f) * 10.0f; };
    custom.fromNormalisedFunction = [](float s, float e, float p) { return s + (e - s) * p * p; };
    custom.toNormalisedFunction = [](float, float, float v) { return v; }; // clamped to [0, 1] by the range
    // The mapping runs first and the snap second: 100 · 0.5 · 0.5 = 25, then std::round takes 2.5
    // away from zero to 3, giving 30.
    EXPECT_EQ(custom.fromNormalised(0.5f), 30.0f);
    EXPECT_EQ(custom.toNormalised(7.0f), 1.0f);
}

TEST(ParameterFloat, SkewedRangeInverts)
{
    const NormalisableRange range(20, 20000, 0, 0.3f);
    EXPECT_EQ(range.fromNormalised(0.0f), 20.0f);
    EXPECT_EQ(range.fromNormalised(1.0f), 20000.0f);
    for (float x = 0.0f; x <= 1.0f; x += 0.01f)
        EXPECT_NEAR(range.toNormalised(range.fromNormalised(x)), x, 2e-6) << x;
}

TEST(ParameterFloat, SymmetricSkewKeepsTheMiddle)
{
    for (const float skew : {0.1f, 0.3f, 0.5f, 1.0f, 2.0f, 5.0f}) {
        // Symmetric skew bends both halves outward from the midpoint (-24 + 48)/2 = 12, so the
        // middle stays put whatever the skew. With skew 1, positions 0.2 and 0.8 are -9.6 and
        // 33.6, both 21.6 away from it.
        const NormalisableRange range(-24, 48, 0, skew, true);
        EXPECT_FLOAT_EQ(range.fromNormalised(0.5f), 12.0f) << skew;
        EXPECT_FLOAT_EQ(range.toNormalised(12.0f), 0.5f) << skew;
        EXPECT_EQ(range.fromNormalised(0.0f), -24.0f);
        EXPECT_EQ(range.fromNormalised(1.0f), 48.0f);
        // Mirror images about the middle.
        EXPECT_NEAR(range.fromNormalised(0.2f) - 12.0f, 12.0f - range.fromNormalised(0.8f), 1e-4) << skew;
    }
}

TEST(ParameterFloat, DeviceRangesMatchTheFloat64Formula)
{
    constexpr int kPositions = 10000;
    std::string rows;
    Random random = Random::fromSeed(1302);
    for (const DeviceRange& r : kDeviceRanges) {
        const NormalisableRange range(r.start, r.end, 0, r.skew);
        // A purely relative tolerance would vanish for ranges centred on 0, so the magnitude
        // counts as at least 1e-3, which allows 1e-8 there.
        EXPECT_NEAR(range.fromNormalised(0.5f), r.mid, 1e-5 * std::max(std::fabs(r.mid), 1e-3f)) << r.id;
        for (int i = 0; i < kPositions; ++i) {
            const float p = i == 0 ? 0.0f : i == 1 ? 1.0f : uniform(random);
            const float value = range.fromNormalised(p);
            // Five floats make a row, in the order in which the script unpacks them.
            for (const float f : {r.start, r.end, r.skew, p, value})
                lirvo::testing::appendRaw(rows, f);
            // A skew below 1 crowds low positions against the start: "release" at 0.05 is only
            // about 0.046 above its start of 1. Further down, rounding of the value costs the
            // inverse more and more precision.
            if (p >= 0.05f) {
                ASSERT_NEAR(range.toNormalised(value), p, 1e-6) << r.id << " at " << p;
            }
        }
    }
    // The tolerance: 1e-5 of the value, plus the float resolution of start + span · p where they cancel.
    const auto judged = runPython(R"(
import sys, numpy as np
a = np.frombuffer(sys.stdin.buffer.read(), '<f4').reshape(-1, 5).astype(np.float64)
start, end, skew, p, ours = a.T
ref = start + (end - start) * p ** (1.0 / skew)
bad = np.abs(ours - ref) > 1e-5 * np.abs(ref) + 4 * 2.0 ** -24 * np.abs(end - start)
for i in np.nonzero(bad)[0][:10]:
    print(start[i], end[i], skew[i], p[i], ours[i], ref[i])
print(len(a))
)",
                                  rows);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // Rows out of tolerance are printed before the count, up to ten of them, so a single bad row
    // makes the output differ.
    EXPECT_EQ(judged.out, std::to_string(std::size(kDeviceRanges) * kPositions) + "\n");
}

// In the "C" locale and again in one whose decimal separator is a comma.
TEST(ParameterFloat, TextsMatchFixedDigitsInEveryLocale)
{
    constexpr int kValues = 100000;
    // Together the ranges cross the limits at 10 and 1000 where the number of decimals changes.
    // Entry i belongs to range i % 3 in the texts and in the raw values alike, which keeps the
    // script's lines matched.
    const ParameterFloat ranges[] = {makeFloat(-20, 20), makeFloat(-2000, 2000), makeFloat(-60000, 60000)};
    std::vector<float> positions;
    Random random = Random::fromSeed(1303);
    for (int i = 0; i < kValues; ++i)
        positions.push_back(uniform(random));
    const auto textsNow = [&] {
        std::vector<std::string> texts;
        texts.reserve(kValues);
        for (int i = 0; i < kValues; ++i)
            texts.push_back(ranges[i % 3].getText(positions[static_cast<std::size_t>(i)], 0));
        return texts;
    };
    std::string values;
    for (int i = 0; i < kValues; ++i)
        lirvo::testing::appendRaw(values, ranges[i % 3].fromNormalised(positions[static_cast<std::size_t>(i)]));
    // Must be taken before CommaLocale is constructed, since the texts made after that are the
    // ones under test.
    const std::vector<std::string> inC = textsNow();

    const lirvo::testing::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale could be made";
    const std::vector<std::string> texts = textsNow();
    EXPECT_EQ(texts, inC);
    EXPECT_EQ(makeFloat(0, 1).getText(0.5f, 0), "0.500");
    EXPECT_EQ(makeFloat(0, 1).getValueForText("0.5"), 0.5f);
    EXPECT_EQ(makeFloat(0, 1).getValueForText("0,5"), 0.0f); // a comma ends the number

    // The decimals are chosen before rounding, so 9.9999 prints as "10.000" and not as "10.00".
    const auto expected = runPython(R"(
import sys, numpy as np
for v in np.frombuffer(sys.stdin.buffer.read(), '<f4').astype(float):
    print(('%.3f' if abs(v) < 10 else '%.2f' if abs(v) < 1000 else '%.1f') % v)
)",
                                    values);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    const std::vector<std::string> lines = lirvo::testing::splitLines(expected.out);
    ASSERT_EQ(lines.size(), texts.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < texts.size() && mismatches < 10; ++i)
        if (texts[i] != lines[i]) {
            ADD_FAILURE() << texts[i] << " != " << lines[i];
            ++mismatches;
        }
}

// ---------------------------------------------------------------------------------------------------------
// Integer, choice and on/off parameters

TEST(ParameterInt, ValuesAndTexts)
{
    const ParameterInt p("i", "I", -10, 10, 0);
    EXPECT_EQ(p.getValue(), 0.5f);
    EXPECT_EQ(p.getText(0.5f, 0), "0");
    EXPECT_EQ(p.getText(0.0f, 0), "-10");
    EXPECT_EQ(ParameterInt("i", "I", 1, 8, 4, "x").getText(1.0f, 0), "8 x");
    struct Case {
        std::string text;
        std::optional<float> normalised;
    };
    // Halves round away from zero: 3.5 becomes 4 and (4 + 10)/20 is 14/20, while -3.5 becomes -4
    // and gives 6/20. Numbers beyond the range clamp, but text without a number gives no value.
    const Case cases[] = {{"3.5", 14.0f / 20}, {"-3.5", 6.0f / 20}, {"99", 1.0f}, {"-1e30", 0.0f},
                          {"abc", std::nullopt}, {"", std::nullopt}, {" 2 dB", 12.0f / 20}};
    for (const Case& c : cases)
        EXPECT_EQ(p.getValueForText(c.text), c.normalised) << c.text;
}

TEST(ParameterInt, ConstructorLimits)
{
    struct Case {
        int minimum, maximum, defaultValue;
        float normalisedDefault;
        float maximumAfter;
    };
    // A default outside the range is clamped. A maximum below the minimum is raised to it, so {5,
    // 1} becomes the single value 5; with no span to divide by, its position is 0.
    const Case cases[] = {{0, 10, 20, 1.0f, 10}, {0, 10, -5, 0.0f, 10}, {5, 1, 3, 0.0f, 5}, {3, 3, 3, 0.0f, 3}};
    for (const Case& c : cases) {
        const ParameterInt p("i", "I", c.minimum, c.maximum, c.defaultValue);
        EXPECT_EQ(p.getDefaultValue(), c.normalisedDefault) << c.minimum << " " << c.maximum;
        EXPECT_EQ(p.getMaximum(), c.maximumAfter);
    }
}

TEST(ParameterInt, ListsAtMost512Values)
{
    // 0 to 511 is 512 values, just within the limit. One more gives an empty list, not a shortened
    // one.
    EXPECT_EQ(ParameterInt("i", "I", 0, 511, 0).getAllValueStrings().size(), 512u);
    EXPECT_TRUE(ParameterInt("i", "I", 0, 512, 0).getAllValueStrings().empty());
    EXPECT_EQ(ParameterInt("i", "I", 0, 2, 0).getAllValueStrings(), (std::vector<std::string>{"0", "1", "2"}));
}

// Values beyond int's range used to be converted to int before clamping (undefined behaviour, caught by the
// float-cast-overflow sanitizer this test is built with).
TEST(ParameterInt, FarValuesAndNanAreSafe)
{
    // This range holds 2^32 values, more than an int can count, so getNumSteps stops at the int
    // maximum. The float nearest to that maximum is 2147483648, which already lies outside int.
    const ParameterInt wide("i", "I", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0);
    const ParameterInt p("i", "I", -10, 10, 0);
    const ParameterChoice choice("c", "C", {"a", "b", "c"}, 0);
    struct Case {
        float plain;
        float intNormalised, choiceNormalised;
    };
    // 2.4 rounds to 2, which is (2 + 10)/20 = 0.6 for the integer and the last of the three
    // choices, position 1.
    const Case cases[] = {{1e30f, 1, 1}, {-1e30f, 0, 0}, {kInf, 1, 1}, {-kInf, 0, 0}, {3e9f, 1, 1}, {2.4f, 0.6f, 1}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(p.toNormalised(c.plain), c.intNormalised) << c.plain;
        EXPECT_FLOAT_EQ(choice.toNormalised(c.plain), c.choiceNormalised) << c.plain;
    }
    // Normalising passes NaN through and leaves it to setValue to drop it, so `target` below stays
    // at (5 + 10)/20 = 0.75.
    EXPECT_TRUE(std::isnan(p.toNormalised(kNan)));
    EXPECT_TRUE(std::isnan(choice.toNormalised(kNan)));
    EXPECT_EQ(wide.toNormalised(1e30f), 1.0f);
    EXPECT_EQ(wide.getText(1.0f, 0), "2147483647");
    EXPECT_EQ(wide.getText(0.0f, 0), "-2147483648");
    EXPECT_EQ(wide.getNumSteps(), std::numeric_limits<int>::max());

    ParameterInt target("i", "I", -10, 10, 5);
    target.setValue(target.toNormalised(kNan)); // NaN changes nothing
    EXPECT_EQ(target.getValue(), 0.75f);
}

TEST(ParameterChoice, IndexesAndTexts)
{
    // The choices sit at 0, 0.5 and 1, and the index is the position times 2, rounded: 0.3 gives
    // 0.6 and so "Mid", 0.24 gives 0.48 and so "Low".
    const ParameterChoice p("c", "C", {"Low", "Mid", "High"}, 0);
    EXPECT_EQ(p.getText(0.5f, 0), "Mid");
    EXPECT_EQ(p.getText(0.3f, 0), "Mid");
    EXPECT_EQ(p.getText(0.9f, 2), "Hi");
    EXPECT_EQ(p.indexFromNormalised(0.24f), 0);
    EXPECT_EQ(p.fromNormalised(1.0f), 2.0f);
    EXPECT_EQ(p.getNumSteps(), 3);
    EXPECT_EQ(p.getAllValueStrings(), (std::vector<std::string>{"Low", "Mid", "High"}));
    struct Case {
        std::string text;
        std::optional<float> normalised;
    };
    // Names match with exact case; otherwise a leading integer serves as the index, so " +1x" is
    // index 1 at position 0.5. Unlike in ParameterInt, a number outside the list isn't clamped but
    // gives no value.
    const Case cases[] = {{"High", 1.0f},          {"high", std::nullopt}, {"2", 1.0f},   {"3", std::nullopt},
                          {"-1", std::nullopt},     {" +1x", 0.5f},         {"0", 0.0f},   {"", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(p.getValueForText(c.text), c.normalised) << c.text;

    // A single choice leaves no span to divide by, so every value maps to 0, and the default index
    // 3 is clamped to 0 as well.
    const ParameterChoice one("c", "C", {"Only"}, 3);
    EXPECT_EQ(one.getDefaultValue(), 0.0f);
    EXPECT_EQ(one.getText(0.7f, 0), "Only");
    EXPECT_EQ(one.getValueForText("0"), 0.0f);
    EXPECT_EQ(one.toNormalised(5.0f), 0.0f);

    // With an empty list no index is valid, not even 0, yet text and default can still be asked
    // for.
    const ParameterChoice none("c", "C", {}, 2);
    EXPECT_EQ(none.getText(0.5f, 0), "");
    EXPECT_EQ(none.getDefaultValue(), 0.0f);
    EXPECT_EQ(none.getValueForText("0"), std::nullopt);
}

TEST(ParameterBool, TextsFoldAsciiOnly)
{
    const ParameterBool p("b", "B", true, "On", "Off");
    EXPECT_EQ(p.getText(0.5f, 0), "On");
    EXPECT_EQ(p.getText(0.49f, 0), "Off");
    EXPECT_TRUE(p.isBoolean());
    EXPECT_EQ(p.getAllValueStrings(), (std::vector<std::string>{"Off", "On"}));
    struct Case {
        std::string text;
        std::optional<float> value;
    };
    // Besides its own two texts the parameter accepts true, yes and 1 or false, no and 0. Unlike
    // the number reading above, it doesn't skip leading spaces, so " on" gives no value.
    const Case cases[] = {{"ON", 1.0f},  {"true", 1.0f}, {"1", 1.0f},  {"yes", 1.0f},       {"Yes", 1.0f},
                          {"off", 0.0f}, {"FALSE", 0.0f}, {"0", 0.0f}, {"no", 0.0f},        {"maybe", std::nullopt},
                          {" on", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(p.getValueForText(c.text), c.value) << c.text;

    // Only A–Z fold: "Ç" and "ç" stay different letters.
    const ParameterBool turkish("b", "B", false, "\xC3\x87ok", "Az");
    // Bytes above 0x7F must match exactly while the ASCII letters after them fold, so "OK" still
    // finds "ok".
    EXPECT_EQ(turkish.getValueForText("\xC3\x87OK"), 1.0f);
    EXPECT_EQ(turkish.getValueForText("\xC3\xA7ok"), std::nullopt);
    EXPECT_EQ(turkish.getValue(), 0.0f);
}

// ---------------------------------------------------------------------------------------------------------
// The base: value, listeners, id hash

namespace {

struct RecordingListener : AudioProcessorParameter::Listener {
    std::vector<float> values;
    void parameterValueChanged(AudioProcessorParameter&, float value) override { values.push_back(value); }
};

} // namespace

TEST(AudioProcessorParameter, SetValueClampsIgnoresNanAndNotifiesChanges)
{
    ParameterFloat p = makeFloat(0, 1);
    RecordingListener listener;
    ASSERT_TRUE(p.addListener(listener));
    // From 0 the value goes to 1 (1.5 clamped), stays there for NaN and the repeated 1, then drops
    // to 0 (-3 clamped). Two changes make two notifications, each with the clamped value.
    p.setValue(1.5f);
    EXPECT_EQ(p.getValue(), 1.0f);
    p.setValue(kNan);
    EXPECT_EQ(p.getValue(), 1.0f);
    p.setValue(1.0f); // unchanged: no notification
    p.setValue(-3.0f);
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
    p.removeListener(listener);
    p.setValue(0.5f);
    EXPECT_EQ(listener.values.size(), 2u);

    // One listener more than fits, so the last addListener returns false. The vector gets its full
    // size first, because growing it later would move listeners that are already registered.
    std::vector<RecordingListener> many(AudioProcessorParameter::kMaxListeners + 1);
    for (std::size_t i = 0; i < many.size(); ++i)
        EXPECT_EQ(p.addListener(many[i]), i < AudioProcessorParameter::kMaxListeners);
    // The refused listener is passed in too, so removing one that was never added must do no harm.
    for (auto& l : many)
        p.removeListener(l);
}

TEST(AudioProcessorParameter, IdHash)
{
    EXPECT_EQ(AudioProcessorParameter::hashId(""), 0x011C9DC5);
    EXPECT_EQ(makeFloat(0, 1).getIdHash(), AudioProcessorParameter::hashId("p"));
    // Bytes above 0x7F are negative where char is signed; the hash must stay non-negative for them
    // too.
    EXPECT_GE(AudioProcessorParameter::hashId("\xFF\xFE\x80"), 0);
}
