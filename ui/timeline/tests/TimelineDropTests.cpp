// Drags over the timeline and drops onto it: the preview box each kind shows, and the one step a drop makes.

#include "ui/timeline/tests/TimelinePanelFixture.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/io/ProjectFile.h"
#include "pelorin/gui/KeyPress.h"

namespace lirvo::test {
namespace {

using Mods = pelorin::ModifierKeys;
const TrackRef V1 {TrackType::video, 0};
const TrackRef V2 {TrackType::video, 1};
const TrackRef A1 {TrackType::audio, 0};
const TrackRef A2 {TrackType::audio, 1};

class TimelineDropTest : public TimelinePanelTest {
protected:
    // The current modifiers are static and outlive the fixture. Without this reset, a test that
    // ends with Ctrl held would pass it on to the next one.
    void TearDown() override
    {
        Mods::currentModifiers = Mods();
        TimelinePanelTest::TearDown();
    }
    // The shape of what a drag carries: a type, an id and a name. In these tests media and
    // sequences are told apart by id, effects and transitions by name, and the part that isn't
    // needed is 0 or empty.
    static pelorin::Var description(const char* type, std::int64_t id, const char* name = "")
    {
        return pelorin::Var::makeObject({{"type", type}, {"id", pelorin::Var(id)}, {"name", name}});
    }
    pelorin::DragAndDropTarget::SourceDetails over(const pelorin::Var& d, int x, int y)
    {
        return {d, nullptr, {x, y}};
    }
    // A missing row fails the test without ending it, and the 0 returned keeps the caller from
    // reading an empty optional.
    int rowMiddle(TrackRef track)
    {
        const auto row = panel->rowOfTrack(track);
        EXPECT_TRUE(row.has_value());
        return row ? row->y + row->height / 2 : 0;
    }
    // The box a preview should fill, given its left and right x. It sits 1 px below the top of the
    // row and is 3 px less high, the same inset as a clip: a 46 px row gives 43 px. The track must
    // have a row.
    pelorin::Rectangle<float> boxOn(TrackRef track, double x1, double x2)
    {
        const auto row = panel->rowOfTrack(track);
        return {float(x1), float(row->y + 1), float(x2 - x1), float(row->height - 3)};
    }
    // Grows each kind through addTrack first, so the resize after it only ever cuts from the end.
    // Going from 2 + 2 to 1 + 2, for example, removes V2 and leaves the audio alone.
    void tracks(std::size_t video, std::size_t audio)
    {
        editor->perform("Tracks", [&](Sequence& s) {
            while (s.video.size() < video)
                s.addTrack(TrackType::video);
            while (s.audio.size() < audio)
                s.addTrack(TrackType::audio);
            s.video.resize(video);
            s.audio.resize(audio);
        });
    }
    // Holds only at 4 px a frame with the view scrolled to the start; the lanes begin at x 168.
    // Frame 20 is then at 248.
    static int xOf(double frame) { return int(168.0 + frame * 4.0); }
    std::vector<std::string> history() { return editor->historyNames(); }
};

TEST_F(TimelineDropTest, OnlyTheFourKindsAreTaken)
{
    // Lies under the drop point at frame 50, so the effect and the transition have a clip to land
    // on.
    addClipOf(ClipKind::text, V1, 0, 100);
    struct Case {
        const char* type;
        bool taken;
    };
    // The type has to match exactly: another case, a plural and an empty string are all refused.
    for (const Case c : {Case {"media", true}, Case {"effect", true}, Case {"sequence", true}, Case {"transition", true},
                         Case {"Media", false}, Case {"effects", false}, Case {"panelTab", false}, Case {"", false}}) {
        SCOPED_TRACE(c.type);
        const auto details = over(description(c.type, 0, "Gaussian Blur"), xOf(50), rowMiddle(V1));
        EXPECT_EQ(panel->isInterestedInDragSource(details), c.taken);
        if (!c.taken) {
            // A move that arrives for a refused kind all the same must not bring up a box either.
            panel->itemDragMove(details);
            EXPECT_FALSE(panel->dropPreview.shown);
        }
    }
}

TEST_F(TimelineDropTest, MediaPreviewBoxesFollowTheTracksThePlacementTakes)
{
    const std::int32_t movie = addMedia(MediaItem::video, 10.0, 30.0, true);
    const std::int32_t sound = addMedia(MediaItem::audio, 10.0);
    // With snapping off the box begins exactly under the pointer, which the expected x values rely
    // on.
    editor->snapping = false;
    struct Case {
        const char* name;
        std::size_t video, audio;
        std::int32_t item;
        TrackRef dropOn, picture, soundOn; // index -1: no box
    };
    const TrackRef none {TrackType::video, -1};
    // A movie with sound needs one track of each kind. The track under the pointer decides its own
    // kind, and the other kind follows by index as far as tracks exist: on V2 with a single audio
    // track the sound falls back to A1. Sound alone dropped on a video row still goes to an audio
    // track.
    const std::vector<Case> cases {
        {"movie on V1", 2, 1, movie, V1, V1, A1},
        {"movie on V2, sound clamped", 2, 1, movie, V2, V2, A1},
        {"movie on A1", 2, 2, movie, A1, V1, A1},
        {"sound on V2", 2, 1, sound, V2, none, A1},
        {"sound on A2", 1, 2, sound, A2, none, A2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracks(c.video, c.audio);
        panel->itemDragMove(over(description("media", c.item), xOf(20), rowMiddle(c.dropOn)));
        const auto& p = panel->dropPreview;
        ASSERT_TRUE(p.shown);
        EXPECT_EQ(p.label, editor->mediaPool.find(c.item)->name);
        // Ten seconds at 30 fps are 300 frames, so the box runs from x 248 to x 1448.
        const double x1 = xOf(20), x2 = xOf(20 + 300);
        // Boxes in the order the preview fills them: the picture is primary when there is one,
        // otherwise the sound moves up and secondary stays empty.
        std::vector<pelorin::Rectangle<float>> want;
        if (c.picture.index >= 0)
            want.push_back(boxOn(c.picture, x1, x2));
        want.push_back(boxOn(c.soundOn, x1, x2));
        EXPECT_EQ(p.primary, want[0]);
        EXPECT_EQ(p.secondary, want.size() > 1 ? want[1] : pelorin::Rectangle<float>());
    }
    // Outside every row nothing shows, and an exit takes the box away.
    panel->itemDragMove(over(description("media", movie), xOf(20), 5000));
    EXPECT_FALSE(panel->dropPreview.shown);
    // Brings the box back first, so the exit below has something to clear.
    panel->itemDragMove(over(description("media", movie), xOf(20), rowMiddle(V1)));
    panel->itemDragExit(over(description("media", movie), 0, 0));
    EXPECT_FALSE(panel->dropPreview.shown);
    EXPECT_EQ(panel->dropPreview.primary, pelorin::Rectangle<float>());
}

TEST_F(TimelineDropTest, PreviewLengthsAndLabels)
{
    editor->snapping = false;
    const std::int32_t still = addMedia(MediaItem::image, 0.0);
    const std::int32_t movie = addMedia(MediaItem::video, 10.0, 25.0, false);
    // An image has no duration of its own, so this setting supplies it: 5 s at 30 fps are 150
    // frames, or 600 px.
    editor->stillSeconds = 5.0;
    panel->itemDragMove(over(description("media", still), xOf(0), rowMiddle(V1)));
    EXPECT_EQ(panel->dropPreview.primary.width, 150.0f * 4.0f);

    // At 25 fps from a source in of 2 s to the end of 10 s: 200 frames; Ctrl says it inserts.
    editor->perform("Rate", [](Sequence& s) { s.fps = 25.0; });
    // The negative out mark stands for none, so the length runs to the end of the source.
    editor->sourceMarks[movie] = {2.0, -1.0};
    // Both flags are set, so the test holds whichever of the two the panel looks at. They stay set
    // for the sequence checks further down.
    Mods::currentModifiers = Mods(Mods::ctrlModifier | Mods::commandModifier);
    panel->itemDragMove(over(description("media", movie), xOf(0), rowMiddle(V1)));
    EXPECT_FLOAT_EQ(panel->dropPreview.primary.width, float(200.0 * panel->pixelsPerFrame));
    EXPECT_EQ(panel->dropPreview.label, "Insert: " + editor->mediaPool.find(movie)->name);

    // A sequence shows its own length at this rate and its plain name, Ctrl or not; never itself.
    const std::int32_t other = editor->newSequence();
    editor->perform("Rate", [](Sequence& s) { s.fps = 30.0; });
    addClipOf(ClipKind::text, V1, 0, 60); // 2 s at 30 fps, 50 frames at 25
    const std::int32_t first = editor->listSequences().front().id;
    // The new sequence had become the live one and received the clip above. Going back can change
    // the zoom, which is why the expected width uses the panel's current scale and not 4 px.
    editor->activateSequence(first);
    panel->itemDragMove(over(description("sequence", other), xOf(10), rowMiddle(V1)));
    EXPECT_EQ(panel->dropPreview.label, editor->findSequence(other)->name);
    EXPECT_FLOAT_EQ(panel->dropPreview.primary.width, float(50.0 * panel->pixelsPerFrame));
    panel->itemDragMove(over(description("sequence", first), xOf(10), rowMiddle(V1)));
    EXPECT_FALSE(panel->dropPreview.shown);
}

TEST_F(TimelineDropTest, EffectAndTransitionBoxesLieOnTheClip)
{
    // One second would be 30 frames or 120 px, but the clip below has only 40 frames. The expected
    // transition box is 80 px, which is 20 frames or half the clip.
    editor->transitionSeconds = 1.0;
    addClipOf(ClipKind::text, V1, 10, 40);
    const int y = rowMiddle(V1);
    struct Case {
        const char* type;
        int x;
        float boxX, boxWidth;
    };
    // The clip covers frames 10 to 50. A pointer at 40 is nearer the end, so the transition box
    // finishes at 50; at 20 it is nearer the start and the box begins at 10. An effect covers the
    // whole clip wherever the pointer is.
    const std::vector<Case> cases {
        {"transition", xOf(40), float(xOf(50) - 80), 80.0f},
        {"transition", xOf(20), float(xOf(10)), 80.0f},
        {"effect", xOf(20), float(xOf(10)), 160.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        panel->itemDragMove(over(description(c.type, 0, "Cross Dissolve"), c.x, y));
        ASSERT_TRUE(panel->dropPreview.shown);
        EXPECT_EQ(panel->dropPreview.primary, boxOn(V1, c.boxX, c.boxX + c.boxWidth));
        EXPECT_EQ(panel->dropPreview.label, "Cross Dissolve");
    }
    // Off the clip: no box.
    panel->itemDragMove(over(description("effect", 0, "Crop"), xOf(100), y));
    EXPECT_FALSE(panel->dropPreview.shown);
    // Files show an import box that starts right of the headers.
    panel->fileDragMove({"/x.mov"}, 100, y);
    EXPECT_EQ(panel->dropPreview.primary, boxOn(V1, 168, 288));
    EXPECT_EQ(panel->dropPreview.label, "Import");
}

TEST_F(TimelineDropTest, DropsMakeOneStepEach)
{
    const std::int32_t movie = addMedia(MediaItem::video, 2.0, 30.0, true);
    const std::int32_t other = addMedia(MediaItem::video, 1.0, 30.0, false);
    editor->snapping = false;
    struct Case {
        const char* name;
        int mods;
        pelorin::Var what;
        int frame;
        TrackRef track;
        const char* entry; // none: nothing changes
    };
    // Alt replaces only when a clip is under the pointer, as at frame 20, and otherwise
    // overwrites. A transition name that isn't known, an effect with no clip under it, a locked
    // track and the live sequence itself must each leave everything as it was.
    const std::vector<Case> cases {
        {"media", 0, description("media", movie), 100, V1, "Overwrite"},
        {"media with Ctrl", Mods::commandModifier, description("media", movie), 100, V1, "Insert"},
        {"media with Alt on a clip", Mods::altModifier, description("media", other), 20, V1, "Replace With Clip"},
        {"media with Alt off clips", Mods::altModifier, description("media", movie), 100, V1, "Overwrite"},
        {"transition", 0, description("transition", 0, "Cross Dissolve"), 35, V1, "Apply Cross Dissolve"},
        {"unknown transition", 0, description("transition", 0, "Cross Fade Out"), 35, V1, nullptr},
        {"effect off clips", 0, description("effect", 0, "Crop"), 100, V1, nullptr},
        {"media on a locked track", 0, description("media", movie), 100, V2, nullptr},
        {"effect on a locked track", 0, description("effect", 0, "Crop"), 10, V2, nullptr},
        {"transition on a locked track", 0, description("transition", 0, "Cross Dissolve"), 35, V2, nullptr},
        {"sequence on a locked track", 0, description("sequence", 2), 100, V2, nullptr},
        {"sequence", 0, description("sequence", 2), 100, V1, "Overwrite Sequence"},
        {"the live sequence", 0, description("sequence", 1), 100, V1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project numbers its media from 1 again: the same ids as above.
        editor->newProject();
        // The table above already holds ids from the first project, so a different number here
        // would make the drops refer to the wrong item; the case stops instead.
        ASSERT_EQ(addMedia(MediaItem::video, 2.0, 30.0, true), movie);
        ASSERT_EQ(addMedia(MediaItem::video, 1.0, 30.0, false), other);
        const std::int32_t clip = addClipOf(ClipKind::video, V1, 0, 40, [&](Clip& k) { k.media = movie; });
        // Gives V2 a clip under the drop points at 10 and 35, so the lock is what refuses those
        // drops and not an empty track.
        addClipOf(ClipKind::text, V2, 0, 40);
        // A second sequence to drop, with a picture only.
        ASSERT_EQ(editor->newSequence(), 2);
        addClipOf(ClipKind::text, V1, 0, 30);
        editor->activateSequence(1);
        panel->pixelsPerFrame = 4.0; // activating zooms to fit
        panel->scrollFrame = 0.0;
        // Comes after the clip on V2 is in place and before the snapshot below, so this step is
        // not counted as part of the drop.
        editor->perform("Lock", [](Sequence& s) { s.video[1].locked = true; });
        const std::string before = sequenceJson(editor->sequence);
        const std::size_t entries = history().size();
        // Held for the drop alone, so the next case is set up without modifiers.
        Mods::currentModifiers = Mods(c.mods);
        panel->itemDropped(over(c.what, xOf(c.frame), rowMiddle(c.track)));
        Mods::currentModifiers = Mods();
        EXPECT_FALSE(panel->dropPreview.shown);
        if (!c.entry) {
            // Both are compared: an unchanged sequence could still have gained an empty history
            // entry.
            EXPECT_EQ(sequenceJson(editor->sequence), before);
            EXPECT_EQ(history().size(), entries);
            continue;
        }
        ASSERT_EQ(history().size(), entries + 1);
        EXPECT_EQ(history().back(), c.entry);
        (void)clip;
    }
}

TEST_F(TimelineDropTest, AnEffectOnTheSelectionGoesToAllOfItAsOneStep)
{
    const std::int32_t a = addClipOf(ClipKind::text, V1, 0, 40);
    const std::int32_t b = addClipOf(ClipKind::text, V1, 50, 40);
    const std::int32_t c = addClipOf(ClipKind::text, V2, 0, 40);
    const std::int32_t lone = addClipOf(ClipKind::text, V1, 100, 40);
    // Each comparison adds 1 for a match and 0 otherwise. The id must belong to a clip in the live
    // sequence, as the result of the lookup is used unchecked.
    const auto blurs = [&](std::int32_t id) {
        int n = 0;
        for (const Effect& e : editor->sequence.findClip(id)->effects)
            n += e.type == EffectType::gaussianBlur;
        return n;
    };
    editor->setSelection({a, b, c}, false);
    const std::size_t entries = history().size();
    // Frame 60 is on b, one of the three selected clips, so the effect goes to a and c as well,
    // although c is on another track.
    panel->itemDropped(over(description("effect", 0, "Gaussian Blur"), xOf(60), rowMiddle(V1)));
    EXPECT_EQ(history().size(), entries + 1);
    EXPECT_EQ(history().back(), "Add Gaussian Blur");
    EXPECT_EQ(blurs(a) + blurs(b) + blurs(c), 3);
    // Frame 110 is on the clip outside the selection. It alone gets the effect, and the selected
    // ones keep their count.
    panel->itemDropped(over(description("effect", 0, "Gaussian Blur"), xOf(110), rowMiddle(V1)));
    EXPECT_EQ(blurs(lone), 1);
    EXPECT_EQ(blurs(a) + blurs(b) + blurs(c), 3);
}

TEST_F(TimelineDropTest, DroppedFilesAreImportedAndPlacedOneAfterAnother)
{
    editor->snapping = false;
    const pelorin::File one = probedFile("one.wav", probedItem(MediaItem::audio, 1.0));
    const pelorin::File two = probedFile("two.wav", probedItem(MediaItem::audio, 2.0));
    const pelorin::File three = probedFile("three.wav", probedItem(MediaItem::audio, 0.5));
    const std::size_t entries = history().size();
    // Four paths with one repeated give three clips: a file named twice in one drop is placed
    // once.
    panel->filesDropped({one.getPath(), two.getPath(), three.getPath(), two.getPath()}, xOf(100), rowMiddle(A2));
    // Lets the message loop finish what the drop posted before the results are read.
    drain();
    const auto& clips = editor->sequence.audio[1].clips;
    ASSERT_EQ(clips.size(), 3u);
    // At 30 fps the files last 30, 60 and 15 frames, and each starts where the one before it ends:
    // 100, 130, 190.
    EXPECT_EQ(clips[0].start, 100);
    EXPECT_EQ(clips[1].start, 130);
    EXPECT_EQ(clips[2].start, 190);
    EXPECT_EQ(clips[2].dur, 15);
    EXPECT_EQ(history().size(), entries + 1);
    EXPECT_EQ(history().back(), "Overwrite");
    EXPECT_TRUE(editor->importFailures.empty());

    // The same files again: the pool keeps them once and they land once more each; a missing one is
    // reported once, after the drop.
    const pelorin::File gone(folder.path().string() + "/gone.wav");
    panel->filesDropped({one.getPath(), gone.getPath()}, xOf(300), rowMiddle(A1));
    drain();
    EXPECT_EQ(editor->sequence.audio[0].clips.size(), 1u);
    // Stops the test on any other count, since the next line reads the first element.
    ASSERT_EQ(editor->importFailures.size(), 1u);
    EXPECT_EQ(editor->importFailures[0].path, gone.getPath());

    // A folder is imported, and nothing is placed; nor is anything dropped over the ruler.
    const std::string placed = sequenceJson(editor->sequence);
    panel->filesDropped({folder.path().string()}, xOf(0), rowMiddle(V1));
    panel->filesDropped({three.getPath()}, xOf(0), 40);
    drain();
    EXPECT_EQ(sequenceJson(editor->sequence), placed);
}

} // namespace
} // namespace lirvo::test
