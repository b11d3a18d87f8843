// The default drawing, fill by fill: each case writes the expected drawing out by hand with the
// numbers worked out from the rules, and compares outlines and colours with what the look-and-feel drew.

#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/ImageButton.h"
#include "pelorin/widgets/Label.h"
#include "pelorin/widgets/ProgressBar.h"
#include "pelorin/widgets/ScrollBar.h"
#include "pelorin/widgets/Slider.h"
#include "pelorin/widgets/TabBar.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"
#include "pelorin/widgets/tests/DrawingComparison.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// The scheme's colours are written out again here and not read from the look-and-feel, so a
// changed table entry fails the tests.
constexpr std::uint32_t outlineGrey = 0xFF3D414B, buttonGrey = 0xFF2A2D35, accent = 0xFF4F8CFF;
constexpr std::uint32_t editorBlack = 0xFF15171B, white = 0xFFFFFFFF, textGrey = 0xFFE8E9ED;

// Strokes end up in the log as filled outlines, so joint and end style shape the recorded
// elements. This one is for frames, the round one for ticks, arrows, slider tracks and arcs.
PathStrokeType plain(float t) { return PathStrokeType(t, PathStrokeType::mitred, PathStrokeType::butt); }
PathStrokeType round(float t) { return PathStrokeType(t, PathStrokeType::curved, PathStrokeType::rounded); }

Path roundedRect(Rectangle<float> r, float tl, float tr, float br, float bl)
{
    Path p;
    p.addRoundedRectangle(r, tl, tr, br, bl);
    return p;
}

// The path is left open, so a stroke along it gets two ends. An empty list gives an empty path.
Path polyline(std::initializer_list<Point<float>> points)
{
    Path p;
    bool first = true;
    for (const auto& q : points) {
        if (first)
            p.startNewSubPath(q);
        else
            p.lineTo(q);
        first = false;
    }
    return p;
}

// The colour is set on each call, so the order of fills in an expected drawing can be read
// straight from the order of calls.
void fill(Graphics& g, std::uint32_t argb, const Path& p)
{
    g.setColour(Colour(argb));
    g.fillPath(p);
}

void stroke(Graphics& g, std::uint32_t argb, const Path& p, const PathStrokeType& s)
{
    g.setColour(Colour(argb));
    g.strokePath(p, s);
}

void roundedOutline(Graphics& g, std::uint32_t argb, Rectangle<float> r, float corner, float thickness)
{
    g.setColour(Colour(argb));
    g.drawRoundedRectangle(r, corner, thickness);
}

// Gives each test a fresh look-and-feel whose drawing methods are called directly. Most tests need
// no window; those about focus or hovering open one.
struct Drawing : ::testing::Test {
    WidgetsLookAndFeel lf;
};

// --- Buttons -----------------------------------------------------------------------------------------

struct EdgeCase {
    int edges;
    float tl, tr, br, bl;
};

// The flags add up: 1 clears tl and bl, 2 clears tr and br, 4 clears tl and tr, 8 clears br and
// bl. For example 5 = 1 + 4 clears tl, bl and tr and leaves br at 4, while 3 and 12 already clear
// all four.
TEST_F(Drawing, ButtonBackgroundSquaresEveryCornerAConnectedEdgeMeets)
{
    const EdgeCase table[] = {
        {0, 4, 4, 4, 4}, {1, 0, 4, 4, 0}, {2, 4, 0, 0, 4}, {3, 0, 0, 0, 0},   {4, 0, 0, 4, 4},   {5, 0, 0, 4, 0},
        {6, 0, 0, 0, 4}, {7, 0, 0, 0, 0}, {8, 4, 4, 0, 0}, {9, 0, 4, 0, 0},   {10, 4, 0, 0, 0},  {11, 0, 0, 0, 0},
        {12, 0, 0, 0, 0}, {13, 0, 0, 0, 0}, {14, 0, 0, 0, 0}, {15, 0, 0, 0, 0},
    };
    TextButton button("b");
    button.setBounds({0, 0, 60, 24});
    for (const auto& c : table) {
        button.connectedEdgeFlags = c.edges;
        const auto actual = record([&](Graphics& g) { lf.drawButtonBackground(g, button, Colour(buttonGrey), false, false); });
        const auto expected = record([&](Graphics& g) {
            // The 60 × 24 button inset by half a pixel on each side, so an outline 1 wide stays
            // within the bounds.
            const Path p = roundedRect({0.5f, 0.5f, 59, 23}, c.tl, c.tr, c.br, c.bl);
            fill(g, buttonGrey, p);
            stroke(g, outlineGrey, p, plain(1.0f));
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << "edges " << c.edges;
    }
}

// fill and outline hold the complete expected ARGB values, alpha included.
struct ButtonState {
    const char* name;
    bool enabled, over, pressed, toggled;
    std::uint32_t fill, outline;
};

TEST_F(Drawing, ButtonBackgroundColoursFollowEnablementHoverPressAndToggle)
{
    const Colour base(buttonGrey);
    // Pressing is listed together with hovering because both flags are set during a real click,
    // and the darker fill must win. A disabled button halves the fill's alpha, 255 × 0.5 rounded
    // to 0x80, and leaves the outline alone.
    const ButtonState table[] = {
        {"normal", true, false, false, false, buttonGrey, outlineGrey},
        {"over", true, true, false, false, base.brighter(0.12f).getARGB(), outlineGrey},
        {"pressed wins over hover", true, true, true, false, base.darker(0.15f).getARGB(), outlineGrey},
        {"disabled", false, false, false, false, 0x802A2D35, outlineGrey},
        {"toggled on has no visible outline", true, false, false, true, buttonGrey, 0x003D414B},
    };
    for (const auto& c : table) {
        TextButton button("b");
        button.setBounds({0, 0, 40, 20});
        button.setEnabled(c.enabled);
        button.setToggleState(c.toggled, dontSendNotification);
        const auto actual = record([&](Graphics& g) { lf.drawButtonBackground(g, button, base, c.over, c.pressed); });
        const auto expected = record([&](Graphics& g) {
            const Path p = roundedRect({0.5f, 0.5f, 39, 19}, 4, 4, 4, 4);
            fill(g, c.fill, p);
            // For the toggled button this stroke has alpha 0, yet it must be there: the
            // look-and-feel still issues it, and sameDrawing compares the number of fills.
            stroke(g, c.outline, p, plain(1.0f));
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << c.name;
    }
}

// Focus needs a component inside a window, hence the tile. Hovering is only passed as an argument,
// so the button stays focused in both rounds and the missing ring is due to the flag alone.
TEST_F(Drawing, AFocusedButtonShowsTheFocusRingOnlyWhileNotHoveredOrPressed)
{
    Tile top("top");
    TestWindow window(top, 200, 100);
    TextButton button("b");
    button.setBounds({0, 0, 40, 20});
    button.setWantsKeyboardFocus(true);
    top.addAndMakeVisible(button);
    button.grabKeyboardFocus();
    ASSERT_TRUE(button.hasFocus());
    for (const bool over : {false, true}) {
        const auto actual = record([&](Graphics& g) { lf.drawButtonBackground(g, button, Colour(buttonGrey), over, false); });
        const auto expected = record([&](Graphics& g) {
            const Path p = roundedRect({0.5f, 0.5f, 39, 19}, 4, 4, 4, 4);
            fill(g, over ? Colour(buttonGrey).brighter(0.12f).getARGB() : buttonGrey, p);
            stroke(g, outlineGrey, p, plain(1.0f));
            // The ring comes last and follows the same rectangle as the outline, but 1.5 wide, so
            // it covers it.
            if (!over)
                roundedOutline(g, accent, {0.5f, 0.5f, 39, 19}, 4, 1.5f);
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << "over " << over;
    }
    // The focus is global state, so it is given up while the button still exists.
    Component::clearKeyboardFocus();
}

// The expected sizes are 0.6 of the height with a limit of 15: 10 gives 6, 20 gives 12, and 30
// would give 18 but stays at 15.
TEST_F(Drawing, ButtonTextFontAndInsetFollowTheHeight)
{
    struct Case {
        int height;
        float font;
    } table[] = {{30, 15.0f}, {10, 6.0f}, {20, 12.0f}};
    for (const auto& c : table) {
        TextButton button("OK");
        button.setBounds({0, 0, 80, c.height});
        EXPECT_FLOAT_EQ(lf.getTextButtonFont(button, c.height).getHeight(), c.font);
        const auto log = record([&](Graphics& g) { lf.drawButtonText(g, button, false, false); });
        // A text counts as one fill however many glyphs it has.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, "text");
        EXPECT_FLOAT_EQ(log[0].fontHeight, c.font);
        EXPECT_EQ(log[0].argb, textGrey);
    }
}

// --- Toggle buttons and tick boxes --------------------------------------------------------------------

TEST_F(Drawing, ARadioButtonDrawsARoundIndicatorAndAPlainOneATickBox)
{
    ToggleButton button("");
    button.setBounds({0, 0, 100, 24}); // f = min(16.8, 16) = 16, y0 = 4
    struct Case {
        const char* name;
        int group;
        bool on;
    } table[] = {{"radio on", 1, true}, {"radio off", 1, false}, {"tick on", 0, true}, {"tick off", 0, false}};
    // One button serves all four cases, so both the group and the toggle state are set every
    // round. Group 0 means not a radio button.
    for (const auto& c : table) {
        button.radioGroupId = c.group;
        button.setToggleState(c.on, dontSendNotification);
        const auto actual = record([&](Graphics& g) { lf.drawToggleButton(g, button, false, false); });
        const auto expected = record([&](Graphics& g) {
            Path ellipse, dot;
            ellipse.addEllipse(3, 4, 16, 16);
            if (c.group != 0 && c.on) {
                fill(g, accent, ellipse);
                // The dot is 0.36 of the indicator, 5.76 of 16, and centred in it: (16 - 5.76) / 2
                // = 5.12, so it starts at (8.12, 9.12).
                dot.addEllipse(3 + (16 - 5.76f) / 2, 4 + (16 - 5.76f) / 2, 5.76f, 5.76f);
                fill(g, white, dot);
            } else if (c.group != 0) {
                fill(g, editorBlack, ellipse);
                g.setColour(Colour(outlineGrey));
                // The 16 wide indicator inset by half a pixel, so the 1 wide ring lies inside the
                // filled disc.
                g.drawEllipse({3.5f, 4.5f, 15, 15}, 1.0f);
            } else if (c.on) {
                fill(g, accent, roundedRect({3, 4, 16, 16}, 3, 3, 3, 3));
                // The tick's corners are fractions of the box, here 16 wide and starting at (3,
                // 4); its stroke is 0.12 × 16 = 1.92.
                stroke(g, white, polyline({{3 + 0.24f * 16, 4 + 0.52f * 16}, {3 + 0.43f * 16, 4 + 0.71f * 16},
                                           {3 + 0.77f * 16, 4 + 0.31f * 16}}),
                       round(1.92f));
            } else {
                fill(g, editorBlack, roundedRect({3, 4, 16, 16}, 3, 3, 3, 3));
                roundedOutline(g, outlineGrey, {3.5f, 4.5f, 15, 15}, 3, 1.0f);
            }
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << c.name;
    }
}

// In a box of 10 the same fractions give (2.4, 5.2), (4.3, 7.1) and (7.7, 3.1). The stroke would
// be 0.12 × 10 = 1.2 and is raised to 1.5. The fill keeps the accent colour at half alpha.
TEST_F(Drawing, ADisabledTickUsesTheDisabledTickColourAndAThinBoxKeepsTheMinimumStroke)
{
    // Needs no bounds, as the box comes in as an argument.
    Component owner;
    const auto actual = record([&](Graphics& g) { lf.drawTickBox(g, owner, {0, 0, 10, 10}, true, false, false, false); });
    const auto expected = record([&](Graphics& g) {
        fill(g, 0x804F8CFF, roundedRect({0, 0, 10, 10}, 3, 3, 3, 3));
        stroke(g, 0xFF9AA0AB, polyline({{2.4f, 5.2f}, {4.3f, 7.1f}, {7.7f, 3.1f}}), round(1.5f));
    });
    EXPECT_TRUE(sameDrawing(actual, expected));
}

// --- Sliders ---------------------------------------------------------------------------------------------

TEST_F(Drawing, ThumbRadiusFollowsTheTrackThickness)
{
    // The radius is half the track's thickness, at most 9, less 1, but not under 4: 14 gives 7 - 1
    // = 6, 40 gives 9 - 1 = 8, and 8 would give 3 and is raised to 4. Styles 1 and 12 are
    // vertical, so their width counts.
    struct Case {
        int style, w, h, radius;
    } table[] = {{0, 200, 8, 4}, {0, 200, 14, 6}, {0, 200, 40, 8}, {1, 8, 200, 4}, {1, 40, 200, 8}, {12, 14, 200, 6}};
    for (const auto& c : table) {
        Slider slider("s", c.style);
        // Without a text box the track gets the whole of the slider's bounds.
        slider.setTextBoxStyle(Slider::noTextBox, true, 0, 0);
        slider.setBounds({0, 0, c.w, c.h});
        EXPECT_EQ(lf.getSliderThumbRadius(slider), c.radius) << c.style << " " << c.w << "x" << c.h;
    }
}

Path ellipsePath(float x, float y, float w, float h)
{
    Path p;
    p.addEllipse(x, y, w, h);
    return p;
}

TEST_F(Drawing, LinearSliderStylesDrawTheirTracksAndThumbs)
{
    // Track 200 × 20 at (0, 0): r = 8 (20 / 2 = 10, min(10, 9) - 1), cy = 10.
    for (int style = 0; style <= 12; ++style) {
        // These styles have no linear track; the rotary one has its own test below.
        if (style >= Slider::rotary && style <= Slider::incDecButtons)
            continue;
        const bool horizontal = style == 0 || style == 2 || style == 9 || style == 11;
        Slider slider("s", style);
        slider.setTextBoxStyle(Slider::noTextBox, true, 0, 0);
        slider.setBounds(horizontal ? Rectangle<int> {0, 0, 200, 20} : Rectangle<int> {0, 0, 20, 200});
        // The numbers below hold only if the track fills the whole slider, so the test stops here
        // if it does not.
        ASSERT_EQ(slider.getTrackArea().width, horizontal ? 200 : 20);
        const int w = horizontal ? 200 : 20, h = horizontal ? 20 : 200;
        // The position is 100, the lower and upper ones 50 and 150. Styles below 9 must ignore the
        // last two.
        const auto actual = record([&](Graphics& g) { lf.drawLinearSlider(g, 0, 0, w, h, 100, 50, 150, slider); });
        const auto expected = record([&](Graphics& g) {
            // Puts a position along the track onto its centre line, so one description serves both
            // directions.
            const auto at = [&](float p) { return horizontal ? Point<float> {p, 10} : Point<float> {10, p}; };
            if (style == 2 || style == 3) {
                fill(g, buttonGrey, roundedRect({0, 0, float(w), float(h)}, 3, 3, 3, 3));
                // A horizontal bar fills from the left up to 100, a vertical one from 100 down to
                // the bottom edge, since vertical values grow upwards.
                const Rectangle<float> bar = horizontal ? Rectangle<float> {0, 0, 100, 20} : Rectangle<float> {0, 100, 20, 100};
                fill(g, 0xD94F8CFF, roundedRect(bar, 3, 3, 3, 3)); // 255 × 0.85 = 216.75 → 217
                // The two bar styles have no thumb, so nothing more is expected.
                return;
            }
            // The track is shortened by the thumb radius of 8 at each end, so 200 runs from 8 to
            // 192. A vertical track starts at the bottom, which makes its value part grow upwards
            // as well.
            const Point<float> start = horizontal ? Point<float> {8, 10} : Point<float> {10, 192};
            const Point<float> end = horizontal ? Point<float> {192, 10} : Point<float> {10, 8};
            stroke(g, Colour(buttonGrey).brighter(0.15f).getARGB(), polyline({start, end}), round(4));
            const bool multi = style >= 9;
            // With two or three values the coloured part spans the lower to the upper position;
            // otherwise it runs from the start to the value.
            stroke(g, accent, multi ? polyline({at(50), at(150)}) : polyline({start, at(100)}), round(4));
            const auto thumb = [&](float p, std::uint32_t colour) {
                const Point<float> c = at(p);
                // The shadow is the thumb's own circle one pixel lower, and has to be drawn before
                // the body that covers most of it.
                fill(g, 0x40000000, ellipsePath(c.x - 8, c.y - 7, 16, 16));
                fill(g, colour, ellipsePath(c.x - 8, c.y - 8, 16, 16));
            };
            if (multi) {
                thumb(50, 0xFFF2F3F5);
                thumb(150, 0xFFF2F3F5);
                // Styles 11 and 12 add a third thumb for the value itself, drawn last so that it
                // lies on top, in the accent colour.
                if (style >= 11)
                    thumb(100, accent);
            } else {
                thumb(100, 0xFFF2F3F5);
            }
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << "style " << style;
    }
}

TEST_F(Drawing, ADisabledSliderFadesAndOnlyAnEnabledHoveredOneShowsTheThumbRing)
{
    Tile top("top");
    TestWindow window(top, 300, 100);
    Slider slider("s", Slider::linearHorizontal);
    slider.setTextBoxStyle(Slider::noTextBox, true, 0, 0);
    slider.setBounds({0, 0, 200, 20});
    top.addAndMakeVisible(slider);
    // Reads the slider's state at each call, so the same lambda shows it idle, hovered and
    // disabled.
    const auto draw = [&] { return record([&](Graphics& g) { lf.drawLinearSlider(g, 0, 0, 200, 20, 100, 0, 0, slider); }); };
    EXPECT_EQ(draw().size(), 4u) << "two tracks, shadow, body";
    // The drawing takes no hover argument but asks the slider, so the pointer has to be moved over
    // it for real.
    window.move(100, 10);
    ASSERT_TRUE(slider.isMouseOver(true));
    const auto hovered = draw();
    ASSERT_EQ(hovered.size(), 5u);
    EXPECT_EQ(hovered[4].argb, 0x784F8CFFu) << "the ring: value colour at alpha 0x78";
    const auto expectedRing = record([&](Graphics& g) {
        g.setColour(Colour(0x784F8CFF));
        // The thumb's circle, 16 wide, grown by 1.5 on each side to 19; its corner is at 100 - 9.5
        // = 90.5 and 10 - 9.5 = 0.5.
        g.drawEllipse({100 - 8 - 1.5f, 10 - 8 - 1.5f, 19, 19}, 1.5f);
    });
    EXPECT_TRUE(sameDrawing({hovered[4]}, expectedRing));
    // The pointer has not moved, so the ring goes because of the disabling alone.
    slider.setEnabled(false);
    const auto disabled = draw();
    ASSERT_EQ(disabled.size(), 4u) << "no ring when disabled";
    EXPECT_EQ(disabled[1].argb, 0x734F8CFFu); // 255 × 0.45 = 114.75 → 115
    EXPECT_EQ(disabled[2].argb, 0x40000000u) << "the shadow keeps its alpha";
}

TEST_F(Drawing, AFocusedToggleShowsItsFocusRingAroundTheIndicator)
{
    Tile top("top");
    TestWindow window(top, 200, 100);
    ToggleButton button("");
    button.setBounds({0, 0, 100, 24});
    button.setWantsKeyboardFocus(true);
    top.addAndMakeVisible(button);
    button.grabKeyboardFocus();
    ASSERT_TRUE(button.hasFocus());
    const auto log = record([&](Graphics& g) { lf.drawToggleButton(g, button, false, false); });
    // The indicator at (3, 4), 16 wide, grown by 1.5 on each side, with a corner of 4 although the
    // indicator's own is 3.
    const auto ring = record([&](Graphics& g) { roundedOutline(g, accent, {1.5f, 2.5f, 19, 19}, 4, 1.5f); });
    ASSERT_FALSE(log.empty());
    // The ring is drawn last, so it is enough to compare the log's last fill.
    EXPECT_TRUE(sameDrawing({log.back()}, ring));
    // Unlike a push button, a toggle keeps its ring while hovered.
    EXPECT_TRUE(sameDrawing({record([&](Graphics& g) { lf.drawToggleButton(g, button, true, false); }).back()}, ring))
        << "under the pointer that just clicked it";
    EXPECT_FALSE(sameDrawing({record([&](Graphics& g) { lf.drawToggleButton(g, button, true, true); }).back()}, ring))
        << "not while pressed";
    Component::clearKeyboardFocus();
}

TEST_F(Drawing, RotarySliderArcsKnobAndPointer)
{
    Slider slider("s", Slider::rotary);
    slider.setTextBoxStyle(Slider::noTextBox, true, 0, 0);
    slider.setBounds({0, 0, 48, 48});
    // Angles in radians from the top, clockwise; -2 to 2 is symmetric, so proportion 0.5 gives t =
    // 0 and a pointer straight up.
    const float start = -2.0f, end = 2.0f;
    for (const float proportion : {0.0f, 0.5f, 1.0f}) {
        const auto actual = record([&](Graphics& g) { lf.drawRotarySlider(g, {0, 0, 48, 48}, proportion, start, end, slider); });
        const auto expected = record([&](Graphics& g) {
            // Area (4, 4, 40, 40): R = 20, L = 2.8, A = 18.6, knob m = 18.6 - 3.36 = 15.24.
            Path bg;
            // Stroked on its centre line, so the radius is R less half the line: 20 - 1.4 = 18.6.
            // With its full width the arc just reaches the edge of the area.
            bg.addCentredArc(24, 24, 18.6f, 18.6f, 0, start, end, true);
            stroke(g, outlineGrey, bg, round(2.8f));
            const float t = start + proportion * (end - start);
            // At proportion 0 no value arc may be drawn at all; a round-ended stroke of no length
            // could still leave a dot.
            if (proportion > 0) {
                Path arc;
                arc.addCentredArc(24, 24, 18.6f, 18.6f, 0, start, t, true);
                stroke(g, accent, arc, round(2.8f));
            }
            fill(g, Colour(buttonGrey).brighter(0.08f).getARGB(), ellipsePath(24 - 15.24f, 24 - 15.24f, 30.48f, 30.48f));
            // The pointer runs from 0.35 of this length to all of it, so it does not start in the
            // centre. l is 12.192, and at t = 0 the pointer goes from y 19.73 up to y 11.81.
            const float l = 0.8f * 15.24f;
            stroke(g, 0xFFF2F3F5,
                   polyline({{24 + 0.35f * l * std::sin(t), 24 - 0.35f * l * std::cos(t)},
                             {24 + l * std::sin(t), 24 - l * std::cos(t)}}),
                   round(2.0f));
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << proportion;
    }
}

// --- Progress bar -------------------------------------------------------------------------------------

TEST_F(Drawing, ProgressFillsItsShareAndIndeterminateProgressDrawsClippedStripes)
{
    // The bar keeps a pointer to this value, so it is declared first and outlives the bar. The
    // progress drawn is the argument, not this value.
    double value = 0;
    ProgressBar bar(&value);
    bar.setBounds({0, 0, 100, 10});
    for (const double progress : {0.0, 0.37, 1.0}) {
        const auto actual = record([&](Graphics& g) { lf.drawProgressBar(g, bar, 100, 10, progress, ""); });
        const auto expected = record([&](Graphics& g) {
            fill(g, buttonGrey, roundedRect({0, 0, 100, 10}, 4, 4, 4, 4));
            // For progress 0 the expected drawing passes through a rectangle of no width, so the
            // look-and-feel must leave the same log as that call does.
            fill(g, accent, roundedRect({0, 0, float(progress) * 100, 10}, 4, 4, 4, 4));
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << progress;
    }
    // Phase 0: period 40, stripes start at -40, 0, 40, 80 (each while l < 120).
    const auto actual = record([&](Graphics& g) { lf.drawProgressBar(g, bar, 100, 10, -1.0, ""); });
    // The background and four stripes. The first stripe, from -40 to -10, lies wholly outside the
    // bar and is still recorded, so clipping does not lower the count.
    ASSERT_EQ(actual.size(), 5u);
    const auto expected = record([&](Graphics& g) {
        fill(g, buttonGrey, roundedRect({0, 0, 100, 10}, 4, 4, 4, 4));
        for (float l = -40; l < 120; l += 40) {
            Path q;
            // Each stripe is 20 wide and leans to the right by the bar's height: its bottom runs
            // from l to l + 20, its top from l + 10 to l + 30.
            q.addQuadrilateral({l, 10}, {l + 20, 10}, {l + 30, 0}, {l + 10, 0});
            fill(g, 0x804F8CFF, q);
        }
    });
    EXPECT_TRUE(sameDrawing(actual, expected));
}

TEST_F(Drawing, IndeterminateProgressWithoutHeightReturnsAtOnce)
{
    double value = -1;
    ProgressBar bar(&value);
    // A stripe period that comes from the height would be 0 or negative here, and a loop stepping
    // by it would not reach the end.
    for (const int height : {0, 1, -3}) {
        auto done = std::async(std::launch::async, [&] {
            return record([&](Graphics& g) { lf.drawProgressBar(g, bar, 100, height, -1.0, ""); });
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "height " << height;
        const auto log = done.get();
        // A bar 1 high may draw many narrow stripes, so up to 30 fills are allowed. Without height
        // at most the background may remain.
        EXPECT_LE(log.size(), height == 1 ? 30u : 1u) << "height " << height;
    }
}

// --- Tabs, table header, group, menus --------------------------------------------------------------

TEST_F(Drawing, TabIndicatorAndBarEdgeFollowTheOrientation)
{
    // The indicator is 2 thick and the edge 1, both along the same side for a given orientation:
    // in the first row, the bottom of a 20 high bar, at y 18 and 19. Orientation 4 expects
    // neither.
    struct Case {
        int orientation;
        Rectangle<float> indicator;
        Rectangle<float> edge;
    } table[] = {
        {0, {0, 18, 60, 2}, {0, 19, 60, 1}}, {1, {0, 0, 60, 2}, {0, 0, 60, 1}},
        {2, {58, 0, 2, 20}, {59, 0, 1, 20}}, {3, {0, 0, 2, 20}, {0, 0, 1, 20}}, {4, {}, {}},
    };
    for (const auto& c : table) {
        TabBar bar(c.orientation);
        bar.setBounds({0, 0, 60, 20});
        // An empty title and a transparent colour leave no text and no tab fill in the log, so the
        // indicator is all that remains.
        TabButton& front = bar.addTab("", Colour(0));
        TabButton& back = bar.addTab("", Colour(0));
        // Both tabs get the same bounds, so any difference between their logs comes from being in
        // front or not.
        front.setBounds({0, 0, 60, 20});
        back.setBounds({0, 0, 60, 20});
        bar.setCurrentTabIndex(0);
        const auto frontLog = record([&](Graphics& g) { lf.drawTabButton(g, front, false, false); });
        const auto frontExpected = record([&](Graphics& g) {
            if (!c.indicator.isEmpty()) {
                g.setColour(Colour(accent));
                g.fillRect(c.indicator);
            }
        });
        EXPECT_TRUE(sameDrawing(frontLog, frontExpected)) << c.orientation;
        // A tab behind, with no colour, title or pointer over it, must draw nothing.
        EXPECT_TRUE(record([&](Graphics& g) { lf.drawTabButton(g, back, false, false); }).empty());
        const auto hover = record([&](Graphics& g) { lf.drawTabButton(g, back, true, false); });
        ASSERT_EQ(hover.size(), 1u);
        EXPECT_EQ(hover[0].argb, 0x992A2D35u); // 255 × 0.6 = 153
        const auto edgeLog = record([&](Graphics& g) { lf.drawTabBarEdge(g, bar); });
        const auto edgeExpected = record([&](Graphics& g) {
            if (!c.edge.isEmpty()) {
                g.setColour(Colour(outlineGrey));
                g.fillRect(c.edge);
            }
        });
        EXPECT_TRUE(sameDrawing(edgeLog, edgeExpected)) << c.orientation;
    }
}

TEST_F(Drawing, ATabColourFillsTheFrontTabAndTheTextFollowsFrontness)
{
    TabBar bar(0);
    bar.setBounds({0, 0, 60, 20});
    TabButton& front = bar.addTab("One", Colour(0xFF102030));
    TabButton& back = bar.addTab("Two", Colour(0xFF102030));
    front.setBounds({0, 0, 60, 20});
    back.setBounds({0, 0, 60, 20});
    bar.setCurrentTabIndex(0);
    const auto f = record([&](Graphics& g) { lf.drawTabButton(g, front, false, false); });
    // The tab's colour, the indicator and the text, in this order.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].argb, 0xFF102030u);
    EXPECT_EQ(f[1].argb, accent);
    EXPECT_EQ(f[2].argb, textGrey);
    const auto b = record([&](Graphics& g) { lf.drawTabButton(g, back, false, false); });
    // The tab behind has a colour as well, but only its text may be drawn, in the dimmer grey.
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].argb, 0xFF9AA0ABu);
    EXPECT_EQ(lf.getTabButtonBestWidth(front, 500), 500);
    EXPECT_GT(lf.getTabButtonBestWidth(front, 0), 32);
}

TEST_F(Drawing, TableHeaderColumnSortArrows)
{
    Component header;
    header.setBounds({0, 0, 100, 24});
    // The sign chooses the arrow: above 0 it points up, its tip at y 9 over a base at 14; below 0
    // it points down, its tip at 15 under a base at 10; 0 has none.
    for (const int sort : {-1, 0, 1}) {
        const auto actual = record([&](Graphics& g) { lf.drawTableHeaderColumn(g, header, "", 0, 100, 24, true, false, sort); });
        const auto expected = record([&](Graphics& g) {
            g.setColour(Colour(0xFF333743).withMultipliedAlpha(0.7f));
            // One pixel short of the header's height, so the hover colour leaves the bottom row
            // free.
            g.fillRect(Rectangle<int> {0, 0, 100, 23});
            Path arrow;
            if (sort > 0)
                arrow.addTriangle({84, 14}, {92, 14}, {88, 9});
            else if (sort < 0)
                arrow.addTriangle({84, 10}, {92, 10}, {88, 15});
            if (sort != 0)
                fill(g, 0xFF9AA0AB, arrow);
            g.setColour(Colour(outlineGrey));
            // The divider takes the column's last pixel column, 4 short of the top and bottom: 24
            // - 8 = 16.
            g.fillRect(Rectangle<int> {99, 4, 1, 16});
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << sort;
    }
}

TEST_F(Drawing, PopupMenuItemStates)
{
    // A highlighted item that is not active keeps the plain background and draws at 40 %.
    const auto inactive = record([&](Graphics& g) {
        lf.drawPopupMenuItem(g, {0, 0, 200, 24}, false, false, true, false, false, "Cut", "ctrl + X", Colour(0));
    });
    // Exactly two fills show that no highlight was drawn. The shortcut comes before the item's
    // text.
    ASSERT_EQ(inactive.size(), 2u);
    EXPECT_EQ(inactive[0].argb, 0x3DE8E9EDu); // shortcut: 255 × 0.4 = 102, × 0.6 = 61.2 → 61
    EXPECT_EQ(inactive[1].argb, 0x66E8E9EDu); // text: 102
    // Everything at once: highlighted, ticked and with a submenu. All parts turn white on the
    // accent fill.
    const auto active = record([&](Graphics& g) {
        lf.drawPopupMenuItem(g, {0, 0, 200, 24}, false, true, true, true, true, "Cut", "", Colour(0));
    });
    const auto expected = record([&](Graphics& g) {
        fill(g, accent, roundedRect({4, 1, 192, 22}, 4, 4, 4, 4));
        stroke(g, white, polyline({{11, 12}, {14.5f, 15.5f}, {21, 8}}), round(1.8f));
        g.setColour(Colour(white));
        g.setFont(Font(14.0f, Font::plain));
        // The text area starts at 28, right of the tick, and ends at 28 + 148 = 176, before the
        // submenu arrow at 181.5.
        g.drawText("Cut", {28, 1, 148, 22}, 33, true);
        stroke(g, white, polyline({{181.5f, 7.5f}, {186, 12}, {181.5f, 16.5f}}), round(1.5f));
    });
    EXPECT_TRUE(sameDrawing(active, expected));
    const auto separator = record([&](Graphics& g) {
        // The area starts at y 10 on purpose: a line placed from 0 and not from the area would
        // show.
        lf.drawPopupMenuItem(g, {0, 10, 200, 9}, true, true, false, false, false, "", "", Colour(0));
    });
    const auto separatorExpected = record([&](Graphics& g) {
        g.setColour(Colour(outlineGrey));
        // 8 in from both ends, so 200 - 16 = 184 wide.
        g.fillRect(Rectangle<float> {8, 13.5f, 184, 1});
    });
    EXPECT_TRUE(sameDrawing(separator, separatorExpected));
}

TEST_F(Drawing, IdealMenuItemSizes)
{
    // Both are outputs and are written again by each call.
    int w = 0, h = 0;
    // A separator ignores its text and comes out at 50 × 9, although 40 was asked for as the item
    // height.
    lf.getIdealPopupMenuItemSize("x", true, 40, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 9);
    // No text leaves the bare padding of 52, the same amount the "Open" case adds to its text, and
    // a requested height of 0 gives the default of 24.
    lf.getIdealPopupMenuItemSize("", false, 0, w, h);
    EXPECT_EQ(w, 52);
    EXPECT_EQ(h, 24);
    lf.getIdealPopupMenuItemSize("Open", false, 30, w, h);
    EXPECT_EQ(w, int(std::ceil(Font(14.0f, Font::plain).getStringWidth("Open"))) + 52);
    EXPECT_EQ(h, 30);
}

TEST_F(Drawing, ScrollBarThumbInsetAndAlpha)
{
    ScrollBar bar(true);
    struct Case {
        bool over, dragging;
        float inset;
        std::uint32_t argb;
    } table[] = {{false, false, 2.5f, 0x995B606B}, {true, false, 1.5f, 0xE65B606B}, {false, true, 1.5f, 0xFF5B606B}};
    for (const auto& c : table) {
        const auto actual = record([&](Graphics& g) { lf.drawScrollbar(g, bar, {0, 0, 10, 100}, true, 20, 30, c.over, c.dragging); });
        const auto expected = record([&](Graphics& g) {
            // The thumb starts at 20 and is 30 long; the inset applies on all four sides. At 2.5
            // it is 5 wide and 25 long, with round ends of radius 2.5.
            const Rectangle<float> r {c.inset, 20 + c.inset, 10 - 2 * c.inset, 30 - 2 * c.inset};
            g.setColour(Colour(c.argb));
            g.fillRoundedRectangle(r, r.width / 2);
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << c.inset;
    }
    // A thumb of no length draws nothing, not even a dot.
    EXPECT_TRUE(record([&](Graphics& g) { lf.drawScrollbar(g, bar, {0, 0, 10, 100}, true, 0, 0, false, false); }).empty());
}

TEST_F(Drawing, LabelFontsFollowTheHeight)
{
    // 0.7 of the height, held between 9 and 14.5: 16 gives 11.2, 10 would give 7 and is raised, 30
    // would give 21 and is cut. Height 0 takes the default of 14.
    struct Case {
        int height;
        float font;
    } table[] = {{0, 14.0f}, {30, 14.5f}, {10, 9.0f}, {16, 11.2f}};
    for (const auto& c : table) {
        Label label;
        label.setBounds({0, 0, 50, c.height});
        EXPECT_NEAR(lf.getLabelFont(label).getHeight(), c.font, 1e-5f) << c.height;
    }
}

TEST_F(Drawing, TooltipBoundsStayInsideTheParentArea)
{
    const Rectangle<int> parent {0, 0, 400, 300};
    // With room on all sides the tip starts right at the point it is given.
    const Rectangle<int> free = lf.getTooltipBounds("Tip", {10, 10}, parent);
    EXPECT_EQ(free.x, 10);
    EXPECT_EQ(free.y, 10);
    // Near the bottom right corner the tip has to move up and left but keeps its full width, which
    // is why its width is compared with the free one.
    const Rectangle<int> corner = lf.getTooltipBounds("Tip", {395, 295}, parent);
    EXPECT_LT(corner.x + corner.width, 400);
    EXPECT_LT(corner.y, 295);
    EXPECT_EQ(corner.width, free.width);
    // An area smaller than the tip cannot hold it; the tip is then pinned to the area's top left
    // corner and not pushed out past it.
    const Rectangle<int> tight = lf.getTooltipBounds("Tip", {395, 295}, {390, 290, 10, 10});
    EXPECT_EQ(tight.x, 390);
    EXPECT_EQ(tight.y, 290);
}

TEST_F(Drawing, DisclosureTriangleAndCornerResizer)
{
    const auto open = record([&](Graphics& g) { lf.drawDisclosureTriangle(g, {0, 0, 20, 20}, Colour(0xFF000000), true, true); });
    const auto openExpected = record([&](Graphics& g) {
        Path p;
        // An open triangle points down: its tip is below the middle of the 20 × 20 area and its
        // base above.
        p.addTriangle({10 - 5.4f, 10 - 3.15f}, {10 + 5.4f, 10 - 3.15f}, {10, 10 + 4.05f});
        // The colour passed in is treated as the background, so the triangle is drawn in a
        // contrast to it.
        fill(g, Colour(0xFF000000).contrasting(1.0f).withAlpha(0.9f).getARGB(), p);
    });
    EXPECT_TRUE(sameDrawing(open, openExpected));
    const auto resizer = record([&](Graphics& g) { lf.drawCornerResizer(g, 20, 10, false, false); });
    // Three lines, with a faded colour while neither hovered nor dragged.
    ASSERT_EQ(resizer.size(), 3u);
    EXPECT_EQ(resizer[0].argb, Colour(0xFF9AA0AB).withMultipliedAlpha(0.45f).getARGB());
}

// The title is empty here, so the gap closes and the path begins and ends at x 10.5. The points
// have to follow the drawing's own direction, down the left side first, because outlines are
// compared element by element.
TEST_F(Drawing, GroupOutlineLeavesAGapForTheTitle)
{
    Component group;
    const auto actual = record([&](Graphics& g) { lf.drawGroupOutline(g, 100, 60, "", 1, group); });
    const auto expected = record([&](Graphics& g) {
        // The top edge runs through the middle of the title's line, not along the top of the
        // bounds.
        const float mid = 6.5f; // Font(13) / 2
        Path p;
        p.startNewSubPath(10.5f, mid);
        p.lineTo(5.5f, mid);
        // Each corner is a quadratic curve over 5 pixels with its control point on the square
        // corner. The other edges lie half a pixel inside 100 × 60.
        p.quadraticTo(0.5f, mid, 0.5f, mid + 5);
        p.lineTo(0.5f, 54.5f);
        p.quadraticTo(0.5f, 59.5f, 5.5f, 59.5f);
        p.lineTo(94.5f, 59.5f);
        p.quadraticTo(99.5f, 59.5f, 99.5f, 54.5f);
        p.lineTo(99.5f, mid + 5);
        p.quadraticTo(99.5f, mid, 94.5f, mid);
        p.lineTo(10.5f, mid);
        stroke(g, outlineGrey, p, plain(1.0f));
    });
    EXPECT_TRUE(sameDrawing(actual, expected));
}


// --- Which lookup each colour use takes ------------------------------------------------------------------

// Each operation with the ids it reads; an id is overridden on the component in turn, and the drawing
// must change exactly for the component-colour uses.
struct LookupCase {
    // draw casts its component to the type that make builds, so the two belong together and must
    // be changed together.
    const char* name;
    std::vector<std::pair<int, bool>> ids; // id, read through the component
    std::function<void(Graphics&, WidgetsLookAndFeel&, Component&)> draw;
    std::function<std::unique_ptr<Component>()> make;
};

TEST_F(Drawing, ExactlyTheComponentColourUsesFollowAComponentsOverride)
{
    // Serves the operations that need a component only for its colours, or not at all.
    const auto plainComponent = [] {
        auto c = std::make_unique<Component>("c");
        c->setBounds({0, 0, 120, 24});
        return c;
    };
    const auto toggle = [] {
        auto b = std::make_unique<ToggleButton>("t");
        b->setBounds({0, 0, 120, 24});
        // Toggled on, because an unticked box would never read the tick's colour.
        b->setToggleState(true, dontSendNotification);
        return std::unique_ptr<Component>(std::move(b));
    };
    const LookupCase table[] = {
        {"button background", {{0x1000205, false}, {0x1000206, false}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component& c) {
             look.drawButtonBackground(g, static_cast<Button&>(c), Colour(buttonGrey), false, false);
         },
         [] {
             auto b = std::make_unique<TextButton>("b");
             b->setBounds({0, 0, 60, 24});
             return std::unique_ptr<Component>(std::move(b));
         }},
        {"button text", {{0x1000102, true}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component& c) { look.drawButtonText(g, static_cast<TextButton&>(c), false, false); },
         [] {
             auto b = std::make_unique<TextButton>("OK");
             b->setBounds({0, 0, 60, 24});
             return std::unique_ptr<Component>(std::move(b));
         }},
        {"ticked toggle", {{0x1000101, false}, {0x1006502, true}, {0x1006501, true}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component& c) { look.drawToggleButton(g, static_cast<ToggleButton&>(c), false, false); },
         toggle},
        {"popup background", {{0x1000700, false}, {0x1000C00, false}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component&) { look.drawPopupMenuBackground(g, 100, 80); }, plainComponent},
        {"table header", {{0x1003810, true}, {0x1003820, true}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component& c) { look.drawTableHeaderBackground(g, c); }, plainComponent},
        {"group", {{0x1005400, true}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component& c) { look.drawGroupOutline(g, 120, 60, "", 1, c); },
         plainComponent},
        {"tooltip", {{0x1001B00, false}, {0x1001C10, false}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component&) { look.drawTooltip(g, "", 100, 24); }, plainComponent},
        {"corner resizer", {{0x1000E00, false}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component&) { look.drawCornerResizer(g, 20, 20, false, false); },
         plainComponent},
        {"focus outline", {{0x1000206, false}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component&) { look.drawFocusOutline(g, {0, 0, 40, 20}, 4); },
         plainComponent},
        {"scroll bar", {{0x1000400, true}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component& c) {
             look.drawScrollbar(g, static_cast<ScrollBar&>(c), {0, 0, 10, 100}, true, 10, 40, false, false);
         },
         [] { return std::unique_ptr<Component>(std::make_unique<ScrollBar>(true)); }},
        {"progress", {{0x1001900, true}, {0x1001A00, true}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component& c) {
             // Half progress shows both the background and the filled part, so both ids have
             // something to change.
             look.drawProgressBar(g, static_cast<ProgressBar&>(c), 100, 10, 0.5, "");
         },
         [] { return std::unique_ptr<Component>(std::make_unique<ProgressBar>(nullptr)); }},
        {"text editor", {{0x1000200, true}, {0x1000205, true}},
         [](Graphics& g, WidgetsLookAndFeel& look, Component& c) {
             // The two calls share a case so that the background id and the outline id are both
             // read.
             look.fillTextEditorBackground(g, 100, 24, static_cast<TextEditor&>(c));
             look.drawTextEditorOutline(g, 100, 24, static_cast<TextEditor&>(c));
         },
         [] { return std::unique_ptr<Component>(std::make_unique<TextEditor>("e", 0)); }},
    };
    for (const auto& c : table) {
        auto component = c.make();
        const auto before = record([&](Graphics& g) { c.draw(g, lf, *component); });
        for (const auto& [id, throughComponent] : c.ids) {
            // A new component for every id, so that one override cannot hide or add to the effect
            // of another.
            auto fresh = c.make();
            fresh->setColour(id, Colour(0xFF00FF01));
            const auto after = record([&](Graphics& g) { c.draw(g, lf, *fresh); });
            // Works both ways: a component colour must change the drawing, and a look-and-feel
            // colour must leave it alone.
            EXPECT_EQ(!sameDrawing(after, before), throughComponent) << c.name << " id " << std::hex << id;
        }
    }
}

// --- Alert box, image button, combo box, label ----------------------------------------------------------

TEST_F(Drawing, AlertIconsByType)
{
    struct Case {
        int icon;
        bool circle;
        std::uint32_t colour;
    } table[] = {{0, false, 0}, {1, true, 0xFF4F8CFF}, {2, true, 0xFFF5A524}, {3, true, 0xFF3CCF91}};
    for (const auto& c : table) {
        AlertWindow alert("", "", c.icon, nullptr);
        alert.setBounds({0, 0, 500, 300});
        // The recording area is as large as the alert.
        const auto log = record([&](Graphics& g) { lf.drawAlertBox(g, alert, alert.getTextArea()); }, 500, 300);
        // Shadow, body and outline; then the icon's circle and glyph.
        ASSERT_GE(log.size(), 3u) << c.icon;
        EXPECT_EQ(log[0].argb, 0x60000000u);
        EXPECT_EQ(log[1].argb, 0xFF24262Du);
        EXPECT_EQ(log[2].argb, outlineGrey);
        // The size is tested first so that log[3] is only read when it exists. For icon 0 the
        // comparison must come out false, so a circle drawn by mistake fails too.
        EXPECT_EQ(log.size() > 3 && log[3].argb == c.colour, c.circle) << c.icon;
        if (c.circle) {
            const Rectangle<int> b = alert.getAlertBounds();
            const auto circle = record([&](Graphics& g) {
                // The circle is 22 across, 24 in from the left and 20 down from the top of the
                // box.
                fill(g, c.colour, ellipsePath(float(b.x + 24), float(b.y + 20), 22, 22));
            }, 500, 300);
            EXPECT_TRUE(sameDrawing({log[3]}, circle));
        }
    }
}

// A square picture that fills its bounds with one colour.
struct Swatch : Drawable {
    // The size counts in the drawable's own units; drawing it fitted to a button shows the scale
    // as the size of the recorded fill.
    explicit Swatch(std::uint32_t c, float size = 10) : colour(c), size_(size) {}
    Rectangle<float> getDrawableBounds() const override { return {0, 0, size_, size_}; }
    void paint(Graphics& g) override
    {
        g.setColour(Colour(colour));
        g.fillRect(Rectangle<float> {0, 0, size_, size_});
    }
    std::uint32_t colour;
    float size_;
};

TEST_F(Drawing, ImageButtonPicksThePictureForItsStateAndFitsIt)
{
    ImageButton button("i");
    button.setBounds({0, 0, 40, 20});
    // Holds because a fully transparent background is not drawn at all here, unlike a label's.
    EXPECT_TRUE(record([&](Graphics& g) { lf.drawImageButton(g, button, false, false); }).empty())
        << "no pictures: only the (transparent) background";
    button.setPicture(false, ImageButton::pictureNormal, std::make_shared<Swatch>(0xFF112233));
    // There is no picture for the disabled state, so the normal one must appear, with its colour
    // unchanged.
    for (const bool enabled : {true, false}) {
        button.setEnabled(enabled);
        const auto log = record([&](Graphics& g) { lf.drawImageButton(g, button, false, false); });
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].argb, 0xFF112233u);
        // Bounds (2, 2, 36, 16): scale 1.6 centred to (12, 2, 16, 16).
        const auto expected = record([&](Graphics& g) {
            g.setColour(Colour(0xFF112233));
            g.fillRect(Rectangle<float> {12, 2, 16, 16});
        });
        EXPECT_TRUE(sameDrawing(log, expected)) << enabled;
    }
    button.setEnabled(true);
    // The picture for hovering is added to show that the fallback below goes to the normal one and
    // not to any picture there is.
    button.setPicture(false, ImageButton::pictureOver, std::make_shared<Swatch>(0xFF445566));
    button.setToggleState(true, dontSendNotification);
    const Drawable* shown = button.getCurrentImage();
    ASSERT_NE(shown, nullptr);
    // The cast holds because every picture given to this button is a Swatch.
    EXPECT_EQ(static_cast<const Swatch*>(shown)->colour, 0xFF112233u) << "toggled, normal: falls back to entry 0";
    button.style = ImageButton::withCaption;
    // The caption takes 5 from the picture's height, 16 down to 11. On a button background the
    // inset grows from 2 to 6, so 40 × 20 leaves 28 × 8.
    EXPECT_EQ(button.getImageBounds(), (Rectangle<float> {2, 2, 36, 11}));
    button.style = ImageButton::onButtonBackground;
    EXPECT_EQ(button.getImageBounds(), (Rectangle<float> {6, 6, 28, 8}));
}

TEST_F(Drawing, ComboBoxBackgroundOutlineAndArrow)
{
    ComboBox box("c");
    box.setBounds({0, 0, 120, 24});
    const auto actual = record([&](Graphics& g) { lf.drawComboBox(g, 120, 24, false, 96, 0, 24, 24, box); });
    const auto expected = record([&](Graphics& g) {
        fill(g, buttonGrey, roundedRect({0, 0, 120, 24}, 4, 4, 4, 4));
        roundedOutline(g, outlineGrey, {0.5f, 0.5f, 119, 23}, 4, 1.0f);
        const float s = 4.32f; // 0.18 × 24
        // The arrow's tip is at x 106, 2 left of the middle of the button area from 96 to 120. Its
        // ends are at 101.68 and 110.32, its height runs from 10.06 to 14.38.
        stroke(g, 0xFF9AA0AB, polyline({{106 - s, 12 - 0.45f * s}, {106, 12 + 0.55f * s}, {106 + s, 12 - 0.45f * s}}),
               round(1.6f));
    });
    EXPECT_TRUE(sameDrawing(actual, expected));
    // The same box pressed: still three fills, with only the outline's colour checked.
    const auto pressed = record([&](Graphics& g) { lf.drawComboBox(g, 120, 24, true, 96, 0, 24, 24, box); });
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_EQ(pressed[1].argb, accent) << "the active outline";
}

TEST_F(Drawing, LabelOutlineColourAndTextArea)
{
    Label label("l", "Name");
    label.setBounds({0, 0, 80, 20});
    label.setColour(Label::outlineColourId, Colour(0xFF102030));
    const auto log = record([&](Graphics& g) { lf.drawLabel(g, label); });
    ASSERT_EQ(log.size(), 3u); // background, text, outline
    // The transparent background still counts as a fill, so the text is at index 1 and the outline
    // at 2.
    EXPECT_EQ(log[0].argb, 0x00000000u);
    EXPECT_EQ(log[1].kind, "text");
    EXPECT_EQ(log[1].argb, textGrey);
    EXPECT_EQ(log[2].argb, 0xFF102030u);
    // Disabling halves the alpha of the text and the outline, 0xFF to 0x80, and leaves the number
    // of fills as it was.
    label.setEnabled(false);
    const auto disabled = record([&](Graphics& g) { lf.drawLabel(g, label); });
    ASSERT_EQ(disabled.size(), 3u);
    EXPECT_EQ(disabled[1].argb, 0x80E8E9EDu);
    EXPECT_EQ(disabled[2].argb, 0x80102030u);
}

TEST_F(Drawing, TextEditorOutlineByState)
{
    TextEditor editor("e", 0);
    editor.setBounds({0, 0, 100, 24});
    // Draws the editor as it is at the time of the call, so each change below is followed by a new
    // drawing.
    const auto outline = [&] { return record([&](Graphics& g) { lf.drawTextEditorOutline(g, 100, 24, editor); }); };
    const auto normal = outline();
    const auto expected = record([&](Graphics& g) { roundedOutline(g, outlineGrey, {0.5f, 0.5f, 99, 23}, 3, 1.0f); });
    EXPECT_TRUE(sameDrawing(normal, expected));
    editor.setColour(TextEditor::ColourIds::outline, Colour(0));
    EXPECT_TRUE(outline().empty()) << "a transparent outline is skipped";
    // The visible colour is put back first; otherwise the empty log below could come from the
    // transparent outline and not from disabling.
    editor.setColour(TextEditor::ColourIds::outline, Colour(outlineGrey));
    editor.setEnabled(false);
    EXPECT_TRUE(outline().empty()) << "a disabled editor has no outline";
}

// --- Colour lookups --------------------------------------------------------------------------------------

TEST_F(Drawing, OnlyComponentColourUsesFollowTheComponentsOwnMap)
{
    // The outline of a button background is a look-and-feel colour; the tick is a component colour.
    TextButton button("b");
    button.setBounds({0, 0, 40, 20});
    const auto plainLog = record([&](Graphics& g) { lf.drawButtonBackground(g, button, Colour(buttonGrey), false, false); });
    button.setColour(0x1000205, Colour(0xFF00FF00));
    EXPECT_TRUE(sameDrawing(record([&](Graphics& g) { lf.drawButtonBackground(g, button, Colour(buttonGrey), false, false); }),
                            plainLog));

    Component owner;
    const auto tick = [&] { return record([&](Graphics& g) { lf.drawTickBox(g, owner, {0, 0, 16, 16}, true, true, false, false); }); };
    const auto before = tick();
    owner.setColour(0x1000101, Colour(0xFF00FF00)); // a look-and-feel use: no change
    EXPECT_TRUE(sameDrawing(tick(), before));
    owner.setColour(0x1006502, Colour(0xFF00FF00)); // the tick's component colour
    const auto after = tick();
    // The box and then the tick: only the second fill may take the new colour.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].argb, accent);
    EXPECT_EQ(after[1].argb, 0xFF00FF00u);

    ScrollBar bar(true);
    bar.setColour(0x1000400, Colour(0xFF112233));
    // Drawn as dragged, because only then is the alpha left at full and the override appears
    // unscaled.
    const auto thumb = record([&](Graphics& g) { lf.drawScrollbar(g, bar, {0, 0, 10, 100}, true, 0, 50, false, true); });
    ASSERT_EQ(thumb.size(), 1u);
    EXPECT_EQ(thumb[0].argb, 0xFF112233u);
}

// The fixture's lf is not set as the default in this test. Only the type is checked, so any
// WidgetsLookAndFeel in place as the default passes.
TEST_F(Drawing, TheFirstWidgetMadeInstallsTheWidgetDrawingAsTheDefault)
{
    TextButton button("b");
    EXPECT_NE(dynamic_cast<WidgetsLookAndFeel*>(&LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_NE(dynamic_cast<WidgetsLookAndFeel*>(&button.getLookAndFeel()), nullptr);
}

} // namespace
