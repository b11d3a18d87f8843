#pragma once

#include <algorithm>
#include <initializer_list>
#include <string_view>

// Telling a drawn text that was cut to its box, in the texts a recording context logs.
namespace lirvo::testing {

// The framework ends a text shortened to its box with three full stops (not the one-character ellipsis).
// A drawn text that ends so was cut, unless it is one of `whole`, the texts that end so of their own
// ("Save Preset...").
inline bool looksCut(std::string_view drawn, std::initializer_list<std::string_view> whole = {})
{
    return drawn.ends_with("...") && std::find(whole.begin(), whole.end(), drawn) == whole.end();
}

} // namespace lirvo::testing
