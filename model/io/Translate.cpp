#include "model/io/Translate.h"

#include <atomic>

namespace lirvo {
namespace {

std::atomic<const TranslationTable*> installedTable{nullptr};

} // namespace

void setTranslationTable(const TranslationTable* table) { installedTable.store(table, std::memory_order_release); }

const char* tr(const char* english)
{
    if (english == nullptr)
        return nullptr;
    const TranslationTable* table = installedTable.load(std::memory_order_acquire);
    if (table == nullptr)
        return english;
    const auto entry = table->find(std::string_view(english));
    return entry != table->end() && entry->second != nullptr ? entry->second : english;
}

std::string trFormat(const char* englishFormat, std::string_view argument)
{
    const char* translated = tr(englishFormat);
    const std::string_view format = translated ? translated : "";
    std::string out;
    out.reserve(format.size() + argument.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '{' && next == '}') {
            out += argument;
            ++i;
        } else if ((c == '{' && next == '{') || (c == '}' && next == '}')) {
            out += c;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string trFormat(const char* englishFormat, std::int32_t argument)
{
    return trFormat(englishFormat, std::to_string(argument));
}

} // namespace lirvo
