// Presses, drags and releases on the timeline, the wheel and the double click: each gesture leaves the
// sequence and the undo history as one edit of its name would, and none when nothing changed.

#include "ui/timeline/tests/TimelinePanelFixture.h"

#include "model/edit/EditMove.h"
#include "model/edit/EditTrim.h"
#include "model/records/Captions.h"
#include "pelorin/widgets/PopupMenuWindow.h"
#include "ui/timeline/TimelineServices.h"

#include <cmath>
#include <random>
#include <set>

namespace lirvo::test {
namespace {

using Mods = pelorin::ModifierKeys;
const TrackRef V1 {TrackType::video, 0};
const TrackRef V2 {TrackType::video, 1};
constexpr int left = Mods::leftButtonModifier;

// The helpers build mouse events by hand and give them straight to the panel's handlers, so a test
// needs no real pointer. xOf() turns a frame into an x, rowMiddle() and bodyY() give a y in a
// track's row, gesture() plays the path, and history() tells what was recorded.
class TimelineGestureTest : public TimelinePanelTest {
protected:
    // `down` stays the press point through the whole gesture, so a handler can measure the
    // distance from the press at any step. Two events differ just in position, modifiers and press
    // point, never in time.
    pelorin::MouseEvent at(float x, float y, int mods, pelorin::Point<float> down)
    {
        return pelorin::MouseEvent({x, y}, Mods(mods), panel.get(), panel.get(), 0.0, down, 0.0, 1, false);
    }
    // A press at the start, a drag step at every point of the path, a release at its last point.
    void gesture(std::vector<pelorin::Point<float>> path, int mods = left)
    {
        // The path needs at least one point, since front() and back() of an empty vector are
        // undefined. With exactly one point the loop below makes no drag step, and the gesture is
        // a plain click.
        const pelorin::Point<float> down = path.front();
        panel->mouseDown(at(down.x, down.y, mods, down));
        for (std::size_t i = 1; i < path.size(); ++i)
            panel->mouseDrag(at(path[i].x, path[i].y, mods, down));
        panel->mouseUp(at(path.back().x, path.back().y, mods & ~0xe0, down));
    }
    float rowMiddle(TrackRef track)
    {
        const auto row = panel->rowOfTrack(track);
        // This is EXPECT because the fatal ASSERT checks need a function that returns void. A
        // missing row records a failure, and the test goes on with y 0.
        EXPECT_TRUE(row.has_value());
        return row ? float(row->y + row->height / 2) : 0.0f;
    }
    // Low in the clip, away from its opacity line.
    float bodyY(TrackRef track)
    {
        const auto row = panel->rowOfTrack(track);
        return row ? float(row->y + row->height - 6) : 0.0f;
    }
    std::vector<std::string> history() { return editor->historyNames(); }
    // A new editor and panel for the next case of a table.
    void fresh()
    {
        // Ids, pointers and settings such as the tool or snapping belong to the old editor after
        // this call, so a case has to set up its own again.
        TearDown();
        SetUp();
    }
    // Holds at scroll 0 and 4 px per frame, with the lanes starting at x 168: frame 25 lies at 168
    // + 100 = 268. A test that changes the zoom or the scroll has to put them back before it uses
    // this.
    static float xOf(double frame) { return float(168.0 + frame * 4.0); }
};

TEST_F(TimelineGestureTest, BodyDragsAndTheirEntries)
{
    struct Case {
        const char* name;
        int tool;
        int mods;
        // Pixels from the press to the last point. Four make a frame, so a dx of 40 moves a clip
        // by 10 frames.
        float dx, dy;
        std::vector<std::string> added; // entries after "Add"
        std::int64_t start;             // of the pressed clip afterwards
        std::size_t clipsOnV1;
    };
    // In the alt rows 200 px are 50 frames. Tool 0 leaves the pressed clip at 10 and adds a copy,
    // so V1 has two clips. Tool 1 moves the clip itself from 10 to 60. A drag of 2 px each way is
    // too short to count and leaves no entry.
    const std::vector<Case> cases {
        {"click", 0, left, 0, 0, {}, 10, 1},
        {"two pixels", 0, left, 2, -2, {}, 10, 1},
        {"three pixels", 0, left, 40, 0, {"Move"}, 20, 1},
        {"there and back", 0, left, 0, 0, {}, 10, 1},
        {"alt with selection", 0, left | Mods::altModifier, 200, 0, {"Duplicate"}, 10, 2},
        {"alt with ripple", 1, left | Mods::altModifier, 200, 0, {"Move"}, 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const std::int32_t id = addClipOf(ClipKind::video, V1, 10, 30);
        editor->tool = c.tool;
        // Frame 25 is well inside the clip, which covers 10 to 40, so the press takes its body and
        // not an edge.
        const float y = bodyY(V1), x = xOf(25);
        std::vector<pelorin::Point<float>> path {{x, y}, {x + c.dx, y + c.dy}};
        // The clip is carried 10 and then 20 frames away before the pointer returns, so a drag
        // that really began must still leave no entry. The name is wrapped in a std::string
        // because comparing two char pointers would compare addresses.
        if (std::string(c.name) == "there and back")
            path = {{x, y}, {x + 40, y}, {x + 80, y}, {x, y}};
        gesture(path, c.mods);
        // The whole history is compared, not just its end, so a gesture that recorded a second
        // entry would fail too. "Add" comes from addClipOf().
        std::vector<std::string> expected {"Add"};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(history(), expected);
        EXPECT_EQ(editor->sequence.findClip(id)->start, c.start);
        EXPECT_EQ(editor->sequence.video[0].clips.size(), c.clipsOnV1);
        // A press selects the clip even when nothing moves. After a duplicate the count is still
        // one, because the copy takes the selection over from the original.
        EXPECT_EQ(editor->selectedClips.size(), 1u);
        if (c.clipsOnV1 == 2) {
            EXPECT_FALSE(editor->selectedClips.count(id)) << "the copy is selected on release";
        }
    }
}

TEST_F(TimelineGestureTest, ADragAboveTheRowsMakesANewVideoTrack)
{
    const std::int32_t id = addClipOf(ClipKind::video, V1, 10, 30);
    const std::size_t tracks = editor->sequence.video.size();
    // x stays at frame 25, so the track is all that changes. The short first step of 5 px starts
    // the drag inside the panel's rows, and the last point at y 40 lies above them.
    gesture({{xOf(25), rowMiddle(V1)}, {xOf(25), rowMiddle(V1) - 5}, {xOf(25), 40}});
    EXPECT_EQ(editor->sequence.video.size(), tracks + 1);
    // The new track goes to the end of the list, so its index equals the old number of tracks.
    EXPECT_EQ(editor->sequence.locateClip(id).trackIndex, std::int32_t(tracks));
    EXPECT_EQ(history().back(), "Move");
}

// The gesture runs on the editor and the matching edit function on a copy, and the two whole
// sequences are then compared. The panel must therefore hand the model the same frames, with the
// same sign, as the direct call.
TEST_F(TimelineGestureTest, TrimSlipSlideAndStretchEqualThePrimitive)
{
    struct Case {
        int tool;
        float pressFrame;
        const char* name;
        std::function<void(Sequence&, std::int32_t)> primitive;
    };
    // The mouse goes 20 px to the left in all rows, which is 5 frames. The trims, the slide and
    // the stretch take that as -5, but a slip counts the other way and takes +5.
    const std::vector<Case> cases {
        {0, 40, "Trim", [](Sequence& s, std::int32_t id) { edit::trimClips(s, {id}, edit::Edge::end, -5, false); }},
        {1, 40, "Ripple Trim", [](Sequence& s, std::int32_t id) { edit::trimClips(s, {id}, edit::Edge::end, -5, true); }},
        {5, 25, "Slip", [](Sequence& s, std::int32_t id) { edit::slipClips(s, {id}, 5); }},
        {6, 25, "Slide", [](Sequence& s, std::int32_t id) { edit::slideClips(s, {id}, -5); }},
        {3, 40, "Rate Stretch", [](Sequence& s, std::int32_t id) { edit::rateStretch(s, {id}, edit::Edge::end, -5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        editor->snapping = false;
        // The neighbours at 0 to 10 and 40 to 50 touch the middle clip, so a slide has a cut to
        // move on both sides. An `in` of 10 with a `srcLen` of 1000 leaves source before and after
        // each clip, so no edit is cut short by the end of its media.
        const std::int32_t before = addClipOf(ClipKind::video, V1, 0, 10, [](Clip& clip) { clip.in = 10.0; clip.srcLen = 1000; });
        const std::int32_t id = addClipOf(ClipKind::video, V1, 10, 30, [](Clip& clip) { clip.in = 10.0; clip.srcLen = 1000; });
        addClipOf(ClipKind::video, V1, 40, 10, [](Clip& clip) { clip.in = 10.0; clip.srcLen = 1000; });
        (void)before;
        // Copied after all the clips are in, so both sides start with the same ids and can differ
        // by the edit alone.
        Sequence expected = editor->sequence;
        c.primitive(expected, id);
        editor->tool = c.tool;
        // At press frame 40 one pixel is taken off. The clip ends at x 328, so 327 is its last
        // pixel, while 328 would already belong to the next clip and trim the wrong edge.
        const float x = xOf(c.pressFrame) - (c.pressFrame == 40 ? 1.0f : 0.0f), y = bodyY(V1);
        gesture({{x, y}, {x - 10, y}, {x - 20, y}});
        EXPECT_EQ(history().back(), c.name);
        EXPECT_TRUE(editor->sequence == expected);
        EXPECT_FALSE(editor->trimPreview.active);
    }
}

TEST_F(TimelineGestureTest, EdgeTrimsTakeLinkedEdgesAtTheSameFrameOnly)
{
    struct Case {
        const char* name;
        std::int64_t soundLength; // the picture is 30 frames long
        int mods;
        std::int64_t soundEnd;    // afterwards
    };
    // The picture's end goes from 30 to 25 in all three rows. A sound that also ends at 30 follows
    // it to 25. One that ends at 40 has no edge at that frame and stays. With alt the sound stays
    // at 30 although the edges match.
    for (const Case& c : std::vector<Case> {{"same frame", 30, left, 25},
                                            {"another frame", 40, left, 40},
                                            {"alt", 30, left | Mods::altModifier, 30}}) {
        SCOPED_TRACE(c.name);
        fresh();
        editor->snapping = false;
        const auto [video, sound] = addPair(0, 0, 0, 30);
        // `sound = sound` makes a copy under the same name, since C++17 does not let a lambda
        // capture a structured binding directly.
        editor->applyWithoutUndo([&, sound = sound](Sequence& s) { s.findClip(sound)->dur = c.soundLength; });
        const float x = xOf(30) - 1, y = bodyY(V1);
        gesture({{x, y}, {x - 20, y}}, c.mods);
        EXPECT_EQ(editor->sequence.findClip(video)->dur, 25);
        EXPECT_EQ(edit::clipEnd(*editor->sequence.findClip(sound)), c.soundEnd);
        EXPECT_EQ(history().back(), "Trim");
    }
}

TEST_F(TimelineGestureTest, ARippleTrimOfAnInEdgeShowsThePreviewUntilRelease)
{
    editor->snapping = false;
    addClipOf(ClipKind::video, V1, 0, 20, [](Clip& c) { c.srcLen = 1000; });
    const std::int32_t id = addClipOf(ClipKind::video, V1, 20, 30, [](Clip& c) { c.in = 10.0; c.srcLen = 1000; });
    editor->tool = int(EditTool::rippleEdit);
    const float x = xOf(20) + 4, y = bodyY(V1);
    // The three events are written out instead of calling gesture(), because the preview has to be
    // read between the drag and the release.
    panel->mouseDown(at(x, y, left, {x, y}));
    panel->mouseDrag(at(x + 20, y, left, {x, y}));
    // 19 and 20 are the frames on the two sides of the cut: the last of the first clip and the
    // first of the second.
    EXPECT_EQ(editor->trimPreview, (TrimPreview {true, 19, 20}));
    panel->mouseUp(at(x + 20, y, 0, {x, y}));
    EXPECT_FALSE(editor->trimPreview.active);
    // Taking 5 frames off the head would leave a gap from 20 to 25. The ripple closes it, so the
    // start stays at 20 and the length falls from 30 to 25.
    EXPECT_EQ(editor->sequence.findClip(id)->start, 20);
    EXPECT_EQ(editor->sequence.findClip(id)->dur, 25);
    EXPECT_EQ(history().back(), "Ripple Trim");
}

TEST_F(TimelineGestureTest, LockedClipsTakeNoGestureOfAnyTool)
{
    const std::int32_t id = addClipOf(ClipKind::video, V1, 10, 30, [](Clip& clip) { clip.srcLen = 1000; });
    addClipOf(ClipKind::video, V1, 40, 30, [](Clip& clip) { clip.srcLen = 1000; });
    // The lock comes after the clips are in place and without an undo entry, so `names` holds just
    // the two additions.
    editor->applyWithoutUndo([](Sequence& s) { s.video[0].locked = true; });
    const Sequence locked = editor->sequence;
    const std::vector<std::string> names = history();
    // Each tool gets nine gestures, three press points with three sets of modifiers, which makes
    // 126 in all. The sequence is not rebuilt in between, so the same snapshot serves for all of
    // them.
    for (int tool = 0; tool <= 13; ++tool) {
        SCOPED_TRACE(tool);
        editor->tool = tool;
        // 39.8 and 10.2 lie 0.8 px inside the clip's end and start, where a trim would take hold.
        // 39.8 is also next to the cut at 40, where two clips meet.
        for (const float frame : {25.0f, 39.8f, 10.2f}) {
            const float x = xOf(frame), y = rowMiddle(V1);
            for (const int mods : {left, left | Mods::shiftModifier, left | Mods::altModifier})
                gesture({{x, y}, {x + 20, y}, {x + 40, y + 2}}, mods);
        }
        EXPECT_TRUE(editor->sequence == locked);
        EXPECT_EQ(history(), names);
    }
    (void)id;
}

TEST_F(TimelineGestureTest, RazorCutsOnceAndNothingMakesNoEntry)
{
    editor->snapping = false;
    const std::int32_t a = addClipOf(ClipKind::video, V1, 10, 30);
    addClipOf(ClipKind::video, V2, 0, 100);
    editor->tool = int(EditTool::razor);
    // One point makes a click. With shift it cuts the clips of both tracks at frame 20, although
    // the pointer is on V1, and brings the playhead there.
    gesture({{xOf(20), rowMiddle(V1)}}, left | Mods::shiftModifier);
    EXPECT_EQ(editor->playhead, 20);
    EXPECT_EQ(history().back(), "Add Edit");
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 2u);
    EXPECT_EQ(editor->sequence.video[1].clips.size(), 2u);

    // At a cut or on a clip's first frame nothing is cut, and the history says so.
    const std::size_t entries = history().size();
    // Half a pixel is an eighth of a frame, so this press still means frame 20, where both tracks
    // have just been cut.
    gesture({{xOf(20) + 0.5f, rowMiddle(V1)}}, left | Mods::shiftModifier);
    editor->razorAt(a, 10);
    EXPECT_EQ(history().size(), entries);
}

// The slide of a linked pair moves both pictures' and both sounds' neighbours' cuts, as one step.
TEST_F(TimelineGestureTest, SlideTakesTheLinkedPartner)
{
    editor->snapping = false;
    const auto shaped = [](Clip& clip) { clip.in = 10.0; clip.srcLen = 1000; };
    addPair(0, 0, 0, 10);
    // The pair to be slid. The pairs before and after it touch it, so its picture and its sound
    // both have neighbours whose cuts can move.
    const auto [video, sound] = addPair(0, 0, 10, 30);
    addPair(0, 0, 40, 10);
    for (const std::int32_t id : {video, sound})
        editor->applyWithoutUndo([&, id](Sequence& s) { shaped(*s.findClip(id)); });
    // The neighbours need spare source as well. Sliding by -5 makes the following pair start 5
    // frames earlier, which takes source from before its `in`, and there would be none at 0.
    for (const auto* tracks : {&editor->sequence.video, &editor->sequence.audio})
        for (const Clip& clip : (*tracks)[0].clips)
            editor->applyWithoutUndo([&, id = clip.id](Sequence& s) { shaped(*s.findClip(id)); });
    Sequence expected = editor->sequence;
    // The direct call names both ids, while the gesture presses just the picture. The sequences
    // can be equal only if the panel brings in the linked sound itself.
    edit::slideClips(expected, {video, sound}, -5);
    editor->tool = int(EditTool::slide);
    gesture({{xOf(25), bodyY(V1)}, {xOf(22), bodyY(V1)}, {xOf(20), bodyY(V1)}});
    EXPECT_EQ(history().back(), "Slide");
    EXPECT_TRUE(editor->sequence == expected);
}

TEST_F(TimelineGestureTest, HandTransitionHandleCaptionAndPinch)
{
    editor->snapping = false;
    // The hand scrolls the view and records nothing.
    panel->scrollFrame = 50;
    editor->tool = int(EditTool::hand);
    std::size_t entries = history().size();
    gesture({{600, rowMiddle(V1)}, {580, rowMiddle(V1)}, {560, rowMiddle(V1)}});
    // 40 px to the left are 10 frames at 4 px per frame, so the view goes from 50 to 60.
    EXPECT_DOUBLE_EQ(panel->scrollFrame, 60.0);
    EXPECT_EQ(history().size(), entries);

    // Pulling the start of an out-transition lengthens it by the frames pulled.
    panel->scrollFrame = 0;
    editor->tool = int(EditTool::selection);
    // The clip ends at 40 and its transition is 10 long, so the handle is at frame 30. Pulled to
    // 25, the length becomes 40 - 25 = 15.
    const std::int32_t id = addClipOf(ClipKind::video, V1, 0, 40, [](Clip& c) { c.tout = {TransitionType::crossDissolve, 10}; });
    const float y = rowMiddle(V1);
    gesture({{xOf(30), y}, {xOf(28), y}, {xOf(25), y}});
    EXPECT_EQ(history().back(), "Transition Duration");
    EXPECT_EQ(editor->sequence.findClip(id)->tout.dur, 15);

    // A caption dragged by its body keeps its length.
    editor->perform("Caption", [](Sequence& s) { s.captions.push_back({100, 130, "hello"}); });
    Sequence expected = editor->sequence;
    // The drag below goes from frame 115 to 125, so both ends move by 10: 100 to 130 becomes 110
    // to 140.
    retimeCaption(expected, 0, 110, 140);
    const float lane = float(timeline::rulerBottom + timeline::captionsLaneHeight / 2);
    gesture({{xOf(115), lane}, {xOf(120), lane}, {xOf(125), lane}});
    EXPECT_EQ(history().back(), "Move Caption");
    EXPECT_EQ(editor->sequence.captions, expected.captions);

    // A pinch zooms about the pointer, within the limits, and records nothing.
    entries = history().size();
    panel->pixelsPerFrame = 4.0;
    panel->scrollFrame = 0;
    // This is frame (568 - 168) / 4 = 100. At 6 px per frame it stays under the pointer only if
    // the view scrolls to about 33.3.
    const double under = panel->frameAtX(568);
    panel->mouseMagnify(at(568, y, 0, {568, y}), 1.5f);
    EXPECT_DOUBLE_EQ(panel->pixelsPerFrame, 6.0);
    EXPECT_NEAR(panel->frameAtX(568), under, 1e-9);
    // 6 times 100 would be 600 px per frame, so the zoom stops at its upper limit of 60.
    panel->mouseMagnify(at(568, y, 0, {568, y}), 100.0f);
    EXPECT_DOUBLE_EQ(panel->pixelsPerFrame, 60.0);
    EXPECT_EQ(history().size(), entries);
}

TEST_F(TimelineGestureTest, TrackHeightAndScrollGesturesMakeNoEntry)
{
    panel->setBounds(0, 0, 1000, 900);
    addClipOf(ClipKind::video, V1, 0, 30);
    const auto row = panel->rowOfTrack(V1);
    ASSERT_TRUE(row);
    const float bottom = float(row->y + row->height - 1);
    // x 100 lies in the headers, and the press is on the row's last pixel. The pull of 500 px is
    // longer than a row may grow, so the height ends at the upper limit.
    gesture({{100, bottom}, {100, bottom + 500}});
    EXPECT_EQ(editor->sequence.video[0].height, 200);
    // The row is looked up again because the first drag changed its height. 199 is the last pixel
    // of a row 200 high, and the pull upwards ends at the lower limit.
    gesture({{100, float(panel->rowOfTrack(V1)->y + 199)}, {100, -500}});
    EXPECT_EQ(editor->sequence.video[0].height, 26);
    EXPECT_EQ(history(), std::vector<std::string> {"Add"});
    // x 167 belongs to the headers, 168 to the lanes.
    EXPECT_TRUE(panel->headerClick(press(167, float(row->y + 5))));
    EXPECT_FALSE(panel->headerClick(press(168, float(row->y + 5))));
}

TEST_F(TimelineGestureTest, InOutBar)
{
    addClipOf(ClipKind::video, V1, 0, 300);
    editor->snapping = false;
    // A click moves the playhead and records nothing.
    gesture({{xOf(50), 52}});
    EXPECT_EQ(editor->playhead, 50);
    // -1 means that no in point is set.
    EXPECT_EQ(editor->sequence.in, -1);
    gesture({{xOf(20), 52}, {xOf(60), 52}});
    EXPECT_EQ(editor->sequence.in, 20);
    EXPECT_EQ(editor->sequence.out, 60);
    // From within 6 px of the in point: the in point moves, the out point stays.
    gesture({{xOf(20) + 5, 52}, {xOf(40), 52}});
    // The in point lands on the pointer's frame and is not shifted by the distance dragged: from 5
    // px beside frame 20 that is 75 px, or 18.75 frames, which would not reach 40.
    EXPECT_EQ(editor->sequence.in, 40);
    EXPECT_EQ(editor->sequence.out, 60);
    // Onto the anchor: a one-frame range.
    gesture({{xOf(40), 52}, {xOf(50), 52}, {xOf(60), 52}});
    // `out` is the frame after the last one in the range, so the shortest range that starts at 60
    // ends at 61. With both at 60 it would be empty.
    EXPECT_EQ(editor->sequence.in, 60);
    EXPECT_EQ(editor->sequence.out, 61);
    // Four gestures but three entries: the click left none, and the step through frame 50 in the
    // last drag added none of its own.
    EXPECT_EQ(history(), (std::vector<std::string> {"Add", "Set In / Out", "Set In / Out", "Set In / Out"}));
}

TEST_F(TimelineGestureTest, ZoomBarEndsKeepTheirLimits)
{
    addClipOf(ClipKind::video, V1, 0, 300);
    const float y = 295;
    panel->pixelsPerFrame = 1.0;
    // The lanes are 832 px wide. `total` is then 832 too, so the thumb fills the bar and its right
    // end is at 168 + 832 = 1000. The press 2 px before it takes that end.
    const double w = 1000 - 168;
    const double total = std::max(w, 360.0);
    const double thumbRight = 168 + std::max(w * w / total, 20.0);
    gesture({{float(thumbRight - 2), y}, {-3000, y}});
    EXPECT_LE(panel->pixelsPerFrame, 60.0);
    // At the limit of 60 px per frame, 832 px show about 13.9 frames, so in this width the zoom
    // limit is met before the one of five visible frames. The 1e-9 allows for rounding.
    EXPECT_GE(w / panel->pixelsPerFrame, 5.0 - 1e-9);
    // The same from the left end, pulled far past the right side. The scroll must not become
    // negative.
    gesture({{170, y}, {3000, y}});
    EXPECT_GE(panel->scrollFrame, 0.0);
    EXPECT_EQ(history(), std::vector<std::string> {"Add"});
}

TEST_F(TimelineGestureTest, WheelZoomsAboutTheMouseAndScrolls)
{
    addClipOf(ClipKind::video, V1, 0, 3000);
    struct Case {
        int mods;
        float notches;
        double zoom;
    };
    // Each notch multiplies or divides the zoom by 1.15: two make 5.29 from 4, one back makes
    // about 3.48. A hundred either way run into the limits of 60 and 0.01.
    for (const Case& c : std::vector<Case> {{Mods::commandModifier | Mods::ctrlModifier, 2, 4.0 * 1.15 * 1.15},
                                            {Mods::altModifier, -1, 4.0 / 1.15},
                                            {Mods::altModifier, 100, 60.0},
                                            {Mods::altModifier, -100, 0.01}}) {
        // Zoom and scroll are set again for each row, so a row does not depend on the one before
        // it.
        panel->pixelsPerFrame = 4.0;
        panel->scrollFrame = 100.0;
        const double under = panel->frameAtX(500);
        panel->mouseWheelMove(at(500, 150, c.mods, {500, 150}), {0.0f, c.notches, false, false});
        EXPECT_NEAR(panel->pixelsPerFrame, c.zoom, 1e-9);
        // The frame under the mouse is checked just for the rows that stay inside the limits.
        if (c.zoom > 0.01 && c.zoom < 60) {
            EXPECT_NEAR(panel->frameAtX(500), under, 1e-6);
        }
    }
    // The rows fit: a plain wheel scrolls time.
    panel->setBounds(0, 0, 1000, 900);
    panel->pixelsPerFrame = 4.0;
    panel->scrollFrame = 100.0;
    panel->mouseWheelMove(at(500, 150, 0, {500, 150}), {0.0f, 1.0f, false, false});
    // One notch goes back 30 frames, which is 120 px at this zoom.
    EXPECT_NEAR(panel->scrollFrame, 70.0, 1e-9);
    EXPECT_EQ(panel->verticalScroll, 0);
}

TEST_F(TimelineGestureTest, DoubleClicks)
{
    editor->perform("Marker", [](Sequence& s) { s.markers.push_back({40, "m", 0, 0, ""}); });
    // The calls are kept in one list, which is emptied here so that the counts below start from
    // nothing.
    timeline::serviceCalls().clear();
    panel->mouseDoubleClick(press(xOf(40) + 5, 40));
    EXPECT_EQ(timeline::serviceCalls(), std::vector<std::string> {"marker 0"});
    // 5 px beside the marker still hit it, 7 px do not. The list is not emptied in between, so its
    // size has to stay at 1.
    panel->mouseDoubleClick(press(xOf(40) + 7, 40));
    EXPECT_EQ(timeline::serviceCalls().size(), 1u);
}

TEST_F(TimelineGestureTest, ARightClickOnATransitionOffersOnlyClear)
{
    // A caption is selected too: "Clear" must take the transition, not the caption.
    editor->perform("Caption", [](Sequence& s) { s.captions.push_back({200, 230, "hello"}); });
    editor->selectCaption(0);
    const std::int32_t a = addClipOf(ClipKind::video, V1, 0, 30, [](Clip& c) { c.tout = {TransitionType::crossDissolve, 10}; });
    // The transition takes the last 10 frames of the clip, 20 to 30, so frame 25 is its middle. If
    // the hit test misses, the test ends here, since the press below would land on something else.
    const auto t = panel->hitTestTransition(xOf(25), rowMiddle(V1));
    ASSERT_TRUE(t.found);
    pelorin::testing::TestWindow window(*panel, 1000, 300);
    panel->mouseDown(at(xOf(25), rowMiddle(V1), Mods::rightButtonModifier, {xOf(25), rowMiddle(V1)}));
    drain();
    const auto& windows = pelorin::PopupMenuWindow::getActiveWindows();
    // A fatal check, because front() of an empty list is undefined.
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_EQ(windows.front()->getItems().size(), 1u);
    EXPECT_EQ(windows.front()->getItems().front().text, "Clear");
    EXPECT_TRUE(windows.front()->triggerItem(0));
    drain();
    EXPECT_FALSE(editor->sequence.findClip(a)->tout.inUse());
    EXPECT_EQ(editor->sequence.captions.size(), 1u);
    EXPECT_EQ(history().back(), "Remove Transition");
    // The list of open menus is shared by the whole process, so one left open would turn up in a
    // later test.
    pelorin::PopupMenu::dismissAllActiveMenus();
    drain();
}

TEST_F(TimelineGestureTest, CtrlClickKeysTheLineOnce)
{
    const std::int32_t id = addClipOf(ClipKind::video, V1, 0, 60);
    const Clip* clip = editor->sequence.findClip(id);
    const auto target = timeline::findRubberBandEffect(*clip);
    const auto band = timeline::rubberBand(panel->clipBounds(*clip, V1), target);
    // One pixel to the right of frame 30 still counts as frame 30. y is the height of the line at
    // its present value, so the press hits the line and not the body.
    const float x = xOf(30) + 1, y = float(band.yForValue(clip->effects[std::size_t(target.effect)].params.front().value));
    const int ctrl = left | Mods::commandModifier | Mods::ctrlModifier;
    gesture({{x, y}}, ctrl);
    // The clip is looked up again instead of read through `clip`, as an edit may have replaced
    // what that pointer refers to.
    const auto& keys = editor->sequence.findClip(id)->effects[std::size_t(target.effect)].params.front().keys;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.front().frame, 30);
    EXPECT_EQ(history().back(), "Add Keyframe");
    const std::size_t entries = history().size();
    gesture({{x, y}}, ctrl);
    EXPECT_EQ(history().size(), entries) << "a key already there is no new key";

}

TEST_F(TimelineGestureTest, OpacityLineDrags)
{
    const std::int32_t id = addClipOf(ClipKind::video, V1, 0, 60);
    panel->setBounds(0, 0, 1000, 900);
    // This has to come before the band is worked out, since the clip's bounds depend on the height
    // of its row.
    editor->applyWithoutUndo([](Sequence& s) { s.video[0].height = 120; });
    const Clip* clip = editor->sequence.findClip(id);
    const auto target = timeline::findRubberBandEffect(*clip);
    // A negative index means that no line was found. Cast to size_t it would become a huge index,
    // so the test stops here.
    ASSERT_GE(target.effect, 0);
    const auto band = timeline::rubberBand(panel->clipBounds(*clip, V1), target);
    // Looks the clip up on every call and returns a copy, so it gives the value after the latest
    // gesture.
    auto param = [&] { return editor->sequence.findClip(id)->effects[std::size_t(target.effect)].params.front(); };
    const float x = xOf(30);
    // Down by half the band: half the range; up by the whole band from there: clamped at the top.
    const float lineY = float(band.yForValue(param().value));
    // Cut down to whole pixels. The expected value uses the same `half`, so an odd height does no
    // harm: in a band 101 high the drag is 50 px and takes off 50/101 of the range.
    const int half = int(band.height / 2);
    gesture({{x, lineY}, {x, lineY + float(half)}});
    EXPECT_NEAR(param().value, target.max - (target.max - target.min) * half / band.height, 1e-6);
    EXPECT_EQ(history().back(), "Opacity");
    const float low = float(band.yForValue(param().value));
    // Ends at the top of the row, above the band, so the value has to stop at the maximum.
    gesture({{x, low}, {x, float(panel->rowOfTrack(V1)->y)}});
    EXPECT_NEAR(param().value, target.max, 1e-9);
    // Mostly sideways past 10 px: a move, and no "Opacity" entry.
    const std::size_t entries = history().size();
    const float top = float(band.yForValue(param().value));
    // 40 px sideways against 2 px down: the clip moves by 10 frames, and the line it was pressed
    // on is left alone.
    gesture({{x, top}, {x + 40, top + 2}});
    EXPECT_EQ(history().size(), entries + 1);
    EXPECT_EQ(history().back(), "Move");
    EXPECT_EQ(editor->sequence.findClip(id)->start, 10);
}

// Random gestures of every tool over a busy sequence: each leaves at most one entry of a gesture's name,
// none when the sequence did not change, and undoing and redoing them all gives the first and last states.
TEST_F(TimelineGestureTest, ARandomWalkOfGesturesUndoesAndRedoesExactly)
{
    // The fixed seed repeats the same walk on every run with one standard library; the
    // distribution may give other numbers with another. Adding or moving a pick() call changes all
    // the gestures after it.
    std::mt19937 random(77);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    panel->setBounds(0, 0, 1000, 500);
    // All 200 clips go in as one entry, "Build", which the undo loop at the end uses as its stop.
    // The clips alternate between video and audio, and one audio track is locked so that the walk
    // also presses locked clips.
    editor->perform("Build", [&](Sequence& s) {
        for (int i = 0; i < 200; ++i) {
            const TrackRef track {i % 2 ? TrackType::audio : TrackType::video, pick(0, 2)};
            Clip clip = s.newClip(track.kind == TrackType::video ? ClipKind::video : ClipKind::audio);
            clip.start = pick(0, 1500);
            clip.dur = pick(5, 60);
            clip.in = pick(0, 20) / 10.0;
            clip.srcLen = 100.0;
            if (pick(0, 5) == 0)
                clip.tout = {TransitionType::crossDissolve, 4};
            edit::placeClip(s, track, std::move(clip));
        }
        s.audio[1].locked = true;
    });
    // At 0.8 px per frame the 832 px of lanes show 1040 frames, so random presses meet many clips
    // and edges.
    panel->pixelsPerFrame = 0.8;
    editor->undoLevels = 4000; // every gesture's entry kept, so that undoing all reaches the start
    const std::set<std::string> names {"Move", "Duplicate", "Trim", "Ripple Trim", "Rolling Edit", "Slip", "Slide",
                                       "Rate Stretch", "Transition Duration", "Set In / Out", "Razor", "Add Edit",
                                       "Volume", "Opacity", "Move Keyframe", "Add Keyframe"};
    // Taken after "Build", so it is the state that undoing every gesture has to give back.
    const Sequence first = editor->sequence;
    const int mods[] = {0, Mods::shiftModifier, Mods::altModifier, Mods::commandModifier | Mods::ctrlModifier};
    for (int i = 0; i < 3000; ++i) {
        editor->tool = pick(0, 13);
        editor->snapping = pick(0, 1) == 1;
        const Sequence before = editor->sequence;
        const std::size_t entries = editor->undoStack.size();
        // The press is inside the panel's 1000 by 500 px, right of the headers. The later points
        // may wander out of it, as a real drag can.
        std::vector<pelorin::Point<float>> path {{float(pick(168, 999)), float(pick(34, 499))}};
        // The number of steps is drawn once, when the loop starts. Zero steps make a click.
        for (int step = pick(0, 5); step > 0; --step)
            path.push_back({path.back().x + float(pick(-80, 80)), path.back().y + float(pick(-30, 30))});
        gesture(path, left | mods[pick(0, 3)]);
        ASSERT_LE(editor->undoStack.size(), entries + 1) << i;
        if (editor->undoStack.size() == entries + 1) {
            EXPECT_TRUE(names.count(editor->undoStack.back().name)) << editor->undoStack.back().name;
            // An entry must stand for a real change, and the branch below asks the reverse:
            // without an entry nothing may have changed.
            EXPECT_FALSE(editor->sequence == before) << i << " " << editor->undoStack.back().name;
        } else {
            EXPECT_TRUE(editor->sequence == before) << i << " tool " << editor->tool;
        }
        // Stops at the first bad gesture, since the later ones would build on its result and bury
        // the index that matters.
        if (::testing::Test::HasFailure())
            return;
    }
    // The walk reached the main gestures, not only presses that start nothing.
    std::set<std::string> seen;
    for (const UndoEntry& entry : editor->undoStack)
        seen.insert(entry.name);
    for (const char* name : {"Move", "Trim", "Razor", "Slip", "Set In / Out"})
        EXPECT_TRUE(seen.count(name)) << name;
    const Sequence last = editor->sequence;
    // One entry is left on the stack, because undoing "Build" as well would empty the sequence and
    // miss `first`.
    while (editor->undoStack.size() > 1) // back to "Build"
        editor->undo();
    EXPECT_TRUE(editor->sequence == first);
    // `last` was copied before the undoing, so redoing everything has to arrive at exactly that
    // state.
    while (!editor->redoStack.empty())
        editor->redo();
    EXPECT_TRUE(editor->sequence == last);
}

} // namespace
} // namespace lirvo::test
