/*
 * Turns commands on clips, transitions, gaps and marks into named steps on the sequence. Most
 * methods read the current sequence first, drop clips on locked tracks and return without a step
 * when nothing is left to do. The change itself is made on the Sequence handed to the callback,
 * where clips are found again by id instead of through earlier pointers. Locks are handled in two
 * ways: requireUnlocked throws, while clipIsUnlocked and unlockedClipIds let a command pass over
 * protected clips.
 */
#include "editor/Editor.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditClips.h"
#include "model/edit/EditGaps.h"
#include "model/edit/EditTransitions.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace lirvo {

bool Editor::clipIsUnlocked(std::int32_t clipId) const
{
    const ClipLocation at = sequence.locateClip(clipId);
    // An id found on no track counts as not unlocked. Code that has filtered its ids this way may
    // therefore use findClip on the current sequence without a null check.
    if (at.clipIndex < 0)
        return false;
    const Track* track = sequence.track(TrackRef{at.kind, at.trackIndex});
    return track && !track->locked;
}

void Editor::requireUnlocked(TrackRef track) const
{
    // A track that does not exist passes; the error is for one that is there and locked.
    if (const Track* found = sequence.track(track); found && found->locked)
        throw LockedTrackError(LockedTrack{track, sequence.id, sequence.name});
}

void Editor::requireUnlocked(const std::vector<std::int32_t>& clipIds) const
{
    // Mostly a clip or two; a large list is checked against one pass over the tracks.
    constexpr std::size_t kFewIds = 16;
    if (clipIds.size() <= kFewIds) {
        // Ids that belong to no clip are passed over here, unlike in clipIsUnlocked, which answers
        // false for them.
        for (const std::int32_t id : clipIds)
            if (const ClipLocation at = sequence.locateClip(id); at.clipIndex >= 0)
                requireUnlocked(TrackRef{at.kind, at.trackIndex});
        return;
    }
    if (!sequence.anyTrackLocked())
        return;
    // The first match throws, so a large list reports the first locked track in track order, video
    // before audio, while a short list reports by the order of the ids.
    const std::unordered_set<std::int32_t> named(clipIds.begin(), clipIds.end());
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        const std::vector<Track>& tracks = kind == TrackType::video ? sequence.video : sequence.audio;
        for (std::size_t t = 0; t < tracks.size(); ++t)
            if (tracks[t].locked)
                for (const Clip& clip : tracks[t].clips)
                    if (named.contains(clip.id))
                        requireUnlocked(TrackRef{kind, static_cast<std::int32_t>(t)});
    }
}

std::vector<std::int32_t> Editor::unlockedClipIds(const std::vector<std::int32_t>& clipIds) const
{
    // The result keeps the order and the repeats of the input on both paths: 7, 9, 7 with 9 locked
    // gives 7, 7.
    std::vector<std::int32_t> kept;
    kept.reserve(clipIds.size());
    // Each look-up searches the whole sequence: a large selection is checked against one pass instead.
    constexpr std::size_t kFewIds = 16;
    if (clipIds.size() <= kFewIds) {
        for (const std::int32_t id : clipIds)
            if (clipIsUnlocked(id))
                kept.push_back(id);
        return kept;
    }
    // Where an id is first found decides, as a single look-up's would.
    std::unordered_map<std::int32_t, std::optional<bool>> unlocked;
    // An empty value means not found yet. Ids still empty after the pass are dropped, just as
    // clipIsUnlocked would drop them.
    unlocked.reserve(clipIds.size());
    for (const std::int32_t id : clipIds)
        unlocked.emplace(id, std::nullopt);
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (const auto it = unlocked.find(clip.id); it != unlocked.end() && !it->second)
                    it->second = !track.locked;
    for (const std::int32_t id : clipIds)
        if (unlocked.at(id).value_or(false))
            kept.push_back(id);
    return kept;
}

void Editor::deleteSelection(bool ripple)
{
    // The first kind of selection present decides: clips, caption, transition, gap, then the
    // marked range. Selected clips that are all locked end the command here; it does not go on to
    // delete something else.
    if (!selectedClips.empty()) {
        // Select All takes in clips on locked tracks; deleting must not reach them.
        const std::vector<std::int32_t> ids = unlockedClipIds(selectedClipIds());
        if (ids.empty())
            return;
        perform(ripple ? "Ripple Delete" : "Clear", [&](Sequence& s) { edit::deleteClips(s, ids, ripple); });
        // The whole selection is cleared, including locked clips that were left in place.
        selectedClips.clear();
        selectedTransition.reset();
        notifyListeners(&Listener::selectionChanged);
        return;
    }
    if (selectedCaption >= 0 && static_cast<std::size_t>(selectedCaption) < sequence.captions.size()) {
        deleteCaption(selectedCaption);
        return;
    }
    if (selectedTransition) {
        const TransitionSel chosen = *selectedTransition;
        if (const Clip* clip = sequence.findClip(chosen.clipId); clip && !clipIsUnlocked(chosen.clipId))
            return;
        perform("Remove Transition", [&](Sequence& s) {
            edit::removeTransition(s, chosen.clipId, chosen.edge == 0 ? edit::Edge::start : edit::Edge::end);
        });
        selectedTransition.reset();
        notifyListeners(&Listener::selectionChanged);
        return;
    }
    if (selectedGap) {
        const GapSelection gap = *selectedGap;
        perform("Ripple Delete Gap", [&](Sequence& s) { edit::closeGap(s, gap.track, gap.start, gap.end); });
        selectedGap.reset();
        notifyListeners(&Listener::selectionChanged);
        return;
    }
    // Deleting by range needs both marks, although liftOrExtract itself accepts a missing one.
    if (sequence.in >= 0 && sequence.out > sequence.in)
        liftOrExtract(ripple);
}

void Editor::liftOrExtract(bool extract)
{
    // A missing mark stands for that end of the sequence: with no in mark and out at 100, the
    // range is 0 to 100.
    const std::int64_t start = sequence.in >= 0 ? sequence.in : 0;
    const std::int64_t end = sequence.out >= 0 ? sequence.out : sequence.duration();
    if (start >= end)
        return;
    perform(extract ? "Extract" : "Lift", [&](Sequence& s) {
        for (const TrackRef ref : edit::allTrackRefs(s))
            if (!s.track(ref)->locked)
                edit::clearRange(s, ref, start, end);
        // The range is emptied before the gap is closed. For 100 to 150 the shift starts at 150
        // and is -50 frames.
        if (extract)
            edit::rippleShift(s, end, start - end);
        // The marks belong to the sequence, so they are cleared within the same step as the range
        // they described.
        s.in = -1;
        s.out = -1;
    });
}

void Editor::addEdit(bool allTracks)
{
    const std::int64_t frame = playhead;
    // Selected clips that the playhead strictly crosses. A clip from 10 to 20 can be cut at 11 to
    // 19; a cut at either end would leave an empty part.
    std::vector<std::int32_t> inside;
    if (!allTracks)
        for (const std::int32_t id : selectedClips)
            if (const Clip* clip = sequence.findClip(id);
                clip && clip->start < frame && frame < edit::clipEnd(*clip) && clipIsUnlocked(id))
                inside.push_back(id);
    if (!allTracks && inside.empty() && !selectedClips.empty()) {
        // Selected clips that all lie on locked tracks are protected, not a reason to cut elsewhere.
        bool anyUnlocked = false;
        // One unlocked clip in the selection is enough to go on, even if the playhead does not
        // cross it; edit::addEdit then runs with true as its last argument.
        for (const std::int32_t id : selectedClips)
            anyUnlocked = anyUnlocked || clipIsUnlocked(id);
        if (!anyUnlocked)
            return;
    }
    if (allTracks) {
        // Nothing to cut is no edit: no entry for a frame that falls on cuts or empty space only.
        bool cuts = false;
        for (const auto* tracks : {&sequence.video, &sequence.audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips)
                    cuts = cuts || (!track.locked && clip.start < frame && frame < edit::clipEnd(clip));
        if (!cuts)
            return;
    }
    perform("Add Edit", [&](Sequence& s) {
        if (allTracks)
            edit::addEdit(s, frame, false);
        else if (inside.empty())
            edit::addEdit(s, frame, true);
        else
            for (const std::int32_t id : inside)
                edit::splitClip(s, id, frame);
    });
}

void Editor::razorAt(std::int32_t clipId, std::int64_t frame)
{
    const Clip* clip = sequence.findClip(clipId);
    // The frame must lie strictly inside the clip, as in addEdit, so both parts have at least one
    // frame.
    if (!clip || !clipIsUnlocked(clipId) || frame <= clip->start || frame >= edit::clipEnd(*clip))
        return;
    const bool linked = linkedSelection;
    EditScope scope;
    perform("Razor", [&](Sequence& s) {
        if (linked) {
            // The group is noted before the split, while it still consists of the clips about to
            // be cut.
            scope.addGroup(s, clipId);
            splitUnlockedGroup(s, clipId, frame);
        } else {
            scope.clips.push_back(clipId);
            edit::splitClip(s, clipId, frame);
        }
    }, scope);
}

void Editor::splitUnlockedGroup(Sequence& s, std::int32_t clipId, std::int64_t frame)
{
    const std::vector<std::int32_t> group = s.linkedClips(clipId);
    // Locks are read from the editor's own sequence while the group comes from s, so this has to
    // run before s is changed.
    const std::vector<std::int32_t> open = unlockedClipIds(group);
    if (open.size() == group.size()) {
        edit::splitLinked(s, clipId, frame);
        return;
    }
    // Partners on locked tracks stay whole; the right parts cut here form a group of their own.
    std::vector<std::int32_t> rights;
    // A result of 0 means that nothing was cut, for example where a linked partner does not reach
    // this frame, and there is no right part to collect.
    for (const std::int32_t id : open)
        if (const std::int32_t right = edit::splitClip(s, id, frame))
            rights.push_back(right);
    // The right parts leave their old group first, so that linking them does not tie them to the
    // left parts or to the locked partners.
    edit::unlink(s, rights);
    edit::link(s, rights);
}

void Editor::removeEffect(std::int32_t clipId, std::int32_t effectIndex)
{
    const Clip* clip = sequence.findClip(clipId);
    if (!clip || effectIndex < 0 || static_cast<std::size_t>(effectIndex) >= clip->effects.size()
        || !clipIsUnlocked(clipId))
        return;
    const auto& effects = clip->effects;
    const auto first = static_cast<std::size_t>(effectIndex);
    // Effects marked as built in belong to the clip and stay.
    if (effectInfo(effects[first].type).builtIn)
        return;
    // One past the last effect to remove. With blur, mask, mask, glow, index 0 removes the first
    // three, while index 1 removes that one mask.
    std::size_t last = first + 1;
    // An effect leaves with the masks that limit it; a mask chosen on its own leaves alone.
    if (!effects[first].isAttachedMask())
        while (last < effects.size() && effects[last].isAttachedMask())
            ++last;
    perform("Remove Effect", [&](Sequence& s) {
        if (Clip* target = s.findClip(clipId))
            target->effects.erase(target->effects.begin() + static_cast<std::ptrdiff_t>(first),
                                  target->effects.begin() + static_cast<std::ptrdiff_t>(last));
    }, EditScope{{clipId}});
}

void Editor::setClipEnabled(bool)
{
    const std::vector<std::int32_t> ids = unlockedClipIds({selectedClips.begin(), selectedClips.end()});
    if (ids.empty())
        return;
    // One enabled clip is enough to disable them all, so a mixed selection first becomes uniformly
    // disabled and the next call enables it.
    bool anyEnabled = false;
    for (const std::int32_t id : ids)
        anyEnabled = anyEnabled || sequence.findClip(id)->enabled;
    // The step is named for what it does: a toggle that disabled the clips is no "Enable".
    perform(anyEnabled ? "Disable" : "Enable", [&](Sequence& s) {
        for (const std::int32_t id : ids)
            if (Clip* clip = s.findClip(id))
                clip->enabled = !anyEnabled;
    }, EditScope{ids});
}

void Editor::linkSelection()
{
    const std::vector<std::int32_t> ids = unlockedClipIds({selectedClips.begin(), selectedClips.end()});
    // Counted after the locked clips are dropped: three selected clips with two of them locked
    // make no link.
    if (ids.size() < 2)
        return;
    perform("Link", [&](Sequence& s) { edit::link(s, ids); });
}

void Editor::unlinkSelection()
{
    const std::vector<std::int32_t> ids = unlockedClipIds({selectedClips.begin(), selectedClips.end()});
    if (ids.empty())
        return;
    perform("Unlink", [&](Sequence& s) { edit::unlink(s, ids); });
}

void Editor::setTimeInterpolation(TimeInterpolation mode)
{
    // Collects just the video clips whose mode would really change, so choosing the current mode
    // adds no step.
    std::vector<std::int32_t> ids;
    for (const std::int32_t id : unlockedClipIds(selectedClipIds()))
        if (const Clip* clip = sequence.findClip(id); clip->kind == ClipKind::video && clip->interpolation != mode)
            ids.push_back(id);
    if (ids.empty())
        return;
    perform("Time Interpolation", [&](Sequence& s) {
        for (const std::int32_t id : ids)
            if (Clip* clip = s.findClip(id))
                clip->interpolation = mode;
    }, EditScope{ids});
}

} // namespace lirvo
