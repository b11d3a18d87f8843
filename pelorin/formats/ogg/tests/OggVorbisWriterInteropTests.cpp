// Files from our writer against the Ogg and Vorbis tools: ogginfo, oggz-validate, oggdec, vorbiscomment and
// libvorbisfile (through soundfile); and our quality side by side with oggenc's.

#include "OggTestSupport.h"
#include "pelorin/formats/AudioFormatManager.h"

#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace pelorin;
using namespace pelorin::oggtest;

namespace {

// A test runs only when all six tools are installed and is skipped otherwise. The helpers work on
// files inside `scratch`: write() makes one with our encoder, and the others decode or measure
// such files.
class OggVorbisWriterInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ogginfo", "oggz-validate", "oggdec", "vorbiscomment", "oggenc", "sox"})
            if (!lirvo::testing::programAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
    std::string path(const std::string& name) const { return (scratch.path() / name).string(); }

    // Writes planar channels with our writer through the format manager.
    std::string write(const std::string& name, const std::vector<std::vector<float>>& channels, int rate, int quality,
                      const AudioMetadata& metadata = {})
    {
        AudioFormatManager manager;
        manager.addDefaultFormats();
        const std::string out = path(name);
        auto result = manager.openWriter(out, {double(rate), std::int32_t(channels.size()), 0, true, quality, metadata});
        EXPECT_TRUE(result.ok()) << result.error();
        if (!result.ok())
            return out;
        auto writer = result.take();
        // The writer takes one pointer per channel, into vectors the caller keeps alive. The frame
        // count comes from channel 0, so there must be at least one channel and all must have the
        // same length.
        std::vector<const float*> pointers;
        for (const auto& c : channels)
            pointers.push_back(c.data());
        EXPECT_TRUE(writer->write(pointers.data(), std::int64_t(channels[0].size())));
        EXPECT_TRUE(writer->finish());
        return out;
    }

    // Frames that oggdec writes out.
    std::int64_t oggdecFrames(const std::string& ogg)
    {
        const std::string wav = ogg + ".dec.wav";
        run({"oggdec", "-Q", "-o", wav, ogg});
        // soxi -s prints frames per channel, not samples over all channels. Text that is no number
        // makes stoll throw, which gtest reports as a failure.
        return std::stoll(lirvo::testing::runProcess({"soxi", "-s", wav}).out);
    }

    // Signal to noise ratio of a decoding (oggdec's 16-bit output) against the input WAV, in dB, over all channels.
    double snrOf(const std::string& input, const std::string& ogg)
    {
        const std::string wav = ogg + ".snr.wav";
        run({"oggdec", "-Q", "-o", wav, ogg});
        // Ten times the logarithm of signal power over error power: an error a tenth of the
        // signal's size gives 20 dB. Both files are cut to the shorter length, so a wrong length
        // does not show here; the floor of 1e-30 keeps an exact copy from dividing by zero.
        const auto result = lirvo::testing::runPython(
                "import sys, numpy, soundfile\n"
                "a, _ = soundfile.read('" + input + "', always_2d=True)\n"
                "b, _ = soundfile.read('" + wav + "', always_2d=True)\n"
                "n = min(len(a), len(b))\n"
                "a = a[:n]; b = b[:n]\n"
                "print(10 * numpy.log10(numpy.sum(a * a) / max(numpy.sum((a - b) ** 2), 1e-30)))\n");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return lirvo::testing::numbersIn(result.out).at(0);
    }

    double kbps(const std::string& ogg, double seconds)
    {
        // Uses the whole file, headers and tags included: 60,000 bytes over 2 s are 240 kbps.
        return double(fileBytes(ogg).size()) * 8 / seconds / 1000;
    }

    std::vector<std::vector<float>> planarOf(const std::string& wav)
    {
        // Samples come over stdout and the channel count over stderr, which keeps the binary data
        // free of text. The transpose puts all of channel 0 first: 705,600 bytes with 2 channels
        // are 88,200 frames, and channel 1 starts at float 88,200.
        const auto result = lirvo::testing::runPython(
                "import sys, numpy, soundfile\n"
                "d, _ = soundfile.read('" + wav + "', dtype='float32', always_2d=True)\n"
                "sys.stdout.buffer.write(numpy.ascontiguousarray(d.T).tobytes())\n"
                "sys.stderr.write(str(d.shape[1]))\n");
        const int channels = std::stoi(result.err);
        const std::size_t frames = result.out.size() / sizeof(float) / std::size_t(channels);
        std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(frames));
        for (int c = 0; c < channels; ++c)
            std::memcpy(out[std::size_t(c)].data(), result.out.data() + std::size_t(c) * frames * sizeof(float), frames * sizeof(float));
        return out;
    }

    lirvo::testing::ScratchFolder scratch;
};

// Loud white noise, different in every channel: the packets come out as large as they get.
std::vector<std::vector<float>> noise(int channels, std::int64_t frames)
{
    // The fixed seed repeats the same noise on each run with the same standard library. All
    // channels draw from one generator in turn, so none copies another.
    std::mt19937 random(42);
    std::uniform_real_distribution<float> value(-0.9F, 0.9F);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& channel : out)
        for (auto& v : channel)
            v = value(random);
    return out;
}

std::vector<std::vector<float>> tones(int channels, std::int64_t frames, int rate)
{
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    // Channel c carries 330 * (c + 1) Hz, and all channels share a quieter tone of 3,100 Hz; the
    // peak stays within 0.4. With 8 channels the highest of the first kind is 2,640 Hz, so both
    // stay below 4,000 Hz, half of the lowest rate in use.
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            out[std::size_t(c)][std::size_t(i)] = float(0.3 * std::sin(2 * std::numbers::pi * 330 * (c + 1) * double(i) / rate)
                                                        + 0.1 * std::sin(2 * std::numbers::pi * 3100 * double(i) / rate));
    return out;
}

} // namespace

TEST_F(OggVorbisWriterInterop, ToolsAcceptEveryQualityChannelCountAndRate)
{
    // Together the rows cover each quality from 0 to 10 and each channel count from 1 to 8. A
    // one-frame file must also come back as one frame, although Vorbis codes whole blocks: the
    // last granule tells decoders where to cut.
    const struct {
        int quality, channels, rate;
        std::int64_t frames;
        bool loud = false;
    } cases[] = {
        {0, 1, 8000, 9000},    {1, 2, 11025, 20000}, {2, 3, 16000, 20000}, {3, 4, 22050, 30000},
        {4, 5, 32000, 30000},  {5, 6, 44100, 40000}, {6, 7, 48000, 30000}, {7, 8, 88200, 30000},
        {8, 2, 96000, 50000},  {9, 1, 176400, 40000}, {10, 2, 192000, 60000}, {5, 2, 44100, 1},
        {5, 2, 44100, 1025},
        // The first audio packet alone fills a page.
        {10, 8, 48000, 20000, true}, {10, 8, 8000, 5000, true},
    };
    // No empty stream here: no way of ending one satisfies both checkers (an empty last page fails
    // oggz-validate, a packet at granule 0 fails ogginfo, as oggenc's own empty files do).
    for (const auto& c : cases) {
        const std::string name = joined({"w-q", std::to_string(c.quality), "-", std::to_string(c.channels), "-",
                                         std::to_string(c.rate), "-", std::to_string(c.frames), c.loud ? "-loud" : "", ".ogg"});
        SCOPED_TRACE(name);
        const auto ogg = write(name, c.loud ? noise(c.channels, c.frames) : tones(c.channels, c.frames, c.rate), c.rate, c.quality);
        const auto info = lirvo::testing::runProcess({"ogginfo", ogg});
        EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
        // The exit code alone may not tell of a warning, so the text of both outputs is searched
        // too.
        EXPECT_EQ(info.out.find("WARNING"), std::string::npos) << info.out;
        EXPECT_EQ(info.err.find("WARNING"), std::string::npos) << info.err;
        const auto validate = lirvo::testing::runProcess({"oggz-validate", ogg});
        EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;
        EXPECT_EQ(oggdecFrames(ogg), c.frames);
        const auto reference = referenceDecode(ogg);
        // referenceDecode() counts samples over all channels, oggdecFrames() counts frames, hence
        // the factor.
        EXPECT_EQ(std::int64_t(reference.size()), c.frames * c.channels);
        auto reader = openFile(ogg);
        ASSERT_NE(reader, nullptr);
        const auto ours = readAll(*reader);
        ASSERT_EQ(ours.size(), reference.size());
        EXPECT_LE(largestDifference(ours, toFrameworkOrder(reference, c.channels)), 1e-5);
        // The channels were stored where another decoder looks for them.
        if (c.channels > 2 && lirvo::testing::programAvailable("ffmpeg")) {
            const auto theirs = ffmpegDecode(ogg);
            ASSERT_EQ(ours.size(), theirs.size());
            EXPECT_LE(largestDifference(ours, theirs), 1e-5) << "channel order differs from ffmpeg's";
        }
    }
}

TEST_F(OggVorbisWriterInterop, TagsAndLoopShowInVorbiscomment)
{
    AudioMetadata metadata;
    metadata.set("title", "Night take");
    metadata.set("artist", "Lirvo");
    // The loop's end is exclusive: start 4,410 and end 22,050 must be stored as length 22,050 -
    // 4,410 = 17,640. The tag names are expected in capitals although they are set in lower case.
    metadata.loops.push_back({4410, 22050, 0, 0, 0});
    const auto ogg = write("tags.ogg", tones(2, 44100, 44100), 44100, 5, metadata);
    const auto list = lirvo::testing::runProcess({"vorbiscomment", "-l", ogg});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const char* line : {"TITLE=Night take", "ARTIST=Lirvo", "LOOPSTART=4410", "LOOPLENGTH=17640"})
        EXPECT_NE(list.out.find(line), std::string::npos) << line << " in\n" << list.out;
}

TEST_F(OggVorbisWriterInterop, QualitySideBySideWithOggenc)
{
    // Has to match the length of 2 in the synth arguments below, because kbps() divides by it.
    const double seconds = 2;
    const struct {
        const char* name;
        std::vector<std::string> synth;
    } sources[] = {
        {"tones", {"synth", "2", "sine", "220", "sine", "1750", "vol", "0.5"}},
        {"chord", {"synth", "2", "pluck", "C3", "pluck", "E3", "pluck", "G3", "pluck", "C4", "vol", "0.5"}},
        {"pink", {"synth", "2", "pinknoise", "vol", "0.4"}},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        const std::string wav = path(std::string(s.name) + ".wav");
        std::vector<std::string> argv = {"sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", wav};
        argv.insert(argv.end(), s.synth.begin(), s.synth.end());
        run(argv);
        const auto input = planarOf(wav);
        // Far below any ratio to be expected, so that quality 0 passes and sets the first mark.
        double previous = -1e9;
        for (int q = 0; q <= 10; ++q) {
            const auto ours = write(std::string(s.name) + "-ours-q" + std::to_string(q) + ".ogg", input, 44100, q);
            const std::string theirs = path(std::string(s.name) + "-oggenc-q" + std::to_string(q) + ".ogg");
            run({"oggenc", "-Q", "-q", std::to_string(q), "-o", theirs, wav});
            const double snr = snrOf(wav, ours);
            // The figures for oggenc are printed for comparison only; no check depends on them.
            std::printf("%-5s q%-2d  ours %6.1f kbps %5.1f dB   oggenc %6.1f kbps %5.1f dB\n", s.name, q,
                        kbps(ours, seconds), snr, kbps(theirs, seconds), snrOf(wav, theirs));
            // The mark is the best ratio so far, not the last one, so small losses cannot add up:
            // after 20.0 dB, 19.6 passes and 19.4 fails, even if the step before gave 19.7.
            EXPECT_GT(snr, previous - 0.5) << "q" << q;
            previous = std::max(previous, snr);
        }
    }
}

TEST_F(OggVorbisWriterInterop, QuietSineAtDefaultQuality)
{
    const std::string wav = path("sine.wav");
    run({"sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "1", wav, "synth", "3", "sine", "1000", "gain", "-6"});
    const auto ogg = write("sine.ogg", planarOf(wav), 44100, 5);
    // The encoder was fed the samples of this same WAV, so the ratio measures the codec together
    // with oggdec's rounding to 16 bits.
    const double snr = snrOf(wav, ogg);
    std::printf("-6 dBFS 1 kHz sine at q5: %.1f dB\n", snr);
    EXPECT_GE(snr, 15.0);
}

TEST_F(OggVorbisWriterInterop, OppositePhaseStereoKeepsBothChannels)
{
    // A loud tone and its negative: the coupled angle is the sum of both magnitudes. At 1,070 Hz the tone
    // lies between two floor posts of the long block and quantises beyond half the books' range at q10.
    const std::string wav = path("loud.wav");
    run({"sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "1", wav, "synth", "3", "sine", "1070", "vol", "0.95"});
    const auto mono = planarOf(wav);
    std::vector<std::vector<float>> stereo = {mono[0], mono[0]};
    for (auto& v : stereo[1])
        v = -v;
    // At q10 the floor sits lowest, so the quantised pair comes nearest the books' range.
    const auto monoOgg = write("mono.ogg", mono, 44100, 10);
    const auto stereoOgg = write("stereo.ogg", stereo, 44100, 10);
    // The mono file codes the same tone without coupling and serves as the yardstick, so the limit
    // below moves with the encoder's general quality.
    const double monoSnr = snrOf(wav, monoOgg);
    // Each decoded channel against its own input.
    const std::string decoded = stereoOgg + ".dec.wav";
    run({"oggdec", "-Q", "-o", decoded, stereoOgg});
    const auto channels = planarOf(decoded);
    ASSERT_EQ(channels.size(), 2u);
    // snrOf() would add both channels up and could hide the loss of one. Measured apart, a silent
    // channel gives an error equal to the signal, 0 dB, and one with the wrong sign an error of
    // twice the amplitude, about -6 dB.
    for (int c = 0; c < 2; ++c) {
        double signal = 0;
        double noise = 0;
        for (std::size_t i = 0; i < std::min(channels[std::size_t(c)].size(), stereo[std::size_t(c)].size()); ++i) {
            const double d = double(channels[std::size_t(c)][i]) - stereo[std::size_t(c)][i];
            signal += double(stereo[std::size_t(c)][i]) * stereo[std::size_t(c)][i];
            noise += d * d;
        }
        const double snr = 10 * std::log10(signal / std::max(noise, 1e-30));
        std::printf("q10 channel %d: %.1f dB (mono %.1f dB)\n", c, snr, monoSnr);
        // 3 dB is a factor of two in power: with mono at 30 dB each channel has to stay above 27.
        EXPECT_GT(snr, monoSnr - 3) << "channel " << c;
    }
}
