/*
 * Holds the effect catalogue to literal tables of its kinds, its parameter descriptors and the
 * label lists of its choice parameters. The first three tests reach the catalogue entry for a row
 * by index, id or name and compare the fields; they also compare totals, so an entry added to the
 * catalogue without a row here fails too. The last two cover lookups that miss and effects built
 * from the defaults. The tables are constant and the tests change nothing they share, so they can
 * run in any order.
 */
#include "model/catalogue/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {
namespace {

// The two special flags exclude one another here: a builtIn row expects graphicsOnly to be false,
// a graphicsOnly row expects builtIn to be false, and plain expects both to be false.
enum class Flag { plain, builtIn, graphicsOnly };

// Expected values for one catalogue entry. order is the index in the catalogue and id the number
// behind EffectType; the two differ because browsing order does not follow the ids. Gaussian Blur,
// for one, has id 4 and stands at index 7.
struct KindRow {
    int order;
    int id;
    std::string_view name;
    std::string_view category;
    bool video;
    Flag flag;
    std::size_t paramCount;
};

// The ids run from 0 to 39 without a gap or a repeat, though not in sequence. A new kind needs a
// row here and as many rows in kParams as its paramCount says; inserted in the middle, it also
// moves up the order numbers after it. Black & White and RGB Curves have a count of 0 and so no
// rows there.
const std::vector<KindRow> kKinds{
        {0, 0, "Motion", "", true, Flag::builtIn, 6},
        {1, 1, "Opacity", "", true, Flag::builtIn, 2},
        {2, 2, "Volume", "", false, Flag::builtIn, 2},
        {3, 3, "Tintara Color", "Color Correction", true, Flag::plain, 21},
        {4, 8, "Brightness & Contrast", "Color Correction", true, Flag::plain, 2},
        {5, 5, "Black & White", "Image Control", true, Flag::plain, 0},
        {6, 7, "Invert", "Channel", true, Flag::plain, 1},
        {7, 4, "Gaussian Blur", "Blur & Sharpen", true, Flag::plain, 1},
        {8, 10, "Sharpen", "Blur & Sharpen", true, Flag::plain, 1},
        {9, 6, "Crop", "Transform", true, Flag::plain, 4},
        {10, 9, "Vignette", "Stylize", true, Flag::plain, 2},
        {11, 11, "Gain", "Amplitude", false, Flag::plain, 1},
        {12, 12, "Parametric EQ", "Filter and EQ", false, Flag::plain, 7},
        {13, 13, "Dynamics (Compressor)", "Amplitude", false, Flag::plain, 5},
        {14, 14, "DeNoise", "Noise Reduction", false, Flag::plain, 3},
        {15, 15, "DeEsser", "Noise Reduction", false, Flag::plain, 4},
        {16, 16, "Hard Limiter", "Amplitude", false, Flag::plain, 3},
        {17, 31, "Posterize", "Stylize", true, Flag::plain, 1},
        {18, 32, "Tint", "Color Correction", true, Flag::plain, 3},
        {19, 33, "Flip", "Transform", true, Flag::plain, 1},
        {20, 34, "Reverb", "Reverb", false, Flag::plain, 7},
        {21, 35, "Delay", "Delay and Echo", false, Flag::plain, 6},
        {22, 36, "Chorus / Flanger", "Modulation", false, Flag::plain, 6},
        {23, 37, "Phaser", "Modulation", false, Flag::plain, 6},
        {24, 38, "Saturation", "Distortion", false, Flag::plain, 5},
        {25, 39, "Noise Gate", "Amplitude", false, Flag::plain, 5},
        {26, 18, "Mask", "Transform", true, Flag::plain, 13},
        {27, 19, "Chroma Key", "Keying", true, Flag::plain, 4},
        {28, 17, "Time Remapping", "Time", true, Flag::plain, 1},
        {29, 22, "RGB Curves", "Color Correction", true, Flag::plain, 0},
        {30, 23, "Color Wheels", "Color Correction", true, Flag::plain, 9},
        {31, 24, "LUT (.cube)", "Color Correction", true, Flag::plain, 1},
        {32, 30, "Track Matte Key", "Keying", true, Flag::plain, 3},
        {33, 21, "Veltra Stabilizer", "Distort", true, Flag::plain, 3},
        {34, 20, "Transform", "Distort", true, Flag::plain, 5},
        {35, 25, "Drop Shadow", "Graphics", true, Flag::graphicsOnly, 5},
        {36, 26, "Outer Glow", "Graphics", true, Flag::graphicsOnly, 4},
        {37, 27, "Outline", "Graphics", true, Flag::graphicsOnly, 3},
        {38, 28, "Gradient Fill", "Graphics", true, Flag::graphicsOnly, 4},
        {39, 29, "Typewriter", "Graphics", true, Flag::graphicsOnly, 2},
};

// Says which of the two optional marks of a descriptor is expected: choice wants a label list,
// colour wants the colour flag, and number wants neither.
enum class Value { number, choice, colour };

// Expected values for one descriptor. effect is the id, not the browsing index, and index is the
// place in the effect's params, which matters because a built Effect holds its values by that same
// index.
struct ParamRow {
    int effect;
    std::size_t index;
    std::string_view name;
    double defaultValue;
    double min;
    double max;
    std::string_view unit;
    double step;
    Value value;
};

// One row for each pair of effect and index, 162 in all; the test counts rows, so a pair must not
// appear twice. Colours are unsigned hexadecimal literals that become positive doubles: 0xFF000000
// is 4278190080. For a choice the default is a label index, so 1 for Stages means its second
// label.
const std::vector<ParamRow> kParams{
        {0, 0, "Position X", 0, -20000, 20000, "", 1, Value::number},
        {0, 1, "Position Y", 0, -20000, 20000, "", 1, Value::number},
        {0, 2, "Scale", 100, 0, 1000, "%", 0.5, Value::number},
        {0, 3, "Rotation", 0, -3600, 3600, "°", 0.5, Value::number},
        {0, 4, "Anchor X", 0, -20000, 20000, "", 1, Value::number},
        {0, 5, "Anchor Y", 0, -20000, 20000, "", 1, Value::number},
        {1, 0, "Opacity", 100, 0, 100, "%", 0.5, Value::number},
        {1, 1, "Blend Mode", 0, 0, 8, "", 1, Value::choice},
        {2, 0, "Level", 0, -60, 15, "dB", 0.1, Value::number},
        {2, 1, "Pan", 0, -100, 100, "", 1, Value::number},
        {3, 0, "Exposure", 0, -5, 5, "", 0.01, Value::number},
        {3, 1, "Contrast", 0, -100, 100, "", 0.5, Value::number},
        {3, 2, "Highlights", 0, -100, 100, "", 0.5, Value::number},
        {3, 3, "Shadows", 0, -100, 100, "", 0.5, Value::number},
        {3, 4, "Temperature", 0, -100, 100, "", 0.5, Value::number},
        {3, 5, "Tint", 0, -100, 100, "", 0.5, Value::number},
        {3, 6, "Saturation", 100, 0, 200, "", 0.5, Value::number},
        {3, 7, "Vibrance", 0, -100, 100, "", 0.5, Value::number},
        {3, 8, "Whites", 0, -100, 100, "", 0.5, Value::number},
        {3, 9, "Blacks", 0, -100, 100, "", 0.5, Value::number},
        {3, 10, "Faded Film", 0, 0, 100, "", 0.5, Value::number},
        {3, 11, "Shadow Tint Hue", 210, 0, 360, "°", 1, Value::number},
        {3, 12, "Shadow Tint", 0, 0, 100, "", 0.5, Value::number},
        {3, 13, "Highlight Tint Hue", 40, 0, 360, "°", 1, Value::number},
        {3, 14, "Highlight Tint", 0, 0, 100, "", 0.5, Value::number},
        {3, 15, "HSL Hue", 30, 0, 360, "°", 1, Value::number},
        {3, 16, "HSL Range", 0, 0, 180, "°", 1, Value::number},
        {3, 17, "HSL Softness", 20, 0, 90, "°", 1, Value::number},
        {3, 18, "HSL Hue Shift", 0, -180, 180, "°", 1, Value::number},
        {3, 19, "HSL Saturation", 0, -100, 100, "", 0.5, Value::number},
        {3, 20, "HSL Luminance", 0, -100, 100, "", 0.5, Value::number},
        {4, 0, "Blurriness", 10, 0, 200, "", 0.5, Value::number},
        {6, 0, "Left", 0, 0, 100, "%", 0.1, Value::number},
        {6, 1, "Top", 0, 0, 100, "%", 0.1, Value::number},
        {6, 2, "Right", 0, 0, 100, "%", 0.1, Value::number},
        {6, 3, "Bottom", 0, 0, 100, "%", 0.1, Value::number},
        {7, 0, "Amount", 100, 0, 100, "%", 0.5, Value::number},
        {8, 0, "Brightness", 0, -100, 100, "", 0.5, Value::number},
        {8, 1, "Contrast", 0, -100, 100, "", 0.5, Value::number},
        {9, 0, "Amount", 50, 0, 100, "", 0.5, Value::number},
        {9, 1, "Midpoint", 50, 0, 100, "", 0.5, Value::number},
        {10, 0, "Amount", 50, 0, 200, "", 0.5, Value::number},
        {11, 0, "Gain", 0, -30, 30, "dB", 0.1, Value::number},
        {12, 0, "Low Cut", 0, 0, 1000, "Hz", 1, Value::number},
        {12, 1, "Low Gain", 0, -18, 18, "dB", 0.1, Value::number},
        {12, 2, "Mid Frequency", 1000, 100, 10000, "Hz", 1, Value::number},
        {12, 3, "Mid Gain", 0, -18, 18, "dB", 0.1, Value::number},
        {12, 4, "Mid Q", 1, 0.2, 10, "", 0.01, Value::number},
        {12, 5, "High Gain", 0, -18, 18, "dB", 0.1, Value::number},
        {12, 6, "High Cut", 0, 0, 20000, "Hz", 10, Value::number},
        {13, 0, "Threshold", -20, -60, 0, "dB", 0.1, Value::number},
        {13, 1, "Ratio", 4, 1, 20, ":1", 0.1, Value::number},
        {13, 2, "Attack", 10, 0.1, 200, "ms", 0.1, Value::number},
        {13, 3, "Release", 120, 5, 2000, "ms", 1, Value::number},
        {13, 4, "Makeup", 0, 0, 24, "dB", 0.1, Value::number},
        {14, 0, "Amount", 50, 0, 100, "%", 0.5, Value::number},
        {14, 1, "Hum", 0, 0, 2, "", 1, Value::choice},
        {14, 2, "Hum Harmonics", 4, 1, 8, "", 1, Value::number},
        {15, 0, "Frequency", 5500, 2000, 12000, "Hz", 10, Value::number},
        {15, 1, "Threshold", -28, -60, 0, "dB", 0.1, Value::number},
        {15, 2, "Range", 10, 0, 24, "dB", 0.1, Value::number},
        {15, 3, "Mode", 0, 0, 1, "", 1, Value::choice},
        {16, 0, "Gain", 0, 0, 24, "dB", 0.1, Value::number},
        {16, 1, "Ceiling", -0.3, -12, 0, "dB", 0.1, Value::number},
        {16, 2, "Release", 100, 1, 1000, "ms", 1, Value::number},
        {17, 0, "Speed", 100, 0, 1000, "%", 0.5, Value::number},
        {18, 0, "Shape", 0, 0, 2, "", 1, Value::choice},
        {18, 1, "Center X", 0, -10000, 10000, "", 1, Value::number},
        {18, 2, "Center Y", 0, -10000, 10000, "", 1, Value::number},
        {18, 3, "Width", 600, 1, 20000, "", 1, Value::number},
        {18, 4, "Height", 400, 1, 20000, "", 1, Value::number},
        {18, 5, "Feather", 40, 0, 1000, "", 0.5, Value::number},
        {18, 6, "Expansion", 0, -1000, 1000, "", 0.5, Value::number},
        {18, 7, "Inverted", 0, 0, 1, "", 1, Value::choice},
        {18, 8, "Rotation", 0, -3600, 3600, "°", 0.1, Value::number},
        {18, 9, "Scale", 100, 1, 1000, "%", 0.1, Value::number},
        {18, 10, "Mask Opacity", 100, 0, 100, "%", 0.5, Value::number},
        {18, 11, "Track Method", 2, 0, 2, "", 1, Value::choice},
        {18, 12, "Apply To", 0, 0, 1, "", 1, Value::choice},
        {19, 0, "Key Color", 0xFF00B140, 0, 0xFFFFFFFF, "", 1, Value::colour},
        {19, 1, "Tolerance", 25, 0, 100, "%", 0.2, Value::number},
        {19, 2, "Softness", 10, 0, 100, "%", 0.2, Value::number},
        {19, 3, "Spill Suppression", 50, 0, 100, "%", 0.5, Value::number},
        {20, 0, "Position X", 0, -20000, 20000, "", 1, Value::number},
        {20, 1, "Position Y", 0, -20000, 20000, "", 1, Value::number},
        {20, 2, "Scale", 100, 0, 1000, "%", 0.5, Value::number},
        {20, 3, "Rotation", 0, -3600, 3600, "°", 0.5, Value::number},
        {20, 4, "Opacity", 100, 0, 100, "%", 0.5, Value::number},
        {21, 0, "Smoothness", 50, 0, 1000, "%", 1, Value::number},
        {21, 1, "Method", 1, 0, 1, "", 1, Value::choice},
        {21, 2, "Framing", 0, 0, 1, "", 1, Value::choice},
        {23, 0, "Shadows Hue", 220, 0, 360, "°", 1, Value::number},
        {23, 1, "Shadows Amount", 0, 0, 100, "", 0.5, Value::number},
        {23, 2, "Shadows Level", 0, -100, 100, "", 0.5, Value::number},
        {23, 3, "Midtones Hue", 30, 0, 360, "°", 1, Value::number},
        {23, 4, "Midtones Amount", 0, 0, 100, "", 0.5, Value::number},
        {23, 5, "Midtones Level", 0, -100, 100, "", 0.5, Value::number},
        {23, 6, "Highlights Hue", 40, 0, 360, "°", 1, Value::number},
        {23, 7, "Highlights Amount", 0, 0, 100, "", 0.5, Value::number},
        {23, 8, "Highlights Level", 0, -100, 100, "", 0.5, Value::number},
        {24, 0, "Intensity", 100, 0, 100, "%", 0.5, Value::number},
        {25, 0, "Colour", 0xFF000000, 0, 0xFFFFFFFF, "", 1, Value::colour},
        {25, 1, "Opacity", 75, 0, 100, "%", 0.5, Value::number},
        {25, 2, "Direction", 135, -360, 360, "°", 0.5, Value::number},
        {25, 3, "Distance", 12, 0, 500, "", 0.5, Value::number},
        {25, 4, "Softness", 12, 0, 300, "", 0.5, Value::number},
        {26, 0, "Colour", 0xFFFFD060, 0, 0xFFFFFFFF, "", 1, Value::colour},
        {26, 1, "Opacity", 80, 0, 100, "%", 0.5, Value::number},
        {26, 2, "Size", 24, 0, 400, "", 0.5, Value::number},
        {26, 3, "Intensity", 150, 0, 500, "%", 1, Value::number},
        {27, 0, "Colour", 0xFFFFFFFF, 0, 0xFFFFFFFF, "", 1, Value::colour},
        {27, 1, "Width", 6, 0, 200, "", 0.5, Value::number},
        {27, 2, "Opacity", 100, 0, 100, "%", 0.5, Value::number},
        {28, 0, "Start Colour", 0xFF2D8CEB, 0, 0xFFFFFFFF, "", 1, Value::colour},
        {28, 1, "End Colour", 0xFFE040A0, 0, 0xFFFFFFFF, "", 1, Value::colour},
        {28, 2, "Angle", 90, -360, 360, "°", 0.5, Value::number},
        {28, 3, "Opacity", 100, 0, 100, "%", 0.5, Value::number},
        {29, 0, "Progress", 100, 0, 100, "%", 0.5, Value::number},
        {29, 1, "Cursor", 1, 0, 1, "", 1, Value::choice},
        {30, 0, "Matte (Video Track)", 0, 0, 99, "", 1, Value::number},
        {30, 1, "Composite Using", 0, 0, 1, "", 1, Value::choice},
        {30, 2, "Reverse", 0, 0, 1, "", 1, Value::choice},
        {31, 0, "Levels", 6, 2, 32, "", 1, Value::number},
        {32, 0, "Map Black To", 0xFF000000, 0, 0xFFFFFFFF, "", 1, Value::colour},
        {32, 1, "Map White To", 0xFFFFFFFF, 0, 0xFFFFFFFF, "", 1, Value::colour},
        {32, 2, "Amount to Tint", 100, 0, 100, "%", 0.5, Value::number},
        {33, 0, "Direction", 0, 0, 2, "", 1, Value::choice},
        {34, 0, "Mode", 2, 0, 6, "", 1, Value::choice},
        {34, 1, "Size", 50, 0, 100, "%", 0.5, Value::number},
        {34, 2, "Decay", 2, 0.2, 20, "s", 0.05, Value::number},
        {34, 3, "Pre-Delay", 10, 0, 200, "ms", 1, Value::number},
        {34, 4, "High Cut", 6000, 1000, 20000, "Hz", 10, Value::number},
        {34, 5, "Low Cut", 120, 20, 1000, "Hz", 1, Value::number},
        {34, 6, "Mix", 30, 0, 100, "%", 0.5, Value::number},
        {35, 0, "Time", 350, 1, 4000, "ms", 1, Value::number},
        {35, 1, "Feedback", 40, 0, 110, "%", 0.5, Value::number},
        {35, 2, "Ping Pong", 1, 0, 1, "", 1, Value::choice},
        {35, 3, "Low Cut", 200, 20, 2000, "Hz", 1, Value::number},
        {35, 4, "High Cut", 6000, 1000, 20000, "Hz", 10, Value::number},
        {35, 5, "Mix", 30, 0, 100, "%", 0.5, Value::number},
        {36, 0, "Mode", 0, 0, 1, "", 1, Value::choice},
        {36, 1, "Rate", 0.6, 0.02, 10, "Hz", 0.01, Value::number},
        {36, 2, "Depth", 50, 0, 100, "%", 0.5, Value::number},
        {36, 3, "Delay", 12, 0.5, 30, "ms", 0.1, Value::number},
        {36, 4, "Feedback", 0, -95, 95, "%", 0.5, Value::number},
        {36, 5, "Mix", 50, 0, 100, "%", 0.5, Value::number},
        {37, 0, "Stages", 1, 0, 3, "", 1, Value::choice},
        {37, 1, "Rate", 0.4, 0.02, 10, "Hz", 0.01, Value::number},
        {37, 2, "Depth", 70, 0, 100, "%", 0.5, Value::number},
        {37, 3, "Frequency", 700, 100, 5000, "Hz", 1, Value::number},
        {37, 4, "Feedback", 40, -95, 95, "%", 0.5, Value::number},
        {37, 5, "Mix", 50, 0, 100, "%", 0.5, Value::number},
        {38, 0, "Type", 0, 0, 4, "", 1, Value::choice},
        {38, 1, "Drive", 6, 0, 36, "dB", 0.1, Value::number},
        {38, 2, "Tone", 20000, 1000, 20000, "Hz", 10, Value::number},
        {38, 3, "Output", 0, -24, 6, "dB", 0.1, Value::number},
        {38, 4, "Mix", 100, 0, 100, "%", 0.5, Value::number},
        {39, 0, "Threshold", -40, -80, 0, "dB", 0.1, Value::number},
        {39, 1, "Attack", 0.5, 0.05, 50, "ms", 0.05, Value::number},
        {39, 2, "Hold", 20, 0, 500, "ms", 1, Value::number},
        {39, 3, "Release", 120, 5, 2000, "ms", 1, Value::number},
        {39, 4, "Floor", -80, -80, 0, "dB", 0.1, Value::number},
};

// Expected label list of one choice parameter, found by effect id and parameter name together. The
// name alone would not do, since effects 15, 34 and 36 each have a Mode.
struct ChoiceRow {
    int effect;
    std::string_view param;
    std::string_view labels;
};

// A label's position is its value, so the order counts as much as the wording: for Hum, 0 is Off,
// 1 is 50 Hz and 2 is 60 Hz. Numeric labels are no exception, as Stages at 1 selects the label 6.
// Commas belong to the label, so the Framing list has two labels, not four.
const std::vector<ChoiceRow> kChoices{
        {1, "Blend Mode", "Normal|Multiply|Screen|Overlay|Add|Darken|Lighten|Difference|Soft Light"},
        {14, "Hum", "Off|50 Hz|60 Hz"},
        {15, "Mode", "Split|Wide"},
        {18, "Shape", "Ellipse|Rectangle|Free Draw Bezier"},
        {18, "Inverted", "No|Yes"},
        {18, "Track Method", "Position|Position & Rotation|Position, Scale & Rotation"},
        {18, "Apply To", "Clip|Previous Effect"},
        {21, "Method", "Position|Position, Rotation"},
        {21, "Framing", "Stabilize, Crop, Auto-scale|Stabilize Only"},
        {29, "Cursor", "Off|On"},
        {30, "Composite Using", "Matte Alpha|Matte Luma"},
        {30, "Reverse", "No|Yes"},
        {33, "Direction", "Horizontal|Vertical|Both"},
        {34, "Mode", "Room|Chamber|Hall|Plate|Cathedral|Ambience|Bloom"},
        {35, "Ping Pong", "Off|On"},
        {36, "Mode", "Chorus|Flanger"},
        {37, "Stages", "4|6|8|12"},
        {38, "Type", "Soft|Tape|Tube|Hard Clip|Fold"},
};

// Separators plus one: Off|50 Hz|60 Hz has two bars and gives 3. An empty list would still give 1,
// as text without a bar counts as one label.
std::size_t labelCount(std::string_view labels) { return std::size_t(std::count(labels.begin(), labels.end(), '|')) + 1; }

// Linear search in which the first match wins, so it relies on names being unique within an
// effect. The pointer refers to an element of info.params and is valid while that vector is
// unchanged; null means no such name.
const ParamInfo* paramNamed(const EffectInfo& info, std::string_view name)
{
    for (const ParamInfo& param : info.params)
        if (param.name == name)
            return &param;
    return nullptr;
}

TEST(EffectCatalogue, HoldsTheFortyKindsInBrowsingOrder)
{
    const std::vector<EffectInfo>& catalogue = effectCatalogue();
    // Stops the test on a mismatch, because the loop indexes the catalogue with the order numbers
    // and a shorter catalogue would be read past its end.
    ASSERT_EQ(catalogue.size(), kKinds.size());
    std::set<int> ids;
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE(row.name);
        const EffectInfo& info = catalogue[std::size_t(row.order)];
        EXPECT_EQ(int(info.type), row.id);
        EXPECT_EQ(info.name, row.name);
        EXPECT_EQ(info.category, row.category);
        EXPECT_EQ(info.video, row.video);
        EXPECT_EQ(info.builtIn, row.flag == Flag::builtIn);
        EXPECT_EQ(info.graphicsOnly, row.flag == Flag::graphicsOnly);
        EXPECT_EQ(info.params.size(), row.paramCount);
        // Compares addresses, not contents: the lookup must return the catalogue's own element,
        // and an equal copy would fail.
        EXPECT_EQ(&effectInfo(EffectType(row.id)), &info);
        // An empty optional never equals a plain value, so a name that is not found fails here as
        // well as one that gives the wrong id.
        EXPECT_EQ(effectTypeFromName(row.name), EffectType(row.id));
        ids.insert(row.id);
    }
    // A set drops repeats, so forty members with 0 as the smallest and 39 as the largest leave no
    // id unused and none shared. These literals have to change with the table when a kind is
    // added.
    EXPECT_EQ(ids.size(), 40u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 39);
    EXPECT_EQ(&effectCatalogue(), &catalogue) << "built once";
}

TEST(EffectCatalogue, DescribesEveryParameter)
{
    std::size_t described = 0;
    for (const ParamRow& row : kParams) {
        // An id without an entry yields the first one, so a row with a mistyped id is compared
        // with Motion's descriptors; the trace below takes the effect's name from the entry found,
        // which makes that visible.
        const EffectInfo& info = effectInfo(EffectType(row.effect));
        SCOPED_TRACE(std::string(info.name) + " / " + std::string(row.name));
        // Guards the indexing on the next line. A failed ASSERT leaves the whole test, so the rows
        // after it go unchecked until this one agrees.
        ASSERT_LT(row.index, info.params.size());
        const ParamInfo& param = info.params[row.index];
        EXPECT_EQ(param.name, row.name);
        // EXPECT_EQ on doubles is exact, with no tolerance. Values such as 0.1 and -0.3 have no
        // exact binary form, but the same literal on both sides rounds to the same double; one
        // reached by arithmetic could differ in the last bit.
        EXPECT_EQ(param.defaultValue, row.defaultValue);
        EXPECT_EQ(param.min, row.min);
        EXPECT_EQ(param.max, row.max);
        EXPECT_EQ(param.unit, row.unit);
        EXPECT_EQ(param.step, row.step);
        EXPECT_EQ(param.colour, row.value == Value::colour);
        EXPECT_EQ(param.choices.has_value(), row.value == Value::choice);
        ++described;
    }
    std::size_t total = 0;
    for (const EffectInfo& info : effectCatalogue())
        total += info.params.size();
    // Both numbers have to be 162. A descriptor appended to an effect passes the loop unnoticed,
    // because no row points at its index, and raises only total.
    EXPECT_EQ(described, total) << "a descriptor the table does not know";
}

// Checks the link between a label list and its range, which the descriptor stores separately:
// nothing in ParamInfo itself ties max to the number of labels.
TEST(EffectCatalogue, ChoiceListsHaveOneLabelPerValue)
{
    std::size_t lists = 0;
    for (const ChoiceRow& row : kChoices) {
        SCOPED_TRACE(std::string(row.param));
        const ParamInfo* param = paramNamed(effectInfo(EffectType(row.effect)), row.param);
        // This check and the next each come before a dereference: first the pointer, then the
        // optional, since reading an empty one with * is undefined behaviour.
        ASSERT_NE(param, nullptr);
        ASSERT_TRUE(param->choices.has_value());
        EXPECT_EQ(*param->choices, row.labels);
        EXPECT_EQ(param->min, 0.0);
        EXPECT_EQ(param->step, 1.0);
        // The highest value is the last label's index, so the count is one more: Blend Mode has
        // nine labels and a max of 8, Track Method three and a max of 2.
        EXPECT_EQ(param->max + 1, double(labelCount(row.labels)));
        EXPECT_LE(param->defaultValue, param->max);
        ++lists;
    }
    // Counts from the catalogue's side, where 18 parameters are expected to carry a list. A choice
    // parameter missing from kChoices leaves lists one short.
    std::size_t withChoices = 0;
    for (const EffectInfo& info : effectCatalogue())
        withChoices += std::size_t(std::count_if(info.params.begin(), info.params.end(),
                                                 [](const ParamInfo& p) { return p.choices.has_value(); }));
    EXPECT_EQ(lists, withChoices);
}

// An unknown id falls back to an entry while an unknown name yields nothing, so a caller of
// effectInfo gets no sign of a miss unless it compares the entry's type with the id.
TEST(EffectCatalogue, LooksUpByIdAndExactName)
{
    // One id above the range 0 to 39 and one below it; the negative one would show up a lookup
    // that tests only the upper bound.
    EXPECT_EQ(effectInfo(EffectType(99)).name, "Motion");
    EXPECT_EQ(effectInfo(EffectType(-1)).name, "Motion");
    EXPECT_EQ(effectTypeFromName("Gaussian Blur"), EffectType::gaussianBlur);
    // A different case, a trailing space and the mere beginning of a name each have to miss: there
    // is no trimming, case folding or prefix match.
    for (std::string_view name : {"gaussian blur", "Gaussian Blur ", "", "Gaussian"})
        EXPECT_FALSE(effectTypeFromName(name).has_value()) << name;
}

TEST(EffectCatalogue, MakeEffectTakesTheDefaults)
{
    for (const EffectInfo& info : effectCatalogue()) {
        const Effect effect = makeEffect(info.type);
        SCOPED_TRACE(info.name);
        EXPECT_EQ(effect.type, info.type);
        EXPECT_TRUE(effect.on);
        EXPECT_TRUE(effect.data.empty());
        EXPECT_TRUE(effect.text.empty());
        ASSERT_EQ(effect.params.size(), info.params.size());
        for (std::size_t i = 0; i < info.params.size(); ++i) {
            EXPECT_EQ(effect.params[i].value, info.params[i].defaultValue);
            // Without keys Param::valueAt returns the static value for any frame, so the default
            // checked above holds at frame 0 and at frame 1000 alike.
            EXPECT_TRUE(effect.params[i].keys.empty());
        }
    }
    std::vector<double> eq;
    // The range is a data member of the returned temporary; binding to it keeps the whole Effect
    // alive until the loop ends.
    for (const Param& p : makeEffect(EffectType::parametricEq).params)
        eq.push_back(p.value);
    // Low Cut, Low Gain, Mid Frequency, Mid Gain, Mid Q, High Gain and High Cut in index order;
    // comparing whole vectors checks the count and the order at once.
    EXPECT_EQ(eq, (std::vector<double>{0, 0, 1000, 0, 1, 0, 0}));
    // 0xFFFFFFFF is 4294967295. A double holds whole numbers exactly up to 2 to the power 53, so a
    // packed 32-bit colour keeps its bits, whereas a detour through a signed 32-bit integer could
    // turn it into -1.
    EXPECT_EQ(makeEffect(EffectType::outline).params[0].value, 4294967295.0) << "opaque white as a number";

    // The id and the parameters come from different places here: 99 is kept as given, while the
    // six parameters are Motion's. The params of an effect with an unknown type therefore say
    // nothing about that type.
    const Effect unknown = makeEffect(EffectType(99));
    EXPECT_EQ(int(unknown.type), 99);
    EXPECT_EQ(unknown.params.size(), 6u);
}

} // namespace
} // namespace lirvo
