#pragma once

// A model service played on 127.0.0.1 by a script, and an agent on a headless editor whose turns the
// test runs to their Done while it serves the message thread.

#include "ai/assistant/AiAgent.h"
#include "editor/tests/EditorFixture.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/net/HttpServer.h"
#include "pelorin/net/tests/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lirvo::test {

struct SeenRequest {
    std::string method, target;
    std::string path; // the target's path, percent-decoded
    pelorin::HttpHeaders headers;
    std::string body;
    pelorin::Var json;
    std::string header(std::string_view name) const
    {
        for (const auto& [key, value] : headers)
            if (pelorin::equalsIgnoringAsciiCase(key, name))
                return value;
        return {};
    }
};

inline pelorin::HttpServerResponse jsonReply(const std::string& body, int status = 200)
{
    return pelorin::HttpServerResponse(status, body, "application/json");
}

// Answers each request with the script's reply for it (the index counts from 0) and remembers them all.
class StubService {
public:
    using Script = std::function<pelorin::HttpServerResponse(const SeenRequest& request, int index)>;

    explicit StubService(Script script)
        : server_([script = std::move(script)](const pelorin::HttpServerRequest& request, int index) {
              return script(seen(request), index);
          })
    {
    }

    std::string url() const { return server_.url(); }
    std::vector<SeenRequest> requests()
    {
        std::vector<SeenRequest> list;
        for (const pelorin::HttpServerRequest& request : server_.requests())
            list.push_back(seen(request));
        return list;
    }
    std::size_t count() { return server_.requests().size(); }

private:
    static SeenRequest seen(const pelorin::HttpServerRequest& request)
    {
        return {request.method, request.target, request.path, request.headers, request.body,
                pelorin::parseJsonOrNull(request.body)};
    }
    pelorin::testing::ScriptedHttpServer server_;
};

// Compact JSON of a value, for comparing bodies member by member with their order.
inline std::string compact(const pelorin::Var& value) { return pelorin::toJson(value); }

class AgentTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY"})
            unsetenv(name);
        agent = std::make_unique<AiAgent>(*editor);
    }
    void TearDown() override
    {
        agent.reset();
        EditorTest::TearDown();
    }

    // Settings that reach `stub` with a key for `provider`.
    static AiSettings settingsFor(AiProvider provider, const std::string& baseUrl, const std::string& model = {})
    {
        AiSettings settings;
        settings.provider = provider;
        AiProviderSettings& p = settings.of(provider);
        p.mode = AiProviderMode::ApiKey;
        p.apiKey = "test-key-7Q2";
        p.baseUrl = baseUrl;
        p.model = model;
        return settings;
    }

    // A turn's events as they arrive on the message thread.
    struct Started {
        std::vector<AiEvent> events;
        bool done = false;
        bool finish(std::chrono::milliseconds limit = std::chrono::seconds(30))
        {
            return serveUntil([this] { return done; }, limit);
        }
    };
    // Sends a turn without waiting for it; `also` sees each event as it is delivered.
    std::unique_ptr<Started> startTurn(const std::string& prompt, const AiSettings& settings,
                                       std::function<void(const AiEvent&)> also = {})
    {
        auto started = std::make_unique<Started>();
        agent->send(prompt, settings, [turn = started.get(), also](const AiEvent& event) {
            turn->events.push_back(event);
            turn->done = turn->done || event.kind == AiEvent::Done;
            if (also)
                also(event);
        });
        return started;
    }
    // Sends a turn and serves the message thread until its Done arrives; the events in order.
    std::vector<AiEvent> runTurn(const std::string& prompt, const AiSettings& settings,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        auto turn = startTurn(prompt, settings);
        EXPECT_TRUE(turn->finish(limit)) << "no Done within the limit";
        return turn->events;
    }

    static bool serveUntil(const std::function<bool()>& finished, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!finished()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (pelorin::MessageLoop::instance().drain() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // "Text:hi", "ToolStarted:get_timeline", ... for comparing sequences of events.
    static std::vector<std::string> kinds(const std::vector<AiEvent>& events)
    {
        static const char* names[] {"Text", "ToolStarted", "ToolFinished", "Notice", "Error", "Done"};
        std::vector<std::string> list;
        for (const AiEvent& e : events)
            list.push_back(std::string(names[e.kind]) + (e.text.empty() ? "" : ":" + e.text));
        return list;
    }

    std::unique_ptr<AiAgent> agent;
};

} // namespace lirvo::test

namespace lirvo {

// The agent's own server, where the tests add tools whose answers they choose.
struct AiAgentTestAccess {
    static mcp::Server& server(AiAgent& agent) { return agent.server; }
    static ToolOutcome runTool(AiAgent& agent, const std::string& name, const pelorin::Var& arguments,
                               const AiEventSink& sink)
    {
        return agent.runTool(name, arguments, sink, "t1");
    }
};

} // namespace lirvo

namespace lirvo::test {

// A 1 x 1 PNG.
inline const char* kTinyPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// "say" answers its "text" (an error when "fail" is set); "picture" answers "count" pictures and no text;
// "boom" throws what no standard handler catches, off the message thread.
inline void addTestTools(AiAgent& agent, std::atomic<int>* sayRuns = nullptr)
{
    mcp::Server& server = AiAgentTestAccess::server(agent);
    mcp::Tool say;
    say.name = "say";
    say.inputSchema = pelorin::parseJsonOrNull(R"({"type":"object"})");
    say.handler = [sayRuns](const pelorin::Var& args) {
        if (sayRuns)
            ++*sayRuns;
        if (args.get("fail").toBool())
            return mcp::ToolResult::error(args.get("text").toString());
        mcp::ToolResult result;
        if (args.has("text"))
            result.addText(args.get("text").toString());
        return result;
    };
    server.addTool(say);
    mcp::Tool picture;
    picture.name = "picture";
    picture.inputSchema = say.inputSchema;
    picture.handler = [](const pelorin::Var& args) {
        mcp::ToolResult result;
        const auto png = pelorin::base64Decode(kTinyPng);
        for (std::int64_t i = 0; i < args.get("count").toInt(); ++i)
            result.addImage(*png, "image/png");
        return result;
    };
    server.addTool(picture);
    mcp::Tool boom;
    boom.name = "boom";
    boom.openWorld = true;
    boom.inputSchema = say.inputSchema;
    boom.handler = [](const pelorin::Var&) -> mcp::ToolResult { throw 42; };
    server.addTool(boom);
}

} // namespace lirvo::test
