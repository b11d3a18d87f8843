/*
 * Converts the parts of a clip, namely effects with their keyframes, transitions, titles and
 * shapes, to JSON values and back. Each writer has a reader that must use the same key names.
 * Readers repair instead of failing: unknown effects are skipped, keys are sorted and merged, some
 * numbers are held to their range, and titles fall back to defaults for missing keys. Effects and
 * transitions are stored by name but shapes by number, so the order of the shape enumerators is
 * part of the file format.
 */
#include "model/ProjectFileEffects.h"

#include "model/DisplayNames.h"
#include "model/EffectCatalogue.h"
#include "model/ProjectFileValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo {

using pelorin::Var;
using namespace projectfile;

namespace {

// Key flags as the file stores them.
constexpr std::int64_t kFlagHold = 1;
// Each flag is its own bit, so a sum of them can be taken apart again. Changing a value would
// alter the meaning of saved files.
constexpr std::int64_t kFlagEaseIn = 2;
constexpr std::int64_t kFlagEaseOut = 4;

Var keyToVar(const Keyframe& key)
{
    Var entry = Var::array();
    entry.append(key.frame);
    entry.append(key.value);
    // Hold with easeOut gives 1 + 4 = 5, stored as [frame, value, 5]. A key with no flags has just
    // two elements.
    const std::int64_t flags =
        (key.hold ? kFlagHold : 0) + (key.easeIn ? kFlagEaseIn : 0) + (key.easeOut ? kFlagEaseOut : 0);
    if (flags != 0)
        entry.append(flags);
    return entry;
}

Keyframe keyFromVar(const Var& entry)
{
    Keyframe key;
    key.frame = entry.at(0).toInt();
    key.value = entry.at(1).toDouble();
    // A two-element entry keeps the flags of a fresh key. Bits other than the three known ones are
    // ignored.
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
    // The sort must be stable: keys on one frame stay in file order, which is what lets the later
    // one win below.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.frame < b.frame; });
    // Compacts in place; kept never passes i, so no key is overwritten before it is read. Frames
    // 5, 10, 10 become 5, 10, with the value of the last key.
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
    // NaN is passed on as NaN, while the clamp turns 1e300 or infinity into the largest float.
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(value, -kLargest, kLargest));
}

Var paramToVar(const Param& param)
{
    ObjectWriter object;
    object.add("v", param.value);
    // The keys list is written only for an animated parameter; the plain value is written in both
    // cases.
    if (!param.keys.empty())
        object.add("k", arrayOf(param.keys, keyToVar));
    return object.take();
}

} // namespace

Var effectsToVar(const std::vector<Effect>& effects)
{
    return arrayOf(effects, [](const Effect& effect) {
        ObjectWriter object;
        // The catalogue name identifies the effect in the file, so renumbering the types leaves
        // old projects readable, but renaming one makes its stored effects unknown.
        object.add("type", effectInfo(effect.type).name).add("on", effect.on).add("params", arrayOf(effect.params, paramToVar));
        if (!effect.data.empty())
            object.add("data", arrayOf(effect.data, [](float value) { return Var(static_cast<double>(value)); }));
        if (!effect.text.empty())
            object.add("text", effect.text);
        return object.take();
    });
}

std::vector<Effect> effectsFromVar(const Var& list)
{
    std::vector<Effect> effects;
    forEachElement(list, [&](const Var& object) {
        const std::optional<EffectType> type = effectTypeFromName(textOf(object, "type"));
        // Only this effect is lost; those around it keep their order.
        if (!type)
            return;
        // Starts from the catalogue's own effect, so its parameter count is fixed by the type and
        // not by the file.
        Effect effect = makeEffect(*type);
        effect.on = boolOr(object, "on", true);
        const Var& params = object.get("params");
        // With 3 stored parameters and 5 in the effect, the last two keep what makeEffect gave
        // them; stored extras are ignored.
        const std::size_t count = std::min(params.size(), effect.params.size());
        for (std::size_t i = 0; i < count; ++i) {
            const Var& stored = params.at(i);
            Param& param = effect.params[i];
            param.value = stored.get("v").toDouble();
            forEachElement(stored.get("k"), [&](const Var& key) { param.keys.push_back(keyFromVar(key)); });
            // Runs after the last key is appended, because the file's order cannot be relied on.
            sortAndMergeKeys(param.keys);
        }
        forEachElement(object.get("data"), [&](const Var& value) { effect.data.push_back(toFloat(value.toDouble())); });
        effect.text = textOf(object, "text");
        effects.push_back(std::move(effect));
    });
    return effects;
}

Var transitionToVar(const Transition& transition)
{
    // An unused transition becomes an empty value, which the reader turns back into a default
    // transition because it is not an object.
    if (!transition.inUse())
        return {};
    ObjectWriter object;
    object.add("type", transitionName(transition.type)).add("dur", transition.dur);
    if (transition.trimL > 0)
        object.add("trimL", transition.trimL);
    if (transition.trimR > 0)
        object.add("trimR", transition.trimR);
    return object.take();
}

Transition transitionFromVar(const Var& value)
{
    Transition transition;
    if (value.getObject() == nullptr)
        return transition;
    // An unknown name leaves the default type in place, yet the duration and trims are still read.
    if (const std::optional<TransitionType> type = transitionTypeFromName(textOf(value, "type")))
        transition.type = *type;
    transition.dur = value.get("dur").toInt();
    // Negative trims are raised to 0, in line with the writer, which stores only positive ones.
    transition.trimL = std::max<std::int64_t>(0, value.get("trimL").toInt());
    transition.trimR = std::max<std::int64_t>(0, value.get("trimR").toInt());
    return transition;
}

Var clipTextToVar(const ClipText& text)
{
    ObjectWriter object;
    object.add("text", text.text)
        .add("size", text.size)
        .add("colour", text.colour)
        .add("bold", text.bold)
        .add("bg", text.bg)
        .add("bgColour", text.bgColour)
        .add("font", text.font)
        .add("italic", text.italic)
        .add("align", text.align)
        .add("leading", text.leading)
        .add("stroke", text.stroke)
        .add("strokeColour", text.strokeColour)
        .add("shadow", text.shadow)
        .add("shadowColour", text.shadowColour)
        .add("shadowDistance", text.shadowDistance)
        .add("shadowAngle", text.shadowAngle)
        .add("shadowBlur", text.shadowBlur);
    return object.take();
}

ClipText clipTextFromVar(const Var& object)
{
    // Size and colour fall back to the record's defaults: zero would make the title invisible.
    const ClipText defaults;
    ClipText text;
    text.text = textOf(object, "text");
    text.size = doubleOr(object, "size", defaults.size);
    text.colour = colourOr(object, "colour", defaults.colour);
    text.bold = boolOr(object, "bold", false);
    text.bg = boolOr(object, "bg", false);
    // Unlike the other colours, a missing background colour becomes 0 and not the record's
    // default.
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

Var clipShapeToVar(const ClipShape& shape)
{
    ObjectWriter object;
    object.add("type", static_cast<std::int32_t>(shape.type))
        .add("w", shape.w)
        .add("h", shape.h)
        .add("corner", shape.corner)
        .add("filled", shape.filled)
        .add("fill", shape.fill)
        .add("stroke", shape.stroke)
        .add("strokeColour", shape.strokeColour);
    return object.take();
}

ClipShape clipShapeFromVar(const Var& object)
{
    // The clamp needs ellipse to be the last enumerator: a shape added after it would be read back
    // as an ellipse until this changes.
    constexpr std::int32_t kLastShape = static_cast<std::int32_t>(ShapeType::ellipse);
    ClipShape shape;
    // Limited before the cast so that the enum holds a known shape: 99 becomes ellipse and -1
    // becomes the shape numbered 0.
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
