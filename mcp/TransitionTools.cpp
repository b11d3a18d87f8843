// Transitions on clip edges: added, changed and removed.

#include "editor/Editor.h"
#include "mcp/EffectArgs.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "model/edit/EditTransitions.h"
#include "model/records/DisplayNames.h"

#include <optional>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// The first type, in catalogue order, whose name matches; ToolError for a text that names none.
TransitionType transitionArg(const std::string& text)
{
    // The clip's kind plays no part in this search. A name of the other kind is found here too,
    // and addTransition compares kinds itself afterwards.
    for (const TransitionType type : allTransitionTypes())
        if (namesMatch(transitionName(type), text))
            return type;
    throw ToolError("type: Unknown transition \"" + text + "\"");
}

// Only the exact text "start" gives the start edge; any other value, or none, gives the end. The
// three schemas below require the argument and list both words.
edit::Edge edgeArg(const Var& args) { return stringArg(args, "edge", "") == "start" ? edit::Edge::start : edit::Edge::end; }

// Editor::TransitionSel keeps its edge as a number: 0 for the start, 1 for the end. addTransition
// turns it back into a word by the same rule, so the two must change together.
std::int32_t selectionEdge(edit::Edge edge) { return edge == edit::Edge::start ? 0 : 1; }

// Arguments, kind and lock are all tested before the transaction opens. The answer is then read
// back from the editor, so it tells what was made and not what was asked for.
ToolResult addTransition(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    // Id and kind are copied out here, so nothing after the edit reads through the reference into
    // the sequence.
    const std::int32_t clipId = clip.id;
    const bool audio = clip.kind == ClipKind::audio;
    // Without a type the clip's kind decides: Constant Power for an audio clip, Cross Dissolve for
    // the others.
    const TransitionType type = transitionArg(stringArg(args, "type", audio ? "Constant Power" : "Cross Dissolve"));
    // Both sides are booleans, so one test covers both mistakes: Constant Gain on a video clip
    // gives true against false and throws, and so does Push on an audio clip, with false against
    // true.
    if (isAudioTransition(type) != audio)
        throw ToolError(audio ? "type: Use an audio transition on an audio clip" : "type: Use a video transition on a visual clip");
    // The editor leaves a locked track alone, and the selection would still name an earlier transition.
    editor.requireUnlocked({clipId});
    const edit::Edge edge = edgeArg(args);
    // The transition with its length is one change, and none when it cannot be made.
    Editor::Transaction adding(editor);
    // The outcome comes back through selectedTransition, which the steps below depend on.
    editor.applyTransitionTo(clipId, edge, type);
    // Without duration_frames the length chosen by applyTransitionTo stays. The 30 is only the
    // reader's fallback, which the isGiven test keeps out of use.
    if (editor.selectedTransition && isGiven(args, "duration_frames"))
        editor.setTransitionDuration(*editor.selectedTransition, intArg(args, "duration_frames", 30));
    if (!editor.selectedTransition)
        throw ToolError("The transition could not be added");
    const Editor::TransitionSel sel = *editor.selectedTransition;
    // Looked up after the length is set, so the duration answered is the one the transition really
    // has, even if it differs from the request.
    const std::optional<Transition> found = editor.findTransition(sel);
    if (!found)
        throw ToolError("The transition could not be added");
    // Each throw above leaves before this line, with the transaction uncommitted.
    adding.commit();
    return ToolResult::json(Var::makeObject({{"clip_id", Var(sel.clipId)},
                                             {"edge", Var(sel.edge == 0 ? "start" : "end")},
                                             {"type", Var(transitionName(found->type))},
                                             {"duration", Var(found->dur)}}));
}

// Type and duration are both optional and change independently. With neither given, the call just
// reports the transition as it stands.
ToolResult setTransition(Editor& editor, const Var& args)
{
    const Editor::TransitionSel sel{intArg(args, "clip_id", 0), selectionEdge(edgeArg(args))};
    requireClip(editor, sel.clipId, "clip_id"); // else the edge would be blamed for a clip that is not there
    // Tested before the lock, so a missing transition on a locked track is reported as missing.
    if (!editor.findTransition(sel))
        throw ToolError("edge: No transition there");
    editor.requireUnlocked({sel.clipId});
    Editor::Transaction changing(editor);
    if (isGiven(args, "type"))
        editor.setTransitionType(sel, transitionArg(stringArg(args, "type", "")));
    if (isGiven(args, "duration_frames"))
        editor.setTransitionDuration(sel, intArg(args, "duration_frames", 30));
    // Read again after both changes, for the values to answer with and to make sure the same edge
    // still holds a transition before the commit.
    const std::optional<Transition> now = editor.findTransition(sel);
    if (!now)
        throw ToolError("edge: No transition there");
    changing.commit();
    return ToolResult::json(
        Var::makeObject({{"type", Var(transitionName(now->type))}, {"duration", Var(now->dur)}}));
}

ToolResult removeTransition(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    const std::int32_t clipId = clip.id;
    const edit::Edge edge = edgeArg(args);
    // A clip keeps its start transition in tin and its end transition in tout. The reference is
    // used only for the test below, before the edit touches the clip.
    const Transition& t = edge == edit::Edge::start ? clip.tin : clip.tout;
    if (!t.inUse())
        throw ToolError("edge: No transition there");
    editor.requireUnlocked({clipId});
    // The edit gets the id and edge, not the clip found above, as it works on the Sequence that
    // perform hands it. One perform needs no Transaction around it.
    editor.perform("Remove Transition", [&](Sequence& s) { edit::removeTransition(s, clipId, edge); });
    return ToolResult::text("Removed");
}

} // namespace

void registerTransitionTools(ToolRegistrar& r)
{
    // The parameter is a plain function pointer, so a handler must have exactly this signature and
    // can't carry state of its own.
    const auto bind = [&r](ToolResult (*handler)(Editor&, const Var&)) { return r.bind(handler); };
    r.addTool("add_transition", "Add transition",
              "Add a transition at a clip's start or end. Between two adjacent clips it is centred on the cut. Video: Cross Dissolve, Dip to Black, Dip to White, Wipe, Push; audio: Constant Power, Constant Gain. duration_frames defaults to the preference (1 s).",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"edge":{"type":"string","enum":["start","end"]},"type":{"type":"string","default":"Cross Dissolve"},"duration_frames":{"type":"integer","minimum":1,"maximum":2147483647}},"required":["clip_id","edge"],"additionalProperties":false})",
              false, false, bind(addTransition));
    // Unlike add_transition, type has no default here: leaving it out keeps the present type.
    r.addTool("set_transition", "Change transition",
              "Change the type or duration of a transition at a clip's start / end.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"edge":{"type":"string","enum":["start","end"]},"type":{"type":"string"},"duration_frames":{"type":"integer","minimum":1,"maximum":2147483647}},"required":["clip_id","edge"],"additionalProperties":false})",
              false, false, bind(setTransition));
    r.addTool("remove_transition", "Remove transition",
              "Remove the transition at a clip's start or end.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"edge":{"type":"string","enum":["start","end"]}},"required":["clip_id","edge"],"additionalProperties":false})",
              false, true, bind(removeTransition));
}

} // namespace lirvo::mcp
