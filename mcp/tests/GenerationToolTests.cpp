// Content generation with scripted services: files and records, captions, arguments to the services,
// calls from several threads, and steps the message thread is too busy to take.

#include "ToolFixture.h"

#include "ai/generation/GenerationServices.h"
#include "mcp/McpService.h"
#include "mcp/MessageThreadStep.h"
#include "pelorin/net/tests/HttpTestSupport.h"
#include "pelorin/imageformats/ImageFileFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Answers every call from the script and remembers what it was asked.
class ScriptedServices final : public gen::Services {
public:
    // One record serves all four calls, so some fields change meaning: for "voices", text holds
    // the search and aspect the language; for "speech", aspect holds the voice id. Fields a call
    // has no use for stay empty or 0.
    struct Asked {
        std::string what, text, aspect, imageType;
        std::int32_t seconds = 0;
        std::vector<std::uint8_t> image;
    };

    gen::Result<std::vector<gen::Voice>> listVoices(const gen::Settings&, const std::string& search,
                                                    const std::string& language) override
    {
        // Recorded before the error check, so failed calls count too.
        record({"voices", search, language, {}, 0, {}});
        if (!voiceError.empty())
            return voiceError;
        std::vector<gen::Voice> kept;
        // Just the language filters. The search text is recorded but never narrows the list.
        for (const gen::Voice& v : voices)
            if (language.empty() || v.language == language)
                kept.push_back(v);
        return kept;
    }
    gen::Result<gen::Speech> generateSpeech(const gen::Settings&, const std::string& text, const std::string& voice,
                                                  const std::atomic<bool>*) override
    {
        record({"speech", text, voice, {}, 0, {}});
        return speech;
    }
    gen::Result<gen::Media> generateImage(const gen::Settings&, const AiSettings&, const std::string& prompt,
                                           const std::string& aspect, bool, const std::atomic<bool>* cancel) override
    {
        // Recorded before the wait below, so a test can watch calls() grow and know that the
        // caller is now inside the service.
        record({"image", prompt, aspect, {}, 0, {}});
        if (holdUntilCancelled) {
            // As a slow service does: it gives up once told to, else only after a long time.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The 30 second limit lets the thread end even if the cancel flag is never raised or
            // none was passed.
            while (!(cancel && cancel->load()) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::string("cancelled");
        }
        return image;
    }
    gen::Result<gen::Media> generateVideo(const gen::Settings&, const AiSettings&, const std::string& prompt,
                                           const std::string& aspect, std::int32_t seconds,
                                           const std::vector<std::uint8_t>& startImage, const std::string& type,
                                           const std::atomic<bool>*) override
    {
        record({"video", prompt, aspect, type, seconds, startImage});
        // The same bytes come back for every request; the tests look at what was asked, not at the
        // video.
        return gen::Media{{0, 0, 0, 0x18, 'f', 't', 'y', 'p'}, "video/mp4"};
    }
    // Returns a copy taken under the lock, because tests read the calls while tool threads may
    // still be adding to them.
    std::vector<Asked> calls()
    {
        const std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }

    std::vector<gen::Voice> voices;
    std::string voiceError;
    gen::Speech speech;
    gen::Media image{{0x89, 'P', 'N', 'G'}, "image/png"};
    // Atomic, since the test sets it on its own thread and generateImage reads it on the thread of
    // the call.
    std::atomic<bool> holdUntilCancelled{false};

private:
    void record(Asked asked)
    {
        const std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(std::move(asked));
    }
    std::mutex lock_;
    std::vector<Asked> calls_;
};

class GenerationToolTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        generated = folder.file("Generated");
        // Sends generated files into this test's own folder. The fixture only names the directory
        // and does not create it, which lets a test check that nothing was written.
        setenv("LIRVO_GENERATED_DIR", generated.getPath().c_str(), 1);
        gen::installServices(services);
        services->speech.audio = {'I', 'D', '3'};
        // Differs on purpose from the 2.5 seconds the prober reports for an mp3, so a test can
        // tell which of the two lengths was used.
        services->speech.durationSeconds = 2.0;
        services->speech.characters = 13;
        // The second segment lasts 0.01 s, less than a frame at 25 or 30 frames per second, so its
        // caption needs a minimum length.
        services->speech.segments = {{0.0, 1.0, "Hello, world!"}, {1.02, 1.03, "Again."}};
        // Every file in the generated folder probes as the kind its extension says.
        editor->mediaPool.setProber([](const pelorin::File& file) {
            // Judges by the name alone and never opens the file, so scripted bytes that are no
            // real media can still be imported. Everything except mp3 and mp4 counts as an image,
            // including a name without a dot: npos + 1 is 0, so the whole name is taken as the
            // extension.
            MediaProbe probe;
            const std::string name = file.getFileName();
            const std::string extension = name.substr(name.rfind('.') + 1);
            probe.item = probedItem(extension == "mp3" ? MediaItem::audio : extension == "mp4" ? MediaItem::video : MediaItem::image,
                                    extension == "mp3" ? 2.5 : 0.0);
            probe.item->name = name;
            probe.item->path = file.getPath();
            return probe;
        });
    }
    void TearDown() override
    {
        // The timeout, the installed services and the environment variable outlive a single test,
        // so all three are put back here. One test lowers the timeout to 50 ms, which would make
        // later ones fail on a slow machine.
        mcp::setStepStartTimeout(std::chrono::seconds(60));
        gen::installServices(nullptr);
        unsetenv("LIRVO_GENERATED_DIR");
        ToolTest::TearDown();
    }
    // The record lies beside its media file under the full name plus ".json", such as
    // "Hello-world.mp3.json". A record that cannot be read gives an empty string.
    std::string recordOf(const std::string& name) const
    {
        const auto bytes = generated.getChild(name + ".json").readBytes();
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    std::shared_ptr<ScriptedServices> services = std::make_shared<ScriptedServices>();
    pelorin::File generated;
};

TEST_F(GenerationToolTest, SpeechIsSavedUnderItsTextAndImported)
{
    // The file name comes from the text: punctuation goes and the space becomes a hyphen.
    const Var first = okJson("generate_speech", R"({"text":"Hello, world!","voice_id":""})");
    EXPECT_EQ(first.get("media").get("name").toString(), "Hello-world.mp3");
    EXPECT_TRUE(generated.getChild("Hello-world.mp3").exists());
    const Var record = pelorin::parseJsonOrNull(recordOf("Hello-world.mp3"));
    EXPECT_EQ(record.get("kind").toString(), "speech");
    EXPECT_EQ(record.get("provider").toString(), "elevenlabs");
    EXPECT_EQ(record.get("model").toString(), "eleven_v4");
    EXPECT_EQ(record.get("voice_id").toString(), ""); // given empty: the record says so
    EXPECT_EQ(record.get("language").toString(), "tr");
    EXPECT_TRUE(record.has("created"));
    EXPECT_EQ(first.get("duration_seconds").toDouble(), 2.0);
    // 2.0 s at 30 frames per second.
    EXPECT_EQ(first.get("duration_frames").toInt(), 60);
    EXPECT_EQ(first.get("characters").toInt(), 13);
    EXPECT_EQ(pelorin::toJson(first.get("segments")),
              R"([{"start":0.0,"end":1.0,"text":"Hello, world!"},{"start":1.02,"end":1.03,"text":"Again."}])");
    // Present only when the call asked for captions.
    EXPECT_FALSE(first.has("captions_added"));

    // The same text again gets a number instead of overwriting the first file.
    EXPECT_EQ(okJson("generate_speech", R"({"text":"Hello, world!"})").get("media").get("name").toString(),
              "Hello-world-2.mp3");
    // A name cannot lead out of the generated folder: the path parts are dropped and "x" is left.
    EXPECT_EQ(okJson("generate_speech", R"({"text":"x","name":"../../x"})").get("media").get("path").toString(),
              generated.getChild("x.mp3").getPath());
    // Nothing in "?!" can be used in a file name, so a fixed name takes its place.
    EXPECT_EQ(okJson("generate_speech", R"({"text":"?!"})").get("media").get("name").toString(), "speech.mp3");

    // Without timings the imported item's length stands in.
    services->speech.durationSeconds = 0;
    EXPECT_EQ(okJson("generate_speech", R"({"text":"later"})").get("duration_seconds").toDouble(), 2.5);
    // Importing is no edit.
    EXPECT_TRUE(editor->undoStack.empty());
}

TEST_F(GenerationToolTest, CaptionsArePlacedFromTheGivenFrameOverOlderOnes)
{
    // At 25 frames per second the first segment covers 0 to 25, placed at 100 to 125. The second
    // starts at 1.02 * 25 = 25.5, rounded to 26, and ends at 25.75, also 26; it is stretched to
    // one frame, 126 to 127.
    editor->sequence.fps = 25.0;
    editor->perform("Caption", [](Sequence& s) { s.captions.push_back({110, 200, "old"}); });
    const Var result = okJson("generate_speech", R"({"text":"Hello, world! Again.","captions_at":100})");
    EXPECT_EQ(result.get("captions_added").toInt(), 2);
    EXPECT_EQ(lastStep(), "Add Captions");
    // The older caption at 110 to 200 overlaps the new ones and goes entirely; the part after 127
    // is not kept.
    const std::vector<Caption> expected = {{100, 125, "Hello, world!"}, {126, 127, "Again."}};
    EXPECT_EQ(editor->sequence.captions, expected);

    const std::size_t media = editor->mediaPool.list().size();
    // A frame it cannot take is refused before the service is asked: no speech is paid for and imported.
    const std::size_t calls = services->calls().size();
    // Two different refusals: "zz" cannot be read as a frame at all, while -10 can be read but
    // lies before the sequence starts.
    EXPECT_EQ(fails("generate_speech", R"({"text":"late","captions_at":"zz"})"), frameRefusal("captions_at", R"("zz")"));
    EXPECT_EQ(fails("generate_speech", R"({"text":"early","captions_at":-10})"),
              "captions_at must be 0 or later (frames of the sequence)");
    EXPECT_EQ(editor->mediaPool.list().size(), media);
    EXPECT_EQ(services->calls().size(), calls);
    EXPECT_EQ(editor->sequence.captions, expected);
}

TEST_F(GenerationToolTest, PicturesFollowTheSequenceShapeAndTheirType)
{
    // The aspect is the one the service must be asked for, and output is what it then answers.
    struct Case {
        std::int32_t width, height;
        std::string arguments, aspect, file;
        gen::Media output;
    };
    // Without an "aspect" the shape comes from the sequence, so 1080x1920 asks for 9:16; a given
    // one wins, as 4:3 does over the square sequence. The extension follows the type the service
    // returned: .jpg for image/jpeg, .png for the other two. A given name replaces the one made
    // from the prompt.
    const Case cases[] = {
        {1080, 1920, R"({"prompt":"A tall one"})", "9:16", "A-tall-one.png", {{1}, "image/png"}},
        {1920, 1080, R"({"prompt":"wide"})", "16:9", "wide.png", {{1}, "image/webp"}},
        {500, 500, R"({"prompt":"sq","name":"logo"})", "1:1", "logo.jpg", {{1}, "image/jpeg"}},
        {500, 500, R"({"prompt":"given","aspect":"4:3"})", "4:3", "given.png", {{1}, "image/png"}},
    };
    const std::size_t asked = services->calls().size();
    EXPECT_EQ(fails("generate_image", R"({"prompt":"given","aspect":"21:9"})"),
              R"(aspect: expected one of "16:9", "9:16", "1:1", "4:3", "3:4", got "21:9")");
    EXPECT_EQ(services->calls().size(), asked) << "refused before the service is paid";
    for (const Case& c : cases) {
        editor->sequence.width = c.width;
        editor->sequence.height = c.height;
        services->image = c.output;
        const Var result = okJson("generate_image", c.arguments);
        EXPECT_EQ(result.get("media").get("name").toString(), c.file) << c.arguments;
        EXPECT_EQ(services->calls().back().aspect, c.aspect) << c.arguments;
    }
    // The record keeps the aspect that was worked out, though this call gave none, and the prompt
    // rather than the name.
    const Var record = pelorin::parseJsonOrNull(recordOf("logo.jpg"));
    EXPECT_EQ(pelorin::toJson(Var::makeObject({{"kind", record.get("kind")}, {"prompt", record.get("prompt")},
                                               {"aspect", record.get("aspect")}, {"provider", record.get("provider")}})),
              R"({"kind":"image","prompt":"sq","aspect":"1:1","provider":"openai"})");
}

TEST_F(GenerationToolTest, VideoTakesAClampedLengthAndAStartPictureByItsBytes)
{
    // Lengths beyond 3..15 are limited, not refused, and the record says the length asked for.
    for (const auto& [given, asked] :
         std::vector<std::pair<std::string, int>>{{"1", 3}, {"20", 15}, {"1e10", 15}, {"\"15\"", 15}, {"9", 9}, {"3", 3}}) {
        // The value is pasted in as raw JSON, so "15" with its quotes arrives as a string and 1e10
        // as a number.
        ok("generate_video", R"({"prompt":"waves","seconds":)" + given + "}");
        EXPECT_EQ(services->calls().back().seconds, asked) << given;
    }
    // Limiting applies to whole numbers only; a fraction or a word is refused, and the message
    // repeats it as it was written in the JSON.
    for (const char* given : {"4.5", "\"x\""})
        EXPECT_EQ(fails("generate_video", R"({"prompt":"waves","seconds":)" + std::string(given) + "}"),
                  "seconds: expected an integer (limited to 3 to 15), got " + std::string(given));
    // All six calls share a prompt, so the later files have numbered names and waves.mp4 belongs
    // to the first.
    const Var record = pelorin::parseJsonOrNull(recordOf("waves.mp4"));
    EXPECT_EQ(record.get("seconds").toInt(), 3) << "the first, asked for 1 second";
    EXPECT_EQ(record.get("provider").toString(), "gemini");

    const std::int32_t sound = addMedia(MediaItem::audio, 2.0);
    const std::size_t calls = services->calls().size();
    // A media item of the wrong kind and an id that does not exist get the same answer.
    EXPECT_EQ(fails("generate_video", R"({"prompt":"p","image_media_id":)" + std::to_string(sound) + "}"),
              "image_media_id must be a still image in the project");
    EXPECT_EQ(fails("generate_video", R"({"prompt":"p","image_media_id":777})"),
              "image_media_id must be a still image in the project");
    EXPECT_EQ(services->calls().size(), calls); // refused before the service is paid

    const pelorin::Image picture(pelorin::Image::ARGB, 4, 4);
    // Encodes the picture in the format that goes with the extension, to be saved below under a
    // name that says another.
    const auto encoded = [&picture](const char* extension) {
        return pelorin::ImageFileFormat::findForExtension(extension)->encodeImage(picture);
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string type;
    };
    // The type sent must come from the bytes. PNG and JPEG go to the service unchanged, which the
    // comparison with c.bytes proves.
    const Case cases[] = {
        {"shot.JPEG", encoded("png"), "image/png"},   // a name that lies
        {"shot2.png", encoded("jpg"), "image/jpeg"},
    };
    for (const Case& c : cases) {
        const pelorin::File file = folder.write(c.name, std::string(c.bytes.begin(), c.bytes.end()));
        // Asserted, because the id is taken from the last item in the pool, which is this file
        // only if the import worked.
        ASSERT_TRUE(editor->importMedia({file}).empty());
        const std::int32_t id = editor->mediaPool.list().back().id;
        ok("generate_video", R"({"prompt":"p","image_media_id":)" + std::to_string(id) + "}");
        EXPECT_EQ(services->calls().back().imageType, c.type) << c.name;
        EXPECT_EQ(services->calls().back().image, c.bytes) << c.name;
    }

    // A picture of another kind goes as PNG, converted.
    const std::string bmp = [] {
        std::string b = "BM";
        // BMP numbers are little-endian, so the lowest byte goes first whatever the machine's own
        // order.
        const auto u32 = [&b](std::uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF); };
        const auto u16 = [&b](std::uint16_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
        u32(14 + 40 + 16); u32(0); u32(14 + 40);
        u32(40); u32(2); u32(2); u16(1); u16(24); u32(0); u32(16); u32(2835); u32(2835); u32(0); u32(0);
        b += std::string(16, '\x40');
        return b;
    }();
    const pelorin::File still = folder.write("still.bmp", bmp);
    ASSERT_TRUE(editor->importMedia({still}).empty());
    ok("generate_video", R"({"prompt":"p","image_media_id":)" + std::to_string(editor->mediaPool.list().back().id) + "}");
    EXPECT_EQ(services->calls().back().imageType, "image/png");
    // Decoding what was sent shows that the picture was really converted, not just labelled as
    // PNG.
    const pelorin::Image sent = pelorin::ImageFileFormat::loadFromMemory(services->calls().back().image, nullptr);
    EXPECT_EQ(pelorin::ImageFileFormat::findForHeader(services->calls().back().image)->getFormatName(), "PNG");
    EXPECT_EQ(sent.getWidth(), 2);

    // The import succeeds because the prober looks only at the name; the failure comes when the
    // tool reads the file for its bytes.
    const pelorin::File empty = folder.write("empty.png", "");
    ASSERT_TRUE(editor->importMedia({empty}).empty());
    EXPECT_EQ(fails("generate_video", R"({"prompt":"p","image_media_id":)" + std::to_string(editor->mediaPool.list().back().id) + "}"),
              "Could not read the image file");
}

TEST_F(GenerationToolTest, VoicesFallBackToEveryLanguageWhenTheFilterFindsNone)
{
    services->voices = {{"v1", "Ada", "en", "calm", ""}, {"v2", "Ece", "tr", "bright", ""}};
    // Without a language the tool asks for "tr", so only Ece is listed.
    EXPECT_EQ(ok("list_voices"),
              R"({"voices":[{"id":"v2","name":"Ece","language":"tr","description":"bright"}],"default_voice_id":""})");
    // Nobody speaks "fr", so the tool asks again without a language and both voices come back.
    EXPECT_EQ(okJson("list_voices", R"({"language":"fr","search":"a"})").get("voices").size(), 2u);
    EXPECT_EQ(services->calls().back().aspect, ""); // the second call had no filter
    // An empty language is a choice of its own: no filter, and not the default language.
    EXPECT_EQ(okJson("list_voices", R"({"language":""})").get("voices").size(), 2u);
    // The service's own message must reach the caller unchanged.
    services->voiceError = "ElevenLabs: could not connect (timeout)";
    EXPECT_EQ(fails("list_voices"), "ElevenLabs: could not connect (timeout)");
}

TEST_F(GenerationToolTest, WithoutKeysEveryToolSaysWhichKeyIsMissing)
{
    // Takes the scripted services away, so the calls meet the key checks.
    gen::installServices(nullptr);
    EXPECT_EQ(fails("list_voices"), "ElevenLabs API key is missing (AI Settings > Generation).");
    EXPECT_EQ(fails("generate_speech", R"({"text":"hi"})"), "ElevenLabs API key is missing (AI Settings > Generation).");
    // The arguments are judged before the key: the answer names the one that is wrong.
    EXPECT_EQ(fails("generate_speech", R"({"text":"hi","captions_at":"soon"})"), frameRefusal("captions_at", R"("soon")"));
    EXPECT_EQ(fails("generate_image", R"({"prompt":"p"})"),
              "OpenAI API key is missing: image generation uses the assistant's OpenAI key (AI Settings).");
    EXPECT_EQ(fails("generate_video", R"({"prompt":"p"})"),
              "Gemini API key is missing: video generation uses the assistant's Gemini key (AI Settings).");
    // A failed call must not even create the generated folder.
    EXPECT_FALSE(generated.exists());
}

// Calls as the HTTP endpoint makes them: on a thread of their own, each with its session.
std::string callFromThread(mcp::Server& server, const std::string& name, const std::string& arguments)
{
    mcp::Session own;
    return server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name +
                                 R"(","arguments":)" + arguments + "}}",
                             own);
}

TEST_F(GenerationToolTest, FourThreadsGenerateWhileTheMessageThreadEdits)
{
    constexpr int kThreads = 4;
    // Sized before the threads start: each thread writes its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<std::string> replies(kThreads);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Two threads make images and two make speech, all from the text "same", so each pair
            // competes for one file name.
            const std::string tool = t % 2 == 0 ? "generate_image" : "generate_speech";
            replies[static_cast<std::size_t>(t)] =
                callFromThread(server, tool, t % 2 == 0 ? R"({"prompt":"same"})" : R"({"text":"same","captions_at":5})");
            // Counted after the reply is stored, so the loop below cannot end before all replies
            // are there.
            ++finished;
        });
    // The test's thread plays the message thread. Without drain() here, the calls would wait for
    // their steps; the edits between the drains change the shape that the image calls read.
    for (int i = 0; finished.load() < kThreads; ++i) {
        drain();
        editor->perform("Resize", [i](Sequence& s) { s.width = i % 2 == 0 ? 1920 : 1080; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& t : threads)
        t.join();
    drain();
    std::set<std::string> names;
    for (const std::string& reply : replies) {
        const Var result = pelorin::parseJsonOrNull(reply).get("result");
        ASSERT_FALSE(result.get("isError").toBool()) << reply;
        // The tool's answer is JSON inside the text of the JSON-RPC result, hence the second
        // parse.
        names.insert(pelorin::parseJsonOrNull(textOf(result)).get("media").get("name").toString());
    }
    // A set drops duplicates, so two calls that had taken the same name would leave fewer than
    // four entries.
    EXPECT_EQ(names, (std::set<std::string>{"same.png", "same-2.png", "same.mp3", "same-2.mp3"}));
}

TEST_F(GenerationToolTest, ABusyMessageThreadWithdrawsStepsNotYetPaidForAndAwaitsTheRest)
{
    // Short enough that a step nobody takes gives up quickly.
    mcp::setStepStartTimeout(std::chrono::milliseconds(50));
    // The aspect is read before the service is called: nobody takes the step, so it is withdrawn.
    std::string reply;
    std::thread early([&] { reply = callFromThread(server, "generate_image", R"({"prompt":"p"})"); });
    // Joined without draining, so the step cannot start within its 50 ms.
    early.join();
    EXPECT_NE(reply.find("Lirvo is busy (a dialog may be open); try again"), std::string::npos) << reply;
    EXPECT_TRUE(services->calls().empty());
    drain(); // the withdrawn step does nothing when its turn comes
    EXPECT_TRUE(editor->mediaPool.list().empty());

    // Once the service has answered, the import waits for the message thread however long it takes.
    std::atomic<bool> done{false};
    std::thread late([&] {
        // With the aspect given there is no sequence shape to read first, so the service is
        // reached while the message thread is still not draining.
        reply = callFromThread(server, "generate_image", R"({"prompt":"paid","aspect":"1:1"})");
        done = true;
    });
    // Six times the start timeout: a step that could still be withdrawn would have failed by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    // Draining at last lets the import run and the call finish.
    while (!done.load()) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    late.join();
    EXPECT_EQ(pelorin::parseJsonOrNull(textOf(pelorin::parseJsonOrNull(reply).get("result"))).get("media").get("name").toString(),
              "paid.png")
        << reply;
    // Only the second call reached the service.
    EXPECT_EQ(services->calls().size(), 1u);
}

// The endpoint stopped on the message thread (a settings change, a restart, shutdown) while an open-world
// call on a connection thread waits for that thread to import what the service made, or is still inside
// the service: the call ends with an error, and stop() returns instead of joining a thread that waits
// for it.
TEST_F(GenerationToolTest, StoppingTheEndpointEndsTheGenerationCallsItWouldWaitFor)
{
    // Repeated because the outcome depends on timing. Odd runs stop while the call is inside the
    // service. Even runs stop around the import: every fourth run waits 2 ms so that the import is
    // likely posted, the others stop at once.
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        const bool insideService = run % 2 == 1;
        services->holdUntilCancelled = insideService;
        // The calls pile up over the runs, so each run compares with its own starting count.
        const std::size_t asked = services->calls().size();
        McpService service([this](mcp::Server& s) { mcp::registerLirvoTools(s, *editor); });
        // Port 0 lets the system pick a free port, which is then read back from the URL.
        ASSERT_TRUE(service.startHttp(0));
        const std::string url = service.url();
        // 6 is the length of "token=".
        const std::string token = url.substr(url.find("token=") + 6);
        // stoi stops at the first character that is not a digit, so what follows the port does no
        // harm.
        const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));

        // Written by the client thread and read only after it is joined.
        pelorin::testing::RawResponse answer;
        std::thread client([&] {
            pelorin::testing::RawClient connection(port);
            const std::string body =
                R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"generate_image","arguments":{"prompt":"p","aspect":"1:1"}}})";
            connection.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body);
            answer = connection.readResponse(false, 20000);
        });
        // Not drained: the message thread is busy stopping by the time the import is asked for.
        while (services->calls().size() == asked)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (run % 4 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the import posted and waiting
        std::atomic<bool> stopped{false};
        // A stop() that hangs would block this thread for good, and no expectation could report
        // it. The watchdog ends the process instead, after at least 10,000 waits of 1 ms.
        std::thread watchdog([&stopped] {
            for (int i = 0; i < 10000 && !stopped.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!stopped.load()) {
                std::fputs("McpService::stop did not return within 10 s\n", stderr);
                std::abort();
            }
        });
        service.stop();
        // Set before the join, since the watchdog leaves its loop early only when it sees this.
        stopped = true;
        watchdog.join();
        client.join();
        drain(); // the withdrawn import does nothing when its turn comes
        // The HTTP exchange itself succeeds; the failure travels inside the tool result.
        ASSERT_EQ(answer.status, 200) << answer.head;
        const Var result = pelorin::parseJsonOrNull(answer.body).get("result");
        EXPECT_TRUE(result.get("isError").toBool()) << answer.body;
        // The text shows which way the call ended: "cancelled" is the scripted service's own
        // answer once its flag was raised, the other comes from the wait for the import being
        // broken off.
        EXPECT_EQ(textOf(result), insideService ? "cancelled" : "The MCP server stopped before the call ended");
        // Checked after drain(), so an import that still ran late would be seen.
        EXPECT_TRUE(editor->mediaPool.list().empty());
    }
}

TEST(MessageThreadStep, WhatAStepThrowsReachesTheCaller)
{
    // There is no fixture here, so the test makes its own thread the message thread before
    // anything is posted to it.
    pelorin::MessageLoop::instance().setMessageThread();
    std::string caught;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        try {
            // The step runs inside drain() on the test's thread, but its exception has to come out
            // here, on the thread that asked, with its type kept so that the catch matches.
            mcp::runOnMessageThread([] { throw mcp::ToolError("from the step"); }, mcp::StepWait::toTheEnd);
        } catch (const mcp::ToolError& error) {
            caught = error.what();
        }
        // Set last, so the text is complete when the loop below sees it.
        returned = true;
    });
    while (!returned.load()) {
        // The exception must not escape from drain() either, or it would end the test on this
        // thread.
        pelorin::MessageLoop::instance().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    caller.join();
    EXPECT_EQ(caught, "from the step");
}

} // namespace
} // namespace lirvo::test
