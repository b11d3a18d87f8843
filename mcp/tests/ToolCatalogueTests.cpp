// The tool table as a client lists it, and the argument readers every tool shares.

#include "ToolFixture.h"

#include "mcp/Records.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "mcp/TrackLabels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

namespace lirvo::test {
namespace {

using pelorin::Var;

// The expected tools/list entries, one compact JSON line per tool in catalogue order, extracted from the
// design text by extract_tool_catalogue.py; new_sequence's width, height and fps then given the bounds of
// set_sequence_settings', which the argument check holds them to, those rates from 1, the frame arguments
// their range of frames and their text's pattern, and the counts and deltas read into 32 bits that range.
std::vector<std::string> catalogueLines()
{
    // The directory macro must expand to a string literal, since it is joined to the file name at
    // compile time. A file that cannot be opened gives an empty list, which the caller's count
    // check catches.
    std::ifstream in(LIRVO_MCP_TESTS_DIR "/testdata/tool_catalogue.jsonl");
    std::vector<std::string> lines;
    // Blank lines are skipped, so the end of the file may hold extra newlines without adding an
    // entry.
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

using ToolCatalogueTest = ToolTest;

TEST_F(ToolCatalogueTest, ListsEveryToolExactlyAsCataloguedAndInCatalogueOrder)
{
    const std::vector<std::string> expected = catalogueLines();
    // Fixes the number of tools apart from the file, so a missing or shortened file cannot pass.
    // Adding a tool means changing both this count and the catalogue.
    ASSERT_EQ(expected.size(), 62u);
    const std::string reply =
        server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", session);
    const Var tools = pelorin::parseJsonOrNull(reply).get("result").get("tools");
    // An assertion and not an expectation, because the loop indexes both lists with the same i and
    // would run past the shorter one.
    ASSERT_EQ(tools.size(), expected.size()) << reply;
    // The comparison is of JSON text, so the order of members and the way numbers are written
    // count as well as the values.
    for (std::size_t i = 0; i < tools.size(); ++i)
        EXPECT_EQ(pelorin::toJson(tools.at(i)), expected[i]) << "tool " << i;
}

TEST_F(ToolCatalogueTest, ABadSchemaStopsRegistrationWithItsText)
{
    // A server of its own keeps the broken and extra tools out of the fixture's catalogue.
    mcp::Server other{"lirvo", "Lirvo", "0.1.0"};
    mcp::ToolRegistrar registrar{other, *editor, mcp::plainFrameSchema()};
    try {
        // The schema lacks its closing brace. The handler can be null because this test only
        // registers and lists tools and never calls one.
        registrar.addTool("broken", "Broken", "", R"({"type":"object",)", false, false, nullptr);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), R"(bad schema: {"type":"object",)");
    }
    // Uses the same registrar after the failure, so this also shows that a refused tool does not
    // stop later ones from being added.
    registrar.addOpenWorldTool("outside", "Outside", "", R"({"type":"object"})", true, nullptr);
    const std::string reply = other.handleText(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", session);
    // The four hints are matched as one run of text, so their order matters too. The listing is
    // expected to say openWorldHint false even for a tool added through addOpenWorldTool.
    EXPECT_NE(reply.find(R"("readOnlyHint":true,"destructiveHint":false,"idempotentHint":false,"openWorldHint":false)"),
              std::string::npos)
        << reply;
    // The refused tool must leave no entry behind.
    EXPECT_EQ(reply.find("broken"), std::string::npos);
}

Var args(const std::string& json) { return pelorin::parseJsonOrNull(json); }

// An integer is read as sent or refused naming the argument: rounded or narrowed, it would be another number.
TEST(ToolArguments, IntegersAreWholeNumbersOf32BitsOrRefused)
{
    // Zero can mark a refusal only because no row expects a real zero; a row that reads 0 would
    // need another marker.
    struct Case {
        const char* value;
        std::int32_t expected; // 0: refused
    };
    // There are three outcomes. A whole number in range is read, also from text, so "7" gives 7
    // and 3.0 gives 3. A value that is no number gives the default 99. A number that is fractional
    // or out of range is refused, as 2147483648 is, one past the largest. The smallest value is
    // written as a subtraction because 2147483648 does not fit in an int.
    const Case cases[] = {
        {"7", 7}, {"\"7\"", 7}, {"\" 7\"", 7}, {"3.0", 3}, {"-2147483648", -2147483647 - 1}, {"2147483647", 2147483647},
        // Not a number: the default, as for an argument not given.
        {"\"7x\"", 99}, {"true", 99}, {"null", 99}, {"[]", 99}, {"\"nan\"", 99}, {"\"inf\"", 99}, {"\"1e400\"", 99},
        {"\"\"", 99},
        {"2.5", 0}, {"-2.5", 0}, {"\"2.5\"", 0}, {"2147483648", 0}, {"-2147483649", 0}, {"1e300", 0},
        {"9223372036854775807", 0}, {"18446744073709551616", 0}, {"\"99999999999999999999\"", 0},
    };
    for (const Case& c : cases) {
        const Var a = args(std::string(R"({"n":)") + c.value + "}");
        if (c.expected != 0) {
            EXPECT_EQ(mcp::intArg(a, "n", 99), c.expected) << c.value;
            continue;
        }
        try {
            mcp::intArg(a, "n", 99);
            // Records the failure and goes on, where FAIL would return and skip the remaining
            // rows.
            ADD_FAILURE() << c.value << " was read";
        } catch (const mcp::ToolError& error) {
            // The message quotes the value as JSON, so the text "2.5" appears with its quotation
            // marks and the number 2.5 without them.
            EXPECT_EQ(error.what(), "n: expected an integer from -2147483648 to 2147483647, got " + pelorin::toJson(a.get("n")));
        }
    }
    EXPECT_EQ(mcp::intArg(args("{}"), "n", 99), 99);
    // Text must be a finite number as a whole: "12.5" is read, but "12abc" gives the default 1 and
    // not 12, as do "nan" and "-inf".
    EXPECT_DOUBLE_EQ(mcp::numberArg(args(R"({"n":"12.5"})"), "n", 1), 12.5);
    EXPECT_DOUBLE_EQ(mcp::numberArg(args(R"({"n":"12abc"})"), "n", 1), 1);
    EXPECT_DOUBLE_EQ(mcp::numberArg(args(R"({"n":"nan"})"), "n", 1), 1);
    EXPECT_DOUBLE_EQ(mcp::numberArg(args(R"({"n":"-inf"})"), "n", 1), 1);
}

TEST(ToolArguments, BooleansStringsAndLists)
{
    struct Case {
        const char* value;
        bool expected;
    };
    // The default is true in every row, so each false comes from the value itself: "yes" and
    // "TRUE" are neither accepted as true nor replaced by the default. The null row does give the
    // default.
    for (const Case& c : std::initializer_list<Case>{{"\"true\"", true}, {"\"1\"", true}, {"\"yes\"", false},
                                                     {"\"TRUE\"", false}, {"\"0\"", false}, {"2", true},
                                                     {"[]", false}, {"{}", true}, {"null", true}})
        EXPECT_EQ(mcp::boolArg(args(std::string(R"({"b":)") + c.value + "}"), "b", true), c.expected) << c.value;

    // Numbers turn into text, with 2.0 losing its fraction. An object gives an empty text, while
    // null gives the default.
    EXPECT_EQ(mcp::stringArg(args(R"({"s":5})"), "s", "d"), "5");
    EXPECT_EQ(mcp::stringArg(args(R"({"s":2.5})"), "s", "d"), "2.5");
    EXPECT_EQ(mcp::stringArg(args(R"({"s":2.0})"), "s", "d"), "2");
    EXPECT_EQ(mcp::stringArg(args(R"({"s":{}})"), "s", "d"), "");
    EXPECT_EQ(mcp::stringArg(args(R"({"s":null})"), "s", "d"), "d");

    // There is no default for list elements: "x" becomes 0 and keeps its place, so later elements
    // do not shift.
    EXPECT_EQ(mcp::intListArg(args(R"({"l":[1,"2","x",3.0]})"), "l"), (std::vector<std::int32_t>{1, 2, 0, 3}));
    // A single number is read as a list of one.
    EXPECT_EQ(mcp::intListArg(args(R"({"l":9})"), "l"), (std::vector<std::int32_t>{9}));
    EXPECT_TRUE(mcp::intListArg(args("{}"), "l").empty());
    // The refusal names the element by its index from zero. In the first row "nan" at index 1
    // passes as no number, so the error is about 1e300 at index 2. A bare number outside a list is
    // named without an index.
    for (const auto& [list, refusal] : {std::pair{R"({"l":[1,"nan",1e300]})", "l[2]: expected an integer from -2147483648 to 2147483647, got 1e+300"},
                                        std::pair{R"({"l":[3.6]})", "l[0]: expected an integer from -2147483648 to 2147483647, got 3.6"},
                                        std::pair{R"({"l":5e9})", "l: expected an integer from -2147483648 to 2147483647, got 5e+09"}}) {
        try {
            mcp::intListArg(args(list), "l");
            ADD_FAILURE() << list << " was read";
        } catch (const mcp::ToolError& error) {
            EXPECT_STREQ(error.what(), refusal) << list;
        }
    }
}

// A frame argument is a frame number, also as a text of digits, or a timecode with its separators and
// every field in range; a text of digits is never read as a timecode typed without separators.
TEST(ToolArguments, FramesFromNumbersAndTimecodes)
{
    struct Case {
        const char* value;
        double fps;
        std::int64_t expected; // kRefused: fails
    };
    // The smallest 64-bit value marks a refusal, since 0 and negative frames are valid answers
    // here.
    constexpr std::int64_t kRefused = std::numeric_limits<std::int64_t>::min();
    // Timecodes count at the rate rounded to whole frames: "00:00:02:05" at 25 is 2 * 25 + 5 = 55,
    // and "00:01:00.29" at 29.97 is 60 * 30 + 29 = 1829, with no frame numbers dropped. At 30 the
    // last field may reach 29 but not 30. Missing leading fields are allowed, so "1;00" is one
    // second. The largest frame read is 1099511627776, and one more is refused. A minus sign is
    // read before plain digits but not before a timecode.
    const Case cases[] = {
        {"120", 30, 120},
        {"\"120\"", 30, 120},
        {"\"150\"", 30, 150},
        {"\" 150\"", 30, 150},
        {"\"-5\"", 30, -5},
        {"2.0", 30, 2},
        {"\"00:00:02:05\"", 25, 55},
        {"\"01:00:00:00\"", 25, 90000},
        {"\"1;00\"", 29.97, 30},
        {"\"00:01:00.29\"", 29.97, 1829},
        {"\"0:0:1:0\"", 30, 30},
        {"\"100:00:00:00\"", 30, 10800000},
        {"null", 30, 42},
        // Fractions are no frames; fields out of range, blanks, empty groups and other separators no timecodes.
        {"2.5", 30, kRefused},
        {"\"2.5\"", 30, kRefused},
        {"\"00:00:00:45\"", 30, kRefused},
        {"\"00:00:00:30\"", 30, kRefused},
        {"\"00:00:00:29\"", 30, 29},
        {"\"00:00:60:00\"", 30, kRefused},
        {"\"00:60:00:00\"", 30, kRefused},
        {"\"00:99:99:99\"", 30, kRefused},
        {"\"3 0\"", 30, kRefused},
        {"\"00:00: 01:00\"", 30, kRefused},
        {"\"00::01:00\"", 30, kRefused},
        {"\"00:00:01:\"", 30, kRefused},
        {"\"0:00:00:01:00\"", 30, kRefused},
        {"\"-00:00:01:00\"", 30, kRefused},
        {"\"00/00/01/00\"", 30, kRefused},
        {"\"0x10\"", 30, kRefused},
        {"\"\u0661\u0665\u0660\"", 30, kRefused},
        {"\"abc\"", 30, kRefused},
        {"true", 30, kRefused},
        {"[1]", 30, kRefused},
        // Far past any timeline, or not a number at all: refused rather than narrowed or overflowed.
        {"1e300", 30, kRefused},
        {"-1e300", 30, kRefused},
        {"9223372036854775807", 30, kRefused},
        {"18446744073709551616", 30, kRefused},
        {"1099511627776", 30, 1099511627776},
        {"\"1099511627776\"", 30, 1099511627776},
        {"1099511627777", 30, kRefused},
        {"\"nan\"", 30, kRefused},
        {"\"inf\"", 30, kRefused},
        {"\"1e400\"", 30, kRefused},
        {"\"99999999999999999999\"", 30, kRefused},
        {"\"99999999:00:00:00\"", 30, kRefused},
        {"\"999999999999:00:00:00\"", 30, kRefused},
        {"\"99999999999999999999999:00:00:00\"", 30, kRefused},
    };
    for (const Case& c : cases) {
        const Var a = args(std::string(R"({"at":)") + c.value + "}");
        const bool read = c.expected != kRefused;
        // frameOf has no default, so null gives no value here although the row expects 42; that
        // number comes from frameArg below.
        EXPECT_EQ(mcp::frameOf(a.get("at"), c.fps),
                  read && std::string(c.value) != "null" ? std::optional<std::int64_t>(c.expected) : std::nullopt)
            << c.value;
        if (read) {
            EXPECT_EQ(mcp::frameArg(a, "at", c.fps, 42), c.expected) << c.value;
            continue;
        }
        try {
            mcp::frameArg(a, "at", c.fps, 42);
            ADD_FAILURE() << c.value << " was read";
        } catch (const mcp::ToolError& error) {
            // The value is quoted through toString, so a text appears without quotation marks,
            // unlike in the integer message.
            EXPECT_EQ(error.what(), "at: Invalid frame / timecode: " + a.get("at").toString()) << c.value;
        }
    }
}

TEST(ToolArguments, Colours)
{
    struct Case {
        const char* value;
        std::uint32_t expected;
        const char* error; // null: read
    };
    // Serves only as a marker. The rows share this one pointer, and EXPECT_EQ on two const char*
    // compares addresses, so its text is never looked at.
    const char* invalid = "tool";
    // Six digits get a full alpha, so "#FF8000" becomes 0xFFFF8000, while eight digits carry their
    // own. A number is taken as the whole value with no alpha added: 16711680 is 0x00FF0000. A
    // number past 32 bits keeps its low bits, so 4294967296.7 loses its fraction and then gives 0.
    const Case cases[] = {
        {"\"#FF8000\"", 0xFFFF8000u, nullptr},
        {"\"0x80FF8000\"", 0x80FF8000u, nullptr},
        {"\"ff8000\"", 0xFFFF8000u, nullptr},
        {"\"#12345z\"", 0, invalid},
        {"\"#GGHHII\"", 0, invalid},
        {"\"# 12345\"", 0, invalid},
        {"\"#-12345\"", 0, invalid},
        {"4278190335", 0xFF0000FFu, nullptr},
        {"16711680", 0x00FF0000u, nullptr},
        {"4294967296.7", 0u, nullptr},
        {"\"#FFF\"", 0, invalid},
        {"\"\"", 0, invalid},
        {"\"#zzzzzz\"", 0, invalid},
        // Numbers no 64-bit integer holds name no colour.
        {"1e300", 0, invalid},
        {"-1e300", 0, invalid},
        {"18446744073709551616", 0, invalid},
    };
    for (const Case& c : cases) {
        const Var value = args(std::string(R"({"c":)") + c.value + "}").get("c");
        try {
            EXPECT_EQ(mcp::parseColour(value), c.expected) << c.value;
            // Reached only when the colour was read, so it fails for a row that expected a
            // refusal.
            EXPECT_EQ(c.error, nullptr) << c.value << " was read";
        } catch (const mcp::ToolError& error) {
            EXPECT_EQ(c.error, invalid) << c.value;
            EXPECT_EQ(error.what(), "Invalid colour \"" + value.toString() + "\" (use #RRGGBB or #AARRGGBB)");
        }
    }
    // The text has eight digits with alpha first, padded with zeros.
    EXPECT_EQ(mcp::colourText(0xFF3CB371u), "#FF3CB371");
    EXPECT_EQ(mcp::colourText(0), "#00000000");
}

TEST(ToolArguments, TrackLabels)
{
    struct Case {
        const char* text;
        TrackType kind;
        std::int32_t index; // -1: invalid
    };
    // Labels count from 1 and indexes from 0, so A256 is index 255, the last one allowed. Case, a
    // blank before the number and text after it are tolerated: "V2x" is index 1. 4294967297 is
    // 2^32 + 1 and would become 1 if cut to 32 bits, naming the first track. The kind in refused
    // rows is not checked.
    const Case cases[] = {
        {"V1", TrackType::video, 0}, {"a2", TrackType::audio, 1}, {"v 2", TrackType::video, 1},
        {"V2x", TrackType::video, 1}, {"A256", TrackType::audio, 255}, {"V+3", TrackType::video, 2},
        {"V0", TrackType::video, -1}, {"V", TrackType::video, -1}, {"X1", TrackType::video, -1},
        {"V-1", TrackType::video, -1}, {"", TrackType::video, -1}, {"Vx", TrackType::video, -1},
        // Past the most tracks a kind may have, and never wrapped round to a small index.
        {"V257", TrackType::video, -1}, {"V4294967297", TrackType::video, -1},
        {"A99999999999999999999999", TrackType::audio, -1},
    };
    for (const Case& c : cases) {
        if (c.index >= 0) {
            EXPECT_EQ(mcp::parseTrackLabel(c.text), (TrackRef{c.kind, c.index})) << c.text;
            // Turning the reference back into text gives the plain form, so "v 2" comes back as
            // "V2".
            EXPECT_EQ(mcp::trackLabel(mcp::parseTrackLabel(c.text)),
                      std::string(c.kind == TrackType::audio ? "A" : "V") + std::to_string(c.index + 1));
            continue;
        }
        try {
            mcp::parseTrackLabel(c.text);
            ADD_FAILURE() << c.text << " was read";
        } catch (const mcp::ToolError& error) {
            EXPECT_EQ(error.what(), std::string("Invalid track \"") + c.text + "\" (use V1, V2, ... or A1, A2, ...)");
        }
    }
}

TEST_F(ToolCatalogueTest, LinkedClipsAreAddedAscendingWithoutRepeatsAndUnknownIdsStay)
{
    const auto [video, audio] = addPair(0, 0, 0, 10);
    // Made after the pair and linked to nothing. The expected lists below rely on ids rising in
    // order of creation.
    const std::int32_t lone = addClip(1, 0, 10);
    // Naming only the video brings in its audio. The repeated video appears once, and the unknown
    // 999 is kept for the caller to deal with.
    EXPECT_EQ(mcp::withLinkedClips(*editor, {lone, video, 999, video}, true),
              (std::vector<std::int32_t>{video, audio, lone, 999}));
    EXPECT_EQ(mcp::withLinkedClips(*editor, {audio, lone}, false), (std::vector<std::int32_t>{audio, lone}));
    try {
        // Unlike withLinkedClips, this refuses an id that names no clip.
        mcp::requireClips(*editor, {video, 999});
        ADD_FAILURE();
    } catch (const mcp::ToolError& error) {
        EXPECT_STREQ(error.what(), "No clip with id 999 in the active sequence");
    }
}

// Long lists go through one index instead of a search per id: the same answers.
TEST_F(ToolCatalogueTest, LongIdListsGiveTheSameLinkedClipsAndTheSameFirstMissingId)
{
    std::vector<std::int32_t> videos;
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 10; ++i) {
        const auto [video, audio] = addPair(0, 0, i * 20, 10);
        videos.push_back(video);
        expected.push_back(video);
        expected.push_back(audio);
    }
    const std::int32_t lone = addClip(1, 0, 10);
    // Fourteen ids: ten videos, the lone clip, one repeat and two unknown ids. The unknown ones
    // are given in descending order, so an answer in the given order would differ from one in
    // ascending order.
    std::vector<std::int32_t> given = videos;
    given.push_back(lone);
    given.push_back(videos[3]);
    given.push_back(99999);
    given.push_back(88888);
    expected.push_back(lone);
    expected.push_back(88888);
    expected.push_back(99999);
    // The result is compared element by element and comes back ascending, so the expected list is
    // sorted the same way. It holds 10 * 2 + 1 + 2 = 23 ids.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mcp::withLinkedClips(*editor, given, true), expected);

    std::vector<std::int32_t> unlinked = videos;
    unlinked.push_back(lone);
    unlinked.push_back(88888);
    unlinked.push_back(99999);
    std::sort(unlinked.begin(), unlinked.end());
    // Without links only the repeat goes away, leaving 10 + 1 + 2 = 13 ids in ascending order.
    EXPECT_EQ(mcp::withLinkedClips(*editor, given, false), unlinked);
    try {
        mcp::requiredWithLinkedClips(*editor, given, true);
        ADD_FAILURE();
    } catch (const mcp::ToolError& error) {
        // The first missing id is the smallest one, 88888, although 99999 comes earlier in the
        // given list.
        EXPECT_STREQ(error.what(), "No clip with id 88888 in the active sequence");
    }
    // Removes the two unknown ids, which were pushed last. The twelve left give ten pairs and the
    // lone clip, 21 in all.
    given.resize(given.size() - 2);
    EXPECT_EQ(mcp::requiredWithLinkedClips(*editor, given, true).size(), 21u);
    // A list of one id must link in the same way as the long one: the video and its audio.
    EXPECT_EQ(mcp::requiredWithLinkedClips(*editor, {videos[0]}, true).size(), 2u);
}

} // namespace
} // namespace lirvo::test
