/*
 * Checks which source time, size and picture the CPU compositor picks for a clip. The fixture
 * tests use painted movies whose shared counters record the requested times and the number of
 * reader opens, so they can tell a reused reader or picture from a new one. The last test takes a
 * real movie whose frames carry their own index, renders retimed clips from it and compares the
 * index seen with one computed separately in Python.
 */
#include "render/CpuCompositor.h"
#include "render/OfflineSlate.h"
#include "render/tests/CompositorFixture.h"

#include "base/Log.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

namespace lirvo {
namespace {

using testing::CompositorTest;
using testing::PaintedMovie;
using testing::pixel;
using testing::sequenceFromText;
using testing::solid;
using testing::trackJson;

class SourceFrames : public CompositorTest {
protected:
    Clip clipFor(int media)
    {
        Clip c;
        c.id = 4;
        c.kind = ClipKind::video;
        c.media = media;
        c.dur = 100;
        return c;
    }
    // Takes the lock because the counters are shared with the readers. With no read recorded it
    // gives -1, which no held time can equal, as those start at 0.
    double lastTime()
    {
        const std::lock_guard guard(counters.lock);
        return counters.times.empty() ? -1.0 : counters.times.back();
    }
    CpuCompositor cpu{pool};
};

TEST_F(SourceFrames, TimesAreHeldInsideTheMovie)
{
    const int media = addMovie("/m/a.mp4", PaintedMovie{}); // 10 s at 25 fps
    const Clip c = clipFor(media);
    EXPECT_TRUE(cpu.sourceFrame(c, 20.0, 64, 36, false).isValid());
    // 10 - 0.02 = 9.98 s. Asking for 10.0 itself would lie just after the last frame.
    EXPECT_DOUBLE_EQ(lastTime(), 10.0 - 0.5 / 25) << "past the end: the last frame's middle";
    cpu.sourceFrame(c, -3.0, 64, 36, false);
    EXPECT_DOUBLE_EQ(lastTime(), 0.0);
    // The movie keeps its shape inside the requested box: 64 wide gives 64 * 9 / 16 = 36 high.
    const pelorin::Image fitted = cpu.sourceFrame(c, 1.0, 64, 64, false);
    EXPECT_EQ(fitted.getWidth(), 64);
    EXPECT_EQ(fitted.getHeight(), 36);
}

TEST_F(SourceFrames, AFrameMissingAtTheTimeFallsBackNearTheEnd)
{
    // The log has to be open before the frame is requested, since the request itself writes the
    // line checked below.
    initLog(folder.file("log/Lirvo.log"));
    PaintedMovie frameless;
    frameless.frameless = true;
    const int media = addMovie("/m/empty.mp4", frameless);
    cpu.sourceFrame(clipFor(media), 2.0, 64, 36, false);
    {
        const std::lock_guard guard(counters.lock);
        ASSERT_EQ(counters.times.size(), 2u);
        EXPECT_DOUBLE_EQ(counters.times[0], 2.0);
        // One retry and no more: 10 - 0.06 = 9.94 s, the middle of the last frame but one.
        EXPECT_DOUBLE_EQ(counters.times[1], 10.0 - 1.5 / 25);
    }
    // Closed before reading, so that the message is in the file.
    closeLog();
    std::ifstream in(folder.file("log/Lirvo.log").getPath());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Render: no frame from 'empty.mp4' at 2.000 s (duration 10.000 s, 64x36 requested)"), std::string::npos)
        << log;
}

TEST_F(SourceFrames, ProxiesReopenTheReader)
{
    PaintedMovie original, proxy;
    original.colour = 0xFFFF0000;
    proxy.colour = 0xFF00FF00;
    const int media = addMovie("/m/a.mp4", original);
    addProxy(media, proxy);
    const Clip c = clipFor(media);
    EXPECT_EQ(pixel(cpu.sourceFrame(c, 1.0, 32, 18, false), 0, 0), 0xFFFF0000u);
    cpu.setUseProxies(true);
    EXPECT_EQ(pixel(cpu.sourceFrame(c, 1.0, 32, 18, false), 0, 0), 0xFF00FF00u);
    EXPECT_EQ(pixel(cpu.sourceFrame(c, 1.1, 32, 18, false), 0, 0), 0xFF00FF00u);
    // One open for the original and one for the proxy; the request at 1.1 s reuses the proxy's
    // reader.
    EXPECT_EQ(counters.opens.load(), 2);
    cpu.setUseProxies(false);
    EXPECT_EQ(pixel(cpu.sourceFrame(c, 1.0, 32, 18, false), 0, 0), 0xFFFF0000u);
    // Switching back opens the original again, so its first reader was not kept.
    EXPECT_EQ(counters.opens.load(), 3);
}

TEST_F(SourceFrames, StillsAreRescaledOnceAndReused)
{
    const int media = addStill("/m/still.png", solid(1000, 500, 0xFF446688));
    const Clip c = clipFor(media);
    // The smaller ratio decides: min(400 / 1000, 400 / 500) = 0.4 gives 400x200.
    const pelorin::Image first = cpu.sourceFrame(c, 0, 400, 400, true);
    EXPECT_EQ(first.getWidth(), 400);
    EXPECT_EQ(first.getHeight(), 200);
    EXPECT_EQ(cpu.stillCount(), 1u);
    EXPECT_EQ(cpu.sourceFrame(c, 0, 402, 400, true).getUniqueId(), first.getUniqueId()) << "within 2 pixels";
    // One pixel more than the last request: the 400 wide copy is now 3 away from the asked width,
    // so a new one is made.
    const pelorin::Image again = cpu.sourceFrame(c, 0, 403, 400, true);
    EXPECT_NE(again.getUniqueId(), first.getUniqueId());
    EXPECT_EQ(again.getWidth(), 403);
    // At 400 x 100 the copy is 200 wide and never within 3 pixels: rescaled every time.
    const pelorin::Image narrow = cpu.sourceFrame(c, 0, 400, 100, false);
    EXPECT_EQ(narrow.getWidth(), 200);
    EXPECT_EQ(narrow.getHeight(), 100);
    EXPECT_NE(cpu.sourceFrame(c, 0, 400, 100, false).getUniqueId(), narrow.getUniqueId());
    // Asked for at least its own size in either dimension: the pool's own picture, not cached.
    CpuCompositor other(pool);
    const pelorin::Image whole = other.sourceFrame(c, 0, 1000, 100, false);
    EXPECT_EQ(whole.getUniqueId(), pool.image(media)->getUniqueId());
    EXPECT_EQ(other.stillCount(), 0u);
}

TEST_F(SourceFrames, UnknownAndOfflineMedia)
{
    // An id the pool does not know gives an invalid image, whereas a known but offline item gives
    // a slate of the requested size.
    EXPECT_FALSE(cpu.sourceFrame(clipFor(99), 0, 64, 36, false).isValid());
    const int offline = addOffline("/m/lost.mp4", 1920, 1080);
    const pelorin::Image slate = cpu.sourceFrame(clipFor(offline), 0, 320, 180, false);
    ASSERT_EQ(slate.getWidth(), 320);
    EXPECT_EQ(pixel(slate, 2, 2), 0xFFB01E1Eu);
    int white = 0;
    for (int x = 0; x < 320; ++x)
        white += pixel(slate, x, 90) == 0xFFFFFFFFu;
    EXPECT_GT(white, 10) << "the text crosses the middle row";
    // Tiny requests are raised to 16x9, so a slate is never empty.
    const pelorin::Image tiny = offlineSlate(1, 1);
    EXPECT_EQ(tiny.getWidth(), 16);
    EXPECT_EQ(tiny.getHeight(), 9);
    // Neither case may try to open a reader.
    EXPECT_EQ(counters.opens.load(), 0);
}

// Each frame shows its index in eight blocks across the top, bit 0 at the left (as the reader tests
// make them).
const std::string kIndexBlocks = "geq=lum='if(lt(Y\\,H*5/6)\\,if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)\\,128)'"
                                 ":cb=128:cr=128";

// Reads the index back from the middle of each block, at 5/12 of the height because the blocks
// fill the top 5/6. In a 256x144 picture that is x = 16, 48, ... 240 at y = 60. White in blocks 0
// and 2 gives 1 + 4 = 5. An invalid image gives -1, which matches no expected index.
int shownIndex(const pelorin::Image& image)
{
    if (!image.isValid())
        return -1;
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const pelorin::Colour c = image.getPixelAt(int((bit + 0.5) * image.getWidth() / 8), image.getHeight() * 5 / 12);
        if (c.getGreen() > 128)
            index |= 1 << bit;
    }
    return index;
}

TEST(SourceFramesOfAMovie, RetimedClipsShowTheFramesPythonDerives)
{
    ASSERT_TRUE(testing::programAvailable("ffmpeg"));
    ASSERT_TRUE(pelorin::ffmpeg::isAvailable()) << pelorin::ffmpeg::loadFailure();
    testing::ScratchFolder folder;
    const std::string movie = folder.file("index.mp4").getPath();
    // 8 s at 25 fps make 200 frames, which fit in eight bits. Key frames come at most 10 frames
    // apart, so many of the wanted frames lie between two of them and must be decoded from an
    // earlier one.
    const auto made = testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "color=c=black:s=256x144:r=25:d=8,format=yuv420p," + kIndexBlocks, "-c:v",
                                           "libx264", "-g", "10", "-pix_fmt", "yuv420p", movie});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    pelorin::MessageLoop::instance().setMessageThread();
    MediaPool pool;
    std::string error;
    const int media = pool.importFile(pelorin::File(movie), error);
    ASSERT_GT(media, 0) << error;

    struct Row {
        const char* name;
        std::string clip;
    };
    // Each text is a piece of JSON spliced into the clip after its duration.
    const std::vector<Row> rows = {
        {"in point 2.4 s", R"("in": 2.4)"},
        {"speed 2", R"("in": 1.0, "speed": 2)"},
        {"reversed", R"("in": 7.0, "reversed": true)"},
        {"hold at 3.3 s", R"("in": 1.0, "hold": 3.3)"},
    };
    const std::vector<int> frames = {0, 1, 7, 30, 61};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Sequence at 30 fps: the clip's source time at the middle of each frame, in the 25 fps movie.
        const Sequence s = sequenceFromText(R"("id": 1, "width": 256, "height": 144, "fps": 30)",
                                            trackJson(1, R"({"id": 3, "kind": "video", "media": )" + std::to_string(media) +
                                                             R"(, "start": 0, "dur": 200, )" + row.clip + "}"));
        const Clip& c = s.video[0].clips[0];
        // The values come from the parsed clip, so fields a row leaves out enter the script with
        // their defaults; a negative hold means none. The flag is spelled out because Python needs
        // True and False with capitals.
        std::string script = fmt::format("import math\nin_, speed, rev, hold = {}, {}, {}, {}\nfor f in [", c.in, c.speed,
                                         c.reversed ? "True" : "False", c.hold);
        for (std::size_t i = 0; i < frames.size(); ++i)
            script += fmt::format("{}{}", i ? "," : "", frames[i]);
        script += R"(]:
    t = hold if hold >= 0 else in_ + (f + 0.5) / 30 * (-speed if rev else speed)
    t = min(max(t, 0), 8 - 0.5 / 25)
    print(math.floor(t * 25 + 1e-6))
)";
        // For speed 2, frame 61 gives 1.0 + 61.5 / 30 * 2 = 5.1 s, and 5.1 * 25 = 127.5 becomes
        // index 127. Reversed from 7.0 it is 4.95 s, index 123. The small 1e-6 keeps a product
        // just below a whole number from dropping a frame.
        const auto expected = testing::runPython(script);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        const std::vector<double> want = testing::numbersIn(expected.out);
        // Must hold before the loop below indexes both lists together.
        ASSERT_EQ(want.size(), frames.size());
        CpuCompositor cpu(pool);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Rendered at the movie's own size, so the blocks stay where shownIndex looks for
            // them.
            const pelorin::Image picture = cpu.render(s, frames[i], 256, 144, FrameRequest{});
            EXPECT_EQ(shownIndex(picture), int(want[i])) << "sequence frame " << frames[i];
        }
    }
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

} // namespace
} // namespace lirvo
