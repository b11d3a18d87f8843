/*
 * Titles, shapes, colour mattes and adjustment layers are created on the timeline, and their
 * length, place and track are checked. The main test runs a table of track layouts through one
 * helper that calls the right creation method, with copies of all clips taken before and compared
 * after. The same comparison after an undo shows that both directions leave the other clips
 * untouched. Requests that cannot be met return id 0 and must leave sequence and history as they
 * were. The last test applies a preset to a linked pair and expects it to act on the picture only.
 */
#include "editor/tests/EditorFixture.h"

#include "model/edit/EditRules.h"

#include <map>
#include <optional>
#include <string>

namespace lirvo::test {
namespace {

using Generated = EditorTest;

// The index counts within the clip's own kind of track, so 0 is V1 for a video clip; it is used
// here only for clips on video tracks.
std::int32_t trackOf(const Editor& e, std::int32_t id)
{
    return e.sequence.locateClip(id).trackIndex;
}

TEST_F(Generated, TitlesLastFiveSecondsAndGoAboveThePicture)
{
    struct Case {
        double fps;
        std::int64_t frames;
    };
    // Five seconds are rounded to whole frames: 5 x 29.97 = 149.85 gives 150.
    for (const Case c : {Case{25, 125}, Case{29.97, 150}}) {
        editor->sequence.fps = c.fps;
        const std::int32_t id = editor->newTitle(-1, 10, 20);
        EXPECT_EQ(lastStep(), "New Title");
        EXPECT_EQ(editor->sequence.findClip(id)->dur, c.frames);
        EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{id}));
    }
    const Clip* title = editor->sequence.findClip(*editor->selectedClips.begin());
    // The size follows the frame height: 8% of 1080 is 86.4.
    EXPECT_DOUBLE_EQ(title->text.size, 86.4);
    EXPECT_EQ(title->findEffect(EffectType::motion)->params[0].value, 10);

    struct Placement {
        bool lockV2;
        bool fillV3;
        std::int32_t track;
    };
    // V1 and V2 are covered at frame 100, so the title goes to V3, index 2. When V3 is covered
    // too, a new track is added at index 3.
    for (const Placement p : {Placement{false, false, 2}, Placement{true, false, 2}, Placement{false, true, 3}}) {
        editor->newProject();
        addClip(0, 0, 500);
        addClip(1, 0, 500);
        if (p.fillV3)
            addClip(2, 0, 500);
        editor->sequence.video[1].locked = p.lockV2;
        const std::int32_t id = editor->newTitle(100, 0, 0);
        EXPECT_EQ(trackOf(*editor, id), p.track);
    }
    editor->newProject();
    // With a single empty track there is nothing to go above, and the title uses it. At a height
    // of 240, 8% would be 19.2, so the size is held at its lower limit of 24.
    editor->perform("One", [](Sequence& s) { s.video.resize(1); s.height = 240; });
    const std::int32_t only = editor->newTitle(0, 0, 0);
    EXPECT_EQ(trackOf(*editor, only), 0);
    EXPECT_DOUBLE_EQ(editor->sequence.findClip(only)->text.size, 24.0);
}

TEST_F(Generated, ADrawnShapeIsPlacedByItsCentre)
{
    // The rectangle's centre is (200, 150). Motion is counted from the centre of the 1920 x 1080
    // frame, which gives 200 - 960 = -760 and 150 - 540 = -390.
    const std::int32_t id = editor->newShape(ShapeType::rectangle, 0, pelorin::Rectangle<double>{100, 100, 200, 100});
    EXPECT_EQ(lastStep(), "New Shape");
    const Clip* shape = editor->sequence.findClip(id);
    EXPECT_EQ(shape->findEffect(EffectType::motion)->params[0].value, -760);
    EXPECT_EQ(shape->findEffect(EffectType::motion)->params[1].value, -390);
    EXPECT_EQ(shape->shape.w, 200);
    // Without a rectangle the shape gets a size of its own, and for an ellipse this must be a
    // circle.
    const std::int32_t circle = editor->newShape(ShapeType::ellipse, 0);
    EXPECT_EQ(editor->sequence.findClip(circle)->shape.w, editor->sequence.findClip(circle)->shape.h);
}

// Every clip the sequence held, by id: a generated clip must leave each where it was, whole.
std::map<std::int32_t, Clip> clipsById(const Sequence& s)
{
    // The map holds copies, so it stays valid when the edit moves or removes the clips themselves.
    std::map<std::int32_t, Clip> clips;
    for (const auto* tracks : {&s.video, &s.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                clips.emplace(clip.id, clip);
    return clips;
}

// The clips of `before` that `after` lost or changed, "" when none.
std::string changed(const std::map<std::int32_t, Clip>& before, const Sequence& after)
{
    std::string text;
    // Only clips known before are looked at, so an added clip is not reported; the caller checks
    // the number of clips for that. Any difference counts, also one that leaves the printed start
    // and length equal.
    for (const auto& [id, clip] : before) {
        const Clip* now = after.findClip(id);
        if (now == nullptr)
            text += "clip " + std::to_string(id) + " is gone; ";
        else if (!(*now == clip))
            text += "clip " + std::to_string(id) + " from " + std::to_string(clip.start) + "+" + std::to_string(clip.dur)
                    + " is now " + std::to_string(now->start) + "+" + std::to_string(now->dur) + "; ";
    }
    return text;
}

enum class Made { title, shape, matte, adjustment };

// Gives the new clip's id, or 0 when nothing was made. Without frames, the kind uses its own
// length.
std::int32_t make(Editor& e, Made kind, std::int64_t at, std::optional<std::int64_t> frames)
{
    switch (kind) {
    case Made::title: return e.newTitle(at, 0, 0, frames);
    case Made::shape: return e.newShape(ShapeType::ellipse, at, std::nullopt, frames);
    case Made::matte: return e.newColorMatte(0xFF00FF00, at, frames);
    case Made::adjustment: return e.newAdjustmentLayer(at, frames);
    }
    // Reached only by a value outside the enumeration. With no default case in the switch, a
    // compiler can warn when a new kind is not handled.
    return 0;
}

// Each kind takes the length asked, on a track that is unlocked and free over its whole span, and covers no
// frame of any clip: it never cuts what is there, whatever the locks and the length.
TEST_F(Generated, GeneratedClipsTakeTheLengthAskedOnAFreeUnlockedTrack)
{
    struct Span {
        std::int32_t track;
        std::int64_t start, frames;
    };
    struct Case {
        const char* what;
        Made kind;
        std::vector<Span> clips;     // on the three video tracks of a new project
        std::vector<bool> locked;    // V1, V2, V3
        std::int64_t at;
        std::optional<std::int64_t> frames;
        std::int32_t track;          // where it goes; 3: a new V4
        std::int64_t dur;
    };
    const std::vector<bool> none{false, false, false}, all{true, true, true};
    // Frames left empty mean five seconds, 150 frames. A matte takes the lowest track that is
    // unlocked and free over its whole span: 0 to 300 overlaps a clip at 150 on V1, so it goes to
    // V2. A layer must also lie above the clips it overlaps: with a clip at 100 on V3, it passes
    // over the free V1 and V2 and gets a new V4. The one-frame title shows that a title prefers V2
    // even when V1 is free.
    const Case cases[] = {
        {"a short matte over footage", Made::matte, {{0, 0, 300}}, none, 30, 20, 1, 20},
        {"a matte without a length over footage", Made::matte, {{0, 0, 300}}, none, 30, {}, 1, 150},
        {"a matte on an empty V1", Made::matte, {{1, 0, 300}}, none, 0, {}, 0, 150},
        {"a matte longer than the gap before a clip", Made::matte, {{0, 150, 100}}, none, 0, 300, 1, 300},
        {"a matte with V1 locked", Made::matte, {}, {true, false, false}, 0, {}, 1, 150},
        {"a matte with V2 locked", Made::matte, {{0, 0, 300}}, {false, true, false}, 30, 20, 2, 20},
        {"a matte with every track locked", Made::matte, {}, all, 0, {}, 3, 150},
        {"a layer above a clip", Made::adjustment, {{0, 0, 500}}, none, 40, {}, 1, 150},
        {"a layer under a busy top", Made::adjustment, {{0, 0, 500}, {2, 0, 500}}, none, 40, {}, 3, 150},
        {"a layer with the free V2 locked", Made::adjustment, {{0, 0, 500}}, {false, true, false}, 40, 10, 2, 10},
        {"a layer with the free top locked", Made::adjustment, {{0, 0, 500}}, {false, false, true}, 40, {}, 1, 150},
        {"a layer with every track locked", Made::adjustment, {{0, 0, 500}}, all, 250, {}, 3, 150},
        {"a layer longer than the gap before a top clip", Made::adjustment, {{2, 100, 10}}, none, 0, 300, 3, 300},
        {"a long title before a clip on V2", Made::title, {{0, 0, 500}, {1, 150, 10}}, none, 0, 500, 2, 500},
        {"a one-frame title", Made::title, {{1, 150, 10}}, none, 0, 1, 1, 1},
        {"a title with every track locked", Made::title, {}, all, 0, {}, 3, 150},
        {"a shape with every track locked", Made::shape, {{0, 0, 500}}, all, 0, 20, 3, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->newProject();
        // A value that no case uses as its start, so a playhead moved to the new clip would show.
        editor->playhead = 7;
        for (const Span& span : c.clips)
            addClip(span.track, span.start, span.frames);
        // The locks come after the clips, so the layout is complete before any track is closed.
        for (std::size_t i = 0; i < c.locked.size(); ++i)
            editor->sequence.video[i].locked = c.locked[i];
        const std::map<std::int32_t, Clip> before = clipsById(editor->sequence);

        const std::int32_t id = make(*editor, c.kind, c.at, c.frames);
        ASSERT_NE(id, 0);
        // A reference into the sequence, so it is read only before the undo, which takes this clip
        // away.
        const Clip& made = *editor->sequence.findClip(id);
        EXPECT_EQ(trackOf(*editor, id), c.track);
        EXPECT_EQ(made.start, c.at);
        EXPECT_EQ(made.dur, c.dur);
        EXPECT_EQ(editor->playhead, 7) << "a frame given places the clip, not the playhead";
        EXPECT_FALSE(editor->sequence.video[static_cast<std::size_t>(c.track)].locked);
        EXPECT_EQ(changed(before, editor->sequence), "");
        // Together with the comparison above, this shows that exactly one clip was added.
        EXPECT_EQ(clipsById(editor->sequence).size(), before.size() + 1);
        editor->undo();
        EXPECT_EQ(editor->sequence.findClip(id), nullptr);
        EXPECT_EQ(changed(before, editor->sequence), "");
        EXPECT_EQ(editor->sequence.video.size(), 3u) << "the undo takes the added track too";
    }
}

// A length that cannot be had is refused, not shortened; the kind's own length stops at the end of the
// timeline. With every track there is locked and no room for one more, nothing is made.
TEST_F(Generated, WhatCannotBeHadChangesNothing)
{
    // Ten frames are left before kMaxFrame. Eleven would end one past it and are refused, while
    // ten end exactly on it and are allowed.
    const std::int64_t last = edit::kMaxFrame - 10;
    const Sequence start = editor->sequence;
    const auto history = editor->historyNames();
    for (const Made kind : {Made::title, Made::shape, Made::matte, Made::adjustment}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(make(*editor, kind, last, 11), 0);
        EXPECT_EQ(make(*editor, kind, 0, 0), 0);
        EXPECT_EQ(editor->sequence, start);
        EXPECT_EQ(editor->historyNames(), history);
    }
    EXPECT_EQ(editor->sequence.findClip(make(*editor, Made::matte, last, 10))->dur, 10);
    // No length was asked here, so the title's usual 150 frames are cut to the ten that are left.
    EXPECT_EQ(editor->sequence.findClip(make(*editor, Made::title, last, {}))->dur, 10);

    editor->newProject();
    editor->perform("Full", [](Sequence& s) {
        // Locked tracks alone would lead to a new one, as in the table above. Filling the sequence
        // up to the limit takes that way out too.
        while (s.video.size() < static_cast<std::size_t>(edit::kMaxTracksPerKind))
            s.addTrack(TrackType::video);
        for (Track& t : s.video)
            t.locked = true;
    });
    const Sequence full = editor->sequence;
    const auto fullHistory = editor->historyNames();
    for (const Made kind : {Made::title, Made::shape, Made::matte, Made::adjustment}) {
        EXPECT_EQ(make(*editor, kind, 0, {}), 0) << static_cast<int>(kind);
        EXPECT_EQ(editor->sequence, full);
        EXPECT_EQ(editor->historyNames(), fullHistory);
    }
}

TEST_F(Generated, PresetsSkipAudioClips)
{
    const auto [picture, sound] = addPair(0, 0, 0, 30);
    // With linked selection on, choosing the sound could bring in its picture, and the preset
    // would then have a clip to work on.
    editor->linkedSelection = false;
    editor->setSelection({sound}, false);
    const std::size_t steps = editor->historyNames().size();
    editor->applyPreset(GraphicPreset::fadeInAndOut);
    // A preset that finds no picture must not leave an empty step in the history.
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->setSelection({picture, sound}, false);
    editor->applyPreset(GraphicPreset::fadeInAndOut);
    EXPECT_EQ(lastStep(), "Fade In && Out");
    // The fade is written as keys on the first opacity parameter, so an untouched clip would have
    // none here.
    EXPECT_FALSE(editor->sequence.findClip(picture)->findEffect(EffectType::opacity)->params[0].keys.empty());
}

} // namespace
} // namespace lirvo::test
