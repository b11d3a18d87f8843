/*
 * Turns the editor's state into the JSON that MCP clients read, in two ways. The project and media
 * views are built as Var trees, while the timeline is streamed through a JsonWriter by
 * writeTimeline, with writeTrack doing each track. timelineJson wraps that stream into a string
 * and timelineView parses the string back, so the layout of the timeline is defined in one place.
 * Members such as the in point or a codec are left out rather than sent as null when there is
 * nothing to tell, so a reader has to test for them.
 */
#include "mcp/ProjectViews.h"

#include "editor/Editor.h"
#include "mcp/ClipViews.h"
#include "mcp/ToolArgs.h"
#include "mcp/TrackLabels.h"
#include "model/records/Timecode.h"
#include "pelorin/core/JsonWriter.h"

namespace lirvo::mcp {

using pelorin::JsonWriter;
using pelorin::Var;

namespace {

// Writes one object into the array the caller has open. The label and the choice of members come
// from `ref`, not from `track`, so `ref` has to name the place `track` really has in `sequence`.
void writeTrack(JsonWriter& out, const Sequence& sequence, const Track& track, TrackRef ref, bool detailed)
{
    out.beginObject();
    out.member("track", trackLabel(ref)).member("muted", track.muted).member("locked", track.locked);
    out.key("clips");
    out.beginArray();
    for (const Clip& clip : track.clips)
        writeClip(out, sequence, clip, detailed, ref);
    out.endArray();
    // setTrack refuses these three on a video track, so they are not shown there either.
    if (ref.kind == TrackType::audio)
        out.member("solo", track.solo).member("volume_db", track.volume).member("pan", track.pan);
    if (!track.name.empty())
        out.member("name", track.name);
    out.endObject();
}

} // namespace

// Also the reply of set_sequence_settings, so a member added here shows up in both places.
Var activeSequenceView(const Editor& editor)
{
    const Sequence& s = editor.sequence;
    return Var::makeObject({{"id", Var(s.id)},
                            {"name", Var(s.name)},
                            {"width", Var(s.width)},
                            {"height", Var(s.height)},
                            {"fps", Var(s.fps)},
                            {"duration", Var(s.duration())},
                            {"video_tracks", Var(static_cast<std::int64_t>(s.video.size()))},
                            {"audio_tracks", Var(static_cast<std::int64_t>(s.audio.size()))}});
}

Var projectView(Editor& editor)
{
    Var sequences = Var::array();
    for (const SequenceInfo& row : editor.listSequences())
        sequences.append(Var::makeObject({{"id", Var(row.id)},
                                          {"name", Var(row.name)},
                                          {"active", Var(row.active)},
                                          {"multicam", Var(row.multicam)},
                                          {"duration", Var(row.duration)},
                                          {"width", Var(row.width)},
                                          {"height", Var(row.height)},
                                          {"fps", Var(row.fps)}}));

    Var selected = Var::array();
    for (const std::int32_t id : editor.selectedClips)
        selected.append(Var(id));

    // The playhead goes out as the stored number and as timecode at the active sequence's rate.
    Var object = Var::makeObject(
        {{"project_file", Var(editor.projectPath.getPath())},
         {"unsaved_changes", Var(editor.modified)},
         {"sequences", std::move(sequences)},
         {"active_sequence", activeSequenceView(editor)},
         {"playhead", Var(editor.playhead)},
         {"playhead_timecode", Var(formatTimecode(editor.playhead, editor.sequence.fps))},
         {"playing", Var(editor.engine.isPlaying())},
         {"selected_clip_ids", std::move(selected)},
         {"media_count", Var(static_cast<std::int64_t>(editor.mediaPool.list().size()))},
         {"can_undo", Var(!editor.undoStack.empty())},
         {"can_redo", Var(!editor.redoStack.empty())}});
    // A negative value means the point is not set, while 0 is a real one: in 0 with out -1 gives
    // "in_point": 0 and no "out_point".
    if (editor.sequence.in >= 0)
        object.set("in_point", Var(editor.sequence.in));
    if (editor.sequence.out >= 0)
        object.set("out_point", Var(editor.sequence.out));
    return object;
}

Var mediaView(const MediaItem& item)
{
    // Whatever is neither video nor audio is reported as an image, so a new kind needs a case of
    // its own here.
    const std::string_view kind = item.kind == MediaItem::video ? "video" : item.kind == MediaItem::audio ? "audio" : "image";
    Var object = Var::makeObject({{"id", Var(item.id)},
                                  {"name", Var(item.name)},
                                  {"kind", Var(kind)},
                                  {"path", Var(item.path)},
                                  {"duration_seconds", Var(item.duration)},
                                  {"has_video", Var(item.hasVideo)},
                                  {"has_audio", Var(item.hasAudio)},
                                  {"offline", Var(item.offline)}});
    // The width decides for both members: an item without a picture size gets neither of them.
    if (item.width > 0) {
        object.set("width", Var(item.width));
        object.set("height", Var(item.height));
    }
    if (item.fps > 0.0)
        object.set("fps", Var(item.fps));
    if (!item.codec.empty())
        object.set("codec", Var(item.codec));
    // "hdr" carries the name of the transfer, not a flag.
    if (!item.transfer.empty())
        object.set("hdr", Var(item.transfer));
    return object;
}

Var mediaListView(const Editor& editor)
{
    // An empty pool gives an empty array, not a missing member.
    Var media = Var::array();
    for (const MediaItem& item : editor.mediaPool.list())
        media.append(mediaView(item));
    return Var::makeObject({{"media", std::move(media)}});
}

Var timelineView(const Editor& editor, bool detailed)
{
    // Costs a full write and a parse on top; a caller that only needs the text should use
    // timelineJson.
    return pelorin::parseJsonOrNull(timelineJson(editor, detailed));
}

std::string timelineJson(const Editor& editor, bool detailed, const pelorin::JsonOptions& options)
{
    std::string text;
    JsonWriter out(text, options);
    writeTimeline(out, editor, detailed);
    return text;
}

// Writes exactly one object, so the writer must be at a place where a value may stand. Each begin
// has its end on the same path and nothing returns early; a new section has to keep to that or the
// JSON stays unbalanced.
void writeTimeline(JsonWriter& out, const Editor& editor, bool detailed)
{
    const Sequence& s = editor.sequence;
    const std::int64_t duration = s.duration();
    out.beginObject();
    out.key("sequence");
    out.beginObject();
    out.member("id", s.id)
        .member("name", s.name)
        .member("width", s.width)
        .member("height", s.height)
        .member("fps", s.fps)
        .member("duration", duration)
        .member("duration_timecode", formatTimecode(duration, s.fps));
    out.endObject();

    out.key("tracks");
    out.beginArray();
    // Indexes start again at 0 for audio, so only the kind in the TrackRef tells the first video
    // track from the first audio track.
    for (std::size_t i = 0; i < s.video.size(); ++i)
        writeTrack(out, s, s.video[i], TrackRef{TrackType::video, static_cast<std::int32_t>(i)}, detailed);
    for (std::size_t i = 0; i < s.audio.size(); ++i)
        writeTrack(out, s, s.audio[i], TrackRef{TrackType::audio, static_cast<std::int32_t>(i)}, detailed);
    out.endArray();

    out.key("markers");
    out.beginArray();
    for (std::size_t i = 0; i < s.markers.size(); ++i) {
        const Marker& m = s.markers[i];
        out.beginObject();
        // The index is the marker's place in the vector at this moment, not a lasting id: with
        // three markers, removing the first turns index 2 into 1.
        out.member("index", static_cast<std::int64_t>(i))
            .member("frame", m.frame)
            .member("name", m.name)
            .member("comment", m.comment)
            .member("duration", m.duration)
            .member("colour", colourText(m.colour));
        out.endObject();
    }
    out.endArray();

    out.key("captions");
    out.beginArray();
    for (std::size_t i = 0; i < s.captions.size(); ++i) {
        const Caption& c = s.captions[i];
        out.beginObject();
        // A position like the marker index, and as short-lived.
        out.member("index", static_cast<std::int64_t>(i))
            .member("start", c.start)
            .member("end", c.end)
            .member("text", c.text);
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

} // namespace lirvo::mcp
