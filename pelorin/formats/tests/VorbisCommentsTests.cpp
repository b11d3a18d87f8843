/*
 * Checks readVorbisComments and buildVorbisComments against bodies assembled byte by byte with
 * body(). The reading tests look at the loops, tags and vendor left in an AudioMetadata. The
 * building test compares the built bytes with a hand-made body, then reads them back.
 */
#include "pelorin/formats/VorbisComments.h"

#include "pelorin/formats/Bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pelorin::AudioMetadata;

namespace {

// A count of ~0u stands for the real number of comments; another value makes the stored count
// disagree with what follows, as the truncation test needs.
std::vector<std::uint8_t> body(const std::vector<std::string>& comments, std::uint32_t count = ~0u,
                               const std::string& vendor = "ven")
{
    pelorin::formats::ByteBuilder b;
    b.le32(std::uint32_t(vendor.size()));
    b.text(vendor);
    b.le32(count == ~0u ? std::uint32_t(comments.size()) : count);
    for (const auto& c : comments) {
        b.le32(std::uint32_t(c.size()));
        b.text(c);
    }
    return b.bytes;
}

struct LoopCase {
    std::vector<std::string> comments;
    bool hasLoop;
    std::uint64_t start, end;
};

TEST(VorbisComments, LoopCommentsBecomeOneLoop)
{
    // LOOPLENGTH beats LOOPEND even when it comes later, so start 1000 with length 500 ends at
    // 1500, not 1200. A repeated key takes its last value, and a start with no end, or with an end
    // before it, gives no loop.
    const LoopCase cases[] = {
        {{"LOOPSTART=1000", "LOOPLENGTH=500"}, true, 1000, 1500},
        {{"LOOPSTART=1000", "LOOPEND=1200"}, true, 1000, 1200},
        {{"LOOPEND=1200", "LOOPSTART=1000", "LOOPLENGTH=500"}, true, 1000, 1500},
        {{"loopstart=10", "LoopLength=5"}, true, 10, 15},
        {{"LOOPSTART= +7x", "LOOPLENGTH=3"}, true, 7, 10},
        {{"LOOPSTART=5", "LOOPSTART=8", "LOOPEND=9"}, true, 8, 9},
        {{"LOOPSTART=1000"}, false, 0, 0},
        {{"LOOPSTART=1000", "LOOPEND=900"}, false, 0, 0},
        {{"LOOPSTART=99999999999999999999999", "LOOPEND=5"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comments.front());
        AudioMetadata m;
        const auto b = body(c.comments);
        ASSERT_TRUE(pelorin::readVorbisComments(b.data(), b.size(), m));
        ASSERT_EQ(m.loops.size(), c.hasLoop ? 1u : 0u);
        if (c.hasLoop) {
            EXPECT_EQ(m.loops[0].start, c.start);
            EXPECT_EQ(m.loops[0].end, c.end);
        }
        EXPECT_TRUE(m.tags().empty()) << "loop comments are not tags";
    }

    // A loop that is already present stays the only one; the comments do not add a second.
    AudioMetadata already;
    already.loops.push_back({1, 2, 0, 0, 0});
    const auto b = body({"LOOPSTART=10", "LOOPLENGTH=5"});
    ASSERT_TRUE(pelorin::readVorbisComments(b.data(), b.size(), already));
    EXPECT_EQ(already.loops.size(), 1u);
}

TEST(VorbisComments, CommentsBecomeTagsAsWritten)
{
    AudioMetadata m;
    std::string vendor;
    // Only the first '=' splits key from value. The second TITLE replaces the value "A=B" but
    // keeps the first position, and entries without '=' are skipped without failing the read.
    const auto b = body({"TITLE=A=B", "Artist=x", "no equals", "", "TITLE=C"});
    ASSERT_TRUE(pelorin::readVorbisComments(b.data(), b.size(), m, &vendor));
    EXPECT_EQ(vendor, "ven");
    ASSERT_EQ(m.tags().size(), 2u);
    EXPECT_EQ(m.tags()[0], (AudioMetadata::Tag{"TITLE", "C"}));
    EXPECT_EQ(m.tags()[1], (AudioMetadata::Tag{"Artist", "x"}));
}

TEST(VorbisComments, ATruncatedBodyKeepsWhatWasRead)
{
    AudioMetadata m;
    // The count promises 5 comments but 3 follow. The title survives the failure, yet no loop is
    // made although both of its comments were read.
    const auto b = body({"TITLE=t", "LOOPSTART=1", "LOOPLENGTH=2"}, 5);
    EXPECT_FALSE(pelorin::readVorbisComments(b.data(), b.size(), m));
    EXPECT_EQ(m.get("title"), "t");
    EXPECT_TRUE(m.loops.empty());

    const auto full = body({"TITLE=t"});
    // Each proper prefix must fail, from 0 bytes up to one byte short of the full body.
    for (std::size_t n = 0; n < full.size(); ++n) {
        AudioMetadata cut;
        EXPECT_FALSE(pelorin::readVorbisComments(full.data(), n, cut)) << n;
    }
}

TEST(VorbisComments, BuildingUpperCasesKeysAndWritesTheFirstLoop)
{
    AudioMetadata m;
    m.set("title", "Song");
    m.set("LOOPSTART", "77");
    m.loops.push_back({100, 300, 0, 0, 0});
    m.loops.push_back({500, 600, 0, 0, 0});
    const auto b = pelorin::buildVorbisComments(m, "Pelorin FLAC encoder");
    // The loop is written after the tags, as start 100 and length 300 - 100 = 200. On reading
    // back, its LOOPSTART therefore overrides the 77 from the tag.
    EXPECT_EQ(b, body({"TITLE=Song", "LOOPSTART=77", "LOOPSTART=100", "LOOPLENGTH=200"}, ~0u, "Pelorin FLAC encoder"));

    AudioMetadata back;
    std::string vendor;
    ASSERT_TRUE(pelorin::readVorbisComments(b.data(), b.size(), back, &vendor));
    EXPECT_EQ(vendor, "Pelorin FLAC encoder");
    EXPECT_EQ(back.get("title"), "Song");
    EXPECT_FALSE(back.has("LOOPSTART")) << "the tag named like a loop comment is read as one";
    EXPECT_EQ(back.tags()[0].first, "TITLE");
    ASSERT_EQ(back.loops.size(), 1u);
    EXPECT_EQ(back.loops[0].start, 100u);
    EXPECT_EQ(back.loops[0].end, 300u);
}

} // namespace
