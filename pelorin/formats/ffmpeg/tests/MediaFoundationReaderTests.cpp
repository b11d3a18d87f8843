// The container reader against ffmpeg: files it makes decode to what it decodes them to, from any start,
// with their length, layout and tags; broken and hostile files fail with the reader's texts.

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/ffmpeg/MediaFoundationFormat.h"
#include "pelorin/formats/ffmpeg/MediaFoundationReader.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"

#include "pelorin/formats/mp3/tests/Mp3TestSupport.h"
#include "pelorin/formats/tests/FormatTestSupport.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <regex>

using namespace pelorin;
using Bytes = std::vector<std::uint8_t>;
using mp3test::fileBytes;
using mp3test::openFile;
using mp3test::readRange;

namespace {

// Everything up to the length, read on in blocks of 4,096 frames.
std::vector<float> readAll(AudioFormatReader& reader)
{
    std::vector<float> all;
    for (std::int64_t at = 0; at < reader.lengthInFrames;) {
        // The last block is cut to what is left: 10,000 frames are read as 4,096, 4,096 and 1,808.
        // An empty piece ends the loop, which would otherwise stay at the same position for ever;
        // the short result then fails the callers' size comparison.
        const auto piece = readRange(reader, at, std::min<std::int64_t>(4096, reader.lengthInFrames - at));
        if (piece.empty())
            break;
        all.insert(all.end(), piece.begin(), piece.end());
        // The values are interleaved, so 8,192 of them from a stereo reader move the position on
        // by 4,096 frames.
        at += std::int64_t(piece.size()) / reader.numChannels;
    }
    return all;
}

// The index of the first value further than `tolerance` from the other, or -1 (sizes must match too).
std::int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b, float tolerance)
{
    const std::size_t n = std::min(a.size(), b.size());
    // The test is written as "not within tolerance" because a comparison with NaN is false: a NaN
    // on either side thus counts as a difference.
    for (std::size_t i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return std::int64_t(i);
    // When one runs out first, the index is the shorter size: 6 values against 8 equal ones give
    // 6, not -1.
    return a.size() == b.size() ? -1 : std::int64_t(n);
}

// GoogleTest builds a new fixture for every test, so each has its own scratch folder and makes its
// own files there. The ffmpeg and ffprobe programs supply both the input and the expected values,
// independently of the reader.
class ContainerAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running. The libraries loaded into this
        // process and the programs are separate needs, so both are checked. The member function of
        // the same name is no obstacle here, as a name before "::" is never looked up as a
        // function.
        if (!ffmpeg::isAvailable())
            GTEST_SKIP() << "FFmpeg libraries: " << ffmpeg::loadFailure();
        for (const char* tool : {"ffmpeg", "ffprobe"})
            if (!lirvo::testing::programAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    std::string path(const std::string& name) const { return (scratch.path() / name).string(); }

    // The output file has to be the last argument, since the failure message names it. ASSERT_EQ
    // leaves only this helper, so the calling test runs on after a failed command.
    void ffmpeg(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"ffmpeg", "-v", "error", "-y"});
        const auto result = lirvo::testing::runProcess(arguments);
        ASSERT_EQ(result.exitCode, 0) << arguments.back() << ": " << result.err;
    }

    // Two tones a channel, so the channels differ and the high band carries something.
    std::vector<std::string> tones(int rate, int channels, double seconds)
    {
        // The bar separates the channels of aevalsrc. There are expressions for two at most, so
        // any count above one gives stereo. The amplitudes add up to 0.6 at most, which leaves
        // room below full scale.
        std::string expressions = "0.4*sin(2*PI*440*t)+0.2*sin(2*PI*5000*t)";
        if (channels > 1)
            expressions += "|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*9000*t)";
        return {"-f", "lavfi", "-i",
                "aevalsrc=exprs=" + expressions + ":d=" + std::to_string(seconds) + ":s=" + std::to_string(rate)};
    }

    // The first audio stream comes back through standard output as raw interleaved floats without
    // a header. They are little-endian and copied as they are, so the host must be little-endian
    // too.
    std::vector<float> ffmpegDecode(const std::string& file)
    {
        const auto result = lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a:0", "-f",
                                                        "f32le", "-"});
        std::vector<float> samples(result.out.size() / sizeof(float));
        std::memcpy(samples.data(), result.out.data(), samples.size() * sizeof(float));
        return samples;
    }

    // The value counts ticks of the stream's time base. For audio in the MPEG-4 files made here a
    // tick is one sample frame, so it can be compared with lengthInFrames directly. A stream
    // without a duration prints no number, and std::stoll would throw; the raw ADTS files are
    // therefore measured by decoding.
    std::int64_t durationTs(const std::string& file)
    {
        const auto result = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                                        "-show_entries", "stream=duration_ts", "-of", "csv=p=0", file});
        return std::stoll(result.out);
    }

    lirvo::testing::ScratchFolder scratch;
};

// The WAV file is the common source: it is encoded to ALAC, and both files are then read and
// compared with a tolerance of zero, as a lossless codec must return every sample unchanged.
TEST_F(ContainerAudio, AppleLosslessDecodesToItsSourceExactly)
{
    // The encoder takes 24-bit sound in 32-bit planar samples ("s32p"), yet the reader has to
    // report the 24 bits of the source, so the sample format and the expected bits are separate
    // columns.
    const struct {
        const char* name;
        int rate;
        int channels;
        const char* pcm;
        const char* alacFormat;
        int bits;
    } cases[] = {
        {"stereo16", 44100, 2, "pcm_s16le", "s16p", 16},
        {"mono24", 48000, 1, "pcm_s24le", "s32p", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wav = path(std::string(c.name) + ".wav");
        const auto m4a = path(std::string(c.name) + ".m4a");
        auto source = tones(c.rate, c.channels, 2.0);
        source.insert(source.end(), {"-c:a", c.pcm, wav});
        ffmpeg(source);
        ffmpeg({"-i", wav, "-c:a", "alac", "-sample_fmt", c.alacFormat, m4a});
        auto expected = openFile(wav);
        auto reader = openFile(m4a);
        ASSERT_TRUE(expected && reader);
        EXPECT_EQ(reader->formatName, "MPEG-4 ALAC");
        EXPECT_TRUE(reader->lossless);
        EXPECT_EQ(reader->bitsPerSample, c.bits);
        EXPECT_EQ(reader->numChannels, c.channels);
        EXPECT_EQ(reader->sampleRate, c.rate);
        EXPECT_EQ(reader->lengthInFrames, expected->lengthInFrames);
        EXPECT_EQ(firstDifference(readAll(*reader), readAll(*expected), 0.0f), -1);
    }
}

// Two comparisons build on each other: a sequential pass is held against ffmpeg's own decoding,
// then ranges from random starts are held against that pass. An error in the second part alone
// therefore points at seeking or at the placing of blocks.
TEST_F(ContainerAudio, AacDecodesLikeFfmpegWithItsLengthAndLayout)
{
    // The masks are FFmpeg's channel bits: 3 is front left plus front right, 4 is front centre
    // alone. The video rows put a picture stream beside the sound, so the reader has to pick the
    // audio by its type.
    const struct {
        const char* name;
        int rate;
        int channels;
        bool video;
        const char* formatName;
        std::uint32_t mask;
    } cases[] = {
        {"music.m4a", 44100, 2, false, "MPEG-4 AAC", 3},
        {"voice.m4a", 22050, 1, false, "MPEG-4 AAC", 4},
        {"stream.aac", 44100, 2, false, "ADTS AAC", 3},
        {"clip.mp4", 48000, 1, true, "MPEG-4 AAC", 4},
        {"clip.mov", 48000, 2, true, "MPEG-4 AAC", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = path(c.name);
        std::vector<std::string> arguments;
        if (c.video)
            arguments = {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=3"};
        const auto audio = tones(c.rate, c.channels, 3.0);
        arguments.insert(arguments.end(), audio.begin(), audio.end());
        if (c.video)
            arguments.insert(arguments.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
        // Without noise substitution: the decoder's noise generator runs on through a seek, so noisy
        // bands would differ from the sequential pass by design.
        arguments.insert(arguments.end(), {"-c:a", "aac", "-aac_pns", "0", "-b:a", "96k", file});
        ffmpeg(arguments);

        auto reader = openFile(file);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->formatName, c.formatName);
        EXPECT_EQ(reader->numChannels, c.channels);
        EXPECT_EQ(reader->sampleRate, c.rate);
        EXPECT_EQ(reader->channelMask, c.mask);
        EXPECT_FALSE(reader->lossless);
        EXPECT_EQ(reader->bitsPerSample, 0);
        EXPECT_GT(reader->bitRate, 0u);
        auto reference = ffmpegDecode(file);
        // Raw ADTS frames say no duration: the reader counts them, and all their samples are the sound.
        const std::int64_t length = c.video || std::string(c.name).ends_with(".m4a")
                                        ? durationTs(file)
                                        : std::int64_t(reference.size()) / c.channels;
        EXPECT_EQ(reader->lengthInFrames, length);
        // ffmpeg may give more than the stated length, as the last AAC block is filled up to its
        // full size. That tail is cut off; without this check a reference that is too short would
        // be padded with zeros by resize and compared as silence.
        ASSERT_GE(std::int64_t(reference.size()), length * c.channels);
        reference.resize(std::size_t(length * c.channels));
        const auto all = readAll(*static_cast<MediaFoundationReader*>(reader.get()));
        EXPECT_EQ(firstDifference(all, reference, 1e-6f), -1);
        // This has to stand before the random reads below, which do seek and raise the count.
        EXPECT_EQ(static_cast<MediaFoundationReader&>(*reader).seeks(), 0) << "reading on never seeks";

        // Back and forth, near the start (inside the pre-roll), the middle and the trimmed end.
        std::mt19937 random(7);
        // Every third start lies below frame 3,000. The 50 ms of pre-roll are 2,205 frames at
        // 44,100 Hz, so many of these starts have less than a full pre-roll in front of them.
        for (int i = 0; i < 60; ++i) {
            const std::int64_t start =
                i % 3 == 0 ? std::int64_t(random() % 3000)
                           : std::uniform_int_distribution<std::int64_t>(0, length - 1)(random);
            const std::int64_t count = std::uniform_int_distribution<std::int64_t>(1, 6000)(random);
            const auto range = readRange(*reader, start, count);
            // A range may run over the end, and only its part inside the file is compared: with a
            // length of 132,300, a start of 130,000 and a count of 6,000, that is 2,300 frames.
            // Further values in the result are ignored.
            const auto expected = std::min(count, length - start);
            ASSERT_GE(std::int64_t(range.size()), expected * c.channels) << start;
            // Frame positions are multiplied by the channel count because the values are
            // interleaved: frame 100 of a stereo file begins at value 200.
            const std::vector<float> slice(all.begin() + start * c.channels,
                                           all.begin() + (start + expected) * c.channels);
            ASSERT_EQ(firstDifference({range.begin(), range.begin() + expected * c.channels}, slice, 1e-6f), -1)
                << "from " << start << ", " << count << " frames";
        }
    }
}

// The tags go through the container and the reader's own key names. The title has letters outside
// ASCII, to show that UTF-8 text arrives unchanged.
TEST_F(ContainerAudio, TagsArrive)
{
    const auto m4a = path("tagged.m4a");
    auto arguments = tones(44100, 2, 1.0);
    arguments.insert(arguments.end(),
                     {"-c:a", "aac", "-metadata", "title=Fünf Stücke", "-metadata", "artist=The Band", "-metadata",
                      "album=Live", "-metadata", "genre=Jazz", "-metadata", "track=3/12", "-metadata", "date=2021",
                      "-metadata", "comment=first take", "-metadata", "copyright=(c) us", "-metadata",
                      "composer=Someone", m4a});
    ffmpeg(arguments);
    auto reader = openFile(m4a);
    ASSERT_NE(reader, nullptr);
    // The keys are the reader's, not ffmpeg's: "track" becomes "tracknumber", and of "3/12" only
    // the number before the slash is kept.
    const std::pair<const char*, const char*> expected[] = {
        {"title", "Fünf Stücke"}, {"artist", "The Band"},      {"album", "Live"},
        {"genre", "Jazz"},        {"tracknumber", "3"},        {"date", "2021"},
        {"comment", "first take"}, {"copyright", "(c) us"},   {"composer", "Someone"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(reader->metadata.get(key), value) << key;
}

// Each case gets one step further than open's earlier checks allow: the stream itself, its length,
// the container, then the audio stream. The text names the step, so a changed order of checks
// shows up here.
TEST_F(ContainerAudio, RefusalsSayWhichStepFailed)
{
    const auto videoOnly = path("silent.mp4");
    ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-c:v", "libx264", videoOnly});
    // Where the libraries may choose among several error codes, any eight lower-case hex digits
    // will do; only the missing audio stream is tied to one code.
    const auto code = std::string("0x[0-9a-f]{8}");
    struct Case {
        const char* name;
        std::unique_ptr<InputStream> stream;
        std::string pattern;
    };
    // An empty stream is refused with the same text as one of unknown length. The last case is a
    // well-formed box, 0x14 (20) bytes by its header and 20 in fact, so it looks like an M4A file
    // but has no description of any stream.
    Case cases[] = {
        {"null", nullptr, "FFmpeg: no stream"},
        {"length unknown", testfiles::inputOf(fileBytes(videoOnly), false),
         "FFmpeg: the stream's length must be known"},
        {"empty", testfiles::inputOf({}), "FFmpeg: the stream's length must be known"},
        // AVERROR_STREAM_NOT_FOUND
        {"no audio", testfiles::inputOf(fileBytes(videoOnly)), "FFmpeg: no audio stream 0xadabac08"},
        {"not a container", testfiles::inputOf(Bytes(5000, 0x41)), "FFmpeg: cannot open media " + code},
        {"ftyp and nothing else",
         testfiles::inputOf({0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0, 'M', '4', 'A', ' '}),
         "FFmpeg: cannot open media " + code},
    };
    // The loop variable can't be const: each stream is moved into open, which consumes it even
    // when it refuses.
    for (auto& c : cases) {
        auto result = MediaFoundationReader::open(std::move(c.stream));
        ASSERT_FALSE(result.ok()) << c.name;
        // regex_match has to cover the whole text, so extra words before or after the expected
        // message also fail.
        EXPECT_TRUE(std::regex_match(result.error(), std::regex(c.pattern))) << c.name << ": " << result.error();
    }
}

// Recognition is tried by content with a name that doesn't help, and by name with content that
// doesn't help. The ADTS file starts with an ID3v2 tag, so its first audio frame isn't at the
// start of the file.
TEST_F(ContainerAudio, TheManagerRecognisesContainersAndAdtsBehindATag)
{
    const auto m4a = path("song.m4a");
    const auto adts = path("tagged.aac");
    auto arguments = tones(44100, 2, 1.0);
    arguments.insert(arguments.end(), {"-c:a", "aac", m4a});
    ffmpeg(arguments);
    arguments = tones(44100, 2, 1.0);
    arguments.insert(arguments.end(), {"-c:a", "aac", "-f", "adts", "-write_id3v2", "1", "-metadata", "title=T", adts});
    ffmpeg(arguments);
    // A name that says nothing: the content decides.
    const auto renamed = path("song.bin");
    std::filesystem::copy_file(m4a, renamed);

    AudioFormatManager manager;
    manager.addDefaultFormats();
    ASSERT_NE(manager.findFormatForExtension("m4a"), nullptr);
    EXPECT_EQ(manager.findFormatForExtension("m4a")->name(), "FFmpeg");
    // This extension isn't registered with the manager, unlike "m4a".
    EXPECT_EQ(manager.findFormatForExtension("mov"), nullptr);
    // Content nobody knows: the name picks the container reader, which says what it could not do.
    const auto junk = scratch.write("junk.m4a", std::string(3000, 'j')).getPath();
    const auto opened = manager.openReader(junk);
    EXPECT_TRUE(std::regex_match(opened.ok() ? "" : opened.error(),
                                 std::regex("FFmpeg: cannot open media 0x[0-9a-f]{8}")))
        << (opened.ok() ? "opened" : opened.error());
    // The renamed file must open as MPEG-4 although its extension is "bin".
    for (const auto& [file, formatName] : {std::pair{renamed, "MPEG-4 AAC"}, std::pair{adts, "ADTS AAC"}}) {
        auto result = manager.openReader(file);
        ASSERT_TRUE(result.ok()) << file << ": " << result.error();
        EXPECT_EQ(result.value()->formatName, formatName);
        // The std::string on the right makes this a comparison of text; two plain character
        // pointers would be compared by address.
        const bool raw = formatName == std::string("ADTS AAC");
        EXPECT_EQ(result.value()->lengthInFrames, raw ? std::int64_t(ffmpegDecode(file).size()) / 2 : durationTs(file));
    }
}

// One packet's bytes are overwritten in place. The file keeps its size and the container's tables
// still point to the right packets, so opening succeeds and only the decoding of that block is
// disturbed.
TEST_F(ContainerAudio, ADamagedBlockLeavesTheLaterSamplesInPlace)
{
    const auto m4a = path("whole.m4a");
    auto arguments = tones(44100, 2, 2.0);
    // Noise substitution is off here too: a lost block could leave the decoder's noise generator
    // at another point, and the later samples have to match exactly.
    arguments.insert(arguments.end(), {"-c:a", "aac", "-aac_pns", "0", m4a});
    ffmpeg(arguments);
    auto whole = openFile(m4a);
    ASSERT_NE(whole, nullptr);
    const auto reference = readAll(*whole);
    // The packet that holds frames 38,912 to 39,935 (the first packet is the encoder's priming).
    const auto listed = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                                    "packet=pts,pos,size", "-of", "csv=p=0", m4a});
    std::int64_t position = -1, size = 0;
    // ffprobe prints the fields in its own order, with the size before the position, whatever
    // order was asked for. A line "38912,420,16500" has its next comma at index 9, which gives a
    // size of 420 and a position of 16,500.
    for (const auto& line : lirvo::testing::splitLines(listed.out))
        if (line.rfind("38912,", 0) == 0) {
            const auto comma = line.find(',', 6);
            size = std::stoll(line.substr(6, comma - 6));
            position = std::stoll(line.substr(comma + 1));
        }
    // The position stays at -1 if no packet has that timestamp, and the test stops before anything
    // is overwritten at a wrong place.
    ASSERT_GT(position, 0) << listed.out;
    const Bytes original = fileBytes(m4a);
    for (const std::uint8_t fill : {std::uint8_t(0xFF), std::uint8_t(0)}) {
        SCOPED_TRACE(int(fill));
        Bytes damaged = original;
        std::fill_n(damaged.begin() + position, size, fill);
        auto result = MediaFoundationReader::open(testfiles::inputOf(damaged));
        ASSERT_TRUE(result.ok()) << result.error();
        auto& reader = *result.value();
        const auto all = readAll(reader);
        // The lost block must still take up its time: were it dropped, the result would be short
        // and everything after it too early.
        ASSERT_EQ(all.size(), reference.size());
        // Before the damaged block, and from the block after the next (which overlaps it) on.
        const std::size_t before = 38912 * 2, after = 40960 * 2;
        const auto part = [](const std::vector<float>& v, std::size_t from, std::size_t to) {
            return std::vector<float>(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to));
        };
        EXPECT_EQ(firstDifference(part(all, 0, before), part(reference, 0, before), 0.0f), -1);
        EXPECT_EQ(firstDifference(part(all, after, all.size()), part(reference, after, all.size()), 0.0f), -1);
    }
}

// No sample values are checked. A file passes when open refuses it with the reader's prefix or
// when all the reads return.
TEST_F(ContainerAudio, CutAndMutatedFilesNeitherCrashNorHang)
{
    const auto m4a = path("victim.m4a");
    const auto adts = path("victim.aac");
    auto arguments = tones(44100, 2, 1.0);
    arguments.insert(arguments.end(), {"-c:a", "aac", "-metadata", "title=x", m4a});
    ffmpeg(arguments);
    // The packets are copied, not encoded again, so both containers carry the same AAC data.
    ffmpeg({"-i", m4a, "-c", "copy", "-f", "adts", adts});
    const auto exercise = [](Bytes bytes) {
        auto result = MediaFoundationReader::open(testfiles::inputOf(std::move(bytes)));
        if (!result.ok()) {
            EXPECT_EQ(result.error().rfind("FFmpeg: ", 0), 0u) << result.error();
            return;
        }
        auto& reader = *result.value();
        EXPECT_GE(reader.numChannels, 1);
        // One block for all channels, with 8,192 floats each, matching the largest count asked for
        // below.
        std::vector<float> buffer(8192 * std::size_t(reader.numChannels));
        std::vector<float*> channels(std::size_t(reader.numChannels));
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c] = buffer.data() + c * 8192;
        // The length is the file's word: read a little past it, and once from the middle.
        const std::int64_t end = std::min<std::int64_t>(reader.lengthInFrames, 200000);
        for (std::int64_t at = 0; at < end + 8192; at += 8192)
            reader.read(channels.data(), reader.numChannels, at, 8192);
        reader.read(channels.data(), reader.numChannels, end / 2, 8192);
    };
    for (const auto& file : {m4a, adts}) {
        SCOPED_TRACE(file);
        const Bytes original = fileBytes(file);
        // About a hundred cuts are spread over the file, beginning with zero bytes. The step is at
        // least 1, as a file below 97 bytes would otherwise give a step of 0 and never finish.
        for (std::size_t cut = 0; cut < original.size(); cut += std::max<std::size_t>(1, original.size() / 97))
            exercise(Bytes(original.begin(), original.begin() + std::ptrdiff_t(cut)));
        std::mt19937 random(11);
        for (int i = 0; i < 300; ++i) {
            // Every round starts from the intact bytes, so damage doesn't pile up, and a round has
            // at most eight flipped bits. The fixed seed repeats the same choices for the same
            // file.
            Bytes mutated = original;
            const int flips = 1 + int(random() % 8);
            for (int f = 0; f < flips; ++f)
                mutated[random() % mutated.size()] ^= std::uint8_t(1u << (random() % 8));
            exercise(std::move(mutated));
        }
    }
}

} // namespace
