// MCP over standard input and output against real processes: the test host, `lirvo --mcp`, the SDK's
// client, the inspector's command line and a python client over pipes.

#include "pelorin/core/Json.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lirvo::mcp {
namespace {

using pelorin::Var;

const std::string kHost = LIRVO_MCP_TEST_HOST;
const std::string kLirvo = LIRVO_EXECUTABLE;
const std::string kNodeDir = LIRVO_MCP_NODE_DIR;

// The one JSON line a helper printed; fails the test when it printed something else.
Var runForJson(const std::vector<std::string>& argv)
{
    const lirvo::testing::ProcessResult run = lirvo::testing::runProcess(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    pelorin::JsonParseResult parsed = pelorin::parseJson(run.out);
    EXPECT_TRUE(parsed.ok) << run.out << run.err;
    return parsed.value;
}

std::string json(const Var& value)
{
    return pelorin::toJson(value);
}

class NodeClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!lirvo::testing::programAvailable("node"))
            GTEST_SKIP() << "node is not installed";
        const std::string missing = lirvo::testing::missingNpmClients(kNodeDir);
        ASSERT_EQ(missing, "");
    }
    Var sdk(const std::string& scenario, const std::vector<std::string>& server)
    {
        std::vector<std::string> argv {"node", kNodeDir + "/sdk_client.mjs", scenario};
        argv.insert(argv.end(), server.begin(), server.end());
        return runForJson(argv);
    }
    Var inspector(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"node", kNodeDir + "/inspector.mjs", kHost});
        return runForJson(arguments);
    }
};

void expectCommonSession(const Var& seen)
{
    EXPECT_EQ(json(seen.get("serverVersion")), R"({"name":"lirvo","title":"Lirvo","version":"0.1.0"})");
    EXPECT_EQ(seen.get("instructionsLength").toInt(), 630);
    EXPECT_EQ(json(seen.get("ping")), "{}");
    EXPECT_EQ(json(seen.get("setLoggingLevel")), "{}");
    EXPECT_EQ(json(seen.get("complete")), R"({"completion":{"values":[],"hasMore":false}})");
    EXPECT_EQ(json(seen.get("unknownTool")),
              R"({"name":"McpError","code":-32602,"message":"MCP error -32602: Unknown tool: no_such_tool"})");
    EXPECT_EQ(json(seen.get("subscribe")),
              R"({"name":"McpError","code":-32601,"message":"MCP error -32601: Subscriptions are not supported"})");
    // Ended by itself at the end of its input: a server that waited for a signal would never exit here.
    EXPECT_EQ(seen.get("exit").get("code"), Var(0));
    EXPECT_LT(seen.get("exit").get("ms").toInt(), 30000);
}

TEST_F(NodeClientTest, SdkClientAgainstTheEditor)
{
    const Var seen = sdk("editor", {kLirvo, "--mcp"});
    expectCommonSession(seen);
    // The editor's tools, in catalogue order; the tool tests check each entry byte for byte.
    ASSERT_GT(seen.get("tools").size(), 0u);
    EXPECT_EQ(seen.get("tools").at(0).get("name"), Var("get_project"));
    // And its resources, templates and prompts, by name in their order; the resource tests check each entry.
    const auto names = [&](const char* list) {
        std::string joined;
        for (std::size_t i = 0; i < seen.get(list).size(); ++i)
            joined += seen.get(list).at(i).get("name").toString() + " ";
        return joined;
    };
    EXPECT_EQ(names("resources"), "project timeline media current-frame ");
    EXPECT_EQ(names("templates"), "clip frame ");
    EXPECT_EQ(names("prompts"), "rough_cut add_titles review_edit ");
}

TEST_F(NodeClientTest, SdkClientAgainstTheTestRegistry)
{
    const Var seen = sdk("host", {kHost});
    expectCommonSession(seen);
    EXPECT_EQ(seen.get("tools").size(), 7u);
    EXPECT_EQ(seen.get("tools").at(1).get("outputSchema").get("type"), Var("object"));
    EXPECT_EQ(seen.get("resources").size(), 2u);
    EXPECT_EQ(seen.get("templates").at(0).get("uriTemplate"), Var("test://item/{id}"));
    EXPECT_EQ(seen.get("prompts").at(0).get("arguments").size(), 2u);

    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"echo", R"({"content":[{"type":"text","text":"hi"}],"isError":false})"},
        {"add", R"({"content":[{"type":"text","text":"{\"sum\":5.0}"}],"structuredContent":{"sum":5},"isError":false})"},
        {"toolError", R"({"content":[{"type":"text","text":"No clip with id 9"}],"isError":true})"},
        {"stdError", R"({"content":[{"type":"text","text":"Tool failed: disk full"}],"isError":true})"},
        {"image", R"({"content":[{"type":"image","data":"iVBOR/8=","mimeType":"image/png"},)"
                  R"({"type":"text","text":"5 bytes"}],"isError":false})"},
        {"missing", R"({"content":[{"type":"text","text":"Missing required argument: b"}],"isError":true})"},
        {"block", R"({"content":[{"type":"text","text":"blocking"}],"isError":false})"},
        {"greeting", R"({"contents":[{"uri":"test://greeting","mimeType":"text/plain","text":"hello"}]})"},
        {"bytes", R"({"contents":[{"uri":"test://bytes","mimeType":"application/octet-stream","blob":"+/8A"}]})"},
        {"item", R"({"contents":[{"uri":"test://item/7","mimeType":"application/json","text":"{\n  \"id\": \"7\"\n}"}]})"},
        {"noItem", R"({"name":"McpError","code":-32002,"message":"MCP error -32002: Resource not found"})"},
        {"prompt", R"({"description":"Greets someone","messages":[{"role":"user","content":{"type":"text",)"
                   R"("text":"Hello, Ann"}}]})"},
        {"promptMissing",
         R"({"name":"McpError","code":-32602,"message":"MCP error -32602: Missing required argument: name"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json(seen.get(c.key)), c.expected) << c.key;
}

TEST_F(NodeClientTest, InspectorCommandLine)
{
    EXPECT_EQ(inspector({"--method", "tools/list"}).get("tools").size(), 7u);
    EXPECT_EQ(json(inspector({"--method", "tools/call", "--tool-name", "echo", "--tool-arg", "text=hello"})),
              R"({"content":[{"type":"text","text":"hello"}],"isError":false})");
    EXPECT_EQ(json(inspector({"--method", "resources/read", "--uri", "test://item/3"})),
              R"({"contents":[{"uri":"test://item/3","mimeType":"application/json","text":"{\n  \"id\": \"3\"\n}"}]})");
    EXPECT_EQ(json(inspector({"--method", "prompts/get", "--prompt-name", "greet", "--prompt-args", "name=Bo"})),
              R"({"description":"Greets someone","messages":[{"role":"user","content":{"type":"text",)"
              R"("text":"Hello, Bo"}}]})");
}

std::vector<std::string> framingScript(const std::string& scenario, const std::string& server)
{
    return {lirvo::testing::python3(), std::string(LIRVO_MCP_TESTS_DIR) + "/stdio_framing.py", scenario, server};
}

TEST(StdioFramingTest, LinesOverRealPipes)
{
    for (const std::vector<std::string>& server : {std::vector<std::string> {kHost}, {kLirvo, "--mcp"}}) {
        std::vector<std::string> argv = framingScript("framing", server[0]);
        argv.insert(argv.end(), server.begin() + 1, server.end());
        const Var seen = runForJson(argv);
        auto pong = [](int id) { return Var(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})"); };
        EXPECT_EQ(seen.get("crlf"), pong(1));
        EXPECT_EQ(seen.get("after blank lines"), pong(2));
        EXPECT_EQ(seen.get("one write").at(0), pong(3));
        EXPECT_EQ(seen.get("one write").at(1), pong(4));
        EXPECT_EQ(seen.get("nothing before the line feed"), Var());
        EXPECT_EQ(seen.get("split"), pong(5));
        EXPECT_EQ(seen.get("after a notification"), pong(6));
        EXPECT_EQ(seen.get("not json"), Var(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
        // The last line had no line feed: it is not handled, and the end of input ends the process.
        EXPECT_EQ(seen.get("after the end"), Var(""));
        EXPECT_EQ(seen.get("exit"), Var(0));
    }
}

// The host waits 1 s for the message thread, which a tool keeps busy for 1.5 s after answering.
TEST(StdioFramingTest, BusyLineCarriesTheRequestIdAndTheNextLineWaits)
{
    const Var seen = runForJson(framingScript("busy", kHost));
    const char* next = R"({"jsonrpc":"2.0","id":"next","result":{}})";
    struct Case {
        const char* round;
        const char* busy;
    };
    const Case cases[] = {
        {"request", R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"Lirvo is busy"}})"},
        {"batch", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Lirvo is busy"}})"},
        {"notification", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Lirvo is busy"}})"},
    };
    for (const Case& c : cases) {
        const Var& round = seen.get(c.round);
        EXPECT_EQ(round.get("busy"), Var(c.busy)) << c.round;
        EXPECT_EQ(round.get("next"), Var(next)) << c.round;
        EXPECT_GE(round.get("busyAfter").toDouble(), 0.9) << c.round;
        EXPECT_GE(round.get("nextAfter").toDouble(), 1.4) << c.round;
    }
    EXPECT_EQ(seen.get("exit"), Var(0));
}

// A movie that went bad after it was imported, and one that cannot be decoded to its end: no export of
// either may end "done" with black frames in place of the pictures. One only touched exports, and one
// rewritten as another movie exports once imported again, which says it brought the item up to date.
TEST(StdioExportTest, AnExportOfDamagedMediaFailsAndSaysWhy)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const lirvo::testing::ScratchFolder folder;
    const Var seen = runForJson({lirvo::testing::python3(), std::string(LIRVO_MCP_TESTS_DIR) + "/damaged_media_export.py",
                                 kLirvo, folder.path().string()});
    const auto changed = [](const char* name, const std::string& what) {
        return fmt::format("Media changed since import: {} ({}). Import the same file again to bring it up to "
                           "date, or replace its footage.",
                           name, what);
    };
    const auto bytesOf = [&](const char* round, const char* key) { return seen.get(round).get(key).toInt(); };
    const struct {
        const char* name;
        std::string refusal; // what export_video answers; empty: it queues the export
        const char* failure; // the start of the failed export's message; null: it ends done
    } cases[] = {
        {"gone", "Media offline: gone.mp4", nullptr},
        {"cut", changed("cut.mp4", fmt::format("{} bytes, was {}", bytesOf("cut", "bytes now"),
                                               bytesOf("cut", "bytes at import"))),
         nullptr},
        {"garbage", changed("garbage.mp4", "it can no longer be read"), nullptr},
        {"cut before import", "", "Could not decode frame "},
        {"whole", "", nullptr},
        {"touched", "", nullptr},
        {"rewritten and imported again", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Var& round = seen.get(c.name);
        ASSERT_TRUE(round.has("export")) << json(round);
        EXPECT_EQ(round.get("export").get("isError").toBool(), !c.refusal.empty()) << json(round);
        if (!c.refusal.empty()) {
            EXPECT_EQ(round.get("export").get("text").toString(), c.refusal);
            continue;
        }
        const Var& status = round.get("status");
        if (c.failure == nullptr) {
            EXPECT_EQ(status.get("state").toString(), "done") << json(status);
            EXPECT_TRUE(round.get("output exists").toBool());
            continue;
        }
        EXPECT_EQ(status.get("state").toString(), "failed") << json(status);
        const std::string message = status.get("message").toString();
        EXPECT_TRUE(message.starts_with(c.failure)) << message;
        EXPECT_TRUE(message.ends_with(" of cut-before-import.mp4")) << message;
        EXPECT_FALSE(round.get("output exists").toBool()) << "a failed export leaves no file";
    }
    const Var& again = seen.get("rewritten and imported again").get("reimport");
    EXPECT_FALSE(again.get("isError").toBool()) << json(again);
    const Var& answer = again.get("answer");
    EXPECT_EQ(answer.get("imported").size(), 0u) << json(answer);
    EXPECT_EQ(answer.get("errors").size(), 0u) << json(answer);
    ASSERT_EQ(answer.get("already_in_project").size(), 1u) << json(answer);
    const Var& refreshed = answer.get("already_in_project").at(0);
    EXPECT_EQ(refreshed.get("id"), Var(1));
    EXPECT_EQ(refreshed.get("state").toString(), "refreshed");
    EXPECT_EQ(refreshed.get("changed").toString(),
              fmt::format("320x240 pixels, was 160x120, 1 s long, was 2 s, {} bytes, was {}",
                          bytesOf("rewritten and imported again", "bytes now"),
                          bytesOf("rewritten and imported again", "bytes at import")));
}

// Under a file-size limit of the user's that every export passes, each fails, leaves nothing at its path
// and says why in the words of what was exported: the movie's mixed sound is the movie's failure, not a
// WAV's, and the limit is named as the user's, not the disk's.
TEST(StdioExportTest, AnExportPastTheFileSizeLimitSaysWhy)
{
    if (!lirvo::testing::programAvailable("prlimit"))
        GTEST_SKIP() << "prlimit is missing";
    const lirvo::testing::ScratchFolder folder;
    const Var seen = runForJson({lirvo::testing::python3(), std::string(LIRVO_MCP_TESTS_DIR) + "/size_limit_export.py",
                                 kLirvo, folder.path().string(), "1024"});
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"with sound", "Writing the movie's sound failed: the file would pass this program's file-size limit of 1024 "
                       "bytes (ulimit -f)"},
        {"silent", "Finishing the movie failed: File too large (past this program's file-size limit of 1024 bytes, "
                   "ulimit -f)"},
        {"wav", "Could not write WAV: the file would pass this program's file-size limit of 1024 bytes (ulimit -f)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Var& round = seen.get(c.name);
        ASSERT_TRUE(round.get("queued").toBool()) << json(round);
        EXPECT_EQ(round.get("status").get("state").toString(), "failed") << json(round);
        EXPECT_EQ(round.get("status").get("message").toString(), c.message);
        EXPECT_FALSE(round.get("left").toBool()) << "a failed export leaves no file";
    }
    EXPECT_EQ(seen.get("exit"), Var(0));
}

// Over real pipes, from an editor started in a folder of its own: a path no file may be written at is
// refused naming the argument and why, before anything is queued or written; nothing lands where the editor
// runs, no folder is made, and a good path is still written.
TEST(StdioOutputPathTest, APathNoFileMayBeWrittenAtIsRefusedBeforeAnythingIsWritten)
{
    const lirvo::testing::ScratchFolder folder;
    const Var seen = runForJson({lirvo::testing::python3(), std::string(LIRVO_MCP_TESTS_DIR) + "/output_paths.py",
                                 kLirvo, folder.path().string()});
    const std::string out = folder.path().string() + "/out";
    const struct {
        const char* call;
        std::string refusal; // empty: done
    } cases[] = {
        {"export empty", "path: no path given"},
        {"export relative", R"(path: not an absolute path: "zz")"},
        {"export folder", R"(path: it names a folder, not a file: ")" + out + R"(/")"},
        {"export missing folder", R"(path: the folder does not exist: ")" + out + R"(/missing/deeper/m.mp4")"},
        {"export under a file", "path: " + out + R"(/notes.txt is a file, not a folder: ")" + out + R"(/notes.txt/m.mp4")"},
        {"save relative", R"(path: not an absolute path: "rel.lirvo")"},
        {"save with NUL", R"(path: the path holds a NUL character: ")" + out + R"(/a\u0000b.lirvo")"},
        {"captions missing folder", R"(path: the folder does not exist: ")" + out + R"(/x/y/c.srt")"},
        {"captions at the root", R"(path: the folder does not exist: "/lirvo-test-no-such-folder/c.srt")"},
        {"captions relative", R"(path: not an absolute path: "c.srt")"},
        {"save", ""},
        {"captions", ""},
    };
    const Var& answers = seen.get("answers");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const Var& answer = answers.get(c.call);
        EXPECT_EQ(answer.get("isError").toBool(), !c.refusal.empty()) << json(answer);
        if (!c.refusal.empty()) {
            EXPECT_EQ(answer.get("text").toString(), c.refusal);
        }
    }
    EXPECT_EQ(answers.get("save").get("text").toString(), "Saved " + out + "/good.lirvo");
    EXPECT_EQ(json(seen.get("exports")), "[]") << "nothing was queued";
    EXPECT_EQ(json(seen.get("work")), "[]") << "nothing lands where the editor runs";
    EXPECT_EQ(json(seen.get("out")), R"(["good.lirvo","good.srt","notes.txt"])");
    EXPECT_EQ(seen.get("root folder made"), Var(false));
    EXPECT_EQ(seen.get("exit"), Var(0));
}

// The editor over real pipes refuses a value it cannot read as a tool error naming it, changing nothing,
// and still reads numbers and flags sent as text.
TEST(StdioArgumentsTest, TheEditorRefusesAnUnreadableValueAndKeepsTheTrack)
{
    std::vector<std::string> argv = framingScript("arguments", kLirvo);
    argv.push_back("--mcp");
    const Var seen = runForJson(argv);
    const auto answer = [&](const char* key) { return json(seen.get(key).get("result")); };
    EXPECT_EQ(answer("quiet"), R"({"content":[{"type":"text","text":"Updated A1"}],"isError":false})");
    EXPECT_EQ(answer("loud"), R"({"content":[{"type":"text","text":"volume_db: expected a number from -96 to 12, )"
                              R"(got \"loud\"\nmuted: expected true or false, got \"yes\""}],"isError":true})");
    EXPECT_EQ(answer("as text"), R"({"content":[{"type":"text","text":"Updated A1"}],"isError":false})");
    EXPECT_EQ(answer("in after out"),
              R"({"content":[{"type":"text","text":"out: expected at least in (90), got 30"}],"isError":true})");
    EXPECT_EQ(seen.get("unknown").get("result").get("isError"), Var(true));
    const Var& track = seen.get("A1");
    EXPECT_EQ(track.get("volume_db"), Var(-6.0));
    EXPECT_EQ(track.get("muted"), Var(false));
    EXPECT_EQ(track.get("pan"), Var(-6.5));
    EXPECT_EQ(track.get("solo"), Var(true));
    EXPECT_EQ(json(seen.get("in_out").get("result").get("structuredContent")), R"({"in":-1,"out":-1})");
    EXPECT_EQ(seen.get("exit"), Var(0));
}

// A matte of a set length over the user's clip, as an agent adds one over real pipes: it goes on the free
// track above at that length, and the clip and its linked sound keep all their frames.
TEST(StdioGeneratedClipTest, AMatteOverFootageLeavesItWhole)
{
    const lirvo::testing::ScratchFolder folder;
    const Var seen = runForJson({lirvo::testing::python3(), std::string(LIRVO_MCP_TESTS_DIR) + "/generated_clips.py",
                                 kLirvo, folder.path().string()});
    const Var& matte = seen.get("matte");
    ASSERT_FALSE(matte.get("isError").toBool()) << json(matte);
    const Var made = pelorin::parseJsonOrNull(matte.get("content").at(0).get("text").toString());
    EXPECT_EQ(made.get("track").toString(), "V2");
    EXPECT_EQ(made.get("start").toInt(), 30);
    EXPECT_EQ(made.get("duration").toInt(), 20);
    const Var& tracks = seen.get("tracks");
    EXPECT_EQ(json(tracks.get("V1")), "[[7,0,300]]");
    EXPECT_EQ(json(tracks.get("A1")), "[[8,0,300]]");
    EXPECT_EQ(json(tracks.get("V2")), "[[" + std::to_string(made.get("id").toInt()) + ",30,20]]");
}

// An agent's saves land where the user's links lead, as the kernel follows them: through a relative link
// in a linked folder (never a folder the text names), every link kept, and a private file stays private.
TEST(StdioSaveTest, SavesFollowTheUsersLinksAndKeepTheFilesMode)
{
    const lirvo::testing::ScratchFolder folder;
    const Var seen = runForJson({lirvo::testing::python3(), std::string(LIRVO_MCP_TESTS_DIR) + "/saves_through_links.py",
                                 kLirvo, folder.path().string()});
    EXPECT_FALSE(seen.get("matte").get("isError").toBool()) << json(seen);
    for (const char* save : {"save", "save as", "private"})
        EXPECT_FALSE(seen.get(save).get("isError").toBool()) << save << ": " << json(seen.get(save));
    EXPECT_EQ(json(seen.get("links kept")), "[true,true]");
    EXPECT_EQ(json(seen.get("modes")), R"({"film":"0o600","private":"0o640"})");
    EXPECT_EQ(seen.get("clips on V2").toInt(), 1) << "the file the chain names holds the edit";
    EXPECT_EQ(json(seen.get("files")), R"(["elsewhere","elsewhere/projects","elsewhere/projects/film.lirvo",)"
                                       R"("elsewhere/shared","elsewhere/shared/film.lirvo","home","home/current",)"
                                       R"("private.lirvo"])")
        << "no temporary file or folder is left anywhere";
}

// Over real pipes, with V1 locked: each call that would change its clips (directly, through a linked
// clip, or by a ripple) is a tool error naming the track, and the timeline reads back as it was.
TEST(StdioLockTest, ToolsThatWouldWriteALockedTrackAreRefusedNamingIt)
{
    std::vector<std::string> argv = framingScript("locks", kLirvo);
    argv.push_back("--mcp");
    const Var seen = runForJson(argv);
    EXPECT_EQ(json(seen.get("lock").get("result")), R"({"content":[{"type":"text","text":"Updated V1"}],"isError":false})");
    for (const char* tool : {"delete_clips", "trim_clip", "split_clip", "set_clip_speed"})
        EXPECT_EQ(json(seen.get("calls").get(tool).get("result")),
                  R"({"content":[{"type":"text","text":"Track V1 is locked"}],"isError":true})")
            << tool;
    ASSERT_EQ(seen.get("clips on V1"), Var(2)) << json(seen.get("before"));
    EXPECT_EQ(json(seen.get("after")), json(seen.get("before")));
    EXPECT_EQ(seen.get("exit"), Var(0));
}

// Over real pipes, as an agent calls: a call either does what it answers, or changes nothing and names the
// argument. In and out points keep their order one at a time, an unknown id or a setting a video track
// cannot use is refused, removed media leave their clips and come back online by undo, and an export is
// cancelled by the index it was given, never another one in its place.
TEST(StdioAnswersTest, ACallDoesWhatItAnswersOrNothing)
{
    const lirvo::testing::ScratchFolder folder;
    const Var seen = runForJson({lirvo::testing::python3(), std::string(LIRVO_MCP_TESTS_DIR) + "/tool_answers.py",
                                 kLirvo, folder.path().string()});
    const auto refusal = [](const Var& answer) {
        EXPECT_TRUE(answer.get("isError").toBool()) << json(answer);
        return answer.get("text").toString();
    };

    const Var& points = seen.get("in and out");
    EXPECT_EQ(refusal(points.get("in after out")), "in: expected at most the out point (50), got 90");
    EXPECT_EQ(refusal(points.get("out before in")), "out: expected at least the in point (10), got 5");
    EXPECT_EQ(json(points.get("points")), R"({"in":10,"out":50})");

    const Var& media = seen.get("removed and put back");
    EXPECT_EQ(refusal(media.get("unknown id")), "clip_ids: No clip with id 99999 in the active sequence");
    EXPECT_EQ(media.get("selected after"), media.get("selected before"));
    EXPECT_EQ(refusal(media.get("video volume")), "volume_db: V1 is a video track; volume_db, pan and solo are for audio tracks");
    EXPECT_FALSE(media.get("remove").get("isError").toBool()) << json(media.get("remove"));
    EXPECT_EQ(media.get("clips after remove").size(), 1u) << "the clip stays, offline";
    EXPECT_EQ(json(media.get("media after remove")), "[]");
    EXPECT_EQ(json(media.get("media after undo")), R"([{"id":1,"offline":false}])");
    EXPECT_FALSE(media.get("export after undo").get("isError").toBool()) << json(media.get("export after undo"));
    EXPECT_EQ(media.get("export state").toString(), "done");

    const Var& exports = seen.get("cancelled by index");
    EXPECT_EQ(json(exports.get("queue indexes")), "[0,1,2]");
    EXPECT_EQ(exports.get("cancel waiting").get("text").toString(), "Cancelled");
    EXPECT_EQ(refusal(exports.get("cancel it again")), "No export with that index");
    EXPECT_EQ(json(exports.get("after cancel")),
              R"([{"index":0,"output":"frames","state":"running"},{"index":2,"output":"c.wav","state":"waiting"}])");
    EXPECT_EQ(exports.get("cancel running").get("text").toString(), "Cancelled");
    EXPECT_EQ(exports.get("last state").toString(), "done");
    EXPECT_EQ(refusal(exports.get("cancel ended")), "Export 2 is already done (done)");

    for (const char* run : {"in and out exit", "removed and put back exit", "cancelled by index exit"})
        EXPECT_EQ(seen.get(run), Var(0)) << run;
}

// Over real pipes, values are read as what they are: a frame sent as digits is that frame, not a timecode
// typed without separators; a timecode whose frames pass the rate and an effect index with a fraction are
// refused naming the argument, and the effects stay as they were.
TEST(StdioArgumentsTest, FramesAsTextAndFractionsForIndexesAreReadAsSent)
{
    std::vector<std::string> argv = framingScript("values", kLirvo);
    argv.push_back("--mcp");
    const Var seen = runForJson(argv);
    EXPECT_EQ(json(seen.get("playhead").get("content")), R"json([{"type":"text","text":"Playhead at 150 (00:00:05:00)"}])json");
    EXPECT_EQ(json(seen.get("in_out").get("structuredContent")), R"({"in":100,"out":150})");
    EXPECT_EQ(json(seen.get("frames past the rate")),
              R"({"content":[{"type":"text","text":"in: expected an integer from -1099511627776 to 1099511627776 or a )"
              R"(timecode \"HH:MM:SS:FF\", got \"00:00:00:45\""}],"isError":true})");
    EXPECT_EQ(json(seen.get("in_out after").get("structuredContent")), R"({"in":100,"out":150})");
    const std::string fraction = json(seen.get("fraction"));
    EXPECT_NE(fraction.find(R"("isError":true)"), std::string::npos) << fraction;
    EXPECT_NE(fraction.find(R"(effect: expected an effect's index (a whole number) or its name, got 2.5)"), std::string::npos)
        << fraction;
    EXPECT_EQ(json(seen.get("effects")), R"(["Motion","Opacity","Gaussian Blur","Invert"])");
    EXPECT_EQ(seen.get("exit"), Var(0));
}

} // namespace
} // namespace lirvo::mcp
