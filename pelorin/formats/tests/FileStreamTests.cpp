/*
 * Exercises the file streams against real files in a scratch folder. Reads are compared with a
 * pattern computed from the byte's offset, so a read after any seek can be checked without keeping
 * a copy of the file. Other cases cover growth after opening, paths that cannot be opened,
 * overwriting earlier bytes and a device with no space.
 */
#include "pelorin/formats/FileInputStream.h"
#include "pelorin/formats/FileOutputStream.h"

#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using pelorin::formats::FileInputStream;
using pelorin::formats::FileOutputStream;

namespace {

// Byte i of the test file is i × 7 mod 251, so any misplaced byte shows.
std::string patternFile(const lirvo::testing::ScratchFolder& folder, std::size_t size)
{
    std::string bytes(size, 0);
    // The pattern repeats every 251 bytes, which does not divide a power of two: byte 65536 holds
    // 25 where byte 0 holds 0, so a block read from the wrong place does not match.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return folder.write("pattern.bin", bytes).getPath();
}

void expectPattern(const std::vector<std::uint8_t>& got, std::size_t from)
{
    // The assertion leaves only this helper, at the first wrong byte; the calling test goes on.
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], std::uint8_t((from + i) * 7 % 251)) << "byte " << from + i;
}

TEST(FormatFileStreams, InputReadsAcrossItsWindowAndStraightFromTheFile)
{
    lirvo::testing::ScratchFolder folder;
    FileInputStream in(patternFile(folder, 300000));
    ASSERT_TRUE(in.opened());
    EXPECT_EQ(in.getLength(), 300000);

    std::vector<std::uint8_t> small(100);
    ASSERT_TRUE(in.setPosition(65500));
    EXPECT_EQ(in.read(small.data(), 100), 100); // starts in one window and continues in the next
    expectPattern(small, 65500);

    std::vector<std::uint8_t> large(100000);
    ASSERT_TRUE(in.setPosition(10));
    EXPECT_EQ(in.read(large.data(), 100000), 100000);
    expectPattern(large, 10);
    // The large read must leave the position at 10 + 100000, so this one continues there without a
    // seek.
    EXPECT_EQ(in.read(small.data(), 100), 100);
    expectPattern(small, 100010);

    EXPECT_TRUE(in.setPosition(300000));
    EXPECT_EQ(in.read(small.data(), 100), 0);
    // The end itself is a valid position, one past it is not, and the refused seek must leave the
    // position alone.
    EXPECT_FALSE(in.setPosition(300001));
    EXPECT_EQ(in.getPosition(), 300000);
    ASSERT_TRUE(in.setPosition(299990));
    EXPECT_EQ(in.read(small.data(), 100), 10);
}

TEST(FormatFileStreams, AFileThatGrowsIsReadToItsLengthAtOpening)
{
    lirvo::testing::ScratchFolder folder;
    const std::string path = patternFile(folder, 1000);
    FileInputStream in(path);
    // The append comes after the stream is open, so the file holds 1010 bytes while the stream
    // still ends at 1000.
    std::FILE* more = std::fopen(path.c_str(), "ab");
    ASSERT_NE(more, nullptr);
    std::fputs("more bytes", more);
    std::fclose(more);
    std::vector<std::uint8_t> all(2000);
    EXPECT_EQ(in.read(all.data(), 2000), 1000);
}

TEST(FormatFileStreams, UnopenedStreamsFailHarmlessly)
{
    FileInputStream in("/nonexistent/folder/file.wav");
    EXPECT_FALSE(in.opened());
    std::uint8_t byte = 0;
    EXPECT_EQ(in.read(&byte, 1), 0);
    EXPECT_FALSE(in.setPosition(0));

    FileOutputStream out("/nonexistent/folder/file.wav");
    EXPECT_FALSE(out.opened());
    EXPECT_FALSE(out.write(&byte, 1));
    EXPECT_FALSE(out.setPosition(0));
    EXPECT_FALSE(out.flush());
}

TEST(FormatFileStreams, OutputSeeksBackToPatch)
{
    lirvo::testing::ScratchFolder folder;
    const std::string path = (folder.path() / "out.bin").string();
    {
        FileOutputStream out(path);
        ASSERT_TRUE(out.write("abcdef", 6));
        EXPECT_EQ(out.getPosition(), 6);
        ASSERT_TRUE(out.setPosition(2));
        ASSERT_TRUE(out.write("XY", 2));
        EXPECT_EQ(out.getPosition(), 4);
        EXPECT_TRUE(out.flush());
    }
    EXPECT_EQ(lirvo::testing::readText(pelorin::File(path)), "abXYef");
}

TEST(FormatFileStreams, AFullDiskFailsTheFlush)
{
    FileOutputStream out("/dev/full");
    ASSERT_TRUE(out.opened());
    std::vector<std::uint8_t> block(200000);
    // Either call may report the failure, since a write may only reach a buffer; the test needs
    // one of them to return false.
    EXPECT_FALSE(out.write(block.data(), std::int64_t(block.size())) && out.flush());
}

} // namespace
