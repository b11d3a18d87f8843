/*
 * Turns a two-state switch's position into its on or off text and reads typed text back as exactly
 * 0 or 1, both by way of the texts given at construction.
 */
#include "pelorin/audio/ParameterBool.h"

#include "pelorin/audio/ParameterText.h"

#include <algorithm>
#include <utility>

namespace pelorin {

namespace {

// ASCII only: a locale's own case rules (a Turkish dotless i) must not change what "ON" means.
std::string asciiLower(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

} // namespace

ParameterBool::ParameterBool(std::string id, std::string name, bool defaultValue, std::string onText,
                             std::string offText)
    : AudioProcessorParameter(std::move(id), std::move(name), {}),
      defaultValue_(defaultValue),
      onText_(std::move(onText)),
      offText_(std::move(offText))
{
    setValue(getDefaultValue());
}

std::string ParameterBool::getText(float normalisedValue, int maximumLength) const
{
    // Exactly 0.5 counts as on; a NaN fails the comparison and so shows the off text.
    return parameter_text::cutToLength(normalisedValue >= 0.5f ? onText_ : offText_, maximumLength);
}

std::optional<float> ParameterBool::getValueForText(std::string_view text) const
{
    // The whole text must match and white space is not trimmed. With the on text "Active",
    // "ACTIVE" gives 1, while "active " gives nullopt.
    const std::string lowered = asciiLower(text);
    if (lowered == asciiLower(onText_) || lowered == "true" || lowered == "1" || lowered == "yes")
        return 1.0f;
    if (lowered == asciiLower(offText_) || lowered == "0" || lowered == "false" || lowered == "no")
        return 0.0f;
    return std::nullopt;
}

} // namespace pelorin
