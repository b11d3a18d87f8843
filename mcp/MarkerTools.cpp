// Markers and captions of the active sequence, addressed by their index in its sorted lists, and caption
// files.

#include "editor/Editor.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "model/edit/EditRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// Used by add_marker when the call gives no colour; update_marker falls back to the marker's
// present colour instead.
constexpr std::uint32_t kMarkerColour = 0xFF3CB371;

// Clients address markers by position, so the order must be repeatable. The stable sort keeps
// markers on the same frame in the order they had, and addMarker relies on this to find the one it
// just added.
void sortMarkers(Sequence& s)
{
    std::stable_sort(s.markers.begin(), s.markers.end(), [](const Marker& a, const Marker& b) { return a.frame < b.frame; });
}

// Must follow each change to a caption's start, inside the same edit, so that indices always refer
// to the sorted list.
void sortCaptions(Sequence& s)
{
    std::stable_sort(s.captions.begin(), s.captions.end(),
                     [](const Caption& a, const Caption& b) { return a.start < b.start; });
}

// Frames and lengths are held to what a sequence can have, as the editor holds a changed marker.
std::int64_t heldFrame(std::int64_t frame) { return std::clamp<std::int64_t>(frame, 0, edit::kMaxFrame); }

// The index is good only until the next change of the list: adding or deleting a marker can shift
// the ones after it.
std::int32_t markerIndex(const Editor& editor, const Var& args)
{
    // The fallback of -1 sends a missing index to the same refusal as one out of range. With an
    // empty list every index is refused.
    const std::int32_t index = intArg(args, "index", -1);
    if (index < 0 || static_cast<std::size_t>(index) >= editor.sequence.markers.size())
        throw ToolError("index: No marker with that index");
    return index;
}

// Same rule as markerIndex, for captions: 0 up to one less than their number, or a ToolError
// before anything is changed.
std::int32_t captionIndex(const Editor& editor, const Var& args)
{
    const std::int32_t index = intArg(args, "index", -1);
    if (index < 0 || static_cast<std::size_t>(index) >= editor.sequence.captions.size())
        throw ToolError("index: No caption with that index");
    return index;
}

// A caption ends after it starts; the refusal names the point the call gave, ordered against the one it
// kept.
void requireOrder(const Var& args, std::int64_t start, std::int64_t end)
{
    // Equal frames are refused too, as such a caption would cover no frame.
    if (start < end)
        return;
    // An update may give only one of the two points, the other coming from the stored caption. For
    // a caption at 100..200, a call with only start 250 hears "start: expected before the
    // caption's end (200), got 250".
    const bool startGiven = isGiven(args, "start");
    const bool endGiven = isGiven(args, "end");
    if (startGiven && !endGiven)
        throw ToolError(fmt::format("start: expected before the caption's end ({}), got {}", end, start));
    if (endGiven && !startGiven)
        throw ToolError(fmt::format("end: expected after the caption's start ({}), got {}", start, end));
    // Reached when the call gave both points, so neither is a kept one and the end is measured
    // against the given start.
    throw ToolError(fmt::format("end: expected more than start ({}), got {}", start, end));
}

// ToolError naming the first caption, other than `skip`, that [start, end) overlaps.
void requireRoom(const Sequence& s, std::int64_t start, std::int64_t end, std::int64_t skip)
{
    for (std::size_t i = 0; i < s.captions.size(); ++i) {
        const Caption& other = s.captions[i];
        // Ends are exclusive, so captions may touch: 200..300 fits after 100..200 because 200 <
        // 200 is false, while 199..300 is refused. A skip of -1 matches no index, so a new caption
        // is compared with all of them.
        if (static_cast<std::int64_t>(i) != skip && start < other.end && other.start < end)
            throw ToolError(fmt::format("Overlaps the caption at {}..{}", other.start, other.end));
    }
}

// Replies with the index the marker has after sorting, which later calls need in order to address
// it.
ToolResult addMarker(Editor& editor, const Var& args)
{
    Marker marker;
    // Without "at" the marker goes to the playhead. A position outside the range is moved to the
    // nearest limit, not refused.
    marker.frame = heldFrame(frameArg(args, "at", editor.sequence.fps, editor.playhead));
    marker.name = stringArg(args, "name", "");
    marker.comment = stringArg(args, "comment", "");
    marker.duration = heldFrame(intArg(args, "duration_frames", 0));
    marker.colour = colourArg(args, "colour", kMarkerColour);
    // Adding and sorting happen in one edit, so a single undo takes back both and the list is not
    // left unsorted between them.
    editor.perform("Add Marker", [&](Sequence& s) {
        s.markers.push_back(marker);
        sortMarkers(s);
    });
    const std::vector<Marker>& markers = editor.sequence.markers;
    std::size_t index = 0;
    // Searches from the back because the new marker was appended and the sort is stable, so among
    // identical markers it is the last. Adding a twin of the marker at index 1 to frames 10, 50,
    // 90 gives 10, 50, 50, 90 and index 2. The test compares before it decrements, so the unsigned
    // counter never wraps inside the loop.
    for (std::size_t i = markers.size(); i-- > 0;) {
        if (markers[i] == marker) {
            index = i;
            break;
        }
    }
    // The frame is the held one, which can differ from what the call asked for.
    return ToolResult::json(Var::makeObject({{"index", Var(static_cast<std::int64_t>(index))}, {"frame", Var(marker.frame)}}));
}

// Changes a copy and hands it to the editor whole, so an argument that is refused midway leaves
// the stored marker as it was.
ToolResult updateMarker(Editor& editor, const Var& args)
{
    const std::int32_t index = markerIndex(editor, args);
    Marker marker = editor.sequence.markers[static_cast<std::size_t>(index)];
    marker.frame = heldFrame(frameArg(args, "at", editor.sequence.fps, marker.frame));
    // isGiven separates an absent name, which keeps the old one, from an empty name, which clears
    // it. The frame above needs no such test because its fallback is the present value.
    if (isGiven(args, "name"))
        marker.name = stringArg(args, "name", "");
    if (isGiven(args, "comment"))
        marker.comment = stringArg(args, "comment", "");
    if (isGiven(args, "duration_frames"))
        marker.duration = intArg(args, "duration_frames", 0);
    if (isGiven(args, "colour"))
        marker.colour = colourArg(args, "colour", marker.colour);
    editor.updateMarker(index, marker);
    return ToolResult::text("Updated marker");
}

ToolResult deleteMarker(Editor& editor, const Var& args)
{
    editor.deleteMarker(markerIndex(editor, args));
    return ToolResult::text("Deleted marker");
}

// All checks come before perform, so a refused caption changes nothing and leaves no undo step.
ToolResult addCaption(Editor& editor, const Var& args)
{
    const double fps = editor.sequence.fps;
    const Caption caption{startFrameArg(args, "start", fps, 0), frameArg(args, "end", fps, 0), stringArg(args, "text", "")};
    // Order before room: the overlap test in requireRoom is meaningful only for a range with start
    // before end.
    requireOrder(args, caption.start, caption.end);
    requireRoom(editor.sequence, caption.start, caption.end, -1);
    editor.perform("Add Caption", [&](Sequence& s) {
        s.captions.push_back(caption);
        sortCaptions(s);
    });
    // requireRoom has ensured that no other caption covers this start, so looking it up by frame
    // can only find the new one.
    return ToolResult::json(Var::makeObject({{"index", Var(editor.sequence.captionAt(caption.start))}}));
}

// Fields that are not given keep their stored values, and the merged caption is checked as a
// whole, so moving just one end is still tested against the other and against the neighbours.
ToolResult updateCaption(Editor& editor, const Var& args)
{
    const std::int32_t index = captionIndex(editor, args);
    Caption caption = editor.sequence.captions[static_cast<std::size_t>(index)];
    if (isGiven(args, "text"))
        caption.text = stringArg(args, "text", "");
    caption.start = startFrameArg(args, "start", editor.sequence.fps, caption.start);
    caption.end = frameArg(args, "end", editor.sequence.fps, caption.end);
    requireOrder(args, caption.start, caption.end);
    // Skips the caption's own entry; otherwise moving 100..200 to 150..250 would be refused for
    // overlapping its old place.
    requireRoom(editor.sequence, caption.start, caption.end, index);
    editor.perform("Edit Caption", [&](Sequence& s) {
        // Replaced at its old index first, then sorted, so the index can change: with starts 0,
        // 100 and 200, moving the first to 300 makes it index 2. The reply does not say so; the
        // caller has to read the timeline again.
        s.captions[static_cast<std::size_t>(index)] = caption;
        sortCaptions(s);
    });
    return ToolResult::text("Updated caption");
}

ToolResult deleteCaption(Editor& editor, const Var& args)
{
    editor.deleteCaption(captionIndex(editor, args));
    return ToolResult::text("Deleted caption");
}

// The editor reports failure as text, with an empty string for success. The count in the reply is
// that of all captions on the sequence after the import.
ToolResult importCaptions(Editor& editor, const Var& args)
{
    const std::string error = editor.importCaptions(pelorin::File(stringArg(args, "path", "")));
    if (!error.empty())
        throw ToolError(error);
    return ToolResult::text(fmt::format("{} caption(s)", editor.sequence.captions.size()));
}

// Compares without regard to ASCII case, so "Talk.SRT" counts. Only the last extension matters:
// "talk.srt.bak" does not count, nor does a file named just ".srt", which std::filesystem treats
// as having no extension.
bool isCaptionFileName(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".srt" || extension == ".vtt";
}

ToolResult exportCaptions(Editor& editor, const Var& args)
{
    const std::string path = stringArg(args, "path", "");
    requireOutputPath("path", path);
    // A client names the path: it may replace a caption file, never anything else that is there already
    // (a project, a dot-file, a folder, a device).
    std::error_code error;
    // The overload with an error code does not throw. For a path where nothing exists yet, exists
    // is false and the export goes on to create the file.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Both conditions are needed: a folder named "old.srt" fails the first, and an existing
    // "notes.txt" fails the second.
    if (std::filesystem::exists(status)
        && (!std::filesystem::is_regular_file(status) || !isCaptionFileName(std::filesystem::path(path))))
        throw ToolError("Could not write the file: " + path);
    const std::string failure = editor.exportCaptions(pelorin::File(path));
    if (!failure.empty())
        throw ToolError(failure);
    return ToolResult::text("Wrote " + path);
}

} // namespace

// The local bind only shortens r.bind and is used during this call alone; what it returns refers
// to the editor, not to r.
void registerMarkerTools(ToolRegistrar& r)
{
    const auto bind = [&r](ToolResult (*handler)(Editor&, const Var&)) { return r.bind(handler); };
    r.addTool("add_marker", "Add marker",
              "Add a marker to the sequence (a point, or a range with duration_frames).",
              std::string(R"({"type":"object","properties":{"at":)") +
                  frameSchema("default: playhead") +
                  R"(,"name":{"type":"string"},"comment":{"type":"string"},"duration_frames":{"type":"integer","minimum":0,"maximum":2147483647},"colour":{"type":"string"}},"additionalProperties":false})",
              false, false, bind(addMarker));
    // Only index is required, which is why updateMarker tests each of the other arguments before
    // using it.
    r.addTool("update_marker", "Edit marker",
              "Change a marker (index from get_timeline).",
              std::string(R"({"type":"object","properties":{"index":{"type":"integer","minimum":0,"maximum":2147483647},"at":)") +
                  r.plainFrame +
                  R"(,"name":{"type":"string"},"comment":{"type":"string"},"duration_frames":{"type":"integer","minimum":0,"maximum":2147483647},"colour":{"type":"string"}},"required":["index"],"additionalProperties":false})",
              false, false, bind(updateMarker));
    // The upper limit of 2147483647 matches the 32-bit index that markerIndex reads. Whether such
    // a marker exists is checked there, since the schema cannot know the list.
    r.addTool("delete_marker", "Delete marker",
              "Delete a marker by index.",
              R"({"type":"object","properties":{"index":{"type":"integer","minimum":0,"maximum":2147483647}},"required":["index"],"additionalProperties":false})",
              false, true, bind(deleteMarker));
    // No argument order is passed to addTool, so the comparison of start with end is left to
    // requireOrder.
    r.addTool("add_caption", "Add caption",
              "Add a caption (subtitle) from start to end. Captions on the sequence cannot overlap; lines are separated by \\n.",
              std::string(R"({"type":"object","properties":{"start":)") +
                  r.plainFrame +
                  R"(,"end":)" +
                  r.plainFrame +
                  R"(,"text":{"type":"string"}},"required":["start","end","text"],"additionalProperties":false})",
              false, false, bind(addCaption));
    r.addTool("update_caption", "Edit caption",
              "Change a caption's text or timing (index from get_timeline).",
              std::string(R"({"type":"object","properties":{"index":{"type":"integer","minimum":0,"maximum":2147483647},"text":{"type":"string"},"start":)") +
                  r.plainFrame +
                  R"(,"end":)" +
                  r.plainFrame +
                  R"(},"required":["index"],"additionalProperties":false})",
              false, false, bind(updateCaption));
    r.addTool("delete_caption", "Delete caption",
              "Delete a caption by index.",
              R"({"type":"object","properties":{"index":{"type":"integer","minimum":0,"maximum":2147483647}},"required":["index"],"additionalProperties":false})",
              false, true, bind(deleteCaption));
    r.addTool("import_captions", "Import captions",
              "Import an .srt or .vtt file as the sequence's captions.",
              R"({"type":"object","properties":{"path":{"type":"string"}},"required":["path"],"additionalProperties":false})",
              false, false, bind(importCaptions));
    // Not marked as read-only, although the sequence stays as it is, because it writes a file.
    r.addTool("export_captions", "Export captions",
              "Write the captions to an .srt or .vtt file.",
              R"({"type":"object","properties":{"path":{"type":"string"}},"required":["path"],"additionalProperties":false})",
              false, false, bind(exportCaptions));
}

} // namespace lirvo::mcp
