#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The interface-language lookup that model code passes its user-facing texts through. English is the
// source language: until the shell installs a table, every text comes back unchanged.
namespace lirvo {

// English text -> translated text. Keys are compared by their exact bytes; the table and its texts must
// live as long as the program (the shell keeps its built-in table in static storage).
using TranslationTable = std::unordered_map<std::string_view, const char*>;

// The shell installs the table of the chosen language, or null for English. May be called from any thread.
void setTranslationTable(const TranslationTable* table);

// The installed table's entry for exactly these bytes, else the argument itself (null stays null).
const char* tr(const char* english);

// The format passed through tr, with each "{}" replaced by the argument unchanged ("{{" and "}}" give
// single braces). Never fails: a brace that opens no field is copied as it stands.
std::string trFormat(const char* englishFormat, std::string_view argument);
std::string trFormat(const char* englishFormat, std::int32_t argument);

} // namespace lirvo
