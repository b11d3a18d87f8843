#include "pelorin/net/Url.h"

#include "pelorin/core/Random.h"
#include "pelorin/core/Hex.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

struct ParseCase {
    std::string text;
    std::string scheme;
    std::string userInfo;
    std::string host;
    int port;
    std::string path;
    Query query;
    std::string fragment;
    std::string pathAndQuery;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class UrlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParse, Parts)
{
    const ParseCase& c = GetParam();
    const Url url = Url::parse(c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.userInfo, c.userInfo);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.fragment, c.fragment);
    EXPECT_EQ(url.pathAndQuery(), c.pathAndQuery);
}

INSTANTIATE_TEST_SUITE_P(
    Url, UrlParse,
    ::testing::Values(
        ParseCase {"HTTP://127.0.0.1:8080/A%20B?x=1+2&y=%41&&z#frag%21", "http", "", "127.0.0.1", 8080, "/A B",
                   {{"x", "1 2"}, {"y", "A"}, {"z", ""}}, "frag!", "/A%20B?x=1%202&y=A&z="},
        ParseCase {"https://API.Example.COM/V1/Models", "https", "", "api.example.com", 0, "/V1/Models", {}, "",
                   "/V1/Models"},
        ParseCase {"http://[::1]:3000/mcp", "http", "", "::1", 3000, "/mcp", {}, "", "/mcp"},
        ParseCase {"http://[::1]/mcp", "http", "", "::1", 0, "/mcp", {}, "", "/mcp"},
        ParseCase {"ftp://user:pa%40ss@host/f", "ftp", "user:pa%40ss", "host", 0, "/f", {}, "", "/f"},
        ParseCase {"http://a@b@Host:81/", "http", "a@b", "host", 81, "/", {}, "", "/"},
        ParseCase {"http://host", "http", "", "host", 0, "/", {}, "", "/"},
        ParseCase {"http://host?a=b", "http", "", "host", 0, "/", {{"a", "b"}}, "", "/?a=b"},
        ParseCase {"http://host:/", "http", "", "host", 0, "/", {}, "", "/"},
        ParseCase {"http://host:65535/", "http", "", "host", 65535, "/", {}, "", "/"},
        ParseCase {"http://host:000080/", "http", "", "host", 80, "/", {}, "", "/"},
        ParseCase {"http://[::1]:08080/mcp", "http", "", "::1", 8080, "/mcp", {}, "", "/mcp"},
        ParseCase {"http://[::1]:/mcp", "http", "", "::1", 0, "/mcp", {}, "", "/mcp"},
        // What is no port leaves nothing to send a request to.
        ParseCase {"http://host:abc/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://host:99999/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://host:0/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://host:99999999999999999999/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://host: 8080x/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://host:+80/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://[::1]:-1/mcp", "", "", "", 0, "", {}, "", "/"},
        // Between the host and the path stands one port or nothing.
        ParseCase {"http://127.0.0.1:80:8080/mcp", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://host::80/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://[::1]x:8080/mcp", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://[::1]8080/mcp", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://[::1]:80:81/mcp", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://[fe80::1", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://host:00000/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {"http://host:0000065536/", "", "", "", 0, "", {}, "", "/"},
        ParseCase {std::string("http://127.0.0.1:8080\0/mcp?", 27), "", "", "", 0, "", {}, "", "/"},
        ParseCase {"/relative/p%41th?q=1&r", "", "", "", 0, "/relative/pAth", {{"q", "1"}, {"r", ""}}, "",
                   "/relative/pAth?q=1&r="},
        ParseCase {"ab", "", "", "", 0, "ab", {}, "", "ab"},
        ParseCase {"://x", "", "", "x", 0, "/", {}, "", "/"},
        ParseCase {"https://h/v1/model:generate a+b,c=d@e", "https", "", "h", 0, "/v1/model:generate a+b,c=d@e", {}, "",
                   "/v1/model%3Agenerate%20a%2Bb%2Cc%3Dd%40e"},
        ParseCase {"http://h/?k%3D=v%26w&=x&a==b", "http", "", "h", 0, "/", {{"k=", "v&w"}, {"", "x"}, {"a", "=b"}}, "",
                   "/?k%3D=v%26w&=x&a=%3Db"},
        ParseCase {"http://h/%zz%4#a+b#c", "http", "", "h", 0, "/%zz%4", {}, "a+b#c", "/%25zz%254"},
        ParseCase {"HTTP://ÄÖ.example/Ä", "http", "", "äö.example", 0, "/Ä", {}, "", "/%C3%84"}));

TEST(Url, EffectivePort)
{
    const std::vector<std::pair<std::string, int>> cases {
        {"http://h/", 80},   {"ws://h/", 80},    {"https://h/", 443}, {"wss://h/", 443},
        {"ftp://h/", 21},    {"gopher://h/", 0}, {"https://h:8443/", 8443}, {"http://h:/", 80},
        {"http://h:-5/", 0}, {"h/", 0},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(Url::parse(text).effectivePort(), port) << text;
}

TEST(Url, MovingLeavesTheSourceEmpty)
{
    Url source = Url::parse("http://user@h:1/p?a=b#f");
    Url target = std::move(source);
    EXPECT_EQ(target.host, "h");
    EXPECT_TRUE(source.scheme.empty() && source.userInfo.empty() && source.host.empty() && source.path.empty()
                && source.fragment.empty() && source.query.empty());
}

TEST(UrlEncoding, SmallCases)
{
    EXPECT_EQ(urlEncode("a ~", true), "a+~");
    EXPECT_EQ(urlEncode("a ~", false), "a%20~");
    EXPECT_EQ(urlEncode(std::string("\0\xff+", 3), false), "%00%FF%2B");
    EXPECT_EQ(urlDecode("%zz%4", false), "%zz%4");
    EXPECT_EQ(urlDecode("a+b%2b%2B", true), "a b++");
    EXPECT_EQ(urlDecode("a+b", false), "a+b");
    EXPECT_EQ(urlDecode("%4a%4A%", false), "JJ%");
}

std::string hexOf(std::string_view bytes)
{
    std::string out;
    for (const char ch : bytes)
        out += toHex(static_cast<unsigned char>(ch), 2);
    return out;
}

// Ours against python's urllib.parse on random byte strings, hex-encoded one per line both ways.
TEST(UrlEncoding, AgreesWithPythonOnRandomBytes)
{
    Random random = Random::fromSeed(19);
    const auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random.next() % n); };
    const std::string decodeAlphabet = "%%%+ abcdefABCDEF0123456789zZ~-._/";
    std::string input;
    std::vector<std::string> samples;
    for (int i = 0; i < 10000; ++i) {
        // Half any bytes, half the bytes that matter to decoding.
        const std::size_t length = below(24);
        std::string sample;
        for (std::size_t j = 0; j < length; ++j)
            sample += i % 2 == 0 ? static_cast<char>(below(256)) : decodeAlphabet[below(decodeAlphabet.size())];
        samples.push_back(sample);
        input += hexOf(sample) + "\n";
    }
    const std::string script =
        "import sys, urllib.parse as p\n"
        "for line in sys.stdin:\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    print(p.quote(b, safe='').encode().hex(), p.quote_plus(b, safe='').encode().hex(),\n"
        "          p.unquote_to_bytes(b).hex(), p.unquote_to_bytes(b.replace(b'+', b' ')).hex())\n";
    const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = lirvo::testing::splitLines(result.out);
    ASSERT_EQ(lines.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string ours = hexOf(urlEncode(samples[i], false)) + " " + hexOf(urlEncode(samples[i], true)) + " "
                                 + hexOf(urlDecode(samples[i], false)) + " " + hexOf(urlDecode(samples[i], true));
        ASSERT_EQ(ours, lines[i]) << "sample " << i << ": " << hexOf(samples[i]);
    }
}

} // namespace
} // namespace pelorin
