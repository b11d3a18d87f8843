/*
 * Holds a conversation with the Anthropic Messages API until the model stops asking for tools.
 * Each exchange posts the whole message history, records the reply, runs the tools it calls and
 * appends their results as the next user message. The history outlives the turn in the agent, so
 * what is appended, and in which order, decides whether later requests are accepted. Failures are
 * thrown for work() to report, while a stop ends the loop without an error.
 */
#include "ai/assistant/AiAgent.h"
#include "ai/assistant/ToolLoops.h"

#include "ai/settings/OutsideServices.h"
#include "model/io/Translate.h"

#include "pelorin/core/Json.h"

#include <stdexcept>

namespace lirvo {

using pelorin::Var;

namespace {

// Matches by prefix, so a suffix after a listed name still counts; "claude-sonnet-5" does not
// match, because the listed prefix is "claude-sonnet-5-5".
bool usesServerSideFallback(const std::string& model)
{
    for (const char* prefix : {"claude-opus-5", "claude-fable-5", "claude-sonnet-5-5", "claude-mythos-5"})
        if (model.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// What the service accepts back as an assistant message: a reply without content would be refused in
// every later request of the conversation.
bool hasContent(const Var& content)
{
    return content.kind() != Var::kindNull && !(content.kind() == Var::kindArray && content.size() == 0)
           && !(content.kind() == Var::kindString && content.getString()->empty());
}

// Answers one tool call, tied to it by the id the model gave. The text block is present even for a
// tool that printed nothing, so the content is not empty, and is_error tells the model that the
// call failed.
Var toolResultBlock(const Var& id, const ToolOutcome& outcome)
{
    Var content = Var::array();
    content.append(Var::makeObject({{"type", "text"}, {"text", outcome.text.empty() ? std::string("(no output)") : outcome.text}}));
    for (const ToolOutcome::Picture& picture : outcome.images)
        content.append(Var::makeObject(
            {{"type", "image"},
             {"source", Var::makeObject({{"type", "base64"}, {"media_type", picture.mimeType}, {"data", picture.data}})}}));
    return Var::makeObject({{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}, {"is_error", outcome.isError}});
}

} // namespace

void AiAgent::runAnthropic(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink)
{
    const std::string endpoint = baseUrlFor(settings, AiProvider::Claude) + std::string(services::kAnthropicMessagesPath);
    const std::string model = modelFor(settings, AiProvider::Claude);
    const bool fallback = usesServerSideFallback(model);
    // The MCP list names the schema inputSchema and this service input_schema, so the declarations
    // are rebuilt once and reused for each exchange.
    Var declarations = Var::array();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Var& tool = tools.at(i);
        declarations.append(Var::makeObject({{"name", tool.get("name")},
                                             {"description", tool.get("description")},
                                             {"input_schema", tool.get("inputSchema")}}));
    }
    Var messages;
    {
        std::lock_guard lock(mutex);
        messages = anthropicMessages; // shared: every append below is in the agent's history at once
        // The prompt enters the history before the first request, so it stays there when that
        // request fails or is stopped.
        messages.append(Var::makeObject({{"role", "user"}, {"content", prompt}}));
    }
    // One exchange is a request with the tool calls of its reply; the bound ends a turn whose
    // model keeps asking for tools.
    for (int exchange = 0; exchange < loops::kMostExchanges; ++exchange) {
        if (cancelRequested.load())
            break;
        Var body = Var::makeObject({{"model", model},
                                    {"max_tokens", 16000},
                                    {"system", systemPrompt(settings)},
                                    {"tools", declarations},
                                    {"messages", messages}});
        std::vector<std::pair<std::string, std::string>> headers {
            {std::string(services::kAnthropicKeyHeader), apiKeyFor(settings, AiProvider::Claude)},
            {std::string(services::kAnthropicVersionHeader), std::string(services::kAnthropicVersion)}};
        // The body field and the beta header go together, and only for the models matched above.
        if (fallback) {
            body.set("fallbacks", "default");
            headers.emplace_back(services::kAnthropicBetaHeader, services::kAnthropicFallbackBeta);
        }
        const pelorin::HttpResponse response = post(endpoint, body, std::move(headers));
        // Tested before the status, since a request broken off by stop() would otherwise be
        // reported as a connection failure.
        if (cancelRequested.load())
            return;
        if (!loops::succeeded(response))
            throw std::runtime_error(httpErrorText(response));
        const Var reply = pelorin::parseJsonOrNull(response.body);
        const Var& content = reply.get("content");
        // Recorded before the tools run, because the results must follow the message that holds
        // their calls. The content goes back whole, including block types the loop below passes
        // over.
        if (hasContent(content))
            messages.append(Var::makeObject({{"role", "assistant"}, {"content", content}}));
        Var results = Var::array();
        // Blocks are handled in the order given, one tool after another, and a failed tool still
        // adds its result, so no tool_use block is left without an answer.
        for (std::size_t i = 0; i < content.size(); ++i) {
            const Var& block = content.at(i);
            const std::string type = block.get("type").toString();
            if (type == "text") {
                emitText(sink, block.get("text").toString(), false);
            } else if (type == "tool_use") {
                const Var& input = block.get("input");
                // Input that is not an object, such as a missing one, becomes an empty object, so
                // the tool gets arguments of the expected kind.
                const Var arguments = input.kind() == Var::kindObject ? input : Var::object();
                const ToolOutcome outcome = runTool(block.get("name").toString(), arguments, sink, block.get("id").toString());
                results.append(toolResultBlock(block.get("id"), outcome));
            }
        }
        const std::string stopReason = reply.get("stop_reason").toString();
        // All results of one reply share a single user message: two calls give one message with
        // two blocks.
        if (results.size() > 0)
            messages.append(Var::makeObject({{"role", "user"}, {"content", results}}));
        // The results go in first: a refused reply's calls left unanswered would be refused in every later request.
        if (stopReason == "refusal")
            throw std::runtime_error(tr(std::string_view("The model declined to answer this request.")));
        // Results need a further request so the model can read them, and pause_turn asks for one
        // without any. A reply of plain text with another stop reason falls through to the break.
        if (results.size() > 0 || stopReason == "pause_turn")
            continue;
        if (stopReason == "max_tokens")
            sink(AiEvent::of(AiEvent::Notice, tr(std::string_view("The reply was cut off at the length limit."))));
        break;
    }
    std::lock_guard lock(mutex);
    anthropicMessages = messages;
}

} // namespace lirvo
