#pragma once

#include "model/records/Clip.h"
#include "model/records/Transition.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// English names of the enumerations, as menus and tool results show them and as the project file
// stores transitions and audio roles. Name lookups compare exactly: same length, same bytes.
namespace lirvo {

// "Fade In", "Fade Out", "Fade In && Out", "Slide Up", "Pop In"; empty for other values.
std::string_view graphicPresetName(GraphicPreset preset);

// Empty for none and for values outside 1 to 13.
std::string_view transitionName(TransitionType type);
// The thirteen types in order 1 to 13.
const std::vector<TransitionType>& allTransitionTypes();
std::optional<TransitionType> transitionTypeFromName(std::string_view name);
bool isAudioTransition(TransitionType type);

// "Frame Sampling" for every value other than blending and optical flow.
std::string_view timeInterpolationName(TimeInterpolation interpolation);

// The colour labels of project items, 1 to 8; other numbers mean no label (empty name, colour 0).
std::string_view labelName(std::int32_t label);
std::uint32_t labelColour(std::int32_t label);

// Empty for none and unknown values.
std::string_view audioRoleName(AudioRole role);
// An empty text is the valid answer "no role"; an unknown name gives no value.
std::optional<AudioRole> audioRoleFromName(std::string_view name);

} // namespace lirvo
