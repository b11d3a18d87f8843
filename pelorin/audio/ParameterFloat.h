/*
 * Declares a number parameter that leaves its limits and scaling to a NormalisableRange. Callers
 * move between positions and plain values through it, and the text methods build on the same
 * conversion. Two optional callbacks customise the text in each direction.
 */
#pragma once

#include "pelorin/audio/AudioProcessorParameter.h"
#include "pelorin/audio/NormalisableRange.h"

#include <functional>

namespace pelorin {

// A continuous or stepped number over a NormalisableRange.
class ParameterFloat : public AudioProcessorParameter {
public:
    using ValueToText = std::function<std::string(float value, int maximumLength)>;
    using TextToValue = std::function<std::optional<float>(std::string_view text)>;

    ParameterFloat(std::string id, std::string name, NormalisableRange range, float defaultValue,
                   std::string label = {}, ValueToText valueToText = {}, TextToValue textToValue = {});

    // A position in [0, 1] units, unlike getDefaultPlainValue, which returns the constructor's
    // number as given.
    float getDefaultValue() const override;
    int getNumSteps() const override;
    std::string getText(float normalisedValue, int maximumLength) const override;
    std::optional<float> getValueForText(std::string_view text) const override;
    float getMinimum() const override { return range_.start; }
    float getMaximum() const override { return range_.end; }
    float fromNormalised(float normalisedValue) const override { return range_.fromNormalised(normalisedValue); }
    float toNormalised(float plainValue) const override { return range_.toNormalised(plainValue); }

    const NormalisableRange& getRange() const { return range_; }
    float getDefaultPlainValue() const { return defaultValue_; }

private:
    NormalisableRange range_;
    float defaultValue_;
    // Either callback may be empty, which selects the built-in text handling for that direction.
    ValueToText valueToText_;
    // Returns a plain value, not a position; nullopt rejects the text.
    TextToValue textToValue_;
};

} // namespace pelorin
