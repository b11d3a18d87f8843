/*
 * Feeds parseJson fixed tables, generated texts and the files of a test suite, and checks the
 * three parts of its result: ok, error and value. The tables pin down whole error messages with
 * their positions, the kind chosen for a number, the exact bytes of strings and the order of
 * members. Random doubles are compared with std::from_chars, and damaged input only has to end in
 * a value or a message. The member test also passes through toJson, so a change in the writer can
 * make it fail. The tests share no state and can run in any order.
 */
#include "pelorin/core/Json.h"

#include "testsupport/TestPaths.h"
#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using pelorin::parseJson;
using pelorin::Var;

namespace {

// The error is compared as a whole, so a changed wording fails as well as a changed position.
struct ErrorCase {
    std::string text;
    std::string error;
};

TEST(JsonReaderTest, ErrorMessagesAndPositions)
{
    const ErrorCase cases[] = {
        {"", "unexpected end (line 1, column 1)"},
        {"   ", "unexpected end (line 1, column 4)"},
        {"\xEF\xBB\xBF", "unexpected end (line 1, column 4)"},
        {"[", "unexpected end (line 1, column 2)"},
        {"[1,]", "bad number (line 1, column 4)"},
        {"{\"a\":1,}", "expected key (line 1, column 8)"},
        {"[1 2]", "expected ',' or ']' (line 1, column 4)"},
        {"[1", "expected ',' or ']' (line 1, column 3)"},
        {"{", "expected key (line 1, column 2)"},
        {"{1:2}", "expected key (line 1, column 2)"},
        {"{\"a\" 1}", "expected ':' (line 1, column 6)"},
        {"{\"a\"", "expected ':' (line 1, column 5)"},
        {"{\"a\":1 \"b\":2}", "expected ',' or '}' (line 1, column 8)"},
        {"{\"a\":}", "bad number (line 1, column 6)"},
        {"tru", "bad literal (line 1, column 1)"},
        {"nul", "bad literal (line 1, column 1)"},
        {"[truex]", "expected ',' or ']' (line 1, column 6)"},
        {"falsy", "bad literal (line 1, column 1)"},
        {"nullx", "trailing characters (line 1, column 5)"},
        {"1 2", "trailing characters (line 1, column 3)"},
        {"\n  x", "bad number (line 2, column 3)"},
        {"-", "bad number (line 1, column 2)"},
        {"1.", "bad number (line 1, column 3)"},
        {"1.e5", "bad number (line 1, column 3)"},
        {"1e+", "bad number (line 1, column 4)"},
        {"1E", "bad number (line 1, column 3)"},
        {"+1", "bad number (line 1, column 1)"},
        {".5", "bad number (line 1, column 1)"},
        {"Infinity", "bad number (line 1, column 1)"},
        {"NaN", "bad number (line 1, column 1)"},
        {"]", "bad number (line 1, column 1)"},
        {"-a", "bad number (line 1, column 2)"},
        {"\"abc", "unterminated string (line 1, column 5)"},
        {"\"abc\\", "unterminated string (line 1, column 6)"},
        {"\"a\tb\"", "control character in string (line 1, column 3)"},
        {"\"a\nb\"", "control character in string (line 1, column 3)"},
        {"\"\\x\"", "bad escape (line 1, column 4)"},
        {"\"\\u12\"", "bad \\u escape (line 1, column 4)"},
        {"\"\\u12", "bad \\u escape (line 1, column 4)"},
        {"\"\\u12G4\"", "bad \\u escape (line 1, column 7)"},
        {"\"\\uD800\\u12\"", "bad \\u escape (line 1, column 10)"},
        // Columns count bytes: the two-byte e-acute counts two, a carriage return one, a BOM three.
        {"[\"\xC3\xA9\" x]", "expected ',' or ']' (line 1, column 7)"},
        {"\r\n\r x", "bad number (line 2, column 3)"},
        {"\xEF\xBB\xBF x", "bad number (line 1, column 5)"},
        {"[1,\n2,\n\"a\"\n,]", "bad number (line 4, column 2)"},
        // Only the first fault counts.
        {"[-, tru]", "bad number (line 1, column 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parseJson(c.text);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        // A failed parse hands out null, not the part read so far: "[1" does not yield an array
        // holding 1.
        EXPECT_EQ(result.value.kind(), Var::kindNull);
    }
}

TEST(JsonReaderTest, NestingLimit)
{
    // Builds depth opening brackets, the inner text and as many closing brackets, so the innermost
    // value stands at level depth + 1.
    auto nested = [](int depth, const std::string& inner) {
        return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
    };
    // The limit is 512 levels, and scalars count as a level too. 512 empty arrays fit, and so do
    // 511 arrays around a number, but a number inside 512 arrays is level 513. The error then
    // points just behind the 512 brackets, at column 513.
    EXPECT_TRUE(parseJson(nested(512, "")).ok);
    EXPECT_TRUE(parseJson(nested(511, "1")).ok);
    const auto tooDeep = parseJson(nested(512, "1"));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(tooDeep.error, "nesting too deep (line 1, column 513)");

    // Objects count the same way, and the position is where the reader stood, before any white space.
    std::string objects;
    // Each piece is six bytes long, so 512 of them make 3072 bytes and the last one is the space
    // after the colon. The expected column 3072 is that space, not the number at column 3073.
    for (int i = 0; i < 512; ++i)
        objects += "{\"k\": ";
    EXPECT_EQ(parseJson(objects + "1").error, "nesting too deep (line 1, column 3072)");

    // Far deeper input fails quickly instead of exhausting the stack.
    EXPECT_FALSE(parseJson(std::string(1'000'000, '[')).ok);
}

TEST(JsonReaderTest, NumbersKeepTheirKind)
{
    struct Case {
        std::string text;
        int kind;
        double value;
    };
    // Plain digits stay an int as long as they fit in 64 bits and become a double one step beyond,
    // on either side. A fraction or an exponent makes a double even for a whole value such as 1e2.
    // Values too large become infinity and those too small become zero, not errors. The exponents
    // of twenty digits overflow an integer counter, and a zero before such an exponent must stay
    // zero. The last row is 10^-10001 times 10^10000, so digits and exponent have to be combined
    // before either is cut off.
    const Case cases[] = {
        {"9223372036854775807", Var::kindInt, 9223372036854775807.0},
        {"-9223372036854775808", Var::kindInt, -9223372036854775808.0},
        {"9223372036854775808", Var::kindDouble, 9223372036854775808.0},
        {"-9223372036854775809", Var::kindDouble, -9223372036854775809.0},
        {"92233720368547758070", Var::kindDouble, 92233720368547758070.0},
        {"1.0", Var::kindDouble, 1.0},
        {"1e2", Var::kindDouble, 100.0},
        {"1E-2", Var::kindDouble, 0.01},
        {"-0", Var::kindInt, 0.0},
        {"007", Var::kindInt, 7.0},
        {"-0.0", Var::kindDouble, -0.0},
        {"1e400", Var::kindDouble, std::numeric_limits<double>::infinity()},
        {"-1e400", Var::kindDouble, -std::numeric_limits<double>::infinity()},
        {"1e-400", Var::kindDouble, 0.0},
        {"4.9406564584124654e-324", Var::kindDouble, 4.9406564584124654e-324},
        {"0.1", Var::kindDouble, 0.1},
        {"123456789012345678901234567890", Var::kindDouble, 1.2345678901234568e29},
        {"1e99999999999999999999", Var::kindDouble, std::numeric_limits<double>::infinity()},
        {"-1e-99999999999999999999", Var::kindDouble, -0.0},
        {"0e99999999999999999999", Var::kindDouble, 0.0},
        {"1" + std::string(10000, '0'), Var::kindDouble, std::numeric_limits<double>::infinity()},
        {"0." + std::string(10000, '0') + "1e10000", Var::kindDouble, 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parseJson(c.text);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value.kind(), c.kind);
        // For the int rows this compares rounded values: 9223372036854775807 as a double is 2^63.
        // The exact integers are therefore checked through toInt below.
        EXPECT_EQ(result.value.toDouble(), c.value);
    }
    EXPECT_EQ(parseJson("9223372036854775807").value.toInt(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parseJson("-9223372036854775808").value.toInt(), std::numeric_limits<std::int64_t>::min());
    // Needs signbit because -0.0 == 0.0 holds, so the comparison in the loop cannot see the sign.
    EXPECT_TRUE(std::signbit(parseJson("-0.0").value.toDouble()));
}

// Short numbers take a quicker path than long ones; every number must still read as the correctly rounded
// double, bit for bit what the standard library's reading gives.
TEST(JsonReaderTest, DoublesAreCorrectlyRounded)
{
    // Many of these sit at the edge of exact double arithmetic: 2^53 is 9007199254740992, and 1e22
    // is the largest power of ten a double holds exactly. Pairs such as 1e22 and 1e23 stand on
    // either side of that edge.
    std::vector<std::string> texts = {
        "9007199254740992", "9007199254740993.0", "9007199254740992e22", "9007199254740992e-22", "1e22", "1e23",
        "1e-22", "1e-23", "1234567890123456789e3", "12345678901234567890.5", "0.30000000000000004", "5e-324",
        "1.7976931348623157e308", "2.2250738585072014e-308", "-0.000000000000000000000000000001", "0.1e1",
        "100000000000000000000000e-24", "4503599627370497.5", "-7.1e+05", "3E0",
    };
    // The engine's sequence is fixed by the standard and only the remainder operator is applied to
    // it, so the same texts are tried on every platform.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string t = random() % 2 ? "-" : "";
        // One to twenty digits, which goes past the 17 that are enough to tell any two doubles
        // apart.
        const int digits = 1 + static_cast<int>(random() % 20);
        for (int d = 0; d < digits; ++d)
            t += static_cast<char>('0' + random() % 10);
        // The dot goes zero to digits - 1 places before the end, so at least one digit stays in
        // front of it. The added "0" gives a digit behind it even when it lands at the very end:
        // "-123" becomes "-123.0" with a draw of 0 and "-1.230" with a draw of 2.
        if (random() % 2)
            t.insert(t.size() - static_cast<std::size_t>(random() % static_cast<std::uint64_t>(digits)), ".").insert(t.size(), "0");
        // The exponent runs from -30 to 30. Because it is present in every generated text, none of
        // them is read as an int.
        t += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        texts.push_back(t);
    }
    for (const std::string& text : texts) {
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        const auto result = parseJson(text);
        ASSERT_TRUE(result.ok) << text << ": " << result.error;
        const double read = result.value.toDouble();
        // Compares bytes because == would accept 0.0 for -0.0, and a text with a minus sign and
        // only zeros as digits can be drawn.
        ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text << " read as " << read;
    }
}

TEST(JsonReaderTest, StringsAndEscapes)
{
    struct Case {
        std::string text;
        std::string value;
    };
    // The raw literals pass the backslashes on to the reader. A surrogate pair is joined: D83D
    // adds 3D shifted left by ten bits and DE00 adds 200, which with 10000 makes U+1F600, the
    // bytes F0 9F 98 80. A surrogate without its partner becomes U+FFFD, the bytes EF BF BD, and
    // reading goes on. In the row with two high surrogates, only the first is replaced; the second
    // still pairs with the low one after it.
    const Case cases[] = {
        {R"("\"\/\\\b\f\n\r\t")", "\"/\\\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D")", "\xEF\xBF\xBD"},
        {R"("\uDE00")", "\xEF\xBF\xBD"},
        {R"("\uD83Dx")", "\xEF\xBF\xBDx"},
        // A high surrogate followed by an escape that is not a low one: both read on their own.
        {R"("\uD83D\u0041")", "\xEF\xBF\xBD" "A"},
        {R"("\uD83D\uD83D\uDE00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"("\uD83D\n")", "\xEF\xBF\xBD\n"},
        {R"("\u0000")", std::string("\0", 1)},
        // Bytes at or above 0x80 are copied unchanged, valid UTF-8 or not; 0x7F is no control character.
        {"\"\xC3\xA9\xFF\xC0\x7F\"", "\xC3\xA9\xFF\xC0\x7F"},
        {"\"\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parseJson(c.text);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.value.kind(), Var::kindString);
        EXPECT_EQ(result.value.toString(), c.value);
    }
}

// Strings are scanned several bytes at a time: a quote, backslash or control byte must end the plain run
// wherever it falls in such a group, and bytes at or above 0x80 whose low seven bits look like one of
// those (0xA2, 0xDC, 0x80 to 0x9F) must not, nor the bytes that follow them (a space, "#" or "]" is one
// step above a stop byte).
TEST(JsonReaderTest, StringRunsEndExactlyAtTheirStopBytes)
{
    // The low seven bits of 0xA2 are 0x22, the quote, and those of 0xDC are 0x5C, the backslash.
    const std::string lookalikes = "\xA2\xDC\x80\x8A\x9F\xE2\x82\xAC\x80 \x9F#\x80]\xA2!\xDC";
    // Seventeen lengths in a row put the stop byte at every offset of a group of up to sixteen
    // bytes, and once into the group after it.
    for (std::size_t lead = 0; lead < 17; ++lead) {
        const std::string plain(lead, 'a');
        SCOPED_TRACE(lead);
        // The first string must end at its closing quote, while the second must run through all
        // the lookalikes and the plain bytes behind them.
        const auto quoted = parseJson("[\"" + plain + "\",\"" + plain + lookalikes + plain + "\"]");
        ASSERT_TRUE(quoted.ok) << quoted.error;
        EXPECT_EQ(quoted.value.at(0).toString(), plain);
        EXPECT_EQ(quoted.value.at(1).toString(), plain + lookalikes + plain);

        EXPECT_EQ(parseJson("\"" + plain + "\\n" + plain + "\"").value.toString(), plain + "\n" + plain);
        // The opening quote is column 1 and the plain bytes follow, so the stop byte, or the end
        // of the input, is at lead + 2: column 2 with no plain bytes.
        const std::string column = std::to_string(lead + 2);
        EXPECT_EQ(parseJson("\"" + plain + "\x1F" + plain + "\"").error,
                  "control character in string (line 1, column " + column + ")");
        EXPECT_EQ(parseJson("\"" + plain + "\t\"").error, "control character in string (line 1, column " + column + ")");
        EXPECT_EQ(parseJson("\"" + plain).error, "unterminated string (line 1, column " + column + ")");
    }
}

// Members end up under their own keys whatever their values are: containers read after their key,
// escaped keys, repeated keys (also with container values, and in objects large enough to be merged by
// hashing).
TEST(JsonReaderTest, MembersKeepTheirKeys)
{
    std::string wide = "{";
    std::string wideWritten = "{";
    // Builds thirty members whose keys hold an escape. In the expected text the keys hold the two
    // UTF-8 bytes instead, and number 3 already carries the value that the repeated key brings
    // later.
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(i);
        wide += "\"k\\u00e9" + n + "\":[" + n + "],";
        wideWritten += std::string(i ? "," : "") + "\"k\xC3\xA9" + n + "\":" + (i == 3 ? "{\"z\":" + n + "}" : "[" + n + "]");
    }
    // Repeats the key of member 3: an escape takes exactly four hex digits, so the final 3 is a
    // character of its own. The new value must replace [3] in the fourth place instead of adding a
    // member at the end.
    wide += "\"k\\u00e93\":{\"z\":3}}";
    wideWritten += "}";
    struct Case {
        std::string text;
        std::string written; // compact
    };
    const Case cases[] = {
        {R"({"a":{"b":[1,{"c":"d"}],"e":{}},"f":[[],[{}]],"g":true})",
         R"({"a":{"b":[1,{"c":"d"}],"e":{}},"f":[[],[{}]],"g":true})"},
        {R"([{"x":1},{"y":[2]},{"z":{"w":null}}])", R"([{"x":1},{"y":[2]},{"z":{"w":null}}])"},
        {R"({"\n":1,"a\"b":[2],"\u00e9":{"\t":3},"plain":4})",
         R"({"\n":1,"a\"b":[2],")" "\xC3\xA9" R"(":{"\t":3},"plain":4})"},
        {R"({"a":1,"b":[2],"a":{"c":3}})", R"({"a":{"c":3},"b":[2]})"},
        {R"({"a":[1],"b":2,"a":5})", R"({"a":5,"b":2})"},
        {R"({"\u0061":1,"a":2,"b":{"\u0062":1,"b":[3]}})", R"({"a":2,"b":{"b":[3]}})"},
        {wide, wideWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parseJson(c.text);
        ASSERT_TRUE(result.ok) << result.error;
        // With default options the writer is expected to give compact text and to leave non-ASCII
        // characters as UTF-8; the expected texts depend on both.
        EXPECT_EQ(pelorin::toJson(result.value), c.written);
    }
}

TEST(JsonReaderTest, StructuresAndLeniencies)
{
    const auto bomObject = parseJson("\xEF\xBB\xBF{}");
    ASSERT_TRUE(bomObject.ok);
    EXPECT_EQ(bomObject.value.kind(), Var::kindObject);
    EXPECT_EQ(bomObject.value.size(), 0u);

    const auto repeated = parseJson(R"({"a": 1, "b": 0, "a": 2})");
    ASSERT_TRUE(repeated.ok);
    ASSERT_EQ(repeated.value.size(), 2u);
    // Looks at the stored members directly, since a lookup by key would not show which position
    // the repeated key kept.
    EXPECT_EQ(repeated.value.getObject()->members[0].first, "a");
    EXPECT_EQ(repeated.value.get("a").toInt(), 2);

    // Puts white space of all four kinds ahead of the first token, and spaces around the tokens
    // and inside the empty containers.
    const auto nested = parseJson(" \t\r\n{ \"list\" : [ true , false , null , [ ] , { } ] }\n ");
    ASSERT_TRUE(nested.ok) << nested.error;
    const Var& list = nested.value.get("list");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.at(0).kind(), Var::kindBool);
    EXPECT_TRUE(list.at(0).toBool());
    EXPECT_FALSE(list.at(1).toBool());
    EXPECT_EQ(list.at(2).kind(), Var::kindNull);
    EXPECT_EQ(list.at(3).kind(), Var::kindArray);
    EXPECT_EQ(list.at(4).kind(), Var::kindObject);

    EXPECT_EQ(pelorin::parseJsonOrNull("[1]").size(), 1u);
    EXPECT_EQ(pelorin::parseJsonOrNull("[1").kind(), Var::kindNull);

    // A BOM elsewhere than at the very start is not white space.
    EXPECT_FALSE(parseJson(" \xEF\xBB\xBF{}").ok);
}

TEST(JsonReaderTest, TruncatedAndRandomInputNeverCrashes)
{
    const std::string document =
        R"({"a":[1,-2.5e-3,"x\u00e9\uD83D\uDE00\n",true,false,null,{"b":{}}],"c":"\u12"})";
    // Runs from the empty text up to the full length. Each cut is a view, and the rest of the
    // document still follows it in memory, so the reader must go by the length and not wait for a
    // terminator.
    for (std::size_t n = 0; n <= document.size(); ++n) {
        const auto result = parseJson(std::string_view(document).substr(0, n));
        EXPECT_FALSE(result.ok && n < document.size() - 1) << n;
        if (!result.ok) {
            EXPECT_NE(result.error.find("(line 1, column "), std::string::npos);
        }
    }
    // Every single-byte change of a valid document either reads or fails with a message.
    const std::string valid = R"({"k":[1,2.5,"s\n",true,null],"o":{"z":-0}})";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // Steps of 7 try 37 values at each position, from 0 to 252, among them control bytes,
        // ASCII characters and bytes above 0x7F.
        for (int b = 0; b < 256; b += 7) {
            std::string changed = valid;
            changed[i] = static_cast<char>(b);
            const auto result = parseJson(changed);
            EXPECT_TRUE(result.ok || !result.error.empty());
        }
    }
}

// The public JSON parser test suite: y_ must read, n_ must fail except the leniencies the reader
// documents, and nothing may crash or hang.
TEST(JsonReaderTest, PublicTestSuite)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(lirvo::testing::sharedTestdataDir()) / "jsontestsuite" / "test_parsing";
    // Without the shared test data the test is skipped, not failed.
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "no " << dir;

    // n_ files the reader accepts on purpose, each with the leniency that lets it through.
    const std::map<std::string, std::string> leniencies = {
        {"n_number_-01.json", "leading zeros are accepted"},
        {"n_number_neg_int_starting_with_zero.json", "leading zeros are accepted"},
        {"n_number_with_leading_zero.json", "leading zeros are accepted"},
    };

    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Binary mode, so that no line ending is translated and the reader gets the bytes as they
        // are on disk.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();

        // This thread's processor time, which a busy machine does not stretch: a hang shows, a slow host not.
        const auto start = lirvo::testing::ThreadCpuClock::now();
        const auto result = parseJson(text);
        const auto elapsed = lirvo::testing::ThreadCpuClock::now() - start;
        EXPECT_LT(elapsed, std::chrono::seconds(2)) << name;
        ++files;

        if (name.starts_with("y_")) {
            EXPECT_TRUE(result.ok) << name << ": " << result.error;
        } else if (name.starts_with("n_")) {
            const auto lenient = leniencies.find(name);
            // Listed files have to be accepted, not merely allowed to pass. If the reader becomes
            // stricter, the test fails until the entry is removed from the list.
            if (lenient == leniencies.end())
                EXPECT_FALSE(result.ok) << name << " was accepted";
            else
                EXPECT_TRUE(result.ok) << name << " (" << lenient->second << "): " << result.error;
        }
        // Holds for files with any prefix. Those with neither y_ nor n_ may be read or refused,
        // but a refusal still needs a message.
        if (!result.ok) {
            EXPECT_FALSE(result.error.empty()) << name;
        }
    }
    // An empty or half-filled directory would pass the loop with little or nothing checked; this
    // count makes that a failure.
    EXPECT_GT(files, 300);
}

} // namespace
