// Resources, resource templates and prompts: their lists, their contents and their errors.

#include "ToolFixture.h"

#include "pelorin/core/Base64.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Sends JSON-RPC requests as text to the server and checks what comes back for resources, resource
// templates and prompts. The tools serve as the reference for most resource contents: a test reads
// a resource, calls the matching tool on the same editor state and expects the same JSON value or
// the same picture. Lists are compared with a stored fixture and prompts with their literal texts.
// The helpers differ in what they unwrap, from the whole reply down to the text or the decoded
// bytes of the first content entry.
class ResourceTest : public ToolTest {
protected:
    // The parameters are pasted in as they are, so the caller must pass valid JSON text, and {}
    // where there are none.
    Var rpc(const std::string& method, const std::string& params)
    {
        return pelorin::parseJsonOrNull(server.handleText(
            R"({"jsonrpc":"2.0","id":3,"method":")" + method + R"(","params":)" + params + "}", session));
    }
    // Returns the whole reply, error included, for tests that expect a failure. The address is not
    // escaped, so it must not hold quotes or backslashes.
    Var read(const std::string& uri) { return rpc("resources/read", R"({"uri":")" + uri + "\"}"); }
    std::string readText(const std::string& uri)
    {
        const Var reply = read(uri);
        EXPECT_EQ(reply.get("error").kind(), Var::kindNull) << uri << ": " << pelorin::toJson(reply);
        return reply.get("result").get("contents").at(0).get("text").toString();
    }
    // Data that is not valid Base64 gives an empty vector, which then fails the comparison with a
    // real picture instead of ending the test here.
    std::vector<std::uint8_t> readBlob(const std::string& uri)
    {
        const Var reply = read(uri);
        EXPECT_EQ(reply.get("result").get("contents").at(0).get("mimeType").toString(), "image/jpeg") << uri;
        return pelorin::base64Decode(reply.get("result").get("contents").at(0).get("blob").toString())
            .value_or(std::vector<std::uint8_t>{});
    }
    // Whether python reads both texts as the same JSON value.
    static bool samePythonValue(const std::string& a, const std::string& b)
    {
        // Both texts travel through one standard input, split at a NUL, which JSON text cannot
        // contain unescaped. Comparing the parsed values leaves indentation and key order out of
        // it.
        const auto judged = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c",
             "import json,sys; a,b=sys.stdin.read().split('\\0'); print(json.loads(a)==json.loads(b))"},
            a + std::string(1, '\0') + b);
        return judged.out == "True\n";
    }
};

// Each list exactly as the fixture the catalogue script extracts from the tables, entry for entry and key for key.
TEST_F(ResourceTest, ListsAreExactlyTheirTables)
{
    std::ifstream in(LIRVO_MCP_TESTS_DIR "/testdata/resource_lists.json");
    const Var expected = pelorin::parseJsonOrNull(std::string(std::istreambuf_iterator<char>(in), {}));
    // Stops the test if the fixture is missing or unreadable. Otherwise a null on both sides could
    // pass as equal lists.
    ASSERT_EQ(expected.get("resources").size(), 4u);
    for (const auto& [method, key] : {std::pair{"resources/list", "resources"},
                                      std::pair{"resources/templates/list", "resourceTemplates"},
                                      std::pair{"prompts/list", "prompts"}})
        EXPECT_EQ(pelorin::toJson(rpc(method, "{}").get("result").get(key)), pelorin::toJson(expected.get(key))) << method;
}

TEST_F(ResourceTest, JsonResourcesHoldTheToolsValuesIndented)
{
    addClip(0, 0, 30);
    addMedia(MediaItem::audio, 2.0);
    // An effect on the clip gives include_effects something to show in the timeline comparison
    // below.
    editor->perform("Effect", [](Sequence& s) { s.video[0].clips[0].effectOfKind(EffectType::gaussianBlur); });
    const std::string project = readText("lirvo://project");
    // The indentation needs its own check on the raw text, because comparing parsed values ignores
    // white space.
    EXPECT_NE(project.find("\n  \"project_file\": \"\""), std::string::npos) << project;
    EXPECT_TRUE(samePythonValue(project, ok("get_project")));
    EXPECT_TRUE(samePythonValue(readText("lirvo://timeline"), ok("get_timeline", R"({"include_effects":true})")));
    EXPECT_TRUE(samePythonValue(readText("lirvo://media"), ok("list_media")));
    const std::int32_t id = editor->sequence.video[0].clips[0].id;
    EXPECT_TRUE(samePythonValue(readText("lirvo://clip/" + std::to_string(id)),
                                ok("get_clip", R"({"clip_id":)" + std::to_string(id) + "}")));
    // The id in the address is read leniently: a leading space, a plus sign and letters after the
    // digits are skipped, so this still names the same clip.
    EXPECT_TRUE(samePythonValue(readText("lirvo://clip/ +" + std::to_string(id) + "abc"),
                                ok("get_clip", R"({"clip_id":)" + std::to_string(id) + "}")));
}

TEST_F(ResourceTest, AClipThatIsNotThereIsNoSuchClip)
{
    addClip(0, 0, 30);
    // 2^64 + the clip's id would wrap onto it if the digits were read without a bound.
    for (const std::string id : {"x1", "0", "999", "99999999999999999999", "18446744073709551617", "4294967297"}) {
        // x1 does not start with a digit and so names no clip. 4294967297 is 2^32 + 1 and would
        // turn into 1 if it were cut to 32 bits.
        const Var error = read("lirvo://clip/" + id).get("error");
        EXPECT_EQ(error.get("code").toInt(), -32002) << id;
        EXPECT_EQ(error.get("message").toString(), "No such clip") << id;
        EXPECT_FALSE(error.has("data")) << id;
    }
}

TEST_F(ResourceTest, FramesAreJpegsOfTheFrameTheTextNames)
{
    editor->newTitle(0, 0.5, 0.5);
    // Renders the same frame through the tool. The comparison is byte for byte, so both ways must
    // produce the same JPEG.
    const auto toolJpeg = [this](const std::string& frame) {
        const Var result = callTool("render_frame", R"({"frame":)" + frame + "}");
        return pelorin::base64Decode(result.get("content").at(0).get("data").toString()).value_or(std::vector<std::uint8_t>{});
    };
    // Digits are the frame, as in the tools' frame arguments, not a timecode typed without separators.
    EXPECT_EQ(readBlob("lirvo://frame/120"), toolJpeg("120"));
    // Four seconds at 30 frames per second are frame 120, the picture compared on the line before.
    EXPECT_EQ(readBlob("lirvo://frame/00:00:04:00"), toolJpeg("120"));
    // Text that is neither a number nor a timecode falls back to frame 0 and is not an error.
    EXPECT_EQ(readBlob("lirvo://frame/abc"), toolJpeg("0"));
    editor->setPlayhead(40);
    const std::vector<std::uint8_t> current = readBlob("lirvo://frame/current");
    EXPECT_EQ(current, toolJpeg("40"));
    // The word for the playhead is case-sensitive: with a capital it is unknown text and gives
    // frame 0, although the playhead is at 40.
    EXPECT_EQ(readBlob("lirvo://frame/Current"), toolJpeg("0"));
    const pelorin::Image picture = pelorin::ImageFileFormat::loadFromMemory(current, nullptr);
    EXPECT_EQ(picture.getWidth(), 960);
    EXPECT_EQ(picture.getHeight(), 540);
}

TEST_F(ResourceTest, PromptsAreTheirTextsWithTheArgumentsAsGiven)
{
    // Takes the text of the first message. A failed request has no such message, so its result
    // would not match the long texts expected below.
    const auto prompt = [this](const std::string& params) {
        return rpc("prompts/get", params).get("result").get("messages").at(0).get("content").get("text").toString();
    };
    // The part shared by both add_titles prompts; the sentence about names comes between it and
    // the closing request to verify.
    const std::string title = "In Lirvo, add a title \"Intro\" at the start of the active sequence (add_title, centred, "
                              "3 seconds, fade_in_out with apply_animation_preset).";
    EXPECT_EQ(prompt(R"({"name":"add_titles","arguments":{"title":"Intro","names":"Ana, Ben"}})"),
              title + " Then add lower thirds for: Ana, Ben - a semi-transparent rounded rectangle (add_shape) with the "
                      "name on top (add_title, left aligned) in the lower left, spread over the sequence where those "
                      "people appear. Verify with render_frame.");
    // An empty list of names drops the whole lower thirds sentence, so no gap is left in the text.
    EXPECT_EQ(prompt(R"({"name":"add_titles","arguments":{"title":"Intro","names":""}})"), title + " Verify with render_frame.");
    // The angle brackets show that the brief goes in unchanged, with no HTML escaping.
    EXPECT_EQ(prompt(R"({"name":"rough_cut","arguments":{"brief":"60 s, <b>"}})"),
              "Make a rough cut in Lirvo. Brief: 60 s, <b>\n\nFirst call get_project and list_media. Place the clips "
              "with add_clip in story order on V1/A1, trim them with trim_clip to the useful parts, check the result "
              "with render_frame at a few points, then report the timeline (get_timeline).");
    // Sent without an arguments member, which must still give a prompt. Its first 36 characters
    // are enough to recognise it.
    EXPECT_EQ(prompt(R"({"name":"review_edit"})").substr(0, 36), "Review the active Lirvo sequence: ca");
}

} // namespace
} // namespace lirvo::test
