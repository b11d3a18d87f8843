#pragma once

namespace lirvo {
class Editor;
}

namespace lirvo::mcp {

class Server;

// Fills the server's tool table with the editor's tools, in catalogue order. Every handler keeps a
// reference to the editor and runs on the message thread. Throws std::runtime_error "bad schema: …" when
// a schema text does not parse (a build defect).
void registerLirvoTools(Server& server, Editor& editor);

} // namespace lirvo::mcp
