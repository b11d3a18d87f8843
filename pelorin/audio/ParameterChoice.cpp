/*
 * Maps a position in [0, 1] to one entry of a fixed list and back. With n entries, index i sits at
 * i / (n - 1), and reading a position rounds to the nearest index. lastIndex() is 0 both for an
 * empty list and for a single entry, so getText has to test for emptiness itself.
 */
#include "pelorin/audio/ParameterChoice.h"

#include "pelorin/audio/ParameterText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelorin {

// The limit for defaultIndex_ comes from lastIndex(), which reads choices_, so choices_ must stay
// declared before defaultIndex_ in the class.
ParameterChoice::ParameterChoice(std::string id, std::string name, std::vector<std::string> choices,
                                 int defaultIndex, std::string label)
    : AudioProcessorParameter(std::move(id), std::move(name), std::move(label)),
      choices_(std::move(choices)),
      defaultIndex_(std::clamp(defaultIndex, 0, lastIndex()))
{
    setValue(getDefaultValue());
}

float ParameterChoice::normalisedFromIndex(int index) const
{
    const int last = lastIndex();
    return last <= 0 ? 0.0f : static_cast<float>(std::clamp(index, 0, last)) / static_cast<float>(last);
}

float ParameterChoice::getDefaultValue() const
{
    return normalisedFromIndex(defaultIndex_);
}

int ParameterChoice::indexFromNormalised(float normalisedValue) const
{
    const int last = lastIndex();
    const float x = std::isnan(normalisedValue) ? 0.0f : std::clamp(normalisedValue, 0.0f, 1.0f);
    // With four choices, 0.5 gives lroundf(1.5), which is index 2: a tie goes to the higher index.
    return std::clamp(static_cast<int>(std::lroundf(static_cast<float>(last) * x)), 0, last);
}

float ParameterChoice::toNormalised(float plainValue) const
{
    if (std::isnan(plainValue))
        return plainValue;
    const int last = lastIndex();
    if (last <= 0)
        return 0.0f;
    // Clamped before truncating, so that a value beyond int's range is never converted to one.
    const float v = std::clamp(plainValue, 0.0f, static_cast<float>(last));
    return normalisedFromIndex(static_cast<int>(v + 0.5f));
}

std::string ParameterChoice::getText(float normalisedValue, int maximumLength) const
{
    if (choices_.empty())
        return {};
    return parameter_text::cutToLength(choices_[static_cast<std::size_t>(indexFromNormalised(normalisedValue))],
                                       maximumLength);
}

std::optional<float> ParameterChoice::getValueForText(std::string_view text) const
{
    const auto found = std::find(choices_.begin(), choices_.end(), text);
    if (found != choices_.end())
        return normalisedFromIndex(static_cast<int>(found - choices_.begin()));
    // Only a text that equals no choice is tried as a zero-based index: among four choices "3"
    // gives 1.0 and "4" is refused.
    const std::optional<std::int64_t> number = parameter_text::readLeadingInteger(text);
    if (!number || *number < 0 || *number >= static_cast<std::int64_t>(choices_.size()))
        return std::nullopt;
    return normalisedFromIndex(static_cast<int>(*number));
}

} // namespace pelorin
