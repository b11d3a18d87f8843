/*
 * Trim mode works on one cut, held in trimMode as the ids of the two clips that touch there.
 * Entering picks the cut nearest the playhead, a nudge rolls or ripples it through perform, and
 * refreshTrimMode then checks that the pair still touches and brings the playhead and the
 * two-frame preview back to the cut. trimToPlayhead needs no trim mode: it clears the span between
 * the playhead and a neighbouring edit point, and closes the gap when rippling.
 */
#include "editor/Editor.h"

#include "editor/TrackTargets.h"
#include "model/edit/EditTrim.h"

#include <algorithm>

namespace lirvo {
namespace {

// cycleTrimType steps through these values by adding one modulo 3, so they must stay 0, 1 and 2.
constexpr std::int32_t kRoll = 0;
[[maybe_unused]] constexpr std::int32_t kRippleOutgoing = 1; // the type no branch below needs to name
constexpr std::int32_t kRippleIncoming = 2;

// A cut named by the ids of its two clips. A negative distance means that no pair was found.
struct EditPair {
    std::int32_t outgoing = 0;
    std::int32_t incoming = 0;
    std::int64_t distance = -1;
};

// The touching pair of neighbours nearest the frame on the usable tracks of one kind; on a tie the
// earlier track and the earlier pair win.
EditPair nearestPair(const std::vector<Track>& tracks, std::int64_t frame)
{
    EditPair best;
    for (const Track& track : tracks) {
        if (track.locked || !track.targeted)
            continue;
        for (std::size_t i = 1; i < track.clips.size(); ++i) {
            const Clip& first = track.clips[i - 1];
            const std::int64_t end = edit::clipEnd(first);
            // Clips with a gap between them share no cut to trim.
            if (end != track.clips[i].start)
                continue;
            const std::int64_t distance = end > frame ? end - frame : frame - end;
            if (best.distance < 0 || distance < best.distance)
                best = {first.id, track.clips[i].id, distance};
        }
    }
    return best;
}

} // namespace

// True when no clip of the link group fails clipIsUnlocked, and so also for an empty group.
bool Editor::partnersUnlocked(std::int32_t clipId) const
{
    const std::vector<std::int32_t> group = sequence.linkedClips(clipId);
    return std::all_of(group.begin(), group.end(), [&](std::int32_t id) { return clipIsUnlocked(id); });
}

bool Editor::enterTrimMode()
{
    EditPair pair = nearestPair(sequence.video, playhead);
    // Audio is searched only when no usable video track has a cut at all, even if an audio cut
    // lies nearer.
    if (pair.distance < 0)
        pair = nearestPair(sequence.audio, playhead);
    if (pair.distance < 0)
        return false;
    stop();
    // Set before the refresh, which does nothing while the mode is inactive.
    trimMode = TrimMode{true, pair.outgoing, pair.incoming, kRoll, 0};
    refreshTrimMode();
    return true;
}

void Editor::exitTrimMode()
{
    if (!trimMode.active)
        return;
    trimMode = {};
    if (trimPreview != TrimPreview{}) {
        trimPreview = {};
        notifyListeners(&Listener::monitorModeChanged);
    }
}

void Editor::cycleTrimType()
{
    if (!trimMode.active)
        return;
    trimMode.type = (trimMode.type + 1) % 3;
    notifyListeners(&Listener::monitorModeChanged);
}

void Editor::toggleTrimMode()
{
    if (trimMode.active)
        cycleTrimType();
    else
        enterTrimMode();
}

void Editor::refreshTrimMode()
{
    if (!trimMode.active)
        return;
    // The clips are looked up anew by id each time, as an edit may have deleted, moved or
    // separated them. If they no longer touch on the same track, the mode ends.
    const ClipLocation out = sequence.locateClip(trimMode.outgoing);
    const ClipLocation in = sequence.locateClip(trimMode.incoming);
    const Clip* outgoing = sequence.findClip(trimMode.outgoing);
    const Clip* incoming = sequence.findClip(trimMode.incoming);
    const bool holds = outgoing && incoming && edit::clipEnd(*outgoing) == incoming->start && out.kind == in.kind
                       && out.trackIndex == in.trackIndex;
    if (!holds) {
        trimMode = {};
        if (trimPreview != TrimPreview{})
            trimPreview = {};
        notifyListeners(&Listener::monitorModeChanged);
        return;
    }
    if (playhead != incoming->start)
        setPlayhead(std::max<std::int64_t>(0, incoming->start));
    // The last frame before the cut and the first after it: for a cut at 150, frames 149 and 150.
    const TrimPreview wanted{true, edit::clipEnd(*outgoing) - 1, incoming->start};
    if (trimPreview != wanted)
        trimPreview = wanted;
    notifyListeners(&Listener::monitorModeChanged);
}

// Returns the frames really moved, which may be fewer than asked, or 0 when nothing could move.
std::int64_t Editor::trimModeNudge(std::int64_t frames)
{
    if (frames == 0 || !trimMode.active)
        return 0;
    // The pair's track may have been locked since trim mode chose it.
    if (!clipIsUnlocked(trimMode.outgoing) || !clipIsUnlocked(trimMode.incoming))
        return 0;
    const std::int64_t asked = edit::limitDelta(frames);
    std::int64_t applied = 0;
    if (trimMode.type == kRoll) {
        const std::int32_t id = trimMode.outgoing;
        // Partners on locked tracks keep their cut: the roll then moves this pair alone.
        const bool linked = linkedSelection && partnersUnlocked(id) && partnersUnlocked(trimMode.incoming);
        const std::int64_t delta = edit::clampRollDelta(sequence, id, asked, linked);
        if (delta != 0) {
            // The cut moves for the pair and, linked, for their partners' cuts.
            EditScope scope;
            // The entry for the state after the edit is built from this scope, so it has to cover
            // both clips and the partners that a linked roll moves.
            for (const std::int32_t side : {id, trimMode.incoming})
                for (const std::int32_t member : sequence.linkedClips(side))
                    scope.addAround(sequence, member);
            scope.addAround(sequence, id);
            scope.addAround(sequence, trimMode.incoming);
            perform("Rolling Edit", [&](Sequence& s) { applied = edit::rollEdit(s, id, delta, linked); }, scope);
        }
    } else {
        const bool incomingSide = trimMode.type == kRippleIncoming;
        const std::vector<std::int32_t> ids{incomingSide ? trimMode.incoming : trimMode.outgoing};
        // Rippling the outgoing clip moves its end, rippling the incoming one its start.
        const edit::Edge edge = incomingSide ? edit::Edge::start : edit::Edge::end;
        const std::int64_t delta = edit::clampTrimDelta(sequence, ids, edge, asked, true);
        // No scope is passed here, so perform compares the full state instead.
        if (delta != 0)
            perform("Ripple Trim", [&](Sequence& s) { applied = edit::trimClips(s, ids, edge, delta, true); });
    }
    // The offset adds up what the nudges applied. The mode is checked again because perform
    // notifies of the change before it returns.
    if (trimMode.active)
        trimMode.offset = saturatingAdd(trimMode.offset, applied);
    refreshTrimMode();
    return applied;
}

bool Editor::trimToPlayhead(bool previous, bool ripple)
{
    const std::vector<std::int64_t> points = editPoints(false);
    const std::int64_t frame = playhead;
    std::int64_t from = 0, to = 0;
    if (previous) {
        // The search needs sorted points. With points 0, 100 and 250 and the playhead at 100,
        // previous gives 0 to 100 and next gives 100 to 250; a point under the playhead is never
        // the far end.
        const auto it = std::lower_bound(points.begin(), points.end(), frame);
        if (it == points.begin())
            return false;
        from = *std::prev(it);
        to = frame;
    } else {
        const auto it = std::upper_bound(points.begin(), points.end(), frame);
        if (it == points.end())
            return false;
        from = frame;
        to = *it;
    }
    // Whole names, each a catalogue text of its own.
    const char* name = ripple ? (previous ? "Ripple Trim Previous Edit to Playhead" : "Ripple Trim Next Edit to Playhead")
                              : (previous ? "Trim Previous Edit to Playhead" : "Trim Next Edit to Playhead");
    const bool anyTargeted = anyTrackTargeted(sequence);
    perform(name, [&](Sequence& s) {
        for (const TrackRef ref : edit::allTrackRefs(s)) {
            const Track* track = s.track(ref);
            // A ripple ignores targeting and clears each unlocked track. Otherwise targeting
            // decides, unless no track is targeted.
            if (!track->locked && (ripple || !anyTargeted || track->targeted))
                edit::clearRange(s, ref, from, to);
        }
        if (ripple)
            edit::rippleShift(s, to, from - to);
    });
    // What was under the playhead now starts at from. When trimming to the next edit, the playhead
    // already stands there.
    if (ripple && previous)
        setPlayhead(from);
    return true;
}

} // namespace lirvo
