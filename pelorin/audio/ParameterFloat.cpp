/*
 * Converts a ranged number between its normalised position, its plain value and its text. The
 * position is what the base class stores; range_ does the scaling both ways, and text is made from
 * or parsed to the plain value. A callback given at construction takes the place of the built-in
 * formatting or parsing, each independently of the other.
 */
#include "pelorin/audio/ParameterFloat.h"

#include "pelorin/audio/ParameterText.h"
#include "pelorin/core/NumberText.h"

#include <cmath>
#include <utility>

namespace pelorin {

namespace {

constexpr float kThousand = 1000.0f;
constexpr float kMillion = 1000000.0f;

// Fewer decimals as the number grows, so that texts keep about the same width.
int decimalsFor(float value, float interval)
{
    if (interval >= 1.0f)
        return 0;
    const float magnitude = std::fabs(value);
    if (magnitude < 10.0f)
        return 3;
    return magnitude < 1000.0f ? 2 : 1;
}

} // namespace

ParameterFloat::ParameterFloat(std::string id, std::string name, NormalisableRange range, float defaultValue,
                               std::string label, ValueToText valueToText, TextToValue textToValue)
    : AudioProcessorParameter(std::move(id), std::move(name), std::move(label)),
      range_(std::move(range)),
      defaultValue_(defaultValue),
      valueToText_(std::move(valueToText)),
      textToValue_(std::move(textToValue))
{
    setValue(getDefaultValue());
}

float ParameterFloat::getDefaultValue() const
{
    // defaultValue_ is in plain units, while setValue and this method's callers work with
    // positions.
    return range_.toNormalised(defaultValue_);
}

int ParameterFloat::getNumSteps() const
{
    // 0 stands for a continuous parameter; the negated test also sends a NaN interval here.
    if (!(range_.interval > 0.0f))
        return 0;
    // The 1 counts both ends: 0 to 1 by 0.25 gives 4 + 1 = 5 steps.
    return static_cast<int>(std::lroundf((range_.end - range_.start) / range_.interval)) + 1;
}

std::string ParameterFloat::getText(float normalisedValue, int maximumLength) const
{
    const float v = range_.fromNormalised(normalisedValue);
    // Cut here as well, since a callback is free to ignore maximumLength.
    if (valueToText_)
        return parameter_text::cutToLength(valueToText_(v, maximumLength), maximumLength);
    std::string text = formatDouble(v, decimalsFor(v, range_.interval));
    if (!getLabel().empty())
        text += ' ' + getLabel();
    return parameter_text::cutToLength(std::move(text), maximumLength);
}

std::optional<float> ParameterFloat::getValueForText(std::string_view text) const
{
    float v = 0.0f;
    if (textToValue_) {
        const std::optional<float> plain = textToValue_(text);
        if (!plain)
            return std::nullopt;
        v = *plain;
    } else {
        std::size_t end = 0;
        const std::optional<double> number = parameter_text::readLeadingDecimal(text, end);
        if (!number)
            return std::nullopt;
        double scaled = *number;
        // Spaces may separate number and unit: "2.5 kHz" stops after 2.5, skips the space, finds
        // the k and becomes 2500.
        while (end < text.size() && text[end] == ' ')
            ++end;
        if (end < text.size()) {
            const char unit = text[end];
            if (unit == 'k' || unit == 'K')
                scaled *= kThousand;
            else if (unit == 'M' && (end + 1 >= text.size() || text[end + 1] != 's'))
                scaled *= kMillion; // "Ms" is milliseconds, not mega
        }
        // Scaling happens in double, so the product can lie beyond float's range and needs
        // toFloat.
        v = parameter_text::toFloat(scaled);
    }
    return range_.toNormalised(v);
}

} // namespace pelorin
