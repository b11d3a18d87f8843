/*
 * Builds small MP4 files byte by byte and checks the box walker and the fragmented-movie duration
 * readers against durations worked out by hand. The string builders nest, so each test writes its
 * movie as an expression of boxes and the sizes follow from the payloads. The same bytes go
 * through the in-memory and file readers, while a stream that counts its reads shows that large
 * media payloads are not loaded. The last test compares the file reader with ffprobe on files that
 * ffmpeg writes, and is skipped if ffmpeg isn't available.
 */
#include "pelorin/video/Mp4Fragments.h"

#include "pelorin/platform/core/InputStream.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace pelorin::video_detail {
namespace {

using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;

std::string be32(std::uint32_t v)
{
    // The braces build the string from four chars, so zero bytes are kept; be32(258) is 00 00 01
    // 02. A C string literal would end at the first zero.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }
// The size field counts its own four bytes and the type, so box("free", "ab") is 10 bytes long.
// The type is appended as a C string and must be exactly four characters, or the size is wrong.
std::string box(const char* type, const std::string& payload) { return be32(std::uint32_t(8 + payload.size())) + type + payload; }
// A full box: version, 24-bit flags, then the fields.
std::string full(const char* type, int version, std::uint32_t flags, const std::string& fields)
{
    // The shift binds tighter than the or, so version 1 with flags 0x08 gives 0x01000008.
    return box(type, be32(std::uint32_t(version) << 24 | flags) + fields);
}

// Version 0 order: creation time, modification time, timescale, duration. The non-zero duration of
// 12345 makes a reader that falls back to it visible, since the plain movie case expects 0.
std::string mvhd(std::uint32_t timescale) { return full("mvhd", 0, 0, be32(0) + be32(0) + be32(timescale) + be32(12345)); }
// The three inner boxes end after the last field needed here, so they are shorter than in a real
// file. The media timescale set here, not the one in mvhd, is the unit for fragment times.
std::string trak(std::uint32_t id, const char* handler, std::uint32_t timescale)
{
    const std::string tkhd = full("tkhd", 0, 0, be32(0) + be32(0) + be32(id));
    const std::string mdhd = full("mdhd", 0, 0, be32(0) + be32(0) + be32(timescale) + be32(0));
    const std::string hdlr = full("hdlr", 0, 0, be32(0) + handler);
    return box("trak", tkhd + box("mdia", mdhd + hdlr));
}
// Fields are track id, sample description index, then default duration, size and flags. The
// duration applies when neither tfhd nor trun gives one.
std::string trex(std::uint32_t id, std::uint32_t duration)
{
    return full("trex", 0, 0, be32(id) + be32(1) + be32(duration) + be32(0) + be32(0));
}
// Flags 0 mean that tfhd carries only the track id, so sample durations must come from trun or
// trex.
std::string traf(std::uint32_t id, const std::string& rest) { return box("traf", full("tfhd", 0, 0, be32(id)) + rest); }
std::string tfdt(std::uint32_t base) { return full("tfdt", 0, 0, be32(base)); }
// Without flags a trun has no per-sample records, just a count: three samples at a default of 512
// last 1536 ticks.
std::string trunDefault(std::uint32_t count) { return full("trun", 0, 0, be32(count)); }

TEST(Mp4Boxes, WalkerStopsAtMalformedSizes)
{
    const struct {
        const char* what;
        std::string bytes;
        // Full sizes, header included, of the boxes expected before the walk stops. With size 0
        // the last box takes 4 + 4 + 3 = 11 bytes; the 64-bit form has a 16-byte header, so four
        // payload bytes make 20. A size of 2^64-1 would wrap if added to an offset, and must yield
        // no box.
        std::vector<std::uint64_t> sizes;
    } cases[] = {
        {"two boxes", box("free", "ab") + box("skip", ""), {10, 8}},
        {"size 0 runs to the end", box("free", "") + be32(0) + "mdat" + "xyz", {8, 11}},
        {"64-bit size", be32(1) + "mdat" + be64(20) + "abcd", {20}},
        {"64-bit size of 2^64-1", be32(1) + "mdat" + be64(~0ull) + "abcd", {}},
        {"64-bit header cut short", be32(1) + "mdat" + "abcd", {}},
        {"size below header", be32(4) + "free" + "abcd", {}},
        {"size beyond range", box("free", "") + be32(100) + "free", {8}},
        {"trailing bytes", box("free", "") + "abc", {8}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> sizes;
        forEachBox(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                   [&](const Box& b, const std::uint8_t*, std::size_t n) {
                       // The callback gets the payload length, so the header, 8 or 16 bytes, has
                       // to be taken off the box size.
                       EXPECT_EQ(n, b.size - b.headerSize);
                       sizes.push_back(b.size);
                   });
        EXPECT_EQ(sizes, c.sizes) << c.what;
    }
}

TEST(Mp4Boxes, FragmentedDurations)
{
    // At 12800 ticks per second, the default of 512 ticks is one frame at 25 frames per second.
    const std::string videoMoov = box("moov", mvhd(1000) + trak(1, "vide", 12800) + box("mvex", trex(1, 512)));
    // One sample each at 0, 512 and 1024, so the track ends at 1536 ticks, or 0.12 s.
    const std::string threeFragments = box("moof", traf(1, tfdt(0) + trunDefault(1))) +
                                       box("moof", traf(1, tfdt(512) + trunDefault(1))) +
                                       box("moof", traf(1, tfdt(1024) + trunDefault(1)));
    // Sample durations given per sample (flag 0x100) with sizes (0x200); the count claims more records.
    const std::string perSample = full("trun", 0, 0x300, be32(5) + be32(100) + be32(1) + be32(200) + be32(1));
    const struct {
        const char* what;
        std::string bytes;
        // The expected value is the furthest end of the chosen video track divided by its
        // timescale, unless mehd gives the length in movie ticks: 900000 / 90000 = 10. In the
        // audio-first case the video gives 30 * 20 / 600 = 1.0, while the audio would give about
        // 2.13. Flags 0x0B put an 8-byte offset and a 4-byte index before the default of 64, so
        // two samples make 128 ticks. A fragment starting at 0 after one that ended at 5632 leaves
        // the end at 5632.
        double seconds;
    } cases[] = {
        {"plain movie", box("moov", mvhd(1000) + trak(1, "vide", 12800)) + box("mdat", "x"), 0.0},
        {"mehd decides", box("moov", mvhd(90000) + trak(1, "vide", 12800) + box("mvex", full("mehd", 0, 0, be32(900000)))) + threeFragments, 10.0},
        {"mehd version 1", box("moov", mvhd(1000) + box("mvex", full("mehd", 1, 0, be64(2500)))), 2.5},
        {"fragments summed", videoMoov + threeFragments, 1536.0 / 12800},
        {"no tfdt continues from the end", videoMoov + box("moof", traf(1, trunDefault(2))) + box("moof", traf(1, trunDefault(1))), 1536.0 / 12800},
        {"smaller tfdt never shrinks", videoMoov + box("moof", traf(1, tfdt(5120) + trunDefault(1))) + box("moof", traf(1, tfdt(0) + trunDefault(1))), 5632.0 / 12800},
        {"audio track first is passed over",
         box("moov", mvhd(1000) + trak(1, "soun", 48000) + trak(2, "vide", 600) + box("mvex", trex(1, 1024) + trex(2, 20))) +
             box("moof", traf(1, tfdt(0) + trunDefault(100)) + traf(2, tfdt(0) + trunDefault(30))), 1.0},
        {"video with timescale 0 is passed over",
         box("moov", trak(1, "vide", 0) + trak(2, "vide", 100) + box("mvex", trex(1, 10) + trex(2, 10))) +
             box("moof", traf(1, trunDefault(5)) + traf(2, trunDefault(5))), 0.5},
        {"per-sample durations end at the payload", videoMoov + box("moof", traf(1, tfdt(0) + perSample)), 300.0 / 12800},
        {"tfhd default duration", videoMoov + box("moof", box("traf", full("tfhd", 0, 0x08, be32(1) + be32(1000)) + trunDefault(3))), 3000.0 / 12800},
        {"tfhd default after base offset and description",
         videoMoov + box("moof", box("traf", full("tfhd", 0, 0x0B, be32(1) + be64(0) + be32(1) + be32(64)) + trunDefault(2))), 128.0 / 12800},
        {"unknown track", videoMoov + box("moof", traf(9, trunDefault(3))), 0.0},
        {"truncated fragment keeps what came before", videoMoov + threeFragments + be32(500) + "moof", 1536.0 / 12800},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(fragmentedMp4DurationOfBytes(c.bytes), c.seconds) << c.what;
        const File file = folder.write("case.mp4", c.bytes);
        EXPECT_DOUBLE_EQ(fragmentedMp4DurationOfFile(file), c.seconds) << c.what;
    }
    // A missing file gives the same 0.0 as an unfragmented movie, so callers can't tell the two
    // apart by the result.
    EXPECT_EQ(fragmentedMp4DurationOfFile(folder.file("missing.mp4")), 0.0);
}

// Serves a synthetic file whose mdat is huge without holding it, and counts the bytes read.
class SparseStream final : public InputStream {
public:
    SparseStream(std::string head, std::uint64_t gap, std::string tail)
        : head_(std::move(head)), gap_(gap), tail_(std::move(tail))
    {
    }
    std::int64_t getLength() override { return std::int64_t(head_.size() + gap_ + tail_.size()); }
    std::int64_t getPosition() override { return position_; }
    bool setPosition(std::int64_t p) override
    {
        // Positions outside the stream are pulled to its nearest end and still reported as
        // success; the end itself is allowed, and a read there returns 0.
        position_ = std::clamp<std::int64_t>(p, 0, getLength());
        return true;
    }
    // Bytes come from the head, then zeros for the gap, then the tail. A read may cross these
    // borders, and returns fewer bytes than asked at the end of the stream.
    std::int64_t read(void* destination, std::int64_t count) override
    {
        auto* out = static_cast<char*>(destination);
        std::int64_t done = 0;
        while (done < count && position_ < getLength()) {
            const auto p = std::uint64_t(position_);
            char c = 0;
            if (p < head_.size())
                c = head_[p];
            else if (p >= head_.size() + gap_)
                c = tail_[p - head_.size() - gap_];
            out[done++] = c;
            ++position_;
        }
        // Only delivered bytes count, so seeking over the gap costs nothing.
        bytesRead += std::uint64_t(done);
        return done;
    }
    std::uint64_t bytesRead = 0;

private:
    std::string head_;
    std::uint64_t gap_;
    std::string tail_;
    std::int64_t position_ = 0;
};

TEST(Mp4Boxes, ReadsOnlyHeadersAndMovieBoxes)
{
    const std::string moov = box("moov", mvhd(1000) + trak(1, "vide", 1000) + box("mvex", trex(1, 40)));
    const std::uint64_t mdatSize = 3ull << 30;
    // The 64-bit size includes this 16-byte header, which is why the gap below is mdatSize - 16.
    const std::string mdatHeader = be32(1) + "mdat" + be64(mdatSize);
    const std::string moof = box("moof", traf(1, tfdt(0) + trunDefault(50)));
    SparseStream stream(moov + mdatHeader, mdatSize - 16, moof);
    // 50 samples of 40 ticks at 1000 per second make 2.0 s, which needs the moof behind the 3 GiB
    // gap to be found.
    EXPECT_DOUBLE_EQ(fragmentedMp4DurationOfStream(stream), 2.0);
    // moov and moof whole, plus at most 16 header bytes for each of the three boxes.
    EXPECT_LE(stream.bytesRead, moov.size() + moof.size() + 3 * 16);

    // A moof over 64 MiB is skipped and does not count as a fragment.
    const std::uint64_t bigMoof = 70ull << 20;
    SparseStream big(moov + be32(std::uint32_t(bigMoof)) + "moof", bigMoof - 8, "");
    EXPECT_EQ(fragmentedMp4DurationOfStream(big), 0.0);
    EXPECT_LT(big.bytesRead, 4096u);
}

// The end of the video stream as ffprobe's packets give it: the largest pts + duration, in ticks.
double videoEndFromFfprobe(const std::string& path)
{
    // The output mixes "pts,duration" lines with one time base line such as "1/12800"; p=0 drops
    // the section names.
    const auto probe = runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "packet=pts,duration:stream=time_base", "-of", "csv=p=0", path});
    double end = 0.0, den = 1.0;
    for (const auto& line : lirvo::testing::splitLines(probe.out)) {
        // rfind with position 0 tests for a prefix. The denominator is applied after the loop, so
        // it doesn't matter where this line appears.
        if (line.rfind("1/", 0) == 0) {
            den = std::stod(line.substr(2));
            continue;
        }
        const auto comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        // The maximum is kept because packets come in decode order, where the last one need not
        // end last. "1024,512" gives 1536.
        end = std::max(end, std::stod(line.substr(0, comma)) + std::stod(line.substr(comma + 1)));
    }
    return end / den;
}

TEST(Mp4Boxes, FfmpegFragmentedFiles)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    ScratchFolder folder;
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool audioFirst;
    } cases[] = {
        {"empty_moov", {"-movflags", "frag_keyframe+empty_moov"}, false},
        {"default_base_moof", {"-movflags", "frag_keyframe+empty_moov+default_base_moof"}, false},
        {"frag_duration", {"-movflags", "empty_moov", "-frag_duration", "500000"}, false},
        {"dash", {"-movflags", "dash"}, false},
        {"cmaf", {"-movflags", "cmaf"}, false},
        {"audio_first", {"-movflags", "frag_keyframe+empty_moov"}, true},
    };
    for (const auto& c : cases) {
        const std::string out = (folder.path() / (std::string(c.name) + ".mp4")).string();
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2.2"};
        // Replaces the whole command, as both inputs must precede the output options. The -map
        // order makes audio the first track.
        if (c.audioFirst)
            argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=2.2", "-f", "lavfi", "-i",
                    "testsrc=size=160x120:rate=25:duration=2.2", "-map", "0:a", "-map", "1:v"};
        // No B-frames, so decode and presentation order agree. A keyframe at least every 10 of the
        // 55 frames makes frag_keyframe cut several fragments.
        for (const char* o : {"-c:v", "libx264", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p"})
            argv.emplace_back(o);
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(out);
        // Stops the test here, since the checks below need the file.
        ASSERT_EQ(runProcess(argv).exitCode, 0) << c.name;
        const double expected = videoEndFromFfprobe(out);
        // Guards the reference itself: without it, 0 from both ffprobe and the reader would pass
        // the next check.
        EXPECT_NEAR(expected, 2.2, 0.05) << c.name;
        EXPECT_NEAR(fragmentedMp4DurationOfFile(File(out)), expected, 1e-9) << c.name;
    }
    const std::string plain = (folder.path() / "plain.mp4").string();
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1",
                          "-c:v", "libx264", plain})
                  .exitCode,
              0);
    // Made without -movflags, this is an ordinary movie of 1 s, and the reader must still answer
    // 0.
    EXPECT_EQ(fragmentedMp4DurationOfFile(File(plain)), 0.0);
}

} // namespace
} // namespace pelorin::video_detail
