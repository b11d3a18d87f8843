#pragma once

#include <spawn.h>
#include <string>
#include <vector>

namespace pelorin::platform {

// Starts `argv` (argv[0] looked up on PATH) with no shell, output to /dev/null. With `waitForExit`
// returns its exit status; otherwise 0 once started, the child being reaped in the background.
// -1 when it could not be started.
int spawnProcess(const std::vector<std::string>& argv, bool waitForExit);

// Attributes whose child gets SIGPIPE's and SIGXFSZ's default actions back (an ignored one survives exec), with
// `flags` set as well; destroy with posix_spawnattr_destroy.
void initSpawnAttributes(posix_spawnattr_t& attributes, short flags);

} // namespace pelorin::platform
