// Titles, shapes, colour mattes and adjustment layers: created on the active sequence and restyled.

#include "editor/Editor.h"
#include "mcp/ClipViews.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "model/edit/EditRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// A title is named after this many bytes of its text.
constexpr std::size_t kTitleNameBytes = 40;
// A new shape's box is held to this many sequence pixels each way, far past any frame, before the editor
// rounds it.
constexpr double kMaxShapeExtent = 1e6;

// Every style argument, read and checked before anything changes, so that a bad colour leaves the project
// as it was.
struct TextStyle {
    // An empty member means the argument was not given, and the clip then keeps what it has. That
    // is how a call with "bold": false, which turns bold off, differs from one that does not
    // mention bold.
    std::optional<std::string> text, font;
    std::optional<double> size, leading, stroke;
    std::optional<std::uint32_t> colour, bgColour, strokeColour, shadowColour;
    std::optional<bool> bold, italic, bg, shadow;
    // 0 is left, 1 is centre and 2 is right, as readTextStyle maps the words.
    std::optional<std::int32_t> align;
};

// An absent colour comes back empty instead of as a fallback colour, so that apply() can leave the
// field alone. The 0 handed to colourArg is never the answer for an absent key, because the check
// above has already returned.
std::optional<std::uint32_t> colourOf(const Var& args, const char* key)
{
    if (!isGiven(args, key))
        return std::nullopt;
    return colourArg(args, key, 0);
}

// Three outcomes: true, false, or empty for a key that was not given. Calling boolArg alone would
// turn an absent flag into false and switch the style off.
std::optional<bool> flagOf(const Var& args, const char* key)
{
    if (!isGiven(args, key))
        return std::nullopt;
    return boolArg(args, key, false);
}

// Once the key counts as given, the result holds a string, even an empty one, and applying it
// overwrites the field.
std::optional<std::string> textOf(const Var& args, const char* key)
{
    if (!isGiven(args, key))
        return std::nullopt;
    return stringArg(args, key, "");
}

// `full`: also the line spacing and shadow colour, which only set_text offers.
TextStyle readTextStyle(const Var& args, bool full)
{
    TextStyle style;
    style.text = textOf(args, "text");
    style.font = textOf(args, "font");
    if (isGiven(args, "font_size"))
        style.size = numberOf(args.get("font_size")); // an unreadable size keeps the current one
    style.colour = colourOf(args, "colour");
    style.bold = flagOf(args, "bold");
    style.italic = flagOf(args, "italic");
    // Only "left" and "right" are told apart. Every other word, "center" included, becomes 1, so
    // this step reports no error for an unknown alignment.
    if (isGiven(args, "align")) {
        const std::string align = stringArg(args, "align", "");
        style.align = align == "left" ? 0 : align == "right" ? 2 : 1;
    }
    // With `full` false this stays empty even if the key is present, so a title from add_title
    // keeps the line spacing the editor created it with. The shadow colour below follows the same
    // rule.
    if (full && isGiven(args, "line_spacing"))
        style.leading = numberArg(args, "line_spacing", 1.2);
    style.bg = flagOf(args, "background");
    style.bgColour = colourOf(args, "background_colour");
    if (isGiven(args, "stroke_width"))
        style.stroke = numberArg(args, "stroke_width", 0.0);
    style.strokeColour = colourOf(args, "stroke_colour");
    style.shadow = flagOf(args, "shadow");
    if (full)
        style.shadowColour = colourOf(args, "shadow_colour");
    return style;
}

// T is deduced from both parameters, so the field and the optional must have exactly the same
// type. An optional int applied to a double field does not compile, which catches a style member
// declared with the wrong type.
template <typename T>
void apply(T& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}

// Nothing is parsed here, so no argument error can surface halfway through an edit. Both addTitle
// and setText call it from inside the editor's change callback with a style that was read
// beforehand. A new style member needs a line here as well as one in readTextStyle.
void applyTextStyle(ClipText& t, const TextStyle& style)
{
    apply(t.text, style.text);
    apply(t.font, style.font);
    apply(t.size, style.size);
    apply(t.colour, style.colour);
    apply(t.bold, style.bold);
    apply(t.italic, style.italic);
    apply(t.align, style.align);
    apply(t.leading, style.leading);
    apply(t.bg, style.bg);
    apply(t.bgColour, style.bgColour);
    apply(t.stroke, style.stroke);
    apply(t.strokeColour, style.strokeColour);
    apply(t.shadow, style.shadow);
    apply(t.shadowColour, style.shadowColour);
}

// Takes the short forms "rect", "rounded" and "circle" besides the names in the schema. A circle
// is stored as an ellipse, and equal sides are not enforced. Anything else, including an empty
// string, throws, so callers run this before they open a transaction or perform an edit.
ShapeType parseShapeType(const std::string& text)
{
    if (text == "rect" || text == "rectangle")
        return ShapeType::rectangle;
    if (text == "rounded" || text == "rounded_rectangle")
        return ShapeType::roundedRectangle;
    if (text == "ellipse" || text == "circle")
        return ShapeType::ellipse;
    throw ToolError("type: Invalid shape type \"" + text + "\" (rectangle, rounded_rectangle, ellipse)");
}

// Works as TextStyle does: empty members leave the shape alone. `type`, `w` and `h` are filled
// only by setShape, since addShape hands the type and box straight to the editor.
struct ShapeStyle {
    std::optional<ShapeType> type;
    std::optional<double> w, h, corner, stroke;
    std::optional<bool> filled;
    std::optional<std::uint32_t> fill, strokeColour;
};

// The fill and outline arguments; the type and size are the caller's.
ShapeStyle readShapeStyle(const Var& args)
{
    ShapeStyle style;
    style.fill = colourOf(args, "fill");
    style.filled = flagOf(args, "filled");
    if (isGiven(args, "stroke_width"))
        style.stroke = numberArg(args, "stroke_width", 0.0);
    style.strokeColour = colourOf(args, "stroke_colour");
    if (isGiven(args, "corner"))
        style.corner = numberArg(args, "corner", 32.0);
    return style;
}

// In addShape the first three calls do nothing, because the type and size are empty there, and the
// shape keeps the box that newShape gave it.
void applyShapeStyle(ClipShape& shape, const ShapeStyle& style)
{
    apply(shape.type, style.type);
    apply(shape.w, style.w);
    apply(shape.h, style.h);
    apply(shape.fill, style.fill);
    apply(shape.filled, style.filled);
    apply(shape.stroke, style.stroke);
    apply(shape.strokeColour, style.strokeColour);
    apply(shape.corner, style.corner);
}

// The first bytes of a text, cut back to the start of a character so that the name stays UTF-8.
std::string leadingBytes(const std::string& text, std::size_t limit)
{
    // A text of exactly `limit` bytes is kept whole. Past this check the text is longer than
    // `limit`, so text[cut] below is always inside it.
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    // UTF-8 continuation bytes have the form 10xxxxxx, which this mask reduces to 0x80. The byte
    // tested is the first one left out: if it continues a character, the cut moves back to that
    // character's start. With a limit of 40 and a two-byte character at bytes 39 and 40, byte 40
    // is a continuation, so the cut becomes 39 and the name holds 39 bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// The length asked for the new clip; none: its kind's own.
std::optional<std::int64_t> durationOf(const Var& args)
{
    if (!isGiven(args, "duration_frames"))
        return std::nullopt;
    return intArg(args, "duration_frames", 1);
}

// Why the editor made no clip from `start`, naming the argument when one is the cause.
[[noreturn]] void notCreated(const Editor& editor, const char* failure, std::int64_t start,
                             std::optional<std::int64_t> frames)
{
    // Tested first because it is the cause the caller can cure by changing an argument.
    // Subtracting from the limit avoids adding a huge length to `start`, where the sum could
    // overflow. If the limit were 1000, then from frame 900 a length of 100 would pass and 101
    // would be reported here.
    if (frames && *frames > edit::kMaxFrame - start)
        throw ToolError(fmt::format("duration_frames: {} frames from frame {} would end past frame {}, the last a "
                                    "sequence holds", *frames, start, edit::kMaxFrame));
    // Reached only after the editor has failed to make the clip, so a full set of tracks is taken
    // as the reason that no further track could be added. A failure that fits neither test gets
    // the plain message below.
    if (editor.sequence.video.size() >= static_cast<std::size_t>(edit::kMaxTracksPerKind))
        throw ToolError(fmt::format("{}: no video track is unlocked and free for it from frame {}, and a sequence "
                                    "holds at most {} video tracks", failure, start, edit::kMaxTracksPerKind));
    throw ToolError(failure);
}

// The summary of the clip the tool made or changed.
ToolResult clipResult(const Editor& editor, std::int32_t clipId)
{
    // The clip is looked up again by id, so the summary shows it as it stands after the edit.
    return ToolResult::jsonText(clipJson(editor.sequence, requireClip(editor, clipId), false));
}

// The new clip, when the editor made one of that kind.
const Clip* created(const Editor& editor, std::int32_t id, ClipKind kind)
{
    // An id of 0 means that no clip was made. A clip of another kind counts as a failure too. The
    // pointer leads into the sequence, so callers take the id from it and look the clip up again
    // for later edits.
    const Clip* clip = id != 0 ? editor.sequence.findClip(id) : nullptr;
    return clip && clip->kind == kind ? clip : nullptr;
}

// All arguments are read before the transaction opens, so a bad one throws with nothing created.
// The clip is then made, styled and named inside that transaction, and the commit comes last.
ToolResult addTitle(Editor& editor, const Var& args)
{
    const std::int64_t at = frameArg(args, "at", editor.sequence.fps, editor.playhead);
    // The tool takes x and y from the frame's top-left corner, while the editor wants offsets from
    // its centre. In a sequence 1920 wide, x = 1200 gives dx = 240. An absent coordinate gives 0,
    // the centre.
    const double dx = isGiven(args, "x") ? numberArg(args, "x", 0.0) - editor.sequence.width * 0.5 : 0.0;
    const double dy = isGiven(args, "y") ? numberArg(args, "y", 0.0) - editor.sequence.height * 0.5 : 0.0;
    const std::optional<std::int64_t> frames = durationOf(args);
    TextStyle style = readTextStyle(args, false);
    // Filled even when the argument is absent, unlike the other members, so the title's text and
    // the name derived from it come from this call and not from whatever newTitle put there.
    style.text = stringArg(args, "text", "");
    // The title with its style is one change.
    Editor::Transaction making(editor);
    const Clip* clip = created(editor, editor.newTitle(at, dx, dy, frames), ClipKind::text);
    // For the message, a negative `at` is counted from the playhead. notCreated does not return,
    // so `clip` is non-null below, and its exception leaves the function before the commit.
    if (!clip)
        notCreated(editor, "Could not create the title", at < 0 ? editor.playhead : at, frames);
    const std::int32_t id = clip->id;
    editor.applyWithoutUndo([&](Sequence& s) {
        Clip& title = *s.findClip(id);
        applyTextStyle(title.text, style);
        // Must follow applyTextStyle, because the name is cut from the text that has just been
        // applied.
        title.name = leadingBytes(title.text.text, kTitleNameBytes);
    });
    making.commit();
    return clipResult(editor, id);
}

ToolResult setText(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    // The id is copied because the edit below works on the sequence it is handed and finds the
    // clip there, without relying on the reference taken before the edit.
    const std::int32_t id = clip.id;
    if (clip.kind != ClipKind::text)
        throw ToolError("clip_id: Not a text clip");
    const TextStyle style = readTextStyle(args, true);
    // Only the text block is changed here; the clip keeps its name, even when the text it was
    // named after is replaced.
    editor.perform("Text", [&](Sequence& s) { applyTextStyle(s.findClip(id)->text, style); });
    return clipResult(editor, id);
}

ToolResult addShape(Editor& editor, const Var& args)
{
    std::optional<pelorin::Rectangle<double>> box;
    // A box needs both sides. With only one of them, or neither, `box` stays empty, x and y are
    // not read, and the editor is asked for a shape without a given box.
    if (isGiven(args, "width") && isGiven(args, "height")) {
        const double limit = kMaxShapeExtent;
        const double w = std::clamp(numberArg(args, "width", 100.0), -limit, limit);
        const double h = std::clamp(numberArg(args, "height", 100.0), -limit, limit);
        // The sides are read and clamped first because the default position depends on them. In a
        // frame of 1920 by 1080, a box of 400 by 200 without x and y lands at x = 760, y = 440,
        // which centres it.
        const double y = std::clamp(numberArg(args, "y", (editor.sequence.height - h) * 0.5), -limit, limit);
        const double x = std::clamp(numberArg(args, "x", (editor.sequence.width - w) * 0.5), -limit, limit);
        box = pelorin::Rectangle<double>{x, y, w, h};
    }
    const std::int64_t at = frameArg(args, "at", editor.sequence.fps, editor.playhead);
    // An absent type falls back to an empty string, which parseShapeType rejects, so the type is
    // required here as well as in the schema.
    const ShapeType type = parseShapeType(stringArg(args, "type", ""));
    const ShapeStyle style = readShapeStyle(args);
    const std::optional<std::int64_t> frames = durationOf(args);
    Editor::Transaction making(editor);
    const Clip* clip = created(editor, editor.newShape(type, at, box, frames), ClipKind::shape);
    if (!clip)
        notCreated(editor, "Could not create the shape", at < 0 ? editor.playhead : at, frames);
    const std::int32_t id = clip->id;
    // newShape has already set the type and box; this adds only the fill, outline and corner,
    // inside the same transaction.
    editor.applyWithoutUndo([&](Sequence& s) { applyShapeStyle(s.findClip(id)->shape, style); });
    making.commit();
    return clipResult(editor, id);
}

ToolResult setShape(Editor& editor, const Var& args)
{
    const Clip& clip = requireClip(editor, intArg(args, "clip_id", 0), "clip_id");
    const std::int32_t id = clip.id;
    if (clip.kind != ClipKind::shape)
        throw ToolError("clip_id: Not a shape clip");
    ShapeStyle style = readShapeStyle(args);
    // Guarded because parseShapeType would throw on the empty fallback, although leaving the type
    // out is a normal call that keeps the current shape.
    if (isGiven(args, "type"))
        style.type = parseShapeType(stringArg(args, "type", ""));
    // Width and height are independent here, unlike in addShape: either can change while the other
    // keeps its value.
    if (isGiven(args, "width"))
        style.w = numberOf(args.get("width")); // unreadable: the current width stays
    if (isGiven(args, "height"))
        style.h = numberOf(args.get("height"));
    editor.perform("Shape", [&](Sequence& s) { applyShapeStyle(s.findClip(id)->shape, style); });
    return clipResult(editor, id);
}

// The clip `make` places at `at` with the length asked; the playhead goes to `at` once it stands.
template <typename Make>
ToolResult placedAt(Editor& editor, const Var& args, std::int64_t at, ClipKind kind, const char* failure, const Make& make)
{
    // A negative position starts the clip at frame 0: for `at` = -5, `make` receives 0, and the
    // length check in notCreated counts from 0 too.
    const std::int64_t start = std::max<std::int64_t>(at, 0);
    const std::optional<std::int64_t> frames = durationOf(args);
    // The clip comes from a single editor call with no styling afterwards, so there is no second
    // edit to join to it in a transaction. The playhead moves only after the check, so a failure
    // leaves it where it was.
    const std::int32_t id = make(start, frames);
    if (!created(editor, id, kind))
        notCreated(editor, failure, start, frames);
    editor.setPlayhead(at);
    return clipResult(editor, id);
}

ToolResult addColorMatte(Editor& editor, const Var& args)
{
    const std::int64_t at = frameArg(args, "at", editor.sequence.fps, editor.playhead);
    // The fallback matches the default "#2060C0" that the schema of add_color_matte announces;
    // change the two together.
    const std::uint32_t colour = colourOf(args, "colour").value_or(0xFF2060C0u);
    return placedAt(editor, args, at, ClipKind::color, "Could not create the matte",
                    [&](std::int64_t frame, std::optional<std::int64_t> frames) {
                        return editor.newColorMatte(colour, frame, frames);
                    });
}

ToolResult addAdjustmentLayer(Editor& editor, const Var& args)
{
    const std::int64_t at = frameArg(args, "at", editor.sequence.fps, editor.playhead);
    return placedAt(editor, args, at, ClipKind::adjustment, "Could not create the adjustment layer",
                    [&](std::int64_t frame, std::optional<std::int64_t> frames) {
                        return editor.newAdjustmentLayer(frame, frames);
                    });
}

} // namespace

void registerGraphicsTools(ToolRegistrar& r)
{
    // The parameter type fixes the handler signature, so a function with other arguments or
    // another result does not compile here.
    const auto bind = [&r](ToolResult (*handler)(Editor&, const Var&)) { return r.bind(handler); };
    // The schema text is joined around frameSchema: the first piece ends after "at": and the next
    // starts with a comma, so frameSchema must yield one complete JSON value. Extra properties are
    // ruled out, so a new argument has to be added to the schema as well as to the handler.
    r.addTool("add_title", "Add title",
              "Add a text (title) clip on the first free video track above V1. x / y: text centre in sequence pixels (default: frame centre).",
              std::string(R"({"type":"object","properties":{"text":{"type":"string"},"at":)") +
                  frameSchema("start; default: playhead") +
                  R"(,"duration_frames":{"type":"integer","minimum":1,"maximum":2147483647},"x":{"type":"number"},"y":{"type":"number"},"font":{"type":"string"},"font_size":{"type":"number","minimum":4},"colour":{"type":"string"},"bold":{"type":"boolean"},"italic":{"type":"boolean"},"align":{"type":"string","enum":["left","center","right"]},"background":{"type":"boolean"},"background_colour":{"type":"string"},"stroke_width":{"type":"number","minimum":0},"stroke_colour":{"type":"string"},"shadow":{"type":"boolean"}},"required":["text"],"additionalProperties":false})",
              false, false, bind(addTitle));
    // Offers line_spacing and shadow_colour, the two arguments that readTextStyle reads only when
    // `full` is true. Only the clip id is required, since whatever is left out keeps its value.
    r.addTool("set_text", "Edit title text / style",
              "Change a text clip's text and style.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"text":{"type":"string"},"font":{"type":"string"},"font_size":{"type":"number","minimum":4},"colour":{"type":"string"},"bold":{"type":"boolean"},"italic":{"type":"boolean"},"align":{"type":"string","enum":["left","center","right"]},"line_spacing":{"type":"number"},"background":{"type":"boolean"},"background_colour":{"type":"string"},"stroke_width":{"type":"number","minimum":0},"stroke_colour":{"type":"string"},"shadow":{"type":"boolean"},"shadow_colour":{"type":"string"}},"required":["clip_id"],"additionalProperties":false})",
              false, false, bind(setText));
    r.addTool("add_shape", "Add shape",
              "Add a rectangle, rounded rectangle or ellipse. x / y / width / height in sequence pixels, (x, y) = top-left corner (0,0 = frame top-left).",
              std::string(R"({"type":"object","properties":{"type":{"type":"string","enum":["rectangle","rounded_rectangle","ellipse"]},"x":{"type":"number"},"y":{"type":"number"},"width":{"type":"number","exclusiveMinimum":0},"height":{"type":"number","exclusiveMinimum":0},"at":)") +
                  frameSchema("start; default: playhead") +
                  R"(,"duration_frames":{"type":"integer","minimum":1,"maximum":2147483647},"fill":{"type":"string"},"filled":{"type":"boolean"},"stroke_width":{"type":"number","minimum":0},"stroke_colour":{"type":"string"},"corner":{"type":"number","minimum":0}},"required":["type"],"additionalProperties":false})",
              false, false, bind(addShape));
    // Has no position, start or length, because setShape changes only the shape's own properties.
    r.addTool("set_shape", "Edit shape",
              "Change a shape clip's type, size, colours, stroke or corner radius.",
              R"({"type":"object","properties":{"clip_id":{"type":"integer"},"type":{"type":"string","enum":["rectangle","rounded_rectangle","ellipse"]},"width":{"type":"number","exclusiveMinimum":0},"height":{"type":"number","exclusiveMinimum":0},"fill":{"type":"string"},"filled":{"type":"boolean"},"stroke_width":{"type":"number","minimum":0},"stroke_colour":{"type":"string"},"corner":{"type":"number","minimum":0}},"required":["clip_id"],"additionalProperties":false})",
              false, false, bind(setShape));
    r.addTool("add_color_matte", "Add colour matte",
              "Add a full-frame solid colour clip.",
              std::string(R"({"type":"object","properties":{"colour":{"type":"string","default":"#2060C0"},"at":)") +
                  frameSchema("start; default: playhead") +
                  R"(,"duration_frames":{"type":"integer","minimum":1,"maximum":2147483647}},"additionalProperties":false})",
              false, false, bind(addColorMatte));
    // Nothing is required: an empty call places the layer at the playhead with the length its kind
    // has by default.
    r.addTool("add_adjustment_layer", "Add adjustment layer",
              "Add an adjustment layer: effects on it apply to every track below it.",
              std::string(R"({"type":"object","properties":{"at":)") +
                  frameSchema("start; default: playhead") +
                  R"(,"duration_frames":{"type":"integer","minimum":1,"maximum":2147483647}},"additionalProperties":false})",
              false, false, bind(addAdjustmentLayer));
}

} // namespace lirvo::mcp
