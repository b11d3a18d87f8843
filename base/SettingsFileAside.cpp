#include "base/SettingsFileAside.h"

#include "base/Log.h"
#include "pelorin/platform/core/FileSystem.h"

#include <fmt/format.h>

#include <tuple>
#include <utility>

namespace lirvo {

namespace {
// Copies kept by earlier runs take the first names; past this many the oldest copy makes room.
constexpr int kMaxAsideNames = 100;

std::string asideName(const std::string& path, int number)
{
    return number == 1 ? path + ".unreadable" : fmt::format("{}.unreadable-{}", path, number);
}

// A link to a file not made yet, in a folder that exists: the save makes that file, and nothing is lost.
bool leadsToAFileToBeMade(const std::string& path)
{
    const auto behind = pelorin::platform::pathBehindLinks(path);
    if (!behind || pelorin::platform::statusOf(*behind, false))
        return false;
    const std::size_t slash = behind->rfind('/');
    const auto folder = pelorin::platform::statusOf(slash == std::string::npos ? "." : behind->substr(0, slash + 1), true);
    return folder && folder->isFolder;
}
} // namespace

void keepUnreadableSettingsAside(const pelorin::File& file, std::uint64_t maxBytes,
                                 const std::function<bool(std::string_view text)>& readable)
{
    const std::string& path = file.getPath();
    const auto here = pelorin::platform::statusOf(path, false);
    if (!here || here->isFolder)
        return;
    if (const auto text = pelorin::platform::readRegularFile(path, maxBytes); text && readable(*text))
        return;
    if (here->isSymbolicLink && leadsToAFileToBeMade(path))
        return;
    // The first free name; with every name taken, the copy written longest ago gives up its name.
    int free = 0;
    int oldest = 0;
    std::int64_t oldestTime = 0;
    for (int number = 1; number <= kMaxAsideNames && free == 0; ++number) {
        const auto status = pelorin::platform::statusOf(asideName(path, number), false);
        if (!status)
            free = number;
        else if (oldest == 0 || status->lastWriteNs < oldestTime)
            std::tie(oldest, oldestTime) = std::pair(number, status->lastWriteNs);
    }
    std::string dropped;
    if (free == 0) {
        dropped = asideName(path, oldest);
        if (!pelorin::platform::removeNonFolder(dropped)) {
            logMessage("Settings: {} could not be read, nor kept aside ({} copies kept already)", path, kMaxAsideNames);
            return;
        }
        free = oldest;
    }
    const std::string aside = asideName(path, free);
    if (!pelorin::platform::renameReplacing(path, aside))
        logMessage("Settings: {} could not be read, nor kept aside", path);
    else if (!dropped.empty())
        logMessage("Settings: {} could not be read; kept as {} in place of the oldest of {} copies", path, aside,
                   kMaxAsideNames);
    else
        logMessage("Settings: {} could not be read; kept as {}", path, aside);
}

} // namespace lirvo
