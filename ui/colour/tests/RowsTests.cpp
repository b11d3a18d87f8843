// The colour panel's rows: geometry, drags, Shift, limits, double clicks and what they paint, driven by
// synthetic mouse events through the panel.

#include "ui/colour/tests/ColourPanelFixture.h"

#include "ui/widgets/rows/ButtonsRow.h"
#include "ui/colour/rows/CurvesRow.h"
#include "ui/colour/rows/IntensityRow.h"
#include "ui/colour/rows/SliderLook.h"
#include "ui/colour/rows/WheelsRow.h"
#include "ui/widgets/tests/CurvesGestureTable.h"
#include "testsupport/GoldenImage.h"

#include <cmath>

namespace lirvo::test {
namespace {

using rows::SliderTrack;
// The tests reach its parameters by index: 1 Contrast, 2 Highlights, 6 Saturation, 10 Faded Film,
// 11 Shadow Hue.
constexpr EffectType kColour = EffectType::tintaraColor;
constexpr int kShift = 1;

// Adds access to a slider's own track, so tests aim at values through xOf rather than at fixed
// pixels.
class ColourRows : public ColourPanelTest {
protected:
    // The track of a slider row as it lies now.
    SliderTrack track(const std::string& name)
    {
        // The name must be that of a slider row. The track comes back by value, so fetch it again
        // if the row's size changes.
        return static_cast<rows::SliderRow&>(row(name)).track();
    }
};

TEST_F(ColourRows, SliderThumbPressChangesNothingTrackPressJumpsUnroundedFirstDragRounds)
{
    // Contrast: -100 … 100, one decimal. A press on the thumb at 0 and a release leave no entry.
    const auto t = track("Contrast");
    const std::size_t entries = editor->undoStack.size();
    // 3 px off the thumb's centre is still on the thumb, so the press grabs it and does not jump.
    press("Contrast", t.xOf(0.0) + 3, 12);
    release("Contrast", t.xOf(0.0) + 3, 12);
    EXPECT_EQ(editor->undoStack.size(), entries);
    // Either outcome is fine: no effect was put on the clip at all, or its Contrast is still 0.
    EXPECT_EQ(effect(kColour) == nullptr || param(kColour, 1) == 0.0, true);

    // A press on the track jumps to the unrounded value under the pointer.
    const float x = t.xOf(37.0) + 0.37f;
    // The extra 0.37 px moves the pointer off the one-decimal grid, so an unrounded jump can be
    // told from a rounded one.
    press("Contrast", x, 12);
    const double jumped = param(kColour, 1);
    EXPECT_NEAR(jumped, t.valueAt(x), 1e-9);
    EXPECT_NE(jumped, std::round(jumped * 10) / 10) << "not rounded at the press";
    dragTo("Contrast", x + 1, 12);
    const double step = param(kColour, 1);
    // The pixel is added to the unrounded jump and the sum is rounded. On a 160 px track the press
    // gives 37.4625, one pixel adds 1.25, and 38.7125 becomes 38.7.
    EXPECT_NEAR(step, std::round((jumped + 200.0 / t.length) * 10) / 10, 1e-9);
    release("Contrast", x + 1, 12);
    // Press, jump and drag together make one history entry.
    EXPECT_EQ(editor->undoStack.size(), entries + 1);
    EXPECT_EQ(lastUndo(), "Tintara: Contrast");
}

TEST_F(ColourRows, SliderShiftDragsATenthAndHoldsAtTheEnds)
{
    const auto t = track("Shadow Hue"); // 0 … 360, no decimals, default 210
    const float start = t.xOf(210.0);
    struct Case {
        const char* what;
        float dx;
        int flags;
        double expected;
    };
    // On a 180 px track this would be 2 degrees: 10 px reach 230, 10 px with Shift reach 212, and
    // 1 px with Shift gives 210.2, which rounds back to 210.
    const double perPixel = 360.0 / t.length;
    const Case cases[] = {
        {"10 px", 10, 0, std::round(210 + 10 * perPixel)},
        {"10 px with Shift", 10, kShift, std::round(210 + 1 * perPixel)},
        {"1 px with Shift may change nothing", 1, kShift, std::round(210 + 0.1 * perPixel)},
        {"past the right end", 2000, 0, 360},
        {"past the left end", -2000, 0, 0},
    };
    for (const Case& c : cases) {
        press("Shadow Hue", start, 12, c.flags);
        dragTo("Shadow Hue", start + c.dx, 12, c.flags);
        EXPECT_DOUBLE_EQ(param(kColour, 11), c.expected) << c.what;
        release("Shadow Hue", start + c.dx, 12);
        // Puts the value back so that each case starts with the thumb under the press at 210. The
        // effect is there to be found because the drag just made has been read back from it.
        editor->perform("Back", [&](Sequence& s) { s.findClip(clipId)->findEffect(kColour)->params[11].value = 210; });
    }
}

TEST_F(ColourRows, SliderDoubleClickResetsAsOneEntry)
{
    editor->perform("Set", [&](Sequence& s) { s.findClip(clipId)->effectOfKind(kColour).params[6].value = 150; });
    const auto t = track("Saturation");
    // Counted after the edit that sets 150, so only the double click is measured.
    const std::size_t entries = editor->undoStack.size();
    // Aimed at the thumb: a press elsewhere on the track would jump and add a change of its own.
    doubleClick("Saturation", t.xOf(150.0), 12);
    EXPECT_EQ(param(kColour, 6), 100.0);
    EXPECT_EQ(lastUndo(), "Tintara: Saturation");
    EXPECT_EQ(editor->undoStack.size(), entries + 1) << "the press and release on the thumb added nothing";
    // Already at its default: another double click changes nothing and adds nothing.
    for (int again = 0; again < 2; ++again)
        doubleClick("Saturation", t.xOf(100.0), 12);
    EXPECT_EQ(editor->undoStack.size(), entries + 1);
}

TEST_F(ColourRows, NonFiniteParameterShowsAndDragsAsTheDefault)
{
    // The history's self-check compares values, and a NaN never equals itself.
    const bool verify = UndoEntry::verifyScopes;
    // The flag is static and outlives the test, so its old value is put back at the end.
    UndoEntry::verifyScopes = false;
    editor->perform("Bad file", [&](Sequence& s) { s.findClip(clipId)->effectOfKind(kColour).params[1].value = std::nan(""); });
    auto& slider = static_cast<rows::SliderRow&>(row("Contrast"));
    // Contrast has 0 as its default, which stands in for the NaN.
    EXPECT_EQ(slider.shownValue(), 0.0);
    const auto t = track("Contrast");
    press("Contrast", t.xOf(0.0), 12); // on the thumb drawn at the default
    dragTo("Contrast", t.xOf(0.0) + 10, 12);
    EXPECT_TRUE(std::isfinite(param(kColour, 1)));
    // The expected value is 10 px of travel from 0. Had the drag started from the stored NaN, the
    // sum would be NaN whatever the distance.
    EXPECT_NEAR(param(kColour, 1), std::round(10 * 200.0 / t.length * 10) / 10, 1e-9);
    release("Contrast", t.xOf(0.0) + 10, 12);
    UndoEntry::verifyScopes = verify;
}

// A value beyond the range (from a file or an agent) used to put the thumb over the value text or the label.
TEST_F(ColourRows, OutOfRangeValueShowsItsThumbAtTheTrackEnd)
{
    struct Case {
        double value;
        bool atRightEnd;
    };
    for (const Case c : {Case {1000.0, true}, Case {-1000.0, false}}) {
        editor->perform("Bad file", [&](Sequence& s) { s.findClip(clipId)->effectOfKind(kColour).params[1].value = c.value; });
        // The image is read back below, so the new value has to be painted first.
        window->frame();
        const auto t = track("Contrast");
        const auto end = at("Contrast", c.atRightEnd ? t.x0 + t.length : t.x0, t.centreY);
        // This is the fill of a thumb that is not being dragged, looked for at the very end of the
        // track.
        EXPECT_EQ(window->image().getPixelAt(int(end.x), int(end.y)).getARGB(), 0xFFE8E8ECu) << c.value;
        // Exact equality, because xOf holds the value to the range. Without that, 1000 on -100 to
        // 100 would land 5.5 track lengths from the left end.
        EXPECT_EQ(t.xOf(c.value), c.atRightEnd ? t.x0 + t.length : t.x0);
    }
}

// Pixels along the track's centre line: which part carries the accent fill.
TEST_F(ColourRows, AccentFillGrowsFromTheDefault)
{
    // One value for each kind of fill: from the centre, from the left end, and none.
    editor->perform("Set", [&](Sequence& s) {
        Effect& e = s.findClip(clipId)->effectOfKind(kColour);
        e.params[1].value = 50;  // Contrast, bipolar around 0
        e.params[10].value = 50; // Faded Film, plain from 0
        e.params[2].value = 1e-10; // Highlights: equal to its default within 1e-9
    });
    window->frame();
    auto blueAt = [&](const std::string& name, double v) {
        const auto t = track(name);
        const auto p = at(name, t.xOf(v), t.centreY);
        const std::uint32_t c = window->image().getPixelAt(int(p.x), int(p.y)).getARGB();
        // Wants much blue and little red. An accent such as 0xFF4A90E2 passes, while the thumb's
        // 0xFFE8E8EC fails on red and a dark track fails on blue.
        return (c & 0xFF) > 0xA0 && ((c >> 16) & 0xFF) < 0x70;
    };
    // The samples keep away from the thumbs at 50, which would hide the fill: 25 lies between
    // default and value, -25 on the other side of the default.
    EXPECT_TRUE(blueAt("Contrast", 25));
    EXPECT_FALSE(blueAt("Contrast", -25)) << "bipolar: from the centre, not the left end";
    EXPECT_TRUE(blueAt("Faded Film", 5));
    EXPECT_FALSE(blueAt("Faded Film", 75));
    EXPECT_FALSE(blueAt("Highlights", 0.0)); // no fill, and no change in colour of the label
}

TEST_F(ColourRows, ButtonRowHeightsAndClicksOnlyWhereReleased)
{
    int clicks = 0;
    auto make = [&](int n) {
        std::vector<rows::ButtonsRow::Button> list;
        for (int i = 0; i < n; ++i)
            list.push_back({"B", [&clicks] { ++clicks; }, {}, {}});
        return rows::ButtonsRow("b", std::move(list), 2);
    };
    // These heights fit two buttons to a line, 26 px a line and 6 px more: two lines give 58 and
    // four give 110. Three buttons still take two lines.
    EXPECT_EQ(make(4).rowHeight(), 58);
    EXPECT_EQ(make(8).rowHeight(), 110);
    EXPECT_EQ(make(3).rowHeight(), 58);

    auto& looks = static_cast<rows::ButtonsRow&>(row("looks"));
    const auto warm = looks.buttonBox(1, float(looks.getWidth()));
    const auto cool = looks.buttonBox(2, float(looks.getWidth()));
    const std::size_t entries = editor->undoStack.size();
    press("looks", (warm.x + warm.width / 2), (warm.y + warm.height / 2));
    // The press is on Warm in all three tries and only the release moves: below the button, over
    // its neighbour, and at last on Warm itself.
    release("looks", (warm.x + warm.width / 2), warm.getBottom() + 30); // outside every button
    press("looks", (warm.x + warm.width / 2), (warm.y + warm.height / 2));
    release("looks", (cool.x + cool.width / 2), (cool.y + cool.height / 2)); // over another button
    // Neither of the first two tries may apply a look, so the history has not grown.
    EXPECT_EQ(editor->undoStack.size(), entries);
    press("looks", (warm.x + warm.width / 2), (warm.y + warm.height / 2));
    release("looks", (warm.x + warm.width / 2), (warm.y + warm.height / 2));
    EXPECT_EQ(lastUndo(), "Tintara: Look Warm");
}

TEST_F(ColourRows, CurveGraphSizes)
{
    struct Case {
        float width;
        int graph;
    };
    // The graph is the width less 40 px, held between 150 and 260: 230 gives 190, 191 gives 151,
    // 100 is raised to 150 and 400 is cut to 260.
    for (const Case& c : {Case{230, 190}, Case{190, 150}, Case{400, 260}, Case{100, 150}, Case{191, 151}}) {
        EXPECT_EQ(colourrows::CurvesRow::graphSize(c.width), c.graph) << c.width;
    }
    colourrows::CurvesRow curves(panel.get(), "c");
    // The height of 1 is a dummy, because the row works out its height from the width: a graph of
    // 190 plus 40.
    curves.setBounds(0, 0, 230, 1);
    EXPECT_EQ(curves.rowHeight(), 230);
}

TEST_F(ColourRows, CurvePointsAddOnTheCurveMoveWithinNeighboursAndReset)
{
    auto& curves = static_cast<colourrows::CurvesRow&>(row("curves"));
    const float s = float(colourrows::CurvesRow::graphSize(float(curves.getWidth())));
    const float gx = colourrows::CurvesRow::graphLeft(float(curves.getWidth()));
    // Maps curve coordinates, with y pointing up, to row pixels, where y points down: y = 0 is at
    // s + 32 and y = 1 at 32.
    auto pos = [&](float x, float y) { return pelorin::Point<float>{gx + s * x, s + 32 - s * y}; };
    // Reads the stored curve anew on each call, so the indexes below refer to the points as they
    // are after the latest gesture.
    auto master = [&] { return panel->curves().master; };

    // A click on empty graph area adds a point on the curve at the pointer's x, not its y.
    auto p = pos(0.5f, 0.9f);
    press("curves", p.x, p.y);
    release("curves", p.x, p.y);
    ASSERT_EQ(master().size(), 3u);
    // Half a pixel in curve units is allowed for the pointer's position.
    EXPECT_NEAR(master()[1].x, 0.5f, 0.5f / s + 1e-4f);
    // The curve was still the diagonal, so a point on it has equal x and y; the 0.9 that was
    // clicked must not appear.
    EXPECT_NEAR(master()[1].y, master()[1].x, 1e-4f);
    EXPECT_EQ(lastUndo(), "Tintara: Curves");

    // Dragging the inner point past its right neighbour stops 0.01 before it.
    p = pos(master()[1].x, master()[1].y);
    press("curves", p.x, p.y);
    // x = 1.2 lies to the right of the graph, while y = 0.8 is inside it, so x is stopped by the
    // neighbour at 1 and y follows the pointer.
    const auto far = pos(1.2f, 0.8f);
    dragTo("curves", far.x, far.y);
    release("curves", far.x, far.y);
    EXPECT_NEAR(master()[1].x, 0.99f, 1e-5f);
    EXPECT_NEAR(master()[1].y, 0.8f, 1.0f / s);
    ASSERT_EQ(master().size(), 3u) << "dragging never removes a point";

    // The first point moves only vertically.
    p = pos(0, 0);
    press("curves", p.x, p.y);
    // The pointer also moves 0.3 sideways, which must leave x at exactly 0.
    const auto up = pos(0.3f, 0.2f);
    dragTo("curves", up.x, up.y);
    release("curves", up.x, up.y);
    EXPECT_EQ(master()[0].x, 0.0f);
    EXPECT_NEAR(master()[0].y, 0.2f, 1.0f / s);

    // Double clicks: the end points stay; an inner point goes; empty area resets the curve.
    const std::size_t entries = editor->undoStack.size();
    p = pos(master()[2].x, master()[2].y);
    doubleClick("curves", p.x, p.y);
    EXPECT_EQ(master().size(), 3u);
    // Index 1 is the inner point dragged earlier, the one point here that a double click may
    // remove.
    p = pos(master()[1].x, master()[1].y);
    doubleClick("curves", p.x, p.y);
    EXPECT_EQ(master().size(), 2u);
    EXPECT_GT(editor->undoStack.size(), entries);
    // Well above the curve, which now runs straight from (0, 0.2) to (1, 1) and is at 0.36 here,
    // so the double click hits no point.
    p = pos(0.2f, 0.9f);
    doubleClick("curves", p.x, p.y);
    // The reset also undoes the raised first point.
    EXPECT_EQ(master(), (Curve{{0, 0}, {1, 1}}));
    EXPECT_EQ(lastUndo(), "Tintara: Curves");
}

TEST_F(ColourRows, CurveGesturesAsEveryCurvesRowAnswersThem)
{
    using Self = std::remove_reference_t<decltype(*this)>;
    // Adapts this panel to the shared gesture table: the table decides what to press and expect,
    // and the driver says how that is done and read here.
    struct Driver : test::CurvesRowDriver {
        // A local class has the access rights of the member function around it, so it may call the
        // fixture's protected helpers.
        Self& t;
        explicit Driver(Self& test) : t(test) {}
        // Looked up by name on each call, so no reference is held across edits and undos.
        colourrows::CurvesRow& curves() { return static_cast<colourrows::CurvesRow&>(t.row("curves")); }
        void setMaster(const Curve& master) override
        {
            CurveSet set;
            set.master = master;
            // Goes in through the panel as a single commit, so the starting curve is itself a
            // history step.
            t.panel->setCurves(set.encode(), TintaraPanel::Phase::Commit);
            t.drain();
        }
        grading::CurvesGraph::Layout layout() override { return curves().layout(); }
        void press(pelorin::Point<float> p, int clicks) override
        {
            // The table works in the row's coordinates and the window in the panel's. The
            // fixture's press() takes no click count, so the window is called directly.
            const auto w = t.at("curves", p.x, p.y);
            t.window->move(w.x, w.y);
            t.window->press(w.x, w.y, 0, 0, clicks);
        }
        void dragTo(pelorin::Point<float> p) override { t.dragTo("curves", p.x, p.y); }
        void release(pelorin::Point<float> p) override
        {
            t.release("curves", p.x, p.y);
            t.drain();
        }
        CurveSet stored() override { return t.panel->curves(); }
        // Names run from the oldest entry to the newest.
        std::vector<std::string> undoNames() override
        {
            std::vector<std::string> names;
            for (const auto& e : t.editor->undoStack)
                names.push_back(e.name);
            return names;
        }
        // The kind of step does not matter here: curve edits share one name in this panel.
        std::string stepName(test::CurveStep) override { return "Tintara: Curves"; }
        void undo() override
        {
            t.editor->undo();
            t.drain();
        }
    } driver(*this);
    test::runCurveGestures(driver);
}

TEST_F(ColourRows, WheelGeometry)
{
    struct Case {
        float width;
        float size;
        int height;
    };
    // 212 and 374 are the widths at which the wheel just meets its limits of 56 and 110, and 600
    // is held at 110. For 300, 256 / 3 is 85.33, and the height uses its whole part: 85 + 58 =
    // 143.
    for (const Case& c : {Case{212, 56, 114}, Case{374, 110, 168}, Case{600, 110, 168}, Case{300, 256.0f / 3, 143}}) {
        const colourrows::WheelsRow::Geometry g{c.width};
        EXPECT_FLOAT_EQ(g.size, c.size) << c.width;
        colourrows::WheelsRow wheels(panel.get(), "w");
        wheels.setBounds(0, 0, int(c.width), 1);
        EXPECT_EQ(wheels.rowHeight(), c.height) << c.width;
    }
}

TEST_F(ColourRows, WheelClicksSetHueAndAmountFromTheCentre)
{
    auto& wheels = static_cast<colourrows::WheelsRow&>(row("wheels"));
    const colourrows::WheelsRow::Geometry g{float(wheels.getWidth())};
    const auto c = g.centre(1); // midtones: parameters 3, 4, 5
    const float r = g.radius;
    struct Case {
        const char* what;
        float dx, dy;
        double amount;
        double hue;
    };
    const double rimHue = 360.0; // just below the x axis: 359.6 degrees, stored as whole 360
    // Turned into a pointer offset below, with y negated because screen y grows downwards.
    const float a = float(-0.4 * std::numbers::pi / 180.0);
    // Up is a negative dy and means hue 90. The amount is the distance as a percentage of the
    // radius, so r / 2 gives 50, and it stays at 100 out to r + 4.
    const Case cases[] = {
        {"centre", 0, 0, 0, 0},
        {"halfway up", 0, -r / 2, 50, 90},
        {"rim", r, 0, 100, 0},
        {"r + 4 to the left", -(r + 4), 0, 100, 180},
        {"359.6 degrees", r * std::cos(a) * 0.8f, -r * std::sin(a) * 0.8f, std::round(0.8 * 200) / 2, rimHue},
    };
    for (const Case& k : cases) {
        // No drag in between: the press alone must set both values.
        press("wheels", c.x + k.dx, c.y + k.dy);
        release("wheels", c.x + k.dx, c.y + k.dy);
        // The pointer's position may cost up to half a unit of amount, while the hue has to be an
        // exact whole number.
        EXPECT_NEAR(param(EffectType::colorWheels, 4), k.amount, 0.5) << k.what;
        EXPECT_DOUBLE_EQ(param(EffectType::colorWheels, 3), k.hue) << k.what;
        EXPECT_EQ(lastUndo(), "Tintara: Color Wheel") << k.what;
    }
    // Beyond r + 4 nothing is hit.
    const std::size_t entries = editor->undoStack.size();
    // One pixel further out than the farthest hit above.
    press("wheels", c.x, c.y - r - 5);
    release("wheels", c.x, c.y - r - 5);
    EXPECT_EQ(editor->undoStack.size(), entries);

    // A double click on the wheel sets the amount to 0 and keeps the hue it had before: one step, into
    // which its first click's move of the puck goes.
    const double amount = param(EffectType::colorWheels, 4);
    // This is the double click's first click. It moves the puck to amount 50 and hue 90, and the
    // reset has to absorb that edit.
    press("wheels", c.x, c.y - r / 2);
    release("wheels", c.x, c.y - r / 2);
    doubleClick("wheels", c.x, c.y - r / 2);
    EXPECT_EQ(lastUndo(), "Tintara: Reset Wheel");
    // Click and reset together leave one new entry.
    EXPECT_EQ(editor->undoStack.size(), entries + 1);
    EXPECT_EQ(param(EffectType::colorWheels, 4), 0.0);
    // 360 and not 90: the hue comes from before the first click.
    EXPECT_EQ(param(EffectType::colorWheels, 3), rimHue);
    editor->undo();
    // One undo goes back past both clicks.
    EXPECT_EQ(param(EffectType::colorWheels, 4), amount);
    EXPECT_EQ(param(EffectType::colorWheels, 3), rimHue);
}

TEST_F(ColourRows, WheelLevelDragsAndResets)
{
    auto& wheels = static_cast<colourrows::WheelsRow&>(row("wheels"));
    const colourrows::WheelsRow::Geometry g{float(wheels.getWidth())};
    const float p = g.levelLength();
    // The bar starts 4 px inside the wheel's box, and its middle is level 0 because the range is
    // symmetrical.
    const float x = g.left(0) + 4 + p / 2; // level 0 of the shadows wheel
    const float y = g.size + 36;
    const std::size_t entries = editor->undoStack.size();
    press("wheels", x, y);
    release("wheels", x, y);
    EXPECT_EQ(editor->undoStack.size(), entries) << "a press on a level bar changes nothing";
    press("wheels", x, y);
    // Half the bar's length stands for 100 levels, so this reaches the upper limit.
    dragTo("wheels", x + p / 2, y);
    EXPECT_EQ(param(EffectType::colorWheels, 2), 100.0);
    // Travel is measured from the press and not from the last move, so a whole bar to the left
    // asks for -200 and is held at -100.
    dragTo("wheels", x - p, y);
    EXPECT_EQ(param(EffectType::colorWheels, 2), -100.0);
    // An eighth of the bar is about 25 levels. Whole-pixel travel can shift the result a little,
    // so the test asks only for a whole number.
    dragTo("wheels", x - p / 8, y);
    const double level = param(EffectType::colorWheels, 2);
    EXPECT_EQ(level, std::round(level));
    release("wheels", x - p / 8, y);
    EXPECT_EQ(lastUndo(), "Tintara: Wheel Level");
    // A bar does not jump to the pointer, so the reset works from its middle although the knob is
    // elsewhere.
    doubleClick("wheels", x, y);
    EXPECT_EQ(lastUndo(), "Tintara: Reset Wheel Level");
    EXPECT_EQ(param(EffectType::colorWheels, 2), 0.0);
}

TEST_F(ColourRows, GoldenCurvesAndWheels)
{
    editor->perform("Grade", [&](Sequence& s) {
        Clip& c = *s.findClip(clipId);
        CurveSet set;
        set.master = {{0, 0.05f}, {0.4f, 0.5f}, {1, 0.95f}};
        set.red = {{0, 0}, {0.6f, 0.7f}, {1, 1}};
        c.effectOfKind(EffectType::rgbCurves).data = set.encode();
        Effect& w = c.effectOfKind(EffectType::colorWheels);
        // Each wheel gets a different state: the first an amount with its hue left alone, the
        // second hue and amount, the third just a level, at index 3 * 2 + 2.
        w.params[1].value = 60;
        w.params[3].value = 120;
        w.params[4].value = 35;
        w.params[8].value = -40;
    });
    window->frame();
    for (const char* name : {"curves", "wheels"}) {
        auto& r = row(name);
        const auto origin = at(name, 0, 0);
        // The row is cut out of the window's image, so changes in other rows do not disturb its
        // golden picture.
        pelorin::Image picture(pelorin::Image::ARGB, r.getWidth(), r.getHeight());
        for (int y = 0; y < r.getHeight(); ++y)
            for (int x = 0; x < r.getWidth(); ++x)
                picture.setPixelAt(x, y, window->image().getPixelAt(int(origin.x) + x, int(origin.y) + y));
        EXPECT_EQ(lirvo::testing::compareWithGolden(picture, std::string("colour_row_") + name), "");
    }
}

TEST_F(ColourRows, IntensityRowShowsFullAndHoldsAtTheEnd)
{
    // A stored correction for the clip puts the row in; the test seeds it through a real run on a grey clip.
    editor->perform("Colour", [&](Sequence& s) {
        Clip& c = *s.findClip(clipId);
        c.kind = ClipKind::color;
        c.colour = 0xFF303030;
    });
    panel->runAuto(TintaraPanel::AutoMode::All);
    // The row is looked for only after pending work has run.
    drain();
    // Asserted, because everything below needs the row to exist.
    ASSERT_NE(panel->findRow("Intensity"), nullptr);
    EXPECT_EQ(panel->autoIntensity, 100.0);
    auto& intensity = row("Intensity");
    // track() casts to a SliderRow, so the track is built here from the row's size and the colour
    // panel's own widths.
    const SliderTrack t(float(intensity.getWidth()), float(intensity.getHeight()), 0, 100, colourrows::kSliderWidths);
    press("Intensity", t.xOf(100), 12);
    // 400 px past the right end must stay at 100.
    dragTo("Intensity", t.xOf(100) + 400, 12);
    EXPECT_EQ(panel->autoIntensity, 100.0);
    dragTo("Intensity", t.xOf(50), 12);
    EXPECT_EQ(panel->autoIntensity, 50.0);
    release("Intensity", t.xOf(50), 12);
    // The double click returns to full intensity, which is this row's default.
    doubleClick("Intensity", t.xOf(50), 12);
    EXPECT_EQ(panel->autoIntensity, 100.0);
}

} // namespace
} // namespace lirvo::test
