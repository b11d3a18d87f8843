/*
 * Finds the clips of a track at a frame or position and works out how far their transitions have
 * run. Two notions of a clip's span are used: clipAt takes the bare start and duration, while
 * clipExtent and activeClipsAt widen it by half of a transition centred on a cut. joinedAtHead
 * decides for both whether a cut has such a transition. activeClipsAt and the join test compare
 * neighbours in the list, so sortClips must have run after an edit that disturbs the start order.
 */
#include "model/records/Track.h"

#include <algorithm>

namespace lirvo {
namespace {

double progressThrough(double position, double windowStart, double length)
{
    // Divides by `length`, so callers pass one above 0; each call below sits behind a check of the
    // transition's duration.
    return std::clamp((position - windowStart) / length, 0.0, 1.0);
}

// Whether the clip at `index` shares a centred transition with the clip before it.
bool joinedAtHead(const std::vector<Clip>& clips, std::size_t index)
{
    if (index == 0)
        return false;
    const Clip& clip = clips[index];
    const Clip& previous = clips[index - 1];
    // The clips must touch exactly. With a gap of even one frame the transition is not shared and
    // lies wholly inside this clip.
    return clip.tin.type != TransitionType::none && clip.tin.dur > 0 && previous.start + previous.dur == clip.start;
}

} // namespace

Clip* Track::clipAt(std::int64_t frame)
{
    // The const overload does the search; this object is not const, so casting the result back is
    // allowed.
    return const_cast<Clip*>(static_cast<const Track&>(*this).clipAt(frame));
}

const Clip* Track::clipAt(std::int64_t frame) const
{
    for (const Clip& clip : clips)
        if (clip.start <= frame && clip.start + clip.dur > frame)
            return &clip;
    return nullptr;
}

void Track::sortClips()
{
    const auto byStart = [](const Clip& a, const Clip& b) { return a.start < b.start; };
    // Clips are nearly always in order already (a file read back, most edits); a sort would still move them all.
    if (!std::is_sorted(clips.begin(), clips.end(), byStart))
        std::stable_sort(clips.begin(), clips.end(), byStart);
}

void Track::clipExtent(std::size_t index, double& from, double& to) const
{
    const Clip& clip = clips[index];
    from = static_cast<double>(clip.start);
    to = static_cast<double>(clip.start + clip.dur);
    if (joinedAtHead(clips, index))
        from -= static_cast<double>(clip.tin.dur) / 2.0;
    if (index + 1 < clips.size() && joinedAtHead(clips, index + 1))
        to += static_cast<double>(clips[index + 1].tin.dur) / 2.0;
}

int Track::activeClipsAt(double position, std::array<ActiveClip, 2>& out) const
{
    int count = 0;
    for (std::size_t i = 0; i < clips.size() && count < 2; ++i) {
        const Clip& clip = clips[i];
        const double start = static_cast<double>(clip.start);
        const double end = static_cast<double>(clip.start + clip.dur);
        const double inLength = static_cast<double>(clip.tin.dur);
        if (start > position + inLength)
            break; // clips are in start order: none later can be active

        const bool headJoined = joinedAtHead(clips, i);
        const bool tailJoined = i + 1 < clips.size() && joinedAtHead(clips, i + 1);
        const double nextLength = tailJoined ? static_cast<double>(clips[i + 1].tin.dur) : 0.0;
        const double spanStart = headJoined ? start - inLength / 2.0 : start;
        const double spanEnd = tailJoined ? end + nextLength / 2.0 : end;
        // Half-open like clipAt. Written as a negation so that a NaN position, for which each
        // comparison is false, finds no clip.
        if (!(position >= spanStart && position < spanEnd))
            continue;

        ActiveClip active;
        active.clip = &clip;
        if (clip.tin.type != TransitionType::none && clip.tin.dur >= 1) {
            const double windowStart = headJoined ? start - inLength / 2.0 : start;
            if (position >= windowStart && position < windowStart + inLength) {
                active.inTransition = clip.tin.type;
                active.inProgress = progressThrough(position, windowStart, inLength);
                active.inCentred = headJoined;
            }
        }
        // Clips 0-100 and 100-200 with a 20-frame `tin` on the second share the window 90-110. At
        // 95 both are active, the first with outProgress 0.25 and the second with inProgress 0.25.
        // The clip's own `tout` counts only when the cut has no such transition.
        if (tailJoined) {
            const double windowStart = end - nextLength / 2.0;
            if (position >= windowStart && position < windowStart + nextLength) {
                active.outTransition = clips[i + 1].tin.type;
                active.outProgress = progressThrough(position, windowStart, nextLength);
                active.outCentred = true;
            }
        } else if (clip.tout.type != TransitionType::none && clip.tout.dur > 0) {
            const double outLength = static_cast<double>(clip.tout.dur);
            if (position < end && position >= end - outLength) {
                active.outTransition = clip.tout.type;
                active.outProgress = progressThrough(position, end - outLength, outLength);
            }
        }
        out[static_cast<std::size_t>(count++)] = active;
    }
    return count;
}

bool isDefaultTrackName(std::string_view name)
{
    if (name.size() < 2 || (name[0] != 'V' && name[0] != 'A'))
        return false;
    // all_of is true for an empty range, so the size check above is what refuses a bare "V".
    return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace lirvo
