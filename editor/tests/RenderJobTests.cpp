// The render cache of the live sequence and the job that renders In to Out ahead.

#include "EditorFixture.h"
#include "testsupport/Process.h"

#include "media/RenderCache.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace lirvo::test {
namespace {

// Renders a small live sequence into a cache inside the test's folder and counts frames. What a
// job rendered tells which frames were missing, and cachedFrames tells which ones the current edit
// can use.
class RenderJobTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        setenv("LIRVO_CACHE_DIR", (folder.path() / "Cache").string().c_str(), 1);
        // Small frames keep the renders quick.
        editor->sequence.width = 64;
        editor->sequence.height = 36;
        media = addMedia(MediaItem::video, 60.0, 30.0);
    }
    void TearDown() override
    {
        EditorTest::TearDown();
        unsetenv("LIRVO_CACHE_DIR");
    }
    std::int32_t addMediaClip(std::int32_t track, std::int64_t start, std::int64_t frames)
    {
        const std::int32_t id = addClip(track, start, frames);
        // Goes through perform, so giving the clip its media is a step that undo can take back.
        editor->perform("Media", [&](Sequence& s) { s.findClip(id)->media = media; });
        return id;
    }
    // Runs the job to its end; the frames it rendered, or -1 when it did not start.
    std::int64_t render()
    {
        editor->renderInToOut();
        if (editor->renderCacheJob == nullptr)
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!editor->renderCacheJob->isDone() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Read before the poll, which drops the finished job and its count with it.
        const std::int64_t rendered = editor->renderCacheJob->framesRendered();
        editor->pollRenderJob();
        EXPECT_EQ(editor->renderCacheJob, nullptr);
        return rendered;
    }
    // Counts from up to but not including to. A key of 0 stands for a frame without a usable key
    // and is never looked up.
    std::int64_t cachedFrames(std::int64_t from, std::int64_t to)
    {
        std::int64_t count = 0;
        for (std::int64_t f = from; f < to; ++f) {
            const std::uint64_t key = editor->frameCacheKey(f);
            count += key != 0 && editor->renderCache()->contains(key) ? 1 : 0;
        }
        return count;
    }

    // The id addMediaClip gives to new clips; a test that wants other footage changes it before
    // adding them.
    std::int32_t media = 0;
};

TEST_F(RenderJobTest, TheRangeIsInToOutWithoutTheOutFrame)
{
    addMediaClip(0, 0, 120);
    struct Case {
        std::int64_t in, out;
        std::int64_t rendered;
    };
    // Minus one is an unset mark, so the whole 120 frames render. In 10 and Out 20 give frames 10
    // to 19, and equal marks leave an empty range that starts no job.
    const Case cases[] = {{-1, -1, 120}, {10, 20, 10}, {0, 0, -1}, {30, 30, -1}, {0, 5, 5}};
    for (const Case& c : cases) {
        // Without this, frames from an earlier case would be hits: after the full render, 10 to 20
        // would count 0 instead of 10.
        editor->deleteRenderFiles();
        editor->sequence.in = c.in;
        editor->sequence.out = c.out;
        EXPECT_EQ(render(), c.rendered) << c.in << ".." << c.out;
    }
    EXPECT_EQ(cachedFrames(0, 120), 5);
}

TEST_F(RenderJobTest, OnlyFramesShowingAChangeRenderAgainAndUndoHits)
{
    addMediaClip(0, 0, 60);
    const std::int32_t second = addMediaClip(0, 60, 60);
    EXPECT_EQ(render(), 120);
    EXPECT_EQ(render(), 0);
    editor->perform("Opacity", [&](Sequence& s) { s.findClip(second)->effects.push_back(makeEffect(EffectType::gaussianBlur)); });
    // The blur changes the keys of the second clip's 60 frames only; the first clip's frames still
    // match their files.
    EXPECT_EQ(cachedFrames(0, 120), 60);
    EXPECT_EQ(render(), 60);
    // Undo brings the former keys back, and their files were never removed, so nothing has to
    // render.
    editor->undo();
    EXPECT_EQ(render(), 0);
    EXPECT_EQ(cachedFrames(0, 120), 120);

    // The files are JPEG pictures of the sequence's size.
    if (lirvo::testing::programAvailable("djpeg")) {
        // Frame 70 belongs to the second clip. djpeg writes a P6 header with width and height,
        // which shows the picture's size without decoding it here.
        const std::string file = editor->renderCache()->fileFor(editor->frameCacheKey(70));
        const auto decoded = lirvo::testing::runProcess({"djpeg", "-pnm", file});
        EXPECT_EQ(decoded.exitCode, 0);
        EXPECT_TRUE(decoded.out.starts_with("P6\n64 36\n")) << decoded.out.substr(0, 16);
    }
}

TEST_F(RenderJobTest, ARewrittenLutAndAFileBackOnlineRenderAgain)
{
    const pelorin::File lut = folder.write("look.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    const std::int32_t graded = addMediaClip(0, 0, 30);
    addMediaClip(0, 30, 30);
    editor->perform("LUT", [&](Sequence& s) {
        Effect effect = makeEffect(EffectType::lut);
        effect.text = lut.getPath();
        s.findClip(graded)->effects.push_back(effect);
    });
    EXPECT_EQ(render(), 60);
    // Rewritten in place: no edit, but the frames showing it are stale once the file is looked at again.
    folder.write("look.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 0.5\n");
    // Moves the test's clock just past the interval between looks at the LUT file. Before that,
    // the keys would still rest on the earlier look.
    now += RenderKeyIndex::kLutCheckSeconds + 0.01;
    EXPECT_EQ(cachedFrames(0, 60), 30);
    EXPECT_EQ(render(), 30);

    // Media replaced under the same id moves no change count; the pool's report does.
    const pelorin::File footage = probedFile("footage.mov", probedItem(MediaItem::video, 60.0, 30.0));
    std::string error;
    ASSERT_TRUE(editor->mediaPool.replaceFile(media, footage, error)) << error;
    drain();
    // Both clips show the replaced media, so no frame matches, unlike the LUT change that touched
    // only the first 30.
    EXPECT_EQ(cachedFrames(0, 60), 0);
    EXPECT_EQ(render(), 60);
}

TEST_F(RenderJobTest, DeletingRemovesOnlyTheCachedFramesAndSavingMovesTheFolder)
{
    addMediaClip(0, 0, 10);
    EXPECT_EQ(render(), 10);
    const std::filesystem::path cache = folder.path() / "Cache";
    // A foreign file in the cache folder: deleting render files must leave it alone.
    folder.write("Cache/notes.txt", "mine");
    editor->deleteRenderFiles();
    EXPECT_EQ(cachedFrames(0, 10), 0);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(cache))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});

    ASSERT_EQ(editor->saveProject(folder.file("Trailer.lirvo")), "");
    EXPECT_EQ(render(), 10);
    // fileFor only has to form a path, so any key will do to learn the folder, which now stands
    // beside the project and carries its name.
    EXPECT_EQ(std::filesystem::path(editor->renderCache()->fileFor(1)).parent_path(),
              folder.path() / "Trailer Render Cache");
}

TEST_F(RenderJobTest, AnEditInsideANestWithinANestRendersOnlyTheFramesShowingIt)
{
    const std::int32_t top = editor->sequence.id;
    const std::int32_t middle = editor->newSequence();
    const std::int32_t inner = editor->newSequence();
    // Goes into inner, the sequence made last and still active; middle is activated only
    // afterwards.
    const std::int32_t deep = addMediaClip(0, 0, 100);
    editor->activateSequence(middle);
    editor->perform("Nest", [&](Sequence& s) {
        Clip nest = s.newClip(ClipKind::nest);
        nest.sequence = inner;
        nest.dur = 100;
        edit::placeClip(s, TrackRef{TrackType::video, 0}, std::move(nest));
    });
    editor->activateSequence(top);
    editor->sequence.width = 64;
    editor->sequence.height = 36;
    editor->perform("Nest", [&](Sequence& s) {
        Clip nest = s.newClip(ClipKind::nest);
        nest.sequence = middle;
        // Only 30 of the inner 100 frames show in the top sequence, so a deep edit can make at
        // most those 30 stale.
        nest.dur = 30;
        edit::placeClip(s, TrackRef{TrackType::video, 0}, std::move(nest));
    });
    addMediaClip(0, 30, 30);
    EXPECT_EQ(render(), 60);

    editor->activateSequence(inner);
    editor->perform("Rename", [&](Sequence& s) { s.findClip(deep)->effects.push_back(makeEffect(EffectType::gaussianBlur)); });
    editor->activateSequence(top);
    EXPECT_EQ(render(), 30); // the nest's frames, not the plain clip's
    // Back as it was: the frames cached before hit again.
    editor->activateSequence(inner);
    // A new edit rather than an undo: the keys follow what the frames show, so equal content finds
    // the old files however it was reached.
    editor->perform("Unblur", [&](Sequence& s) { s.findClip(deep)->effects.pop_back(); });
    editor->activateSequence(top);
    EXPECT_EQ(render(), 0);
}

TEST_F(RenderJobTest, HeavyFramesAreTheOnesWorthRendering)
{
    const std::int32_t clip = addMediaClip(0, 0, 30);
    EXPECT_FALSE(editor->frameNeedsRender(10));
    addMediaClip(1, 0, 30);
    EXPECT_FALSE(editor->frameNeedsRender(10));
    // One or two plain layers are light enough to play; the third makes the frame worth rendering.
    addMediaClip(2, 0, 30);
    // The frame's key is remembered first; the answer is worked out on its own, and asked twice.
    EXPECT_NE(editor->frameCacheKey(10), 0u);
    EXPECT_TRUE(editor->frameNeedsRender(10));
    EXPECT_TRUE(editor->frameNeedsRender(10));
    // Frame 40 lies past the clips' 30 frames, so there is nothing to render.
    EXPECT_FALSE(editor->frameNeedsRender(40));
    // Takes back the newest step, the one that gave the third clip its media, before a blur is
    // tried as the reason to render.
    editor->undo();
    editor->perform("Blur", [&](Sequence& s) { s.findClip(clip)->effects.push_back(makeEffect(EffectType::gaussianBlur)); });
    EXPECT_TRUE(editor->frameNeedsRender(10));
}

TEST_F(RenderJobTest, CancellingKeepsWhatWasRenderedAndQuittingMidRenderJoins)
{
    // Larger frames and 3000 of them keep the job busy long enough to be cancelled midway.
    editor->sequence.width = 640;
    editor->sequence.height = 360;
    addMediaClip(0, 0, 3000);
    editor->renderInToOut();
    ASSERT_NE(editor->renderCacheJob, nullptr);
    RenderCacheJob* running = editor->renderCacheJob.get();
    editor->renderInToOut(); // dropped
    EXPECT_EQ(editor->renderCacheJob.get(), running);
    while (running->framesRendered() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    editor->cancelRender();
    // Cancelling only asks the worker to stop. The count is final once the job is done, and it
    // must then equal the frames found in the cache.
    while (!running->isDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::int64_t rendered = running->framesRendered();
    EXPECT_LT(rendered, 3000);
    EXPECT_EQ(cachedFrames(0, 3000), rendered);
    // Lets go of the cancelled job; while it is held, the next request would be dropped.
    editor->pollRenderJob();
    editor->renderInToOut();
    editor.reset(); // mid-render
}

TEST_F(RenderJobTest, TheTimelineShowsTheRunningJobsProgress)
{
    EXPECT_EQ(editor->renderStatusText(), "");
    editor->sequence.width = 640;
    editor->sequence.height = 360;
    addMediaClip(0, 0, 3000);
    editor->renderInToOut();
    ASSERT_NE(editor->renderCacheJob, nullptr);
    RenderCacheJob* running = editor->renderCacheJob.get();
    while (running->framesRendered() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The progress moves on while the text is made: its percentage lies between two readings around it.
    const double before = running->progress() * 100.0;
    const std::string text = editor->renderStatusText();
    const double after = running->progress() * 100.0;
    const std::string head = "Rendering ";
    const std::string tail = "%  (Esc: cancel)";
    // Guarantees at least one character between head and tail, and keeps the length subtraction
    // below from wrapping around.
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    const std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << text; // whole percents
    const double percent = std::stod(number);
    // Rounding down before and up after allows the text to round its percentage either way:
    // readings of 0.1 and 0.2 accept 0 or 1.
    EXPECT_GE(percent, std::floor(before));
    EXPECT_LE(percent, std::ceil(after));
    EXPECT_LT(percent, 100.0);
    // A finished job shows nothing even before the tick ends it.
    editor->cancelRender();
    while (!running->isDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(editor->renderStatusText(), "");
    editor->pollRenderJob();
    EXPECT_EQ(editor->renderStatusText(), "");
}

TEST_F(RenderJobTest, AFrameThatThrowsEndsTheJobNotTheProgram)
{
    media = importFaultyMovie(false);
    addMediaClip(0, 0, 30);
    // The result is 0 and not minus one: a job did start, and it ended without a finished frame.
    EXPECT_EQ(render(), 0);
    // The next request starts a new job: the failed one is over.
    EXPECT_EQ(render(), 0);
}

} // namespace
} // namespace lirvo::test
