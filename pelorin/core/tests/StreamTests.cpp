/*
 * Checks the file and memory streams by moving known bytes through them and comparing the returned
 * counts, the positions and the final contents. Files live in a ScratchFolder and are read back
 * with readText, while the memory tests mostly look straight into the caller's vector. Where a
 * file's or a vector's final contents matter, the output stream sits in an inner block, so that
 * its destructor has pushed out the bytes or trimmed the vector before the check. Failures are
 * provoked with missing folders, a file in a folder's place and /dev/full.
 */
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

// Byte i of the test file is i × 7 mod 251, so any misplaced byte shows.
File patternFile(const ScratchFolder& folder, std::size_t size)
{
    std::string bytes(size, 0);
    // 251 is prime, so the pattern does not line up with power-of-two block sizes: data shifted by
    // 65536 bytes differs by 25 × 7 = 175 in the pattern and is noticed.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return folder.write("pattern.bin", bytes);
}

// `from` is the file offset of got[0]; with 65500 the first byte must be 458500 mod 251 = 174. A
// failed ASSERT leaves this helper, not the test that called it.
void expectPattern(const std::vector<std::uint8_t>& got, std::size_t from)
{
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], std::uint8_t((from + i) * 7 % 251)) << "byte " << from + i;
}

} // namespace

// The File and the path constructor must behave alike. An unopened stream refuses even position 0,
// although 0 equals its reported length.
TEST(FileInputStreamTest, MissingFileBehavesAsEmpty)
{
    ScratchFolder dir;
    FileInputStream byFile(dir.file("missing.bin"));
    FileInputStream byPath(std::string("/nonexistent/folder/file.wav"));
    for (FileInputStream* in : {&byFile, &byPath}) {
        char buffer[4];
        EXPECT_FALSE(in->openedOk());
        EXPECT_EQ(in->getLength(), 0);
        EXPECT_EQ(in->read(buffer, sizeof buffer), 0);
        EXPECT_FALSE(in->setPosition(0));
    }
}

TEST(FileInputStreamTest, ReadsAcrossItsWindowAndStraightFromTheFile)
{
    ScratchFolder folder;
    FileInputStream in(patternFile(folder, 300000));
    ASSERT_TRUE(in.openedOk());
    EXPECT_EQ(in.getLength(), 300000);

    std::vector<std::uint8_t> small(100);
    ASSERT_TRUE(in.setPosition(65500));
    EXPECT_EQ(in.read(small.data(), 100), 100); // starts in one window and continues in the next
    expectPattern(small, 65500);

    std::vector<std::uint8_t> large(100000);
    ASSERT_TRUE(in.setPosition(10));
    EXPECT_EQ(in.read(large.data(), 100000), 100000);
    expectPattern(large, 10);
    // No seek comes before this read: the large one ended at 10 + 100000, so the stream has to
    // carry on at 100010 and not serve bytes left in its window.
    EXPECT_EQ(in.read(small.data(), 100), 100);
    expectPattern(small, 100010);

    // The position just behind the last byte is valid and reads nothing. Positions outside 0 to
    // 300000 are refused, and the refusal leaves the old position standing.
    EXPECT_TRUE(in.setPosition(300000));
    EXPECT_EQ(in.read(small.data(), 100), 0);
    for (const std::int64_t outside : {std::int64_t(300001), std::int64_t(-1)}) {
        EXPECT_FALSE(in.setPosition(outside)) << outside;
        EXPECT_EQ(in.getPosition(), 300000) << outside;
    }
    // Ten bytes remain here, so a request for 100 is answered with a short count and not with an
    // error.
    ASSERT_TRUE(in.setPosition(299990));
    EXPECT_EQ(in.read(small.data(), 100), 10);
}

// The length is fixed when the stream opens: the ten bytes appended afterwards show up neither in
// getLength nor in a read that asks for more.
TEST(FileInputStreamTest, AFileThatGrowsIsReadToItsLengthAtOpening)
{
    ScratchFolder folder;
    const File file = patternFile(folder, 1000);
    FileInputStream in(file);
    file.appendText("more bytes");
    EXPECT_EQ(in.getLength(), 1000);
    std::vector<std::uint8_t> all(2000);
    EXPECT_EQ(in.read(all.data(), 2000), 1000);
}

TEST(FileOutputStreamTest, CreatesFoldersAndTruncatesOrAppends)
{
    ScratchFolder dir;
    const File file = dir.file("a/b/out.bin");
    {
        FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        EXPECT_TRUE(out.write("hello world", 11));
        // A write of no bytes succeeds and leaves the position at 11.
        EXPECT_TRUE(out.write("", 0));
        EXPECT_EQ(out.getPosition(), 11);
        EXPECT_TRUE(out.close());
    }
    EXPECT_EQ(readText(file), "hello world");

    {
        FileOutputStream out(file, FileOutputStream::append);
        // In append mode the position counts from the start of the file, not from where this
        // stream began.
        EXPECT_EQ(out.getPosition(), 11);
        EXPECT_TRUE(out.write("!", 1));
    }
    EXPECT_EQ(readText(file), "hello world!");

    {
        // The default mode empties the file: without that, "new" would leave the tail of the
        // older, longer text behind it.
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
        // Seeking back does not shorten the file, so "ef" survives behind the two patched bytes
        // and the position after the write is 4.
        EXPECT_TRUE(out.setPosition(2));
        out.write("XY", 2);
        EXPECT_EQ(out.getPosition(), 4);
        EXPECT_FALSE(out.setPosition(-1));
    }
    EXPECT_EQ(readText(file), "abXYef");
}

// A regular file stands where the path needs a folder, so opening fails whatever rights the user
// has.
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
    // /dev/full is a Linux device that refuses the bytes written to it for lack of space; systems
    // without it skip the test.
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
        // Here close has to push out the four buffered bytes itself and pass on that failure.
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

// While the stream lives, the vector's size is room and not data: 10 bytes written, 64 held.
// Callers must wait for the destructor or a flush before they trust size().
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

// Without the append flag the 100 old bytes count for nothing, so 20 written bytes leave a vector
// of 20. With it, writing starts at 20; flush trims to 21 and the stream can still grow after
// that.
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
        // The seek alone makes the data 50 bytes long, with no write after it.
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
    // The vector already has 16 elements, so reaching index 6 needs no growth that would fill in
    // zeros. Elements 1 to 5 still hold 0xAA and must be cleared explicitly.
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
    // The counter is a byte and wraps from 255 to 0, so the expected data repeats after 256 bytes.
    std::iota(expected.begin(), expected.end(), std::uint8_t {0});
    for (const std::uint8_t byte : expected)
        ASSERT_TRUE(out.write(&byte, 1));
    ASSERT_EQ(out.getDataSize(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.getData()));
}

TEST(FileOutputStreamTest, AnUnopenedPathFailsHarmlessly)
{
    FileOutputStream out("/nonexistent/folder/file.wav");
    const std::uint8_t byte = 0;
    EXPECT_FALSE(out.openedOk());
    EXPECT_FALSE(out.write(&byte, 1));
    EXPECT_FALSE(out.setPosition(0));
    EXPECT_FALSE(out.flush());
}

TEST(FileOutputStreamTest, OutputSeeksBackToPatch)
{
    ScratchFolder folder;
    const std::string path = folder.file("out.bin").getPath();
    {
        FileOutputStream out(path);
        ASSERT_TRUE(out.write("abcdef", 6));
        EXPECT_EQ(out.getPosition(), 6);
        ASSERT_TRUE(out.setPosition(2));
        ASSERT_TRUE(out.write("XY", 2));
        EXPECT_EQ(out.getPosition(), 4);
        EXPECT_TRUE(out.flush());
    }
    EXPECT_EQ(readText(File(path)), "abXYef");
}

TEST(FileOutputStreamTest, AFullDiskFailsTheFlush)
{
    FileOutputStream out("/dev/full");
    ASSERT_TRUE(out.openedOk());
    std::vector<std::uint8_t> block(200000);
    // 200000 bytes may already fail in write or not until flush, depending on buffering; the test
    // accepts either, as long as one of them reports it.
    EXPECT_FALSE(out.write(block.data(), std::int64_t(block.size())) && out.flush());
}
