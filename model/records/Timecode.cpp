#include "model/records/Timecode.h"

#include "model/records/Rounding.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace lirvo {
namespace {

constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kMinutesPerHour = 60;
constexpr std::int64_t kSecondsPerHour = kSecondsPerMinute * kMinutesPerHour;

// Rates below 2 count one frame per second, so NaN and 0 still give a readable timecode.
std::int64_t wholeRate(double fps)
{
    const std::int32_t rate = roundToInt32(fps);
    return rate < 2 ? 1 : rate;
}

// a * b + c, or no value on overflow.
std::optional<std::int64_t> mulAdd(std::int64_t a, std::int64_t b, std::int64_t c)
{
    std::int64_t product = 0;
    std::int64_t sum = 0;
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
        return std::nullopt;
    return sum;
}

} // namespace

std::string formatTimecode(std::int64_t frame, double fps)
{
    const auto rate = static_cast<std::uint64_t>(wholeRate(fps));
    // Unsigned, so that the most negative frame has an absolute value too.
    const std::uint64_t frames = frame < 0 ? 0 - static_cast<std::uint64_t>(frame) : static_cast<std::uint64_t>(frame);
    // Appended rather than joined with +: g++ 12 at -O3 misreads that as an overlapping copy (-Wrestrict).
    std::string text = frame < 0 ? "-" : "";
    text += formatClock(frames, rate, ':', 2);
    return text;
}

std::string formatClock(std::uint64_t units, std::uint64_t unitsPerSecond, char separator, int remainderDigits)
{
    // Dividing step by step: the count of units in an hour could overflow.
    const std::uint64_t seconds = units / unitsPerSecond;
    const std::uint64_t hours = seconds / kSecondsPerHour;
    const std::uint64_t minutes = seconds / kSecondsPerMinute - kMinutesPerHour * hours;
    return fmt::format("{:02}:{:02}:{:02}{}{:0{}}", hours, minutes, seconds % kSecondsPerMinute, separator,
                       units % unitsPerSecond, remainderDigits);
}

std::optional<std::int64_t> parseTimecode(std::string_view text, double fps)
{
    std::vector<std::int64_t> groups;
    std::int64_t current = 0;
    bool anyDigit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            const std::optional<std::int64_t> grown = mulAdd(current, 10, c - '0');
            if (!grown)
                return std::nullopt;
            current = *grown;
            anyDigit = true;
        } else if (c == ':' || c == ';' || c == '.') {
            groups.push_back(current);
            current = 0;
        } else if (c != ' ') {
            return std::nullopt;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    groups.push_back(current);

    if (groups.size() == 1) {
        // Typed without separators: pairs of digits from the right, a lone leftover digit leftmost.
        const std::string digits = fmt::format("{}", groups.front());
        groups.clear();
        std::size_t pieceEnd = digits.size() % 2 == 0 ? 2 : 1;
        std::int64_t piece = 0;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            piece = piece * 10 + (digits[i] - '0');
            if (i + 1 == pieceEnd) {
                groups.push_back(piece);
                piece = 0;
                pieceEnd += 2;
            }
        }
    }

    // Frames last, then seconds, minutes and hours; earlier groups are ignored.
    std::array<std::int64_t, 4> fields{}; // hours, minutes, seconds, frames
    for (std::size_t i = 0; i < fields.size() && i < groups.size(); ++i)
        fields[fields.size() - 1 - i] = groups[groups.size() - 1 - i];
    const std::optional<std::int64_t> minutes = mulAdd(fields[0], kMinutesPerHour, fields[1]);
    const std::optional<std::int64_t> seconds = minutes ? mulAdd(*minutes, kSecondsPerMinute, fields[2]) : std::nullopt;
    return seconds ? mulAdd(*seconds, wholeRate(fps), fields[3]) : std::nullopt;
}

} // namespace lirvo
