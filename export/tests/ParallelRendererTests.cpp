// An export's frames composited on several threads: every picture is the one compositor's own, byte for
// byte and in order, each source is decoded once, and a cancel ends the export within a few frames.

#include "export/ParallelRenderer.h"
#include "export/PassThrough.h"
#include "testsupport/CodecLibrarySuppressions.h"
#include "export/tests/ExportFixture.h"

#include "model/io/Translate.h"
#include "pelorin/core/Random.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace lirvo::testing {
namespace {

using export_detail::ParallelRenderer;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
const FrameRequest kExportRequest{1, 1, 0};

class ParallelRendererTest : public NumberedMovieTest {
protected:
    Clip& placeMovie(Sequence& s, int track, std::int64_t start, std::int64_t frames, double in) const
    {
        return place(s, track, movieClip(s, start, frames, in));
    }
    // Two clips with a dissolve between them, a cut back in the source, a scaled clip, a slowed clip
    // blended between source frames and a title over the dissolve.
    std::shared_ptr<const Sequence> editedSequence() const
    {
        Sequence s = sequenceOf();
        placeMovie(s, 0, 0, 30, 0.0);
        Clip& second = placeMovie(s, 0, 30, 30, 2.0);
        second.tin = {TransitionType::crossDissolve, 10};
        Clip& third = placeMovie(s, 0, 60, 20, 0.5);
        third.effects[0].params[2].value = 80.0; // scale
        Clip& slow = placeMovie(s, 0, 80, 10, 1.0);
        slow.speed = 0.5;
        slow.interpolation = TimeInterpolation::frameBlending;
        Clip title = s.newClip(ClipKind::text);
        title.start = 20;
        title.dur = 25;
        title.text.text = "Lirvo";
        title.text.size = 40.0;
        s.video[1].clips.push_back(title);
        return std::make_shared<const Sequence>(std::move(s));
    }
    ParallelRenderer::Job jobFor(std::shared_ptr<const Sequence> s, std::int64_t count, int workers, int width = kWidth,
                                 int height = kHeight) const
    {
        ParallelRenderer::Job work;
        work.sequence = std::move(s);
        work.sequences = sequences;
        work.count = count;
        work.width = width;
        work.height = height;
        work.workers = workers;
        work.request = kExportRequest;
        work.cancelled = cancelled;
        return work;
    }
    // The number a composited picture of the numbered source shows at full size.
    static int numberOf(const pelorin::Image& image)
    {
        const pelorin::BitmapData data = image.getBitmapData();
        const auto digit = [&](int x) {
            const double grey = data.getPixelColour(x, image.getHeight() / 4).getGreen();
            return int(std::lround(grey * 219.0 / 255.0 / 8.0));
        };
        return digit(image.getWidth() / 4) + 26 * digit(image.getWidth() * 3 / 4);
    }

    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// Whatever the number of workers and the output's shape, each frame is the picture that one compositor
// drawing the frames in order gives, byte for byte, and no worker decodes a source itself.
TEST_F(ParallelRendererTest, EveryFrameIsTheSingleCompositorsPictureWhateverTheWorkers)
{
    constexpr std::int64_t kFrames = 90;
    const auto s = editedSequence();
    struct Case {
        int workers, width, height;
    };
    const Case cases[] = {{1, kWidth, kHeight}, {3, kWidth, kHeight}, {8, kWidth, kHeight}, {4, 240, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.workers << " workers, " << c.width << "x" << c.height);
        CpuCompositor alone(pool);
        alone.setSequences(sequences);
        ParallelRenderer renderer(pool, jobFor(s, kFrames, c.workers, c.width, c.height));
        EXPECT_EQ(renderer.workerCount(), c.workers);
        for (std::int64_t f = 0; f < kFrames; ++f) {
            const pelorin::Image expected = alone.render(*s, f, c.width, c.height, kExportRequest);
            const pelorin::Image got = renderer.take(f);
            ASSERT_TRUE(got.isValid()) << "frame " << f;
            ASSERT_EQ(rgbBytes(got), rgbBytes(expected)) << "frame " << f;
        }
        EXPECT_EQ(renderer.decodedByCompositors(), 0);
        EXPECT_EQ(renderer.decodedAhead(), 90); // both sides of the dissolve, not the blended clip
    }
}

// One worker a core, up to eight, as far as large frames and the planes of large sources leave room
// for their pictures.
TEST(ParallelRendererWorkers, OneACoreUnlessTheFramesOrTheSourcesAreLarge)
{
    struct Case {
        int cores, width, height, sourceWidth, sourceHeight, workers;
    };
    const Case cases[] = {
        {1, 1920, 1080, 0, 0, 1},    {4, 1920, 1080, 0, 0, 4},       {15, 1920, 1080, 1920, 1080, 8},
        {0, 1920, 1080, 0, 0, 1},    {-3, 64, 36, 0, 0, 1},          {4, 3840, 2160, 0, 0, 4},
        {15, 3840, 2160, 0, 0, 6},   {15, 8192, 4320, 0, 0, 1},      {4, 0, 0, 0, 0, 4},
        // 4K planes beside the 4K pictures: one worker fewer than the pictures alone allow.
        {15, 3840, 2160, 3840, 2160, 5},
        // 8K sources exported at 1080p: their planes, not the pictures, set the count.
        {15, 1920, 1080, 7680, 4320, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParallelRenderer::workersFor(c.cores, c.width, c.height, c.sourceWidth, c.sourceHeight), c.workers)
            << c.cores << " cores, " << c.width << "x" << c.height << " from " << c.sourceWidth << "x" << c.sourceHeight;
}

// The workers' budget is what they hold: the job's largest movie, nests' included, and never a still.
TEST_F(ParallelRendererTest, TheBudgetCountsTheLargestMovieAndNoStill)
{
    const std::string big = folder.file("big.mp4").getPath();
    const std::string photo = folder.file("photo.png").getPath();
    for (const auto& [args, path] : {std::pair(std::vector<std::string>{"-f", "lavfi", "-i", "color=size=1280x720:duration=1",
                                                                        "-c:v", "libx264", "-pix_fmt", "yuv420p"}, big),
                                    std::pair(std::vector<std::string>{"-f", "lavfi", "-i", "color=size=4000x3000",
                                                                        "-frames:v", "1"}, photo)}) {
        std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y"};
        command.insert(command.end(), args.begin(), args.end());
        command.push_back(path);
        const auto made = runProcess(command);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    const int bigMovie = importAndDecode(big);
    const int still = importAndDecode(photo);
    Sequence nest = sequenceOf();
    nest.id = 7;
    placeMovie(nest, 0, 0, 30, 0.0).media = bigMovie;
    Sequence s = sequenceOf();
    placeMovie(s, 0, 0, 30, 0.0);
    placeMovie(s, 1, 0, 30, 0.0).media = still;
    SequenceMap map;
    EXPECT_EQ(ParallelRenderer::largestMovie(s, &map, pool), (pelorin::VideoReader::Size{kMovieWidth, kMovieHeight}));
    map[nest.id] = nest;
    EXPECT_EQ(ParallelRenderer::largestMovie(s, &map, pool), (pelorin::VideoReader::Size{1280, 720}));
    EXPECT_EQ(ParallelRenderer::bytesPerWorker(1920, 1080, 1280, 720), 4 * 1920 * 1080 * 4 + 2 * 1280 * 720 * 3 / 2);
}

// A slideshow on several workers: each still is rescaled into one cache the workers share, not one a
// worker, and every frame is still the single compositor's.
TEST_F(ParallelRendererTest, TheWorkersShareOneCopyOfEachStill)
{
    constexpr int kStills = 3;
    constexpr std::int64_t kFramesEach = 8;
    Sequence s = sequenceOf();
    for (int i = 0; i < kStills; ++i) {
        const std::string path = folder.file("still" + std::to_string(i) + ".png").getPath();
        const auto made = runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=size=640x360:rate=1:duration=1", "-frames:v", "1", path});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        Clip c = s.newClip(ClipKind::video);
        c.media = importAndDecode(path);
        c.start = i * kFramesEach;
        c.dur = kFramesEach;
        place(s, 0, c);
    }
    const auto shared = std::make_shared<const Sequence>(std::move(s));
    MediaReaders readers = MediaReaders::system();
    std::atomic<int> decodes{0};
    readers.loadImage = [load = readers.loadImage, &decodes](const std::string& path, std::string* error) {
        ++decodes;
        return load(path, error);
    };
    pool.setReaders(readers);
    std::vector<pelorin::Image> pictures;
    ParallelRenderer renderer(pool, jobFor(shared, kStills * kFramesEach, 4));
    for (std::int64_t f = 0; f < kStills * kFramesEach; ++f)
        pictures.push_back(renderer.take(f));
    // One decode and one rescaled copy of each still for all the workers; the pool keeps no whole picture
    // beside the copy, so the single compositor below decodes each again.
    EXPECT_EQ(decodes.load(), kStills);
    CpuCompositor alone(pool);
    alone.setSequences(sequences);
    for (std::int64_t f = 0; f < kStills * kFramesEach; ++f)
        ASSERT_EQ(rgbBytes(pictures[std::size_t(f)]), rgbBytes(alone.render(*shared, f, kWidth, kHeight, kExportRequest)))
            << "frame " << f;
    EXPECT_EQ(decodes.load(), 2 * kStills);
    EXPECT_EQ(renderer.stills().count(), std::size_t(kStills));
    EXPECT_EQ(renderer.stills().bytes(), alone.stillBytes());
}

// Cuts that jump back and forth in the source, with frames taken another way in between (some of them
// asked for after all): every picture shows the source frame it should.
TEST_F(ParallelRendererTest, FramesComeInOrderAcrossCutsAndSkippedFrames)
{
    constexpr std::int64_t kFrames = 60;
    Sequence edited = sequenceOf();
    placeMovie(edited, 0, 0, 20, 0.0);
    placeMovie(edited, 0, 20, 20, 3.0);
    placeMovie(edited, 0, 40, 20, 1.0);
    const auto s = std::make_shared<const Sequence>(std::move(edited));
    const auto sourceFrameOf = [](std::int64_t f) { return f < 20 ? f : f < 40 ? 90 + f - 20 : 30 + f - 40; };
    // Frames 10..29 are expected to pass through; of those, 15..19 and 25..29 are asked for after all.
    const auto skipped = [](std::int64_t f) { return f >= 10 && f < 30; };
    const auto askedAfterAll = [](std::int64_t f) { return (f >= 15 && f < 20) || (f >= 25 && f < 30); };
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        ParallelRenderer::Job work = jobFor(s, kFrames, workers, 2 * kWidth, 2 * kHeight);
        work.skips = skipped;
        ParallelRenderer renderer(pool, std::move(work));
        for (std::int64_t f = 0; f < kFrames; ++f) {
            if (skipped(f) && !askedAfterAll(f)) {
                renderer.skipTo(f + 1);
                continue;
            }
            const pelorin::Image picture = renderer.take(f);
            ASSERT_TRUE(picture.isValid()) << "frame " << f;
            EXPECT_EQ(numberOf(picture), sourceFrameOf(f)) << "frame " << f;
        }
    }
}

// A cancel ends a long edited export within four frames of the frame it came at, leaves no file, and
// the progress before it never went back.
TEST_F(ParallelRendererTest, ACancelEndsTheExportWithinFourFrames)
{
    Sequence s = *editedSequence();
    for (std::int64_t f = 90; f < 400; f += 40) { // 400 frames of cuts and dissolves
        Clip& next = placeMovie(s, 0, f, 40, double(f % 200) / 100.0);
        next.tin = {TransitionType::crossDissolve, 10};
    }
    ExportSettings settings;
    settings.format = 0;
    settings.path = folder.file("cancelled.mp4").getPath();
    settings.width = 640;
    settings.height = 360;
    settings.endFrame = 400;
    settings.audio = false;
    settings.useGpu = false;
    std::int64_t cancelledAt = -1, lastFrame = -1;
    bool backwards = false;
    const auto outcome = run(s, settings, [&](double, const std::string& text) {
        int frame = 0;
        if (std::sscanf(text.c_str(), "Frame %d", &frame) != 1)
            return;
        backwards = backwards || frame < lastFrame;
        lastFrame = frame;
        if (frame >= 40 && cancelledAt < 0) {
            cancelledAt = frame;
            job->cancel();
        }
    });
    EXPECT_EQ(outcome->done, tr("Cancelled"));
    EXPECT_FALSE(backwards);
    ASSERT_GE(cancelledAt, 40);
    EXPECT_LE(lastFrame, cancelledAt + 4);
    EXPECT_TRUE(entries(folder.path()) == std::vector<std::string>{"numbered.mp4"});
}

// Workers, frames taken, skipped and cancelled and the renderer destroyed at random moments, over a
// dissolve and a title: each picture taken is right, and nothing hangs (run under ThreadSanitizer).
TEST_F(ParallelRendererTest, StressOfTakesSkipsCancelsAndEarlyEnds)
{
    constexpr std::int64_t kFrames = 90;
    const auto s = editedSequence();
    std::vector<std::string> expected;
    {
        CpuCompositor alone(pool);
        alone.setSequences(sequences);
        for (std::int64_t f = 0; f < kFrames; ++f)
            expected.push_back(rgbBytes(alone.render(*s, f, kWidth, kHeight, kExportRequest)));
    }
    ExportSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    auto random = pelorin::Random::fromSeed(100);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        cancelled->store(false);
        ParallelRenderer::Job work = jobFor(s, kFrames, 1 + int(random.next() % 8));
        const std::uint64_t skipEvery = 2 + random.next() % 5;
        work.skips = [skipEvery](std::int64_t f) { return std::uint64_t(f) % skipEvery == 0; };
        // Half the rounds pass the untouched frames through as well: their planes are the picture.
        const bool passes = random.next() % 2 == 0;
        if (passes)
            work.passes = [this, s, settings](std::int64_t f) { return export_detail::untouchedClipAt(*s, f, pool, settings); };
        const std::int64_t endAt = std::int64_t(random.next() % (kFrames + 20));
        const bool cancels = random.next() % 2 == 0;
        ParallelRenderer renderer(pool, std::move(work));
        for (std::int64_t f = 0; f < std::min(endAt, kFrames); ++f) {
            if (std::uint64_t(f) % skipEvery == 0 && random.next() % 2 == 0) {
                renderer.skipTo(f + 1);
                continue;
            }
            if (passes && export_detail::untouchedClipAt(*s, f, pool, settings) != nullptr) {
                const auto planes = renderer.planesAt(f);
                ASSERT_NE(planes, nullptr) << "frame " << f;
                ASSERT_EQ(rgbBytes(pelorin::imageOfYuvFrame(*planes, kWidth, kHeight)), expected[std::size_t(f)])
                    << "frame " << f;
                continue;
            }
            ASSERT_EQ(renderer.planesAt(f), nullptr) << "frame " << f;
            const pelorin::Image picture = renderer.take(f);
            ASSERT_TRUE(picture.isValid()) << "frame " << f;
            ASSERT_EQ(rgbBytes(picture), expected[std::size_t(f)]) << "frame " << f;
        }
        if (cancels) {
            cancelled->store(true);
            EXPECT_FALSE(renderer.take(std::min(endAt, kFrames - 1)).isValid());
        }
    }
}

} // namespace
} // namespace lirvo::testing
