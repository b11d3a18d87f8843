#pragma once

#include <string>

namespace lirvo {

// Forwards each line of inFd as an HTTP POST to a running editor's endpoint and writes its replies to
// outFd, one per line, keeping the HTTP session on the client's behalf and re-opening it when the editor
// has forgotten it or restarted. Where the endpoint refuses a connection or a token, the port file is read
// again and an editor it names elsewhere is taken. Runs until the input ends (0) or outFd cannot be
// written (1).
int runStdioBridge(const std::string& url, int inFd, int outFd);

} // namespace lirvo
