/*
 * Builds the results that tool handlers return: the static makers start from text(), and addText
 * and addImage append items and return the result for chaining.
 */
#include "mcp/Records.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"

#include <utility>

namespace lirvo::mcp {

using pelorin::Var;

// Defined out of line, which gives the classes' vtables a single home on ABIs that place them by
// key function.
RpcError::~RpcError() = default;
ToolError::~ToolError() = default;

ToolResult ToolResult::text(std::string text)
{
    ToolResult result;
    result.addText(std::move(text));
    return result;
}

ToolResult ToolResult::json(const Var& value)
{
    ToolResult result = text(pelorin::toJson(value));
    // MCP wants structured content to be an object, so an array or a plain value goes out as text
    // only.
    if (value.kind() == Var::kindObject) {
        result.structuredContent = value;
        result.writtenTree = value;
        result.writtenTextItem = result.content.at(0);
    }
    return result;
}

ToolResult ToolResult::jsonText(std::string json)
{
    ToolResult result = text(std::move(json));
    result.writtenTextItem = result.content.at(0);
    result.structuredInText = true;
    return result;
}

ToolResult ToolResult::error(std::string text)
{
    // Qualified because the parameter `text` hides the maker of that name.
    ToolResult result = ToolResult::text(std::move(text));
    result.isError = true;
    return result;
}

ToolResult& ToolResult::addText(std::string text)
{
    content.append(Var::makeObject({{"type", "text"}, {"text", Var(std::move(text))}}));
    return *this;
}

ToolResult& ToolResult::addImage(const std::vector<std::uint8_t>& bytes, std::string mimeType)
{
    content.append(Var::makeObject({{"type", "image"},
                                    {"data", Var(pelorin::base64Encode(bytes.data(), bytes.size()))},
                                    {"mimeType", Var(std::move(mimeType))}}));
    return *this;
}

} // namespace lirvo::mcp
