// The transport and the history: the playhead, playback, in and out points, the clip selection and undo.

#include "editor/Editor.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "model/records/Timecode.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

ToolResult setPlayhead(Editor& editor, const Var& args)
{
    editor.stop();
    const std::int64_t frame = frameArg(args, "frame", editor.sequence.fps, 0);
    editor.setPlayhead(std::max<std::int64_t>(0, frame));
    return ToolResult::text(
        fmt::format("Playhead at {} ({})", editor.playhead, formatTimecode(editor.playhead, editor.sequence.fps)));
}

ToolResult playback(Editor& editor, const Var& args)
{
    if (stringArg(args, "action", "") == "play") {
        if (!editor.engine.isPlaying())
            editor.play();
    } else {
        editor.stop();
    }
    return ToolResult::text(editor.engine.isPlaying() ? "Playing" : "Stopped");
}

ToolResult setInOut(Editor& editor, const Var& args)
{
    // Both points are read before anything changes, so that a bad one leaves the sequence as it was.
    const double fps = editor.sequence.fps;
    std::optional<std::int64_t> in;
    std::optional<std::int64_t> out;
    if (isGiven(args, "in"))
        in = frameArg(args, "in", fps, -1);
    if (isGiven(args, "out"))
        out = frameArg(args, "out", fps, -1);
    const bool clear = boolArg(args, "clear", false);
    // A point given alone keeps its order with the one already set; both given are ordered by the check,
    // and a clear leaves nothing to keep the order with.
    const Sequence& live = editor.sequence;
    if (!clear && in && !out && *in >= 0 && live.out >= 0 && *in > live.out)
        throw ToolError(fmt::format("in: expected at most the out point ({}), got {}", live.out, *in));
    if (!clear && out && !in && *out >= 0 && live.in >= 0 && *out < live.in)
        throw ToolError(fmt::format("out: expected at least the in point ({}), got {}", live.in, *out));
    Editor::Transaction marking(editor, Editor::Transaction::NamedAfter::lastStep);
    if (clear)
        editor.clearInOut();
    editor.perform("Mark In/Out", [&](Sequence& s) {
        if (in)
            s.in = *in;
        if (out)
            s.out = *out;
    });
    marking.commit();
    return ToolResult::json(Var::makeObject({{"in", Var(editor.sequence.in)}, {"out", Var(editor.sequence.out)}}));
}

ToolResult selectClips(Editor& editor, const Var& args)
{
    const std::vector<std::int32_t> ids = intListArg(args, "clip_ids");
    // As every other tool taking ids: a selection of fewer clips than asked would be answered as done.
    requireClips(editor, ids, "clip_ids");
    editor.setSelection(ids, false);
    return ToolResult::text(fmt::format("{} selected", editor.selectedClips.size()));
}

ToolResult undo(Editor& editor, const Var& args)
{
    const std::int32_t steps = intArg(args, "steps", 1);
    const bool redo = boolArg(args, "redo", false);
    std::int32_t done = 0;
    while (done < steps && !(redo ? editor.redoStack : editor.undoStack).empty()) {
        if (redo)
            editor.redo();
        else
            editor.undo();
        ++done;
    }
    return ToolResult::text(fmt::format("{} {} step(s)", redo ? "Redid" : "Undid", done));
}

} // namespace

void registerTransportTools(ToolRegistrar& r)
{
    const auto bind = [&r](ToolResult (*handler)(Editor&, const Var&)) { return r.bind(handler); };
    r.addTool("set_playhead", "Move playhead",
              "Move the playhead (the Program monitor shows that frame).",
              std::string(R"({"type":"object","properties":{"frame":)") +
                  r.plainFrame +
                  R"(},"required":["frame"],"additionalProperties":false})",
              false, false, bind(setPlayhead));
    r.addTool("playback", "Play / stop",
              "Start or stop playback in Lirvo (play: from the playhead; optional rate, e.g. 2 or -1).",
              R"({"type":"object","properties":{"action":{"type":"string","enum":["play","stop"]}},"required":["action"],"additionalProperties":false})",
              false, false, bind(playback));
    r.addTool("set_in_out", "In / out points",
              "Set or clear the sequence in / out points (used by export range in_out).",
              std::string(R"({"type":"object","properties":{"in":)") +
                  r.plainFrame +
                  R"(,"out":)" +
                  r.plainFrame +
                  R"(,"clear":{"type":"boolean","default":false}},"additionalProperties":false})",
              false, false, bind(setInOut),
              // The out point is inclusive: in and out on one frame mark that frame.
              {{"in", "out", true, r.frameReader(true)}});
    r.addTool("select_clips", "Select clips",
              "Select clips in Lirvo's timeline (to show them to the user; Effect Controls shows the first).",
              R"({"type":"object","properties":{"clip_ids":{"type":"array","items":{"type":"integer"}}},"required":["clip_ids"],"additionalProperties":false})",
              false, false, bind(selectClips));
    r.addTool("undo", "Undo / redo",
              "Undo (or redo) the last steps. Every tool edit is one step.",
              R"({"type":"object","properties":{"steps":{"type":"integer","minimum":1,"maximum":2147483647,"default":1},"redo":{"type":"boolean","default":false}},"additionalProperties":false})",
              false, false, bind(undo));
}

} // namespace lirvo::mcp
