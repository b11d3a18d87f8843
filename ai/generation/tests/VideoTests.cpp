// Movies from Gemini played by scripted services on 127.0.0.1: the request, inline and downloaded movies,
// where the key goes, and the movie allowance.

#include "ai/generation/GenerationRequests.h"
#include "ai/generation/Video.h"
#include "ai/generation/tests/UsageCounters.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"
#include "pelorin/net/tests/HttpTestSupport.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Runs gen::generateVideo against two local servers and checks both what it returns and what the
// servers received. A test writes the service's answer into `reply` and then calls make(), which
// passes on the address and key that ai() sets; the `gemini` server gives `reply` to a POST and
// serves the movie file to a GET on one path only. `reply` has to be set before the call, because
// the handler reads it when the request arrives. The count of movies is shared by the whole
// process, so it is set to 0 before and after each test.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override { setUsage(gen::SessionUsage::videos, 0); }
    void TearDown() override { setUsage(gen::SessionUsage::videos, 0); }
    AiSettings ai() const
    {
        AiSettings settings;
        settings.of(AiProvider::Gemini).apiKey = "gemini-key";
        settings.of(AiProvider::Gemini).baseUrl = gemini.url();
        return settings;
    }
    // The prompt and the picture's type are fixed; a type is passed even with no picture, and the
    // empty `still` is what means none. Each movie delivered through here raises the session's
    // count.
    gen::Result<gen::Media> make(const std::string& aspect, std::int32_t seconds, const std::vector<std::uint8_t>& still = {},
                                 const gen::Settings& settings = gen::Settings())
    {
        return gen::generateVideo(settings, ai(), "waves", aspect, seconds, still, "image/png", nullptr);
    }

    std::string reply;
    // The length 12 is needed because the literal starts with zero bytes, at which a std::string
    // made from the bare pointer would end. The literal is in two pieces because "f" is a hex
    // digit and would otherwise be read as part of \x18.
    const std::string movie = std::string("\0\0\0\x18" "ftypmp42", 12) + "movie bytes";
    // Declared after `reply` and `movie`, so the server is destroyed before the strings its
    // handler reads.
    pelorin::testing::ScriptedHttpServer gemini {[this](const pelorin::HttpServerRequest& request, int) {
        if (request.method == "GET")
            return request.path == "/files/m.mp4" ? pelorin::HttpServerResponse(200, movie, "video/mp4")
                                                  : pelorin::HttpServerResponse(404, "gone", "text/plain");
        return pelorin::HttpServerResponse(200, reply, "application/json");
    }};
    // A second server has another port and so is another origin, which the key test needs.
    pelorin::testing::ScriptedHttpServer elsewhere {[this](const pelorin::HttpServerRequest&, int) {
        return pelorin::HttpServerResponse(200, movie, "video/mp4");
    }};
};

TEST_F(VideoTest, WhatIsAskedFor)
{
    reply = R"({"outputs":[{"type":"video","data":")" + pelorin::base64Encode(movie.data(), movie.size()) + R"("}]})";
    // Aspect and seconds as asked, then ratio and duration as sent. Only an exact "9:16" is kept;
    // anything else becomes 16:9, even "9:16 " with its trailing blank. Seconds are held between 3
    // and 15, so -5 goes out as 3s and 40 as 15s.
    const std::tuple<std::string, std::int32_t, std::string, std::string> cases[] {
        {"9:16", 8, "9:16", "8s"}, {"16:9", 0, "16:9", "3s"}, {"1:1", -5, "16:9", "3s"}, {"4:3", 15, "16:9", "15s"},
        {"", 40, "16:9", "15s"},   {"9:16 ", 3, "16:9", "3s"},
    };
    for (const auto& [aspect, seconds, ratio, duration] : cases) {
        // Each case delivers a movie and would use up allowance, so the count starts again and the
        // default limit plays no part.
        setUsage(gen::SessionUsage::videos, 0);
        const auto result = make(aspect, seconds);
        ASSERT_TRUE(std::holds_alternative<gen::Media>(result)) << std::get<std::string>(result);
        EXPECT_EQ(gemini.requests().back().body,
                  R"({"model":"gemini-omni-1.2-flash","input":"waves","response_format":{"type":"video","aspect_ratio":")" + ratio
                      + R"(","resolution":"1080p","duration":")" + duration + "\"}}")
            << aspect << " " << seconds;
    }
    EXPECT_EQ(gemini.requests().back().target, "/v1beta/interactions");
    EXPECT_EQ(gemini.requests().back().header("x-goog-api-key"), "gemini-key");

    // A start picture goes as standard, padded base64 that python reads back to the same bytes.
    const std::vector<std::uint8_t> still {0x89, 'P', 'N', 'G', 0xFB, 0xFF, 0x3E};
    make("16:9", 5, still);
    // With a picture, `input` is no longer the plain prompt but an array: the text first, then the
    // image.
    const Var input = pelorin::parseJsonOrNull(gemini.requests().back().body).get("input");
    EXPECT_EQ(pelorin::toJson(input.at(0)), R"({"type":"text","text":"waves"})");
    EXPECT_EQ(input.at(1).get("mime_type").toString(), "image/png");
    // Seven bytes are two groups of three and one left over, which gives the two padding signs.
    // The slashes would be underscores in the URL alphabet.
    const std::string data = input.at(1).get("data").toString();
    EXPECT_EQ(data, "iVBOR/v/Pg==") << "the standard alphabet, padded";
    // validate=True makes python fail on a character outside the standard alphabet, where it would
    // otherwise skip it.
    const auto judged = lirvo::testing::runPython("import base64, sys\nprint(list(base64.b64decode(sys.stdin.read(), validate=True)))\n", data);
    EXPECT_EQ(judged.out, "[137, 80, 78, 71, 251, 255, 62]\n") << judged.err;
}

TEST_F(VideoTest, InlineDownloadedAndWhereTheKeyGoes)
{
    const std::string inline64 = pelorin::base64Encode(movie.data(), movie.size());
    struct Case {
        std::string item;
        bool delivered;
        std::size_t downloads; // GET requests the Gemini stub saw
    };
    // Inline data wins over an address, so the first case downloads nothing. Data that does not
    // decode falls back to the address. A 404, a file: address and an item of another type each
    // end in the same message.
    const Case cases[] {
        {R"({"type":"video","data":")" + inline64 + R"(","uri":")" + gemini.url() + R"(/files/m.mp4"})", true, 0},
        {R"({"type":"video","data":"@@@","uri":")" + gemini.url() + R"(/files/m.mp4","mime_type":"video/quicktime"})", true, 1},
        {R"({"type":"video","uri":")" + gemini.url() + R"(/files/missing.mp4"})", false, 1},
        {R"({"type":"video","uri":"file:///etc/passwd"})", false, 0},
        {R"({"type":"image","data":")" + inline64 + R"("})", false, 0},
    };
    for (const Case& c : cases) {
        reply = R"({"outputs":[)" + c.item + "]}";
        // The server keeps the requests of all cases, so only those after this mark belong to the
        // current one.
        const std::size_t before = gemini.requests().size();
        const auto result = make("16:9", 8);
        std::size_t downloads = 0;
        for (std::size_t i = before; i < gemini.requests().size(); ++i)
            downloads += gemini.requests()[i].method == "GET";
        EXPECT_EQ(downloads, c.downloads) << c.item;
        if (c.delivered) {
            ASSERT_TRUE(std::holds_alternative<gen::Media>(result)) << c.item;
            EXPECT_EQ(std::string(std::get<gen::Media>(result).bytes.begin(), std::get<gen::Media>(result).bytes.end()), movie);
        } else {
            EXPECT_EQ(std::get<std::string>(result), "Gemini returned no video.") << c.item;
        }
    }
    EXPECT_EQ(gemini.requests().back().header("x-goog-api-key"), "gemini-key");
    EXPECT_EQ(usage(gen::SessionUsage::videos), 2) << "the movies that did not come are given back";

    // Another origin is asked without the key.
    reply = R"({"outputs":[{"type":"video","uri":")" + elsewhere.url() + R"(/m.mp4"}]})";
    ASSERT_TRUE(std::holds_alternative<gen::Media>(make("16:9", 8)));
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].header("x-goog-api-key"), "");
}

TEST_F(VideoTest, TheAllowance)
{
    // Three decoded bytes without a movie header still come back as a Media.
    reply = R"({"outputs":[{"type":"video","data":"AAAA"}]})";
    gen::Settings none;
    none.maxVideos = 0;
    EXPECT_EQ(std::get<std::string>(make("16:9", 8, {}, none)), "Video limit reached (0 this session). Raise it in AI Settings > Generation.");
    EXPECT_TRUE(gemini.requests().empty());
    gen::Settings one;
    // The first movie brings the count to 1, and the second call is refused at 1 of 1.
    one.maxVideos = 1;
    EXPECT_TRUE(std::holds_alternative<gen::Media>(make("16:9", 8, {}, one)));
    EXPECT_EQ(std::get<std::string>(make("16:9", 8, {}, one)), "Video limit reached (1 this session). Raise it in AI Settings > Generation.");
    // The allowance is used up here, yet the empty prompt is what gets reported, and below it is
    // the missing key: both checks come before the limit.
    EXPECT_EQ(std::get<std::string>(gen::generateVideo(one, ai(), "", "16:9", 8, {}, "", nullptr)), "The prompt is empty.");
    // AiSettings() holds no key, and these variables are removed so that none comes from the
    // environment.
    for (const char* name : {"GEMINI_API_KEY", "GOOGLE_API_KEY"})
        unsetenv(name);
    EXPECT_EQ(std::get<std::string>(gen::generateVideo(one, AiSettings(), "x", "16:9", 8, {}, "", nullptr)),
              "Gemini API key is missing: video generation uses the assistant's Gemini key (AI Settings).");
}

} // namespace
} // namespace lirvo::test
