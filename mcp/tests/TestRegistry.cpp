/*
 * Fills a Server with fixed tools, resources, templates and prompts whose answers are small and
 * predictable, so that a test can compare a reply with known text. Every entry is built as a local
 * value, given its description and a callback, and then moved into the server, which calls back
 * when a client asks for it. The callbacks keep no changing state between calls, so the order in
 * which a client uses them does not matter to their answers. The two registration functions use
 * different names and URIs, so one server can take both sets.
 */
#include "TestRegistry.h"

#include "pelorin/core/Json.h"
#include "pelorin/core/MessageLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lirvo::mcp::testing {

using pelorin::Var;

namespace {

// Parses at registration, not per call. Literals split over several source lines are joined by the
// compiler first, so the pieces must form one JSON text together.
Var schema(const char* jsonText)
{
    return pelorin::parseJsonOrNull(jsonText);
}

// A tool that takes no arguments.
Tool toolWithoutArguments(std::string name, std::string description, std::function<ToolResult()> answer)
{
    Tool tool;
    tool.name = std::move(name);
    tool.description = std::move(description);
    tool.inputSchema = schema(R"({"type":"object"})");
    // The callback is moved into the closure, so the tool owns it after this function returns. The
    // arguments are dropped here, which lets the callers below pass plain lambdas without
    // parameters.
    tool.handler = [answer = std::move(answer)](const Var&) { return answer(); };
    return tool;
}

} // namespace

void registerTestRegistry(Server& server)
{
    Tool echo;
    echo.name = "echo";
    echo.title = "Echo";
    echo.description = "Answers with its text";
    echo.inputSchema = schema(R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"]})");
    // The hints only describe the tool to a client; the handler does not read them. Echo sets a
    // title and two hints while add sets neither, so a listing shows both fuller and barer
    // entries.
    echo.readOnlyHint = true;
    echo.idempotentHint = true;
    echo.handler = [](const Var& arguments) { return ToolResult::text(arguments.get("text").toString()); };
    server.addTool(std::move(echo));

    Tool add;
    add.name = "add";
    add.description = "Adds two numbers";
    add.inputSchema = schema(R"({"type":"object","properties":{"a":{"type":"number"},"b":{"type":"number"}},)"
                             R"("required":["a","b"]})");
    // The handler's object must keep the key named here: a = 2 and b = 3 give a sum of 5 under
    // "sum".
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
    // The return type is written out because a body that only throws would otherwise be deduced as
    // returning void.
    toolError.handler = [](const Var&) -> ToolResult { throw ToolError("No clip with id 9"); };
    server.addTool(std::move(toolError));

    Tool stdError;
    stdError.name = "std_error";
    stdError.description = "Fails with a standard exception";
    stdError.inputSchema = schema(R"({"type":"object"})");
    stdError.destructiveHint = true;
    // Throws a plain standard exception where tool_error throws ToolError, so tests can tell how
    // each kind of failure reaches the client.
    stdError.handler = [](const Var&) -> ToolResult { throw std::runtime_error("disk full"); };
    server.addTool(std::move(stdError));

    Tool image;
    image.name = "image";
    image.description = "A picture and its caption";
    image.inputSchema = schema(R"({"type":"object"})");
    image.handler = [](const Var&) {
        ToolResult result;
        // The caption states the length of the byte list, so change both together. What is
        // returned is a chained call and not the plain name of the local, so the implicit move on
        // return does not apply and std::move asks for it.
        return std::move(result.addImage({0x89, 'P', 'N', 'G', 0xff}, "image/png").addText("5 bytes"));
    };
    server.addTool(std::move(image));

    // Occupies the message thread after answering, as a modal dialog or a long render would.
    Tool block;
    block.name = "block_message_thread";
    block.description = "Keeps the message thread busy for ms milliseconds after answering";
    block.inputSchema = schema(R"({"type":"object","properties":{"ms":{"type":"integer"}},"required":["ms"]})");
    block.handler = [](const Var& arguments) {
        // Read out before queueing and captured by value, because the callback may run after this
        // call has ended and its arguments are gone.
        const auto ms = std::chrono::milliseconds(arguments.get("ms").toInt());
        pelorin::MessageLoop::instance().callAsync([ms] { std::this_thread::sleep_for(ms); });
        return ToolResult::text("blocking");
    };
    server.addTool(std::move(block));

    // Stands for the tools that call outside services: the endpoint runs it off the message thread.
    Tool worldEcho;
    worldEcho.name = "world_echo";
    worldEcho.description = "Answers with its text without the message thread";
    worldEcho.inputSchema = schema(R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"]})");
    worldEcho.openWorld = true;
    // Does the same work as echo, so a difference in how the two are served comes from openWorld
    // and not from the handler. It must stay free of anything that belongs to the message thread.
    worldEcho.handler = [](const Var& arguments) { return ToolResult::text(arguments.get("text").toString()); };
    server.addTool(std::move(worldEcho));

    Resource greeting;
    greeting.uri = "test://greeting";
    greeting.name = "greeting";
    greeting.title = "Greeting";
    greeting.description = "A short text";
    greeting.mimeType = "text/plain";
    // The fields are the MIME type, the text, the bytes and a flag that says whether the contents
    // are binary. A text resource leaves the bytes empty.
    greeting.read = [] { return ResourceContents {"text/plain", "hello", {}, false}; };
    server.addResource(std::move(greeting));

    Resource bytes;
    bytes.uri = "test://bytes";
    bytes.name = "bytes";
    bytes.mimeType = "application/octet-stream";
    // Both text and bytes are filled while the flag says binary, so a reply containing "ignored"
    // would show that the wrong field was used. The last byte is zero, which handling the data as
    // a C string would lose.
    bytes.read = [] { return ResourceContents {"application/octet-stream", "ignored", {0xfb, 0xff, 0x00}, true}; };
    server.addResource(std::move(bytes));

    ResourceTemplate item;
    item.uriTemplate = "test://item/{id}";
    item.name = "item";
    item.description = "One item by id";
    item.mimeType = "application/json";
    item.read = [](const TextMap& values) {
        // The key must match the name in braces in uriTemplate, since at() throws when it is
        // absent.
        const std::string& id = values.at("id");
        // Two ids are reserved for failures: "404" raises an RpcError with its own code and data,
        // "500" a standard exception. Other ids succeed.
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
    // The last field marks an argument as required and must agree with render, which reads name
    // with at() but looks mood up first.
    greet.arguments = {{"name", "Who to greet", true}, {"mood", "How", false}};
    greet.render = [](const TextMap& arguments) {
        std::string text = "Hello, " + arguments.at("name");
        // With name Ada and mood calm the text is "Hello, Ada (calm)"; without a mood it is
        // "Hello, Ada".
        if (auto mood = arguments.find("mood"); mood != arguments.end())
            text += " (" + mood->second + ")";
        return text;
    };
    server.addPrompt(std::move(greet));
}

void registerConformanceNames(Server& server)
{
    server.addTool(toolWithoutArguments("test_simple_text", "Answers with a fixed text", [] {
        return ToolResult::text("This is a simple text response for testing.");
    }));
    // The pixel's bytes are a static local, built on the first call and reused by later ones.
    server.addTool(toolWithoutArguments("test_image_content", "Answers with a red pixel", [] {
        // A 1x1 red PNG.
        static const std::vector<std::uint8_t> kRedPixel {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
            0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9,
            0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        ToolResult result;
        return std::move(result.addImage(kRedPixel, "image/png"));
    }));
    // Returns the failure as a result, where tool_error above throws it.
    server.addTool(toolWithoutArguments("test_error_handling", "Always fails", [] {
        return ToolResult::error("This tool intentionally returns an error for testing");
    }));

    Tool schema2020;
    schema2020.name = "json_schema_2020_12_tool";
    schema2020.description = "Tool with JSON Schema 2020-12 features";
    // The schema itself is what this tool is for: address is defined under $defs and reached
    // through $ref, so both must survive parsing and listing. The handler answers "ok" whatever it
    // is sent.
    schema2020.inputSchema = schema(R"({"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object",)"
                                    R"("$defs":{"address":{"type":"object","properties":{"street":{"type":"string"},)"
                                    R"("city":{"type":"string"}}}},"properties":{"name":{"type":"string"},)"
                                    R"("address":{"$ref":"#/$defs/address"}},"additionalProperties":false})");
    schema2020.handler = [](const Var&) { return ToolResult::text("ok"); };
    server.addTool(std::move(schema2020));

    Resource text;
    text.uri = "test://static-text";
    text.name = "static-text";
    text.mimeType = "text/plain";
    text.read = [] { return ResourceContents {"text/plain", "This is the content of the static text resource.", {}, false}; };
    server.addResource(std::move(text));

    Resource binary;
    binary.uri = "test://static-binary";
    binary.name = "static-binary";
    binary.mimeType = "image/png";
    // The text is left empty here; the flag marks the bytes as the contents.
    binary.read = [] { return ResourceContents {"image/png", {}, {0x89, 0x50, 0x4e, 0x47}, true}; };
    server.addResource(std::move(binary));

    ResourceTemplate data;
    data.uriTemplate = "test://template/{id}/data";
    data.name = "template-data";
    data.mimeType = "application/json";
    data.read = [](const TextMap& values) {
        const std::string& id = values.at("id");
        // For id 42 the data member reads "Data for ID: 42". It is written in compact form, unlike
        // the item template.
        const Var value = Var::makeObject({{"id", Var(id)}, {"templateTest", true}, {"data", Var("Data for ID: " + id)}});
        return ResourceContents {"application/json", pelorin::toJson(value), {}, false};
    };
    server.addResourceTemplate(std::move(data));

    Prompt simple;
    simple.name = "test_simple_prompt";
    simple.description = "A fixed prompt";
    simple.render = [](const TextMap&) { return std::string("This is a simple prompt for testing."); };
    server.addPrompt(std::move(simple));

    Prompt withArguments;
    withArguments.name = "test_prompt_with_arguments";
    withArguments.description = "A prompt with two arguments";
    // Both are marked required, so render may read each with at() and no fallback.
    withArguments.arguments = {{"arg1", "First test argument", true}, {"arg2", "Second test argument", true}};
    withArguments.render = [](const TextMap& arguments) {
        return "Prompt with arguments: arg1='" + arguments.at("arg1") + "', arg2='" + arguments.at("arg2") + "'";
    };
    server.addPrompt(std::move(withArguments));
}

} // namespace lirvo::mcp::testing
