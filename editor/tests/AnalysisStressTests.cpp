#include "editor/tests/AnalysisFixture.h"

namespace lirvo::test {
namespace {

// Workers report progress and finish while the message thread edits, polls and reads their progress; run
// under TSan this shows the jobs share nothing but their atomics and their results after `done`.
TEST_F(AnalysisTest, FourJobsRunWhileTheMessageThreadEdits)
{
    runner->sceneTimes = {1.0, 2.0};
    runner->reframePoints = {{0.0, 0.3f, 0.5f}, {1.0, 0.7f, 0.5f}};
    runner->trackedPoints = {{0, 0, 0, 0, 100}, {1, 3, 0, 0, 100}, {2, 6, 0, 0, 100}};
    std::vector<float> steps;
    for (int i = 1; i <= 200; ++i)
        steps.push_back(static_cast<float>(i) / 200.0f);
    runner->script.setSteps(steps);
    for (int round = 0; round < 8; ++round) {
        const std::int32_t a = addVideo(1000 * round, 100, 0.0, 0);
        const std::int32_t b = addVideo(1000 * round, 100, 0.0, 1);
        const std::int32_t mask = editor->addMask(b, 0, {}, -1);
        editor->setPlayhead(1000 * round);
        editor->addEffect(a, EffectType::stabilizer);
        editor->trackMask(b, mask, true);
        ASSERT_TRUE(editor->detectSceneEdits(a, Editor::SceneAction::addMarkers));
        ASSERT_TRUE(editor->autoReframe(1, 1));
        for (int i = 0; i < 200 && !editor->analysisJobs.empty(); ++i) {
            addVideo(1000 * round + 200 + i, 1, 0.0, 2);
            editor->stabilizerProgress(a);
            editor->maskTrackingProgress(b);
            editor->analysisStatusText();
            now += 0.1;
            tick();
        }
        waitForJobs();
        while (!editor->analysisJobs.empty())
            tick();
        // Auto reframe made the copy live; go back to the edited sequence for the next round.
        editor->activateSequence(1);
    }
}

TEST_F(AnalysisTest, DestroyingTheEditorMidJobJoinsEveryWorker)
{
    runner->script.setSteps({0.5f});
    for (int round = 0; round < 4; ++round) {
        runner->script.hold();
        const std::int32_t a = addVideo(0, 100, 0.0, 0);
        const std::int32_t b = addVideo(0, 100, 0.0, 1);
        editor->addEffect(a, EffectType::stabilizer);
        editor->trackMask(b, editor->addMask(b, 0, {}, -1), true);
        ASSERT_TRUE(editor->detectSceneEdits(b, Editor::SceneAction::cut));
        ASSERT_TRUE(editor->autoReframe(9, 16));
        ASSERT_TRUE(runner->script.waitUntilHeld(4 * (round + 1)));
        editor.reset(); // returns only once every held worker has seen its cancel
        EXPECT_EQ(runner->script.runs().size(), std::size_t(4 * (round + 1)));
        SetUp();
    }
}

} // namespace
} // namespace lirvo::test
