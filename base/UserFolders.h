#pragma once

#include "pelorin/core/File.h"

#include <cstdint>

// Where per-user things live, after the XDG base directories, and the process-id questions behind the
// autosave's ".pid" files. These only compute paths or ask the system: none of them creates a folder, and
// none of them throws. A base-directory variable counts only when it holds an absolute path; unset, empty
// and relative values alike give the default.
namespace lirvo {

// HOME, else the system's temporary folder, else "/tmp" (unset and empty count alike).
pelorin::File homeDir();
// $XDG_CONFIG_HOME/lirvo, else homeDir()/.config/lirvo: the settings files.
pelorin::File appDataDir();
// $XDG_STATE_HOME/lirvo, else homeDir()/.local/state/lirvo: autosaves, logs and crash dumps.
pelorin::File stateDir();
// $XDG_CACHE_HOME/lirvo, else homeDir()/.cache/lirvo: proxies, render cache, thumbnails, the assistant's work.
pelorin::File cacheDir();
// The log files and crash dumps: stateDir().
pelorin::File logsDir();
// XDG_VIDEOS_DIR from the environment, else from user-dirs.dirs in the configuration folder, else
// homeDir()/Videos: the default parent of captures, recordings and generated media.
pelorin::File videosDir();

std::int64_t currentProcessId();
// Whether a process with this id runs now. Ids outside the system's range are never alive (they are not
// truncated to one that is), and a process that has ended but not been reaped is not alive either.
bool isProcessAlive(std::int64_t pid);

} // namespace lirvo
