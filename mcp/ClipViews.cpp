#include "mcp/ClipViews.h"

#include "mcp/ToolArgs.h"
#include "mcp/TrackLabels.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/records/DisplayNames.h"
#include "model/records/Sequence.h"
#include "model/records/Timecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// Speeds this close to 1 are reported as normal speed.
constexpr double kSpeedTolerance = 1e-9;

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

Var transitionToVar(const Transition& transition)
{
    return Var::makeObject({{"type", Var(transitionName(transition.type))}, {"duration", Var(transition.dur)}});
}

Var textToVar(const ClipText& text)
{
    const std::string_view align = text.align == 0 ? "left" : text.align == 2 ? "right" : "center";
    return Var::makeObject({{"text", Var(text.text)},
                            {"font", Var(text.font)},
                            {"font_size", Var(text.size)},
                            {"colour", Var(colourText(text.colour))},
                            {"bold", Var(text.bold)},
                            {"italic", Var(text.italic)},
                            {"align", Var(align)}});
}

Var shapeToVar(const ClipShape& shape)
{
    const std::string_view type = shape.type == ShapeType::ellipse            ? "ellipse"
                                  : shape.type == ShapeType::roundedRectangle ? "rounded_rectangle"
                                                                              : "rectangle";
    return Var::makeObject({{"type", Var(type)},
                            {"width", Var(shape.w)},
                            {"height", Var(shape.h)},
                            {"corner", Var(shape.corner)},
                            {"filled", Var(shape.filled)},
                            {"fill", Var(colourText(shape.fill))},
                            {"stroke_width", Var(shape.stroke)},
                            {"stroke_colour", Var(colourText(shape.strokeColour))}});
}

// The colour a parameter value packs: truncated, taken modulo 2^32. Values no 64-bit integer holds
// (non-finite or huge, only from hand-edited files) read as 0.
std::uint32_t packedColour(double value)
{
    const double truncated = std::trunc(value);
    constexpr double kTwoPow63 = 9223372036854775808.0;
    if (!(truncated >= -kTwoPow63 && truncated < kTwoPow63))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(truncated)));
}

// The catalogue's choice lists split once: they are static and read for every clip of a timeline.
const std::vector<std::string>& cachedChoices(std::string_view choices)
{
    static std::map<const char*, std::vector<std::string>> cache; // message thread only
    auto it = cache.find(choices.data());
    if (it == cache.end())
        it = cache.emplace(choices.data(), splitChoices(choices)).first;
    return it->second;
}

Var paramValue(const ParamInfo& info, double value)
{
    if (info.colour)
        return Var(colourText(packedColour(value)));
    if (info.choices) {
        const std::vector<std::string>& choices = cachedChoices(*info.choices);
        const double rounded = std::round(value);
        if (rounded >= 0.0 && rounded < static_cast<double>(choices.size()))
            return Var(choices[static_cast<std::size_t>(rounded)]);
        if (std::isfinite(rounded) && std::abs(rounded) < 9.2e18)
            return Var(std::to_string(static_cast<std::int64_t>(rounded)));
        return Var(Var(rounded).toString());
    }
    return Var(value);
}

} // namespace

std::vector<std::string> splitChoices(std::optional<std::string_view> choices)
{
    std::vector<std::string> list;
    if (!choices)
        return list;
    std::string_view rest = *choices;
    while (true) {
        const std::size_t bar = rest.find('|');
        list.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    return list;
}

Var clipToVar(const Sequence& sequence, const Clip& clip, bool detailed)
{
    const ClipLocation location = sequence.locateClip(clip.id);
    const TrackRef ref{location.clipIndex >= 0 ? location.kind : TrackType::video,
                       location.clipIndex >= 0 ? location.trackIndex : 0};
    return clipToVar(sequence, clip, detailed, ref);
}

Var clipToVar(const Sequence& sequence, const Clip& clip, bool detailed, TrackRef ref)
{
    Var object = Var::makeObject({{"id", Var(clip.id)},
                                  {"name", Var(clip.name)},
                                  {"kind", Var(kindName(clip.kind))},
                                  {"track", Var(trackLabel(ref))},
                                  {"start", Var(clip.start)},
                                  {"end", Var(clip.start + clip.dur)},
                                  {"duration", Var(clip.dur)},
                                  {"start_timecode", Var(formatTimecode(clip.start, sequence.fps))},
                                  {"enabled", Var(clip.enabled)}});
    if (clip.media != 0)
        object.set("media_id", Var(clip.media));
    const double signedSpeed = clip.reversed ? -clip.speed : clip.speed;
    if (clip.kind == ClipKind::video || clip.kind == ClipKind::audio) {
        object.set("source_in_seconds", Var(clip.in));
        object.set("source_out_seconds",
                   Var(static_cast<double>(clip.dur) / sequence.fps * signedSpeed + clip.in));
    }
    if (std::abs(clip.speed - 1.0) > kSpeedTolerance || clip.reversed)
        object.set("speed_percent", Var(100.0 * signedSpeed));
    if (clip.hold >= 0.0)
        object.set("frame_hold_seconds", Var(clip.hold));
    if (clip.link != 0)
        object.set("link_id", Var(clip.link));
    if (clip.audioType != AudioRole::none)
        object.set("audio_type", Var(audioTypeName(clip.audioType)));
    if (clip.tin.inUse())
        object.set("transition_in", transitionToVar(clip.tin));
    if (clip.tout.inUse())
        object.set("transition_out", transitionToVar(clip.tout));
    if (clip.kind == ClipKind::text)
        object.set("text", textToVar(clip.text));
    if (clip.kind == ClipKind::shape)
        object.set("shape", shapeToVar(clip.shape));
    if (clip.kind == ClipKind::color)
        object.set("colour", Var(colourText(clip.colour)));
    if (clip.kind == ClipKind::nest)
        object.set("sequence_id", Var(clip.sequence));

    if (detailed) {
        Var effects = Var::array();
        effects.getArray()->reserve(clip.effects.size());
        for (std::size_t i = 0; i < clip.effects.size(); ++i)
            effects.append(effectToVar(clip.effects[i], static_cast<int>(i)));
        object.set("effects", std::move(effects));
        if (clip.kind != ClipKind::audio) {
            if (const Effect* motion = clip.findEffect(EffectType::motion)) {
                const double x = motion->params.size() > 0 ? motion->params[0].valueAt(0) : 0.0;
                const double y = motion->params.size() > 1 ? motion->params[1].valueAt(0) : 0.0;
                object.set("position", Var::makeObject({{"x", Var(sequence.width * 0.5 + x)},
                                                        {"y", Var(sequence.height * 0.5 + y)}}));
            }
        }
    } else {
        Var names = Var::array();
        for (const Effect& effect : clip.effects) {
            const EffectInfo& info = effectInfo(effect.type);
            if (!info.builtIn)
                names.append(Var(info.name));
        }
        if (names.size() > 0)
            object.set("effects", std::move(names));
    }
    return object;
}

Var effectToVar(const Effect& effect, int index)
{
    const EffectInfo& info = effectInfo(effect.type);
    Var params = Var::array();
    params.getArray()->reserve(std::min(effect.params.size(), info.params.size()));
    for (std::size_t i = 0; i < effect.params.size() && i < info.params.size(); ++i) {
        const ParamInfo& descriptor = info.params[i];
        const Param& param = effect.params[i];
        Var object = Var::makeObject({{"name", Var(descriptor.name)}, {"value", paramValue(descriptor, param.value)}});
        if (!descriptor.unit.empty())
            object.set("unit", Var(descriptor.unit));
        if (!param.keys.empty()) {
            Var keys = Var::array();
            keys.getArray()->reserve(param.keys.size());
            for (const Keyframe& key : param.keys)
                keys.append(Var::makeObject({{"frame", Var(key.frame)}, {"value", Var(key.value)}}));
            object.set("keyframes", std::move(keys));
        }
        params.append(std::move(object));
    }
    Var object = Var::makeObject({{"index", Var(index)},
                                  {"name", Var(info.name)},
                                  {"enabled", Var(effect.on)},
                                  {"intrinsic", Var(info.builtIn)},
                                  {"params", std::move(params)}});
    if (!effect.text.empty())
        object.set("file", Var(effect.text));
    return object;
}

Var effectCatalogueToVar()
{
    Var effects = Var::array();
    for (const EffectInfo& info : effectCatalogue()) {
        Var params = Var::array();
        for (const ParamInfo& descriptor : info.params) {
            Var object = Var::makeObject({{"name", Var(descriptor.name)},
                                          {"default", Var(descriptor.defaultValue)},
                                          {"min", Var(descriptor.min)},
                                          {"max", Var(descriptor.max)}});
            if (!descriptor.unit.empty())
                object.set("unit", Var(descriptor.unit));
            if (descriptor.choices) {
                Var choices = Var::array();
                for (std::string& choice : splitChoices(descriptor.choices))
                    choices.append(Var(std::move(choice)));
                object.set("choices", std::move(choices));
            }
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
