// A user's real files on the timeline: a test movie with sound and a sine, imported and placed as the
// project panel would, then painted. Needs ffmpeg to make the files.

#include "ui/timeline/tests/TimelineScene.h"

#include "testsupport/PollUntil.h"
#include "testsupport/Process.h"

#include <cmath>
#include <cstdlib>

namespace lirvo::test {
namespace {

class TimelineMediaTest : public TimelineSceneTest {
protected:
    void SetUp() override
    {
        TimelineSceneTest::SetUp();
        if (!lirvo::testing::programAvailable("ffmpeg"))
            GTEST_SKIP() << "needs ffmpeg for the media";
        bars = (folder.path() / "bars.mp4").string();
        sine = (folder.path() / "t.wav").string();
        lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=320x180:rate=30:duration=4", "-f", "lavfi", "-i",
                                    "sine=frequency=220:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                                    "aac", "-shortest", bars});
        lirvo::testing::runProcess(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*330*t):d=3:s=48000", sine});
    }
    // Paints until the movie's thumbnails are made (they come from the pool's worker).
    void paintWhenReady()
    {
        const auto ready = [&] {
            const auto& clip = editor->sequence.video[0].clips.front();
            return editor->mediaPool.thumbnail(clip.media, clip.in, 1).isValid()
                && editor->mediaPool.thumbnail(clip.media, 3.0, 1).isValid();
        };
        // Each paint asks for the thumbnails it lacks.
        lirvo::testing::pollUntil(ready, std::chrono::seconds(30), [&] {
            record();
            lirvo::testing::drainOrNap();
        });
        record();
        if (const char* out = std::getenv("LIRVO_TIMELINE_SNAPSHOT"))
            pelorin::ImageFileFormat::saveFile(picture, pelorin::File(out));
    }

    std::string bars, sine;
};

TEST_F(TimelineMediaTest, AMovieShowsItsPicturesAndBothSoundsTheirWaves)
{
    const std::int32_t movie = importAndWait(pelorin::File(bars), true);
    const std::int32_t tone = importAndWait(pelorin::File(sine), true);
    ASSERT_GT(movie, 0);
    ASSERT_GT(tone, 0);
    editor->placeProjectItem(movie, 0, {TrackType::video, 0}, false);
    editor->placeProjectItem(tone, 130, {TrackType::audio, 0}, false);
    editor->fitTimeline();
    panel->setBounds(0, 0, 1000, 300);
    editor->fitTimeline();
    paintWhenReady();

    // The movie's clip on V1 (y 151 … 194): its content under the name strip holds testsrc2's colours.
    const auto& clip = editor->sequence.video[0].clips.front();
    const auto r = panel->clipBounds(clip, {TrackType::video, 0});
    int colourful = 0;
    for (int x = int(r.x) + 2; x < int(r.x) + 60; ++x) {
        const auto c = picture.getPixelAt(x, int(r.y + 30));
        const int spread = std::max({c.getRed(), c.getGreen(), c.getBlue()}) - std::min({c.getRed(), c.getGreen(), c.getBlue()});
        colourful += spread > 60;
    }
    EXPECT_GT(colourful, 10) << "no picture in the clip";

    // The sine's waveform is symmetric about the content's centre line.
    const auto& sound = editor->sequence.audio[0].clips.back();
    const auto a = panel->clipBounds(sound, {TrackType::audio, 0});
    const float s = std::min(0.4f * a.height, 16.0f);
    const float u = a.y + s, v = a.y + a.height - u;
    const int x = int(a.x + a.width / 2);
    const int centre = int(u + v / 2);
    // The media's label may colour the clip: the wave's colour is read just under the centre line.
    const auto wave = picture.getPixelAt(x, centre + 1).getARGB();
    int above = 0, below = 0;
    for (int y = int(u); y < int(u + v); ++y)
        if (picture.getPixelAt(x, y).getARGB() == wave)
            (y + 0.5f < u + v / 2 ? above : below) += 1;
    EXPECT_GT(below, 6); // 0.8 of the 0.45 × 27 px half height
    EXPECT_NEAR(above, below, 3); // the level line crosses the upper half
}

} // namespace
} // namespace lirvo::test
