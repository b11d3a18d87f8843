#include "model/io/Translate.h"

#include <atomic>
#include <optional>
#include <utility>

namespace lirvo {
namespace {

std::atomic<const TranslationTable*> installedTable{nullptr};

} // namespace

void setTranslationTable(const TranslationTable* table) { installedTable.store(table, std::memory_order_release); }

const TranslationTable* translationTable() { return installedTable.load(std::memory_order_acquire); }

namespace {

// Kept out of tr itself, so that the English path stays a load and a test with no frame to set up.
[[gnu::noinline]] const char* lookUp(const TranslationTable& table, const char* english)
{
    const auto entry = table.find(std::string_view(english));
    return entry != table.end() && entry->second != nullptr ? entry->second : english;
}

} // namespace

const char* tr(const char* english)
{
    const TranslationTable* table = installedTable.load(std::memory_order_acquire);
    if (table == nullptr || english == nullptr)
        return english;
    return lookUp(*table, english);
}

std::string tr(std::string_view english)
{
    const TranslationTable* table = installedTable.load(std::memory_order_acquire);
    if (table == nullptr)
        return std::string(english);
    const auto entry = table->find(english);
    return entry != table->end() && entry->second != nullptr ? std::string(entry->second) : std::string(english);
}

namespace {

// The format with every brace that opens or closes no field doubled, so that it stands for itself.
std::string withStrayBracesEscaped(std::string_view format)
{
    std::string out;
    out.reserve(format.size() + 8);
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if ((c == '{' && next == '{') || (c == '}' && next == '}')) {
            out += c;
            out += c;
            ++i;
        } else if (c == '{') {
            const std::size_t close = format.find_first_of("{}", i + 1);
            if (close != std::string_view::npos && format[close] == '}') {
                out.append(format.substr(i, close - i + 1));
                i = close;
            } else {
                out += "{{";
            }
        } else if (c == '}') {
            out += "}}";
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> tryFormat(std::string_view format, fmt::format_args arguments)
{
    try {
        return fmt::vformat(fmt::string_view(format.data(), format.size()), arguments);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

namespace detail {

std::string formatTranslated(const char* englishFormat, fmt::format_args arguments)
{
    if (englishFormat == nullptr)
        return {};
    const char* translated = tr(englishFormat);
    // A translation whose placeholders do not fit falls back to the English text.
    if (translated != englishFormat)
        if (auto filled = tryFormat(translated, arguments))
            return *std::move(filled);
    if (auto filled = tryFormat(englishFormat, arguments))
        return *std::move(filled);
    if (auto filled = tryFormat(withStrayBracesEscaped(englishFormat), arguments))
        return *std::move(filled);
    return englishFormat;
}

} // namespace detail
} // namespace lirvo
