#pragma once

#include "pelorin/core/Var.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo::mcp {

class ArgumentRules;

// The protocol version a new session assumes until initialize negotiates another one.
inline constexpr std::string_view kNewestProtocolVersion = "2025-11-25";

// One client's state. Only initialize, notifications/initialized and logging/setLevel change it.
struct Session {
    std::string id; // set only for sessions the HTTP endpoint opened
    std::string protocolVersion {kNewestProtocolVersion};
    std::string clientName;
    bool initialized = false;
    std::string logLevel {"info"};
};

// What a tool handler answers: content items, optional structured content and the error flag.
struct ToolResult {
    pelorin::Var content = pelorin::Var::array();
    pelorin::Var structuredContent;
    bool isError = false;
    // Set by json(): the tree it wrote and the content item holding that text, so a reply can copy the
    // text rather than write the same tree a second time.
    pelorin::Var writtenTree;
    pelorin::Var writtenTextItem;
    // Set by jsonText(): the structured content is the written text item's JSON. A reply written as text
    // copies it; one built as values reads it back. A structured content set afterwards replaces it.
    bool structuredInText = false;

    static ToolResult text(std::string text);
    // The value as compact JSON text; an object is also the structured content, and must not change
    // afterwards, since a reply may copy the text in its place.
    static ToolResult json(const pelorin::Var& value);
    // An object's compact JSON text, already written: the text item and, without a tree being built for
    // it, the structured content.
    static ToolResult jsonText(std::string json);
    static ToolResult error(std::string text);

    ToolResult& addText(std::string text);
    ToolResult& addImage(const std::vector<std::uint8_t>& bytes, std::string mimeType);
};

// What a resource read answers: the text, or the bytes when isBinary is set.
struct ResourceContents {
    std::string mimeType;
    std::string text;
    std::vector<std::uint8_t> blob;
    bool isBinary = false;
};

struct Tool {
    std::string name;
    std::string title;
    std::string description;
    pelorin::Var inputSchema;
    pelorin::Var outputSchema;
    bool readOnlyHint = false;
    bool destructiveHint = false;
    bool idempotentHint = false;
    // The handler calls outside services, so a transport may run it off the message thread.
    bool openWorld = false;
    // When set, tools/call refuses arguments these rules do not accept before the handler runs; without
    // them only "required" is checked.
    std::shared_ptr<const ArgumentRules> argumentRules;
    std::function<ToolResult(const pelorin::Var& arguments)> handler;
};

struct Resource {
    std::string uri;
    std::string name;
    std::string title;
    std::string description;
    std::string mimeType;
    std::function<ResourceContents()> read;
};

using TextMap = std::map<std::string, std::string>;

struct ResourceTemplate {
    std::string uriTemplate; // placeholders written as {name}
    std::string name;
    std::string title;
    std::string description;
    std::string mimeType;
    std::function<ResourceContents(const TextMap& placeholders)> read;
};

struct PromptArgument {
    std::string name;
    std::string description;
    bool required = false;
};

struct Prompt {
    std::string name;
    std::string title;
    std::string description;
    std::vector<PromptArgument> arguments;
    std::function<std::string(const TextMap& arguments)> render;
};

// A protocol error: becomes a JSON-RPC error response with its code, message and data.
class RpcError : public std::runtime_error {
public:
    RpcError(int errorCode, const std::string& message, pelorin::Var errorData = {})
        : std::runtime_error(message), code(errorCode), data(std::move(errorData))
    {
    }
    ~RpcError() override;

    std::int32_t code;
    pelorin::Var data;
};

// A tool failure the client should read: becomes an error tool result, never a JSON-RPC error.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
    ~ToolError() override;
};

} // namespace lirvo::mcp
