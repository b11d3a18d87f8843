/*
 * Edits the sequence's in and out points and its marker list, and moves the playhead between
 * markers. The range is half open: in is its first frame, out the frame after its last, and -1
 * stands for unset. Edits run through perform under a named step, and the checks that refuse a
 * call come before it, so a refused call makes no step. Adding and editing end with a sort by
 * frame, so an index names a marker only until the next such change.
 */
#include "editor/Editor.h"
#include "editor/TrackTargets.h"

#include "model/edit/EditRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace lirvo {
namespace {

constexpr std::uint32_t kNewMarkerColour = 0xFF3CB371;

// Stable, so markers that share a frame, as updateMarker allows, keep their order.
void sortMarkers(Sequence& sequence)
{
    std::stable_sort(sequence.markers.begin(), sequence.markers.end(),
                     [](const Marker& a, const Marker& b) { return a.frame < b.frame; });
}

bool validIndex(const std::vector<Marker>& markers, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < markers.size();
}

} // namespace

// An out point at or before the new in is unset, so no empty range is left: with out at 50,
// marking in at 49 keeps one frame, at 50 it drops out.
void Editor::markIn()
{
    const std::int64_t frame = playhead;
    perform("Mark In", [frame](Sequence& s) {
        s.in = frame;
        if (s.out >= 0 && s.in >= s.out)
            s.out = -1;
    });
}

void Editor::markOut()
{
    // Out is exclusive, so one is added to take in the frame under the playhead: at 99 it becomes
    // 100.
    const std::int64_t frame = playhead + 1;
    perform("Mark Out", [frame](Sequence& s) {
        s.out = frame;
        if (s.in >= 0 && s.in >= s.out)
            s.in = -1;
    });
}

void Editor::clearIn()
{
    if (sequence.in < 0)
        return;
    perform("Clear In", [](Sequence& s) { s.in = -1; });
}

void Editor::clearOut()
{
    if (sequence.out < 0)
        return;
    perform("Clear Out", [](Sequence& s) { s.out = -1; });
}

void Editor::clearInOut()
{
    perform("Clear In/Out", [](Sequence& s) { s.in = s.out = -1; });
}

// Marks the union of the clips under the playhead, on the targeted tracks or, when none is
// targeted, on all: clips over 10 to 50 and 20 to 80 give 10 to 80.
void Editor::markClip()
{
    const bool anyTargeted = anyTrackTargeted(sequence);
    std::int64_t in = std::numeric_limits<std::int64_t>::max();
    std::int64_t out = -1;
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            if (!anyTargeted || track.targeted)
                if (const Clip* clip = track.clipAt(playhead)) {
                    in = std::min(in, clip->start);
                    out = std::max(out, clip->start + clip->dur);
                }
    // No clip was found, and `in` still holds the largest integer, which must not reach the
    // sequence.
    if (out < 0)
        return;
    perform("Mark Clip", [in, out](Sequence& s) {
        s.in = in;
        s.out = out;
    });
}

// Spans the earliest start to the latest end, gaps included; with no selected clip found it falls
// back to markClip.
void Editor::markSelection()
{
    std::int64_t in = std::numeric_limits<std::int64_t>::max();
    std::int64_t out = -1;
    for (const std::int32_t id : selectedClipIds())
        if (const Clip* clip = sequence.findClip(id)) {
            in = std::min(in, clip->start);
            out = std::max(out, clip->start + clip->dur);
        }
    if (out < 0) {
        markClip();
        return;
    }
    perform("Mark Selection", [in, out](Sequence& s) {
        s.in = in;
        s.out = out;
    });
}

void Editor::addMarker()
{
    const std::int64_t frame = playhead;
    perform("Add Marker", [frame](Sequence& s) {
        // The old marker on this frame goes first, so the new one replaces it and the number in
        // its name leaves the old one out.
        std::erase_if(s.markers, [frame](const Marker& marker) { return marker.frame == frame; });
        s.markers.push_back(Marker{frame, fmt::format("Marker {}", s.markers.size() + 1), kNewMarkerColour, 0, ""});
        sortMarkers(s);
    });
}

void Editor::updateMarker(std::int32_t index, const Marker& marker)
{
    if (!validIndex(sequence.markers, index))
        return;
    Marker changed = marker;
    // Frames and lengths from callers are held to what a sequence can have.
    changed.frame = std::clamp<std::int64_t>(changed.frame, 0, edit::kMaxFrame);
    changed.duration = std::clamp<std::int64_t>(changed.duration, 0, edit::kMaxFrame);
    perform("Edit Marker", [index, &changed](Sequence& s) {
        s.markers[static_cast<std::size_t>(index)] = changed;
        sortMarkers(s);
    });
}

void Editor::deleteMarker(std::int32_t index)
{
    if (!validIndex(sequence.markers, index))
        return;
    perform("Delete Marker", [index](Sequence& s) { s.markers.erase(s.markers.begin() + index); });
}

// Only markers strictly beyond the playhead count, so repeated calls move on: with markers at 10,
// 40 and 90 and the playhead at 40, forward gives 90 and back gives 10.
void Editor::goToMarker(int direction)
{
    if (direction == 0)
        return;
    std::optional<std::int64_t> target;
    for (const Marker& marker : sequence.markers) {
        if (direction > 0 && marker.frame > playhead && (!target || marker.frame < *target))
            target = marker.frame;
        if (direction < 0 && marker.frame < playhead && (!target || marker.frame > *target))
            target = marker.frame;
    }
    if (!target)
        return;
    stop();
    movePlayhead(*target);
}

} // namespace lirvo
