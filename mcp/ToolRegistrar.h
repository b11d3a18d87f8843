#pragma once

#include "mcp/ArgumentRules.h"
#include "mcp/Records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

    // Read-only tools are idempotent; no tool registered here reaches outside services. Every call's
    // arguments are checked against the schema, and against the orders of pairs given, before the handler
    // runs (ArgumentRules); the bounds of the `limited` arguments say what the handler limits a number to.
    void addTool(std::string name, std::string title, std::string description, const std::string& schema,
                 bool readOnly, bool destructive, Handler handler, std::vector<ArgumentOrder> orders = {},
                 std::vector<std::string> limited = {});
    // Tools that call outside services: never idempotent, never destructive.
    void addOpenWorldTool(std::string name, std::string title, std::string description, const std::string& schema,
                          bool readOnly, Handler handler, std::vector<std::string> limited = {});
    // The frame of a frame-or-timecode value at the active sequence's rate, for an order of two frames;
    // none for a negative frame when `negativeUnset` is set (such a point reads as unset).
    std::function<std::optional<double>(const pelorin::Var&)> frameReader(bool negativeUnset) const;
    // A handler of the editor and the arguments, bound to this registration's editor.
    Handler bind(ToolResult (*handler)(Editor&, const pelorin::Var&)) const;
};

// The schema text parsed; std::runtime_error "bad schema: " + the text when it does not parse, and
// "unchecked schema (" + why + "): " + the text when it holds what ArgumentRules does not read.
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
