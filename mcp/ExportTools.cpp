// Export tools: queueing an export of the active sequence, the queue's status, and cancelling an entry.

#include "editor/Editor.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "pelorin/imageformats/ImageFileFormat.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// By ExportFormat id.
constexpr std::array<std::string_view, 9> kFormatKeys = {"h264_mp4",    "h264_mov",   "hevc_mp4", "prores_422",
                                                         "prores_4444", "hevc10_mov", "wav",      "gif",
                                                         "png_sequence"};

// The id is the key's position in the table, so kFormatKeys must keep the order of ExportFormat:
// "wav" sits at index 6 and gives 6. The result indexes the table again in requireUsableSettings.
std::int32_t formatId(const std::string& key)
{
    for (std::size_t id = 0; id < kFormatKeys.size(); ++id)
        if (kFormatKeys[id] == key)
            return static_cast<std::int32_t>(id);
    // An unlisted key is not an error here: it gets the id of "h264_mp4".
    return 0;
}

// "sidecar" gives 1 and "none" gives 2. Every other text, "burn_in" included, gives 0.
std::int32_t captionsMode(const std::string& key)
{
    return key == "sidecar" ? 1 : key == "none" ? 2 : 0;
}

// States 0 to 3 index the table, and any other value, negative ones included, reads "cancelled". A
// state added to the queue would therefore be reported as cancelled until it gets a name here and
// the bound is raised.
std::string_view stateText(std::int32_t state)
{
    constexpr std::array<std::string_view, 4> names = {"waiting", "running", "done", "failed"};
    // The range is tested before the cast, because a negative state cast to size_t would become a
    // huge index.
    return state >= 0 && state < 4 ? names[static_cast<std::size_t>(state)] : std::string_view("cancelled");
}

// A setting the format has no use for would be answered as applied: a sound file has no picture, a
// picture format no sound, and neither a picture format's frames nor a sound file a bit rate.
void requireUsableSettings(std::int32_t format, const Var& args)
{
    // The index is not checked: format has to come from formatId, which returns only positions
    // inside the table.
    const std::string_view key = kFormatKeys[static_cast<std::size_t>(format)];
    // Throws, so the first unusable setting ends the check and is the only one named, as in
    // "width: a wav export has no picture".
    const auto refuse = [&](const char* name, std::string_view why) {
        throw ToolError(fmt::format("{}: a {} export {}", name, key, why));
    };
    if (format == static_cast<std::int32_t>(ExportFormat::wav)) {
        // For these three, being given is enough to be refused, whatever the value.
        for (const char* name : {"width", "height", "video_bitrate_mbps"})
            if (isGiven(args, name))
                refuse(name, "has no picture");
        // An explicit true agrees with what a sound file is and passes; only false is refused.
        if (isGiven(args, "include_audio") && !boolArg(args, "include_audio", true))
            refuse("include_audio", "is its sound");
        // "sidecar" and "none" pass, as neither draws on a picture.
        if (isGiven(args, "captions") && stringArg(args, "captions", "") == "burn_in")
            refuse("captions", "has no picture to burn them into");
    } else if (format == static_cast<std::int32_t>(ExportFormat::gif) ||
               format == static_cast<std::int32_t>(ExportFormat::png_sequence)) {
        // The reverse of the wav case: an explicit false passes. Leaving the argument out passes
        // too, although exportVideo then fills in true, because only what the call gave is judged.
        if (isGiven(args, "include_audio") && boolArg(args, "include_audio", false))
            refuse("include_audio", "has no sound");
        if (isGiven(args, "normalize_lufs"))
            refuse("normalize_lufs", "has no sound");
        if (isGiven(args, "video_bitrate_mbps"))
            refuse("video_bitrate_mbps", "has no bit rate");
    }
}

// Settings are built and judged in full before the queue is touched, so a refused call leaves no
// entry behind. The format is settled first, since both the check of the other arguments and the
// file extension depend on it.
ToolResult exportVideo(Editor& editor, const Var& args)
{
    const Sequence& s = editor.sequence;
    const std::int64_t duration = s.duration();
    if (duration <= 0)
        throw ToolError("The sequence is empty");
    ExportSettings settings;
    settings.format = formatId(stringArg(args, "format", "h264_mp4"));
    requireUsableSettings(settings.format, args);
    std::string path = stringArg(args, "path", "");
    requireOutputPath("path", path);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
    // as the name.
    const std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
    const bool sequenceOfFiles = settings.format == static_cast<std::int32_t>(ExportFormat::png_sequence);
    // Only the last path part is searched, so a dot in a folder does not count: "/out.v2/film"
    // still gets an extension. One already there is kept, even if it belongs to another format,
    // and a PNG sequence keeps its bare name.
    if (pelorin::fileNameExtension(name).empty() && !sequenceOfFiles) {
        path += '.';
        path += exportFormatExtension(settings.format);
        requireOutputPath("path", path); // the name with its extension may be a folder
    }
    settings.path = path;
    settings.width = intArg(args, "width", s.width);
    settings.height = intArg(args, "height", s.height);

    // The end frame is exclusive: a sequence of 100 frames gives 0 and 100, which covers frames 0
    // to 99.
    settings.startFrame = 0;
    settings.endFrame = duration;
    // A negative mark means it is not set and leaves that side at the sequence's own bound. The
    // out mark is itself part of the range, hence the + 1: in 10 and out 19 give 10 to 20, ten
    // frames.
    if (stringArg(args, "range", "all") == "in_out") {
        if (s.in >= 0)
            settings.startFrame = s.in;
        if (s.out >= 0)
            settings.endFrame = s.out + 1;
    }
    // These come after the range so that each replaces just its own side: with "in_out" and only
    // "to" given, the in mark still sets the start.
    if (isGiven(args, "from"))
        settings.startFrame = startFrameArg(args, "from", s.fps, settings.startFrame);
    if (isGiven(args, "to"))
        settings.endFrame = frameArg(args, "to", s.fps, settings.endFrame);
    // Equal bounds count as empty because the end is exclusive.
    if (settings.startFrame >= settings.endFrame) {
        // Named after the point given: the other one is the range's, which the call did not choose.
        const bool fromGiven = isGiven(args, "from");
        const bool toGiven = isGiven(args, "to");
        if (fromGiven && toGiven)
            throw ToolError(fmt::format("to: expected more than from ({}), got {}", settings.startFrame, settings.endFrame));
        if (fromGiven)
            throw ToolError(fmt::format("from: expected before the range's end ({}), got {}", settings.endFrame,
                                        settings.startFrame));
        if (toGiven)
            throw ToolError(fmt::format("to: expected after the range's start ({}), got {}", settings.startFrame,
                                        settings.endFrame));
        // Reached only when neither point was given, as with an in mark of 30 and an out mark of
        // 10: the start 30 is past the end 11.
        throw ToolError("Empty range");
    }
    // Megabits become bits per second: 8 is stored as 8,000,000. When left out, the default of
    // ExportSettings stays.
    if (isGiven(args, "video_bitrate_mbps"))
        settings.videoBitrate = numberArg(args, "video_bitrate_mbps", 0.0) * 1'000'000.0;
    settings.audio = boolArg(args, "include_audio", true);
    settings.captions = captionsMode(stringArg(args, "captions", "burn_in"));
    // Leaving the argument out and giving 0 reach the export as the same value.
    settings.lufs = numberArg(args, "normalize_lufs", 0.0);
    // The engine the user picked, or the machine's default, as the export dock starts with.
    settings.useGpu = static_cast<bool>(editor.useGpu);

    // Asked last because it judges the finished settings, path and range included. An empty string
    // means no objection.
    if (const std::string refusal = editor.exportTargetRefusal(settings); !refusal.empty())
        throw ToolError(refusal);
    // The entry's number is read from the back of the queue straight after the job is added;
    // nothing may be queued between the two. The output returned can differ from the path given,
    // as it carries any extension added above.
    editor.addExportJob(settings, pelorin::File(path).getFileName());
    return ToolResult::json(
        Var::makeObject({{"queue_index", Var(editor.exportQueue.back().number)}, {"output", Var(path)}}));
}

// "index" is the export's number in the session, not its place in the list: the place moves when a
// queued entry goes, and an agent that kept it must not reach another export with it.
Var statusOf(const ExportQueueEntry& entry, const char* origin)
{
    return Var::makeObject({{"index", Var(entry.number)},
                            {"name", Var(entry.label)},
                            {"output", Var(entry.settings.path)},
                            {"state", Var(stateText(entry.state))},
                            {"progress", Var(entry.progress)},
                            {"message", Var(entry.message)},
                            {"origin", Var(origin)}});
}

// The queue's entries, then the export panel's direct exports of the session: an agent that polls must
// see an export the user started there end, and how.
ToolResult exportStatus(Editor& editor, const Var&)
{
    Var exports = Var::array();
    for (const ExportQueueEntry& entry : editor.exportQueue)
        exports.append(statusOf(entry, "queue"));
    for (const ExportQueueEntry& entry : editor.earlierPanelExports)
        exports.append(statusOf(entry, "panel"));
    // An empty label means that the panel holds no direct export, so there is nothing to list.
    if (!editor.panelExport.label.empty())
        exports.append(statusOf(editor.panelExport, "panel"));
    return ToolResult::json(Var::makeObject({{"exports", exports}}));
}

// Looks for the number in the queue, then among the earlier panel exports, then in the panel's
// current one; the first match decides. An export that has ended is answered with its final state
// rather than as unknown.
ToolResult cancelExport(Editor& editor, const Var& args)
{
    const std::int64_t number = intArg(args, "index", -1);
    // Only builds the error; each caller throws it.
    const auto ended = [number](const ExportQueueEntry& entry) {
        return ToolError(fmt::format("Export {} is already done ({})", number, stateText(entry.state)));
    };
    // Counted by position because removeExportJob takes the place in the list, while the client
    // gave the export's number: number 7 may sit at place 2.
    for (std::size_t i = 0; i < editor.exportQueue.size(); ++i) {
        const ExportQueueEntry& entry = editor.exportQueue[i];
        if (entry.number != number)
            continue;
        if (entry.state != ExportQueueEntry::waiting && entry.state != ExportQueueEntry::running)
            throw ended(entry);
        // The list changes here, so neither entry nor the loop may be used afterwards; the
        // function returns at once.
        editor.removeExportJob(static_cast<std::int32_t>(i));
        return ToolResult::text("Cancelled");
    }
    // Nothing in this list can be cancelled: a match is answered as ended whatever its state.
    for (const ExportQueueEntry& entry : editor.earlierPanelExports)
        if (entry.number == number)
            throw ended(entry);
    const ExportQueueEntry& direct = editor.panelExport;
    // The label is tested as well, so that the number of an unused panel entry cannot match.
    if (direct.label.empty() || direct.number != number)
        throw ToolError("No export with that index");
    if (direct.state != ExportQueueEntry::running || !editor.isPanelExportRunning())
        throw ended(direct);
    editor.cancelPanelExport();
    return ToolResult::text("Cancelled");
}

} // namespace

// The format enum in the schema repeats kFormatKeys by hand. A key added here but not to the table
// would be exported as "h264_mp4", since formatId falls back to 0.
void registerExportTools(ToolRegistrar& r)
{
    r.addTool("export_video", "Export",
              "Queue an export of the active sequence (runs in the background; poll get_export_status). Formats: "
              "h264_mp4, h264_mov, hevc_mp4, prores_422, prores_4444, hevc10_mov, wav, gif, png_sequence. range: "
              "all, in_out, or from/to frames.",
              R"({"type":"object","properties":{"path":{"type":"string","description":"absolute output path"},"format":{"type":"string","enum":["h264_mp4","h264_mov","hevc_mp4","prores_422","prores_4444","hevc10_mov","wav","gif","png_sequence"],"default":"h264_mp4"},"width":{"type":"integer"},"height":{"type":"integer"},"range":{"type":"string","enum":["all","in_out"],"default":"all"},"from":)" +
                  r.plainFrame + R"(,"to":)" + r.plainFrame +
                  R"(,"video_bitrate_mbps":{"type":"number","exclusiveMinimum":0},"include_audio":{"type":"boolean","default":true},"captions":{"type":"string","enum":["burn_in","sidecar","none"],"default":"burn_in"},"normalize_lufs":{"type":"number","maximum":0}},"required":["path"],"additionalProperties":false})",
              false, false, r.bind(exportVideo));
    r.addTool("get_export_status", "Export status",
              "Status of every export of the session: the queue's entries, then the exports started from the "
              "export panel (origin \"queue\" or \"panel\"); each item's output, state (waiting, running, done, "
              "failed, cancelled), progress and message.",
              R"({"type":"object","properties":{},"additionalProperties":false})", true, false, r.bind(exportStatus));
    r.addTool("cancel_export", "Cancel export", "Cancel a waiting or running export (its index in get_export_status).",
              R"({"type":"object","properties":{"index":{"type":"integer","minimum":0,"maximum":2147483647}},"required":["index"],"additionalProperties":false})",
              false, true, r.bind(cancelExport));
}

} // namespace lirvo::mcp
