#include "base/UserFolders.h"

#include "base/ProcessQueries.h"
#include "pelorin/core/SystemInfo.h"

#include <optional>
#include <string>
#include <string_view>

namespace lirvo {
namespace {

constexpr const char* kProductFolder = "lirvo";

// Unset and empty are the same: absent.
std::optional<std::string> presentVariable(const char* name)
{
    auto value = pelorin::SystemInfo::environmentVariable(name);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

// A base directory: the variable when it holds an absolute path, else the folder under the home.
pelorin::File baseDirectory(const char* variable, std::string_view underHome)
{
    if (const auto value = presentVariable(variable); value && value->front() == '/')
        return pelorin::File(*value);
    return homeDir().getChild(std::string(underHome));
}

} // namespace

pelorin::File homeDir()
{
    if (const auto value = presentVariable("HOME"))
        return pelorin::File(*value);
    const std::string temporary = process::temporaryFolder();
    return pelorin::File(temporary.empty() ? std::string("/tmp") : temporary);
}

pelorin::File appDataDir() { return baseDirectory("XDG_CONFIG_HOME", ".config").getChild(kProductFolder); }

pelorin::File stateDir() { return baseDirectory("XDG_STATE_HOME", ".local/state").getChild(kProductFolder); }

pelorin::File cacheDir() { return baseDirectory("XDG_CACHE_HOME", ".cache").getChild(kProductFolder); }

pelorin::File logsDir() { return stateDir(); }

pelorin::File videosDir()
{
    // The framework reads XDG_VIDEOS_DIR and user-dirs.dirs; without a home it has no answer.
    if (presentVariable("HOME"))
        if (const pelorin::File videos = pelorin::File::specialFolder(pelorin::File::SpecialFolder::videos);
            !videos.isEmpty())
            return videos;
    return homeDir().getChild("Videos");
}

std::int64_t currentProcessId() { return process::ownId(); }

bool isProcessAlive(std::int64_t pid) { return process::isRunning(pid); }

} // namespace lirvo
