#include "base/SettingsFileAside.h"

#include "base/Log.h"
#include "pelorin/platform/core/FileSystem.h"

#include <fmt/format.h>

#include <cerrno>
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
    // Through links the user's file is the one at the end of the chain, and every link stays theirs. A chain
    // that loops or leads into a missing folder is left as it is: the write refuses it and says why.
    std::string damaged = path;
    if (here->isSymbolicLink) {
        const auto behind = pelorin::platform::pathBehindLinks(path);
        if (!behind)
            return;
        const auto there = pelorin::platform::statusOf(*behind, false);
        if (!there || there->isFolder)
            return; // nothing to lose: the save makes the file, or its folder's reason stops it
        damaged = *behind;
    }
    // The first free name; with every name taken, the copy written longest ago gives up its name.
    int free = 0;
    int oldest = 0;
    std::int64_t oldestTime = 0;
    for (int number = 1; number <= kMaxAsideNames && free == 0; ++number) {
        const auto status = pelorin::platform::statusOf(asideName(damaged, number), false);
        if (!status)
            free = number;
        else if (oldest == 0 || status->lastWriteNs < oldestTime)
            std::tie(oldest, oldestTime) = std::pair(number, status->lastWriteNs);
    }
    std::string dropped;
    if (free == 0) {
        dropped = asideName(damaged, oldest);
        if (!pelorin::platform::removeNonFolder(dropped)) {
            logMessage("Settings: {} could not be read, nor kept aside ({} copies kept already)", damaged, kMaxAsideNames);
            return;
        }
        free = oldest;
    }
    const std::string aside = asideName(damaged, free);
    if (!pelorin::platform::renameReplacing(damaged, aside))
        logMessage("Settings: {} could not be read, nor kept aside", damaged);
    else if (!dropped.empty())
        logMessage("Settings: {} could not be read; kept as {} in place of the oldest of {} copies", damaged, aside,
                   kMaxAsideNames);
    else
        logMessage("Settings: {} could not be read; kept as {}", damaged, aside);
}

bool writeSettingsFile(const pelorin::File& file, std::string_view text, pelorin::FileAccess access)
{
    errno = 0;
    if (file.replaceContents(text.data(), text.size(), access))
        return true;
    // Often written at quit, when nothing is on screen to tell: the log is where the user finds why.
    const int error = errno;
    logMessage("Settings: could not write {} ({})", file.getPath(),
               error != 0 ? pelorin::platform::errorText(error) : std::string("unknown error"));
    errno = error;
    return false;
}

} // namespace lirvo
