/*
 * Turns what a caller wrote for an effect into a position in the clip's effect list, trying it as
 * a number first and as a name only when it is not one. Names are compared through a reduced key,
 * so case, spaces and punctuation make no difference.
 */
#include "mcp/EffectArgs.h"

#include "mcp/Records.h"
#include "mcp/ToolArgs.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Clip.h"

#include "pelorin/core/Json.h"

#include <fmt/format.h>

#include <string>

namespace lirvo::mcp {
namespace {

std::string letterAndDigitKey(std::string_view text)
{
    std::string key;
    key.reserve(text.size());
    // Plain ASCII range tests do not depend on the locale, and every other byte is dropped:
    // "3D-Look" gives "3dlook".
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
    }
    return key;
}

} // namespace

bool namesMatch(std::string_view a, std::string_view b) { return letterAndDigitKey(a) == letterAndDigitKey(b); }

std::int32_t effectArg(const Clip& clip, const pelorin::Var& args, std::string_view name)
{
    const pelorin::Var& value = args.get(name);
    const auto count = static_cast<std::int32_t>(clip.effects.size());
    if (numberOf(value)) {
        // An index with a fraction names no effect: rounded, it would be a neighbour the caller never named.
        const std::optional<std::int32_t> index = wholeInt32(value);
        if (!index)
            throw ToolError(fmt::format("{}: expected an effect's index (a whole number) or its name, got {}", name,
                                        pelorin::toJson(value)));
        // With three effects, 0 to 2 pass while -1 and 3 are refused, so a caller may index the
        // list with the result.
        if (*index < 0 || *index >= count)
            throw ToolError(fmt::format("{}: Effect index {} out of range (clip has {})", name, *index, count));
        return *index;
    }
    const std::string text = value.toString();
    // Of two effects with the same name the earlier is found; the later one can only be reached by
    // its index.
    for (std::int32_t i = 0; i < count; ++i)
        if (namesMatch(effectInfo(clip.effects[static_cast<std::size_t>(i)].type).name, text))
            return i;
    throw ToolError(fmt::format("{}: The clip has no effect named \"{}\"", name, text));
}

} // namespace lirvo::mcp
