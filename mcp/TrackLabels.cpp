/*
 * Turns a label such as "V2" into a track kind and a zero-based index; a text without a kind
 * letter or a number in range ends in a ToolError, which trackArg rethrows behind the argument's
 * name.
 */
#include "mcp/TrackLabels.h"

#include "mcp/Records.h"
#include "mcp/ToolArgs.h"
#include "model/edit/EditRules.h"

#include <fmt/format.h>

namespace lirvo::mcp {

TrackRef parseTrackLabel(std::string_view text)
{
    const auto invalid = [&] {
        return ToolError("Invalid track \"" + std::string(text) + "\" (use V1, V2, ... or A1, A2, ...)");
    };
    if (text.size() < 2)
        throw invalid();
    TrackType kind = TrackType::video;
    if (text[0] == 'V' || text[0] == 'v')
        kind = TrackType::video;
    else if (text[0] == 'A' || text[0] == 'a')
        kind = TrackType::audio;
    else
        throw invalid();

    // Like a C integer reader: blanks, one sign, then digits up to the first other character.
    std::size_t i = 1;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        if (number > edit::kMaxTracksPerKind)
            throw invalid(); // stop before the number can overflow; no track is that high
    }
    // Without digits the number is still 0, so "V+" fails here like "V0"; a minus sign is refused
    // whatever follows, even "V-0".
    if (negative || number < 1)
        throw invalid();
    // Labels count from 1, indexes from 0: "a 3" gives audio index 2.
    return TrackRef{kind, static_cast<std::int32_t>(number - 1)};
}

TrackRef trackArg(const pelorin::Var& args, std::string_view name, std::string_view fallback)
{
    // The fallback is parsed too, so an unusable one fails just as a given value does.
    try {
        return parseTrackLabel(stringArg(args, name, fallback));
    } catch (const ToolError& error) {
        throw ToolError(fmt::format("{}: {}", name, error.what()));
    }
}

} // namespace lirvo::mcp
