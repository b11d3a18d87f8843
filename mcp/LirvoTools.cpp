#include "mcp/LirvoTools.h"

#include "mcp/Server.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"

#include "pelorin/core/Json.h"

#include <stdexcept>
#include <utility>

namespace lirvo::mcp {

pelorin::Var checkedSchema(const std::string& schema)
{
    pelorin::JsonParseResult parsed = pelorin::parseJson(schema);
    if (!parsed.ok)
        throw std::runtime_error("bad schema: " + schema);
    return std::move(parsed.value);
}

namespace {

Tool makeTool(std::string name, std::string title, std::string description, const std::string& schema,
              ToolRegistrar::Handler handler)
{
    Tool tool;
    tool.inputSchema = checkedSchema(schema);
    tool.name = std::move(name);
    tool.title = std::move(title);
    tool.description = std::move(description);
    tool.handler = std::move(handler);
    return tool;
}

} // namespace

void ToolRegistrar::addTool(std::string name, std::string title, std::string description, const std::string& schema,
                            bool readOnly, bool destructive, Handler handler)
{
    Tool tool = makeTool(std::move(name), std::move(title), std::move(description), schema, std::move(handler));
    tool.readOnlyHint = readOnly;
    tool.destructiveHint = destructive;
    tool.idempotentHint = readOnly;
    server.addTool(std::move(tool));
}

void ToolRegistrar::addOpenWorldTool(std::string name, std::string title, std::string description,
                                     const std::string& schema, bool readOnly, Handler handler)
{
    Tool tool = makeTool(std::move(name), std::move(title), std::move(description), schema, std::move(handler));
    tool.readOnlyHint = readOnly;
    tool.openWorld = true;
    server.addTool(std::move(tool));
}

ToolRegistrar::Handler ToolRegistrar::bind(ToolResult (*handler)(Editor&, const pelorin::Var&)) const
{
    return [&editor = editor, handler](const pelorin::Var& arguments) { return handler(editor, arguments); };
}

void registerLirvoTools(Server& server, Editor& editor)
{
    ToolRegistrar registrar{server, editor, plainFrameSchema()};
    registerViewTools(registrar);
    registerFrameTools(registrar);
    registerMediaTools(registrar);
    registerSequenceTools(registrar);
    registerClipTools(registrar);
    registerEffectTools(registrar);
    registerTransitionTools(registrar);
    registerGraphicsTools(registrar);
    registerMarkerTools(registrar);
    registerTransportTools(registrar);
    registerExportTools(registrar);
    registerGenerationTools(registrar);
    registerAudioRoleTools(registrar);
}

} // namespace lirvo::mcp
