/*
 * Stores a whole number as its offset from the minimum divided by the span, and converts it to and
 * from text. Values on their way in pass through normalisedFromClamped, and positions on their way
 * out through valueFromNormalised. Both use types wider than int, because the span of two ints may
 * not fit in one.
 */
#include "pelorin/audio/ParameterInt.h"

#include "pelorin/audio/ParameterText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pelorin {

ParameterInt::ParameterInt(std::string id, std::string name, int minimum, int maximum, int defaultValue,
                           std::string label, ValueToText valueToText)
    : AudioProcessorParameter(std::move(id), std::move(name), std::move(label)),
      minimum_(minimum),
      maximum_(std::max(maximum, minimum)),
      defaultValue_(std::min(std::max(defaultValue, minimum), maximum)),
      valueToText_(std::move(valueToText))
{
    setValue(getDefaultValue());
}

// Works in double so that neither max − min nor a far-away value can overflow an int.
float ParameterInt::normalisedFromClamped(double value) const
{
    // A single-value range would otherwise divide by zero.
    if (maximum_ == minimum_)
        return 0.0f;
    const double k = std::clamp(value, double(minimum_), double(maximum_));
    // From -10 to 10, the value 5 gives 15 / 20 = 0.75.
    return static_cast<float>((k - minimum_) / (double(maximum_) - minimum_));
}

float ParameterInt::getDefaultValue() const
{
    return normalisedFromClamped(defaultValue_);
}

int ParameterInt::getNumSteps() const
{
    // The full int range holds 2^32 values, more than the return type can express, so the count is
    // capped.
    const std::int64_t steps = std::int64_t{maximum_} - minimum_ + 1;
    return static_cast<int>(std::min<std::int64_t>(steps, std::numeric_limits<int>::max()));
}

std::int64_t ParameterInt::valueFromNormalised(float normalisedValue) const
{
    const std::int64_t span = std::int64_t{maximum_} - minimum_;
    // lroundf of a float below 2^32 fits a 64-bit long; a NaN position counts as 0.
    const float x = std::isnan(normalisedValue) ? 0.0f : std::clamp(normalisedValue, 0.0f, 1.0f);
    const std::int64_t offset = std::lroundf(x * static_cast<float>(span));
    // The clamp is needed even at position 1: over the full int range the span rounds up to 2^32
    // as a float, which lands one past the maximum.
    return std::clamp<std::int64_t>(minimum_ + offset, minimum_, maximum_);
}

float ParameterInt::fromNormalised(float normalisedValue) const
{
    return static_cast<float>(valueFromNormalised(normalisedValue));
}

float ParameterInt::toNormalised(float plainValue) const
{
    if (std::isnan(plainValue))
        return plainValue;
    // Clamped before rounding, so that a value beyond int's range is never converted to one.
    const double v = std::clamp(double(plainValue), double(minimum_), double(maximum_));
    // Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return normalisedFromClamped(std::trunc(v >= 0.0 ? v + 0.5 : v - 0.5));
}

std::string ParameterInt::getText(float normalisedValue, int maximumLength) const
{
    // Taken from the integer rather than from fromNormalised, since a float cannot hold every
    // whole number beyond 2^24: 16777217 would show as 16777216.
    const int k = static_cast<int>(valueFromNormalised(normalisedValue));
    if (valueToText_)
        return parameter_text::cutToLength(valueToText_(k, maximumLength), maximumLength);
    std::string text = std::to_string(k);
    if (!getLabel().empty())
        text += ' ' + getLabel();
    return parameter_text::cutToLength(std::move(text), maximumLength);
}

std::optional<float> ParameterInt::getValueForText(std::string_view text) const
{
    std::size_t end = 0;
    const std::optional<double> number = parameter_text::readLeadingDecimal(text, end);
    if (!number)
        return std::nullopt;
    // A number outside the range goes to the nearer end instead of being refused, and text after
    // the number is ignored.
    return normalisedFromClamped(std::round(*number));
}

} // namespace pelorin
