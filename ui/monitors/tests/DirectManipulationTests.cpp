// Moving, scaling and rotating clips on the program monitor, shapes, titles and angles drawn or picked
// on it, and masks drawn and edited point by point: each checked in the sequence and the undo stack.

#include "ui/monitors/ProgramMonitor.h"

#include "editor/EditTool.h"
#include "editor/tests/EditorFixture.h"
#include "model/io/ProjectFile.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

namespace lirvo::test {
namespace {

using pelorin::Image;
using pelorin::Point;

// Plain ints, so that drag() can combine them with the button flag for window->move.
constexpr int kShift = pelorin::ModifierKeys::shiftModifier;
constexpr int kAlt = pelorin::ModifierKeys::altModifier;
constexpr int kLeft = pelorin::ModifierKeys::leftButtonModifier;

// A 1920 x 1080 sequence on a 652 x 450 monitor: the picture is 640 x 360, a third of the sequence.
class DirectManipulationTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The base comes first because `editor` is used right after it; the monitor is then built
        // on the editor and the window on the monitor. The closing drain handles the messages this
        // setup queued before a test looks at anything.
        EditorTest::SetUp();
        editor->useGpu = false;
        monitor = std::make_unique<ProgramMonitor>(*editor);
        window = std::make_unique<pelorin::testing::TestWindow>(*monitor, 652, 450);
        monitor->setBounds(0, 0, 652, 450);
        drain();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the window was built on the monitor and the monitor on the editor,
        // so each goes before the object it was given a reference to.
        window.reset();
        monitor.reset();
        EditorTest::TearDown();
    }
    // The monitor point of a sequence pixel.
    Point<float> at(double x, double y)
    {
        const auto r = monitor->videoRect();
        // One factor serves both axes because the picture keeps the sequence's 16:9 shape. At 640
        // px wide it is 1/3, so at(960, 540) lies 320 px right of and 180 px below the picture's
        // top-left corner.
        const float s = r.width / 1920.0f;
        return {r.x + static_cast<float>(x) * s, r.y + static_cast<float>(y) * s};
    }
    // A clip of 100 frames from frame 0, so the playhead's first place shows it and frame 100 is
    // already past it. Scale is in percent and rotation in degrees. With both defaults "Set"
    // changes nothing and adds no undo step, which matters to tests that compare the whole list of
    // steps.
    std::int32_t clipWith(std::int32_t track, double scale = 100.0, double rotation = 0.0)
    {
        const std::int32_t id = addClip(track, 0, 100);
        editor->perform("Set", [&](Sequence& s) {
            auto& motion = s.findClip(id)->findEffect(EffectType::motion)->params;
            motion[2].value = scale;
            motion[3].value = rotation;
        });
        return id;
    }
    // Indexes as the tests use them: 0 and 1 position, 2 scale, 3 rotation, 4 and 5 anchor. The
    // reference points into the live sequence, so fetch it again after an edit or an undo instead
    // of keeping it.
    const Param& motion(std::int32_t id, std::size_t param)
    {
        return editor->sequence.findClip(id)->findEffect(EffectType::motion)->params[param];
    }
    // Hovers, presses, moves in equal steps with the left button held, releases at `to` and
    // drains. With 4 steps the moves come at 1/4, 1/2, 3/4 and the whole way, so a gesture sees
    // several updates and must still store one entry. With 0 steps the loop and its division are
    // skipped, which is how click() presses and releases without a move.
    void drag(Point<float> from, Point<float> to, int mods = 0, int steps = 4)
    {
        window->move(from.x, from.y, mods);
        window->press(from.x, from.y, 0, mods);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / steps;
            window->move(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, mods | kLeft);
        }
        window->release(to.x, to.y, 0, mods);
        drain();
    }
    void click(Point<float> p, int mods = 0) { drag(p, p, mods, 0); }
    // The sequence as text: comparing it before and after a gesture covers stored values that a
    // test does not name.
    std::string json() { return sequenceJson(editor->sequence); }
    // The steps that can be undone, without those waiting to be redone.
    std::vector<std::string> undone()
    {
        std::vector<std::string> names;
        for (const auto& entry : editor->undoStack)
            names.push_back(entry.name);
        return names;
    }
    void tool(EditTool t)
    {
        editor->setTool(static_cast<std::int32_t>(t));
        drain();
    }
    // `index` counts the clip's whole effect list, not only its masks; it is the number addMask
    // returns and maskDrawing holds.
    const Effect& effect(std::int32_t clip, std::int32_t index)
    {
        return editor->sequence.findClip(clip)->effects[static_cast<std::size_t>(index)];
    }
    // Decodes a fresh copy on each call, so a path fetched before an edit keeps its old points for
    // comparison.
    MaskPath path(std::int32_t clip, std::int32_t index) { return MaskPath::decode(effect(clip, index).data); }
    Image overlays()
    {
        // The same size as the window, and filled with black without the video picture, so that a
        // bright pixel can only come from an overlay.
        Image image(Image::ARGB, 652, 450);
        pelorin::Graphics g(image);
        g.fillAll(pelorin::Colour(0xFF000000));
        monitor->paintOverlays(g);
        return image;
    }

    // Declared before the window because members are destroyed in reverse order, which keeps to
    // the order of TearDown.
    std::unique_ptr<ProgramMonitor> monitor;
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

// The eight handles and the centre of random boxes against the box worked out here in doubles, and
// which gesture a press near a corner starts.
TEST_F(DirectManipulationTest, HandlesFollowTheBoxAndPressesPickTheirGesture)
{
    const std::int32_t id = clipWith(0);
    editor->setSelection({id}, false);
    // A fixed seed repeats the same boxes on each run, so the box number in a failure message can
    // be found again.
    std::mt19937 random(107);
    std::uniform_real_distribution<double> position(-500, 500), scale(20, 150), rotation(-180, 180), anchor(-200, 200);
    const auto r = monitor->videoRect();
    const double s = r.width / 1920.0;
    int pressesTried = 0;
    std::string cases; // each box's motion, the picture's place and scale, and the handles found
    for (int i = 0; i < 200; ++i) {
        const double px = std::round(position(random)), py = std::round(position(random)), g = scale(random) / 100.0,
                     turn = rotation(random), ax = std::round(anchor(random)), ay = std::round(anchor(random));
        // Without undo, so that 200 boxes do not pile up as history beside the gestures under
        // test.
        editor->applyWithoutUndo([&](Sequence& seq) {
            auto& m = seq.findClip(id)->findEffect(EffectType::motion)->params;
            m[0].value = px, m[1].value = py, m[2].value = g * 100, m[3].value = turn, m[4].value = ax, m[5].value = ay;
        });
        const TransformHandles handles = monitor->transformHandles();
        ASSERT_TRUE(handles.valid);
        // 17 significant digits carry a double and 9 a float through text unchanged, so the script
        // compares the very values used here. A line holds 9 inputs and then 18 coordinates: eight
        // handles and the centre.
        cases += fmt::format("{:.17g} {:.17g} {:.17g} {:.17g} {:.17g} {:.17g} {:.17g} {:.17g} {:.17g}", px, py, g, turn,
                             ax, ay, r.x, r.y, s);
        for (const Point<float> q : handles.points)
            cases += fmt::format(" {:.9g} {:.9g}", q.x, q.y);
        cases += fmt::format(" {:.9g} {:.9g}\n", handles.centre.x, handles.centre.y);
        const double cx = 960 + px, cy = 540 + py;
        // The anchor is the layer point that lands on (cx, cy), and the scale works outward from
        // it. For a scale of 0.5, no offset and an anchor x of 100, left is 960 + 0.5 * (-960 -
        // 100) = 430.
        const double left = cx + g * (-960 - ax), top = cy + g * (-540 - ay), w = g * 1920, h = g * 1080;
        // The order is a contract with transformHandles(): the corners top-left, top-right,
        // bottom-left, bottom-right, then the middles of the top, bottom, left and right edges.
        // The corner search below and other tests index the points by it.
        const double model[8][2] = {{left, top},         {left + w, top},         {left, top + h},
                                    {left + w, top + h}, {left + w / 2, top},     {left + w / 2, top + h},
                                    {left, top + h / 2}, {left + w, top + h / 2}};
        // With y pointing down, a positive turn is clockwise on screen: at 90 degrees a point 1 to
        // the right of the centre, (1, 0), goes to (0, 1), below it.
        const double a = turn * std::numbers::pi / 180, c = std::cos(a), sn = std::sin(a);
        for (int k = 0; k < 8; ++k) {
            const double dx = model[k][0] - cx, dy = model[k][1] - cy;
            const double X = r.x + (cx + c * dx - sn * dy) * s, Y = r.y + (cy + sn * dx + c * dy) * s;
            ASSERT_NEAR(handles.points[static_cast<std::size_t>(k)].x, X, 1e-3) << i << " " << k;
            ASSERT_NEAR(handles.points[static_cast<std::size_t>(k)].y, Y, 1e-3) << i << " " << k;
        }
        ASSERT_NEAR(handles.centre.x, r.x + cx * s, 1e-3);
        ASSERT_NEAR(handles.centre.y, r.y + cy * s, 1e-3);

        // Along a corner's diagonal from the centre: 4 px out or in scales, 15 px out rotates, 15 px in
        // moves. Only presses inside the video area reach the monitor.
        const auto area = monitor->getVideoArea();
        // Stays -1 when no corner is far enough inside the video area, as with a large box whose
        // corners all lie outside; such a box gets no press checks.
        int corner = -1;
        for (int k = 0; k < 4 && corner < 0; ++k) {
            const Point<float> q = handles.points[static_cast<std::size_t>(k)];
            // The 20 px margin is more than the 15 px of the longest offset below, so a press
            // beyond the corner still lands in the area.
            if (q.x > area.x + 20 && q.x < area.getRight() - 20 && q.y > area.y + 20 && q.y < area.getBottom() - 20)
                corner = k;
        }
        if (corner < 0)
            continue;
        ++pressesTried;
        const Point<float> grip = handles.points[static_cast<std::size_t>(corner)];
        const Point<float> out {grip.x - handles.centre.x, grip.y - handles.centre.y};
        // Never near zero here: with a scale of at least 20 and an anchor within 200, a corner is
        // at least 0.2 * hypot(760, 340) / 3, about 55 px, from the centre. The press 15 px inward
        // therefore cannot cross to the other side.
        const float n = std::hypot(out.x, out.y);
        const struct {
            float offset;
            const char* gesture;
        } presses[] = {{4, "Scale"}, {-4, "Scale"}, {15, "Rotation"}, {-15, "Move Position"}};
        for (const auto& p : presses) {
            const Point<float> at {grip.x + out.x / n * p.offset, grip.y + out.y / n * p.offset};
            window->press(at.x, at.y);
            // The live edit starts on the press itself, before any movement, so its name already
            // tells which gesture was picked.
            EXPECT_TRUE(editor->liveEditActive) << i << " " << p.offset;
            EXPECT_EQ(editor->liveEditBase.name, p.gesture) << i << " " << p.offset;
            window->release(at.x, at.y);
            // The handles belong to the selected clip, so the selection is set again before the
            // next press whatever this one did to it.
            editor->setSelection({id}, false);
        }
    }
    // Proves that the press checks really ran; without it a change that pushed the corners out of
    // the area would skip them all and still pass.
    EXPECT_GT(pressesTried, 20);

    // The same boxes worked out by a python model: corners, edge middles and the centre of the 1920 x 1080
    // picture scaled about its anchor, turned about the position, then mapped onto the monitor.
    const std::string script = R"(
import sys, math
worst = 0.0
for line in sys.stdin:
    v = list(map(float, line.split()))
    if not v:
        continue
    px, py, g, turn, ax, ay, rx, ry, s = v[:9]
    found = v[9:]
    cx, cy = 960 + px, 540 + py
    left, top, w, h = cx + g * (-960 - ax), cy + g * (-540 - ay), g * 1920, g * 1080
    pts = [(left, top), (left + w, top), (left, top + h), (left + w, top + h), (left + w / 2, top),
           (left + w / 2, top + h), (left, top + h / 2), (left + w, top + h / 2)]
    a = math.radians(turn)
    c, sn = math.cos(a), math.sin(a)
    want = []
    for x, y in pts:
        dx, dy = x - cx, y - cy
        want += [rx + (cx + c * dx - sn * dy) * s, ry + (cy + sn * dx + c * dy) * s]
    want += [rx + cx * s, ry + cy * s]
    worst = max([worst] + [abs(p - q) for p, q in zip(found, want)])
print(worst)
)";
    const auto model = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script}, cases);
    // Checked before the output is read, because atof turns text it cannot parse into 0, which
    // would pass as a perfect match.
    ASSERT_EQ(model.exitCode, 0) << model.err;
    EXPECT_LE(std::atof(model.out.c_str()), 1e-3) << model.out;
}

// Each gesture one entry of its name, none for a click, and undo gives the sequence back byte for byte.
TEST_F(DirectManipulationTest, GesturesAndWhatTheyStore)
{
    const std::int32_t id = clipWith(0, 50.0);
    editor->setSelection({id}, false);
    drain();
    // The box: 960 x 540 about (960, 540); the bottom-right corner at (1440, 810).
    const struct {
        const char* name;
        // In sequence pixels. Scale follows the distance from the centre: (480, 270) to (720, 405)
        // is 1.5 times, so 50 becomes 75. The far corner is 18240 / 480 = 38 times out, which
        // would be 1900 and is held at 1000.
        Point<double> from, to;
        int mods;
        const char* step; // empty: no entry
        std::size_t param;
        // The value after the gesture, or the untouched one where no entry is expected. For the
        // Shift case the pointer goes from about 30.5 to about 65.5 degrees; the turn of 35 is
        // brought to the nearest step of 15, which is 30.
        double value;
    } cases[] = {
        {"move 100 px right", {900, 500}, {1200, 500}, 0, "Move Position", 0, 300},
        {"move 50 px up", {900, 500}, {900, 350}, 0, "Move Position", 1, -150},
        {"a click", {900, 500}, {900, 500}, 0, "", 0, 0},
        {"corner out to 1.5 times", {1440, 810}, {1680, 945}, 0, "Scale", 2, 75},
        {"corner in to half", {1440, 810}, {1200, 675}, 0, "Scale", 2, 25},
        {"corner to the centre: at least 1", {1440, 810}, {960, 540}, 0, "Scale", 2, 1},
        {"corner far out: at most 1000", {1440, 810}, {19200, 10800}, 0, "Scale", 2, 1000},
        {"edge across its direction keeps the scale", {1440, 540}, {1440, 900}, 0, "", 2, 50},
        {"edge along its direction", {1440, 540}, {1680, 540}, 0, "Scale", 2, 75},
        // From just outside the bottom-right corner, (510, 300) from the centre: turned by 90 and by 35.
        {"rotate a quarter turn", {1470, 840}, {960 - 300, 540 + 510}, 0, "Rotation", 3, 90},
        {"Shift steps by 15", {1470, 840}, {960 + 245.6, 540 + 538.2}, kShift, "Rotation", 3, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = json();
        const auto history = undone();
        drag(at(c.from.x, c.from.y), at(c.to.x, c.to.y), c.mods);
        if (c.step[0] == '\0') {
            EXPECT_EQ(undone(), history);
            EXPECT_EQ(json(), before);
            // An edge handle measures movement along its own direction only, so a drag straight
            // down from the right edge leaves 50 as it was.
            EXPECT_NEAR(motion(id, c.param).value, c.value, 1e-9);
            continue;
        }
        // One entry for the whole drag, though it sent several moves. It is an ASSERT because
        // back() below needs a list that is not empty.
        ASSERT_EQ(undone().size(), history.size() + 1);
        EXPECT_EQ(undone().back(), c.step);
        // Positions and scales are expected as whole numbers; an angle is measured from float
        // mouse points and gets 0.05 of a degree.
        EXPECT_NEAR(motion(id, c.param).value, c.value, c.param == 3 ? 0.05 : 1e-9);
        // Checks undo and also restores the 50 % box, which the next case's coordinates are
        // written for.
        editor->undo();
        drain();
        EXPECT_EQ(json(), before);
    }
}

TEST_F(DirectManipulationTest, RotationWrapsAndAnimatedValuesGetAKeyAtThePlayhead)
{
    const std::int32_t id = clipWith(0, 50.0);
    editor->setSelection({id}, false);
    // From just past the top-right corner (a turn of -45 degrees about the centre seen from there) round
    // to below the centre: past 180 the angle comes back from the other side.
    drag(at(1470, 270 - 30), at(960 - 300, 540 + 10), 0, 8);
    // Seen from the centre the pointer starts at about -30.5 degrees and ends at about 178.1. The
    // plain difference of 208.6 is outside the range; less a full turn it is about -151.4.
    const double turned = motion(id, 3).value;
    EXPECT_GE(turned, -180.0);
    EXPECT_LE(turned, 180.0);
    editor->undo();

    editor->perform("Animate", [&](Sequence& s) {
        auto& p = s.findClip(id)->findEffect(EffectType::motion)->params[0];
        // Animates x with a key of 0 at frame 0, then one of 40 at frame 50, so a drag at frame 20
        // falls between two keys.
        p.setAnimated(true, 0);
        p.setValueAt(50, 40);
    });
    editor->setPlayhead(20);
    drain();
    drag(at(900, 500), at(1200, 500));
    const Param& x = motion(id, 0);
    ASSERT_TRUE(x.hasKeyAt(20));
    // Linear between the keys, x is 40 * 20 / 50 = 16 at frame 20. The drag adds its 300 to that
    // shown value, not to a key's, and stores 316 in a third key at the playhead.
    EXPECT_NEAR(x.valueAt(20), std::round(16 + 300), 1e-9);
    EXPECT_EQ(x.keys.size(), 3u);
    EXPECT_EQ(undone().back(), "Move Position");
}

// A pick runs from the top track down and passes over clips that are not shown: on a muted track,
// disabled, or away from the playhead.
TEST_F(DirectManipulationTest, PressesPickTheTopmostShownClip)
{
    // The upper clip covers only the middle 960 x 540, so (960, 540) is inside both and (100, 100)
    // only inside the lower one.
    const std::int32_t below = clipWith(0), above = clipWith(1, 50.0);
    editor->deselectAll();
    click(at(960, 540));
    EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t> {above});
    EXPECT_EQ(editor->focusedClip, above);
    click(at(100, 100));
    EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t> {below});
    editor->perform("Mute", [](Sequence& s) { s.video[1].muted = true; });
    click(at(960, 540));
    EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t> {below});
    editor->perform("Unmute; disable", [&](Sequence& s) {
        s.video[1].muted = false;
        s.findClip(above)->enabled = false;
    });
    click(at(960, 540));
    EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t> {below});
    // Past the end of both clips: the press finds nothing and clears the selection.
    editor->setPlayhead(500);
    click(at(960, 540));
    EXPECT_TRUE(editor->selectedClipIds().empty());
}

TEST_F(DirectManipulationTest, TheBoxIsHiddenWhilePlayingInTwoUpAndForThePen)
{
    const std::int32_t id = clipWith(0, 50.0);
    editor->setSelection({id}, false);
    EXPECT_TRUE(monitor->transformHandles().valid);
    // Kept from now, while the handles are valid; the pixel check below looks at this same place
    // after the tool has changed.
    const Point<float> corner = monitor->transformHandles().points[0];
    const auto handleShown = [&] {
        const Image image = overlays();
        // Counts bright pixels in an 11 x 11 square about the corner. The rest of the picture is
        // black there, so a single one means that a handle was drawn.
        int lit = 0;
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx)
                lit += image.getPixelAt(static_cast<int>(corner.x) + dx, static_cast<int>(corner.y) + dy).getRed() > 150;
        return lit > 0;
    };
    EXPECT_TRUE(handleShown());
    // For the pen the test looks at what is painted; for the states further down it asks
    // transformHandles() itself.
    tool(EditTool::pen);
    EXPECT_FALSE(handleShown());
    tool(EditTool::selection);

    editor->setTrimPreview({true, 5, 6});
    EXPECT_FALSE(monitor->transformHandles().valid);
    editor->setTrimPreview({});
    editor->comparisonView = true;
    editor->setReferenceFrame(3);
    EXPECT_FALSE(monitor->transformHandles().valid);
    editor->comparisonView = false;
    EXPECT_TRUE(monitor->transformHandles().valid);
    editor->play();
    EXPECT_FALSE(monitor->transformHandles().valid);
    editor->stop();
    // The clip covers frames 0 to 99, so this is the first frame without it.
    editor->setPlayhead(100);
    EXPECT_FALSE(monitor->transformHandles().valid);
}

TEST_F(DirectManipulationTest, ShapesAndTitlesDrawnOnThePicture)
{
    clipWith(0);
    const struct {
        const char* name;
        EditTool tool;
        Point<double> from, to;
        int mods;
        double x, y, w, h; // the shape's box in sequence pixels
    } cases[] = {
        {"a click: a quarter by 18 %", EditTool::rectangle, {600, 300}, {600, 300}, 0, 360, 202.8, 480, 194.4},
        {"a click with the ellipse: a circle", EditTool::ellipse, {600, 300}, {600, 300}, 0, 360, 60, 480, 480},
        {"a drag", EditTool::rectangle, {300, 600}, {90, 300}, 0, 90, 300, 210, 300},
        {"Shift squares", EditTool::rectangle, {300, 300}, {600, 390}, kShift, 300, 300, 300, 300},
        {"Alt from the centre", EditTool::ellipse, {900, 600}, {1200, 690}, kAlt, 600, 510, 600, 180},
    };
    // The boxes by hand: a click gives 1920 / 4 = 480 by 0.18 * 1080 = 194.4 about the press, so x
    // is 600 - 240 = 360. A drag up and to the left is normalised to its smallest corner. Shift
    // takes the longer side, 300 over 90. Alt doubles the drag of (300, 90) to 600 x 180 about the
    // press.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tool(c.tool);
        drag(at(c.from.x, c.from.y), at(c.to.x, c.to.y), c.mods);
        EXPECT_EQ(lastStep(), "New Shape");
        // A drawn shape hands the tool back to selection, which is why the loop sets the tool
        // again for each case.
        EXPECT_EQ(editor->tool, static_cast<std::int32_t>(EditTool::selection));
        const Clip* shape = editor->selectedClip();
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->kind, ClipKind::shape);
        EXPECT_EQ(shape->shape.type, c.tool == EditTool::ellipse ? ShapeType::ellipse : ShapeType::rectangle);
        EXPECT_NEAR(shape->shape.w, std::max(1.0, std::round(c.w)), 1.0);
        EXPECT_NEAR(shape->shape.h, std::max(1.0, std::round(c.h)), 1.0);
        const MotionParams m = motionAt(*shape, editor->playhead - shape->start);
        // Position is the box's centre measured from the sequence's. For the plain drag that is 90
        // + 105 - 960 = -765 and 300 + 150 - 540 = -90. The tolerance of 1 allows for rounding
        // after the trip through monitor pixels.
        EXPECT_NEAR(m.positionX, std::round(c.x + c.w / 2 - 960), 1.0);
        EXPECT_NEAR(m.positionY, std::round(c.y + c.h / 2 - 540), 1.0);
    }
    tool(EditTool::type);
    click(at(1500, 200));
    EXPECT_EQ(editor->tool, static_cast<std::int32_t>(EditTool::selection));
    const Clip* title = editor->selectedClip();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->kind, ClipKind::text);
    const MotionParams m = motionAt(*title, editor->playhead - title->start);
    EXPECT_NEAR(m.positionX, 540, 1.0);
    EXPECT_NEAR(m.positionY, -340, 1.0);
}

TEST_F(DirectManipulationTest, APressInTheGridSwitchesToThatAngle)
{
    // Grids of 1 x 1, 2 x 2 and, for five angles, 3 columns by 2 rows with the last cell empty.
    for (const int n : {1, 4, 5}) {
        SCOPED_TRACE(n);
        std::vector<std::int32_t> media;
        for (int i = 0; i < n; ++i)
            media.push_back(addMedia(MediaItem::video, 4.0, 30.0, false, 1920, 1080));
        const std::int32_t nested = editor->createMulticam(media);
        ASSERT_GT(nested, 0);
        // Each round gets its own place on the timeline, so the clip at the playhead is the one
        // just inserted.
        editor->setPlayhead(1000 * n);
        editor->insertSequence(nested, 1000 * n, {TrackType::video, 0}, false);
        drain();
        ASSERT_NE(editor->multicamClipAtPlayhead(), nullptr);
        // Pressed only while the view is off, since the view can still be on from the round
        // before. The button is found by its position, so the 14 must follow any change in the
        // order of the buttons.
        if (!monitor->getMulticamView())
            monitor->getButtons()[14]->onClick();
        ASSERT_TRUE(monitor->isMulticamGridShown());
        const int cols = static_cast<int>(std::ceil(std::sqrt(n))), rows = (n + cols - 1) / cols;
        const auto r = monitor->videoRect();
        // From the last angle down, so that with several angles the clicks keep asking for a
        // different one.
        for (int i = n - 1; i >= 0; --i) {
            // The grid fills the left half of the picture, hence the 0.5. Angle 4 of five is in
            // column 1, row 1: x is 1.5 * 320 / 3 = 160 px and y is 1.5 * 360 / 2 = 270 px from
            // the picture's corner.
            const float x = r.x + (static_cast<float>(i % cols) + 0.5f) * r.width * 0.5f / static_cast<float>(cols);
            const float y = r.y + (static_cast<float>(i / cols) + 0.5f) * r.height / static_cast<float>(rows);
            const auto history = undone();
            click({x, y});
            EXPECT_EQ(editor->multicamClipAtPlayhead()->angle, i);
            // A click on the angle already in use may store nothing, so the name is checked only
            // when an entry appeared. Angles count from 0 and the names from 1.
            if (undone() != history) {
                EXPECT_EQ(undone().back(), "Multi-Camera Angle " + std::to_string(i + 1));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Masks

TEST_F(DirectManipulationTest, ThePenDrawsAClosedRecentredMask)
{
    const std::int32_t id = clipWith(0);
    tool(EditTool::pen);
    click(at(600, 300)); // picks the clip and starts a mask
    EXPECT_EQ(editor->selectedClipIds(), std::vector<std::int32_t> {id});
    click(at(900, 300));
    click(at(600, 600));
    ASSERT_TRUE(editor->maskDrawing.has_value());
    // Read now, because closing the path empties maskDrawing while the mask stays at this index.
    const std::int32_t mask = editor->maskDrawing->effectIndex;
    // About 1 px from the first point on the monitor, (3, 2) in sequence pixels: near enough to
    // close the path instead of adding a fourth point.
    click(at(603, 302)); // on the first point
    EXPECT_FALSE(editor->maskDrawing.has_value());
    // The fixture's "Set" keeps the clip's defaults, so it is no step.
    EXPECT_EQ(undone(), (std::vector<std::string> {"Add", "Add Bezier Mask", "Add Mask Point", "Add Mask Point",
                                                   "Close Mask"}));
    const MaskPath p = path(id, mask);
    ASSERT_EQ(p.points.size(), 3u);
    EXPECT_TRUE(p.closed);
    // Layer pixels from the clip's centre: (-360, -240), (-60, -240), (-360, 60); the middle (-210, -90).
    const auto& params = effect(id, mask).params;
    // Closing moves the mask's centre to the middle of its points and stores the points relative
    // to it, so nothing shifts on screen: -360 - (-210) = -150 for the first point's x.
    EXPECT_NEAR(params[maskparam::centreX].value, -210, 1e-6);
    EXPECT_NEAR(params[maskparam::centreY].value, -90, 1e-6);
    EXPECT_NEAR(p.points[0].x, -150, 1e-3);
    EXPECT_NEAR(p.points[0].y, -150, 1e-3);
    EXPECT_NEAR(p.points[1].x, 150, 1e-3);
    EXPECT_NEAR(p.points[2].y, 150, 1e-3);
    for (const auto& q : p.points)
        EXPECT_TRUE(q.inX == 0 && q.inY == 0 && q.outX == 0 && q.outY == 0);

    // Back past "Add Bezier Mask": the mask is gone.
    for (int i = 0; i < 4; ++i)
        editor->undo();
    // The four undos take back the close, two points and the mask itself, leaving the two effects
    // the clip began with.
    EXPECT_EQ(editor->sequence.findClip(id)->effects.size(), 2u);
}

TEST_F(DirectManipulationTest, PenDragsPullTangents)
{
    const std::int32_t id = clipWith(0);
    tool(EditTool::pen);
    const struct {
        const char* name;
        int mods;
        // The drag in sequence pixels, three to a monitor pixel: 90 is a pull of 30 px, while 6 is
        // only 2 px and falls under the 3 px threshold. The tangents below are offsets from their
        // own point.
        double dx, dy;
        float outX, outY, inX, inY;
    } cases[] = {
        {"symmetric", 0, 90, 30, 90, 30, -90, -30},
        {"Alt: the out tangent alone", kAlt, 90, 30, 90, 30, 0, 0},
        {"under 3 px: a corner", 0, 6, 0, 0, 0, 0, 0},
    };
    click(at(300, 300));
    const std::int32_t mask = editor->maskDrawing->effectIndex;
    int points = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the points at x = 600, 900 and 1200, clear of one another, so that a press adds a
        // point and does not close the path or grab an older one.
        const double x = 300 + 300 * points, y = 300;
        drag(at(x, y), at(x + c.dx, y + c.dy), c.mods);
        ++points;
        const MaskPath p = path(id, mask);
        ASSERT_EQ(static_cast<int>(p.points.size()), points);
        const MaskPoint& q = p.points.back();
        EXPECT_NEAR(q.outX, c.outX, 1e-3);
        EXPECT_NEAR(q.outY, c.outY, 1e-3);
        EXPECT_NEAR(q.inX, c.inX, 1e-3);
        EXPECT_NEAR(q.inY, c.inY, 1e-3);
        EXPECT_EQ(lastStep(), "Add Mask Point");
    }
}

// A closed mask of corners (or smooth points) about the clip's centre, selected.
class MaskEditTest : public DirectManipulationTest {
protected:
    void SetUp() override
    {
        DirectManipulationTest::SetUp();
        clip = clipWith(0);
    }
    // Adds a path whose points are measured from the clip's centre, so at full scale a test finds
    // point (x, y) at at(960 + x, 540 + y). `closed` keeps its default. The addition is an undo
    // step of its own, and the returned index is the mask's place among the effects.
    std::int32_t bezier(std::vector<MaskPoint> points)
    {
        MaskPath p;
        p.points = std::move(points);
        const std::int32_t index = editor->addMask(clip, 2, p.encode(), -1);
        drain();
        return index;
    }
    std::int32_t clip = 0;
};

TEST_F(MaskEditTest, APenClickOnASegmentSplitsItWhereItWas)
{
    // Point 0 smooth, the others corners.
    const std::int32_t mask = bezier({{-300, -300, -120, 60, 120, -60}, {300, -300, 0, 0, 0, 0},
                                      {300, 300, 0, 0, 0, 0}, {-300, 300, 0, 0, 0, 0}});
    tool(EditTool::pen);
    editor->setSelection({clip}, false);
    const MaskPath before = path(clip, mask);
    // The segment from point 3 to point 0, clicked where the curve is at t = 1/2.
    const MaskPoint& from = before.points[3];
    const MaskPoint& to = before.points[0];
    const double t = 0.5, u = 1 - t;
    const double p0x = from.x, p0y = from.y, p1x = from.x + from.outX, p1y = from.y + from.outY;
    const double p2x = to.x + to.inX, p2y = to.y + to.inY, p3x = to.x, p3y = to.y;
    // Worked out: p0 and p1 are (-300, 300), p2 is (-420, -240) and p3 is (-300, -300). At t = 1/2
    // the curve is at (-345, 22.5) and its derivative is (-90, -855).
    const double sx = u * u * u * p0x + 3 * u * u * t * p1x + 3 * u * t * t * p2x + t * t * t * p3x;
    const double sy = u * u * u * p0y + 3 * u * u * t * p1y + 3 * u * t * t * p2y + t * t * t * p3y;
    const double dx = 3 * (u * u * (p1x - p0x) + 2 * u * t * (p2x - p1x) + t * t * (p3x - p2x));
    const double dy = 3 * (u * u * (p1y - p0y) + 2 * u * t * (p2y - p1y) + t * t * (p3y - p2y));
    click(at(960 + sx, 540 + sy));
    EXPECT_EQ(lastStep(), "Add Mask Point");
    const MaskPath after = path(clip, mask);
    ASSERT_EQ(after.points.size(), 5u);
    // The segment runs from the last point round to the first, so the new point goes to the end as
    // index 4, and its neighbours are points 3 and 0.
    const MaskPoint& s = after.points[4];
    // The split point on the curve; its tangents -t and 1 - t of a third of the derivative there; the
    // neighbours' handles cut to the halves' own.
    EXPECT_NEAR(s.x, sx, 1e-2);
    EXPECT_NEAR(s.y, sy, 1e-2);
    // With the numbers above the out tangent is (-15, -142.5) and the in tangent its opposite;
    // they are equal in length only because t is 1/2.
    EXPECT_NEAR(s.outX, u * dx / 3, 1e-2);
    EXPECT_NEAR(s.outY, u * dy / 3, 1e-2);
    EXPECT_NEAR(s.inX, -t * dx / 3, 1e-2);
    EXPECT_NEAR(s.inY, -t * dy / 3, 1e-2);
    EXPECT_NEAR(after.points[3].outX, t * (p1x - p0x), 1e-2);
    EXPECT_NEAR(after.points[0].inX, u * (p2x - p3x), 1e-2);
    EXPECT_NEAR(after.points[0].inY, u * (p2y - p3y), 1e-2);
    // The out tangent of point 0 shapes the next segment, so this split must leave it alone.
    EXPECT_EQ(after.points[0].outX, before.points[0].outX);

    // Corners at both ends: a corner in the middle, the neighbours unchanged.
    click(at(960 + 300, 540));
    const MaskPath corners = path(clip, mask);
    // The click halved the straight side from point 1 to point 2, so the new corner is index 2 and
    // the former point 2 has become 3.
    ASSERT_EQ(corners.points.size(), 6u);
    EXPECT_NEAR(corners.points[2].x, 300, 1e-3);
    EXPECT_NEAR(corners.points[2].y, 0, 1e-3);
    EXPECT_TRUE(corners.points[2].inX == 0 && corners.points[2].outY == 0);
    EXPECT_EQ(corners.points[1], before.points[1]);
    EXPECT_EQ(corners.points[3], before.points[2]);
}

// Pen clicks at the curve's points of 1/48 steps along each segment of a smooth closed path split it as a
// python model of de Casteljau's construction in double precision does, to 1e-4.
TEST_F(MaskEditTest, SegmentSplitsMatchAPythonDeCasteljauModel)
{
    const std::vector<MaskPoint> start {{-300, -250, -80, 90, 80, -90}, {280, -310, -60, -70, 60, 70},
                                        {320, 260, 90, -40, -90, 40}, {-260, 300, 50, 80, -50, -80}};
    const struct {
        int segment, k;
    } clicks[] = {{0, 7}, {1, 24}, {2, 37}, {3, 13}};
    std::string pointsText;
    // Six numbers a point, in the order x, y, in, out; the script relies on it when it reads a[4]
    // and a[5] as the out tangent.
    for (const MaskPoint& p : start)
        pointsText += fmt::format("{} {} {} {} {} {} ", p.x, p.y, p.inX, p.inY, p.outX, p.outY);
    for (const auto& c : clicks) {
        SCOPED_TRACE(fmt::format("segment {} at {}/48", c.segment, c.k));
        // A new mask for each click, as a split changes the path and the model works from the
        // starting points.
        const std::int32_t mask = bezier(start);
        tool(EditTool::pen);
        editor->setSelection({clip}, false);
        const std::string script = R"(
import sys
v = list(map(float, sys.argv[1].split()))
pts = [v[i:i + 6] for i in range(0, len(v), 6)]
seg, t = int(sys.argv[2]), int(sys.argv[3]) / 48.0
a, b = pts[seg], pts[(seg + 1) % len(pts)]
p0, p1, p2, p3 = (a[0], a[1]), (a[0] + a[4], a[1] + a[5]), (b[0] + b[2], b[1] + b[3]), (b[0], b[1])
lerp = lambda p, q: (p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)
q0, q1, q2 = lerp(p0, p1), lerp(p1, p2), lerp(p2, p3)
r0, r1 = lerp(q0, q1), lerp(q1, q2)
s = lerp(r0, r1)
print(*s, r0[0] - s[0], r0[1] - s[1], r1[0] - s[0], r1[1] - s[1], q0[0] - p0[0], q0[1] - p0[1], q2[0] - p3[0], q2[1] - p3[1])
)";
        const auto model = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script, pointsText,
                                                       std::to_string(c.segment), std::to_string(c.k)});
        ASSERT_EQ(model.exitCode, 0) << model.err;
        std::istringstream in(model.out);
        double sx, sy, inX, inY, outX, outY, aOutX, aOutY, bInX, bInY;
        in >> sx >> sy >> inX >> inY >> outX >> outY >> aOutX >> aOutY >> bInX >> bInY;
        // Catches a short or unreadable reply. The ten numbers are read in the order the script
        // prints them: the split point, its in and out tangents, the out tangent before it and the
        // in tangent after it.
        ASSERT_FALSE(in.fail());
        click(at(960 + sx, 540 + sy));
        EXPECT_EQ(lastStep(), "Add Mask Point");
        const MaskPath after = path(clip, mask);
        ASSERT_EQ(after.points.size(), 5u);
        // The new point follows the segment's first one. For segment 3, a is 3 and b is 4, and the
        // point after it wraps to (4 + 1) % 5 = 0.
        const std::size_t a = static_cast<std::size_t>(c.segment), b = a + 1;
        const MaskPoint& s = after.points[b];
        for (const auto& [ours, theirs] : {std::pair {s.x, sx}, {s.y, sy}, {s.inX, inX}, {s.inY, inY},
                                          {s.outX, outX}, {s.outY, outY}, {after.points[a].outX, aOutX},
                                          {after.points[a].outY, aOutY}, {after.points[(b + 1) % 5].inX, bInX},
                                          {after.points[(b + 1) % 5].inY, bInY}})
            EXPECT_NEAR(ours, theirs, 1e-4);
        // Two steps, the split and then the mask, so that the next case starts from a clip without
        // one.
        editor->undo();
        editor->undo();
        drain();
    }
}

TEST(MaskPointType, CornersBecomeSmoothAndSmoothPointsCorners)
{
    // Corner to smooth by a sixth of the neighbours' distance, or (20, 0) where they meet; smooth to corner.
    const struct {
        std::vector<MaskPoint> points;
        int index;
        // Worked out: neighbours (0, 0) and (60, 60) differ by (60, 60), a sixth of which is the
        // out tangent (10, 10), and the in tangent is its opposite. For index 0 the path wraps:
        // from point 2 at (60, 60) to point 1 at (60, 0) gives (0, -10).
        MaskPoint expected;
    } cases[] = {
        {{{0, 0, 0, 0, 0, 0}, {60, 0, 0, 0, 0, 0}, {60, 60, 0, 0, 0, 0}}, 1, {60, 0, -10, -10, 10, 10}},
        {{{0, 0, 0, 0, 0, 0}, {60, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, 1, {60, 0, -20, 0, 20, 0}},
        {{{0, 0, 0, 0, 0, 0}, {60, 0, 1, 2, 3, 4}, {0, 0, 0, 0, 0, 0}}, 1, {60, 0, 0, 0, 0, 0}},
        {{{0, 0, 0, 0, 0, 0}, {60, 0, 0, 0, 0, 0}, {60, 60, 0, 0, 0, 0}}, 0, {0, 0, 0, 10, 0, -10}},
    };
    for (const auto& c : cases) {
        // A copy, because the function changes the points in place and the table is const.
        auto points = c.points;
        toggleMaskPointType(points, c.index);
        EXPECT_EQ(points[static_cast<std::size_t>(c.index)], c.expected) << c.index;
    }
}

TEST_F(MaskEditTest, PenClicksOnPointsRemoveOrToggleThem)
{
    const std::int32_t four = bezier({{-300, -300, 0, 0, 0, 0}, {300, -300, 0, 0, 0, 0}, {300, 300, 0, 0, 0, 0},
                                      {-300, 300, 0, 0, 0, 0}});
    tool(EditTool::pen);
    click(at(960 + 300, 540 + 300));
    EXPECT_EQ(lastStep(), "Remove Mask Point");
    ASSERT_EQ(path(clip, four).points.size(), 3u);
    const auto history = undone();
    // Three points are the fewest a path may keep, so this click must add no undo step either.
    click(at(960 + 300, 540 - 300)); // three points: nothing goes
    EXPECT_EQ(path(clip, four).points.size(), 3u);
    EXPECT_EQ(undone(), history);
    click(at(960 + 300, 540 - 300), kAlt);
    EXPECT_EQ(lastStep(), "Mask Point Type");
    const MaskPoint smooth = path(clip, four).points[1];
    // Neighbours (-300, -300) and (-300, 300): a sixth of (0, 600).
    EXPECT_EQ(smooth, (MaskPoint {300, -300, 0, -100, 0, 100}));
}

TEST_F(MaskEditTest, SelectionToolDragsHandlesAndPicksMasks)
{
    const std::int32_t rectangle = editor->addMask(clip, 1, {}, -1); // 960 x 540 about the centre
    const std::int32_t ellipse = editor->addMask(clip, 0, {}, -1);
    // The ellipse covers 300 to 500 below the centre and the rectangle reaches only 270, so the
    // press at 400 is inside the ellipse alone.
    editor->applyWithoutUndo([&](Sequence& s) {
        auto& p = s.findClip(clip)->effects[static_cast<std::size_t>(ellipse)].params;
        p[maskparam::centreY].value = 400;
        p[maskparam::width].value = 200;
        p[maskparam::height].value = 200;
    });
    editor->setSelection({clip}, false);
    editor->selectMask(clip, rectangle);
    drain();
    drag(at(960 + 480, 540), at(960 + 600, 540 + 60));
    EXPECT_EQ(lastStep(), "Mask Size");
    // The mask stays centred, so moving its right edge from 480 to 600 makes it 2 * 600 = 1200
    // wide. The 60 px of downward movement is ignored by a side handle.
    EXPECT_EQ(effect(clip, rectangle).params[maskparam::width].value, 1200);
    EXPECT_EQ(effect(clip, rectangle).params[maskparam::height].value, 540);
    // Inside the ellipse, which is not the active mask: it is selected and moved.
    drag(at(960, 540 + 400), at(960 + 30, 540 + 430));
    EXPECT_EQ(lastStep(), "Move Mask");
    EXPECT_EQ(editor->activeMaskIndex(clip), ellipse);
    EXPECT_EQ(effect(clip, ellipse).params[maskparam::centreX].value, 30);
    EXPECT_EQ(effect(clip, ellipse).params[maskparam::centreY].value, 430);
    EXPECT_EQ(effect(clip, rectangle).params[maskparam::width].value, 1200);
    // Outside every mask: the clip moves.
    drag(at(100, 100), at(130, 100));
    EXPECT_EQ(lastStep(), "Move Position");
    EXPECT_EQ(motion(clip, 0).value, 30);
}

TEST_F(MaskEditTest, PointsAndTheirTangentsDragWithTheSelectionTool)
{
    const std::int32_t mask = bezier({{-300, -300, 0, 0, 0, 0}, {300, -300, -60, 0, 60, 0}, {0, 300, 0, 0, 0, 0}});
    editor->setSelection({clip}, false);
    drain();
    // A click without movement makes point 1 the selected one; the next drag then takes hold of
    // the end of its out tangent, 60 to the right.
    click(at(960 + 300, 540 - 300));
    EXPECT_EQ(monitor->getMaskDrag().selectedPoint, 1);
    drag(at(960 + 360, 540 - 300), at(960 + 360, 540 - 240)); // the out tangent's end
    EXPECT_EQ(lastStep(), "Mask Path");
    MaskPoint p = path(clip, mask).points[1];
    // The tangent's end went from (60, 0) to (60, 60) relative to its point, and on a smooth point
    // the in tangent follows as the mirror image.
    EXPECT_NEAR(p.outX, 60, 1e-3);
    EXPECT_NEAR(p.outY, 60, 1e-3);
    EXPECT_NEAR(p.inX, -60, 1e-3);
    EXPECT_NEAR(p.inY, -60, 1e-3);
    drag(at(960 + 300, 540 - 300), at(960 + 330, 540 - 270));
    p = path(clip, mask).points[1];
    EXPECT_NEAR(p.x, 330, 1e-3);
    EXPECT_NEAR(p.y, -270, 1e-3);
}

// Every mask edit of a random run changes the overlay's key; the key is stable while nothing changes.
TEST_F(MaskEditTest, TheOverlayKeyFollowsEveryMaskEdit)
{
    bezier({{-300, -300, 0, 0, 0, 0}, {300, -300, 0, 0, 0, 0}, {0, 300, 0, 0, 0, 0}});
    editor->setSelection({clip}, false);
    drain();
    std::mt19937 random(108);
    std::uniform_real_distribution<double> offset(-40, 40);
    std::string key = monitor->maskOverlayKey();
    EXPECT_EQ(monitor->maskOverlayKey(), key);
    for (int i = 0; i < 30; ++i) {
        // Binding to a member of the returned path keeps the whole temporary alive until the end
        // of the loop body, so the reference stays good across the drag.
        const auto& points = path(clip, editor->activeMaskIndex(clip)).points;
        const MaskPoint q = points[static_cast<std::size_t>(random() % points.size())];
        const auto centre = effect(clip, editor->activeMaskIndex(clip)).params;
        // The points are stored relative to the mask's centre, so the centre is added to find
        // where to press.
        const double cx = centre[maskparam::centreX].value, cy = centre[maskparam::centreY].value;
        const auto history = undone().size();
        drag(at(960 + cx + q.x, 540 + cy + q.y), at(960 + cx + q.x + offset(random), 540 + cy + q.y + offset(random)));
        // A drag that stored nothing has not edited the mask, so no new key can be asked of it.
        if (undone().size() == history)
            continue;
        const std::string next = monitor->maskOverlayKey();
        EXPECT_NE(next, key) << i;
        key = next;
    }
}

// ---------------------------------------------------------------------------------------------------------
// What the gestures must not do

TEST_F(MaskEditTest, LockedClipsKeepEveryValue)
{
    const std::int32_t mask = bezier({{-300, -300, 0, 0, 0, 0}, {300, -300, 0, 0, 0, 0}, {0, 300, 0, 0, 0, 0}});
    // Locking is itself an undo step, so it comes before the history and the text are recorded.
    editor->perform("Lock", [](Sequence& s) { s.video[0].locked = true; });
    editor->setSelection({clip}, false);
    const std::string before = json();
    const auto history = undone();
    std::mt19937 random(13);
    std::uniform_real_distribution<double> x(0, 1920), y(0, 1080);
    const EditTool tools[] = {EditTool::selection, EditTool::pen};
    for (int i = 0; i < 60; ++i) {
        tool(tools[random() % 2]);
        // One drag in three starts exactly on the path's first point, so that the mask's own
        // handles are tried and not just random places.
        const Point<float> from = i % 3 == 0 ? at(960 - 300, 540 - 300) : at(x(random), y(random));
        drag(from, at(x(random), y(random)), (random() % 3 == 0) ? kAlt : 0);
        // A drag may have changed the selection, and without the clip selected the following ones
        // would test less.
        editor->setSelection({clip}, false);
    }
    tool(EditTool::selection);
    EXPECT_EQ(json(), before);
    EXPECT_EQ(undone(), history);
    EXPECT_EQ(path(clip, mask).points.size(), 3u);
}

TEST_F(DirectManipulationTest, StoredValuesStayInTheirRanges)
{
    const std::int32_t id = clipWith(0, 25.0); // small enough to stay in the picture at any angle
    editor->setSelection({id}, false);
    // An 8-pixel picture: each pixel is 240 sequence pixels.
    monitor->setBounds(0, 0, 20, 120);
    const auto r = monitor->videoRect();
    ASSERT_GE(r.width, 4.0f);
    // Without a selection there are no handles, which would cover the whole of so small a box.
    editor->deselectAll();
    // At 240 sequence pixels to the pixel the 600 px drag asks for 144000, far past the limit of
    // 20000.
    drag({r.x + r.width / 2, r.y + r.height / 2}, {r.x + r.width / 2 + 600, r.y + r.height / 2});
    EXPECT_EQ(motion(id, 0).value, 20000);
    EXPECT_EQ(lastStep(), "Move Position");
    editor->undo();

    // Rotation near its end: a quarter turn more is held at 3600.
    monitor->setBounds(0, 0, 652, 450);
    // A quarter turn from here would be 3640. The wrap tested elsewhere applies to the turn, not
    // to the stored value, which may hold many full turns.
    editor->perform("Turn", [&](Sequence& s) { s.findClip(id)->findEffect(EffectType::motion)->params[3].value = 3550; });
    editor->setSelection({id}, false);
    const Point<float> topRight = monitor->transformHandles().points[1];
    const Point<float> centre = monitor->transformHandles().centre;
    const Point<float> out {topRight.x - centre.x, topRight.y - centre.y};
    const float n = std::hypot(out.x, out.y);
    // 12 px beyond the corner on its diagonal, past the reach of the scale handle, so the press
    // starts a rotation.
    const Point<float> press {topRight.x + out.x / n * 12, topRight.y + out.y / n * 12};
    // The press turned by 90 degrees about the centre: an offset of (x, y) becomes (-y, x).
    drag(press, {centre.x - (press.y - centre.y), centre.y + (press.x - centre.x)});
    EXPECT_EQ(lastStep(), "Rotation");
    EXPECT_EQ(motion(id, 3).value, 3600);

    // A mask's size handle dragged onto its centre: Width 1, never 0.
    editor->perform("Straighten", [&](Sequence& s) { s.findClip(id)->findEffect(EffectType::motion)->params[3].value = 0; });
    const std::int32_t rectangle = editor->addMask(id, 1, {}, -1);
    editor->setSelection({id}, false);
    editor->selectMask(id, rectangle);
    drain();
    // The mask is 960 wide and the clip is at 25 %, so its right handle is 480 * 0.25 = 120 from
    // the centre.
    drag(at(960 + 120, 540), at(960, 540));
    EXPECT_EQ(lastStep(), "Mask Size");
    EXPECT_EQ(effect(id, rectangle).params[maskparam::width].value, 1);
}

TEST_F(MaskEditTest, AFormerSelectedPointPastThePathIsNone)
{
    const std::int32_t mask = bezier({{-300, -300, 0, 0, 0, 0}, {300, -300, 0, 0, 0, 0}, {0, 300, 40, 0, -40, 0}});
    tool(EditTool::pen);
    editor->setSelection({clip}, false);
    // With p0 and p1 at (300, -300), p2 at (40, 300) and p3 at (0, 300), the middle is x = 150 +
    // 15 + 0 = 165 and y = -150 + 112.5 + 37.5 = 0. The split makes the old point 2 point 3.
    click(at(960 + 165, 540 + 0)); // on the segment from point 1 to point 2, at its middle
    ASSERT_EQ(path(clip, mask).points.size(), 4u);
    tool(EditTool::selection);
    click(at(960, 540 + 300));
    ASSERT_EQ(monitor->getMaskDrag().selectedPoint, 3);
    editor->undo(); // three points again; point 3 is past the path
    drain();
    // The picture is not compared: the call makes the painting code run while the remembered point
    // is past the end of the path.
    overlays();
    click(at(960 + 20, 540 + 300)); // where the out tangent's end of the old point 3 was
    drag(at(960 - 40, 540 + 300), at(960, 540 + 340));
    EXPECT_EQ(path(clip, mask).points.size(), 3u);
}

TEST_F(MaskEditTest, AZeroScaleTakesThePenPressAndStoresNothing)
{
    // At scale 0 the whole layer falls on one point, so a place on the monitor has no single layer
    // position that a mask point could store.
    editor->perform("Zero", [&](Sequence& s) { s.findClip(clip)->findEffect(EffectType::motion)->params[2].value = 0; });
    editor->setSelection({clip}, false);
    tool(EditTool::pen);
    const std::string before = json();
    const auto history = undone();
    for (int i = 0; i < 4; ++i)
        click(at(300 + 100 * i, 300));
    EXPECT_EQ(json(), before);
    EXPECT_EQ(undone(), history);
}

// ---------------------------------------------------------------------------------------------------------
// Overlay pictures

TEST_F(MaskEditTest, OverlayPictures)
{
    const std::int32_t id = clipWith(1, 50.0, 15.0);
    editor->setSelection({id}, false);
    drain();
    // An empty result means that the picture matched.
    EXPECT_EQ(lirvo::testing::compareWithGolden(overlays(), "monitor-transform-box"), "");

    tool(EditTool::ellipse);
    const Point<float> a = at(300, 300), b = at(800, 600);
    // Compared between press and release, since the outline of a shape being drawn exists only
    // while the button is down.
    window->press(a.x, a.y);
    window->move(b.x, b.y, kLeft);
    EXPECT_TRUE(monitor->isDrawingShape());
    EXPECT_EQ(lirvo::testing::compareWithGolden(overlays(), "monitor-shape-drawn"), "");
    window->release(b.x, b.y);
    // Removes the shape the release made, so that it is not part of the mask picture below.
    editor->undo();
    tool(EditTool::selection);

    bezier({{-300, -300, 0, 0, 0, 0}, {300, -300, -60, 0, 60, 0}, {0, 300, 0, 0, 0, 0}});
    editor->addMask(clip, 1, {}, -1);
    editor->selectMask(clip, 2);
    editor->setSelection({clip}, false);
    drain();
    click(at(960 + 300, 540 - 300)); // not a handle of the active rectangle: moves nothing, selects
    // The click may have changed the selection and the active mask, so both are set again before
    // the picture is taken.
    editor->setSelection({clip}, false);
    editor->selectMask(clip, 2);
    drain();
    EXPECT_EQ(lirvo::testing::compareWithGolden(overlays(), "monitor-masks"), "");
}

} // namespace
} // namespace lirvo::test
