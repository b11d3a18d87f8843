/*
 * Checks the text helpers with tables of exact cases and, for many of them, against an independent
 * judge: strtod, std::to_chars, Python, coreutils' base64 or a plain recursive matcher. The random
 * tests use fixed seeds, so a failure comes back on the next run. Tests that need an outside
 * program skip when it is missing. The last test puts a locale with a decimal comma in force and
 * repeats a set of conversions; its guard object restores the "C" locale, which the strtod
 * comparisons rely on.
 */
#include "pelorin/core/NumberText.h"
#include "pelorin/core/Utf8.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/core/Wildcard.h"
#include "pelorin/core/Hex.h"
#include "pelorin/core/Base64.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::programAvailable;
using lirvo::testing::python3;
using lirvo::testing::runProcess;

using namespace std::string_literals;

// Builds test input with the encoder under test, which writes U+FFFD for surrogates and values
// above U+10FFFF. Callers that compare the text with its source must avoid those.
std::string utf8(std::u32string_view codePoints)
{
    std::string out;
    for (const char32_t cp : codePoints)
        appendCodePoint(out, cp);
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// UTF-8 and UTF-16

TEST(Utf8Decode, SequencesAndBadBytes)
{
    // The decoder gives one of these for each byte it cannot use, not one per broken sequence. In
    // "\xE2\x82x" the lead fails and costs one byte, then \x82 is tried as a lead and fails too,
    // and 'x' decodes normally.
    constexpr char32_t R = U'\uFFFD';
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        {"", U""},
        {"Az~\x7F", U"Az~\x7F"},
        {"a\0b"s, U"a\0b"s}, // a zero byte is a code point like any other
        {"\xC2\x80\xDF\xBF", U"\u0080\u07FF"},
        {"\xE0\xA0\x80\xEF\xBF\xBF", U"\u0800\uFFFF"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF"},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600"},
        {"\xC0\x80", {R, R}},                 // overlong zero
        {"\xC1\xBF", {R, R}},                 // overlong U+007F
        {"\xE0\x9F\xBF", {R, R, R}},          // overlong U+07FF
        {"\xF0\x8F\xBF\xBF", {R, R, R, R}},   // overlong U+FFFF
        {"\xED\xA0\x80", {R, R, R}},          // surrogate
        {"\xED\xBF\xBF", {R, R, R}},          // surrogate
        {"\xED\x9F\xBF", U"\uD7FF"},          // just below the surrogates
        {"\xF4\x90\x80\x80", {R, R, R, R}},   // above U+10FFFF
        {"\xF7\xBF\xBF\xBF", {R, R, R, R}},   // largest 4-byte lead, far above
        {"\xE2\x82", {R, R}},                 // truncated at the end
        {"\xE2\x82x", {R, R, U'x'}},          // truncated before a plain byte
        {"\xE2(\xA1", {R, U'(', R}},          // bad continuation: resumes at the next byte
        {"\x80\xBF", {R, R}},                 // continuation bytes as leads
        {"\xF8\x88\x80\x80\x80", {R, R, R, R, R}},
        {"\xFE\xFF", {R, R}},
        {"\xC3\xA9\xC3", {U'\u00E9', R}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToUtf32(c.bytes), c.expected) << testing::PrintToString(c.bytes);

        // Step by step: every code point advances past exactly its bytes.
        std::size_t position = 0;
        std::u32string stepped;
        // The assertion on progress also ends the test if the decoder stands still, where the loop
        // would otherwise run forever.
        while (position < c.bytes.size()) {
            const std::size_t before = position;
            stepped += static_cast<char32_t>(utf8Decode(c.bytes, position));
            ASSERT_GT(position, before);
        }
        EXPECT_EQ(position, c.bytes.size());
        EXPECT_EQ(stepped, c.expected);
    }
}

// Zero is also what a real zero byte decodes to, so a caller tells the end of the text by
// comparing the position with the size, not by the result.
TEST(Utf8Decode, AtOrPastTheEndGivesZeroAndKeepsThePosition)
{
    for (const std::size_t start : {std::size_t{3}, std::size_t{4}, std::size_t{100}}) {
        std::size_t position = start;
        EXPECT_EQ(utf8Decode("abc", position), 0u);
        EXPECT_EQ(position, start);
    }
}

// Every scalar value survives encoding and decoding, in the shortest form.
TEST(Utf8Decode, EveryCodePointRoundTrips)
{
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are no scalar values. The encoder replaces them with U+FFFD, so they could
        // not come back unchanged.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string bytes;
        appendCodePoint(bytes, cp);
        // The shortest form changes length at 0x80, 0x800 and 0x10000; a longer spelling of the
        // same value would be overlong, which the decoder rejects.
        const std::size_t expectedLength = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        ASSERT_EQ(bytes.size(), expectedLength) << cp;
        std::size_t position = 0;
        ASSERT_EQ(utf8Decode(bytes, position), cp);
        ASSERT_EQ(position, expectedLength);
    }
}

TEST(InvalidUtf8, FoundAndReplacedByteByByte)
{
    struct Case {
        std::string text, repaired;
    };
    // A bad byte grows to the three bytes EF BF BD, so the repaired text can be longer than the
    // input: "cut \xE2\x82" goes from 6 bytes to 10.
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\xC3\xA7\xC4\x9F\xE2\x82\xAC\xF0\x9F\x8E\xAC", "\xC3\xA7\xC4\x9F\xE2\x82\xAC\xF0\x9F\x8E\xAC"},
        {"\xEF\xBF\xBD stays", "\xEF\xBF\xBD stays"}, // an encoded U+FFFD is valid
        {"bad \xFF\xFE", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x80lead", "\xEF\xBF\xBDlead"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above \xF4\x90\x80\x80", "above \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // A text is valid exactly when the repair changes nothing, so one column serves both
        // functions.
        EXPECT_EQ(isValidUtf8(c.text), c.text == c.repaired) << c.text;
        EXPECT_EQ(withInvalidUtf8Replaced(c.text), c.repaired) << c.text;
        EXPECT_TRUE(isValidUtf8(withInvalidUtf8Replaced(c.text))) << c.text;
    }
}

TEST(AppendCodePoint, Forms)
{
    struct Case {
        std::uint32_t codePoint;
        std::string expected;
    };
    // The first eight rows are the smallest and largest values of the four encoded lengths. The
    // last four, surrogates and values beyond U+10FFFF, come out as an encoded U+FFFD and not as
    // an error.
    const Case cases[] = {
        {0, "\0"s},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The text starts non-empty, so a function that overwrote its target instead of appending
        // would fail.
        std::string out = "x";
        appendCodePoint(out, c.codePoint);
        EXPECT_EQ(out, "x" + c.expected) << c.codePoint;
    }
}

TEST(Utf8ToUtf16, UnitsAndSurrogatePairs)
{
    struct Case {
        std::string text;
        std::u16string expected;
    };
    // For U+1F600, subtracting 0x10000 leaves 0xF600. Its upper ten bits, 0x3D, give 0xD83D and
    // its lower ten, 0x200, give 0xDE00.
    const Case cases[] = {
        {"", u""},
        {"A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},
        {"a\0\xFF"s, {u'a', 0, 0xFFFD}},
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}}, // an encoded surrogate never becomes a unit
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8ToUtf16(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(Utf8ToUtf32, RandomTextGivesItsCodePointsBack)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> planes(0, 3);
    for (int i = 0; i < 2000; ++i) {
        std::u32string codePoints;
        for (int n = 0; n < 20; ++n) {
            std::uint32_t cp = 0;
            // Picks the range first and the code point after it. Drawn evenly from the whole of
            // Unicode, some 94 percent would be four bytes long and the short forms would hardly
            // be met.
            switch (planes(random)) {
            case 0: cp = random() % 0x80; break;
            case 1: cp = random() % 0x800; break;
            case 2: cp = random() % 0x10000; break;
            default: cp = 0x10000 + random() % 0x100000; break;
            }
            // Replaced before encoding, since the encoder would do the same and the text would no
            // longer match its source.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xFFFD;
            codePoints += static_cast<char32_t>(cp);
        }
        const std::string text = utf8(codePoints);
        ASSERT_EQ(utf8ToUtf32(text), codePoints);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Case mapping and comparison

TEST(ToLowerCodePoint, OneRowOfTheMappingEach)
{
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
    };
    // Besides the regular runs the rows hold the exceptions: the multiplication sign 0xD7 amid the
    // capitals, 0x130 going to a plain i, title-case digraphs such as 0x1C5 lowering like their
    // capitals, the hole at 0x3A2, 0x4C0 with a far partner, and 0x1E9E going back to 0xDF. A
    // value beyond Unicode is returned as it came.
    const Case cases[] = {
        {U'A', U'a'},       {U'Z', U'z'},       {U'a', U'a'},       {U'@', U'@'},       {U'[', U'['},
        {0xC0, 0xE0},       {0xDE, 0xFE},       {0xD7, 0xD7},       {0xDF, 0xDF},       {0x130, 0x69},
        {0x178, 0xFF},      {0x139, 0x13A},     {0x13A, 0x13A},     {0x147, 0x148},     {0x17D, 0x17E},
        {0x131, 0x131},     {0x138, 0x138},     {0x149, 0x149},     {0x17F, 0x17F},     {0x100, 0x101},
        {0x11E, 0x11F},     {0x15E, 0x15F},     {0x14A, 0x14B},     {0x1CD, 0x1CE},     {0x1DB, 0x1DC},
        {0x1DE, 0x1DF},     {0x1F8, 0x1F9},     {0x222, 0x223},     {0x1C4, 0x1C6},     {0x1C5, 0x1C6},
        {0x1C7, 0x1C9},     {0x1C8, 0x1C9},     {0x1CA, 0x1CC},     {0x1CB, 0x1CC},     {0x1F1, 0x1F3},
        {0x1F2, 0x1F3},     {0x391, 0x3B1},     {0x3A9, 0x3C9},     {0x3A2, 0x3A2},     {0x386, 0x3AC},
        {0x388, 0x3AD},     {0x38A, 0x3AF},     {0x38C, 0x3CC},     {0x38E, 0x3CD},     {0x38F, 0x3CE},
        {0x3D8, 0x3D9},     {0x3EE, 0x3EF},     {0x410, 0x430},     {0x42F, 0x44F},     {0x400, 0x450},
        {0x40F, 0x45F},     {0x4D0, 0x4D1},     {0x52E, 0x52F},     {0x460, 0x461},     {0x48A, 0x48B},
        {0x4C0, 0x4CF},     {0x4C1, 0x4C2},     {0x4CD, 0x4CE},     {0x531, 0x561},     {0x556, 0x586},
        {0x1E00, 0x1E01},   {0x1E94, 0x1E95},   {0x1EA0, 0x1EA1},   {0x1EFE, 0x1EFF},   {0x1E9E, 0xDF},
        {0xFF21, 0xFF41},   {0xFF3A, 0xFF5A},   {0xFF41, 0xFF41},   {0x1F600, 0x1F600}, {0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toLowerCodePoint(c.from), c.to) << std::hex << c.from;
}

// Wherever the mapping changes a code point, it agrees with the first code point of Python's lower().
// (The mapping leaves some capitals alone, so unchanged code points are not compared.)
TEST(ToLowerCodePoint, AgreesWithPythonWhereItMaps)
{
    // Python lowers U+0130 to two code points, an i and a combining dot, so [0] takes the first.
    // Output is hexadecimal, one line for each of the 0x10000 values, in the order the loop below
    // reads them.
    const std::string script = "import sys\n"
                               "sys.stdout.write(''.join('%x\\n' % ord(chr(c).lower()[0]) for c in range(0x10000)))\n";
    const auto result = runProcess({python3(), "-c", script});
    if (result.exitCode != 0)
        GTEST_SKIP() << "python3 is not available";
    std::string_view lines = result.out;
    int mapped = 0;
    for (std::uint32_t cp = 0; cp < 0x10000; ++cp) {
        const std::size_t end = lines.find('\n');
        ASSERT_NE(end, std::string_view::npos);
        std::uint32_t expected = 0;
        std::from_chars(lines.data(), lines.data() + end, expected, 16);
        lines.remove_prefix(end + 1);
        const std::uint32_t ours = toLowerCodePoint(cp);
        if (ours == cp)
            continue;
        ++mapped;
        ASSERT_EQ(ours, expected) << std::hex << cp;
    }
    // Unchanged code points are skipped above, so a mapping that did nothing would pass without
    // this count.
    EXPECT_GT(mapped, 500); // the comparison did take place
}

TEST(ToLowerCase, TextAndBadBytes)
{
    EXPECT_EQ(toLowerCase("Hello, W\xC3\x96RLD"), "hello, w\xC3\xB6rld");
    EXPECT_EQ(toLowerCase("\xC4\xB0STANBUL \xCE\xA9 \xD0\x81 \xE1\xBA\x9E \xEF\xBC\xA1"),
              "istanbul \xCF\x89 \xD1\x91 \xC3\x9F \xEF\xBD\x81");
    // Three bad bytes, 0xFF, 0xC0 and 0x80, give three replacement characters: lowering repairs
    // the text as it goes, and its result can be longer than its input.
    EXPECT_EQ(toLowerCase("A\xFF\xC0\x80Z"), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_EQ(toLowerCase("a\0B"s), "a\0b"s);
}

// What a search typed in one case finds in names written in the other, for the letters of the interface's
// languages; accents are letters of their own, never stripped.
TEST(FoldForSearch, FindsEachLetterInEitherCase)
{
    struct Case {
        const char* search;
        const char* name;
        bool found;
    };
    // I, İ, ı and i all fold to one letter, so "bulanık" finds "BULANIKLIĞI" and even "ı" finds
    // "Iris". Likewise σ finds the final ς and "s" the long ſ. Nothing is expanded or stripped:
    // "ss" does not find ß, nor "c" Ç.
    const Case cases[] = {
        {"çapraz", "Çapraz Geçiş", true},  {"ÇAPRAZ", "çapraz geçiş", true}, {"geçiş", "GEÇİŞ", true},
        {"ğ", "DOĞA", true},               {"Ğ", "doğa", true},              {"ö", "ÖLÇEK", true},
        {"Ö", "ölçek", true},              {"ş", "ŞEFFAF", true},            {"Ş", "şeffaf", true},
        {"ü", "ÜST", true},                {"Ü", "üst", true},               {"i", "İris", true},
        {"İ", "iris", true},               {"i", "Iris", true},              {"ı", "IŞIK", true},
        {"I", "ışık", true},               {"ı", "Iris", true},              {"bulan", "Gauss Bulanıklığı", true},
        {"bulanık", "GAUSS BULANIKLIĞI", true}, {"é", "ÉCLAIR", true},       {"ñ", "ESPAÑA", true},
        {"Þ", "þorn", true},               {"ł", "ŁÓDŹ", true},              {"ő", "ŐR", true},
        {"ž", "ŽALUZIE", true},            {"ÿ", "Ÿ", true},                 {"ĳ", "Ĳ", true},
        {"ß", "STRAẞE", true},             {"s", "ſ", true},                 {"σ", "λόγος", true},
        {"c", "Çapraz", false},            {"o", "Ölçek", false},            {"u", "Üst", false},
        {"g", "Ğ", false},                 {"ss", "ß", false},               {"×", "x", false},
    };
    // Both sides have to be folded: a raw capital in the search would not be found in a folded
    // name.
    for (const Case& c : cases)
        EXPECT_EQ(foldForSearch(c.name).find(foldForSearch(c.search)) != std::string::npos, c.found)
            << c.search << " in " << c.name;
    // Bytes that are no UTF-8 become U+FFFD, as in toLowerCase, and never reach past the text.
    EXPECT_EQ(foldForSearch("I\xFF\xC4"), "i\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(foldForSearch(""), "");
    // ASCII before and after the first other letter folds alike.
    EXPECT_EQ(foldForSearch("CROSS GEÇİŞ Dissolve"), "cross geçiş dissolve");
}

TEST(CompareIgnoreCase, Cases)
{
    struct Case {
        std::string a;
        std::string b;
        int expected;
    };
    // The result is exactly -1, 0 or 1, and order follows the lowered code points. The emoji
    // U+1F600 sorts after U+FFFD here, whereas comparing UTF-16 units would put its 0xD83D first.
    const Case cases[] = {
        {"ABC", "abc", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"a", "B", -1},                            // compared after lowering: 'a' < 'b'
        {"Z", "a", 1},                             // 'z' > 'a', though 'Z' < 'a'
        {"\xC4\xB0", "i", 0},                      // U+0130
        {"I", "\xC4\xB1", -1},                     // dotless i stays itself
        {"\xC3\x9F", "ss", 1},                     // no expansion of sharp s
        {"\xE1\xBA\x9E", "\xC3\x9F", 0},           // capital sharp s
        {"\xCE\xA9mega", "\xCF\x89MEGA", 0},
        {"\xFF", "\xEF\xBF\xBD", 0},               // a bad byte is U+FFFD
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", 1},   // unsigned code point order
        {"a\0b"s, "a\0c"s, -1},
        {"a\0"s, "a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareIgnoreCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
        // Swapping the arguments must flip the sign, so the table needs one direction of each
        // pair.
        EXPECT_EQ(compareIgnoreCase(c.b, c.a), -c.expected) << c.b << " / " << c.a;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Wildcards

TEST(MatchesWildcard, Cases)
{
    struct Case {
        std::string text;
        std::string pattern;
        bool ignoreCase;
        bool expected;
    };
    // The pattern has to cover the whole text: "a*b*c" fails on "aXbYcZ" because of the last
    // letter. A star may take nothing, yet it cannot lend a character twice, so "a*a" needs two.
    // "m*iss*pi?" fails as the text has no character left for the "?" after "pi".
    const Case cases[] = {
        {"Clip.MOV", "*.mov", true, true},
        {"Clip.MOV", "*.mov", false, false},
        {"a", "?", false, true},
        {"", "*", false, true},
        {"", "", false, true},
        {"ab", "", false, false},
        {"", "?", false, false},
        {"", "**", false, true},
        {"", "*?", false, false},
        {"ab", "?", false, false},
        {"a", "?*", false, true},
        {"a", "a*a", false, false},
        {"aa", "a*a", false, true},
        {"aXbYc", "a*b*c", false, true},
        {"aXbYcZ", "a*b*c", false, false},
        {"abcbc", "*bc", false, true},
        {"mississippi", "m*iss*ppi", false, true},
        {"mississippi", "m*iss*pi?", false, false},
        {"take.1.wav", "take.?.wav", false, true},
        {".mov", "*.mov", false, true},
        {"\xC3\xA9t\xC3\xA9", "?t?", false, true},           // "?" takes a whole code point
        {"\xC3\xA9", "??", false, false},
        {"a\xFF", "a?", false, true},                        // a bad byte is one code point
        {"\xC3\x89T\xC3\x89.TXT", "\xC3\xA9t\xC3\xA9.*", true, true},
        {"\xC4\xB0stanbul", "is*", true, true},
        {"abc", "ABC", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesWildcard(c.text, c.pattern, c.ignoreCase), c.expected)
            << '"' << c.text << "\" ~ \"" << c.pattern << '"' << (c.ignoreCase ? " (case ignored)" : "");
}

// The backtracking recursion that defines the matching, over code points.
bool recursiveMatch(const std::u32string& text, std::size_t t, const std::u32string& pattern, std::size_t p)
{
    // An exhausted pattern matches just when the text is exhausted too. This test also makes the
    // first access to pattern[p] below valid.
    if (p == pattern.size())
        return t == text.size();
    // Consumes the part before the next star, which has no choices: one text character for each
    // pattern character. The size is tested again after ++p, before the loop looks at the next
    // pattern character.
    while (pattern[p] != U'*') {
        if (t == text.size() || (pattern[p] != U'?' && pattern[p] != text[t]))
            return false;
        ++t;
        ++p;
        if (p == pattern.size())
            return t == text.size();
    }
    // A run of stars means the same as one star, and skipping it together avoids trying the same
    // splits again for each.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    if (p == pattern.size())
        return true;
    // Tries each length for the star, from nothing up to the whole rest of the text, hence the <=
    // on the size. The cost multiplies with the number of stars, so this definition suits short
    // inputs.
    for (std::size_t from = t; from <= text.size(); ++from)
        if (recursiveMatch(text, from, pattern, p))
            return true;
    return false;
}

TEST(MatchesWildcard, AgreesWithTheBacktrackingDefinition)
{
    std::mt19937 random(11);
    const auto randomText = [&](const char* alphabet, std::size_t alphabetSize, std::size_t maxLength) {
        // The remainder by maxLength + 1 makes both the empty text and the full length possible.
        std::string s(random() % (maxLength + 1), ' ');
        for (char& c : s)
            c = alphabet[random() % alphabetSize];
        return s;
    };
    for (int i = 0; i < 50000; ++i) {
        const std::string text = randomText("ab", 2, 8);
        // Two letters, short texts and many wildcards make matches and near misses frequent. The
        // lengths also keep the recursive judge quick.
        const std::string pattern = randomText("ab*?", 4, 6);
        const bool expected = recursiveMatch(utf8ToUtf32(text), 0, utf8ToUtf32(pattern), 0);
        ASSERT_EQ(matchesWildcard(text, pattern, false), expected) << text << " ~ " << pattern;
    }
}

// A pattern with many stars against a text that nearly matches must still answer promptly.
TEST(MatchesWildcard, ManyStarsDoNotExplode)
{
    const std::string text(200, 'a');
    std::string pattern;
    for (int i = 0; i < 30; ++i)
        pattern += "a*";
    // The final "b" is not in the text, so the match must fail. A matcher that goes back over
    // every star would first try the countless ways to share 200 letters among 30 stars. No time
    // limit is set; such a matcher would show as a test that does not end.
    EXPECT_FALSE(matchesWildcard(text, pattern + "b", false));
    EXPECT_TRUE(matchesWildcard(text, pattern + "a", false));
}

// ---------------------------------------------------------------------------------------------------------
// White space

TEST(IsWhitespace, ListedCodePointsAndTheirNeighbours)
{
    // The no-break spaces U+00A0 and U+202F count as white space, and so does U+0085. The second
    // list holds the code points just outside the ranges along with U+200B and U+FEFF, which are
    // invisible but do not count.
    for (const std::uint32_t cp : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x2005u,
                                   0x200Au, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u})
        EXPECT_TRUE(isWhitespace(cp)) << std::hex << cp;
    for (const std::uint32_t cp : {0x00u, 0x08u, 0x0Eu, 0x1Fu, 0x21u, 0x84u, 0x86u, 0x9Fu, 0xA1u, 0x167Fu, 0x1681u,
                                   0x1FFFu, 0x200Bu, 0x2027u, 0x202Au, 0x202Eu, 0x2030u, 0x205Eu, 0x2060u, 0x2FFFu,
                                   0x3001u, 0xFEFFu, 0xFFFDu})
        EXPECT_FALSE(isWhitespace(cp)) << std::hex << cp;
}

TEST(IsDigit, OnlyAsciiDigits)
{
    for (std::uint32_t cp = '0'; cp <= '9'; ++cp)
        EXPECT_TRUE(isDigit(cp));
    // 0x2F and 0x3A are the neighbours of '0' and '9'. Digits of other scripts and the superscript
    // two are refused, so a digit's value can be taken by subtracting '0'.
    for (const std::uint32_t cp : {0x2Fu, 0x3Au, 0x660u /* Arabic-Indic zero */, 0xFF10u /* fullwidth zero */, 0xB2u})
        EXPECT_FALSE(isDigit(cp)) << std::hex << cp;
}

TEST(Trim, Family)
{
    const std::string ideographicSpace = "\xE3\x80\x80";
    const std::string nbsp = "\xC2\xA0";
    // Trimming removes bytes at the ends and leaves the rest as it is: bad bytes are kept, unlike
    // in toLowerCase, where they are replaced. nonWhitespace is true in the rows where something
    // remains after trimming, a zero byte or a bad one included.
    struct Case {
        std::string text;
        std::string start;
        std::string end;
        std::string both;
        bool nonWhitespace;
    };
    const Case cases[] = {
        {"", "", "", "", false},
        {"abc", "abc", "abc", "abc", true},
        {"  a b  ", "a b  ", "  a b", "a b", true},
        {"\t\n\v\f\r x \r\n", "x \r\n", "\t\n\v\f\r x", "x", true},
        {ideographicSpace + nbsp + ideographicSpace, "", "", "", false},
        {nbsp + "x\xE2\x80\xAF", "x\xE2\x80\xAF", nbsp + "x", "x", true},
        {"\xC2\x85x\xE2\x81\x9F", "x\xE2\x81\x9F", "\xC2\x85x", "x", true},
        // A trailing bad byte decodes to U+FFFD, which is not white space.
        {"a \x80", "a \x80", "a \x80", "a \x80", true},
        {" \x80 ", "\x80 ", " \x80", "\x80", true},
        // A full sequence followed by a stray continuation byte: the last code point is the stray byte.
        {ideographicSpace + "\x80", "\x80", ideographicSpace + "\x80", "\x80", true},
        // A lone lead byte before white space stops the skip from the start.
        {"\xE3 ", "\xE3 ", "\xE3", "\xE3", true},
        {"\x80", "\x80", "\x80", "\x80", true},
        {" \0 "s, "\0 "s, " \0"s, "\0"s, true}, // a zero byte is not white space
    };
    for (const Case& c : cases) {
        const std::string shown = testing::PrintToString(c.text);
        EXPECT_EQ(trimStart(c.text), c.start) << shown;
        EXPECT_EQ(trimEnd(c.text), c.end) << shown;
        EXPECT_EQ(trim(c.text), c.both) << shown;
        EXPECT_EQ(containsNonWhitespace(c.text), c.nonWhitespace) << shown;
    }
}

TEST(ReplaceCodePoint, Cases)
{
    EXPECT_EQ(replaceCodePoint("a\\b\\c", U'\\', U'/'), "a/b/c");
    EXPECT_EQ(replaceCodePoint("caf\xC3\xA9 \xC3\xA9t\xC3\xA9", 0xE9, U'e'), "cafe ete");
    // The literal is split because a hex escape takes all the hex digits that follow it; "\xFFb"
    // would be read as one escape and not as a byte and a letter.
    EXPECT_EQ(replaceCodePoint("a\xFF" "b", U'a', U'\U0001F600'), "\xF0\x9F\x98\x80\xEF\xBF\xBD" "b");
    EXPECT_EQ(replaceCodePoint("\xFF\xFE", 0xFFFD, U'?'), "??"); // bad bytes are U+FFFD before replacing
    // The replacement is encoded like any other code point, so a surrogate arrives in the text as
    // U+FFFD.
    EXPECT_EQ(replaceCodePoint("xy", U'x', 0xD800), "\xEF\xBF\xBDy");
    EXPECT_EQ(replaceCodePoint("", U'x', U'y'), "");
}

// ---------------------------------------------------------------------------------------------------------
// Numbers from text

TEST(GetIntValue, Cases)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string text;
        std::int64_t expected;
    };
    // Reads white space, one sign and the digits after it, and stops at the first other character;
    // no digits means 0, so "abc" and "0" cannot be told apart. Too many digits wrap modulo 2^64:
    // 18446744073709551617 is 2^64 + 1 and gives 1, and 2^63 gives the smallest value.
    const Case cases[] = {
        {" 42", 42},
        {"-7x", -7},
        {"+", 0},
        {"abc", 0},
        {"", 0},
        {"  +12abc", 12},
        {"1 2", 1},
        {"\t\n\v\f\r9", 9},
        {"\x85" "5", 5},            // 0x85 and 0xA0 count as white space as single bytes
        {"\xA0-3", -3},
        {"\xC2\xA0" "5", 0},        // but not as an encoded NBSP: 0xC2 is no white space
        {"--5", 0},
        {"+-5", 0},
        {"- 5", 0},
        {"007", 7},
        {"-0", 0},
        {"1.9", 1},
        {"1e3", 1},
        {"0x1F", 0},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", kMin},      // wraps
        {"18446744073709551615", -1},
        {"18446744073709551616", 0},
        {"18446744073709551617", 1},
        {"-18446744073709551617", -1},
        {"5\0" "6"s, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getIntValue(c.text), c.expected) << testing::PrintToString(c.text);
}

// Every digit count, both signs, the ends of the range and where the count of digits changes; then
// random values of every bit length.
TEST(WriteInteger, AgreesWithToChars)
{
    std::vector<std::int64_t> values = {0, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()};
    std::int64_t power = 1;
    for (int digits = 1; digits <= 19; ++digits) {
        // In the last round power is 10^18, and nine times that still fits below 9.22 × 10^18.
        for (const std::int64_t v : {power - 1, power, power + 1, power * 9})
            values.insert(values.end(), {v, -v});
        // Leaves before the multiplication, since 10^19 would overflow a signed 64-bit integer.
        if (digits == 19)
            break;
        power *= 10;
        values.insert(values.end(), {power - 1, 1 - power});
    }
    std::mt19937_64 random(0x1D16175);
    for (int i = 0; i < 100'000; ++i) {
        // Shifting by 1 to 63 clears the sign bit, so v is not negative and -v cannot overflow.
        // The varying shift also spreads the values over short and long numbers, where plain
        // random bits would nearly all be long.
        const auto v = static_cast<std::int64_t>(random() >> (1 + random() % 63));
        values.insert(values.end(), {v, -v});
    }
    for (const std::int64_t v : values) {
        // The buffer has exactly the advertised size, so the longest value, the minimum with its
        // sign and 19 digits, must fit. writeInteger returns the end of what it wrote, and the
        // view is built from that, with no terminator needed.
        char ours[kIntegerMaxLength];
        char reference[kIntegerMaxLength];
        const std::string_view written(ours, static_cast<std::size_t>(writeInteger(ours, v) - ours));
        const char* end = std::to_chars(reference, reference + sizeof reference, v).ptr;
        ASSERT_EQ(written, std::string_view(reference, static_cast<std::size_t>(end - reference)));
    }
}

TEST(IsIntegerText, Cases)
{
    struct Case {
        std::string text;
        bool expected;
    };
    // The trimmed text must be one optional sign and at least one ASCII digit. Unicode white space
    // is accepted at the ends, where getIntValue stops at it, and length is no criterion: 23 nines
    // pass, though the value would wrap there.
    const Case cases[] = {
        {" -12 ", true}, {"+", false}, {"1.0", false}, {"", false},      {"   ", false},
        {"0", true},     {"+7", true}, {"-", false},   {"--1", false},   {"1 2", false},
        {"12a", false},  {"\xE3\x80\x80" "42\xC2\xA0", true},              {"\xD9\xA0", false},
        {"99999999999999999999999", true}, {"1e5", false}, {"0x10", false}, {"- 1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isIntegerText(c.text), c.expected) << testing::PrintToString(c.text);
}

// strtod in the "C" locale (the tests' locale) is the judge.
double strtodReference(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

::testing::AssertionResult sameDouble(double ours, double reference)
{
    // Comparing bits tells 0.0 from -0.0, which == would not. For NaN the sign alone has to agree,
    // as the text in "nan(123)" may end up in the payload bits.
    const bool same = std::isnan(ours) ? std::isnan(reference) && std::signbit(ours) == std::signbit(reference)
                                       : std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(reference);
    if (same)
        return ::testing::AssertionSuccess();
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "ours %.17g, strtod %.17g", ours, reference);
    return ::testing::AssertionFailure() << buffer;
}

TEST(GetDoubleValue, AgreesWithStrtod)
{
    // Many entries break off inside a number: "1e+" has to read as 1 and "0x" as 0. Others sit on
    // rounding borders. 0x1p-1075 is half the smallest subnormal and ties to zero, while
    // 0x1.8p-1075 rounds up to it. 0x1.00000000000008p0 is 1 + 2^-53 and ties down to 1, but one
    // more set bit far behind sends it up.
    const std::string texts[] = {
        "", " ", "0", "-0", "+0", "1", "-1", " +5", "\t\n\v\f\r7", "2.5kg", "1,5", "1e", "1e+", "1e-", "1E5",
        "1.", ".5", ".", "-.", "e5", "-", "+", "--5", "+-5", "-+5", "++5", " - 5", "5\0" "6"s, "\0" "5"s,
        "\xC2\xA0" "5", "\xD9\xA1", "0x", "-0x", "0X1A", "0x1p-2", "-0x1p-2", "0x1P+3", "0x.8", "0x.p1", "0x1p",
        "0x1p+", "0x1p+-2", "0x1p-+2", "0x1P--2", "0x1.8", "0xg", "0x-1", "0x+1", "0xinf", "0xnan", "0x 1", "0x0.0p99999", "00x1", "0x1e", "0xAbCdEf.8p-4",
        "inf", "-inf", "+inf", "INF", "infinity", "-Infinity", "INFINITYX", "infinit", "infx", "in", "nan", "-nan", "NaN",
        "nan(123)", "nan(", "nan(a b)", "nan()", "nan(_x9)", "-nan(1)", "n", "1e400", "-1e400", "1e-400", "-1e-400",
        "2.4e-324", "2.5e-324", "4.9406564584124654e-324", "2.2250738585072011e-308", "2.2250738585072012e-308",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "0x1p1023", "0x1.fffffffffffffp1023",
        "0x1.fffffffffffff8p1023", "0x1p1024", "-0x1p1024", "0x1p-1074", "0x1p-1075", "0x1.8p-1075", "0x1p-1076",
        "0x0.0000000000001p-1022", "0x1.00000000000008p0", "0x1.00000000000008000000001p0", "0x1.00000000000018p0",
        "0x123456789abcdef0123456789p-100", "1e99999999999999999999", "-1e-99999999999999999999", "0e99999",
        "0e-99999", "000000.000001e6", "123456789012345678901234567890", "9007199254740993", "9007199254740993.0000000001",
        "0.1e1_", "1e0001", "1e-0", "1.e5", ".e5", "1..5", "1e5.5", "0.000000000000000000000000000001e-300",
        "100000000000000000000000000000e280", "1000000000000000000000000000000e280", "   \n  -12.5e-1xyz",
    };
    for (const std::string& text : texts)
        EXPECT_TRUE(sameDouble(getDoubleValue(text), strtodReference(text))) << testing::PrintToString(text);
}

// What a person typed: the leading number or none, and none for what no field means (nan, infinities,
// values out of range).
TEST(ReadLenientNumber, ReadsTheLeadingNumberAndSaysWhenThereIsNone)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A result that leaves the range of double counts as no number: "1e-400" gives none rather
    // than 0, whereas "0e-99999" is a true zero and 5e-324, the smallest subnormal, is kept.
    // Reading stops at the comma in "24,5".
    const Case cases[] = {
        {"29.97", 29.97}, {" 29.97fps", 29.97}, {"-3", -3.0}, {"+2.5e1x", 25.0}, {"0", 0.0}, {"1000.5", 1000.5},
        {"24,5", 24.0}, {"0x10", 16.0}, {"abc", std::nullopt}, {"", std::nullopt}, {" ", std::nullopt},
        {"-", std::nullopt}, {".", std::nullopt}, {"nan", std::nullopt}, {"-inf", std::nullopt},
        {"infinity", std::nullopt}, {"1e400", std::nullopt}, {"-1e400", std::nullopt}, {"1e-400", std::nullopt},
        {"-1e-400", std::nullopt}, {"0x1p-1080", std::nullopt}, {"5e-324", 5e-324}, {"0e-99999", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readLenientNumber(c.text), c.value);
    }
}

// Short random texts from the characters that numbers are made of, so every odd prefix and junk position
// is met.
TEST(GetDoubleValue, AgreesWithStrtodOnRandomTexts)
{
    // The ten digits are listed four times, so they make up more than half the draws and many
    // texts get far enough to be numbers. The other characters come from exponents, hex prefixes,
    // "inf" and "nan".
    static constexpr char kAlphabet[] = "0123456789012345678901234567890123456789..eEpPxX+-+- \tafAFinINtTyY()_";
    std::mt19937 random(3);
    for (int i = 0; i < 200000; ++i) {
        std::string text(random() % 14, ' ');
        // The sizeof counts the terminating zero, hence the - 1, which keeps a zero byte from
        // being drawn.
        for (char& c : text)
            c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        // A quarter of the texts get a hex prefix, which chance alone would rarely put in the
        // right place.
        if (random() % 4 == 0)
            text = (random() % 2 ? "0x" : "-0x") + text;
        ASSERT_TRUE(sameDouble(getDoubleValue(text), strtodReference(text))) << testing::PrintToString(text);
    }
}

// Numbers that need many digits to round correctly: long mantissas, exact halfway points between doubles
// (2^-1075 is half the smallest subnormal; 2^53 + 1 lies between two doubles) and the digits just after.
TEST(GetDoubleValue, AgreesWithStrtodOnHardRoundingCases)
{
    // The precision of 2000 digits keeps the values exact: 2^-1075 alone has about 750 significant
    // digits. The last value lies halfway between the largest double and 2^1024, where the tie
    // goes to infinity.
    const auto result = runProcess({python3(), "-c",
                                    "from decimal import Decimal, getcontext\n"
                                    "getcontext().prec = 2000\n"
                                    "for x in [Decimal(2) ** -1075, Decimal(2) ** -1022 * 3 / 2, Decimal(2) ** 53 + 1,\n"
                                    "          (Decimal(2) - Decimal(2) ** -53) * Decimal(2) ** 1023]:\n"
                                    "    print(format(x, 'f'))\n"});
    if (result.exitCode != 0)
        GTEST_SKIP() << "python3 is not available";
    std::vector<std::string> exact;
    // Cuts the output at the line breaks; the assignment in the condition ends the loop at the
    // last one.
    for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
        exact.push_back(result.out.substr(start, end - start));
    ASSERT_EQ(exact.size(), 4u);
    for (const std::string& text : exact) {
        // The variants put further digits behind the long value, or a sign before it and an
        // exponent after it, so that no digit may be dropped while reading.
        for (const std::string& variant : {text, text + "1", text + "0000000000000000001", "-" + text + "e0"}) {
            ASSERT_TRUE(sameDouble(getDoubleValue(variant), strtodReference(variant))) << variant.substr(0, 40);
        }
        // Just below: drop the last digit (a 5 of the exact halfway value).
        const std::string below = text.substr(0, text.size() - 1);
        ASSERT_TRUE(sameDouble(getDoubleValue(below), strtodReference(below))) << below.substr(0, 40);
    }
}

TEST(GetDoubleValue, OutOfRangeGivesInfinityOrSignedZero)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        double expected;
    };
    const std::string manyZeros(400, '0');
    // Whether a number is out of range depends on digits and exponent together. "1" with 400 zeros
    // is too large alone, but e-100 brings it to 1e300; "0." with 400 zeros and a 1 is 1e-401, and
    // e700 makes that 1e299. "10000e-328" is 1e-324, less than half the smallest subnormal, so it
    // becomes 0. In hex the 400 zeros stand for 1600 bits, and p-100 leaves 2^1500.
    const Case cases[] = {
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0x1p2000", kInf},
        {"-0x1p-2000", -0.0},
        {"0.0001e309", 1e305},
        {"10000e-328", 0.0},
        {"1" + manyZeros, kInf},                  // too large by its digits alone
        {"-0." + manyZeros + "1", -0.0},          // too small by its digits alone
        {"1" + manyZeros + "e-100", 1e300},
        {"0." + manyZeros + "1e700", 1e299},
        {"0x" + manyZeros + "1p-1100", 0.0},
        {"0x1" + manyZeros + "p-100", kInf},
        {"123456789e-9999999999999999999999", 0.0},
        {"0.000000001e99999999999999999999", kInf},
    };
    for (const Case& c : cases) {
        const double v = getDoubleValue(c.text);
        EXPECT_EQ(v, c.expected) << c.text;
        // The comparison above takes -0.0 and 0.0 as equal, so the sign is checked separately.
        EXPECT_EQ(std::signbit(v), std::signbit(c.expected)) << c.text;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Hex and base64

TEST(ToHex, Cases)
{
    struct Case {
        std::uint64_t value;
        int minDigits;
        const char* expected;
    };
    // minDigits pads with zeros and does not cut: 0x1234 with 2 keeps its four digits, and 20 pads
    // beyond the 16 a 64-bit value can fill. Zero and negative minimums add nothing, and the value
    // 0 still gives one digit.
    const Case cases[] = {
        {255, 4, "00ff"},
        {0, 0, "0"},
        {0, 3, "000"},
        {0, -5, "0"},
        {0xABCDEF, 0, "abcdef"},
        {0x1234, 2, "1234"},
        {0xFFFFFFFFFFFFFFFFull, 0, "ffffffffffffffff"},
        {0x8000000000000000ull, 20, "00008000000000000000"},
        {1, 1, "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toHex(c.value, c.minDigits), c.expected);
}

TEST(Base64Encode, AgreesWithCoreutils)
{
    if (!programAvailable("base64"))
        GTEST_SKIP() << "base64 is not available";
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    // The lengths meet the three remainders modulo 3, and with them the three forms of padding: 3
    // bytes need none, 4 need "==", 5 need "=". 256 covers all byte values.
    for (const std::size_t length : {0, 1, 2, 3, 4, 5, 255, 256}) {
        const std::string input(reinterpret_cast<const char*>(all.data()), length);
        // "-w 0" turns off line wrapping, so the reference holds neither line breaks nor a final
        // newline.
        const auto reference = runProcess({"base64", "-w", "0"}, input);
        ASSERT_EQ(reference.exitCode, 0);
        EXPECT_EQ(base64Encode(all.data(), length), reference.out) << length;
    }
    // A null pointer is accepted when the length is 0.
    EXPECT_EQ(base64Encode(nullptr, 0), "");
}

// ---------------------------------------------------------------------------------------------------------
// Locale independence

// Makes a locale whose decimal separator is a comma and whose "I" lowers to a dotless i the process's
// global locale for one test: an installed one (C and C++ locale), or else one compiled into a temporary
// folder (C locale only: glibc's newlocale leaks its copy of LOCPATH, which the leak checker reports).
class CommaLocale {
public:
    // Stops at the first locale that can be put in force. When none can, name_ stays empty and the
    // constructor still returns normally, so the test has to ask name() before it relies on the
    // locale.
    CommaLocale()
    {
        // The Turkish names come first because they bring both the comma and their own rule for
        // "I"; the German ones bring the comma.
        for (const char* name : {"tr_TR.UTF-8", "tr_TR.utf8", "de_DE.UTF-8", "de_DE.utf8"})
            if (activate(name, true))
                return;
        if (!programAvailable("localedef"))
            return;
        // The random number keeps the folders of concurrent test runs apart. folder_ is set before
        // compiling, so the destructor removes the folder even if localedef fails.
        folder_ = std::filesystem::temp_directory_path() /
                  ("lirvo-locale-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        const auto compiled =
            runProcess({"localedef", "-c", "-i", "tr_TR", "-f", "UTF-8", (folder_ / "tr_TR.UTF-8").string()});
        if (compiled.exitCode != 0)
            return;
        ::setenv("LOCPATH", folder_.c_str(), 1);
        activate("tr_TR.UTF-8", false);
    }

    // LOCPATH goes first: glibc's setlocale also keeps a copy of it that is never freed when it switches
    // back to "C" while the variable is still set.
    ~CommaLocale()
    {
        if (!folder_.empty())
            ::unsetenv("LOCPATH");
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
        if (!folder_.empty()) {
            // The overload with an error code does not throw, which matters in a destructor: an
            // exception leaving it would end the process.
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    // A copy would reset the locale and delete the folder a second time, while the first object
    // may still need them.
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    const std::optional<std::string>& name() const { return name_; }

private:
    // Switches the C locale and, if asked, the C++ one as well. std::locale throws for a name it
    // cannot load; the C locale is then set back, so that a failed attempt leaves neither changed.
    // name_ is set on success alone.
    bool activate(const char* name, bool alsoCppLocale)
    {
        if (std::setlocale(LC_ALL, name) == nullptr)
            return false;
        if (alsoCppLocale) {
            try {
                std::locale::global(std::locale(name));
            } catch (const std::runtime_error&) {
                std::setlocale(LC_ALL, "C");
                return false;
            }
        }
        name_ = name;
        return true;
    }

    // Stays empty when an installed locale served; the destructor then leaves LOCPATH alone and
    // deletes nothing.
    std::filesystem::path folder_;
    std::optional<std::string> name_;
};

TEST(TextConversion, ResultsDoNotDependOnTheProcessLocale)
{
    struct Answers {
        std::string shortest, fixed, trimmed, tiny;
        double read, readHex, readInf;
        std::optional<double> typed;
        int compareI, compareSharp;
        std::string lowered;
        bool integer;

        // The defaulted comparison covers all members and compares the doubles exactly, so a field
        // added to the struct is checked without further code.
        bool operator==(const Answers&) const = default;
    };
    // A lambda, so that the very same calls run once in each locale.
    const auto answers = [] {
        return Answers{formatDouble(1234.5, -1),         formatDouble(-0.25, 3),
                       formatDoubleTrimmed(1.5, 3),      formatDouble(2.5e-05, -1),
                       getDoubleValue("1.5"),            getDoubleValue("0x1.8p1"),
                       getDoubleValue("-infinity"),      readLenientNumber(" 29.97fps"),
                       compareIgnoreCase("I", "i"),
                       compareIgnoreCase("\xC3\x9F", "SS"), toLowerCase("I\xC4\xB0"),
                       isIntegerText(" -12 ")};
    };
    // Has to be taken before CommaLocale is constructed, since that changes the locale of the
    // whole process.
    const Answers inC = answers();
    EXPECT_EQ(inC.shortest, "1234.5");
    EXPECT_EQ(inC.fixed, "-0.250");
    EXPECT_EQ(inC.trimmed, "1.5");
    EXPECT_EQ(inC.read, 1.5);
    EXPECT_EQ(inC.typed, 29.97);
    EXPECT_EQ(inC.compareI, 0);
    // Under Turkish rules "I" would lower to a dotless ı, so a helper that used the C library's
    // case mapping could differ here once the locale changes.
    EXPECT_EQ(inC.lowered, "ii");

    // In force until the end of the test; the destructor also runs when the skip below returns
    // early.
    const CommaLocale locale;
    if (!locale.name())
        GTEST_SKIP() << "no locale with a decimal comma could be installed";
    // The locale really is in force: the C library now writes and reads a comma.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ(buffer, "1,5") << *locale.name();
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);

    EXPECT_TRUE(answers() == inC) << *locale.name();
}

} // namespace
} // namespace pelorin
