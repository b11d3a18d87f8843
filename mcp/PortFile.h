#pragma once

#include "pelorin/core/File.h"

#include <string>

// The small file that tells other processes of this user where the running editor's MCP endpoint is.
namespace lirvo {

// LIRVO_MCP_PORT_FILE when set and not empty, else "mcp.json" in the per-user data folder; read afresh
// at every use.
pelorin::File portFilePath();

// Writes {"url", "port", "pid"} for this process, readable by its user alone. Failures are silent: the
// endpoint works without the file.
void writePortFileFor(const std::string& url, int port);
// Removes the file when this process wrote it; another instance's file stays.
void removePortFile();

// The URL of a running editor's endpoint, or empty. Only a URL that points at 127.0.0.1 on the file's
// own port with the path /mcp counts, and only while the file's process runs and that endpoint answers
// as Lirvo within 500 ms; a file that fails those checks is stale and removed.
std::string findRunningInstanceUrl();

} // namespace lirvo
