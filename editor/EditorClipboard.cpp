#include "editor/Editor.h"

#include "model/edit/EditPlacement.h"
#include "model/edit/EditRules.h"

#include <algorithm>
#include <limits>
#include <map>

namespace lirvo {
namespace {

std::int32_t trackCode(TrackType kind, std::int32_t index)
{
    return kind == TrackType::video ? index + 1 : -(index + 1);
}

TrackRef trackOfCode(std::int32_t code)
{
    return code > 0 ? TrackRef{TrackType::video, code - 1} : TrackRef{TrackType::audio, -code - 1};
}

bool anyEffectChosen(const edit::Attributes& a)
{
    return a.motion || a.opacity || a.timeRemapping || a.videoEffects || a.volume || a.audioEffects;
}

} // namespace

void Editor::copySelection()
{
    if (selectedClips.empty() && sequence.in >= 0 && sequence.in < sequence.out) {
        copyInOut();
        return;
    }
    clipboard.clear();
    clipboardAnchor = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int32_t> ids = selectedClipIds();
    std::sort(ids.begin(), ids.end());
    // One pass over the sequence finds every selected clip, where the first clip of an id counts; the
    // copies then follow in id order.
    std::map<std::int32_t, std::pair<std::int32_t, const Clip*>> found;
    for (const TrackRef ref : edit::allTrackRefs(sequence))
        for (const Clip& clip : sequence.track(ref)->clips)
            if (std::binary_search(ids.begin(), ids.end(), clip.id))
                found.try_emplace(clip.id, trackCode(ref.kind, ref.index), &clip);
    for (const auto& [id, where] : found) {
        Clip copy = *where.second;
        clipboardAnchor = std::min(clipboardAnchor, copy.start);
        copy.id = where.first;
        clipboard.push_back(std::move(copy));
    }
}

bool Editor::copyInOut()
{
    const std::int64_t in = sequence.in;
    const std::int64_t out = sequence.out;
    if (in < 0 || in >= out)
        return false;
    std::vector<Clip> found;
    // Only the clips that reach into the range are copied and cut, never the whole sequence.
    for (const TrackRef ref : edit::allTrackRefs(sequence)) {
        const Track* track = sequence.track(ref);
        if (track->locked)
            continue;
        for (const Clip& clip : track->clips) {
            const std::int64_t end = edit::clipEnd(clip);
            if (end <= in || clip.start >= out)
                continue;
            // The clip alone on a scratch track gets the same cuts the range gives it on its own track;
            // the track's other clips are not copied.
            Sequence scratch;
            scratch.fps = sequence.fps;
            scratch.nextId = std::max(sequence.nextId, clip.id + 1);
            Track single;
            single.kind = track->kind;
            single.clips = {clip};
            if (ref.kind == TrackType::video)
                scratch.video = {std::move(single)};
            else
                scratch.audio = {std::move(single)};
            const TrackRef only{ref.kind, 0};
            if (in > 0)
                edit::clearRange(scratch, only, 0, in);
            edit::clearRange(scratch, only, out, std::max(out, end) + 1);
            for (Clip& part : scratch.track(only)->clips) {
                part.id = trackCode(ref.kind, ref.index);
                found.push_back(std::move(part));
            }
        }
    }
    if (found.empty())
        return false;
    clipboard = std::move(found);
    clipboardAnchor = in;
    return true;
}

void Editor::cut()
{
    if (selectedClips.empty() && sequence.in >= 0 && sequence.in < sequence.out) {
        if (copyInOut())
            liftOrExtract(false);
        return;
    }
    copySelection();
    deleteSelection(false);
}

void Editor::paste(bool insert)
{
    if (clipboard.empty())
        return;
    const std::int64_t frame = playhead;
    std::vector<std::int32_t> newIds;
    EditScope scope;
    // Clips copied in another sequence may nest this one: pasted here, the sequence would contain itself.
    const auto everySequence = sequencesSnapshot();
    perform(insert ? "Paste Insert" : "Paste", [&](Sequence& s) {
        newIds.clear();
        std::int64_t extent = 0;
        std::int64_t from = frame;
        std::vector<edit::ClipPlacement> placements;
        if (!edit::hasFreeIds(s, edit::mostIdsAnEditTakes(s, clipboard.size())))
            return;
        for (const Clip& held : clipboard) {
            const TrackRef target = trackOfCode(held.id);
            // What a lock protects is not overwritten: clips aimed at a locked track stay unpasted.
            if (const Track* track = s.track(target); track && track->locked)
                continue;
            if (held.kind == ClipKind::nest && !canNestSequence(*everySequence, s.id, held.sequence))
                continue;
            Clip copy = held;
            copy.id = edit::takeId(s);
            copy.start = saturatingAdd(held.start, saturatingSub(frame, clipboardAnchor));
            extent = std::max(extent, edit::clipEnd(copy) - frame);
            from = std::min(from, copy.start);
            newIds.push_back(copy.id);
            placements.push_back({target, std::move(copy)});
        }
        if (placements.empty())
            return;
        // An insert moves everything from the frame on; an overwrite changes what it covers.
        scope.addTouching(s, from, insert ? edit::kMaxFrame : saturatingAdd(frame, extent));
        if (insert) {
            // Cut as Add Edit cuts: the right parts of a linked group form a group of their own, so
            // that the pasted material does not end up between two halves of one group.
            edit::addEdit(s, frame, false);
            edit::rippleShift(s, frame, extent);
        }
        // New groups are numbered after the cut, which may have taken a group number of its own.
        std::int32_t group = edit::maxLinkGroup(s);
        std::map<std::int32_t, std::int32_t> groups;
        for (edit::ClipPlacement& placement : placements)
            if (placement.clip.link != 0) {
                auto [it, added] = groups.try_emplace(placement.clip.link, 0);
                if (added)
                    it->second = ++group;
                placement.clip.link = it->second;
            }
        edit::overwrite(s, std::move(placements));
    }, scope);
    setSelection(newIds, false);
    std::int64_t end = 0;
    for (const std::int32_t id : newIds)
        if (const Clip* clip = sequence.findClip(id))
            end = std::max(end, edit::clipEnd(*clip) - frame);
    setPlayhead(std::max<std::int64_t>(0, frame + end));
}

bool Editor::clipboardHasKind(bool nonAudio) const
{
    return std::any_of(clipboard.begin(), clipboard.end(),
                       [nonAudio](const Clip& clip) { return (clip.kind != ClipKind::audio) == nonAudio; });
}

std::int32_t Editor::pasteAttributes(const edit::Attributes& attributes)
{
    const std::vector<std::int32_t> targets = unlockedClipIds(selectedClipIds());
    if (clipboard.empty() || targets.empty() || !anyEffectChosen(attributes))
        return 0;
    // The dry run needs only the targets, not a copy of the whole live sequence.
    Sequence dry;
    dry.fps = sequence.fps;
    dry.nextId = sequence.nextId;
    dry.video.emplace_back();
    for (const std::int32_t id : targets)
        dry.video.front().clips.push_back(*sequence.findClip(id));
    const std::int32_t changedCount = edit::pasteAttributes(dry, clipboard, targets, attributes);
    if (changedCount <= 0)
        return 0;
    perform("Paste Attributes", [&](Sequence& s) { edit::pasteAttributes(s, clipboard, targets, attributes); },
            EditScope{targets});
    return changedCount;
}

std::int32_t Editor::removeAttributes(const edit::Attributes& attributes)
{
    const std::vector<std::int32_t> targets = unlockedClipIds(selectedClipIds());
    if (targets.empty() || !anyEffectChosen(attributes))
        return 0;
    perform("Remove Attributes", [&](Sequence& s) { edit::removeAttributes(s, targets, attributes); });
    return static_cast<std::int32_t>(targets.size());
}

} // namespace lirvo
