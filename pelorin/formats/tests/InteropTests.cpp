// Our WAV and AIFF against independent tools: soundfile (libsndfile) and ffmpeg write files that we read
// bit-exactly; soundfile, sox and ffprobe read what we write; libsndfile's metadata tools exchange tags,
// loops, cues and instrument values with us.

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/SampleType.h"

#include "pelorin/core/File.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace pelorin;
using lirvo::testing::python3;
using lirvo::testing::runProcess;
using lirvo::testing::splitLines;

namespace {

// Writes soundfile's files of every subtype each container allows, in 1, 2 and 6 channels, and for each
// file given after the folder as well, the planar float32 and (integer files) int32 samples soundfile
// reads: "<file>.f32", "<file>.i32". Prints one line per file: name, channels, frames, int or float.
constexpr const char* soundfileWriter = R"py(
import os, sys
import numpy as np
import soundfile as sf
out = sys.argv[1]
rng = np.random.default_rng(5)
ints = ['PCM_16', 'PCM_24', 'PCM_32']
files = []
for fmt, subtypes, ext in [('WAV', ['PCM_U8'] + ints + ['FLOAT', 'DOUBLE'], 'wav'),
                           ('WAVEX', ['PCM_U8'] + ints + ['FLOAT', 'DOUBLE'], 'wav'),
                           ('RF64', ['PCM_U8'] + ints + ['FLOAT', 'DOUBLE'], 'rf64'),
                           ('AIFF', ['PCM_S8'] + ints + ['FLOAT', 'DOUBLE'], 'aiff')]:
    for st in subtypes:
        for ch in (1, 2, 6):
            path = os.path.join(out, '%s-%s-%d.%s' % (fmt, st, ch, ext))
            sf.write(path, rng.uniform(-1, 1, (777, ch)), 44100, format=fmt, subtype=st)
            files.append(path)
files += sys.argv[2:]
for path in files:
    info = sf.info(path)
    f = sf.read(path, dtype='float32', always_2d=True)[0]
    np.ascontiguousarray(f.T).astype('<f4').tofile(path + '.f32')
    kind = 'float' if info.subtype in ('FLOAT', 'DOUBLE') else 'int'
    if kind == 'int':
        i = sf.read(path, dtype='int32', always_2d=True)[0]
        np.ascontiguousarray(i.T).astype('<i4').tofile(path + '.i32')
    print(path, f.shape[1], f.shape[0], kind)
)py";

// Reads each listed file (path, channels, kind, expected raw) and prints "ok <path>" when soundfile's
// samples, rate and channel count equal the expected ones bit for bit, "bad <path> ..." otherwise.
constexpr const char* soundfileChecker = R"py(
import sys
import numpy as np
import soundfile as sf
for line in sys.stdin.read().splitlines():
    path, rate, channels, kind = line.split()
    dtype = {'int': 'int32', 'f32': 'float32', 'f64': 'float64'}[kind]
    raw = {'int': '<i4', 'f32': '<f4', 'f64': '<f8'}[kind]
    data, sr = sf.read(path, dtype=dtype, always_2d=True)
    want = np.fromfile(path + '.expected', dtype=raw).reshape(int(channels), -1).T
    if sr == int(rate) and data.shape == want.shape and np.array_equal(data, want):
        print('ok', path)
    else:
        print('bad', path, sr, data.shape, want.shape)
)py";

// When the file cannot be read the result is empty, so the failure appears in the caller's
// comparison or size check.
std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    return pelorin::File(path).readBytes().value_or(std::vector<std::uint8_t>{});
}

// Takes the raw dumps of the Python script as values of T. The script writes them little-endian
// and they are copied unchanged, so the host must be little-endian too. Bytes that do not fill a
// whole T at the end are dropped. A stereo file of 777 frames has a 6216-byte dump, which gives
// 1554 floats.
template <typename T>
std::vector<T> rawOf(const std::string& path)
{
    const auto bytes = fileBytes(path);
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// All frames of a reader, planar.
template <typename T>
std::vector<T> readAll(AudioFormatReader& reader)
{
    // Channel c starts at index c × frames, the same order as the transposed arrays the script
    // dumps, so the two vectors compare directly. In a stereo file of 777 frames the second
    // channel starts at 777.
    const auto frames = std::size_t(reader.lengthInFrames);
    std::vector<T> out(frames * std::size_t(reader.numChannels));
    std::vector<T*> channels;
    for (int c = 0; c < reader.numChannels; ++c)
        channels.push_back(out.data() + std::size_t(c) * frames);
    std::int64_t got = 0;
    // The branch is chosen at compile time because the pointer types differ: float goes to
    // readFloat, and any other T must suit readInt.
    if constexpr (std::is_same_v<T, float>)
        got = reader.readFloat(channels.data(), 0, reader.lengthInFrames);
    else
        got = reader.readInt(channels.data(), 0, reader.lengthInFrames);
    // A short read is recorded as a failure, but the buffer is still returned, with zeros where
    // nothing was written.
    EXPECT_EQ(got, reader.lengthInFrames);
    return out;
}

TEST(Interop, FilesWrittenBySoundfileAndFfmpegReadBitExactly)
{
    lirvo::testing::ScratchFolder folder;
    const auto dir = folder.path();
    std::vector<std::string> extra;
    // Two cases made by ffmpeg rather than soundfile: an RF64 header forced on a short file, and
    // little-endian samples in an AIFF container. Their order matters, as the second is looked up
    // later as extra[1].
    const std::pair<std::string, std::vector<std::string>> ffmpegFiles[] = {
        {"ffmpeg-rf64.wav", {"-ac", "2", "-c:a", "pcm_s24le", "-rf64", "always"}},
        {"ffmpeg-sowt.aifc", {"-ac", "2", "-c:a", "pcm_s16le", "-f", "aiff"}},
    };
    for (const auto& [name, args] : ffmpegFiles) {
        // The input is a generated tone of 0.1 s at 48000 Hz, so no source file is needed. ffmpeg
        // applies options to the next file named, so the arguments of each case must come after
        // the input and before the output path.
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=0.1:r=48000"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back((dir / name).string());
        const auto r = runProcess(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        extra.push_back((dir / name).string());
    }
    // With "-c", the script sees the folder as sys.argv[1] and the ffmpeg files from sys.argv[2]
    // on. Those files must therefore exist before it runs, as it also dumps their samples.
    std::vector<std::string> argv = {python3(), "-c", soundfileWriter, dir.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto made = runProcess(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Bytes 8 to 11 hold the form type. This confirms that ffmpeg really chose AIFC, without which
    // the case would not test what it is meant to.
    const auto sowt = fileBytes(extra[1]);
    ASSERT_GT(sowt.size(), 12u);
    ASSERT_EQ(std::string(sowt.begin() + 8, sowt.begin() + 12), "AIFC");

    AudioFormatManager manager;
    manager.addDefaultFormats();
    int checked = 0;
    for (const auto& line : splitLines(made.out)) {
        std::istringstream fields(line);
        std::string path, kind;
        int channels = 0;
        std::int64_t frames = 0;
        // Fields are split at whitespace, so the scratch folder's path must not contain any.
        fields >> path >> channels >> frames >> kind;
        std::vector<std::string> paths = {path};
        // A BW64 file is an RF64 file under another name.
        if (path.find("RF64-") != std::string::npos) {
            // Only the four-byte id at the start changes. The copy has no dumps of its own, so the
            // comparisons below use those of the original path. The search is case-sensitive and
            // skips ffmpeg-rf64.wav.
            auto bytes = fileBytes(path);
            std::memcpy(bytes.data(), "BW64", 4);
            const std::string bw64 = path + ".bw64.wav";
            folder.write(std::filesystem::path(bw64).filename().string(), std::string(bytes.begin(), bytes.end()));
            paths.push_back(bw64);
        }
        for (const auto& p : paths) {
            SCOPED_TRACE(p);
            auto r = manager.openReader(p);
            ASSERT_TRUE(r.ok()) << r.error();
            auto& reader = *r.value();
            EXPECT_EQ(reader.numChannels, channels);
            EXPECT_EQ(reader.lengthInFrames, frames);
            EXPECT_EQ(readAll<float>(reader), rawOf<float>(path + ".f32"));
            // The script writes an int32 dump only for integer files; for float files there is
            // nothing to compare.
            if (kind == "int") {
                EXPECT_EQ(readAll<std::int32_t>(reader), rawOf<std::int32_t>(path + ".i32"));
            }
            ++checked;
        }
    }
    // Six subtypes in three channel counts and four containers make 72 files, the BW64 copies add
    // 18 and ffmpeg adds 2: 92 in all. Without this count, a script that printed nothing would let
    // the test pass. A new subtype, container or ffmpeg case changes the sum.
    EXPECT_EQ(checked, 6 * 3 * 4 + 6 * 3 + 2);
}

// What was asked of the writer for one file, kept so that each outside tool's answer can be
// checked against it.
struct Written {
    std::string path;
    int rate, channels, bits;
    bool isFloat;
    std::int64_t frames;
};

// Writes our file of random samples, and beside it the samples soundfile should read back.
Written writeOurs(const AudioFormatManager& manager, const std::filesystem::path& dir, const char* ext, int channels,
                  int bits, bool isFloat)
{
    // The "f" or "i" keeps 32-bit float and 32-bit integer files apart: ours-2ch-32f.wav and
    // ours-2ch-32i.wav.
    Written w{(dir / ("ours-" + std::to_string(channels) + "ch-" + std::to_string(bits) + (isFloat ? "f" : "i") + ext))
                  .string(),
              48000, channels, bits, isFloat, 1500};
    AudioWriterOptions o;
    o.sampleRate = w.rate;
    o.numChannels = channels;
    o.bitsPerSample = bits;
    o.usesFloat = isFloat;
    auto r = manager.openWriter(w.path, o);
    EXPECT_TRUE(r.ok()) << r.error();
    // Without a writer there is nothing to call, so the function returns early. The failure is
    // already recorded, and the caller still gets the path and the expected values.
    if (!r.ok())
        return w;
    // The seed comes from the channel count and bit depth, 216 for 16-bit stereo, so each run
    // writes the same samples.
    std::mt19937 random(unsigned(channels * 100 + bits));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::vector<float>> data(std::size_t(channels), std::vector<float>(std::size_t(w.frames)));
    std::vector<const float*> pointers;
    formats::ByteBuilder expected;
    // Expected samples are appended one whole channel after another, the layout the checker
    // reshapes and transposes. Integer files get 32-bit values at any depth, because the checker
    // asks soundfile for int32. For 64-bit files the float is widened to double, which loses
    // nothing.
    for (auto& channel : data) {
        for (auto& x : channel) {
            x = uniform(random);
            if (!isFloat)
                expected.le32(std::uint32_t(floatToInt32(x, bits)));
            else if (bits == 64)
                expected.le64(std::bit_cast<std::uint64_t>(double(x)));
            else
                expected.le32(std::bit_cast<std::uint32_t>(x));
        }
        pointers.push_back(channel.data());
    }
    EXPECT_TRUE(r.value()->write(pointers.data(), w.frames));
    // The file must be finished before other programs open it. The samples go beside it under the
    // same name plus ".expected", where the checker looks for them.
    EXPECT_TRUE(r.value()->finish());
    pelorin::File(w.path + ".expected").replaceContents(expected.bytes.data(), expected.bytes.size());
    return w;
}

// Turns the "name : value" lines of soxi into a map. The split is at the first colon, so a
// duration keeps the colons in its time. "Sample Rate    : 48000" becomes the key "Sample Rate"
// and the value "48000", with the padding on both sides of the colon removed. Lines without a
// colon are skipped.
std::map<std::string, std::string> soxiFields(const std::string& path)
{
    std::map<std::string, std::string> fields;
    for (const auto& line : splitLines(runProcess({"soxi", path}).out)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto key = line.substr(0, line.find_last_not_of(' ', colon - 1) + 1);
        fields[key] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return fields;
}

// Returns plain key=value lines without section markers, for the caller to search. For these files
// duration_ts counts in sample periods, so it can be compared with the number of frames.
std::string ffprobeStream(const std::string& path)
{
    return runProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=sample_rate,channels,bits_per_sample,duration_ts,channel_layout", "-of",
                       "default=noprint_wrappers=1", path})
        .out;
}

TEST(Interop, OurFilesAreReadBySoundfileSoxAndFfprobe)
{
    lirvo::testing::ScratchFolder folder;
    AudioFormatManager manager;
    manager.addDefaultFormats();
    std::vector<Written> files;
    // Four channel counts with eight sample formats give 32 WAV files; the AIFF and AIFC ones
    // below bring the total to 36.
    for (const int channels : {1, 2, 6, 8}) {
        for (const int bits : {8, 12, 16, 20, 24, 32})
            files.push_back(writeOurs(manager, folder.path(), ".wav", channels, bits, false));
        for (const int bits : {32, 64})
            files.push_back(writeOurs(manager, folder.path(), ".wav", channels, bits, true));
    }
    for (const int bits : {8, 16, 24})
        files.push_back(writeOurs(manager, folder.path(), ".aiff", 2, bits, false));
    files.push_back(writeOurs(manager, folder.path(), ".aifc", 2, 32, true));

    // One line per file goes to the checker's standard input: path, rate, channels and sample
    // kind. It splits them at whitespace, so paths must not contain any. One process checks the
    // whole list, which saves starting Python for each file.
    std::string list;
    for (const auto& w : files)
        list += w.path + " " + std::to_string(w.rate) + " " + std::to_string(w.channels) + " "
              + (w.isFloat ? (w.bits == 64 ? "f64" : "f32") : "int") + "\n";
    const auto checked = runProcess({python3(), "-c", soundfileChecker}, list);
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    const auto lines = splitLines(checked.out);
    // The checker prints one line per file, so a different count means that some file went without
    // a verdict.
    ASSERT_EQ(lines.size(), files.size());
    for (const auto& line : lines)
        EXPECT_EQ(line.substr(0, 3), "ok ") << line;

    for (const auto& w : files) {
        SCOPED_TRACE(w.path);
        // Integer samples are stored in whole bytes, so the depth is rounded up: 12 bits give 16,
        // 20 give 24, and 16 stay 16. Tools that report the container's width are compared with
        // this value.
        const int container = w.isFloat ? w.bits : 8 * ((w.bits + 7) / 8);
        // sox refuses extensible files whose valid bits are fewer than their container's.
        if (w.channels <= 2 || w.bits % 8 == 0) {
            // The map is not const because operator[] adds an empty string for a missing field. If
            // soxi fails, the expectations below fail in turn. Its precision reads like "16-bit"
            // and is cut at the dash before comparing.
            auto soxi = soxiFields(w.path);
            EXPECT_EQ(soxi["Channels"], std::to_string(w.channels));
            EXPECT_EQ(soxi["Sample Rate"], std::to_string(w.rate));
            // sox counts the sign bit of floats: 25 and 54.
            EXPECT_EQ(soxi["Precision"].substr(0, soxi["Precision"].find('-')),
                      std::to_string(w.isFloat && w.bits == 64 ? 54 : w.isFloat ? 25 : container));
            EXPECT_NE(soxi["Duration"].find("= " + std::to_string(w.frames) + " samples"), std::string::npos);
        }

        const std::string probe = ffprobeStream(w.path);
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(w.rate)), std::string::npos) << probe;
        // The line end closes the number, so a search for one channel cannot match a longer count
        // that starts with 1.
        EXPECT_NE(probe.find("channels=" + std::to_string(w.channels) + "\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("bits_per_sample=" + std::to_string(container)), std::string::npos) << probe;
        EXPECT_NE(probe.find("duration_ts=" + std::to_string(w.frames)), std::string::npos) << probe;
        // Six channels must arrive as 5.1, which shows that the speaker positions are understood
        // as well as the count.
        if (w.channels == 6) {
            EXPECT_NE(probe.find("channel_layout=5.1"), std::string::npos) << probe;
        }
    }
}

} // namespace

namespace {

AudioWriterOptions stereo(const AudioMetadata& metadata)
{
    AudioWriterOptions o;
    o.sampleRate = 44100;
    o.numChannels = 2;
    o.bitsPerSample = 16;
    o.metadata = metadata;
    return o;
}

// Both channel pointers share one buffer, so the writer must have two channels, as the options
// from stereo() give it. The writer is also finished here, so callers write nothing more
// afterwards.
void writeSilence(AudioFormatWriter& writer, std::int64_t frames)
{
    std::vector<float> zeros(std::size_t(frames), 0.0f);
    const float* channels[] = {zeros.data(), zeros.data()};
    EXPECT_TRUE(writer.write(channels, frames));
    EXPECT_TRUE(writer.finish());
}

TEST(Interop, MetadataSetByLibsndfileArrivesAsTags)
{
    lirvo::testing::ScratchFolder folder;
    AudioFormatManager manager;
    manager.addDefaultFormats();
    const std::string plain = (folder.path() / "plain.wav").string();
    const std::string tagged = (folder.path() / "tagged.wav").string();
    {
        // The writer is gone at the end of this scope, before the outside tool opens the file.
        auto w = manager.openWriter(plain, stereo({}));
        ASSERT_TRUE(w.ok());
        writeSilence(*w.value(), 100);
    }
    // Pairs each option of the tool with the tag key our reader should give it. The list is used
    // twice, to build the command and to check the result, so a new pair is covered by both.
    const std::pair<const char*, const char*> fields[] = {
        {"--str-title", "title"},          {"--str-artist", "artist"},        {"--str-comment", "comment"},
        {"--str-copyright", "copyright"},  {"--str-date", "date"},            {"--str-album", "album"},
        {"--bext-description", "description"}, {"--bext-originator", "originator"},
        {"--bext-orig-ref", "originatorReference"}, {"--bext-orig-date", "originationDate"},
        {"--bext-orig-time", "originationTime"},
    };
    std::vector<std::string> argv = {"sndfile-metadata-set"};
    for (const auto& [option, key] : fields) {
        argv.push_back(option);
        // The broadcast chunk has fixed fields of 10 characters for the date and 8 for the time,
        // so these two get values of that form. Other keys get a text naming the key, such as
        // "value of title", so swapped tags show. The key is made a std::string because comparing
        // two char pointers would compare addresses.
        argv.push_back(std::string(key) == "originationDate" ? "2026-12-26"
                       : std::string(key) == "originationTime" ? "21:45:00"
                                                              : std::string("value of ") + key);
    }
    // The tool takes the source first and the destination second, and the tagged copy is the one
    // opened below.
    argv.push_back(plain);
    argv.push_back(tagged);
    const auto set = runProcess(argv);
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err;

    auto r = manager.openReader(tagged);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& m = r.value()->metadata;
    // The wanted values are worked out by the same rule as the arguments above; the two must
    // change together.
    for (const auto& [option, key] : fields) {
        const std::string want = std::string(key) == "originationDate" ? "2026-12-26"
                               : std::string(key) == "originationTime" ? "21:45:00"
                                                                      : std::string("value of ") + key;
        EXPECT_EQ(m.get(key), want) << key;
    }
    EXPECT_EQ(r.value()->lengthInFrames, 100);
}

TEST(Interop, OurMetadataIsReadByLibsndfileAndFfprobe)
{
    lirvo::testing::ScratchFolder folder;
    AudioFormatManager manager;
    manager.addDefaultFormats();
    AudioMetadata m;
    m.set("title", "Our title");
    m.set("artist", "Our artist");
    m.set("comment", "Our comment");
    m.set("copyright", "Our copyright");
    m.set("album", "Our album");
    m.set("description", "Our description");
    m.set("originator", "Lirvo");
    // The loop's end is one past its last frame. The "smpl" chunk stores the last frame itself, so
    // the chunk listing below shows 2000, while libsndfile's instrument view shows 2001 again.
    m.loops.push_back({1000, 2001, AudioMetadata::forward, 0, 0});
    // The ids 5 and 6 differ from the cues' places in the list, so a writer that numbered the cues
    // itself would be noticed.
    m.cues.push_back({5, 1234, "first cue"});
    m.cues.push_back({6, 3000, "second cue"});
    m.instrument = AudioMetadata::Instrument{67, 0, -6, 20, 100, 10, 110};
    const std::string path = (folder.path() / "ours.wav").string();
    {
        auto w = manager.openWriter(path, stereo(m));
        ASSERT_TRUE(w.ok());
        // With 4000 frames, the loop and both cues lie inside the audio.
        writeSilence(*w.value(), 4000);
    }

    const std::pair<const char*, const char*> fields[] = {
        {"--str-title", "title"},     {"--str-artist", "artist"},   {"--str-comment", "comment"},
        {"--str-copyright", "copyright"}, {"--str-album", "album"}, {"--bext-description", "description"},
        {"--bext-originator", "originator"},
    };
    for (const auto& [option, key] : fields) {
        const auto got = runProcess({"sndfile-metadata-get", option, path});
        // The value is searched for within the output, so other text around it does not matter.
        // The tool's error output is printed on failure.
        EXPECT_NE(got.out.find(m.get(key)), std::string::npos) << option << ": " << got.out << got.err;
    }

    const auto probe = runProcess({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path});
    // ffprobe names the broadcast originator "encoded_by".
    for (const char* expected : {"TAG:title=Our title", "TAG:artist=Our artist", "TAG:comment=Our comment",
                                 "TAG:copyright=Our copyright", "TAG:album=Our album", "TAG:encoded_by=Lirvo"})
        EXPECT_NE(probe.out.find(expected), std::string::npos) << expected << "\n" << probe.out;

    // These texts include the column spacing of sndfile-info, so they depend on how that tool lays
    // out its listing. Each label is matched with its cue id, which shows that the names stay with
    // the right cues.
    const auto chunks = runProcess({"sndfile-info", path}).out;
    for (const char* expected : {"Midi Note    : 67", "Start :  1000  End :  2000", "Cue ID :  5  Pos :  1234",
                                 "Cue ID :  6  Pos :  3000", "labl : 5 : first cue", "labl : 6 : second cue"})
        EXPECT_NE(chunks.find(expected), std::string::npos) << expected << "\n" << chunks;
    // libsndfile takes its instrument from "smpl" only (it does not decode "inst"): root note and loop.
    const auto instrument = runProcess({"sndfile-info", "--instrument", path}).out;
    for (const char* expected : {"Base note   : 67", "Loop points : 1", "Mode : fwd     Start :   1000   End :   2001"})
        EXPECT_NE(instrument.find(expected), std::string::npos) << expected << "\n" << instrument;
}

} // namespace
