/*
 * Checks that JSON written call by call through JsonWriter comes out as the right text, in
 * compact, pretty and ASCII-only layouts. Fixed call sequences are compared with hand-written
 * strings; random trees are compared with what python's json module writes for the same documents.
 * In the random test a tree is built, streamed in six layouts and packed into length-prefixed
 * records, and one python process answers them all in the same order. A single random generator
 * decides both the trees and which subtrees are handed over whole, so streaming one tree affects
 * the next.
 */
#include "pelorin/core/JsonWriter.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using pelorin::JsonOptions;
using pelorin::JsonWriter;
using pelorin::toJson;
using pelorin::Var;

namespace {

struct NamedOptions {
    const char* name;
    JsonOptions options;
};

// The first six entries are matched by index with the python script's layout list, so a change of
// order here needs the same change there. The seventh has no python counterpart.
std::vector<NamedOptions> layouts()
{
    JsonOptions pretty;
    pretty.pretty = true;
    // Copied after pretty was switched on, so this and the other copies of it only change what
    // differs.
    JsonOptions wide = pretty;
    wide.indent = 4;
    JsonOptions flat = pretty;
    // Zero indentation still breaks lines, as python's indent=0 does; it is not the compact
    // layout.
    flat.indent = 0;
    JsonOptions ascii;
    ascii.asciiOnly = true;
    JsonOptions prettyAscii = pretty;
    prettyAscii.asciiOnly = true;
    JsonOptions precise;
    precise.precision = 3;
    return {{"compact", {}},        {"pretty", pretty},           {"indent 4", wide},    {"indent 0", flat},
            {"ascii only", ascii},  {"pretty ascii", prettyAscii}, {"precision 3", precise}};
}

// Runs the calls on a new writer and returns the text. No finishing call is made, so the callback
// has to close whatever it opens, and the text must be complete while the writer still exists.
std::string streamed(const std::function<void(JsonWriter&)>& calls, const JsonOptions& options)
{
    std::string out;
    JsonWriter writer(out, options);
    calls(writer);
    return out;
}

Var arrayOf(std::initializer_list<Var> elements)
{
    Var array = Var::array();
    for (const Var& element : elements)
        array.append(element);
    return array;
}

TEST(JsonStreamWriterTest, StreamedShapesGiveTheirText)
{
    // Both layouts are produced from the same callback, so it must give the same calls each time
    // it runs.
    struct Case {
        const char* name;
        std::function<void(JsonWriter&)> calls;
        const char* compact;
        const char* pretty; // indent 2
    };
    const Case cases[] = {
        {"empty object", [](JsonWriter& w) { w.beginObject(); w.endObject(); }, "{}", "{}"},
        {"empty array", [](JsonWriter& w) { w.beginArray(); w.endArray(); }, "[]", "[]"},
        {"top-level text", [](JsonWriter& w) { w.value("a\"\n\xC3\xA9\xF0\x9F\x98\x80"); },
         "\"a\\\"\\n\xC3\xA9\xF0\x9F\x98\x80\"", "\"a\\\"\\n\xC3\xA9\xF0\x9F\x98\x80\""},
        {"top-level double", [](JsonWriter& w) { w.value(2.0); }, "2.0", "2.0"},
        {"nested empties",
         [](JsonWriter& w) {
             // Empty containers stay on one line in pretty layout wherever they stand: as a
             // member, as an element, or as the last thing before a closing bracket.
             w.beginObject();
             w.key("a"); w.beginArray(); w.endArray();
             w.key("b"); w.beginObject(); w.endObject();
             w.key("c"); w.beginArray();
             w.beginArray(); w.endArray();
             w.beginObject(); w.endObject();
             w.endArray();
             w.endObject();
         },
         R"({"a":[],"b":{},"c":[[],{}]})",
         "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    [],\n    {}\n  ]\n}"},
        {"array of objects",
         [](JsonWriter& w) {
             w.beginArray();
             w.beginObject();
             w.member("id", 1).member("name", "caf\xC3\xA9");
             w.endObject();
             w.beginObject();
             // 0.1 + 0.2 is not exactly 0.3 as a double, so all 17 significant digits are
             // expected; a shorter text would read back as another number.
             w.member("id", 2).member("gain", 0.1 + 0.2).member("on", true);
             w.key("none"); w.null();
             w.endObject();
             w.endArray();
         },
         "[{\"id\":1,\"name\":\"caf\xC3\xA9\"},{\"id\":2,\"gain\":0.30000000000000004,\"on\":true,\"none\":null}]",
         "[\n  {\n    \"id\": 1,\n    \"name\": \"caf\xC3\xA9\"\n  },\n  {\n    \"id\": 2,\n    \"gain\": 0.30000000000000004,\n"
         "    \"on\": true,\n    \"none\": null\n  }\n]"},
        {"tree values inside a streamed object",
         [](JsonWriter& w) {
             w.beginObject();
             w.key("outer"); w.beginObject();
             w.member("before", 1);
             // The whole tree has to continue at the depth the streaming calls have reached: this
             // member sits 4 spaces in, so the elements of its list come out 8 spaces in.
             w.member("tree", Var::makeObject({{"list", arrayOf({1, 2.5, "x"})}, {"empty", Var::object()}}));
             w.key("after"); w.beginArray();
             w.value(Var::array());
             // Bytes are written as base64 text: the two bytes of "ab" give three characters and
             // one padding sign, "YWI=".
             w.value(Var::makeObject({{"k", Var::fromBytes({'a', 'b'})}}));
             w.value(-0.0);
             w.endArray();
             w.endObject();
             w.endObject();
         },
         R"({"outer":{"before":1,"tree":{"list":[1,2.5,"x"],"empty":{}},"after":[[],{"k":"YWI="},-0.0]}})",
         "{\n  \"outer\": {\n    \"before\": 1,\n    \"tree\": {\n      \"list\": [\n        1,\n        2.5,\n"
         "        \"x\"\n      ],\n      \"empty\": {}\n    },\n    \"after\": [\n      [],\n      {\n"
         "        \"k\": \"YWI=\"\n      },\n      -0.0\n    ]\n  }\n}"},
        {"integer widths and extremes",
         [](JsonWriter& w) {
             w.beginArray();
             w.value(std::int32_t{-7});
             // Needs its unsigned width kept: squeezed into 32 signed bits it would come out as
             // -1.
             w.value(std::numeric_limits<std::uint32_t>::max());
             w.value(std::numeric_limits<std::int64_t>::min());
             // JSON has no way to write infinity, so null is expected in its place.
             w.value(std::numeric_limits<double>::infinity());
             w.value(1e21);
             // 0x01 must be escaped in JSON, whereas 0x7F may stand as it is, and does.
             w.value(std::string("\x01\x7F"));
             w.endArray();
         },
         "[-7,4294967295,-9223372036854775808,null,1e+21,\"\\u0001\x7F\"]",
         "[\n  -7,\n  4294967295,\n  -9223372036854775808,\n  null,\n  1e+21,\n  \"\\u0001\x7F\"\n]"},
    };
    JsonOptions pretty;
    pretty.pretty = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(streamed(c.calls, {}), c.compact);
        EXPECT_EQ(streamed(c.calls, pretty), c.pretty);
    }
}

// Streamed members keep the order of the calls, here "b" before "a". Only the object passed as a
// finished Var is sorted, so its z, a becomes a, z.
TEST(JsonStreamWriterTest, SortKeysOrdersTreeObjectsOnly)
{
    JsonOptions sorted;
    sorted.sortKeys = true;
    const std::string text = streamed(
        [](JsonWriter& w) {
            w.beginObject();
            w.member("b", Var::makeObject({{"z", 1}, {"a", 2}}));
            w.member("a", 3);
            w.endObject();
        },
        sorted);
    EXPECT_EQ(text, R"({"b":{"a":2,"z":1},"a":3})");
}

// The writer adds to the end of the string and must not clear it, so callers can put JSON behind
// text of their own.
TEST(JsonStreamWriterTest, AppendsToWhatTheStringHolds)
{
    std::string out = "x=";
    JsonWriter writer(out);
    writer.beginArray();
    writer.value(1);
    writer.endArray();
    EXPECT_EQ(out, "x=[1]");
}

// Random trees reach orderings of containers, separators and escapes that no hand-written table covers.
// Only what python's json keeps as it is: valid UTF-8, finite doubles, keys unique within an object.
class RandomTree {
public:
    explicit RandomTree(std::uint32_t seed) : random_(seed) {}

    // The depth is the number of container levels still allowed. At 0 the draw covers only cases 0
    // to 5, which are all scalars, so the recursion ends.
    Var make(int depth)
    {
        switch (pick(depth > 0 ? 8 : 6)) {
        case 0: return Var();
        case 1: return Var(pick(2) == 1);
        case 2: return Var(integer());
        case 3: return Var(real());
        case 4:
        case 5: return Var(text());
        case 6: {
            Var array = Var::array();
            // Draws 0 to 4 elements, so empty containers occur too.
            for (int n = pick(5); n > 0; --n)
                array.append(make(depth - 1));
            return array;
        }
        default: {
            Var object = Var::object();
            // The counter makes each name unique even if the same text is drawn twice: three
            // members end in #3, #2 and #1, and no text piece contains "#". Repeated names would
            // be merged when python loads the object, and the texts would then differ.
            for (int n = pick(5); n > 0; --n)
                object.getObject()->members.emplace_back(text() + "#" + std::to_string(n), make(depth - 1));
            return object;
        }
        }
    }

    // Lets the streaming function draw from the same generator that builds the trees.
    bool coin() { return pick(2) == 1; }

private:
    // Gives 0 to count - 1 with equal chance; count must be at least 1, or the distribution's
    // range is invalid.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    std::int64_t integer()
    {
        constexpr std::int64_t extremes[] = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max()};
        // One integer in four is an extreme. The count passed to the inner pick must equal the
        // length of the array.
        if (pick(4) == 0)
            return extremes[pick(4)];
        return std::uniform_int_distribution<std::int64_t>(-100000, 100000)(random_);
    }

    double real()
    {
        // All finite, since an infinity would be written as null. The pick(7) below must follow
        // the length of this list.
        constexpr double specials[] = {0.0, -0.0, 1.0, 1e21, 5e-324, 1e-7, 100000.0};
        if (pick(3) == 0)
            return specials[pick(7)];
        return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
    }

    // Plain letters mixed with what needs escaping: controls, quotes and UTF-8 of every length.
    std::string text()
    {
        // Each piece is a complete UTF-8 sequence, so any joining of them stays valid. None
        // contains 0x02, so no generated text can be mistaken for the mark the python script puts
        // on numbers.
        static const char* const pieces[] = {"a", "key", " ", "\"", "\\", "/", "\n", "\t", "\b", "\f", "\r",
                                             "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xEF\xBF\xBF",
                                             "\xF0\x9F\x98\x80"};
        std::string s;
        for (int n = pick(6); n > 0; --n)
            s += pieces[pick(static_cast<int>(std::size(pieces)))];
        return s;
    }

    std::mt19937 random_;
};

// The tree through the streaming calls, handing some subtrees over whole.
void stream(JsonWriter& w, const Var& v, RandomTree& random)
{
    // Two heads in a row, a chance of one in four, hand this node over whole. The choice is drawn
    // anew at every node and for every layout, so one tree is split differently each time.
    if (random.coin() && random.coin()) {
        w.value(v);
        return;
    }
    switch (v.kind()) {
    case Var::kindNull: w.null(); break;
    case Var::kindBool: w.value(v.toBool()); break;
    case Var::kindInt: w.value(v.toInt()); break;
    case Var::kindDouble: w.value(v.toDouble()); break;
    case Var::kindString: w.value(*v.getString()); break;
    case Var::kindArray:
        w.beginArray();
        for (const Var& element : *v.getArray())
            stream(w, element, random);
        w.endArray();
        break;
    case Var::kindObject:
        w.beginObject();
        // Each key must be followed by exactly one value, which the recursive call supplies
        // whether it streams the member or hands it over.
        for (const auto& [name, member] : v.getObject()->members) {
            w.key(name);
            stream(w, member, random);
        }
        w.endObject();
        break;
    // RandomTree makes none of the other kinds. FAIL returns from this call only, so the callers
    // above still close their containers.
    default: FAIL() << "unexpected kind " << v.kind();
    }
}

// Reads "layout length\ntext" records and writes each document again with json.dumps in that layout.
// Number texts pass through unchanged (they are checked against python elsewhere); layout and
// escaping are python's own.
constexpr const char* kPythonRewriter = R"PY(
import json, re, sys
MARK = "\u0001\u0002num:"
layouts = [dict(separators=(",", ":"), ensure_ascii=False), dict(indent=2, ensure_ascii=False),
           dict(indent=4, ensure_ascii=False), dict(indent=0, ensure_ascii=False),
           dict(separators=(",", ":"), ensure_ascii=True), dict(indent=2, ensure_ascii=True)]
number = lambda s: MARK + s
unmark = re.compile(r'"\\u0001\\u0002num:([^"]*)"')
data = sys.stdin.buffer.read()
pos = 0
out = []
while pos < len(data):
    nl = data.index(b"\n", pos)
    layout, n = map(int, data[pos:nl].split())
    doc = data[nl + 1:nl + 1 + n].decode("utf-8")
    pos = nl + 1 + n
    v = json.loads(doc, parse_float=number, parse_int=number)
    text = unmark.sub(r"\1", json.dumps(v, **layouts[layout]))
    if layouts[layout]["ensure_ascii"]:
        text = text.replace("\\u007f", "\x7f")  # DEL is ASCII: ours keeps the byte, python escapes it
    b = text.encode("utf-8")
    out.append(str(len(b)).encode() + b"\n" + b)
sys.stdout.buffer.write(b"".join(out))
)PY";

TEST(JsonStreamWriterTest, RandomTreesWriteWhatPythonWritesForThem)
{
    if (!lirvo::testing::programAvailable(lirvo::testing::python3()))
        GTEST_SKIP() << "python3 not found";
    // Gives 300 * 6 = 1800 documents, all sent to a single python process.
    constexpr int kTrees = 300;
    constexpr int kMaxDepth = 5;
    // In the order of the python layouts above.
    const auto all = layouts();
    const std::vector<JsonOptions> options = {all[0].options, all[1].options, all[2].options,
                                              all[3].options, all[4].options, all[5].options};
    // The fixed seed repeats the same run within one build. Another standard library may draw
    // other values, which does no harm because nothing here depends on particular trees.
    RandomTree random(20240611);
    std::string input;
    std::vector<std::string> ours;
    for (int i = 0; i < kTrees; ++i) {
        const Var tree = random.make(kMaxDepth);
        for (std::size_t layout = 0; layout < options.size(); ++layout) {
            ours.push_back(streamed([&](JsonWriter& w) { stream(w, tree, random); }, options[layout]));
            // The length is in bytes and is needed because pretty texts contain line breaks
            // themselves. "[]" in layout 1 becomes the record "1 2", a line feed, then "[]".
            input += std::to_string(layout) + " " + std::to_string(ours.back().size()) + "\n" + ours.back();
        }
    }
    const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", kPythonRewriter}, input);
    // Checked before the output is read, so that a python error shows its own message instead of a
    // confusing mismatch.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Replies have the form length, line feed, text. Finding no line feed means that python
        // answered fewer records than were sent.
        const std::size_t nl = result.out.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        const std::size_t length = std::stoul(result.out.substr(pos, nl - pos));
        // Records lie tree by tree with six layouts each, so i = 10 is tree 1 in layout 4, "ascii
        // only". The first difference ends the test.
        ASSERT_EQ(ours[i], result.out.substr(nl + 1, length)) << "tree " << i / options.size() << ", layout "
                                                               << all[i % options.size()].name;
        pos = nl + 1 + length;
    }
    // Nothing may be left over after the last expected record.
    EXPECT_EQ(pos, result.out.size());
}

} // namespace
