/*
 * Translates enumeration values and label numbers to their English names through constant tables,
 * and names back to values by searching those tables. A table's order must follow the numeric
 * values, because the value is the index. The returned views point at string literals, so they
 * stay valid for the whole run. Transition and role names are also stored in project files, so
 * rewording one changes which stored names are recognised.
 */
#include "model/records/DisplayNames.h"

#include <array>
#include <cstddef>

namespace lirvo {
namespace {

// The doubled ampersand is part of the returned text.
constexpr std::array<std::string_view, 5> kPresetNames{"Fade In", "Fade Out", "Fade In && Out", "Slide Up", "Pop In"};

// Index = type; 0 (none) has no name.
constexpr std::array<std::string_view, 14> kTransitionNames{
    "",          "Cross Dissolve", "Dip to Black", "Dip to White", "Wipe",      "Push",           "Slide",
    "Cross Zoom", "Iris Box",      "Film Dissolve", "Iris Round",  "Morph Cut", "Constant Power", "Constant Gain"};

struct Label {
    std::string_view name;
    std::uint32_t colour;
};
// Index = label number - 1.
constexpr std::array<Label, 8> kLabels{{
    {"Violet", 0xFFA690E0},
    {"Iris", 0xFF729ACC},
    {"Caribbean", 0xFF29D698},
    {"Lavender", 0xFFE384E3},
    {"Cerulean", 0xFF2FBFDE},
    {"Forest", 0xFF51B858},
    {"Rose", 0xFFF76FA4},
    {"Mango", 0xFFEDA63B},
}};

// Index = role; 0 (none) has no name.
constexpr std::array<std::string_view, 5> kRoleNames{"", "Dialogue", "Music", "SFX", "Ambience"};

// The entry of `table` for an enumeration's value, or an empty text outside it.
template <typename Enum, std::size_t N>
std::string_view nameIn(const std::array<std::string_view, N>& table, Enum value)
{
    // Values from files can be anything, so negatives are refused before the conversion to an
    // unsigned index, where -1 would become a huge number.
    const auto index = static_cast<std::int32_t>(value);
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)]
                                                             : std::string_view{};
}

// Labels count from 1: label 1 is entry 0 and label 8 is entry 7. The range is checked before
// subtracting.
const Label* findLabel(std::int32_t label)
{
    return label >= 1 && label <= static_cast<std::int32_t>(kLabels.size()) ? &kLabels[static_cast<std::size_t>(label - 1)]
                                                                             : nullptr;
}

} // namespace

std::string_view graphicPresetName(GraphicPreset preset) { return nameIn(kPresetNames, preset); }

std::string_view transitionName(TransitionType type) { return nameIn(kTransitionNames, type); }

const std::vector<TransitionType>& allTransitionTypes()
{
    // Built once, on the first call; later calls share the same list, so the reference stays
    // valid. Starting at 1 leaves out "none", and the length follows the name table.
    static const std::vector<TransitionType> types = [] {
        std::vector<TransitionType> list;
        for (std::size_t type = 1; type < kTransitionNames.size(); ++type)
            list.push_back(static_cast<TransitionType>(type));
        return list;
    }();
    return types;
}

std::optional<TransitionType> transitionTypeFromName(std::string_view name)
{
    // "None" is not in this list, so an empty name finds nothing, unlike in `audioRoleFromName`.
    for (TransitionType type : allTransitionTypes())
        if (transitionName(type) == name)
            return type;
    return std::nullopt;
}

bool isAudioTransition(TransitionType type)
{
    return type == TransitionType::constantPower || type == TransitionType::constantGain;
}

std::string_view timeInterpolationName(TimeInterpolation interpolation)
{
    switch (interpolation) {
    case TimeInterpolation::frameBlending:
        return "Frame Blending";
    case TimeInterpolation::opticalFlow:
        return "Optical Flow";
    default:
        return "Frame Sampling";
    }
}

std::string_view labelName(std::int32_t label)
{
    const Label* entry = findLabel(label);
    return entry != nullptr ? entry->name : std::string_view{};
}

// Every label colour is fully opaque, so the 0 for "no label" cannot be confused with one.
std::uint32_t labelColour(std::int32_t label)
{
    const Label* entry = findLabel(label);
    return entry != nullptr ? entry->colour : 0;
}

std::string_view audioRoleName(AudioRole role) { return nameIn(kRoleNames, role); }

std::optional<AudioRole> audioRoleFromName(std::string_view name)
{
    // Starts at 0 so that an empty text matches the unnamed role and gives `AudioRole::none`.
    for (std::size_t role = 0; role < kRoleNames.size(); ++role)
        if (kRoleNames[role] == name)
            return static_cast<AudioRole>(role);
    return std::nullopt;
}

} // namespace lirvo
