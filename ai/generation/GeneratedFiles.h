#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/Var.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lirvo::gen {

// A file-name stem from a free text: ASCII letters and digits and whole UTF-8 characters, at most 48 of
// them, with every run of anything else between them written as one "-"; `fallback` when nothing is left.
// Bytes that do not form a whole UTF-8 character count as separators.
std::string fileSlug(std::string_view name, std::string_view fallback);

// Writes the bytes as "<slug>.<extension>" in the folder (made with its parents), or, while that name or
// its record's name is taken, "<slug>-<n>.<extension>" for n = 2 … 9999, and the record beside it as
// "<file>.json" with "created" set to the local time. Never replaces an existing file. The path written,
// or "Could not write {}" with the path it could not write.
std::variant<pelorin::File, std::string> saveMedia(const pelorin::File& folder, const std::string& slug,
                                                       const std::string& extension,
                                                       const std::vector<std::uint8_t>& bytes, pelorin::Var record);

} // namespace lirvo::gen
