// Voices and speech against a scripted ElevenLabs on 127.0.0.1, and the caption segments of an alignment.

#include "ai/generation/GenerationRequests.h"
#include "ai/generation/Speech.h"
#include "ai/generation/tests/UsageCounters.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/Random.h"
#include "pelorin/net/HttpServer.h"
#include "pelorin/net/tests/HttpTestSupport.h"

#include "pelorin/platform/net/CurlTransfer.h"
#include "pelorin/platform/net/TcpSocket.h"

#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <functional>
#include <mutex>
#include <thread>

namespace lirvo::test {
namespace {

using pelorin::Var;

// ElevenLabs as a script: each request is remembered and answered by `answer`.
class ElevenStub {
public:
    // Called for each request with the request and its index, which counts from 0 for one stub. It
    // has to be set before the first call that reaches the server, since calling an empty
    // std::function throws. A test may assign it again between calls.
    std::function<pelorin::HttpServerResponse(const pelorin::HttpServerRequest&, int)> answer;
    gen::Settings settings() const
    {
        gen::Settings s;
        s.elevenKey = "eleven-key";
        // The slash added here means the base URL ends in one, while the targets checked below
        // start with a single slash: joining address and path must not double it.
        s.elevenBaseUrl = server_.url() + "/";
        // The voice used when a call passes an empty voice id, as the speech path in
        // WhatIsSentAndWhere shows.
        s.voiceId = "default-voice";
        return s;
    }
    std::vector<pelorin::HttpServerRequest> seen() { return server_.requests(); }

private:
    // The lambda reads `answer` through `this` at each request, so a newly assigned script applies
    // from the next request on. It also ties the server to this very object: a copied or moved
    // stub would leave the lambda pointing at the old one.
    pelorin::testing::ScriptedHttpServer server_ {
        [this](const pelorin::HttpServerRequest& request, int index) { return answer(request, index); }};
};

pelorin::HttpServerResponse json(const std::string& body, int status = 200)
{
    return pelorin::HttpServerResponse(status, body, "application/json");
}

// Builds one entry of a voices page; the arguments go in unescaped, so they must not hold quotes
// or backslashes. `verified` adds a verified_languages list whose first entry is "fr" and whose
// second is the given language, so a filter finds it only by looking past the first entry.
std::string voiceJson(const std::string& id, const std::string& label, const std::string& verified = "")
{
    return fmt::format(R"({{"voice_id":"{}","name":"N{}","labels":{{"language":"{}"}},"description":"d","preview_url":"p"{}}})", id,
                       id, label, verified.empty() ? "" : R"(,"verified_languages":[{"language":"fr"},{"language":")" + verified + "\"}]");
}

// The character counter belongs to the whole process, not to a stub or a settings object. Tests
// that speak set it before they start and put it back to 0 at the end, so that one test's
// characters do not count against the next.
void setUsed(std::int32_t used) { setUsage(gen::SessionUsage::speechCharacters, used); }
std::int32_t used() { return usage(gen::SessionUsage::speechCharacters); }

TEST(Voices, FilterPagesAndSearch)
{
    // The keyless call at the end expects the missing-key message, so the variable is removed in
    // case the machine running the tests has it set.
    unsetenv("ELEVENLABS_API_KEY");
    ElevenStub stub;
    // The query picks the page: a search gets one voice with has_more true and an empty token, any
    // other request gets the four voices of the filter cases.
    stub.answer = [](const pelorin::HttpServerRequest& request, int) {
        if (request.query.find("search=") != std::string::npos)
            return json(R"({"voices":[)" + voiceJson("s1", "en") + "],\"has_more\":true,\"next_page_token\":\"\"}");
        // Of these four, the filter "en" keeps "a" by its label and "c" by its verified language.
        // "b" is dropped because "EN" is compared as written, and the last one because it has no
        // id; without a filter only the missing id counts, which leaves three.
        return json(R"({"voices":[)" + voiceJson("a", "en") + "," + voiceJson("b", "EN") + "," + voiceJson("c", "de", "en") + ","
                    + voiceJson("", "en") + R"(],"has_more":false})");
    };
    const auto kept = std::get<std::vector<gen::Voice>>(gen::listVoices(stub.settings(), "", "en"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].voiceId, "a");
    EXPECT_EQ(kept[1].voiceId, "c");
    // A voice that matched through a verified language still reports the language of its label,
    // here "de" and not "en".
    EXPECT_EQ(kept[1].language, "de");
    EXPECT_EQ(kept[0].previewUrl, "p");
    EXPECT_EQ(std::get<std::vector<gen::Voice>>(gen::listVoices(stub.settings(), "", "")).size(), 3u);
    // A page that says there is more, but names no next page, ends the list.
    EXPECT_EQ(std::get<std::vector<gen::Voice>>(gen::listVoices(stub.settings(), "a b&c", "")).size(), 1u);
    const auto seen = stub.seen();
    // The blank and the ampersand must be escaped: a bare & would end the search value at "a b"
    // and begin another parameter.
    EXPECT_EQ(seen.back().target, "/v2/voices?page_size=100&search=a%20b%26c");
    EXPECT_EQ(seen.back().header("xi-api-key"), "eleven-key");
    // Three listings, one request each: neither has_more false nor the empty token led to a second
    // page.
    EXPECT_EQ(seen.size(), 3u);

    gen::Settings keyless = stub.settings();
    keyless.elevenKey.clear();
    EXPECT_EQ(std::get<std::string>(gen::listVoices(keyless, "", "")), "ElevenLabs API key is missing (AI Settings > Generation).");
}

// Each field is its member's text whatever the member's kind, and the filter still sees the labels'
// language of a voice whose texts are being taken.
TEST(Voices, FieldsAreTheirMembersTexts)
{
    ElevenStub stub;
    stub.answer = [](const pelorin::HttpServerRequest&, int) {
        // The first voice gives each field a different JSON kind: number, null, number, true and a
        // fraction. Null becomes an empty text, the others the text they have in JSON. The second
        // voice has long strings and its members in another order, with the id last.
        return json(R"({"voices":[{"voice_id":7,"name":null,"labels":{"language":5},"description":true,"preview_url":2.5},)"
                    R"({"name":"A narrator with a name longer than short texts","description":"Calm, for documentaries and long reads.",)"
                    R"("preview_url":"https://example.invalid/preview/with/a/long/path.mp3","labels":{"language":"tr"},"voice_id":"v-1"}],)"
                    R"("has_more":false})");
    };
    const auto all = std::get<std::vector<gen::Voice>>(gen::listVoices(stub.settings(), "", ""));
    ASSERT_EQ(all.size(), 2u);
    const std::vector<std::string> first {all[0].voiceId, all[0].name, all[0].language, all[0].description, all[0].previewUrl};
    EXPECT_EQ(first, (std::vector<std::string> {"7", "", "5", "true", "2.5"}));
    const std::vector<std::string> second {all[1].voiceId, all[1].name, all[1].language, all[1].description, all[1].previewUrl};
    EXPECT_EQ(second, (std::vector<std::string> {"v-1", "A narrator with a name longer than short texts", "tr",
                                                 "Calm, for documentaries and long reads.",
                                                 "https://example.invalid/preview/with/a/long/path.mp3"}));
    // The label is the number 5 in the JSON, yet the text filter "5" finds it: the comparison uses
    // the converted text, not the JSON value.
    const auto byNumber = std::get<std::vector<gen::Voice>>(gen::listVoices(stub.settings(), "", "5"));
    ASSERT_EQ(byNumber.size(), 1u);
    EXPECT_EQ(byNumber[0].language, "5");
    EXPECT_EQ(std::get<std::vector<gen::Voice>>(gen::listVoices(stub.settings(), "", "tr"))[0].language, "tr");
}

// Five pages of 100 voices give the 500 expected here. The stub offers a further page every time,
// so the listing has to stop by its own count of pages.
TEST(Voices, FivePagesAtMost)
{
    ElevenStub stub;
    stub.answer = [](const pelorin::HttpServerRequest&, int index) {
        std::string voices;
        for (int i = 0; i < 100; ++i)
            voices += (i ? "," : "") + voiceJson(fmt::format("p{}v{}", index, i), "tr");
        // The token has a blank in it so that it needs escaping: the reply to request 0 names "t
        // 0", and request 1 must carry it as t%200.
        return json(fmt::format(R"({{"voices":[{}],"has_more":true,"next_page_token":"t {}"}})", voices, index));
    };
    const auto all = std::get<std::vector<gen::Voice>>(gen::listVoices(stub.settings(), "", ""));
    EXPECT_EQ(all.size(), 500u);
    const auto seen = stub.seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].target, "/v2/voices?page_size=100&next_page_token=t%200");
    // From here the same stub refuses. The text after "(401): " is taken from detail.message in
    // the body.
    stub.answer = [](const pelorin::HttpServerRequest&, int) { return json(R"({"detail":{"message":"bad"}})", 401); };
    EXPECT_EQ(std::get<std::string>(gen::listVoices(stub.settings(), "", "")), "ElevenLabs: the API key was rejected (401): bad");
}

// ElevenLabs over https with a certificate of its own: refused until its CA is trusted.
TEST(Voices, TlsIsVerified)
{
    lirvo::testing::ScratchFolder folder;
    const std::string cert = folder.file("self.pem").getPath(), key = folder.file("self.key").getPath();
    // Without a certificate there is nothing to serve over TLS, so the test is skipped rather than
    // failed.
    if (!pelorin::testing::makeSelfSignedCertificate(cert, key))
        GTEST_SKIP() << "no openssl";
    // Runs one listing against a fresh TLS server and returns its error text, or "voices" for any
    // list at all. Both halves of the test use it, so the trusted authority is the only thing that
    // differs between them.
    const auto listFromStub = [&] {
        std::string seen;
        pelorin::testing::withTlsStub(LIRVO_TLS_SERVER, {cert, key, "1"}, [&](int port) {
            gen::Settings settings;
            settings.elevenKey = "k";
            settings.elevenBaseUrl = "https://127.0.0.1:" + std::to_string(port);
            const auto result = gen::listVoices(settings, "", "");
            seen = std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string("voices");
            // 7 is curl's code for a connection that could not be made, which a server that is not
            // listening yet also gives. The callback returns false for that one outcome; each
            // further call overwrites `seen`, so the last outcome is the one reported.
            return seen != "ElevenLabs: could not connect (request failed (7))";
        });
        return seen;
    };
    // 60 is curl's code for a peer certificate that could not be verified. The server was reached,
    // and the handshake is what failed.
    EXPECT_EQ(listFromStub(), "ElevenLabs: could not connect (request failed (60))");
    // The certificate is self-signed, so it serves as its own authority. The setting outlives this
    // call and has to be cleared below, or later transfers in the process would go on using it.
    pelorin::platform::setCurlCertificateAuthorityForTests(cert);
    EXPECT_EQ(listFromStub(), "voices");
    pelorin::platform::setCurlCertificateAuthorityForTests({});
}

// `alignment` is inserted as raw JSON, so callers pass an object and not a quoted text. The
// default audio is 12 base64 characters without padding, which decode to 12 / 4 * 3 = 9 bytes.
std::string speechReply(const std::string& alignment, const std::string& audio = "SUQzBAAAAAAA")
{
    return R"({"audio_base64":")" + audio + R"(","alignment":)" + alignment + "}";
}

// The order of the checks shows in settings with several faults at once: the first case lacks key,
// voice and text and must name the key, the second lacks voice and text and must name the voice,
// the third lacks only the text.
TEST(Speech, ChecksComeInOrderAndTheLimitHolds)
{
    ElevenStub stub;
    stub.answer = [](const pelorin::HttpServerRequest&, int) {
        return json(speechReply(R"({"characters":["a"],"character_start_times_seconds":[0],"character_end_times_seconds":[0.5]})"));
    };
    gen::Settings noKey = stub.settings();
    noKey.elevenKey.clear();
    noKey.voiceId.clear();
    gen::Settings noVoice = stub.settings();
    noVoice.voiceId.clear();
    struct Case {
        gen::Settings settings;
        std::string text;
        std::string error;
    };
    setUsed(0);
    const Case cases[] {
        {noKey, "", "ElevenLabs API key is missing (AI Settings > Generation)."},
        {noVoice, "", "No voice is selected: pass a voice id (list_voices) or set one in AI Settings > Generation."},
        {stub.settings(), "", "The text is empty."},
    };
    unsetenv("ELEVENLABS_API_KEY");
    for (const Case& c : cases)
        EXPECT_EQ(std::get<std::string>(gen::generateSpeech(c.settings, c.text, "", nullptr)), c.error);
    // All three refusals happen before anything is sent.
    EXPECT_TRUE(stub.seen().empty());

    // 29995 + 10 characters would make 30005, over the limit of 30000, so the whole text is
    // refused and not shortened. From 29990 the same text lands exactly on 30000, which is still
    // allowed.
    setUsed(29995);
    EXPECT_EQ(std::get<std::string>(gen::generateSpeech(stub.settings(), "0123456789", "", nullptr)),
              "Speech limit reached (29995 of 30000 characters used this session). Raise it in AI Settings > Generation.");
    setUsed(29990);
    const auto spoken = gen::generateSpeech(stub.settings(), "0123456789", "", nullptr);
    // The streamed get<std::string> is evaluated only when the assertion fails; on a good result
    // it would throw, because the variant then holds a Speech.
    ASSERT_TRUE(std::holds_alternative<gen::Speech>(spoken)) << std::get<std::string>(spoken);
    EXPECT_EQ(used(), 30000);
    EXPECT_EQ(std::get<gen::Speech>(spoken).characters, 10);
    EXPECT_EQ(std::get<gen::Speech>(spoken).audio.size(), 9u);

    // "hello" is five characters. The 401 leaves the counter at 100, and since this body has no
    // detail.message, the error shows detail.status instead.
    setUsed(100);
    stub.answer = [](const pelorin::HttpServerRequest&, int) { return json(R"({"detail":{"status":"quota"}})", 401); };
    EXPECT_EQ(std::get<std::string>(gen::generateSpeech(stub.settings(), "hello", "", nullptr)),
              "ElevenLabs: the API key was rejected (401): quota");
    EXPECT_EQ(used(), 100) << "a refused request gives its characters back";
    stub.answer = [](const pelorin::HttpServerRequest&, int) { return json(R"({"audio_base64":"***"})"); };
    EXPECT_EQ(std::get<std::string>(gen::generateSpeech(stub.settings(), "hello", "", nullptr)), "ElevenLabs returned no audio.");
    // Here the service did answer with 200, only the audio could not be decoded. The characters
    // stay charged: 100 + 5 = 105, unlike after the refusal above.
    EXPECT_EQ(used(), 105);
    setUsed(0);
}

TEST(Speech, WhatIsSentAndWhere)
{
    ElevenStub stub;
    // An empty alignment object is enough for a Speech: the audio counts even when there are no
    // character times to make captions from.
    stub.answer = [](const pelorin::HttpServerRequest&, int) { return json(speechReply("{}")); };
    gen::Settings s = stub.settings();
    setUsed(0);
    ASSERT_TRUE(std::holds_alternative<gen::Speech>(gen::generateSpeech(s, "Merhaba", "", nullptr)));
    // Only the model changes between the two calls. The body for the default model carries
    // language_code "tr", the body for this one must leave the member out.
    s.speechModel = "eleven_multilingual_v2_turbo";
    ASSERT_TRUE(std::holds_alternative<gen::Speech>(gen::generateSpeech(s, "Merhaba", "", nullptr)));
    // A voice id that would leave its path segment never goes out: the key stays with the speech endpoint.
    for (const char* id : {"x/../../v1/user?a=", "..", "a%2Fb", "v 1"})
        EXPECT_EQ(std::get<std::string>(gen::generateSpeech(s, "Merhaba", id, nullptr)),
                  fmt::format("The voice id \"{}\" is not valid: pass an id from list_voices.", id));
    // "Merhaba" is seven characters and was spoken twice. The four refused ids added nothing to
    // the counter, and the two recorded requests show that none of them reached the server.
    EXPECT_EQ(used(), 14) << "nothing charged for a refused id";
    const auto seen = stub.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/v1/text-to-speech/default-voice/with-timestamps?output_format=mp3_44100_128");
    EXPECT_EQ(seen[0].body, R"({"text":"Merhaba","model_id":"eleven_v4","language_code":"tr"})");
    EXPECT_EQ(seen[0].header("xi-api-key"), "eleven-key");
    EXPECT_EQ(seen[1].body, R"({"text":"Merhaba","model_id":"eleven_multilingual_v2_turbo"})");
    setUsed(0);
}

// Times from the service are never trusted: not finite, negative or falling, they still give captions
// that end after they start, and a finite duration.
TEST(Speech, TimesFromTheServiceAreMadeSteady)
{
    ElevenStub stub;
    stub.answer = [](const pelorin::HttpServerRequest&, int) {
        // The raw string is closed and reopened around a plain " " literal, which is the fourth
        // character, the blank. Six characters match the text "Ab. Cd" and the six entries of each
        // time list. The bad times are of several kinds: the string "nan", negative numbers, and
        // 1e999, which is too large for a double.
        return json(speechReply(R"({"characters":["A","b",".",")" " " R"(","C","d"],)"
                                R"("character_start_times_seconds":["nan",0.2,-1,0.5,1e999,0.4],)"
                                R"("character_end_times_seconds":[0.1,"nan",0.05,0.6,1e999,-3]})"));
    };
    setUsed(0);
    const auto result = gen::generateSpeech(stub.settings(), "Ab. Cd", "", nullptr);
    ASSERT_TRUE(std::holds_alternative<gen::Speech>(result));
    const gen::Speech& speech = std::get<gen::Speech>(result);
    EXPECT_TRUE(std::isfinite(speech.durationSeconds));
    ASSERT_EQ(speech.segments.size(), 2u);
    // `last` is the end of the caption before. Starting it at 0 also rules out a negative start
    // for the first caption.
    double last = 0;
    for (const gen::CaptionSegment& segment : speech.segments) {
        EXPECT_TRUE(std::isfinite(segment.start) && std::isfinite(segment.end));
        EXPECT_LE(segment.start, segment.end) << segment.text;
        EXPECT_GE(segment.start, last);
        last = segment.end;
    }
    EXPECT_EQ(speech.segments[0].text, "Ab.");
    EXPECT_EQ(speech.segments[1].text, "Cd");
    setUsed(0);
}

// Characters with start i/10 and end i/10 + 0.05.
std::vector<gen::CaptionSegment> segmentsOf(const std::vector<std::string>& characters, int limit = 42)
{
    std::vector<double> starts, ends;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        starts.push_back(static_cast<double>(i) / 10);
        ends.push_back(static_cast<double>(i) / 10 + 0.05);
    }
    // Start i/10 and end i/10 + 0.05 leave a gap of 0.05 after each character, so an expected time
    // tells which character it came from and whether its start or its end was used.
    return gen::captionSegments(characters, starts, ends, limit);
}

// Splits UTF-8 text into code points, one string each, as the alignment lists them. Bytes of the
// form 10xxxxxx continue the character before, so the three bytes of "…" become one element. Each
// round takes at least one byte, and the size check stops at the end of a text that breaks off
// inside a character.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

TEST(CaptionSegments, TheCases)
{
    struct Case {
        std::string text;
        std::vector<std::string> captions;
    };
    // Twelve words and eleven blanks, 59 characters. The limit of 42 is reached at index 41,
    // inside "iiii"; the cut goes back to the blank at index 39, and the letters already read move
    // on to the next caption.
    const std::string sixty = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll";
    // A stop mark ends a caption only before a blank, a line break or the end of the text, so
    // "3.14" and "?\"" do not split. Leading blanks are skipped, and a line break ends a caption
    // by itself. The 50 letters stay whole despite the limit because there is no blank to cut at.
    // In the last case both blanks at the cut disappear.
    const Case cases[] {
        {"One two. Three four.", {"One two.", "Three four."}},
        {"Pi is 3.14 roughly", {"Pi is 3.14 roughly"}},
        {"  \n Lead", {"Lead"}},
        {"Line one\nLine two", {"Line one", "Line two"}},
        {"Wait…  Go!", {"Wait…", "Go!"}},
        {"Why?\" she", {"Why?\" she"}},
        {std::string(50, 'w'), {std::string(50, 'w')}},
        {sixty, {"aaaa bbbb cccc dddd eeee ffff gggg hhhh", "iiii jjjj kkkk llll"}},
        {"aaaa bbbb cccc dddd eeee ffff gggg hhhh  iiii jjjj", {"aaaa bbbb cccc dddd eeee ffff gggg hhhh", "iiii jjjj"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const gen::CaptionSegment& s : segmentsOf(split(c.text)))
            texts.push_back(s.text);
        EXPECT_EQ(texts, c.captions) << c.text;
    }
    // The full stop is character 7 and ends at 0.7 + 0.05; the "T" is character 9 and starts at
    // 0.9. The blank between them belongs to neither caption.
    const auto two = segmentsOf(split("One two. Three four."));
    EXPECT_DOUBLE_EQ(two[0].end, 0.75) << "the end of its full stop";
    EXPECT_DOUBLE_EQ(two[1].start, 0.9) << "the start of its first letter";
    // The blank at index 39 ends at 3.9 + 0.05 = 3.95, before the next word starts at 4.0, so the
    // earlier of the two times is the cut. Both captions share it.
    const auto cut = segmentsOf(split(sixty));
    EXPECT_DOUBLE_EQ(cut[0].end, 3.95) << "the end of the blank it was cut at";
    EXPECT_DOUBLE_EQ(cut[1].start, 3.95);
}

// A blank that ends after the next character starts: the cut is where the carried word starts, and no
// caption ends before it starts or after the next one starts.
TEST(CaptionSegments, OverlappingTimesKeepTheCaptionsInOrder)
{
    const std::vector<std::string> characters = split("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj. Kk");
    std::vector<double> starts, ends;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // Each character ends exactly where the next one starts, so the one end changed below is
        // the only overlap.
        starts.push_back(static_cast<double>(i) * 0.08);
        ends.push_back(static_cast<double>(i + 1) * 0.08);
    }
    ends[39] = 5.0; // the blank before "iiii", where the length cut falls
    const auto segments = gen::captionSegments(characters, starts, ends, 42);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[1].text, "iiii jjjj.");
    // The blank now ends at 5.0, but "iiii" starts at 40 * 0.08 = 3.2, so the cut is 3.2. Cutting
    // at 5.0 would start the second caption after its own last character ends, at 50 * 0.08 = 4.0.
    EXPECT_DOUBLE_EQ(segments[0].end, starts[40]);
    EXPECT_DOUBLE_EQ(segments[1].start, starts[40]);
    EXPECT_DOUBLE_EQ(segments[1].end, ends[49]);
    EXPECT_DOUBLE_EQ(segments[2].start, starts[51]);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        EXPECT_LE(segments[k].start, segments[k].end) << k;
        if (k + 1 < segments.size()) {
            EXPECT_LE(segments[k].end, segments[k + 1].start) << k;
        }
    }
}

// Random alignments against a python model of the rules, some with times that overlap or go back; every
// caption is in time order and neither starts nor ends with a blank.
TEST(CaptionSegments, RandomAlignmentsMatchThePythonModel)
{
    // The fixed seed gives the same alignments on each run, so a failing index can be looked up
    // again.
    pelorin::Random random = pelorin::Random::fromSeed(4242);
    // The blank is listed twice to make words short and cuts frequent. The two- and three-byte
    // characters tell a count of characters from an offset in bytes, and the quote can follow a
    // stop mark, which then must not end the caption.
    const std::vector<std::string> pieces {"a", "b", " ", " ", "\n", ".", "!", "?", "\xE2\x80\xA6", "1", "\xC3\xA7", "\""};
    std::string input;
    std::vector<std::vector<gen::CaptionSegment>> ours;
    for (int i = 0; i < 5000; ++i) {
        std::vector<std::string> characters;
        std::vector<double> starts, ends;
        // 0 to 89 characters; an empty alignment is among the possible inputs and must give no
        // captions.
        const int length = static_cast<int>(random.next() % 90);
        double t = 0;
        // One alignment in four. Its ends lie from 0.1 before to 0.199 after the start of the next
        // character, so they can overlap it, fall back, or be negative near the beginning.
        const bool unsteady = i % 4 == 0;
        for (int j = 0; j < length; ++j) {
            characters.push_back(pieces[random.next() % pieces.size()]);
            starts.push_back(t);
            t += static_cast<double>(random.next() % 100) / 1000;
            // A character that runs past the next one's start, or a time before the last.
            ends.push_back(unsteady ? t + static_cast<double>(random.next() % 300) / 1000 - 0.1 : t);
        }
        // Limits from 5 to 44, small enough against the lengths for the length cut to occur often.
        const int limit = 5 + static_cast<int>(random.next() % 40);
        ours.push_back(gen::captionSegments(characters, starts, ends, limit));
        Var c = Var::array(), s = Var::array(), e = Var::array();
        for (std::size_t j = 0; j < characters.size(); ++j) {
            c.append(characters[j]);
            s.append(starts[j]);
            e.append(ends[j]);
        }
        // One JSON object per line. A line break among the characters is escaped inside its JSON
        // string, so it cannot split an alignment over two lines of input.
        input += pelorin::toJson(Var::makeObject({{"c", c}, {"s", s}, {"e", e}, {"limit", limit}})) + "\n";
    }
    // The model counts characters but cuts by UTF-8 bytes. With limit 5, "ab cde" reaches the
    // limit at "d": "ab" is put out, "cd" is carried on with a count of 2, and "e" joins it. When
    // the limit falls on the blank itself, nothing is carried and the next caption opens at the
    // next character that is not blank. A last pass raises each start to the end before it and
    // each end to its own start. Changing the rules of captionSegments means changing them here
    // too.
    const auto judged = lirvo::testing::runPython(R"(
import json, sys
def segments(c, s, e, limit):
    out, cur, opened, last_space, space_entry, space_end, counter = [], None, False, None, 0, 0.0, 0
    def close():
        nonlocal cur, opened, last_space, counter
        if cur is not None:
            text = cur[2].rstrip(' \n')
            if text:
                out.append([cur[0], cur[1], text])
        cur, opened, last_space, counter = None, False, None, 0
    n = min(len(c), len(s), len(e))
    for i in range(n):
        ch = c[i]
        if not opened:
            if ch in (' ', '\n'):
                continue
            if cur is None:
                cur = [s[i], 0.0, '']
            else:
                cur[0] = s[i]
        if ch == '\n':
            close()
            continue
        cur[2] += ch
        cur[1] = e[i]
        if ch == ' ':
            last_space, space_entry, space_end = len(cur[2].encode()) - 1, i, e[i]
        if ch in ('.', '!', '?', '\u2026') and (i + 1 == n or c[i + 1] in (' ', '\n')):
            close()
            continue
        opened = True
        counter += 1
        if counter >= limit and last_space is not None:
            raw = cur[2].encode()
            carried = raw[last_space + 1:].decode()
            kept = raw[:last_space].decode().rstrip(' ')
            previous_end = cur[1]
            cut = min(space_end, s[space_entry + 1]) if carried else space_end
            if kept:
                out.append([cur[0], cut, kept])
            cur = [cut, previous_end, carried]
            counter = len(carried)
            last_space = None
            if not carried:
                cur, opened = None, False
    close()
    last = 0.0
    for segment in out:
        segment[0] = max(segment[0], last)
        segment[1] = max(segment[1], segment[0])
        last = segment[1]
    return out
for line in sys.stdin:
    d = json.loads(line)
    print(json.dumps(segments(d['c'], d['s'], d['e'], d['limit'])))
)", input);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    const auto lines = lirvo::testing::splitLines(judged.out);
    // Each alignment prints one line, an empty one as []. The counts must agree before the loop
    // pairs results by index.
    ASSERT_EQ(lines.size(), ours.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The model prints each caption as [start, end, text], hence the positions 0, 1 and 2
        // below.
        const Var expected = pelorin::parseJsonOrNull(lines[i]);
        ASSERT_EQ(ours[i].size(), expected.size()) << "alignment " << i << ": " << lines[i];
        double last = 0;
        for (std::size_t k = 0; k < ours[i].size(); ++k) {
            const gen::CaptionSegment& segment = ours[i][k];
            EXPECT_EQ(segment.text, expected.at(k).at(2).toString()) << i;
            EXPECT_DOUBLE_EQ(segment.start, expected.at(k).at(0).toDouble()) << i;
            EXPECT_DOUBLE_EQ(segment.end, expected.at(k).at(1).toDouble()) << i;
            EXPECT_GE(segment.start, last) << i;
            EXPECT_LE(segment.start, segment.end) << i;
            last = segment.end;
            // This one stops the test, because front() and back() on an empty string are
            // undefined.
            ASSERT_FALSE(segment.text.empty());
            EXPECT_NE(segment.text.front(), ' ') << i;
            EXPECT_NE(segment.text.back(), ' ') << i;
        }
    }
}

// The count is in code points, as python's len gives it: four UTF-8 bytes of one character count
// as 1, while an "e" followed by a combining accent counts as 2.
TEST(CaptionSegments, CharacterCountsMatchPython)
{
    pelorin::Random random = pelorin::Random::fromSeed(115);
    const std::vector<std::string> pieces {"a", " ", "ç", "ğ", "€", "\xF0\x9F\x8E\xAC", "e\xCC\x81", "\xE2\x80\xA6", "\n"};
    std::string input;
    std::vector<std::int32_t> ours;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        // The number of pieces, 0 to 29, is drawn once when the loop starts, so empty texts occur
        // as well.
        for (int j = static_cast<int>(random.next() % 30); j > 0; --j)
            text += pieces[random.next() % pieces.size()];
        // Written as a JSON string, a text with line breaks still takes one line, and python
        // prints one number for it.
        input += pelorin::toJson(Var(text)) + "\n";
        ours.push_back(gen::characterCount(text));
    }
    const auto judged = lirvo::testing::runPython("import json, sys\nfor line in sys.stdin: print(len(json.loads(line)))\n", input);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    const auto counts = lirvo::testing::numbersIn(judged.out);
    ASSERT_EQ(counts.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], static_cast<std::int32_t>(counts[i])) << i;
}

} // namespace
} // namespace lirvo::test
