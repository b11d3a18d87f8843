/*
 * Paints the effect panel in a window and checks the picture, either whole against a stored golden
 * image or at chosen pixels where one colour settles the question. The tests build a clip with the
 * fixture's videoClip, change it through editor->perform, select it and open the window with show.
 * Rebuilds that were put off run in drain, so it comes before the window->frame whose picture is
 * judged. Effects 0 and 1 of a video clip are the built-in Motion and Opacity, so the effects
 * asked for in videoClip begin at index 2.
 */
#include "ui/effects/tests/EffectPanelFixture.h"

#include "editor/AnalysisJob.h"
#include "testsupport/GoldenImage.h"
#include "ui/effects/rows/EffectHeaderRow.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

class EffectGoldenTest : public EffectPanelTest {
protected:
    // A clip with Scale keyed (one key of every shape), Opacity, and a folded Gaussian Blur.
    std::int32_t keyedClip()
    {
        // Key frames count from the clip's start, not the sequence's: the clip covers frames 30 to
        // 149, and its keys at 0 to 110 lie within its 120 frames.
        const std::int32_t id = videoClip(30, 120, {EffectType::gaussianBlur});
        editor->perform("keys", [&](Sequence& s) {
            Clip* c = s.findClip(id);
            c->name = "Interview_A.mov";
            c->effects[0].params[2].keys = {{0, 100.0}, {30, 160.0, false, true, false}, {60, 120.0, false, false, true},
                                            {90, 180.0, false, true, true}, {110, 140.0, true}};
            c->effects[1].params[0].value = 80.0;
        });
        return id;
    }
};

TEST_F(EffectGoldenTest, NoClip)
{
    show(640, 420);
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_no_clip"), "");
}

TEST_F(EffectGoldenTest, KeyedMotionOpacityAndFoldedBlur)
{
    const std::int32_t id = keyedClip();
    select(id);
    show(640, 420);
    // Frame 60 of the sequence is frame 30 of this clip, where the second Scale key sits.
    editor->setPlayhead(60);
    // Fold the blur (its header lies below the window, so through its flag).
    for (const auto& row : panel->getRows())
        if (auto* header = dynamic_cast<effectrows::EffectHeaderRow*>(row.get()); header && header->effectIndex == 2)
            *header->collapsed = true;
    // Writing the flag moves no row by itself: the rebuild has to be requested, and drain has to
    // run it before the frame is painted.
    panel->rebuildAsync();
    drain();
    window->frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_keyed_clip"), "");
}

TEST_F(EffectGoldenTest, TextClipWholeList)
{
    const std::int32_t id = videoClip(0, 100, {}, 0, ClipKind::text);
    editor->perform("t", [&](Sequence& s) {
        Clip* c = s.findClip(id);
        c->text.text = "Interview\nSecond line";
        c->text.stroke = 4;
        c->text.strokeColour = 0xFFE03030;
        c->text.shadow = true;
    });
    select(id);
    show(640, 720);
    window->frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_text_clip"), "");
}

TEST_F(EffectGoldenTest, ShapeClip)
{
    const std::int32_t id = videoClip(0, 100, {}, 0, ClipKind::shape);
    select(id);
    show(640, 420);
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_shape_clip"), "");
}

TEST_F(EffectGoldenTest, LutError)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::lut});
    // The table has the two rows its stated size asks for, so a truncated file is not what is
    // tried here.
    const pelorin::File bad = folder.write("flat.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
    editor->perform("lut", [&](Sequence& s) { s.findClip(id)->effects[2].text = bad.getPath(); });
    select(id);
    show(640, 720);
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_lut_error"), "");
}

TEST_F(EffectGoldenTest, TransitionRow)
{
    const std::int32_t id = videoClip(0, 100);
    editor->perform("t", [&](Sequence& s) { s.findClip(id)->tout = Transition {TransitionType::crossDissolve, 30, 0, 0}; });
    editor->deselectAll();
    // Edge 1 is the clip's end, where tout was just set.
    editor->setSelectedTransition(Editor::TransitionSel {id, 1});
    show(640, 420);
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_transition"), "");
}

TEST_F(EffectGoldenTest, ShorterListLeavesNoPlayheadBelowIt)
{
    const std::int32_t id = videoClip(0, 200, {EffectType::gaussianBlur});
    select(id);
    show(760, 560);
    editor->setPlayhead(100);
    // Paints the line across the longer list first; without this frame nothing could be left
    // behind after the removal.
    window->frame();
    editor->removeEffect(id, 2);
    drain();
    window->frame();
    // Where the blur's rows were, the lane is the empty list's background again.
    const int x = int(panel->lane().xOfFrame(100));
    for (int y = 500; y < 560; y += 10)
        EXPECT_EQ(pixel(x, y), 0xFF1E1E1Eu) << y;
}

TEST_F(EffectGoldenTest, APlayheadOutsideTheClipDrawsNoLineThroughTheControls)
{
    const std::int32_t id = videoClip(540, 1200); // at 18 s, 40 s long
    select(id);
    show(760, 420);
    const int controls = panel->controlsWidth();
    // Copies the controls' pixels into an image of its own, so the first picture keeps its content
    // while later frames are painted.
    const auto controlsColumn = [&] {
        window->frame();
        pelorin::Image column(pelorin::Image::ARGB, controls, 420);
        for (int y = 0; y < 420; ++y)
            for (int x = 0; x < controls; ++x)
                column.setPixelAt(x, y, window->image().getPixelAt(x, y));
        return column;
    };
    // Far past the clip's end the line is off the panel: the column as it is without one.
    editor->setPlayhead(100000);
    drain();
    const pelorin::Image clear = controlsColumn();
    // Both playheads lie before the clip's start at 540, at clip frames -540 and -240, so an
    // unclipped line would fall to the left of the lane, on the controls' side.
    for (const std::int64_t playhead : {std::int64_t(0), std::int64_t(300)}) {
        editor->setPlayhead(playhead);
        drain();
        const pelorin::Image seen = controlsColumn();
        int differing = 0;
        for (int y = 0; y < 420; ++y)
            for (int x = 0; x < controls; ++x)
                differing += seen.getPixelAt(x, y) != clear.getPixelAt(x, y);
        EXPECT_EQ(differing, 0) << "playhead " << playhead;
    }
    // Inside the clip the line is on the lane, away from the controls.
    editor->setPlayhead(1140);
    drain();
    window->frame();
    // 1140 - 540 = 600, halfway through the 1200 frames. The loop accepts one pixel either side
    // because x is cut to a whole pixel here.
    const int x = int(panel->lane().xOfFrame(600));
    EXPECT_GT(x, controls);
    bool found = false;
    for (int dx = -1; dx <= 1; ++dx)
        found = found || pixel(x + dx, 22) == 0xFF2D8CEBu;
    EXPECT_TRUE(found);
}

TEST_F(EffectGoldenTest, MaskTrackingAt37)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::gaussianBlur, EffectType::mask});
    // Effect 3 is the mask; 1.0 in its parameter 12 attaches it to the blur above it.
    editor->perform("attach", [&](Sequence& s) { s.findClip(id)->effects[3].params[12].value = 1.0; });
    auto job = std::make_unique<AnalysisJob>();
    job->clipId = id;
    job->maskIndex = 3;
    // The job is only listed, not started, so nothing in this test moves its progress on from
    // 0.37.
    job->progress = 0.37f;
    editor->analysisJobs.push_back(std::move(job));
    select(id);
    show(640, 720);
    // Scrolled down to the blur and its tracking mask.
    panel->getViewport().setViewPosition(0, 380);
    window->frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_mask_tracking"), "");
    editor->analysisJobs.clear();
}

TEST_F(EffectGoldenTest, NarrowPanelWithoutLane)
{
    const std::int32_t id = keyedClip();
    select(id);
    // The keyed clip again, now 520 pixels wide instead of 640 and with the blur left unfolded.
    show(520, 420);
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_narrow"), "");
}

} // namespace
} // namespace lirvo::test
