/*
 * Works out when a process started, in whole seconds since the Unix epoch, from the text files
 * under /proc. The process's start is recorded in clock ticks since boot, so it is divided by the
 * tick rate and added to the boot time. A value that cannot be read or parsed gives none.
 */
#include "pelorin/platform/core/ProcessStartTime.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <unistd.h>

namespace pelorin::platform {
namespace {

std::optional<std::int64_t> bootTime()
{
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line))
        if (line.rfind("btime ", 0) == 0) {
            // The number begins at offset 6, the length of "btime ".
            std::int64_t value = 0;
            const auto [end, error] = std::from_chars(line.data() + 6, line.data() + line.size(), value);
            (void)end;
            if (error == std::errc())
                return value;
        }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> processStartTime(std::int64_t pid)
{
    // The upper bound keeps out numbers that no pid_t could hold.
    if (pid < 1 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces and parentheses itself: fields count from the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skips the ')' and the space after it: "42 (a) b) S 1" leaves "S 1", so the first word read
    // is the state.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the name: state is field 3, the start time field 22.
    for (int index = 3; index <= 22; ++index)
        if (!(fields >> field))
            return std::nullopt;
    // Each read overwrote `field`, so it now holds the twentieth word, field 22.
    std::uint64_t ticks = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), ticks).ec != std::errc())
        return std::nullopt;
    const long perSecond = sysconf(_SC_CLK_TCK);
    const auto boot = bootTime();
    if (perSecond <= 0 || !boot)
        return std::nullopt;
    // With boot at 1,700,000,000 and 12,345 ticks at 100 a second, the result is 1,700,000,123;
    // the fraction is dropped.
    return *boot + static_cast<std::int64_t>(ticks / static_cast<std::uint64_t>(perSecond));
}

} // namespace pelorin::platform
