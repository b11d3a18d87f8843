/*
 * Runs one Gemini turn as a loop of requests: the whole conversation is posted, the reply's text
 * goes to the sink, its function calls are run, and their answers are posted in the next round.
 * The loop ends when a reply asks for no tool, on cancellation, or after loops::kMostExchanges
 * rounds. The conversation lives in geminiContents, which carries it from one turn to the next.
 */
#include "ai/assistant/AiAgent.h"
#include "ai/assistant/GeminiSchema.h"
#include "ai/assistant/ToolLoops.h"

#include "ai/settings/OutsideServices.h"
#include "model/io/Translate.h"

#include "pelorin/core/Json.h"

#include <stdexcept>

namespace lirvo {

using pelorin::Var;

void AiAgent::runGemini(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink)
{
    const std::string base = baseUrlFor(settings, AiProvider::Gemini);
    Var declarations = Var::array();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Var& tool = tools.at(i);
        Var declaration = Var::makeObject({{"name", tool.get("name")}, {"description", tool.get("description")}});
        Var parameters = toGeminiSchema(tool.get("inputSchema"));
        // toGeminiSchema leaves out empty properties, so a tool whose schema is
        // {"type":"object","properties":{}} is declared without parameters.
        if (parameters.has("properties"))
            declaration.set("parameters", std::move(parameters));
        declarations.append(std::move(declaration));
    }
    Var toolsMember = Var::array();
    toolsMember.append(Var::makeObject({{"functionDeclarations", declarations}}));
    Var contents;
    {
        std::lock_guard lock(mutex);
        contents = geminiContents; // shared: every append below is in the agent's history at once
        Var parts = Var::array();
        parts.append(Var::makeObject({{"text", prompt}}));
        contents.append(Var::makeObject({{"role", "user"}, {"parts", parts}}));
    }
    const std::string endpoint = base + std::string(services::kGeminiModelPrefix) + modelFor(settings, AiProvider::Gemini)
                                 + std::string(services::kGeminiGenerateOperation);

    for (int exchange = 0; exchange < loops::kMostExchanges; ++exchange) {
        // Tested before a request, when the previous round's calls have all been answered in
        // `contents`, so stopping here leaves no call open in the history.
        if (cancelRequested.load())
            break;
        Var systemParts = Var::array();
        systemParts.append(Var::makeObject({{"text", systemPrompt(settings)}}));
        const Var body = Var::makeObject({{"systemInstruction", Var::makeObject({{"parts", systemParts}})},
                                          {"contents", contents},
                                          {"tools", toolsMember}});
        const pelorin::HttpResponse response =
            post(endpoint, body, {{std::string(services::kGeminiKeyHeader), apiKeyFor(settings, AiProvider::Gemini)}});
        // Must come before the status test, or a request cut short by cancellation would be thrown
        // as an HTTP error.
        if (cancelRequested.load())
            return;
        if (!loops::succeeded(response))
            throw std::runtime_error(httpErrorText(response));
        const Var reply = pelorin::parseJsonOrNull(response.body);
        const Var& candidate = reply.get("candidates").at(0);
        // A body that is not JSON also ends up here, as it has no candidate; the block reason
        // tells a refused prompt from an empty reply.
        if (candidate.kind() == Var::kindNull) {
            const std::string reason = reply.get("promptFeedback").get("blockReason").toString();
            throw std::runtime_error(reason.empty() ? tr(std::string_view("Gemini did not respond."))
                                                    : trFormat("Gemini blocked the request: {}", reason));
        }
        const Var& content = candidate.get("content");
        const Var& parts = content.get("parts");
        // A content without parts would be refused in every later request of the conversation.
        if (content.kind() == Var::kindObject && parts.size() > 0)
            contents.append(content);
        Var responses = Var::array();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const Var& part = parts.at(i);
            // Text marked as thought is not shown. A part with empty text falls through, as it may
            // still hold a function call.
            if (part.has("text") && !part.get("thought").toBool()) {
                const std::string text = part.get("text").toString();
                if (!text.empty()) {
                    emitText(sink, text, false);
                    continue;
                }
            }
            if (!part.has("functionCall"))
                continue;
            const Var& call = part.get("functionCall");
            const Var& args = call.get("args");
            const Var arguments = args.kind() == Var::kindObject ? args : Var::object();
            // Without an id from the service, the part's index stands in, for example "2" for the
            // third part. It serves runTool alone; the answer carries an id only when the call had
            // one.
            const std::string callId = call.has("id") ? call.get("id").toString() : std::to_string(i);
            const ToolOutcome outcome = runTool(call.get("name").toString(), arguments, sink, callId);
            Var answer = Var::makeObject({{"name", call.get("name")},
                                          {"response", outcome.isError ? Var::makeObject({{"error", outcome.text}})
                                                                       : Var::makeObject({{"result", outcome.text}})}});
            if (call.has("id"))
                answer.set("id", call.get("id"));
            // Each call's answer is followed directly by its pictures, and all answers of a reply
            // travel in one user message, after the model content that made the calls.
            responses.append(Var::makeObject({{"functionResponse", answer}}));
            for (const ToolOutcome::Picture& picture : outcome.images)
                responses.append(Var::makeObject(
                    {{"inlineData", Var::makeObject({{"mimeType", picture.mimeType}, {"data", picture.data}})}}));
        }
        // No answers to send means the model asked for no tool, so the turn is complete.
        if (responses.size() == 0)
            break;
        contents.append(Var::makeObject({{"role", "user"}, {"parts", responses}}));
    }
    // Reached from both breaks and from the round limit; a cancelled request and the throws skip
    // it and rely on the shared list.
    std::lock_guard lock(mutex);
    geminiContents = contents;
}

} // namespace lirvo
