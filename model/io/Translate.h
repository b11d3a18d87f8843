#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

// The interface-language lookup that model code passes its user-facing texts through. English is the
// source language: until the shell installs a table, every text comes back unchanged.
namespace lirvo {

// A hash that reads a few words of the key, not every byte: lookups of user texts then cost little more
// than finding the text's length, and the map compares the whole key anyway. (Not noexcept on purpose:
// the standard library then keeps each key's hash in its node instead of hashing again while it probes.)
struct TranslationKeyHash {
    std::size_t operator()(std::string_view key) const
    {
        const auto word = [&key](std::size_t at) {
            std::uint64_t value = 0;
            std::memcpy(&value, key.data() + at, key.size() - at < 8 ? key.size() - at : 8);
            return value;
        };
        const std::size_t size = key.size();
        std::uint64_t h = (word(0) ^ 0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL;
        if (size > 8)
            h = (h ^ word(size - 8) ^ (word(size / 2 - 4) << 1)) * 0x94D049BB133111EBULL;
        h ^= size;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// English text -> translated text. Keys are compared by their exact bytes; the table and its texts must
// live as long as the program (the shell keeps its built-in table in static storage).
using TranslationTable = std::unordered_map<std::string_view, const char*, TranslationKeyHash>;

// The shell installs the table of the chosen language, or null for English. May be called from any thread.
void setTranslationTable(const TranslationTable* table);
// The table installed now (null for English): what is worked out from translated texts can be kept while
// it stays.
const TranslationTable* translationTable();

// The installed table's entry for exactly these bytes, else the argument itself (null stays null).
// Allocates nothing.
const char* tr(const char* english);
// The same lookup by the string's bytes (its length ends the key), as a new string.
std::string tr(std::string_view english);

namespace detail {
std::string formatTranslated(const char* englishFormat, fmt::format_args arguments);
} // namespace detail

// The arguments formatted into the translation of the format ("{}", "{:02}", "{:.1f}" ...). Never
// throws: a translation that does not fit the arguments falls back to the English format, and a brace
// that opens no field stands for itself.
template <typename... Args>
std::string trFormat(const char* englishFormat, const Args&... arguments)
{
    return detail::formatTranslated(englishFormat, fmt::make_format_args(arguments...));
}

} // namespace lirvo
