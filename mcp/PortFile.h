#pragma once

#include "pelorin/core/File.h"

#include <string>

// The small file that tells other processes of this user where the running editor's MCP endpoint is.
namespace lirvo {

// LIRVO_MCP_PORT_FILE when set and not empty, else "mcp.json" in the per-user data folder; read afresh
// at every use.
pelorin::File portFilePath();

// Writes {"url", "port", "pid"} for this process, readable by its user alone. Other editors still running
// keep their entries, latest first, in "instances"; with none the file holds those three members alone.
// Failures are silent: the endpoint works without the file.
void writePortFileFor(const std::string& url, int port);
// Takes this process's entry out: another running editor's entry then heads the file, and the file goes
// when none is left. A file without an entry of this process stays as it is.
void removePortFile();

// The URL of a running editor's endpoint, or empty: the first entry whose URL points at 127.0.0.1 on the
// entry's own port with the path /mcp, whose process runs and whose endpoint answers as Lirvo within
// 500 ms. Entries before it fail those checks: they are stale and removed (the file with them when none
// is left).
std::string findRunningInstanceUrl();

} // namespace lirvo
