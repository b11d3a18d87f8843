/*
 * Checks the fixed texts and colours shown for transitions, graphic presets, time interpolations,
 * clip labels and audio roles. Each test walks a table of expected values; transitions and audio
 * roles are also looked up from the name back to the value. Integers are cast to the enums so that
 * values outside the known ranges reach the functions too, since each function has its own
 * fallback for them.
 */
#include "model/records/DisplayNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lirvo {
namespace {

TEST(DisplayNames, Transitions)
{
    const std::vector<std::string_view> names{"Cross Dissolve", "Dip to Black", "Dip to White", "Wipe",
                                              "Push",           "Slide",        "Cross Zoom",   "Iris Box",
                                              "Film Dissolve",  "Iris Round",   "Morph Cut",    "Constant Power",
                                              "Constant Gain"};
    const std::vector<TransitionType>& all = allTransitionTypes();
    ASSERT_EQ(all.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Values follow list order from 1, so "Cross Dissolve" at index 0 is 1 and "Constant Gain"
        // at index 12 is 13. Inserting a type in the middle would shift the later values and fail
        // here.
        EXPECT_EQ(int(all[i]), int(i) + 1);
        EXPECT_EQ(transitionName(all[i]), names[i]);
        EXPECT_EQ(transitionTypeFromName(names[i]), all[i]);
        EXPECT_EQ(isAudioTransition(all[i]), i >= 11) << names[i];
    }
    // 0 and 14 lie just outside the named range of 1 to 13.
    for (int type : {0, 14, -1})
        EXPECT_EQ(transitionName(TransitionType(type)), "") << type;
    EXPECT_EQ(transitionTypeFromName("Iris Round"), TransitionType::irisRound);
    // Lookup is exact: case and trailing spaces matter, and an empty name gives no value rather
    // than none.
    for (std::string_view name : {"iris round", "Iris Round ", ""})
        EXPECT_FALSE(transitionTypeFromName(name).has_value()) << name;
    EXPECT_FALSE(isAudioTransition(TransitionType::none));
}

TEST(DisplayNames, PresetsInterpolationsAndLabels)
{
    const std::string_view presets[] = {"Fade In", "Fade Out", "Fade In && Out", "Slide Up", "Pop In", "", ""};
    const int presetValues[] = {0, 1, 2, 3, 4, 5, -1};
    for (std::size_t i = 0; i < std::size(presets); ++i)
        EXPECT_EQ(graphicPresetName(GraphicPreset(presetValues[i])), presets[i]);

    // Unknown values such as 7 and -1 fall back to the first name, where presets and transitions
    // give an empty text.
    const std::pair<int, std::string_view> interpolations[] = {
        {0, "Frame Sampling"}, {1, "Frame Blending"}, {2, "Optical Flow"}, {7, "Frame Sampling"}, {-1, "Frame Sampling"}};
    for (const auto& [value, name] : interpolations)
        EXPECT_EQ(timeInterpolationName(TimeInterpolation(value)), name);

    struct Label {
        int label;
        std::string_view name;
        std::uint32_t colour;
    };
    // Only labels 1 to 8 have a name and an opaque colour; 0, 9 and -3 give an empty name and
    // colour 0.
    const Label labels[] = {{0, "", 0},
                            {1, "Violet", 0xFFA690E0},
                            {2, "Iris", 0xFF729ACC},
                            {3, "Caribbean", 0xFF29D698},
                            {4, "Lavender", 0xFFE384E3},
                            {5, "Cerulean", 0xFF2FBFDE},
                            {6, "Forest", 0xFF51B858},
                            {7, "Rose", 0xFFF76FA4},
                            {8, "Mango", 0xFFEDA63B},
                            {9, "", 0},
                            {-3, "", 0}};
    for (const Label& l : labels) {
        EXPECT_EQ(labelName(l.label), l.name) << l.label;
        EXPECT_EQ(labelColour(l.label), l.colour) << l.label;
    }
}

TEST(DisplayNames, AudioRoles)
{
    // An empty name is a valid role here and means none, while a misspelt name gives no value, so
    // the two cases stay distinct.
    const std::pair<std::string_view, std::optional<AudioRole>> cases[] = {
        {"", AudioRole::none},         {"Dialogue", AudioRole::dialogue}, {"Music", AudioRole::music},
        {"SFX", AudioRole::sfx},       {"Ambience", AudioRole::ambience}, {"dialogue", std::nullopt},
        {"Music ", std::nullopt},      {"sfx", std::nullopt},
    };
    for (const auto& [name, role] : cases) {
        EXPECT_EQ(audioRoleFromName(name), role) << '"' << name << '"';
        if (role) {
            EXPECT_EQ(audioRoleName(*role), name);
        }
    }
    EXPECT_EQ(audioRoleName(AudioRole(5)), "");
}

} // namespace
} // namespace lirvo
