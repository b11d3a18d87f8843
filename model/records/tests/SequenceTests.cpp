/*
 * Checks sequences as plain values and the searches made over them. The first tests pin the
 * defaults, the ids that tracks and clips draw from one counter, and the independence of copies.
 * The later ones build small sequences with clipOn or nesting and check track, clip, link and
 * caption lookup, duration, the conversion of seconds to frames, and the test that stops sequences
 * from nesting in a loop. Search order matters throughout: video tracks come before audio tracks,
 * and the first match wins.
 */
#include "model/records/Sequence.h"

#include "model/catalogue/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace lirvo {
namespace {

// Adds a clip to one track and returns a copy of it, which stays usable when later calls make the
// track's vector reallocate. The kind is chosen by comparing addresses, so tracks must be the
// sequence's own video or audio vector; a copy of the audio vector would yield a video clip.
Clip clipOn(Sequence& sequence, std::vector<Track>& tracks, std::size_t track, std::int64_t start, std::int64_t dur,
            std::int32_t link = 0)
{
    Clip clip = sequence.newClip(&tracks == &sequence.audio ? ClipKind::audio : ClipKind::video);
    clip.start = start;
    clip.dur = dur;
    clip.link = link;
    tracks[track].clips.push_back(clip);
    return clip;
}

// A sequence with something at every level that a copy must duplicate.
Sequence richSequence()
{
    Sequence s = makeDefaultSequence();
    Clip& v = s.video[0].clips.emplace_back(s.newClip(ClipKind::video));
    // Relies on the effects newClip gives a video clip: the first needs at least three parameters.
    // The copy test also relies on two being there, which puts the curves added below at index 2
    // and the time remapping at index 3.
    v.effects[0].params[2].keys = {{0, 100}, {10, 120}};
    v.effects.push_back(makeEffect(EffectType::rgbCurves));
    v.effects.back().data = {0.f, 0.5f, 1.f};
    v.effects.push_back(makeEffect(EffectType::timeRemapping));
    v.effects.back().params[0].keys = {{0, 100}, {50, 200}};
    v.tin = {TransitionType::crossDissolve, 10, 0, 0};
    s.audio[0].clips.push_back(s.newClip(ClipKind::audio));
    s.audio[0].effects.push_back(makeEffect(EffectType::gain));
    s.audio[0].sends = {-6.0};
    s.buses.push_back({"Bus 1", {makeEffect(EffectType::reverb)}, -3.0, false});
    s.markers.push_back({12, "Cue", 0xFFFF0000, 0, "note"});
    s.captions.push_back({0, 30, "Hello"});
    return s;
}

TEST(SequenceRecords, Defaults)
{
    // A plainly constructed sequence has no tracks at all; makeDefaultSequence adds them. For in
    // and out, -1 is the value before any point is set.
    const Sequence s;
    EXPECT_EQ(s.id, 1);
    EXPECT_EQ(s.name, "Sequence 01");
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_EQ(s.fps, 30.0);
    EXPECT_EQ(s.audioRate, 48000);
    EXPECT_EQ(s.colour, Sequence::Colour::sdr);
    EXPECT_TRUE(s.video.empty() && s.audio.empty() && s.buses.empty() && s.markers.empty() && s.captions.empty());
    EXPECT_EQ(s.in, -1);
    EXPECT_EQ(s.out, -1);
    EXPECT_TRUE(s.captionsVisible);
    EXPECT_EQ(s.captionStyle, (CaptionStyle{54.0, 0xFFFFFFFF, 0xA0000000, 0.08}));
    EXPECT_EQ(s.nextId, 1);

    const Clip c;
    EXPECT_EQ(c.hold, -1.0);
    EXPECT_EQ(c.angle, -1);
    EXPECT_EQ(c.colour, 0xFF2060C0u);
    EXPECT_EQ(c.text.text, "Title");
    EXPECT_EQ(c.shape.fill, 0xFF2D8CEBu);
}

TEST(SequenceRecords, DefaultSequenceHasSixTracks)
{
    Sequence s = makeDefaultSequence();
    ASSERT_EQ(s.video.size(), 3u);
    ASSERT_EQ(s.audio.size(), 3u);
    const char* names[] = {"V1", "V2", "V3", "A1", "A2", "A3"};
    // Ids run on from video to audio: i = 3 is the first audio track, "A1", with id 4.
    for (int i = 0; i < 6; ++i) {
        const Track& t = i < 3 ? s.video[std::size_t(i)] : s.audio[std::size_t(i - 3)];
        EXPECT_EQ(t.id, i + 1);
        EXPECT_EQ(t.name, names[i]);
        EXPECT_EQ(t.kind, i < 3 ? TrackType::video : TrackType::audio);
        EXPECT_TRUE(t.targeted && t.syncLock);
        EXPECT_FALSE(t.muted || t.solo || t.locked);
        EXPECT_EQ(t.height, 0);
        EXPECT_TRUE(t.effects.empty() && t.sends.empty() && t.clips.empty());
    }
    // nextId is the next free id. The six tracks took 1 to 6, so the first clip gets 7 whatever
    // its kind, and each newClip call moves the counter on by one.
    EXPECT_EQ(s.nextId, 7);
    EXPECT_EQ(s.newClip(ClipKind::text).id, 7);
    EXPECT_EQ(s.newClip(ClipKind::audio).id, 8);
    EXPECT_EQ(s.nextId, 9);
}

TEST(SequenceRecords, CopiesShareNothingMutable)
{
    // Built by a separate call, so it shares no storage with original. If an edit to the copy
    // reached original through shared data, comparing original with copy could miss it, but
    // comparing with this one does not.
    const Sequence pristine = richSequence();
    Sequence original = richSequence();
    EXPECT_EQ(original, pristine);
    original.video[0].clips[0].sourceTimeAt(40, 30); // a warm cache must not leak into the copy either

    Sequence copy = original;
    EXPECT_EQ(copy, original);
    Clip& clip = copy.video[0].clips[0];
    // The edits below touch each nested level once: keys, curve data, a transition, track effects
    // and sends, buses, markers, captions and a track name.
    clip.effects[0].params[2].keys[1].value = 1;
    clip.effects[2].data[1] = 9.f;
    clip.effects[3].params[0].keys[1].value = 10;
    clip.tin.dur = 4;
    copy.audio[0].effects[0].params[0].value = 6;
    copy.audio[0].sends[0] = 0;
    copy.buses[0].effects[0].params[1].value = 1;
    copy.markers[0].name = "Changed";
    copy.captions[0].text = "Changed";
    copy.video[1].name = "Changed";
    EXPECT_EQ(original, pristine);
    EXPECT_EQ(original.video[0].clips[0].sourceTimeAt(40, 30), pristine.video[0].clips[0].sourceTimeAt(40, 30));
    // The copy's second speed key went from 200 to 10, and frame 40 lies between the keys at 0 and
    // 50. An equal result would mean that the copy still used a value cached before the edit.
    EXPECT_NE(copy.video[0].clips[0].sourceTimeAt(40, 30), original.video[0].clips[0].sourceTimeAt(40, 30));

    // Assignment to an existing object is a separate operation from the copy construction above,
    // so it gets its own check.
    Sequence assigned;
    assigned = original;
    assigned.video[0].clips[0].effects[0].params[2].keys.clear();
    EXPECT_EQ(original, pristine);
}

TEST(SequenceLookups, TracksAndDuration)
{
    Sequence s = makeDefaultSequence();
    EXPECT_EQ(s.track({TrackType::video, 1}), &s.video[1]);
    EXPECT_EQ(s.track({TrackType(7), 2}), &s.audio[2]) << "any kind but video is audio";
    // Index 3 is one past the last track; it and a negative index give null instead of reading
    // outside the vector.
    EXPECT_EQ(s.track({TrackType::audio, 3}), nullptr);
    EXPECT_EQ(s.track({TrackType::video, -1}), nullptr);

    EXPECT_EQ(s.duration(), 0);
    clipOn(s, s.audio, 2, 100, 50);
    EXPECT_EQ(s.duration(), 150);
    // This clip ends at 20 + 60 = 80, before the audio clip's end at 100 + 50 = 150. The duration
    // is the latest end over all tracks, not the end of the clip added last.
    clipOn(s, s.video, 0, 20, 60);
    EXPECT_EQ(s.duration(), 150);
    // A clip read from a damaged file can end past the 64-bit range: the end saturates.
    clipOn(s, s.video, 1, std::numeric_limits<std::int64_t>::max() - 5, 60);
    EXPECT_EQ(s.duration(), std::numeric_limits<std::int64_t>::max());
}

TEST(SequenceLookups, FindsClipsInSearchOrder)
{
    Sequence s = makeDefaultSequence();
    // The audio clip is added first on purpose: it has the lowest id, yet must come last in the
    // results, which follow track order and not id or insertion order.
    const Clip a1 = clipOn(s, s.audio, 0, 0, 10, 3);
    const Clip v1 = clipOn(s, s.video, 0, 0, 10, 3);
    const Clip v2 = clipOn(s, s.video, 1, 0, 10, 3);
    const Clip lone = clipOn(s, s.video, 1, 20, 10);
    const Clip other = clipOn(s, s.audio, 1, 20, 10, 4);

    EXPECT_EQ(s.locateClip(lone.id), (ClipLocation{TrackType::video, 1, 1}));
    EXPECT_EQ(s.locateClip(other.id), (ClipLocation{TrackType::audio, 1, 0}));
    // A failed search still carries a valid-looking track, video 0. Only the clip index of -1
    // tells that nothing was found.
    EXPECT_EQ(s.locateClip(999), (ClipLocation{TrackType::video, 0, -1}));
    EXPECT_EQ(s.findClip(a1.id), &s.audio[0].clips[0]);
    EXPECT_EQ(s.findClip(999), nullptr);

    // Any member of the group gives the same list, itself included, with the video clips first.
    const std::vector<std::int32_t> group{v1.id, v2.id, a1.id};
    for (std::int32_t id : group)
        EXPECT_EQ(s.linkedClips(id), group);
    // A clip that shares its link with no other is returned alone: lone has link 0, and other is
    // the only clip with link 4. An unknown id gives an empty list instead.
    EXPECT_EQ(s.linkedClips(lone.id), std::vector<std::int32_t>{lone.id});
    EXPECT_EQ(s.linkedClips(other.id), std::vector<std::int32_t>{other.id});
    EXPECT_TRUE(s.linkedClips(999).empty());

    // A duplicated id (a damaged file) finds the first in search order.
    Clip twin = lone;
    s.audio[2].clips.push_back(twin);
    EXPECT_EQ(s.findClip(lone.id), &s.video[1].clips[1]);
}

TEST(SequenceLookups, FramesAndCaptions)
{
    Sequence s;
    struct Case {
        double fps;
        double seconds;
        std::int64_t frame;
    };
    // Fractions of a frame are dropped, so 1 s at 29.97 is frame 29 and not 30. NaN gives 0, and
    // products beyond the 64-bit range stop at its limits, since converting such a double to an
    // integer is undefined in C++.
    const Case cases[] = {
        {29.97, 1.0, 29},
        {30, 0.1, 3},
        {30, -0.5, -15},
        {30, std::numeric_limits<double>::quiet_NaN(), 0},
        {30, 1e300, std::numeric_limits<std::int64_t>::max()},
        {30, -1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        s.fps = c.fps;
        EXPECT_EQ(s.frameAtSeconds(c.seconds), c.frame) << c.seconds << " s at " << c.fps;
    }

    s.captions = {{0, 30, "one"}, {20, 60, "overlapping"}, {90, 100, "three"}};
    // A caption covers its start but not its end, and the earlier entry wins an overlap: frame 25
    // lies in both of the first two and gives 0, while frame 30 is past the first and gives 1.
    const std::pair<std::int64_t, int> at[] = {{-1, -1}, {0, 0}, {25, 0}, {30, 1}, {59, 1}, {60, -1}, {99, 2}, {100, -1}};
    for (const auto& [frame, index] : at) {
        EXPECT_EQ(s.captionAt(frame), index) << frame;
        EXPECT_EQ(s.findCaption(frame), index < 0 ? nullptr : &s.captions[std::size_t(index)]) << frame;
    }
}

// Builds a sequence with the given id that holds one nest clip for each id in nested. The ids need
// not exist anywhere.
Sequence nesting(std::int32_t id, std::vector<std::int32_t> nested)
{
    Sequence s = makeDefaultSequence();
    s.id = id;
    for (std::int32_t n : nested) {
        Clip clip = s.newClip(ClipKind::nest);
        clip.sequence = n;
        s.audio[1].clips.push_back(clip); // nest clips on audio tracks count as well
    }
    return s;
}

TEST(SequenceLookups, CanNestSequence)
{
    // The second argument is the sequence that would receive the clip, the third the one to be
    // nested in it. The stored links are 3 to 4, 4 to 2 and 9, and 6 and 7 to each other.
    std::map<std::int32_t, Sequence> project;
    project[2] = nesting(2, {});
    project[3] = nesting(3, {4});
    project[4] = nesting(4, {2, 9}); // 9 is missing from the project
    project[5] = nesting(5, {});
    project[6] = nesting(6, {7});
    project[7] = nesting(7, {6}); // an existing cycle elsewhere
    EXPECT_FALSE(canNestSequence(project, 2, 2));
    // Refused because 3 holds 4 and 4 holds 2, so 2 would come to contain itself. The reverse, 2
    // inside 3, is allowed below, as 2 holds nothing.
    EXPECT_FALSE(canNestSequence(project, 2, 3));
    EXPECT_TRUE(canNestSequence(project, 5, 2));
    EXPECT_TRUE(canNestSequence(project, 3, 2));
    // The loop between 6 and 7 never reaches 5, so the answer is yes; the search must also end
    // instead of following that loop forever.
    EXPECT_TRUE(canNestSequence(project, 5, 6));
    EXPECT_FALSE(canNestSequence(project, 7, 6));
    // 42 is not in the project, so it has no contents that could lead back to 5.
    EXPECT_TRUE(canNestSequence(project, 5, 42));
}

} // namespace
} // namespace lirvo
