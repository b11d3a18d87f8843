// Adding, removing and tuning a clip's effects and masks, with or without keyframes.

#include "editor/Editor.h"
#include "base/UndoNames.h"
#include "mcp/ClipViews.h"
#include "mcp/EffectArgs.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/catalogue/MaskPath.h"
#include "model/records/DisplayNames.h"
#include "render/Mask.h"

#include "pelorin/core/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <unordered_map>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// Shape codes handed to Editor::addMask. An ellipse has no constant here: it goes as 0, the value
// left when neither of these two shapes is named.
constexpr std::int32_t kRectangleMask = 1;
constexpr std::int32_t kBezierMask = 2;
// Outline points are held to this many sequence pixels from the clip's centre, far past any frame, so that
// they fit the 32-bit floats the outline is kept in.
constexpr double kMaxMaskCoordinate = 1e6;
// Motion and Opacity parameters by position.
constexpr std::size_t kPositionX = 0;
constexpr std::size_t kPositionY = 1;
constexpr std::size_t kScale = 2;
constexpr std::size_t kRotation = 3;
// The same position as kPositionX, but in the Opacity effect's list instead of Motion's: a
// position means something only together with its effect type.
constexpr std::size_t kOpacity = 0;

// A point's coordinate as a mask setting: 0 for what is not a finite number.
double settingValue(const Var& value) { return numberOf(value).value_or(0.0); }

// The index is not checked here, so it has to come from effectArg or another source that has
// already held it to this clip's list.
const Effect& effectAt(const Clip& clip, std::int32_t index) { return clip.effects[static_cast<std::size_t>(index)]; }

// Finds the effect afresh in the sequence an edit is given, so the edit does not write through a
// reference taken before it began. The clip must exist there and the index be in range, as neither
// is checked.
Effect& effectIn(Sequence& s, std::int32_t clipId, std::int32_t index)
{
    return s.findClip(clipId)->effects[static_cast<std::size_t>(index)];
}

// Looks the clip up again after the edit, so the reply shows the values as they are now stored and
// not as the caller sent them. The index must still name the same effect.
ToolResult effectResult(const Editor& editor, std::int32_t clipId, std::int32_t index)
{
    const Clip& clip = requireClip(editor, clipId);
    return ToolResult::jsonText(effectJson(effectAt(clip, index), index));
}

// Resolves the name, turns down what does not suit the clip, adds through the editor and then
// judges success by whether the effect list grew. Every check on the effect comes before the edit,
// so a refused effect leaves the clip as it was.
ToolResult addEffect(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    // The clip is looked up again by this id after the edit, so nothing below relies on the
    // reference staying valid through it.
    const std::int32_t clipId = clip.id;
    editor.requireUnlocked({clipId});
    const std::string name = stringArg(args, "effect", "");
    std::optional<EffectType> type = effectTypeFromName(name);
    // When the direct lookup finds nothing, the catalogue is searched with the looser comparison,
    // under which "gaussian-blur" finds "Gaussian Blur". The first match in catalogue order is
    // taken.
    if (!type) {
        for (const EffectInfo& info : effectCatalogue()) {
            if (namesMatch(info.name, name)) {
                type = info.type;
                break;
            }
        }
    }
    if (!type)
        throw ToolError("effect: Unknown effect \"" + name + "\" (see list_effects)");
    const EffectInfo& info = effectInfo(*type);
    const std::string n(info.name);
    if (info.builtIn)
        throw ToolError("effect: " + n + " is built into every clip: use set_effect_param");
    const bool audio = clip.kind == ClipKind::audio;
    // Equal flags mean a mismatch: a video effect on an audio clip compares true with true, an
    // audio effect on a visual clip false with false. Both are refused, and the clip's kind
    // decides which message is given.
    if (info.video == audio)
        throw ToolError("effect: " + n + (audio ? " is a video effect" : " is an audio effect"));
    if (!isEffectApplicable(*type, clip))
        throw ToolError("effect: " + n + (*type == EffectType::typewriter ? " works on text clips only"
                                                             : " works on text and shape clips only"));
    const std::size_t before = clip.effects.size();
    editor.addEffect(clipId, *type);
    const Clip& after = requireClip(editor, clipId);
    // The editor leaves a clip on a locked track alone: that is no success.
    if (after.effects.size() == before)
        throw ToolError("Could not add " + n + " (locked track)");
    // The last entry is reported as the new effect: when the list grows from three entries to
    // four, that is index 3.
    const auto last = static_cast<std::int32_t>(after.effects.size()) - 1;
    return ToolResult::jsonText(effectJson(effectAt(after, last), last));
}

// The closed outline through the points, centred on their mean; its centre.
struct Outline {
    MaskPath path;
    double cx = 0.0;
    double cy = 0.0;
};

// Splits the caller's points into a centre, which becomes the mask's position, and offsets from
// it, which become the path. The points (0,0), (30,0), (30,30), (0,30) give the centre (15,15) and
// the offsets (-15,-15), (15,-15), (15,15), (-15,15). The list must not be empty, because the mean
// divides by its size; addMask asks for at least three points first.
Outline bezierOutline(const Var& points, bool smooth)
{
    // Serves both the mean and the offsets, so both see the same limited values. An entry that is
    // not a number counts as 0 in each.
    const auto coordinate = [](const Var& point, std::size_t axis) {
        return std::clamp(settingValue(point.at(axis)), -kMaxMaskCoordinate, kMaxMaskCoordinate);
    };
    Outline outline;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        outline.cx += coordinate(points.at(i), 0);
        outline.cy += coordinate(points.at(i), 1);
    }
    outline.cx /= static_cast<double>(n);
    outline.cy /= static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        MaskPoint point;
        // The subtraction is done in double and only the offset is narrowed to float, which keeps
        // more precision for a small outline far from the clip's centre.
        point.x = static_cast<float>(coordinate(points.at(i), 0) - outline.cx);
        point.y = static_cast<float>(coordinate(points.at(i), 1) - outline.cy);
        outline.path.points.push_back(point);
    }
    if (smooth) {
        std::vector<MaskPoint>& p = outline.path.points;
        const std::vector<MaskPoint> corners = p;
        for (std::size_t j = 0; j < n; ++j) {
            // The outline is closed, so neighbours wrap round. Adding n before taking 1 away keeps
            // the unsigned index from going below zero: with four points, corner 0 has corner 3
            // before it and corner 1 after it.
            const MaskPoint& next = corners[(j + 1) % n];
            const MaskPoint& previous = corners[(j + n - 1) % n];
            // A sixth of the step from the previous to the next corner is the usual Catmull-Rom to
            // Bezier conversion. For offset (-15,-15) in the square above, next (15,-15) and
            // previous (-15,15) give dx 5 and dy -5. The in handle is the out handle reversed, so
            // the curve passes through the corner without a kink.
            const float dx = (next.x - previous.x) / 6.0f;
            const float dy = (next.y - previous.y) / 6.0f;
            p[j].inX = -dx;
            p[j].inY = -dy;
            p[j].outX = dx;
            p[j].outY = dy;
        }
    }
    outline.path.closed = true;
    return outline;
}

// Checks and reads every argument first, then hands the editor one request: the shape code, the
// outline, the effect to limit and the follow-up edits that fill in the new mask's parameters. The
// editor's answer is the index the reply is built from.
ToolResult addMask(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    const std::int32_t clipId = clip.id;
    editor.requireUnlocked({clipId});
    if (clip.kind == ClipKind::audio)
        throw ToolError("clip_id: Masks work on video, image, title, shape and colour clips");
    // -1 stands for no effect to limit, in which case the mask cuts the clip itself. It is
    // replaced only when limit_effect names an added video effect.
    std::int32_t limit = -1;
    if (isGiven(args, "limit_effect")) {
        limit = effectArg(clip, args, "limit_effect");
        const EffectInfo& info = effectInfo(effectAt(clip, limit).type);
        if (info.builtIn || !info.video)
            throw ToolError("limit_effect: must be an added video effect (e.g. Tintara Color, Gaussian Blur)");
    }
    const std::string shape = stringArg(args, "shape", "");
    // Any text other than these two names yields 0, the ellipse. A new shape therefore needs its
    // own code here as well as its name in the tool's schema.
    const std::int32_t code = shape == "rectangle" ? kRectangleMask : shape == "bezier" ? kBezierMask : 0;
    // What the shape does not take would be answered as set: a bezier is placed by its points, the others
    // by their box.
    static constexpr std::array<const char*, 4> kBoxSettings = {"center_x", "center_y", "width", "height"};
    static constexpr std::array<const char*, 2> kPointSettings = {"points", "smooth"};
    const bool bezier = code == kBezierMask;
    // Goes through the settings of the other kind of shape, so that a rectangle given "points" or
    // a bezier given "width" is refused by the name of that argument.
    for (const char* name : bezier ? std::span<const char* const>(kBoxSettings) : std::span<const char* const>(kPointSettings))
        if (isGiven(args, name))
            throw ToolError(fmt::format("{}: {}", name, bezier ? "a bezier mask is placed by its points"
                                                               : "only a bezier mask takes points"));

    // Read before any change: the edits below only copy these in.
    std::optional<Outline> outline;
    // The outline stays unset for the box shapes, and the code below tests it to decide whether to
    // set a position and pass a path.
    if (code == kBezierMask) {
        const Var& points = args.get("points");
        if (points.size() < 3)
            throw ToolError("points: A bezier mask needs at least 3 points");
        outline = bezierOutline(points, boolArg(args, "smooth", false));
    }
    // Pairs of parameter position and value. Only settings the caller gave are listed, so the
    // others keep what the new mask starts with.
    std::vector<std::pair<std::size_t, double>> settings;
    if (code != kBezierMask) {
        const std::pair<const char*, std::size_t> placement[] = {
            {"center_x", maskparam::centreX}, {"center_y", maskparam::centreY}, {"width", maskparam::width}, {"height", maskparam::height}};
        for (const auto& [key, index] : placement)
            if (isGiven(args, key))
                settings.emplace_back(index, numberArg(args, key, 0.0));
    }
    // Feather and inversion hold for every shape, so they are read outside the box branch. A
    // feather of -5 becomes 0, and inverted is stored as 1 or 0 because parameter values are
    // numbers.
    if (isGiven(args, "feather"))
        settings.emplace_back(maskparam::feather, std::max(0.0, numberArg(args, "feather", 0.0)));
    if (isGiven(args, "inverted"))
        settings.emplace_back(maskparam::inverted, boolArg(args, "inverted", false) ? 1.0 : 0.0);

    // The steps capture outline and settings by reference, so they may run only while this call is
    // still on the stack. Kept for later, they would read locals that no longer exist.
    Editor::Steps<Editor::EffectEdit> then;
    // Puts back the centre that bezierOutline took out of the points: a centre of 15 and an offset
    // of -15 place the point at 0 again, where the caller asked for it.
    if (outline)
        then.emplace_back("Mask Position", [&](Effect& mask) {
            mask.params[maskparam::centreX].value = outline->cx;
            mask.params[maskparam::centreY].value = outline->cy;
        });
    then.emplace_back("Mask Settings", [&](Effect& mask) {
        for (const auto& [index, value] : settings)
            mask.params[index].value = value;
    });
    // Only a bezier has a path to encode; the other shapes pass an empty list. A negative result
    // means no mask was added, so it must be tested before it is used as an index.
    const std::int32_t m = editor.addMask(clipId, code, outline ? outline->path.encode() : std::vector<float>{}, limit, then);
    if (m < 0)
        throw ToolError("Could not add a mask to this clip");
    return effectResult(editor, clipId, m);
}

// Starts the tracking and returns without waiting for it. The reply therefore says only that it
// has begun, and the keyframes have to be read later through get_clip.
ToolResult trackMask(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    const std::int32_t clipId = clip.id;
    editor.requireUnlocked({clipId});
    if (clip.kind != ClipKind::video)
        throw ToolError("clip_id: Mask tracking works on video clips");
    // Without an argument the editor's active mask for the clip is used. That index can be
    // negative, unlike one from effectArg, which throws instead.
    const std::int32_t index =
        isGiven(args, "effect") ? effectArg(clip, args, "effect") : editor.activeMaskIndex(clipId);
    // The sign is tested first because effectAt does not check its index. The type test catches a
    // caller who named an effect that is not a mask.
    if (index < 0 || effectAt(clip, index).type != EffectType::mask)
        throw ToolError("The clip has no mask (add_mask)");
    // Forward is the default: a direction left out reads as an empty text, which is not
    // "backward".
    const bool forward = stringArg(args, "direction", "") != "backward";
    editor.trackMask(clipId, index, forward);
    // The progress is asked for straight after the start, and a negative value is taken to mean
    // that no tracking is running for the clip.
    if (editor.maskTrackingProgress(clipId) < 0.0)
        throw ToolError("Could not start tracking (the clip's media must be an online video file)");
    return ToolResult::text("Tracking started in the background; get_clip shows the mask's keyframes when it is done");
}

// Success is judged as in addEffect, by the length of the list: the size is noted before the edit
// and compared with that of the clip found again afterwards. An unchanged size is reported as a
// failure.
ToolResult removeEffect(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    const std::int32_t clipId = clip.id;
    editor.requireUnlocked({clipId});
    const std::int32_t index = effectArg(clip, args, "effect");
    const EffectInfo& info = effectInfo(effectAt(clip, index).type);
    if (info.builtIn)
        throw ToolError("effect: Built-in effects cannot be removed");
    // Copied before the removal, because afterwards the index no longer leads to this effect.
    const std::string name(info.name);
    const std::size_t before = clip.effects.size();
    editor.removeEffect(clipId, index);
    if (requireClip(editor, clipId).effects.size() == before)
        throw ToolError("Could not remove " + name + " (locked track)");
    return ToolResult::text("Removed " + name);
}

// The parameter an argument names on an instance: the catalogue's descriptors, of which an instance read
// from a project file may carry fewer.
std::int32_t paramArg(const EffectInfo& info, const Effect& effect, const Var& value)
{
    // The smaller of the two sizes, so a position below it is valid both in the catalogue's
    // descriptors and in the instance's own values. Callers index both lists with the result.
    const auto count = static_cast<std::int32_t>(std::min(info.params.size(), effect.params.size()));
    std::int32_t p = -1;
    if (numberOf(value)) {
        const std::optional<std::int32_t> index = wholeInt32(value);
        if (!index)
            throw ToolError(fmt::format("param: expected a parameter's index (a whole number) or its name, got {}",
                                        pelorin::toJson(value)));
        p = *index;
    } else {
        const std::string text = value.toString();
        // The search covers all the catalogue's descriptors, even those this instance lacks, and
        // ends at the first match because p is then no longer negative.
        for (std::size_t i = 0; i < info.params.size() && p < 0; ++i)
            if (namesMatch(info.params[i].name, text))
                p = static_cast<std::int32_t>(i);
        if (p < 0) {
            std::string names;
            for (const ParamInfo& param : info.params)
                names += (names.empty() ? "" : ", ") + std::string(param.name);
            throw ToolError(fmt::format("param: \"{}\" has no parameter \"{}\" ({})", info.name, text, names));
        }
    }
    // Needed for names as well as numbers: if the catalogue has five parameters and the instance
    // carries three, a name found at position 4 is refused here instead of being read past the
    // end.
    if (p < 0 || p >= count)
        throw ToolError(fmt::format("param: Parameter index {} out of range ({} has {})", p, info.name, count));
    return p;
}

// Turns the value argument into the number a parameter stores: a packed colour, a choice's place
// in its list, or a plain number held to the descriptor's range.
double paramValue(const ParamInfo& d, const Var& args)
{
    if (d.colour)
        return static_cast<double>(colourArg(args, "value", 0));
    const Var& value = args.get("value");
    // Names are tried before numbers, so for choices "24|25|30" the text "25" gives place 1. A
    // text that matches no name but reads as a number, such as "2", goes on to be taken as a
    // place.
    if (d.choices && value.getString()) {
        const std::string text = value.toString();
        const std::vector<std::string> choices = splitChoices(d.choices);
        // The position in the list is the stored value, so splitChoices has to keep empty pieces:
        // dropping one would shift every choice after it.
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (namesMatch(choices[i], text))
                return static_cast<double>(i);
        if (!numberOf(value))
            throw ToolError(fmt::format("value: \"{}\" is not a choice of {} ({})", text, d.name, *d.choices));
    }
    const std::optional<double> number = numberOf(value);
    if (!number)
        throw ToolError("value: Value of " + std::string(d.name) + " must be a number");
    if (d.choices) {
        // A choice is one of a list: a number between two would be read as either, so only a place in it
        // names one. Beyond the list it is limited to the first or the last, as other values are.
        if (std::trunc(*number) != *number)
            throw ToolError(fmt::format("value: expected a choice of {} ({}) or its place from {} to {}, got {}", d.name,
                                        *d.choices, Var(d.min).toString(), Var(d.max).toString(), pelorin::toJson(value)));
    }
    // Numbers outside the range are limited, not refused: with a range of 0 to 100, 250 is stored
    // as 100. The reply shows the stored value, so the caller can see the difference.
    return std::clamp(*number, d.min, d.max);
}

// A value written at a clip frame: a static parameter keeps it as its value unless keys are wanted; an
// animated one gets it as the key on that frame.
void writeValue(Param& param, bool keyed, std::int64_t rel, double value)
{
    // Both conditions matter: a parameter that already has an animation takes a key even when none
    // was asked for, as its constant value is not what the animation shows.
    if (!keyed && !param.animated()) {
        param.value = value;
        return;
    }
    // Animation is switched on at the same frame before the value is written, so that setValueAt
    // meets an animated parameter.
    if (!param.animated())
        param.setAnimated(true, rel);
    param.setValueAt(rel, value);
}

// Takes two kinds of call: "enabled" alone switches the effect, while "param" with "value" sets a
// parameter and may switch the effect in the same edit. Everything is resolved and checked before
// perform, so the edit itself only writes.
ToolResult setEffectParam(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    const std::int32_t clipId = clip.id;
    editor.requireUnlocked({clipId});
    const std::int32_t e = effectArg(clip, args, "effect");
    const EffectInfo& info = effectInfo(effectAt(clip, e).type);
    const bool enabledGiven = isGiven(args, "enabled");
    const bool enabled = boolArg(args, "enabled", true);
    // Without a parameter there is nothing more to set, so this ends before the check that would
    // demand param and value.
    if (enabledGiven && !isGiven(args, "param")) {
        editor.perform("Effect On/Off", [&](Sequence& s) { effectIn(s, clipId, e).on = enabled; });
        return effectResult(editor, clipId, e);
    }
    if (!isGiven(args, "param") || !isGiven(args, "value"))
        throw ToolError("param and value are required");
    const std::int32_t p = paramArg(info, effectAt(clip, e), args.get("param"));
    const ParamInfo& d = info.params[static_cast<std::size_t>(p)];
    const double v = paramValue(d, args);
    // A frame given by itself asks for a key; keyframe: true asks for one without naming a frame,
    // and the playhead is then used.
    const bool keyed = isGiven(args, "at_frame") || boolArg(args, "keyframe", false);
    if (keyed && (d.choices || d.colour))
        throw ToolError(std::string(d.name) + " cannot be keyframed");
    // Keys count frames from the clip's start, not the sequence's: with the clip at 100, sequence
    // frame 150 becomes 50. It is worked out even when no key was asked for, since writeValue
    // needs it for a parameter that is already animated.
    const std::int64_t rel = frameArg(args, "at_frame", editor.sequence.fps, editor.playhead) - clip.start;
    const bool clear = boolArg(args, "clear_keyframes", false);
    editor.perform(undoName(undo_format::changeParameter, d.name), [&](Sequence& s) {
        Effect& effect = effectIn(s, clipId, e);
        if (enabledGiven)
            effect.on = enabled;
        Param& param = effect.params[static_cast<std::size_t>(p)];
        // Clearing has to come before the write; the other way round it would erase the key just
        // set.
        if (clear)
            param.keys.clear();
        writeValue(param, keyed, rel, v);
    });
    return effectResult(editor, clipId, e);
}

// Gathers the given values as a list of changes over two effects, checks that the clip can take
// each one, then writes them in a single edit named "Transform". Values not given are left alone.
ToolResult setTransform(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    const std::int32_t clipId = clip.id;
    editor.requireUnlocked({clipId});
    if (clip.kind == ClipKind::audio)
        throw ToolError("clip_id: Audio clips have no position");
    // Only at_frame asks for keys here. Without it a static parameter gets a constant value, while
    // an animated one gets a key at the playhead.
    const bool keyed = isGiven(args, "at_frame");
    const std::int64_t rel = frameArg(args, "at_frame", editor.sequence.fps, editor.playhead) - clip.start;
    const double w = editor.sequence.width;
    const double h = editor.sequence.height;
    struct Change {
        EffectType effect;
        std::size_t param;
        double value;
    };
    std::vector<Change> changes;
    // The caller counts from the frame's top-left corner, Motion from its centre. In a frame 1920
    // wide, x 960 is stored as 0 and x 0 as -960. The width is a double, so an odd size halves
    // exactly.
    if (isGiven(args, "x"))
        changes.push_back({EffectType::motion, kPositionX, numberArg(args, "x", 0) - w * 0.5});
    if (isGiven(args, "y"))
        changes.push_back({EffectType::motion, kPositionY, numberArg(args, "y", 0) - h * 0.5});
    if (isGiven(args, "scale_percent"))
        changes.push_back({EffectType::motion, kScale, numberArg(args, "scale_percent", 100)});
    if (isGiven(args, "rotation_degrees"))
        changes.push_back({EffectType::motion, kRotation, numberArg(args, "rotation_degrees", 0)});
    if (isGiven(args, "opacity_percent"))
        changes.push_back({EffectType::opacity, kOpacity, numberArg(args, "opacity_percent", 100)});
    // A clip from a project file may lack the built-in effects, or carry fewer parameters: found out
    // before anything changes.
    for (const Change& change : changes) {
        // Checks both that the effect is there and that its list reaches the position, because the
        // edit below dereferences and indexes without looking again.
        const Effect* effect = clip.findEffect(change.effect);
        if (!effect || effect->params.size() <= change.param)
            throw ToolError(change.effect == EffectType::motion ? "The clip has no Motion effect"
                                                                : "The clip has no Opacity effect");
    }
    editor.perform("Transform", [&](Sequence& s) {
        Clip* target = s.findClip(clipId);
        // Every change uses the same keyed flag and frame, so position, scale, rotation and
        // opacity land on one keyframe time.
        for (const Change& change : changes)
            writeValue(target->findEffect(change.effect)->params[change.param], keyed, rel, change.value);
    });
    const Clip& after = requireClip(editor, clipId);
    return ToolResult::jsonText(clipJson(editor.sequence, after, true));
}

ToolResult applyAnimationPreset(Editor& editor, const Var& args)
{
    const std::string text = stringArg(args, "preset", "");
    // Pop-in is what remains when none of the four names matches. A new preset needs its own
    // comparison here, or it would be applied as pop-in.
    const GraphicPreset preset = text == "fade_in"       ? GraphicPreset::fadeIn
                                 : text == "fade_out"    ? GraphicPreset::fadeOut
                                 : text == "fade_in_out" ? GraphicPreset::fadeInAndOut
                                 : text == "slide_up"    ? GraphicPreset::slideUp
                                                         : GraphicPreset::popIn;
    const std::vector<std::int32_t> ids = intListArg(args, "clip_ids");
    requireClips(editor, ids, "clip_ids");
    editor.requireUnlocked(ids);
    const std::string name(graphicPresetName(preset));
    editor.perform(name, [&](Sequence& s) {
        // One index for the call: a preset may name every clip of a long sequence.
        std::unordered_map<std::int32_t, Clip*> byId;
        byId.reserve(ids.size());
        // Each wanted id is entered first with no clip, so the walk over the tracks only has to
        // look up the clips it meets. An id listed twice takes one entry.
        for (const std::int32_t id : ids)
            byId.emplace(id, nullptr);
        // Both track lists are searched, because the caller may list the audio half of a linked
        // pair. The walk stores pointers into the sequence being edited, which is why the index is
        // built inside the edit.
        for (std::vector<Track>* tracks : {&s.video, &s.audio})
            for (Track& track : *tracks)
                for (Clip& clip : track.clips)
                    if (const auto it = byId.find(clip.id); it != byId.end() && !it->second)
                        it->second = &clip;
        // A sound has no picture to animate: the audio part of a linked pair is passed over, but a call
        // that names no visual clip would be answered as applied having done nothing.
        bool visual = false;
        // Follows the caller's list, not track order. Every id was entered above, so the lookup
        // adds nothing, and one whose clip was not found is still null and is skipped.
        for (const std::int32_t id : ids)
            if (Clip* clip = byId[id]; clip && clip->kind != ClipKind::audio) {
                clip->applyGraphicPreset(preset, s.fps);
                visual = true;
            }
        if (!visual)
            throw ToolError("clip_ids: every clip listed is an audio clip; animations are for visual clips");
    });
    return ToolResult::text("Applied " + name);
}

} // namespace

// Pairs each tool's name, description and argument schema with its handler. The schemas and
// handlers have to agree on argument names: additionalProperties is false, so an argument a
// handler reads must also be declared here.
void registerEffectTools(ToolRegistrar& r)
{
    // The lambda's parameter type fixes the signature all handlers share, so a function of another
    // shape does not compile here.
    const auto bind = [&r](ToolResult (*handler)(Editor&, const Var&)) { return r.bind(handler); };
    r.addTool("add_effect", "Add effect",
              "Add an effect to a clip by name (see list_effects), e.g. \"Gaussian Blur\", \"Tintara Color\", \"Gain\". Text and shape clips also take the Graphics styles: \"Drop Shadow\", \"Outer Glow\", \"Outline\", \"Gradient Fill\" and (text only) \"Typewriter\" - animate its Progress from 0 to 100. Returns its index.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"effect":{"type":"string"}},"required":["clip_id","effect"],"additionalProperties":false})",
              false, false, bind(addEffect));
    // The schema lists the arguments of all shapes together; which of them go with which shape is
    // checked in addMask. The three-point minimum is also left to the handler, with only a
    // description here.
    r.addTool("add_mask", "Add mask",
              "Add a mask to a visual clip: only the inside of the mask is shown (inverted: the outside). shape: ellipse / rectangle (center_x, center_y, width, height in sequence pixels relative to the clip's centre, before Motion), or bezier with points [[x, y], ...] (at least 3, relative to the clip's centre; optional smooth: true rounds the corners). feather softens the edge (pixels). Fine-tune with set_effect_param on the returned effect (\"Mask\": Feather, Expansion, Inverted, Rotation, Scale, Mask Opacity). With limit_effect (an effect index or name, e.g. \"Tintara Color\") the mask limits that effect instead of cutting the clip: the effect applies only inside it. Returns the effect index.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"shape":{"type":"string","enum":["ellipse","rectangle","bezier"]},"center_x":{"type":"number"},"center_y":{"type":"number"},"width":{"type":"number"},"height":{"type":"number"},"points":{"type":"array","items":{"type":"array","items":{"type":"number"},"minItems":2,"maxItems":2}},"smooth":{"type":"boolean"},"feather":{"type":"number"},"inverted":{"type":"boolean"},"limit_effect":{"type":["integer","string"]}},"required":["clip_id","shape"],"additionalProperties":false})",
              false, false, bind(addMask));
    // Only clip_id is required, because trackMask falls back to the active mask and to the forward
    // direction.
    r.addTool("track_mask", "Track mask",
              "Track a mask on a video clip so it follows what is inside it (a face, a sign...): from the playhead to the clip's end (forward) or start (backward). Writes keyframes for the mask's Center X/Y (and Rotation / Scale, by the mask's Track Method). Runs in the background; call get_clip to see the keyframes when it is done (a few seconds per second of video).",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"effect":{"type":["integer","string"]},"direction":{"type":"string","enum":["forward","backward"]}},"required":["clip_id"],"additionalProperties":false})",
              false, false, bind(trackMask));
    r.addTool("remove_effect", "Remove effect",
              "Remove an added effect from a clip (by index or name). Built-in Motion / Opacity / Volume cannot be removed.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"effect":{"type":["integer","string"]}},"required":["clip_id","effect"],"additionalProperties":false})",
              false, true, bind(removeEffect));
    // The param and value arguments are not marked required, since a call with "enabled" alone is
    // valid; setEffectParam checks for them itself. The schema is joined from three pieces, with
    // frameSchema supplying the value of "at_frame", so the text before it must end in a colon and
    // the text after it begin with a comma.
    r.addTool("set_effect_param", "Set effect parameter",
              "Set a parameter of a clip's effect (effect and parameter by name or index). With at_frame (or keyframe: true at the playhead) a keyframe is set there and the parameter becomes animated; otherwise the constant value is set (existing keyframes are kept unless clear_keyframes). Choice parameters take the choice name, colour parameters #RRGGBB. Built-in effects: Motion (Position X/Y are offsets from the frame centre, Scale %, Rotation), Opacity (Opacity %, Blend Mode), Volume (Level dB, Pan).",
              std::string(R"({"type":"object","properties":{"clip_id":{"type":"integer"},"effect":{"type":["integer","string"]},"param":{"type":["integer","string"]},"value":{"type":["number","string"]},"at_frame":)") +
                  frameSchema("sequence frame for a keyframe") +
                  R"(,"keyframe":{"type":"boolean","default":false},"clear_keyframes":{"type":"boolean","default":false},"enabled":{"type":"boolean","description":"turn the whole effect on / off"}},"required":["clip_id","effect"],"additionalProperties":false})",
              false, false, bind(setEffectParam));
    // Each value is optional, so one call can move a clip without touching its scale or opacity.
    // The piece after frameSchema starts with the brace that closes "properties".
    r.addTool("set_transform", "Position / scale / rotation / opacity",
              "Convenience for the built-in Motion and Opacity: x / y are the clip centre in sequence pixels (0,0 = top-left of the frame). With at_frame the values become keyframes there.",
              std::string(R"({"type":"object","properties":{"clip_id":{"type":"integer"},"x":{"type":"number"},"y":{"type":"number"},"scale_percent":{"type":"number","minimum":0},"rotation_degrees":{"type":"number"},"opacity_percent":{"type":"number","minimum":0,"maximum":100},"at_frame":)") +
                  frameSchema("keyframe frame") +
                  R"(},"required":["clip_id"],"additionalProperties":false})",
              false, false, bind(setTransform));
    // The preset names in the enum must match the comparisons in applyAnimationPreset letter for
    // letter.
    r.addTool("apply_animation_preset", "Animation preset",
              "Apply a ready-made animation (keyframes) to visual clips: fade_in, fade_out, fade_in_out, slide_up, pop_in.",
              R"({"type":"object","properties":{"clip_ids":{"type":"array","items":{"type":"integer"},"minItems":1},"preset":{"type":"string","enum":["fade_in","fade_out","fade_in_out","slide_up","pop_in"]}},"required":["clip_ids","preset"],"additionalProperties":false})",
              false, false, bind(applyAnimationPreset));
}

} // namespace lirvo::mcp
