/*
 * Runs one turn against the OpenAI Responses API, where the service keeps the conversation: each
 * request carries only new input and names the reply it continues. Function calls in a reply are
 * run and their outputs become the next input, until a reply has no call, the turn is cancelled or
 * loops::kMostExchanges is reached. openAiResponseId and openAiPendingOutputs link one turn to the
 * next, and the mutex guards both.
 */
#include "ai/assistant/AiAgent.h"
#include "ai/assistant/ToolLoops.h"

#include "ai/settings/OutsideServices.h"

#include "pelorin/core/Json.h"

#include <stdexcept>

namespace lirvo {

using pelorin::Var;

void AiAgent::runOpenAi(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink)
{
    const std::string endpoint = baseUrlFor(settings, AiProvider::Codex) + std::string(services::kOpenAiResponsesPath);
    Var declarations = Var::array();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Var& tool = tools.at(i);
        declarations.append(Var::makeObject({{"type", "function"},
                                             {"name", tool.get("name")},
                                             {"description", tool.get("description")},
                                             {"parameters", tool.get("inputSchema")}}));
    }
    std::string responseId;
    Var input = Var::array();
    {
        std::lock_guard lock(mutex);
        responseId = openAiResponseId;
        // Outputs the last turn owed to the reply it names go first, or the service refuses the request.
        if (!responseId.empty())
            for (std::size_t i = 0; i < openAiPendingOutputs.size(); ++i)
                input.append(openAiPendingOutputs.at(i));
    }
    input.append(Var::makeObject({{"role", "user"}, {"content", prompt}}));

    for (int exchange = 0; exchange < loops::kMostExchanges; ++exchange) {
        if (cancelRequested.load())
            break;
        Var body = Var::makeObject({{"model", modelFor(settings, AiProvider::Codex)},
                                    {"instructions", systemPrompt(settings)},
                                    {"input", input},
                                    {"tools", declarations}});
        // Left out when no reply is stored, which starts a new conversation.
        if (!responseId.empty())
            body.set("previous_response_id", responseId);
        const pelorin::HttpResponse response =
            post(endpoint, body, {{std::string(services::kOpenAiKeyHeader), "Bearer " + apiKeyFor(settings, AiProvider::Codex)}});
        // Returning here leaves the stored id and the owed outputs as they were, since neither
        // changes until a request succeeds.
        if (cancelRequested.load())
            return;
        if (!loops::succeeded(response))
            throw std::runtime_error(httpErrorText(response));
        const Var reply = pelorin::parseJsonOrNull(response.body);
        responseId = reply.get("id").toString();
        {
            // The answered request delivered the owed outputs, so the new id and the emptied list
            // are stored under one lock; an old output beside a new id would answer a call that
            // reply never made.
            std::lock_guard lock(mutex);
            openAiResponseId = responseId;
            openAiPendingOutputs = Var::array();
        }
        Var next = Var::array();
        const Var& output = reply.get("output");
        for (std::size_t i = 0; i < output.size(); ++i) {
            const Var& item = output.at(i);
            const std::string type = item.get("type").toString();
            if (type == "function_call") {
                // The arguments arrive as a string of JSON, not as an object. Text that does not
                // parse to an object becomes {}, so the tool still runs and the call gets its
                // output.
                const Var parsed = pelorin::parseJsonOrNull(item.get("arguments").toString());
                const Var arguments = parsed.kind() == Var::kindObject ? parsed : Var::object();
                const std::string name = item.get("name").toString();
                const ToolOutcome outcome = runTool(name, arguments, sink, item.get("call_id").toString());
                // Keeps the output from being blank; a failed tool without text is sent as "ERROR:
                // (no output)".
                const std::string text = outcome.text.empty() ? std::string("(no output)") : outcome.text;
                next.append(Var::makeObject({{"type", "function_call_output"},
                                             {"call_id", item.get("call_id")},
                                             {"output", outcome.isError ? "ERROR: " + text : text}}));
                // Pictures go in user messages of their own after the call's text output, each
                // with a line naming the tool it came from.
                for (const ToolOutcome::Picture& picture : outcome.images) {
                    Var parts = Var::array();
                    parts.append(Var::makeObject({{"type", "input_text"}, {"text", "Image returned by " + name}}));
                    parts.append(Var::makeObject(
                        {{"type", "input_image"}, {"image_url", "data:" + picture.mimeType + ";base64," + picture.data}}));
                    next.append(Var::makeObject({{"role", "user"}, {"content", parts}}));
                }
            } else if (type == "message") {
                const Var& parts = item.get("content");
                for (std::size_t p = 0; p < parts.size(); ++p)
                    if (parts.at(p).get("type").toString() == "output_text")
                        emitText(sink, parts.at(p).get("text").toString(), false);
            }
        }
        if (next.size() == 0)
            break;
        // Replaced, not extended: the service already holds the earlier input through the previous
        // reply's id.
        input = next;
        // Owed to the reply just stored until a request carrying them is answered.
        std::lock_guard lock(mutex);
        // If reply r1 calls a tool and the turn is then cancelled, the output stays here, and the
        // next turn sends it ahead of the new prompt with r1 as the previous reply. The lock ends
        // with this pass of the loop, so it is not held during the next request.
        openAiPendingOutputs = next;
    }
}

} // namespace lirvo
