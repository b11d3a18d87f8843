#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Frame numbers as HH:MM:SS:FF text, at the whole frame rate nearest the given one (29.97 fps counts
// 30 frames to the second; there is no drop-frame numbering).
namespace lirvo {

// Hours are not wrapped and grow past two digits; a negative frame gets a leading "-".
std::string formatTimecode(std::int64_t frame, double fps);

// The clock text of `units` counted at `unitsPerSecond` (1 or more): "HH:MM:SS", the separator, then the
// units left over within the second in `remainderDigits` digits (at least). Hours grow past two digits.
// The one layout behind timecodes, EDL times and caption times.
std::string formatClock(std::uint64_t units, std::uint64_t unitsPerSecond, char separator, int remainderDigits);

// Digit groups separated by ":", ";" or "."; spaces are skipped. A single group is read as pairs of
// digits from the right ("130" is 1:30). No value for any other character, a text without digits, or
// a number too large for a frame count.
std::optional<std::int64_t> parseTimecode(std::string_view text, double fps);

} // namespace lirvo
