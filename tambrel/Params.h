#pragma once

#include "pelorin/audio/ParameterBool.h"
#include "pelorin/audio/ParameterChoice.h"
#include "pelorin/audio/ParameterFloat.h"
#include "pelorin/audio/ParameterInt.h"

#include <memory>
#include <string>
#include <vector>

// The makers every device builds its parameters with: no unit label, shared value texts, and text entry
// read as a plain number.
namespace tambrel::params {

using ValueToText = pelorin::ParameterFloat::ValueToText;

// `valueToText` must not be empty.
std::unique_ptr<pelorin::ParameterFloat> makeFloat(std::string id, std::string name, pelorin::NormalisableRange range,
                                                   float defaultValue, ValueToText valueToText);
std::unique_ptr<pelorin::ParameterChoice> makeChoice(std::string id, std::string name,
                                                     std::vector<std::string> choices, int defaultIndex);
std::unique_ptr<pelorin::ParameterInt> makeInt(std::string id, std::string name, int minimum, int maximum,
                                               int defaultValue);
// "On" and "Off".
std::unique_ptr<pelorin::ParameterBool> makeBool(std::string id, std::string name, bool defaultValue);

// The parameter's value in its own unit.
inline float plainValue(const pelorin::AudioProcessorParameter& parameter)
{
    return parameter.fromNormalised(parameter.getValue());
}

// The index a choice parameter stands at.
inline int choiceIndex(const pelorin::ParameterChoice& parameter)
{
    return parameter.indexFromNormalised(parameter.getValue());
}

// On at a normalised value of one half or more.
inline bool isOn(const pelorin::AudioProcessorParameter& parameter)
{
    return parameter.getValue() >= 0.5f;
}

// The leading decimal number of a text (a point as the separator), 0 when it starts with none.
float readLeadingNumber(std::string_view text);

// One decimal and " dB": "-0.3 dB".
std::string dbText(float value, int maximumLength);
// A fraction as a whole percentage: "50 %".
std::string percentText(float value, int maximumLength);
// "5.00 Hz" below 10, "440 Hz" below 1000, else "5.5 kHz".
std::string hzText(float value, int maximumLength);
// "0.5 ms" below 10, else "120 ms".
std::string msText(float value, int maximumLength);

} // namespace tambrel::params
