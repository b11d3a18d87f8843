/*
 * Turns the name, schema text and handler of a tool into an entry of the server's tool table. One
 * ToolRegistrar is passed through the groups of tools; addTool and addOpenWorldTool both build
 * their entry with makeTool, which parses the schema and derives the argument rules from it, and
 * then set the hints. The two differ in how the argument check learns the frame rate: directly, or
 * through a step on the message thread. The callables made here refer to the editor, which must
 * outlive them, and not to the registrar.
 */
#include "mcp/LirvoTools.h"

#include "editor/Editor.h"
#include "mcp/MessageThreadStep.h"
#include "mcp/Server.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "model/records/SequenceLimits.h"

#include "pelorin/core/Json.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace lirvo::mcp {

// The message carries the whole schema text, which is what identifies the tool at fault, since no
// name is known here.
pelorin::Var checkedSchema(const std::string& schema)
{
    pelorin::JsonParseResult parsed = pelorin::parseJson(schema);
    if (!parsed.ok)
        throw std::runtime_error("bad schema: " + schema);
    return std::move(parsed.value);
}

namespace {

// How the check reads a frame argument: as the handler does, at the active sequence's rate. A call that
// runs off the message thread asks it for the rate, and only for a timecode: a frame number needs none.
std::function<std::optional<std::int64_t>(const pelorin::Var&)> frameCheck(const Editor& editor, bool offMessageThread)
{
    // Here the rate is read on the calling thread, at each check, so a changed sequence rate takes
    // effect without registering again.
    if (!offMessageThread)
        return [&editor](const pelorin::Var& value) { return frameOf(value, editor.sequence.fps); };
    return [&editor](const pelorin::Var& value) {
        double fps = kMaxFps;
        // Only text that is not a number needs the rate: "00:00:02:00" does, while the number 48
        // goes straight to frameOf without waiting for the message thread.
        if (value.getString() && !numberOf(value)) {
            try {
                // The step writes to the local fps by reference, so it must not start after this
                // function has returned; a wait that gives up has to withdraw it.
                runOnMessageThread([&] { fps = editor.sequence.fps; }, StepWait::withdrawIfNotStarted);
            } catch (const ToolError&) {
                // Busy or stopping: the handler, which needs the message thread too, says so.
                fps = kMaxFps;
            }
        }
        return frameOf(value, fps);
    };
}

// The schema is parsed first because the rules are built from the parsed form. The schema text
// itself is left unmoved, since both error messages quote it.
Tool makeTool(const Editor& editor, std::string name, std::string title, std::string description,
              const std::string& schema, ToolRegistrar::Handler handler, std::vector<ArgumentOrder> orders,
              std::vector<std::string> limited, bool openWorld)
{
    Tool tool;
    tool.inputSchema = checkedSchema(schema);
    ArgumentTerms terms;
    terms.frame = frameCheck(editor, openWorld);
    terms.limited = std::move(limited);
    try {
        tool.argumentRules = std::make_shared<const ArgumentRules>(tool.inputSchema, std::move(orders), std::move(terms));
    } catch (const std::invalid_argument& error) {
        // std::invalid_argument is not a std::runtime_error, so it is converted: a schema the
        // rules reject then stops registration with the same type as one that does not parse.
        throw std::runtime_error("unchecked schema (" + std::string(error.what()) + "): " + schema);
    }
    tool.name = std::move(name);
    tool.title = std::move(title);
    tool.description = std::move(description);
    tool.handler = std::move(handler);
    return tool;
}

} // namespace

void ToolRegistrar::addTool(std::string name, std::string title, std::string description, const std::string& schema,
                            bool readOnly, bool destructive, Handler handler, std::vector<ArgumentOrder> orders,
                            std::vector<std::string> limited)
{
    Tool tool = makeTool(editor, std::move(name), std::move(title), std::move(description), schema, std::move(handler),
                         std::move(orders), std::move(limited), false);
    tool.readOnlyHint = readOnly;
    tool.destructiveHint = destructive;
    // Only reading tools are marked as repeatable. A second identical add_marker call, for
    // instance, adds a second marker.
    tool.idempotentHint = readOnly;
    server.addTool(std::move(tool));
}

// Passes true to makeTool, so frame arguments are checked off the message thread. There are no
// argument orders, and the destructive and idempotent hints keep the defaults of Tool.
void ToolRegistrar::addOpenWorldTool(std::string name, std::string title, std::string description,
                                     const std::string& schema, bool readOnly, Handler handler,
                                     std::vector<std::string> limited)
{
    Tool tool = makeTool(editor, std::move(name), std::move(title), std::move(description), schema, std::move(handler),
                         {}, std::move(limited), true);
    tool.readOnlyHint = readOnly;
    tool.openWorld = true;
    server.addTool(std::move(tool));
}

std::function<std::optional<double>(const pelorin::Var&)> ToolRegistrar::frameReader(bool negativeUnset) const
{
    // Captures the editor itself and not this, because the registrar is a local of
    // registerLirvoTools and is gone when the reader runs.
    return [&editor = editor, negativeUnset](const pelorin::Var& value) -> std::optional<double> {
        const std::optional<std::int64_t> frame = frameOf(value, editor.sequence.fps);
        // With negativeUnset, -1 counts as no value; without it, -1 comes back as -1.0.
        if (!frame || (negativeUnset && *frame < 0))
            return std::nullopt;
        return static_cast<double>(*frame);
    };
}

ToolRegistrar::Handler ToolRegistrar::bind(ToolResult (*handler)(Editor&, const pelorin::Var&)) const
{
    // The editor is captured without this, as in frameReader. Only LockedTrackError is translated;
    // other exceptions, ToolError among them, pass through unchanged.
    return [&editor = editor, handler](const pelorin::Var& arguments) {
        try {
            return handler(editor, arguments);
        } catch (const LockedTrackError& refusal) {
            // The editor put the edit back; the caller hears why, as from any other refusal.
            throw ToolError(refusal.what());
        }
    };
}

void registerLirvoTools(Server& server, Editor& editor)
{
    // Lives only for this call. The frame schema is built once here and shared by the groups as
    // plainFrame.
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
