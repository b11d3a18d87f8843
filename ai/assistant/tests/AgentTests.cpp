// The agent core: turns and their events, conversations, tool calls and their outcomes, error texts, and
// the ways a turn can end (no key, a stop, a reset, a thread that does not start, a tool that throws).

#include "ai/assistant/tests/AgentFixture.h"

#include "ai/generation/GenerationServices.h"
#include "base/Log.h"
#include "mcp/LirvoTools.h"
#include "mcp/MessageThreadCaller.h"
#include "model/io/ProjectFile.h"
#include "pelorin/net/tests/HttpTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <fmt/format.h>

namespace lirvo::test {
namespace {

using pelorin::Var;

std::string textReply(const std::string& text, const std::string& stop = "end_turn")
{
    return fmt::format(R"({{"content":[{{"type":"text","text":{}}}],"stop_reason":"{}"}})", pelorin::toJson(Var(text)), stop);
}

std::string toolReply(const std::string& id, const std::string& name, const std::string& input)
{
    return fmt::format(R"({{"content":[{{"type":"tool_use","id":"{}","name":"{}","input":{}}}],"stop_reason":"tool_use"}})", id,
                       name, input);
}

TEST(SystemPrompt, IsTheFixedTextAndTheUsersNotes)
{
    AiSettings settings;
    EXPECT_EQ(systemPrompt(settings).size(), 1596u);
    EXPECT_EQ(systemPrompt(settings).find("\n\n"), systemPrompt(settings).find("Making a video") - 2);
    settings.instructions = "a";
    const std::string withNotes = systemPrompt(settings);
    EXPECT_EQ(withNotes.size(), 1596u + 14 + 1);
    EXPECT_EQ(withNotes.substr(withNotes.size() - 15), "\n\nUser notes: a");
}

TEST(AgentTexts, HttpErrorsAndCuts)
{
    using pelorin::testing::responseOf;
    const std::pair<pelorin::HttpResponse, std::string> cases[] {
        {responseOf(0, "", "request failed (7)"), "Could not connect: request failed (7)"},
        {responseOf(401, R"({"error":{"message":"bad key"}})"), "HTTP 401: bad key"},
        {responseOf(400, R"({"error":{"message":""},"message":"top"})"), "HTTP 400: top"},
        {responseOf(500, ""), "HTTP 500: "},
        {responseOf(502, std::string(450, 'x')), "HTTP 502: " + std::string(400, 'x') + "…"},
        {responseOf(429, R"({"error":"text"})"), R"(HTTP 429: {"error":"text"})"},
    };
    for (const auto& [r, expected] : cases)
        EXPECT_EQ(httpErrorText(r), expected) << r.status << " " << r.body;

    const std::string ee = "\xC3\xA9"; // é, two bytes
    const std::tuple<std::string, std::size_t, std::string> cuts[] {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc…"},
        {"ab" + ee, 3, "ab…"},            // never half of a character
        {"ab" + ee, 4, "ab" + ee},
        {std::string(299, 'a') + ee + "z", 300, std::string(299, 'a') + "…"},
        {"\xF0\x9F\x8E\xAC" "x", 3, "…"}, // a four-byte character cut anywhere inside
    };
    for (const auto& [text, limit, expected] : cuts)
        EXPECT_EQ(truncateText(text, limit), expected) << text << " " << limit;
}

TEST(AgentTexts, ToolOutcomesFromReplies)
{
    struct Case {
        const char* reply;
        std::string text;
        bool isError;
        std::size_t images;
    };
    const Case cases[] {
        {"null", "Lirvo did not answer (busy?)", true, 0},
        {R"({"error":{"code":-32602,"message":"Unknown tool"}})", "Unknown tool", true, 0},
        {R"({"result":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}})", "a\nb", false, 0},
        {R"({"result":{"content":[{"type":"text","text":""},{"type":"text","text":"b"}]}})", "b", false, 0},
        {R"({"jsonrpc":"2.0","id":1})", "", false, 0},
        {R"({"result":{"isError":true,"content":[{"type":"text","text":"no"},{"type":"audio"}]}})", "no", true, 0},
        {R"({"result":{"content":[{"type":"image","mimeType":"image/png","data":"AA"},{"type":"image","mimeType":"image/jpeg","data":"BB"}]}})",
         "", false, 2},
    };
    for (const Case& c : cases) {
        const ToolOutcome outcome = toolOutcomeOf(pelorin::parseJsonOrNull(c.reply));
        EXPECT_EQ(outcome.text, c.text) << c.reply;
        EXPECT_EQ(outcome.isError, c.isError) << c.reply;
        EXPECT_EQ(outcome.images.size(), c.images) << c.reply;
    }
    const ToolOutcome two = toolOutcomeOf(pelorin::parseJsonOrNull(cases[6].reply));
    EXPECT_EQ(two.images[1].mimeType, "image/jpeg");
    EXPECT_EQ(two.images[1].data, "BB");
}

TEST(AgentTexts, EmittedEvents)
{
    std::vector<AiEvent> sent;
    const AiEventSink sink = [&sent](AiEvent e) { sent.push_back(std::move(e)); };
    emitToolStarted(sink, "mcp__lirvo__get_timeline", pelorin::parseJsonOrNull(R"({"b":1,"a":[2]})"), "c7");
    emitToolStarted(sink, "mcp__lirvo_x", Var());
    emitToolFinished(sink, "add_marker", false, std::string(310, 'o'), "c7");
    emitText(sink, "", false);
    emitText(sink, "more", true);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].text, "get_timeline");
    EXPECT_EQ(sent[0].detail, R"({"b":1,"a":[2]})");
    EXPECT_EQ(sent[0].id, "c7");
    EXPECT_EQ(sent[1].text, "mcp__lirvo_x");
    EXPECT_EQ(sent[1].detail, "");
    EXPECT_FALSE(sent[2].ok);
    EXPECT_EQ(sent[2].detail, std::string(300, 'o') + "…");
    EXPECT_EQ(sent[3].kind, AiEvent::Text);
    EXPECT_TRUE(sent[3].append);
}

TEST_F(AgentTest, ATurnReportsInOrderAndEndsWithOneDone)
{
    StubService stub([](const SeenRequest&, int index) {
        return jsonReply(index == 0 ? toolReply("tu1", "get_timeline", "{}") : textReply("All done."));
    });
    std::vector<bool> busyAtDone;
    std::vector<AiEvent> events;
    bool done = false;
    agent->send("look", settingsFor(AiProvider::Claude, stub.url()), [&](const AiEvent& e) {
        events.push_back(e);
        if (e.kind == AiEvent::Done) {
            busyAtDone.push_back(agent->isBusy());
            done = true;
        }
    });
    EXPECT_TRUE(agent->isBusy());
    // Dropped without an event: a turn runs.
    agent->send("second", settingsFor(AiProvider::Claude, stub.url()), [&](const AiEvent& e) { events.push_back(e); });
    ASSERT_TRUE(serveUntil([&] { return done; }, std::chrono::seconds(30)));
    serveUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(kinds(events), (std::vector<std::string> {"ToolStarted:get_timeline", "ToolFinished:get_timeline",
                                                        "Text:All done.", "Done"}));
    EXPECT_EQ(busyAtDone, std::vector<bool> {false});
    EXPECT_TRUE(events[1].ok);
    EXPECT_EQ(events[0].id, "tu1");
    EXPECT_EQ(events[1].id, "tu1");
    EXPECT_EQ(stub.count(), 2u);
    // After Done a new send starts a turn.
    EXPECT_EQ(kinds(runTurn("again", settingsFor(AiProvider::Claude, stub.url()))).back(), "Done");
}

TEST_F(AgentTest, WithoutAKeyNothingIsSent)
{
    StubService stub([](const SeenRequest&, int) { return jsonReply(textReply("x")); });
    AiSettings settings = settingsFor(AiProvider::Claude, stub.url());
    settings.of(AiProvider::Claude).apiKey.clear();
    const auto events = runTurn("hi", settings);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, AiEvent::Error);
    EXPECT_EQ(events[0].text, "No Claude API key: enter one in AI Settings or set the ANTHROPIC_API_KEY environment variable.");
    EXPECT_EQ(events[1].kind, AiEvent::Done);
    EXPECT_EQ(stub.count(), 0u);
}

// How many messages each turn's first request carried: kept, started afresh or cleared.
TEST_F(AgentTest, ConversationsAreKeptPerProviderAndMode)
{
    StubService anthropic([](const SeenRequest&, int) { return jsonReply(textReply("ok")); });
    StubService gemini([](const SeenRequest&, int) {
        return jsonReply(R"({"candidates":[{"content":{"role":"model","parts":[{"text":"ok"}]}}]})");
    });
    const AiSettings claude = settingsFor(AiProvider::Claude, anthropic.url());
    AiSettings claudeCli = claude;
    claudeCli.of(AiProvider::Claude).mode = AiProviderMode::LocalSession;
    const AiSettings gem = settingsFor(AiProvider::Gemini, gemini.url());
    const auto lastMessages = [&] { return anthropic.requests().back().json.get("messages").size(); };

    runTurn("1", claude);
    EXPECT_EQ(lastMessages(), 1u);
    runTurn("2", claude);
    EXPECT_EQ(lastMessages(), 3u) << "the same provider and mode continue";
    runTurn("3", gem);
    runTurn("4", claude);
    EXPECT_EQ(lastMessages(), 1u) << "another provider in between starts afresh";
    runTurn("5", claude);
    const auto cli = runTurn("6", claudeCli);
    EXPECT_EQ(cli[0].kind, AiEvent::Error);
    EXPECT_NE(cli[0].text.find("The 'claude' command was not found."), std::string::npos);
    runTurn("7", claude);
    EXPECT_EQ(lastMessages(), 1u) << "a change of mode starts afresh";
    runTurn("8", claude);
    agent->reset();
    runTurn("9", claude);
    EXPECT_EQ(lastMessages(), 1u) << "reset clears";
}

TEST_F(AgentTest, ToolRunsSendTheirEventsAndPictures)
{
    addTestTools(*agent);
    std::vector<AiEvent> events;
    const AiEventSink sink = [&events](AiEvent e) { events.push_back(std::move(e)); };
    const std::string longText(400, 'w');
    const ToolOutcome said = AiAgentTestAccess::runTool(*agent, "say", Var::makeObject({{"text", longText}}), sink);
    EXPECT_EQ(said.text, longText);
    const ToolOutcome pictures = AiAgentTestAccess::runTool(*agent, "picture", Var::makeObject({{"count", 2}}), sink);
    EXPECT_EQ(pictures.images.size(), 2u);
    const ToolOutcome missing = AiAgentTestAccess::runTool(*agent, "no_such_tool", Var::object(), sink);
    EXPECT_TRUE(missing.isError);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].detail, R"({"text":")" + longText + "\"}") << "arguments go whole";
    EXPECT_EQ(events[1].detail, std::string(300, 'w') + "…");
    EXPECT_EQ(events[3].image.getWidth(), 1) << "the first picture decoded";
    EXPECT_FALSE(events[5].ok);
}

TEST_F(AgentTest, ATimedOutToolCallIsWithdrawn)
{
    std::atomic<int> runs {0};
    addTestTools(*agent, &runs);
    agent->setToolTimeoutMsForTesting(200);
    StubService stub([](const SeenRequest&, int index) {
        return jsonReply(index == 0 ? toolReply("a", "say", R"({"text":"late"})") : textReply("fine"));
    });
    const auto turn = startTurn("x", settingsFor(AiProvider::Claude, stub.url()));
    // The message thread is busy elsewhere past the limit: the worker gives up on the call.
    while (stub.count() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(turn->finish(std::chrono::seconds(10)));
    EXPECT_EQ(runs.load(), 0) << "a call the model was told failed must not run afterwards";
    const Var results = stub.requests()[1].json.get("messages").at(2).get("content").at(0);
    EXPECT_EQ(results.get("content").at(0).get("text").toString(), "Lirvo did not answer (busy?)");
    EXPECT_TRUE(results.get("is_error").toBool());
}

// A stop, a reset and the destructor each come back at once while the worker waits for this thread.
TEST_F(AgentTest, ResetAndDestructionDoNotWaitForQueuedToolCalls)
{
    for (const bool destroy : {false, true}) {
        addTestTools(*agent);
        StubService stub([](const SeenRequest&, int) { return jsonReply(toolReply("a", "say", R"({"text":"x"})")); });
        bool delivered = false;
        agent->send("x", settingsFor(AiProvider::Claude, stub.url()), [&](const AiEvent&) { delivered = true; });
        while (stub.count() < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the worker now waits for its tool call
        const auto start = std::chrono::steady_clock::now();
        if (destroy)
            agent.reset();
        else
            agent->reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << destroy;
        serveUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_FALSE(delivered) << "events of a turn left behind reach no one";
        if (!destroy) {
            EXPECT_FALSE(agent->isBusy());
        }
    }
    agent = std::make_unique<AiAgent>(*editor);
}

// Generation services that wait for the turn's cancel flag, as a long request would.
class WaitingServices final : public gen::Services {
public:
    std::atomic<bool> sawFlag {false};
    gen::Result<std::vector<gen::Voice>> listVoices(const gen::Settings&, const std::string&, const std::string&) override
    {
        return std::string("unused");
    }
    gen::Result<gen::Speech> generateSpeech(const gen::Settings&, const std::string&, const std::string&,
                                                  const std::atomic<bool>*) override
    {
        return std::string("unused");
    }
    gen::Result<gen::Media> generateImage(const gen::Settings&, const AiSettings&, const std::string&, const std::string&,
                                           bool, const std::atomic<bool>* cancel) override
    {
        sawFlag = cancel != nullptr;
        for (int i = 0; i < 6000 && cancel && !cancel->load(); ++i) // half a minute unless cancelled
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::string("cancelled");
    }
    gen::Result<gen::Media> generateVideo(const gen::Settings&, const AiSettings&, const std::string&, const std::string&,
                                           std::int32_t, const std::vector<std::uint8_t>&, const std::string&,
                                           const std::atomic<bool>*) override
    {
        return std::string("unused");
    }
};

// A generation tool runs on the turn's own thread; stopping the turn reaches its request.
TEST_F(AgentTest, AResetEndsAGenerationInProgress)
{
    auto services = std::make_shared<WaitingServices>();
    gen::installServices(services);
    StubService stub([](const SeenRequest&, int) { return jsonReply(toolReply("g", "generate_image", R"({"prompt":"sky"})")); });
    const auto turn = startTurn("x", settingsFor(AiProvider::Claude, stub.url()));
    serveUntil([&] { return services->sawFlag.load(); }, std::chrono::seconds(5));
    ASSERT_TRUE(services->sawFlag.load()) << "the tool was handed the turn's cancel flag";
    const auto start = std::chrono::steady_clock::now();
    agent->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the request ran its course";
    gen::installServices(nullptr);
}

// An HTTP request waiting for its reply is cut by a stop: only Done follows.
TEST_F(AgentTest, AStopCutsARequestThatWaitsForItsHeaders)
{
    std::atomic<bool> release {false};
    StubService stub([&release](const SeenRequest&, int) {
        for (int i = 0; i < 3000 && !release; ++i) // half a minute, unless the test lets it go
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return jsonReply(textReply("late"));
    });
    const auto turn = startTurn("x", settingsFor(AiProvider::Claude, stub.url()));
    while (stub.count() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto start = std::chrono::steady_clock::now();
    agent->stop();
    ASSERT_TRUE(turn->finish(std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the reply was waited for";
    release = true;
    EXPECT_EQ(kinds(turn->events), std::vector<std::string> {"Done"});
}

TEST_F(AgentTest, EveryFailureClearsBusyAndEndsWithDone)
{
    addTestTools(*agent);
    StubService stub([](const SeenRequest&, int) { return jsonReply(toolReply("b", "boom", "{}")); });
    const auto thrown = runTurn("x", settingsFor(AiProvider::Claude, stub.url()));
    EXPECT_EQ(kinds(thrown), (std::vector<std::string> {"ToolStarted:boom", "Error:Internal error", "Done"}));
    EXPECT_FALSE(agent->isBusy());

    agent->failNextThreadStartForTesting();
    const auto unstarted = runTurn("x", settingsFor(AiProvider::Claude, stub.url()));
    ASSERT_EQ(unstarted.size(), 2u);
    EXPECT_EQ(unstarted[0].kind, AiEvent::Error);
    EXPECT_EQ(unstarted[1].kind, AiEvent::Done);
    EXPECT_FALSE(agent->isBusy());
    StubService fine([](const SeenRequest&, int) { return jsonReply(textReply("back")); });
    EXPECT_EQ(kinds(runTurn("x", settingsFor(AiProvider::Claude, fine.url()))),
              (std::vector<std::string> {"Text:back", "Done"}));
}

// Two calls of one tool in one reply: each end names its own start.
TEST_F(AgentTest, StartsAndEndsPairByCallId)
{
    addTestTools(*agent);
    StubService stub([](const SeenRequest&, int index) {
        return jsonReply(index > 0 ? textReply("ok")
                                   : R"({"content":[{"type":"tool_use","id":"u1","name":"say","input":{"text":"one"}},)"
                                     R"({"type":"tool_use","id":"u2","name":"say","input":{"text":"two","fail":true}}],"stop_reason":"tool_use"})");
    });
    const auto events = runTurn("x", settingsFor(AiProvider::Claude, stub.url()));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].id, "u1");
    EXPECT_EQ(events[1].id, "u1");
    EXPECT_TRUE(events[1].ok);
    EXPECT_EQ(events[2].id, "u2");
    EXPECT_EQ(events[3].id, "u2");
    EXPECT_FALSE(events[3].ok);
}

// Many turns with tool calls while outside MCP clients call tools on the same message thread (a race
// detector build checks the hand-offs).
TEST_F(AgentTest, ManyTurnsBesideOutsideClients)
{
    StubService stub([](const SeenRequest& request, int) {
        // Each turn: a tool call, then a text once its result is in.
        const Var messages = request.json.get("messages");
        const bool answered = messages.at(messages.size() - 1).get("content").kind() == Var::kindArray;
        return jsonReply(answered ? textReply("ok") : toolReply("m", "add_marker", R"({"name":"n"})"));
    });
    mcp::Server outside("lirvo", "Lirvo", "0.1.0");
    mcp::registerLirvoTools(outside, *editor);
    auto caller = std::make_shared<mcp::MessageThreadCaller>();
    std::atomic<bool> stopClients {false};
    std::atomic<int> clientCalls {0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 2; ++c)
        clients.emplace_back([&] {
            mcp::Session session;
            const Var request = pelorin::parseJsonOrNull(
                R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_timeline","arguments":{}}})");
            while (!stopClients) {
                bool busy = false;
                caller->call([&] { return outside.handle(request, session); }, 5000, busy);
                ++clientCalls;
            }
        });
    const std::size_t markersBefore = editor->sequence.markers.size();
    for (int turn = 0; turn < 200; ++turn) {
        const auto events = runTurn("mark", settingsFor(AiProvider::Claude, stub.url()));
        ASSERT_EQ(kinds(events), (std::vector<std::string> {"ToolStarted:add_marker", "ToolFinished:add_marker", "Text:ok", "Done"}))
            << "turn " << turn;
        if (turn % 50 == 49)
            agent->reset(); // keep the history short
    }
    stopClients = true;
    caller->close();
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(editor->sequence.markers.size(), markersBefore + 200);
    EXPECT_GT(clientCalls.load(), 0);
}

// generate_speech on the real services, ElevenLabs played by a stub: an MP3 made by ffmpeg, two captions
// laid down as one undo step, the file and its record in the generated folder.
TEST_F(AgentTest, SpeechWithCaptionsThroughTheRealServices)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    const std::string mp3 = folder.file("tone.mp3").getPath();
    ASSERT_EQ(lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                          "-ar", "44100", "-b:a", "128k", mp3})
                  .exitCode,
              0);
    const std::string audio = lirvo::testing::readText(pelorin::File(mp3));
    const std::string text = "Merhaba dünya. Bugün güzel bir gün.";
    StubService eleven([&](const SeenRequest& request, int) {
        if (request.header("xi-api-key") != "eleven-stub-key")
            return jsonReply(R"({"detail":{"status":"invalid_api_key"}})", 401);
        Var characters = Var::array(), starts = Var::array(), ends = Var::array();
        double t = 0;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t length = 1;
            while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
                ++length;
            characters.append(text.substr(i, length));
            starts.append(t);
            ends.append(t + 0.05);
            t += 0.05;
            i += length;
        }
        return jsonReply(pelorin::toJson(Var::makeObject(
            {{"audio_base64", pelorin::base64Encode(audio.data(), audio.size())},
             {"alignment", Var::makeObject({{"characters", characters},
                                            {"character_start_times_seconds", starts},
                                            {"character_end_times_seconds", ends}})}})));
    });
    const pelorin::File aiFile = folder.write("ai.json", R"({"generation":{"elevenKey":"eleven-stub-key","elevenBaseUrl":")"
                                                             + eleven.url() + R"(","voiceId":"v1"}})");
    setenv("LIRVO_AI_FILE", aiFile.getPath().c_str(), 1);
    setenv("LIRVO_GENERATED_DIR", folder.file("Generated").getPath().c_str(), 1);
    const std::size_t steps = editor->undoStack.size();
    const Var reply = agent->callTool("generate_speech", Var::makeObject({{"text", text}, {"captions_at", 0}}));
    unsetenv("LIRVO_AI_FILE");
    unsetenv("LIRVO_GENERATED_DIR");
    const Var result = pelorin::parseJsonOrNull(reply.get("result").get("content").at(0).get("text").toString());
    ASSERT_FALSE(reply.get("result").get("isError").toBool()) << pelorin::toJson(reply);
    EXPECT_EQ(result.get("captions_added").toInt(), 2);
    EXPECT_EQ(result.get("characters").toInt(), 35);
    ASSERT_EQ(editor->sequence.captions.size(), 2u);
    EXPECT_EQ(editor->sequence.captions[0].text, "Merhaba dünya.");
    EXPECT_EQ(editor->sequence.captions[1].text, "Bugün güzel bir gün.");
    std::vector<std::string> added;
    for (std::size_t i = steps; i < editor->undoStack.size(); ++i)
        added.push_back(editor->undoStack[i].name);
    EXPECT_EQ(std::count(added.begin(), added.end(), "Add Captions"), 1) << "the captions are one undo step";
    const pelorin::File saved = folder.file("Generated/Merhaba-dünya-Bugün-güzel-bir-gün.mp3");
    EXPECT_EQ(lirvo::testing::readText(saved), audio);
    const auto probe = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate",
                                                   "-of", "csv=p=0", saved.getPath()});
    EXPECT_EQ(probe.out, "mp3,44100\n");
    const Var record = pelorin::parseJsonOrNull(lirvo::testing::readText(pelorin::File(saved.getPath() + ".json")));
    EXPECT_EQ(record.get("voice_id").toString(), "v1");
    EXPECT_EQ(record.getObject()->members.back().first, "created");
}

// The other generation tools on the real clients, OpenAI and Gemini played by one stub: voices, a PNG
// made by PIL, a movie made by ffmpeg from that still, and the run's movie limit from the file.
TEST_F(AgentTest, PicturesAndMoviesThroughTheRealServices)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    const std::string png = folder.file("still.png").getPath(), mp4 = folder.file("movie.mp4").getPath();
    ASSERT_EQ(lirvo::testing::runProcess({lirvo::testing::python3(), "-c",
                                          "from PIL import Image; Image.new('RGB', (64, 36), (20, 120, 200)).save('" + png + "')"})
                  .exitCode,
              0);
    ASSERT_EQ(lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=320x180:rate=25",
                                          "-c:v", "libx264", "-pix_fmt", "yuv420p", mp4})
                  .exitCode,
              0);
    const std::string still = lirvo::testing::readText(pelorin::File(png)), movie = lirvo::testing::readText(pelorin::File(mp4));
    StubService services([&](const SeenRequest& request, int) {
        if (request.path == "/v2/voices")
            return jsonReply(R"({"voices":[{"voice_id":"v7","name":"Ece","labels":{"language":"tr"}}],"has_more":false})");
        if (request.path == "/v1/images/generations")
            return jsonReply(R"({"data":[{"b64_json":")" + pelorin::base64Encode(still.data(), still.size()) + "\"}]}");
        if (request.path == "/v1beta/interactions" && request.header("x-goog-api-key") == "gemini-stub-key")
            return jsonReply(R"({"outputs":[{"type":"video","uri":")" + request.header("Host").insert(0, "http://") + R"(/files/m.mp4"}]})");
        if (request.path == "/files/m.mp4")
            return pelorin::HttpServerResponse(200, movie, "video/mp4");
        return jsonReply(R"({"error":{"message":"unexpected"}})", 400);
    });
    const pelorin::File aiFile = folder.write(
        "ai.json", R"({"providers":{"codex":{"mode":"apiKey","apiKey":"openai-stub-key","baseUrl":")" + services.url()
                       + R"("},"gemini":{"mode":"apiKey","apiKey":"gemini-stub-key","baseUrl":")" + services.url()
                       + R"("}},"generation":{"elevenKey":"e","elevenBaseUrl":")" + services.url()
                       + R"(","voiceId":"v7","maxVideos":1}})");
    setenv("LIRVO_AI_FILE", aiFile.getPath().c_str(), 1);
    setenv("LIRVO_GENERATED_DIR", folder.file("Generated").getPath().c_str(), 1);
    const auto call = [&](const char* tool, const Var& args) {
        const Var reply = agent->callTool(tool, args);
        return std::make_pair(reply.get("result").get("isError").toBool(),
                              reply.get("result").get("content").at(0).get("text").toString());
    };
    const auto [voicesFailed, voices] = call("list_voices", Var::object());
    EXPECT_FALSE(voicesFailed) << voices;
    EXPECT_NE(voices.find(R"("default_voice_id":"v7")"), std::string::npos) << voices;
    const std::size_t mediaBefore = editor->mediaPool.list().size();
    const auto [imageFailed, image] = call("generate_image", Var::makeObject({{"prompt", "A blue sky"}}));
    ASSERT_FALSE(imageFailed) << image;
    EXPECT_EQ(lirvo::testing::readText(folder.file("Generated/A-blue-sky.png")), still);
    ASSERT_EQ(editor->mediaPool.list().size(), mediaBefore + 1);
    const std::int32_t stillId = editor->mediaPool.list().back().id;
    const auto [videoFailed, video] = call("generate_video", Var::makeObject({{"prompt", "Clouds"}, {"image_media_id", stillId}}));
    ASSERT_FALSE(videoFailed) << video;
    const auto probe = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                                   folder.file("Generated/Clouds.mp4").getPath()});
    EXPECT_EQ(probe.out, "h264\n");
    const std::vector<SeenRequest> seen = services.requests();
    const auto asked = std::find_if(seen.begin(), seen.end(), [](const SeenRequest& r) { return r.path == "/v1beta/interactions"; });
    ASSERT_NE(asked, seen.end());
    EXPECT_EQ(asked->json.get("input").at(1).get("data").toString(), pelorin::base64Encode(still.data(), still.size()))
        << "the still went as the start picture";
    const auto [secondFailed, second] = call("generate_video", Var::makeObject({{"prompt", "More clouds"}}));
    EXPECT_TRUE(secondFailed);
    EXPECT_EQ(second, "Video limit reached (1 this session). Raise it in AI Settings > Generation.");
    EXPECT_EQ(editor->mediaPool.list().size(), mediaBefore + 2);
    unsetenv("LIRVO_AI_FILE");
    unsetenv("LIRVO_GENERATED_DIR");
}

// The new user's path: a hand-written ai.json, a project from testdata, one request that reads the
// timeline, adds a marker and answers; a second request carries the history; a save seals the key.
TEST_F(AgentTest, ANewUsersFirstRequest)
{
    // Its media are not on this machine: the project opens with a note about them.
    editor->openProject(pelorin::File(lirvo::testing::testdataDir() + "/project/sample.lirvo"));
    ASSERT_FALSE(editor->sequence.video.empty());
    drain();
    const std::size_t markersBefore = editor->sequence.markers.size();
    StubService stub([](const SeenRequest& request, int index) {
        if (request.header("x-api-key") != "sk-ant-handwritten")
            return jsonReply(R"({"error":{"message":"bad key"}})", 401);
        switch (index) {
        case 0: return jsonReply(toolReply("t1", "get_timeline", "{}"));
        case 1: return jsonReply(toolReply("t2", "add_marker", R"({"at":"00:00:02:00","name":"Intro"})"));
        default: return jsonReply(textReply("Added the Intro marker at 2 seconds."));
        }
    });
    setenv("XDG_CONFIG_HOME", folder.file("data").getPath().c_str(), 1);
    const pelorin::File file = folder.write("ai.json", R"({
  "provider": "claude",
  "providers": {"claude": {"mode": "apiKey", "apiKey": "sk-ant-handwritten", "baseUrl": ")" + stub.url() + R"("}}
})");
    const AiSettings settings = loadAiSettings(file);
    const auto events = runTurn("Add a marker called Intro at 2 seconds", settings);
    EXPECT_EQ(kinds(events), (std::vector<std::string> {"ToolStarted:get_timeline", "ToolFinished:get_timeline",
                                                        "ToolStarted:add_marker", "ToolFinished:add_marker",
                                                        "Text:Added the Intro marker at 2 seconds.", "Done"}));
    EXPECT_TRUE(events[1].ok && events[3].ok) << events[3].detail;
    ASSERT_EQ(editor->sequence.markers.size(), markersBefore + 1);
    const auto intro = std::find_if(editor->sequence.markers.begin(), editor->sequence.markers.end(),
                                    [](const Marker& m) { return m.name == "Intro"; });
    ASSERT_NE(intro, editor->sequence.markers.end());
    EXPECT_EQ(intro->frame, static_cast<std::int64_t>(std::llround(2 * editor->sequence.fps)));
    EXPECT_EQ(editor->undoStack.back().name, "Add Marker");

    runTurn("Thanks", settings);
    const Var history = stub.requests().back().json.get("messages");
    ASSERT_EQ(history.size(), 7u);
    EXPECT_EQ(history.at(0).get("content").toString(), "Add a marker called Intro at 2 seconds");
    EXPECT_EQ(history.at(6).get("content").toString(), "Thanks");

    ASSERT_TRUE(saveAiSettings(settings, file));
    const std::string saved = lirvo::testing::readText(file);
    const Var document = pelorin::parseJsonOrNull(saved);
    EXPECT_EQ(document.get("providers").get("claude").get("apiKey").toString(), "");
    EXPECT_TRUE(isProtectedForm(document.get("protectedKeys").get("claude").toString()));
    EXPECT_EQ(saved.find("sk-ant-handwritten"), std::string::npos);
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace lirvo::test
