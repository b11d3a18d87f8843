#include "pelorin/core/Base64.h"

#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::programAvailable;
using lirvo::testing::runProcess;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string encode(const Bytes& bytes, bool urlSafe = false, bool padding = true)
{
    return base64Encode(bytes.data(), bytes.size(), urlSafe, padding);
}

// Every length up to a few groups (all three remainders, several times over), then block-sized lengths.
std::vector<std::size_t> blockLengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    for (std::size_t n : {57u, 58u, 255u, 256u, 257u, 1000u, 4096u, 65537u})
        lengths.push_back(n);
    return lengths;
}

Bytes randomBlock(std::size_t length, std::mt19937& engine)
{
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes block(length);
    for (auto& b : block)
        b = static_cast<std::uint8_t>(byte(engine));
    return block;
}

std::string withoutPadding(std::string text)
{
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

TEST(Base64, EncodeMatchesKnownTexts)
{
    struct Case {
        Bytes bytes;
        bool urlSafe;
        bool padding;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {bytesOf("abc"), false, true, "YWJj"},
        {bytesOf("ab"), false, true, "YWI="},
        {bytesOf("ab"), false, false, "YWI"},
        {bytesOf("a"), false, true, "YQ=="},
        {bytesOf("a"), false, false, "YQ"},
        {{}, false, true, ""},
        {{}, true, false, ""},
        {{0xFB, 0xFF}, false, true, "+/8="},
        {{0xFB, 0xFF}, true, true, "-_8="},
        {{0xFB, 0xFF}, true, false, "-_8"},
        {{0x00, 0x00, 0x00}, false, true, "AAAA"},
        {{0xFF, 0xFF, 0xFF}, false, true, "////"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode(c.bytes, c.urlSafe, c.padding), c.expected) << c.expected;
}

TEST(Base64, DecodeAcceptsAndRejects)
{
    struct Case {
        std::string_view text;
        std::optional<Bytes> expected;
    };
    const std::vector<Case> cases = {
        {"YWJj", bytesOf("abc")},
        {"YW Jj", bytesOf("abc")},
        {"YWI=", bytesOf("ab")},
        {"YWI", bytesOf("ab")},
        {"", Bytes {}},
        {"YQ==", bytesOf("a")},
        {"YQ", bytesOf("a")},
        // Blanks are skipped anywhere, also between and after padding characters.
        {"\tY\r\nQ = =\n ", bytesOf("a")},
        // The count of "=" is not checked: missing, extra or alone.
        {"YQ=", bytesOf("a")},
        {"YWJj====", bytesOf("abc")},
        {"=", Bytes {}},
        {"  \n", Bytes {}},
        // Both alphabets, also mixed in one text.
        {"+/8=", Bytes {0xFB, 0xFF}},
        {"-_8=", Bytes {0xFB, 0xFF}},
        {"+_8", Bytes {0xFB, 0xFF}},
        // Pending bits are dropped unchecked ("YR" has non-zero bits below its one byte).
        {"YR", bytesOf("a")},
        // One data character too many for a byte.
        {"Y", std::nullopt},
        {"YWJjZ", std::nullopt},
        {"YWJjZ===", std::nullopt},
        {"A===", std::nullopt},
        // Data after the end marker.
        {"YQ==YQ==", std::nullopt},
        {"YWI=j", std::nullopt},
        {"=A", std::nullopt},
        // Characters of neither alphabet.
        {"YW*j", std::nullopt},
        {"YWJj.", std::nullopt},
        {"YW\vJj", std::nullopt},
        {std::string_view("YW\0Jj", 5), std::nullopt},
        {"YW\xC3\xA9Jj", std::nullopt},
        {"YQ==*", std::nullopt},
        // Whole groups first, then the same rules for whatever follows them.
        {"YWJj YWJj", bytesOf("abcabc")},
        {"YWJjYWI=", bytesOf("abcab")},
        {"YWJjYQ", bytesOf("abca")},
        {"YWJjYWJjZ", std::nullopt},
        {"YWJjYQ==YQ==", std::nullopt},
        {"YWJjYW*j", std::nullopt},
        {"YWJj+_8=", Bytes {'a', 'b', 'c', 0xFB, 0xFF}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Decode(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Base64, RoundTripsThroughCoreutils)
{
    if (!programAvailable("base64"))
        GTEST_SKIP() << "coreutils base64 is not available";
    std::mt19937 engine(20260307);
    for (const std::size_t length : blockLengths()) {
        const Bytes block = randomBlock(length, engine);
        const std::string ours = encode(block);

        // Ours decoded by the reference.
        const auto decoded = runProcess({"base64", "-d"}, ours);
        ASSERT_EQ(decoded.exitCode, 0) << "length " << length << ": " << decoded.err;
        EXPECT_EQ(bytesOf(decoded.out), block) << "length " << length;

        // The reference's unwrapped text is ours exactly and decodes back.
        const std::string blockText(block.begin(), block.end());
        const auto unwrapped = runProcess({"base64", "-w0"}, blockText);
        ASSERT_EQ(unwrapped.exitCode, 0) << unwrapped.err;
        EXPECT_EQ(unwrapped.out, ours) << "length " << length;
        EXPECT_EQ(base64Decode(unwrapped.out), block) << "length " << length;

        // Its default output wraps lines at 76 columns and ends in a line feed; both are skipped.
        const auto wrapped = runProcess({"base64"}, blockText);
        ASSERT_EQ(wrapped.exitCode, 0) << wrapped.err;
        EXPECT_EQ(base64Decode(wrapped.out), block) << "length " << length;
    }
}

TEST(Base64, UrlSafeAndUnpaddedMatchCoreutils)
{
    if (!programAvailable("basenc"))
        GTEST_SKIP() << "coreutils basenc is not available";
    std::mt19937 engine(1110);
    for (const std::size_t length : blockLengths()) {
        const Bytes block = randomBlock(length, engine);
        const auto reference = runProcess({"basenc", "--base64url", "-w0"}, std::string(block.begin(), block.end()));
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        EXPECT_EQ(encode(block, true, true), reference.out) << "length " << length;
        EXPECT_EQ(encode(block, true, false), withoutPadding(reference.out)) << "length " << length;
        EXPECT_EQ(base64Decode(withoutPadding(reference.out)), block) << "length " << length;
    }
}

} // namespace
} // namespace pelorin
