#pragma once

#include "pelorin/audio/AudioProcessorParameter.h"

namespace pelorin {

// One of an ordered list of texts, stored as the index spread over [0, 1].
class ParameterChoice : public AudioProcessorParameter {
public:
    // The default index is limited to the list (0 for an empty list).
    ParameterChoice(std::string id, std::string name, std::vector<std::string> choices, int defaultIndex,
                    std::string label = {});

    float getDefaultValue() const override;
    int getNumSteps() const override { return static_cast<int>(choices_.size()); }
    std::string getText(float normalisedValue, int maximumLength) const override;
    std::optional<float> getValueForText(std::string_view text) const override;
    std::vector<std::string> getAllValueStrings() const override { return choices_; }
    float getMaximum() const override { return static_cast<float>(choices_.size()) - 1.0f; }
    float fromNormalised(float normalisedValue) const override
    {
        return static_cast<float>(indexFromNormalised(normalisedValue));
    }
    // A NaN gives NaN, which setValue ignores.
    float toNormalised(float plainValue) const override;

    int indexFromNormalised(float normalisedValue) const;
    const std::vector<std::string>& getChoices() const { return choices_; }
    int getDefaultIndex() const { return defaultIndex_; }

private:
    int lastIndex() const { return choices_.empty() ? 0 : static_cast<int>(choices_.size()) - 1; }
    float normalisedFromIndex(int index) const;

    std::vector<std::string> choices_;
    int defaultIndex_;
};

} // namespace pelorin
