#include "pelorin/core/FileInputStream.h"
#include "pelorin/core/FileOutputStream.h"
#include "pelorin/core/MemoryOutputStream.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using lirvo::testing::readText;
using lirvo::testing::ScratchFolder;
using pelorin::File;
using pelorin::FileInputStream;
using pelorin::FileOutputStream;
using pelorin::MemoryOutputStream;

namespace {

// Counts each read so that the default skip can be checked read by read.
class CountingInput final : public pelorin::InputStream {
public:
    explicit CountingInput(std::int64_t length) : length_(length) {}
    std::int64_t getLength() override { return length_; }
    bool isAtEnd() override { return position_ >= length_; }
    std::size_t read(void*, std::size_t count) override
    {
        const auto got = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), length_ - position_));
        position_ += static_cast<std::int64_t>(got);
        reads.push_back(got);
        return got;
    }
    std::int64_t getPosition() override { return position_; }
    bool setPosition(std::int64_t p) override
    {
        position_ = p;
        return true;
    }
    std::vector<std::size_t> reads;

private:
    std::int64_t length_;
    std::int64_t position_ = 0;
};

} // namespace

TEST(InputStreamTest, SkipReadsInScratchSizedStepsAndStopsAtTheEnd)
{
    CountingInput in(6000);
    in.skip(10000);
    EXPECT_EQ(in.reads, (std::vector<std::size_t>{4096, 1904, 0}));
    EXPECT_TRUE(in.isAtEnd());

    CountingInput none(10);
    none.skip(-3);
    EXPECT_TRUE(none.reads.empty());
}

TEST(FileInputStreamTest, MissingFileBehavesAsEmpty)
{
    ScratchFolder dir;
    FileInputStream in(dir.file("missing.bin"));
    char buffer[4];
    EXPECT_FALSE(in.openedOk());
    EXPECT_EQ(in.getLength(), 0);
    EXPECT_TRUE(in.isAtEnd());
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(in.setPosition(0));
}

TEST(FileInputStreamTest, ReadsAndClampsPositions)
{
    ScratchFolder dir;
    FileInputStream in(dir.write("data.bin", "0123456789"));
    ASSERT_TRUE(in.openedOk());
    EXPECT_EQ(in.getLength(), 10);

    char buffer[16] = {};
    EXPECT_EQ(in.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(in.getPosition(), 4);

    struct Case { std::int64_t requested, expected; };
    for (const Case c : {Case{-5, 0}, Case{7, 7}, Case{99, 10}}) {
        EXPECT_TRUE(in.setPosition(c.requested));
        EXPECT_EQ(in.getPosition(), c.expected) << c.requested;
    }
    EXPECT_TRUE(in.isAtEnd());
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);

    ASSERT_TRUE(in.setPosition(8));
    EXPECT_EQ(in.read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
}

TEST(FileInputStreamTest, LengthIsFixedAtOpening)
{
    ScratchFolder dir;
    const File file = dir.write("grow.txt", "abc");
    FileInputStream in(file);
    file.appendText("defgh");
    EXPECT_EQ(in.getLength(), 3);
}

TEST(FileOutputStreamTest, CreatesFoldersAndTruncatesOrAppends)
{
    ScratchFolder dir;
    const File file = dir.file("a/b/out.bin");
    {
        FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        EXPECT_TRUE(out.write("hello world", 11));
        EXPECT_TRUE(out.write("", 0));
        EXPECT_EQ(out.getPosition(), 11);
        EXPECT_TRUE(out.close());
    }
    EXPECT_EQ(readText(file), "hello world");

    {
        FileOutputStream out(file, FileOutputStream::append);
        EXPECT_EQ(out.getPosition(), 11);
        EXPECT_TRUE(out.write("!", 1));
    }
    EXPECT_EQ(readText(file), "hello world!");

    {
        FileOutputStream out(file);
        EXPECT_EQ(out.getPosition(), 0);
        out.write("new", 3);
    }
    EXPECT_EQ(readText(file), "new");
}

TEST(FileOutputStreamTest, AppendStartsAtTheExistingLength)
{
    ScratchFolder dir;
    const File file = dir.write("thousand.bin", std::string(1000, 'x'));
    FileOutputStream out(file, FileOutputStream::append);
    EXPECT_EQ(out.getPosition(), 1000);
}

TEST(FileOutputStreamTest, SetPositionOverwritesInPlace)
{
    ScratchFolder dir;
    const File file = dir.file("seek.bin");
    {
        FileOutputStream out(file);
        out.write("abcdef", 6);
        EXPECT_TRUE(out.setPosition(2));
        out.write("XY", 2);
        EXPECT_EQ(out.getPosition(), 4);
        EXPECT_FALSE(out.setPosition(-1));
    }
    EXPECT_EQ(readText(file), "abXYef");
}

TEST(FileOutputStreamTest, UnopenedStreamRefusesEverything)
{
    ScratchFolder dir;
    dir.write("blocker", "a file where a folder is needed");
    FileOutputStream out(dir.file("blocker/out.bin"));
    EXPECT_FALSE(out.openedOk());
    EXPECT_FALSE(out.write("x", 1));
    EXPECT_FALSE(out.setPosition(0));
    EXPECT_FALSE(out.close());
}

// A full device accepts bytes into the buffer; the loss only shows when they are pushed out.
TEST(FileOutputStreamTest, FullDeviceIsReportedByFlushAndClose)
{
    if (!File("/dev/full").exists())
        GTEST_SKIP() << "no /dev/full";
    {
        FileOutputStream out(File("/dev/full"));
        ASSERT_TRUE(out.openedOk());
        EXPECT_TRUE(out.write("lost", 4));
        EXPECT_FALSE(out.failed());
        out.flush();
        EXPECT_TRUE(out.failed());
        EXPECT_FALSE(out.close());
    }
    {
        FileOutputStream out(File("/dev/full"));
        out.write("lost", 4);
        EXPECT_FALSE(out.close()) << "close without an explicit flush";
    }
    {
        // A write larger than the runtime's buffer goes straight to the device and fails at once.
        FileOutputStream out(File("/dev/full"));
        const std::vector<char> big(1 << 20, 'z');
        EXPECT_FALSE(out.write(big.data(), big.size()));
        EXPECT_TRUE(out.failed());
        out.write("x", 1);
        EXPECT_TRUE(out.failed()) << "the flag is never cleared";
        EXPECT_FALSE(out.close());
    }
}

TEST(MemoryOutputStreamTest, GrowsInStepsAndCutsBackAtTheEnd)
{
    std::vector<std::uint8_t> bytes;
    {
        MemoryOutputStream out(bytes, false);
        EXPECT_TRUE(out.write("0123456789", 10));
        EXPECT_EQ(bytes.size(), 64u) << "the vector runs ahead of the data";
        EXPECT_EQ(out.getPosition(), 10);
        EXPECT_EQ(out.getDataSize(), 10u);
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
}

TEST(MemoryOutputStreamTest, OverwriteOrAppendToACallersVector)
{
    std::vector<std::uint8_t> bytes(100, 'o');
    {
        MemoryOutputStream out(bytes, false);
        out.write(std::string(20, 'n').data(), 20);
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(20, 'n'));

    {
        MemoryOutputStream out(bytes, true);
        EXPECT_EQ(out.getPosition(), 20);
        out.write("+", 1);
        out.flush();
        EXPECT_EQ(bytes.size(), 21u);
        out.write("+", 1);
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(20, 'n') + "++");
}

TEST(MemoryOutputStreamTest, SeekingPastTheEndLengthensWithZeros)
{
    std::vector<std::uint8_t> bytes;
    {
        MemoryOutputStream out(bytes, false);
        EXPECT_FALSE(out.setPosition(-1));
        EXPECT_TRUE(out.setPosition(50));
        EXPECT_EQ(out.getDataSize(), 50u);
    }
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(50, 0));

    // Seeking back keeps the length; the next write overwrites in place.
    {
        MemoryOutputStream out(bytes, false);
        out.write("abcd", 4);
        out.setPosition(1);
        out.write("X", 1);
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aXcd");
}

// Without the append flag a caller's old bytes are not data: a gap left by seeking must read as zeros.
TEST(MemoryOutputStreamTest, GapOverOldBytesIsZeroed)
{
    std::vector<std::uint8_t> bytes(16, 0xAA);
    {
        MemoryOutputStream out(bytes, false);
        out.write("A", 1);
        out.setPosition(6);
        out.write("B", 1);
    }
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'A', 0, 0, 0, 0, 0, 'B'}));
}

TEST(MemoryOutputStreamTest, ManySmallWritesKeepEveryByte)
{
    MemoryOutputStream out;
    std::vector<std::uint8_t> expected(100000);
    std::iota(expected.begin(), expected.end(), std::uint8_t {0});
    for (const std::uint8_t byte : expected)
        ASSERT_TRUE(out.write(&byte, 1));
    ASSERT_EQ(out.getDataSize(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.getData()));
}
