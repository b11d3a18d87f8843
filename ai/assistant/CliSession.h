#pragma once

#include "ai/settings/AiSettings.h"

#include <array>
#include <string>

namespace lirvo {

// The agent program's absolute path, or empty when none is found: a typed `cliPath` (made absolute
// against the current folder) when it is an executable regular file, else the first executable regular file
// named by the provider's id in PATH's absolute folders, the usual install folders and HOME's.
std::string findAgentCommand(const AiSettings& settings, AiProvider provider);
// The same for every provider in a local session in `settings` (indexed by AiProvider; the others stay
// empty), each folder looked at once.
std::array<std::string, 3> findAgentCommands(const AiSettings& settings);

} // namespace lirvo
