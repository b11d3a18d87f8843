/*
 * Exercises the edits that build new structure from existing clips: nesting, track removal, snap
 * points, frame holds and copied attributes, and at the end what happens when ids run out. Tracks
 * and clips draw their ids from one counter in the sequence, nextId, so several tests check that
 * ids stay distinct or that an edit stops cleanly without one. Edits that create a clip return its
 * id, and 0 means that nothing was made. Holds are stored as a source time in seconds, with a
 * negative value for a clip that plays normally. Effects are compared by position, with Motion
 * first and Opacity second on a video clip.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditMove.h"
#include "model/edit/EditNesting.h"
#include "model/edit/EditPlacement.h"
#include "model/edit/tests/EditTestSequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace lirvo::test {
namespace {

// Gathers track and clip ids in a single set, since they must not repeat across the two kinds
// either. Repeats collapse, so the set is smaller than idCount exactly when an id occurs twice.
std::set<std::int32_t> allIds(const Sequence& s)
{
    std::set<std::int32_t> ids;
    for (const std::vector<Track>* tracks : {&s.video, &s.audio})
        for (const Track& track : *tracks) {
            ids.insert(track.id);
            for (const Clip& clip : track.clips)
                ids.insert(clip.id);
        }
    return ids;
}

// Counts one for the track itself plus one for each of its clips, without looking at the ids, as
// the yardstick for allIds.
std::size_t idCount(const Sequence& s)
{
    std::size_t count = 0;
    for (const std::vector<Track>* tracks : {&s.video, &s.audio})
        for (const Track& track : *tracks)
            count += 1 + track.clips.size();
    return count;
}

// Sets just the id and the name, which the nest clips later carry. The sequence has no tracks yet;
// nestClips gives it tracks, clips and frame rate.
Sequence newNested()
{
    Sequence nested;
    nested.id = 2;
    nested.name = "Nested 1";
    return nested;
}

// ---------------------------------------------------------------------------------------------------------
// Nesting

TEST(NestClips, LinkedPairBecomesTwoLinkedNestClips)
{
    Sequence s = makeDefaultSequence();
    Clip v = makeClip(s, 100, 100, 1.0, 20.0);
    v.link = 3;
    Clip a = makeClip(s, 100, 100, 1.0, 20.0, ClipKind::audio);
    a.link = 3;
    const std::int32_t vId = put(s, kV2, std::move(v));
    const std::int32_t aId = put(s, kA1, std::move(a));
    const std::int32_t stays = put(s, kV1, 0, 50);
    Sequence nested = newNested();

    // Returns the id of the nest clip on the video side. The audio one has to be found on its
    // track, and the unknown id 999 is ignored.
    const std::int32_t nestId = edit::nestClips(s, {vId, aId, 999}, nested);

    ASSERT_NE(nestId, 0);
    const Clip& videoNest = *s.findClip(nestId);
    EXPECT_EQ(s.locateClip(nestId).kind, TrackType::video);
    EXPECT_EQ(s.locateClip(nestId).trackIndex, 1);
    EXPECT_EQ(videoNest.kind, ClipKind::nest);
    ASSERT_EQ(s.audio[0].clips.size(), 1u);
    const Clip& audioNest = s.audio[0].clips[0];
    for (const Clip* nest : {&videoNest, &audioNest}) {
        EXPECT_EQ(nest->name, "Nested 1");
        EXPECT_EQ(nest->sequence, 2);
        EXPECT_EQ(nest->start, 100);
        EXPECT_EQ(nest->dur, 100);
        EXPECT_EQ(nest->in, 0.0);
        EXPECT_DOUBLE_EQ(nest->srcLen, 100.0 / 30.0);
        // Group 3 leaves the sequence with both of its clips, so no group is in use and the new
        // one is 0 + 1.
        EXPECT_EQ(nest->link, 1) << "largest group left after the removals, plus one";
    }
    ASSERT_EQ(audioNest.effects.size(), 1u);
    EXPECT_EQ(audioNest.effects[0].type, EffectType::volume);
    ASSERT_EQ(videoNest.effects.size(), 2u);
    EXPECT_EQ(videoNest.effects[0].type, EffectType::motion);
    EXPECT_NE(s.findClip(stays), nullptr);
    EXPECT_EQ(s.findClip(vId), nullptr);

    // The new sequence repeats the whole track layout, empty tracks included, so the clips keep
    // their tracks. Their starts are counted from the start of the nested span: 100 - 100 = 0.
    ASSERT_EQ(nested.video.size(), 3u);
    ASSERT_EQ(nested.audio.size(), 3u);
    EXPECT_EQ(nested.video[1].name, "V2");
    ASSERT_EQ(nested.video[1].clips.size(), 1u);
    EXPECT_EQ(nested.video[1].clips[0].id, vId);
    EXPECT_EQ(nested.video[1].clips[0].start, 0);
    EXPECT_EQ(nested.video[1].clips[0].link, 3);
    ASSERT_EQ(nested.audio[0].clips.size(), 1u);
    EXPECT_EQ(nested.audio[0].clips[0].id, aId);
    EXPECT_EQ(nested.fps, s.fps);
}

// The clips keep their ids in the new sequence, so its tracks must not count from 1 again.
TEST(NestClips, NewSequenceIdsStayUnique)
{
    // Tracks added after the clips: the clips hold low ids that a fresh counter would hand out again.
    Sequence s;
    s.addTrack(TrackType::video);
    s.addTrack(TrackType::audio);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(put(s, kV1, i * 10, 10));
    ids.push_back(put(s, kA1, 0, 10));
    for (int i = 0; i < 3; ++i)
        s.addTrack(TrackType::video);
    Sequence nested = newNested();
    ASSERT_NE(edit::nestClips(s, ids, nested), 0);
    EXPECT_EQ(allIds(nested).size(), idCount(nested));
    // Continuing from the outer counter is what keeps both the new tracks and whatever is added
    // later clear of the ids the clips brought along.
    EXPECT_GE(nested.nextId, s.nextId);
    for (const std::int32_t id : allIds(nested))
        EXPECT_LT(id, nested.nextId);
}

TEST(NestClips, VideoOnlyGivesOneUnlinkedNestClipAndClearsUnderIt)
{
    Sequence s = makeDefaultSequence();
    const std::int32_t first = put(s, kV1, 10, 20);
    const std::int32_t second = put(s, TrackRef{TrackType::video, 2}, 40, 20);
    put(s, kV1, 35, 10);  // not listed, inside 10..60 on the nest clip's track: removed
    put(s, kV1, 55, 20);  // reaches into it: cut to 60..75
    put(s, kA1, 10, 50);  // audio untouched
    Sequence nested = newNested();
    // A leftover in the target, to show that nestClips replaces its contents rather than adding to
    // them.
    nested.markers.push_back(Marker{});

    // The listed clips span 10..60 over two tracks, so a nest clip of 50 frames goes on V1, the
    // lower of the two. The second clip starts at 40 - 10 = 30 inside.
    const std::int32_t nestId = edit::nestClips(s, {first, second}, nested);

    EXPECT_EQ(s.findClip(nestId)->link, 0);
    EXPECT_EQ(spans(s, kV1), (Spans{{10, 60}, {60, 75}}));
    EXPECT_TRUE(s.video[2].clips.empty());
    EXPECT_EQ(spans(s, kA1), (Spans{{10, 60}}));
    EXPECT_TRUE(nested.markers.empty());
    EXPECT_EQ(spans(nested, TrackRef{TrackType::video, 2}), (Spans{{30, 50}}));
    for (const Track& track : nested.audio)
        EXPECT_TRUE(track.clips.empty());
}

// The target sequence must stay as it was too: it may be cleared only once a listed clip has been
// found.
TEST(NestClips, NothingToNestChangesNeither)
{
    Sequence s = makeDefaultSequence();
    put(s, kV1, 0, 10);
    Sequence nested = newNested();
    const Sequence before = s;
    const Sequence nestedBefore = nested;
    EXPECT_EQ(edit::nestClips(s, {77, 78}, nested), 0);
    EXPECT_EQ(s, before);
    EXPECT_EQ(nested, nestedBefore);
}

// ---------------------------------------------------------------------------------------------------------
// Tracks

TEST(RemoveTrack, RenumbersDefaultNamesOnly)
{
    Sequence s = makeDefaultSequence();
    s.addTrack(TrackType::video); // V4
    s.video[2].name = "Titles";
    put(s, kV2, 0, 10);
    // V4 moves up to third place and becomes V3. "Titles" is not a default name, so it stays,
    // though its place changes as well.
    s.removeTrack(kV2);
    ASSERT_EQ(s.video.size(), 3u);
    EXPECT_EQ(s.video[0].name, "V1");
    EXPECT_EQ(s.video[1].name, "Titles");
    EXPECT_EQ(s.video[2].name, "V3");
    for (const Track& track : s.video)
        EXPECT_TRUE(track.clips.empty());
}

TEST(RemoveTrack, KeepsTheLastTrackAndIgnoresBadIndexes)
{
    Sequence s = makeDefaultSequence();
    s.removeTrack(kA1);
    s.removeTrack(kA1);
    ASSERT_EQ(s.audio.size(), 1u);
    const Sequence before = s;
    // The first reference is valid but names the last audio track. The other two lie just outside
    // the video tracks, indexes 0 to 2.
    for (const TrackRef ref : {kA1, TrackRef{TrackType::video, -1}, TrackRef{TrackType::video, 3}})
        s.removeTrack(ref);
    EXPECT_EQ(s, before);
}

TEST(IsDefaultTrackName, Table)
{
    // The rule is a capital V or A followed by digits and nothing else, with at least one digit. A
    // name that passes may be overwritten when tracks are renumbered, so near misses such as "V1a"
    // must fail.
    const std::pair<const char*, bool> cases[] = {{"V12", true}, {"A3", true}, {"A2", true},  {"V0", true},
                                                  {"V", false},  {"V1a", false}, {"Music", false}, {"", false},
                                                  {"v1", false}, {"B1", false}, {"A-1", false}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(edit::isDefaultTrackName(name), expected) << name;
}

// ---------------------------------------------------------------------------------------------------------
// Snap points

TEST(SnapPoints, EmptySequenceGivesZero)
{
    EXPECT_EQ(edit::snapPoints(makeDefaultSequence(), {}), (std::vector<std::int64_t>{0}));
}

TEST(SnapPoints, SortedDistinctWithoutExcludedClips)
{
    Sequence s = makeDefaultSequence();
    put(s, kV1, 10, 20);
    const std::int32_t dragged = put(s, kV1, 50, 10);
    put(s, kA2, 30, 5);
    s.markers.push_back(Marker{45, "", 0, 0, ""});
    s.markers.push_back(Marker{10, "", 0, 0, ""});
    s.in = 5;
    // Clip edges, markers, the in-point and frame 0 all count. Frame 10 comes from a clip and a
    // marker, and 30 from the end of one clip and the start of another, yet each appears once. The
    // dragged clip's 50 and 60 are missing so that it cannot snap to itself.
    EXPECT_EQ(edit::snapPoints(s, {dragged}), (std::vector<std::int64_t>{0, 5, 10, 30, 35, 45}));
    s.out = 200;
    EXPECT_EQ(edit::snapPoints(s, {}), (std::vector<std::int64_t>{0, 5, 10, 30, 35, 45, 50, 60, 200}));
}

// ---------------------------------------------------------------------------------------------------------
// Frame holds

TEST(AddFrameHold, AtFirstFrameHoldsTheWholeClip)
{
    Sequence s = makeDefaultSequence();
    Clip clip = makeClip(s, 100, 60, 2.0, 10.0);
    Effect remap = makeEffect(EffectType::timeRemapping);
    clip.effects.push_back(remap);
    const std::int32_t id = put(s, kV1, std::move(clip));
    // Nothing needs cutting at the clip's first frame, so the same clip is held and its own id
    // comes back.
    EXPECT_EQ(edit::addFrameHold(s, id, 100), id);
    ASSERT_EQ(s.video[0].clips.size(), 1u);
    // The middle of the first frame: in + half a frame of source.
    EXPECT_DOUBLE_EQ(s.findClip(id)->hold, 2.0 + 0.5 / 30.0);
    // Switched off but still in the list, so that its settings are not lost while the clip shows
    // one picture.
    EXPECT_FALSE(s.findClip(id)->findEffect(EffectType::timeRemapping)->on);
}

TEST(AddFrameHold, LaterFrameHoldsANewRightPart)
{
    Sequence s = makeDefaultSequence();
    const std::int32_t id = put(s, kV1, 100, 60, 2.0, 10.0);
    // The cut falls at 130, and the right part gets the new id and the hold. Frame 130 is 30
    // frames into the clip, and its middle lies 30.5 frames after the in-point.
    const std::int32_t held = edit::addFrameHold(s, id, 130);
    ASSERT_NE(held, 0);
    EXPECT_NE(held, id);
    EXPECT_LT(s.findClip(id)->hold, 0.0);
    EXPECT_EQ(spans(s, kV1), (Spans{{100, 130}, {130, 160}}));
    EXPECT_DOUBLE_EQ(s.findClip(held)->hold, 2.0 + 30.5 / 30.0);
}

TEST(AddFrameHold, RefusesOtherKindsAndFramesOutside)
{
    Sequence s = makeDefaultSequence();
    const std::int32_t video = put(s, kV1, 100, 60, 2.0, 10.0);
    Clip title = makeClip(s, 0, 50, 0.0, 0.0, ClipKind::text);
    const std::int32_t titleId = put(s, kV2, std::move(title));
    const std::int32_t audio = put(s, kA1, 0, 50, 0.0, 10.0);
    const Sequence before = s;
    // The clip covers 100 up to but not including 160, so 99 and 160 both miss it. The later calls
    // fail by clip kind, by unknown id or by a segment length of 0.
    EXPECT_EQ(edit::addFrameHold(s, video, 99), 0);
    EXPECT_EQ(edit::addFrameHold(s, video, 160), 0);
    EXPECT_EQ(edit::addFrameHold(s, titleId, 10), 0);
    EXPECT_EQ(edit::addFrameHold(s, audio, 10), 0);
    EXPECT_EQ(edit::addFrameHold(s, 4711, 10), 0);
    EXPECT_EQ(edit::insertFrameHoldSegment(s, video, 120, 0), 0);
    EXPECT_EQ(edit::insertFrameHoldSegment(s, audio, 10, 5), 0);
    EXPECT_EQ(edit::insertFrameHoldSegment(s, video, 160, 5), 0);
    EXPECT_EQ(s, before);
}

TEST(InsertFrameHoldSegment, CutsTheClipAndPushesTheRestLater)
{
    Sequence s = makeDefaultSequence();
    Clip clip = makeClip(s, 100, 60, 2.0, 10.0);
    clip.link = 2;
    clip.tin = Transition{TransitionType::crossDissolve, 10, 0, 0};
    // Key frames count from the clip's own start. The still starts 30 frames later, so 0 and 40
    // must become -30 and 10. The key before its start is kept, because the curve inside the still
    // depends on it.
    clip.effects[1].params[0].keys = {Keyframe{0, 100.0}, Keyframe{40, 50.0}};
    const std::int32_t id = put(s, kV1, std::move(clip));
    put(s, kV2, 150, 10);                     // sync-locked: pushed
    put(s, kA1, 120, 10);                     // before the frame: stays
    s.video[2].locked = true;
    put(s, TrackRef{TrackType::video, 2}, 150, 10); // locked: stays

    // The clip is cut at 130, the still takes 130..145, and the rest moves 15 frames on to
    // 145..175. Clips behind the frame on unlocked, sync-locked tracks move by the same 15 frames.
    const std::int32_t still = edit::insertFrameHoldSegment(s, id, 130, 15);

    ASSERT_NE(still, 0);
    EXPECT_EQ(spans(s, kV1), (Spans{{100, 130}, {130, 145}, {145, 175}}));
    EXPECT_EQ(spans(s, kV2), (Spans{{165, 175}}));
    EXPECT_EQ(spans(s, kA1), (Spans{{120, 130}}));
    EXPECT_EQ(spans(s, TrackRef{TrackType::video, 2}), (Spans{{150, 160}}));
    const Clip& hold = *s.findClip(still);
    // The still takes neither the link nor the opening transition of the clip it was cut from.
    EXPECT_EQ(hold.link, 0);
    EXPECT_DOUBLE_EQ(hold.hold, 2.0 + 30.5 / 30.0);
    EXPECT_EQ(hold.tin, Transition{});
    ASSERT_EQ(hold.effects[1].params[0].keys.size(), 2u);
    EXPECT_EQ(hold.effects[1].params[0].keys[0].frame, -30);
    EXPECT_EQ(hold.effects[1].params[0].keys[1].frame, 10);
    // 30 frames at speed 1 are 1 s of source, so the in-point is 2 + 1 = 3, as if no still lay
    // between.
    EXPECT_DOUBLE_EQ(s.video[0].clips[2].in, 3.0) << "the rest plays on from the frame";
}

TEST(RemoveFrameHold, FirstFrameShowsTheHeldPicture)
{
    struct Case {
        bool reversed;
        double speed;
    };
    // Speed and direction both enter into the new in-point. At speed 2 the picture held at frame
    // 120 is 5 + 20.5 * 2 / 30 s. The hold marks the middle of a frame, so the in-point must lie
    // half a frame, 0.5 * 2 / 30 s, before it; in reverse it lies after it.
    for (const Case c : {Case{false, 1.0}, Case{false, 2.0}, Case{true, 1.0}, Case{true, 0.5}}) {
        Sequence s = makeDefaultSequence();
        Clip clip = makeClip(s, 100, 60, 5.0, 10.0);
        clip.reversed = c.reversed;
        clip.speed = c.speed;
        const std::int32_t id = put(s, kV1, std::move(clip));
        const std::int32_t held = edit::addFrameHold(s, id, 120);
        const double picture = s.findClip(held)->hold;
        const std::int32_t plain = put(s, kV2, 0, 10, 1.0, 10.0);
        edit::removeFrameHold(s, {held, plain, 999});
        const Clip& released = *s.findClip(held);
        EXPECT_LT(released.hold, 0.0);
        EXPECT_NEAR(released.sourceTimeAt(static_cast<double>(released.start) + 0.5, s.fps), picture, 1e-12);
        // A clip without a hold is in the list too, and its in-point must not be recalculated.
        EXPECT_DOUBLE_EQ(s.findClip(plain)->in, 1.0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Attributes

// A 100-frame video clip with Opacity keys at 0 and 50 and a Gaussian Blur.
Clip opacitySource(Sequence& s)
{
    // The clip is not put on a track: pasteAttributes takes its sources as clips and its targets
    // as ids. The sequence is needed to make the clip.
    Clip source = makeClip(s, 0, 100);
    source.effects[1].params[0].keys = {Keyframe{0, 0.0}, Keyframe{50, 100.0}};
    source.effects.push_back(makeEffect(EffectType::gaussianBlur));
    return source;
}

std::vector<std::int64_t> opacityKeyFrames(const Clip& clip)
{
    std::vector<std::int64_t> frames;
    // Dereferences the result of findEffect directly, so the clip must have an Opacity effect.
    for (const Keyframe& key : clip.findEffect(EffectType::opacity)->params[0].keys)
        frames.push_back(key.frame);
    return frames;
}

TEST(PasteAttributes, OpacityKeysScaleToTheTargetOnlyWhenAsked)
{
    for (const bool scale : {false, true}) {
        Sequence s = makeDefaultSequence();
        const Clip source = opacitySource(s);
        const std::int32_t target = put(s, kV1, 0, 50);
        edit::Attributes attributes;
        attributes.opacity = true;
        attributes.scaleTimes = scale;
        EXPECT_EQ(edit::pasteAttributes(s, {source}, {target}, attributes), 1);
        // The target is half as long as the source, so scaling moves the key at 50 to 50 * 50 /
        // 100 = 25. Unscaled, it stays at 50, the target's end.
        EXPECT_EQ(opacityKeyFrames(*s.findClip(target)), (scale ? std::vector<std::int64_t>{0, 25}
                                                                 : std::vector<std::int64_t>{0, 50}));
        // Also shows that the source's blur stays behind, as only opacity was asked for.
        EXPECT_EQ(s.findClip(target)->effects.size(), 2u) << "built-in effects are replaced, not added";
    }
}

TEST(PasteAttributes, KeysThatMeetKeepTheLaterOne)
{
    Sequence s = makeDefaultSequence();
    Clip source = makeClip(s, 0, 100);
    // Scaled by 10 / 100, the keys fall on 0, 0.4 and 5. The second rounds to 0 and meets the
    // first; the later one wins with its value and its flag, since a frame can hold one key.
    source.effects[1].params[0].keys = {Keyframe{0, 10.0}, Keyframe{4, 20.0, true}, Keyframe{50, 30.0}};
    const std::int32_t target = put(s, kV1, 0, 10);
    edit::Attributes attributes;
    attributes.opacity = true;
    attributes.scaleTimes = true;
    edit::pasteAttributes(s, {source}, {target}, attributes);
    const std::vector<Keyframe>& keys = s.findClip(target)->effects[1].params[0].keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (Keyframe{0, 20.0, true}));
    EXPECT_EQ(keys[1], (Keyframe{5, 30.0}));
}

TEST(PasteAttributes, AddedEffectsAppendAndAudioSourcesFeedOnlyAudioTargets)
{
    Sequence s = makeDefaultSequence();
    Clip blurred = makeClip(s, 0, 50);
    blurred.effects.push_back(makeEffect(EffectType::gaussianBlur));
    const std::int32_t target = put(s, kV1, std::move(blurred));
    const std::int32_t audioTarget = put(s, kA1, 0, 50);
    Clip audioSource = makeClip(s, 0, 10, 0.0, 0.0, ClipKind::audio);
    audioSource.effects.push_back(makeEffect(EffectType::reverb));
    edit::Attributes attributes;
    attributes.videoEffects = true;
    attributes.audioEffects = true;

    EXPECT_EQ(edit::pasteAttributes(s, {audioSource}, {target}, attributes), 0);
    // The result counts changed targets, not pasted effects. The video target takes from the video
    // source and the audio target from the audio source; the unknown id adds nothing.
    EXPECT_EQ(edit::pasteAttributes(s, {audioSource, opacitySource(s)}, {target, audioTarget, 555}, attributes), 2);
    int blurs = 0;
    for (const Effect& effect : s.findClip(target)->effects)
        blurs += effect.type == EffectType::gaussianBlur ? 1 : 0;
    // Effects that are not built in are added behind those already there, so a second blur joins
    // the first.
    EXPECT_EQ(blurs, 2);
    EXPECT_NE(s.findClip(audioTarget)->findEffect(EffectType::reverb), nullptr);
}

TEST(PasteAttributes, TimeRemappingOnlyOnVideoAndBuiltInsOnlyWhereTheyExist)
{
    Sequence s = makeDefaultSequence();
    Clip source = makeClip(s, 0, 100);
    source.effects.push_back(makeEffect(EffectType::timeRemapping));
    source.effects[0].params[0].value = 123.0;
    const std::int32_t video = put(s, kV1, 0, 50);
    Clip title = makeClip(s, 0, 50, 0.0, 0.0, ClipKind::text);
    title.effects.clear(); // damaged: no Motion to replace
    const std::int32_t titleId = put(s, kV2, std::move(title));
    edit::Attributes attributes;
    attributes.timeRemapping = true;
    attributes.motion = true;
    // The title is not counted: it takes no time remapping because of its kind, and it has no
    // Motion effect that could be replaced.
    EXPECT_EQ(edit::pasteAttributes(s, {source}, {video, titleId}, attributes), 1);
    EXPECT_NE(s.findClip(video)->findEffect(EffectType::timeRemapping), nullptr);
    EXPECT_EQ(s.findClip(video)->effects[0].params[0].value, 123.0);
    EXPECT_TRUE(s.findClip(titleId)->effects.empty());
    // Pasted again, the remapping replaces the first one instead of adding a second.
    edit::pasteAttributes(s, {source}, {video}, attributes);
    // Motion, Opacity and one Time Remapping. Remapping is the added effect that must not pile up.
    EXPECT_EQ(s.findClip(video)->effects.size(), 3u);
}

TEST(RemoveAttributes, ResetsBuiltInsAndRemovesTheRest)
{
    Sequence s = makeDefaultSequence();
    Clip clip = opacitySource(s);
    clip.effects[0].params[0].value = 77.0;
    clip.effects[0].on = false;
    clip.effects.push_back(makeEffect(EffectType::sharpen));
    const std::int32_t id = put(s, kV1, std::move(clip));
    const std::int32_t untouched = put(s, kV2, 0, 10);

    edit::Attributes attributes;
    attributes.motion = true;
    attributes.videoEffects = true;
    attributes.volume = true;
    // The untouched clip counts as well, though its Motion already has default values: a clip
    // counts when the request applies to it. Asking for volume does nothing to a video clip.
    EXPECT_EQ(edit::removeAttributes(s, {id, untouched, 999}, attributes), 2);
    const Clip& changed = *s.findClip(id);
    ASSERT_EQ(changed.effects.size(), 2u);
    // The whole effect is rebuilt, so both the changed value and the off switch return to their
    // defaults.
    EXPECT_EQ(changed.effects[0], makeEffect(EffectType::motion));
    EXPECT_EQ(changed.effects[1].type, EffectType::opacity);
    EXPECT_EQ(changed.effects[1].params[0].keys.size(), 2u);

    edit::Attributes audioOnly;
    audioOnly.audioEffects = true;
    EXPECT_EQ(edit::removeAttributes(s, {id}, audioOnly), 0);
}

} // namespace
} // namespace lirvo::test

namespace lirvo::test {
namespace {

// Once the counter has no ids left, every edit that would make a clip or a track fails and changes
// nothing, instead of handing out an id already in use.
TEST(IdExhaustion, CreatingEditsFailCleanly)
{
    Sequence full = makeDefaultSequence();
    const std::int32_t v1 = put(full, kV1, 0, 100);
    const std::int32_t a1 = put(full, kA1, 0, 100);
    full.findClip(v1)->link = full.findClip(a1)->link = 1;
    // Made while ids remain, because newClip gives id 0 afterwards. Its span 50..70 lies inside
    // the clip on V1, so overwrite and insert have to cut that clip and need an id for the right
    // part.
    const Clip placed = makeClip(full, 50, 20);
    // The largest value itself marks an empty counter and is never given to a clip or track.
    full.nextId = std::numeric_limits<std::int32_t>::max();
    const Sequence before = full;

    struct Case {
        const char* edit;
        std::function<bool(Sequence&)> run; // whether the edit reported success
    };
    // Edits without a result report false here, so for them the comparison with the copy is the
    // real check.
    const Case cases[] = {
        {"splitClip", [&](Sequence& s) { return edit::splitClip(s, v1, 50) != 0; }},
        {"splitLinked", [&](Sequence& s) { edit::splitLinked(s, v1, 50); return false; }},
        {"addEdit", [&](Sequence& s) { edit::addEdit(s, 50, false); return false; }},
        {"clearRange", [&](Sequence& s) { edit::clearRange(s, kV1, 40, 60); return false; }},
        {"overwrite", [&](Sequence& s) { edit::overwrite(s, {{kV1, placed}}); return false; }},
        {"insert", [&](Sequence& s) { edit::insert(s, {{kV1, placed}}); return false; }},
        {"moveClips", [&](Sequence& s) { return edit::moveClips(s, {v1}, 10, 1, 0, false); }},
        {"duplicateClips", [&](Sequence& s) { return !edit::duplicateClips(s, {v1}, 200, 0, 0).empty(); }},
        {"addFrameHold", [&](Sequence& s) { return edit::addFrameHold(s, v1, 50) != 0; }},
        {"insertFrameHoldSegment", [&](Sequence& s) { return edit::insertFrameHoldSegment(s, v1, 50, 10) != 0; }},
        {"ensureTrack", [&](Sequence& s) { return edit::ensureTrack(s, TrackRef{TrackType::video, 5}); }},
        {"nestClips", [&](Sequence& s) { Sequence nested; return edit::nestClips(s, {v1}, nested) != 0; }},
        {"addTrack", [&](Sequence& s) { s.addTrack(TrackType::audio); return false; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each edit, so that one failing case does not spoil those after it.
        Sequence s = before;
        EXPECT_FALSE(c.run(s)) << c.edit;
        EXPECT_EQ(s, before) << c.edit;
    }
    Sequence s = before;
    EXPECT_EQ(s.newClip(ClipKind::video).id, 0);
    EXPECT_EQ(s.nextId, std::numeric_limits<std::int32_t>::max());

    // The last free id is handed out, and then no more.
    s.nextId = std::numeric_limits<std::int32_t>::max() - 1;
    EXPECT_EQ(edit::splitClip(s, v1, 50), std::numeric_limits<std::int32_t>::max() - 1);
    // Frame 25 lies inside the left part, 0..50, where a cut is otherwise possible. The missing id
    // is the one reason for the 0.
    EXPECT_EQ(edit::splitClip(s, v1, 25), 0);
}

} // namespace
} // namespace lirvo::test
