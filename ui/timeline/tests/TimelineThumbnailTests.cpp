// Movie thumbnails through scripted readers: which pictures a clip asks for, and that a paint never
// waits for a reader.

#include "ui/timeline/tests/TimelinePanelFixture.h"

#include "media/tests/ScriptedReaders.h"
#include "testsupport/PollUntil.h"

#include <algorithm>
#include <chrono>

namespace lirvo::test {
namespace {

class TimelineThumbnailTest : public TimelinePanelTest {
protected:
    void SetUp() override
    {
        TimelinePanelTest::SetUp();
        lirvo::testing::ScriptedVideo video;
        video.duration = 60.0;
        video.fps = 30.0;
        video.givesFrames = true;
        video.tag = 7;
        const pelorin::File file = probedFile("movie.mov", probedItem(MediaItem::video, 60.0, 30.0));
        scripted.movies[file.getPath()] = video;
        editor->mediaPool.setReaders(scripted.readers());
        std::string error;
        movie = editor->mediaPool.importFile(file, error);
        ASSERT_GT(movie, 0) << error;
        drain();
    }
    std::vector<std::string> exactFrames() const
    {
        std::vector<std::string> out;
        for (const std::string& line : scripted.log->framesAsked())
            if (line.starts_with("exact"))
                out.push_back(line);
        return out;
    }
    bool waitForFrames(std::size_t count)
    {
        return lirvo::testing::pollUntil([&] { return exactFrames().size() >= count; }, std::chrono::seconds(10));
    }
    void place(std::int64_t frames)
    {
        addClipOf(ClipKind::video, {TrackType::video, 0}, 0, frames, [&](Clip& c) {
            c.media = movie;
            c.in = 2.0;
        });
    }

    lirvo::testing::ScriptedMedia scripted;
    std::int32_t movie = 0;
};

TEST_F(TimelineThumbnailTest, AWideClipAsksForItsFirstAndLastPicturesANarrowOneOnlyItsFirst)
{
    // Pictures 54 px high (twice the 27 px content), drawn 48 px wide: 300 frames are 1200 px.
    place(300);
    record();
    ASSERT_TRUE(waitForFrames(1));
    record(); // the first picture is there: now the second is asked for
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(exactFrames(), (std::vector<std::string> {"exact 2.05 96x54", "exact 11.55 96x54"}));
}

TEST_F(TimelineThumbnailTest, ANarrowClipAsksOnlyForItsFirstPicture)
{
    place(30); // 120 px: not wider than 2.5 pictures
    record();
    ASSERT_TRUE(waitForFrames(1));
    record();
    record();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drain();
    EXPECT_EQ(exactFrames(), (std::vector<std::string> {"exact 2.05 96x54"}));
}

TEST_F(TimelineThumbnailTest, APaintNeverWaitsForAReader)
{
    scripted.log->setGate(false); // the reader stalls until the gate opens
    place(300);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        record();
    const auto took = std::chrono::steady_clock::now() - start;
    // A paint that waited for the held reader would not come back before the gate opens below; the bound
    // only guards against one that gives up after a wait of its own.
    EXPECT_LT(took, std::chrono::seconds(10)) << "five paints while the reader is held";
    scripted.log->setGate(true);
    ASSERT_TRUE(waitForFrames(1));
}

} // namespace
} // namespace lirvo::test
