// The "generation" section of the AI settings file, its key at rest, and the request layer of the
// generation services: what goes on the wire and the one message for each failure.

#include "ai/generation/GenerationRequests.h"
#include "ai/generation/GenerationSettings.h"

#include "pelorin/core/Json.h"
#include "pelorin/net/HttpServer.h"
#include "pelorin/net/tests/HttpTestSupport.h"

#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace lirvo::test {
namespace {

using lirvo::testing::ScratchFolder;
using lirvo::testing::readText;
using pelorin::Var;

// A data folder of its own, where the key file is made.
class GenerationSettingsTest : public ::testing::Test {
protected:
    // Points the configuration folder into the scratch folder before anything is loaded or saved,
    // so the sealing key is made there and not among the user's own files. The ElevenLabs variable
    // is cleared because it can supply a key when the settings have none.
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", folder.file("data").getPath().c_str(), 1);
        unsetenv("ELEVENLABS_API_KEY");
        file = folder.file("data/lirvo/ai.json");
        // Made up front so that a test can write ai.json before any save has taken place.
        std::filesystem::create_directories(folder.file("data/lirvo").getPath());
    }
    // The variable is removed, not put back to an earlier value, so later tests in this process
    // run without it.
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    void write(const std::string& text) const { file.replaceContents(text.data(), text.size()); }

    ScratchFolder folder;
    pelorin::File file;
};

TEST_F(GenerationSettingsTest, ReadingTheSection)
{
    struct Case {
        const char* section;
        std::function<void(const gen::Settings&)> check;
    };
    // Each section is read on its own from a fresh file, and the checks cover only the members
    // where the value given and the value used may differ.
    const Case cases[] {
        {"null", [](const gen::Settings& s) {
             // A null section counts as no section, so these are the defaults.
             EXPECT_EQ(s.language, "tr");
             EXPECT_EQ(s.speechModel, "eleven_v4");
             EXPECT_EQ(s.openaiImageModel, "gpt-image-2.6-flare");
             EXPECT_EQ(s.geminiImageModel, "gemini-nano-banana-3");
             EXPECT_EQ(s.videoModel, "gemini-omni-1.2-flash");
             EXPECT_EQ(s.elevenBaseUrl, "");
             EXPECT_EQ(s.maxImages, 40);
             EXPECT_EQ(s.maxVideos, 4);
             EXPECT_EQ(s.maxSpeechCharacters, 30000);
         }},
        {R"({"language":"","speechModel":"","voiceId":""})", [](const gen::Settings& s) {
             // Blank text for the language or the model means the default, while a blank voice
             // stays blank. The provider cases that follow match the exact spelling: "Gemini" with
             // a capital is not recognised and leaves OpenAI.
             EXPECT_EQ(s.language, "tr");
             EXPECT_EQ(s.speechModel, "eleven_v4");
             EXPECT_EQ(s.voiceId, "");
         }},
        {R"({"imageProvider":"Gemini"})", [](const gen::Settings& s) { EXPECT_EQ(s.imageProvider, gen::ImageProvider::OpenAI); }},
        {R"({"imageProvider":"gemini"})", [](const gen::Settings& s) { EXPECT_EQ(s.imageProvider, gen::ImageProvider::Gemini); }},
        {R"({"maxImages":5000,"maxVideos":-3,"maxSpeechCharacters":"45000"})", [](const gen::Settings& s) {
             // Numbers are held to their range, 0 to 1000 for images, and a number written as text
             // is still read as one.
             EXPECT_EQ(s.maxImages, 1000);
             EXPECT_EQ(s.maxVideos, 0);
             EXPECT_EQ(s.maxSpeechCharacters, 45000);
         }},
        {R"({"maxImages":12.9,"maxVideos":true,"maxSpeechCharacters":4294967297})", [](const gen::Settings& s) {
             // Fractions are cut, not rounded, and true counts as 1. 4294967297 is 2^32 + 1, which
             // would turn into 1 if narrowed to 32 bits before the limit of 2000000 is applied.
             EXPECT_EQ(s.maxImages, 12);
             EXPECT_EQ(s.maxVideos, 1);
             EXPECT_EQ(s.maxSpeechCharacters, 2000000) << "clamped whole, not cut to 32 bits";
         }},
        {R"({"maxImages":2147483648,"maxVideos":1e300,"maxSpeechCharacters":-4294967295})", [](const gen::Settings& s) {
             // 2147483648 is one more than a 32-bit int holds and would turn negative, then 0, if
             // narrowed first. 1e300 does not fit 64 bits either and still gives the upper limit,
             // and -4294967295 would wrap to 1 instead of 0.
             EXPECT_EQ(s.maxImages, 1000);
             EXPECT_EQ(s.maxVideos, 200);
             EXPECT_EQ(s.maxSpeechCharacters, 0);
         }},
        {R"({"maxImages":null,"voiceId":7,"elevenBaseUrl":null})", [](const gen::Settings& s) {
             // A member that is present but null is not the same as a missing one: it reads as 0
             // images and not as the default 40. A number given for a text member is taken as its
             // digits.
             EXPECT_EQ(s.maxImages, 0);
             EXPECT_EQ(s.voiceId, "7");
             EXPECT_EQ(s.elevenBaseUrl, "");
         }},
    };
    for (const Case& c : cases) {
        write(std::string(R"({"provider":"claude","generation":)") + c.section + "}");
        // The checks run inside lambdas, so without this trace a failure would not tell which
        // section was being read.
        SCOPED_TRACE(c.section);
        c.check(gen::loadSettings(file));
    }
    // A file that does not parse and a file that does not exist both give the defaults, without an
    // error.
    write("not json");
    EXPECT_EQ(gen::loadSettings(file).maxImages, 40);
    EXPECT_EQ(gen::loadSettings(folder.file("missing.json")).language, "tr");
}

TEST_F(GenerationSettingsTest, SavingKeepsTheAssistantsMembersAndSealsTheKey)
{
    // The section sits between two members of the assistant, to show that its place is kept, and
    // holds an "old" member, to show that the section is replaced and not merged.
    write(R"({"provider":"codex","generation":{"old":1},"providers":{"claude":{}}})");
    gen::Settings s;
    s.elevenKey = "eleven-SECRET-123";
    s.voiceId = "v1";
    s.imageProvider = gen::ImageProvider::Gemini;
    ASSERT_TRUE(gen::saveSettings(s, file));
    const std::string text = readText(file);
    EXPECT_EQ(text.find("eleven-SECRET-123"), std::string::npos);
    // Python opens the sealed key on its own, so the stored format is checked and not just that
    // save and load agree. The pairs hook keeps members in file order and would show duplicates.
    // After the 8 characters of "prot:v1:" comes base64: a 12-byte nonce, then ciphertext with its
    // tag. The last argument of decrypt is bound to the value, and decryption fails under any
    // other text.
    const auto judged = lirvo::testing::runPython(
        "import json, base64\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "d = json.load(open('" + file.getPath() + "'), object_pairs_hook=lambda p: p)\n"
        "print([k for k, _ in d])\n"
        "g = dict(d)['generation']\n"
        "print([k for k, _ in g])\n"
        "stored = dict(g)['elevenKey']\n"
        "raw = base64.b64decode(stored[8:])\n"
        "key = open('" + folder.file("data/lirvo/Secret.key").getPath() + "', 'rb').read()\n"
        "print(stored[:8], AESGCM(key).decrypt(raw[:12], raw[12:], b'ai.json elevenlabs').decode())\n"
        "print(dict(g)['imageProvider'], dict(g)['maxImages'])\n");
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // The section is still second, "old" is gone, and members that were not set, such as
    // maxImages, are written out with their defaults.
    EXPECT_EQ(judged.out, "['provider', 'generation', 'providers']\n"
                          "['elevenKey', 'elevenBaseUrl', 'voiceId', 'speechModel', 'language', 'imageProvider', "
                          "'openaiImageModel', 'geminiImageModel', 'videoModel', 'maxImages', 'maxVideos', 'maxSpeechCharacters']\n"
                          "prot:v1: eleven-SECRET-123\n"
                          "gemini 40\n");
    EXPECT_EQ(gen::loadSettings(file).elevenKey, "eleven-SECRET-123");

    // Appended last when the file had none; a file that is not JSON is kept aside and replaced.
    write(R"({"provider":"gemini"})");
    ASSERT_TRUE(gen::saveSettings(gen::Settings(), file));
    const Var document = pelorin::parseJsonOrNull(readText(file));
    EXPECT_EQ(document.getObject()->members.back().first, "generation");
    write("{broken");
    ASSERT_TRUE(gen::saveSettings(gen::Settings(), file));
    // Only the new section is left: nothing of the broken text is carried over.
    EXPECT_EQ(pelorin::parseJsonOrNull(readText(file)).size(), 1u);
}

TEST_F(GenerationSettingsTest, PlainAndUnreadableKeys)
{
    // A key typed into the file by hand has no prefix and is taken as it stands; the next save
    // seals it.
    write(R"({"generation":{"elevenKey":"plain-eleven"}})");
    const gen::Settings plain = gen::loadSettings(file);
    EXPECT_EQ(plain.elevenKey, "plain-eleven");
    ASSERT_TRUE(gen::saveSettings(plain, file));
    EXPECT_EQ(readText(file).find("plain-eleven"), std::string::npos);
    const std::string sealed = pelorin::parseJsonOrNull(readText(file)).get("generation").get("elevenKey").toString();
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(sealed.rfind("prot:v1:", 0), 0u);

    // Sealed for the assistant's purpose: not readable here, yet kept by a save that typed no new key.
    write(R"({"generation":{"elevenKey":")" + sealed.substr(0, sealed.size() - 4) + "AAA=\"}}");
    // The last four characters were replaced, which changes the authentication tag at the end of
    // the value, so it no longer opens. Loading reports that as an empty key and not as an error.
    const gen::Settings unreadable = gen::loadSettings(file);
    EXPECT_EQ(unreadable.elevenKey, "");
    ASSERT_TRUE(gen::saveSettings(unreadable, file));
    // The stored text comes back unchanged. If the empty key were written instead, saving any
    // other setting would wipe a key that could not be read at that moment.
    EXPECT_EQ(pelorin::parseJsonOrNull(readText(file)).get("generation").get("elevenKey").toString(),
              sealed.substr(0, sealed.size() - 4) + "AAA=");

    struct Case {
        const char *setting, *variable, *expected;
    };
    // The setting wins over the variable, and the variable is used only when the setting is empty.
    // nullptr removes the variable while "" sets it to nothing; both end without a key.
    for (const Case& c : {Case {"s", "v", "s"}, Case {"", "v", "v"}, Case {"", "", ""}, Case {"", nullptr, ""}}) {
        gen::Settings s;
        s.elevenKey = c.setting;
        c.variable ? (void)setenv("ELEVENLABS_API_KEY", c.variable, 1) : (void)unsetenv("ELEVENLABS_API_KEY");
        EXPECT_EQ(gen::elevenApiKey(s), c.expected) << c.setting << "|" << (c.variable ? c.variable : "unset");
    }
    unsetenv("ELEVENLABS_API_KEY");
}

TEST(GenerationRequests, ErrorTexts)
{
    using pelorin::testing::responseOf;
    // One letter of two bytes in UTF-8, used to place the cut in the middle of a character.
    const std::string ee = "\xC3\xA9";
    // The status picks the sentence: 401 and 403 a rejected key, 429 a limit, 0 no connection,
    // others the number. The detail comes from "detail" or "error", and a blank message gives way
    // to the status or code beside it. A body that is not JSON is quoted up to 200 bytes: 199 q's
    // and a two-byte letter make 201, and the letter is dropped whole, not split.
    const std::pair<pelorin::HttpResponse, std::string> cases[] {
        {responseOf(401, R"({"detail":{"message":"","status":"invalid_api_key"}})"),
         "ElevenLabs: the API key was rejected (401): invalid_api_key"},
        {responseOf(422, R"({"detail":[{"msg":"field required"}]})"), "ElevenLabs: error 422: field required"},
        {responseOf(400, R"({"error":{"message":"bad size"}})"), "ElevenLabs: error 400: bad size"},
        {responseOf(400, R"({"error":{"message":"","code":17}})"), "ElevenLabs: error 400: 17"},
        {responseOf(403, R"({"error":"denied"})"), "ElevenLabs: the API key was rejected (403): denied"},
        {responseOf(429, std::string(500, 'q')), "ElevenLabs: rate limit or quota reached: " + std::string(200, 'q')},
        {responseOf(429, std::string(199, 'q') + ee), "ElevenLabs: rate limit or quota reached: " + std::string(199, 'q')},
        {responseOf(0, "", "cannot open request"), "ElevenLabs: could not connect (cannot open request)"},
        {responseOf(500, ""), "ElevenLabs: error 500: "},
        {responseOf(502, R"({"detail":"upstream"})"), "ElevenLabs: error 502: upstream"},
    };
    for (const auto& [r, expected] : cases)
        EXPECT_EQ(gen::errorText("ElevenLabs", r), expected) << r.status << " " << r.body;

    // The fallback is chosen only when the configured address is empty, and trailing slashes are
    // removed afterwards from whichever was taken. So "///" ends up empty instead of turning into
    // the fallback.
    const std::tuple<std::string, std::string, std::string> urls[] {
        {"", "https://api.elevenlabs.io/", "https://api.elevenlabs.io"},
        {"http://127.0.0.1:5//", "x", "http://127.0.0.1:5"},
        {"///", "x", ""},
        {"https://h/p", "x", "https://h/p"},
    };
    for (const auto& [configured, fallback, expected] : urls)
        EXPECT_EQ(gen::baseUrl(configured, fallback), expected) << configured;
    // A null becomes empty text, not the word null, and a number becomes its digits.
    EXPECT_EQ(gen::textOf(Var()), "");
    EXPECT_EQ(gen::textOf(Var(12)), "12");
}

// What the wire sees, and a transfer cut short that must not pass for an answer.
TEST(GenerationRequests, WhatGoesOnTheWire)
{
    // The handler runs on the server's side while the test reads the list, so both take this lock.
    std::mutex mutex;
    std::vector<pelorin::HttpServerRequest> seen;
    pelorin::HttpServer server;
    // Port 0 lets the system choose a free one; the address below asks the server which it got.
    server.start(0, "127.0.0.1", [&](const pelorin::HttpServerRequest& request) {
        {
            std::lock_guard lock(mutex);
            seen.push_back(request);
        }
        if (request.path == "/slow") {
            // Longer than the 100 ms after which the request is cancelled, so the flag is raised
            // while the client is still waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return pelorin::HttpServerResponse(200, std::string(10, 'x'), "application/octet-stream");
        }
        return pelorin::HttpServerResponse(200, "{}", "application/json");
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.getPort());
    const Var body = Var::makeObject({{"text", "Merhaba dünya"}, {"model_id", "eleven_v4"}});
    EXPECT_EQ(gen::send("POST", base + "/v1/tts", {{"xi-api-key", "k"}, {"Accept", "audio/mpeg"}}, &body, 5000, nullptr).status, 200);
    EXPECT_EQ(gen::send("GET", base + "/v2/voices", {{"xi-api-key", "k"}}, nullptr, 5000, nullptr).status, 200);
    {
        // The block releases the lock before the next request, whose handler needs it too.
        std::lock_guard lock(mutex);
        ASSERT_EQ(seen.size(), 2u);
        std::vector<std::string> names;
        // The headers left out are those the transport adds by itself. The rest must match in
        // content and order, so an unexpected extra header fails the test.
        for (const auto& [name, value] : seen[0].headers)
            if (name != "Host" && name != "User-Agent" && name != "Content-Length")
                names.push_back(name + ": " + value);
        EXPECT_EQ(names, (std::vector<std::string> {"xi-api-key: k", "Accept: audio/mpeg", "Content-Type: application/json"}));
        // Members keep their order, and the ü goes out as plain UTF-8, not as an escape.
        EXPECT_EQ(seen[0].body, "{\"text\":\"Merhaba dünya\",\"model_id\":\"eleven_v4\"}");
        // Without a body there is no content type either.
        EXPECT_EQ(seen[1].header("Content-Type"), "");
        EXPECT_EQ(seen[1].body, "");
    }
    std::atomic<bool> cancel {false};
    std::thread stopper([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    const pelorin::HttpResponse cut = gen::send("GET", base + "/slow", {}, nullptr, 5000, &cancel);
    stopper.join();
    // The server would have answered 200, but a cancelled transfer has status 0, the same as a
    // failed connection, so callers need no separate case for it.
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.error, "cancelled");
    EXPECT_EQ(gen::errorText("Gemini", cut), "Gemini: could not connect (cancelled)");
    // The same key header went over plain http to the loopback address above, so it is the remote
    // host that makes the difference here. The refusal takes the form of a connection error.
    const pelorin::HttpResponse plain = gen::send("GET", "http://192.0.2.3/v2/voices", {{"xi-api-key", "k"}}, nullptr, 5000, nullptr);
    EXPECT_EQ(gen::errorText("ElevenLabs", plain), "ElevenLabs: could not connect (key not sent over plain http)");
    // Stopped while the list and the lock used by its handler still exist.
    server.stop();
}

} // namespace
} // namespace lirvo::test
