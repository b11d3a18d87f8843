#pragma once

#include "pelorin/audio/AudioProcessorParameter.h"

#include <cstdint>
#include <functional>

namespace pelorin {

// A whole number from a minimum to a maximum, one step per value.
class ParameterInt : public AudioProcessorParameter {
public:
    using ValueToText = std::function<std::string(int value, int maximumLength)>;

    // A maximum below the minimum is raised to it; the default is limited to [minimum, maximum].
    ParameterInt(std::string id, std::string name, int minimum, int maximum, int defaultValue,
                 std::string label = {}, ValueToText valueToText = {});

    float getDefaultValue() const override;
    int getNumSteps() const override;
    std::string getText(float normalisedValue, int maximumLength) const override;
    std::optional<float> getValueForText(std::string_view text) const override;
    float getMinimum() const override { return static_cast<float>(minimum_); }
    float getMaximum() const override { return static_cast<float>(maximum_); }
    float fromNormalised(float normalisedValue) const override;
    // A NaN gives NaN, which setValue ignores.
    float toNormalised(float plainValue) const override;

    int getDefaultPlainValue() const { return defaultValue_; }

private:
    float normalisedFromClamped(double value) const;
    std::int64_t valueFromNormalised(float normalisedValue) const;

    int minimum_;
    int maximum_;
    int defaultValue_;
    ValueToText valueToText_;
};

} // namespace pelorin
