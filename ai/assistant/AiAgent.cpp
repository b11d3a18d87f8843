/*
 * Runs one assistant turn at a time on a worker thread and carries its results back to the message
 * thread. send() copies what the turn needs and starts the worker, where work() picks the
 * command-line agent or an HTTP loop by the provider's mode. An HTTP loop's tool calls pass
 * through runTool() and callTool() to the in-process MCP server, queued to the message thread
 * unless they may run where they are. Events leave through the sink and end with Done. Atomics
 * carry stop, busy and lifetime; the mutex covers the child process and the current caller.
 */
#include "ai/assistant/AiAgent.h"

#include "ai/assistant/ChildProcess.h"
#include "ai/generation/GenerationServices.h"
#include "ai/settings/KeyedRequest.h"
#include "ai/settings/OutsideServices.h"
#include "editor/Editor.h"
#include "mcp/LirvoResources.h"
#include "mcp/LirvoTools.h"
#include "mcp/MessageThreadCaller.h"
#include "model/io/Translate.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Utf8.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <chrono>
#include <exception>
#include <span>
#include <system_error>

namespace lirvo {

using pelorin::Var;

namespace {

// Both paragraphs name tools in plain text that nothing here checks against the registered ones,
// so renaming a tool means changing it here too.
constexpr const char* kFirstParagraph =
    "You are the AI assistant inside Lirvo, a non-linear video editor. The user is editing a project that is open "
    "in Lirvo right now. Use the Lirvo tools to look at and change the project: get_project and get_timeline first, "
    "then edit. Every tool call is applied live and is one undo step. Use render_frame to check your result visually "
    "when it matters. Keep answers short; reply in the user's language. Do not invent clip ids: read them from the "
    "tools.";
constexpr const char* kSecondParagraph =
    "Making a video from a prompt: you can create the material yourself with generate_speech (voice-over, Turkish "
    "unless asked otherwise), generate_image (stills) and generate_video (short moving clips; slow and costly, use "
    "sparingly). Work like this: 1) write a short script split into scenes (one or two sentences of narration each) "
    "and tell the user the plan in a few lines; 2) for each scene call generate_speech and note its duration; 3) "
    "generate one picture per scene with a shared style sentence so they match; 4) put the narration clips end to end "
    "on an audio track and each picture on V1 for exactly the length of its narration (add_clip), add a slow zoom or "
    "pan with Motion keyframes and cross dissolves between scenes; 5) add captions from the speech segments "
    "(captions_at); 6) render_frame to check, then report what you made and what it cost in calls. Generation spends "
    "the user's money: if the request would need more than about 12 pictures or any generate_video call, say so and "
    "ask before starting. If a generation tool reports a missing key or voice, stop and tell the user which setting "
    "to fill in (AI Settings > Content Generation).";

Var handshake(const char* json) { return pelorin::parseJsonOrNull(json); }

} // namespace

// Failures come in three forms: no reply at all, a JSON-RPC error, and a result whose own isError
// flag is set. The first two carry no content and return early; the third still hands on its text
// and pictures.
ToolOutcome toolOutcomeOf(const Var& reply)
{
    ToolOutcome outcome;
    if (reply.kind() == Var::kindNull) {
        outcome.text = "Lirvo did not answer (busy?)";
        outcome.isError = true;
        return outcome;
    }
    if (reply.has("error")) {
        outcome.text = reply.get("error").get("message").toString();
        outcome.isError = true;
        return outcome;
    }
    const Var& result = reply.get("result");
    outcome.isError = result.get("isError").toBool();
    const Var& content = result.get("content");
    for (std::size_t i = 0; i < content.size(); ++i) {
        const Var& item = content.at(i);
        const std::string type = item.get("type").toString();
        if (type == "text") {
            // The line feed goes only between texts: "a" and "b" give "a\nb", while an empty first
            // item adds no leading break.
            if (!outcome.text.empty())
                outcome.text += "\n";
            outcome.text += item.get("text").toString();
        } else if (type == "image") {
            outcome.images.push_back({item.get("mimeType").toString(), item.get("data").toString()});
        }
    }
    return outcome;
}

namespace {

// Gives an empty image when there is no picture or its base64 does not decode, so a bad picture
// costs the event its preview but does not fail the tool call.
pelorin::Image decodedPicture(const ToolOutcome& outcome)
{
    if (outcome.images.empty())
        return {};
    const auto bytes = pelorin::base64Decode(outcome.images.front().data);
    if (!bytes)
        return {};
    return pelorin::ImageFileFormat::loadFromMemory(std::span<const std::uint8_t>(*bytes), nullptr);
}

} // namespace

// What a turn's thread works from: copies taken on the message thread, which goes on changing the editor.
struct AiAgent::Turn {
    std::string prompt;
    AiSettings settings;
    AiEventSink sink;
    std::string mcpAddress;
};

// The agent is its own MCP client: it sends initialize, the initialized notification and
// tools/list straight to the server and keeps the session for later calls. The tool list is taken
// once, so the tools have to be registered before these requests; one registered later would not
// be declared to the model.
AiAgent::AiAgent(Editor& editorToUse)
    : editor(editorToUse), server("lirvo", "Lirvo", "0.1.0"), alive(std::make_shared<std::atomic<bool>>(true)),
      toolTimeoutMs(mcp::MessageThreadCaller::kDefaultTimeoutMs)
{
    mcp::registerLirvoTools(server, editor);
    mcp::registerLirvoResources(server, editor);
    server.handle(handshake(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                            R"("capabilities":{},"clientInfo":{"name":"lirvo-ai","version":"1"}}})"),
                  session);
    server.handle(handshake(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), session);
    tools = server.handle(handshake(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"), session).get("result").get("tools");
}

AiAgent::~AiAgent()
{
    // Cleared before the join, because joinWorker() goes on serving the message queue: events and
    // tool calls still waiting there would otherwise reach the listener or the editor during
    // destruction.
    alive->store(false);
    stop();
    joinWorker();
}

void AiAgent::send(const std::string& prompt, const AiSettings& settings, std::function<void(const AiEvent&)> onEvent)
{
    // The exchange tests and claims the turn in one step.
    if (busy.exchange(true))
        return;
    // The last turn has sent its Done: all that is left of its thread is to end.
    if (worker.joinable())
        worker.join();
    // Cleared only after the old thread is joined; a stop meant for the last turn would otherwise
    // cancel this one.
    cancelRequested.store(false);
    {
        std::lock_guard lock(mutex);
        const int provider = static_cast<int>(settings.provider);
        const int mode = static_cast<int>(settings.of(settings.provider).mode);
        // A history fits one provider in one mode, so changing either starts afresh, for instance
        // from an API key to a local session of the same provider. Changing only the model keeps
        // the conversation.
        if (conversationProvider != provider || conversationMode != mode) {
            clearConversation();
            conversationProvider = provider;
            conversationMode = mode;
        }
        // stop() closes the caller for good as far as its turn goes, so each turn gets a new one.
        caller = std::make_shared<mcp::MessageThreadCaller>();
        caller->setTimeoutMs(toolTimeoutMs);
    }
    // The flag is captured by value and read when the event is delivered, not when it is queued.
    // An event already in the queue is therefore still dropped once the agent is reset or
    // destroyed.
    AiEventSink sink = [onEvent = std::move(onEvent), alive = alive](AiEvent event) {
        pelorin::MessageLoop::instance().callAsync([onEvent, alive, event = std::move(event)] {
            if (alive->load())
                onEvent(event);
        });
    };
    auto turn = std::make_unique<Turn>(Turn {prompt, settings, sink, editor.mcpAddress});
    // Set before the thread starts: a quick worker could otherwise report its end first and have
    // it overwritten, and joinWorker() would then wait forever.
    workerFinished.store(false);
    try {
        if (failThreadStart) {
            failThreadStart = false;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
        }
        // The turn's copies are released before workerFinished is set, so that flag is the
        // thread's last act and a join after it has nothing left to wait for.
        worker = pelorin::startThread([this, turn = std::move(turn)]() mutable {
            work(*turn);
            turn.reset();
            workerFinished.store(true);
        });
    } catch (const std::exception& error) {
        // No thread will do the usual ending, so it is done here. The turn holds its own copy of
        // the sink, which leaves this one usable after the move.
        busy.store(false);
        workerFinished.store(true);
        sink(AiEvent::of(AiEvent::Error, trFormat("Could not start the assistant: {}", error.what())));
        sink(AiEvent::of(AiEvent::Done));
    }
}

// No exception leaves the thread, where it would end the program; each becomes an Error event, and
// Done follows in either case.
void AiAgent::work(Turn& turn)
{
    try {
        const gen::ScopedCancelFlag cancelFlag(&cancelRequested);
        if (turn.settings.of(turn.settings.provider).mode == AiProviderMode::LocalSession)
            runCli(turn.prompt, turn.settings, turn.mcpAddress, turn.sink);
        else
            runApi(turn.prompt, turn.settings, turn.sink);
    } catch (const std::exception& error) {
        const std::string text = error.what();
        turn.sink(AiEvent::of(AiEvent::Error, text.empty() ? tr(std::string_view("Internal error")) : text));
    } catch (...) {
        turn.sink(AiEvent::of(AiEvent::Error, tr(std::string_view("Internal error"))));
    }
    // Cleared before Done is queued, so a listener that sends the next prompt on Done does not
    // have it dropped.
    busy.store(false);
    turn.sink(AiEvent::of(AiEvent::Done));
}

void AiAgent::stop()
{
    // Set before the kill: the worker's read ends with the child, and it must then find the flag
    // set to leave quietly instead of reporting an exit code.
    cancelRequested.store(true);
    std::shared_ptr<mcp::MessageThreadCaller> running;
    {
        // The worker destroys cliProcess under the same mutex, so the child cannot vanish between
        // the test and the kill. The caller is copied out and closed after the lock is released.
        std::lock_guard lock(mutex);
        running = caller;
        // The blocked read ends with the child; nothing here waits for it.
        if (cliProcess)
            cliProcess->kill();
    }
    // Every queued tool call is withdrawn and its waiter answered at once.
    if (running)
        running->close();
}

void AiAgent::reset()
{
    stop();
    // The stopped turn's last events would describe a conversation the user has just left.
    alive->store(false);
    // The worker may write its history back until it ends, so the conversation is cleared only
    // after the join.
    joinWorker();
    // A new flag, not the old one set back to true: events still queued hold the old one and stay
    // silent.
    alive = std::make_shared<std::atomic<bool>>(true);
    std::lock_guard lock(mutex);
    clearConversation();
}

void AiAgent::joinWorker()
{
    if (!worker.joinable())
        return;
    pelorin::MessageLoop& loop = pelorin::MessageLoop::instance();
    // A worker waiting for a tool call needs this very thread to run it, so a plain join could
    // deadlock. The sleep comes only when the queue had nothing to do.
    if (loop.isMessageThread())
        while (!workerFinished.load()) {
            if (loop.drain() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    worker.join();
}

// Call with the mutex held. The value -1 matches no provider or mode, so the next send() sees a
// new conversation.
void AiAgent::clearConversation()
{
    conversationProvider = -1;
    conversationMode = -1;
    anthropicMessages = Var::array();
    openAiResponseId.clear();
    openAiPendingOutputs = Var::array();
    geminiContents = Var::array();
    cliSessionId.clear();
    cliHadTurn = false;
}

void AiAgent::runApi(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink)
{
    const AiProvider provider = settings.provider;
    // Checked before any request; the exception becomes the turn's Error event in work().
    if (apiKeyFor(settings, provider).empty())
        throw std::runtime_error(trFormat("No {} API key: enter one in AI Settings or set the {} environment variable.",
                                          aiProviderName(provider), apiKeyVariable(provider)));
    switch (static_cast<int>(provider)) {
    case static_cast<int>(AiProvider::Claude): runAnthropic(prompt, settings, sink); break;
    case static_cast<int>(AiProvider::Codex): runOpenAi(prompt, settings, sink); break;
    default: runGemini(prompt, settings, sink); break;
    }
}

// Reports the call before and after it runs, with the same id on both events. Only the event's
// text is shortened: of 1000 bytes of output the listener sees at most 300 and a mark, while the
// returned outcome gives the model all 1000.
ToolOutcome AiAgent::runTool(const std::string& name, const Var& arguments, const AiEventSink& sink,
                             const std::string& callId)
{
    AiEvent started = AiEvent::of(AiEvent::ToolStarted, name, pelorin::toJson(arguments));
    started.id = callId;
    sink(std::move(started));
    ToolOutcome outcome = toolOutcomeOf(callTool(name, arguments));
    AiEvent finished = AiEvent::of(AiEvent::ToolFinished, name, truncateText(outcome.text, 300));
    finished.ok = !outcome.isError;
    finished.image = decodedPicture(outcome);
    finished.id = callId;
    sink(std::move(finished));
    return outcome;
}

Var AiAgent::callTool(const std::string& name, const Var& arguments)
{
    // The id can stay 1, since each call takes its reply as a return value and nothing is matched
    // by id.
    const Var request = Var::makeObject({{"jsonrpc", "2.0"},
                                         {"id", 1},
                                         {"method", "tools/call"},
                                         {"params", Var::makeObject({{"name", name}, {"arguments", arguments}})}});
    // On the message thread a queued call would wait for itself. Calls the server classes as open
    // world run on the calling thread and so do not hold up the editor.
    if (pelorin::MessageLoop::instance().isMessageThread() || server.isOpenWorldToolCall(request))
        return server.handle(request, session);
    std::shared_ptr<mcp::MessageThreadCaller> turnCaller;
    {
        std::lock_guard lock(mutex);
        turnCaller = caller;
    }
    if (!turnCaller)
        return {};
    bool busyAnswer = false;
    // The queued function runs later on the message thread and checks the lifetime flag before it
    // touches the server.
    try {
        // Withdrawn when the message thread has not taken it in time, so a call the model was told failed
        // never changes the project afterwards.
        return turnCaller->call(
            [this, request, alive = alive]() -> Var { return alive->load() ? server.handle(request, session) : Var(); },
            turnCaller->timeoutMs(), busyAnswer);
    } catch (...) {
        // A failure here becomes a null reply, which toolOutcomeOf() turns into an error result,
        // so the model hears of it and the turn goes on.
        return {};
    }
}

pelorin::HttpResponse AiAgent::post(const std::string& url, const Var& body,
                                    std::vector<std::pair<std::string, std::string>> headers)
{
    pelorin::HttpRequest request;
    request.url = pelorin::Url::parse(url);
    request.method = "POST";
    request.headers = std::move(headers);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = pelorin::toJson(body);
    request.timeoutMs = services::kToolLoopTimeoutMs;
    request.followRedirects = true;
    // Both the progress answer and the abort flag follow cancelRequested, so stop() also reaches a
    // request in flight.
    request.progress = [this](std::int64_t, std::int64_t) { return !cancelRequested.load(); };
    request.abort = &cancelRequested;
    return sendKeyedRequest(request);
}

std::string systemPrompt(const AiSettings& settings)
{
    std::string prompt = std::string(kFirstParagraph) + "\n\n" + kSecondParagraph;
    if (!settings.instructions.empty())
        prompt += "\n\nUser notes: " + settings.instructions;
    return prompt;
}

// Status 0 means no HTTP answer came. Otherwise the message is looked for in error.message, then
// in message, then in the raw body: a 401 with {"error":{"message":"bad key"}} reads "HTTP 401:
// bad key", and a body that is not JSON is shown by its first 400 bytes.
std::string httpErrorText(const pelorin::HttpResponse& response)
{
    if (response.status == 0)
        return trFormat("Could not connect: {}", response.error);
    const Var body = pelorin::parseJsonOrNull(response.body);
    std::string message = body.get("error").get("message").toString();
    if (message.empty())
        message = body.get("message").toString();
    if (message.empty())
        message = truncateText(response.body, 400);
    return "HTTP " + std::to_string(response.status) + ": " + message;
}

// The limit counts bytes of the text without the mark: with a limit of 300, 300 bytes pass
// unchanged, and 301 ASCII bytes become 300 plus the three bytes of the ellipsis.
std::string truncateText(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // Back to the start of a character, so the cut never leaves half of one.
    return std::string(pelorin::utf8Prefix(text, limit)) + "…";
}

void emitText(const AiEventSink& sink, const std::string& text, bool append)
{
    if (text.empty())
        return;
    AiEvent event = AiEvent::of(AiEvent::Text, text);
    event.append = append;
    sink(std::move(event));
}

// Strips the prefix only at the start of the name, so "mcp__lirvo__get_timeline" is shown as
// "get_timeline", as runTool() names it, and other names stay whole.
void emitToolStarted(const AiEventSink& sink, const std::string& name, const Var& input, const std::string& id)
{
    constexpr std::string_view prefix = "mcp__lirvo__";
    AiEvent event = AiEvent::of(AiEvent::ToolStarted, name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name);
    // A null input leaves the detail empty instead of showing the word null.
    event.detail = input.kind() == Var::kindNull ? std::string() : pelorin::toJson(input);
    event.id = id;
    sink(std::move(event));
}

void emitToolFinished(const AiEventSink& sink, const std::string& name, bool ok, const std::string& output,
                      const std::string& id)
{
    AiEvent event = AiEvent::of(AiEvent::ToolFinished, name, truncateText(output, 300));
    event.ok = ok;
    event.id = id;
    sink(std::move(event));
}

} // namespace lirvo
