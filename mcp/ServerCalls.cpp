// The three methods that run registered code: tools/call, resources/read and prompts/get.

#include "mcp/Server.h"

#include "mcp/ArgumentRules.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"

#include <exception>
#include <utility>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// The JSON-RPC code for bad parameters. Unknown tool and prompt names get it too, while a uri that
// matches nothing has its own code below.
constexpr int kInvalidParams = -32602;
constexpr int kResourceNotFound = -32002;

Var toolResultToVar(ToolResult result, Server::WrittenTrees* written = nullptr)
{
    // Structured content the handler set itself is left alone. Otherwise it comes from the text
    // item, and only when that text starts with "{"; an array such as [1,2] yields none. Without
    // `written` the text is parsed, and a failed parse leaves null.
    if (result.structuredInText && result.structuredContent.kind() == Var::kindNull) {
        const std::string* json = result.writtenTextItem.get("text").getString();
        if (json && json->starts_with('{')) {
            // A reply written as text copies the JSON wherever this stand-in object stands.
            result.structuredContent = written ? Var::object() : pelorin::parseJsonOrNull(*json);
            result.writtenTree = result.structuredContent;
        }
    }
    // Only while the structured content is still the tree json() wrote.
    const Var::Object* tree = result.structuredContent.getObject();
    // Compares addresses, not contents: a tree rebuilt with equal members isn't paired with the
    // text and is written out like any other value. This must run before the move into the reply
    // below.
    if (written && tree && tree == result.writtenTree.getObject())
        written->emplace_back(result.structuredContent, std::move(result.writtenTextItem));
    Var object = Var::makeObject({{"content", std::move(result.content)}, {"isError", result.isError}});
    // A null structured content leaves the member out rather than sending it as null.
    if (result.structuredContent.kind() != Var::kindNull)
        object.set("structuredContent", std::move(result.structuredContent));
    return object;
}

// The first name of the schema's "required" list that the arguments lack or hold as null.
const Var* firstMissingArgument(const Var& schema, const Var& arguments)
{
    // A schema without a "required" array demands nothing.
    const Var::Array* required = schema.get("required").getArray();
    if (!required)
        return nullptr;
    // With required ["a","b"] and {"a":0,"b":null} the result is "b": zero, false and empty text
    // count as given. The pointer leads into the schema, so it is valid only as long as that is.
    for (const Var& key : *required)
        if (arguments.get(key.toString()).kind() == Var::kindNull)
            return &key;
    return nullptr;
}

Var arrayOf(Var element)
{
    Var array = Var::array();
    array.append(std::move(element));
    return array;
}

// A read always yields exactly one item, even when the resource has no read function and the
// contents are defaults.
Var readResult(const std::string& uri, const ResourceContents& contents)
{
    return Var::makeObject({{"contents", arrayOf(resourceContentsItem(uri, contents))}});
}

} // namespace

// Walks both strings once, `i` in the uri and `j` in the template, and never backtracks. A value
// ends at the first character equal to the one after its placeholder, so "a/{n}.txt" takes "v1"
// from "a/v1.2.txt", then fails on "2" against "t".
std::optional<TextMap> matchUriTemplate(std::string_view uriTemplate, std::string_view uri)
{
    TextMap values;
    std::size_t i = 0;
    std::size_t j = 0;
    while (j < uriTemplate.size()) {
        if (uriTemplate[j] != '{') {
            if (i >= uri.size() || uri[i] != uriTemplate[j])
                return std::nullopt;
            ++i;
            ++j;
            continue;
        }
        // An unclosed brace matches no uri, and a uri already used up would leave the value empty.
        const std::size_t close = uriTemplate.find('}', j);
        if (close == std::string_view::npos || i >= uri.size())
            return std::nullopt;
        const std::string_view name = uriTemplate.substr(j + 1, close - j - 1);
        j = close + 1;
        // A placeholder at the template's end has no stop character; the test also keeps
        // uriTemplate[j] from being read past the end.
        const bool hasStop = j < uriTemplate.size();
        std::size_t k = i;
        while (k < uri.size() && uri[k] != '/' && !(hasStop && uri[k] == uriTemplate[j]))
            ++k;
        if (k == i)
            return std::nullopt;
        values[std::string(name)] = std::string(uri.substr(i, k - i));
        i = k;
    }
    // Leftover text is a mismatch: "a/{n}" stops at the second slash of "a/b/c".
    if (i != uri.size())
        return std::nullopt;
    return values;
}

Var resourceContentsItem(const std::string& uri, const ResourceContents& contents)
{
    // The item carries either "blob", in base64 because JSON has no raw bytes, or "text", never
    // both.
    Var item = Var::makeObject({{"uri", Var(uri)}, {"mimeType", Var(contents.mimeType)}});
    if (contents.isBinary)
        item.set("blob", Var(pelorin::base64Encode(contents.blob.data(), contents.blob.size())));
    else
        item.set("text", Var(contents.text));
    return item;
}

// An unknown tool or arguments of the wrong kind throw and become protocol errors. Missing or
// refused arguments and handler failures come back as ordinary results built by ToolResult::error.
Var Server::callTool(const Var& params, WrittenTrees* written)
{
    const std::string name = params.get("name").toString();
    const Tool* tool = findTool(name);
    if (!tool)
        throw RpcError(kInvalidParams, "Unknown tool: " + name);
    Var arguments = params.get("arguments");
    // Absent arguments count as an empty object, so a tool that requires none can be called
    // without them.
    if (arguments.kind() == Var::kindNull)
        arguments = Var::object();
    if (arguments.kind() != Var::kindObject)
        throw RpcError(kInvalidParams, "arguments must be an object");
    if (const Var* missing = firstMissingArgument(tool->inputSchema, arguments))
        return toolResultToVar(ToolResult::error("Missing required argument: " + missing->toString()));
    // A value the handler could not read as meant is refused here, before anything changes: read anyway,
    // it would become some default the caller never asked for.
    if (tool->argumentRules)
        if (std::string refusal = tool->argumentRules->refusal(arguments); !refusal.empty())
            return toolResultToVar(ToolResult::error(std::move(refusal)));

    ToolResult result;
    try {
        // A ToolError's text reaches the client unchanged, while other standard exceptions get a
        // prefix. A tool without a handler returns a default result.
        result = tool->handler ? tool->handler(arguments) : ToolResult();
    } catch (const ToolError& error) {
        result = ToolResult::error(error.what());
    } catch (const std::exception& error) {
        // An RpcError from a handler lands here too: a tool failure is never a protocol error.
        result = ToolResult::error(std::string("Tool failed: ") + error.what());
    }
    return toolResultToVar(std::move(result), written);
}

// Exceptions from a read function aren't caught here, unlike those of a tool handler.
Var Server::readResource(const Var& params)
{
    const std::string uri = params.get("uri").toString();
    // Fixed resources come first, so a template never shadows one.
    for (const Resource& resource : resources_)
        if (resource.uri == uri)
            return readResult(uri, resource.read ? resource.read() : ResourceContents());
    // Templates are tried in the order they were added, so where two match the same uri the
    // earlier one serves it.
    for (const ResourceTemplate& resourceTemplate : resourceTemplates_)
        if (std::optional<TextMap> values = matchUriTemplate(resourceTemplate.uriTemplate, uri))
            return readResult(uri, resourceTemplate.read ? resourceTemplate.read(*values) : ResourceContents());
    throw RpcError(kResourceNotFound, "Resource not found", Var::makeObject({{"uri", Var(uri)}}));
}

Var Server::getPrompt(const Var& params)
{
    const std::string name = params.get("name").toString();
    const Prompt* prompt = nullptr;
    for (const Prompt& candidate : prompts_) {
        if (candidate.name == name) {
            prompt = &candidate;
            break;
        }
    }
    if (!prompt)
        throw RpcError(kInvalidParams, "Unknown prompt: " + name);

    TextMap arguments;
    // Arguments that aren't an object are treated as none, not refused, and the call then fails
    // only if the prompt requires one. Values of other kinds are turned into text.
    if (const Var::Object* given = params.get("arguments").getObject())
        for (const auto& [key, value] : given->members)
            arguments[key] = value.toString();
    // Unlike tools/call, an argument given as null or empty text counts as present.
    for (const PromptArgument& argument : prompt->arguments)
        if (argument.required && !arguments.contains(argument.name))
            throw RpcError(kInvalidParams, "Missing required argument: " + argument.name);

    // A prompt without a render function gives empty text.
    const std::string text = prompt->render ? prompt->render(arguments) : std::string();
    Var message = Var::makeObject(
        {{"role", "user"}, {"content", Var::makeObject({{"type", "text"}, {"text", Var(text)}})}});
    return Var::makeObject({{"description", Var(prompt->description)}, {"messages", arrayOf(std::move(message))}});
}

} // namespace lirvo::mcp
