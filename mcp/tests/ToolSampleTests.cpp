// Every registered tool against generated arguments taken from its catalogued schema: required keys only,
// all keys, each required key missing, wrong types and hostile numbers. Nothing may become a JSON-RPC error,
// a crash or a broken sequence, and every JSON result text must read back as its structured content.

#include "ToolFixture.h"

#include "model/edit/tests/EditPropertyRun.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <map>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Each non-empty line of the file is one tool's catalogue entry. A file that cannot be opened
// gives an empty list and no error here; the minimum count at the end of the test is what turns
// that into a failure.
std::vector<Var> catalogue()
{
    std::ifstream in(LIRVO_MCP_TESTS_DIR "/testdata/tool_catalogue.jsonl");
    std::vector<Var> tools;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            tools.push_back(pelorin::parseJsonOrNull(line));
    return tools;
}

// The kinds of argument the generators tell apart. A frame has its own form because it takes
// either a number or a timecode, so its good and wrong values differ from those of a plain integer
// or string.
enum class Form { integer, number, frame, string, boolean, array, other };

Form formOf(const Var& property)
{
    // A oneOf marks a frame argument, whatever its alternatives, and is looked for before the type
    // is read.
    if (property.has("oneOf"))
        return Form::frame;
    const std::string type = property.get("type").toString();
    if (type == "integer")
        return Form::integer;
    if (type == "number")
        return Form::number;
    if (type == "string")
        return Form::string;
    if (type == "boolean")
        return Form::boolean;
    if (type == "array")
        return Form::array;
    return Form::other;
}

// Numbers no argument should ever hold, as JSON texts.
const char* const kHostileNumbers[] = {"1e300", "-1e300", "1e999", "2147483648", "9223372036854775807",
                                      "18446744073709551616", "\"nan\"", "\"inf\"", "\"1e400\"",
                                      "\"99999999999999999999\"", "\"99999999:00:00:00\""};

class ToolSampleTest : public ToolTest {
protected:
    // The base copy is taken after the join, so every sampled call starts with the dissolve
    // already in place.
    void SetUp() override
    {
        ToolTest::SetUp();
        media = addMedia(MediaItem::video, 20.0, 30.0);
        const auto pair = addPair(0, 0, 0, 60);
        video = pair.first;
        lone = addClip(1, 30, 40);
        const std::int32_t next = addClip(0, 60, 40);
        editor->perform("Join", [&](Sequence& s) { s.findClip(next)->tin = {TransitionType::crossDissolve, 10, 0, 0}; });
        base = editor->sequence;
        // Paths of the wrong type read as texts ("5", "false"): files written under them land in scratch.
        home = std::filesystem::current_path();
        // The working directory belongs to the whole process, so the old one is saved first and
        // TearDown has to put it back.
        std::filesystem::current_path(folder.path());
    }
    void TearDown() override
    {
        std::filesystem::current_path(home);
        ToolTest::TearDown();
    }

    // A value the tool can use for an argument, by its name where the name says what it refers to.
    std::string goodValue(const std::string& key, const Var& property) const
    {
        // Values are JSON texts, so strings carry their own quotes. A name found here wins over
        // the schema: "type" is "video" even where the property has an enumeration. The table is
        // built on each call because the ids exist only once SetUp has run.
        const std::map<std::string, std::string> byName = {
            {"clip_id", std::to_string(lone)}, {"clip_ids", "[" + std::to_string(video) + "]"},
            {"media_id", std::to_string(media)}, {"edge", "\"end\""}, {"track", "\"V1\""}, {"type", "\"video\""},
            {"sequence_id", "1"}, {"delta_frames", "3"}, {"video_track", "\"V2\""}, {"audio_track", "\"A2\""},
            {"path", "\"" + (folder.path() / "sample.srt").string() + "\""},
        };
        if (const auto it = byName.find(key); it != byName.end())
            return it->second;
        // The first choice is written back as JSON, which keeps the quotes of a text choice.
        if (property.has("enum"))
            return pelorin::toJson(property.get("enum").at(0));
        switch (formOf(property)) {
        case Form::integer: return "1";
        case Form::number: return "1.5";
        case Form::frame: return "\"00:00:01:00\"";
        case Form::string: return "\"x\"";
        case Form::boolean: return "true";
        // Arrays not listed by name are tried empty, whatever minimum length the schema sets.
        case Form::array: return "[]";
        case Form::other: return "null";
        }
        // Each form returns above; this return only gives the function an end for the compiler.
        return "null";
    }
    // JSON values of another kind than the argument declares. A tool may still accept some by
    // conversion, such as 5 read as a text, so the test expects no refusal for them, only that the
    // checks in sample hold.
    std::vector<std::string> wrongValues(const Var& property) const
    {
        switch (formOf(property)) {
        case Form::integer:
        case Form::number: return {"\"x\"", "[]", "{}", "true"};
        // A bare number is left out because it is a valid frame; the empty text is neither a
        // number nor a timecode.
        case Form::frame: return {"true", "{}", "[5]", "\"\""};
        case Form::string: return {"5", "[]", "{}", "false"};
        case Form::boolean: return {"\"maybe\"", "3", "[]"};
        case Form::array: return {"\"1\"", "{}", "[\"a\",null,{}]", "7"};
        case Form::other: return {"1"};
        }
        return {};
    }

    // Joins keys and ready JSON values without escaping either: {"a", "1"} and {"b", "\"x\""} give
    // {"a":1,"b":"x"}. The comma depends on the text having grown past its opening brace, so an
    // empty list gives {}.
    static std::string object(const std::vector<std::pair<std::string, std::string>>& members)
    {
        std::string text = "{";
        for (const auto& [key, value] : members)
            text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
        return text + "}";
    }

    // Calls on the same starting state each time and checks what every call must keep.
    Var sample(const std::string& tool, const std::string& arguments)
    {
        // This puts back the active sequence, both history stacks, the selection and the playhead.
        // Other editor state, such as the media pool, is not reset here.
        editor->sequence = base;
        editor->undoStack.clear();
        editor->redoStack.clear();
        editor->selectedClips.clear();
        editor->playhead = 0;
        // The sequence was put back behind the editor's back: it must hear of it, as any writer tells it.
        editor->changed(false);
        ++samples;
        const Var result = callTool(tool, arguments);
        // Checked after refusals as well as answers, so a refused call that left the sequence
        // unsound fails too.
        const std::optional<std::string> fault = checkSequence(editor->sequence, false);
        EXPECT_FALSE(fault.has_value()) << tool << " " << arguments << ": " << fault.value_or("");
        if (result.get("structuredContent").kind() != Var::kindNull) {
            Var pair = Var::array();
            // The result text goes in as a string, so its own JSON is escaped: the text {"a":1}
            // becomes the line ["{\"a\":1}",{"a":1}]. The python reader and the printed count both
            // rely on one line per pair.
            pair.append(Var(textOf(result)));
            pair.append(result.get("structuredContent"));
            readBack += pelorin::toJson(pair) + "\n";
        }
        return result;
    }

    std::filesystem::path home;
    std::int32_t media = 0;
    std::int32_t video = 0;
    std::int32_t lone = 0;
    // The sequence as SetUp left it. Copying it back before each call keeps the ids in video and
    // lone naming clips that exist, even after a call that deleted them.
    Sequence base;
    std::size_t samples = 0;
    std::string readBack; // [result text, structured content] per line, for python to compare
};

TEST_F(ToolSampleTest, GeneratedArgumentsNeverBreakAToolOrTheProject)
{
    const Var listed = pelorin::parseJsonOrNull(
        server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", session)).get("result").get("tools");
    std::set<std::string> registered;
    for (std::size_t i = 0; i < listed.size(); ++i)
        registered.insert(listed.at(i).get("name").toString());

    std::size_t tested = 0;
    for (const Var& tool : catalogue()) {
        const std::string name = tool.get("name").toString();
        // Catalogue entries the server does not register are skipped, which is why the tools
        // really tested are counted.
        if (!registered.contains(name))
            continue;
        ++tested;
        const Var schema = tool.get("inputSchema");
        const auto* properties = schema.get("properties").getObject();
        // The pointer is dereferenced below, so a schema without properties has to stop the test
        // here.
        ASSERT_NE(properties, nullptr) << name;
        std::vector<std::string> required;
        for (std::size_t i = 0; i < schema.get("required").size(); ++i)
            required.push_back(schema.get("required").at(i).toString());

        // The full list gets one entry per property in the schema's order. The wrong-value loop
        // relies on this, using one index for both lists.
        std::vector<std::pair<std::string, std::string>> requiredOnly, all;
        for (const auto& [key, property] : properties->members) {
            all.emplace_back(key, goodValue(key, property));
            if (std::find(required.begin(), required.end(), key) != required.end())
                requiredOnly.emplace_back(key, goodValue(key, property));
        }
        sample(name, object(requiredOnly));
        sample(name, object(all));

        for (const std::string& key : required) {
            // A required key counts as missing both when it is left out and when it is null. The
            // other arguments keep their good values, so the exact message must name this key.
            for (const bool asNull : {false, true}) {
                std::vector<std::pair<std::string, std::string>> members;
                for (const auto& member : all)
                    if (member.first != key)
                        members.push_back(member);
                    else if (asNull)
                        members.emplace_back(key, "null");
                const Var result = sample(name, object(members));
                EXPECT_TRUE(result.get("isError").toBool()) << name << " without " << key;
                EXPECT_EQ(textOf(result), "Missing required argument: " + key) << name;
            }
        }
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Var& property = properties->members[i].second;
            std::vector<std::string> values = wrongValues(property);
            const Form form = formOf(property);
            // Hostile numbers go only to arguments that take numbers. An integer then gets 4 wrong
            // values and 11 hostile ones, 15 calls in all; the quoted ones arrive as texts.
            if (form == Form::integer || form == Form::number || form == Form::frame)
                values.insert(values.end(), std::begin(kHostileNumbers), std::end(kHostileNumbers));
            for (const std::string& value : values) {
                std::vector<std::pair<std::string, std::string>> members = all;
                // One argument is spoiled at a time, so a failure points at that value and not at
                // a mix.
                members[i].second = value;
                sample(name, object(members));
            }
        }
    }
    // Without this floor, an empty catalogue or one whose names match no registered tool would
    // pass with nothing called.
    EXPECT_GE(tested, 15u);
    std::cout << samples << " calls, " << std::count(readBack.begin(), readBack.end(), '\n') << " JSON results\n";

    // python's own reader: each text is exactly the structured content, members in the same order.
    const testing::ProcessResult judged = testing::runPython(R"(
import json, sys
for number, line in enumerate(sys.stdin, 1):
    text, structured = json.loads(line)
    if json.dumps(json.loads(text)) != json.dumps(structured):
        print("line", number, "differs:", text[:200])
        sys.exit(1)
print("ok")
)", readBack);
    // The script exits with 1 at the first difference. A text that is not JSON raises instead,
    // which also gives a non-zero code and leaves its traceback in the error stream, so both
    // streams are shown.
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
}

} // namespace
} // namespace lirvo::test
