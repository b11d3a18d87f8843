#include "pelorin/core/JsonWriter.h"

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

std::vector<NamedOptions> layouts()
{
    JsonOptions pretty;
    pretty.pretty = true;
    JsonOptions wide = pretty;
    wide.indent = 4;
    JsonOptions flat = pretty;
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

TEST(JsonStreamWriterTest, StreamedShapesMatchTheTreeWriter)
{
    struct Case {
        const char* name;
        std::function<void(JsonWriter&)> calls;
        Var tree;
    };
    const Case cases[] = {
        {"empty object", [](JsonWriter& w) { w.beginObject(); w.endObject(); }, Var::object()},
        {"empty array", [](JsonWriter& w) { w.beginArray(); w.endArray(); }, Var::array()},
        {"top-level text", [](JsonWriter& w) { w.value("a\"\n\xC3\xA9\xF0\x9F\x98\x80"); },
         Var("a\"\n\xC3\xA9\xF0\x9F\x98\x80")},
        {"top-level double", [](JsonWriter& w) { w.value(2.0); }, Var(2.0)},
        {"nested empties",
         [](JsonWriter& w) {
             w.beginObject();
             w.key("a"); w.beginArray(); w.endArray();
             w.key("b"); w.beginObject(); w.endObject();
             w.key("c"); w.beginArray();
             w.beginArray(); w.endArray();
             w.beginObject(); w.endObject();
             w.endArray();
             w.endObject();
         },
         Var::makeObject({{"a", Var::array()}, {"b", Var::object()}, {"c", arrayOf({Var::array(), Var::object()})}})},
        {"array of objects",
         [](JsonWriter& w) {
             w.beginArray();
             w.beginObject();
             w.member("id", 1).member("name", "caf\xC3\xA9");
             w.endObject();
             w.beginObject();
             w.member("id", 2).member("gain", 0.1 + 0.2).member("on", true);
             w.key("none"); w.null();
             w.endObject();
             w.endArray();
         },
         arrayOf({Var::makeObject({{"id", 1}, {"name", "caf\xC3\xA9"}}),
                  Var::makeObject({{"id", 2}, {"gain", 0.1 + 0.2}, {"on", true}, {"none", Var()}})})},
        {"tree values inside a streamed object",
         [](JsonWriter& w) {
             w.beginObject();
             w.key("outer"); w.beginObject();
             w.member("before", 1);
             w.member("tree", Var::makeObject({{"list", arrayOf({1, 2.5, "x"})}, {"empty", Var::object()}}));
             w.key("after"); w.beginArray();
             w.value(Var::array());
             w.value(Var::makeObject({{"k", Var::fromBytes({'a', 'b'})}}));
             w.value(-0.0);
             w.endArray();
             w.endObject();
             w.endObject();
         },
         Var::makeObject(
             {{"outer", Var::makeObject({{"before", 1},
                                         {"tree", Var::makeObject({{"list", arrayOf({1, 2.5, "x"})},
                                                                   {"empty", Var::object()}})},
                                         {"after", arrayOf({Var::array(),
                                                            Var::makeObject({{"k", Var::fromBytes({'a', 'b'})}}),
                                                            -0.0})}})}})},
        {"integer widths and extremes",
         [](JsonWriter& w) {
             w.beginArray();
             w.value(std::int32_t{-7});
             w.value(std::numeric_limits<std::uint32_t>::max());
             w.value(std::numeric_limits<std::int64_t>::min());
             w.value(std::numeric_limits<double>::infinity());
             w.value(1e21);
             w.value(std::string("\x01\x7F"));
             w.endArray();
         },
         arrayOf({-7, std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<double>::infinity(), 1e21, "\x01\x7F"})},
    };
    for (const auto& layout : layouts()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(layout.name) + ": " + c.name);
            EXPECT_EQ(streamed(c.calls, layout.options), toJson(c.tree, layout.options));
        }
    }
}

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
class RandomTree {
public:
    explicit RandomTree(std::uint32_t seed) : random_(seed) {}

    Var make(int depth)
    {
        switch (pick(depth > 0 ? 9 : 7)) {
        case 0: return Var();
        case 1: return Var(pick(2) == 1);
        case 2: return Var(integer());
        case 3: return Var(real());
        case 4: return Var(text());
        case 5: return Var(text());
        case 6: {
            Var::Bytes bytes(pick(5));
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(pick(256));
            return Var::fromBytes(std::move(bytes));
        }
        case 7: {
            Var array = Var::array();
            for (int n = pick(5); n > 0; --n)
                array.append(make(depth - 1));
            return array;
        }
        default: {
            // Members go in directly so repeated keys survive, as a read document can hold them.
            Var object = Var::object();
            for (int n = pick(5); n > 0; --n)
                object.getObject()->members.emplace_back(text(), make(depth - 1));
            return object;
        }
        }
    }

private:
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    std::int64_t integer()
    {
        constexpr std::int64_t extremes[] = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max()};
        if (pick(4) == 0)
            return extremes[pick(4)];
        return std::uniform_int_distribution<std::int64_t>(-100000, 100000)(random_);
    }

    double real()
    {
        constexpr double specials[] = {0.0, -0.0, 1.0, 1e21, 5e-324, std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN()};
        if (pick(3) == 0)
            return specials[pick(7)];
        return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
    }

    // Plain letters mixed with what needs escaping: controls, quotes, UTF-8 of every length and bad bytes.
    std::string text()
    {
        static const char* const pieces[] = {"a", "key", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x1F",
                                             "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82"};
        std::string s;
        for (int n = pick(6); n > 0; --n)
            s += pieces[pick(static_cast<int>(std::size(pieces)))];
        return s;
    }

    std::mt19937 random_;
};

// The tree again, but only through the streaming calls.
void stream(JsonWriter& w, const Var& v)
{
    switch (v.kind()) {
    case Var::kindNull: w.null(); break;
    case Var::kindBool: w.value(v.toBool()); break;
    case Var::kindInt: w.value(v.toInt()); break;
    case Var::kindDouble: w.value(v.toDouble()); break;
    case Var::kindString: w.value(*v.getString()); break;
    case Var::kindBytes: w.value(v.toString()); break;
    case Var::kindArray:
        w.beginArray();
        for (const Var& element : *v.getArray())
            stream(w, element);
        w.endArray();
        break;
    case Var::kindObject:
        w.beginObject();
        for (const auto& [name, member] : v.getObject()->members) {
            w.key(name);
            stream(w, member);
        }
        w.endObject();
        break;
    default: FAIL() << "unknown kind " << v.kind();
    }
}

TEST(JsonStreamWriterTest, RandomTreesMatchTheTreeWriter)
{
    constexpr int kTrees = 300;
    constexpr int kMaxDepth = 5;
    RandomTree random(20240611);
    const auto options = layouts();
    for (int i = 0; i < kTrees; ++i) {
        const Var tree = random.make(kMaxDepth);
        for (const auto& layout : options) {
            SCOPED_TRACE(std::string(layout.name) + ", tree " + std::to_string(i));
            ASSERT_EQ(streamed([&](JsonWriter& w) { stream(w, tree); }, layout.options), toJson(tree, layout.options));
        }
    }
}

} // namespace
