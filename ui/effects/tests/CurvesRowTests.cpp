/*
 * Drives the curves row through simulated mouse events in a headless window and checks the clip's
 * stored data, the undo stack and the painted picture. The fixture puts an rgbCurves effect on a
 * clip, selects it and shows the panel, so a test starts with one undo entry. Tests turn curve
 * coordinates into row pixels with drawn(), then press, move and release. stored() decodes the
 * effect's data from the live sequence, so an edit that changed only the graph object would not
 * pass.
 */
#include "ui/effects/tests/EffectPanelFixture.h"

#include "base/Translations.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "testsupport/CutText.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/PythonJudge.h"
#include "ui/effects/rows/CurvesRow.h"
#include "ui/widgets/tests/CurvesGestureTable.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;

TEST(CurvesRowRules, GraphSizeAndHeldX)
{
    struct Size {
        int row, controls;
        float expected;
    };
    // The sizes fit the narrower width less 60, held between 40 and 200: controls of 180 give 120,
    // 90 give 40 and not 30, 360 give 200. A row of 150 gives 90 even though its controls are 360
    // wide.
    for (const Size& c : {Size{640, 90, 40}, Size{640, 99, 40}, Size{640, 180, 120}, Size{640, 360, 200},
                          Size{150, 360, 90}})
        EXPECT_FLOAT_EQ(CurvesRow::graphSize(c.row, c.controls), c.expected) << c.row << " " << c.controls;
    struct Held {
        float wanted, lo, hi, expected;
    };
    // With lo 0.2 and hi 0.8 this is a plain clamp. The last two cases have lo above hi, where a
    // clamp has no valid answer, so 0.9 and 0.0 both land on (0.51 + 0.50) / 2 = 0.505.
    for (const Held& c : {Held{0.5f, 0.2f, 0.8f, 0.5f}, Held{0.9f, 0.2f, 0.8f, 0.8f}, Held{0.1f, 0.2f, 0.8f, 0.2f},
                          // Neighbours 0.01 apart: the midpoint, never past the left one.
                          Held{0.9f, 0.51f, 0.50f, 0.505f}, Held{0.0f, 0.51f, 0.50f, 0.505f}})
        EXPECT_FLOAT_EQ(grading::CurvesGraph::heldX(c.wanted, c.lo, c.hi), c.expected) << c.wanted;
}

class CurvesRowTest : public EffectPanelTest {
protected:
    std::int32_t id = 0;
    void SetUp() override
    {
        EffectPanelTest::SetUp();
        // A video clip already carries two effects, so the curves effect sits at index 2, the
        // index that stored() reads.
        id = videoClip(0, 100, {EffectType::rgbCurves});
        select(id);
        show(640, 1000);
    }
    // Looked up on each call, because a change of the effect list or the selection replaces the
    // panel's row objects and would leave a kept reference dangling.
    CurvesRow& row()
    {
        auto found = rowsOf<CurvesRow>();
        EXPECT_EQ(found.size(), 1u);
        return *found.front();
    }
    CurveSet stored() { return CurveSet::decode(liveClip(id).effects[2].data); }
    float S() { return row().graphSize(); }
    // Where a curve point is drawn.
    pelorin::Point<float> drawn(float x, float y) { return {40.0f + S() * x, 26.0f + S() * (1.0f - y)}; }
    // Takes row coordinates and moves the pointer there before pressing. A double-click is a press
    // and release with clicks 1, then a press and release with clicks 2 at the same point.
    void press(float x, float y, int clicks = 1)
    {
        const auto p = at(row(), x, y);
        window->move(p.x, p.y);
        window->press(p.x, p.y, 0, 0, clicks);
    }
    void moveTo(float x, float y)
    {
        const auto p = at(row(), x, y);
        window->move(p.x, p.y, 0x20);
    }
    void release(float x, float y)
    {
        const auto p = at(row(), x, y);
        window->release(p.x, p.y);
    }
};

TEST_F(CurvesRowTest, EmptyDataShowsFourDiagonalsAndTabsPickTheCurve)
{
    EXPECT_EQ(row().rowHeight(), 232);
    EXPECT_EQ(row().graph.channel, 0);
    EXPECT_TRUE(stored().isIdentity());
    struct Tab {
        float x;
        int channel;
    };
    // Presses at 85 and 88 fall between two tabs and keep the channel that was set before them: 85
    // leaves 0 after the press at 40, and 88 leaves 3 after the press at 235.
    for (const Tab& t : {Tab{40, 0}, Tab{85, 0}, Tab{90, 1}, Tab{140, 2}, Tab{235, 3}, Tab{88, 3}}) {
        press(t.x, 10);
        release(t.x, 10);
        EXPECT_EQ(row().graph.channel, t.channel) << t.x;
    }
    // Between tabs and outside the graph: nothing opens.
    EXPECT_FALSE(editor->liveEditActive);
    // The one entry is the "Add" step that placed the clip, so picking tabs is not an undo step.
    EXPECT_EQ(undoCount(), 1u);
}

TEST_F(CurvesRowTest, TheHintShowsEachGestureWholeInEitherLanguage)
{
    struct Case {
        Language language;
        std::vector<std::string> lines;
    };
    for (const Case& c : {Case{Language::english, {"click: add", "drag: move", "double-click: delete"}},
                          Case{Language::turkish, {"tıklama: ekle", "sürükleme: taşı", "çift tıklama: sil"}}}) {
        setLanguage(c.language);
        CurvesRow& r = row();
        pelorin::Image picture(pelorin::Image::ARGB, r.getWidth(), r.getHeight());
        // The recording context logs each text as it is drawn, so the hint can be compared word
        // for word in place of pixels.
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        r.paintEntireComponent(g, false);
        std::vector<std::string> texts;
        for (const auto& entry : context.log)
            if (entry.kind == "text") {
                EXPECT_FALSE(lirvo::testing::looksCut(entry.text)) << entry.text;
                texts.push_back(entry.text);
            }
        for (const std::string& line : c.lines)
            EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    }
    // The language is not part of the fixture, so it is set back here for the tests that run
    // afterwards.
    setLanguage(Language::english);
}

TEST_F(CurvesRowTest, AddMoveAndClampPoints)
{
    const auto entries = undoCount();
    // A left-edge click adds an inner x = 0 point after (0, 0).
    const auto edge = drawn(0.0f, 0.5f);
    press(edge.x, edge.y);
    release(edge.x, edge.y);
    CurveSet set = stored();
    ASSERT_EQ(set.master.size(), 3u);
    EXPECT_EQ(set.master[0], (CurvePoint{0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(set.master[1].x, 0.0f);
    EXPECT_FLOAT_EQ(set.master[1].y, 0.5f);
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_EQ(undoNames().back(), "Edit Curve");

    // End points move only vertically, and stay when dragged far away.
    const auto last = drawn(1.0f, 1.0f);
    // The press is exactly on the drawn point, so the vertical offset of 40 px lowers y by 40 / S:
    // with a graph of 200 px, from 1.0 to 0.8. The sideways moves of -60 and +300 must leave x at
    // 1.
    press(last.x, last.y);
    moveTo(last.x - 60, last.y + 40);
    moveTo(last.x + 300, last.y + 40);
    release(last.x + 300, last.y + 40);
    set = stored();
    ASSERT_EQ(set.master.size(), 3u);
    EXPECT_FLOAT_EQ(set.master[2].x, 1.0f);
    EXPECT_NEAR(set.master[2].y, 1.0f - 40.0f / S(), 1e-5);

    // An inner point stops 0.01 before its neighbour.
    const auto mid = drawn(0.5f, 0.5f);
    // The new point goes in at index 2, between (0, 0.5) and the end point at x = 1. Dragged
    // towards x = 1, it is held at 1 - 0.01 = 0.99.
    press(mid.x, mid.y);
    moveTo(mid.x + 20, mid.y);
    moveTo(drawn(1.0f, 0.5f).x, mid.y);
    release(drawn(1.0f, 0.5f).x, mid.y);
    set = stored();
    ASSERT_EQ(set.master.size(), 4u);
    EXPECT_NEAR(set.master[2].x, 0.99f, 1e-5);
    // Three steps so far: the edge point, the end point's move, and the last point, whose adding
    // and dragging in one press count as a single step.
    EXPECT_EQ(undoCount(), entries + 3);

    // A press on a point released without moving records nothing.
    const auto still = drawn(set.master[2].x, set.master[2].y);
    press(still.x, still.y);
    release(still.x, still.y);
    EXPECT_EQ(undoCount(), entries + 3);
}

TEST_F(CurvesRowTest, FarOutsideDeletesForTheRestOfThePress)
{
    const auto p = drawn(0.5f, 0.3f);
    press(p.x, p.y);
    moveTo(p.x, p.y + 10);
    // The graph's bottom edge is at 26 + S, so this is 47 px below it. The point is dropped while
    // the button is still down, and dragPoint becomes -1.
    moveTo(p.x, 26 + S() + 47);
    EXPECT_EQ(row().graph.dragPoint, -1);
    // Coming back inside within the same press must not bring the point back or add a new one.
    moveTo(p.x, p.y);
    release(p.x, p.y);
    EXPECT_EQ(stored().master.size(), 2u);
    EXPECT_TRUE(stored().isIdentity());
}

TEST_F(CurvesRowTest, DoubleClicks)
{
    const auto entries = undoCount();
    // On an end point: nothing.
    const auto first = drawn(0.0f, 0.0f);
    press(first.x, first.y);
    release(first.x, first.y);
    press(first.x, first.y, 2);
    release(first.x, first.y);
    EXPECT_EQ(undoCount(), entries);
    EXPECT_EQ(stored().master.size(), 2u);

    // On empty area: the curve resets, and the point the first press added goes into that one step.
    const auto p = drawn(0.3f, 0.7f);
    press(p.x, p.y);
    release(p.x, p.y);
    // The second press lands on the point that the first one has just added. It must still count
    // as a double-click on empty area, giving "Reset Curve" and not "Delete Curve Point".
    press(p.x, p.y, 2);
    release(p.x, p.y);
    const auto names = undoNames();
    // The count grows by one for both presses together, so the step that added the point is
    // replaced and does not stay below the reset.
    ASSERT_EQ(names.size(), entries + 1);
    EXPECT_EQ(names[entries], "Reset Curve");
    EXPECT_TRUE(stored().isIdentity());
}

TEST_F(CurvesRowTest, ADoubleClickOnATabAfterAddingAPointOnlyPicksTheTab)
{
    const auto p = drawn(0.3f, 0.7f);
    press(p.x, p.y);
    release(p.x, p.y);
    const auto names = undoNames();
    // x = 95 is on the tab of channel 1. The double-click there must not fold the earlier point
    // into a reset, so the undo names stay as they were.
    press(95, 10);
    release(95, 10);
    press(95, 10, 2);
    release(95, 10);
    EXPECT_EQ(row().graph.channel, 1);
    EXPECT_EQ(stored().master.size(), 3u);
    EXPECT_EQ(undoNames(), names);
}

TEST_F(CurvesRowTest, GesturesAsEveryCurvesRowAnswersThem)
{
    using Self = std::remove_reference_t<decltype(*this)>;
    // Adapts this fixture to the driver that the shared gesture table talks to. It holds the test
    // as its own generated class, because C++ allows access to the fixture's protected members
    // through that type but not through a CurvesRowTest reference.
    struct Driver : CurvesRowDriver {
        Self& t;
        explicit Driver(Self& test) : t(test) {}
        void setMaster(const Curve& master) override
        {
            CurveSet set;
            set.master = master;
            // Writes the data as an undo step of its own, named "Set Curves", with the other three
            // curves as a default CurveSet has them.
            t.editor->perform("Set Curves", [&](Sequence& s) { s.findClip(t.id)->effects[2].data = set.encode(); });
        }
        grading::CurvesGraph::Layout layout() override { return t.row().layout(); }
        void press(pelorin::Point<float> p, int clicks) override { t.press(p.x, p.y, clicks); }
        void dragTo(pelorin::Point<float> p) override { t.moveTo(p.x, p.y); }
        void release(pelorin::Point<float> p) override { t.release(p.x, p.y); }
        CurveSet stored() override { return t.stored(); }
        std::vector<std::string> undoNames() override { return t.undoNames(); }
        std::string stepName(CurveStep step) override
        {
            return step == CurveStep::drag ? "Edit Curve" : step == CurveStep::reset ? "Reset Curve" : "Delete Curve Point";
        }
        void undo() override { t.editor->undo(); }
    } driver(*this);
    runCurveGestures(driver);
}

TEST_F(CurvesRowTest, StoredFloatsDecodeToTheDrawnPointsAndThePathPassesThroughThem)
{
    // Four edited curves, one point each, through the tabs.
    const float picks[4][2] = {{0.25f, 0.4f}, {0.5f, 0.8f}, {0.7f, 0.3f}, {0.4f, 0.6f}};
    for (int c = 0; c < 4; ++c) {
        // The tabs are 50 px apart, so this presses at 45, 95, 145 and 195 for channels 0 to 3.
        // Blue is picked last and stays the shown curve, on which the loop at the end relies.
        press(45.0f + 50.0f * float(c), 10);
        release(45.0f + 50.0f * float(c), 10);
        const auto p = drawn(picks[c][0], picks[c][1]);
        press(p.x, p.y);
        release(p.x, p.y);
    }
    window->frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_four_curves"), "");

    // python's struct reads the stored floats: count, then x, y pairs, per curve.
    const auto& data = liveClip(id).effects[2].data;
    // An independent reader of the stored layout: little-endian floats, each curve being its point
    // count followed by that many pairs. Four curves of three points make 4 * (1 + 6) = 28 floats.
    const auto result = lirvo::testing::runPython(
        "import struct,sys\n"
        "b=sys.stdin.buffer.read(); f=struct.unpack('<%df'%(len(b)//4), b); i=0\n"
        "for c in range(4):\n"
        "  n=int(f[i]); i+=1\n"
        "  print(' '.join('%.4f,%.4f'%(f[i+2*k],f[i+2*k+1]) for k in range(n))); i+=2*n\n",
        lirvo::testing::rawBytes(data));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string expected;
    const CurveSet set = stored();
    const Curve* all[4] = {&set.master, &set.red, &set.green, &set.blue};
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(all[c]->size(), 3u);
        EXPECT_NEAR((*all[c])[1].x, picks[c][0], 0.01);
        EXPECT_NEAR((*all[c])[1].y, picks[c][1], 0.01);
        for (const CurvePoint& p : *all[c])
            expected += fmt::format("{:.4f},{:.4f} ", p.x, p.y);
        // Turns the trailing space into the newline that python's print puts after each curve, so
        // the two texts can be compared whole.
        expected.back() = '\n';
    }
    EXPECT_EQ(result.out, expected);

    // The blue curve (the edited one) is drawn through each of its points' circles.
    for (const CurvePoint& p : set.blue) {
        const auto d = drawn(p.x, p.y);
        const float v = curveValueAt(set.blue, p.x);
        // Evaluates the curve at the point's own x and allows 4 px between that height and the
        // point's drawn centre.
        EXPECT_NEAR(26.0f + (1.0f - v) * S(), d.y, 4.0f);
    }
}

} // namespace
} // namespace lirvo::test
