/*
 * Turns a sequence, with its tracks and clips, into JSON and back. The write side nests
 * writeSequence, writeTrack and writeClip, and leaves out many members whose value the reader
 * would arrive at anyway, so the two sides must change together. The read side mirrors that
 * nesting: each clip is brought into range on its own, then sorted into its track, and only when
 * the whole sequence is read are its settings checked. The last steps need the complete sequence:
 * ids are made unique across all tracks, then overlapping clips are moved to added tracks. Both
 * repairs change the sequence in place.
 */
#include "model/io/ProjectFileSequence.h"

#include "model/edit/EditRules.h"
#include "model/io/ProjectFileEffects.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

namespace lirvo {

using pelorin::JsonValue;
using pelorin::JsonWriter;
using namespace projectfile;

namespace {

// Index = ClipKind value.
constexpr std::array<std::string_view, 7> kClipKindNames{"video", "audio", "text", "color", "shape", "nest", "adjustment"};

// The range check keeps a value outside the table from indexing past it; such a kind is written as
// "video", which is also what clipKindFromName gives for a name it does not know.
std::string_view clipKindName(ClipKind kind)
{
    const auto index = static_cast<std::int32_t>(kind);
    return index >= 0 && index < static_cast<std::int32_t>(kClipKindNames.size())
               ? kClipKindNames[static_cast<std::size_t>(index)]
               : kClipKindNames[0];
}

// The position of the match is the enum value, so the table must stay in ClipKind order. The
// comparison is exact: "Video" or an empty name ends up as video through the fallback.
ClipKind clipKindFromName(std::string_view name)
{
    for (std::size_t i = 0; i < kClipKindNames.size(); ++i)
        if (kClipKindNames[i] == name)
            return static_cast<ClipKind>(i);
    return ClipKind::video;
}

// The track's kind is not written: the list that holds the track tells it, and sequenceFromJson
// passes it back to trackFromJson.
void writeTrack(JsonWriter& writer, const Track& track)
{
    writer.beginObject();
    writer.member("id", track.id)
        .member("name", track.name)
        .member("muted", track.muted)
        .member("solo", track.solo)
        .member("locked", track.locked)
        .member("targeted", track.targeted)
        .member("syncLock", track.syncLock)
        .member("height", track.height);
    // Zero volume and pan are left out because trackFromJson reads them without a fallback of
    // their own, counting on an absent member converting to 0.
    if (track.volume != 0.0)
        writer.member("volume", track.volume);
    if (track.pan != 0.0)
        writer.member("pan", track.pan);
    if (!track.effects.empty()) {
        writer.key("effects");
        writeEffects(writer, track.effects);
    }
    if (!track.sends.empty()) {
        writer.key("sends");
        writeArray(writer, track.sends, [](JsonWriter& w, double send) { w.value(send); });
    }
    writer.key("clips");
    writeArray(writer, track.clips, writeClip);
    writer.endObject();
}

// 2^30 is 1073741824, about half of the 32-bit maximum, so a group number one above the largest
// still has over a billion values before it overflows.
constexpr std::int32_t kMaxLinkGroup = std::int32_t{1} << 30;

// NaN, which no comparison holds, gives normal speed.
double editableSpeed(double speed) { return std::isnan(speed) ? 1.0 : std::clamp(speed, kMinSpeed, kMaxSpeed); }

// The order of steps matters in two places: dur is bounded by the start already clamped, and the
// transitions are fitted once the length and both transitions are known.
Clip clipFromJson(const JsonValue& object)
{
    Clip clip;
    // The conversion keeps the low 32 bits, so 4294967301 (2^32 + 5) reads as 5 and may then equal
    // another id; repairIds settles such repeats later.
    clip.id = toInt32(object.get("id"));
    clip.kind = clipKindFromName(textOf(object, "kind"));
    clip.media = toInt32(object.get("media"));
    clip.name = textOf(object, "name");
    // Edits add frames, rooms and deltas: a clip starts at 0 or later and ends inside the range they
    // work in. It must cover a frame, as trimming, splitting and lookups assume start < end.
    clip.start = std::clamp<std::int64_t>(object.get("start").toInt(), 0, edit::kMaxFrame - 1);
    // As start is at most kMaxFrame - 1, the upper bound is at least 1 and never falls below the
    // lower one, which std::clamp requires. A clip starting at kMaxFrame - 10 with a length of 50
    // is cut to 10 frames; a length of 0 or less becomes 1.
    clip.dur = std::clamp<std::int64_t>(object.get("dur").toInt(), 1, edit::kMaxFrame - clip.start);
    clip.in = object.get("in").toDouble();
    clip.speed = editableSpeed(doubleOr(object, "speed", 1.0));
    clip.srcLen = object.get("srcLen").toDouble();
    // Edits make new groups one above the largest: a group is 0 (none) or positive, and leaves room.
    clip.link = std::clamp(toInt32(object.get("link")), 0, kMaxLinkGroup);
    clip.enabled = boolOr(object, "enabled", true);
    // The fallback comes from a default-constructed Clip, so the default colour is defined in one
    // place.
    clip.colour = colourOr(object, "colour", Clip{}.colour);
    clip.sequence = toInt32(object.get("sequence"));
    clip.reversed = object.get("reversed").toBool();
    clip.audioType = audioRoleFromName(textOf(object, "audioType")).value_or(AudioRole::none);
    // An absent hold reads as -1 because 0 is a real value: writeClip stores every hold from 0
    // upwards and leaves out negative ones.
    clip.hold = doubleOr(object, "hold", -1.0);
    // Any other text, including none, gives frameSampling, the one mode writeClip does not store.
    const std::string interpolation = textOf(object, "interpolation");
    clip.interpolation = interpolation == "blend"  ? TimeInterpolation::frameBlending
                         : interpolation == "flow" ? TimeInterpolation::opticalFlow
                                                   : TimeInterpolation::frameSampling;
    clip.angle = int32Or(object, "angle", -1);
    clip.effects = effectsFromJson(object.get("effects"));
    clip.tin = transitionFromJson(object.get("tin"));
    clip.tout = transitionFromJson(object.get("tout"));
    // The object check meets clipTextFromJson's condition that the text is present; otherwise the
    // clip keeps its default text. The shape below works the same way.
    if (const JsonValue text = object.get("text"); text.isObject())
        clip.text = clipTextFromJson(text);
    if (const JsonValue shape = object.get("shape"); shape.isObject())
        clip.shape = clipShapeFromJson(shape);
    // Must stay after dur, tin and tout are set, since it fits the transitions to the clip's final
    // length.
    edit::fitTransitions(clip);
    return clip;
}

Track trackFromJson(const JsonValue& object, TrackType kind)
{
    Track track;
    track.kind = kind;
    track.id = toInt32(object.get("id"));
    track.name = textOf(object, "name");
    track.muted = object.get("muted").toBool();
    track.solo = object.get("solo").toBool();
    track.locked = object.get("locked").toBool();
    // These two flags are on when absent, unlike muted, solo and locked, so they need an explicit
    // fallback.
    track.targeted = boolOr(object, "targeted", true);
    track.syncLock = boolOr(object, "syncLock", true);
    track.height = toInt32(object.get("height"));
    track.volume = object.get("volume").toDouble();
    track.pan = object.get("pan").toDouble();
    track.effects = effectsFromJson(object.get("effects"));
    forEachElement(object.get("sends"), [&](const JsonValue& send) { track.sends.push_back(send.toDouble()); });
    forEachElement(object.get("clips"), [&](const JsonValue& clip) { track.clips.push_back(clipFromJson(clip)); });
    // separateOverlaps compares a clip only with the last one kept, which is enough only in start
    // order. The sort also sets the order in which repairIds meets the clips.
    track.sortClips();
    return track;
}

// Negative frames are allowed here, unlike for a clip's start; captions and marker positions use
// it.
std::int64_t boundedFrame(std::int64_t frame) { return std::clamp(frame, -edit::kMaxFrame, edit::kMaxFrame); }

// Calls `visit(id)` with every track and clip id, in lookup order.
template <typename Visit>
void forEachId(Sequence& sequence, Visit&& visit)
{
    // Video tracks come before audio tracks, and a track's id before those of its clips. The
    // visitor receives a reference, so it can replace the id in place.
    for (auto* tracks : {&sequence.video, &sequence.audio})
        for (Track& track : *tracks) {
            visit(track.id);
            for (Clip& clip : track.clips)
                visit(clip.id);
        }
}

// Ids the counter keeps free after reading, so that a file whose ids come near the top of the range can
// still be edited; with less room the ids are numbered afresh.
constexpr std::int64_t kIdRoom = std::int64_t{1} << 24;

// Track and clip ids share one counter, and edits find clips by id: an id that repeats one before it (in
// lookup order) gets a new one, and nextId is raised above every id. When the counter would come within
// kIdRoom of its end, every track and clip is numbered afresh from 1 in lookup order.
void repairIds(Sequence& sequence)
{
    // The first pass only measures: the largest id and how many ids repeat an earlier one. Nothing
    // is changed until it is known whether the counter has room.
    std::set<std::int32_t> seen;
    // Held in 64 bits so that highest + 1 cannot overflow when an id is the 32-bit maximum.
    // Starting at 0 means negative ids never lower the counter.
    std::int64_t highest = 0;
    std::int64_t repeated = 0;
    forEachId(sequence, [&](std::int32_t& id) {
        highest = std::max<std::int64_t>(highest, id);
        // Counts each occurrence after the first, so 4, 4, 4 adds 2, the number of new ids the
        // last pass will hand out.
        repeated += seen.insert(id).second ? 0 : 1;
    });
    // With ids 3, 7, 7 and a stored nextId of 5, next is 8; the second 7 then becomes 8 and nextId
    // ends at 9. A stored nextId that is already higher is kept.
    const std::int64_t next = std::max<std::int64_t>({sequence.nextId, highest + 1, 1});
    // The repeats are included because each will use up one number. Without repeats, the largest
    // next that passes is 2147483647 - 16777216 = 2130706431.
    if (next + repeated + kIdRoom > std::numeric_limits<std::int32_t>::max()) {
        std::int32_t counter = 1;
        forEachId(sequence, [&](std::int32_t& id) { id = counter++; });
        sequence.nextId = counter;
        return;
    }
    sequence.nextId = static_cast<std::int32_t>(next);
    if (repeated == 0)
        return;
    // The set still holds every id from the first pass; without clearing it, each id would look
    // like a repeat.
    seen.clear();
    forEachId(sequence, [&](std::int32_t& id) {
        // New ids come from above every existing one, so they cannot match an id visited later and
        // need not be added to the set.
        if (!seen.insert(id).second)
            id = sequence.nextId++;
    });
}

// Clips of one track must not overlap, which every edit relies on: a clip that starts before the end of
// one kept earlier on its track (in start order) moves, with its frames unchanged, to the first track of
// its kind added for such clips where it fits; the tracks are added after the existing ones as needed.
void separateOverlaps(Sequence& sequence)
{
    // Video and audio are handled apart, so a displaced clip stays among tracks of its own kind.
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        std::vector<Clip> displaced;
        for (Track& track : edit::tracksOfKind(sequence, kind)) {
            std::vector<Clip> kept;
            kept.reserve(track.clips.size());
            for (Clip& clip : track.clips) {
                // The last kept clip has the latest end, as kept clips are in start order and do
                // not overlap. With clips 0-100, 50-80, 90-120 and 100-130 (end exclusive), the
                // second and third are displaced, while the fourth starts exactly at the end and
                // stays.
                if (!kept.empty() && clip.start < edit::clipEnd(kept.back()))
                    displaced.push_back(std::move(clip));
                else
                    kept.push_back(std::move(clip));
            }
            track.clips = std::move(kept);
        }
        // Displaced clips may come from several tracks, so they are sorted again; this lets the
        // search below check only each added track's last clip. The stable sort keeps track order
        // among equal starts.
        std::stable_sort(displaced.begin(), displaced.end(),
                         [](const Clip& a, const Clip& b) { return a.start < b.start; });
        // Taken before any track is added, so the search never puts a clip into a gap on an
        // existing track.
        const std::size_t firstAdded = edit::tracksOfKind(sequence, kind).size();
        for (Clip& clip : displaced) {
            std::vector<Track>& tracks = edit::tracksOfKind(sequence, kind);
            std::size_t index = firstAdded;
            // Added tracks always have a last clip, because each receives one right after it is
            // created. Displaced clips 50-80, 70-95 and 90-120 need two tracks: the second clashes
            // with the first, and the third fits behind the first again.
            while (index < tracks.size() && clip.start < edit::clipEnd(tracks[index].clips.back()))
                ++index;
            if (index == tracks.size())
                sequence.addTrack(kind);
            edit::tracksOfKind(sequence, kind)[index].clips.push_back(std::move(clip));
        }
    }
}

} // namespace

// Optional members are left out when they hold what clipFromJson assumes in their absence; a new
// default must change on both sides.
void writeClip(JsonWriter& writer, const Clip& clip)
{
    writer.beginObject();
    writer.member("id", clip.id)
        .member("kind", clipKindName(clip.kind))
        .member("media", clip.media)
        .member("name", clip.name)
        .member("start", clip.start)
        .member("dur", clip.dur)
        .member("in", clip.in)
        .member("speed", clip.speed)
        .member("srcLen", clip.srcLen)
        .member("link", clip.link)
        .member("enabled", clip.enabled)
        .member("colour", clip.colour);
    // Other kinds lose these two on saving; an absent angle reads back as -1.
    if (clip.kind == ClipKind::nest)
        writer.member("sequence", clip.sequence).member("angle", clip.angle);
    if (clip.reversed)
        writer.member("reversed", true);
    if (clip.audioType != AudioRole::none)
        writer.member("audioType", audioRoleName(clip.audioType));
    if (clip.hold >= 0.0)
        writer.member("hold", clip.hold);
    if (clip.interpolation != TimeInterpolation::frameSampling)
        writer.member("interpolation", clip.interpolation == TimeInterpolation::opticalFlow ? "flow" : "blend");
    writer.key("effects");
    writeEffects(writer, clip.effects);
    if (clip.tin.inUse()) {
        writer.key("tin");
        writeTransition(writer, clip.tin);
    }
    if (clip.tout.inUse()) {
        writer.key("tout");
        writeTransition(writer, clip.tout);
    }
    // Text and shape content is stored only for the matching kind, so a clip of another kind reads
    // back with the default content.
    if (clip.kind == ClipKind::text) {
        writer.key("text");
        writeClipText(writer, clip.text);
    }
    if (clip.kind == ClipKind::shape) {
        writer.key("shape");
        writeClipShape(writer, clip.shape);
    }
    writer.endObject();
}

void writeSequence(JsonWriter& writer, const Sequence& sequence)
{
    writer.beginObject();
    writer.member("id", sequence.id)
        .member("multicam", sequence.multicam)
        .member("name", sequence.name)
        .member("width", sequence.width)
        .member("height", sequence.height)
        .member("fps", sequence.fps);
    if (sequence.master != 0.0)
        writer.member("master", sequence.master);
    // Skipping sdr relies on a new Sequence starting with it, since sequenceFromJson leaves the
    // colour untouched when the name is absent or unknown.
    if (sequence.colour != Sequence::Colour::sdr)
        writer.member("colour", sequence.colour == Sequence::Colour::hlg ? "hlg" : "pq");
    if (sequence.highPrecision)
        writer.member("highPrecision", true);
    writer.member("audioRate", sequence.audioRate)
        .member("nextId", sequence.nextId)
        .member("in", sequence.in)
        .member("out", sequence.out)
        .member("srcV", sequence.srcV)
        .member("srcA", sequence.srcA);
    writer.key("video");
    writeArray(writer, sequence.video, writeTrack);
    writer.key("audio");
    writeArray(writer, sequence.audio, writeTrack);
    if (!sequence.buses.empty()) {
        writer.key("buses");
        writeArray(writer, sequence.buses, [](JsonWriter& w, const AudioBus& bus) {
            w.beginObject();
            w.member("name", bus.name).member("volume", bus.volume).member("muted", bus.muted);
            w.key("effects");
            writeEffects(w, bus.effects);
            w.endObject();
        });
    }
    writer.key("markers");
    writeArray(writer, sequence.markers, [](JsonWriter& w, const Marker& marker) {
        w.beginObject();
        w.member("frame", marker.frame)
            .member("name", marker.name)
            .member("colour", marker.colour)
            .member("duration", marker.duration)
            .member("comment", marker.comment);
        w.endObject();
    });
    writer.key("captions");
    writeArray(writer, sequence.captions, [](JsonWriter& w, const Caption& caption) {
        w.beginObject();
        w.member("start", caption.start).member("end", caption.end).member("text", caption.text);
        w.endObject();
    });
    const CaptionStyle& style = sequence.captionStyle;
    writer.key("captionStyle");
    writer.beginObject();
    writer.member("size", style.size).member("colour", style.colour).member("background", style.background).member("margin", style.margin);
    writer.endObject();
    // Stored as the opposite flag, so that a file without the member reads as captions visible.
    if (!sequence.captionsVisible)
        writer.member("captionsHidden", true);
    writer.endObject();
}

// Single values are converted leniently along the way; only the two checks near the end can refuse
// the sequence, and they do so before any repair.
ReadResult<Sequence> sequenceFromJson(const JsonValue& object)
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
    if (!isValidAudioRate(sequence.audioRate))
        sequence.audioRate = Sequence{}.audioRate;
    sequence.nextId = toInt32(object.get("nextId"));
    // Both points read as -1 when absent, and any lower value is raised to -1, so -500 gives the
    // same result as no member.
    sequence.in = std::clamp<std::int64_t>(int64Or(object, "in", -1), -1, edit::kMaxFrame);
    sequence.out = std::clamp<std::int64_t>(int64Or(object, "out", -1), -1, edit::kMaxFrame);
    sequence.srcV = toInt32(object.get("srcV"));
    sequence.srcA = toInt32(object.get("srcA"));
    forEachElement(object.get("video"), [&](const JsonValue& track) { sequence.video.push_back(trackFromJson(track, TrackType::video)); });
    forEachElement(object.get("audio"), [&](const JsonValue& track) { sequence.audio.push_back(trackFromJson(track, TrackType::audio)); });
    forEachElement(object.get("buses"), [&](const JsonValue& entry) {
        AudioBus bus;
        bus.name = textOf(entry, "name");
        bus.volume = entry.get("volume").toDouble();
        bus.muted = entry.get("muted").toBool();
        bus.effects = effectsFromJson(entry.get("effects"));
        sequence.buses.push_back(std::move(bus));
    });
    forEachElement(object.get("captions"), [&](const JsonValue& entry) {
        sequence.captions.push_back(
                {boundedFrame(entry.get("start").toInt()), boundedFrame(entry.get("end").toInt()), textOf(entry, "text")});
    });
    // Members missing from the style object take the record's defaults one by one; a style that is
    // not an object leaves the whole default style in place.
    if (const JsonValue style = object.get("captionStyle"); style.isObject()) {
        const CaptionStyle defaults;
        sequence.captionStyle.size = doubleOr(style, "size", defaults.size);
        sequence.captionStyle.colour = colourOr(style, "colour", defaults.colour);
        sequence.captionStyle.background = colourOr(style, "background", defaults.background);
        sequence.captionStyle.margin = doubleOr(style, "margin", defaults.margin);
    }
    sequence.captionsVisible = !object.get("captionsHidden").toBool();
    forEachElement(object.get("markers"), [&](const JsonValue& entry) {
        sequence.markers.push_back({boundedFrame(entry.get("frame").toInt()), textOf(entry, "name"),
                                    toColour(entry.get("colour")),
                                    std::clamp<std::int64_t>(entry.get("duration").toInt(), 0, edit::kMaxFrame),
                                    textOf(entry, "comment")});
    });

    // Infinite, NaN or absurd sizes and rates would reach frame buffers and time divisions later.
    if (!isValidFrameSize(sequence.width) || !isValidFrameSize(sequence.height) || !isValidFrameRate(sequence.fps))
        return {std::nullopt, tr("Invalid sequence settings")};
    // Both kinds are required: a sequence with video tracks but no audio track is refused too.
    if (sequence.video.empty() || sequence.audio.empty())
        return {std::nullopt, tr("Sequence has no tracks")};
    // Ids are settled first, while clips still sit on the tracks they were read into, so a
    // repeated id stays with the first holder in that order. It also means nextId is above every
    // id before separateOverlaps adds tracks.
    repairIds(sequence);
    separateOverlaps(sequence);
    return {std::move(sequence), {}};
}

} // namespace lirvo
