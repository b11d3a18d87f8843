// Audio types, repair and clarity controls, loudness matching and ducking, on the clips a client names.

#include "editor/Editor.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// By AudioRole value.
constexpr std::array<std::string_view, 5> kRoleTexts = {"none", "dialogue", "music", "sfx", "ambience"};

// Ties a sound control to the argument that sets it. The same name is used as the key in the
// answer, so a client reads back what it can send.
struct ControlArgument {
    sound::Control control;
    std::string_view argument;
};
// In the order they are applied and reported.
constexpr std::array<ControlArgument, 5> kControls = {{{sound::Control::reduceNoise, "reduce_noise"},
                                                       {sound::Control::reduceRumble, "reduce_rumble"},
                                                       {sound::Control::deEss, "de_ess"},
                                                       {sound::Control::dynamics, "dynamics"},
                                                       {sound::Control::enhanceSpeech, "enhance_speech"}}};

// The index of the matching word is cast straight to AudioRole, so the order of kRoleTexts must
// follow the enum's values. The match is exact and case counts here.
AudioRole parseAudioType(const std::string& text)
{
    for (std::size_t role = 0; role < kRoleTexts.size(); ++role)
        if (kRoleTexts[role] == text)
            return static_cast<AudioRole>(role);
    throw ToolError("Unknown audio_type \"" + text + "\" (dialogue, music, sfx, ambience, none)");
}

std::string_view roleText(AudioRole role)
{
    // Converted to an integer first so that a value outside 1 to 4 reads as "none" instead of
    // indexing past the table.
    const auto value = static_cast<std::int32_t>(role);
    return value >= 1 && value <= 4 ? kRoleTexts[static_cast<std::size_t>(value)] : kRoleTexts[0];
}

// The clips are the selection for the length of a call; the user's selection comes back however it ends,
// exactly as it was: selecting it again would add the linked partners of a clip chosen alone, and drop a
// selected gap or transition.
class ScopedSelection {
public:
    // The four selection fields are copied in the initialiser list, before the body calls
    // setSelection and changes them.
    ScopedSelection(Editor& editor, const std::vector<std::int32_t>& ids)
        : editor_(editor), clips_(editor.selectedClips), focused_(editor.focusedClip), gap_(editor.selectedGap),
          transition_(editor.selectedTransition)
    {
        editor_.setSelection(ids, false);
    }
    ~ScopedSelection()
    {
        // The fields are assigned directly and listeners are told once, after all four are back,
        // so none of them sees a half-restored selection.
        editor_.selectedClips = clips_;
        editor_.focusedClip = focused_;
        editor_.selectedGap = gap_;
        editor_.selectedTransition = transition_;
        editor_.notifyListeners(&Editor::Listener::selectionChanged);
    }
    // A copy would restore the same selection a second time when it was destroyed, possibly over a
    // later one.
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;

private:
    // Held by reference, so the editor must outlive this object.
    Editor& editor_;
    std::set<std::int32_t> clips_;
    std::int32_t focused_;
    std::optional<GapSelection> gap_;
    std::optional<Editor::TransitionSel> transition_;
};

double clampedOr(double value, double low, double high) { return std::clamp(value, low, high); }

// Validates the clips, makes them the selection, applies the settings given inside one
// transaction, then reads the values back from the sequence for the answer. The editor calls take
// no clip list, which is why the selection has to be in place first.
ToolResult vizezivevIzizo(Editor& editor, const Var& args)
{
    const std::vector<std::int32_t> ids = intListArg(args, "clip_ids");
    requireClips(editor, ids, "clip_ids");
    // Declared before the transaction, so it is destroyed after it: when a setting throws, the
    // transaction ends while these clips are still selected. It also lasts through the answer,
    // which asks for the selected audio clips again.
    const ScopedSelection selection(editor, ids);
    if (editor.selectedAudioClips().empty())
        throw ToolError("clip_ids: None of these clips is (or is linked to) an audio clip");
    // The audio commands leave clips on locked tracks alone: the answer would list them as set.
    editor.requireUnlocked(editor.selectedAudioClips());
    // Every setting asked for, or none when one of them is refused.
    Editor::Transaction settings(editor);
    if (isGiven(args, "audio_type"))
        editor.setAudioRole(parseAudioType(stringArg(args, "audio_type", "")));
    // A control that was not given is skipped, not set to 0, so its present value stays. A given
    // one is clamped: 12 is applied as 10 and -3 as 0.
    for (const ControlArgument& c : kControls)
        if (isGiven(args, c.argument))
            editor.setSoundControl(c.control, clampedOr(numberArg(args, c.argument, 0.0), 0.0, 10.0));
    if (isGiven(args, "dehum"))
        editor.setDeHum(intArg(args, "dehum", 0));
    const bool match = boolArg(args, "auto_match", false);
    // Has to follow setAudioRole, because the loudness target depends on the clip's type and a
    // type given in the same call must already be in force.
    const std::int32_t matched = match ? editor.autoMatchLoudness() : 0;
    settings.commit();

    Var clips = Var::array();
    // The values come from the clips after the commit and not from the arguments, so a clamped
    // number is reported as stored and controls not named in the call are shown too.
    for (const std::int32_t id : editor.selectedAudioClips()) {
        const Clip& clip = *editor.sequence.findClip(id);
        Var object = Var::makeObject({{"id", Var(id)},
                                      {"audio_type", Var(roleText(clip.audioType))},
                                      {"dehum", Var(sound::deHumFrequency(clip))}});
        for (const ControlArgument& c : kControls)
            object.set(c.argument, Var(sound::controlAmount(clip, c.control)));
        // gain_db is left out for a clip that has no gain effect, so a client must not count on
        // the key. The test for empty parameters protects the index 0 below.
        if (const Effect* gain = clip.findEffect(EffectType::gain); gain != nullptr && !gain->params.empty())
            object.set("gain_db", Var(gain->params[0].value));
        clips.append(std::move(object));
    }
    Var result = Var::makeObject({{"clips", clips}});
    if (match)
        result.set("auto_matched", Var(matched));
    return ToolResult::json(result);
}

// Checks everything about the clips before the selection is touched, runs the ducking on that
// selection, then reports the stretches of sound in the listed types as frames of the sequence.
ToolResult generateDucking(Editor& editor, const Var& args)
{
    std::vector<AudioRole> roles;
    // Dialogue is the default only when the argument is absent. An empty list given on purpose
    // leaves roles empty, and the loop over tracks below then finds no clip to report.
    if (isGiven(args, "duck_against")) {
        const Var& given = args.get("duck_against");
        if (given.getArray() != nullptr)
            for (std::size_t i = 0; i < given.size(); ++i)
                roles.push_back(parseAudioType(given.at(i).toString()));
    } else {
        roles.push_back(AudioRole::dialogue);
    }
    sound::DuckOptions options;
    options.sensitivity = clampedOr(numberArg(args, "sensitivity", 6.0), 0.0, 10.0);
    options.reduce = clampedOr(numberArg(args, "reduce_db", 18.0), 0.0, 60.0);
    const double fadeMs = numberArg(args, "fade_ms", 800.0);
    // Turns milliseconds into seconds within 0 to 5: 800 gives 0.8, 7000 gives 5.0 and -100 gives
    // 0.
    options.fade = fadeMs > 5000.0 ? 5.0 : std::max(0.0, fadeMs) / 1000.0;

    const std::vector<std::int32_t> ids = intListArg(args, "music_clip_ids");
    // One clip of another type refuses the whole call before any keyframe is written. An empty
    // list has nothing to check and makes the selection below empty.
    for (const std::int32_t id : ids)
        if (requireClip(editor, id, "music_clip_ids").audioType != AudioRole::music)
            throw ToolError(fmt::format("music_clip_ids: Clip {} is not of audio type music", id));
    editor.requireUnlocked(ids);

    const ScopedSelection selection(editor, ids);
    // Filled by generateDucking with the ranges it measured, keyed by clip id, so that the report
    // below can look them up.
    std::map<std::int32_t, std::vector<sound::Range>> analysed;
    const std::int32_t changed = editor.generateDucking(roles, options, &analysed);

    // Every clip of the listed types is reported, muted tracks and music included; what the ducking
    // already read is not read again.
    std::vector<sound::Range> regions;
    for (const Track& track : editor.sequence.audio)
        for (const Clip& clip : track.clips)
            if (std::find(roles.begin(), roles.end(), clip.audioType) != roles.end()) {
                const auto known = analysed.find(clip.id);
                // Clips not measured yet are read with the same sensitivity the ducking used;
                // another value would report regions that do not match the keyframes.
                const std::vector<sound::Range> found =
                    known != analysed.end() ? known->second : editor.activityRegions(clip, options.sensitivity);
                regions.insert(regions.end(), found.begin(), found.end());
            }
    // Ranges were gathered clip by clip and can overlap between tracks; merging makes one list of
    // them for the answer.
    regions = sound::mergeRanges(std::move(regions), 0.0);
    const double fps = editor.sequence.fps;
    Var list = Var::array();
    // Ranges are in seconds, so multiplying by the frame rate gives frames, rounded to the
    // nearest: 1.5 s at 25 fps is 37.5 and becomes 38.
    for (const sound::Range& r : regions)
        list.append(Var::makeObject({{"from", Var(static_cast<std::int32_t>(std::round(r.start * fps)))},
                                     {"to", Var(static_cast<std::int32_t>(std::round(r.end * fps)))}}));
    return ToolResult::json(Var::makeObject({{"music_clips_changed", Var(changed)}, {"regions", list}}));
}

} // namespace

void registerAudioRoleTools(ToolRegistrar& r)
{
    // The last list names the arguments the handler clamps, so it must stay in step with
    // kControls. dehum is not in it, since it is passed on unclamped and held to its enum instead.
    // The enum of audio_type has to offer only words that parseAudioType knows.
    r.addTool("vizezivev_izizo", "Vizezivev Izizo",
              "Vizezivev Izizo for audio clips: set the audio type (dialogue, music, sfx, ambience, none) and the "
              "repair / clarity controls, each 0..10 (0 = off): reduce_noise (DeNoise), reduce_rumble (low cut), "
              "de_ess, dynamics (compressor), enhance_speech (presence EQ); dehum: 0, 50 or 60 Hz. The controls add "
              "ordinary effects (DeNoise, Parametric EQ, DeEsser, Dynamics) you can fine-tune with set_effect_param. "
              "auto_match: true sets each clip's Gain so its loudness matches its type's target (dialogue -23, music "
              "-25, sfx -21, ambience -30 LUFS; measured over the clip). Linked clips are included. Returns each "
              "clip's type and control values.",
              R"({"type":"object","properties":{"clip_ids":{"type":"array","items":{"type":"integer"},"minItems":1},"audio_type":{"type":"string","enum":["dialogue","music","sfx","ambience","none"]},"reduce_noise":{"type":"number","minimum":0,"maximum":10},"reduce_rumble":{"type":"number","minimum":0,"maximum":10},"de_ess":{"type":"number","minimum":0,"maximum":10},"dynamics":{"type":"number","minimum":0,"maximum":10},"enhance_speech":{"type":"number","minimum":0,"maximum":10},"dehum":{"type":"integer","enum":[0,50,60]},"auto_match":{"type":"boolean"}},"required":["clip_ids"],"additionalProperties":false})",
              false, false, r.bind(vizezivevIzizo), {},
              {"reduce_noise", "reduce_rumble", "de_ess", "dynamics", "enhance_speech"});
    // The defaults 6, 18 and 800 and the bounds in this schema are repeated as numbers in
    // generateDucking; a change on one side needs the same change on the other. duck_against
    // offers fewer types than parseAudioType would take, leaving out music and none.
    r.addTool("generate_ducking", "Generate ducking keyframes",
              "Auto-ducking (Vizezivev Izizo > Music > Ducking > Generate Keyframes): lowers music clips' Volume "
              "wherever clips of the duck_against types have sound. music_clip_ids: the music clips (default: every "
              "clip of audio type music; set types with vizezivev_izizo). sensitivity 0..10 (higher: quieter sounds "
              "count too), reduce_db (how far the music drops), fade_ms (ramp down / up). Replaces existing Volume "
              "keyframes on those clips. Returns the clips changed and the regions found (sequence frames).",
              R"({"type":"object","properties":{"music_clip_ids":{"type":"array","items":{"type":"integer"}},"duck_against":{"type":"array","items":{"type":"string","enum":["dialogue","sfx","ambience"]},"default":["dialogue"]},"sensitivity":{"type":"number","minimum":0,"maximum":10,"default":6},"reduce_db":{"type":"number","minimum":0,"maximum":60,"default":18},"fade_ms":{"type":"number","minimum":0,"maximum":5000,"default":800}},"additionalProperties":false})",
              false, false, r.bind(generateDucking), {}, {"sensitivity", "reduce_db", "fade_ms"});
}

} // namespace lirvo::mcp
