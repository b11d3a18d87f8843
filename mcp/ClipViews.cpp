/*
 * Turns clips, effects and the effect catalogue into JSON for the tools' answers. writeClip and
 * writeEffect alone decide which members a clip or effect gets; the text functions run them into a
 * string, and the Var functions parse that string, so the forms cannot drift apart. Callers that
 * know a clip's track pass it in, and the others have it searched for. The catalogue is built as a
 * Var directly, sharing the splitting of choice lists with the parameter values. The cache of
 * split lists is the only state kept between calls.
 */
#include "mcp/ClipViews.h"

#include "mcp/ToolArgs.h"
#include "mcp/TrackLabels.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/records/DisplayNames.h"
#include "model/records/Sequence.h"
#include "model/records/Timecode.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>

namespace lirvo::mcp {

using pelorin::JsonWriter;
using pelorin::Var;

namespace {

// Speeds this close to 1 are reported as normal speed.
constexpr double kSpeedTolerance = 1e-9;

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The "?" is reached only by a value outside the listed ones.
std::string_view kindName(ClipKind kind)
{
    switch (kind) {
    case ClipKind::video: return "video";
    case ClipKind::audio: return "audio";
    case ClipKind::text: return "text";
    case ClipKind::color: return "color";
    case ClipKind::shape: return "shape";
    case ClipKind::nest: return "nest";
    case ClipKind::adjustment: return "adjustment";
    }
    return "?";
}

// Roles without a case of their own read as "none". writeClip leaves the member out for
// AudioRole::none, so that word does not normally appear in a clip.
std::string_view audioTypeName(AudioRole role)
{
    switch (role) {
    case AudioRole::dialogue: return "dialogue";
    case AudioRole::music: return "music";
    case AudioRole::sfx: return "sfx";
    case AudioRole::ambience: return "ambience";
    default: return "none";
    }
}

// Writes only the value; the caller must have written the key just before, as with writeText and
// writeShape.
void writeTransition(JsonWriter& out, const Transition& transition)
{
    out.beginObject();
    out.member("type", transitionName(transition.type)).member("duration", transition.dur);
    out.endObject();
}

void writeText(JsonWriter& out, const ClipText& text)
{
    // 0 is left and 2 is right; 1 and any other number read as center.
    const std::string_view align = text.align == 0 ? "left" : text.align == 2 ? "right" : "center";
    out.beginObject();
    out.member("text", text.text)
        .member("font", text.font)
        .member("font_size", text.size)
        .member("colour", colourText(text.colour))
        .member("bold", text.bold)
        .member("italic", text.italic)
        .member("align", align);
    out.endObject();
}

void writeShape(JsonWriter& out, const ClipShape& shape)
{
    const std::string_view type = shape.type == ShapeType::ellipse            ? "ellipse"
                                  : shape.type == ShapeType::roundedRectangle ? "rounded_rectangle"
                                                                              : "rectangle";
    out.beginObject();
    out.member("type", type)
        .member("width", shape.w)
        .member("height", shape.h)
        .member("corner", shape.corner)
        .member("filled", shape.filled)
        .member("fill", colourText(shape.fill))
        .member("stroke_width", shape.stroke)
        .member("stroke_colour", colourText(shape.strokeColour));
    out.endObject();
}

// The colour a parameter value packs: truncated, taken modulo 2^32. Values no 64-bit integer holds
// (non-finite or huge, only from hand-edited files) read as 0.
std::uint32_t packedColour(double value)
{
    const double truncated = std::trunc(value);
    constexpr double kTwoPow63 = 9223372036854775808.0;
    // Converting a double outside the 64-bit range to an integer is undefined behaviour, so the
    // range is tested first. 2^63 itself is excluded, being one more than the largest value, and
    // the negated form also catches NaN.
    if (!(truncated >= -kTwoPow63 && truncated < kTwoPow63))
        return 0;
    // Going through the signed type keeps negative values defined: -1.0 becomes 0xFFFFFFFF, and
    // 4294967301.0 (2^32 + 5) becomes 5.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(truncated)));
}

// The catalogue's choice lists split once: they are static and read for every clip of a timeline.
const std::vector<std::string>& cachedChoices(std::string_view choices)
{
    // The key is the address of the text, not its content. That holds only for lists that live as
    // long as the program: a temporary string's address could be reused and would then return
    // another list's choices.
    static std::map<const char*, std::vector<std::string>> cache; // message thread only
    auto it = cache.find(choices.data());
    if (it == cache.end())
        it = cache.emplace(choices.data(), splitChoices(choices)).first;
    // Map entries do not move when others are added, so the reference stays valid across later
    // calls.
    return it->second;
}

void writeParamValue(JsonWriter& out, const ParamInfo& info, double value)
{
    if (info.colour) {
        out.value(colourText(packedColour(value)));
        return;
    }
    if (info.choices) {
        const std::vector<std::string>& choices = cachedChoices(*info.choices);
        // Choice parameters are stored as numbers and the nearest whole one is the index: with
        // three choices, 1.6 rounds to 2 and names the third.
        const double rounded = std::round(value);
        // An index outside the list is written as its number in text, so 7 with three choices
        // gives "7", and the value remains a string either way. The bound of 9.2e18 lies just
        // under 2^63 and keeps the integer conversion defined; larger or non-finite values take
        // the last branch.
        if (rounded >= 0.0 && rounded < static_cast<double>(choices.size()))
            out.value(choices[static_cast<std::size_t>(rounded)]);
        else if (std::isfinite(rounded) && std::abs(rounded) < 9.2e18)
            out.value(std::to_string(static_cast<std::int64_t>(rounded)));
        else
            out.value(Var(rounded).toString());
        return;
    }
    out.value(value);
}

// The track a clip object names: the clip's own, V1 for a clip on none. A clip of the sequence itself is
// found by its address, which spares searching a large sequence's clips for its id.
TrackRef clipTrack(const Sequence& sequence, const Clip& clip)
{
    // std::less orders any two pointers, even from different arrays. The built-in < promises no
    // such order, and most of the comparisons here are between a clip and vectors it does not
    // belong to.
    const std::less<const Clip*> before;
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        const std::vector<Track>& tracks = kind == TrackType::video ? sequence.video : sequence.audio;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            const std::vector<Clip>& clips = tracks[t].clips;
            // A half-open range test, so an empty track contains nothing. It costs one check per
            // track, however many clips the track holds.
            if (!before(&clip, clips.data()) && before(&clip, clips.data() + clips.size()))
                return TrackRef{kind, static_cast<std::int32_t>(t)};
        }
    }
    // Reached for a clip that is not stored in the sequence, such as a copy, which can still be
    // matched by its id.
    const ClipLocation location = sequence.locateClip(clip.id);
    return TrackRef{location.clipIndex >= 0 ? location.kind : TrackType::video,
                    location.clipIndex >= 0 ? location.trackIndex : 0};
}

// The compact text of what `write` writes.
template <typename Write>
std::string compactText(Write&& write)
{
    std::string text;
    JsonWriter out(text);
    write(out);
    return text;
}

} // namespace

// No value gives an empty list, but an empty text gives one empty choice. Empty parts are kept, so
// "a||b" yields "a", "" and "b"; dropping them would shift the indexes that parameter values refer
// to.
std::vector<std::string> splitChoices(std::optional<std::string_view> choices)
{
    std::vector<std::string> list;
    if (!choices)
        return list;
    std::string_view rest = *choices;
    while (true) {
        const std::size_t bar = rest.find('|');
        // When no bar is left, `bar` is npos and substr takes the whole remainder, which is how
        // the last choice gets in before the loop ends.
        list.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    return list;
}

Var clipToVar(const Sequence& sequence, const Clip& clip, bool detailed)
{
    return pelorin::parseJsonOrNull(clipJson(sequence, clip, detailed));
}

// For callers that already know the track, such as clipsResult in its pass over all tracks; it
// spares the search that the shorter overload makes for each clip.
Var clipToVar(const Sequence& sequence, const Clip& clip, bool detailed, TrackRef track)
{
    return pelorin::parseJsonOrNull(clipJson(sequence, clip, detailed, track));
}

Var effectToVar(const Effect& effect, int index) { return pelorin::parseJsonOrNull(effectJson(effect, index)); }

std::string clipJson(const Sequence& sequence, const Clip& clip, bool detailed)
{
    return clipJson(sequence, clip, detailed, clipTrack(sequence, clip));
}

std::string clipJson(const Sequence& sequence, const Clip& clip, bool detailed, TrackRef track)
{
    return compactText([&](JsonWriter& out) { writeClip(out, sequence, clip, detailed, track); });
}

std::string effectJson(const Effect& effect, int index)
{
    return compactText([&](JsonWriter& out) { writeEffect(out, effect, index); });
}

// Writes one complete object and trusts `track` as given, without checking that the clip is on it.
// Optional members are left out when they do not apply, so a reader must take absence as "none" or
// "normal".
void writeClip(JsonWriter& out, const Sequence& sequence, const Clip& clip, bool detailed, TrackRef track)
{
    out.beginObject();
    out.member("id", clip.id)
        .member("name", clip.name)
        .member("kind", kindName(clip.kind))
        .member("track", trackLabel(track))
        .member("start", clip.start)
        .member("end", clip.start + clip.dur)
        .member("duration", clip.dur)
        .member("start_timecode", formatTimecode(clip.start, sequence.fps))
        .member("enabled", clip.enabled);
    if (clip.media != 0)
        out.member("media_id", clip.media);
    // Direction and speed are stored apart, with speed as a magnitude; the sign is put on only for
    // the answer.
    const double signedSpeed = clip.reversed ? -clip.speed : clip.speed;
    if (clip.kind == ClipKind::video || clip.kind == ClipKind::audio) {
        out.member("source_in_seconds", clip.in);
        // Timeline frames become seconds, are scaled by speed and added to the in point. With 50
        // frames at 25 fps, speed 2 and in point 10, the out point is 14; reversed it is 6, below
        // the in point. The cast prevents an integer division should fps be a whole-number type.
        out.member("source_out_seconds", static_cast<double>(clip.dur) / sequence.fps * signedSpeed + clip.in);
    }
    // Left out at normal forward speed. A reversed clip at speed 1 is still reported, as -100.
    if (std::abs(clip.speed - 1.0) > kSpeedTolerance || clip.reversed)
        out.member("speed_percent", 100.0 * signedSpeed);
    // A negative hold means there is none; 0 is a real hold on the first moment of the source.
    if (clip.hold >= 0.0)
        out.member("frame_hold_seconds", clip.hold);
    if (clip.link != 0)
        out.member("link_id", clip.link);
    if (clip.audioType != AudioRole::none)
        out.member("audio_type", audioTypeName(clip.audioType));
    if (clip.tin.inUse()) {
        out.key("transition_in");
        writeTransition(out, clip.tin);
    }
    if (clip.tout.inUse()) {
        out.key("transition_out");
        writeTransition(out, clip.tout);
    }
    if (clip.kind == ClipKind::text) {
        out.key("text");
        writeText(out, clip.text);
    }
    if (clip.kind == ClipKind::shape) {
        out.key("shape");
        writeShape(out, clip.shape);
    }
    if (clip.kind == ClipKind::color)
        out.member("colour", colourText(clip.colour));
    if (clip.kind == ClipKind::nest)
        out.member("sequence_id", clip.sequence);

    if (detailed) {
        // The detailed form writes the array even when it is empty, and includes built-in effects.
        // Each index is the position in clip.effects, so it counts the built-in ones too.
        out.key("effects");
        out.beginArray();
        for (std::size_t i = 0; i < clip.effects.size(); ++i)
            writeEffect(out, clip.effects[i], static_cast<int>(i));
        out.endArray();
        if (clip.kind != ClipKind::audio) {
            if (const Effect* motion = clip.findEffect(EffectType::motion)) {
                // The first two motion parameters are taken as offsets from the frame's centre,
                // read at 0; a missing one counts as 0. In a 1920 x 1080 sequence the offsets 100
                // and -40 give x 1060 and y 500.
                const double x = motion->params.size() > 0 ? motion->params[0].valueAt(0) : 0.0;
                const double y = motion->params.size() > 1 ? motion->params[1].valueAt(0) : 0.0;
                out.key("position");
                out.beginObject();
                out.member("x", sequence.width * 0.5 + x).member("y", sequence.height * 0.5 + y);
                out.endObject();
            }
        }
    } else {
        // The added effects' names; no member at all when there are none.
        bool any = false;
        // The short form lists names only and passes over built-in effects. The key and array are
        // opened at the first name to be written, because the writer cannot take back a key once
        // it is out.
        for (const Effect& effect : clip.effects) {
            const EffectInfo& info = effectInfo(effect.type);
            if (info.builtIn)
                continue;
            if (!any) {
                out.key("effects");
                out.beginArray();
                any = true;
            }
            out.value(info.name);
        }
        // Must match the opening above: ending an array that was never begun would break the
        // surrounding object.
        if (any)
            out.endArray();
    }
    out.endObject();
}

void writeEffect(JsonWriter& out, const Effect& effect, int index)
{
    const EffectInfo& info = effectInfo(effect.type);
    out.beginObject();
    out.member("index", index).member("name", info.name).member("enabled", effect.on).member("intrinsic", info.builtIn);
    out.key("params");
    out.beginArray();
    // Stops at the shorter of the two lists, so an effect with more or fewer parameters than its
    // catalogue entry never reads past either end.
    for (std::size_t i = 0; i < effect.params.size() && i < info.params.size(); ++i) {
        const ParamInfo& descriptor = info.params[i];
        const Param& param = effect.params[i];
        out.beginObject();
        out.member("name", descriptor.name);
        out.key("value");
        // This is the parameter's plain value, not one worked out from its keyframes; those follow
        // separately when there are any.
        writeParamValue(out, descriptor, param.value);
        if (!descriptor.unit.empty())
            out.member("unit", descriptor.unit);
        if (!param.keys.empty()) {
            out.key("keyframes");
            out.beginArray();
            // Key values go out as raw numbers, even for a colour or choice parameter whose
            // "value" above is text.
            for (const Keyframe& key : param.keys) {
                out.beginObject();
                out.member("frame", key.frame).member("value", key.value);
                out.endObject();
            }
            out.endArray();
        }
        out.endObject();
    }
    out.endArray();
    if (!effect.text.empty())
        out.member("file", effect.text);
    out.endObject();
}

// Describes what can be applied, independent of any sequence: each effect with its parameters and
// their ranges, then each transition with whether it is for audio.
Var effectCatalogueToVar()
{
    Var effects = Var::array();
    for (const EffectInfo& info : effectCatalogue()) {
        Var params = Var::array();
        for (const ParamInfo& descriptor : info.params) {
            // Default, min and max remain numbers for choice parameters as well; there they are
            // positions in the "choices" list, counted from 0.
            Var object = Var::makeObject({{"name", Var(descriptor.name)},
                                          {"default", Var(descriptor.defaultValue)},
                                          {"min", Var(descriptor.min)},
                                          {"max", Var(descriptor.max)}});
            if (!descriptor.unit.empty())
                object.set("unit", Var(descriptor.unit));
            if (descriptor.choices) {
                Var choices = Var::array();
                // splitChoices returns a fresh list here, so its strings can be moved out. The
                // cached lists must not be emptied this way, since later clips read them.
                for (std::string& choice : splitChoices(descriptor.choices))
                    choices.append(Var(std::move(choice)));
                object.set("choices", std::move(choices));
            }
            // Present only when true, so a parameter without this member is not a colour.
            if (descriptor.colour)
                object.set("colour", Var(true));
            params.append(std::move(object));
        }
        effects.append(Var::makeObject({{"name", Var(info.name)},
                                        {"category", Var(info.category)},
                                        {"video", Var(info.video)},
                                        {"intrinsic", Var(info.builtIn)},
                                        {"params", std::move(params)}}));
    }
    Var transitions = Var::array();
    for (const TransitionType type : allTransitionTypes())
        transitions.append(
            Var::makeObject({{"name", Var(transitionName(type))}, {"audio", Var(isAudioTransition(type))}}));
    return Var::makeObject({{"effects", std::move(effects)}, {"transitions", std::move(transitions)}});
}

} // namespace lirvo::mcp
