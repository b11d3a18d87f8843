/*
 * Checks the rows that create masks and the row that tracks them, by building clips, showing them
 * in the panel and clicking the rows' buttons. Effect indices tie the checks together: a clip here
 * carries two built-in effects at 0 and 1, so the ones a test lists begin at 2, and a tools row
 * with index -1 belongs to the clip's opacity. Tracking is simulated by putting jobs into the
 * editor's list, from which the tracking row takes its status text and button states.
 */
#include "ui/effects/tests/EffectPanelFixture.h"

#include "editor/AnalysisJob.h"
#include "ui/effects/rows/EffectHeaderRow.h"
#include "ui/effects/rows/MaskToolsRow.h"
#include "ui/effects/rows/MaskTrackRow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;

class MaskRowsTest : public EffectPanelTest {
protected:
    // Gives null when no tools row has that index. The pointer lasts until the panel rebuilds its
    // rows, so the tests look the row up again after a click.
    MaskToolsRow* toolsFor(int effectIndex) const
    {
        for (auto* r : rowsOf<MaskToolsRow>())
            if (r->effectIndex == effectIndex)
                return r;
        return nullptr;
    }
    // A tracking of the clip's mask held at a progress, as the editor's worker would report it.
    void holdTracking(std::int32_t clip, int mask, float progress)
    {
        // The job carries the current sequence's id and then belongs to the editor's list. No
        // worker runs behind it, so its progress changes only when the test writes it.
        auto job = std::make_unique<AnalysisJob>();
        job->clipId = clip;
        job->maskIndex = mask;
        job->progress = progress;
        job->sequenceId = editor->sequence.id;
        editor->analysisJobs.push_back(std::move(job));
    }
    void TearDown() override
    {
        // The list is the editor's, so it is emptied before the base teardown runs.
        editor->analysisJobs.clear();
        EffectPanelTest::TearDown();
    }
};

TEST_F(MaskRowsTest, ToolRowsSitUnderOpacityAndEveryMaskableEffect)
{
    const std::int32_t id =
        videoClip(0, 100, {EffectType::gaussianBlur, EffectType::mask, EffectType::trackMatteKey, EffectType::tint});
    select(id);
    show(640, 1400);
    std::vector<int> under;
    for (auto* r : rowsOf<MaskToolsRow>())
        under.push_back(r->effectIndex);
    // Blur is at 2, the mask at 3, the matte key at 4 and tint at 5. The mask and the matte key
    // get no tools row, which leaves opacity, blur and tint.
    EXPECT_EQ(under, (std::vector<int> {-1, 2, 5}));
    // Each tools row follows its effect's header directly.
    const auto& rows = panel->getRows();
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (auto* tools = dynamic_cast<MaskToolsRow*>(rows[i].get())) {
            auto* header = dynamic_cast<EffectHeaderRow*>(rows[i - 1].get());
            ASSERT_NE(header, nullptr);
            // Opacity's tools use -1 although the header above them has index 1, hence the
            // mapping.
            EXPECT_EQ(header->effectIndex, tools->effectIndex < 0 ? 1 : tools->effectIndex);
        }
    EXPECT_EQ(rowsOf<MaskTrackRow>().size(), 1u);
    EXPECT_EQ(rowsOf<MaskTrackRow>()[0]->maskIndex, 3);
    // Audio clips get none.
    select(videoClip(0, 100, {}, 0, ClipKind::audio));
    EXPECT_TRUE(rowsOf<MaskToolsRow>().empty());
}

TEST_F(MaskRowsTest, ButtonsMakeMasksAfterTheirEffectOrArmThePen)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::gaussianBlur, EffectType::tint});
    select(id);
    show(640, 1400);
    clickIn(toolsFor(2)->ellipseButton, 10, 10); // rebuilds inside the click
    EXPECT_EQ(undoNames().back(), "Add Ellipse Mask");
    // Four effects become five: the mask takes index 3, right behind the blur at 2, and tint moves
    // from 4 to 5 only after the next click.
    ASSERT_EQ(liveClip(id).effects.size(), 5u);
    EXPECT_EQ(liveClip(id).effects[3].type, EffectType::mask);
    EXPECT_TRUE(liveClip(id).effects[3].isAttachedMask());
    drain();
    clickIn(toolsFor(2)->polygonButton, 10, 10);
    EXPECT_EQ(undoNames().back(), "Add Rectangle Mask");
    EXPECT_EQ(liveClip(id).effects[4].type, EffectType::mask);
    EXPECT_DOUBLE_EQ(liveClip(id).effects[4].params[0].value, 1.0);
    // The second mask went behind the first, not between it and the blur.
    EXPECT_EQ(liveClip(id).effects[5].type, EffectType::tint);
    drain();
    const auto entries = undoCount();
    clickIn(toolsFor(-1)->penButton, 10, 10);
    EXPECT_EQ(editor->penMaskTarget, -1);
    EXPECT_EQ(editor->tool, 11);
    toolsFor(5)->penButton.onClick(); // below the two masks' rows, out of the window
    EXPECT_EQ(editor->penMaskTarget, 5);
    // Arming the pen changes the editor's tool and target but not the clip, so there is nothing to
    // undo.
    EXPECT_EQ(undoCount(), entries);
}

TEST_F(MaskRowsTest, TrackRowStates)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::mask});
    const std::int32_t title = videoClip(200, 100, {EffectType::mask}, 0, ClipKind::text);
    editor->maskTrackingMessage = "Tracked 12 frames";
    select(title);
    show(640, 1400);
    MaskTrackRow* row = rowsOf<MaskTrackRow>().at(0);
    EXPECT_EQ(row->statusText(), "video only");
    EXPECT_FALSE(row->backwardButton.isEnabled());
    EXPECT_FALSE(row->forwardButton.isEnabled());

    select(id);
    // Selecting another clip replaces the rows, so the earlier pointer must not be used again.
    row = rowsOf<MaskTrackRow>().at(0);
    EXPECT_EQ(row->statusText(), "Tracked 12 frames"); // one outcome for every clip
    EXPECT_TRUE(row->forwardButton.isEnabled());
    EXPECT_FALSE(row->stopButton.isVisible());

    // Index 2 is the mask itself, the first effect after the two built-in ones.
    holdTracking(id, 2, 0.37f);
    row->refresh();
    EXPECT_EQ(row->statusText(), "37%");
    EXPECT_FALSE(row->backwardButton.isEnabled());
    EXPECT_TRUE(row->stopButton.isVisible());
    EXPECT_EQ(row->stopButton.getX(), std::max(panel->controlsWidth() - 60, 160));
    // It repaints by itself while the tracking runs and nothing else changes.
    editor->analysisJobs.back()->progress = 0.5f;
    // Draws whatever is pending first, so that a non-empty frame in the loop must come from the
    // row's own repainting. The loop waits at most 50 times 20 ms, about a second.
    window->frame();
    bool repainted = false;
    for (int i = 0; i < 50 && !repainted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        drain();
        repainted = !window->frame().isEmpty();
    }
    EXPECT_TRUE(repainted);
    EXPECT_EQ(row->statusText(), "50%");
    clickIn(row->stopButton, 20, 10);
    EXPECT_TRUE(editor->analysisJobs.back()->cancel.load());
    // The cancelled job is still in the list, yet the row already treats the tracking as over:
    // Stop disappears and a new tracking can start.
    row->refresh();
    EXPECT_FALSE(row->stopButton.isVisible());
    EXPECT_TRUE(row->forwardButton.isEnabled());
}

} // namespace
} // namespace lirvo::test
