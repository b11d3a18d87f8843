#pragma once

#include <string>
#include <vector>

namespace pelorin::platform {

// Starts `argv` (argv[0] looked up on PATH) with no shell, output to /dev/null. With `waitForExit`
// returns its exit status; otherwise 0 once started, the child being reaped in the background.
// -1 when it could not be started.
int spawnProcess(const std::vector<std::string>& argv, bool waitForExit);

} // namespace pelorin::platform
