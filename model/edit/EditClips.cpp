#include "model/edit/EditClips.h"

#include "model/records/Rounding.h"

#include <algorithm>
#include <cmath>

namespace lirvo::edit {
namespace {

// The new length of a clip played at `factor` from the same in-point: its material's length at that speed,
// cut short where the source ends; 0 when not even one frame of source is left at that speed.
std::int64_t durationAtSpeed(const Clip& clip, double fps, double factor)
{
    const std::int64_t proposed
        = std::max<std::int64_t>(1, roundToInt64(static_cast<double>(clip.dur) / fps * clip.speed / factor * fps));
    const double sourceLeft = clip.reversed ? clip.in : clip.srcLen - clip.in;
    const std::int64_t longest = floorToInt64(sourceLeft / factor * fps);
    return std::min(proposed, longest);
}

void changeSpeed(Sequence& sequence, std::int32_t clipId, double factor, bool ripple)
{
    const ClipSlot slot = findSlot(sequence, clipId);
    if (!slot)
        return;
    Clip& clip = slot.clip();
    if (clip.srcLen <= 0.0 || clip.kind == ClipKind::nest)
        return;
    std::int64_t duration = durationAtSpeed(clip, sequence.fps, factor);
    // Even one frame would show material past the end of the source: the clip keeps its speed.
    if (duration < 1)
        return;

    const std::int64_t oldEnd = clipEnd(clip);
    if (!ripple) {
        if (const Clip* next = slot.after())
            duration = std::min(duration, next->start - clip.start);
        clip.speed = factor;
        clip.dur = duration;
        fitTransitions(clip);
        return;
    }

    const std::int64_t shift = duration - clip.dur;
    clip.speed = factor;
    clip.dur = duration;
    fitTransitions(clip);
    for (std::size_t i = 0; i < slot.track->clips.size(); ++i)
        if (i != slot.index && slot.track->clips[i].start >= oldEnd)
            slot.track->clips[i].start += shift;
    slot.track->sortClips();
}

} // namespace

void setSpeed(Sequence& sequence, const std::vector<std::int32_t>& clipIds, double factor, bool ripple)
{
    if (std::isnan(factor))
        return;
    factor = std::clamp(factor, kMinSpeed, kMaxSpeed);
    for (const std::int32_t id : clipIds)
        changeSpeed(sequence, id, factor, ripple);
}

void setReversed(Sequence& sequence, const std::vector<std::int32_t>& clipIds, bool reversed)
{
    for (const std::int32_t id : clipIds) {
        Clip* clip = sequence.findClip(id);
        if (clip == nullptr || clip->reversed == reversed || clip->srcLen <= 0.0)
            continue;
        if (clip->kind != ClipKind::video && clip->kind != ClipKind::audio)
            continue;
        const double velocity = clip->reversed ? -clip->speed : clip->speed;
        clip->in += static_cast<double>(clip->dur) / sequence.fps * velocity;
        clip->reversed = reversed;
    }
}

void link(Sequence& sequence, const std::vector<std::int32_t>& clipIds)
{
    if (clipIds.size() < 2)
        return;
    const std::int32_t group = maxLinkGroup(sequence) + 1;
    for (const std::int32_t id : clipIds)
        if (Clip* clip = sequence.findClip(id))
            clip->link = group;
}

void unlink(Sequence& sequence, const std::vector<std::int32_t>& clipIds)
{
    for (const std::int32_t id : clipIds)
        if (Clip* clip = sequence.findClip(id))
            clip->link = 0;
}

void replaceMedia(Sequence& sequence, std::int32_t clipId, std::int32_t mediaId, double inPoint, double sourceLength,
                  const std::string& name)
{
    Clip* clip = sequence.findClip(clipId);
    if (clip == nullptr)
        return;
    clip->media = mediaId;
    clip->name = name;
    clip->srcLen = sourceLength;
    if (!(sourceLength > 0.0) || std::isnan(inPoint)) {
        clip->in = 0.0;
        return;
    }
    const double inUse = static_cast<double>(clip->dur) / sequence.fps * clip->speed;
    // A reversed clip plays backwards from its in-point, so the in-point needs the range in use before it.
    if (clip->reversed)
        clip->in = std::clamp(inPoint, std::min(sourceLength, inUse), sourceLength);
    else
        clip->in = std::clamp(inPoint, 0.0, std::max(0.0, sourceLength - inUse));
}

} // namespace lirvo::edit
