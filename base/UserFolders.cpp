#include "base/UserFolders.h"

#include "base/ProcessQueries.h"
#include "pelorin/core/SystemInfo.h"

#include <optional>
#include <string>

namespace lirvo {
namespace {

constexpr const char* kProductFolder = "Lirvo";

// Unset and empty are the same: absent.
std::optional<std::string> presentVariable(const char* name)
{
    auto value = pelorin::SystemInfo::environmentVariable(name);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

// The local application-data folder's product folder when LOCALAPPDATA is present, else the home's.
pelorin::File localProductFolder()
{
    if (const auto local = presentVariable("LOCALAPPDATA"))
        return pelorin::File(*local).getChild(kProductFolder);
    return homeDir().getChild(kProductFolder);
}

} // namespace

pelorin::File homeDir()
{
    for (const char* name : {"USERPROFILE", "HOME"})
        if (const auto value = presentVariable(name))
            return pelorin::File(*value);
    const std::string temporary = process::temporaryFolder();
    return pelorin::File(temporary.empty() ? std::string("/tmp") : temporary);
}

pelorin::File appDataDir()
{
    if (const auto roaming = presentVariable("APPDATA"))
        return pelorin::File(*roaming).getChild(kProductFolder);
    return homeDir().getChild(kProductFolder);
}

pelorin::File cacheDir() { return localProductFolder().getChild("Cache"); }

pelorin::File logsDir() { return localProductFolder().getChild("Logs"); }

pelorin::File videosDir() { return homeDir().getChild("Videos"); }

std::int64_t currentProcessId() { return process::ownId(); }

bool isProcessAlive(std::int64_t pid) { return process::isRunning(pid); }

} // namespace lirvo
