#pragma once

#include "mcp/Server.h"

namespace lirvo::mcp::testing {

// The tools, resources and prompt that the tests serve in place of the editor's:
// echo (text), add (a, b), tool_error, std_error, image, block_message_thread (ms); the resource
// test://greeting, the binary resource test://bytes, the template test://item/{id}; the prompt greet.
void registerTestRegistry(Server& server);

} // namespace lirvo::mcp::testing
