/*
 * Holds the table of effect kinds, with the names, category, flags and parameter ranges of each,
 * and answers lookups by id and by name. The table is built once, on the first call to
 * effectCatalogue, and the lookups scan that same list. makeEffect turns an entry's descriptors
 * into a new effect's parameters, one for one and in order. Because project files store effects by
 * display name and parameters by position, renaming an entry or inserting, removing or reordering
 * its parameters changes how existing files read.
 */
#include "model/catalogue/EffectCatalogue.h"

#include <algorithm>

namespace lirvo {
namespace {

// A colour parameter spans every packed ARGB value.
constexpr double kAnyColour = 4294967295.0; // 0xFFFFFFFF

// A plain numeric parameter: it has no labels and is not marked as a colour, which is how it
// differs from the two helpers below.
ParamInfo number(std::string_view name, double defaultValue, double min, double max, std::string_view unit,
                 double step)
{
    return ParamInfo{name, defaultValue, min, max, unit, step, std::nullopt, false};
}

// The parameter's value is the index of a label, and the labels are separated by bars. The maximum
// is passed by hand and must be the label count minus one: the nine blend modes below go with a
// maximum of 8. Adding a label means raising it, and inserting one anywhere but at the end shifts
// the meaning of stored values.
ParamInfo choice(std::string_view name, double defaultValue, double max, std::string_view labels)
{
    return ParamInfo{name, defaultValue, 0.0, max, {}, 1.0, labels, false};
}

// Colours travel as ordinary parameter values. A double represents every 32-bit integer exactly,
// so a packed colour such as 0xFF000000 (4278190080) survives the conversion without losing a bit.
ParamInfo colour(std::string_view name, std::uint32_t defaultValue)
{
    return ParamInfo{name, static_cast<double>(defaultValue), 0.0, kAnyColour, {}, 1.0, std::nullopt, true};
}

// Groups the three switches of an entry so that the table can name common combinations. The
// constants below fill it by position, so the field order matters.
struct Flags {
    bool video = true;
    bool builtIn = false;
    bool graphicsOnly = false;
};
constexpr Flags kBuiltInVideo{true, true, false};
constexpr Flags kVideo{true, false, false};
constexpr Flags kAudio{false, false, false};
// For effects meant for graphics only. They still count as video effects, since the first switch
// stays on.
constexpr Flags kGraphics{true, false, true};

// Reorders its arguments into the layout of EffectInfo, where the graphics switch comes after the
// parameters. The names passed in are views of string literals, which stay valid for the whole
// run.
EffectInfo entry(EffectType type, std::string_view name, std::string_view category, Flags flags,
                 std::vector<ParamInfo> params)
{
    return EffectInfo{type, name, category, flags.video, flags.builtIn, std::move(params), flags.graphicsOnly};
}

// Entries stand in listing order, not in the order of their ids, and lookups compare the type
// rather than index by it. A new kind can therefore go anywhere except first, a place Motion has
// to keep for effectInfo.
std::vector<EffectInfo> buildCatalogue()
{
    using T = EffectType;
    // The common start of Motion and Transform, so positions 0 to 3 mean the same in both. They
    // part at position 4, which is Anchor X in Motion and Opacity in Transform; a change here
    // moves the parameters of both.
    const std::vector<ParamInfo> motionLike{
        number("Position X", 0, -20000, 20000, "", 1),
        number("Position Y", 0, -20000, 20000, "", 1),
        number("Scale", 100, 0, 1000, "%", 0.5),
        number("Rotation", 0, -3600, 3600, "°", 0.5),
    };
    std::vector<ParamInfo> motion = motionLike;
    motion.push_back(number("Anchor X", 0, -20000, 20000, "", 1));
    motion.push_back(number("Anchor Y", 0, -20000, 20000, "", 1));
    std::vector<ParamInfo> transform = motionLike;
    transform.push_back(number("Opacity", 100, 0, 100, "%", 0.5));

    std::vector<EffectInfo> c;
    // Must remain the first entry: effectInfo returns the front of the list for an id it does not
    // find.
    c.push_back(entry(T::motion, "Motion", "", kBuiltInVideo, motion));
    c.push_back(entry(T::opacity, "Opacity", "", kBuiltInVideo,
                      {number("Opacity", 100, 0, 100, "%", 0.5),
                       choice("Blend Mode", 0, 8, "Normal|Multiply|Screen|Overlay|Add|Darken|Lighten|Difference|Soft Light")}));
    // The one built-in effect that is not a video effect, so it spells out its flags instead of
    // using a named constant.
    c.push_back(entry(T::volume, "Volume", "", Flags{false, true, false},
                      {number("Level", 0, -60, 15, "dB", 0.1), number("Pan", 0, -100, 100, "", 1)}));
    // The tint hues default to 210 and 40 while the tint amounts beside them default to 0, so the
    // hue is already set when an amount is first raised. Saturation is centred on 100 in a range
    // of 0 to 200, unlike its neighbours, which are centred on 0.
    c.push_back(entry(T::tintaraColor, "Tintara Color", "Color Correction", kVideo,
                      {
                          number("Exposure", 0, -5, 5, "", 0.01),
                          number("Contrast", 0, -100, 100, "", 0.5),
                          number("Highlights", 0, -100, 100, "", 0.5),
                          number("Shadows", 0, -100, 100, "", 0.5),
                          number("Temperature", 0, -100, 100, "", 0.5),
                          number("Tint", 0, -100, 100, "", 0.5),
                          number("Saturation", 100, 0, 200, "", 0.5),
                          number("Vibrance", 0, -100, 100, "", 0.5),
                          number("Whites", 0, -100, 100, "", 0.5),
                          number("Blacks", 0, -100, 100, "", 0.5),
                          number("Faded Film", 0, 0, 100, "", 0.5),
                          number("Shadow Tint Hue", 210, 0, 360, "°", 1),
                          number("Shadow Tint", 0, 0, 100, "", 0.5),
                          number("Highlight Tint Hue", 40, 0, 360, "°", 1),
                          number("Highlight Tint", 0, 0, 100, "", 0.5),
                          number("HSL Hue", 30, 0, 360, "°", 1),
                          number("HSL Range", 0, 0, 180, "°", 1),
                          number("HSL Softness", 20, 0, 90, "°", 1),
                          number("HSL Hue Shift", 0, -180, 180, "°", 1),
                          number("HSL Saturation", 0, -100, 100, "", 0.5),
                          number("HSL Luminance", 0, -100, 100, "", 0.5),
                      }));
    c.push_back(entry(T::brightnessContrast, "Brightness & Contrast", "Color Correction", kVideo,
                      {number("Brightness", 0, -100, 100, "", 0.5), number("Contrast", 0, -100, 100, "", 0.5)}));
    // An empty descriptor list is valid: makeEffect then yields an effect without parameters, and
    // code that indexes them must allow for that.
    c.push_back(entry(T::blackAndWhite, "Black & White", "Image Control", kVideo, {}));
    c.push_back(entry(T::invert, "Invert", "Channel", kVideo, {number("Amount", 100, 0, 100, "%", 0.5)}));
    // Not every default is neutral. A new blur starts at 10, as Sharpen and Vignette below start
    // at 50, so adding the effect already applies an amount.
    c.push_back(entry(T::gaussianBlur, "Gaussian Blur", "Blur & Sharpen", kVideo,
                      {number("Blurriness", 10, 0, 200, "", 0.5)}));
    c.push_back(entry(T::sharpen, "Sharpen", "Blur & Sharpen", kVideo, {number("Amount", 50, 0, 200, "", 0.5)}));
    c.push_back(entry(T::crop, "Crop", "Transform", kVideo,
                      {number("Left", 0, 0, 100, "%", 0.1), number("Top", 0, 0, 100, "%", 0.1),
                       number("Right", 0, 0, 100, "%", 0.1), number("Bottom", 0, 0, 100, "%", 0.1)}));
    c.push_back(entry(T::vignette, "Vignette", "Stylize", kVideo,
                      {number("Amount", 50, 0, 100, "", 0.5), number("Midpoint", 50, 0, 100, "", 0.5)}));
    c.push_back(entry(T::gain, "Gain", "Amplitude", kAudio, {number("Gain", 0, -30, 30, "dB", 0.1)}));
    c.push_back(entry(T::parametricEq, "Parametric EQ", "Filter and EQ", kAudio,
                      {
                          number("Low Cut", 0, 0, 1000, "Hz", 1),
                          number("Low Gain", 0, -18, 18, "dB", 0.1),
                          number("Mid Frequency", 1000, 100, 10000, "Hz", 1),
                          number("Mid Gain", 0, -18, 18, "dB", 0.1),
                          number("Mid Q", 1, 0.2, 10, "", 0.01),
                          number("High Gain", 0, -18, 18, "dB", 0.1),
                          number("High Cut", 0, 0, 20000, "Hz", 10),
                      }));
    // A ratio of 1 leaves levels unchanged, so the range begins there. Attack and release have
    // minimums above 0, which keeps a zero time out of the declared range.
    c.push_back(entry(T::dynamics, "Dynamics (Compressor)", "Amplitude", kAudio,
                      {
                          number("Threshold", -20, -60, 0, "dB", 0.1),
                          number("Ratio", 4, 1, 20, ":1", 0.1),
                          number("Attack", 10, 0.1, 200, "ms", 0.1),
                          number("Release", 120, 5, 2000, "ms", 1),
                          number("Makeup", 0, 0, 24, "dB", 0.1),
                      }));
    // Hum holds a label index, not a frequency: 0 is off, 1 selects 50 Hz and 2 selects 60 Hz.
    c.push_back(entry(T::deNoise, "DeNoise", "Noise Reduction", kAudio,
                      {number("Amount", 50, 0, 100, "%", 0.5), choice("Hum", 0, 2, "Off|50 Hz|60 Hz"),
                       number("Hum Harmonics", 4, 1, 8, "", 1)}));
    c.push_back(entry(T::deEsser, "DeEsser", "Noise Reduction", kAudio,
                      {number("Frequency", 5500, 2000, 12000, "Hz", 10), number("Threshold", -28, -60, 0, "dB", 0.1),
                       number("Range", 10, 0, 24, "dB", 0.1), choice("Mode", 0, 1, "Split|Wide")}));
    c.push_back(entry(T::hardLimiter, "Hard Limiter", "Amplitude", kAudio,
                      {number("Gain", 0, 0, 24, "dB", 0.1), number("Ceiling", -0.3, -12, 0, "dB", 0.1),
                       number("Release", 100, 1, 1000, "ms", 1)}));
    c.push_back(entry(T::posterize, "Posterize", "Stylize", kVideo, {number("Levels", 6, 2, 32, "", 1)}));
    // By default black maps to black and white to white, with the amount at 100. Both colours are
    // opaque, the top byte being alpha.
    c.push_back(entry(T::tint, "Tint", "Color Correction", kVideo,
                      {colour("Map Black To", 0xFF000000), colour("Map White To", 0xFFFFFFFF),
                       number("Amount to Tint", 100, 0, 100, "%", 0.5)}));
    c.push_back(entry(T::flip, "Flip", "Transform", kVideo, {choice("Direction", 0, 2, "Horizontal|Vertical|Both")}));
    // The default mode 2 is Hall, counting from Room at 0.
    c.push_back(entry(T::reverb, "Reverb", "Reverb", kAudio,
                      {
                          choice("Mode", 2, 6, "Room|Chamber|Hall|Plate|Cathedral|Ambience|Bloom"),
                          number("Size", 50, 0, 100, "%", 0.5),
                          number("Decay", 2, 0.2, 20, "s", 0.05),
                          number("Pre-Delay", 10, 0, 200, "ms", 1),
                          number("High Cut", 6000, 1000, 20000, "Hz", 10),
                          number("Low Cut", 120, 20, 1000, "Hz", 1),
                          number("Mix", 30, 0, 100, "%", 0.5),
                      }));
    // Feedback may go up to 110 %. Above 100 % each repeat returns stronger than the one before,
    // so the sound can build up instead of dying away. Ping Pong is on by default.
    c.push_back(entry(T::delay, "Delay", "Delay and Echo", kAudio,
                      {
                          number("Time", 350, 1, 4000, "ms", 1),
                          number("Feedback", 40, 0, 110, "%", 0.5),
                          choice("Ping Pong", 1, 1, "Off|On"),
                          number("Low Cut", 200, 20, 2000, "Hz", 1),
                          number("High Cut", 6000, 1000, 20000, "Hz", 10),
                          number("Mix", 30, 0, 100, "%", 0.5),
                      }));
    // Feedback can be negative, which inverts the signal fed back. Its size stops at 95 %, below
    // the point where a feedback loop sustains itself, in contrast to Delay above.
    c.push_back(entry(T::chorusFlanger, "Chorus / Flanger", "Modulation", kAudio,
                      {
                          choice("Mode", 0, 1, "Chorus|Flanger"),
                          number("Rate", 0.6, 0.02, 10, "Hz", 0.01),
                          number("Depth", 50, 0, 100, "%", 0.5),
                          number("Delay", 12, 0.5, 30, "ms", 0.1),
                          number("Feedback", 0, -95, 95, "%", 0.5),
                          number("Mix", 50, 0, 100, "%", 0.5),
                      }));
    // The stage count is the label's text, not the value: the default 1 stands for 6 stages and 3
    // stands for 12. Code using this parameter has to translate the index.
    c.push_back(entry(T::phaser, "Phaser", "Modulation", kAudio,
                      {
                          choice("Stages", 1, 3, "4|6|8|12"),
                          number("Rate", 0.4, 0.02, 10, "Hz", 0.01),
                          number("Depth", 70, 0, 100, "%", 0.5),
                          number("Frequency", 700, 100, 5000, "Hz", 1),
                          number("Feedback", 40, -95, 95, "%", 0.5),
                          number("Mix", 50, 0, 100, "%", 0.5),
                      }));
    c.push_back(entry(T::saturation, "Saturation", "Distortion", kAudio,
                      {
                          choice("Type", 0, 4, "Soft|Tape|Tube|Hard Clip|Fold"),
                          number("Drive", 6, 0, 36, "dB", 0.1),
                          number("Tone", 20000, 1000, 20000, "Hz", 10),
                          number("Output", 0, -24, 6, "dB", 0.1),
                          number("Mix", 100, 0, 100, "%", 0.5),
                      }));
    // The floor defaults to its own minimum of -80 dB, so a new gate starts with the strongest
    // reduction the range offers.
    c.push_back(entry(T::noiseGate, "Noise Gate", "Amplitude", kAudio,
                      {
                          number("Threshold", -40, -80, 0, "dB", 0.1),
                          number("Attack", 0.5, 0.05, 50, "ms", 0.05),
                          number("Hold", 20, 0, 500, "ms", 1),
                          number("Release", 120, 5, 2000, "ms", 1),
                          number("Floor", -80, -80, 0, "dB", 0.1),
                      }));
    // Apply To must stay at position 12, the thirteenth parameter, because Effect::isAttachedMask
    // reads params[12] and treats 0.5 or more as "Previous Effect". Anything inserted before it
    // would make that test read another parameter, so additions belong at the end. Width, height
    // and scale start at 1, which keeps an empty shape out of the declared range.
    c.push_back(entry(T::mask, "Mask", "Transform", kVideo,
                      {
                          choice("Shape", 0, 2, "Ellipse|Rectangle|Free Draw Bezier"),
                          number("Center X", 0, -10000, 10000, "", 1),
                          number("Center Y", 0, -10000, 10000, "", 1),
                          number("Width", 600, 1, 20000, "", 1),
                          number("Height", 400, 1, 20000, "", 1),
                          number("Feather", 40, 0, 1000, "", 0.5),
                          number("Expansion", 0, -1000, 1000, "", 0.5),
                          choice("Inverted", 0, 1, "No|Yes"),
                          number("Rotation", 0, -3600, 3600, "°", 0.1),
                          number("Scale", 100, 1, 1000, "%", 0.1),
                          number("Mask Opacity", 100, 0, 100, "%", 0.5),
                          choice("Track Method", 2, 2, "Position|Position & Rotation|Position, Scale & Rotation"),
                          choice("Apply To", 0, 1, "Clip|Previous Effect"),
                      }));
    // The default key is an opaque green: alpha FF, red 00, green B1, blue 40.
    c.push_back(entry(T::chromaKey, "Chroma Key", "Keying", kVideo,
                      {colour("Key Color", 0xFF00B140), number("Tolerance", 25, 0, 100, "%", 0.2),
                       number("Softness", 10, 0, 100, "%", 0.2), number("Spill Suppression", 50, 0, 100, "%", 0.5)}));
    // A percentage with 100 as normal speed. It may go down to 0, whereas the speed stored on a
    // clip is held at 0.05 or above when a file is read.
    c.push_back(entry(T::timeRemapping, "Time Remapping", "Time", kVideo, {number("Speed", 100, 0, 1000, "%", 0.5)}));
    // Has no numeric parameters; the curve points are kept in Effect::data.
    c.push_back(entry(T::rgbCurves, "RGB Curves", "Color Correction", kVideo, {}));
    // Three groups of hue, amount and level, starting at positions 0, 3 and 6. The amounts and
    // levels default to 0, so the preset hues merely give a starting direction.
    c.push_back(entry(T::colorWheels, "Color Wheels", "Color Correction", kVideo,
                      {
                          number("Shadows Hue", 220, 0, 360, "°", 1),
                          number("Shadows Amount", 0, 0, 100, "", 0.5),
                          number("Shadows Level", 0, -100, 100, "", 0.5),
                          number("Midtones Hue", 30, 0, 360, "°", 1),
                          number("Midtones Amount", 0, 0, 100, "", 0.5),
                          number("Midtones Level", 0, -100, 100, "", 0.5),
                          number("Highlights Hue", 40, 0, 360, "°", 1),
                          number("Highlights Amount", 0, 0, 100, "", 0.5),
                          number("Highlights Level", 0, -100, 100, "", 0.5),
                      }));
    // The path of the LUT file is kept in Effect::text, so this entry describes the intensity
    // alone.
    c.push_back(entry(T::lut, "LUT (.cube)", "Color Correction", kVideo, {number("Intensity", 100, 0, 100, "%", 0.5)}));
    // The matte is a plain number moving in whole steps, while the two parameters after it hold
    // label indexes.
    c.push_back(entry(T::trackMatteKey, "Track Matte Key", "Keying", kVideo,
                      {number("Matte (Video Track)", 0, 0, 99, "", 1),
                       choice("Composite Using", 0, 1, "Matte Alpha|Matte Luma"), choice("Reverse", 0, 1, "No|Yes")}));
    // Commas belong to the label text here and only the bar separates. "Position|Position,
    // Rotation" is therefore two labels, and the maximum is 1.
    c.push_back(entry(T::stabilizer, "Veltra Stabilizer", "Distort", kVideo,
                      {number("Smoothness", 50, 0, 1000, "%", 1), choice("Method", 1, 1, "Position|Position, Rotation"),
                       choice("Framing", 0, 1, "Stabilize, Crop, Auto-scale|Stabilize Only")}));
    c.push_back(entry(T::transform, "Transform", "Distort", kVideo, transform));
    c.push_back(entry(T::dropShadow, "Drop Shadow", "Graphics", kGraphics,
                      {colour("Colour", 0xFF000000), number("Opacity", 75, 0, 100, "%", 0.5),
                       number("Direction", 135, -360, 360, "°", 0.5), number("Distance", 12, 0, 500, "", 0.5),
                       number("Softness", 12, 0, 300, "", 0.5)}));
    c.push_back(entry(T::outerGlow, "Outer Glow", "Graphics", kGraphics,
                      {colour("Colour", 0xFFFFD060), number("Opacity", 80, 0, 100, "%", 0.5),
                       number("Size", 24, 0, 400, "", 0.5), number("Intensity", 150, 0, 500, "%", 1)}));
    c.push_back(entry(T::outline, "Outline", "Graphics", kGraphics,
                      {colour("Colour", 0xFFFFFFFF), number("Width", 6, 0, 200, "", 0.5),
                       number("Opacity", 100, 0, 100, "%", 0.5)}));
    // Both default colours are opaque, so the Opacity parameter, not the alpha byte, is what
    // starts out controlling the strength.
    c.push_back(entry(T::gradientFill, "Gradient Fill", "Graphics", kGraphics,
                      {colour("Start Colour", 0xFF2D8CEB), colour("End Colour", 0xFFE040A0),
                       number("Angle", 90, -360, 360, "°", 0.5), number("Opacity", 100, 0, 100, "%", 0.5)}));
    c.push_back(entry(T::typewriter, "Typewriter", "Graphics", kGraphics,
                      {number("Progress", 100, 0, 100, "%", 0.5), choice("Cursor", 1, 1, "Off|On")}));
    return c;
}

// Gives null for an id without an entry, which effectInfo turns into a fallback. The pointer
// refers into the static list and stays valid because the list is const once built.
const EffectInfo* findInfo(EffectType type)
{
    const std::vector<EffectInfo>& catalogue = effectCatalogue();
    const auto found = std::find_if(catalogue.begin(), catalogue.end(),
                                    [type](const EffectInfo& info) { return info.type == type; });
    return found != catalogue.end() ? &*found : nullptr;
}

} // namespace

// The local static is built on the first call, and the language guarantees a single construction
// even if several threads arrive together. References to entries can be kept until the program
// ends.
const std::vector<EffectInfo>& effectCatalogue()
{
    static const std::vector<EffectInfo> catalogue = buildCatalogue();
    return catalogue;
}

// Always returns an entry. An id from a file that the catalogue does not list, say 99, gets
// Motion's, so a caller who needs to know whether the id was found should compare the entry's type
// with the one asked for.
const EffectInfo& effectInfo(EffectType type)
{
    const EffectInfo* info = findInfo(type);
    return info != nullptr ? *info : effectCatalogue().front();
}

// The match is exact, including case and punctuation: "Crop" is found, "crop" is not. Names have
// to be unique, since the first match wins. An empty result lets the caller decide what to do with
// an unknown effect.
std::optional<EffectType> effectTypeFromName(std::string_view name)
{
    for (const EffectInfo& info : effectCatalogue())
        if (info.name == name)
            return info.type;
    return std::nullopt;
}

// The new effect is switched on, with empty data and text and each parameter at its default; Crop,
// for example, gets four parameters at 0. An unlisted type is kept as given but receives Motion's
// six parameters, through the fallback in effectInfo.
Effect makeEffect(EffectType type)
{
    Effect effect;
    effect.type = type;
    // Appending in descriptor order is what makes position i of the parameters correspond to
    // descriptor i, the rule that storage and Effect::isAttachedMask rely on.
    for (const ParamInfo& descriptor : effectInfo(type).params)
        effect.params.push_back(Param{descriptor.defaultValue, {}});
    return effect;
}

} // namespace lirvo
