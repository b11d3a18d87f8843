#pragma once

#include "ai/settings/AiSettings.h"
#include "mcp/Records.h"
#include "mcp/Server.h"

#include "pelorin/core/Var.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/net/HttpClient.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lirvo {

class ChildProcess;
class Editor;
namespace mcp {
class MessageThreadCaller;
}

struct AiEvent {
    enum Kind : int { Text = 0, ToolStarted = 1, ToolFinished = 2, Notice = 3, Error = 4, Done = 5 };

    Kind kind = Text;
    std::string text;   // the text, or the tool's name
    std::string detail; // a tool's arguments (started) or its output, cut short (finished)
    bool append = false;
    bool ok = true;
    pelorin::Image image; // the first picture a tool returned
    // Pairs a tool's start with its end: the service's call id, else the call's index in its reply.
    std::string id;

    static AiEvent of(Kind kind, std::string text = {}, std::string detail = {})
    {
        AiEvent event;
        event.kind = kind;
        event.text = std::move(text);
        event.detail = std::move(detail);
        return event;
    }
};

// Queues one event to the message thread; the turn bodies report only through it.
using AiEventSink = std::function<void(AiEvent)>;

struct ToolOutcome {
    struct Picture {
        std::string mimeType;
        std::string data; // base64, as the tool gave it
    };
    std::string text;
    bool isError = false;
    std::vector<Picture> images;
};

// Runs the assistant's turns, one at a time, each on a thread of its own, with the program's MCP tools
// in process. Constructed, driven and destroyed on the message thread, where its events arrive in order.
class AiAgent {
public:
    explicit AiAgent(Editor& editor);
    ~AiAgent();
    AiAgent(const AiAgent&) = delete;
    AiAgent& operator=(const AiAgent&) = delete;

    // Starts a turn unless one runs (then the prompt is dropped without an event).
    void send(const std::string& prompt, const AiSettings& settings, std::function<void(const AiEvent&)> onEvent);
    // Asks the running turn to stop; does not wait.
    void stop();
    // Stops and waits for the turn, then forgets every conversation.
    void reset();

    bool isBusy() const { return busy.load(); }

    // The JSON-RPC reply of one tools/call; null when the program did not answer in time.
    pelorin::Var callTool(const std::string& name, const pelorin::Var& arguments);

    // The tool list the loops declare, as "tools/list" gave it.
    const pelorin::Var& toolList() const { return tools; }

    // Tests: the wait for the message thread to take a queued tool call (120 s otherwise).
    void setToolTimeoutMsForTesting(int milliseconds) { toolTimeoutMs = milliseconds; }
    // Tests: the next turn's thread fails to start.
    void failNextThreadStartForTesting() { failThreadStart = true; }

private:
    friend struct AiAgentTestAccess;

    struct Turn;
    void work(Turn& turn);
    void runApi(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink);
    void runAnthropic(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink);
    void runOpenAi(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink);
    void runGemini(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink);
    // `mcpAddress`: the editor's MCP endpoint as it was when the turn was sent (the message thread may
    // change the editor's while the turn runs).
    void runCli(const std::string& prompt, const AiSettings& settings, const std::string& mcpAddress,
                const AiEventSink& sink);
    // The agent program's arguments after its path; called with `mutex` held.
    std::vector<std::string> cliArguments(const AiSettings& settings, const std::string& prompt,
                                          const std::string& folder, const std::string& portFile) const;

    ToolOutcome runTool(const std::string& name, const pelorin::Var& arguments, const AiEventSink& sink,
                        const std::string& callId);
    pelorin::HttpResponse post(const std::string& url, const pelorin::Var& body,
                               std::vector<std::pair<std::string, std::string>> headers);
    void clearConversation();
    // Joins the worker while the message queue goes on being served, so that nothing the worker waits
    // for on this thread can hold the join up.
    void joinWorker();

    Editor& editor;
    mcp::Server server;
    mcp::Session session;
    pelorin::Var tools;
    std::thread worker;
    std::atomic<bool> busy {false};
    std::atomic<bool> cancelRequested {false};
    std::shared_ptr<std::atomic<bool>> alive;
    std::mutex mutex;
    int conversationProvider = -1;
    int conversationMode = -1;
    pelorin::Var anthropicMessages = pelorin::Var::array();
    std::string openAiResponseId;
    // Function outputs a turn could not send (the limit, a stop): the next turn sends them first, since
    // the service refuses a request that names a reply whose calls were left unanswered.
    pelorin::Var openAiPendingOutputs = pelorin::Var::array();
    pelorin::Var geminiContents = pelorin::Var::array();
    std::string cliSessionId;
    bool cliHadTurn = false;
    std::unique_ptr<ChildProcess> cliProcess; // the command-line turn's agent; replaced only by the worker

    std::shared_ptr<mcp::MessageThreadCaller> caller; // the running turn's; closed by stop()
    std::atomic<bool> workerFinished {true};
    int toolTimeoutMs;
    bool failThreadStart = false;
};

// A tools/call reply as the loops hand it on: the text items joined by line feeds, the pictures, the error flag.
ToolOutcome toolOutcomeOf(const pelorin::Var& reply);

std::string systemPrompt(const AiSettings& settings);
// The user text of a failed request: "Could not connect: …" or "HTTP <status>: <message>".
std::string httpErrorText(const pelorin::HttpResponse& response);
// The text when it fits in `limit` bytes, else its longest prefix of whole UTF-8 characters within them and "…".
std::string truncateText(const std::string& text, std::size_t limit);

void emitText(const AiEventSink& sink, const std::string& text, bool append);
void emitToolStarted(const AiEventSink& sink, const std::string& name, const pelorin::Var& input,
                     const std::string& id = {});
void emitToolFinished(const AiEventSink& sink, const std::string& name, bool ok, const std::string& output,
                      const std::string& id = {});

} // namespace lirvo
