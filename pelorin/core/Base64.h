#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Base64 text of `count` bytes, standard ("+/") or URL-safe ("-_") alphabet, with or without "=" padding.
// Never inserts line breaks.
std::string base64Encode(const void* data, std::size_t count, bool urlSafe = false, bool padding = true);

// Decodes either alphabet (they may be mixed), skipping tab, line feed, carriage return and blank.
// No value when the text holds another character, data after "=", or a lone trailing character.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace pelorin
