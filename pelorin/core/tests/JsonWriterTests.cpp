#include "pelorin/core/Json.h"
#include "pelorin/core/JsonWriter.h"
#include "testsupport/CountingNew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using pelorin::JsonOptions;
using pelorin::toJson;
using pelorin::Var;

namespace {

JsonOptions pretty()
{
    JsonOptions options;
    options.pretty = true;
    return options;
}

JsonOptions withPrecision(int precision)
{
    JsonOptions options;
    options.precision = precision;
    return options;
}

JsonOptions asciiOnly()
{
    JsonOptions options;
    options.asciiOnly = true;
    return options;
}

JsonOptions sorted()
{
    JsonOptions options;
    options.sortKeys = true;
    return options;
}

TEST(JsonWriterTest, Scalars)
{
    struct Case {
        const char* name;
        Var value;
        JsonOptions options;
        std::string text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"null", Var(), {}, "null"},
        {"true", Var(true), {}, "true"},
        {"false", Var(false), {}, "false"},
        {"int", Var(-17), {}, "-17"},
        {"int min", Var(std::numeric_limits<std::int64_t>::min()), {}, "-9223372036854775808"},
        {"integral double", Var(3.0), {}, "3.0"},
        {"double", Var(0.1), {}, "0.1"},
        {"exponent double", Var(1e21), {}, "1e+21"},
        {"negative zero", Var(-0.0), {}, "-0.0"},
        {"tiny", Var(5e-324), {}, "5e-324"},
        {"infinity", Var(inf), {}, "null"},
        {"negative infinity", Var(-inf), {}, "null"},
        {"nan", Var(std::nan("")), {}, "null"},
        {"precision 2 integral", Var(3.0), withPrecision(2), "3"},
        {"precision 2", Var(3.14159), withPrecision(2), "3.14"},
        {"precision 2 negative zero", Var(-0.001), withPrecision(2), "0"},
        {"precision 0", Var(2.5), withPrecision(0), "2"},
        {"precision nan", Var(std::nan("")), withPrecision(3), "null"},
        {"bytes as base64", Var::fromBytes({'a', 'b'}), {}, "\"YWI=\""},
        {"empty array pretty", Var::array(), pretty(), "[]"},
        {"empty object pretty", Var::object(), pretty(), "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toJson(c.value, c.options), c.text);
    }
}

TEST(JsonWriterTest, StringEscapes)
{
    struct Case {
        const char* name;
        std::string text;
        JsonOptions options;
        std::string json;
    };
    const Case cases[] = {
        {"two-character escapes", "\b\t\n\f\r\"\\", {}, R"("\b\t\n\f\r\"\\")"},
        {"other controls", std::string("\x01\x1f\0", 3), {}, R"("\u0001\u001f\u0000")"},
        {"line feed and 0x1F", "a\nb\x1f", {}, R"("a\nb\u001f")"},
        {"slash and DEL unchanged", "/\x7F", {}, "\"/\x7F\""},
        {"UTF-8 unchanged", "\xC3\xA9\xF0\x9F\x98\x80", {}, "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        {"invalid UTF-8 unchanged", "\xFF\xC3", {}, "\"\xFF\xC3\""},
        {"JSON inside JSON", R"({"k":"a\\b","n":[1]})", {}, R"("{\"k\":\"a\\\\b\",\"n\":[1]}")"},
        {"escape after a long plain run", "0123456789abcdef\t", {}, R"("0123456789abcdef\t")"},
        {"ascii e-acute", "\xC3\xA9", asciiOnly(), R"("\u00e9")"},
        {"ascii astral", "\xF0\x9F\x98\x80", asciiOnly(), R"("\ud83d\ude00")"},
        {"ascii euro and text", "x\xE2\x82\xAC" "y", asciiOnly(), R"("x\u20acy")"},
        {"ascii bad bytes one by one", "\xFF\xC3" "a", asciiOnly(), R"("\ufffd\ufffda")"},
        {"ascii truncated sequence", "\xE2\x82", asciiOnly(), R"("\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toJson(Var(c.text), c.options), c.json);
    }
}

// Plain bytes are looked at eight at a time, so an escape must be found at every place in and after a
// word, and next to another one; the tail shorter than a word goes through a path of its own.
TEST(JsonWriterTest, EscapesAreFoundAtEveryPositionOfARun)
{
    struct Case {
        const char* name;
        std::string raw;
        JsonOptions options;
        std::string escaped;
    };
    const Case cases[] = {
        {"quote", "\"", {}, "\\\""},
        {"backslash", "\\", {}, "\\\\"},
        {"line feed", "\n", {}, "\\n"},
        {"zero byte", std::string(1, '\0'), {}, "\\u0000"},
        {"0x1F", "\x1f", {}, "\\u001f"},
        {"two in a row", "\"\t", {}, "\\\"\\t"},
        {"e-acute, ascii only", "\xC3\xA9", asciiOnly(), "\\u00e9"},
        {"astral, ascii only", "\xF0\x9F\x98\x80", asciiOnly(), "\\ud83d\\ude00"},
        {"bad byte, ascii only", "\xFF", asciiOnly(), "\\ufffd"},
    };
    for (const auto& c : cases)
        for (std::size_t before = 0; before <= 17; ++before)
            for (const std::size_t after : {0, 1, 6, 7, 8, 9, 16}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before) + " bytes before, " +
                             std::to_string(after) + " after");
                const std::string head(before, 'h');
                const std::string tail(after, 't');
                EXPECT_EQ(toJson(Var(head + c.raw + tail), c.options), '"' + head + c.escaped + tail + '"');
                EXPECT_EQ(toJson(Var::makeObject({{head + c.raw + tail, 1}}), c.options),
                          "{\"" + head + c.escaped + tail + "\":1}");
            }
}

// The last bytes of a text are tested as a word reaching past its end, into the rest of its storage: what
// lies there (here quotes or controls left from a longer text) must not count.
TEST(JsonWriterTest, BytesPastTheEndOfATextAreNotWritten)
{
    // `length` bytes of `fill` in storage that held 48 bytes of `leftover`.
    const auto shortened = [](std::size_t length, char fill, char leftover) {
        std::string text(48, leftover);
        text.resize(length);
        std::fill(text.begin(), text.end(), fill);
        return text;
    };
    for (std::size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const std::string plain(length, 'a');
        const std::string plainKey(length, 'k');
        // Moved, so that the storage with its leftovers is kept.
        EXPECT_EQ(toJson(Var(shortened(length, 'a', '"'))), '"' + plain + '"');
        Var object = Var::object();
        object.getObject()->members.emplace_back(shortened(length, 'k', '\x01'), Var(shortened(length, 'a', '\\')));
        EXPECT_EQ(toJson(object), "{\"" + plainKey + "\":\"" + plain + "\"}");
    }
}

// Texts far larger than the room the writer makes at a time, escaped at the start, the middle and the end.
TEST(JsonWriterTest, LongTextsWithEscapesAreWrittenWhole)
{
    const std::string plain(300000, 'p');
    const Var tree = Var::makeObject({{"a", "\n" + plain + "\"" + plain + "\\"}, {"b", std::string(200000, '"')}});
    const std::string expected = "{\"a\":\"\\n" + plain + "\\\"" + plain + "\\\\\",\"b\":\"" + [] {
        std::string quotes;
        for (int i = 0; i < 200000; ++i)
            quotes += "\\\"";
        return quotes;
    }() + "\"}";
    EXPECT_EQ(toJson(tree), expected);

    // Appended after what the string held, whose storage is then too small many times over.
    std::string out = "prefix ";
    pelorin::JsonWriter writer(out);
    writer.value(tree);
    EXPECT_EQ(out, "prefix " + expected);
}

// The output's storage is taken ahead from how large the first part of a long array came out; whether that
// foresees too little or far too much, the text is the same.
TEST(JsonWriterTest, LongArraysOfUnevenElementsAreWrittenWhole)
{
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t (*length)(std::size_t i, std::size_t count); // of element i's text
    };
    const Case cases[] = {
        {"even", 5000, [](std::size_t, std::size_t) -> std::size_t { return 20; }},
        {"large first", 40000, [](std::size_t i, std::size_t) -> std::size_t { return i < 1000 ? 3000 : 0; }},
        {"large last", 20000, [](std::size_t i, std::size_t n) -> std::size_t { return i + 400 < n ? 1 : 3000; }},
        {"growing", 3000, [](std::size_t i, std::size_t) -> std::size_t { return i / 4; }},
    };
    // Now and then an array of its own, large too, so that nested arrays are written on the way.
    Var ones = Var::array();
    std::string onesText = "[";
    for (int k = 0; k < 1500; ++k) {
        ones.append(1);
        onesText += k == 0 ? "1" : ",1";
    }
    onesText += "]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Var elements = Var::array();
        std::string expected = "[";
        for (std::size_t i = 0; i < c.count; ++i) {
            const std::string text(c.length(i, c.count), static_cast<char>('a' + i % 26));
            const bool nested = i % 100 == 1;
            elements.append(nested ? ones : Var(text));
            expected += i == 0 ? "" : ",";
            expected += nested ? onesText : '"' + text + '"';
        }
        expected += "]";
        const std::string whole = toJson(Var::makeObject({{"a", elements}, {"b", elements}}));
        EXPECT_EQ(whole, "{\"a\":" + expected + ",\"b\":" + expected + "}");
        EXPECT_LE(whole.capacity(), 2 * whole.size());

        std::string out = "prefix ";
        pelorin::JsonWriter writer(out);
        writer.value(elements);
        EXPECT_EQ(out, "prefix " + expected);
    }
}

// A conversation holding a few pictures as base64: its text is allocated once, not doubled into.
TEST(JsonWriterTest, AFewLargeTextsAreAllocatedOnce)
{
    struct Case {
        const char* name;
        JsonOptions options;
        char filler;
        bool allocatedOnce; // escapes are not foreseen: those texts may take more
    };
    const Case cases[] = {{"compact", {}, 'a', true}, {"pretty", pretty(), 'b', true}, {"escaped", {}, '\n', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture(1 << 20, c.filler);
        Var messages = Var::array();
        for (int m = 0; m < 4; ++m)
            messages.append(Var::makeObject({{"role", "user"}, {"content", Var::makeObject({{"data", picture}, {"n", m}})}}));
        const Var body = Var::makeObject({{"model", "m"}, {"messages", messages}});
        const std::size_t before = lirvo::testing::allocatedBytes();
        const std::string text = toJson(body, c.options);
        const std::size_t allocated = lirvo::testing::allocatedBytes() - before;
        const Var back = pelorin::parseJsonOrNull(text);
        ASSERT_EQ(back.get("messages").getArray()->size(), 4u);
        EXPECT_EQ(back.get("messages").getArray()->back().get("content").get("data").toString(), picture);
        if (c.allocatedOnce) {
            EXPECT_LE(double(allocated), 1.1 * double(text.size()));
        }
    }
}

TEST(JsonWriterTest, PrettyAndCompactLayout)
{
    Var list = Var::array();
    list.append(1);
    list.append(2);
    Var v = Var::makeObject({{"a", 1}, {"b", list}});
    EXPECT_EQ(toJson(v), R"({"a":1,"b":[1,2]})");
    EXPECT_EQ(toJson(v).size(), 17u);
    EXPECT_EQ(toJson(v, pretty()), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}");

    Var empties = Var::makeObject({{"list", Var::array()}, {"map", Var::object()}});
    EXPECT_EQ(toJson(empties, pretty()), "{\n  \"list\": [],\n  \"map\": {}\n}");

    JsonOptions wide = pretty();
    wide.indent = 4;
    EXPECT_EQ(toJson(list, wide), "[\n    1,\n    2\n]");

    Var keyed = Var::makeObject({{"k\"ey", "v"}});
    EXPECT_EQ(toJson(keyed), R"({"k\"ey":"v"})");
}

TEST(JsonWriterTest, SortKeysOrdersByUnsignedBytesAtEveryLevel)
{
    Var inner = Var::makeObject({{"z", 1}, {"y", 2}});
    Var v = Var::makeObject({{"b", 1}, {"a", 2}, {"\xC3\xA9", 3}, {"ab", inner}, {"B", 4}});
    EXPECT_EQ(toJson(v), "{\"b\":1,\"a\":2,\"\xC3\xA9\":3,\"ab\":{\"z\":1,\"y\":2},\"B\":4}");
    EXPECT_EQ(toJson(v, sorted()), "{\"B\":4,\"a\":2,\"ab\":{\"y\":2,\"z\":1},\"b\":1,\"\xC3\xA9\":3}");
}

TEST(JsonWriterTest, ReusedTextStandsInForItsObjectOnlyWhenCompact)
{
    const Var inner = Var::makeObject({{"x", 1}});
    const Var outer = Var::makeObject({{"a", inner}, {"b", Var::makeObject({{"x", 1}})}});
    struct Case {
        const char* name;
        Var tree;
        JsonOptions options;
        std::string json;
    };
    // The stand-in text differs from the object's own, so that a copy shows; an equal object elsewhere is
    // written normally.
    const Case cases[] = {
        {"nested object", outer, {}, R"({"a":KNOWN,"b":{"x":1}})"},
        {"the top level", inner, {}, "KNOWN"},
        {"a plain copy of the Var shares the object", Var(inner), {}, "KNOWN"},
        {"pretty ignores it", inner, pretty(), "{\n  \"x\": 1\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        pelorin::JsonWriter writer(out, c.options);
        writer.reuse(inner, "KNOWN");
        writer.value(c.tree);
        EXPECT_EQ(out, c.json);
    }
}

TEST(JsonWriterTest, MovedFromContainersWriteAsNull)
{
    Var array = Var::array();
    Var taken = std::move(array);
    EXPECT_EQ(toJson(array), "null"); // NOLINT(bugprone-use-after-move)
}

} // namespace
