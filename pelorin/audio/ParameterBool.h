#pragma once

#include "pelorin/audio/AudioProcessorParameter.h"

namespace pelorin {

// An on/off switch: 1 is on, 0 is off.
class ParameterBool : public AudioProcessorParameter {
public:
    ParameterBool(std::string id, std::string name, bool defaultValue, std::string onText = "On",
                  std::string offText = "Off");

    float getDefaultValue() const override { return defaultValue_ ? 1.0f : 0.0f; }
    int getNumSteps() const override { return 2; }
    bool isBoolean() const override { return true; }
    std::string getText(float normalisedValue, int maximumLength) const override;
    // The on and off texts in any ASCII case, or "true"/"1"/"yes" and "false"/"0"/"no".
    std::optional<float> getValueForText(std::string_view text) const override;
    std::vector<std::string> getAllValueStrings() const override { return {offText_, onText_}; }

    bool getDefaultPlainValue() const { return defaultValue_; }

private:
    bool defaultValue_;
    std::string onText_;
    std::string offText_;
};

} // namespace pelorin
