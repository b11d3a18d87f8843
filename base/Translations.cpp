#include "base/Translations.h"

#include "base/TranslationCatalogue.h"
#include "pelorin/core/SystemInfo.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/core/Utf8.h"

#include <atomic>
#include <string>

namespace lirvo {
namespace {

std::atomic<int> currentLanguage {static_cast<int>(Language::english)};

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The Turkish alphabet's small letters in order, with q, w and x where the Latin alphabet has them.
constexpr std::u32string_view kTurkishAlphabet = U"abc\u00E7defg\u011Fh\u0131ijklmno\u00F6pqrs\u015Ftu\u00FCvwxyz";

// The weight of one code point at the first level of comparison: signs and spaces, then digits, then
// letters in the alphabet's order, then whatever the alphabet does not hold, by code point.
std::uint32_t sortWeight(std::uint32_t cp, Language in)
{
    constexpr std::uint32_t digits = 0x100, letters = 0x200, others = 0x1000;
    if (cp >= '0' && cp <= '9')
        return digits + (cp - '0');
    if (in == Language::turkish) {
        if (cp == 'I')
            cp = 0x131; // dotless: the capital of ı, not of i
        else if (cp == 0xE2 || cp == 0xC2)
            cp = 'a'; // â, î and û are read as their plain vowels
        else if (cp == 0xEE || cp == 0xCE)
            cp = 'i';
        else if (cp == 0xFB || cp == 0xDB)
            cp = 'u';
        const std::uint32_t lower = pelorin::toLowerCodePoint(cp);
        if (const std::size_t at = kTurkishAlphabet.find(static_cast<char32_t>(lower)); at != std::u32string_view::npos)
            return letters + static_cast<std::uint32_t>(at);
        cp = lower;
    } else {
        cp = pelorin::toLowerCodePoint(cp);
        if (cp >= 'a' && cp <= 'z')
            return letters + (cp - 'a');
    }
    return cp < 0x80 ? cp : others + cp;
}

} // namespace

bool sortsBefore(std::string_view a, std::string_view b, Language in)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t x = sortWeight(pelorin::utf8Decode(a, i), in);
        const std::uint32_t y = sortWeight(pelorin::utf8Decode(b, j), in);
        if (x != y)
            return x < y;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size(); // a prefix first
    return a < b;
}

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
