// Placing media on the active sequence and changing where clips sit, how long they last and how they relate.

#include "editor/Editor.h"
#include "mcp/ClipViews.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "mcp/TrackLabels.h"
#include "model/edit/EditClips.h"
#include "model/edit/EditGaps.h"
#include "model/edit/EditMove.h"
#include "model/edit/EditRules.h"
#include "model/edit/EditTrim.h"
#include "model/records/SequenceLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_set>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// {"clips": [...]}: the summary object of each id that names a clip, in the given order. One pass over the
// sequence finds them all: on a large project every scan costs more than the rest of a small edit.
Var clipsResult(const Editor& editor, const std::vector<std::int32_t>& ids)
{
    // The sorted, duplicate-free copy is an index for binary search; `ids` stays as given because
    // it sets the order of the answer. For ids {9, 4, 9} the index is {4, 9}, and the result lists
    // clip 9, then 4, then 9 again.
    std::vector<std::int32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Slot i belongs to sorted[i]. A null pointer means no clip with that id has been seen. The
    // pointers lead into the sequence's own clip vectors, so they hold only while nothing edits
    // the sequence, as is the case until this function returns.
    std::vector<std::pair<const Clip*, TrackRef>> found(sorted.size(), {nullptr, TrackRef{}});
    const Sequence& s = editor.sequence;
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        const std::vector<Track>& tracks = kind == TrackType::video ? s.video : s.audio;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            for (const Clip& clip : tracks[t].clips) {
                const auto it = std::lower_bound(sorted.begin(), sorted.end(), clip.id);
                // lower_bound gives the first id not below clip.id, so equality must still be
                // tested, and the end test has to come before the dereference. Once a slot is
                // filled it is kept: the first clip met wins, video tracks before audio tracks.
                if (it != sorted.end() && *it == clip.id && !found[static_cast<std::size_t>(it - sorted.begin())].first)
                    found[static_cast<std::size_t>(it - sorted.begin())] = {&clip, TrackRef{kind, static_cast<std::int32_t>(t)}};
            }
        }
    }
    Var clips = Var::array();
    for (const std::int32_t id : ids) {
        // Every id of `ids` is also in `sorted`, so this search cannot reach the end and needs no
        // check. Ids that name no clip have a null slot and are skipped, so the array can be
        // shorter than `ids`.
        const auto& [clip, ref] = found[static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), id) - sorted.begin())];
        if (clip)
            clips.append(clipToVar(s, *clip, false, ref));
    }
    return Var::makeObject({{"clips", std::move(clips)}});
}

// The same, failing on the first id whose clip the edit took away.
Var requiredClipsResult(const Editor& editor, const std::vector<std::int32_t>& ids)
{
    // This runs after the edit, on the sequence as it now is. Without it clipsResult would drop a
    // missing clip silently and the caller would get a shorter list.
    requireClips(editor, ids);
    return clipsResult(editor, ids);
}

// The source points of a placement, refused where the clip would not be the range asked: a point past the
// media's end, or a range shorter than the one frame a clip holds at least (the placement would lengthen
// it with frames the call did not ask for). A still has no source range to choose.
void requireSourceRange(const Editor& editor, const MediaItem& item, const Var& args)
{
    // Both names are tested by presence, not value, so even a source point of 0 is refused for a
    // still.
    if (item.kind == MediaItem::image) {
        for (const char* name : {"source_in_seconds", "source_out_seconds"})
            if (isGiven(args, name))
                throw ToolError(fmt::format("{}: a still image has no source range (trim_clip sets its clip's length)", name));
        return;
    }
    // A length that is NaN, infinite, zero or negative gives nothing to measure against, so the
    // points pass unchecked here. The negated comparison also turns NaN away.
    const double duration = item.duration;
    if (!std::isfinite(duration) || !(duration > 0.0))
        return;
    const bool inGiven = isGiven(args, "source_in_seconds");
    const bool outGiven = isGiven(args, "source_out_seconds");
    // A point left out stands for that end of the media: 0 for the in point, the full length for
    // the out point. The checks below then always have a complete range to measure.
    const double in = inGiven ? numberArg(args, "source_in_seconds", 0.0) : 0.0;
    const double out = outGiven ? numberArg(args, "source_out_seconds", duration) : duration;
    // The limits differ at the end itself: for 10 s of media an in point of 10 is refused, as
    // nothing follows it, while an out point of 10 is accepted as the whole remainder.
    if (inGiven && in >= duration)
        throw ToolError(fmt::format("source_in_seconds: expected below the media's length ({} s), got {}", duration, in));
    if (outGiven && out > duration)
        throw ToolError(fmt::format("source_out_seconds: expected at most the media's length ({} s), got {}", duration, out));
    // The rate the clip is cut at: an empty sequence takes a video's own.
    const Sequence& s = editor.sequence;
    // The one-frame test must use the rate the clip will really be cut at. A range of 0.04 s is
    // one frame at 25 fps but less than one at 24, so measuring at the wrong rate would refuse a
    // good range or let a short one through.
    const bool takesRate = item.kind == MediaItem::video && s.duration() == 0 && item.width > 0 && isValidFrameRate(item.fps);
    const double fps = takesRate ? item.fps : editor.playbackFps();
    // The small allowance keeps a range of exactly one frame from failing when floating-point
    // error puts the product just under 1. At 25 fps a range of 0.02 s gives 0.5 and is refused;
    // an out point before the in point gives a negative number and is refused too.
    if (std::floor((out - in) * fps + 1e-6) >= 1.0)
        return;
    // The message blames the argument the caller can change. With an out point given, the range is
    // too short because of it; otherwise the range runs to the media's end and the in point sits
    // too close to it.
    if (outGiven)
        throw ToolError(fmt::format("source_out_seconds: expected at least one frame ({:.4g} s) after the source in "
                                    "point ({} s), got {}", 1.0 / fps, in, out));
    throw ToolError(fmt::format("source_in_seconds: expected at least one frame ({:.4g} s) before the media's end "
                                "({} s), got {}", 1.0 / fps, duration, in));
}

// Arguments are read and checked before the transaction opens, so a bad call changes nothing.
// After that come the missing tracks, then the placement, and only a placement that yields clips
// is committed.
ToolResult addClip(Editor& editor, const Var& args)
{
    const std::int32_t mediaId = intArg(args, "media_id", 0);
    // The item is held by value, so it can still be asked about its kind, video and audio after
    // the placement attempt, when the reason for a failure is worked out.
    const std::optional<MediaItem> item = editor.mediaPool.find(mediaId);
    if (!item)
        throw ToolError(fmt::format("media_id: No media with id {}", mediaId));
    requireSourceRange(editor, *item, args);
    const TrackRef v = trackArg(args, "video_track", "V1");
    const TrackRef a = trackArg(args, "audio_track", "A1");
    if (v.kind != TrackType::video || a.kind != TrackType::audio)
        throw ToolError("video_track must be Vn and audio_track An");
    const std::string only = stringArg(args, "only", "both");
    const bool insert = stringArg(args, "mode", "overwrite") == "insert";
    const std::int64_t at = frameArg(args, "at", editor.sequence.fps, editor.playhead);
    // A point the call leaves out is passed on as -1, which lies below the schema's minimum of 0
    // and so cannot be mistaken for a real source position.
    const double out = numberArg(args, "source_out_seconds", -1.0);
    const double in = numberArg(args, "source_in_seconds", -1.0);

    // The tracks a placement needs are part of it: one entry, and none of them left when it fails.
    Editor::Transaction placing(editor, Editor::Transaction::NamedAfter::lastStep);
    // Track indexes count from 0, so the loop runs until the size exceeds the index: index 2 with
    // one video track present adds two more.
    while (static_cast<std::size_t>(v.index) >= editor.sequence.video.size()) {
        // addTrack is judged by whether the track count changed. Without this comparison a
        // sequence that can take no more tracks would keep the loop running for ever.
        const std::size_t before = editor.sequence.video.size();
        editor.addTrack(TrackType::video);
        if (editor.sequence.video.size() == before)
            break; // the sequence has no ids left for tracks, or the kind is full
    }
    while (static_cast<std::size_t>(a.index) >= editor.sequence.audio.size()) {
        const std::size_t before = editor.sequence.audio.size();
        editor.addTrack(TrackType::audio);
        if (editor.sequence.audio.size() == before)
            break;
    }
    const std::vector<std::int32_t> ids =
        editor.placeMedia(mediaId, in, out, at, v.index, a.index, !insert, only == "audio", only == "video");
    // An empty id list is the failure signal. Each way out of this block throws before commit() is
    // reached.
    if (ids.empty()) {
        // A placement aimed at a locked track is refused whole: named when that is why.
        if (only != "audio" && (item->kind == MediaItem::image || item->hasVideo))
            editor.requireUnlocked(v);
        // The audio track's lock matters only if the call wanted audio and the media has some;
        // otherwise a lock there would be named as the cause although it played no part.
        if (only != "video" && item->kind != MediaItem::image && item->hasAudio)
            editor.requireUnlocked(a);
        throw ToolError("Nothing was placed (locked track or empty range?)");
    }
    placing.commit();
    return ToolResult::json(clipsResult(editor, ids));
}

// Locks are checked on the tracks the clips leave and on the ones they would land on, all before
// the edit starts. The time shift is then clamped inside the edit, so the clips can end up moved
// by fewer frames than asked; the returned start frames show where they are.
ToolResult moveClips(Editor& editor, const Var& args)
{
    const bool include = boolArg(args, "include_linked", true);
    const std::vector<std::int32_t> ids = requiredWithLinkedClips(editor, intListArg(args, "clip_ids"), include, "clip_ids");
    const std::int32_t trackDelta = intArg(args, "track_delta", 0);
    const std::int32_t delta = intArg(args, "delta_frames", 0);
    // Covers the tracks the clips sit on now. The loop below covers the destinations, skipping any
    // outside 0 to kMaxTracksPerKind - 1; the sum is taken in 64 bits because an extreme
    // track_delta would overflow 32.
    editor.requireUnlocked(ids);
    // Both kinds count their tracks away from the gap between video and audio.
    for (const std::int32_t id : ids)
        if (const ClipLocation at = editor.sequence.locateClip(id); at.clipIndex >= 0)
            if (const std::int64_t to = std::int64_t{at.trackIndex} + trackDelta; to >= 0 && to < edit::kMaxTracksPerKind)
                editor.requireUnlocked(TrackRef{at.kind, static_cast<std::int32_t>(to)});
    const bool overlap = boolArg(args, "overlap_transitions", true);
    // Carries the result out of the lambda, which perform() gives no other way to return here.
    bool moved = true;
    editor.perform("Move", [&](Sequence& s) {
        // The clamp is worked out for the whole id list at once, giving a single shift for all of
        // them, so the clips keep their distances from each other. The same track delta then goes
        // in twice, for the two kinds of track.
        const std::int64_t clamped = edit::clampMoveDelta(s, ids, delta);
        moved = edit::moveClips(s, ids, clamped, trackDelta, trackDelta, overlap);
    });
    if (!moved)
        throw ToolError("Could not move (locked track or below the first track)");
    // The lenient form is used: an id that no longer names a clip after the move is left out of
    // the answer instead of turning a finished edit into an error.
    return ToolResult::json(clipsResult(editor, ids));
}

// Trims the named clip together with those linked clips whose same edge lies on the same frame,
// then reports the clip as it stands afterwards along with the shift that was really applied.
ToolResult trimClip(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    // `clip` refers into the sequence, and an edit may shift or reallocate the clips there. The id
    // is kept as a plain number so that the clip can be looked up afresh after the trim.
    const std::int32_t clipId = clip.id;
    const bool endEdge = stringArg(args, "edge", "") != "start";
    const bool ripple = boolArg(args, "ripple", false);
    const std::int32_t delta = intArg(args, "delta_frames", 0);
    std::vector<std::int32_t> ids{clipId};
    if (boolArg(args, "include_linked", true)) {
        // Linked clips follow only when their edges line up. If the clip spans 100..150 and its
        // partner 100..160, a trim of the start takes both, while a trim of the end takes this
        // clip alone and the partner keeps its length.
        const std::int64_t edgeFrame = endEdge ? clip.start + clip.dur : clip.start;
        for (const std::int32_t partner : editor.sequence.linkedClips(clipId)) {
            // The clip itself is already first in `ids`; listing it again would hand the trim the
            // same clip twice.
            if (partner == clipId)
                continue;
            const Clip* other = editor.sequence.findClip(partner);
            if (other && (endEdge ? other->start + other->dur : other->start) == edgeFrame)
                ids.push_back(partner);
        }
    }
    editor.requireUnlocked(ids);
    std::int64_t applied = 0;
    editor.perform(ripple ? "Ripple Trim" : "Trim", [&](Sequence& s) {
        // The return value is kept because it can differ from `delta`: a plain trim stops at a
        // neighbour, so a request for 20 frames may yield fewer.
        applied = edit::trimClips(s, ids, endEdge ? edit::Edge::end : edit::Edge::start, delta, ripple);
    });
    // A fresh lookup, which also fails with an error if the trim left no clip with this id.
    // applied_delta then tells the caller how far the edge went.
    Var object = clipToVar(editor.sequence, requireClip(editor, clipId), false);
    object.set("applied_delta", Var(applied));
    return ToolResult::json(object);
}

// Snapshot of the ids on all tracks, which splitClip compares with the sequence after the cut to
// learn which clips are new.
std::set<std::int32_t> allClipIds(const Sequence& s)
{
    std::set<std::int32_t> ids;
    for (const std::vector<Track>* tracks : {&s.video, &s.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                ids.insert(clip.id);
    return ids;
}

// Neither way of cutting reports here what it made, so the new clips are found by difference: ids
// taken before the cut against ids present after it. With clip_id one clip is cut; without it the
// cut goes through the tracks at the playhead.
ToolResult splitClip(Editor& editor, const Var& args)
{
    const std::int64_t at = frameArg(args, "at", editor.sequence.fps, editor.playhead);
    // Has to be taken before either branch cuts; taken later it would already hold the new ids and
    // the answer would be empty.
    const std::set<std::int32_t> before = allClipIds(editor.sequence);
    if (isGiven(args, "clip_id")) {
        const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
        // Both ends are excluded, since a cut on an edge would leave a part of zero frames. For a
        // clip at 100..150 the frames 101 to 149 are accepted, while 100 and 150 are refused.
        if (!(clip.start < at && at < clip.start + clip.dur))
            throw ToolError(fmt::format("at: Frame {} is not inside clip {} ({}..{})", at, clip.id, clip.start,
                                        clip.start + clip.dur));
        editor.requireUnlocked({clip.id});
        editor.razorAt(clip.id, at);
    } else {
        // A cut across the tracks leaves locked ones whole, as the window's does; with nothing else under
        // the frame it would cut nothing.
        std::optional<TrackRef> locked;
        // `open` becomes true once a clip under the frame sits on an unlocked track; `locked`
        // remembers the first locked track that has one, video before audio, for the error
        // message.
        bool open = false;
        for (const TrackType kind : {TrackType::video, TrackType::audio}) {
            const std::vector<Track>& tracks = kind == TrackType::video ? editor.sequence.video : editor.sequence.audio;
            for (std::size_t t = 0; t < tracks.size(); ++t)
                for (const Clip& clip : tracks[t].clips)
                    if (clip.start < at && at < clip.start + clip.dur) {
                        open = open || !tracks[t].locked;
                        if (tracks[t].locked && !locked)
                            locked = TrackRef{kind, static_cast<std::int32_t>(t)};
                    }
        }
        // Fails only if every clip under the frame is on a locked track. One unlocked clip is
        // enough to go on, and with no clip at all under the frame there is no lock to report.
        if (!open && locked)
            editor.requireUnlocked(*locked);
        // addEdit takes no frame, so the playhead must be set first. It is not put back: after
        // this call it stays at the cut.
        editor.setPlayhead(at);
        editor.addEdit(true);
    }
    // The ids come out in track order, video first, not in the order of cutting. When nothing was
    // cut the array is empty, which is an answer and not an error.
    Var created = Var::array();
    for (const std::vector<Track>* tracks : {&editor.sequence.video, &editor.sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (!before.contains(clip.id))
                    created.append(Var(clip.id));
    return ToolResult::json(Var::makeObject({{"new_clip_ids", std::move(created)}}));
}

// Answers with text, since the deleted clips can no longer be described.
ToolResult deleteClips(Editor& editor, const Var& args)
{
    const bool include = boolArg(args, "include_linked", true);
    const std::vector<std::int32_t> ids = requiredWithLinkedClips(editor, intListArg(args, "clip_ids"), include, "clip_ids");
    const bool ripple = boolArg(args, "ripple", false);
    editor.requireUnlocked(ids);
    editor.perform(ripple ? "Ripple Delete" : "Clear", [&](Sequence& s) { edit::deleteClips(s, ids, ripple); });
    // Drops the whole selection, including clips that were not deleted.
    editor.deselectAll();
    // The count is that of the expanded list: one named clip with one linked partner reports 2.
    return ToolResult::text(fmt::format("Deleted {} clip(s)", ids.size()));
}

ToolResult closeGap(Editor& editor, const Var& args)
{
    const TrackRef track = trackArg(args, "track", "");
    const std::int64_t at = frameArg(args, "at", editor.sequence.fps, 0);
    editor.requireUnlocked(track);
    // The gap is a half-open pair of frames, so its length is second minus first: 100 and 124 make
    // 24 frames. It is looked up before perform(), and a missing gap throws there without starting
    // an edit.
    const auto gap = edit::gapAt(editor.sequence, track, at);
    if (!gap)
        throw ToolError(fmt::format("at: No gap on {} at frame {}", trackLabel(track), at));
    editor.perform("Ripple Delete Gap",
                   [&](Sequence& s) { edit::closeGap(s, track, gap->first, gap->second); });
    return ToolResult::text(fmt::format("Closed {} frame gap on {}", gap->second - gap->first, trackLabel(track)));
}

// Speed and direction are independent: each is changed only if the call gave it. Both changes
// happen in one perform() and so share one named edit.
ToolResult setClipSpeed(Editor& editor, const Var& args)
{
    const bool include = boolArg(args, "include_linked", true);
    const std::vector<std::int32_t> ids = requiredWithLinkedClips(editor, intListArg(args, "clip_ids"), include, "clip_ids");
    // Presence is kept apart from the value because a missing `reverse` must leave the clips'
    // direction alone, while an explicit false turns them forward.
    const bool reverseGiven = isGiven(args, "reverse");
    const bool reverse = boolArg(args, "reverse", false);
    const bool speedGiven = isGiven(args, "speed_percent");
    // Percent becomes a factor: 50 gives 0.5 and 200 gives 2. The default of 100 is never applied,
    // as setSpeed runs only when a speed was given.
    const double factor = numberArg(args, "speed_percent", 100.0) / 100.0;
    const bool ripple = boolArg(args, "ripple", false);
    editor.requireUnlocked(ids);
    editor.perform("Speed/Duration", [&](Sequence& s) {
        if (reverseGiven)
            edit::setReversed(s, ids, reverse);
        if (speedGiven)
            edit::setSpeed(s, ids, factor, ripple);
    });
    return ToolResult::json(requiredClipsResult(editor, ids));
}

// Works on exactly the ids listed. Linked partners are not added, so renaming or disabling a video
// clip leaves its audio as it was unless that is listed too.
ToolResult setClipProperties(Editor& editor, const Var& args)
{
    const std::vector<std::int32_t> ids = intListArg(args, "clip_ids");
    requireClips(editor, ids, "clip_ids");
    editor.requireUnlocked(ids);
    // The flags separate "not given" from the fallback value. Without them a call that only
    // renames would also enable and link the clips, and one that only disables would blank their
    // names.
    const bool nameGiven = isGiven(args, "name");
    const std::string name = stringArg(args, "name", "");
    const bool enabledGiven = isGiven(args, "enabled");
    const bool enabled = boolArg(args, "enabled", true);
    const bool linkGiven = isGiven(args, "link");
    const bool link = boolArg(args, "link", true);
    editor.perform("Clip Properties", [&](Sequence& s) {
        // The set makes each membership test constant time on average, so all tracks are walked
        // once however many ids are listed.
        const std::unordered_set<std::int32_t> listed(ids.begin(), ids.end());
        for (std::vector<Track>* tracks : {&s.video, &s.audio}) {
            for (Track& track : *tracks) {
                for (Clip& clip : track.clips) {
                    if (!listed.contains(clip.id))
                        continue;
                    if (nameGiven)
                        clip.name = name;
                    if (enabledGiven)
                        clip.enabled = enabled;
                }
            }
        }
        // Linking concerns the list as a whole, not one clip at a time, so it runs once after the
        // loop, still inside the same edit.
        if (linkGiven) {
            if (link)
                edit::link(s, ids);
            else
                edit::unlink(s, ids);
        }
    });
    return ToolResult::json(requiredClipsResult(editor, ids));
}

} // namespace

// Ties each tool's name, description and argument schema to its handler. The defaults written in
// the schemas repeat the fallbacks in the handlers, so a change to one must be made in the other
// as well.
void registerClipTools(ToolRegistrar& r)
{
    const auto bind = [&r](ToolResult (*handler)(Editor&, const Var&)) { return r.bind(handler); };
    // The schema is glued from raw strings around frameSchema(), so the first piece ends right
    // after `"at":` and the next begins with a comma. Unbalancing a brace or comma at a seam
    // yields invalid JSON that still compiles.
    r.addTool("add_clip", "Add media to timeline",
              "Place a media item (or a range of it) on the timeline. Video and audio parts become linked clips "
              "on the given tracks. mode overwrite replaces what is there; insert pushes later clips right. "
              "Returns the new clip ids.",
              R"({"type":"object","properties":{"media_id":{"type":"integer"},"at":)" +
                  frameSchema("where the clip starts; default: playhead") +
                  R"(,"source_in_seconds":{"type":"number","minimum":0},"source_out_seconds":{"type":"number","minimum":0},"video_track":{"type":"string","default":"V1"},"audio_track":{"type":"string","default":"A1"},"mode":{"type":"string","enum":["overwrite","insert"],"default":"overwrite"},"only":{"type":"string","enum":["both","video","audio"],"default":"both"}},"required":["media_id"],"additionalProperties":false})",
              false, false, bind(addClip), {{"source_in_seconds", "source_out_seconds", false, nullptr}});
    // The bounds on both deltas are those of a 32-bit signed integer, the type the handler reads
    // them into.
    r.addTool("move_clips", "Move clips",
              "Move clips in time (delta frames) and/or to other tracks (track_delta: +1 = one track up for "
              "video, one down for audio). Linked clips move along unless include_linked is false. A clip that "
              "partly overlaps a neighbour gets a transition across the overlap (overlap_transitions) instead of "
              "overwriting it.",
              R"({"type":"object","properties":{"clip_ids":{"type":"array","items":{"type":"integer"},"minItems":1},"delta_frames":{"type":"integer","minimum":-2147483648,"maximum":2147483647,"default":0},"track_delta":{"type":"integer","minimum":-2147483648,"maximum":2147483647,"default":0},"include_linked":{"type":"boolean","default":true},"overlap_transitions":{"type":"boolean","default":true}},"required":["clip_ids"],"additionalProperties":false})",
              false, false, bind(moveClips));
    r.addTool("trim_clip", "Trim clip",
              "Move a clip's start or end edge by delta_frames (positive = later). Normal trim stops at "
              "neighbours; ripple shifts later clips. Linked clips with the same edge are trimmed too.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"edge":{"type":"string","enum":["start","end"]},"delta_frames":{"type":"integer","minimum":-2147483648,"maximum":2147483647},"ripple":{"type":"boolean","default":false},"include_linked":{"type":"boolean","default":true}},"required":["clip_id","edge","delta_frames"],"additionalProperties":false})",
              false, false, bind(trimClip));
    r.addTool("split_clip", "Split (razor)",
              "Cut a clip in two at a frame. Without clip_id, cuts every clip under that frame on the targeted "
              "tracks (Add Edit). Returns the new right-hand clip ids.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"at":)" +
                  frameSchema("cut position; default: playhead") + R"(},"additionalProperties":false})",
              false, false, bind(splitClip));
    r.addTool("delete_clips", "Delete clips", "Delete clips (and their linked clips). ripple closes the gaps they leave.",
              R"({"type":"object","properties":{"clip_ids":{"type":"array","items":{"type":"integer"},"minItems":1},"ripple":{"type":"boolean","default":false},"include_linked":{"type":"boolean","default":true}},"required":["clip_ids"],"additionalProperties":false})",
              false, true, bind(deleteClips));
    // `at` is required here, unlike in add_clip and split_clip where it falls back to the
    // playhead, so the plain frame schema without a default is used.
    r.addTool("close_gap", "Close gap", "Ripple-delete the empty gap on a track at a frame (later clips move left).",
              R"({"type":"object","properties":{"track":{"type":"string"},"at":)" + r.plainFrame +
                  R"(},"required":["track","at"],"additionalProperties":false})",
              false, false, bind(closeGap));
    // The exclusive minimum keeps the factor above zero, and the maximum of 10000 makes it at most
    // 100. Backward playback is asked for with `reverse`, not with a negative percentage.
    r.addTool("set_clip_speed", "Speed / duration",
              "Change playback speed (percent; 50 = half speed, 200 = double) and optionally reverse. ripple "
              "moves later clips.",
              R"({"type":"object","properties":{"clip_ids":{"type":"array","items":{"type":"integer"},"minItems":1},"speed_percent":{"type":"number","exclusiveMinimum":0,"maximum":10000},"reverse":{"type":"boolean"},"ripple":{"type":"boolean","default":false},"include_linked":{"type":"boolean","default":true}},"required":["clip_ids"],"additionalProperties":false})",
              false, false, bind(setClipSpeed));
    r.addTool("set_clip_properties", "Clip properties",
              "Rename clips, enable / disable them (disabled clips are not rendered or heard), link or unlink "
              "them.",
              R"({"type":"object","properties":{"clip_ids":{"type":"array","items":{"type":"integer"},"minItems":1},"name":{"type":"string"},"enabled":{"type":"boolean"},"link":{"type":"boolean","description":"true: link these clips together; false: unlink them"}},"required":["clip_ids"],"additionalProperties":false})",
              false, false, bind(setClipProperties));
}

} // namespace lirvo::mcp
