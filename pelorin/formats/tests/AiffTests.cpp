/*
 * Checks reading and writing of AIFF and AIFC files, and what metadata survives a trip through
 * AIFF and WAV. Small helpers build a file image from the inside out: a sample rate goes into a
 * COMM body, chunks go into a FORM, and the bytes are handed to the reader as an in-memory stream.
 * The writer tests go the other way, letting a writer fill a shared byte vector and then examining
 * the bytes directly or through the reader. A writer has to be finished or destroyed before its
 * bytes are read, which is why the tests that read a file back confine it to an inner scope.
 */
#include "pelorin/formats/AiffMetadata.h"
#include "pelorin/formats/aiff/AiffReader.h"
#include "pelorin/formats/aiff/AiffWriter.h"
#include "pelorin/formats/wav/WavReader.h"
#include "pelorin/formats/wav/WavWriter.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pelorin;
using pelorin::formats::readBe16;
using pelorin::formats::readBe32;
using testfiles::FileBuilder;
using testfiles::inputOf;

namespace {

// A sample rate as the ten-byte extended float that a COMM chunk holds.
std::vector<std::uint8_t> extended(double rate)
{
    std::vector<std::uint8_t> b(10);
    writeExtended80(rate, b.data());
    return b;
}

std::vector<std::uint8_t> chunkBe(const char (&id)[5], const std::vector<std::uint8_t>& body)
{
    formats::ByteBuilder b;
    b.chunkBe(id, body);
    return b.bytes;
}

// Builds a COMM chunk in field order: channels, frames, bits, rate. Without a compression code the
// body is the 18 bytes of plain AIFF. With one it gains the four-character code and two zero
// bytes, an empty compression name with its pad, giving 24. Values are not checked here, so tests
// can pass impossible ones.
std::vector<std::uint8_t> comm(std::uint32_t channels, std::uint32_t frames, std::uint32_t bits, double rate,
                               const char* compression = nullptr)
{
    FileBuilder f;
    f.be16(channels).be32(frames).be16(bits).bytes(extended(rate));
    if (compression != nullptr)
        f.text(compression).zeros(2);
    return chunkBe("COMM", f.done());
}

// The body starts with the offset and a block size of 0, then has as many filler bytes as the
// offset says, so the samples really begin where the header claims.
std::vector<std::uint8_t> ssnd(const std::vector<std::uint8_t>& samples, std::uint32_t offset = 0)
{
    return chunkBe("SSND", FileBuilder().be32(offset).be32(0).zeros(offset).bytes(samples).done());
}

// The FORM size counts the four-byte type as well as the chunks, but not the eight bytes of "FORM"
// and the size itself. With no chunks it is 4 and the file is 12 bytes long.
std::vector<std::uint8_t> form(const char* type, const std::vector<std::vector<std::uint8_t>>& chunks)
{
    std::vector<std::uint8_t> body;
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return FileBuilder().text("FORM").be32(std::uint32_t(body.size() + 4)).text(type).bytes(body).done();
}

// Returns null after recording a failure, because ASSERT macros cannot be used in a function that
// returns a value. Callers assert on the pointer before they use it.
std::unique_ptr<AiffReader> open(std::vector<std::uint8_t> bytes)
{
    auto r = openAiffReader(inputOf(std::move(bytes)));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.take() : nullptr;
}

TEST(Aiff, ExtendedSampleRates)
{
    // The exponent is biased by 16383, so 0x400E means 2^15. With that exponent the top 16
    // mantissa bits are the integer itself: 0xAC44 is 44100.
    EXPECT_EQ(extended(44100), (std::vector<std::uint8_t>{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(extended(48000), (std::vector<std::uint8_t>{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(extended(0), std::vector<std::uint8_t>(10, 0));
    // Exact equality is right here, since the 64-bit mantissa holds all 53 bits of a double. The
    // list includes a fraction, a rate below one, and a negative value for the sign bit.
    for (const double rate : {8000.0, 44100.0, 22050.5, 192000.0, 0.25, -48000.0})
        EXPECT_EQ(readExtended80(extended(rate).data()), rate);
    // An exponent of all ones with just the top mantissa bit set is infinity; the bytes not listed
    // are zero.
    const std::uint8_t infinite[10] = {0x7F, 0xFF, 0x80};
    EXPECT_TRUE(std::isinf(readExtended80(infinite)));
}

TEST(AiffReader, CompressionCodesAndSizes)
{
    struct Case {
        std::vector<std::uint8_t> file;
        SampleType type;
        std::uint32_t blockAlign;
        std::int64_t length;
    };
    const std::vector<std::uint8_t> samples(4000, 0);
    // The form type and compression code choose the sample type together. "sowt" turns 16-bit
    // samples little-endian, and 8-bit ones into signed bytes. "fl64" and "in24" set the width
    // themselves even when COMM says 0 bits. A plain AIFF ignores a code that follows COMM, and
    // 12-bit samples take two bytes. The last row declares 100000 frames, but 4000 bytes at 2 per
    // frame hold 2000, so the length comes from the data.
    const Case cases[] = {
        {form("AIFF", {comm(2, 1000, 16, 44100), ssnd(samples)}), SampleType::Int16BE, 4, 1000},
        {form("AIFC", {comm(2, 1000, 16, 44100, "sowt"), ssnd(samples)}), SampleType::Int16LE, 4, 1000},
        {form("AIFC", {comm(1, 10, 8, 44100, "sowt"), ssnd(samples)}), SampleType::Int8, 1, 10},
        {form("AIFC", {comm(1, 10, 32, 44100, "FL32"), ssnd(samples)}), SampleType::Float32BE, 4, 10},
        {form("AIFC", {comm(1, 10, 0, 44100, "fl64"), ssnd(samples)}), SampleType::Float64BE, 8, 10},
        {form("AIFC", {comm(1, 10, 0, 44100, "in24"), ssnd(samples)}), SampleType::Int24BE, 3, 10},
        {form("AIFF", {comm(1, 10, 12, 44100, "xxxx"), ssnd(samples)}), SampleType::Int16BE, 2, 10},
        {form("AIFF", {comm(1, 100000, 16, 44100), ssnd(samples)}), SampleType::Int16BE, 2, 2000},
    };
    for (const auto& c : cases) {
        auto reader = open(c.file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->sampleType, c.type);
        EXPECT_EQ(reader->blockAlign, c.blockAlign);
        EXPECT_EQ(reader->lengthInFrames, c.length);
        EXPECT_EQ(reader->formatName, "AIFF");
    }
}

TEST(AiffReader, SamplesAfterTheOffset)
{
    // Four filler bytes precede the samples, so a reader that ignored the offset would return
    // zeros. 0x4000 is 16384 / 32768 = 0.5, and 0x8000 is the most negative value, -1.
    auto reader = open(form("AIFF", {comm(1, 2, 16, 8000), ssnd({0x40, 0x00, 0x80, 0x00}, 4)}));
    float out[2];
    float* one[] = {out};
    ASSERT_EQ(reader->read(one, 1, 0, 2), 2);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -1.0f);
}

TEST(AiffReader, Refusals)
{
    const auto data = ssnd({0, 0});
    // Each row spoils one thing, so the message can be tied to its cause. The four-byte file ends
    // before the form type, while the "WAVE" one has a full 12-byte header of the wrong type. The
    // COMM rows go just past a limit or well beyond it: 0 and 1025 channels, rates of 0 and 20
    // MHz, 33 bits.
    const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
        {testfiles::bytesOf("FORM"), "AIFF: too short"},
        {form("WAVE", {}), "AIFF: not an AIFF/AIFC file"},
        {form("AIFF", {data}), "AIFF: missing COMM or SSND chunk"},
        {form("AIFF", {comm(1, 1, 16, 8000)}), "AIFF: missing COMM or SSND chunk"},
        {form("AIFF", {comm(0, 1, 16, 8000), data}), "AIFF: invalid format"},
        {form("AIFF", {comm(1025, 1, 16, 8000), data}), "AIFF: invalid format"},
        {form("AIFF", {comm(1, 1, 16, 0), data}), "AIFF: invalid format"},
        {form("AIFF", {comm(1, 1, 16, 2e7), data}), "AIFF: invalid format"},
        {form("AIFF", {comm(1, 1, 33, 8000), data}), "AIFF: unsupported sample size"},
        {form("AIFC", {comm(1, 1, 16, 8000, "ulaw"), data}), "AIFF: unsupported compression 'ulaw'"},
    };
    for (const auto& [file, error] : cases) {
        const auto r = openAiffReader(inputOf(file));
        ASSERT_FALSE(r.ok()) << error;
        EXPECT_EQ(r.error(), error);
    }
}

TEST(AiffMetadataChunks, MarkersInstrumentAndText)
{
    // A count larger than the markers present; the last name runs past the end.
    const auto mark = FileBuilder().be16(3).be16(1).be32(10).text("\x02" "ab").zeros(1).be16(2).be32(20).text("\x05" "cd").done();
    // Marker names are length-prefixed and padded to an even size, hence the zero after "ab" (1 +
    // 2 bytes). The second name claims 5 characters with 2 left, and is cut to those instead of
    // being dropped.
    const auto markers = readAiffMarkers(mark.data(), mark.size());
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].name, "ab");
    EXPECT_EQ(markers[1].name, "cd");

    // Twenty bytes: six of note and velocity data, a 16-bit gain, then two loops of play mode,
    // begin marker and end marker. 0xF6 is -10 and 0xFFFD is -3 as signed values. The sustain loop
    // names markers 1 and 2, which the marker list resolves to positions 10 and 20; the release
    // loop runs from marker 2 to marker 2 and is dropped.
    const auto inst = FileBuilder().bytes({60, 0xF6, 0, 127, 1, 127}).be16(0xFFFD).be16(2).be16(1).be16(2)
                          .be16(1).be16(2).be16(2).done();
    AudioMetadata m;
    readAiffInstrument(inst.data(), inst.size(), markers, m);
    ASSERT_TRUE(m.instrument);
    EXPECT_EQ(m.instrument->fineTune, -10);
    EXPECT_EQ(m.instrument->gain, -3);
    ASSERT_EQ(m.loops.size(), 1u) << "the release loop's end equals its begin";
    EXPECT_EQ(m.loops[0], (AudioMetadata::Loop{10, 20, AudioMetadata::alternating, 0, 0}));

    AudioMetadata shortInst;
    // One byte short of the full 20, so nothing is taken from the chunk, not even the fields that
    // are present.
    readAiffInstrument(inst.data(), 19, markers, shortInst);
    EXPECT_FALSE(shortInst.instrument);

    AudioMetadata text;
    // The explicit length of 8 keeps the embedded zeros, which a plain literal would end at.
    // Trailing zeros and spaces are both removed from the text.
    const auto name = testfiles::bytesOf(std::string_view("Title\0\0 ", 8));
    readAiffTextChunk(reinterpret_cast<const std::uint8_t*>("NAME"), name.data(), name.size(), text);
    EXPECT_EQ(text.get("title"), "Title");

    AudioMetadata titleAlbum;
    titleAlbum.set("title", "t");
    titleAlbum.set("album", "a");
    // The stored length is 1 and does not count the pad byte after "t". The album adds no chunk.
    EXPECT_EQ(buildAiffMetadataChunks(titleAlbum), (FileBuilder().text("NAME").be32(1).text("t").zeros(1).done()));
}

TEST(AiffWriter, HeaderAndSamples)
{
    struct Case {
        AudioWriterOptions o;
        const char* form;
        std::uint32_t storedBits;
        const char* compression;
    };
    AudioWriterOptions twelve{44100, 2, 12, false, -1, {}};
    AudioWriterOptions f32{48000, 1, 24, true, -1, {}};
    AudioWriterOptions f64{48000, 1, 64, true, -1, {}};
    // Integer samples use a plain AIFF and keep their 12 bits. Float samples need AIFC, and a
    // request for 24 float bits is stored as 32.
    for (const auto& c : {Case{twelve, "AIFF", 12, ""}, Case{f32, "AIFC", 32, "fl32"}, Case{f64, "AIFC", 64, "fl64"}}) {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        {
            // Destroying the writer at the end of this scope completes the header, so the sizes
            // read below are final.
            AiffWriter writer(std::make_unique<testfiles::MemoryOutput>(bytes), c.o);
            std::vector<float> block(3, 0.3f);
            const float* channels[] = {block.data(), block.data()};
            ASSERT_TRUE(writer.write(channels, 3));
        }
        const auto& file = *bytes;
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), c.form);
        // The size field leaves out its own four bytes and the "FORM" before it.
        EXPECT_EQ(readBe32(&file[4]), file.size() - 8);
        auto reader = open(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->bitsPerSample, int(c.storedBits));
        EXPECT_EQ(reader->lengthInFrames, 3);
        std::int32_t v = 0;
        // The 12-bit case is stereo, so there is an entry for its second channel; null means no
        // buffer is supplied for it.
        std::int32_t* first[] = {&v, nullptr};
        reader->readInt(first, 0, 1);
        // The expected value goes through the same conversion at the stored precision: 0.3 cut to
        // 12 bits for the integer file, and at 32 bits for the float ones.
        EXPECT_EQ(v, floatToInt32(0.3f, c.o.usesFloat ? 32 : 12));
        if (c.o.usesFloat) {
            EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "FVER");
        }
    }
}

// Sizes in an AIFF header are 32-bit. The writes themselves succeed, and finish() is where the
// overflow is reported.
TEST(AiffWriter, AFileBeyondFourGigabytesCannotBeFinished)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    AiffWriter writer(std::make_unique<testfiles::MemoryOutput>(bytes, 1 << 16), AudioWriterOptions{48000, 2, 64, true, -1, {}});
    // One block is 2^20 frames of two 8-byte samples, 16 MiB. 256 blocks would make exactly 4 GiB
    // of samples, so the 257th puts the total over the limit.
    std::vector<float> block(1 << 20, 0.0f);
    const float* channels[] = {block.data(), block.data()};
    for (int i = 0; i < 257; ++i) // 257 Mi frames of 16 bytes: just past 4 GiB
        ASSERT_TRUE(writer.write(channels, std::int64_t(block.size())));
    EXPECT_FALSE(writer.finish());
    // The size field stays 0 and does not receive a total wrapped to 32 bits.
    EXPECT_EQ(readBe32(&(*bytes)[4]), 0u);
}

// Writes `metadata` in the container of `Writer` and reads it back with the matching reader.
template <typename Writer, typename Open>
AudioMetadata throughFile(const AudioMetadata& metadata, Open openReader)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    {
        Writer writer(std::make_unique<testfiles::MemoryOutput>(bytes), AudioWriterOptions{48000, 1, 16, false, -1, metadata});
        // The 2000 frames cover the loops and cues used below, which end at frame 1000.
        std::vector<float> block(2000, 0.0f);
        const float* channels[] = {block.data()};
        EXPECT_TRUE(writer.write(channels, 2000));
    }
    auto r = openReader(inputOf(*bytes));
    EXPECT_TRUE(r.ok()) << r.error();
    // Returns a copy of the metadata, since the reader that owns it goes away with r.
    return r.ok() ? r.value()->metadata : AudioMetadata{};
}

// These two give the template plain signatures, so that the table below can hold them as function
// pointers.
AudioMetadata throughWav(const AudioMetadata& m) { return throughFile<WavWriter>(m, openWavReader); }
AudioMetadata throughAiff(const AudioMetadata& m) { return throughFile<AiffWriter>(m, openAiffReader); }

TEST(MetadataRoundTrips, WhatEachContainerKeeps)
{
    AudioMetadata full;
    full.set("title", "T");
    full.set("artist", "A");
    full.set("album", "Al");
    full.set("comment", "C");
    full.set("copyright", "(c)");
    full.set("software", "Lirvo");
    full.set("description", "D   ");
    full.set("encoder", "never stored");
    full.loops.push_back({100, 1000, AudioMetadata::forward, 0, 0});
    full.loops.push_back({200, 300, AudioMetadata::backward, 0, 0});
    // A cue with a label, to be told apart from the markers that AIFF also needs for loop ends.
    full.cues.push_back({7, 50, "cue"});
    full.instrument = AudioMetadata::Instrument{61, 5, -2, 1, 120, 2, 126};
    full.wavetableCycle = 256;

    struct Row {
        const char* road;
        AudioMetadata (*apply)(const AudioMetadata&);
        std::vector<const char*> keptKeys;
        std::vector<AudioMetadata::Loop> loops;
        std::size_t cues;
    };
    // AIFF stores loop ends as markers, so one cue and two loops come back as 1 + 2 * 2 = 5 cues.
    // It also turns the backward loop into a forward one and loses the album and software tags.
    // The last road shows that these losses are permanent: the final WAV has the five cues and the
    // forward loop. In each row the second loop's last field comes back as 1, though it was 0 when
    // written.
    const Row rows[] = {
        {"WAV", throughWav, {"title", "artist", "album", "comment", "copyright", "software"},
         {{100, 1000, 0, 0, 0}, {200, 300, AudioMetadata::backward, 0, 1}}, 1},
        {"AIFF", throughAiff, {"title", "artist", "comment", "copyright"},
         {{100, 1000, 0, 0, 0}, {200, 300, 0, 0, 1}}, 5},
        {"WAV to AIFF to WAV", [](const AudioMetadata& m) { return throughWav(throughAiff(throughWav(m))); },
         {"title", "artist", "comment", "copyright"}, {{100, 1000, 0, 0, 0}, {200, 300, 0, 0, 1}}, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        const AudioMetadata back = row.apply(full);
        // WAV keeps the description too, but with its trailing spaces removed. It would fail the
        // exact comparison below, so it is counted here and checked after the loop.
        EXPECT_EQ(back.tags().size(), row.keptKeys.size() + (std::string(row.road) == "WAV" ? 1 : 0));
        for (const char* key : row.keptKeys)
            EXPECT_EQ(back.get(key), full.get(key)) << key;
        EXPECT_EQ(back.loops, row.loops);
        EXPECT_EQ(back.cues.size(), row.cues);
        // Stops the test before cues[0] is read from an empty list.
        ASSERT_FALSE(back.cues.empty());
        EXPECT_EQ(back.cues[0].label, "cue");
        EXPECT_EQ(back.cues[0].position, 50u);
        EXPECT_EQ(back.instrument, full.instrument);
        EXPECT_FALSE(back.has("encoder"));
    }
    EXPECT_EQ(throughWav(full).get("description"), "D") << "trailing spaces go";
    EXPECT_EQ(throughWav(full).wavetableCycle, 256u);
    // The wavetable cycle survives in WAV but has no place in AIFF.
    EXPECT_FALSE(throughAiff(full).wavetableCycle);
}

} // namespace
