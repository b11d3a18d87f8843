#include "TestRegistry.h"

#include "pelorin/core/Json.h"
#include "pelorin/core/MessageLoop.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace lirvo::mcp::testing {

using pelorin::Var;

namespace {

Var schema(const char* jsonText)
{
    return pelorin::parseJsonOrNull(jsonText);
}

} // namespace

void registerTestRegistry(Server& server)
{
    Tool echo;
    echo.name = "echo";
    echo.title = "Echo";
    echo.description = "Answers with its text";
    echo.inputSchema = schema(R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"]})");
    echo.readOnlyHint = true;
    echo.idempotentHint = true;
    echo.handler = [](const Var& arguments) { return ToolResult::text(arguments.get("text").toString()); };
    server.addTool(std::move(echo));

    Tool add;
    add.name = "add";
    add.description = "Adds two numbers";
    add.inputSchema = schema(R"({"type":"object","properties":{"a":{"type":"number"},"b":{"type":"number"}},)"
                             R"("required":["a","b"]})");
    add.outputSchema = schema(R"({"type":"object","properties":{"sum":{"type":"number"}}})");
    add.handler = [](const Var& arguments) {
        return ToolResult::json(
            Var::makeObject({{"sum", arguments.get("a").toDouble() + arguments.get("b").toDouble()}}));
    };
    server.addTool(std::move(add));

    Tool toolError;
    toolError.name = "tool_error";
    toolError.description = "Fails as a tool";
    toolError.inputSchema = schema(R"({"type":"object"})");
    toolError.handler = [](const Var&) -> ToolResult { throw ToolError("No clip with id 9"); };
    server.addTool(std::move(toolError));

    Tool stdError;
    stdError.name = "std_error";
    stdError.description = "Fails with a standard exception";
    stdError.inputSchema = schema(R"({"type":"object"})");
    stdError.destructiveHint = true;
    stdError.handler = [](const Var&) -> ToolResult { throw std::runtime_error("disk full"); };
    server.addTool(std::move(stdError));

    Tool image;
    image.name = "image";
    image.description = "A picture and its caption";
    image.inputSchema = schema(R"({"type":"object"})");
    image.handler = [](const Var&) {
        ToolResult result;
        return std::move(result.addImage({0x89, 'P', 'N', 'G', 0xff}, "image/png").addText("5 bytes"));
    };
    server.addTool(std::move(image));

    // Occupies the message thread after answering, as a modal dialog or a long render would.
    Tool block;
    block.name = "block_message_thread";
    block.description = "Keeps the message thread busy for ms milliseconds after answering";
    block.inputSchema = schema(R"({"type":"object","properties":{"ms":{"type":"integer"}},"required":["ms"]})");
    block.handler = [](const Var& arguments) {
        const auto ms = std::chrono::milliseconds(arguments.get("ms").toInt());
        pelorin::MessageLoop::instance().callAsync([ms] { std::this_thread::sleep_for(ms); });
        return ToolResult::text("blocking");
    };
    server.addTool(std::move(block));

    Resource greeting;
    greeting.uri = "test://greeting";
    greeting.name = "greeting";
    greeting.title = "Greeting";
    greeting.description = "A short text";
    greeting.mimeType = "text/plain";
    greeting.read = [] { return ResourceContents {"text/plain", "hello", {}, false}; };
    server.addResource(std::move(greeting));

    Resource bytes;
    bytes.uri = "test://bytes";
    bytes.name = "bytes";
    bytes.mimeType = "application/octet-stream";
    bytes.read = [] { return ResourceContents {"application/octet-stream", "ignored", {0xfb, 0xff, 0x00}, true}; };
    server.addResource(std::move(bytes));

    ResourceTemplate item;
    item.uriTemplate = "test://item/{id}";
    item.name = "item";
    item.description = "One item by id";
    item.mimeType = "application/json";
    item.read = [](const TextMap& values) {
        const std::string& id = values.at("id");
        if (id == "404")
            throw RpcError(-32002, "No such item", Var::makeObject({{"id", Var(id)}}));
        if (id == "500")
            throw std::runtime_error("item store unavailable");
        return ResourceContents {"application/json",
                                 pelorin::toJson(Var::makeObject({{"id", Var(id)}}), {.pretty = true}), {}, false};
    };
    server.addResourceTemplate(std::move(item));

    Prompt greet;
    greet.name = "greet";
    greet.title = "Greet";
    greet.description = "Greets someone";
    greet.arguments = {{"name", "Who to greet", true}, {"mood", "How", false}};
    greet.render = [](const TextMap& arguments) {
        std::string text = "Hello, " + arguments.at("name");
        if (auto mood = arguments.find("mood"); mood != arguments.end())
            text += " (" + mood->second + ")";
        return text;
    };
    server.addPrompt(std::move(greet));
}

} // namespace lirvo::mcp::testing
