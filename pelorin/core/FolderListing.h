#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Splits `text` at any of `breakCharacters`, keeping empty tokens; a run opened by one of
// `quoteCharacters` lasts to the same character and is never split. Quotes stay in the tokens.
// Appends to `tokens` and returns how many were added (none for an empty text).
int splitTokens(std::string_view text, std::string_view breakCharacters, std::string_view quoteCharacters,
                std::vector<std::string>& tokens);

} // namespace pelorin
