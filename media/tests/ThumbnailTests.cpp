/*
 * Checks the pool's thumbnails from the caller's side. A first ask returns no picture, a worker
 * makes it, and an update carrying the item's id tells the listener to ask again, so the usual
 * path is ask, wait for the update, ask once more. Scripted movies paint a tag and a time into
 * their frames, so one pixel tells which file and moment a picture came from, while the media log
 * shows what the readers were asked for. The last test uses the real readers and compares with
 * ffmpeg.
 */
#include "media/tests/FakeProber.h"
#include "media/tests/PoolFixture.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace lirvo::testing {
namespace {

class Thumbnails : public PoolTest {
protected:
    // A 1920 x 1080 movie of `seconds` that gives frames, tagged so its pictures tell it apart.
    int movie(const std::string& name, std::uint8_t tag = 1, double seconds = 60.0)
    {
        const std::string path = file(name);
        ScriptedVideo video;
        video.duration = seconds;
        video.givesFrames = true;
        video.tag = tag;
        // Stored before the import, so a reader opened during it already finds the script.
        media.movies[path] = video;
        return import(path);
    }
    // Counts the updates heard for the id since the test began, not since the last wait.
    std::size_t updates(int id) const
    {
        return static_cast<std::size_t>(std::count(listener.heard.begin(), listener.heard.end(), std::pair('u', id)));
    }
    // The count is a running total: to await a second picture pass 2, as 1 would return at once on
    // the old update.
    bool waitForUpdates(int id, std::size_t count)
    {
        return drainUntil([&] { return updates(id) >= count; });
    }
    // Matches the start of a log line, such as exact in "exact 10.05 142x80", and keeps the log's
    // order.
    std::vector<std::string> asked(const std::string& how) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : media.log->framesAsked())
            if (line.starts_with(how))
                lines.push_back(line);
        return lines;
    }
    static int tagOf(const pelorin::Image& image) { return image.getPixelAt(0, 0).getRed(); }
    // Green holds the frame's time in rounded tenths of a second: 10.05 s reads as 101, 0.05 s as
    // 1.
    static int tenthsOf(const pelorin::Image& image) { return image.getPixelAt(0, 0).getGreen(); }
};

TEST_F(Thumbnails, HalfSecondsShareOneJobAndPendingOnesShowTheNearest)
{
    const int id = movie("a.mov");
    media.log->setGate(false); // the worker holds its first frame until both asks are made
    EXPECT_FALSE(pool->thumbnail(id, 10.2, 40).isValid());
    EXPECT_FALSE(pool->thumbnail(id, 10.4, 40).isValid()); // bucket 20 too: no second job
    media.log->setGate(true);
    ASSERT_TRUE(waitForUpdates(id, 1));
    EXPECT_FALSE(listener.offMessageThread);
    const pelorin::Image twenty = pool->thumbnail(id, 10.3, 40);
    ASSERT_TRUE(twenty.isValid());
    EXPECT_EQ(twenty.getWidth(), 142); // 1920 * 80 / 1080
    EXPECT_EQ(twenty.getHeight(), 80);
    EXPECT_EQ(tenthsOf(twenty), 101);  // the frame at 10.05 s
    EXPECT_EQ(pool->thumbnail(id, 10.0, 300).getHeight(), 80); // the first picture answers every height
    // One read served all four asks, at twice the height of the first one.
    EXPECT_EQ(asked("exact"), std::vector<std::string>{"exact 10.05 142x80"});

    // While the worker is held, new buckets are pending: their second ask shows bucket 20 if it is
    // within 39 buckets.
    media.log->setGate(false);
    for (const double seconds : {12.0, 29.5, 30.0})
        EXPECT_FALSE(pool->thumbnail(id, seconds, 40).isValid()) << seconds;
    EXPECT_EQ(tenthsOf(pool->thumbnail(id, 12.0, 40)), 101);
    EXPECT_EQ(tenthsOf(pool->thumbnail(id, 29.5, 40)), 101); // 39 buckets away
    EXPECT_FALSE(pool->thumbnail(id, 30.0, 40).isValid());   // 40 away
    EXPECT_FALSE(pool->thumbnail(id, -4.0, 40).isValid());   // bucket 0, first ask
    media.log->setGate(true);
    // One update from bucket 20 and one each from buckets 24, 59, 60 and 0. The gate has to be
    // open again, or the worker could not finish them.
    ASSERT_TRUE(waitForUpdates(id, 5));
    EXPECT_EQ(tenthsOf(pool->thumbnail(id, 12.2, 40)), 121);
    EXPECT_EQ(tenthsOf(pool->thumbnail(id, -1.0, 40)), 1); // negative times are the start
    EXPECT_EQ(asked("exact").size(), 5u);
}

// An ask at 9.0 s in an 8 s movie is served from 7.9 s, by an "at" request instead of an "exact"
// one. Height 20 doubles to 40, and 1920 * 40 / 1080 gives the width 71.
TEST_F(Thumbnails, PastTheEndTheFrameJustBeforeItShows)
{
    const int id = movie("short.mov", 1, 8.0);
    EXPECT_FALSE(pool->thumbnail(id, 9.0, 20).isValid());
    ASSERT_TRUE(waitForUpdates(id, 1));
    EXPECT_EQ(tenthsOf(pool->thumbnail(id, 9.0, 20)), 79);
    EXPECT_EQ(asked("at"), std::vector<std::string>{"at 7.9 71x40"});
}

TEST_F(Thumbnails, AStillIsScaledOnceAtTwiceTheHeightByTheWorker)
{
    const std::string path = file("still.png");
    pelorin::Image picture(pelorin::Image::ARGB, 400, 200);
    media.pictures[path] = picture;
    const int id = import(path);
    EXPECT_FALSE(pool->thumbnail(id, 3.0, 40).isValid()) << "not made on the asking thread";
    EXPECT_FALSE(pool->thumbnail(id, 1.0, 40).isValid()) << "one job for a still";
    ASSERT_TRUE(waitForUpdates(id, 1));
    const pelorin::Image first = pool->thumbnail(id, 3.0, 40);
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.getWidth(), 160);
    EXPECT_EQ(first.getHeight(), 80);
    // A taller ask gets the same 80 pixel picture and starts no larger one, which the update count
    // below confirms.
    const pelorin::Image later = pool->thumbnail(id, 0.0, 100);
    EXPECT_EQ(later.getHeight(), 80);
    drainMessages();
    EXPECT_EQ(updates(id), 1u);
}

// Neither an audio item nor an id absent from the pool may cause a reader to be opened.
TEST_F(Thumbnails, ItemsWithoutPicturesGetNone)
{
    MediaItem sound;
    sound.kind = MediaItem::audio;
    sound.hasAudio = true;
    pool->setProber(fakeProber({{file("a.wav"), sound}}));
    const int id = import(file("a.wav"));
    ASSERT_GT(id, 0);
    EXPECT_FALSE(pool->thumbnail(id, 1.0, 40).isValid());
    EXPECT_FALSE(pool->thumbnail(99, 1.0, 40).isValid());
    drainMessages();
    EXPECT_TRUE(asked("open").empty());
}

TEST_F(Thumbnails, ClearingStartsOver)
{
    int id = movie("a.mov", 1);
    pool->thumbnail(id, 1.0, 40);
    ASSERT_TRUE(waitForUpdates(id, 1));
    pool->clear();
    id = movie("b.mov", 2);
    // The new movie takes over the old one's id, so a picture kept under that id across the clear
    // would show up below with tag 1.
    ASSERT_EQ(id, 1);
    EXPECT_FALSE(pool->thumbnail(id, 1.0, 40).isValid());
    ASSERT_TRUE(waitForUpdates(id, 2));
    EXPECT_EQ(tagOf(pool->thumbnail(id, 1.0, 40)), 2);
}

TEST_F(Thumbnails, ARelinkedItemShowsItsNewFile)
{
    const int id = movie("old.mov", 1);
    pool->thumbnail(id, 1.0, 40);
    ASSERT_TRUE(waitForUpdates(id, 1));
    ASSERT_EQ(tagOf(pool->thumbnail(id, 1.0, 40)), 1);

    const std::string replacement = file("new.mov");
    ScriptedVideo video;
    video.givesFrames = true;
    video.tag = 2;
    media.movies[replacement] = video;
    std::string error;
    ASSERT_TRUE(pool->replaceFile(id, pelorin::File(replacement), error)) << error;
    // The id is unchanged but its file is not, so the picture made from the old file must no
    // longer be returned.
    EXPECT_FALSE(pool->thumbnail(id, 1.0, 40).isValid());
    ASSERT_TRUE(waitForUpdates(id, 2));
    EXPECT_EQ(tagOf(pool->thumbnail(id, 1.0, 40)), 2);

    // A bucket asked while the record was offline is made once the file is back.
    MediaItem lost = *pool->find(id);
    lost.id = 5;
    pool->insert(lost);
    EXPECT_FALSE(pool->thumbnail(5, 2.0, 40).isValid());
    // Asks that cannot be served must not leave the bucket stuck as pending, or the ask after the
    // import would start no job.
    EXPECT_FALSE(pool->thumbnail(5, 2.0, 40).isValid());
    ASSERT_EQ(import(replacement, 5), 5);
    EXPECT_FALSE(pool->thumbnail(5, 2.0, 40).isValid());
    ASSERT_TRUE(waitForUpdates(5, 1));
    EXPECT_EQ(tagOf(pool->thumbnail(5, 2.0, 40)), 2);
}

TEST_F(Thumbnails, TheSeventeenthPathClosesTheOtherReaders)
{
    std::vector<int> ids;
    for (int i = 0; i < 17; ++i)
        ids.push_back(movie(fmt::format("m{:02}.mov", i), static_cast<std::uint8_t>(i)));
    // Imports may open readers too, so later opens are counted from this figure.
    const std::size_t opensAtImport = asked("open").size();
    for (int i = 0; i < 16; ++i)
        pool->thumbnail(ids[static_cast<std::size_t>(i)], 0.0, 20);
    // Waiting for the last item alone relies on jobs finishing in the order they were asked for.
    ASSERT_TRUE(waitForUpdates(ids[15], 1));
    EXPECT_EQ(media.log->live.load(), 16);
    pool->thumbnail(ids[0], 5.0, 20); // an open reader is used again
    ASSERT_TRUE(waitForUpdates(ids[0], 2));
    EXPECT_EQ(asked("open").size(), opensAtImport + 16);
    pool->thumbnail(ids[16], 0.0, 20);
    ASSERT_TRUE(waitForUpdates(ids[16], 1));
    EXPECT_EQ(media.log->live.load(), 1);
    // This reader was closed for the seventeenth path, so the file is opened anew: 16 first opens,
    // 1 for the last path and 1 here make 18.
    pool->thumbnail(ids[0], 9.0, 20);
    ASSERT_TRUE(waitForUpdates(ids[0], 3));
    EXPECT_EQ(asked("open").size(), opensAtImport + 18);
}

// Panels asking while media are relinked, cleared and read by render threads; meant for ThreadSanitizer.
TEST_F(Thumbnails, StressWithRelinksAndReaders)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(file(fmt::format("s{}.mov", i)));
        ScriptedVideo video;
        video.givesFrames = true;
        video.tag = static_cast<std::uint8_t>(i);
        video.width = 64;
        video.height = 36;
        media.movies[paths.back()] = video;
    }
    for (const std::string& path : paths)
        import(path);
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        while (!done.load())
            for (int id = 1; id <= 6; ++id) {
                (void)pool->find(id);
                (void)pool->playbackPath(id, true);
            }
    });
    for (int round = 0; round < 300; ++round) {
        const int id = 1 + round % 6;
        // Twenty neighbouring buckets, wrapping at 40: round 5 starts at bucket 35, runs to 39 and
        // goes on from 0 to 14.
        for (int step = 0; step < 20; ++step)
            pool->thumbnail(id, (round * 7 + step) % 40 * 0.5, 18);
        // Relinking can leave several ids on one path: round 3 gives id 4 the file of id 1.
        if (round % 10 == 3) {
            std::string error;
            pool->replaceFile(id, pelorin::File(paths[static_cast<std::size_t>((round / 10) % 6)]), error);
        }
        if (round == 150) {
            pool->clear();
            for (const std::string& path : paths)
                import(path);
        }
        drainMessages();
    }
    done = true;
    // Joined before the first ASSERT below, because returning from the test with a joinable thread
    // would terminate the program.
    renderer.join();
    // Whatever survived is a picture of the file the id names now.
    for (int id = 1; id <= 6; ++id) {
        const auto item = pool->find(id);
        ASSERT_TRUE(item);
        // Each tag was set to the path's index in the list, so the index is the expected tag even
        // after relinks.
        const auto tag = std::find(paths.begin(), paths.end(), item->path) - paths.begin();
        for (int bucket = 0; bucket < 40; ++bucket) {
            const pelorin::Image picture = pool->thumbnail(id, bucket * 0.5, 18);
            if (picture.isValid()) {
                EXPECT_EQ(tagOf(picture), tag) << id << " " << bucket;
            }
        }
    }
}

} // namespace
} // namespace lirvo::testing

namespace lirvo::testing {
namespace {

// The real movie reader's picture against ffmpeg's own frame at the same time, scaled to the same size.
TEST_F(Thumbnails, AMovieFrameMatchesWhatFfmpegDecodes)
{
    if (!programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    pool->setReaders(MediaReaders::system());
    const std::string path = folder.file("testsrc.mp4").getPath();
    const ProcessResult made = runProcess({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=320x240:rate=25:duration=12", "-c:v", "libx264", "-pix_fmt",
                                           "yuv420p", path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const int id = import(path);
    ASSERT_GT(id, 0) << lastError;
    EXPECT_FALSE(pool->thumbnail(id, 10.2, 60).isValid());
    ASSERT_TRUE(waitForUpdates(id, 1));
    const pelorin::Image picture = pool->thumbnail(id, 10.2, 60);
    ASSERT_EQ(picture.getWidth(), 160);
    ASSERT_EQ(picture.getHeight(), 120);
    // 10.05 s is where bucket 20 takes its frame. The size is twice the asked height of 60, and
    // 320 * 120 / 240 = 160 wide.
    const ProcessResult reference =
        runProcess({"ffmpeg", "-hide_banner", "-loglevel", "error", "-ss", "10.05", "-i", path, "-frames:v", "1",
                    "-vf", "scale=160:120:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    ASSERT_EQ(reference.out.size(), 160u * 120u * 3u);
    double difference = 0.0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const pelorin::Colour c = picture.getPixelAt(x, y);
            // Read as unsigned bytes, since a signed char would turn 200 into -56. Rows of rgb24
            // have no padding, so the pixel index times 3 finds the red byte.
            const auto* rgb = reinterpret_cast<const unsigned char*>(reference.out.data()) + (y * 160 + x) * 3;
            difference += std::abs(c.getRed() - rgb[0]) + std::abs(c.getGreen() - rgb[1]) + std::abs(c.getBlue() - rgb[2]);
        }
    EXPECT_LT(difference / (160.0 * 120.0 * 3.0), 4.0); // 1.7 levels when written
}

} // namespace
} // namespace lirvo::testing
