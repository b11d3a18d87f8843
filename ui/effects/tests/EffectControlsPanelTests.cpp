/*
 * Checks how the effect controls panel lays out, rebuilds, scrolls and paints its rows as the
 * selection, the effects and the playhead change. Most tests add a clip, select it, show the panel
 * in a headless window and then edit through the editor, reading the panel's rows or pixels
 * afterwards. The panel compares a structure key with the one it was built from: a change of
 * structure makes new row objects, while a change of value keeps the old ones. Two parts work
 * without the panel: the section headings in their two looks, and the arithmetic of the keyframe
 * lane.
 */
#include "ui/effects/tests/EffectPanelFixture.h"

#include "ui/effects/rows/ChoiceParamRow.h"
#include "ui/effects/rows/EffectHeaderRow.h"
#include "ui/effects/rows/InfoRow.h"
#include "ui/effects/rows/ParamRow.h"
#include "ui/effects/rows/SectionLook.h"
#include "ui/effects/rows/TransitionRow.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;

// The addresses of the row objects stand for their identity: a refresh keeps them and a rebuild
// changes them. They are only compared and never followed, since the rows behind an older list may
// be gone.
std::vector<const void*> identities(const EffectControlsPanel& p)
{
    std::vector<const void*> ids;
    for (const auto& r : p.getRows())
        ids.push_back(r.get());
    return ids;
}

TEST_F(EffectPanelTest, ControlsWidthFollowsTheVisibleWidthAndRatio)
{
    struct Case {
        int width, controls;
        bool splitter;
    };
    select(videoClip(0, 100));
    // Up to 520 px the controls take the whole width and there is no splitter. From 521 they get
    // 58 percent, rounded: 521 * 0.58 = 302.18 gives 302, and 1000 gives 580.
    for (const Case c : {Case {520, 520, false}, Case {521, 302, true}, Case {1000, 580, true}}) {
        show(c.width, 1000); // tall enough for no scroll bar
        EXPECT_EQ(panel->controlsWidth(), c.controls) << c.width;
        EXPECT_EQ(panel->getSplitter().isVisible(), c.splitter) << c.width;
        // Detaches the panel from this window before show() builds the next one around it.
        window.reset();
    }
}

TEST_F(EffectPanelTest, SplitterStopsAtBothLimitsAndDoubleClickRestores)
{
    select(videoClip(0, 100));
    show(1000, 1400);
    ASSERT_EQ(panel->controlsWidth(), 580);
    const int v = panel->visibleWidth();
    auto dragSplitterTo = [&](float x) {
        // The splitter sits at the controls' current width, so the start is read again for every
        // drag.
        const float x0 = float(panel->controlsWidth());
        window->move(x0, 10);
        window->press(x0, 10);
        window->move(x, 10, 0x20);
        window->release(x, 10);
    };
    dragSplitterTo(5);
    // The left limit is a fixed 240 px for the controls. The right limit below leaves 120 px for
    // the lane, so a visible width of 1000 allows at most 880.
    EXPECT_EQ(panel->controlsWidth(), 240);
    dragSplitterTo(990);
    EXPECT_EQ(panel->controlsWidth(), v - 120);
    const float x0 = float(panel->controlsWidth());
    window->move(x0, 10);
    window->press(x0, 10, 0, 0, 1);
    window->release(x0, 10);
    window->press(x0, 10, 0, 0, 2);
    window->release(x0, 10);
    // The double-click goes back to the 58 percent ratio, not to the width before the last drag.
    EXPECT_EQ(panel->controlsWidth(), int(std::lroundf(float(v) * 0.58f)));
    // The rows follow the split at once.
    for (auto* r : rowsOf<ParamRow>())
        EXPECT_EQ(r->resetButton.getX(), panel->controlsWidth() - 24);
}

TEST_F(EffectPanelTest, StructureKeysNameClipTransitionOrNothing)
{
    show();
    EXPECT_EQ(panel->structureKey(), "none");
    // The clip gets the fixed id 12 so that the key can be written out. The list at the key's end
    // has an entry for each effect in order: two the clip starts with, then the blur's 4.
    const std::int32_t id = videoClip(0, 100, {EffectType::gaussianBlur}, 12);
    select(id);
    EXPECT_EQ(panel->structureKey(), "12:0:0,1,4,");
    EXPECT_EQ(panel->builtStructureKey(), "12:0:0,1,4,");
    editor->perform("Transition", [&](Sequence& s) {
        s.findClip(id)->tout = Transition {TransitionType::crossDissolve, 10, 0, 0};
    });
    editor->deselectAll();
    // Side 1 is the transition at the clip's end, the tout set above. The panel then shows a
    // single row for it but keeps the clip's id in clipId.
    editor->setSelectedTransition(Editor::TransitionSel {12, 1});
    EXPECT_EQ(panel->structureKey(), "trans:12:1:false");
    ASSERT_EQ(panel->getRows().size(), 1u);
    EXPECT_NE(dynamic_cast<TransitionRow*>(panel->getRows()[0].get()), nullptr);
    EXPECT_EQ(panel->clipId, 12);
}

TEST_F(EffectPanelTest, ValueAndKeyChangesRefreshWhileStructureChangesRebuild)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::gaussianBlur, EffectType::tint});
    const std::int32_t other = videoClip(200, 50);
    select(id);
    show();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool rebuilds;
    };
    // The cases run in order on the same clip and build on each other: "move key" moves the key
    // that "keys" made at frame 3, and "remove" takes index 4, the invert that "add" appended
    // after blur (2) and tint (3).
    const Case cases[] = {
        {"value", [&] { editor->perform("v", [&](Sequence& s) { s.findClip(id)->effects[0].params[2].value = 50; }); },
         false},
        {"keys", [&] { editor->perform("k", [&](Sequence& s) { s.findClip(id)->effects[0].params[2].setAnimated(true, 3); }); },
         false},
        {"move key", [&] { editor->perform("m", [&](Sequence& s) { s.findClip(id)->effects[0].params[2].moveKey(3, 9); }); },
         false},
        {"effect off", [&] { editor->perform("o", [&](Sequence& s) { s.findClip(id)->effects[2].on = false; }); }, false},
        {"playhead", [&] { editor->setPlayhead(40); }, false},
        {"add", [&] { editor->addEffect(id, EffectType::invert); }, true},
        {"remove", [&] { editor->removeEffect(id, 4); }, true},
        {"reorder", [&] { editor->perform("r", [&](Sequence& s) { std::swap(s.findClip(id)->effects[2], s.findClip(id)->effects[3]); }); },
         true},
        {"selection", [&] { select(other); }, true},
    };
    for (const Case& c : cases) {
        const auto before = identities(*panel);
        c.change();
        // Read before drain(), so a rebuild has to happen within the change itself and not in a
        // message that is handled later.
        const auto after = identities(*panel);
        if (c.rebuilds)
            EXPECT_NE(before, after) << c.what;
        else
            EXPECT_EQ(before, after) << c.what;
        drain();
    }
}

TEST_F(EffectPanelTest, ScrollPositionSurvivesARebuildClampedOnlyAsNeeded)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::tintaraColor, EffectType::gaussianBlur});
    select(id);
    show(640, 300);
    auto& vp = panel->getViewport();
    vp.setViewPosition(0, 200);
    ASSERT_EQ(vp.getViewPosition().y, 200);
    editor->removeEffect(id, 3); // the blur: the list stays long enough
    EXPECT_EQ(vp.getViewPosition().y, 200);
    editor->removeEffect(id, 2); // the colour effect: now the list is short
    // The furthest the shorter list can scroll, or 0 when it fits the view. The old position of
    // 200 is lowered only as far as this demands.
    const int most = std::max(0, panel->getContent().getHeight() - vp.getHeight());
    EXPECT_EQ(vp.getViewPosition().y, std::min(200, most));
    EXPECT_LT(vp.getViewPosition().y, 200);
    // No strip of the panel shows below a list that became shorter.
    EXPECT_GE(panel->getContent().getY() + panel->getContent().getHeight(), vp.getHeight());
    editor->removeEffect(id, 2);
    // Clearing the selection and choosing the clip again rebuilds the list twice, and the rule
    // about the bottom edge must hold after that too.
    editor->deselectAll();
    select(id);
    EXPECT_GE(panel->getContent().getY() + panel->getContent().getHeight(), vp.getHeight());
}

TEST_F(EffectPanelTest, StripesRestartAfterEveryHeader)
{
    select(videoClip(0, 100, {EffectType::gaussianBlur}));
    show(640, 420);
    // A header takes no stripe and resets the count: after a header, three rows are light, dark,
    // light, and the first row under the next header is light again.
    bool expectLight = true;
    for (const auto& row : panel->getRows()) {
        if (row->isHeader()) {
            expectLight = true;
            continue;
        }
        EXPECT_EQ(row->alternate, expectLight);
        expectLight = !expectLight;
    }
    // Painted: the first Motion parameter light, the next dark, the header its own grey.
    const auto params = rowsOf<ParamRow>();
    const auto headers = rowsOf<EffectHeaderRow>();
    ASSERT_GE(params.size(), 2u);
    const auto p0 = at(*params[0], 4, 3), p1 = at(*params[1], 4, 3), h0 = at(*headers[0], 4, 2);
    EXPECT_EQ(pixel(int(p0.x), int(p0.y)), 0xFF2B2B30u);
    EXPECT_EQ(pixel(int(p1.x), int(p1.y)), 0xFF1C1C1Fu);
    EXPECT_EQ(pixel(int(h0.x), int(h0.y)), 0xFF202020u);
}

// The side panels' section titles and these headings are one row in two looks: the bar's height and
// inset, and whether a long title stops before the button's place or runs to the row's end.
TEST(SectionLooks, EachPanelsHeadingFollowsItsLook)
{
    // This test has no fixture, so the message thread is set here before a component is made.
    pelorin::MessageLoop::instance().setMessageThread();
    struct Case {
        const char* panel;
        rows::SectionRow::Look look;
        int height;
        bool barOnTheTopLine, titleToTheEnd;
    };
    const Case cases[] = {
        {"side panels", rows::SectionRow::Look {}, 28, false, false},
        {"Effect Controls", kSectionLook, 24, true, true},
    };
    for (const Case& c : cases) {
        // Sixty wide letters cannot fit in 300 px, so the title runs up to whatever limit the look
        // gives it.
        rows::SectionRow row(std::string(60, 'W'), c.look);
        EXPECT_EQ(row.rowHeight(), c.height) << c.panel;
        EXPECT_TRUE(row.isHeader()) << c.panel;
        pelorin::testing::TestWindow w(row, 300, row.rowHeight());
        w.frame();
        const auto pixel = [&w](int x, int y) { return w.image().getPixelAt(x, y).getARGB(); };
        // The top pixel line has the fill colour only when the bar starts at the row's upper edge;
        // a look with an inset shows something else there.
        EXPECT_EQ(pixel(150, 0) == c.look.fill, c.barOnTheTopLine) << c.panel;
        // Ink of the title in the last 45 px, where the side panels keep the button's place.
        bool ink = false;
        for (int x = 255; x < 295; ++x)
            for (int y = 0; y < row.rowHeight(); ++y)
                ink = ink || ((pixel(x, y) >> 8) & 0xFF) > 0x50;
        EXPECT_EQ(ink, c.titleToTheEnd) << c.panel;
    }
}

TEST_F(EffectPanelTest, LaneOfAClipWithoutFramesAndAPlayheadBeforeTheClip)
{
    const std::int32_t empty = videoClip(100, 0);
    LaneGeometry lane {300, 640, 0, true};
    // The lane keeps 8 px free at both ends, so it spans 308 to 632, which is 324 px. With no
    // frames the divisor is held at 1, and frame 1 falls on the right end.
    EXPECT_FLOAT_EQ(lane.xOfFrame(1), 300 + 8 + 324.0f); // divisor 1
    for (float x : {0.0f, 300.0f, 500.0f, 639.0f})
        EXPECT_EQ(lane.clampedFrameAt(x), 0) << x; // never frame -1
    lane.duration = 100;
    // xOfFrame does not clamp, so a frame before the clip lies left of the lane's start at 308.
    // Only the way back from x to a frame is held to 0..99.
    EXPECT_LT(lane.xOfFrame(-10), 308.0f);
    EXPECT_EQ(lane.clampedFrameAt(10000.0f), 99);
    EXPECT_EQ(lane.clampedFrameAt(-10000.0f), 0);

    // A lane click on a clip without frames puts the playhead on the clip, not before it.
    select(empty);
    show(640, 420);
    // Starting from 0 makes sure the click itself moves the playhead: the clip's start 100 plus
    // lane frame 0 gives 100.
    editor->setPlayhead(0);
    const auto rows = rowsOf<ParamRow>();
    ASSERT_FALSE(rows.empty());
    clickIn(*rows[0], float(panel->controlsWidth() + 100), 19);
    EXPECT_EQ(editor->playhead, 100);

    // Before the clip the header shows no playhead line: it belongs on the lane, which starts at the clip.
    const std::int32_t later = videoClip(300, 100);
    select(later);
    editor->setPlayhead(290);
    window->frame();
    int blue = -1;
    // Searches one pixel line across the whole window for a colour with strong blue and little
    // red; -1 means that none was found.
    for (int x = 0; x < 640; ++x)
        if (const std::uint32_t c = pixel(x, 22); (c & 0xFF) > 0xB0 && ((c >> 16) & 0xFF) < 0x70) { // the blue line
            blue = x;
            break;
        }
    EXPECT_EQ(blue, -1);
}

TEST_F(EffectPanelTest, NothingSelectedShowsTheHint)
{
    show(640, 420);
    EXPECT_TRUE(panel->getRows().empty());
    EXPECT_EQ(panel->clipId, 0);
    EXPECT_EQ(pixel(5, 5), 0xFF1E1E1Eu);
    // The grey hint is painted in the middle, with no list or splitter over it.
    int grey = 0;
    // Counts the pixels in a 140 by 20 area at the middle that differ from the background, so the
    // check does not depend on exact glyph shapes.
    for (int x = 250; x < 390; ++x)
        for (int y = 200; y < 220; ++y)
            grey += pixel(x, y) != 0xFF1E1E1Eu;
    EXPECT_GT(grey, 50);
    EXPECT_FALSE(panel->getSplitter().isVisible());
}

} // namespace
} // namespace lirvo::test
