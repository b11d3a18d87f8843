#pragma once

#include "model/io/Translate.h"

#include <string_view>

// The interface language: chosen once at start-up and then fixed for the run. The lookup itself is the
// model's `tr` (model/io/Translate.h); choosing Turkish installs the catalogue's table there.
namespace lirvo {

enum class Language : int { english = 0, turkish = 1 };

Language language();
// Installs the language's table into tr; safe from any thread.
void setLanguage(Language chosen);
// "tr" for Turkish, else "en".
const char* languageCode(Language which);
// $LIRVO_LANG when set and not empty replaces the preference; exactly "tr" or "en" decide, anything else
// ("auto" included) follows the user's locale: Turkish when its language begins with "tr".
Language decideLanguage(std::string_view preference);

// Whether `a` sorts before `b` for a reader of `in`: letters by that language's alphabet with case
// ignored (Turkish puts ç after c, ğ after g, ı before i, ö after o, ş after s, ü after u, and folds I to
// ı and İ to i), spaces and signs before digits and digits before letters; texts equal so far are told
// apart by their bytes, so the order is total.
bool sortsBefore(std::string_view a, std::string_view b, Language in);
inline bool sortsBefore(std::string_view a, std::string_view b) { return sortsBefore(a, b, language()); }

// A fresh table from the catalogue's rows: views on their static bytes, the first row of a key winning.
TranslationTable tableFromCatalogue();

// English key -> Turkish text from the catalogue in row order (first row of a repeated key wins); built
// once, on first use, from views on the catalogue's static bytes.
const TranslationTable& turkishTable();

} // namespace lirvo
