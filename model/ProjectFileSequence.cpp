/*
 * Converts a sequence with its tracks, clips, buses, markers and captions to the project file's
 * value tree and back. Writing descends from sequenceToVar through trackToVar to clipToVar, and
 * reading mirrors it from sequenceFromVar down. The two directions must agree on key names, and a
 * member the writer leaves out must have a reading default equal to the omitted value. Tracks and
 * clips are defaulted or repaired rather than refused; sequenceFromVar alone can fail, after the
 * whole object has been read. Its last step derives the id counter from the tracks and clips just
 * read.
 */
#include "model/ProjectFileSequence.h"

#include "model/DisplayNames.h"
#include "model/ProjectFileEffects.h"
#include "model/Translate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace lirvo {

using pelorin::Var;
using namespace projectfile;

namespace {

// Index = ClipKind value.
constexpr std::array<std::string_view, 7> kClipKindNames{"video", "audio", "text", "color", "shape", "nest", "adjustment"};

// The table is indexed by the enum's value, so its order has to follow ClipKind; moving a name
// would change the kind of clips already saved. A value outside the table is written as "video",
// the same kind that clipKindFromName gives for a name it does not find.
std::string_view clipKindName(ClipKind kind)
{
    const auto index = static_cast<std::int32_t>(kind);
    return index >= 0 && index < static_cast<std::int32_t>(kClipKindNames.size())
               ? kClipKindNames[static_cast<std::size_t>(index)]
               : kClipKindNames[0];
}

// Inverse of clipKindName: "text" is found at index 2 and becomes the ClipKind whose value is 2. A
// name not in the table, including the empty text of an absent member, gives video, so a clip is
// never lost over its kind.
ClipKind clipKindFromName(std::string_view name)
{
    for (std::size_t i = 0; i < kClipKindNames.size(); ++i)
        if (kClipKindNames[i] == name)
            return static_cast<ClipKind>(i);
    return ClipKind::video;
}

// The track's kind is not written. The "video" or "audio" array that holds the track records it,
// and trackFromVar gets it back as an argument.
Var trackToVar(const Track& track)
{
    ObjectWriter object;
    object.add("id", track.id)
        .add("name", track.name)
        .add("muted", track.muted)
        .add("solo", track.solo)
        .add("locked", track.locked)
        .add("targeted", track.targeted)
        .add("syncLock", track.syncLock)
        .add("height", track.height);
    // Volume, pan, effects and sends are left out at their neutral values, which keeps plain
    // tracks short. If one of these neutral values changes, the reading side has to change with
    // it.
    if (track.volume != 0.0)
        object.add("volume", track.volume);
    if (track.pan != 0.0)
        object.add("pan", track.pan);
    if (!track.effects.empty())
        object.add("effects", effectsToVar(track.effects));
    // Sends are bare numbers without names, so their position in the array is all that identifies
    // them and must survive the round trip.
    if (!track.sends.empty())
        object.add("sends", arrayOf(track.sends, [](double send) { return Var(send); }));
    object.add("clips", arrayOf(track.clips, clipToVar));
    return object.take();
}

// NaN, which no comparison holds, gives normal speed.
double editableSpeed(double speed) { return std::isnan(speed) ? 1.0 : std::clamp(speed, kMinSpeed, kMaxSpeed); }

// Never refuses a clip. Members are converted leniently, unknown names fall back to a default, and
// duration and speed are forced into ranges that editing can work with.
Clip clipFromVar(const Var& object)
{
    Clip clip;
    clip.id = toInt32(object.get("id"));
    clip.kind = clipKindFromName(textOf(object, "kind"));
    clip.media = toInt32(object.get("media"));
    clip.name = textOf(object, "name");
    clip.start = object.get("start").toInt();
    // A clip must cover a frame: trimming, splitting and lookups all assume start < end.
    clip.dur = std::max<std::int64_t>(1, object.get("dur").toInt());
    clip.in = object.get("in").toDouble();
    // An absent speed means 1.0, while a stored one is clamped: 50 becomes 20 and 0 becomes 0.05.
    clip.speed = editableSpeed(doubleOr(object, "speed", 1.0));
    clip.srcLen = object.get("srcLen").toDouble();
    clip.link = toInt32(object.get("link"));
    clip.enabled = boolOr(object, "enabled", true);
    clip.colour = colourOr(object, "colour", Clip{}.colour);
    clip.sequence = toInt32(object.get("sequence"));
    clip.reversed = object.get("reversed").toBool();
    clip.audioType = audioRoleFromName(textOf(object, "audioType")).value_or(AudioRole::none);
    // A negative hold means none. The writer stores hold from 0.0 upwards, so a hold at exactly 0
    // is kept and an absent member comes back as -1.
    clip.hold = doubleOr(object, "hold", -1.0);
    // Only "blend" and "flow" are ever written; frame sampling is the absent case, and an unknown
    // word ends there too.
    const std::string interpolation = textOf(object, "interpolation");
    clip.interpolation = interpolation == "blend"  ? TimeInterpolation::frameBlending
                         : interpolation == "flow" ? TimeInterpolation::opticalFlow
                                                   : TimeInterpolation::frameSampling;
    clip.angle = int32Or(object, "angle", -1);
    clip.effects = effectsFromVar(object.get("effects"));
    clip.tin = transitionFromVar(object.get("tin"));
    clip.tout = transitionFromVar(object.get("tout"));
    // Presence of an object decides here, not the clip's kind. Without one the clip keeps its
    // default text, because clipTextFromVar expects an object that is present. The shape below
    // follows the same rule.
    if (const Var& text = object.get("text"); text.getObject())
        clip.text = clipTextFromVar(text);
    if (const Var& shape = object.get("shape"); shape.getObject())
        clip.shape = clipShapeFromVar(shape);
    return clip;
}

// The caller passes the kind according to the array the track came from, as the object itself does
// not hold it.
Track trackFromVar(const Var& object, TrackType kind)
{
    Track track;
    track.kind = kind;
    track.id = toInt32(object.get("id"));
    track.name = textOf(object, "name");
    track.muted = object.get("muted").toBool();
    track.solo = object.get("solo").toBool();
    track.locked = object.get("locked").toBool();
    // Targeted and sync lock default to on when absent, unlike muted, solo and locked, so these
    // two need an explicit fallback.
    track.targeted = boolOr(object, "targeted", true);
    track.syncLock = boolOr(object, "syncLock", true);
    track.height = toInt32(object.get("height"));
    track.volume = object.get("volume").toDouble();
    track.pan = object.get("pan").toDouble();
    track.effects = effectsFromVar(object.get("effects"));
    forEachElement(object.get("sends"), [&](const Var& send) { track.sends.push_back(send.toDouble()); });
    forEachElement(object.get("clips"), [&](const Var& clip) { track.clips.push_back(clipFromVar(clip)); });
    // The file's clip order is not relied on; one sort after the last push puts the clips in the
    // order the track keeps.
    track.sortClips();
    return track;
}

// Both ends are allowed: 1 and 16384 pass, 0 and 16385 do not.
bool validSize(std::int32_t pixels) { return pixels >= 1 && pixels <= kMaxFrameSize; }

// A counter at or below an id in use would hand that id out again.
std::int32_t nextFreeId(const Sequence& sequence)
{
    // Counting in 64 bits lets highest + 1 exceed the 32-bit range without overflow. Starting at 0
    // keeps the result at 1 or more even if no id is positive.
    std::int64_t highest = 0;
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks) {
            highest = std::max<std::int64_t>(highest, track.id);
            for (const Clip& clip : track.clips)
                highest = std::max<std::int64_t>(highest, clip.id);
        }
    // The stored counter is only ever raised. With 41 as the highest id, a stored 10 becomes 42,
    // while a stored 100 stays 100.
    const std::int64_t next = std::max<std::int64_t>(sequence.nextId, highest + 1);
    // Capped before narrowing, since 2147483648 would otherwise turn into a negative id.
    return static_cast<std::int32_t>(std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// Core members are written for any clip; the rest appear only where they apply or differ from the
// default that clipFromVar assumes. The order of the calls is the order of the members in the
// file.
Var clipToVar(const Clip& clip)
{
    ObjectWriter object;
    object.add("id", clip.id)
        .add("kind", clipKindName(clip.kind))
        .add("media", clip.media)
        .add("name", clip.name)
        .add("start", clip.start)
        .add("dur", clip.dur)
        .add("in", clip.in)
        .add("speed", clip.speed)
        .add("srcLen", clip.srcLen)
        .add("link", clip.link)
        .add("enabled", clip.enabled)
        .add("colour", clip.colour);
    // Other kinds lose these two on saving, and their angle reads back as -1.
    if (clip.kind == ClipKind::nest)
        object.add("sequence", clip.sequence).add("angle", clip.angle);
    if (clip.reversed)
        object.add("reversed", true);
    if (clip.audioType != AudioRole::none)
        object.add("audioType", audioRoleName(clip.audioType));
    if (clip.hold >= 0.0)
        object.add("hold", clip.hold);
    // Frame sampling is already excluded, so whatever is not optical flow is written as "blend".
    if (clip.interpolation != TimeInterpolation::frameSampling)
        object.add("interpolation", clip.interpolation == TimeInterpolation::opticalFlow ? "flow" : "blend");
    object.add("effects", effectsToVar(clip.effects));
    if (clip.tin.inUse())
        object.add("tin", transitionToVar(clip.tin));
    if (clip.tout.inUse())
        object.add("tout", transitionToVar(clip.tout));
    if (clip.kind == ClipKind::text)
        object.add("text", clipTextToVar(clip.text));
    if (clip.kind == ClipKind::shape)
        object.add("shape", clipShapeToVar(clip.shape));
    return object.take();
}

// Settings come first, then tracks, buses, markers and captions, in a fixed member order. Optional
// members are omitted at the value sequenceFromVar restores without them.
Var sequenceToVar(const Sequence& sequence)
{
    ObjectWriter object;
    object.add("id", sequence.id)
        .add("multicam", sequence.multicam)
        .add("name", sequence.name)
        .add("width", sequence.width)
        .add("height", sequence.height)
        .add("fps", sequence.fps);
    if (sequence.master != 0.0)
        object.add("master", sequence.master);
    if (sequence.colour != Sequence::Colour::sdr)
        object.add("colour", sequence.colour == Sequence::Colour::hlg ? "hlg" : "pq");
    if (sequence.highPrecision)
        object.add("highPrecision", true);
    object.add("audioRate", sequence.audioRate)
        .add("nextId", sequence.nextId)
        .add("in", sequence.in)
        .add("out", sequence.out)
        .add("srcV", sequence.srcV)
        .add("srcA", sequence.srcA);
    object.add("video", arrayOf(sequence.video, trackToVar)).add("audio", arrayOf(sequence.audio, trackToVar));
    if (!sequence.buses.empty())
        object.add("buses", arrayOf(sequence.buses, [](const AudioBus& bus) {
                       ObjectWriter entry;
                       entry.add("name", bus.name).add("volume", bus.volume).add("muted", bus.muted).add("effects", effectsToVar(bus.effects));
                       return entry.take();
                   }));
    object.add("markers", arrayOf(sequence.markers, [](const Marker& marker) {
                   ObjectWriter entry;
                   entry.add("frame", marker.frame)
                       .add("name", marker.name)
                       .add("colour", marker.colour)
                       .add("duration", marker.duration)
                       .add("comment", marker.comment);
                   return entry.take();
               }));
    object.add("captions", arrayOf(sequence.captions, [](const Caption& caption) {
                   ObjectWriter entry;
                   entry.add("start", caption.start).add("end", caption.end).add("text", caption.text);
                   return entry.take();
               }));
    const CaptionStyle& style = sequence.captionStyle;
    ObjectWriter styleObject;
    styleObject.add("size", style.size).add("colour", style.colour).add("background", style.background).add("margin", style.margin);
    object.add("captionStyle", styleObject.take());
    // Stored as the opposite of the field, so that a file without the member shows its captions.
    if (!sequence.captionsVisible)
        object.add("captionsHidden", true);
    return object.take();
}

// Reads the whole object before judging it. A refusal returns no value and a translated message;
// otherwise the error text is empty.
ReadResult<Sequence> sequenceFromVar(const Var& object)
{
    Sequence sequence;
    sequence.id = int32Or(object, "id", 1);
    sequence.multicam = object.get("multicam").toBool();
    sequence.name = textOf(object, "name");
    sequence.width = toInt32(object.get("width"));
    sequence.height = toInt32(object.get("height"));
    sequence.fps = object.get("fps").toDouble();
    sequence.master = object.get("master").toDouble();
    const std::string colour = textOf(object, "colour");
    if (colour == "hlg")
        sequence.colour = Sequence::Colour::hlg;
    else if (colour == "pq")
        sequence.colour = Sequence::Colour::pq;
    sequence.highPrecision = object.get("highPrecision").toBool();
    sequence.audioRate = int32Or(object, "audioRate", Sequence{}.audioRate);
    // Playback and export divide by the rate; one that no device offers falls back to the default.
    if (sequence.audioRate < kMinAudioRate || sequence.audioRate > kMaxAudioRate)
        sequence.audioRate = Sequence{}.audioRate;
    sequence.nextId = toInt32(object.get("nextId"));
    sequence.in = int64Or(object, "in", -1);
    sequence.out = int64Or(object, "out", -1);
    sequence.srcV = toInt32(object.get("srcV"));
    sequence.srcA = toInt32(object.get("srcA"));
    forEachElement(object.get("video"), [&](const Var& track) { sequence.video.push_back(trackFromVar(track, TrackType::video)); });
    forEachElement(object.get("audio"), [&](const Var& track) { sequence.audio.push_back(trackFromVar(track, TrackType::audio)); });
    forEachElement(object.get("buses"), [&](const Var& entry) {
        AudioBus bus;
        bus.name = textOf(entry, "name");
        bus.volume = entry.get("volume").toDouble();
        bus.muted = entry.get("muted").toBool();
        bus.effects = effectsFromVar(entry.get("effects"));
        sequence.buses.push_back(std::move(bus));
    });
    // The braces fill Caption by position, and Marker further down likewise. Reordering the fields
    // of either type would put values in the wrong members.
    forEachElement(object.get("captions"), [&](const Var& entry) {
        sequence.captions.push_back({entry.get("start").toInt(), entry.get("end").toInt(), textOf(entry, "text")});
    });
    // Each style member falls back on its own, so a partial object changes just what it names.
    // Without an object the style keeps its initial values.
    if (const Var& style = object.get("captionStyle"); style.getObject()) {
        const CaptionStyle defaults;
        sequence.captionStyle.size = doubleOr(style, "size", defaults.size);
        sequence.captionStyle.colour = colourOr(style, "colour", defaults.colour);
        sequence.captionStyle.background = colourOr(style, "background", defaults.background);
        sequence.captionStyle.margin = doubleOr(style, "margin", defaults.margin);
    }
    sequence.captionsVisible = !object.get("captionsHidden").toBool();
    forEachElement(object.get("markers"), [&](const Var& entry) {
        sequence.markers.push_back({entry.get("frame").toInt(), textOf(entry, "name"), toColour(entry.get("colour")),
                                    entry.get("duration").toInt(), textOf(entry, "comment")});
    });

    // Infinite, NaN or absurd sizes and rates would reach frame buffers and time divisions later.
    const bool fpsUsable = std::isfinite(sequence.fps) && sequence.fps > 0.0 && sequence.fps <= kMaxFps;
    // A rate of 1000 passes; 0, a negative rate, infinity and NaN are refused.
    if (!validSize(sequence.width) || !validSize(sequence.height) || !fpsUsable)
        return {std::nullopt, tr("Invalid sequence settings")};
    // One track of each type is required; a sequence with video tracks alone is refused too.
    if (sequence.video.empty() || sequence.audio.empty())
        return {std::nullopt, tr("Sequence has no tracks")};
    // Has to follow the reading of both track arrays, since it scans their ids.
    sequence.nextId = nextFreeId(sequence);
    return {std::move(sequence), {}};
}

} // namespace lirvo
