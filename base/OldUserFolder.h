#pragma once

#include <string>
#include <vector>

namespace lirvo {

// Moves the files of the folder earlier versions kept everything in (homeDir()/"Lirvo") to the per-user
// folders: "Logs" to logsDir(), "Autosave" to stateDir()/"Autosave", "Cache" to cacheDir(), the rest (the
// settings) to appDataDir(). Runs once: only while appDataDir() does not exist yet, which it creates. A
// file whose new place is taken stays where it was and the one there is kept; folders left empty are
// removed. Returns one line for the log per file moved or kept, for the caller to log once the log is open.
std::vector<std::string> moveOldUserFolder();

} // namespace lirvo
