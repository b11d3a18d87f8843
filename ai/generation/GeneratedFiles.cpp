#include "ai/generation/GeneratedFiles.h"

#include "model/io/Translate.h"
#include "pelorin/core/Json.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdio>
#include <ctime>

namespace lirvo::gen {

namespace {

// Long enough for a readable name, short enough to leave room for the folder, a number and an extension.
constexpr int kMaxSlugCharacters = 48;
// The highest number tried after the plain name.
constexpr int kMaxFileNumber = 9999;

bool isAsciiAlphanumeric(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the whole UTF-8 character at `at`, or 0 when the bytes there do not form one.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// Claims the name by creating it; false when something is there already or it cannot be made.
bool createExclusively(const pelorin::File& file)
{
    std::FILE* claimed = file.openStdio("wbx");
    if (claimed == nullptr)
        return false;
    return std::fclose(claimed) == 0;
}

std::string localTimestamp()
{
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}", fmt::localtime(std::time(nullptr)));
}

} // namespace

std::string fileSlug(std::string_view name, std::string_view fallback)
{
    std::string slug;
    int kept = 0;
    bool pendingSeparator = false;
    for (std::size_t i = 0; i < name.size() && kept < kMaxSlugCharacters;) {
        const auto c = static_cast<unsigned char>(name[i]);
        std::size_t length = isAsciiAlphanumeric(c) ? 1 : c >= 0x80 ? utf8Length(name, i) : 0;
        if (length == 0) {
            pendingSeparator = !slug.empty();
            ++i;
            continue;
        }
        if (pendingSeparator)
            slug += '-';
        pendingSeparator = false;
        slug.append(name.substr(i, length));
        ++kept;
        i += length;
    }
    return slug.empty() ? std::string(fallback) : slug;
}

std::variant<pelorin::File, std::string> saveMedia(const pelorin::File& folder, const std::string& slug,
                                                       const std::string& extension,
                                                       const std::vector<std::uint8_t>& bytes, pelorin::Var record)
{
    const pelorin::File first = folder.getChild(slug + "." + extension);
    const std::string failure = trFormat("Could not write {}", first.getPath());
    if (folder.createFolders())
        return failure;
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        const pelorin::File file = n == 1 ? first : folder.getChild(fmt::format("{}-{}.{}", slug, n, extension));
        const pelorin::File recordFile(file.getPath() + ".json");
        // Both names are claimed before anything is written, so that neither a file of another caller nor
        // an old record is ever replaced.
        if (file.exists() || recordFile.exists() || !createExclusively(file))
            continue;
        if (!createExclusively(recordFile)) {
            file.remove();
            continue;
        }
        if (!file.replaceContents(bytes.data(), bytes.size())) {
            file.remove();
            recordFile.remove();
            return trFormat("Could not write {}", file.getPath());
        }
        if (record.getObject() == nullptr)
            record = pelorin::Var::object();
        record.set("created", pelorin::Var(localTimestamp()));
        pelorin::JsonOptions pretty;
        pretty.pretty = true;
        const std::string text = pelorin::toJson(record, pretty);
        // The record only describes the file: losing it is not worth failing the generation for.
        if (!recordFile.replaceContents(text.data(), text.size()))
            recordFile.remove();
        return file;
    }
    return failure;
}

} // namespace lirvo::gen
