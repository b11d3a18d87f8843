#pragma once

#include "mcp/Records.h"

#include <functional>
#include <string>

namespace lirvo {
class Editor;
}

namespace lirvo::mcp {

class Server;

// What the tool groups register through: the two registration helpers and the schema pieces shared by
// one registration run.
struct ToolRegistrar {
    using Handler = std::function<ToolResult(const pelorin::Var& arguments)>;

    Server& server;
    Editor& editor;
    std::string plainFrame; // the frame-or-timecode schema without a lead-in

    // Read-only tools are idempotent; no tool registered here reaches outside services.
    void addTool(std::string name, std::string title, std::string description, const std::string& schema,
                 bool readOnly, bool destructive, Handler handler);
    // Tools that call outside services: never idempotent, never destructive.
    void addOpenWorldTool(std::string name, std::string title, std::string description, const std::string& schema,
                          bool readOnly, Handler handler);
    // A handler of the editor and the arguments, bound to this registration's editor.
    Handler bind(ToolResult (*handler)(Editor&, const pelorin::Var&)) const;
};

// The schema text parsed; std::runtime_error "bad schema: " + the text when it does not parse.
pelorin::Var checkedSchema(const std::string& schema);

// The groups, each in catalogue order.
void registerViewTools(ToolRegistrar& registrar);
void registerSequenceTools(ToolRegistrar& registrar);
void registerClipTools(ToolRegistrar& registrar);
void registerEffectTools(ToolRegistrar& registrar);
void registerTransitionTools(ToolRegistrar& registrar);
void registerGraphicsTools(ToolRegistrar& registrar);
void registerMarkerTools(ToolRegistrar& registrar);
void registerTransportTools(ToolRegistrar& registrar);
void registerFrameTools(ToolRegistrar& registrar);
void registerMediaTools(ToolRegistrar& registrar);
void registerExportTools(ToolRegistrar& registrar);
void registerGenerationTools(ToolRegistrar& registrar);
void registerAudioRoleTools(ToolRegistrar& registrar);

} // namespace lirvo::mcp
