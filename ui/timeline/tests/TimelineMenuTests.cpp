// The right-button menus of the track area and the ruler: their items as they open, and what choosing
// one asks of the editor.

#include "ui/timeline/tests/TimelinePanelFixture.h"

#include "model/io/ProjectFile.h"
#include "pelorin/widgets/PopupMenu.h"
#include "pelorin/widgets/PopupMenuWindow.h"

#include <fmt/format.h>

namespace lirvo::test {
namespace {

using Mods = pelorin::ModifierKeys;
const TrackRef V1 {TrackType::video, 0};
const TrackRef A1 {TrackType::audio, 0};
constexpr int right = Mods::rightButtonModifier;

// The helpers read the menu as data from the popup window instead of from its picture. The tests
// press at pixels that assume the panel's zoom of 4 px a frame, unless they set another one.
class TimelineMenuTest : public TimelineMenuWindowTest {
protected:
    // Copies the items of the last active popup window, so the list stays valid after the menu
    // closes. With no window open the list is empty, which is how a test sees that no menu came
    // up.
    static std::vector<pelorin::PopupMenu::Item> items()
    {
        const auto& windows = pelorin::PopupMenuWindow::getActiveWindows();
        return windows.empty() ? std::vector<pelorin::PopupMenu::Item> {} : windows.back()->getItems();
    }
    // The open menu as "label", "-" for a separator, "label [off]" when disabled, "label [x]" when ticked,
    // "label >" for a sub-menu.
    static std::vector<std::string> openMenu()
    {
        std::vector<std::string> labels;
        for (const auto& item : items()) {
            if (item.isSeparator) {
                labels.push_back("-");
                continue;
            }
            // The suffixes are added in a fixed order, and the expected strings must keep to it: a
            // disabled and ticked item would read "label [off] [x]".
            std::string text = item.text;
            if (!item.isEnabled)
                text += " [off]";
            if (item.isTicked)
                text += " [x]";
            if (item.subMenu)
                text += " >";
            labels.push_back(text);
        }
        return labels;
    }
    // Reads the sub-menu's items from its parent item, without opening it. It marks ticks but not
    // disabled items, and gives an empty list when the label is missing or has no sub-menu.
    static std::vector<std::string> subMenu(const std::string& label)
    {
        std::vector<std::string> labels;
        for (const auto& item : items())
            if (item.text == label && item.subMenu)
                for (const auto& inner : item.subMenu->getItems())
                    labels.push_back(inner.text + (inner.isTicked ? " [x]" : ""));
        return labels;
    }
    // Needed between the cases of one test: items() looks at the last active window, so a menu
    // left open could be taken for the next case's.
    void closeMenus()
    {
        pelorin::PopupMenu::dismissAllActiveMenus();
        drain();
    }
    // A missing row fails the test through EXPECT and still returns 0, because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    float rowMiddle(TrackRef track)
    {
        const auto row = panel->rowOfTrack(track);
        EXPECT_TRUE(row.has_value());
        return row ? float(row->y + row->height / 2) : 0.0f;
    }
    // Holds for a scroll of 0 and 4 px a frame, with the lanes starting at x 168: frame 10 is at
    // 208.
    static float xOf(double frame) { return float(168.0 + frame * 4.0); }
    // Presses at the middle of the clip's length, 8 px below the middle of its row. A clip at
    // 10..50 is pressed at frame 30, x 288, which keeps clear of 10-frame transitions at its ends.
    // A missing clip ends only this helper, not the calling test.
    void rightClickClip(std::int32_t id, TrackRef track)
    {
        const Clip* clip = editor->sequence.findClip(id);
        ASSERT_TRUE(clip);
        panel->mouseDown(press(xOf(double(clip->start) + double(clip->dur) / 2.0), rowMiddle(track) + 8.0f, right));
    }
};

// The items every case of the first test shares. "Enable [x]" is the reading for an enabled clip;
// the next test covers a disabled one.
const std::vector<std::string> kClipHead {"Cut", "Copy", "Clear", "Ripple Delete", "Paste Attributes... [off]",
                                          "Remove Attributes...", "-", "Enable [x]"};

TEST_F(TimelineMenuTest, ClipMenuItemsFollowTheClipAndTheSelection)
{
    // Each case opens a new project, whose pool numbers its media from 1 again.
    const std::int32_t movie = 1, still = 2;
    struct Case {
        const char* name;
        ClipKind kind;
        std::function<void(Clip&)> shape;
        bool secondSelected;
        std::vector<std::string> tail; // after "Enable"
    };
    const std::vector<std::string> transitions {"-", "Apply Default Transitions"};
    const std::vector<Case> cases {
        {"text", ClipKind::text, {}, false, {"Link [off]", "Speed/Duration...", "-", "Apply Default Transitions"}},
        {"colour", ClipKind::color, {}, false, {"Link [off]", "Speed/Duration...", "-", "Apply Default Transitions"}},
        {"nest", ClipKind::nest, {}, false, {"Link [off]", "Speed/Duration...", "-", "Apply Default Transitions"}},
        {"movie", ClipKind::video, [&](Clip& c) { c.media = movie; }, false,
         {"Link [off]", "Speed/Duration...", "Scene Edit Detection >", "Time Interpolation >", "-",
          "Apply Default Transitions", "-", "Reveal in Project / Open in Source"}},
        {"still", ClipKind::video, [&](Clip& c) { c.media = still; }, false,
         {"Link [off]", "Speed/Duration...", "Time Interpolation >", "-", "Apply Default Transitions", "-",
          "Reveal in Project / Open in Source"}},
        {"sound", ClipKind::audio, {}, false,
         {"Link [off]", "Speed/Duration...", "-", "Apply Default Audio Transitions", "-",
          "Reveal in Project / Open in Source"}},
        {"linked, alone", ClipKind::text, [](Clip& c) { c.link = 7; }, false,
         {"Unlink", "Speed/Duration...", "-", "Apply Default Transitions"}},
        {"two selected", ClipKind::text, {}, true,
         {"Link", "Synchronize by Audio", "Merge Clips", "Speed/Duration...", "-", "Apply Default Transitions"}},
        {"transitions, an empty out", ClipKind::text, [](Clip& c) {
             // An out transition with a type but a length of 0 counts as none: the menu offers to
             // remove the in transition alone.
             c.tin = {TransitionType::crossDissolve, 10};
             c.tout = {TransitionType::crossDissolve, 0};
         }, false, {"Link [off]", "Speed/Duration...", "-", "Apply Default Transitions", "Remove Transition (In)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->newProject();
        // The table's lambdas name the media by the numbers 1 and 2 before any exist, so the order
        // of these two calls matters and a different number stops the test.
        ASSERT_EQ(addMedia(MediaItem::video, 4.0, 30.0, true), movie);
        ASSERT_EQ(addMedia(MediaItem::image, 0.0), still);
        // This second clip is there in every case but selected in one, so the items for several
        // clips are shown to follow the selection and not what the track holds.
        const std::int32_t other = addClipOf(ClipKind::text, V1, 200, 20);
        const std::int32_t id = addClipOf(c.kind, c.kind == ClipKind::audio ? A1 : V1, 10, 40, c.shape);
        if (c.secondSelected)
            editor->setSelection({id, other}, false);
        // The right press comes after the selection is set and must keep it when the pressed clip
        // is part of it; otherwise "Link" and "Merge Clips" would be missing in the "two selected"
        // case.
        rightClickClip(id, c.kind == ClipKind::audio ? A1 : V1);
        std::vector<std::string> want = kClipHead;
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(openMenu(), want);
        EXPECT_EQ(editor->selectedClips.count(id), 1u);
        closeMenus();
    }
}

TEST_F(TimelineMenuTest, ClipMenuSubMenusAndTicks)
{
    const std::int32_t movie = addMedia(MediaItem::video, 4.0, 30.0, true);
    // The other selected clip has a different interpolation from the pressed one, so the single
    // tick on "Frame Blending" shows that the sub-menu reads the pressed clip.
    const std::int32_t blended = addClipOf(ClipKind::video, V1, 100, 40, [&](Clip& c) {
        c.media = movie;
        c.interpolation = TimeInterpolation::opticalFlow;
    });
    const std::int32_t id = addClipOf(ClipKind::video, V1, 10, 40, [&](Clip& c) {
        c.media = movie;
        c.interpolation = TimeInterpolation::frameBlending;
        c.enabled = false;
    });
    editor->setSelection({id, blended}, false);
    rightClickClip(id, V1);
    EXPECT_EQ(subMenu("Time Interpolation"),
              (std::vector<std::string> {"Frame Sampling", "Frame Blending [x]", "Optical Flow"}));
    EXPECT_EQ(subMenu("Scene Edit Detection"),
              (std::vector<std::string> {"Cut at Scene Changes", "Add Markers at Scene Changes"}));
    const auto list = openMenu();
    // The search is for the whole text: a ticked item reads "Enable [x]" and would not match.
    EXPECT_NE(std::find(list.begin(), list.end(), "Enable"), list.end()) << "a disabled clip is not ticked";
    // The selection holds an enabled clip: "Enable" disables both.
    choose("Enable");
    EXPECT_FALSE(editor->sequence.findClip(id)->enabled);
    EXPECT_FALSE(editor->sequence.findClip(blended)->enabled);
    EXPECT_EQ(editor->historyNames().back(), "Disable");
}

TEST_F(TimelineMenuTest, ClipMenuItemsReachTheEditor)
{
    struct Case {
        const char* label;
        const char* entry; // the newest entry afterwards
        std::function<bool()> holds;
    };
    // The table's lambdas capture these two by reference, and each round gives them the ids of its
    // own new clips before the check runs.
    std::int32_t id = 0, next = 0;
    // The clips lie at 20..60 and 60..100. Clear leaves the second at 60, while Ripple Delete
    // closes the 40 frames and moves it to 20. Cut copies and then clears, so the entry it leaves
    // is named "Clear".
    const std::vector<Case> cases {
        {"Clear", "Clear", [&] { return !editor->sequence.findClip(id) && editor->sequence.findClip(next)->start == 60; }},
        {"Ripple Delete", "Ripple Delete", [&] { return editor->sequence.findClip(next)->start == 20; }},
        {"Cut", "Clear", [&] { return !editor->sequence.findClip(id) && editor->clipboard.size() == 1; }},
        {"Remove Transition (In)", "Remove Transition",
         [&] { return editor->sequence.findClip(id)->tin.type == TransitionType::none; }},
        {"Remove Transition (Out)", "Remove Transition",
         [&] { return editor->sequence.findClip(id)->tout.type == TransitionType::none
                      && editor->sequence.findClip(id)->tin.type != TransitionType::none; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        editor->newProject();
        id = addClipOf(ClipKind::text, V1, 20, 40, [](Clip& clip) {
            clip.tin = {TransitionType::crossDissolve, 10};
            clip.tout = {TransitionType::dipToBlack, 10};
        });
        next = addClipOf(ClipKind::text, V1, 60, 40);
        rightClickClip(id, V1);
        choose(c.label);
        // Adding the clips leaves "Add" as the newest entry, so any of the expected names can only
        // come from the chosen item.
        EXPECT_EQ(editor->historyNames().back(), c.entry);
        EXPECT_TRUE(c.holds());
        closeMenus();
    }
    // Copy records nothing; Reveal opens the clip's media in the source monitor.
    editor->newProject();
    const std::int32_t movie = addMedia(MediaItem::video, 4.0, 30.0, true);
    id = addClipOf(ClipKind::video, V1, 20, 40, [&](Clip& clip) { clip.media = movie; });
    rightClickClip(id, V1);
    choose("Copy");
    EXPECT_EQ(editor->clipboard.size(), 1u);
    // The newest entry is still the one from adding the clip, so copying left no step to undo.
    EXPECT_EQ(editor->historyNames().back(), "Add");
    rightClickClip(id, V1);
    choose("Reveal in Project / Open in Source");
    EXPECT_EQ(editor->sourceMedia, movie);
    // A menu for a clip gone meanwhile does not open.
    panel->showClipMenu(9999, press(300, 100, right));
    EXPECT_TRUE(openMenu().empty());
}

TEST_F(TimelineMenuTest, RangeMenuIsEnabledOnlyForAValidRange)
{
    struct Case {
        std::int64_t in, out;
        bool enabled;
    };
    // An empty range (in equal to out) and an unset in mark (-1) both disable the items; only the
    // third case is a range.
    for (const Case c : {Case {100, 100, false}, Case {-1, 200, false}, Case {100, 300, true}}) {
        SCOPED_TRACE(fmt::format("{}..{}", c.in, c.out));
        editor->perform("Marks", [&](Sequence& s) {
            s.in = c.in;
            s.out = c.out;
        });
        // A press at y 52 is on the ruler. Its x of 400 is frame 58, outside 100..300, so the
        // third case also shows that the pointer need not be inside the range.
        panel->mouseDown(press(400, 52, right));
        const std::string off = c.enabled ? "" : " [off]";
        EXPECT_EQ(openMenu(), (std::vector<std::string> {"Lift (;)" + off, "Extract (')" + off, "Copy Range" + off,
                                                         "Cut Range" + off, "-", "Play Range" + off,
                                                         "Clear In and Out" + off}));
        closeMenus();
    }
    // Cut Range copies the range and lifts it.
    addClipOf(ClipKind::text, V1, 0, 400);
    panel->mouseDown(press(400, 52, right));
    choose("Cut Range");
    EXPECT_EQ(editor->historyNames().back(), "Lift");
    EXPECT_EQ(editor->clipboard.size(), 1u);
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 2u);
}

TEST_F(TimelineMenuTest, InOutPressAnchors)
{
    panel->pixelsPerFrame = 2.0;
    // With snapping off, a press away from the marks anchors at the pointer's own frame.
    editor->snapping = false;
    editor->perform("Marks", [](Sequence& s) {
        s.in = 100;
        s.out = 300;
    });
    struct Case {
        float x;
        std::int64_t anchor;
    };
    // At 2 px a frame the marks are at x 368 and 768. A press 4 or 5 px from one takes hold of it
    // and anchors at the other. At 500 the anchor is (500 - 168) / 2 = 166, and at 374.5, 6.5 px
    // from the in mark, it is 103.25 cut to 103.
    for (const Case c : {Case {372, 300}, Case {763, 100}, Case {500, 166}, Case {374.5f, 103}}) {
        SCOPED_TRACE(c.x);
        panel->mouseDown(press(c.x, 52));
        EXPECT_EQ(panel->drag.mode, TimelinePanel::inOutDrag);
        EXPECT_EQ(panel->drag.inOutAnchor, c.anchor);
        // The press without a move has to leave the marks alone: the second case still expects the
        // in mark at 100.
        panel->mouseUp(press(c.x, 52));
    }
    // Without a valid range a press anchors where it lands.
    editor->perform("Marks", [](Sequence& s) { s.in = -1; });
    // The same x took hold of the in mark in the first case; here it gives (372 - 168) / 2 = 102.
    panel->mouseDown(press(372, 52));
    EXPECT_EQ(panel->drag.inOutAnchor, 102);
}

TEST_F(TimelineMenuTest, EmptyAreaMenuOffersTheGapUnderThePointer)
{
    addClipOf(ClipKind::text, V1, 0, 100);
    addClipOf(ClipKind::text, V1, 150, 50);
    const std::vector<std::string> rest {"Paste", "Paste Insert", "-", "Add Video Track", "Add Audio Track", "-",
                                         "Zoom to Sequence"};
    std::vector<std::string> withGap {"Ripple Delete", "-"};
    withGap.insert(withGap.end(), rest.begin(), rest.end());
    const float y = rowMiddle(V1);
    // Frame 250 is past the end of the last clip at 200. With no clip after it there is nothing to
    // pull back, so no gap is offered.
    panel->mouseDown(press(xOf(250), y, right));
    EXPECT_EQ(openMenu(), rest);
    closeMenus();
    // Frame 120 lies in the gap 100..150. Closing it moves the second clip from 150 to 100.
    panel->mouseDown(press(xOf(120), y, right));
    EXPECT_EQ(openMenu(), withGap);
    choose("Ripple Delete");
    EXPECT_EQ(editor->historyNames().back(), "Ripple Delete Gap");
    EXPECT_EQ(editor->sequence.video[0].clips[1].start, 100);
    // Below the last track: no gap either.
    panel->showEmptyMenu(press(xOf(120), 5000, right));
    EXPECT_EQ(openMenu(), rest);
    closeMenus();

    // A track whose first clip starts at 50 has the gap 0..50.
    editor->newProject();
    addClipOf(ClipKind::text, V1, 50, 50);
    panel->mouseDown(press(xOf(10), rowMiddle(V1), right));
    EXPECT_EQ(openMenu(), withGap);
    choose("Ripple Delete");
    EXPECT_EQ(editor->sequence.video[0].clips[0].start, 0);
}

TEST_F(TimelineMenuTest, EmptyAreaMenuTracksAndZoom)
{
    const std::size_t videoTracks = editor->sequence.video.size();
    panel->mouseDown(press(xOf(10), rowMiddle(V1), right));
    choose("Add Video Track");
    EXPECT_EQ(editor->sequence.video.size(), videoTracks + 1);
    EXPECT_EQ(editor->historyNames().back(), "Add Track");

    // An empty 30 fps sequence in a panel 1168 wide: (1000 - 40) / 300.
    panel->setBounds(0, 0, 1168, 300);
    // Starts scrolled away from 0, so that the check below shows the zoom also bringing the view
    // back to the start. The 1000 px are the panel's 1168 less the 168 before the lanes.
    panel->scrollFrame = 50;
    panel->mouseDown(press(xOf(10), rowMiddle(V1), right));
    choose("Zoom to Sequence");
    EXPECT_DOUBLE_EQ(panel->pixelsPerFrame, 3.2);
    EXPECT_EQ(panel->scrollFrame, 0.0);
}

} // namespace
} // namespace lirvo::test
