/*
 * Moves clips into a sequence of their own, freezes pictures, and copies or resets clip effects.
 * nestClips gathers copies of the clips first, refuses before changing anything, then moves them
 * from their tracks into the nested sequence and lays one nest clip per kind over the span they
 * covered. The frame hold functions share one convention: a clip's hold is a source time, and a
 * negative value means no hold. pasteAttributes and removeAttributes filter effects through the
 * same choice test, so a dialog setting covers the same effects in both.
 */
#include "model/edit/EditNesting.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "model/records/Rounding.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lirvo::edit {
namespace {

// The middle of a frame: a held picture is the one shown there, clear of the frame's edges.
constexpr double kHalfFrame = 0.5;

// A copy of a clip with the track it stood on. Taking clips out of a track moves the others in
// memory, so a pointer or index noted earlier would no longer hold.
struct Collected {
    TrackRef track;
    Clip clip;
};

// Notes the lowest track index of a kind that held a collected clip.
void noteLowest(std::optional<std::int32_t>& lowest, std::int32_t index)
{
    if (!lowest || index < *lowest)
        lowest = index;
}

void placeNestClip(Sequence& sequence, TrackRef track, const Sequence& nested, std::int64_t from, std::int64_t to,
                   std::int32_t group, std::int32_t& madeId)
{
    Clip clip = sequence.newClip(ClipKind::nest);
    if (track.kind == TrackType::audio)
        clip.effects = {makeEffect(EffectType::volume)};
    clip.name = nested.name;
    clip.sequence = nested.id;
    clip.start = from;
    clip.dur = to - from;
    clip.in = 0.0;
    // The source length is in seconds while start and dur are in frames: 50 frames at 25 fps give
    // 2.0.
    clip.srcLen = static_cast<double>(to - from) / sequence.fps;
    clip.link = group;
    madeId = clip.id;
    clearRange(sequence, track, from, to);
    placeClip(sequence, track, std::move(clip));
}

// Whether the dialog's choice takes an effect of this type.
bool chooses(const Attributes& attributes, EffectType type)
{
    switch (type) {
    case EffectType::motion:
        return attributes.motion;
    case EffectType::opacity:
        return attributes.opacity;
    case EffectType::timeRemapping:
        return attributes.timeRemapping;
    case EffectType::volume:
        return attributes.volume;
    // Types without a switch of their own fall under the two general ones, split by whether the
    // type counts as video.
    default:
        return effectInfo(type).video ? attributes.videoEffects : attributes.audioEffects;
    }
}

// Key frames multiplied by the scale; keys that then share a frame collapse into the later one.
void scaleKeyTimes(Effect& effect, double scale)
{
    for (Param& param : effect.params) {
        // Only the last kept key is compared, so the keys must be in ascending order. At scale
        // 0.25 keys on frames 3 and 4 become 0.75 and 1.0, both round to 1, and the key from frame
        // 4 stays.
        std::vector<Keyframe> scaled;
        scaled.reserve(param.keys.size());
        for (Keyframe key : param.keys) {
            key.frame = floorToInt64(std::round(static_cast<double>(key.frame) * scale));
            if (!scaled.empty() && scaled.back().frame == key.frame)
                scaled.back() = key;
            else
                scaled.push_back(key);
        }
        param.keys = std::move(scaled);
    }
}

// Puts a pasted effect on the target; whether it was taken.
bool applyEffect(Clip& target, Effect effect)
{
    // A built-in effect is replaced where it stands, so pasting adds no second one; a clip without
    // it takes nothing.
    if (effectInfo(effect.type).builtIn) {
        Effect* existing = target.findEffect(effect.type);
        if (existing == nullptr)
            return false;
        *existing = std::move(effect);
        return true;
    }
    // Time remapping is also replaced rather than doubled, but a video clip that has none gets it
    // added.
    if (effect.type == EffectType::timeRemapping) {
        if (target.kind != ClipKind::video)
            return false;
        if (Effect* existing = target.findEffect(effect.type))
            *existing = std::move(effect);
        else
            target.effects.push_back(std::move(effect));
        return true;
    }
    if (!isEffectApplicable(effect.type, target))
        return false;
    // Other effects are appended, so pasting the same one twice leaves two of them.
    target.effects.push_back(std::move(effect));
    return true;
}

const Clip* pasteSourceFor(const std::vector<Clip>& sources, const Clip& target)
{
    const bool audio = target.kind == ClipKind::audio;
    for (const Clip& source : sources)
        if ((source.kind == ClipKind::audio) == audio)
            return &source;
    return nullptr;
}

} // namespace

std::int32_t nestClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, Sequence& nested)
{
    std::vector<Collected> collected;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int32_t highestId = 0;
    // A repeated id must count once: a second copy of a clip would find no slot to be erased from
    // when the clips are moved below.
    for (const std::int32_t id : uniqueIds(clipIds)) {
        const ClipSlot slot = findSlot(sequence, id);
        if (!slot)
            continue;
        const Clip& clip = slot.clip();
        // The first clip sets the span, so the starting zeros have no effect: 100..150 and
        // 120..200 give from 100 and to 200.
        from = collected.empty() ? clip.start : std::min(from, clip.start);
        to = collected.empty() ? clipEnd(clip) : std::max(to, clipEnd(clip));
        highestId = std::max(highestId, clip.id);
        collected.push_back(Collected{TrackRef{normalKind(slot.ref.kind), slot.ref.index}, clip});
    }
    // The nest clips and the new sequence's tracks take ids from both counters.
    const std::int64_t counter = std::max({nested.nextId, sequence.nextId, highestId + 1});
    const std::int64_t newTracks = static_cast<std::int64_t>(sequence.video.size() + sequence.audio.size());
    // The only place where the edit refuses, so both sequences are still untouched when it returns
    // 0. The sum is made in 64 bits, so it can pass the 32-bit limit without wrapping before it is
    // compared.
    if (collected.empty() || !hasFreeIds(sequence, mostIdsAnEditTakes(sequence))
        || counter + newTracks >= std::numeric_limits<std::int32_t>::max())
        return 0;

    nested.width = sequence.width;
    nested.height = sequence.height;
    nested.fps = sequence.fps;
    nested.audioRate = sequence.audioRate;
    nested.video.clear();
    nested.audio.clear();
    nested.markers.clear();
    // The clips keep their ids in the new sequence: its tracks must take ids above all of them.
    nested.nextId = std::max({nested.nextId, sequence.nextId, highestId + 1});
    // As many tracks of each kind as the source has, so a clip's track index is valid in the new
    // sequence too.
    for (const TrackType kind : {TrackType::video, TrackType::audio})
        for (std::size_t i = 0; i < tracksOfKind(sequence, kind).size(); ++i)
            nested.addTrack(kind);
    nested.nextId = std::max(nested.nextId, sequence.nextId);

    std::optional<std::int32_t> lowestVideo;
    std::optional<std::int32_t> lowestAudio;
    for (Collected& item : collected) {
        // Looked up again for each clip, since an earlier erase on the same track shifts the
        // indexes of the clips after it.
        const ClipSlot slot = findSlot(sequence, item.clip.id);
        slot.track->clips.erase(slot.track->clips.begin() + static_cast<std::ptrdiff_t>(slot.index));
        noteLowest(item.track.kind == TrackType::video ? lowestVideo : lowestAudio, item.track.index);
        // Spacing is kept and the earliest clip lands on frame 0: with from at 100, a start of 120
        // becomes 20.
        item.clip.start -= from;
        placeClip(nested, item.track, std::move(item.clip));
    }

    // A new group links the two nest clips; when only one kind took part, 0 leaves the single nest
    // clip unlinked.
    const std::int32_t group = lowestVideo && lowestAudio ? maxLinkGroup(sequence) + 1 : 0;
    std::int32_t videoNest = 0;
    std::int32_t audioNest = 0;
    if (lowestVideo)
        placeNestClip(sequence, TrackRef{TrackType::video, *lowestVideo}, nested, from, to, group, videoNest);
    if (lowestAudio)
        placeNestClip(sequence, TrackRef{TrackType::audio, *lowestAudio}, nested, from, to, group, audioNest);
    return videoNest != 0 ? videoNest : audioNest;
}

std::vector<std::int64_t> snapPoints(const Sequence& sequence, const std::vector<std::int32_t>& excludedIds)
{
    std::vector<std::int64_t> frames{0};
    for (const TrackRef ref : allTrackRefs(sequence))
        for (const Clip& clip : sequence.track(ref)->clips)
            if (std::find(excludedIds.begin(), excludedIds.end(), clip.id) == excludedIds.end()) {
                frames.push_back(clip.start);
                frames.push_back(clipEnd(clip));
            }
    for (const Marker& marker : sequence.markers)
        frames.push_back(marker.frame);
    // A negative in or out point is one that is not set.
    for (const std::int64_t point : {sequence.in, sequence.out})
        if (point >= 0)
            frames.push_back(point);
    std::sort(frames.begin(), frames.end());
    // unique drops only neighbouring repeats, which is why the sort comes first.
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::int32_t addFrameHold(Sequence& sequence, std::int32_t clipId, std::int64_t frame)
{
    const Clip* clip = sequence.findClip(clipId);
    if (clip == nullptr || clip->kind != ClipKind::video || frame < clip->start || frame >= clipEnd(*clip))
        return 0;
    // Read before the split, which shortens this clip and may move the track's clips in memory,
    // leaving the pointer stale. For frame 100 the time asked for is that of 100.5.
    const double held = clip->sourceTimeAt(static_cast<double>(frame) + kHalfFrame, sequence.fps);
    std::int32_t heldId = clipId;
    if (frame > clip->start)
        heldId = splitClip(sequence, clipId, frame);
    Clip* target = sequence.findClip(heldId);
    // heldId is 0 here when the split was refused, and nothing has been changed then.
    if (target == nullptr)
        return 0;
    target->hold = held;
    // Turned off rather than removed, so its keys stay with the clip.
    if (Effect* remap = target->findEffect(EffectType::timeRemapping))
        remap->on = false;
    return heldId;
}

std::int32_t insertFrameHoldSegment(Sequence& sequence, std::int32_t clipId, std::int64_t frame, std::int64_t frames)
{
    const ClipSlot slot = findSlot(sequence, clipId);
    if (!slot || frames <= 0 || frames > kMaxDelta)
        return 0;
    const Clip& clip = slot.clip();
    if (clip.kind != ClipKind::video || frame < clip.start || frame >= clipEnd(clip)
        || !hasFreeIds(sequence, mostIdsAnEditTakes(sequence, 1)))
        return 0;
    // A full copy, so the still keeps the clip's effects, but it gets its own id, leaves the link
    // group and drops both transitions.
    Clip still = clip;
    still.id = takeId(sequence);
    still.link = 0;
    still.hold = clip.sourceTimeAt(static_cast<double>(frame) + kHalfFrame, sequence.fps);
    // Key frames count from the clip's start, and the still starts later than the clip did. For a
    // clip at 100 and frame 130 the keys move by -30, so one on 30 lands on 0 and still falls on
    // the same sequence frame.
    shiftKeyframes(still, -(frame - clip.start));
    still.start = frame;
    still.dur = frames;
    resetTransition(still.tin);
    resetTransition(still.tout);
    const std::int32_t stillId = still.id;
    std::vector<ClipPlacement> placements;
    placements.push_back(ClipPlacement{slot.ref, std::move(still)});
    // On an unlocked track insert cuts the clip at the frame and pushes its rest later, so the
    // still lands in the gap. At the clip's first frame there is nothing to cut and the whole clip
    // moves.
    insert(sequence, std::move(placements));
    return stillId;
}

void removeFrameHold(Sequence& sequence, const std::vector<std::int32_t>& clipIds)
{
    for (const std::int32_t id : clipIds) {
        Clip* clip = sequence.findClip(id);
        if (clip == nullptr || clip->hold < 0.0)
            continue;
        const double velocity = clip->reversed ? -clip->speed : clip->speed;
        // Sets the in point half a frame before the held time, so the middle of the clip's first
        // frame shows the held picture. At 25 fps and speed 1 a hold of 2.02 gives 2.00; reversed,
        // source time runs down, so it gives 2.04.
        clip->in = clip->hold - kHalfFrame / sequence.fps * velocity;
        clip->hold = -1.0;
    }
}

std::int32_t pasteAttributes(Sequence& sequence, const std::vector<Clip>& sources,
                             const std::vector<std::int32_t>& targetIds, const Attributes& attributes)
{
    std::int32_t changed = 0;
    for (const std::int32_t id : targetIds) {
        Clip* target = sequence.findClip(id);
        const Clip* source = target != nullptr ? pasteSourceFor(sources, *target) : nullptr;
        if (source == nullptr)
            continue;
        // A source of 50 frames and a target of 100 give 2.0, so a key on 10 moves to 20. A source
        // without length keeps 1.0, which avoids dividing by zero.
        const double scale = attributes.scaleTimes && source->dur >= 1
                               ? static_cast<double>(target->dur) / static_cast<double>(source->dur)
                               : 1.0;
        bool received = false;
        for (const Effect& effect : source->effects) {
            if (!chooses(attributes, effect.type))
                continue;
            Effect copy = effect;
            if (scale != 1.0)
                scaleKeyTimes(copy, scale);
            // applyEffect stands first so that it still runs once received is true; the other way
            // round, nothing after the first accepted effect would be pasted.
            received = applyEffect(*target, std::move(copy)) || received;
        }
        if (received)
            ++changed;
    }
    return changed;
}

std::int32_t removeAttributes(Sequence& sequence, const std::vector<std::int32_t>& clipIds,
                              const Attributes& attributes)
{
    std::int32_t changed = 0;
    for (const std::int32_t id : clipIds) {
        Clip* clip = sequence.findClip(id);
        if (clip == nullptr)
            continue;
        std::vector<Effect> kept;
        kept.reserve(clip->effects.size());
        bool touched = false;
        for (Effect& effect : clip->effects) {
            if (!chooses(attributes, effect.type)) {
                kept.push_back(std::move(effect));
                continue;
            }
            touched = true;
            // A chosen built-in effect is swapped for a fresh one at the same place in the list,
            // while the others are left out. The clip counts as changed even if the effect already
            // had its defaults.
            if (effectInfo(effect.type).builtIn)
                kept.push_back(makeEffect(effect.type));
        }
        clip->effects = std::move(kept);
        if (touched)
            ++changed;
    }
    return changed;
}

} // namespace lirvo::edit
