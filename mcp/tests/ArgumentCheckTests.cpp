// Arguments checked against each tool's schema before its handler runs: what is refused, how the refusal
// reads, and what keeps working.

#include "ToolFixture.h"

#include "mcp/ArgumentRules.h"
#include "mcp/ToolArgs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lirvo::test {
namespace {

using pelorin::Var;

// The refusal of `arguments` (JSON text) by the rules of `schema` (JSON text); empty when accepted.
std::string refusalOf(const std::string& schema, const std::string& arguments, std::vector<mcp::ArgumentOrder> orders = {},
                      mcp::ArgumentTerms terms = {})
{
    const mcp::ArgumentRules rules(pelorin::parseJsonOrNull(schema), std::move(orders), std::move(terms));
    Var given = pelorin::parseJsonOrNull(arguments);
    return rules.refusal(given);
}

std::string schemaOf(const std::string& property)
{
    return R"({"type":"object","properties":{"v":)" + property + R"(},"additionalProperties":false})";
}

TEST(ArgumentRulesTest, ValuesReadAsTheirReadersReadThem)
{
    struct Case {
        const char* property;
        const char* value;
        const char* refusal; // empty: accepted
    };
    const Case cases[] = {
        // An integer is a whole number, also as a text that reads wholly as one.
        {R"({"type":"integer"})", "3", ""},
        {R"({"type":"integer"})", "3.0", ""},
        {R"({"type":"integer"})", R"("30")", ""},
        {R"({"type":"integer"})", R"(" -4")", ""},
        {R"({"type":"integer"})", "2.5", "v: expected an integer, got 2.5"},
        {R"({"type":"integer"})", R"("3.5")", R"(v: expected an integer, got "3.5")"},
        {R"({"type":"integer"})", R"("3 frames")", R"(v: expected an integer, got "3 frames")"},
        {R"({"type":"integer"})", "true", "v: expected an integer, got true"},
        {R"({"type":"number"})", R"("-6.5")", ""},
        {R"({"type":"number"})", R"("1e3")", ""},
        {R"({"type":"number"})", R"("")", R"(v: expected a number, got "")"},
        {R"({"type":"number"})", R"("inf")", R"(v: expected a number, got "inf")"},
        {R"({"type":"number"})", R"("nan")", R"(v: expected a number, got "nan")"},
        {R"({"type":"number"})", "[1]", "v: expected a number, got [1]"},
        // Ranges, bounds included or not.
        {R"({"type":"number","minimum":-96,"maximum":12})", "-96", ""},
        {R"({"type":"number","minimum":-96,"maximum":12})", "12.5", "v: expected a number from -96 to 12, got 12.5"},
        {R"({"type":"number","exclusiveMinimum":0,"maximum":10000})", "0", "v: expected a number above 0 and at most 10000, got 0"},
        {R"({"type":"number","exclusiveMinimum":0,"maximum":10000})", R"("0.01")", ""},
        {R"({"type":"integer","minimum":1})", R"("0")", R"(v: expected an integer of at least 1, got "0")"},
        {R"({"type":"number","maximum":0})", "0.5", "v: expected a number of at most 0, got 0.5"},
        // A flag is true or false, also as those words or as 1 and 0.
        {R"({"type":"boolean"})", "false", ""},
        {R"({"type":"boolean"})", R"("true")", ""},
        {R"({"type":"boolean"})", R"("0")", ""},
        {R"({"type":"boolean"})", "1", ""},
        {R"({"type":"boolean"})", R"("yes")", R"(v: expected true or false, got "yes")"},
        {R"({"type":"boolean"})", R"("TRUE")", R"(v: expected true or false, got "TRUE")"},
        {R"({"type":"boolean"})", "2", "v: expected true or false, got 2"},
        // A text, also a number's; never a flag, list or object, whose texts no caller meant.
        {R"({"type":"string"})", "12", ""},
        {R"({"type":"string"})", "true", "v: expected a text, got true"},
        {R"({"type":"string"})", "{}", "v: expected a text, got {}"},
        {R"({"type":"string","minLength":1})", R"("")", R"(v: expected a non-empty text, got "")"},
        {R"({"type":"string","minLength":2})", R"("\u00e9")", R"(v: expected a text of at least 2 characters, got "é")"},
        {R"({"type":"string","minLength":2})", R"("\u00e9\ud83c\udfac")", ""},
        // Enumerations match exactly; numbers by value.
        {R"({"type":"string","enum":["fade_in","pop_in"]})", R"("pop_in")", ""},
        {R"({"type":"string","enum":["fade_in","pop_in"]})", R"("fade-in")", R"(v: expected one of "fade_in", "pop_in", got "fade-in")"},
        {R"({"type":"string","enum":["start","end"]})", R"("END")", ""},
        {R"({"type":"string","enum":["start","end"]})", R"("ends")", R"(v: expected one of "start", "end", got "ends")"},
        {R"({"type":"integer","enum":[0,50,60]})", R"("50")", ""},
        {R"({"type":"integer","enum":[0,50,60]})", "55", "v: expected one of 0, 50, 60, got 55"},
        // An enum without a type holds its values' kinds too: any other value once passed.
        {R"({"enum":["start","end"]})", R"("End")", ""},
        {R"({"enum":["start","end"]})", "true", R"(v: expected one of "start", "end", got true)"},
        {R"({"enum":["start","end"]})", R"({"start":1})", R"(v: expected one of "start", "end", got {"start":1})"},
        {R"({"enum":[0,50]})", R"("50")", ""},
        {R"({"enum":[0,50]})", "0.5", "v: expected one of 0, 50, got 0.5"},
        // Lists: their length, then the first element refused, by its place.
        {R"({"type":"array","items":{"type":"integer"},"minItems":1})", "[1,\"2\"]", ""},
        {R"({"type":"array","items":{"type":"integer"},"minItems":1})", "[]", "v: expected a non-empty list of integers, got []"},
        {R"({"type":"array","items":{"type":"integer"},"minItems":1})", "[1,\"x\",\"y\"]", R"(v[1]: expected an integer, got "x")"},
        {R"({"type":"array","items":{"type":"integer"}})", "5", "v: expected a list of integers, got 5"},
        {R"({"type":"array","items":{"type":"array","items":{"type":"number"},"minItems":2,"maxItems":2}})", "[[0,1],[2,3,4]]",
         "v[1]: expected a list of 2 numbers, got [2,3,4]"},
        {R"({"type":"array","items":{"type":"array","items":{"type":"number"},"minItems":2,"maxItems":2}})", "[[0,1],[2,\"b\"]]",
         R"(v[1][1]: expected a number, got "b")"},
        {R"({"type":"array","items":{"type":"string","enum":["dialogue","sfx"]}})", R"(["sfx","music"])",
         R"(v[1]: expected one of "dialogue", "sfx", got "music")"},
        // Alternatives: a frame number or a timecode.
        {R"({"oneOf":[{"type":"integer"},{"type":"string"}]})", R"("00:00:01:00")", ""},
        {R"({"oneOf":[{"type":"integer"},{"type":"string"}]})", R"("30")", ""},
        {R"({"oneOf":[{"type":"integer"},{"type":"string"}]})", "false", "v: expected an integer or a text, got false"},
        {R"({"type":["integer","string"]})", "[2]", "v: expected an integer or a text, got [2]"},
        // Null stands for an argument not given.
        {R"({"type":"integer"})", "null", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(schemaOf(c.property), std::string(R"({"v":)") + c.value + "}"), c.refusal)
            << c.property << " " << c.value;
}

// An enumerated word in another case is the word: the handler gets the schema's spelling, in a copy, so
// that exact comparisons do not take "NONE" for some default.
TEST(ArgumentRulesTest, AnEnumeratedWordInAnotherCaseIsSpelledAsTheSchemaSpellsIt)
{
    const mcp::ArgumentRules rules(pelorin::parseJsonOrNull(
        R"({"type":"object","properties":{"edge":{"type":"string","enum":["start","end"]},)"
        R"("roles":{"type":"array","items":{"type":"string","enum":["dialogue","sfx"]}},"n":{"type":"integer"}}})"));
    const Var request = pelorin::parseJsonOrNull(R"({"arguments":{"edge":"START","roles":["SFX","dialogue"],"n":"3"}})");
    Var arguments = request.get("arguments");
    EXPECT_EQ(rules.refusal(arguments), "");
    EXPECT_EQ(pelorin::toJson(arguments), R"({"edge":"start","roles":["sfx","dialogue"],"n":"3"})");
    EXPECT_EQ(pelorin::toJson(request.get("arguments")), R"({"edge":"START","roles":["SFX","dialogue"],"n":"3"})");
    // Exact spellings leave the arguments as they were, the very tree.
    Var exact = pelorin::parseJsonOrNull(R"({"edge":"end"})");
    const Var same = exact;
    EXPECT_EQ(rules.refusal(exact), "");
    EXPECT_EQ(exact.getObject(), same.getObject());
}

TEST(ArgumentRulesTest, EveryRefusedArgumentOnALineOfItsOwn)
{
    const std::string schema =
        R"({"type":"object","properties":{"a":{"type":"number"},"b":{"type":"boolean"}},"additionalProperties":false})";
    EXPECT_EQ(refusalOf(schema, R"({"b":"yes","c":1,"a":"x"})"),
              "b: expected true or false, got \"yes\"\n"
              "c: not an argument of this tool (it takes a, b)\n"
              "a: expected a number, got \"x\"");
    EXPECT_EQ(refusalOf(R"({"type":"object","properties":{},"additionalProperties":false})", R"({"z":0})"),
              "z: not an argument of this tool (it takes none)");
    // Without "additionalProperties": false other arguments pass.
    EXPECT_EQ(refusalOf(R"({"type":"object","properties":{"a":{"type":"number"}}})", R"({"z":"any"})"), "");
    // A long value is shown by its start, never cut inside a character.
    const std::string refusal = refusalOf(schema, R"({"a":")" + std::string(100, 'x') + "\u00e9\"}");
    EXPECT_EQ(refusal, "a: expected a number, got \"" + std::string(79, 'x') + "...");
}

TEST(ArgumentRulesTest, DeclaredOrdersOfTwoArguments)
{
    const std::string schema = R"({"type":"object","properties":{"in":{"type":"number"},"out":{"type":"number"}}})";
    const mcp::ArgumentOrder notAfter{"in", "out", true, nullptr};
    const mcp::ArgumentOrder before{"in", "out", false, nullptr};
    EXPECT_EQ(refusalOf(schema, R"({"in":90,"out":30})", {notAfter}), "out: expected at least in (90), got 30");
    EXPECT_EQ(refusalOf(schema, R"({"in":"30","out":30})", {notAfter}), "");
    EXPECT_EQ(refusalOf(schema, R"({"in":30,"out":30})", {before}), "out: expected more than in (30), got 30");
    EXPECT_EQ(refusalOf(schema, R"({"in":90})", {before}), "") << "one of the two alone is not compared";
    EXPECT_EQ(refusalOf(schema, R"({"in":90,"out":null})", {before}), "");
    // A reader that cannot read a value leaves the pair to the handler.
    const mcp::ArgumentOrder unread{"in", "out", false, [](const Var&) { return std::optional<double>(); }};
    EXPECT_EQ(refusalOf(schema, R"({"in":90,"out":30})", {unread}), "");
    // The values themselves are checked first, and a refused one is not compared.
    EXPECT_EQ(refusalOf(schema, R"({"in":"late","out":30})", {before}), "in: expected a number, got \"late\"");
}

TEST(ArgumentRulesTest, ASchemaItCannotCheckFullyIsRefused)
{
    const char* schemas[] = {
        R"({"type":"object","properties":{"v":{"type":"string","pattern":"^a"}}})",
        R"({"type":"object","properties":{"v":{"type":"null"}}})",
        R"({"type":"object","properties":{"v":{"type":"object","properties":{"w":{"type":"integer"}}}}})",
        R"({"type":"object","properties":{"v":{"$ref":"#/$defs/v"}}})",
        R"({"type":"object","properties":{},"additionalProperties":{"type":"string"}})",
        R"({"type":"object","properties":{"v":{"type":"number","exclusiveMinimum":true}}})",
        R"({"type":"array"})",
        // Bounds, lengths and items beside alternatives would go unchecked once an alternative accepts.
        R"({"type":"object","properties":{"v":{"oneOf":[{"type":"integer"},{"type":"string"}],"minimum":0}}})",
        R"({"type":"object","properties":{"v":{"anyOf":[{"type":"integer"},{"type":"string"}],"maximum":9}}})",
        R"({"type":"object","properties":{"v":{"oneOf":[{"type":"integer"},{"type":"string"}],"minLength":1}}})",
        R"({"type":"object","properties":{"v":{"oneOf":[{"type":"array"},{"type":"string"}],"items":{"type":"integer"}}}})",
        R"({"type":"object","properties":{"v":{"oneOf":[{"type":"array"},{"type":"string"}],"maxItems":2}}})",
        R"({"type":"object","properties":{"v":{"type":"integer","pattern":"^[0-9]+$|^[0-9]+([:;.][0-9]+){1,3}$"}}})",
    };
    for (const char* schema : schemas)
        EXPECT_THROW((void)mcp::ArgumentRules(pelorin::parseJsonOrNull(schema)), std::invalid_argument) << schema;
    EXPECT_THROW((void)mcp::ArgumentRules(pelorin::parseJsonOrNull(R"({"type":"object","properties":{"in":{}}})"),
                                    {{"in", "out", true, nullptr}}),
                 std::invalid_argument)
        << "an order naming an argument the schema lacks";
}

using ArgumentCheckTest = ToolTest;

// Every tool's schema is one the rules read, and every argument it declares is checked: called with every
// argument as a value of no kind any argument takes (an object) and one argument no tool declares, each
// tool refuses every one of them, a line each.
// Text that is not well-formed UTF-8 still has characters: every byte that starts no sequence is one, as
// a replacement character would be, where counting lead bytes alone found none in a stray continuation.
TEST(ArgumentRulesTest, TextLengthsCountMalformedBytesAsCharacters)
{
    const mcp::ArgumentRules rules(pelorin::parseJsonOrNull(schemaOf(R"({"type":"string","minLength":2})")));
    struct Case {
        const char* bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"\x80", false},         {"\x80\x80", true},     {"\xC3", false},         {"\xC3\xA9", false},
        {"\xC3\xA9\x80", true}, {"\xE2\x82", true},    {"\xC0\xAF", true},     {"\xED\xA0\x80", true},
        {"\xF0\x9F\x8E\xAC", false}, {"\xF4\x90\x80\x80", true}, {"a\xFF", true},
    };
    for (const Case& c : cases) {
        Var arguments = Var::object();
        arguments.set("v", Var(std::string(c.bytes)));
        EXPECT_EQ(rules.refusal(arguments).empty(), c.accepted) << pelorin::toJson(arguments);
    }
}

// A frame argument's text is read as the tools read it, at the rate in use: a frame number also as digits,
// a timecode with its separators and fields in range. Digits are never a timecode typed without them.
TEST(ArgumentRulesTest, FrameTextsAreReadAsTheFrameReaderReadsThem)
{
    double fps = 30;
    mcp::ArgumentTerms terms;
    terms.frame = [&fps](const Var& value) { return mcp::frameOf(value, fps); };
    const std::string schema = R"({"type":"object","properties":{"at":)" + mcp::plainFrameSchema() + "}}";
    const std::string expected = R"(at: expected an integer from -1099511627776 to 1099511627776 or a timecode "HH:MM:SS:FF", got )";
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"150", true},           {R"("150")", true},          {"-1", true},           {R"("00:00:05:00")", true},
        {R"("00:00:00:29")", true}, {R"("1;00")", true},       {"2.0", true},
        {"2.5", false},          {R"("2.5")", false},         {R"("3 0")", false},    {R"("00:00:00:45")", false},
        {R"("00:99:99:99")", false}, {R"("0x10")", false},    {R"("1e400")", false},  {"1099511627777", false},
        {R"("NaN")", false},     {"true", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(schema, std::string(R"({"at":)") + c.value + "}", {}, terms),
                  c.accepted ? "" : expected + c.value)
            << c.value;
    // The frames below the rate: 29 is a frame of a second at 30 frames per second, not at 25.
    fps = 25;
    EXPECT_EQ(refusalOf(schema, R"({"at":"00:00:00:29"})", {}, terms), expected + R"("00:00:00:29")");
    EXPECT_THROW((void)mcp::ArgumentRules(pelorin::parseJsonOrNull(schema)), std::invalid_argument)
        << "a frame pattern with nothing to read it";
}

// Where the range says what the call uses, a number beyond it is the handler's to limit; other values are
// still refused.
TEST(ArgumentRulesTest, LimitedArgumentsTakeNumbersBeyondTheirBounds)
{
    const std::string schema = schemaOf(R"({"type":"integer","minimum":64,"maximum":3840})");
    mcp::ArgumentTerms terms;
    terms.limited = {"v"};
    EXPECT_EQ(refusalOf(schema, R"({"v":10})", {}, terms), "");
    EXPECT_EQ(refusalOf(schema, R"({"v":"1e10"})", {}, terms), "");
    EXPECT_EQ(refusalOf(schema, R"({"v":10.5})", {}, terms), "v: expected an integer (limited to 64 to 3840), got 10.5");
    EXPECT_EQ(refusalOf(schema, R"({"v":"wide"})", {}, terms), R"(v: expected an integer (limited to 64 to 3840), got "wide")");
    EXPECT_EQ(refusalOf(schema, R"({"v":10})"), "v: expected an integer from 64 to 3840, got 10");
    terms.limited = {"w"};
    EXPECT_THROW((void)mcp::ArgumentRules(pelorin::parseJsonOrNull(schema), {}, terms), std::invalid_argument);
}

TEST_F(ArgumentCheckTest, EveryToolChecksEveryArgumentItDeclares)
{
    const Var tools = pelorin::parseJsonOrNull(server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", session))
                          .get("result")
                          .get("tools");
    ASSERT_EQ(tools.size(), 62u);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Var& tool = tools.at(i);
        const std::string name = tool.get("name").toString();
        const Var::Object* properties = tool.get("inputSchema").get("properties").getObject();
        ASSERT_NE(properties, nullptr) << name;
        std::string arguments = "{";
        std::vector<std::string> expected;
        for (const auto& [argument, schema] : properties->members) {
            arguments += "\"" + argument + R"(":{"x":1},)";
            expected.push_back(argument + ": expected ");
        }
        arguments += R"("no_such_argument":1})";
        expected.push_back("no_such_argument: not an argument of this tool");
        const std::string text = refused(name, arguments);
        std::vector<std::string> lines;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        ASSERT_EQ(lines.size(), expected.size()) << name << ": " << text;
        for (std::size_t k = 0; k < lines.size(); ++k)
            EXPECT_TRUE(lines[k].starts_with(expected[k])) << name << ": " << lines[k];
    }
}

class MalformedCallTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        editor->sequence.fps = 30.0;
        const auto [picture, sound] = addPair(0, 0, 0, 300);
        video = std::to_string(picture);
        audio = std::to_string(sound);
        ok("set_track", R"({"track":"A1","volume_db":-6})");
        ok("set_clip_speed", R"({"clip_ids":[)" + video + R"(],"speed_percent":50})");
        ok("add_marker", R"({"at":10,"duration_frames":40})");
        ok("add_transition", R"({"clip_id":)" + video + R"(,"edge":"end","duration_frames":12})");
        ok("set_transform", R"({"clip_id":)" + video + R"(,"x":100})");
        ok("set_in_out", R"({"in":10,"out":20})");
    }
    std::string clipArgs(const std::string& rest) const { return R"({"clip_id":)" + video + "," + rest + "}"; }
    std::string clipsArgs(const std::string& rest) const { return R"({"clip_ids":[)" + video + "]," + rest + "}"; }

    std::string video, audio;
};

// Calls that were answered "ok" while reading their bad value as some default: each is refused, naming the
// argument, and leaves the project, its history and the export queue as they were.
TEST_F(MalformedCallTest, AValueThatCannotBeReadIsRefusedAndChangesNothing)
{
    struct Case {
        const char* tool;
        std::string args;
        std::string refusal;
    };
    const std::string exportPath = R"({"path":"/tmp/out.mp4",)";
    const Case cases[] = {
        {"set_track", R"({"track":"A1","volume_db":"loud"})", R"(volume_db: expected a number from -96 to 12, got "loud")"},
        {"set_clip_properties", clipsArgs(R"("enabled":"yes")"), R"(enabled: expected true or false, got "yes")"},
        {"set_clip_speed", clipsArgs(R"("speed_percent":"fast")"),
         R"(speed_percent: expected a number above 0 and at most 10000, got "fast")"},
        {"update_marker", R"({"index":0,"duration_frames":"long"})",
         R"(duration_frames: expected an integer from 0 to 2147483647, got "long")"},
        {"set_transition", clipArgs(R"("edge":"end","duration_frames":"half a second")"),
         R"(duration_frames: expected an integer from 1 to 2147483647, got "half a second")"},
        {"add_title", R"({"text":"Hello","duration_frames":"long"})",
         R"(duration_frames: expected an integer from 1 to 2147483647, got "long")"},
        {"set_transform", clipArgs(R"("x":"left")"), R"(x: expected a number, got "left")"},
        {"set_effect_param", clipArgs(R"("effect":"Opacity","param":0,"value":20,"keyframe":"yes")"),
         R"(keyframe: expected true or false, got "yes")"},
        {"apply_animation_preset", clipsArgs(R"("preset":"fade-in")"),
         R"(preset: expected one of "fade_in", "fade_out", "fade_in_out", "slide_up", "pop_in", got "fade-in")"},
        {"undo", R"({"steps":"all"})", R"(steps: expected an integer from 1 to 2147483647, got "all")"},
        {"set_sequence_settings", R"({"width":-640})", "width: expected an integer from 16 to 8192, got -640"},
        {"new_sequence", R"({"width":-640})", "width: expected an integer from 16 to 8192, got -640"},
        {"set_in_out", R"({"in":90,"out":30})", "out: expected at least in (90), got 30"},
        {"set_in_out", R"({"in":"00:00:03:00","out":"00:00:01:00"})",
         R"(out: expected at least in ("00:00:03:00"), got "00:00:01:00")"},
        {"track_mask", clipArgs(R"("direction":"sideways")"),
         R"(direction: expected one of "forward", "backward", got "sideways")"},
        {"export_video", exportPath + R"("format":"mkv"})",
         R"(format: expected one of "h264_mp4", "h264_mov", "hevc_mp4", "prores_422", "prores_4444", "hevc10_mov", "wav", "gif", "png_sequence", got "mkv")"},
        {"export_video", exportPath + R"("include_audio":"yes"})", R"(include_audio: expected true or false, got "yes")"},
        {"export_video", exportPath + R"("captions":"soft"})",
         R"(captions: expected one of "burn_in", "sidecar", "none", got "soft")"},
        {"add_clip", R"({"media_id":1,"source_in_seconds":5,"source_out_seconds":2})",
         "source_out_seconds: expected more than source_in_seconds (5), got 2"},
        // Frames are whole, timecodes have their separators and fields in range, and no number is narrowed.
        {"set_in_out", R"({"in":"00:00:00:45"})", frameRefusal("in", R"("00:00:00:45")")},
        {"set_in_out", R"({"out":"00:99:99:99"})", frameRefusal("out", R"("00:99:99:99")")},
        {"set_playhead", R"({"frame":"3 0"})", frameRefusal("frame", R"("3 0")")},
        {"add_marker", R"({"at":2.5})", frameRefusal("at", "2.5")},
        {"move_clips", clipsArgs(R"("delta_frames":5e9)"), "delta_frames: expected an integer from -2147483648 to 2147483647, got 5e+09"},
        {"add_title", R"({"text":"Hello","duration_frames":1e308})",
         "duration_frames: expected an integer from 1 to 2147483647, got 1e+308"},
    };
    for (const Case& c : cases) {
        const std::size_t exports = editor->exportQueue.size();
        const std::int64_t playhead = editor->playhead;
        EXPECT_EQ(refused(c.tool, c.args), c.refusal) << c.tool;
        EXPECT_EQ(editor->exportQueue.size(), exports) << c.tool;
        EXPECT_EQ(editor->playhead, playhead) << c.tool;
    }
    const Sequence& s = editor->sequence;
    EXPECT_EQ(s.audio[0].volume, -6.0);
    EXPECT_TRUE(s.findClip(std::stoi(video))->enabled);
    EXPECT_EQ(s.markers.at(0).duration, 40);
    EXPECT_EQ(s.findClip(std::stoi(video))->tout.dur, 12);
    EXPECT_EQ(s.in, 10);
    EXPECT_EQ(s.out, 20);
}

// What callers send today keeps its meaning: numbers and flags as text, whole numbers written with a point,
// an in and out on one frame, an out point given as unset.
TEST_F(MalformedCallTest, ValuesThatReadAsMeantKeepWorking)
{
    const Sequence& s = editor->sequence;
    ok("set_track", R"({"track":"A1","volume_db":"-6.5","pan":" 20"})");
    EXPECT_EQ(s.audio[0].volume, -6.5);
    EXPECT_EQ(s.audio[0].pan, 20.0);
    ok("set_clip_properties", clipsArgs(R"("enabled":"false")"));
    EXPECT_FALSE(s.findClip(std::stoi(video))->enabled);
    ok("set_clip_properties", clipsArgs(R"("enabled":"true")"));
    EXPECT_TRUE(s.findClip(std::stoi(video))->enabled);
    ok("update_marker", R"({"index":0,"duration_frames":"30"})");
    EXPECT_EQ(s.markers.at(0).duration, 30);
    ok("set_transition", clipArgs(R"("edge":"end","duration_frames":8.0)"));
    EXPECT_EQ(s.findClip(std::stoi(video))->tout.dur, 8);
    ok("set_sequence_settings", R"({"width":"1280","height":720})");
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(ok("set_in_out", R"({"in":30,"out":30})"), R"({"in":30,"out":30})");
    EXPECT_EQ(ok("set_in_out", R"({"in":40,"out":-1})"), R"({"in":40,"out":-1})");
    EXPECT_EQ(ok("set_in_out", R"({"in":"00:00:01:00","out":"00:00:02:00"})"), R"({"in":30,"out":60})");
    // A text of digits is that frame, never a timecode typed without separators.
    EXPECT_EQ(ok("set_in_out", R"({"in":"100","out":"150"})"), R"({"in":100,"out":150})");
    ok("add_marker", R"({"at":"250"})");
    EXPECT_EQ(s.markers.back().frame, 250);
    EXPECT_EQ(ok("undo", R"({"steps":"2","redo":"false"})"), "Undid 2 step(s)");
}

} // namespace
} // namespace lirvo::test
