/*
 * Checks how tags, loops, cues, instrument data and the wavetable cycle are turned into RIFF
 * chunks and read back. Most tests fill an AudioMetadata, build a block from it, and then either
 * feed that block through the reader or pick out one chunk body and look at fixed byte offsets;
 * others hand-build a body to reach input the builder would not produce. The reader adds to the
 * metadata it is given, so results build up from chunk to chunk and the order of chunks matters,
 * above all for cues and their labels.
 */
#include "pelorin/formats/RiffMetadata.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/tests/FormatTestSupport.h"
#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using pelorin::AudioMetadata;
using pelorin::formats::readLe32;
using pelorin::testfiles::FileBuilder;

namespace {

// Feeds every chunk of a built block to the reader, in order.
AudioMetadata readBlock(const std::vector<std::uint8_t>& block, AudioMetadata m = {})
{
    std::size_t pos = 0;
    while (pos + 8 <= block.size()) {
        const std::uint32_t size = readLe32(block.data() + pos + 4);
        pelorin::readRiffMetadataChunk(block.data() + pos, block.data() + pos + 8, size, m);
        // An odd body is followed by one pad byte that its size does not count: a size of 3
        // advances 8 + 3 + 1 = 12 bytes.
        pos += 8 + size + size % 2;
    }
    // Ending exactly at the block's end shows that the stored sizes and pad bytes add up; a
    // missing pad byte would leave pos one too far.
    EXPECT_EQ(pos, block.size());
    return m;
}

// The array of five takes a four-character literal with its terminator, so an identifier of the
// wrong length does not compile. The body is passed without header or pad byte.
AudioMetadata readChunk(const char (&id)[5], const std::vector<std::uint8_t>& body, AudioMetadata m = {})
{
    pelorin::readRiffMetadataChunk(reinterpret_cast<const std::uint8_t*>(id), body.data(), body.size(), m);
    return m;
}

// Finds the body of the first chunk `id` in a block.
std::vector<std::uint8_t> chunkBody(const std::vector<std::uint8_t>& block, std::string_view id)
{
    std::size_t pos = 0;
    while (pos + 8 <= block.size()) {
        const std::uint32_t size = readLe32(block.data() + pos + 4);
        if (std::string_view(reinterpret_cast<const char*>(block.data() + pos), 4) == id)
            return {block.begin() + std::ptrdiff_t(pos + 8), block.begin() + std::ptrdiff_t(pos + 8 + size)};
        pos += 8 + size + size % 2;
    }
    // An absent chunk and one with an empty body look the same to the caller. Tests that index
    // into the result rely on the chunk being there.
    return {};
}

TEST(RiffMetadata, AFullRecordSurvivesWithinTheChunksLimits)
{
    AudioMetadata m;
    for (const char* key : {"title", "artist", "album", "comment", "date", "genre", "tracknumber", "software",
                            "copyright", "engineer"})
        m.set(key, std::string("value of ") + key);
    // Longer than the 256 bytes the description field holds, so the reading below must find it
    // cut.
    m.set("description", std::string(300, 'd'));
    m.set("originator", "Lirvo");
    m.set("originatorReference", "ref");
    m.set("originationDate", "2026-12-26");
    m.set("originationTime", "21:30:00");
    m.set("timeReference", "  123abc");
    m.set("encoder", "not stored in WAV");
    m.loops.push_back({100, 1000, AudioMetadata::alternating, 3, 7});
    // An end of 0 and an identifier of 0 are both edge cases: the stored end is normally one less
    // than this one, and a zero identifier is replaced by the loop's index, here 1.
    m.loops.push_back({5, 0, AudioMetadata::backward, 0, 0});
    m.cues.push_back({1, 10, "first"});
    m.cues.push_back({2, 20, ""});
    m.instrument = AudioMetadata::Instrument{64, 50, -3, 10, 100, 5, 120};
    m.wavetableCycle = 2048;

    const AudioMetadata back = readBlock(pelorin::buildRiffMetadataChunks(m, 48000));
    for (const char* key : {"title", "artist", "album", "comment", "date", "genre", "tracknumber", "software",
                            "copyright", "engineer", "originator", "originatorReference", "originationDate",
                            "originationTime"})
        EXPECT_EQ(back.get(key), m.get(key)) << key;
    EXPECT_EQ(back.get("description"), std::string(256, 'd'));
    EXPECT_EQ(back.get("timeReference"), "123");
    EXPECT_FALSE(back.has("encoder"));
    ASSERT_EQ(back.loops.size(), 2u);
    EXPECT_EQ(back.loops[0], m.loops[0]);
    EXPECT_EQ(back.loops[1], (AudioMetadata::Loop{5, 1, AudioMetadata::backward, 0, 1})) << "end 0 stays 0, +1 on reading";
    EXPECT_EQ(back.cues, m.cues);
    EXPECT_EQ(back.instrument, m.instrument);
    EXPECT_EQ(back.wavetableCycle, m.wavetableCycle);
}

TEST(RiffMetadata, BuildingFollowsTheTableOrderAndConditions)
{
    AudioMetadata software;
    software.set("software", "x");
    const auto block = pelorin::buildRiffMetadataChunks(software, 44100);
    // The LIST size of 14 is INFO (4), the ISFT header (8) and a 2-byte value; that value counts
    // its terminating zero, so x has size 2 and needs no pad byte.
    EXPECT_EQ(block, (FileBuilder().text("LIST").le32(14).text("INFOISFT").le32(2).text("x").zeros(1).done()));

    AudioMetadata encoderOnly;
    encoderOnly.set("encoder", "e");
    encoderOnly.set("originationTime", "10:00:00");
    encoderOnly.set("timeReference", "5");
    // The encoder has no place in the chunks, and an origination time or time reference alone is
    // not enough to create a bext chunk.
    EXPECT_TRUE(pelorin::buildRiffMetadataChunks(encoderOnly, 44100).empty());

    AudioMetadata reversed;
    reversed.set("artist", "a");
    reversed.set("title", "t");
    const auto info = chunkBody(pelorin::buildRiffMetadataChunks(reversed, 44100), "LIST");
    // The title comes first although the artist was set first. The offset of 4 skips the INFO type
    // at the start of the body.
    EXPECT_EQ(std::string(info.begin() + 4, info.begin() + 8), "INAM");
}

TEST(RiffMetadata, TimeReferenceTexts)
{
    // Leading spaces are skipped and reading stops at the first character that is not a digit. The
    // fourth number is 2^64, one more than fits, and gives 0 instead of wrapping or saturating;
    // the fifth is the largest that fits.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"  123abc", 123}, {"abc", 0}, {"", 0}, {"18446744073709551616", 0}, {"18446744073709551615", UINT64_MAX},
    };
    for (const auto& [text, expected] : cases) {
        AudioMetadata m;
        // Needed for a bext chunk to be built at all, since the time reference does not cause one.
        m.set("originator", "o");
        m.set("timeReference", text);
        const auto bext = chunkBody(pelorin::buildRiffMetadataChunks(m, 48000), "bext");
        ASSERT_EQ(bext.size(), 602u);
        // The time reference follows the description, originator, its reference, date and time:
        // 256 + 32 + 32 + 10 + 8 = 338.
        EXPECT_EQ(pelorin::formats::readLe64(bext.data() + 338), expected) << text;
    }
}

TEST(RiffMetadata, BextAndInfoTextRules)
{
    // The time reference occupies bytes 338 to 345, so 345 bytes end one short of it.
    std::vector<std::uint8_t> bext(345, ' ');
    EXPECT_TRUE(readChunk("bext", bext).tags().empty()) << "too short";
    bext.resize(602, 0);
    // Leaves spaces in the description only and zeros in the fields after it, so a time reference
    // of 0 is shown to set no tag.
    std::fill(bext.begin() + 256, bext.begin() + 346, 0);
    const AudioMetadata spaces = readChunk("bext", bext);
    EXPECT_FALSE(spaces.has("description")) << "a description of spaces sets nothing";
    EXPECT_FALSE(spaces.has("timeReference"));

    const auto info = FileBuilder().text("INFO").text("INAM").le32(3).text("   ").zeros(1).text("IXYZ").le32(2).text("zz").done();
    const AudioMetadata m = readChunk("LIST", info);
    EXPECT_TRUE(m.has("title"));
    // Unlike the bext description, an INFO title of spaces is kept as an empty tag, while the
    // unknown IXYZ entry adds nothing.
    EXPECT_EQ(m.get("title"), "");
    EXPECT_EQ(m.tags().size(), 1u);
}

TEST(RiffMetadata, SamplerChunks)
{
    // smpl alone: an instrument with its root note and fine tune, and a loop with an inclusive end.
    auto smpl = FileBuilder().le32(0).le32(0).le32(20833).le32(200).le32(0x80000000u).le32(0).le32(0).le32(1).le32(0)
                    .le32(0).le32(0).le32(10).le32(999).le32(0).le32(0).done();
    const AudioMetadata m = readChunk("smpl", smpl);
    ASSERT_TRUE(m.instrument);
    // The stored root note of 200 is limited to 127, and the fraction 0x80000000, half of 2^32, is
    // half a semitone or 50 cents.
    EXPECT_EQ(m.instrument->rootNote, 127);
    EXPECT_EQ(m.instrument->fineTune, 50);
    EXPECT_EQ(m.instrument->highNote, 127);
    ASSERT_EQ(m.loops.size(), 1u);
    EXPECT_EQ(m.loops[0].end, 1000u);
    const auto rebuilt = pelorin::buildRiffMetadataChunks(m, 48000);
    EXPECT_FALSE(chunkBody(rebuilt, "inst").empty()) << "the instrument gains an inst chunk";
    // The loop records start at byte 36 and hold their end 12 bytes in. The exclusive end of 1000
    // goes back to the inclusive 999 it was read from.
    EXPECT_EQ(readLe32(chunkBody(rebuilt, "smpl").data() + 36 + 12), 999u);

    // A loop record that does not fit is not read.
    smpl.resize(smpl.size() - 1);
    EXPECT_TRUE(readChunk("smpl", smpl).loops.empty());

    // One fine tune in cents with the two forms it is stored in: a fraction of a semitone in smpl,
    // which is 0 for a negative tune, and a signed byte in inst, where -10 is 256 - 10 = 246.
    struct Tune {
        int fineTune;
        std::uint32_t fraction;
        std::uint8_t instByte;
    };
    // Fine tunes of 100 cents or more (inst and AIFF carry up to 127) saturate instead of overflowing.
    for (const Tune t : {Tune{50, 0x80000000u, 50}, Tune{-10, 0, 246}, Tune{100, 0xFFFFFFFFu, 100},
                         Tune{127, 0xFFFFFFFFu, 127}}) {
        AudioMetadata tuned;
        tuned.instrument = AudioMetadata::Instrument{};
        tuned.instrument->fineTune = t.fineTune;
        const auto block = pelorin::buildRiffMetadataChunks(tuned, 48000);
        EXPECT_EQ(readLe32(chunkBody(block, "smpl").data() + 16), t.fraction) << t.fineTune;
        EXPECT_EQ(chunkBody(block, "inst")[1], t.instByte) << t.fineTune;
    }

    AudioMetadata numbered;
    for (int i = 0; i < 4; ++i)
        numbered.loops.push_back({0, 10, 0, 0, 0});
    const auto body = chunkBody(pelorin::buildRiffMetadataChunks(numbered, 48000), "smpl");
    // Records are 24 bytes long, so the fourth starts at 36 + 72 = 108, and its first field is the
    // identifier.
    EXPECT_EQ(readLe32(body.data() + 36 + 24 * 3), 3u) << "a loop without identifier takes its index";
}

TEST(RiffMetadata, CuesAndTheirLabels)
{
    AudioMetadata cued;
    cued.cues.push_back({4, 100, "x"});
    const auto block = pelorin::buildRiffMetadataChunks(cued, 48000);
    const auto cue = chunkBody(block, "cue ");
    // With no text tags set there is no INFO list, so the first LIST is the one with the cue
    // labels.
    const auto adtl = chunkBody(block, "LIST");

    AudioMetadata labelFirst = readChunk("LIST", adtl);
    labelFirst = readChunk("cue ", cue, labelFirst);
    ASSERT_EQ(labelFirst.cues.size(), 1u);
    EXPECT_EQ(labelFirst.cues[0].label, "") << "a label before its cue is dropped";

    AudioMetadata empty;
    empty.cues.push_back({1, 5, ""});
    EXPECT_TRUE(chunkBody(pelorin::buildRiffMetadataChunks(empty, 48000), "LIST").empty());

    // A repeated cue point moves the first cue instead of adding one.
    const auto twice = FileBuilder().le32(2).le32(9).le32(0).text("data").le32(0).le32(0).le32(1)
                           .le32(9).le32(0).text("data").le32(0).le32(0).le32(2).done();
    const AudioMetadata moved = readChunk("cue ", twice);
    ASSERT_EQ(moved.cues.size(), 1u);
    // Both records have identifier 9; the later position, 2, replaces 1.
    EXPECT_EQ(moved.cues[0].position, 2u);
}

TEST(RiffMetadata, WavetableCycle)
{
    // The number counts only after the <!> marker, which may stand later in the text; spaces and a
    // plus sign before the digits are accepted, and a cycle of 0 counts as none.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"<!>2048 00000000 wavetable", 2048},
        {"<!>0 00000000 wavetable", std::nullopt},
        {"2048 00000000 wavetable", std::nullopt},
        {"ab<!>  +16 rest", 16},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(readChunk("clm ", pelorin::testfiles::bytesOf(text)).wavetableCycle, expected) << text;
}

TEST(RiffMetadata, ManyCuesAndLabelsReadInOnePass)
{
    constexpr std::uint32_t count = 300000; // a linear look-up per label would take minutes
    FileBuilder cue;
    cue.le32(count);
    FileBuilder labels;
    labels.text("adtl");
    for (std::uint32_t i = 0; i < count; ++i) {
        cue.le32(i).le32(i).text("data").le32(0).le32(0).le32(i);
        // The size of 6 is the 4-byte cue identifier, the letter and its terminator; being even,
        // it needs no pad byte.
        labels.text("labl").le32(6).le32(i).text("L").zeros(1);
    }
    // This thread's processor time, which a busy machine does not stretch.
    const auto began = lirvo::testing::ThreadCpuClock::now();
    AudioMetadata m = readChunk("cue ", cue.done());
    // Labels are read after the cues because a label without its cue is dropped. Moving m avoids
    // copying 300,000 cues inside the timed part.
    m = readChunk("LIST", labels.done(), std::move(m));
    const auto took = lirvo::testing::ThreadCpuClock::now() - began;
    ASSERT_EQ(m.cues.size(), count);
    EXPECT_EQ(m.cues[count - 1].label, "L");
    EXPECT_LT(took, std::chrono::seconds(30));
}

} // namespace
