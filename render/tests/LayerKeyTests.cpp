/*
 * Pins the text of the key that stands for a generated layer's picture. Clips are built field by
 * field, and the string from generatedLayerKey is compared with literals, with the key of another
 * frame or with Python's number format. exampleShape supplies the clip that the shape tests then
 * change one setting of. generatedLayerCacheKey is held to be that same key with the picture size
 * and scale appended.
 */
#include "render/LayerKey.h"

#include "model/catalogue/EffectCatalogue.h"
#include "testsupport/CommaLocale.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lirvo {
namespace {

Clip exampleShape()
{
    Clip c;
    c.kind = ClipKind::shape;
    c.shape.type = ShapeType::roundedRectangle;
    c.shape.w = 400, c.shape.h = 200, c.shape.corner = 24;
    c.shape.filled = true;
    c.shape.fill = 0xFF3366CC;
    c.shape.stroke = 0;
    c.shape.strokeColour = 0xFFFFFFFF;
    return c;
}

TEST(LayerKey, ShapeExampleByteForByte)
{
    // The fill flag has no bar after it: 1 followed by 4281558732 (0xFF3366CC) reads as
    // 14281558732.
    EXPECT_EQ(generatedLayerKey(exampleShape(), 0), "4|1|400.000000|200.000000|24.000000|14281558732|0.000000|4294967295");
}

TEST(LayerKey, TextFieldsEffectsAndColours)
{
    Clip c;
    c.kind = ClipKind::text;
    c.text.text = "a|b";
    c.text.font = "";
    c.text.colour = 0x80FFFFFF;
    c.text.bold = true, c.text.italic = false, c.text.align = 1;
    c.effects.push_back(makeEffect(EffectType::motion)); // not a graphics effect: left out
    c.effects.push_back(makeEffect(EffectType::outline));
    Effect off = makeEffect(EffectType::dropShadow);
    off.on = false;
    c.effects.push_back(off);
    // Effects stand between the kind and the text, with a comma after each value. The bar inside
    // the text goes in unescaped, and 101 is bold 1, italic 0 and alignment 1 run together.
    EXPECT_EQ(generatedLayerKey(c, 7),
              "2|fx27:4294967295.000000,6.000000,100.000000,|a|b||96.000000|2164260863|101|1.200000|02952790016|"
              "0.000000|4278190080|03019898880|6.000000|135.000000|8.000000");
    EXPECT_EQ(generatedLayerKey(c, 7), generatedLayerKey(c, 900)) << "nothing animated: one picture";
    Clip video;
    EXPECT_EQ(generatedLayerKey(video, 0), "0|");
}

TEST(LayerKey, KeyedOutlineWidthChangesTheKeyExactlyWhereItChanges)
{
    Clip c = exampleShape();
    c.effects.push_back(makeEffect(EffectType::outline));
    // This reference points into the effects vector, so adding another effect after it could leave
    // it dangling.
    Param& width = c.effects.back().params[1];
    width.setAnimated(true, 0);
    width.setValueAt(0, 4);
    width.setValueAt(10, 4);
    width.setValueAt(20, 8);
    // The width is 4 up to frame 10 and reaches 8 at frame 20, so the keys of frames 10 and 11
    // must differ while those of 20 and 21 must match.
    for (std::int64_t f = -5; f <= 30; ++f)
        EXPECT_EQ(generatedLayerKey(c, f) != generatedLayerKey(c, f - 1), width.valueAt(f) != width.valueAt(f - 1))
            << "frame " << f;
    width.setValueAt(20, 4);
    const std::string before = generatedLayerKey(c, 20);
    width.setValueAt(20, 8);
    width.setValueAt(20, 4);
    EXPECT_EQ(generatedLayerKey(c, 20), before) << "a setting changed back gives the earlier key";
}

TEST(LayerKey, TypewriterBlinkPhase)
{
    Clip c = exampleShape();
    c.effects.push_back(makeEffect(EffectType::typewriter));
    const auto phaseOf = [&](std::int64_t frame) {
        const std::string k = generatedLayerKey(c, frame);
        const auto b = k.find(",b");
        return k.substr(b + 2, k.find('|', b) - b - 2);
    };
    // The phase is frame / 15 % 2 with C++ truncation towards zero: 30 gives 2 % 2 = 0, -15 gives
    // -1, and -14 to 14 all share phase 0.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0"}, {14, "0"}, {15, "1"}, {29, "1"}, {30, "0"},
                                                          {-1, "0"}, {-14, "0"}, {-15, "-1"}, {-30, "0"}};
    for (const auto& [frame, phase] : cases)
        EXPECT_EQ(phaseOf(frame), phase) << "frame " << frame;
    c.effects.back().on = false;
    EXPECT_EQ(generatedLayerKey(c, 15), generatedLayerKey(exampleShape(), 15)) << "an effect that is off adds nothing";
}

// Each fixed field equals python's "%f", whatever the C locale's decimal separator.
TEST(LayerKey, FixedFieldsMatchPythonUnderEveryLocale)
{
    // These must stay the same numbers, in the same order, as the list in the Python script below.
    const double values[] = {5e-7, 2.5e-7, -0.0, 1e20, 123456.7890125, 24.0};
    std::string script = "print(' '.join('%f' % v for v in [5e-7, 2.5e-7, -0.0, 1e20, 123456.7890125, 24.0]))";
    const auto judged = testing::runPython(script);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    std::string expected = judged.out;
    while (!expected.empty() && expected.back() == '\n')
        expected.pop_back();

    const auto ours = [&] {
        std::string fields;
        for (double v : values) {
            Clip c = exampleShape();
            c.shape.w = v;
            const std::string k = generatedLayerKey(c, 0);
            // The key starts "4|1|", so searching from index 2 finds the second bar, and the width
            // begins right after it.
            const auto from = k.find('|', 2) + 1;
            if (!fields.empty())
                fields += ' ';
            fields.append(k, from, k.find('|', from) - from);
        }
        return fields;
    };
    EXPECT_EQ(ours(), expected);
    for (const char* language : {"de_DE", "tr_TR"}) {
        testing::CommaLocale locale(language);
        EXPECT_TRUE(locale.active()) << language;
        EXPECT_EQ(ours(), expected) << language;
    }
}

TEST(LayerKey, CacheKeyHoldsSizeAndScale)
{
    const Clip c = exampleShape();
    const std::string half = generatedLayerCacheKey(c, 0, 1920, 1080, 0.5);
    EXPECT_EQ(half, generatedLayerKey(c, 0) + "|1920x1080|0.5");
    EXPECT_NE(half, generatedLayerCacheKey(c, 0, 1920, 1080, 1.0)) << "one size, two scales, two keys";
    // This sum is not the double nearest 0.3, and the key must keep all 17 digits to tell the two
    // apart.
    EXPECT_EQ(generatedLayerCacheKey(c, 0, 1920, 1080, 0.1 + 0.2), generatedLayerKey(c, 0) + "|1920x1080|0.30000000000000004");
}

} // namespace
} // namespace lirvo
