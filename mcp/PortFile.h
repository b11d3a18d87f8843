#pragma once

#include "pelorin/core/File.h"

#include <string>

// The small file that tells other processes of this user where the running editor's MCP endpoint is.
namespace lirvo {

// LIRVO_MCP_PORT_FILE when set and not empty, else "mcp.json" in the per-user data folder; read afresh
// at every use.
pelorin::File portFilePath();

// Writes {"url", "port", "pid", "started"} for this process, readable by its user alone. Other editors'
// entries that are not known stale (their process has ended, their URL is not a local endpoint) stay,
// latest first, in "instances"; with none the file holds this process's members alone. Every change of
// the file is made under the lock "mcp.json.lock" beside it and never without it. The result says why the
// file could not be written, empty when it was: the endpoint works without the file, but nothing started
// with --mcp finds it then.
std::string writePortFileFor(const std::string& url, int port);
// Takes this process's entry out: another running editor's entry then heads the file, and the file goes
// when none is left. A file without an entry of this process stays as it is.
void removePortFile();

// The URL of a running editor's endpoint, or empty: the first entry whose URL points at 127.0.0.1 on the
// entry's own port with the path /mcp, whose process runs and whose endpoint answers as Lirvo within
// 500 ms. An entry before it is stale and removed (the file with it when none is left) when its process
// has ended, its URL is not that local endpoint, nothing listens on its port or another program answers
// there; an editor that is stopped or slow to answer is only passed over and keeps its entry.
std::string findRunningInstanceUrl();

} // namespace lirvo
