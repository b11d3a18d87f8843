/*
 * Answers JSON-RPC messages for the tools, resources and prompts a Server holds. Text enters
 * through handleText, which repairs and parses it; handle splits batches, handleObject takes a
 * single message and dispatch picks the method by name. Exceptions derived from std::exception
 * that are thrown below handleObject become error responses there. A null Var means "no reply" on
 * the way back up, and handleText turns it into an empty string. What a client negotiated lives in
 * the Session passed along, while the list of written trees travels beside it so that the final
 * text can reuse JSON already written.
 */
#include "mcp/Server.h"

#include "pelorin/core/Utf8.h"

#include "pelorin/core/Json.h"
#include "pelorin/core/JsonWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// The codes that JSON-RPC 2.0 reserves for these cases.
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInternalError = -32603;
constexpr int kParseError = -32700;

constexpr std::string_view kNotificationPrefix = "notifications/";

// Has to agree with dispatch: subscribe is false and the subscribe methods are refused there,
// while logging and completions are announced and have their branches.
Var capabilities()
{
    return Var::makeObject({
        {"tools", Var::makeObject({{"listChanged", false}})},
        {"resources", Var::makeObject({{"subscribe", false}, {"listChanged", false}})},
        {"prompts", Var::makeObject({{"listChanged", false}})},
        {"logging", Var::object()},
        {"completions", Var::object()},
    });
}

// Sets `key` only when the text is not empty: the lists leave empty titles and descriptions out.
void setIfNotEmpty(Var& object, std::string_view key, const std::string& text)
{
    if (!text.empty())
        object.set(key, Var(text));
}

// Whether `test` holds for the message or, for a batch, one of its objects. A batch inside a batch is no
// request, so nothing in it counts.
template <typename Test>
bool anyMessage(const Var& message, const Test& test)
{
    // An empty batch gives false.
    if (const Var::Array* batch = message.getArray())
        return std::any_of(batch->begin(), batch->end(),
                           [&](const Var& element) { return element.kind() == Var::kindObject && test(element); });
    return message.kind() == Var::kindObject && test(message);
}

} // namespace

const std::vector<std::string>& supportedProtocolVersions()
{
    // The newest comes first because initialize falls back to front(). Built once, so the
    // reference stays valid between calls.
    static const std::vector<std::string> versions {std::string(kNewestProtocolVersion), "2025-06-18",
                                                    "2025-03-26", "2024-11-05"};
    return versions;
}

// A null `data` is left out of the error. The id is always written, as null when the caller has
// none to give, which is what JSON-RPC asks for when the request's id is not known.
Var makeErrorResponse(const Var& id, int code, std::string_view message, const Var& data)
{
    Var error = Var::makeObject({{"code", code}, {"message", Var(message)}});
    if (data.kind() != Var::kindNull)
        error.set("data", data);
    return Var::makeObject({{"jsonrpc", "2.0"}, {"id", id}, {"error", error}});
}

bool containsInitialize(const Var& message)
{
    // An initialize with no id member does not count.
    return anyMessage(message,
                      [](const Var& m) { return m.get("method").toString() == "initialize" && m.has("id"); });
}

bool containsRequest(const Var& message)
{
    // A batch inside a batch is answered with an error, which must reach the client as a request's would.
    if (const Var::Array* batch = message.getArray())
        if (std::any_of(batch->begin(), batch->end(), [](const Var& element) { return element.getArray() != nullptr; }))
            return true;
    return anyMessage(message, [](const Var& m) {
        // Leaves out notifications, which have no id or a null one, and the client's responses,
        // which have no method. handleObject draws the line in the same way.
        return m.has("method") && m.has("id") && m.get("id").kind() != Var::kindNull;
    });
}

Server::Server(std::string name, std::string title, std::string version)
    : name_(std::move(name)), title_(std::move(title)), version_(std::move(version))
{
}

// The caller gets values rather than text, so there is no list of written texts to collect.
Var Server::handle(const Var& message, Session& session) { return handle(message, session, nullptr); }

// Takes one message or a batch. The elements of a batch run in order on the same session, so a
// logging/setLevel in one is in force for the next. It calls itself for the elements but never
// goes deeper than one level, since nested arrays are refused. A batch of a ping with id 1, a
// notification and an inner array gives two replies: the result for 1 and an Invalid Request with
// a null id.
Var Server::handle(const Var& message, Session& session, WrittenTrees* written)
{
    if (message.kind() == Var::kindObject && message.get("jsonrpc").toString() == "2.0")
        return handleObject(message, session, written);
    if (const Var::Array* batch = message.getArray()) {
        if (batch->empty())
            return makeErrorResponse({}, kInvalidRequest, "Invalid Request: empty batch");
        Var replies = Var::array();
        for (const Var& element : *batch) {
            // Replies are never nested: a batch inside one is an invalid request of its own.
            Var reply = element.getArray() ? makeErrorResponse({}, kInvalidRequest, "Invalid Request")
                                           : handle(element, session, written);
            if (reply.kind() != Var::kindNull)
                replies.append(std::move(reply));
        }
        // A batch of nothing but notifications gets no reply at all; JSON-RPC does not allow an
        // empty array here.
        return replies.size() > 0 ? replies : Var();
    }
    // Reached by objects without "jsonrpc": "2.0" and by plain values such as a number. An id the
    // message has is echoed, so the client can match the error.
    return makeErrorResponse(message.get("id"), kInvalidRequest, "Invalid Request");
}

// A notification runs through dispatch like a request and has its effects; only its result or
// error is dropped.
Var Server::handleObject(const Var& message, Session& session, WrittenTrees* written)
{
    const Var& id = message.get("id");
    // A null id counts as none.
    const bool isRequest = id.kind() != Var::kindNull;
    // Responses from the client, and any other object without a method, are ignored.
    if (!message.has("method"))
        return {};
    try {
        Var result = dispatch(message.get("method").toString(), message.get("params"), session, written);
        if (!isRequest)
            return {};
        // A response must have a result member. A request with an id whose method starts with
        // "notifications/" gets here with null and is answered with {}.
        if (result.kind() == Var::kindNull)
            result = Var::object();
        return Var::makeObject({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
    } catch (const RpcError& error) {
        // This handler has to stay before the one for std::exception: RpcError derives from it,
        // and its code and data would be lost there.
        return isRequest ? makeErrorResponse(id, error.code, error.what(), error.data) : Var();
    } catch (const std::exception& error) {
        return isRequest ? makeErrorResponse(id, kInternalError, std::string("Internal error: ") + error.what())
                         : Var();
    }
}

// Returns the reply as text, or an empty string when there is nothing to send.
std::string Server::handleText(std::string_view text, Session& session)
{
    // Malformed UTF-8 is replaced before anything of it is stored, saved or echoed.
    std::string repaired;
    if (!pelorin::isValidUtf8(text)) {
        repaired = pelorin::withInvalidUtf8Replaced(text);
        // `text` now views `repaired`, which is declared outside the block so that it lives as
        // long as the parsing needs it.
        text = repaired;
    }
    pelorin::JsonParseResult parsed = pelorin::parseJson(text);
    // No id could be read, so the error carries null.
    if (!parsed.ok)
        return pelorin::toJson(makeErrorResponse({}, kParseError, "Parse error"));
    WrittenTrees written;
    const Var reply = handle(parsed.value, session, &written);
    if (reply.kind() == Var::kindNull)
        return {};
    std::string out;
    pelorin::JsonWriter writer(out);
    std::size_t copied = 0;
    for (const auto& [tree, item] : written)
        if (const std::string* json = item.get("text").getString()) {
            // Must come before writer.value below, which can then copy this text where it meets
            // the tree. `written` is declared before the writer and so outlives it.
            writer.reuse(tree, *json);
            copied += json->size();
        }
    // Each such text goes out twice, once escaped: room for both saves regrowing a large reply.
    out.reserve(copied * 5 / 2 + 256);
    writer.value(reply);
    return out;
}

// Tells a transport whether this call may run off the message thread. A batch gives false whatever
// calls it holds, and so does an unknown tool, whose error is then produced in the ordinary way.
bool Server::isOpenWorldToolCall(const Var& message) const
{
    if (message.kind() != Var::kindObject || message.get("method").toString() != "tools/call")
        return false;
    const Tool* tool = findTool(message.get("params").get("name").toString());
    return tool && tool->openWorld;
}

// Null when no tool has the name; with duplicates the first one added to the list wins.
const Tool* Server::findTool(std::string_view name) const
{
    for (const Tool& tool : tools_)
        if (tool.name == name)
            return &tool;
    return nullptr;
}

Var Server::dispatch(const std::string& method, const Var& params, Session& session, WrittenTrees* written)
{
    // Has to come before the prefix test below, which would swallow it and leave the session
    // uninitialized.
    if (method == "notifications/initialized") {
        session.initialized = true;
        return {};
    }
    // Other notifications, such as notifications/cancelled, are accepted and do nothing.
    if (method.starts_with(kNotificationPrefix))
        return {};
    if (method == "initialize")
        return initialize(params, session);
    if (method == "ping")
        return Var::object();
    if (method == "tools/list")
        return listTools();
    // The one branch that gets `written`, since tool results bring along text that was already
    // written.
    if (method == "tools/call")
        return callTool(params, written);
    if (method == "resources/list")
        return listResources();
    if (method == "resources/templates/list")
        return listResourceTemplates();
    if (method == "resources/read")
        return readResource(params);
    if (method == "resources/subscribe" || method == "resources/unsubscribe")
        throw RpcError(kMethodNotFound, "Subscriptions are not supported");
    if (method == "prompts/list")
        return listPrompts();
    if (method == "prompts/get")
        return getPrompt(params);
    if (method == "logging/setLevel") {
        session.logLevel = params.get("level").toString();
        return Var::object();
    }
    // Always an empty list: completions are announced, so the method answers instead of failing as
    // unknown.
    if (method == "completion/complete")
        return Var::makeObject(
            {{"completion", Var::makeObject({{"values", Var::array()}, {"hasMore", false}})}});
    throw RpcError(kMethodNotFound, "Method not found: " + method);
}

// Settles the protocol version and records it with the client's name in the session. It does not
// set `initialized`; the notification that follows does.
Var Server::initialize(const Var& params, Session& session)
{
    const std::string requested = params.get("protocolVersion").toString();
    const std::vector<std::string>& versions = supportedProtocolVersions();
    bool supported = false;
    for (const std::string& version : versions)
        supported = supported || version == requested;
    // A version from the list is echoed, so a client asking for 2025-03-26 gets just that. Any
    // other request is answered with the newest, and the client decides whether it can go on.
    session.protocolVersion = supported ? requested : versions.front();
    session.clientName = params.get("clientInfo").get("name").toString();

    Var result = Var::makeObject({
        {"protocolVersion", Var(session.protocolVersion)},
        {"capabilities", capabilities()},
        {"serverInfo", Var::makeObject({{"name", Var(name_)}, {"title", Var(title_)}, {"version", Var(version_)}})},
    });
    setIfNotEmpty(result, "instructions", instructions_);
    return result;
}

Var Server::listTools() const
{
    Var list = Var::array();
    for (const Tool& tool : tools_) {
        Var entry = Var::makeObject(
            {{"name", Var(tool.name)}, {"description", Var(tool.description)}, {"inputSchema", tool.inputSchema}});
        setIfNotEmpty(entry, "title", tool.title);
        // Left out when null, so clients do not expect structured content from a tool that
        // declares none.
        if (tool.outputSchema.kind() != Var::kindNull)
            entry.set("outputSchema", tool.outputSchema);
        // Every tool reports openWorldHint false: the flag only steers where a call runs.
        Var annotations = Var::makeObject({{"readOnlyHint", tool.readOnlyHint},
                                           {"destructiveHint", tool.destructiveHint},
                                           {"idempotentHint", tool.idempotentHint},
                                           {"openWorldHint", false}});
        // The title is sent here as well as on the entry, for clients that look in only one of the
        // two places.
        setIfNotEmpty(annotations, "title", tool.title);
        entry.set("annotations", std::move(annotations));
        list.append(std::move(entry));
    }
    return Var::makeObject({{"tools", std::move(list)}});
}

namespace {

// A resource or template entry: its address under `uriKey`, then the texts that are left out when empty.
template <typename Record>
Var resourceEntry(std::string_view uriKey, const std::string& uri, const Record& record)
{
    // A template because Resource and ResourceTemplate share these member names but no base class.
    // The address is passed apart, as its member and its JSON key differ between the two.
    Var entry = Var::makeObject({{uriKey, Var(uri)}, {"name", Var(record.name)}, {"mimeType", Var(record.mimeType)}});
    setIfNotEmpty(entry, "title", record.title);
    setIfNotEmpty(entry, "description", record.description);
    return entry;
}

} // namespace

Var Server::listResources() const
{
    Var list = Var::array();
    for (const Resource& resource : resources_)
        list.append(resourceEntry("uri", resource.uri, resource));
    return Var::makeObject({{"resources", std::move(list)}});
}

Var Server::listResourceTemplates() const
{
    Var list = Var::array();
    for (const ResourceTemplate& resourceTemplate : resourceTemplates_)
        list.append(resourceEntry("uriTemplate", resourceTemplate.uriTemplate, resourceTemplate));
    return Var::makeObject({{"resourceTemplates", std::move(list)}});
}

Var Server::listPrompts() const
{
    Var list = Var::array();
    for (const Prompt& prompt : prompts_) {
        // A prompt without arguments still lists an empty array.
        Var arguments = Var::array();
        for (const PromptArgument& argument : prompt.arguments)
            arguments.append(Var::makeObject({{"name", Var(argument.name)},
                                              {"description", Var(argument.description)},
                                              {"required", argument.required}}));
        Var entry = Var::makeObject({{"name", Var(prompt.name)},
                                     {"description", Var(prompt.description)},
                                     {"arguments", std::move(arguments)}});
        setIfNotEmpty(entry, "title", prompt.title);
        list.append(std::move(entry));
    }
    return Var::makeObject({{"prompts", std::move(list)}});
}

} // namespace lirvo::mcp
