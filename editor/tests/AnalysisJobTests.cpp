/*
 * Starts stabiliser, scene detection, auto reframe and mask tracking jobs through editor commands
 * and checks what their results do to the project. A command puts a job in `analysisJobs`, a
 * worker runs it through the scripted runner, and a later `tick()` on the test's own thread
 * applies or drops the result. `waitForJobs()` stops between those two stages, with the workers
 * done and nothing applied, while `finishJobs()` goes on to take the results over. `hold()` parks
 * runs after their scripted progress steps so that a test can look at a job halfway.
 * `waitUntilHeld(n)` counts runs since the start of the test, so n grows with each further held
 * run.
 */
#include "editor/tests/AnalysisFixture.h"

#include <cmath>
#include <limits>

namespace lirvo::test {
namespace {

// Looks in the live sequence and dereferences both lookups, so the clip must exist there and carry
// a stabiliser. The reference points into the editor's own sequence; read it at once and don't
// keep it across an edit.
const std::vector<float>& stabiliserDataOf(const Editor& editor, std::int32_t clipId)
{
    return editor.sequence.findClip(clipId)->findEffect(EffectType::stabilizer)->data;
}

TEST_F(AnalysisTest, StabiliserStartsWithItsEffectAndARepeatReplacesTheRunningAnalysis)
{
    const std::int32_t clip = addVideo(0, 100);
    runner->script.setSteps({0.25f});
    runner->script.hold();
    editor->addEffect(clip, EffectType::stabilizer);
    ASSERT_TRUE(runner->script.waitUntilHeld(1));
    EXPECT_FLOAT_EQ(editor->stabilizerProgress(clip), 0.25f);
    // -1 means that no analysis runs for this id, which keeps it apart from a job that has only
    // reached 0. The id here belongs to no clip.
    EXPECT_EQ(editor->stabilizerProgress(clip + 100), -1.0f);
    // Stabiliser jobs never show in the timeline's status line.
    EXPECT_EQ(editor->analysisStatusText(), "");

    editor->addEffect(clip, EffectType::stabilizer); // a second stabiliser: the analysis starts over
    // The replaced run counts as the first held one, so the second analysis is reached at 2.
    ASSERT_TRUE(runner->script.waitUntilHeld(2));
    // Taken after both stabilisers were added and while the run is still held, so the undo below
    // has to remove the analysis data and nothing else.
    const std::string before = projectText();
    const std::size_t steps = editor->historyNames().size();
    finishJobs();
    EXPECT_TRUE(editor->analysisJobs.empty());
    // Two runs were started and two effects take the data, yet history grows by a single step: the
    // replaced run records nothing.
    ASSERT_EQ(editor->historyNames().size(), steps + 1);
    EXPECT_EQ(lastStep(), "Analyze Veltra Stabilizer");
    // Only the second run's result, in both stabilisers.
    for (const Effect& effect : editor->sequence.findClip(clip)->effects)
        if (effect.type == EffectType::stabilizer) {
            EXPECT_EQ(effect.data, (std::vector<float>{1.0f, 2.0f}));
        }
    EXPECT_EQ(editor->stabilizerProgress(clip), -1.0f);
    editor->undo();
    EXPECT_EQ(projectText(), before);
}

// The range handed to each analysis comes from the clip's own source timing.
TEST_F(AnalysisTest, SourceRangesFollowSpeedReverseHoldAndTimeRemapping)
{
    // `shape` changes the clip before the analysis starts; `start` and `end` are the expected
    // source range in seconds.
    struct Case {
        const char* name;
        std::function<void(Clip&)> shape;
        double start;
        double end;
    };
    // Each clip is 50 frames at 25 fps, so 2 s long, with its in point at 10 s. Speed 2 uses 4 s
    // of source, giving 10 to 14. Reversed playback runs back from the in point, giving 8 to 10. A
    // hold shows a single source time, so both ends are 3. Half speed uses 1 s, giving 10 to 11.
    const Case cases[] = {
        {"plain", [](Clip&) {}, 10.0, 12.0},
        {"speed 2", [](Clip& c) { c.speed = 2.0; }, 10.0, 14.0},
        {"reversed", [](Clip& c) { c.reversed = true; }, 8.0, 10.0},
        {"held", [](Clip& c) { c.hold = 3.0; }, 3.0, 3.0},
        {"remapped to half speed",
         [](Clip& c) {
             Effect remap = makeEffect(EffectType::timeRemapping);
             // The value is a percentage: 50 halves the source span that the clip covers.
             remap.params[0].value = 50.0;
             c.effects.push_back(remap);
         },
         10.0, 11.0},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Every case gets its own stretch of the timeline, 100 frames apart for clips of 50, so no
        // clip overwrites an earlier one.
        const std::int32_t clip = addVideo(100 + 100 * run, 50, 10.0);
        editor->perform("Shape", [&](Sequence& s) { c.shape(*s.findClip(clip)); });
        editor->addEffect(clip, EffectType::stabilizer);
        waitForJobs();
        const auto runs = runner->script.runs();
        // Exactly one new run per case. It has to be an ASSERT, because the checks below read
        // `runs.back()`.
        ASSERT_EQ(runs.size(), std::size_t(run + 1)) << c.name;
        EXPECT_NEAR(runs.back().start, c.start, 1e-9) << c.name;
        EXPECT_NEAR(runs.back().end, c.end, 1e-9) << c.name;
        EXPECT_EQ(runs.back().mediaId, footage) << c.name;
        ++run;
    }
    // The same span for scene detection at speed 2.
    const std::int32_t fast = addVideo(900, 50, 10.0);
    // The speed is set before detection starts, since the range is worked out from the clip as it
    // is at that moment.
    editor->perform("Speed", [&](Sequence& s) { s.findClip(fast)->speed = 2.0; });
    ASSERT_TRUE(editor->detectSceneEdits(fast, Editor::SceneAction::cut));
    waitForJobs();
    EXPECT_NEAR(runner->script.runs().back().start, 10.0, 1e-9);
    EXPECT_NEAR(runner->script.runs().back().end, 14.0, 1e-9);
}

// The picture the motion or the features are measured in must be the footage's own.
TEST_F(AnalysisTest, OnlySceneDetectionAndReframeMayReadTheProxy)
{
    const std::int32_t clip = addVideo(0, 100);
    editor->addEffect(clip, EffectType::stabilizer);
    waitForJobs();
    ASSERT_TRUE(editor->detectSceneEdits(clip, Editor::SceneAction::addMarkers));
    waitForJobs();
    ASSERT_TRUE(editor->autoReframe(9, 16));
    waitForJobs();
    // `waitForJobs()` applied nothing, so the reframed sequence is not live yet and `clip` still
    // names the clip in the original one.
    const std::int32_t mask = editor->addMask(clip, 0, {}, -1);
    editor->trackMask(clip, mask, true);
    waitForJobs();
    std::map<std::string, bool> proxy;
    // Keyed by kind, so comparing the whole map also proves that these four kinds ran and no
    // others.
    for (const auto& r : runner->script.runs())
        proxy[r.kind] = r.proxyAllowed;
    EXPECT_EQ(proxy, (std::map<std::string, bool>{{"reframe", true}, {"scene", true}, {"stabiliser", false},
                                                  {"tracking", false}}));
}

TEST_F(AnalysisTest, StatusTextShowsRunningSceneAndReframeJobsThenTheResultForSixSeconds)
{
    const std::int32_t clip = addVideo(0, 200);
    // The clip lasts 200 frames, or 8 s, so both changes fall inside it and are counted in the
    // message.
    runner->sceneTimes = {2.0, 4.0};
    runner->script.setSteps({0.42f});
    runner->script.hold();
    ASSERT_TRUE(editor->detectSceneEdits(clip, Editor::SceneAction::addMarkers));
    ASSERT_TRUE(runner->script.waitUntilHeld(1));
    EXPECT_EQ(editor->analysisStatusText(), "Scene Edit Detection 42%");
    finishJobs();
    EXPECT_EQ(editor->analysisStatusText(), "Scene Edit Detection: 2 scene changes");
    EXPECT_EQ(lastStep(), "Scene Edit Detection");
    // `now` is the clock the editor reads in these tests. The two steps add up to 6.1 s, which
    // puts one check just before the six second limit and one just after it, without sleeping.
    now += 5.9;
    EXPECT_EQ(editor->analysisStatusText(), "Scene Edit Detection: 2 scene changes");
    now += 0.2;
    EXPECT_EQ(editor->analysisStatusText(), "");

    runner->script.setSteps({0.5f});
    runner->script.hold();
    ASSERT_TRUE(editor->autoReframe(1, 1));
    ASSERT_TRUE(runner->script.waitUntilHeld(2));
    EXPECT_EQ(editor->analysisStatusText(), "Auto Reframe 50%");
}

TEST_F(AnalysisTest, CancelledJobsAreNeverAppliedAndLeaveNoMessage)
{
    const std::int32_t a = addVideo(0, 200);
    const std::int32_t b = addVideo(300, 200);
    runner->sceneTimes = {2.0};
    runner->script.hold();
    ASSERT_TRUE(editor->detectSceneEdits(b, Editor::SceneAction::addMarkers));
    ASSERT_TRUE(runner->script.waitUntilHeld(1));
    // A scene analysis of another clip replaces the running one.
    ASSERT_TRUE(editor->detectSceneEdits(a, Editor::SceneAction::addMarkers));
    finishJobs();
    // One marker, not two: the replaced job on b adds nothing. The change at 2 s is frame 50 of
    // the clip, so b would have put it at 350.
    ASSERT_EQ(editor->sequence.markers.size(), 1u);
    EXPECT_EQ(editor->sequence.markers[0].frame, 50); // on a, not on b (which starts at 300)

    // Cancelled after the worker finished, before the poll took it over.
    editor->analysisMessage.clear();
    // Taken before the mask is added, because the single undo at the end removes the mask step and
    // must lead back to exactly this text.
    const std::string before = projectText();
    const std::int32_t mask = editor->addMask(a, 0, {}, -1);
    editor->setPlayhead(0);
    // Two points are enough for tracking to succeed, so without the cancel this job would record a
    // step and set a message.
    runner->trackedPoints = {{0, 0, 0, 0, 100}, {1, 3, 0, 0, 100}};
    editor->trackMask(a, mask, true);
    ASSERT_TRUE(editor->detectSceneEdits(a, Editor::SceneAction::addMarkers));
    waitForJobs();
    // The workers have already finished, so their results are ready. The poll must look at the
    // cancel flag as well as at whether the job is done.
    for (auto& job : editor->analysisJobs)
        job->cancel = true;
    const std::size_t steps = editor->historyNames().size();
    tick();
    EXPECT_TRUE(editor->analysisJobs.empty());
    EXPECT_EQ(editor->historyNames().size(), steps);
    EXPECT_EQ(editor->analysisMessage, "");
    EXPECT_EQ(editor->maskTrackingMessage, "");
    editor->undo(); // the mask
    EXPECT_EQ(projectText(), before);
}

TEST_F(AnalysisTest, TwoClipsAreAnalysedAtOnce)
{
    const std::int32_t a = addVideo(0, 100);
    const std::int32_t b = addVideo(200, 100);
    runner->script.setSteps({0.5f});
    runner->script.hold();
    editor->addEffect(a, EffectType::stabilizer);
    editor->addEffect(b, EffectType::stabilizer);
    // Neither run may replace the other: a stabiliser job gives way to a new one for the same
    // clip, not to one for another clip.
    ASSERT_TRUE(runner->script.waitUntilHeld(2));
    EXPECT_FLOAT_EQ(editor->stabilizerProgress(a), 0.5f);
    EXPECT_FLOAT_EQ(editor->stabilizerProgress(b), 0.5f);
    finishJobs();
    EXPECT_FALSE(stabiliserDataOf(*editor, a).empty());
    EXPECT_FALSE(stabiliserDataOf(*editor, b).empty());
    const auto names = editor->historyNames();
    // Each clip's result is a history step of its own, even when both are taken over together.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Analyze Veltra Stabilizer"), 2);
}

// A new sequence is enough for one tick; and the jobs behind it belong to the sequence they were made in,
// not to its reframed copy that now is live (it holds the same clip ids).
TEST_F(AnalysisTest, AReframeResultEndsThePollAndLaterResultsStayWithTheirSequence)
{
    const std::int32_t clip = addVideo(0, 100);
    const std::int32_t original = editor->sequence.id;
    runner->script.hold();
    ASSERT_TRUE(editor->autoReframe(9, 16));
    // The reframe must be running before the stabiliser is added, so that its job comes first in
    // the list and its result is the first the poll meets.
    ASSERT_TRUE(runner->script.waitUntilHeld(1));
    editor->addEffect(clip, EffectType::stabilizer);
    waitForJobs();
    RecordingListener listener;
    editor->addListener(&listener);
    now += 1.0; // past the refresh interval: only a finished job could still notify
    tick();
    EXPECT_NE(editor->sequence.id, original);
    EXPECT_EQ(editor->sequence.name, "Sequence 01 (9x16)");
    // The stabiliser job is finished too but still queued, because the poll stopped once the
    // reframe had changed the live sequence.
    EXPECT_EQ(editor->analysisJobs.size(), 1u);
    EXPECT_EQ(listener.count("selection"), 1); // from activating the new sequence, none from the poll
    const std::size_t steps = editor->historyNames().size();
    // This tick reaches the stabiliser job and drops it: its sequence is no longer live, and the
    // copy's clip with the same id must not take the data.
    tick();
    EXPECT_TRUE(editor->analysisJobs.empty());
    EXPECT_EQ(editor->historyNames().size(), steps);
    EXPECT_TRUE(stabiliserDataOf(*editor, clip).empty());
    // The listener is a local of this test and the editor outlives it, so it must be removed
    // before it goes out of scope.
    editor->removeListener(&listener);
}

// Ids restart in every sequence and undo hands them out again: a result is for the clip it was made of.
TEST_F(AnalysisTest, SceneResultsLandOnlyOnTheClipTheyWereMadeOf)
{
    // Captured by reference in the cases below and filled anew in each round, after the new
    // project has imported its footage.
    std::int32_t other = 0;
    struct Case {
        const char* name;
        std::function<void(std::int32_t clip)> meanwhile;
        std::int32_t cuts;
    };
    // Scene times are source times, so moving the clip keeps both cuts. A changed in point, other
    // footage or another sequence makes it a different clip, and the result is dropped.
    const Case cases[] = {
        {"unchanged", [](std::int32_t) {}, 2},
        {"moved in time",
         [&](std::int32_t clip) { editor->perform("Move", [&](Sequence& s) { s.findClip(clip)->start += 300; }); }, 2},
        {"in point changed",
         [&](std::int32_t clip) { editor->perform("Slip", [&](Sequence& s) { s.findClip(clip)->in += 1.0; }); }, 0},
        {"id given to other footage",
         [&](std::int32_t clip) {
             // Undoing the placement frees the id, and the next clip placed gets the same one,
             // this time showing `other`. Matching by id alone would cut the wrong footage.
             editor->undo();
             EXPECT_EQ(addVideo(0, 200, 0.0, 0, other), clip);
         },
         0},
        {"same id in another sequence",
         [&](std::int32_t clip) {
             editor->newSequence();
             editor->setSequenceSettings("B", 1920, 1080, 25.0);
             // The clips made here are thrown away; they only push `nextId` forward until the next
             // placed clip gets the id under test. Size, frame rate and clip length match the
             // first sequence, so just the sequence tells the two clips apart.
             while (editor->sequence.nextId < clip)
                 editor->sequence.newClip(ClipKind::video);
             EXPECT_EQ(addVideo(0, 200), clip);
         },
         0},
    };
    runner->sceneTimes = {2.0, 4.0};
    for (const Case& c : cases) {
        // A fresh project per case starts ids and history over and leaves no pieces of an earlier
        // clip on the track to be counted.
        editor->newProject();
        editor->setAnalysisRunner(runner);
        editor->setSequenceSettings("Sequence 01", 1920, 1080, 25.0);
        footage = importVideo();
        other = importVideo();
        const std::int32_t clip = addVideo(0, 200);
        ASSERT_TRUE(editor->detectSceneEdits(clip, Editor::SceneAction::cut)) << c.name;
        waitForJobs();
        // Runs after the worker is done and before the result is applied, which is the gap in
        // which a clip can change under its analysis.
        c.meanwhile(clip);
        finishJobs();
        std::size_t pieces = 0;
        for (const Clip& placed : editor->sequence.video[0].clips)
            pieces += placed.kind == ClipKind::video ? 1 : 0;
        // Each cut adds one piece, so 2 cuts leave 3 and a dropped result leaves the single whole
        // clip.
        EXPECT_EQ(pieces, std::size_t(c.cuts + 1)) << c.name;
        // A dropped result reads the same as an analysis that found nothing.
        EXPECT_EQ(editor->analysisMessage, c.cuts ? "Scene Edit Detection: 2 scene changes"
                                                  : "Scene Edit Detection: no scene changes found")
            << c.name;
    }
}

// A reframe follows the sequence it was started on, even when another one is live by the time it ends;
// and a clip of another sequence with the same id is another clip.
TEST_F(AnalysisTest, ResultsBelongToTheSequenceTheyWereStartedIn)
{
    const std::int32_t clip = addVideo(0, 100);
    const std::int32_t first = editor->sequence.id;
    runner->script.hold();
    editor->addEffect(clip, EffectType::stabilizer);
    ASSERT_TRUE(runner->script.waitUntilHeld(1));
    editor->newSequence();
    editor->setSequenceSettings("Other", 1920, 1080, 25.0);
    // Uses up ids so that the clip placed next shares its id with the one in the first sequence.
    while (editor->sequence.nextId < clip)
        editor->sequence.newClip(ClipKind::video);
    ASSERT_EQ(addVideo(0, 100), clip);
    editor->addEffect(clip, EffectType::stabilizer); // the same id, not the same clip: the first runs on
    ASSERT_TRUE(runner->script.waitUntilHeld(2));
    // The first sequence's job is at the front because it was started first. A replacement check
    // that compared clip ids alone would have cancelled it.
    EXPECT_FALSE(editor->analysisJobs.front()->cancel.load());
    finishJobs();
    // Only the live sequence's clip takes its result; the first sequence's is dropped, not misplaced.
    EXPECT_FALSE(stabiliserDataOf(*editor, clip).empty());
    EXPECT_TRUE(editor->findSequence(first)->findClip(clip)->findEffect(EffectType::stabilizer)->data.empty());

    // Auto reframe builds from the sequence it followed, though another is live when it ends.
    runner->script.hold();
    ASSERT_TRUE(editor->autoReframe(1, 1));
    ASSERT_TRUE(runner->script.waitUntilHeld(3));
    // Makes another sequence live while the reframe of "Other" is held. The new name below shows
    // which of the two it was built from.
    editor->activateSequence(first);
    finishJobs();
    EXPECT_EQ(editor->sequence.name, "Other (1x1)");
    // A square from 1920x1080 keeps the height, so the width becomes 1080.
    EXPECT_EQ(editor->sequence.width, 1080);
}

TEST_F(AnalysisTest, AResultWaitsForTheOpenGestureToEnd)
{
    const std::int32_t clip = addVideo(0, 100);
    editor->addEffect(clip, EffectType::stabilizer);
    // The result must be ready before the drag opens; otherwise the tick inside the drag would
    // have nothing to hold back.
    waitForJobs();
    editor->beginLiveEdit("Drag");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(clip)->start = 10; });
    tick();
    EXPECT_TRUE(editor->liveEditActive);
    // The job is neither applied nor dropped while the live edit is open, so a later tick can
    // still take it.
    EXPECT_EQ(editor->analysisJobs.size(), 1u);
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(clip)->start = 20; });
    editor->endLiveEdit();
    tick();
    const auto names = editor->historyNames();
    ASSERT_GE(names.size(), 2u);
    // The drag closes as its own step and the analysis follows it. Applied in the middle, the
    // result would have become part of the drag or been overwritten by its next update.
    EXPECT_EQ(names[names.size() - 2], "Drag");
    EXPECT_EQ(names.back(), "Analyze Veltra Stabilizer");
    EXPECT_EQ(editor->sequence.findClip(clip)->start, 20);
}

TEST_F(AnalysisTest, LockedTracksTakeNoResultAndRefuseCommandsThatWouldChangeThem)
{
    const std::int32_t clip = addVideo(0, 100);
    const std::int32_t mask = editor->addMask(clip, 0, {}, -1);
    editor->addEffect(clip, EffectType::stabilizer);
    waitForJobs();
    // Set directly and not through `perform`, so locking adds no history step. The worker is
    // already done, so the lock is met when the result is applied.
    editor->sequence.video[0].locked = true;
    const std::size_t steps = editor->historyNames().size();
    tick();
    EXPECT_EQ(editor->historyNames().size(), steps);
    EXPECT_FALSE(editor->detectSceneEdits(clip, Editor::SceneAction::cut));
    // The time is inside the 4 s clip, so the 0 comes from the lock and not from the range check.
    EXPECT_EQ(editor->applySceneEdits(clip, {1.0}, Editor::SceneAction::cut), 0);
    editor->trackMask(clip, mask, true);
    // Covers two things: the stabiliser job was discarded and does not wait for an unlock, and
    // `trackMask`, which reports nothing here, started no job.
    EXPECT_TRUE(editor->analysisJobs.empty());
    // Markers change no clip.
    EXPECT_TRUE(editor->detectSceneEdits(clip, Editor::SceneAction::addMarkers));
}

TEST_F(AnalysisTest, SceneTimesBecomeFramesInsideTheClip)
{
    // 100 frames from frame 100, in point 10 s, speed 2, at 25 fps: the clip shows 10 s to 18 s.
    struct Case {
        const char* name;
        std::vector<double> times;
        std::vector<std::int64_t> frames;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A source time t lands on frame 100 + (t - 10) / 2 * 25, so 12 gives 125 and 14 gives 150. 10
    // and 18 are the clip's own edges, where a cut would leave an empty piece. 12.01 rounds to 125
    // again, and 11 lies before the last accepted change, so both are skipped; times are not
    // sorted first. NaN and huge values must be refused before they are turned into a frame
    // number.
    const Case cases[] = {
        {"one change", {12.0}, {125}},
        {"the clip's first and end frames", {10.0, 18.0}, {}},
        {"same frame twice and going back", {12.0, 12.01, 11.0, 14.0}, {125, 150}},
        {"outside or not a number", {nan, 1e300, -1e300, 9.0}, {}},
    };
    for (const Case& c : cases) {
        editor->newProject();
        editor->setSequenceSettings("Sequence 01", 1920, 1080, 25.0);
        // Old markers at 110 and 140 lie around 125, so the new ones have to be merged in order
        // and not just appended.
        editor->perform("Markers", [](Sequence& s) { s.markers = {{110, "Old", 0, 0, {}}, {140, "Old", 0, 0, {}}}; });
        const std::int32_t clip = addVideo(100, 100, 10.0);
        editor->perform("Speed", [&](Sequence& s) { s.findClip(clip)->speed = 2.0; });
        const std::size_t steps = editor->historyNames().size();
        EXPECT_EQ(editor->applySceneEdits(clip, c.times, Editor::SceneAction::addMarkers), std::int32_t(c.frames.size()))
            << c.name;
        // With no usable time nothing is recorded, not even an empty step.
        EXPECT_EQ(editor->historyNames().size(), steps + (c.frames.empty() ? 0 : 1)) << c.name;
        std::vector<std::int64_t> sceneFrames;
        std::vector<std::int64_t> all;
        for (const Marker& m : editor->sequence.markers) {
            all.push_back(m.frame);
            if (m.name != "Old")
                sceneFrames.push_back(m.frame);
        }
        EXPECT_EQ(sceneFrames, c.frames) << c.name;
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << c.name;
        if (!c.frames.empty()) {
            // The marker at 125 sits between 110 and 140, at index 1. The first change is named
            // "Scene 2", as the scene before it is the first.
            EXPECT_EQ(editor->sequence.markers[1].name, "Scene 2") << c.name;
        }

        editor->undo();
        EXPECT_EQ(editor->applySceneEdits(clip, c.times, Editor::SceneAction::cut), std::int32_t(c.frames.size()));
        std::vector<std::int64_t> starts;
        for (const Clip& piece : editor->sequence.video[0].clips)
            starts.push_back(piece.start);
        // The first piece keeps the clip's start at 100, and each cut starts a further piece at
        // its own frame.
        std::vector<std::int64_t> expected{100};
        expected.insert(expected.end(), c.frames.begin(), c.frames.end());
        EXPECT_EQ(starts, expected) << c.name;
    }
}

TEST_F(AnalysisTest, CutAtSceneChangesIsOneStepThatUndoesToTheSameProject)
{
    const std::int32_t clip = addVideo(100, 200, 0.5);
    const std::string before = projectText();
    runner->sceneTimes = {2.0, 4.0};
    ASSERT_TRUE(editor->detectSceneEdits(clip, Editor::SceneAction::cut));
    finishJobs();
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 3u);
    // The in point is 0.5 s, so the change at 2 s is 1.5 s into the clip: 37.5 frames, rounded up
    // to 38. The one at 4 s is 87.5 frames in, rounded up to 88.
    EXPECT_EQ(editor->sequence.video[0].clips[1].start, 138);
    EXPECT_EQ(editor->sequence.video[0].clips[2].start, 188);
    editor->undo();
    EXPECT_EQ(projectText(), before);
}

TEST_F(AnalysisTest, SceneDetectionRefusesClipsItCannotMap)
{
    struct Case {
        const char* name;
        std::function<void(Clip&)> shape;
    };
    // Scene cuts need each source time to fall on one frame of a clip that plays forward at a
    // constant speed. A hold at 0 s still counts as a hold, and a time remapping effect rules the
    // clip out even when it is switched off.
    const Case cases[] = {
        {"reversed", [](Clip& c) { c.reversed = true; }},
        {"held", [](Clip& c) { c.hold = 0.0; }},
        {"remapped, off", [](Clip& c) {
             Effect remap = makeEffect(EffectType::timeRemapping);
             remap.on = false;
             c.effects.push_back(remap);
         }},
        {"no media", [](Clip& c) { c.media = 0; }},
    };
    for (const Case& c : cases) {
        const std::int32_t clip = addVideo(0, 100);
        editor->perform("Shape", [&](Sequence& s) { c.shape(*s.findClip(clip)); });
        EXPECT_FALSE(editor->detectSceneEdits(clip, Editor::SceneAction::cut)) << c.name;
        // Two steps to take back, the shaping and the placement, so the next case starts on an
        // empty track.
        editor->undo();
        editor->undo();
    }
    EXPECT_FALSE(editor->detectSceneEdits(999, Editor::SceneAction::cut));
    EXPECT_TRUE(editor->analysisJobs.empty());
}

TEST_F(AnalysisTest, AutoReframeBuildsANamedSequenceOfTheAskedAspect)
{
    addVideo(0, 100);
    struct Case {
        std::int32_t a;
        std::int32_t b;
        bool starts;
    };
    // Zero and negative sides have no aspect, and 1'000'000'000:1 or 1:1000 is too extreme a shape
    // to build a sequence for.
    const Case refused[] = {{0, 16, false}, {9, 0, false}, {-1, 1, false}, {1'000'000'000, 1, false}, {1, 1000, false}};
    for (const Case& c : refused)
        EXPECT_EQ(editor->autoReframe(c.a, c.b), c.starts) << c.a << ":" << c.b;
    EXPECT_TRUE(editor->analysisJobs.empty());

    runner->reframePoints = {{0.0, 0.2f, 0.5f}, {2.0, 0.8f, 0.5f}};
    const std::int32_t original = editor->sequence.id;
    const std::string before = projectText();
    ASSERT_TRUE(editor->autoReframe(9, 16));
    finishJobs();
    EXPECT_EQ(editor->sequence.name, "Sequence 01 (9x16)");
    // 1080 * 9 / 16 is 607.5, which becomes a width of 608; the height is kept.
    EXPECT_EQ(editor->sequence.width, 608);
    EXPECT_EQ(editor->sequence.height, 1080);
    EXPECT_EQ(lastStep(), "Auto Reframe");
    EXPECT_EQ(editor->analysisMessage, "Auto Reframe: sequence created (1 clips followed)");
    const Effect* motion = editor->sequence.video[0].clips[0].findEffect(EffectType::motion);
    ASSERT_NE(motion, nullptr);
    EXPECT_TRUE(motion->params[0].animated()); // Position X follows the subject
    // Kept because the undo removes the new sequence, and the id is then needed to show that it
    // can't be found.
    const std::int32_t made = editor->sequence.id;
    EXPECT_EQ(editor->analysisStatusText(), editor->analysisMessage);
    editor->undo();
    EXPECT_EQ(editor->findSequence(made), nullptr);
    EXPECT_EQ(editor->sequence.id, original);
    EXPECT_EQ(projectText(), before);
    // The line said the sequence was created: it goes with it.
    EXPECT_EQ(editor->analysisStatusText(), "");

    // With no video clips there is nothing to follow.
    editor->newProject();
    EXPECT_FALSE(editor->autoReframe(9, 16));
}

TEST_F(AnalysisTest, TrackedMaskKeysTheCentreAndOnlyWhatChanges)
{
    const std::int32_t clip = addVideo(100, 50);
    const std::int32_t mask = editor->addMask(clip, 0, {}, -1);
    struct Case {
        const char* name;
        std::vector<MaskTrackPoint> points;
        std::vector<std::size_t> keyed; // parameters that end animated
        const char* message;
    };
    // The clip starts at 100 and the playhead is at 105, so tracking begins at clip frame 5.
    // Rotation and scale that stay at 0 and 100 get no keys; 2 and 101 in the second case key them
    // as well. A single point shows no movement and counts as a failure, like none at all.
    const Case cases[] = {
        {"moving only", {{5, 0, 0, 0, 100}, {6, 3, 1, 0, 100}, {7, 6, 2, 0, 100}}, {1, 2}, "Tracked 3 frames"},
        {"turning and growing",
         {{5, 0, 0, 0, 100}, {6, 3, 1, 2, 101}},
         {1, 2, maskparam::rotation, maskparam::scale},
         "Tracked 2 frames"},
        {"nothing to follow", {}, {}, "Not enough detail inside the mask to track"},
        {"one point", {{5, 0, 0, 0, 100}}, {}, "Not enough detail inside the mask to track"},
    };
    for (const Case& c : cases) {
        editor->maskTrackingMessage.clear();
        runner->trackedPoints = c.points;
        editor->setPlayhead(105);
        const std::size_t steps = editor->historyNames().size();
        const std::string before = projectText();
        editor->trackMask(clip, mask, true);
        // Progress is -1 without a job, so this proves that tracking started before its result is
        // judged.
        ASSERT_GE(editor->maskTrackingProgress(clip), 0.0) << c.name;
        finishJobs();
        EXPECT_EQ(editor->maskTrackingMessage, c.message) << c.name;
        // A failure is kept where the job's state is read, until tracking starts again.
        const auto failure = editor->maskTrackingFailures.find(clip);
        // An empty `keyed` list marks the cases expected to fail, and only those may leave an
        // entry.
        EXPECT_EQ(failure != editor->maskTrackingFailures.end(), c.keyed.empty()) << c.name;
        const Effect& effect = editor->sequence.findClip(clip)->effects[std::size_t(mask)];
        std::vector<std::size_t> keyed;
        for (std::size_t i = 0; i < effect.params.size(); ++i)
            if (effect.params[i].animated())
                keyed.push_back(i);
        EXPECT_EQ(keyed, c.keyed) << c.name;
        if (!c.keyed.empty()) {
            EXPECT_EQ(lastStep(), "Track Mask") << c.name;
            // Keys are set at clip frames, not sequence frames: the first case reads frame 7 and
            // expects a centre X of 6.
            EXPECT_EQ(effect.params[1].valueAt(c.points.back().frame), c.points.back().centreX) << c.name;
            editor->undo();
            EXPECT_EQ(projectText(), before) << c.name;
        } else {
            EXPECT_EQ(editor->historyNames().size(), steps) << c.name;
        }
    }
}

TEST_F(AnalysisTest, TrackingRunsFromThePlayheadToTheClipsEnd)
{
    const std::int32_t clip = addVideo(100, 5);
    const std::int32_t mask = editor->addMask(clip, 0, {}, -1);
    struct Case {
        std::int64_t playhead;
        bool forward;
        std::vector<std::int64_t> frames; // empty: nothing starts
    };
    // The clip covers 100 to 104, and the expected frames count from its start. At 104 forward and
    // 100 backward no frame is left to follow. A playhead outside the clip is brought to the
    // nearest end: 50 starts at frame 0 and 500 at frame 4.
    const Case cases[] = {
        {104, true, {}},
        {100, false, {}},
        {50, true, {0, 1, 2, 3, 4}},
        {102, false, {2, 1, 0}},
        {500, false, {4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        editor->setPlayhead(c.playhead);
        editor->trackMask(clip, mask, c.forward);
        if (c.frames.empty()) {
            EXPECT_TRUE(editor->analysisJobs.empty()) << c.playhead;
            continue;
        }
        finishJobs();
        EXPECT_EQ(runner->trackedFrames(), c.frames) << c.playhead;
    }
    // Unsuitable masks, clips and media start nothing.
    editor->trackMask(clip, 0, true); // Motion, not a mask
    editor->trackMask(clip, -1, true);
    editor->trackMask(999, mask, true);
    EXPECT_TRUE(editor->analysisJobs.empty());
}

TEST_F(AnalysisTest, DestroyingTheEditorJoinsItsRunningJobs)
{
    const std::int32_t a = addVideo(0, 100);
    const std::int32_t b = addVideo(200, 100);
    runner->script.hold();
    editor->addEffect(a, EffectType::stabilizer);
    editor->trackMask(b, editor->addMask(b, 0, {}, -1), true);
    ASSERT_TRUE(editor->detectSceneEdits(b, Editor::SceneAction::cut));
    ASSERT_TRUE(editor->autoReframe(9, 16));
    // All four kinds are held at once, two of them on the same clip: jobs of different kinds don't
    // replace each other.
    ASSERT_TRUE(runner->script.waitUntilHeld(4));
    // The hold is never released here. A destructor that joined its workers without cancelling
    // them first would hang.
    editor.reset(); // must return: the held runs see the cancel
    EXPECT_EQ(runner->script.runs().size(), 4u);
}

} // namespace
} // namespace lirvo::test
