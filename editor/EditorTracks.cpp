/*
 * Moves the selected clips by frames or by tracks, and resizes, renames and prunes the tracks
 * themselves. The edits check their refusals on the current sequence first and only then hand a
 * lambda to perform(), so that a request with nothing to do does not reach it. Row heights are the
 * exception: they are written straight into the sequence and announced with changed().
 */
#include "editor/Editor.h"

#include "base/UndoNames.h"
#include "model/edit/EditMove.h"
#include "model/edit/EditRules.h"


#include <algorithm>

namespace lirvo {
namespace {

constexpr std::int32_t kMinRowHeight = 26;
constexpr std::int32_t kDefaultRowHeight = 46;
constexpr std::int32_t kMaxRowHeight = 200;
constexpr std::int32_t kRowHeightStep = 24;

// A height of 0 stands for the default, 46. Enlarging goes 26, 46, 70, 94 and on in steps of 24,
// up to 200. Shrinking knows two stops, so 94 falls to 46 and then to 26.
std::int32_t resizedHeight(std::int32_t height, bool enlarge)
{
    const std::int32_t h = height == 0 ? kDefaultRowHeight : height;
    if (enlarge)
        return h < kDefaultRowHeight ? kDefaultRowHeight : std::min(h + kRowHeightStep, kMaxRowHeight);
    return h > kDefaultRowHeight ? kDefaultRowHeight : kMinRowHeight;
}

} // namespace

// Returns the distance used for the move, which can differ from the one asked for, or 0 when
// nothing moved. One selected clip on a locked track refuses the whole nudge.
std::int64_t Editor::nudgeSelection(std::int64_t frames)
{
    const std::vector<std::int32_t> ids = selectedClipIds();
    if (frames == 0 || ids.empty())
        return 0;
    for (const std::int32_t id : ids) {
        const ClipLocation at = sequence.locateClip(id);
        if (at.clipIndex >= 0 && sequence.track(TrackRef{at.kind, at.trackIndex})->locked)
            return 0;
    }
    // An extreme request is cut to the range of kMaxDelta before clampMoveDelta() works with it.
    const std::int64_t delta =
        edit::clampMoveDelta(sequence, ids, std::clamp(frames, -edit::kMaxDelta, edit::kMaxDelta));
    if (delta == 0)
        return 0;
    const std::string name = nudgeUndoName(delta);
    bool moved = false;
    perform(name, [&](Sequence& s) { moved = edit::moveClips(s, ids, delta, 0, 0, false); });
    return moved ? delta : 0;
}

// Track numbers run in opposite directions for the two types: a direction above 0 takes a clip
// from video track 1 to 2, but from audio track 1 to 0.
bool Editor::nudgeSelectionTrack(int direction)
{
    const std::vector<std::int32_t> ids = selectedClipIds();
    if (ids.empty() || direction == 0)
        return false;
    const int step = direction > 0 ? 1 : -1;
    bool anyVideo = false, anyAudio = false;
    for (const std::int32_t id : ids) {
        const ClipLocation at = sequence.locateClip(id);
        if (at.clipIndex < 0)
            continue;
        if (sequence.track(TrackRef{at.kind, at.trackIndex})->locked)
            return false;
        // A locked destination refuses the move too, before anything is recorded.
        const std::int32_t destination = at.trackIndex + (at.kind == TrackType::video ? step : -step);
        if (const Track* target = sequence.track(TrackRef{at.kind, destination}); target && target->locked)
            return false;
        // Video cannot go below its track 0 nor audio above its own, and one such clip refuses the
        // move for the whole selection.
        if (at.kind == TrackType::video) {
            if (at.trackIndex == 0 && direction < 0)
                return false;
            anyVideo = true;
        } else {
            if (at.trackIndex == 0 && direction > 0)
                return false;
            anyAudio = true;
        }
    }
    bool moved = false;
    perform(direction > 0 ? "Nudge Clip Up" : "Nudge Clip Down", [&](Sequence& s) {
        moved = edit::moveClips(s, ids, 0, anyVideo ? step : 0, anyAudio ? -step : 0, false);
    });
    return moved;
}

// A direction below 1 shrinks, 0 included. Without a kind, video and audio rows both change.
void Editor::resizeTracks(int direction, std::optional<TrackType> kind)
{
    const bool enlarge = direction >= 1;
    for (auto* tracks : {&sequence.video, &sequence.audio})
        for (Track& track : *tracks)
            if (!kind || track.kind == *kind)
                track.height = resizedHeight(track.height, enlarge);
    changed(true);
}

void Editor::renameTrack(TrackRef ref, const std::string& name)
{
    const Track* track = sequence.track(ref);
    if (!track || track->name == name)
        return;
    perform("Rename Track", [ref, &name](Sequence& s) { s.track(ref)->name = name; });
}

std::int32_t Editor::deleteEmptyTracks()
{
    // A locked track stays even when empty: the lock is the user's word that it is wanted as it is.
    const auto removable = [](const std::vector<Track>& tracks) {
        const auto unlockedEmpty = static_cast<std::int32_t>(std::count_if(
            tracks.begin(), tracks.end(), [](const Track& track) { return track.clips.empty() && !track.locked; }));
        // One track of each type has to remain: three video tracks, all empty and unlocked, give
        // min(3, 2) = 2. A list without tracks gives -1, which is raised to 0 below.
        return std::min(unlockedEmpty, static_cast<std::int32_t>(tracks.size()) - 1);
    };
    const std::int32_t count = std::max(0, removable(sequence.video)) + std::max(0, removable(sequence.audio));
    if (count == 0)
        return 0;
    std::int32_t removed = 0;
    perform("Delete Empty Tracks", [&](Sequence& s) {
        for (const TrackType type : {TrackType::video, TrackType::audio}) {
            std::vector<Track>& tracks = type == TrackType::video ? s.video : s.audio;
            // Runs backwards so that a removal does not renumber the tracks still to be checked.
            // The size is read anew each round, which spares the last remaining track.
            for (auto index = static_cast<std::int32_t>(tracks.size()) - 1; index >= 0 && tracks.size() > 1; --index) {
                const Track& track = tracks[static_cast<std::size_t>(index)];
                if (track.clips.empty() && !track.locked) {
                    s.removeTrack(TrackRef{type, index});
                    ++removed;
                }
            }
        }
    });
    return removed;
}

} // namespace lirvo
