/*
 * Checks where the panel puts its search field, buttons, rows and tiles, and how wheel and pointer
 * act on that geometry. The first two tests call ProjectPanelLayout with plain sizes and need no
 * panel. The others show the fixture's panel in a window, then read its scroll and hover state or
 * count its drawing calls.
 */
#include "ui/project/tests/PanelFixture.h"

#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using pelorin::Rectangle;
using Layout = ProjectPanelLayout;

TEST(ProjectPanelLayout, SearchFieldToolbarAndTilesFollowThePanelSize)
{
    EXPECT_EQ(Layout::searchField(800, 600), (Rectangle<int> {6, 5, 240, 24}));
    EXPECT_EQ(Layout::searchField(100, 600), (Rectangle<int> {6, 5, 88, 24}));
    // 5 px stay free above and below, so a 20-px panel leaves the field 10.
    EXPECT_EQ(Layout::searchField(800, 20), (Rectangle<int> {6, 5, 240, 10}));
    const int xs[] = {4, 30, 718, 744, 770};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Layout::button(i, 800, 600), (Rectangle<int> {xs[i], 573, 26, 24})) << i;
    // Too narrow for five: the right-hand buttons get what is left, never a negative width.
    EXPECT_EQ(Layout::button(2, 100, 600), (Rectangle<int> {56, 573, 0, 24}));
    // Unclipped it would span 44 to 70; the left pair ends at 56, so 14 px remain.
    EXPECT_EQ(Layout::button(3, 100, 600).width, 14);

    struct Tiles {
        int w, columns;
    };
    // Only whole 150-px tiles count, but there is never less than one column.
    for (const Tiles t : {Tiles {149, 1}, Tiles {299, 1}, Tiles {300, 2}, Tiles {449, 2}, Tiles {450, 3}})
        EXPECT_EQ(Layout::columns(t.w), t.columns) << t.w;
    // Index 4 in two columns is row 2, column 0: 34 + 2 * 120 = 274.
    EXPECT_EQ(Layout::item(4, 1, 449, 0), (Rectangle<int> {0, 274, 150, 120}));
    EXPECT_EQ(Layout::item(3, 0, 800, 10), (Rectangle<int> {0, 124, 800, 26}));
    // The list gives up 56 px above and 30 below, the tiles 34 and 30; a negative rest becomes 0.
    EXPECT_EQ(Layout::viewHeight(600, 0), 514);
    EXPECT_EQ(Layout::viewHeight(600, 1), 536);
    EXPECT_EQ(Layout::viewHeight(40, 0), 0);
}

TEST(ProjectPanelLayout, HoverMovesInTwentyFourStepsAndStopsShortOfTheEnd)
{
    const Rectangle<int> tile {150, 34, 150, 120};
    struct Case {
        int x, y;
        std::optional<double> fraction;
    };
    // The scrub area is x 156 to 293, 138 px in 24 steps. At 293 the nearest step would be 1.0, so
    // the 0.98 cap applies.
    const Case cases[] = {
        {156, 40, 0.0},
        // 2.875 px is half of a 5.75-px step: rounds up.
        {159, 40, 1.0 / 24.0},
        {158, 40, 0.0},
        {225, 40, 12.0 / 24.0},
        {293, 40, 0.98},
        {155, 40, std::nullopt},
        {294, 40, std::nullopt},
        {200, 37, std::nullopt},
        {200, 120, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        const auto f = Layout::hoverFraction({c.x, c.y}, tile);
        ASSERT_EQ(f.has_value(), c.fraction.has_value());
        if (f) {
            EXPECT_DOUBLE_EQ(*f, *c.fraction);
        }
    }
}

TEST_F(PanelTest, TheWheelScrollsWithinTheContentOnly)
{
    for (int i = 0; i < 30; ++i)
        addMedia(MediaItem::video, 10.0);
    auto& w = show(800, 600);
    // 31 rows of 26 = 806 against a 514-px view: at most 292.
    struct Step {
        float delta;
        bool smooth;
        int offset;
    };
    // Each step starts from the last offset. A plain delta moves 120 px per unit, a smooth one 60;
    // -2.0 from 120 would reach 360 and stops at 292.
    const Step steps[] = {{0.5f, false, 0}, {-0.5f, false, 60}, {-1.0f, true, 120}, {-2.0f, false, 292},
                          {0.25f, true, 277}, {10.0f, false, 0}};
    for (const Step& s : steps) {
        panel->mouseWheelMove({}, pelorin::MouseWheelDetails {0.0f, s.delta, false, s.smooth});
        EXPECT_EQ(panel->scrollOffset, s.offset) << s.delta;
    }
    (void)w;

    // Fewer rows than fit: the offset stays 0.
    editor->mediaPool.clear();
    panel->mouseWheelMove({}, pelorin::MouseWheelDetails {0.0f, -3.0f, false, false});
    EXPECT_EQ(panel->scrollOffset, 0);
}

TEST_F(PanelTest, HoverScrubbingFollowsVideoTilesOnly)
{
    const std::int32_t video = addMedia(MediaItem::video, 10.0);
    addMedia(MediaItem::audio, 10.0);
    auto& w = show(800, 600);
    panel->setViewMode(1);
    // Tiles: the sequence at x 0, the video at 150, the audio at 300.
    w.move(225, 40);
    EXPECT_EQ(panel->hoverItem, video);
    EXPECT_DOUBLE_EQ(panel->hoverFraction, 0.5);
    w.move(375, 40);
    EXPECT_EQ(panel->hoverItem, 0);
    w.move(75, 40);
    EXPECT_EQ(panel->hoverItem, 0);
    // Hover the video again, so that leaving the window has something to clear.
    w.move(226, 40);
    EXPECT_EQ(panel->hoverItem, video);
    w.move(900, 900);
    EXPECT_EQ(panel->hoverItem, 0);

    panel->setViewMode(0);
    w.move(225, 70);
    EXPECT_EQ(panel->hoverItem, 0);
}

// Rows scrolled out of the view cost no drawing: a long project paints with as many calls as one that
// just fills the view.
TEST_F(PanelTest, RowsOutsideTheViewAreNotDrawn)
{
    const auto callsFor = [this](int media, int viewMode) {
        editor->mediaPool.clear();
        for (int i = 0; i < media; ++i)
            addMedia(MediaItem::video, 10.0);
        panel->setViewMode(viewMode);
        panel->scrollOffset = 0;
        auto& w = show(800, 600);
        w.frame();
        // The first frame used up the pending paint; without this the counted frame could have
        // nothing to draw.
        panel->repaint();
        pelorin::testing::CountingContext* counted = nullptr;
        w.frameCounting(counted);
        return counted->calls;
    };
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // 40 items already overflow both views: 41 rows take 1066 px, 41 tiles in five columns
        // 1080.
        const int filled = callsFor(40, mode);
        EXPECT_EQ(callsFor(400, mode), filled);
    }
}

} // namespace
} // namespace lirvo::test
