/*
 * Checks how effects, transitions, text and shapes are turned into JSON and back. jsonOf runs a
 * single writer and readJson a single reader, so each format is tested without a project around
 * it. Expected effects mostly come from makeEffect, which ties the results to the catalogue's
 * defaults instead of copied numbers. The readers differ in what they do with absent members:
 * effect parameters and text take defaults, while shapes take zero.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditRules.h"
#include "model/io/ProjectFileEffects.h"
#include "model/io/tests/JsonTextOf.h"
#include "pelorin/core/Json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lirvo {
namespace {

using lirvo::testing::jsonOf;
using lirvo::testing::readJson;
using pelorin::toJson;

std::vector<Effect> readEffects(std::string_view json) { return readJson(effectsFromJson, json); }

TEST(ProjectFileEffects, MotionWithoutKeysHasOnlyValues)
{
    const Effect motion = makeEffect(EffectType::motion);
    const std::string text = jsonOf(writeEffects, std::vector<Effect>{motion});
    // Built from the catalogue, so new default values for motion do not break the test. What it
    // fixes is the form: only "v" for each parameter, and no "k", "data" or "text" when there is
    // nothing to store.
    std::string expected = R"([{"type":"Motion","on":true,"params":[)";
    for (std::size_t i = 0; i < motion.params.size(); ++i)
        expected += (i ? "," : "") + toJson(pelorin::Var::makeObject({{"v", motion.params[i].value}}));
    expected += "]}]";
    EXPECT_EQ(text, expected);
}

TEST(ProjectFileEffects, EffectsAreMatchedByExactNameAndParamsByPosition)
{
    const std::vector<Effect> effects = readEffects(R"([
        {"type": "gaussian blur", "params": [{"v": 40}]},
        {"type": "Tintara Color"},
        {"type": "Volume", "on": false, "params": [{"v": -6.5}]},
        {"type": "Opacity", "params": [{"v": 50}, {"v": 1}, {"v": 2}, {"v": 3}, {"v": 4}, {"v": 5}]}
    ])");
    // The name in lower case matches no effect and its entry is dropped, so four entries give
    // three effects and the indices below are one less than in the JSON.
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects[0].type, EffectType::tintaraColor);
    EXPECT_TRUE(effects[0].on);
    // An entry without "params" equals the catalogue's effect in full.
    EXPECT_EQ(effects[0], makeEffect(EffectType::tintaraColor));

    const Effect volumeDefaults = makeEffect(EffectType::volume);
    // Makes sure the loop below has at least one parameter to check.
    ASSERT_GE(volumeDefaults.params.size(), 2u);
    EXPECT_EQ(effects[1].type, EffectType::volume);
    EXPECT_FALSE(effects[1].on);
    EXPECT_EQ(effects[1].params[0].value, -6.5);
    // Parameters the file does not mention keep their defaults.
    for (std::size_t i = 1; i < volumeDefaults.params.size(); ++i)
        EXPECT_EQ(effects[1].params[i], volumeDefaults.params[i]) << "param " << i;

    // The catalogue decides how many parameters there are, however many values the file lists.
    EXPECT_EQ(effects[2].params.size(), makeEffect(EffectType::opacity).params.size());
    EXPECT_EQ(effects[2].params[0].value, 50.0);
}

// A kind this version does not know must come back as itself, not as a second "Motion".
TEST(ProjectFileEffects, UnknownKindsAreWrittenAndReadAsTheirNumber)
{
    // Relies on makeEffect giving even an unknown kind at least one parameter. The changes below
    // must all come back, so restoring just the number would not be enough.
    Effect unknown = makeEffect(EffectType(99));
    unknown.on = false;
    unknown.params[0].value = 7.5;
    unknown.text = "kept";
    const std::vector<Effect> effects{makeEffect(EffectType::gaussianBlur), unknown};
    const std::string text = jsonOf(writeEffects, effects);
    EXPECT_NE(text.find(R"({"type":99,"on":false,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"type":"Gaussian Blur",)"), std::string::npos) << text;
    EXPECT_EQ(readEffects(text), effects);
}

TEST(ProjectFileEffects, KeyFlags)
{
    Effect opacity = makeEffect(EffectType::opacity);
    opacity.params[0].keys = {{0, 1.0, false, false, false}, {10, 0.5, true, false, true}};
    // The three flags are written as one number with bits 1, 2 and 4 in the order of the fields:
    // true, false, true gives 1 + 4 = 5. A key without flags leaves the number out.
    EXPECT_NE(jsonOf(writeEffects, std::vector<Effect>{opacity}).find(R"("k":[[0,1.0],[10,0.5,5]])"), std::string::npos);

    struct Case {
        const char* key;
        bool hold, easeIn, easeOut;
    };
    // An absent flag number and a 0 mean the same.
    const Case cases[] = {
        {"[10, 0.5]", false, false, false},
        {"[10, 0.5, 15]", true, true, true}, // bit 3 is ignored
        {"[10, 0.5, 2]", false, true, false},
        {"[10, 0.5, 0]", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"([{"type": "Opacity", "params": [{"v": 1, "k": [)") + c.key + "]}]}]";
        const std::vector<Effect> effects = readEffects(json.c_str());
        ASSERT_EQ(effects.size(), 1u);
        ASSERT_EQ(effects[0].params[0].keys.size(), 1u) << c.key;
        const Keyframe& key = effects[0].params[0].keys[0];
        EXPECT_EQ(key.frame, 10);
        EXPECT_EQ(key.value, 0.5);
        EXPECT_EQ(key.hold, c.hold) << c.key;
        EXPECT_EQ(key.easeIn, c.easeIn) << c.key;
        EXPECT_EQ(key.easeOut, c.easeOut) << c.key;
    }
}

// Param::valueAt searches the keys by frame, so unsorted or doubled keys would give wrong values.
TEST(ProjectFileEffects, KeysAreSortedAndOneFrameKeepsTheLastKey)
{
    const std::vector<Effect> effects =
        readEffects(R"([{"type": "Opacity", "params": [{"v": 1, "k": [[20, 1.0], [10, 0.0], [20, 2.0, 1], [5, 3.0]]}]}])");
    ASSERT_EQ(effects.size(), 1u);
    // Frame 20 occurs twice. The later entry replaces the earlier one entirely, so its value 2.0
    // and its flag both count.
    const std::vector<Keyframe> expected = {{5, 3.0}, {10, 0.0}, {20, 2.0, true}};
    EXPECT_EQ(effects[0].params[0].keys, expected);
    EXPECT_TRUE(readEffects(R"([{"type": "Opacity", "params": [{"v": 1}]}])")[0].params[0].keys.empty());
}

TEST(ProjectFileEffects, DataFloatsRoundTripAndHugeValuesStayInRange)
{
    Effect curves = makeEffect(EffectType::rgbCurves);
    // 0.1f has no exact binary form. It is written with the digits of the float widened to double,
    // so reading it back gives the same float; -2.5 is exact.
    curves.data = {0.1f, -2.5f};
    curves.text = "looks/warm.cube";
    const std::string text = jsonOf(writeEffects, std::vector<Effect>{curves});
    EXPECT_NE(text.find(R"("data":[0.10000000149011612,-2.5],"text":"looks/warm.cube")"), std::string::npos);
    EXPECT_EQ(readEffects(text), std::vector<Effect>{curves});

    const std::vector<Effect> huge = readEffects(R"([{"type": "RGB Curves", "data": [1e300, -1e300]}])");
    ASSERT_EQ(huge.size(), 1u);
    // Converting 1e300 straight to float would be undefined behaviour, so the reader limits it
    // first, to the largest finite value and not to infinity.
    EXPECT_EQ(huge[0].data, (std::vector<float>{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}));
}

TEST(ProjectFileEffects, Transitions)
{
    // Trims of zero are left out, and a transition without a type or without length is written as
    // null.
    EXPECT_EQ(jsonOf(writeTransition, Transition{TransitionType::wipe, 12, 0, 0}), R"({"type":"Wipe","dur":12})");
    EXPECT_EQ(jsonOf(writeTransition, Transition{TransitionType::wipe, 12, 6, 6}), R"({"type":"Wipe","dur":12,"trimL":6,"trimR":6})");
    EXPECT_EQ(jsonOf(writeTransition, Transition{TransitionType::none, 12, 0, 0}), "null");
    EXPECT_EQ(jsonOf(writeTransition, Transition{TransitionType::wipe, 0, 0, 0}), "null");

    struct Case {
        const char* json;
        Transition expected;
    };
    // An unknown type becomes none but keeps its length. Negative lengths and trims become 0, and
    // anything that is not an object gives a default Transition. There is no clip here to limit
    // the length, so kMaxFrame is the only upper bound.
    const Case cases[] = {
        {R"({"type": "Wipe", "dur": 12, "trimL": 3})", {TransitionType::wipe, 12, 3, 0}},
        {R"({"type": "wipe", "dur": 12})", {TransitionType::none, 12, 0, 0}},
        {R"({"type": "Wipe", "dur": -3})", {TransitionType::wipe, 0, 0, 0}},
        {R"({"type": "Wipe", "dur": 9223372036854775807, "trimL": 9223372036854775807})",
         {TransitionType::wipe, edit::kMaxFrame, edit::kMaxFrame, 0}},
        {R"({"type": "Cross Dissolve", "dur": 8, "trimL": -4, "trimR": -1})", {TransitionType::crossDissolve, 8, 0, 0}},
        {R"("Wipe")", {}},
        {"null", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readJson(transitionFromJson, c.json), c.expected) << c.json;
}

TEST(ProjectFileEffects, TextContentDefaults)
{
    const ClipText read = readJson(clipTextFromJson, R"({"text": "Hello"})");
    const ClipText record;
    // Size and colour take the record's defaults: zero would make the title invisible.
    EXPECT_EQ(read.size, record.size);
    EXPECT_EQ(read.colour, record.colour);
    EXPECT_EQ(read.text, "Hello");
    // From here on the defaults are spelled out as values, so a change to what the reader fills in
    // for an absent member fails the test.
    EXPECT_FALSE(read.bold);
    EXPECT_EQ(read.bgColour, 0u);
    EXPECT_EQ(read.align, 1);
    EXPECT_EQ(read.leading, 1.2);
    EXPECT_EQ(read.strokeColour, 0xFF000000u);
    EXPECT_EQ(read.shadowColour, 0xB4000000u);
    EXPECT_EQ(read.shadowDistance, 6.0);
    EXPECT_EQ(read.shadowAngle, 135.0);
    EXPECT_EQ(read.shadowBlur, 8.0);

    ClipText text;
    text.text = "Çay saati";
    text.colour = 0xFF2060C0;
    text.italic = true;
    // The comparison covers the whole record, including text outside ASCII and the members left at
    // their defaults.
    EXPECT_EQ(readJson(clipTextFromJson, jsonOf(writeClipText, text)), text);
}

TEST(ProjectFileEffects, ShapeTypeIsClampedAndAbsentMembersAreZero)
{
    // Types out of range go to the nearest end: 7 to the last shape, -1 to the first.
    const std::pair<const char*, ShapeType> cases[] = {
        {R"({"type": 7})", ShapeType::ellipse},
        {R"({"type": -1})", ShapeType::rectangle},
        {R"({"type": 1})", ShapeType::roundedRectangle},
    };
    for (const auto& [json, type] : cases)
        EXPECT_EQ(readJson(clipShapeFromJson, json).type, type) << json;
    // Not the same as ClipShape{}: an empty object gives a shape without size or fill, while the
    // record's own defaults, written out below, are 600 by 200 and filled.
    const ClipShape empty = readJson(clipShapeFromJson, "{}");
    EXPECT_EQ(empty, (ClipShape{ShapeType::rectangle, 0.0, 0.0, 0.0, false, 0, 0.0, 0}));
    // Colours are written as unsigned decimal numbers: 4294967295 is 0xFFFFFFFF.
    EXPECT_EQ(jsonOf(writeClipShape, ClipShape{}),
              R"({"type":0,"w":600.0,"h":200.0,"corner":32.0,"filled":true,"fill":4281175275,"stroke":0.0,"strokeColour":4294967295})");
}

} // namespace
} // namespace lirvo
