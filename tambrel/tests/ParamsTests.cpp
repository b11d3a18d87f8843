/*
 * Checks how parameter values turn into text and back. The four text functions are compared with
 * Python's formatting over a large set of values and with a table of named edges, and the
 * parameter makers are tested for display, parsing and limiting. ourTexts and the Python script
 * each build one line per value with the same four fields in the same order, so a change to one
 * needs the same change in the other. The expected lines are computed once and used twice, the
 * second time under a locale with a decimal comma, where the texts must still show a point.
 */
#include "tambrel/EffectBase.h"
#include "tambrel/Params.h"

#include "testsupport/CommaLocale.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tambrel;

namespace {

// The 33 chosen values come first, then rounds of five random ones until the limit is passed,
// which ends at 100,003. The fixed seed repeats the set, but adding a draw changes the values
// after it.
std::vector<float> textCases()
{
    std::vector<float> values = {15.0f, -0.3f, -120.0f, 9.96f, -0.04f, 0.5f, 1.0f, 0.125f, -0.004f, 0.995f, 0.333f,
                                 0.005f, 5.0f, 440.0f, 5500.0f, 12000.0f, 9.99f, 10.2f, 999.6f, 1000.0f, 0.0f, -0.0f,
                                 9.94f, 10.4f, 2.0f, 120.0f, 9.999f, 10.0f, 0.05f, 0.15f, 0.25f, 2.5f, 0.025f};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> wide(-200.0f, 200.0f), unit(-0.1f, 1.1f), hz(0.0f, 25000.0f);
    std::uniform_int_distribution<int> ties(-4000, 4000);
    while (values.size() < 100000) {
        values.push_back(wide(random));
        values.push_back(unit(random));
        values.push_back(hz(random));
        values.push_back(static_cast<float>(ties(random)) * 0.005f); // near every rounding tie
        // Quarters are exact in binary, so this line yields true ties: a draw of 40 gives 10.5,
        // which the whole-number texts must round to 11.
        values.push_back(static_cast<float>(ties(random)) * 0.25f + 0.5f);
    }
    return values;
}

std::vector<std::string> ourTexts(const std::vector<float>& values)
{
    std::vector<std::string> lines;
    for (const float v : values)
        lines.push_back(params::dbText(v, 0) + "|" + params::percentText(v, 0) + "|" + params::hzText(v, 0) + "|" +
                        params::msText(v, 0));
    return lines;
}

} // namespace

// printf's rounding of the exact binary value, and numpy's float32 product for the percentages.
TEST(ValueTextTest, MatchPythonAlsoUnderACommaLocale)
{
    const auto values = textCases();
    // Two rounding rules meet here. Python's % formatting works on the exact binary value and
    // sends a tie to the even digit, so 0.25 becomes 0.2, while away() sends ties away from zero,
    // so 12.5 becomes 13.
    const auto result = lirvo::testing::runPython(
        "import sys, numpy as np\n"
        "from decimal import Decimal, ROUND_HALF_UP\n"
        "def away(x):\n"
        "    return int(Decimal(float(x)).quantize(Decimal(1), rounding=ROUND_HALF_UP))\n"
        "out = []\n"
        "for v in np.frombuffer(sys.stdin.buffer.read(), dtype='<f4'):\n"
        "    d = float(v)\n"
        "    p = np.float32(v) * np.float32(100)\n"
        "    hz = '%.2f Hz' % d if d < 10 else ('%g Hz' % away(d) if d < 1000 else '%.1f kHz' % (d / 1000))\n"
        "    ms = '%.1f ms' % d if d < 10 else '%d ms' % away(d)\n"
        "    out.append('%.1f dB|%d %%|%s|%s' % (d, away(p), hz, ms))\n"
        "sys.stdout.write('\\n'.join(out) + '\\n')\n",
        lirvo::testing::rawBytes(values));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto expected = lirvo::testing::splitLines(result.out);
    ASSERT_EQ(expected.size(), values.size());

    // Stops after ten mismatches, so that one systematic difference does not flood the log with
    // thousands of lines.
    auto compare = [&](const std::vector<std::string>& ours) {
        int shown = 0;
        for (std::size_t i = 0; i < values.size() && shown < 10; ++i)
            if (ours[i] != expected[i]) {
                ADD_FAILURE() << "value " << values[i] << ": ours " << ours[i] << ", python " << expected[i];
                ++shown;
            }
    };
    // This comparison runs before the locale changes, so a machine without a comma locale has
    // still checked every value by the time the test is skipped.
    compare(ourTexts(values));
    lirvo::testing::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale";
    compare(ourTexts(values));
}

TEST(ValueTextTest, NamedEdgeCases)
{
    // The unit and the number of decimals follow from the value before rounding: 999.6 is below
    // 1000 and so reads "1000 Hz", not "1.0 kHz". The dB text keeps the sign of a negative value
    // that rounds to zero, while the percentage drops it.
    const struct {
        std::string (*text)(float, int);
        float value;
        const char* expected;
    } cases[] = {
        {params::dbText, 15.0f, "15.0 dB"},     {params::dbText, -0.3f, "-0.3 dB"},
        {params::dbText, 9.96f, "10.0 dB"},     {params::dbText, -0.04f, "-0.0 dB"},
        {params::percentText, 0.995f, "100 %"}, {params::percentText, 0.333f, "33 %"},
        {params::percentText, 0.005f, "1 %"},   {params::percentText, -0.004f, "0 %"},
        {params::percentText, 0.125f, "13 %"},  {params::hzText, 9.99f, "9.99 Hz"},
        {params::hzText, 10.2f, "10 Hz"},       {params::hzText, 999.6f, "1000 Hz"},
        {params::hzText, 1000.0f, "1.0 kHz"},   {params::hzText, 5500.0f, "5.5 kHz"},
        {params::msText, 9.94f, "9.9 ms"},      {params::msText, 10.4f, "10 ms"},
        {params::msText, 0.5f, "0.5 ms"},       {params::msText, 120.0f, "120 ms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text(c.value, 0), c.expected) << c.value;
}

TEST(ParameterMakerTest, MadeParametersBehaveAsTheDevicesNeed)
{
    const auto level = params::makeFloat("level", "Level", {0.0f, 40.0f}, 15.0f, params::dbText);
    EXPECT_EQ(level->getLabel(), "");
    EXPECT_EQ(level->getText(level->getValue(), 0), "15.0 dB");
    // Parsing skips leading blanks and ignores what follows the number. Text without a number
    // gives 0, results outside 0 to 40 are limited, and "inf" counts as no number instead of
    // ending at the maximum.
    const struct {
        const char* text;
        float plain;
    } entries[] = {{"55 dB", 40.0f}, {"abc", 0.0f}, {"-5", 0.0f}, {" 12.5e0x", 12.5f}, {"inf", 0.0f}, {"+.5", 0.5f}};
    for (const auto& e : entries) {
        const auto normalised = level->getValueForText(e.text);
        ASSERT_TRUE(normalised.has_value()) << e.text;
        EXPECT_FLOAT_EQ(level->fromNormalised(*normalised), e.plain) << e.text;
    }

    const auto choice = params::makeChoice("pick", "Pick", {"A", "B", "C"}, 2);
    EXPECT_EQ(choice->getText(choice->getValue(), 0), "C");
    const auto toggle = params::makeBool("on", "On", false);
    EXPECT_EQ(toggle->getText(0.0f, 0), "Off");
    EXPECT_EQ(toggle->getText(1.0f, 0), "On");
    const auto count = params::makeInt("count", "Count", 1, 8, 4);
    // On a linear scale 4 lies at 3/7 of the range 1 to 8, which no float holds exactly, yet the
    // plain value must come back as exactly 4.
    EXPECT_EQ(count->fromNormalised(count->getValue()), 4.0f);
    EXPECT_EQ(count->getText(count->getValue(), 0), "4");

    // Plain values are limited to the range.
    params::setPlainValue(*level, 100.0f);
    EXPECT_EQ(level->fromNormalised(level->getValue()), 40.0f);
    params::setPlainValue(*level, -3.0f);
    EXPECT_EQ(level->fromNormalised(level->getValue()), 0.0f);
    params::setPlainValue(*count, 6.0f);
    EXPECT_EQ(count->fromNormalised(count->getValue()), 6.0f);
}
