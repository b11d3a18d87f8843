// Our FLAC against the reference tools: files made by flac and ffmpeg decode to exactly what `flac -d`
// gives, from any start; files we write pass `flac -t`, decode back to their input with `flac -d`, are read
// by soundfile and listed by metaflac.

#include "pelorin/formats/flac/FlacFormat.h"
#include "pelorin/formats/flac/FlacStreamHeader.h"
#include "pelorin/formats/flac/FlacWriter.h"
#include "pelorin/formats/Bytes.h"
#include "pelorin/core/FileOutputStream.h"
#include "FlacTestSupport.h"

#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <random>
#include <cmath>
#include <set>

using namespace pelorin;
using namespace pelorin::flactest;
using lirvo::testing::runProcess;

namespace {

// Text pieces joined by appending (the compiler's overlap warning misfires on short concatenations).
std::string joined(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const auto& part : parts)
        out.append(part);
    return out;
}

// Noise, a tone, a plucked string, silence and a square wave with eight wasted bits, one after another.
std::string makeMedley(const std::filesystem::path& dir, int rate, int bits, int channels, double seconds = 0.3)
{
    // The base name carries rate, bits and channels but not the duration, so two medleys of one
    // format in the same folder share their paths and the later one replaces the earlier. The test
    // loops rely on nothing older than the medley just made.
    const std::string base = (dir / ("medley-" + std::to_string(rate) + "-" + std::to_string(bits) + "-"
                                     + std::to_string(channels))).string();
    const std::string r = std::to_string(rate), b = std::to_string(bits), c = std::to_string(channels);
    const std::string d = std::to_string(seconds);
    const std::vector<std::vector<std::string>> pieces = {
        {"synth", d, "whitenoise", "vol", "0.6"},
        {"synth", d, "sine", "440"},
        {"synth", d, "pluck", "C3"},
        {"trim", "0", d},
    };
    // -D turns off sox's dither here and in every other sox call below. Dither would add noise to
    // the low bits, and then neither the silence nor the square wave's zero bits would survive the
    // conversions.
    std::vector<std::string> join = {"sox", "-D"};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string piece = base + "-" + std::to_string(i) + ".wav";
        // With -n there is no input file, so the effects that follow the output path make the
        // sound. For the last piece, trim cuts endless silence down to d seconds.
        std::vector<std::string> argv = {"sox", "-D", "-n", "-r", r, "-b", b, "-c", c, piece};
        argv.insert(argv.end(), pieces[i].begin(), pieces[i].end());
        run(argv);
        join.push_back(piece);
    }
    // The square wave is first made at 8 bits and then widened, which leaves bits - 8 zero low
    // bits in each sample: eight at 16 bits, sixteen at 24, none at 8.
    const std::string square8 = base + "-square8.wav";
    run({"sox", "-D", "-n", "-r", r, "-b", "8", "-c", c, square8, "synth", d, "square", "220", "vol", "0.5"});
    const std::string square = base + "-square.wav";
    run({"sox", "-D", square8, "-b", b, square});
    join.push_back(square);
    const std::string out = base + ".wav";
    join.insert(join.end(), {"-b", b, out});
    run(join);
    return out;
}

// Decodes one file in a single pass and compares it with the reference decode at the depth our
// reader reports. The ASSERTs return from this helper only, so a caller's loop goes on to its next
// case after a fatal failure here.
void expectDecodesLikeReference(const std::string& flacPath)
{
    auto reader = openFile(flacPath);
    ASSERT_NE(reader, nullptr);
    const auto reference = referenceDecode(flacPath, reader->bitsPerSample);
    ASSERT_FALSE(reference.empty()) << flacPath;
    // The reference is one interleaved run of samples, so its size is frames times channels: 66150
    // stereo frames make 132300 values.
    EXPECT_EQ(std::size_t(reader->lengthInFrames) * std::size_t(reader->numChannels), reference.size()) << flacPath;
    const auto ours = readSequentially(*reader);
    EXPECT_EQ(firstDifference(ours, reference), -1) << flacPath;
}

// One encoder run: the medley's format and the options that vary. The name labels failures and
// also names the output file.
struct ToolCase {
    const char* name;
    int rate;
    int bits;
    int channels;
    std::vector<std::string> arguments;
};

TEST(FlacInterop, FilesEncodedByFlacDecodeBitExactly)
{
    lirvo::testing::ScratchFolder folder;
    // --lax appears where the settings leave FLAC's streamable subset, which flac otherwise
    // refuses to write. A block of 1000 has no code of its own in the frame header, so the size is
    // spelled out there. A block of 65535 is the largest the format allows: the 66150 frames of a
    // default 44100 Hz medley then become one full block and a last one of 615.
    const std::vector<ToolCase> cases = {
        {"level0", 44100, 16, 2, {"-0"}},
        {"level1", 44100, 16, 2, {"-1"}},
        {"level2", 44100, 16, 2, {"-2"}},
        {"level3", 44100, 16, 2, {"-3"}},
        {"level4", 44100, 16, 2, {"-4"}},
        {"level5", 44100, 16, 2, {"-5"}},
        {"level6", 44100, 16, 2, {"-6"}},
        {"level7", 44100, 16, 2, {"-7"}},
        {"level8", 44100, 16, 2, {"-8"}},
        {"order32", 44100, 16, 2, {"--lax", "-l", "32", "-b", "4096"}},
        {"block192", 44100, 16, 2, {"-b", "192"}},
        {"block1000", 44100, 16, 2, {"-b", "1000"}},
        {"block65535", 44100, 16, 2, {"--lax", "-b", "65535"}},
        {"noMidSide", 44100, 16, 2, {"-5", "--no-mid-side"}},
        {"bits8", 44100, 8, 2, {"-5"}},
        {"bits24", 96000, 24, 2, {"-8"}},
        {"bits32", 48000, 32, 2, {"-5"}},
        {"mono", 44100, 16, 1, {"-5"}},
        {"six", 48000, 24, 6, {"-5", "--channel-map=none"}},
        {"eight", 48000, 16, 8, {"-8", "--channel-map=none"}},
        {"rate8k", 8000, 16, 1, {"-5"}},
        {"rate384k", 384000, 24, 2, {"--lax", "-5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = makeMedley(folder.path(), c.rate, c.bits, c.channels);
        const std::string out = (folder.path() / (std::string(c.name) + ".flac")).string();
        std::vector<std::string> argv = {"flac", "-s", "-f"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        argv.insert(argv.end(), {"-o", out, wav});
        run(argv);
        expectDecodesLikeReference(out);
    }
}

TEST(FlacInterop, FilesEncodedByFfmpegDecodeBitExactly)
{
    lirvo::testing::ScratchFolder folder;
    // The forced channel modes put one stereo layout on the frames instead of leaving the choice
    // to the encoder, so left/side, right/side, mid/side and independent decoding each get run
    // whatever the signal favours. The lpc_type cases do the same for the kinds of prediction.
    const std::vector<ToolCase> cases = {
        {"level12", 44100, 16, 2, {"-compression_level", "12"}},
        {"cholesky", 44100, 16, 2, {"-lpc_type", "cholesky"}},
        {"levinson", 44100, 16, 2, {"-lpc_type", "levinson", "-prediction_order_method", "search"}},
        {"fixed", 44100, 16, 2, {"-lpc_type", "fixed"}},
        {"verbatimOnly", 44100, 16, 2, {"-lpc_type", "none"}},
        {"independent", 44100, 16, 2, {"-ch_mode", "indep"}},
        {"leftSide", 44100, 16, 2, {"-ch_mode", "left_side"}},
        {"rightSide", 44100, 16, 2, {"-ch_mode", "right_side"}},
        {"midSide", 44100, 16, 2, {"-ch_mode", "mid_side"}},
        {"exactRice", 44100, 16, 2, {"-exact_rice_parameters", "1", "-compression_level", "8"}},
        {"bits24", 96000, 24, 2, {"-compression_level", "12", "-ch_mode", "mid_side"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = makeMedley(folder.path(), c.rate, c.bits, c.channels);
        const std::string out = (folder.path() / (std::string(c.name) + ".flac")).string();
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "flac"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        argv.push_back(out);
        run(argv);
        expectDecodesLikeReference(out);
    }
}

// 12 and 20 bits reach flac as a WAV file whose extensible format gives fewer valid bits than its container.
std::vector<std::uint8_t> wavWithValidBits(const std::vector<std::int32_t>& interleaved, int channels, int bits)
{
    // Whole bytes per sample: 12 bits need 2, 20 bits need 3.
    const int container = (bits + 7) / 8;
    formats::ByteBuilder data;
    // Samples arrive right-justified, while WAV wants the valid bits at the top of the container,
    // with the padding below. They are shifted up, then written lowest byte first. At 12 bits,
    // 0x7FF becomes 0x7FF0 and goes out as F0 7F. The cast to unsigned keeps the shift of negative
    // values well defined.
    for (const std::int32_t v : interleaved)
        for (int b = 0; b < container; ++b)
            data.u8(std::uint32_t(v) << (8 * container - bits) >> (8 * b));
    formats::ByteBuilder fmt;
    // The format tag of WAVE_FORMAT_EXTENSIBLE, the form that has a separate field for the valid
    // bits. The fields must follow in exactly this order.
    fmt.le16(0xFFFE);
    fmt.le16(std::uint32_t(channels));
    fmt.le32(48000);
    fmt.le32(48000u * std::uint32_t(channels * container));
    fmt.le16(std::uint32_t(channels * container));
    // The container's bits, 16 or 24 here. The true depth comes after the extension's size, as the
    // valid bits.
    fmt.le16(std::uint32_t(8 * container));
    fmt.le16(22);
    fmt.le16(std::uint32_t(bits));
    // The speaker mask: front left and front right. It fits the two channels the test passes;
    // another channel count would need another mask.
    fmt.le32(3);
    const std::uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.bytes.insert(fmt.bytes.end(), pcmGuid, pcmGuid + 16);
    formats::ByteBuilder body;
    body.text("WAVE");
    body.chunkLe("fmt ", fmt.bytes);
    body.chunkLe("data", data.bytes);
    formats::ByteBuilder file;
    file.chunkLe("RIFF", body.bytes);
    return file.bytes;
}

TEST(FlacInterop, DepthsTwelveAndTwentyDecodeBitExactly)
{
    lirvo::testing::ScratchFolder folder;
    for (const int bits : {12, 20}) {
        SCOPED_TRACE(bits);
        std::mt19937 random{std::uint32_t(bits)};
        std::vector<std::int32_t> samples;
        // The samples are interleaved stereo: i / 2 is the frame and i % 2 the channel, so 60000
        // values are 30000 frames. The right channel's tone runs at twice the left's step, and the
        // noise of -32 to 31 keeps the low bits busy.
        for (std::size_t i = 0; i < 60000; ++i) {
            const double tone = std::sin(double(i / 2) * 0.01 * double(1 + i % 2)) * 0.7;
            const auto noise = std::int32_t(random() % 64) - 32;
            const auto value = std::int32_t(tone * double(1 << (bits - 1))) + noise;
            samples.push_back(std::clamp(value, -(1 << (bits - 1)), (1 << (bits - 1)) - 1));
        }
        const std::string input = (folder.path() / ("in" + std::to_string(bits) + ".wav")).string();
        ASSERT_TRUE(writeBytes(input, wavWithValidBits(samples, 2, bits)));
        const std::string out = (folder.path() / ("in" + std::to_string(bits) + ".flac")).string();
        run({"flac", "-s", "-f", "-o", out, input});
        auto reader = openFile(out);
        ASSERT_NE(reader, nullptr);
        // The depth has to come back as 12 or 20, not as the 16 or 24 of the container; this shows
        // that flac took the valid bits from the header.
        EXPECT_EQ(reader->bitsPerSample, bits);
        // The comparison is with the generated samples themselves, so no reference decode is
        // needed.
        EXPECT_EQ(firstDifference(readSequentially(*reader), samples), -1);
    }
}

// Patches STREAMINFO's total to 0, as a stream written without knowing its length says.
void clearTotal(std::vector<std::uint8_t>& file)
{
    // Skips the "fLaC" marker and the 4-byte block header. STREAMINFO must be the first metadata
    // block, and the file must hold all of it.
    std::uint8_t* body = file.data() + 8;
    // The total is a 36-bit field. Its top four bits share this byte with the end of the bit
    // depth, which the mask keeps; the other 32 bits fill the next four bytes.
    body[13] &= 0xF0;
    std::fill(body + 14, body + 18, 0);
}

TEST(FlacInterop, RandomRangesEqualTheSequentialPass)
{
    lirvo::testing::ScratchFolder folder;
    const std::string wav = makeMedley(folder.path(), 44100, 16, 2, 1.2);
    const std::string withTable = (folder.path() / "table.flac").string();
    const std::string withoutTable = (folder.path() / "notable.flac").string();
    const std::string noTotal = (folder.path() / "nototal.flac").string();
    // Three ways to find a position: with a seek point for each second, with no seek table, and
    // with neither a table nor a known total.
    run({"flac", "-s", "-f", "-5", "-S", "1s", "-o", withTable, wav});
    run({"flac", "-s", "-f", "-5", "--no-seektable", "-o", withoutTable, wav});
    auto patched = fileBytes(withoutTable);
    clearTotal(patched);
    ASSERT_TRUE(writeBytes(noTotal, patched));

    // One reference serves all three files, since they hold the same audio, losslessly coded from
    // one WAV.
    const auto reference = referenceDecode(withTable, 16);
    for (const auto& [path, ranges] : {std::pair{withTable, 1000}, std::pair{withoutTable, 1000}, std::pair{noTotal, 300}}) {
        SCOPED_TRACE(path);
        auto reader = openFile(path);
        ASSERT_NE(reader, nullptr);
        // For the patched file this also demands that the reader finds the length by itself, as
        // STREAMINFO no longer gives it. It has to pass before the loop, which takes a remainder
        // by that length.
        ASSERT_EQ(std::size_t(reader->lengthInFrames) * 2, reference.size());
        // The same seed for each file, and equal lengths, give the same ranges: the 300 for the
        // patched file are the first 300 of the other two.
        std::mt19937_64 random(7);
        const std::int64_t length = reader->lengthInFrames;
        for (int i = 0; i < ranges; ++i) {
            const auto start = std::int64_t(random() % std::uint64_t(length));
            // Start lies below length, so at least one frame remains after the cut at the end.
            // With blocks of 4096, a range of 9000 frames can touch four: 1 + 4096 + 4096 + 807.
            const auto count = std::min<std::int64_t>(std::int64_t(1 + random() % 9000), length - start);
            const auto got = readRange(*reader, start, count);
            const std::vector<std::int32_t> want(reference.begin() + start * 2, reference.begin() + (start + count) * 2);
            ASSERT_EQ(firstDifference(got, want), -1) << "range " << start << " + " << count;
        }
    }
}

// Where one coded frame lies: offset and length are in bytes of the file, blockSize is in samples
// per channel.
struct FrameSpan {
    std::size_t offset;
    std::size_t length;
    std::uint32_t blockSize;
};

// Finds the frame borders by decoding one frame after another, each starting where the last one
// ended. It stops quietly at the first frame that doesn't decode, so a caller gets a shorter list
// rather than an error and has to check what it needs.
std::vector<FrameSpan> frameSpans(const std::vector<std::uint8_t>& file, const FlacStreamHeader& header)
{
    std::vector<FrameSpan> spans;
    FlacFrameDecoder decoder(header.streamInfo);
    for (std::size_t at = std::size_t(header.firstFramePosition); at < file.size();) {
        if (decoder.decodeFrame(file.data() + at, file.size() - at) != FlacFrameDecoder::decoded)
            break;
        spans.push_back({at, decoder.header().frameLength, decoder.header().blockSize});
        at += decoder.header().frameLength;
    }
    return spans;
}

TEST(FlacInterop, DamagedFramesReadAsSilenceInTheirPlace)
{
    lirvo::testing::ScratchFolder folder;
    const std::string wav = makeMedley(folder.path(), 44100, 16, 2, 1.0);
    const std::string clean = (folder.path() / "clean.flac").string();
    run({"flac", "-s", "-f", "-5", "-o", clean, wav});
    const auto reference = referenceDecode(clean, 16);
    auto file = fileBytes(clean);
    auto stream = std::make_unique<FileInputStream>(clean);
    auto header = parseFlacStream(*stream);
    ASSERT_TRUE(header.ok());
    // The borders are taken while the bytes are still intact; after the damage the walk would end
    // at the first broken frame.
    const auto spans = frameSpans(file, header.value());
    // Five one-second pieces at 44100 Hz are 220500 frames, or 54 blocks of 4096 with the last one
    // shorter. More than 40 spans lets the search for 20 distinct ones end and leaves intact
    // frames to compare.
    ASSERT_GT(spans.size(), 40u);

    std::mt19937 random(20);
    std::set<std::size_t> damaged;
    while (damaged.size() < 20)
        damaged.insert(random() % spans.size());
    bool inHeader = false;
    for (const std::size_t k : damaged) {
        const FrameSpan& span = spans[k];
        // Alternately a byte of the header (the CRC-8 fails) and one of the body (the CRC-16 fails).
        const std::size_t at = inHeader ? span.offset + 2 + random() % 3 : span.offset + 8 + random() % (span.length - 10);
        // XOR with 1 to 255, not 0, so the byte is sure to change.
        file[at] ^= std::uint8_t(1 + random() % 255);
        inHeader = !inHeader;
    }
    const std::string broken = (folder.path() / "broken.flac").string();
    ASSERT_TRUE(writeBytes(broken, file));

    auto reader = openFile(broken);
    ASSERT_NE(reader, nullptr);
    // STREAMINFO is untouched, so the length must not shrink with the lost frames.
    ASSERT_EQ(std::size_t(reader->lengthInFrames) * 2, reference.size());
    const auto ours = readSequentially(*reader);
    ASSERT_EQ(ours.size(), reference.size());
    // Counts the frames before span k, which gives its place in the output. With blocks of 4096,
    // span 2 covers values 16384 to 24575. Intact frames are compared at their own place, so a
    // damaged frame that was dropped instead of filled would shift all that follows and fail.
    std::size_t first = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const std::size_t begin = first * 2, end = (first + spans[k].blockSize) * 2;
        first += spans[k].blockSize;
        const std::vector<std::int32_t> got(ours.begin() + std::ptrdiff_t(begin), ours.begin() + std::ptrdiff_t(end));
        if (damaged.count(k) != 0) {
            EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::int32_t v) { return v == 0; })) << "frame " << k;
        } else {
            const std::vector<std::int32_t> want(reference.begin() + std::ptrdiff_t(begin), reference.begin() + std::ptrdiff_t(end));
            EXPECT_EQ(firstDifference(got, want), -1) << "frame " << k;
        }
    }
}

} // namespace

namespace {

// Right-justified test signals per channel: noise, a tone, silence, a square wave with wasted bits and a
// decaying pluck, each a fifth of the length; channels differ so every decorrelation has work to do.
std::vector<std::vector<std::int32_t>> testSignal(int channels, int bits, std::size_t frames, std::uint32_t seed)
{
    std::mt19937 random{seed};
    const double full = std::ldexp(1.0, bits - 1);
    // Rounds and clamps in 64 bits, because at 32 bits the upper bound before the subtraction is
    // 2147483648, which an int32 can't hold. At 16 bits the range is -32768 to 32767.
    const auto limit = [&](double v) {
        return std::int32_t(std::clamp(std::llround(v), -std::llround(full), std::llround(full) - 1));
    };
    std::vector<std::vector<std::int32_t>> out{std::size_t(channels), std::vector<std::int32_t>(frames)};
    for (int c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            // Which fifth the sample is in: with 20000 frames, 3999 gives 0 and 4000 gives 1.
            const std::size_t part = i * 5 / frames;
            // Part 2 has no branch below and keeps this zero as its silence. The square wave of
            // part 3 sits at half of full scale, a power of two: at 16 bits it is 16384 or -16384,
            // with fourteen zero low bits.
            double v = 0;
            if (part == 0)
                v = (double(random() % 100001) / 50000.0 - 1.0) * full * 0.5;
            else if (part == 1)
                v = std::sin(double(i) * 0.03 * (c + 1)) * full * 0.8;
            else if (part == 3)
                v = ((i / 50) % 2 == 0 ? 0.5 : -0.5) * full;
            else if (part == 4)
                v = std::sin(double(i) * 0.05) * std::exp(-double(i % 2000) / 400.0) * full * 0.9 + double(c);
            out[std::size_t(c)][i] = limit(v);
        }
    return out;
}

// A file we wrote and the input it must decode to, interleaved and right-justified.
struct Written {
    std::string path;
    std::vector<std::int32_t> interleaved;
};

// Writes a signal through FlacFormat and returns it interleaved for comparison. The signal needs
// at least one channel, and all channels must be as long as the first, whose size sets the frame
// count.
Written writeOurs(const std::filesystem::path& dir, const std::string& name, int level, int bits,
                  const std::vector<std::vector<std::int32_t>>& signal, double rate = 44100, AudioMetadata metadata = {})
{
    Written w{(dir / (name + ".flac")).string(), {}};
    AudioWriterOptions options;
    options.sampleRate = rate;
    options.numChannels = int(signal.size());
    options.bitsPerSample = bits;
    options.qualityIndex = level;
    options.metadata = std::move(metadata);
    auto writer = FlacFormat().openWriter(std::make_unique<FileOutputStream>(w.path), options);
    EXPECT_TRUE(writer.ok()) << writer.error();
    // ASSERT can't be used in a function that returns a value, so a failed open is recorded above
    // and leaves here with no samples.
    if (!writer.ok())
        return w;
    const std::size_t frames = signal[0].size();
    // The writer is handed samples at the top of 32 bits, so a shifted copy is made: at 16 bits, 1
    // becomes 65536. The pointers refer to this copy, which must stay alive and unresized until
    // the last write.
    std::vector<std::vector<std::int32_t>> justified = signal;
    std::vector<const std::int32_t*> pointers;
    for (auto& channel : justified) {
        for (auto& v : channel)
            v = std::int32_t(std::uint32_t(v) << (32 - bits));
        pointers.push_back(channel.data());
    }
    // Uneven pieces, so blocks are gathered across calls.
    for (std::size_t at = 0; at < frames;) {
        // For 20000 frames this makes six pieces of 3001 and one of 1994. With blocks of 4096, the
        // second piece already crosses a block's end.
        const std::size_t n = std::min<std::size_t>(3001, frames - at);
        std::vector<const std::int32_t*> moved;
        for (const auto* p : pointers)
            moved.push_back(p + at);
        EXPECT_TRUE(writer.value()->writeInt(moved.data(), std::int64_t(n)));
        at += n;
    }
    // Callers open the file by its path as soon as this returns, so the stream has to be complete
    // by then.
    EXPECT_TRUE(writer.value()->finish());
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto& channel : signal)
            w.interleaved.push_back(channel[i]);
    return w;
}

// Takes the FLAC path and an output path, writes the samples as raw little-endian int32, and
// prints rate, channels and frames on one line for the test to match.
constexpr const char* soundfileReader = R"py(
import sys
import numpy as np
import soundfile as sf
data, rate = sf.read(sys.argv[1], dtype='int32', always_2d=True)
data.astype('<i4').tofile(sys.argv[2])
print(rate, data.shape[1], data.shape[0])
)py";

TEST(FlacInterop, OurFilesPassFlacTestAndDecodeToTheirInput)
{
    lirvo::testing::ScratchFolder folder;
    struct Case {
        int level;
        int bits;
        int channels;
    };
    // Three sweeps, each varying one thing: the levels at 16 bits, the depths at level 5, and the
    // channel counts at 24 bits. In the last, odd counts use level 0 and even ones level 8. No
    // combination repeats, so each case has its own file name.
    std::vector<Case> cases;
    for (int level = 0; level <= 8; ++level)
        cases.push_back({level, 16, 2});
    for (const int bits : {4, 5, 8, 12, 17, 20, 24, 31, 32})
        cases.push_back({5, bits, 2});
    for (const int channels : {1, 3, 6, 8})
        cases.push_back({channels % 2 == 0 ? 8 : 0, 24, channels});
    for (const auto& c : cases) {
        const std::string name = joined({"l", std::to_string(c.level), "b", std::to_string(c.bits), "c", std::to_string(c.channels)});
        SCOPED_TRACE(name);
        const auto written = writeOurs(folder.path(), name, c.level, c.bits, testSignal(c.channels, c.bits, 20000, 3), 48000);
        // flac -t decodes the whole file and checks it against the checksums and the MD5 stored in
        // it, without using our reader.
        const auto test = runProcess({"flac", "-t", "-s", written.path});
        EXPECT_EQ(test.exitCode, 0) << test.err;
        EXPECT_EQ(firstDifference(referenceDecode(written.path, c.bits), written.interleaved), -1);
        // These are the depths libsndfile knows for FLAC.
        if (c.bits == 8 || c.bits == 16 || c.bits == 24) {
            const std::string raw = written.path + ".sf.raw";
            const auto read = runProcess({lirvo::testing::python3(), "-c", soundfileReader, written.path, raw});
            ASSERT_EQ(read.exitCode, 0) << read.err;
            EXPECT_EQ(read.out, "48000 " + std::to_string(c.channels) + " 20000\n");
            // soundfile scales int32 reads to the full range, so the expected values move to the
            // top as well: at 24 bits, 1 becomes 256.
            auto justified = written.interleaved;
            for (auto& v : justified)
                v = std::int32_t(std::uint32_t(v) << (32 - c.bits));
            EXPECT_EQ(firstDifference(rawSamples(raw, 4), justified), -1);
        }
    }
}

TEST(FlacInterop, MetaflacListsOurStreamInfoAndComments)
{
    lirvo::testing::ScratchFolder folder;
    AudioMetadata metadata;
    metadata.set("title", "Night Train");
    metadata.cues.push_back({1, 500, "hit"});
    const auto written = writeOurs(folder.path(), "listed", 5, 16, testSignal(2, 16, 10000, 4), 44100, metadata);
    const auto list = runProcess({"metaflac", "--list", written.path});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    auto bytes = fileBytes(written.path);
    auto stream = std::make_unique<FileInputStream>(written.path);
    auto header = parseFlacStream(*stream);
    ASSERT_TRUE(header.ok());
    // The expected frame sizes are measured from the file rather than fixed, so a change in
    // compression doesn't break the test. If no frame decoded, the start values would remain and
    // the lines built from them would not be found.
    std::uint32_t smallest = UINT32_MAX, largest = 0;
    for (const auto& span : frameSpans(bytes, header.value())) {
        smallest = std::min<std::uint32_t>(smallest, std::uint32_t(span.length));
        largest = std::max<std::uint32_t>(largest, std::uint32_t(span.length));
    }
    // The 10000 frames make two blocks of 4096 and one of 1808, yet the minimum stays 4096 because
    // STREAMINFO leaves the last block out of it. The newline added in the search stops a longer
    // number from matching: 100000 would not pass for 10000.
    for (const std::string& line : std::vector<std::string>{"  minimum blocksize: 4096 samples", "  maximum blocksize: 4096 samples",
                                   "  minimum framesize: " + std::to_string(smallest) + " bytes",
                                   "  maximum framesize: " + std::to_string(largest) + " bytes",
                                   "  total samples: 10000", "  vendor string: Pelorin FLAC encoder",
                                   "    comment[0]: TITLE=Night Train", "  type: 4 (VORBIS_COMMENT)", "  type: 2 (APPLICATION)"})
        EXPECT_NE(list.out.find(line + "\n"), std::string::npos) << line << "\n" << list.out;
}

// The level-5 settings match the reference encoder's: the audio frames come within 1% of its size.
TEST(FlacInterop, LevelFiveFramesAreAsSmallAsTheReference)
{
    lirvo::testing::ScratchFolder folder;
    // Counts from the first frame to the end of the file, so tags and other metadata don't affect
    // the ratio.
    const auto audioBytes = [](const std::string& path) {
        auto stream = std::make_unique<FileInputStream>(path);
        auto header = parseFlacStream(*stream);
        return header.ok() ? std::int64_t(fileBytes(path).size()) - header.value().firstFramePosition : -1;
    };
    std::int64_t ours5 = 0, theirs5 = 0;
    std::int64_t ours[9] = {}, theirs[9] = {};
    for (const auto& [rate, bits, channels] : {std::tuple{44100, 16, 2}, std::tuple{96000, 24, 2}, std::tuple{44100, 16, 1}}) {
        const std::string wav = makeMedley(folder.path(), rate, bits, channels, 0.6);
        for (int level = 0; level <= 8; ++level) {
            const std::string reference = wav + "-ref" + std::to_string(level) + ".flac";
            run({"flac", "-s", "-f", joined({"-", std::to_string(level)}), "--no-padding", "--no-seektable", "-o", reference, wav});
            auto reader = openFile(reference);
            ASSERT_NE(reader, nullptr);
            // Our encoder gets its input from the reference file, decoded by our reader, so both
            // encoders code the same samples.
            const auto samples = readSequentially(*reader);
            std::vector<std::vector<std::int32_t>> signal{std::size_t(channels)};
            // Splits the interleaved run back into channels: in stereo, value 5 goes to channel 1
            // as its third sample.
            for (std::size_t i = 0; i < samples.size(); ++i)
                signal[i % std::size_t(channels)].push_back(samples[i]);
            const auto written = writeOurs(folder.path(), "ours" + std::to_string(rate) + "-" + std::to_string(channels) + "-"
                                           + std::to_string(level), level, bits, signal, rate);
            ours[level] += audioBytes(written.path);
            theirs[level] += audioBytes(reference);
            if (level == 5)
                std::printf("%d Hz, %d bits, %d channels: ratio %.4f\n", rate, bits, channels,
                            double(audioBytes(written.path)) / double(audioBytes(reference)));
        }
    }
    ours5 = ours[5];
    theirs5 = theirs[5];
    for (int level = 0; level <= 8; ++level)
        std::printf("level %d: ours %lld bytes, reference %lld bytes, ratio %.4f\n", level, (long long)ours[level],
                    (long long)theirs[level], double(ours[level]) / double(theirs[level]));
    // The limit applies to the sum over the three formats, so one of them may exceed 1% if the
    // others make up for it. The other levels are printed but not checked.
    EXPECT_LE(double(ours5), 1.01 * double(theirs5));
}

} // namespace
