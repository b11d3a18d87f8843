// File names made from free texts, and generated files written beside their records.

#include "ai/generation/GeneratedFiles.h"
#include "ai/generation/GenerationServices.h"

#include "pelorin/core/Json.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <regex>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lirvo::test {
namespace {

using pelorin::Var;

// A run of anything that is not kept, hyphens included, becomes one hyphen, and a run at either
// end becomes none: in "Hello, world!" the comma and space give one hyphen and the closing mark
// disappears.
TEST(FileSlug, KeepsLettersDigitsAndWholeCharactersWithOneHyphenPerRun)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    // One past the limit of 48 kept characters, so the shortest text that gets cut.
    const std::string fortyNine(49, 'a');
    // The limit counts kept characters and not bytes: sixty times "w " gives 48 letters joined by
    // 47 hyphens, and after 47 a's the b is the 48th, so c goes together with the hyphen before
    // it. The literals ending in \x80 and \xFF are split because the b after them is a hex digit
    // and would be read as part of the escape.
    const Case cases[] = {
        {"Hello, world!", "Hello-world"},
        {"A red fox, jumping!", "A-red-fox-jumping"},
        {"Çay bahçesi", "Çay-bahçesi"},
        {"rock'n'roll", "rock-n-roll"},
        {std::string(60, 'q'), std::string(48, 'q')},
        {[] { std::string t; for (int i = 0; i < 60; ++i) t += "w "; return t; }(),
         [] { std::string t = "w"; for (int i = 1; i < 48; ++i) t += "-w"; return t; }()},
        {"../x", "x"},
        {"../../x", "x"},
        {"  --a  b--  ", "a-b"},
        {"?!.", "speech"},
        {"", "speech"},
        {"Çay ve şeker", "Çay-ve-şeker"},
        {"日本 語", "日本-語"},
        {fortyNine, std::string(48, 'a')},
        {std::string(47, 'a') + "-b-c", std::string(47, 'a') + "-b"}, // hyphens do not count
        // A character cut short at the end, or a lead byte without its continuation, is no character:
        // nothing past the text is read and no broken UTF-8 reaches a file name.
        {"ab\xE6\x97", "ab"},
        {"a\xC3z", "a-z"},
        {"a\x80" "b", "a-b"},
        {"a\xFF" "b", "a-b"},
    };
    // The second argument is the name used when nothing of the text can be kept.
    for (const Case& c : cases)
        EXPECT_EQ(gen::fileSlug(c.name, "speech"), c.expected) << c.name;
}

class SaveMedia : public ::testing::Test {
protected:
    // Saves under a nested folder that no test makes beforehand, and gives back only the file
    // name, which is where the numbering shows.
    std::string saved(const std::string& slug, const std::string& extension = "mp3")
    {
        const auto result = gen::saveMedia(folder.file("Generated/deeper"), slug, extension, bytes,
                                               Var::makeObject({{"kind", Var("speech")}}));
        const auto* file = std::get_if<pelorin::File>(&result);
        // The streamed text is evaluated only when the check fails, that is when the result holds
        // the error string, so std::get does not throw on success.
        EXPECT_NE(file, nullptr) << std::get<std::string>(result);
        // An empty name after a failed save makes the caller's comparison fail as well, instead of
        // dereferencing null.
        return file != nullptr ? file->getFileName() : std::string{};
    }
    testing::ScratchFolder folder;
    std::vector<std::uint8_t> bytes{'I', 'D', '3', 1, 2, 3};
};

TEST_F(SaveMedia, NumbersPastTakenNamesAndWritesTheRecordBeside)
{
    EXPECT_EQ(saved("Hello-world"), "Hello-world.mp3");
    EXPECT_EQ(saved("Hello-world"), "Hello-world-2.mp3");
    // A record left without its file still holds the name: it is never overwritten.
    folder.write("Generated/deeper/Hello-world-3.mp3.json", "{\"kept\":true}");
    // Number 3 is skipped although no Hello-world-3.mp3 exists, so a name counts as free only when
    // both the file and its record are absent.
    EXPECT_EQ(saved("Hello-world"), "Hello-world-4.mp3");
    // The 13 bytes are the length of {"kept":true} as written above.
    EXPECT_EQ(folder.file("Generated/deeper/Hello-world-3.mp3.json").readBytes()->size(), 13u);

    const auto written = folder.file("Generated/deeper/Hello-world.mp3").readBytes();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, bytes);
    const auto recordBytes = folder.file("Generated/deeper/Hello-world.mp3.json").readBytes();
    ASSERT_TRUE(recordBytes);
    const Var record = pelorin::parseJsonOrNull(std::string(recordBytes->begin(), recordBytes->end()));
    EXPECT_EQ(record.get("kind").toString(), "speech");
    const std::string created = record.get("created").toString();
    // regex_match must cover the whole text, so a fraction of a second or a zone suffix would fail
    // here.
    EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << created;
    // The time is added after the members the caller gave, so their order in the record stays as
    // it was.
    EXPECT_EQ(record.getObject()->members.back().first, "created");
    // Pretty JSON with two-space indentation.
    EXPECT_NE(std::string(recordBytes->begin(), recordBytes->end()).find("\n  \"kind\": \"speech\""), std::string::npos);
}

TEST_F(SaveMedia, ARecordThatIsNoObjectBecomesOneAndAFullRangeFails)
{
    // A text, a null and an array: there are no members to keep, so each record ends up with the
    // time alone.
    for (const Var& given : {Var("text"), Var(), pelorin::parseJsonOrNull("[1,2]")}) {
        const auto result = gen::saveMedia(folder.file(), "a", "png", bytes, given);
        ASSERT_TRUE(std::holds_alternative<pelorin::File>(result));
        // The path comes from the result because the rounds share one folder and later ones get a
        // numbered name; the record's name is the full file name plus .json.
        const auto record = pelorin::File(std::get<pelorin::File>(result).getPath() + ".json").readBytes();
        const Var written = pelorin::parseJsonOrNull(std::string(record->begin(), record->end()));
        EXPECT_EQ(written.size(), 1u);
        EXPECT_TRUE(written.has("created"));
    }

    folder.write("b.png", "x");
    // With b.png this takes every name the numbering can reach, 1 to 9999. The files have no
    // records, so a file alone also blocks its name.
    for (int n = 2; n <= 9999; ++n)
        folder.write("b-" + std::to_string(n) + ".png", "x");
    const auto full = gen::saveMedia(folder.file(), "b", "png", bytes, Var::object());
    ASSERT_TRUE(std::holds_alternative<std::string>(full));
    // The error gives the plain name without a number, although the numbered names were tried too.
    EXPECT_EQ(std::get<std::string>(full), "Could not write " + folder.file("b.png").getPath());
    // Still the single "x": running out of numbers does not fall back to overwriting the first
    // file.
    EXPECT_EQ(folder.file("b.png").getSize(), 1u);
}

TEST_F(SaveMedia, AFolderThatCannotBeMadeIsAWriteError)
{
    folder.write("blocker", "a file where the folder should be");
    // A regular file sits where a parent folder is needed, so "sub" cannot be created; the error
    // still names the media file and not the folder.
    const auto result = gen::saveMedia(folder.file("blocker/sub"), "x", "mp3", bytes, Var::object());
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "Could not write " + folder.file("blocker/sub/x.mp3").getPath());
}

TEST_F(SaveMedia, CallersAtTheSameTimeNeverShareAName)
{
    constexpr int kThreads = 16;
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<std::string> names(kThreads);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto result = gen::saveMedia(folder.file(), "same", "mp3", bytes, Var::object());
            if (const auto* file = std::get_if<pelorin::File>(&result))
                names[static_cast<std::size_t>(t)] = file->getFileName();
        });
    // The names may be read only after all threads have ended.
    for (std::thread& t : threads)
        t.join();
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
    // A failed save leaves its slot empty, and one empty slot beside 15 different names would
    // still count as 16 distinct, so it is ruled out separately.
    EXPECT_EQ(distinct.count(""), 0u);
}

TEST(ServiceClients, WithoutKeysAnswerWithTheMissingKeyTexts)
{
    const auto services = gen::services();
    // Default settings hold no ElevenLabs key and choose OpenAI for pictures, and the empty braces
    // below stand for assistant settings without keys. Each call answers with a text, and std::get
    // would throw if it were media.
    gen::Settings settings;
    auto voices = services->listVoices(settings, "", "tr");
    EXPECT_EQ(std::get<std::string>(voices), "ElevenLabs API key is missing (AI Settings > Generation).");
    EXPECT_EQ(std::get<std::string>(services->generateSpeech(settings, "hi", "", nullptr)),
              "ElevenLabs API key is missing (AI Settings > Generation).");
    EXPECT_EQ(std::get<std::string>(services->generateImage(settings, {}, "p", "1:1", false, nullptr)),
              "OpenAI API key is missing: image generation uses the assistant's OpenAI key (AI Settings).");
    settings.imageProvider = gen::ImageProvider::Gemini;
    EXPECT_EQ(std::get<std::string>(services->generateImage(settings, {}, "p", "1:1", false, nullptr)),
              "Gemini API key is missing: image generation uses the assistant's Gemini key (AI Settings).");
    EXPECT_EQ(std::get<std::string>(services->generateVideo(settings, {}, "p", "16:9", 8, {}, "image/png", nullptr)),
              "Gemini API key is missing: video generation uses the assistant's Gemini key (AI Settings).");
}

} // namespace
} // namespace lirvo::test
