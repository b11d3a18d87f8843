#pragma once

#include "model/catalogue/Effect.h"

#include <optional>
#include <string_view>
#include <vector>

namespace lirvo {

// The descriptor of one effect parameter.
struct ParamInfo {
    std::string_view name;
    double defaultValue = 0.0;
    double min = 0.0;
    double max = 0.0;
    std::string_view unit; // shown after the value; empty for none
    double step = 1.0;
    // For a choice parameter the labels separated by "|"; the value is the 0-based index of the label.
    std::optional<std::string_view> choices;
    bool colour = false; // the value is an ARGB colour packed as a whole number
};

// One kind of effect.
struct EffectInfo {
    EffectType type = EffectType::motion;
    std::string_view name;     // display name; also the name the project file stores and agents use
    std::string_view category; // the browser's category; empty for the built-in effects
    bool video = true;         // false: an audio effect
    bool builtIn = false;      // part of every clip of its kind; the user cannot add it
    std::vector<ParamInfo> params;
    bool graphicsOnly = false; // only for text and shape clips
};

// The forty kinds in browsing order, built once on first use and never changed.
const std::vector<EffectInfo>& effectCatalogue();

// The entry for `type`; for an id that no entry has, the first entry ("Motion").
const EffectInfo& effectInfo(EffectType type);

// Exact comparison: same length, same bytes.
std::optional<EffectType> effectTypeFromName(std::string_view name);

// Enabled, one static parameter per descriptor at its default, no data or text. An unknown type keeps
// its id and takes the first entry's parameters.
Effect makeEffect(EffectType type);

} // namespace lirvo
