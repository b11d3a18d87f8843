#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Case folding, character classes and trimming of UTF-8 text.
namespace pelorin {

// A simple one-to-one lower-case mapping (Latin, Greek, Cyrillic, Armenian, fullwidth Latin).
std::uint32_t toLowerCodePoint(std::uint32_t codePoint);
std::string toLowerCase(std::string_view text);

// The lower case of toLowerCodePoint with the dotted and dotless i made one letter (and the long s and the
// final sigma their usual forms), for matching what is typed into a search box: "i", "I", "İ" and "ı" find
// each other whatever the interface's language. Fold both the search and the names, then compare bytes.
std::string foldForSearch(std::string_view text);

bool isDigit(std::uint32_t codePoint);
bool isWhitespace(std::uint32_t codePoint);

std::string trimStart(std::string_view text);
std::string trimEnd(std::string_view text);
std::string trim(std::string_view text);
bool containsNonWhitespace(std::string_view text);

// -1, 0 or 1, comparing code points after toLowerCodePoint.
int compareIgnoreCase(std::string_view a, std::string_view b);

} // namespace pelorin
