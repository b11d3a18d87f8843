/*
 * Checks how the format manager picks a format for a file, both for reading and for writing, and
 * what it reports when it cannot. Reading goes by content first and falls back on the extension,
 * while writing goes by extension alone. Most tests build a Fixture, which pairs a scratch folder
 * with a manager holding the default formats, and put tiny hand-made WAV and AIFF files through
 * it. The stub formats are tested directly, and the last test shares one manager between threads.
 */
#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/StubFormats.h"

#include "pelorin/formats/tests/FormatTestSupport.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace pelorin;
using testfiles::chunkLe;
using testfiles::fmtBody;
using testfiles::inputOf;
using testfiles::riffFile;

namespace {

// Two mono 16-bit frames at 8000 Hz with the values 1 and 2, low byte first.
std::vector<std::uint8_t> smallWav()
{
    return riffFile({chunkLe("fmt ", fmtBody(1, 1, 8000, 2, 16)), chunkLe("data", {1, 0, 2, 0})});
}

std::vector<std::uint8_t> smallAiff()
{
    formats::ByteBuilder b;
    b.text("FORM");
    // What follows the size field: 4 for "AIFF", 8 + 18 for COMM and 8 + 10 for SSND make 48. It
    // has to be changed along with any chunk below.
    b.be32(48);
    b.text("AIFF");
    b.text("COMM");
    b.be32(18);
    b.be16(1);
    b.be32(1);
    b.be16(16);
    // The rate as an extended float: 0x400B is 2^12 after the bias of 16383, and 0xFA gives 250 /
    // 128, so 4096 * 1.953125 = 8000.
    b.bytes.insert(b.bytes.end(), {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});
    b.text("SSND");
    b.be32(10);
    b.be32(0);
    b.be32(0);
    // The single 16-bit frame. SSND's 10 bytes are its offset, its block size and these two.
    b.be16(0x1234);
    return b.bytes;
}

// Valid options as a base. The error tests change one field each, so a refusal can be traced to
// that field.
AudioWriterOptions stereo16()
{
    AudioWriterOptions o;
    o.sampleRate = 48000;
    o.numChannels = 2;
    o.bitsPerSample = 16;
    return o;
}

// The folder is declared before the manager and so outlives it. Each test has its own of both, and
// no files are shared between tests.
struct Fixture {
    lirvo::testing::ScratchFolder folder;
    AudioFormatManager manager;
    Fixture() { manager.addDefaultFormats(); }
    std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        return folder.write(name, std::string(bytes.begin(), bytes.end())).getPath();
    }
};

TEST(AudioFormatManager, OpeningFilesAndTheirErrors)
{
    Fixture f;
    const std::string missing = (f.folder.path() / "missing.wav").string();
    struct Case {
        std::string path;
        std::string formatOrError;
    };
    // The first two rows have misleading extensions, and the content wins. "noise.wav" is too
    // short to recognise, so the WAV reader is tried because of its name and its own error is
    // passed on. None of the default formats claims ".mov", so that file fails just like ".bin".
    const Case cases[] = {
        {f.put("wav-named.mp3", smallWav()), "WAV"},
        {f.put("aiff-named.wav", smallAiff()), "AIFF"},
        {f.put("noise.wav", {'R', 'I', 'F', 'F', 0, 0}), "WAV: too short"}, // content unknown: the extension decides
        {f.put("noise.bin", {'x', 'y'}), "unrecognised audio format"},
        {f.put("noise.mov", {'x', 'y'}), "unrecognised audio format"},
        {missing, "cannot open " + missing},
    };
    for (const auto& c : cases) {
        auto r = f.manager.openReader(c.path);
        EXPECT_EQ(r.ok() ? r.value()->formatName : r.error(), c.formatOrError) << c.path;
    }
    EXPECT_EQ(f.manager.openReader(nullptr, ".wav").error(), "no stream");

    // The chosen reader sees the stream from where it was, not from where recognition left it.
    auto r = f.manager.openReader(inputOf(smallWav()), "");
    ASSERT_TRUE(r.ok());
    // Integers come back aligned to the top of 32 bits, so the 16-bit sample 2 reads as 2 << 16 =
    // 131072. Getting the second frame right also shows that the header was parsed from its
    // beginning.
    std::int32_t v[2];
    std::int32_t* one[] = {v};
    EXPECT_EQ(r.value()->readInt(one, 0, 2), 2);
    EXPECT_EQ(v[1], 2 << 16);
}

TEST(AudioFormatManager, WritersByExtensionAndTheirErrors)
{
    Fixture f;
    const auto path = [&](const char* name) { return (f.folder.path() / name).string(); };
    AudioWriterOptions noChannels = stereo16();
    noChannels.numChannels = 0;
    AudioWriterOptions noRate = stereo16();
    noRate.sampleRate = 0;
    struct Case {
        std::string path;
        AudioWriterOptions options;
        std::string error; // empty: a writer is made
    };
    // The extension is matched without regard to case, and a name that is nothing but ".wav" has
    // no extension. Bad options are refused with the format's own message, while a folder that
    // does not exist gives the manager's "cannot create".
    const Case cases[] = {
        {path("a.wav"), stereo16(), ""},
        {path("b.WAV"), stereo16(), ""},
        {path("c.Aif"), stereo16(), ""},
        {path("d.bwf"), stereo16(), ""},
        {path("e.txt"), stereo16(), "no format for " + path("e.txt")},
        {path("noextension"), stereo16(), "no format for " + path("noextension")},
        {path(".wav"), stereo16(), "no format for " + path(".wav")},
        {path("f.wav"), noChannels, "WAV: cannot write header"},
        {path("g.aiff"), noRate, "AIFF: cannot write header"},
        {path("missing/h.wav"), stereo16(), "cannot create " + path("missing/h.wav")},
    };
    for (const auto& c : cases) {
        auto r = f.manager.openWriter(c.path, c.options);
        EXPECT_EQ(r.ok() ? std::string() : r.error(), c.error) << c.path;
    }
}

TEST(AudioFormatManager, ARefusedWriterLeavesAnExistingFileAsItWas)
{
    Fixture f;
    const std::string path = f.put("keep.wav", smallWav());
    AudioWriterOptions bad = stereo16();
    bad.numChannels = 0;
    // The refusal must come before the existing file is replaced. If the path were truncated
    // first, the two frames checked below would be gone.
    EXPECT_FALSE(f.manager.openWriter(path, bad).ok());
    auto r = f.manager.openReader(path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()->lengthInFrames, 2);
}

TEST(AudioFormatManager, ExtensionRules)
{
    struct Case {
        const char* path;
        const char* extension;
    };
    // The result keeps its dot and its case. Just the last dot of the last path component counts,
    // and backslashes separate components as well, so "dir.d/name" has no extension. A leading dot
    // does not start one either, which covers ".hidden", "." and "..".
    const Case cases[] = {
        {"/a/b.c/file.WAV", ".WAV"}, {"file", ""}, {".hidden", ""}, {"a/.", ""}, {"a/..", ""},
        {"x.tar.gz", ".gz"},         {"c:\\dir\\take.aif", ".aif"}, {"dir.d/name", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioFormatManager::extensionOf(c.path), c.extension) << c.path;

    Fixture f;
    // The lookup accepts an extension with or without its dot, or a whole file name. It returns
    // null when no format matches, and an empty string matches none.
    EXPECT_EQ(f.manager.findFormatForExtension(".WAVE")->name(), "WAV");
    EXPECT_EQ(f.manager.findFormatForExtension("aifc")->name(), "AIFF");
    EXPECT_EQ(f.manager.findFormatForExtension("song.rf64")->name(), "WAV");
    EXPECT_EQ(f.manager.findFormatForExtension("mov"), nullptr);
    EXPECT_EQ(f.manager.findFormatForExtension(""), nullptr);
}

TEST(AudioFormatManager, StubFormatsAnswerAsTheFamilyDoes)
{
    // The two stubs refuse in different ways: one takes streams and not paths, the other paths and
    // not streams. Each says "not available on Linux" for the way it would support.
    CoreAudioFormat core;
    MovieAudioFormat movie;
    EXPECT_EQ(core.openReader(nullptr).error(), "CoreAudio: not available on Linux");
    EXPECT_EQ(core.openReaderForPath("x").error(), "CoreAudio: cannot open files by path");
    EXPECT_EQ(core.openWriter(nullptr, stereo16()).error(), "CoreAudio: writing is not supported");
    EXPECT_EQ(movie.openReader(nullptr).error(), "Movie: reads files by path only");
    EXPECT_EQ(movie.openReaderForPath("x").error(), "Movie: not available on Linux");
    EXPECT_TRUE(movie.readsByPathOnly());
    EXPECT_FALSE(movie.canWrite());
    EXPECT_TRUE(movie.matchesExtension(".M4V"));

    // An MP4 header: a box size of 0x20, then "ftyp" and the brand "M4A ".
    const std::uint8_t mp4[] = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
    const std::uint8_t caf[] = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
    // An ADTS frame header whose length field, spread over bytes 3 to 5, is (0x80 & 3) << 11 |
    // 0x02 << 3 | 0 = 16. The next frame should therefore start at byte 16, where a second sync
    // word is placed.
    std::uint8_t adts[40] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x00};
    adts[16] = 0xFF;
    adts[17] = 0xF1;
    EXPECT_TRUE(core.canUnderstand(mp4, sizeof mp4));
    EXPECT_TRUE(core.canUnderstand(caf, sizeof caf));
    EXPECT_FALSE(looksLikeAudioContainer(caf, sizeof caf, false));
    EXPECT_TRUE(core.canUnderstand(adts, sizeof adts));
    // Without the second sync word, the first one alone is not enough to be taken for ADTS.
    adts[16] = 0;
    EXPECT_FALSE(core.canUnderstand(adts, sizeof adts));
    EXPECT_FALSE(movie.canUnderstand(mp4, sizeof mp4));
}

TEST(AudioFormatManager, LargeId3TagsAreLookedPast)
{
    // A WAV file behind a 5,000-byte tag is still found by its content.
    Fixture f;
    // The tag size uses 7 bits per byte: 0x27 * 128 + 0x08 = 4992 + 8 = 5000. It leaves out the
    // ten-byte tag header, hence the 10 + 5000 below.
    std::vector<std::uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x27, 0x08}; // 5,000 in 7-bit groups
    file.resize(10 + 5000, 0);
    const auto wav = smallWav();
    file.insert(file.end(), wav.begin(), wav.end());
    auto r = f.manager.openReader(inputOf(file), "");
    // The error itself is the proof of recognition. There is no extension to go by, so a failure
    // to find the WAV data would give "unrecognised audio format". The WAV reader was chosen, and
    // then met "ID3" where it expects "RIFF".
    EXPECT_EQ(r.ok() ? "" : r.error(), "WAV: not a RIFF/WAVE file") << "the WAV reader gets the stream from its start";
}

} // namespace

namespace {

TEST(AudioFormatManager, OneManagerServesSeveralThreads)
{
    // The media pool's shared manager is used by import, decoding and page loading at once.
    Fixture f;
    const std::string wav = f.put("shared.wav", smallWav());
    const std::string aiff = f.put("shared.aiff", smallAiff());
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Adding t makes neighbouring threads start on different files, so WAV and AIFF
                // are opened side by side.
                auto r = f.manager.openReader((i + t) % 2 == 0 ? wav : aiff);
                if (!r.ok())
                    continue;
                float samples[2];
                float* one[] = {samples};
                // The AIFF file has one frame and the WAV file two, so a request for two frames
                // counts as good when at least one arrives.
                if (r.value()->read(one, 1, 0, 2) >= 1)
                    ++opened;
            }
        });
    for (auto& thread : threads)
        thread.join();
    // 4 threads * 200 rounds. A failed open or an empty read is not reported in its thread, but
    // leaves the total short. The joins above make the count final.
    EXPECT_EQ(opened.load(), 800);
}

} // namespace
