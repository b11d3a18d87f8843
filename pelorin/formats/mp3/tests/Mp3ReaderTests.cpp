#include "pelorin/formats/mp3/Mp3Format.h"
#include "pelorin/formats/mp3/Mp3Reader.h"

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::testfiles;

namespace {

using Bytes = std::vector<std::uint8_t>;

// MPEG-1 layer 3, 128 kbit/s, 44.1 kHz stereo: 417 bytes, all but the header zero, which decodes to silence.
// A bit-rate byte of 0x00 makes them free-format frames of the same length.
Bytes silentFrames(std::size_t count, std::uint8_t bitRateByte = 0x90)
{
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes frame = {0xFF, 0xFB, bitRateByte, 0x64};
        out.insert(out.end(), frame.begin(), frame.end());
        out.insert(out.end(), 413, 0);
    }
    return out;
}

// An information frame in front of the audio frames, with a frame count and the encoder's delay and padding.
Bytes infoFrame(std::uint32_t frames, int delay, int padding, std::uint8_t bitRateByte = 0x90)
{
    Bytes f = silentFrames(1, bitRateByte);
    std::memcpy(f.data() + 36, "Info", 4);
    f[43] = 0x01;
    f[44] = std::uint8_t(frames >> 24);
    f[45] = std::uint8_t(frames >> 16);
    f[46] = std::uint8_t(frames >> 8);
    f[47] = std::uint8_t(frames);
    std::memcpy(f.data() + 48, "LAME", 4);
    f[48 + 21] = std::uint8_t(delay >> 4);
    f[48 + 22] = std::uint8_t((delay & 15) << 4 | padding >> 8);
    f[48 + 23] = std::uint8_t(padding);
    return f;
}

Bytes id3Tag(const std::string& title, std::uint8_t major = 3)
{
    Bytes data = {0};
    data.insert(data.end(), title.begin(), title.end());
    FileBuilder frame;
    frame.text("TIT2").be32(std::uint32_t(data.size())).zeros(2).bytes(data);
    const auto body = frame.done();
    const auto n = std::uint32_t(body.size());
    FileBuilder f;
    f.text("ID3").bytes({major, 0, 0, std::uint8_t(n >> 21 & 0x7F), std::uint8_t(n >> 14 & 0x7F),
                         std::uint8_t(n >> 7 & 0x7F), std::uint8_t(n & 0x7F)}).bytes(body);
    return f.done();
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::unique_ptr<Mp3Reader> open(Bytes bytes, bool lengthKnown = true)
{
    auto result = Mp3Reader::open(inputOf(std::move(bytes), lengthKnown));
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? result.take() : nullptr;
}

std::string openError(Bytes bytes)
{
    auto result = Mp3Reader::open(inputOf(std::move(bytes)));
    return result.ok() ? std::string("opened") : result.error();
}

} // namespace

TEST(Mp3Reader, OpenErrors)
{
    EXPECT_EQ(Mp3Reader::open(nullptr).error(), "MP3: no stream");
    EXPECT_EQ(openError(join({id3Tag("only"), Bytes(5000, 0)})), "MP3: no MPEG audio frames found");
    EXPECT_EQ(openError({}), "MP3: no MPEG audio frames found");
    // Frames only after 2 MiB of junk are not looked for.
    EXPECT_EQ(openError(join({Bytes(0x200000, 0x11), silentFrames(5)})), "MP3: no MPEG audio frames found");
    // A tag claiming more than the file holds, or past 64 MiB, is stepped over without reading it.
    for (const Bytes& claim : {Bytes{'I', 'D', '3', 3, 0, 0, 0x20, 0, 0, 1}, Bytes{'I', 'D', '3', 3, 0, 0, 0x1F, 0x7F, 0x7F, 0x7F}})
        EXPECT_EQ(openError(join({claim, silentFrames(5)})), "MP3: no MPEG audio frames found");
    auto reader = open(join({Bytes(0x100000, 0x11), silentFrames(5)}));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->firstFramePosition(), 0x100000);
}

TEST(Mp3Reader, LengthFromFramesOrEncoderInformation)
{
    const struct {
        const char* name;
        Bytes file;
        std::int64_t length;
        std::uint64_t startSkip;
    } cases[] = {
        {"no information", silentFrames(100), 115200, 0},
        {"padding 1800", join({infoFrame(100, 576, 1800), silentFrames(100)}), 115200 - 576 - 1800, 576 + 529},
        {"padding below the decoder delay", join({infoFrame(100, 576, 100), silentFrames(100)}), 115200 - 576 - 529, 1105},
    };
    for (const auto& c : cases) {
        auto reader = open(c.file);
        ASSERT_NE(reader, nullptr) << c.name;
        EXPECT_EQ(reader->lengthInFrames, c.length) << c.name;
        EXPECT_EQ(reader->startSkip(), c.startSkip) << c.name;
        // The information frame is not audio.
        EXPECT_EQ(reader->frameOffsets().size(), 100u) << c.name;
        EXPECT_EQ(reader->formatName, "MP3");
        EXPECT_EQ(reader->numChannels, 2);
        EXPECT_TRUE(reader->usesFloat);
        EXPECT_FALSE(reader->lossless);
        EXPECT_EQ(reader->bitsPerSample, 0);
    }
    auto lame = open(join({infoFrame(100, 576, 1800), silentFrames(100)}));
    EXPECT_EQ(lame->metadata.encoderDelay, 576);
    EXPECT_EQ(lame->metadata.encoderPadding, 1800);
    EXPECT_EQ(lame->frameOffsets().front(), 417);

    // Silence decodes as silence, to the last sample and no further.
    std::vector<float> left(lame->lengthInFrames + 10, 1.0f), right(left.size(), 1.0f);
    float* channels[2] = {left.data(), nullptr};
    EXPECT_EQ(lame->readFloat(channels, 0, std::int64_t(left.size())), lame->lengthInFrames);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[std::size_t(lame->lengthInFrames) - 1], 0.0f);
    EXPECT_EQ(left[std::size_t(lame->lengthInFrames)], 1.0f);
    EXPECT_EQ(right[0], 1.0f);
}

TEST(Mp3Reader, HeaderClaimsKeepTheBitRateInRange)
{
    // Free-format streams take their length from the information frame: a count and delay that leave one
    // sample make the average bit rate of the file far more than 32 bits can hold (the sanitizer run stops
    // on the conversion).
    const struct {
        const char* name;
        Bytes file;
        std::int64_t length;
    } cases[] = {
        {"free format, one sample", join({infoFrame(1, 622, 0, 0x00), silentFrames(60, 0x00)}), 1},
        {"free format, no sample", join({infoFrame(1, 4095, 0, 0x00), silentFrames(60, 0x00)}), 0},
        {"free format, 2^32 - 1 frames", join({infoFrame(0xFFFFFFFFu, 0, 0, 0x00), silentFrames(3, 0x00)}),
         std::int64_t(0xFFFFFFFFu) * 1152 - 529},
        {"one sample of frames", join({infoFrame(1, 4095, 4095), silentFrames(60)}), 60 * 1152 - 4095 - 4095},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = open(c.file);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInFrames, c.length);
        std::vector<float> left(4096);
        float* channels[2] = {left.data(), nullptr};
        reader->readFloat(channels, 0, 4096);
    }
}

TEST(Mp3Reader, TagsAroundTheAudio)
{
    // Four stacked ID3v2 tags are read; a fifth is left to the frame search.
    auto stacked = open(join({id3Tag("one"), id3Tag("two", 4), id3Tag("three", 2 + 1), id3Tag("four"), id3Tag("five"),
                              silentFrames(10)}));
    ASSERT_NE(stacked, nullptr);
    EXPECT_EQ(stacked->metadata.get("title"), "four");

    // An APEv2 tag (with its header) before an ID3v1 tag: neither is audio.
    Bytes ape(32 + 40 + 32, 0);
    std::memcpy(ape.data() + ape.size() - 32, "APETAGEX", 8);
    const std::uint32_t apeSize = 40 + 32;
    std::memcpy(ape.data() + ape.size() - 32 + 12, &apeSize, 4); // little-endian host
    ape[ape.size() - 32 + 23] = 0x80;
    Bytes v1(128, 0);
    std::memcpy(v1.data(), "TAGv1 title", 11);
    const auto audio = silentFrames(10);
    auto tagged = open(join({audio, ape, v1}));
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(tagged->audioEnd(), std::int64_t(audio.size()));
    EXPECT_EQ(tagged->metadata.get("title"), "v1 title");
    EXPECT_EQ(tagged->frameOffsets().size(), 10u);

    // A stream that cannot tell its length has no end to look at.
    auto unknown = open(join({audio, v1}), false);
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(unknown->metadata.has("title"));
}

TEST(Mp3Reader, IndexStepsOverShortJunkOnly)
{
    auto shortGap = open(join({silentFrames(5), Bytes(60000, 0x22), silentFrames(5)}));
    ASSERT_NE(shortGap, nullptr);
    EXPECT_EQ(shortGap->frameOffsets().size(), 10u);
    auto longGap = open(join({silentFrames(5), Bytes(70000, 0x22), silentFrames(5)}));
    ASSERT_NE(longGap, nullptr);
    EXPECT_EQ(longGap->frameOffsets().size(), 5u);

    // A false sync whose supposed successor is not a header is passed over.
    auto falseSync = open(join({Bytes{0xFF, 0xFB, 0x90, 0x64}, Bytes(100, 0x33), silentFrames(3)}));
    ASSERT_NE(falseSync, nullptr);
    EXPECT_EQ(falseSync->firstFramePosition(), 104);

    // A frame too close to the end for a successor is taken on its own.
    auto single = open(silentFrames(1));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->lengthInFrames, 1152);
}

TEST(Mp3Format, RecognisesMpegAudio)
{
    const Mp3Format format;
    const auto understands = [&](const Bytes& b) { return format.canUnderstand(b.data(), std::min<std::size_t>(b.size(), 4096)); };
    EXPECT_TRUE(understands(silentFrames(3)));
    EXPECT_TRUE(understands(join({Bytes(1000, 0), silentFrames(3)})));
    EXPECT_FALSE(understands(join({Bytes(2100, 0), silentFrames(3)})));
    EXPECT_FALSE(understands(Bytes(4096, 0xFF)));
    // A frame whose successor lies past the header counts only at the first offset.
    auto cut = silentFrames(1);
    EXPECT_TRUE(understands(cut));
    EXPECT_FALSE(understands(join({Bytes(10, 0), cut})));

    // Behind an ID3v2 tag: the bytes after it, "fLaC" excluded; a header holding only the tag is accepted.
    Bytes bigTag = id3Tag(std::string(10000, 'x'));
    EXPECT_TRUE(understands(join({id3Tag("t"), silentFrames(3)})));
    EXPECT_FALSE(understands(join({id3Tag("t"), bytesOf("fLaC"), Bytes(100, 0)})));
    EXPECT_TRUE(understands(join({bigTag, silentFrames(3)})));

    AudioFormatManager manager;
    manager.addDefaultFormats();
    std::vector<std::string> names;
    for (const auto& f : manager.formats())
        names.push_back(f->name());
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"WAV", "AIFF", "FLAC", "Ogg Vorbis", "MP3"}));

    // The manager looks past a large tag itself; a small file that is nothing but a tag reaches the reader.
    auto opened = manager.openReader(inputOf(join({bigTag, silentFrames(3)})), "");
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened.value()->formatName, "MP3");
    auto onlyTag = manager.openReader(inputOf(id3Tag(std::string(579, 'y'))), "");
    EXPECT_EQ(onlyTag.error(), "MP3: no MPEG audio frames found");
}
