// Pictures from OpenAI and Gemini played by scripted services on 127.0.0.1: requests member by member,
// the picture allowance, and the replies that hold no picture.

#include "ai/generation/GenerationRequests.h"
#include "ai/generation/Image.h"
#include "ai/generation/Video.h"
#include "ai/generation/tests/UsageCounters.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"
#include "pelorin/net/tests/HttpTestSupport.h"
#include "pelorin/platform/net/CurlTransfer.h"

#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fstream>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Both providers are played by one local server, which passes each request to the function a test
// puts in "answer". Requests can then be read back from the server and compared as text.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The count of pictures outlives a single call and limits later ones, so each test starts
        // from zero and leaves zero behind.
        setUsage(gen::SessionUsage::images, 0);
        // A real PNG, made by PIL, that the services answer with.
        const auto made = lirvo::testing::runPython(
            "import io, sys, base64\nfrom PIL import Image\n"
            "im = Image.new('RGBA', (7, 5))\n"
            "im.putdata([(x * 30, y * 40, (x + y) * 10, 200) for y in range(5) for x in range(7)])\n"
            "b = io.BytesIO(); im.save(b, 'PNG'); sys.stdout.write(base64.b64encode(b.getvalue()).decode())\n");
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty picture.
        ASSERT_EQ(made.exitCode, 0) << made.err;
        png = made.out;
    }
    void TearDown() override { setUsage(gen::SessionUsage::images, 0); }

    // The OpenAI key and address are kept under the Codex provider. Its address gets two extra
    // slashes, which must not show up in the request path checked later.
    AiSettings ai() const
    {
        AiSettings settings;
        settings.of(AiProvider::Codex).apiKey = "openai-key";
        settings.of(AiProvider::Codex).baseUrl = service.url() + "//";
        settings.of(AiProvider::Gemini).apiKey = "gemini-key";
        settings.of(AiProvider::Gemini).baseUrl = service.url();
        return settings;
    }
    // Static, so that the lambdas without captures in the TLS test can call it too. The underscore
    // is there because "using" is a keyword.
    static gen::Settings using_(gen::ImageProvider provider)
    {
        gen::Settings s;
        s.imageProvider = provider;
        return s;
    }

    std::string png;
    // Must be set before the first request: calling an empty std::function throws.
    std::function<pelorin::HttpServerResponse(const pelorin::HttpServerRequest&)> answer;
    // Declared last and so destroyed first, while the picture and the answer function that its
    // handler uses still exist.
    pelorin::testing::ScriptedHttpServer service {
        [this](const pelorin::HttpServerRequest& request, int) { return answer(request); }};
};

TEST_F(ImageTest, OpenAiSizesAndBodies)
{
    answer = [this](const pelorin::HttpServerRequest&) {
        return pelorin::HttpServerResponse(200, R"({"data":[{"b64_json":")" + png + "\"}]}", "application/json");
    };
    // The ratio must match exactly: an empty one, or "1:1" with a trailing space, gets the 16:9
    // size and not an error.
    const std::pair<std::string, std::string> sizes[] {
        {"16:9", "1536x864"}, {"", "1536x864"}, {"1:1 ", "1536x864"}, {"1:1", "1024x1024"},
        {"9:16", "864x1536"}, {"4:3", "1536x1152"}, {"3:4", "1152x1536"},
    };
    for (const auto& [aspect, size] : sizes) {
        const auto result = gen::generateImage(using_(gen::ImageProvider::OpenAI), ai(), "a fox", aspect, false, nullptr);
        ASSERT_TRUE(std::holds_alternative<gen::Media>(result)) << std::get<std::string>(result);
        // Compared as text, so the order of members counts, and no background member may appear
        // when transparency is not asked for.
        EXPECT_EQ(service.requests().back().body,
                  R"({"model":"gpt-image-2.6-flare","prompt":"a fox","n":1,"size":")" + size + R"(","output_format":"png"})")
            << aspect;
    }
    gen::generateImage(using_(gen::ImageProvider::OpenAI), ai(), "a fox", "1:1", true, nullptr);
    const auto last = service.requests().back();
    EXPECT_EQ(last.body, R"({"model":"gpt-image-2.6-flare","prompt":"a fox","n":1,"size":"1024x1024","output_format":"png","background":"transparent"})");
    // The two slashes at the end of the configured address are gone.
    EXPECT_EQ(last.target, "/v1/images/generations");
    EXPECT_EQ(last.header("Authorization"), "Bearer openai-key");

    // Byte for byte what the service sent, and the pixels PIL drew.
    const auto result = gen::generateImage(using_(gen::ImageProvider::OpenAI), ai(), "a fox", "1:1", false, nullptr);
    const gen::Media& media = std::get<gen::Media>(result);
    EXPECT_EQ(media.mimeType, "image/png");
    lirvo::testing::ScratchFolder folder;
    const pelorin::File saved = folder.file("out.png");
    saved.replaceContents(media.bytes.data(), media.bytes.size());
    // The base64 text reaches Python through standard input. Python decodes it itself and compares
    // hashes with the saved file, so an error in the C++ decoding would show.
    const auto judged = lirvo::testing::runPython(
        "import hashlib, base64, sys\nfrom PIL import Image\n"
        "sent = base64.b64decode(sys.stdin.read())\n"
        "got = open('" + saved.getPath() + "', 'rb').read()\n"
        "print(hashlib.sha256(sent).hexdigest() == hashlib.sha256(got).hexdigest())\n"
        "im = Image.open('" + saved.getPath() + "'); print(im.size, im.getpixel((6, 4)))\n",
        png);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // The pixel at x 6, y 4 follows from the drawing formula: 6 * 30 = 180, 4 * 40 = 160, (6 + 4)
    // * 10 = 100, with alpha 200.
    EXPECT_EQ(judged.out, "True\n(7, 5) (180, 160, 100, 200)\n");
}

TEST_F(ImageTest, GeminiBodiesAndReplies)
{
    // Captured by reference, so each later assignment changes what the server answers next.
    std::string reply;
    answer = [&reply](const pelorin::HttpServerRequest&) { return pelorin::HttpServerResponse(200, reply, "application/json"); };
    // Three pictures compete: one in "outputs", which comes first in the text, and two in "steps"
    // after a text entry. Only the first one in "steps" is the real PNG.
    reply = R"({"outputs":[{"type":"image","data":"AAAA"}],"steps":[{"content":[{"type":"text"},{"type":"image","data":")" + png
            + R"(","mime_type":"image/jpeg"},{"type":"image","data":"BBBB"}]}]})";
    // Unlike OpenAI's sizes, the ratio is passed on as it is, even when empty or with a trailing
    // space.
    for (const std::string aspect : {"", "21:9 ", "16:9"}) {
        const auto result = gen::generateImage(using_(gen::ImageProvider::Gemini), ai(), "sky", aspect, aspect == "16:9", nullptr);
        ASSERT_TRUE(std::holds_alternative<gen::Media>(result)) << std::get<std::string>(result);
        // The type is the one the reply states, although the request asked for PNG.
        EXPECT_EQ(std::get<gen::Media>(result).mimeType, "image/jpeg");
        EXPECT_EQ(std::get<gen::Media>(result).bytes, *pelorin::base64Decode(png)) << "steps come first, the first match wins";
        const std::string background = aspect == "16:9" ? R"(,"background":"transparent")" : "";
        // The background member sits inside response_format here, not at the top level as in
        // OpenAI's body.
        EXPECT_EQ(service.requests().back().body, R"({"model":"gemini-nano-banana-3","input":"sky","response_format":{"type":"image","mime_type":"image/png","aspect_ratio":")"
                                                      + aspect + "\"" + background + "}}");
    }
    EXPECT_EQ(service.requests().back().target, "/v1beta/interactions");
    EXPECT_EQ(service.requests().back().header("x-goog-api-key"), "gemini-key");

    // An entry without data, a body that is not JSON, an empty list, and base64 with a character
    // outside its alphabet: each came with status 200, yet all end in the same message.
    const std::pair<gen::ImageProvider, std::string> empty[] {
        {gen::ImageProvider::Gemini, R"({"outputs":[{"type":"image","mime_type":"image/png"}]})"},
        {gen::ImageProvider::Gemini, "not json"},
        {gen::ImageProvider::OpenAI, R"({"data":[]})"},
        {gen::ImageProvider::OpenAI, R"({"data":[{"b64_json":"ab*d"}]})"},
    };
    for (const auto& [provider, body] : empty) {
        reply = body;
        const char* name = provider == gen::ImageProvider::Gemini ? "Gemini" : "OpenAI";
        EXPECT_EQ(std::get<std::string>(gen::generateImage(using_(provider), ai(), "sky", "1:1", false, nullptr)),
                  fmt::format("{} returned no image.", name))
            << body;
    }
    // Three pictures arrived in the first loop. The four empty replies were counted and then given
    // back, so the total stays at 3.
    EXPECT_EQ(usage(gen::SessionUsage::images), 3) << "pictures that came no picture are given back";
}

TEST_F(ImageTest, TheAllowanceAndItsGiveBack)
{
    // Shared with the handler by reference: the server answers with an error until the test clears
    // it.
    bool fail = true;
    answer = [&](const pelorin::HttpServerRequest&) {
        return fail ? pelorin::HttpServerResponse(500, R"({"error":{"message":"busy"}})", "application/json")
                    : pelorin::HttpServerResponse(200, R"({"data":[{"b64_json":")" + png + "\"}]}", "application/json");
    };
    gen::Settings none = using_(gen::ImageProvider::OpenAI);
    none.maxImages = 0;
    EXPECT_EQ(std::get<std::string>(gen::generateImage(none, ai(), "x", "1:1", false, nullptr)),
              "Image limit reached (0 this session). Raise it in AI Settings > Generation.");
    // With a limit of 0 the call is refused before anything is sent.
    EXPECT_TRUE(service.requests().empty());
    gen::Settings one = using_(gen::ImageProvider::OpenAI);
    one.maxImages = 1;
    // The failed request gives its picture back; otherwise the limit of 1 would already be used up
    // and the next call would be refused.
    EXPECT_EQ(std::get<std::string>(gen::generateImage(one, ai(), "x", "1:1", false, nullptr)), "OpenAI: error 500: busy");
    fail = false;
    EXPECT_TRUE(std::holds_alternative<gen::Media>(gen::generateImage(one, ai(), "x", "1:1", false, nullptr)));
    // The count is now 1 and the limit is 1, so this call is the first one over.
    EXPECT_EQ(std::get<std::string>(gen::generateImage(one, ai(), "x", "1:1", false, nullptr)),
              "Image limit reached (1 this session). Raise it in AI Settings > Generation.");

    // Cleared so that a key from the machine's environment cannot take the place of the missing
    // one.
    for (const char* name : {"OPENAI_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY"})
        unsetenv(name);
    // The allowance is used up at this point, yet the answer is about the key, so the key is
    // checked before the limit.
    EXPECT_EQ(std::get<std::string>(gen::generateImage(one, AiSettings(), "x", "1:1", false, nullptr)),
              "OpenAI API key is missing: image generation uses the assistant's OpenAI key (AI Settings).");
    // The empty prompt is also reported ahead of the used-up allowance.
    EXPECT_EQ(std::get<std::string>(gen::generateImage(one, ai(), "", "1:1", false, nullptr)), "The prompt is empty.");
    AiSettings plain = ai();
    plain.of(AiProvider::Gemini).baseUrl = "http://192.0.2.4";
    EXPECT_EQ(std::get<std::string>(gen::generateImage(using_(gen::ImageProvider::Gemini), plain, "x", "1:1", false, nullptr)),
              "Gemini: could not connect (key not sent over plain http)");
}

// OpenAI's and Gemini's endpoints over https with a certificate of their own: refused until its CA is
// trusted, then answered with a picture and a movie.
TEST_F(ImageTest, TlsIsVerifiedForPicturesAndMovies)
{
    lirvo::testing::ScratchFolder folder;
    const std::string cert = folder.file("self.pem").getPath(), key = folder.file("self.key").getPath();
    if (!pelorin::testing::makeSelfSignedCertificate(cert, key))
        GTEST_SKIP() << "no openssl";
    // The fixture resets only the picture count, and this test makes a movie as well.
    setUsage(gen::SessionUsage::videos, 0);
    // Each call turns its result into one text, the error or the word "media", so both services
    // can go through the same checks.
    const struct {
        const char* service;
        std::string reply;
        std::function<std::string(const AiSettings&)> call;
    } cases[] {
        {"OpenAI", R"({"data":[{"b64_json":")" + png + "\"}]}",
         [](const AiSettings& ai) {
             const auto r = gen::generateImage(using_(gen::ImageProvider::OpenAI), ai, "fox", "16:9", false, nullptr);
             return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : std::string("media");
         }},
        {"Gemini", R"({"outputs":[{"type":"video","mime_type":"video/mp4","data":"AAAAGGZ0eXBtcDQy"}]})",
         [](const AiSettings& ai) {
             // The default settings choose OpenAI for pictures, but a movie goes to Gemini all the
             // same.
             const auto r = gen::generateVideo(gen::Settings(), ai, "waves", "16:9", 4, {}, "", nullptr);
             return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : std::string("media");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        const std::string replyFile = folder.file(std::string(c.service) + ".json").getPath();
        // The temporary stream is closed at the end of this statement, so the reply is complete on
        // disk before the stub starts.
        std::ofstream(replyFile) << c.reply;
        // Runs the whole exchange against a newly started stub, so it can be called once without
        // trust and once with it.
        const auto callStub = [&] {
            std::string seen;
            pelorin::testing::withTlsStub(LIRVO_TLS_SERVER, {cert, key, "1", replyFile}, [&](int port) {
                AiSettings settings;
                // Both providers get the same address, so it does not matter which one the case
                // calls.
                for (const AiProvider p : {AiProvider::Codex, AiProvider::Gemini}) {
                    settings.of(p).apiKey = "k";
                    settings.of(p).baseUrl = "https://127.0.0.1:" + std::to_string(port);
                }
                seen = c.call(settings);
                // Code 7 is curl's failure to connect. The callback answers false for it, which
                // tells a stub that was not reached apart from one whose certificate was refused.
                return seen != std::string(c.service) + ": could not connect (request failed (7))";
            });
            return seen;
        };
        // Code 60 is curl's refusal of a certificate it cannot verify. The call must end here and
        // not deliver the reply.
        EXPECT_EQ(callStub(), std::string(c.service) + ": could not connect (request failed (60))");
        pelorin::platform::setCurlCertificateAuthorityForTests(cert);
        EXPECT_EQ(callStub(), "media");
        // The setting applies beyond this call, so it is taken back; otherwise the next service
        // would trust the certificate from the start and its first check would fail.
        pelorin::platform::setCurlCertificateAuthorityForTests({});
    }
    setUsage(gen::SessionUsage::videos, 0);
    setUsage(gen::SessionUsage::images, 0);
}

} // namespace
} // namespace lirvo::test
