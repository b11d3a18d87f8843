#include "base/Translations.h"

#include "base/TranslationCatalogue.h"
#include "pelorin/core/SystemInfo.h"

#include <atomic>
#include <string>

namespace lirvo {
namespace {

std::atomic<int> currentLanguage {static_cast<int>(Language::english)};

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

Language language() { return static_cast<Language>(currentLanguage.load(std::memory_order_acquire)); }

void setLanguage(Language chosen)
{
    currentLanguage.exchange(static_cast<int>(chosen), std::memory_order_acq_rel);
    setTranslationTable(chosen == Language::turkish ? &turkishTable() : nullptr);
}

const char* languageCode(Language which) { return which == Language::turkish ? "tr" : "en"; }

Language decideLanguage(std::string_view preference)
{
    const auto variable = pelorin::SystemInfo::environmentVariable("LIRVO_LANG");
    const std::string chosen = variable && !variable->empty() ? *variable : std::string(preference);
    if (chosen == "tr")
        return Language::turkish;
    if (chosen == "en")
        return Language::english;
    const std::string locale = pelorin::SystemInfo::userLanguage();
    const bool turkish = locale.size() >= 2 && asciiLower(locale[0]) == 't' && asciiLower(locale[1]) == 'r';
    return turkish ? Language::turkish : Language::english;
}

TranslationTable tableFromCatalogue()
{
    TranslationTable table;
    const auto rows = translationCatalogue();
    table.reserve(rows.size());
    for (const TranslationRow& row : rows)
        table.emplace(std::string_view(row.english, row.englishLength), row.turkish);
    return table;
}

const TranslationTable& turkishTable()
{
    // A function-local static: the first caller builds it while any other waits, then it is only read.
    static const TranslationTable table = tableFromCatalogue();
    return table;
}

} // namespace lirvo
