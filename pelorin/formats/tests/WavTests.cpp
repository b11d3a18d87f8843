/*
 * Tests the WAV writer and reader, partly against each other and partly against files built by
 * hand. Writer tests check header bytes at fixed offsets, refused options and failing streams.
 * Reader tests cover the chunk walk, sample decoding, error texts and a recording that was never
 * finished. Most of them keep the file in memory through writeToMemory() and open(), while the
 * full-disk and unfinished-recording tests go through real file streams.
 */
#include "pelorin/formats/wav/WavFormat.h"
#include "pelorin/formats/wav/WavReader.h"
#include "pelorin/formats/wav/WavWriter.h"

#include "pelorin/core/FileInputStream.h"
#include "pelorin/core/FileOutputStream.h"
#include "pelorin/formats/tests/FormatTestSupport.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace pelorin;
using pelorin::formats::readLe16;
using pelorin::formats::readLe32;
using testfiles::chunkLe;
using testfiles::FileBuilder;
using testfiles::fmtBody;
using testfiles::inputOf;
using testfiles::riffFile;

namespace {

AudioWriterOptions options(double rate, int channels, int bits, bool isFloat = false)
{
    AudioWriterOptions o;
    o.sampleRate = rate;
    o.numChannels = channels;
    o.bitsPerSample = bits;
    o.usesFloat = isFloat;
    return o;
}

// Writes `frames` frames of a ramp to memory and returns the file.
std::vector<std::uint8_t> writeToMemory(const AudioWriterOptions& o, int frames)
{
    // The buffer is shared with the output stream, so the bytes outlive the writer, which is
    // destroyed at the end of the inner scope.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    {
        WavWriter writer(std::make_unique<testfiles::MemoryOutput>(bytes), o);
        EXPECT_FALSE(writer.failed);
        std::vector<std::vector<float>> data(std::size_t(o.numChannels), std::vector<float>(std::size_t(frames)));
        std::vector<const float*> channels;
        for (auto& d : data) {
            // The ramp runs from -100/128 to 99/128 in steps of 1/128. Those values are exact even
            // in 8-bit samples, which lets the round-trip test compare with equality.
            for (int i = 0; i < frames; ++i)
                d[std::size_t(i)] = float(i % 200 - 100) / 128.0f;
            channels.push_back(d.data());
        }
        EXPECT_TRUE(writer.write(channels.data(), frames));
        EXPECT_TRUE(writer.finish());
    }
    return *bytes;
}

// A refused file is recorded as a test failure together with its error text, and the caller gets
// null.
std::unique_ptr<WavReader> open(std::vector<std::uint8_t> bytes)
{
    auto r = openWavReader(inputOf(std::move(bytes)));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.take() : nullptr;
}

TEST(WavWriter, HeadersForTheRequestedForms)
{
    struct Case {
        AudioWriterOptions o;
        std::uint32_t fmtSize, code, blockAlign, byteRate, containerBits, dataAt;
        SampleType type;
    };
    // Depths are rounded up to whole bytes: 4 bits take an 8-bit container and 12 bits take 16,
    // while 40 is limited to 32. The rate 44100.5 is stored as 44100, giving a byte rate of 44100
    // * 2 = 88200. Six channels need the 40-byte fmt body, which moves the samples from offset 80
    // to 104.
    const Case cases[] = {
        {options(48000, 2, 24), 16, 1, 6, 288000, 24, 80, SampleType::Int24LE},
        {options(44100, 6, 16), 40, 0xFFFE, 12, 529200, 16, 104, SampleType::Int16LE},
        {options(48000, 2, 64, true), 16, 3, 16, 768000, 64, 80, SampleType::Float64LE},
        {options(8000, 1, 4), 16, 1, 1, 8000, 8, 80, SampleType::UInt8},
        {options(8000, 1, 40), 16, 1, 4, 32000, 32, 80, SampleType::Int32LE},
        {options(44100.5, 1, 12), 16, 1, 2, 88200, 16, 80, SampleType::Int16LE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.o.numChannels * 100 + c.o.bitsPerSample);
        // With no frames the file is the header alone, so its size must equal dataAt and its last
        // 8 bytes are the data chunk's id and size.
        const auto file = writeToMemory(c.o, 0);
        ASSERT_GE(file.size(), c.dataAt);
        EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "JUNK");
        // The fmt size sits at 52: 12 bytes of RIFF header, 36 of JUNK chunk, then the 4-byte fmt
        // id. The fmt body begins at 56.
        EXPECT_EQ(readLe32(&file[52]), c.fmtSize);
        EXPECT_EQ(readLe16(&file[56]), c.code);
        EXPECT_EQ(readLe32(&file[60]), std::uint32_t(c.o.sampleRate));
        EXPECT_EQ(readLe32(&file[64]), c.byteRate);
        EXPECT_EQ(readLe16(&file[68]), c.blockAlign);
        EXPECT_EQ(readLe16(&file[70]), c.containerBits);
        EXPECT_EQ(file.size(), c.dataAt);
        EXPECT_EQ(std::string(file.end() - 8, file.end() - 4), "data");
        // writeToMemory() returns only bytes, so a second writer is made to look at the chosen
        // sample type.
        WavWriter probe(std::make_unique<testfiles::MemoryOutput>(std::make_shared<std::vector<std::uint8_t>>()), c.o);
        EXPECT_EQ(probe.sampleType, c.type);
    }
    // The extensible fields start at 72: valid bits at 74, the speaker mask at 76 (63 is 0x3F, six
    // speakers) and the real format code at 80.
    const auto six = writeToMemory(options(44100, 6, 16), 0);
    EXPECT_EQ(readLe16(&six[74]), 16u);
    EXPECT_EQ(readLe32(&six[76]), 63u);
    EXPECT_EQ(readLe16(&six[80]), 1u);
}

TEST(WavWriter, AnOddDataSizeGetsAPadByteThatOnlyTheRiffSizeCounts)
{
    // Three 8-bit mono frames give 80 + 3 + 1 = 84 bytes. The data size stays 3, while the RIFF
    // size is 84 - 8 = 76 and so includes the pad.
    const auto file = writeToMemory(options(8000, 1, 8), 3);
    ASSERT_EQ(file.size(), 84u);
    EXPECT_EQ(readLe32(&file[76]), 3u);
    EXPECT_EQ(readLe32(&file[4]), 76u);
    EXPECT_EQ(file[83], 0);
}

TEST(WavWriter, OptionsThatDoNotFitTheHeaderAreRefused)
{
    // The block align field has 16 bits: 16384 channels of 4 bytes make 65536 and are refused,
    // while 16383 make 65532 and pass below. A rate of 5e9 does not fit the 32-bit rate field.
    const AudioWriterOptions refused[] = {
        options(48000, 0, 16), options(0, 2, 16), options(-1, 2, 16), options(48000, 65536, 8),
        options(48000, 16384, 32, true), options(5e9, 2, 16),
    };
    for (const auto& o : refused) {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        WavWriter writer(std::make_unique<testfiles::MemoryOutput>(bytes), o);
        EXPECT_TRUE(writer.failed) << o.numChannels << " " << o.sampleRate;
        // A refusal must come before the first byte is written, and the format object must refuse
        // the same options.
        EXPECT_TRUE(bytes->empty());
        EXPECT_FALSE(WavFormat().refuseWriterOptions(o).empty());
    }
    EXPECT_TRUE(WavFormat().refuseWriterOptions(options(48000, 16383, 32, true)).empty());
}

TEST(WavWriter, FailedWritesAreReportedAndLeaveTheHeaderAlone)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    auto stream = std::make_unique<testfiles::MemoryOutput>(bytes);
    // The writer takes ownership of the stream; the plain pointer remains usable because the
    // writer outlives its last use.
    auto* raw = stream.get();
    WavWriter writer(std::move(stream), options(48000, 1, 16));
    // The limit is set after the constructor has written its 80 header bytes, so the failure hits
    // the 200 bytes of samples.
    raw->failAfter(100);
    std::vector<float> block(100, 0.25f);
    const float* channels[] = {block.data()};
    EXPECT_FALSE(writer.write(channels, 100));
    EXPECT_FALSE(writer.finish());
    // The RIFF size is still the 0 from the constructor, because finalize() returns before
    // patching once a write has failed.
    EXPECT_EQ(readLe32(&(*bytes)[4]), 0u);
}

TEST(WavWriter, AFullDiskNeverFinishesTrue)
{
    // /dev/full refuses data with a disk-full error. A block of 10 frames may still sit in a
    // buffer when write() returns, so write() alone may report true; finish() has to report the
    // loss for both sizes.
    for (const int frames : {10, 200000}) {
        WavWriter writer(std::make_unique<FileOutputStream>("/dev/full"), options(48000, 2, 24));
        std::vector<float> block(std::size_t(frames), 0.1f);
        const float* channels[] = {block.data(), block.data()};
        const bool wrote = writer.write(channels, frames);
        const bool finished = writer.finish();
        EXPECT_FALSE(wrote && finished) << frames;
        EXPECT_FALSE(finished) << frames;
    }
}

TEST(WavReader, ReadsWhatTheWriterWrote)
{
    for (const auto& o : {options(48000, 2, 16), options(44100, 6, 24), options(8000, 1, 8), options(96000, 3, 32, true),
                          options(22050, 2, 64, true), options(48000, 8, 20)}) {
        SCOPED_TRACE(o.numChannels * 100 + o.bitsPerSample);
        auto reader = open(writeToMemory(o, 5000));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->lengthInFrames, 5000);
        EXPECT_EQ(reader->numChannels, o.numChannels);
        // Above two channels the extensible header carries the requested depth, so 20 bits come
        // back as 20. A plain integer header holds only the container size, which is the depth
        // rounded up to a multiple of 8.
        EXPECT_EQ(reader->bitsPerSample, o.usesFloat ? o.bitsPerSample : o.numChannels > 2 ? o.bitsPerSample
                                                                                         : 8 * ((o.bitsPerSample + 7) / 8));
        std::vector<float> last(std::size_t(o.numChannels), 9.0f);
        std::vector<float*> channels;
        for (auto& v : last)
            channels.push_back(&v);
        // Reads just the final frame, which also proves the seek: 4999 % 200 is 199, so the value
        // is 99/128 in each channel compared.
        EXPECT_EQ(reader->read(channels.data(), o.numChannels, 4999, 1), 1);
        EXPECT_EQ(last[0], float(4999 % 200 - 100) / 128.0f);
        EXPECT_EQ(last.back(), last[0]);
    }
}

TEST(WavReader, HeaderFieldsAndChunkWalk)
{
    const auto data1000 = std::vector<std::uint8_t>(4000, 0);
    auto reader = open(riffFile({chunkLe("fmt ", fmtBody(1, 2, 48000, 4, 16)), chunkLe("data", data1000)}));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->formatName, "WAV");
    EXPECT_EQ(reader->sampleRate, 48000);
    EXPECT_EQ(reader->numChannels, 2);
    EXPECT_EQ(reader->bitsPerSample, 16);
    EXPECT_EQ(reader->lengthInFrames, 1000);
    // 48000 frames of 4 bytes of 8 bits make 1536000 bits per second.
    EXPECT_EQ(reader->bitRate, 1536000u);
    EXPECT_EQ(reader->sampleType, SampleType::Int16LE);

    // Data running past the end is cut to the whole frames present.
    auto cut = riffFile({chunkLe("fmt ", fmtBody(1, 2, 48000, 4, 16))});
    // The header claims 4000 bytes but 2001 follow: 500 frames of 4 bytes, with the odd byte
    // dropped.
    const auto dataHeader = FileBuilder().text("data").le32(4000).zeros(2001).done();
    cut.insert(cut.end(), dataHeader.begin(), dataHeader.end());
    EXPECT_EQ(open(cut)->lengthInFrames, 500);

    // An odd data chunk is padded and the fmt after it is still found.
    const auto odd = riffFile({chunkLe("data", {1, 2, 3}), chunkLe("fmt ", fmtBody(1, 1, 8000, 1, 8))});
    EXPECT_EQ(open(odd)->lengthInFrames, 3);

    // 0xFFFFFFFF is taken literally in plain RIFF (and cut), from ds64 in RF64.
    const auto bigData = FileBuilder().text("data").le32(0xFFFFFFFF).zeros(16).done();
    // The 16 bytes present hold 8 frames of 2 bytes.
    EXPECT_EQ(open(riffFile({chunkLe("fmt ", fmtBody(1, 1, 8000, 2, 16)), bigData}))->lengthInFrames, 8);
    // The ds64 body holds the RIFF size, the data size, the frame count and a table length. Ten
    // data bytes would make 5 frames, but the smaller count of 4 is taken.
    const auto ds64 = chunkLe("ds64", FileBuilder().le64(0).le64(10).le64(4).le32(0).done());
    EXPECT_EQ(open(riffFile({ds64, chunkLe("fmt ", fmtBody(1, 1, 8000, 2, 16)), bigData}, "RF64"))->lengthInFrames, 4);
    EXPECT_EQ(open(riffFile({ds64, chunkLe("fmt ", fmtBody(1, 1, 8000, 2, 16)), bigData}, "BW64"))->lengthInFrames, 4);
}

TEST(WavReader, SampleTypesFromTheFormatChunk)
{
    // One-byte samples are unsigned with silence at 0x80, so 0xFF decodes to (255 - 128) / 128.
    auto eight = open(riffFile({chunkLe("fmt ", fmtBody(1, 1, 8000, 1, 8)), chunkLe("data", {0x80, 0xFF})}));
    float samples[2] = {9, 9};
    float* one[] = {samples};
    ASSERT_EQ(eight->read(one, 1, 0, 2), 2);
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_EQ(samples[1], 127.0f / 128);

    // Four-byte samples under format code 1 are integers, not floats.
    EXPECT_EQ(open(riffFile({chunkLe("fmt ", fmtBody(1, 1, 8000, 4, 32)), chunkLe("data", {0, 0, 0, 0})}))->sampleType,
              SampleType::Int32LE);

    // Extensible, 24-bit container with 20 valid bits: reports 20, decodes all 24.
    auto ext = FileBuilder().bytes(fmtBody(0xFFFE, 1, 48000, 3, 24)).le16(22).le16(20).le32(4).le16(1)
                   .bytes({0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}).done();
    auto wide = open(riffFile({chunkLe("fmt ", ext), chunkLe("data", {0x01, 0x00, 0x80})}));
    EXPECT_EQ(wide->bitsPerSample, 20);
    std::int32_t value = 0;
    std::int32_t* ints[] = {&value};
    // The bytes 01 00 80 form 0x800001, which readInt() returns shifted to the top of 32 bits as
    // 0x80000100. The lowest bit lies outside the 20 valid ones and still comes through.
    ASSERT_EQ(wide->readInt(ints, 0, 1), 1);
    EXPECT_EQ(value, std::int32_t(0x80000100));
}

TEST(WavReader, Refusals)
{
    const auto fmt16 = chunkLe("fmt ", fmtBody(1, 1, 8000, 2, 16));
    const auto data = chunkLe("data", {0, 0});
    struct Case {
        std::vector<std::uint8_t> file;
        const char* error;
    };
    auto extShort = fmtBody(0xFFFE, 1, 8000, 2, 16);
    // A body of 30 bytes is too short to hold the whole extension, so the code stays 0xFFFE and is
    // reported as tag 65534.
    extShort.resize(30, 0);
    // A fmt body of 3 bytes is ignored, hence reported as missing. Six-byte samples pass the
    // alignment check, whose limit is 8 bytes, and fail only at the PCM size, whereas 9 bytes fail
    // at the alignment.
    const Case cases[] = {
        {{'R', 'I', 'F', 'F'}, "WAV: too short"},
        {testfiles::bytesOf(std::string_view("RIFX\0\0\0\0WAVE", 12)), "WAV: not a RIFF/WAVE file"},
        {riffFile({data}), "WAV: missing fmt chunk"},
        {riffFile({chunkLe("fmt ", {1, 0, 1})}), "WAV: missing fmt chunk"},
        {riffFile({fmt16}), "WAV: missing data chunk"},
        {riffFile({chunkLe("fmt ", fmtBody(1, 0, 8000, 2, 16)), data}), "WAV: invalid format"},
        {riffFile({chunkLe("fmt ", fmtBody(1, 1025, 8000, 2050, 16)), data}), "WAV: invalid format"},
        {riffFile({chunkLe("fmt ", fmtBody(1, 2, 8000, 3, 8)), data}), "WAV: invalid block alignment"},
        {riffFile({chunkLe("fmt ", fmtBody(1, 1, 8000, 9, 72)), data}), "WAV: invalid block alignment"},
        {riffFile({chunkLe("fmt ", fmtBody(1, 1, 8000, 6, 48)), data}), "WAV: unsupported PCM size"},
        {riffFile({chunkLe("fmt ", fmtBody(3, 1, 8000, 2, 16)), data}), "WAV: unsupported float size"},
        {riffFile({chunkLe("fmt ", fmtBody(0x55, 1, 8000, 2, 16)), data}), "WAV: compressed format tag 85 is not supported"},
        {riffFile({chunkLe("fmt ", extShort), data}), "WAV: compressed format tag 65534 is not supported"},
    };
    for (const auto& c : cases) {
        const auto r = openWavReader(inputOf(c.file));
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(openWavReader(nullptr).error(), "WAV: too short");
}

TEST(WavReader, AnUnfinishedRecordingReadsEveryFrameWrittenSoFar)
{
    lirvo::testing::ScratchFolder folder;
    const std::string path = (folder.path() / "take.wav").string();
    const std::string copy = (folder.path() / "copy.wav").string();
    WavWriter writer(std::make_unique<FileOutputStream>(path), options(48000, 2, 24));
    std::vector<float> block(7000);
    // Steps of 1/8192 are exact in 24 bits, and the largest, 6999/8192, stays below full scale.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = float(i) / 8192.0f;
    const float* channels[] = {block.data(), block.data()};
    ASSERT_TRUE(writer.write(channels, 7000));
    ASSERT_TRUE(writer.write(channels, 7000));
    // The writer's own buffer holds the tail; what a crash leaves is what reached the file.
    std::filesystem::copy_file(path, copy);
    // The size is taken from the copy, which no longer changes while the writer is still open on
    // the original.
    const auto onDisk = static_cast<std::int64_t>(std::filesystem::file_size(copy));

    auto r = openWavReader(std::make_unique<FileInputStream>(copy));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto reader = r.take();
    // Both sizes in the copy are still 0, so the reader takes everything after the 80-byte header
    // as samples, in whole frames of 6 bytes.
    EXPECT_EQ(reader->lengthInFrames, (onDisk - 80) / 6);
    EXPECT_GT(reader->lengthInFrames, 0);
    float last = 0;
    float* one[] = {&last};
    ASSERT_EQ(reader->read(one, 1, reader->lengthInFrames - 1, 1), 1);
    // The same block was written twice, so frame numbers wrap at 7000.
    EXPECT_EQ(last, block[std::size_t((reader->lengthInFrames - 1) % 7000)]);

    // Taking the copy must not disturb the writer: after finish() the original holds both blocks,
    // 14000 frames.
    ASSERT_TRUE(writer.finish());
    auto finished = openWavReader(std::make_unique<FileInputStream>(path));
    ASSERT_TRUE(finished.ok());
    EXPECT_EQ(finished.value()->lengthInFrames, 14000);
}

} // namespace
