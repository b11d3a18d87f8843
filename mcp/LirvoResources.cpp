// The editor's resources (project, timeline, media and frames), the clip and frame templates, and the
// ready-made prompts.

#include "mcp/LirvoResources.h"

#include "editor/Editor.h"
#include "mcp/ClipViews.h"
#include "mcp/FrameRendering.h"
#include "mcp/ProjectViews.h"
#include "mcp/Server.h"
#include "mcp/ToolArgs.h"
#include "pelorin/core/Json.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// Code of the RpcError that the clip template throws, both for text that cannot be an id and for
// an id that no clip has.
constexpr int kNoSuchClip = -32002;
// Resources show frames at a size a client can look at without asking for one.
constexpr int kResourceFrameWidth = 960;

// A function of its own because the options are needed in two places: resourceJson serialises a
// Var with them, and timelineJson takes them directly.
pelorin::JsonOptions prettyJson()
{
    pelorin::JsonOptions pretty;
    pretty.pretty = true;
    return pretty;
}

// Takes JSON that is already text. Anything still held as a Var goes through resourceJson instead,
// which serialises it first.
ResourceContents jsonContents(std::string text)
{
    ResourceContents contents;
    contents.mimeType = "application/json";
    contents.text = std::move(text);
    return contents;
}

ResourceContents resourceJson(const Var& value) { return jsonContents(pelorin::toJson(value, prettyJson())); }

// Renders at the moment of the call, so two reads of the same frame can differ if the sequence was
// edited in between. isBinary goes with blob: text stays empty here, and the flag tells which of
// the two carries the contents.
ResourceContents frameJpeg(Editor& editor, std::int64_t frame)
{
    ResourceContents contents;
    contents.mimeType = "image/jpeg";
    contents.blob = encodeImage(renderFrame(editor, frame, kResourceFrameWidth), "jpeg");
    contents.isBinary = true;
    return contents;
}

// Leading blanks and a sign, then digits up to the first other character; none for a number that no
// clip id can be (past 32 bits), so that a long text never wraps onto an existing id.
std::optional<std::int32_t> clipIdOf(std::string_view text)
{
    // The blanks are compared one by one rather than with isspace, so the result does not depend
    // on the locale.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    // At most one sign is taken. For "--5" the second '-' is not a digit, so the digit loop ends
    // at once and the result is 0.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Stays 0 when no digit follows, so "", "abc" and "-" all read as id 0, and findClip then
    // decides whether there is such a clip. "12abc" reads as 12 and " -7" as -7.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so value is at most 2147483647 before the next multiplication
        // and the 64-bit sum cannot overflow. "2147483647" passes; "2147483648" returns none at
        // its last digit.
        if (value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
    }
    // The cast loses nothing, because the loop kept the magnitude within 32 bits. The limit is the
    // same for both signs, so the lowest result is -2147483647.
    return static_cast<std::int32_t>(negative ? -value : value);
}

// The brief goes into the text as it was given; a missing one leaves "Brief: " with nothing after
// it instead of failing.
std::string roughCut(const TextMap& arguments)
{
    const auto brief = arguments.find("brief");
    return "Make a rough cut in Lirvo. Brief: " + (brief != arguments.end() ? brief->second : std::string()) +
           "\n\nFirst call get_project and list_media. Place the clips with add_clip in story order on V1/A1, trim "
           "them with trim_clip to the useful parts, check the result with render_frame at a few points, then "
           "report the timeline (get_timeline).";
}

// Builds the text in up to three parts: the title, the lower thirds if there are names, and the
// closing check. A missing title gives an empty pair of quotes.
std::string addTitles(const TextMap& arguments)
{
    const auto title = arguments.find("title");
    std::string text = "In Lirvo, add a title \"" + (title != arguments.end() ? title->second : std::string()) +
                       "\" at the start of the active sequence (add_title, centred, 3 seconds, fade_in_out with "
                       "apply_animation_preset).";
    // An absent argument and an empty one are treated alike, so a client that sends names as ""
    // does not get a request for lower thirds of nobody.
    if (const auto names = arguments.find("names"); names != arguments.end() && !names->second.empty())
        text += " Then add lower thirds for: " + names->second +
                " - a semi-transparent rounded rectangle (add_shape) with the name on top (add_title, left aligned) "
                "in the lower left, spread over the sequence where those people appear.";
    return text + " Verify with render_frame.";
}

} // namespace

// The callbacks hold the editor by reference and look at it only when a client reads, so the
// editor must outlive the server's use of them.
void registerLirvoResources(Server& server, Editor& editor)
{
    server.addResource({"lirvo://project", "project", "Project", "Project overview (same as get_project)",
                        "application/json", [&editor] { return resourceJson(projectView(editor)); }});
    // timelineJson returns finished text, hence jsonContents here where the project and media
    // resources use resourceJson.
    server.addResource({"lirvo://timeline", "timeline", "Timeline",
                        "The active sequence's tracks, clips (with effects), markers and captions", "application/json",
                        [&editor] { return jsonContents(timelineJson(editor, true, prettyJson())); }});
    server.addResource({"lirvo://media", "media", "Media", "Media in the project", "application/json",
                        [&editor] { return resourceJson(mediaListView(editor)); }});
    // The playhead is read inside the callback, so each read shows where it stands then, not where
    // it stood at registration.
    server.addResource({"lirvo://frame/current", "current-frame", "Program monitor frame",
                        "The frame under the playhead (JPEG, 960 px wide)", "image/jpeg",
                        [&editor] { return frameJpeg(editor, editor.playhead); }});

    server.addResourceTemplate({"lirvo://clip/{id}", "clip", "Clip", "One clip with all effects and keyframes",
                                "application/json", [&editor](const TextMap& values) {
                                    const auto it = values.find("id");
                                    const std::optional<std::int32_t> id =
                                        clipIdOf(it != values.end() ? it->second : std::string());
                                    // An id that was refused skips the lookup and gives a null
                                    // clip, so both failures end in the one error below.
                                    const Clip* clip = id ? editor.sequence.findClip(*id) : nullptr;
                                    if (clip == nullptr)
                                        throw RpcError(kNoSuchClip, "No such clip");
                                    return resourceJson(clipToVar(editor.sequence, *clip, true));
                                }});
    server.addResourceTemplate({"lirvo://frame/{frame}", "frame", "Frame",
                                "A rendered frame of the active sequence (JPEG, 960 px wide)", "image/jpeg",
                                [&editor](const TextMap& values) {
                                    const auto it = values.find("frame");
                                    // Read as a frame argument of the tools is: digits are that frame.
                                    const std::optional<std::int64_t> frame = frameOf(
                                        pelorin::Var(it != values.end() ? it->second : std::string()), editor.sequence.fps);
                                    // A missing or unreadable frame value shows frame 0 rather
                                    // than raising an error, unlike the clip template above.
                                    return frameJpeg(editor, frame.value_or(0));
                                }});

    server.addPrompt({"rough_cut", "Rough cut", "Assemble a rough cut from the project's media following a brief.",
                      {{"brief", "What the video should be (story, length, style)", true}}, roughCut});
    server.addPrompt({"add_titles", "Titles and lower thirds", "Add a title card and lower thirds to the active sequence.",
                      {{"title", "Main title text", true},
                       {"names", "Comma separated names for lower thirds (optional)", false}},
                      addTitles});
    // Takes no arguments, so the callback ignores its map and returns the same text each time.
    server.addPrompt({"review_edit", "Review the edit", "Look at the current edit and suggest improvements.", {},
                      [](const TextMap&) {
                          return std::string(
                              "Review the active Lirvo sequence: call get_timeline, render a frame from each clip with "
                              "render_frame, and list concrete improvements (pacing, jump cuts, missing transitions, "
                              "audio levels, titles). Do not change anything.");
                      }});
}

} // namespace lirvo::mcp
