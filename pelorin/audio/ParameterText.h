#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text helpers shared by the parameter classes. Numbers are read and written with a point as the decimal
// separator whatever the process locale.
namespace pelorin::parameter_text {

// The longest leading decimal number after white space: an optional sign, digits with an optional point,
// an optional exponent. No "inf", "nan" or hexadecimal forms. Empty when not a single digit is there;
// `end` receives the offset just past the number.
std::optional<double> readLeadingDecimal(std::string_view text, std::size_t& end);

// A leading base-10 integer after white space and an optional sign, saturated to 64 bits.
std::optional<std::int64_t> readLeadingInteger(std::string_view text);

// A double as a float, with values beyond float's range becoming infinities rather than undefined.
float toFloat(double value);

// Cuts `text` to its first `maximumLength` bytes when 0 < maximumLength < its length.
std::string cutToLength(std::string text, int maximumLength);

} // namespace pelorin::parameter_text
