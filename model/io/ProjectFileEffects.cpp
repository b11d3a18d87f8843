/*
 * Converts effects with their keyframes, transitions, titles and shapes between the clip records
 * and the project's JSON. Each writer has a reader that must agree with it on member names and on
 * the meaning of stored numbers. The readers repair instead of failing: frames are clamped, keys
 * are sorted and merged, and an effect with an unknown name is skipped. An effect starts as
 * makeEffect builds it, and the file then fills in its values.
 */
#include "model/io/ProjectFileEffects.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditRules.h"
#include "model/io/ProjectFileValues.h"
#include "model/records/DisplayNames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo {

using pelorin::JsonValue;
using pelorin::JsonWriter;
using namespace projectfile;

namespace {

// Key flags as the file stores them.
constexpr std::int64_t kFlagHold = 1;
constexpr std::int64_t kFlagEaseIn = 2;
constexpr std::int64_t kFlagEaseOut = 4;

// Writes a key as [frame, value], with the flags as a third element only when at least one is set,
// which keeps plain keys short.
void writeKey(JsonWriter& writer, const Keyframe& key)
{
    writer.beginArray();
    writer.value(key.frame);
    writer.value(key.value);
    // Each flag has a bit of its own, so the sum loses nothing: hold with ease-out gives 1 + 4 =
    // 5, and the reader finds bits 1 and 4 set and bit 2 clear. These numbers are in saved files,
    // so a new flag needs a new bit.
    const std::int64_t flags =
        (key.hold ? kFlagHold : 0) + (key.easeIn ? kFlagEaseIn : 0) + (key.easeOut ? kFlagEaseOut : 0);
    if (flags != 0)
        writer.value(flags);
    writer.endArray();
}

Keyframe keyFromJson(const JsonValue& entry)
{
    Keyframe key;
    // Keys may lie before frame 0, so the range is symmetric, unlike the one for transitions
    // below.
    key.frame = std::clamp(entry.at(0).toInt(), -edit::kMaxFrame, edit::kMaxFrame);
    key.value = entry.at(1).toDouble();
    // A key without the third element keeps Keyframe's own defaults. Since the writer omits it
    // when all flags are off, those defaults have to be off for a key to come back as it was.
    if (entry.size() >= 3) {
        const std::int64_t flags = entry.at(2).toInt();
        key.hold = (flags & kFlagHold) != 0;
        key.easeIn = (flags & kFlagEaseIn) != 0;
        key.easeOut = (flags & kFlagEaseOut) != 0;
    }
    return key;
}

// Evaluation searches the keys by frame, so they must be sorted with one per frame; of keys sharing a
// frame the one later in the file wins.
void sortAndMergeKeys(std::vector<Keyframe>& keys)
{
    const auto byFrame = [](const Keyframe& a, const Keyframe& b) { return a.frame < b.frame; };
    // The sort must be stable: the merge below keeps the last key of a frame, which is the later
    // one in the file only if equal frames stay in file order. Keys already in order skip the
    // sort.
    if (!std::is_sorted(keys.begin(), keys.end(), byFrame))
        std::stable_sort(keys.begin(), keys.end(), byFrame);
    // Packs the keys in place. "kept" counts the finished ones and never passes i, so no key is
    // overwritten before it is read. Frames 10, 10, 25 become the second key of frame 10 and then
    // 25, and the list shrinks to two.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (kept > 0 && keys[kept - 1].frame == keys[i].frame)
            keys[kept - 1] = keys[i];
        else
            keys[kept++] = keys[i];
    }
    keys.resize(kept);
}

// A double outside the float range has no defined conversion; hold it to the largest float instead.
float toFloat(double value)
{
    constexpr double kLargest = std::numeric_limits<float>::max();
    // NaN has no place in an ordering, so it goes round the clamp and stays NaN, while 1e300 is
    // held to about 3.4e38.
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(value, -kLargest, kLargest));
}

void writeParam(JsonWriter& writer, const Param& param)
{
    writer.beginObject();
    writer.member("v", param.value);
    // Without keys only the fixed value "v" is stored; with keys it is still written beside them.
    if (!param.keys.empty()) {
        writer.key("k");
        writeArray(writer, param.keys, writeKey);
    }
    writer.endObject();
}

} // namespace

void writeEffects(JsonWriter& writer, const std::vector<Effect>& effects)
{
    writeArray(writer, effects, [](JsonWriter& w, const Effect& effect) {
        w.beginObject();
        // A kind the catalogue does not have (made by a newer version, say) keeps its number, so it is
        // read back as itself instead of becoming another kind's effect.
        const EffectInfo& info = effectInfo(effect.type);
        if (info.type == effect.type)
            w.member("type", info.name);
        else
            w.member("type", static_cast<std::int64_t>(effect.type));
        w.member("on", effect.on);
        w.key("params");
        writeArray(w, effect.params, writeParam);
        if (!effect.data.empty()) {
            w.key("data");
            // Widening a float to a double is exact, so this step does not change the value.
            writeArray(w, effect.data, [](JsonWriter& out, float value) { out.value(static_cast<double>(value)); });
        }
        if (!effect.text.empty())
            w.member("text", effect.text);
        w.endObject();
    });
}

std::vector<Effect> effectsFromJson(const JsonValue& list)
{
    std::vector<Effect> effects;
    forEachElement(list, [&](const JsonValue& object) {
        const JsonValue typeValue = object.get("type");
        const int storedKind = typeValue.kind();
        // The writer stores a name for a kind in the catalogue and a number for others, so both
        // forms are read. A number becomes the type directly, with no lookup, which is what lets
        // an unfamiliar kind survive loading and saving again.
        const std::optional<EffectType> type =
                storedKind == pelorin::Var::kindInt || storedKind == pelorin::Var::kindDouble
                        ? std::optional<EffectType>(static_cast<EffectType>(toInt32(typeValue)))
                        : effectTypeFromName(textOf(object, "type"));
        // Only this effect is left out; the others keep their order.
        if (!type)
            return;
        Effect effect = makeEffect(*type);
        effect.on = boolOr(object, "on", true);
        const JsonValue params = object.get("params");
        // Parameters are matched by position, so their order is part of the file format. If the
        // effect has three and the file two, the third keeps the value from makeEffect; if the
        // file has five, the last two are ignored.
        const std::size_t count = std::min(params.size(), effect.params.size());
        for (std::size_t i = 0; i < count; ++i) {
            const JsonValue stored = params.at(i);
            Param& param = effect.params[i];
            param.value = stored.get("v").toDouble();
            forEachElement(stored.get("k"), [&](const JsonValue& key) { param.keys.push_back(keyFromJson(key)); });
            sortAndMergeKeys(param.keys);
        }
        forEachElement(object.get("data"), [&](const JsonValue& value) { effect.data.push_back(toFloat(value.toDouble())); });
        effect.text = textOf(object, "text");
        effects.push_back(std::move(effect));
    });
    return effects;
}

void writeTransition(JsonWriter& writer, const Transition& transition)
{
    // An unused transition is stored as null, which the reader, finding no object, turns back into
    // a default Transition.
    if (!transition.inUse()) {
        writer.null();
        return;
    }
    writer.beginObject();
    writer.member("type", transitionName(transition.type)).member("dur", transition.dur);
    if (transition.trimL > 0)
        writer.member("trimL", transition.trimL);
    if (transition.trimR > 0)
        writer.member("trimR", transition.trimR);
    writer.endObject();
}

Transition transitionFromJson(const JsonValue& value)
{
    Transition transition;
    if (!value.isObject())
        return transition;
    // An unknown name leaves the default type in place, but the lengths below are still read.
    if (const std::optional<TransitionType> type = transitionTypeFromName(textOf(value, "type")))
        transition.type = *type;
    // A negative length becomes 0. The template argument is spelled out because the plain 0 is an
    // int and the other values are 64-bit, which would leave the type ambiguous.
    transition.dur = std::clamp<std::int64_t>(value.get("dur").toInt(), 0, edit::kMaxFrame);
    transition.trimL = std::clamp<std::int64_t>(value.get("trimL").toInt(), 0, edit::kMaxFrame);
    transition.trimR = std::clamp<std::int64_t>(value.get("trimR").toInt(), 0, edit::kMaxFrame);
    return transition;
}

// Writes the members whatever their value, so that a saved title keeps its look if ClipText's
// defaults change later.
void writeClipText(JsonWriter& writer, const ClipText& text)
{
    writer.beginObject();
    writer.member("text", text.text)
        .member("size", text.size)
        .member("colour", text.colour)
        .member("bold", text.bold)
        .member("bg", text.bg)
        .member("bgColour", text.bgColour)
        .member("font", text.font)
        .member("italic", text.italic)
        .member("align", text.align)
        .member("leading", text.leading)
        .member("stroke", text.stroke)
        .member("strokeColour", text.strokeColour)
        .member("shadow", text.shadow)
        .member("shadowColour", text.shadowColour)
        .member("shadowDistance", text.shadowDistance)
        .member("shadowAngle", text.shadowAngle)
        .member("shadowBlur", text.shadowBlur);
    writer.endObject();
}

ClipText clipTextFromJson(const JsonValue& object)
{
    // Size and colour fall back to the record's defaults: zero would make the title invisible.
    const ClipText defaults;
    ClipText text;
    text.text = textOf(object, "text");
    text.size = doubleOr(object, "size", defaults.size);
    text.colour = colourOr(object, "colour", defaults.colour);
    // The bold, bg, bgColour and italic members fall back to fixed values here rather than to the
    // record's defaults, so changing those defaults does not affect files that lack them.
    text.bold = boolOr(object, "bold", false);
    text.bg = boolOr(object, "bg", false);
    text.bgColour = colourOr(object, "bgColour", 0);
    text.font = textOf(object, "font");
    text.italic = boolOr(object, "italic", false);
    text.align = int32Or(object, "align", defaults.align);
    text.leading = doubleOr(object, "leading", defaults.leading);
    text.stroke = doubleOr(object, "stroke", defaults.stroke);
    text.strokeColour = colourOr(object, "strokeColour", defaults.strokeColour);
    text.shadow = boolOr(object, "shadow", defaults.shadow);
    text.shadowColour = colourOr(object, "shadowColour", defaults.shadowColour);
    text.shadowDistance = doubleOr(object, "shadowDistance", defaults.shadowDistance);
    text.shadowAngle = doubleOr(object, "shadowAngle", defaults.shadowAngle);
    text.shadowBlur = doubleOr(object, "shadowBlur", defaults.shadowBlur);
    return text;
}

void writeClipShape(JsonWriter& writer, const ClipShape& shape)
{
    writer.beginObject();
    // The type is stored as its number, not by name, so the order of the ShapeType enumerators is
    // part of the file format.
    writer.member("type", static_cast<std::int32_t>(shape.type))
        .member("w", shape.w)
        .member("h", shape.h)
        .member("corner", shape.corner)
        .member("filled", shape.filled)
        .member("fill", shape.fill)
        .member("stroke", shape.stroke)
        .member("strokeColour", shape.strokeColour);
    writer.endObject();
}

ClipShape clipShapeFromJson(const JsonValue& object)
{
    // Rests on ellipse being the last enumerator: a type added after it would be read back as an
    // ellipse until this constant is moved on. Numbers below the range become the first type.
    constexpr std::int32_t kLastShape = static_cast<std::int32_t>(ShapeType::ellipse);
    ClipShape shape;
    shape.type = static_cast<ShapeType>(std::clamp(toInt32(object.get("type")), 0, kLastShape));
    shape.w = object.get("w").toDouble();
    shape.h = object.get("h").toDouble();
    shape.corner = object.get("corner").toDouble();
    shape.filled = object.get("filled").toBool();
    shape.fill = toColour(object.get("fill"));
    shape.stroke = object.get("stroke").toDouble();
    shape.strokeColour = toColour(object.get("strokeColour"));
    return shape;
}

} // namespace lirvo
