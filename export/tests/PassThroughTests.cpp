// Frames that are one untouched clip go from the decoder to the encoder as they are; every other frame is
// composited, and the two meet at the cuts with every source frame in its place.

#include "export/PassThrough.h"
#include "testsupport/CodecLibrarySuppressions.h"
#include "export/tests/ExportFixture.h"
#include "model/catalogue/EffectCatalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace lirvo::testing {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 3 / 2;

class PassThroughTest : public NumberedMovieTest {
protected:
    ExportSettings settingsFor(std::int32_t format, const std::string& name, std::int64_t frames) const
    {
        ExportSettings settings;
        settings.format = format;
        settings.path = folder.file(name).getPath();
        settings.width = kWidth;
        settings.height = kHeight;
        settings.audio = false;
        settings.useGpu = false;
        settings.endFrame = frames;
        return settings;
    }
    // The movie's frames as 8-bit 4:2:0, read back by ffmpeg.
    static std::vector<std::string> framesOf(const std::string& path)
    {
        const auto read = runProcess({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
        EXPECT_EQ(read.exitCode, 0) << read.err;
        std::vector<std::string> frames;
        for (std::size_t at = 0; at + kFrameBytes <= read.out.size(); at += kFrameBytes)
            frames.push_back(read.out.substr(at, kFrameBytes));
        return frames;
    }
    // The mean of a 16 x 16 patch of a plane (0 luma, 1 Cb, 2 Cr) centred at (x, y) in luma pixels.
    static double patch(const std::string& frame, int plane, int x, int y)
    {
        const int shift = plane == 0 ? 0 : 1, w = kWidth >> shift;
        const std::size_t base = plane == 0 ? 0 : plane == 1 ? std::size_t(kWidth) * kHeight
                                                             : std::size_t(kWidth) * kHeight * 5 / 4;
        const int half = 8 >> shift;
        double sum = 0.0;
        for (int j = -half; j < half; ++j)
            for (int i = -half; i < half; ++i)
                sum += std::uint8_t(frame[base + std::size_t((y >> shift) + j) * std::size_t(w) + std::size_t((x >> shift) + i)]);
        return sum / double(4 * half * half);
    }
    static int numberOf(const std::string& frame)
    {
        const auto digit = [&](int x) { return int(std::lround((patch(frame, 0, x, 45) - 16.0) / 8.0)); };
        return digit(80) + 26 * digit(240);
    }
};

TEST_F(PassThroughTest, OnlyAWholeUntouchedClipPassesThrough)
{
    struct Case {
        const char* what;
        std::function<void(Sequence&, ExportSettings&)> change;
        bool passes;
    };
    const Case cases[] = {
        {"the clip as it is", [](Sequence&, ExportSettings&) {}, true},
        {"a larger output of the same shape", [](Sequence&, ExportSettings& e) { e.width = 640, e.height = 360; }, true},
        {"an output of another shape", [](Sequence&, ExportSettings& e) { e.width = 320, e.height = 240; }, false},
        {"a sequence of another size", [](Sequence& s, ExportSettings&) { s.width = 640, s.height = 360; }, false},
        {"a sequence of another rate", [](Sequence& s, ExportSettings&) { s.fps = 25.0; }, false},
        {"opacity", [](Sequence& s, ExportSettings&) { s.video[0].clips[0].effects[1].params[0].value = 50.0; }, false},
        {"scale", [](Sequence& s, ExportSettings&) { s.video[0].clips[0].effects[0].params[2].value = 90.0; }, false},
        {"an effect", [](Sequence& s, ExportSettings&) { s.video[0].clips[0].effects.push_back(makeEffect(EffectType::gaussianBlur)); }, false},
        {"a track effect", [](Sequence& s, ExportSettings&) { s.video[1].effects.push_back(makeEffect(EffectType::tint)); }, false},
        {"speed", [](Sequence& s, ExportSettings&) { s.video[0].clips[0].speed = 2.0; }, false},
        {"a title over it", [](Sequence& s, ExportSettings&) {
             Clip title = s.newClip(ClipKind::text);
             title.dur = 30;
             place(s, 1, title);
         }, false},
        {"a colour clip under it", [](Sequence& s, ExportSettings&) {
             // The picture is opaque and covers the frame, but the compositor still draws both.
             Clip colour = s.newClip(ClipKind::color);
             colour.dur = 30;
             s.video[1].clips.push_back(s.video[0].clips[0]);
             s.video[0].clips = {colour};
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sequence s = sequenceOf();
        place(s, 0, movieClip(s, 0, 30, 0.0));
        ExportSettings settings = settingsFor(0, "x.mp4", 30);
        c.change(s, settings);
        EXPECT_EQ(export_detail::untouchedClipAt(s, 10, pool, settings) != nullptr, c.passes);
    }
}

// Three cuts with a title over part of the middle one: every output frame shows the source frame it
// should, passed-through frames keep the source's colours, and the log counts the frames passed.
TEST_F(PassThroughTest, CutsAndATitleKeepEveryFrameInOrderAndTheSourcesColours)
{
    constexpr std::int64_t kFrames = 60;
    Sequence s = sequenceOf();
    place(s, 0, movieClip(s, 0, 20, 0.0));
    place(s, 0, movieClip(s, 20, 20, 2.0));
    place(s, 0, movieClip(s, 40, 20, 1.0));
    Clip title = s.newClip(ClipKind::text);
    title.start = 25;
    title.dur = 5;
    title.text.text = "x";
    title.text.size = 40.0;
    place(s, 1, title);
    const auto sourceFrameOf = [](std::int64_t f) { return f < 20 ? f : f < 40 ? 60 + f - 20 : 30 + f - 40; };
    const auto composited = [](std::int64_t f) { return f >= 25 && f < 30; };

    for (const std::int32_t format : {0, 3}) {
        SCOPED_TRACE(exportFormatName(format));
        const ExportSettings settings = settingsFor(format, format == 0 ? "cuts.mp4" : "cuts.mov", kFrames);
        const auto outcome = run(s, settings);
        ASSERT_EQ(outcome->done, std::string());
        const std::vector<std::string> frames = framesOf(settings.path);
        ASSERT_EQ(frames.size(), std::size_t(kFrames));
        for (std::int64_t f = 0; f < kFrames; ++f) {
            SCOPED_TRACE(f);
            const std::string& frame = frames[std::size_t(f)];
            EXPECT_EQ(numberOf(frame), sourceFrameOf(f));
            if (composited(f))
                continue;
            EXPECT_NEAR(patch(frame, 0, 80, 135), 60.0, 2.0);
            EXPECT_NEAR(patch(frame, 1, 80, 135), 240.0, 2.0);
            EXPECT_NEAR(patch(frame, 2, 80, 135), 16.0, 2.0);
        }
        const std::vector<std::string> log = logMessages();
        EXPECT_NE(std::find(log.begin(), log.end(), "Export: 55 of 60 frames passed through without compositing"),
                  log.end());
        // H.264 takes the decoder's planes where they lie; ProRes's 4:2:2 at 10 bits needs them converted.
        EXPECT_NE(std::find(log.begin(), log.end(),
                            format == 0 ? "MovieWriter(FFmpeg): 60 frames: 55 referenced without a copy, 0 copied, 5 converted, 0 black"
                                        : "MovieWriter(FFmpeg): 60 frames: 0 referenced without a copy, 0 copied, 60 converted, 0 black"),
                  log.end());
    }
}

// A clip that passes through and then runs into a dissolve is decoded by one reader: the frames that
// pass through come from the reader the dissolve's compositing uses, each source frame in its place.
TEST_F(PassThroughTest, AClipThatPassesThroughIntoADissolveIsDecodedByOneReader)
{
    constexpr std::int64_t kFrames = 40;
    Sequence s = sequenceOf();
    place(s, 0, movieClip(s, 0, 30, 0.0));
    Clip& second = place(s, 0, movieClip(s, 30, 10, 2.0));
    second.tin = {TransitionType::crossDissolve, 10};
    const auto opens = [&] {
        const std::vector<std::string> log = logMessages();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("VideoReader(FFmpeg): opened 'numbered.mp4'") != std::string::npos;
        });
    };
    const auto before = opens();
    const ExportSettings settings = settingsFor(0, "dissolve.mp4", kFrames);
    const auto outcome = run(s, settings);
    ASSERT_EQ(outcome->done, std::string());
    EXPECT_EQ(opens() - before, 2) << "one reader for each clip";
    const std::vector<std::string> frames = framesOf(settings.path);
    ASSERT_EQ(frames.size(), std::size_t(kFrames));
    // The dissolve is centred on the cut (frames 25 to 34); on either side each frame is its source frame.
    for (std::int64_t f = 0; f < kFrames; ++f) {
        if (f < 25 || f >= 35) {
            EXPECT_EQ(numberOf(frames[std::size_t(f)]), f < 30 ? f : 60 + f - 30) << "frame " << f;
        }
    }
    const std::vector<std::string> log = logMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Export: 30 of 40 frames passed through without compositing"), 1);
    // The threads decoded all forty; they composited only the dissolve's ten.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("Export: 10 frames composited on ", 0) == 0; }),
              1);
}

// Sources whose colours the output does not carry (BT.601, as every SD movie; full range, as phones
// record) are judged at the first look: the workers composite their frames from the one decode, and
// none is decoded a second time for a pass-through that would refuse it.
TEST_F(PassThroughTest, SourcesOfOtherColoursAreCompositedByTheWorkers)
{
    constexpr std::int64_t kFrames = 12;
    struct Case {
        const char* what;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"BT.601", {"-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m"}},
        {"full range", {"-colorspace", "bt709", "-color_range", "pc"}},
    };
    std::ptrdiff_t exports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file(std::string(c.what) + ".mp4").getPath();
        std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=size=320x180:rate=30:duration=1", "-c:v", "libx264",
                                            "-pix_fmt", "yuv420p"};
        command.insert(command.end(), c.tags.begin(), c.tags.end());
        command.push_back(path);
        const auto made = runProcess(command);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const int media = importAndDecode(path);
        Sequence s = sequenceOf();
        Clip clip = movieClip(s, 0, kFrames, 0.0);
        clip.media = media;
        place(s, 0, clip);
        const ExportSettings settings = settingsFor(0, std::string(c.what) + " out.mp4", kFrames);
        EXPECT_EQ(export_detail::untouchedClipAt(s, 3, pool, settings), nullptr);

        const auto outcome = run(s, settings);
        ASSERT_EQ(outcome->done, std::string());
        // The log holds the earlier cases' exports too: one more of each line.
        ++exports;
        const std::vector<std::string> log = logMessages();
        EXPECT_EQ(std::count(log.begin(), log.end(), "Export: 0 of 12 frames passed through without compositing"), exports);
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "Export: 12 source pictures decoded once for the compositing threads, 0 by a compositor itself"),
                  exports);
    }
}

} // namespace
} // namespace lirvo::testing
