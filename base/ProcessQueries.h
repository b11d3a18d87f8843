#pragma once

#include <cstdint>
#include <string>

// The few process questions the shell asks the system; the only shell code besides the crash handler
// that includes system headers.
namespace lirvo::process {

std::int64_t ownId();
// kill(pid, 0) succeeds or is refused for lack of permission, and the process is not a zombie.
bool isRunning(std::int64_t pid);
// The system's temporary folder ($TMPDIR when it names a folder), or empty when there is none.
std::string temporaryFolder();

} // namespace lirvo::process
