#include "base/SettingsFileAside.h"

#include "base/Log.h"
#include "pelorin/platform/core/FileSystem.h"

#include <fmt/format.h>

namespace lirvo {

namespace {
// Copies kept by earlier runs take the first names; this bounds the names tried.
constexpr int kMaxAsideNames = 100;
}

void keepUnreadableSettingsAside(const pelorin::File& file, std::uint64_t maxBytes,
                                 const std::function<bool(std::string_view text)>& readable)
{
    const std::string& path = file.getPath();
    const auto here = pelorin::platform::statusOf(path, false);
    if (!here || here->isFolder)
        return;
    if (const auto text = pelorin::platform::readRegularFile(path, maxBytes); text && readable(*text))
        return;
    for (int number = 1; number <= kMaxAsideNames; ++number) {
        const std::string aside = number == 1 ? path + ".unreadable" : fmt::format("{}.unreadable-{}", path, number);
        if (pelorin::platform::statusOf(aside, false))
            continue;
        if (pelorin::platform::renameReplacing(path, aside))
            logMessage("Settings: {} could not be read; kept as {}", path, aside);
        else
            logMessage("Settings: {} could not be read, nor kept aside", path);
        return;
    }
}

} // namespace lirvo
