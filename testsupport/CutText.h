#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Telling a drawn text that was cut to its box, in the texts a recording context logs.
namespace lirvo::testing {

// The framework ends a text shortened to its box with three full stops (not the one-character ellipsis).
// A drawn text that ends so was cut, unless it is one of `whole`, the texts that end so of their own
// ("Save Preset...").
inline bool looksCut(std::string_view drawn, std::initializer_list<std::string_view> whole = {})
{
    return drawn.ends_with("...") && std::find(whole.begin(), whole.end(), drawn) == whole.end();
}

// The texts of a recording context's log (its entries of kind "text"), joined without their blanks so that
// they compare with the whole text however it was wrapped, and those of them that were cut.
struct DrawnTexts {
    std::string joined;
    std::vector<std::string> cut;
};

template <typename Log>
DrawnTexts drawnTexts(const Log& log, std::initializer_list<std::string_view> whole = {})
{
    DrawnTexts drawn;
    for (const auto& entry : log)
        if (entry.kind == "text") {
            if (looksCut(entry.text, whole))
                drawn.cut.push_back(entry.text);
            for (const char c : entry.text)
                if (c != ' ')
                    drawn.joined += c;
        }
    return drawn;
}

} // namespace lirvo::testing
