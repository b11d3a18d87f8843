#pragma once

#include <cstdint>
#include <span>

namespace lirvo {

// One user text of the program: the English key (exact bytes) and its Turkish text, or null when none
// has been written yet. All texts are UTF-8, NUL-terminated and static.
struct TranslationRow {
    const char* english;
    std::uint32_t englishLength;
    const char* turkish;
};

// Every row in its fixed order; a key may occur more than once, and its first row counts.
std::span<const TranslationRow> translationCatalogue();

} // namespace lirvo
