#pragma once

#include "pelorin/core/File.h"

#include <cstdint>

// Where per-user things live, and the process-id questions behind the autosave's ".pid" files. These
// only compute paths or ask the system: none of them creates a folder, and none of them throws.
namespace lirvo {

// USERPROFILE, else HOME, else the system's temporary folder, else "/tmp" (unset and empty count alike).
pelorin::File homeDir();
// APPDATA/Lirvo, else homeDir()/Lirvo: settings files and autosaves.
pelorin::File appDataDir();
// LOCALAPPDATA/Lirvo/Cache, else homeDir()/Lirvo/Cache: proxies, render cache, the assistant's work.
pelorin::File cacheDir();
// LOCALAPPDATA/Lirvo/Logs, else homeDir()/Lirvo/Logs: log files and crash dumps.
pelorin::File logsDir();
// homeDir()/Videos: the default parent of captures, recordings and generated media.
pelorin::File videosDir();

std::int64_t currentProcessId();
// Whether a process with this id runs now. Ids outside the system's range are never alive (they are not
// truncated to one that is), and a process that has ended but not been reaped is not alive either.
bool isProcessAlive(std::int64_t pid);

} // namespace lirvo
