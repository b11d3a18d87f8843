#pragma once

#include "mcp/Server.h"

namespace lirvo::mcp::testing {

// The tools, resources and prompt that the tests serve in place of the editor's:
// echo (text), add (a, b), tool_error, std_error, image, block_message_thread (ms), world_echo (text,
// open-world); the resource test://greeting, the binary resource test://bytes, the template
// test://item/{id}; the prompt greet.
void registerTestRegistry(Server& server);

// What an outside conformance suite calls, by the names it calls: tools test_simple_text,
// test_image_content, test_error_handling and json_schema_2020_12_tool; resources test://static-text and
// test://static-binary; the template test://template/{id}/data; prompts test_simple_prompt and
// test_prompt_with_arguments.
void registerConformanceNames(Server& server);

} // namespace lirvo::mcp::testing
