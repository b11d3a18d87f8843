#include "base/ProcessQueries.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace lirvo::process {
namespace {

// The state letter of /proc/<pid>/stat: the first character after the last ')' and a blank. The command
// name between the parentheses may itself hold ')' and blanks, hence the last one.
char stateLetter(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return '\0';
    char buffer[1024];
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    char state = '\0';
    for (std::size_t i = 0; i + 2 < count; ++i)
        if (buffer[i] == ')' && buffer[i + 1] == ' ')
            state = buffer[i + 2];
    return state;
}

bool isFolder(const char* path)
{
    struct stat status {};
    return path != nullptr && *path != '\0' && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::int64_t ownId() { return static_cast<std::int64_t>(::getpid()); }

bool isRunning(std::int64_t pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    const auto id = static_cast<pid_t>(pid);
    if (::kill(id, 0) != 0 && errno != EPERM)
        return false;
    const char state = stateLetter(id);
    // 'Z' zombie and 'X' dead have ended; a missing /proc entry means the process went meanwhile.
    return state != '\0' && state != 'Z' && state != 'X';
}

std::string temporaryFolder()
{
    const char* fromEnvironment = std::getenv("TMPDIR");
    if (isFolder(fromEnvironment))
        return fromEnvironment;
    return isFolder("/tmp") ? std::string("/tmp") : std::string();
}

} // namespace lirvo::process
