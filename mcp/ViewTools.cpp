// The read-only tools: the project overview, the media list, the timeline, one clip and the catalogue.

#include "editor/Editor.h"
#include "mcp/ClipViews.h"
#include "mcp/ProjectViews.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"

namespace lirvo::mcp {

using pelorin::Var;

namespace {
// Shared by the tools that take no arguments. additionalProperties is false, so the schema admits
// nothing but an empty object.
constexpr const char* kNoArguments = R"({"type":"object","properties":{},"additionalProperties":false})";
}

void registerViewTools(ToolRegistrar& r)
{
    // The handlers below capture the Editor this refers to, not the local name, so they work after
    // this function returns, for as long as that editor lives.
    Editor& editor = r.editor;
    r.addTool("get_project", "Project overview",
              "Overview of the open Lirvo project: sequences, the active sequence's settings, playhead, in/out, "
              "selection, unsaved changes, undo state.",
              kNoArguments, true, false, [&editor](const Var&) { return ToolResult::json(projectView(editor)); });
    r.addTool("list_media", "List media",
              "All media in the project (Project panel): id, name, kind, file path, duration, size, fps, "
              "audio/video.",
              kNoArguments, true, false, [&editor](const Var&) { return ToolResult::json(mediaListView(editor)); });
    // timelineJson already yields JSON text, hence jsonText here where the tools above pass a view
    // to json.
    r.addTool("get_timeline", "Get timeline",
              "Clips of the active sequence by track (V1 is the bottom video track, A1 the first audio track), "
              "with markers and captions. Times are in sequence frames. include_effects adds every effect "
              "parameter.",
              R"({"type":"object","properties":{"include_effects":{"type":"boolean","default":false}},"additionalProperties":false})",
              true, false, [&editor](const Var& args) {
                  return ToolResult::jsonText(timelineJson(editor, boolArg(args, "include_effects", false)));
              });
    r.addTool("get_clip", "Get clip",
              "One clip with all its effects, parameters and keyframes, text / shape style and position.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"}},"required":["clip_id"],"additionalProperties":false})",
              true, false, [&editor](const Var& args) {
                  // A clip_id that names no clip fails here, before the clip is used for the
                  // lookups below.
                  const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
                  // A mask tracking job's state: running with its progress, or why it gave no keyframes.
                  const double progress = editor.maskTrackingProgress(clip.id);
                  // find, not operator[], so that asking about a clip never adds an entry to the
                  // failures.
                  const auto failure = editor.maskTrackingFailures.find(clip.id);
                  // Negative progress means no job is running. With no failure recorded either,
                  // the clip goes out directly as text, without the mask_tracking member.
                  if (progress < 0.0 && failure == editor.maskTrackingFailures.end())
                      return ToolResult::jsonText(clipJson(editor.sequence, clip, true));
                  // A member has to be added, so the clip is built as a Var tree this time instead
                  // of finished text.
                  Var view = clipToVar(editor.sequence, clip, true);
                  // A running job wins over a recorded failure, and progress 0.0 already counts as
                  // running. The failure is read only when progress is negative; the return above
                  // has then ruled out end(), so the iterator is valid.
                  view.set("mask_tracking", progress >= 0.0 ? Var::makeObject({{"state", Var("running")}, {"progress", Var(progress)}})
                                                            : Var::makeObject({{"state", Var("failed")},
                                                                               {"message", Var(failure->second)}}));
                  return ToolResult::json(view);
              });
    // The catalogue doesn't depend on the open project, so this handler captures no editor.
    r.addTool("list_effects", "List effects",
              "Effects that can be added to clips (video and audio) with their parameters, ranges, units and "
              "choices; and the transitions.",
              kNoArguments, true, false, [](const Var&) { return ToolResult::json(effectCatalogueToVar()); });
}

} // namespace lirvo::mcp
