#pragma once

namespace lirvo {
class Editor;
}

namespace lirvo::mcp {

class Server;

// Adds the editor's resources, resource templates and prompts, in their listing order. Called right
// after registerLirvoTools; every read runs on the message thread and builds its contents afresh.
void registerLirvoResources(Server& server, Editor& editor);

} // namespace lirvo::mcp
