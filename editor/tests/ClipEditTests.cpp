/*
 * Applies clip edits through the Editor and checks both the stored clip fields and the undo
 * history. An accepted edit shows as the newest name from lastStep(), and a refused one as an
 * unchanged historyNames() size. The fixture's helpers and perform() lay out the clips and may
 * record steps of their own, so each step count is taken after the setup and just before the edit
 * it guards.
 */
#include "editor/tests/EditorFixture.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/catalogue/MaskPath.h"

#include <limits>

namespace lirvo::test {
namespace {

using ClipEdits = EditorTest;

TEST_F(ClipEdits, TransitionTypeMustSuitTheClipAndKeepsTheLength)
{
    // addPair gives a picture and a sound clip, so each kind can be offered a type that belongs to
    // the other.
    const auto [picture, sound] = addPair(0, 0, 0, 100);
    editor->perform("Set", [&](Sequence& s) {
        s.findClip(picture)->tin = Transition{TransitionType::dipToBlack, 20};
        s.findClip(sound)->tin = Transition{TransitionType::constantGain, 15};
    });
    const std::size_t steps = editor->historyNames().size();
    // constantPower is a sound transition: on the picture it is refused, and the refusal leaves no
    // history step.
    editor->setTransitionType({picture, 0}, TransitionType::constantPower);
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->setTransitionType({sound, 0}, TransitionType::constantPower);
    EXPECT_EQ(lastStep(), "Change Transition to Constant Power");
    // Only the type changes. The 15 frames set above stay, whatever the default length is.
    EXPECT_EQ(editor->sequence.findClip(sound)->tin.dur, 15);
    editor->setTransitionType({picture, 0}, TransitionType::dipToWhite);
    EXPECT_EQ(lastStep(), "Change Transition to Dip to White");
}

TEST_F(ClipEdits, TransitionDurationIsHeldToTheClipsAtACut)
{
    // The clips lie at 0-10 and 10-50, so the start of b is a cut and its end is free.
    addClip(0, 0, 10);
    const std::int32_t b = addClip(0, 10, 40);
    editor->perform("Set", [&](Sequence& s) {
        s.findClip(b)->tin = Transition{TransitionType::crossDissolve, 4};
        s.findClip(b)->tout = Transition{TransitionType::crossDissolve, 4};
    });
    struct Case {
        std::int32_t edge;
        std::int64_t asked, stored;
    };
    // At the cut the dissolve is centred, so the 10 frames before it allow 2 x 10 = 20. The free
    // end allows the clip's own 40, and 30 fits there as asked. Zero is raised to 1, and the
    // largest 64-bit length must come out as 20 without overflowing on the way.
    for (const Case c : {Case{0, 30, 20}, Case{1, 30, 30}, Case{1, 0, 1}, Case{0, 0, 1}, Case{1, 1'000'000, 40},
                         Case{0, std::numeric_limits<std::int64_t>::max(), 20}}) {
        // The cases share one clip, so each starts from the lengths the earlier ones stored; a
        // result must depend on the asked length and not on the old one.
        editor->setTransitionDuration({b, c.edge}, c.asked);
        const Clip* clip = editor->sequence.findClip(b);
        EXPECT_EQ((c.edge == 0 ? clip->tin : clip->tout).dur, c.stored) << c.edge << " " << c.asked;
    }
    EXPECT_EQ(lastStep(), "Transition Duration");

    // A later clip shorter than the one before holds no more than its own length.
    addClip(1, 0, 40);
    // Twice the 40 frames before the cut would allow 80, so here the later clip's 15 frames are
    // the tighter limit.
    const std::int32_t shorter = addClip(1, 40, 15);
    editor->perform("Set", [&](Sequence& s) { s.findClip(shorter)->tin = Transition{TransitionType::crossDissolve, 4}; });
    editor->setTransitionDuration({shorter, 0}, 60);
    EXPECT_EQ(editor->sequence.findClip(shorter)->tin.dur, 15);

    // Inside a drag every step starts from the drag's base and the drag is one entry.
    const std::size_t steps = editor->historyNames().size();
    // The count was read before the drag opened: two updates and the end together may add one
    // step, and the last length, 12, is the one kept.
    editor->beginLiveEdit("Drag");
    editor->setTransitionDuration({b, 1}, 10);
    editor->setTransitionDuration({b, 1}, 12);
    editor->endLiveEdit();
    EXPECT_EQ(editor->historyNames().size(), steps + 1);
    EXPECT_EQ(editor->sequence.findClip(b)->tout.dur, 12);
}

TEST_F(ClipEdits, FrameHoldsAndTheirSegment)
{
    editor->sequence.fps = 25;
    const std::int32_t a = addClip(0, 0, 100);
    const std::int32_t after = addClip(0, 100, 20);
    // Frame 0 has nothing before it to split off, so the hold goes on the existing clip and its id
    // stays valid.
    editor->setPlayhead(0);
    editor->addFrameHold();
    EXPECT_EQ(lastStep(), "Add Frame Hold");
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 2u); // the first frame: held whole, not split
    // A hold of zero or more is a held source time and a negative one means no hold, so a hold at
    // time 0 still counts as held.
    EXPECT_GE(editor->sequence.findClip(a)->hold, 0.0);
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a}));
    editor->removeFrameHold();
    EXPECT_EQ(lastStep(), "Remove Frame Hold");
    EXPECT_LT(editor->sequence.findClip(a)->hold, 0.0);

    editor->deselectAll();
    editor->setPlayhead(40);
    // Two seconds at 25 fps are 50 frames, which push the following clip from 100 to 150.
    editor->insertFrameHoldSegment(2.0);
    EXPECT_EQ(lastStep(), "Insert Frame Hold Segment");
    EXPECT_EQ(editor->sequence.findClip(after)->start, 150);

    const std::size_t steps = editor->historyNames().size();
    // Neither value can become a frame count, so both calls must end before recording a step.
    editor->insertFrameHoldSegment(std::numeric_limits<double>::quiet_NaN());
    editor->insertFrameHoldSegment(std::numeric_limits<double>::infinity());
    EXPECT_EQ(editor->historyNames().size(), steps);
    // Finite but huge, so unlike the two above it is accepted and clamped.
    editor->insertFrameHoldSegment(1e300); // held to what the sequence can still hold
    EXPECT_LE(editor->sequence.duration(), edit::kMaxFrame);
}

TEST_F(ClipEdits, AddEffectNamesItAndTheStabiliserAsksForAnalysis)
{
    const std::int32_t a = addClip(0, 0, 100);
    editor->addEffect(a, EffectType::gaussianBlur);
    EXPECT_EQ(lastStep(), "Add Gaussian Blur");
    EXPECT_EQ(editor->sequence.findClip(a)->effects.back().type, EffectType::gaussianBlur);
    EXPECT_EQ(editor->focusedClip, a);
    const std::size_t steps = editor->historyNames().size();
    // Two refusals share one count: a built-in effect cannot be added again, and 999 is no clip's
    // id.
    editor->addEffect(a, EffectType::motion); // built-in
    editor->addEffect(999, EffectType::gaussianBlur);
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->addEffect(a, EffectType::stabilizer);
    // The expected name is read from the catalogue, so renaming the effect there does not break
    // this check.
    EXPECT_EQ(lastStep(), "Add " + std::string(effectInfo(EffectType::stabilizer).name));
    EXPECT_EQ(editor->stabilizerProgress(a), -1.0f); // a clip without footage has nothing to analyse

    // Frame 10 lies inside the clip at 0-100, which gives the remapping a clip to act on.
    editor->setPlayhead(10);
    editor->addTimeRemapping();
    EXPECT_EQ(lastStep(), "Add Time Remapping");
    const std::size_t withRemap = editor->historyNames().size();
    // A clip takes time remapping once; asking again changes nothing and records nothing.
    editor->addTimeRemapping();
    EXPECT_EQ(editor->historyNames().size(), withRemap);
}

TEST_F(ClipEdits, ReplaceWithClipRefusesSoundOnlyMediaAndKeepsAudioOfSilentMovies)
{
    const auto [picture, sound] = addPair(0, 0, 0, 50);
    const std::int32_t wav = addMedia(MediaItem::audio, 10.0);
    const std::int32_t silent = addMedia(MediaItem::video, 10.0, 25.0, false);
    const std::size_t steps = editor->historyNames().size();
    // Sound-only media has no picture to show, so the picture clip refuses it.
    editor->replaceClipMedia(picture, wav);
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->replaceClipMedia(picture, silent);
    EXPECT_EQ(lastStep(), "Replace With Clip");
    EXPECT_EQ(editor->sequence.findClip(picture)->media, silent);
    // The silent movie has no sound to offer, so the linked sound clip must not be pointed at it.
    EXPECT_EQ(editor->sequence.findClip(sound)->media, 0);
}

TEST_F(ClipEdits, FinishingADrawingRemovesOrClosesTheMask)
{
    struct Case {
        int points;
        bool closed;
        bool lockedMeanwhile; // the clip's track locked while the drawing was open
        const char* step;     // empty: none
    };
    // Fewer than three points enclose no area, so an open path of 2 is removed while one of 5 is
    // closed. A path already closed, or one on a locked track, is left as it is and no step is
    // recorded.
    for (const Case c : {Case{2, false, false, "Remove Mask"}, Case{5, false, false, "Close Mask"},
                         Case{5, true, false, ""}, Case{2, false, true, ""}, Case{5, false, true, ""}}) {
        // Each case gets a fresh project, so masks, locks and history from the one before cannot
        // leak in.
        editor->newProject();
        const std::int32_t a = addClip(0, 0, 50);
        std::int32_t index = 0;
        editor->perform("Mask", [&](Sequence& s) {
            Clip* clip = s.findClip(a);
            MaskPath path;
            path.closed = c.closed;
            // The points keep their default values, since only their number matters here.
            path.points.resize(static_cast<std::size_t>(c.points));
            Effect mask = makeEffect(EffectType::mask);
            mask.data = path.encode();
            clip->effects.push_back(mask);
            // The mask was just appended, so its index is also the number of effects that were
            // there before it. The removal check below relies on that.
            index = static_cast<std::int32_t>(clip->effects.size()) - 1;
        });
        editor->maskDrawing = MaskDrawing{a, index};
        // The lock is set past perform(), so it adds no step, and it comes before the copy and the
        // count that the result is compared with.
        editor->sequence.video[0].locked = c.lockedMeanwhile;
        const Clip before = *editor->sequence.findClip(a);
        const std::size_t steps = editor->historyNames().size();
        // True means a drawing was open and has been ended, even when the mask itself stayed
        // untouched.
        EXPECT_TRUE(editor->finishMaskDrawing());
        EXPECT_FALSE(editor->maskDrawing.has_value());
        if (*c.step == '\0') {
            EXPECT_EQ(editor->historyNames().size(), steps);
        } else {
            EXPECT_EQ(lastStep(), c.step);
        }
        const Clip* clip = editor->sequence.findClip(a);
        if (c.lockedMeanwhile)
            EXPECT_EQ(*clip, before);
        else if (c.points < 3)
            EXPECT_EQ(clip->effects.size(), static_cast<std::size_t>(index));
        else
            EXPECT_TRUE(MaskPath::decode(clip->effects[static_cast<std::size_t>(index)].data).closed);
        // With the drawing already ended there is nothing left to finish, so a second call reports
        // false.
        EXPECT_FALSE(editor->finishMaskDrawing());
    }
}

} // namespace
} // namespace lirvo::test
