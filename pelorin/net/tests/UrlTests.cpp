#include "pelorin/net/Url.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <random>

namespace pelorin {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct ParseCase {
    const char* text;
    const char* scheme;
    const char* userInfo;
    const char* host;
    std::int32_t port;
    const char* path;
    Pairs query;
    const char* fragment;
    const char* pathAndQuery;
};

TEST(UrlParse, FieldsAndTheRequestTarget)
{
    const ParseCase cases[] = {
        {"HTTP://127.0.0.1:8080/A%20B?x=1+2&y=%41&&z#frag%21", "http", "", "127.0.0.1", 8080, "/A B",
         {{"x", "1 2"}, {"y", "A"}, {"z", ""}}, "frag!", "/A%20B?x=1%202&y=A&z="},
        {"https://EXAMPLE.Com/Path/UPPER", "https", "", "example.com", 0, "/Path/UPPER", {}, "", "/Path/UPPER"},
        {"http://[::1]:3000/mcp", "http", "", "::1", 3000, "/mcp", {}, "", "/mcp"},
        {"http://[::1]/mcp", "http", "", "::1", 0, "/mcp", {}, "", "/mcp"},
        {"http://[::1/mcp", "http", "", "::1", 0, "/mcp", {}, "", "/mcp"},
        {"http://user:pa%40ss@host/", "http", "user:pa%40ss", "host", 0, "/", {}, "", "/"},
        {"http://a@b@host:81", "http", "a@b", "host", 81, "/", {}, "", "/"},
        {"http://host", "http", "", "host", 0, "/", {}, "", "/"},
        {"http://host?a=b", "http", "", "host", 0, "/", {{"a", "b"}}, "", "/?a=b"},
        {"http://host:abc/", "http", "", "host", 0, "/", {}, "", "/"},
        {"http://host:99999/", "http", "", "host", 99999, "/", {}, "", "/"},
        {"http://host:99999999999999/", "http", "", "host", 2147483647, "/", {}, "", "/"},
        {"http://host:-5/", "http", "", "host", -5, "/", {}, "", "/"},
        {"http://host: 42x/", "http", "", "host", 42, "/", {}, "", "/"},
        {"relative/p%41th?k=v+w", "", "", "", 0, "relative/pAth", {{"k", "v w"}}, "", "relative/pAth?k=v%20w"},
        {"ab", "", "", "", 0, "ab", {}, "", "ab"},
        {"", "", "", "", 0, "", {}, "", "/"},
        {"http://h/v1/models/m:generate", "http", "", "h", 0, "/v1/models/m:generate", {}, "",
         "/v1/models/m%3Agenerate"},
        {"http://h/a b+c=d,e@f", "http", "", "h", 0, "/a b+c=d,e@f", {}, "", "/a%20b%2Bc%3Dd%2Ce%40f"},
        {"http://h/?=v&k=&=", "http", "", "h", 0, "/", {{"", "v"}, {"k", ""}, {"", ""}}, "", "/?=v&k=&="},
        {"http://h/#a+b", "http", "", "h", 0, "/", {}, "a+b", "/"},
        {"http://h/p#x#y", "http", "", "h", 0, "/p", {}, "x#y", "/p"},
        {"http://h/%zz%4", "http", "", "h", 0, "/%zz%4", {}, "", "/%25zz%254"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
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
}

TEST(UrlParse, HostLowerCasingIsUnicodeAware)
{
    EXPECT_EQ(Url::parse("http://ÇAY.example/İ").host, "çay.example");
    EXPECT_EQ(Url::parse("http://ÇAY.example/Ç").path, "/Ç");
}

TEST(UrlParse, EffectivePortBySchemeWhenNoneIsWritten)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"http://h/", 80},  {"ws://h/", 80},     {"https://h/", 443}, {"wss://h/", 443},
        {"ftp://h/", 21},   {"gopher://h/", 0},  {"http://h:8080/", 8080}, {"https://h:-1/", 443},
        {"noscheme", 0},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(Url::parse(text).effectivePort(), port) << text;
}

TEST(UrlParse, MovingLeavesTheSourceEmpty)
{
    Url source = Url::parse("https://u@h:9/p?a=b#f");
    const Url copy = source;
    Url target = std::move(source);
    EXPECT_EQ(target.host, "h");
    EXPECT_EQ(target.query, copy.query);
    EXPECT_TRUE(source.scheme.empty() && source.userInfo.empty() && source.host.empty() && source.path.empty()
                && source.fragment.empty() && source.query.empty()); // NOLINT(bugprone-use-after-move)
    Url assigned;
    assigned = std::move(target);
    EXPECT_EQ(assigned.pathAndQuery(), "/p?a=b");
    EXPECT_TRUE(target.host.empty()); // NOLINT(bugprone-use-after-move)
}

TEST(UrlEncoding, EdgeCases)
{
    EXPECT_EQ(urlEncode("a ~", true), "a+~");
    EXPECT_EQ(urlEncode("a ~", false), "a%20~");
    EXPECT_EQ(urlEncode(std::string("\0\xff", 2), false), "%00%FF");
    EXPECT_EQ(urlDecode("%zz%4", false), "%zz%4");
    EXPECT_EQ(urlDecode("%4a%4A+", false), "JJ+");
    EXPECT_EQ(urlDecode("%4a%4A+", true), "JJ ");
    EXPECT_EQ(urlDecode("%", true), "%");
    EXPECT_EQ(urlDecode("%4", true), "%4");
}

// Python's urllib is the judge: quote and quote_plus with nothing safe, unquote_to_bytes.
TEST(UrlEncoding, AgreesWithPythonOnRandomBytes)
{
    std::mt19937 random(1234);
    std::string input;
    std::vector<std::string> samples;
    for (int i = 0; i < 10000; ++i) {
        std::string sample;
        const int length = static_cast<int>(random() % 24);
        for (int j = 0; j < length; ++j) {
            // Mostly the characters that matter to the codec, some of any byte value.
            static constexpr char kInteresting[] = "%+ aZ09-._~/?&=#41fFgG";
            sample += random() % 3 ? kInteresting[random() % (sizeof kInteresting - 1)]
                                   : static_cast<char>(random() % 256);
        }
        samples.push_back(sample);
        for (const unsigned char c : sample)
            input += "0123456789abcdef"[c >> 4], input += "0123456789abcdef"[c & 15];
        input += '\n';
    }
    const char* script = R"(
import sys, urllib.parse
for line in sys.stdin.read().split('\n')[:-1]:
    b = bytes.fromhex(line)
    print(urllib.parse.quote(b, safe=''), urllib.parse.quote_plus(b, safe=''),
          urllib.parse.unquote_to_bytes(b).hex(),
          urllib.parse.unquote_to_bytes(b.replace(b'+', b' ')).hex() or '-')
)";
    const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = lirvo::testing::splitLines(result.out);
    ASSERT_EQ(lines.size(), samples.size());
    const auto hex = [](const std::string& bytes) {
        std::string out;
        for (const unsigned char c : bytes)
            out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
        return out.empty() ? std::string("-") : out;
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string expected = lines[i];
        const std::string decodedPlain = hex(urlDecode(samples[i], false));
        const std::string got = urlEncode(samples[i], false) + " " + urlEncode(samples[i], true) + " "
                                + (decodedPlain == "-" ? std::string() : decodedPlain) + " "
                                + hex(urlDecode(samples[i], true));
        ASSERT_EQ(got, expected) << "sample " << i;
    }
}

} // namespace
} // namespace pelorin
