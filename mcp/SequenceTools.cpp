// Sequences and tracks: making, activating and configuring sequences, adding tracks and changing them.

#include "editor/Editor.h"
#include "mcp/ProjectViews.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "mcp/TrackLabels.h"
#include "model/edit/EditRules.h"

#include <fmt/format.h>

#include <optional>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// Editor::setSequenceSettings takes all four values at once, so a full set is gathered first. The
// zeros last only until readSettings overwrites them.
struct Settings {
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 0.0;
};

// The settings given, each defaulting to the active sequence's; the schema holds them to what a sequence
// may have.
Settings readSettings(const Editor& editor, const Var& args)
{
    const Sequence& s = editor.sequence;
    Settings settings;
    // With only {"fps": 25} given and an active sequence of 1920x1080, the result is 25 fps,
    // 1920x1080 and the name it already has.
    settings.fps = numberArg(args, "fps", s.fps);
    settings.height = intArg(args, "height", s.height);
    settings.width = intArg(args, "width", s.width);
    settings.name = stringArg(args, "name", s.name);
    return settings;
}

// Adds the sequence first and then applies the given settings to it, as it is the active one by
// then. With no settings given, the second step is left out and the sequence stays as the editor
// made it.
ToolResult newSequence(Editor& editor, const Var& args)
{
    const bool given = isGiven(args, "name") || isGiven(args, "width") || isGiven(args, "height") || isGiven(args, "fps");
    // The new sequence copies the active one's format, so the given settings can be checked before it exists.
    std::optional<Settings> settings;
    // Has to happen before newSequence() below: an argument that cannot be read then throws while
    // nothing has changed yet.
    if (given)
        settings = readSettings(editor, args);
    // The sequence with its settings is one change.
    Editor::Transaction making(editor);
    const std::int32_t id = editor.newSequence();
    // Id 0 means that no sequence was made. The throw leaves the transaction uncommitted.
    if (id == 0)
        throw ToolError("No sequence added: the project has no sequence ids left");
    if (settings) {
        // readSettings took its default name from the sequence that was active before. The editor
        // now holds the new one, so its own name is put back; otherwise a call with only a width
        // would give it the old sequence's name.
        if (!isGiven(args, "name"))
            settings->name = editor.sequence.name;
        editor.setSequenceSettings(settings->name, settings->width, settings->height, settings->fps);
    }
    making.commit();
    return ToolResult::json(Var::makeObject({{"sequence_id", Var(id)}, {"name", Var(editor.sequence.name)}}));
}

ToolResult openSequence(Editor& editor, const Var& args)
{
    const std::int32_t id = intArg(args, "sequence_id", 0);
    // Checked here so that the client gets a readable error and activateSequence sees only ids
    // that exist.
    if (!editor.findSequence(id))
        throw ToolError(fmt::format("sequence_id: No sequence with id {}", id));
    editor.activateSequence(id);
    // Read after the switch, when editor.sequence is the newly active one.
    return ToolResult::text("Active sequence: " + editor.sequence.name);
}

ToolResult setSequenceSettings(Editor& editor, const Var& args)
{
    // Members not given keep their present values, since they are read from the very sequence that
    // is about to be set.
    const Settings settings = readSettings(editor, args);
    editor.setSequenceSettings(settings.name, settings.width, settings.height, settings.fps);
    // Read back from the editor, so the client sees what is stored rather than what it sent.
    return ToolResult::json(activeSequenceView(editor));
}

ToolResult addTrack(Editor& editor, const Var& args)
{
    // Everything but "audio" becomes video; the schema's enum keeps other words out.
    const TrackType kind = stringArg(args, "type", "") == "audio" ? TrackType::audio : TrackType::video;
    // Counts afresh at each call, which is how a refused track is noticed: at the limit the number
    // after addTrack equals the one before.
    const auto count = [&] { return kind == TrackType::audio ? editor.sequence.audio.size() : editor.sequence.video.size(); };
    const std::size_t before = count();
    editor.addTrack(kind);
    if (count() == before)
        throw ToolError(fmt::format("No track added: a sequence holds at most {} {} tracks", edit::kMaxTracksPerKind,
                                    kind == TrackType::audio ? "audio" : "video"));
    // The new count is also the number of the new track: with two video tracks before, the reply
    // says V3.
    return ToolResult::text(std::string("Added ") + (kind == TrackType::audio ? "A" : "V") + std::to_string(count()));
}

// Changes only the members given, all in one edit. The arguments are read and checked before it
// starts, so a refused call leaves the track untouched.
ToolResult setTrack(Editor& editor, const Var& args)
{
    const TrackRef ref = trackArg(args, "track", "");
    if (!editor.sequence.track(ref))
        throw ToolError("track: No track " + trackLabel(ref));
    // Each value is paired with whether it was given, because the default alone cannot tell:
    // "muted": false unmutes, while a missing "muted" must leave the track as it is.
    const bool nameGiven = isGiven(args, "name");
    const std::string name = stringArg(args, "name", "");
    const bool mutedGiven = isGiven(args, "muted");
    const bool muted = boolArg(args, "muted", false);
    const bool soloGiven = isGiven(args, "solo");
    const bool solo = boolArg(args, "solo", false);
    const bool lockedGiven = isGiven(args, "locked");
    const bool locked = boolArg(args, "locked", false);
    const bool volumeGiven = isGiven(args, "volume_db");
    const double volume = numberArg(args, "volume_db", 0.0);
    const bool panGiven = isGiven(args, "pan");
    const double pan = numberArg(args, "pan", 0.0);
    // Only sound has a level, a pan and a solo: on a video track they would be stored and never used.
    if (ref.kind == TrackType::video)
        for (const char* audioOnly : {"volume_db", "pan", "solo"})
            if (isGiven(args, audioOnly))
                throw ToolError(fmt::format("{}: {} is a video track; volume_db, pan and solo are for audio tracks",
                                            audioOnly, trackLabel(ref)));
    editor.perform("Track Settings", [&](Sequence& s) {
        // Looked up again in the sequence that the edit is handed, rather than keeping a pointer
        // from the check above.
        Track* track = s.track(ref);
        if (!track)
            return;
        if (nameGiven)
            track->name = name;
        if (mutedGiven)
            track->muted = muted;
        if (soloGiven)
            track->solo = solo;
        if (lockedGiven)
            track->locked = locked;
        // The 0.0 default never gets here, so {"track": "A1", "pan": 20} leaves the level alone.
        if (volumeGiven)
            track->volume = volume;
        if (panGiven)
            track->pan = pan;
    });
    return ToolResult::text("Updated " + trackLabel(ref));
}

} // namespace

void registerSequenceTools(ToolRegistrar& r)
{
    // Lets the handlers be plain functions taking the editor: r.bind turns each into what addTool
    // wants.
    const auto bind = [&r](ToolResult (*handler)(Editor&, const Var&)) { return r.bind(handler); };
    r.addTool("new_sequence", "New sequence", "Create a new sequence and make it active.",
              R"({"type":"object","properties":{"name":{"type":"string"},"width":{"type":"integer","minimum":16,"maximum":8192},"height":{"type":"integer","minimum":16,"maximum":8192},"fps":{"type":"number","minimum":1,"maximum":240}},"additionalProperties":false})",
              false, false, bind(newSequence));
    r.addTool("open_sequence", "Open sequence", "Make another sequence of the project active (see get_project for ids).",
              R"({"type":"object","properties":{"sequence_id":{"type":"integer"}},"required":["sequence_id"],"additionalProperties":false})",
              false, false, bind(openSequence));
    // The limits are the same as for new_sequence. Both handlers rely on them through
    // readSettings, so change the two schemas together.
    r.addTool("set_sequence_settings", "Sequence settings",
              "Rename the active sequence or change its frame size / frame rate.",
              R"({"type":"object","properties":{"name":{"type":"string"},"width":{"type":"integer","minimum":16,"maximum":8192},"height":{"type":"integer","minimum":16,"maximum":8192},"fps":{"type":"number","minimum":1,"maximum":240}},"additionalProperties":false})",
              false, false, bind(setSequenceSettings));
    // "type" is required because addTrack would take a missing one for video.
    r.addTool("add_track", "Add track", "Add a video track (on top) or an audio track (at the bottom).",
              R"({"type":"object","properties":{"type":{"type":"string","enum":["video","audio"]}},"required":["type"],"additionalProperties":false})",
              false, false, bind(addTrack));
    // The schema accepts volume_db, pan and solo for every track, as the kind is known only once
    // the label is read; setTrack refuses them for video.
    r.addTool("set_track", "Track settings",
              "Change a track: name, mute (video: hide), solo, lock, volume (dB) and pan (-100..100) for audio "
              "tracks.",
              R"({"type":"object","properties":{"track":{"type":"string","description":"V1, V2, ... or A1, A2, ..."},"name":{"type":"string"},"muted":{"type":"boolean"},"solo":{"type":"boolean"},"locked":{"type":"boolean"},"volume_db":{"type":"number","minimum":-96,"maximum":12},"pan":{"type":"number","minimum":-100,"maximum":100}},"required":["track"],"additionalProperties":false})",
              false, false, bind(setTrack));
}

} // namespace lirvo::mcp
