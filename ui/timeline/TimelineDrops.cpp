// Drops onto the timeline: project items, sequences, effects and transitions dragged from the other panels,
// and files from the desktop. While a drag moves over the lanes a box shows where it would land.

#include "ui/timeline/TimelinePanel.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditRules.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/core/File.h"
#include "pelorin/gui/KeyPress.h"
#include "ui/project/ImportReport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace lirvo {

using namespace timeline;

namespace {

// Modifiers are read at the moment of the call. The key can be pressed or released during the
// drag, and its state at the drop decides.
bool insertHeld() { return pelorin::ModifierKeys::currentModifiers.isCommandDown(); }
bool altHeld() { return pelorin::ModifierKeys::currentModifiers.isAltDown(); }

// Rounds to the nearest whole frame, halves away from zero: 2.5 gives 3. The limits lie just below
// 2^53, where a double still holds each whole number, and keep llround within its range. NaN and
// infinities give 0.
std::int64_t nearestFrames(double value)
{
    return std::isfinite(value) ? std::llround(std::clamp(value, -9.0e15, 9.0e15)) : 0;
}

// The drag types that get a preview. itemDropped has its own branch for each, so a new type must
// be added in both places.
bool accepted(const std::string& type)
{
    return type == "media" || type == "effect" || type == "sequence" || type == "transition";
}

} // namespace

// Positions left of frame 0 are raised to 0 before snapping. Preview and drop both come through
// here, so the box shows the frame the item will land on.
std::int64_t TimelinePanel::dropFrameAt(int x) const
{
    return snapFrame(std::max(0.0, frameAtX(double(x))), {});
}

// Clears the old preview first, so every early return leaves no box on screen. The box is computed
// only for display; itemDropped works out the target again by itself.
void TimelinePanel::updateDropPreview(const pelorin::Var& description, int x, int y)
{
    dropPreview = {};
    const std::string type = description.get("type").toString();
    const auto row = rowAtY(y);
    if (!row || !accepted(type))
        return;
    const Sequence& live = editor.sequence;
    const double fps = editor.playbackFps();
    // Same inset as clipBounds in TimelineGeometry.cpp, 1 px down and 3 px less height, so the box
    // has the outline the placed clip will have.
    const auto boxOf = [](const TrackRow& r, double x1, double x2) {
        return pelorin::Rectangle<float>(float(x1), float(r.y + 1), float(x2 - x1), float(r.height - 3));
    };

    if (type == "sequence") {
        const Sequence* other = editor.findSequence(std::int32_t(description.get("id").toInt()));
        // The sequence open in the timeline gets no preview over itself, nor does an id that finds
        // nothing.
        if (!other || other->id == live.id)
            return;
        const std::int64_t start = dropFrameAt(x);
        // A sequence without a positive rate is measured at 30 fps, which also avoids dividing by
        // zero.
        const double otherFps = other->fps > 0.0 ? other->fps : 30.0;
        // Converts the length through seconds to this timeline's rate: 300 frames at 30 fps are 10
        // s, or 240 frames at 24. Even an empty sequence shows as one frame.
        const std::int64_t length = std::max<std::int64_t>(1, nearestFrames(double(other->duration()) / otherFps * fps));
        dropPreview.primary = boxOf(*row, xForFrame(double(start)), xForFrame(double(start + length)));
        dropPreview.label = other->name;
        dropPreview.shown = true;
        return;
    }
    if (type == "media") {
        const SourceRange range = editor.resolveSourceRange(std::int32_t(description.get("id").toInt()));
        const auto item = editor.mediaPool.find(range.mediaId);
        if (!item)
            return;
        const std::int64_t start = dropFrameAt(x);
        std::int64_t length = 0;
        if (item->kind == MediaItem::image) {
            // A still has no length of its own and takes the set number of seconds: 5 s at 24 fps
            // is 120 frames.
            length = nearestFrames(editor.stillSeconds * fps);
        } else {
            const double in = std::max(0.0, range.in);
            // A negative out point, or one past the end of the media, means the range runs to the
            // end.
            const double out = range.out >= 0.0 && range.out <= item->duration ? range.out : item->duration;
            // From 2 s to 10 s at 24 fps with a speed factor of 2 gives 8 * 24 / 2 = 96 frames.
            // The tiny addition keeps a product that lands just under a whole number, such as
            // 95.9999999, from losing a frame to the floor.
            const double frames = (out - in) * fps / editor.footageSpeedFactor(range.mediaId) + 0.000001;
            length = std::max<std::int64_t>(1, std::isfinite(frames) ? std::int64_t(std::floor(std::clamp(frames, 0.0, 9.0e15))) : 1);
        }
        dropPreview.shown = true;
        dropPreview.label = insertHeld() ? trFormat("Insert: {}", item->name) : item->name;
        const double x1 = xForFrame(double(start)), x2 = xForFrame(double(start + length));

        // The tracks the placement would take, as the editor chooses them.
        const auto last = [](const std::vector<Track>& tracks) { return std::int32_t(tracks.size()) - 1; };
        // Both parts start from the index of the row under the pointer. The part whose type
        // differs from that row is then limited to the tracks that exist.
        TrackRef picture {TrackType::video, row->track.index}, sound {TrackType::audio, row->track.index};
        bool hasPicture = item->hasVideo || item->kind == MediaItem::image;
        if (row->track.kind == TrackType::audio) {
            // Dropped on audio row 4 with three video tracks, the picture goes to index 2, the
            // last one.
            picture.index = std::min(row->track.index, last(live.video));
            // On an audio row an item of the audio kind shows its sound alone, even if it also
            // reports video.
            hasPicture = hasPicture && item->kind != MediaItem::audio;
        } else {
            sound.index = std::min(row->track.index, last(live.audio));
        }
        const bool hasSound = item->hasAudio;
        std::vector<pelorin::Rectangle<float>> boxes;
        // Parts that are not wanted or have no row add no box, so an item with sound alone gets
        // its sound box as the primary one.
        for (const auto& [part, wanted] : {std::pair {picture, hasPicture}, std::pair {sound, hasSound}})
            if (const auto r = wanted ? rowOfTrack(part) : std::nullopt)
                boxes.push_back(boxOf(*r, x1, x2));
        if (!boxes.empty())
            dropPreview.primary = boxes[0];
        if (boxes.size() > 1)
            dropPreview.secondary = boxes[1];
        return;
    }
    // Effects and transitions land on the clip under the pointer.
    const Hit hit = hitTestClip(float(x), float(y));
    // Clip id 0 means the pointer hit no clip.
    const Clip* clip = hit.clip != 0 ? live.findClip(hit.clip) : nullptr;
    if (!clip)
        return;
    const double xs = xForFrame(double(clip->start)), xe = xForFrame(double(edit::clipEnd(*clip)));
    if (type == "transition") {
        const std::int64_t n = std::max<std::int64_t>(1, nearestFrames(editor.transitionSeconds * fps));
        // At most half the clip's width: a 60 px transition over a 100 px clip shows as 50.
        const double w = std::min(double(n) * pixelsPerFrame, (xe - xs) / 2.0);
        // The right half of the clip means its end, the left half its start. itemDropped repeats
        // this test against the same middle, so keep the two alike.
        const double from = double(x) > (xs + xe) / 2.0 ? xe - w : xs;
        dropPreview.primary = boxOf(*row, from, from + w);
    } else {
        dropPreview.primary = boxOf(*row, xs, xe);
    }
    // Only the label is translated. itemDropped looks the effect or transition up by the name as
    // it was sent.
    dropPreview.label = tr(description.get("name").toString());
    dropPreview.shown = true;
}

bool TimelinePanel::isInterestedInDragSource(const SourceDetails& details)
{
    return accepted(details.description.get("type").toString());
}

void TimelinePanel::itemDragMove(const SourceDetails& details)
{
    updateDropPreview(details.description, details.localPosition.x, details.localPosition.y);
    repaint();
}

void TimelinePanel::itemDragExit(const SourceDetails&)
{
    dropPreview = {};
    repaint();
}

// Works out row, frame and clip afresh from the drop position, so the result does not depend on a
// preview having been shown. A drop outside the track rows changes nothing.
void TimelinePanel::itemDropped(const SourceDetails& details)
{
    dropPreview = {};
    repaint();
    const pelorin::Var& description = details.description;
    const std::string type = description.get("type").toString();
    const int x = details.localPosition.x, y = details.localPosition.y;
    const auto row = rowAtY(y);
    if (!row)
        return;
    if (type == "media") {
        const auto id = std::int32_t(description.get("id").toInt());
        // With Alt held over a clip its media is replaced. Over an empty part of the lane there is
        // no hit, and the item is placed as usual.
        if (altHeld())
            if (const Hit hit = hitTestClip(float(x), float(y)); hit.clip != 0) {
                editor.replaceClipMedia(hit.clip, editor.resolveSourceRange(id).mediaId);
                return;
            }
        editor.placeProjectItem(id, dropFrameAt(x), row->track, insertHeld());
        return;
    }
    if (type == "sequence") {
        editor.insertSequence(std::int32_t(description.get("id").toInt()), dropFrameAt(x), row->track, insertHeld());
        return;
    }
    const Hit hit = hitTestClip(float(x), float(y));
    const Clip* clip = hit.clip != 0 ? editor.sequence.findClip(hit.clip) : nullptr;
    if (!clip)
        return;
    const std::string name = description.get("name").toString();
    if (type == "transition") {
        // A name that matches no known transition leaves the clip as it is.
        if (const auto transition = transitionTypeFromName(name)) {
            const double middle = (xForFrame(double(clip->start)) + xForFrame(double(edit::clipEnd(*clip)))) / 2.0;
            editor.applyTransitionTo(hit.clip, double(x) > middle ? edit::Edge::end : edit::Edge::start, *transition);
        }
    } else if (type == "effect") {
        if (const auto effect = effectTypeFromName(name)) {
            // Dropped on the selection, it goes to all of it, as one step.
            if (editor.selectedClips.count(hit.clip))
                editor.addEffect(std::vector<std::int32_t>(editor.selectedClips.begin(), editor.selectedClips.end()),
                                 *effect);
            else
                editor.addEffect(hit.clip, *effect);
        }
    }
}

// Takes any files, since the names are not looked at until importMedia runs after the drop.
bool TimelinePanel::isInterestedInFileDrag(const std::vector<std::string>&)
{
    return true;
}

void TimelinePanel::fileDragMove(const std::vector<std::string>&, int x, int y)
{
    dropPreview = {};
    if (const auto row = rowAtY(y)) {
        dropPreview.shown = true;
        // The files are not opened during the drag, so the box has a fixed width of 120 px instead
        // of a length. It never starts over the track headers.
        dropPreview.primary = {float(std::max(x, headerWidth)), float(row->y + 1), 120.0f, float(row->height - 3)};
        dropPreview.label = tr(std::string_view("Import"));
    }
    repaint();
}

void TimelinePanel::fileDragExit(const std::vector<std::string>&)
{
    dropPreview = {};
    repaint();
}

// The import runs wherever the files land. Only placing them on a track needs a row under the
// pointer.
void TimelinePanel::filesDropped(const std::vector<std::string>& files, int x, int y)
{
    dropPreview = {};
    repaint();
    std::vector<pelorin::File> paths;
    for (const std::string& file : files)
        paths.emplace_back(file);
    // Must come before the pool is listed below, or the new items would not be found there.
    editor.importMedia(paths);
    if (const auto row = rowAtY(y)) {
        // The limit to 0 follows the snapping, so the frame passed on cannot be negative.
        const std::int64_t frame = std::max<std::int64_t>(snapFrame(frameAtX(double(x)), {}), 0);
        // Each file once, as the first item that holds it, however many records name its path.
        const std::vector<MediaItem> pool = editor.mediaPool.list();
        std::vector<std::int32_t> items;
        std::set<std::string> placed;
        for (const pelorin::File& path : paths) {
            // insert reports false for a path seen before in this drop, and the repeat is skipped.
            if (!placed.insert(path.getPath()).second)
                continue;
            // Offline items are passed over even when the path matches. A file with no usable item
            // simply adds nothing to the list.
            const auto it = std::find_if(pool.begin(), pool.end(), [&](const MediaItem& item) {
                return !item.offline && item.path == path.getPath();
            });
            if (it != pool.end())
                items.push_back(it->id);
        }
        // One after another from the drop, as one step.
        if (!items.empty())
            editor.placeProjectItems(items, frame, row->track, false);
    }
    // Comes last and outside the row check, so failures are reported even when nothing was placed.
    showImportErrors(this, editor.importFailures);
}

} // namespace lirvo
