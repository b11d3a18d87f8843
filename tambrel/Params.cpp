/*
 * Builds parameter objects and converts their values to and from text. makeFloat joins the two
 * directions: its parameter shows values through the caller's formatter and reads typed text
 * through readLeadingNumber. The functions keep no state, and the makers pass ownership to the
 * caller.
 */
#include "tambrel/Params.h"

#include "pelorin/core/NumberText.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace tambrel::params {

namespace {

// Rounded half away from zero and printed as an integer, so -0.4 shows as "0".
std::string integerText(double value)
{
    // Just under 2^53, up to which a double holds each integer exactly, and far inside the range
    // of long long.
    constexpr double kExactIntegerLimit = 9.0e15;
    const double rounded = std::round(value);
    // The negated test also catches NaN, which fails every ordered comparison, so neither it nor
    // an infinity reaches the cast below, where the conversion would be undefined.
    if (!(std::fabs(rounded) < kExactIntegerLimit))
        return pelorin::formatDouble(rounded, 0);
    // std::round(-0.4) gives -0.0; the integer has no negative zero, so the sign is gone.
    return std::to_string(static_cast<long long>(rounded));
}

} // namespace

float readLeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    // Looks ahead while i stays on the sign, so that the conversion still sees it: in " -.5 dB" i
    // is 1 and digitAt ends at 3, on the 5.
    std::size_t digitAt = i;
    if (digitAt < text.size() && (text[digitAt] == '+' || text[digitAt] == '-'))
        ++digitAt;
    if (digitAt < text.size() && text[digitAt] == '.')
        ++digitAt;
    // Only digits start a number here: "inf", "nan" and hexadecimal forms read as no number.
    if (digitAt >= text.size() || !pelorin::isAsciiDigit(text[digitAt]))
        return 0.0f;
    return static_cast<float>(pelorin::getDoubleValue(text.substr(i)));
}

std::unique_ptr<pelorin::ParameterFloat> makeFloat(std::string id, std::string name, pelorin::NormalisableRange range,
                                                   float defaultValue, ValueToText valueToText)
{
    // The formatter moves into the lambda, so it lives as long as the parameter's copy of it. The
    // reader's optional is never empty: text without a number comes back as 0, not as a refusal.
    return std::make_unique<pelorin::ParameterFloat>(
        std::move(id), std::move(name), std::move(range), defaultValue, std::string(),
        [text = std::move(valueToText)](float value, int maximumLength) { return text(value, maximumLength); },
        [](std::string_view entered) -> std::optional<float> { return readLeadingNumber(entered); });
}

std::unique_ptr<pelorin::ParameterChoice> makeChoice(std::string id, std::string name,
                                                     std::vector<std::string> choices, int defaultIndex)
{
    return std::make_unique<pelorin::ParameterChoice>(std::move(id), std::move(name), std::move(choices),
                                                      defaultIndex, std::string());
}

std::unique_ptr<pelorin::ParameterInt> makeInt(std::string id, std::string name, int minimum, int maximum,
                                               int defaultValue)
{
    return std::make_unique<pelorin::ParameterInt>(std::move(id), std::move(name), minimum, maximum, defaultValue,
                                                   std::string());
}

std::unique_ptr<pelorin::ParameterBool> makeBool(std::string id, std::string name, bool defaultValue)
{
    return std::make_unique<pelorin::ParameterBool>(std::move(id), std::move(name), defaultValue, "On", "Off");
}

std::string dbText(float value, int)
{
    return pelorin::formatDouble(static_cast<double>(value), 1) + " dB";
}

std::string percentText(float value, int)
{
    // The value is a fraction: 0.256 becomes 25.6 and shows as "26 %".
    const float percent = value * 100.0f;
    return integerText(static_cast<double>(percent)) + " %";
}

std::string hzText(float value, int)
{
    const double v = value;
    if (v < 10.0)
        return pelorin::formatDouble(v, 2) + " Hz";
    // The unit is chosen before rounding, so 999.6 stays in this branch and shows as "1000 Hz".
    if (v < 1000.0)
        return integerText(v) + " Hz";
    return pelorin::formatDouble(v / 1000.0, 1) + " kHz";
}

std::string msText(float value, int)
{
    const double v = value;
    if (v < 10.0)
        return pelorin::formatDouble(v, 1) + " ms";
    // No switch to seconds: 1000 shows as "1000 ms". Halves round away from zero, 12.5 to "13 ms".
    return integerText(v) + " ms";
}

} // namespace tambrel::params
