// Serves the test registry over standard input and output, as `lirvo --mcp` serves the editor's.
// LIRVO_MCP_BUSY_MS shortens the wait for the message thread.

#include "TestRegistry.h"

#include "mcp/McpService.h"

#include "pelorin/core/MessageLoop.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

int main()
{
    pelorin::MessageLoop::instance();
    lirvo::McpService service(lirvo::mcp::testing::registerTestRegistry);
    if (const char* busyMs = std::getenv("LIRVO_MCP_BUSY_MS")) {
        int ms = 0;
        std::from_chars(busyMs, busyMs + std::strlen(busyMs), ms);
        service.setBusyTimeoutForTesting(ms);
    }
    return pelorin::runApp([&service] { service.startStdio(0, 1, pelorin::quitApp); });
}
