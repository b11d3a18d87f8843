/*
 * Checks the colour selector from its geometry through hex text and HSV state to painted pixels
 * and live input. Layout and parsing are compared with values worked out by hand. Random colours
 * and painted pixels are written as lines of text to short Python scripts, which recompute the
 * expected values and print a count of mismatches. Marker and swatch drawing is recorded and
 * compared with the same drawing spelled out call by call. The last tests send mouse and key input
 * through a window whose fixture collects the reported colours.
 */
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/ColourSelector.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/tests/DrawingComparison.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

constexpr int hexAlphaSpace = ColourSelector::showHexText | ColourSelector::showAlpha | ColourSelector::showColourSpace;

TEST(ColourSelectorLayout, TheCalloutSelectorLaysOutExactly)
{
    ColourSelector s(hexAlphaSpace, 6, 6);
    s.setBounds({0, 0, 240, 260});
    // Border and gap are both 6. The hex row ends at 32, so the rest starts at 38 and is 260 - 38
    // - 6 = 216 high. From the right, alpha starts at 240 - 6 - 16 = 218 and hue at 218 - 6 - 16 =
    // 196, which leaves 6 to 190 for the colour space.
    EXPECT_EQ(s.getHexArea(), (Rectangle<int> {6, 6, 228, 26}));
    EXPECT_EQ(s.getAlphaArea(), (Rectangle<int> {218, 38, 16, 216}));
    EXPECT_EQ(s.getHueArea(), (Rectangle<int> {196, 38, 16, 216}));
    EXPECT_EQ(s.getColourSpaceArea(), (Rectangle<int> {6, 38, 184, 216}));
    EXPECT_TRUE(s.getPreviewArea().isEmpty());
    EXPECT_TRUE(s.getSwatchArea().isEmpty());
    ASSERT_NE(s.getHexEditor(), nullptr);
    EXPECT_EQ(s.getHexEditor()->getBounds(), s.getHexArea());
}

TEST(ColourSelectorLayout, EveryFlagCombinationAtEverySizeKeepsItsAreasInsideAndApart)
{
    const Rectangle<int> sizes[] = {{0, 0, 0, 0}, {0, 0, 5, 3}, {0, 0, 30, 30}, {0, 0, 240, 260}, {0, 0, 500, 120}};
    // Counts through each combination of the low five flag bits, including 0, where no part is
    // asked for.
    for (int flags = 0; flags < 32; ++flags) {
        for (const auto& size : sizes) {
            ColourSelector s(flags, 6, 6);
            s.setBounds(size);
            const Rectangle<int> areas[] = {s.getPreviewArea(), s.getHexArea(), s.getColourSpaceArea(),
                                            s.getHueArea(), s.getAlphaArea(), s.getSwatchArea()};
            for (std::size_t i = 0; i < std::size(areas); ++i) {
                const auto& a = areas[i];
                EXPECT_GE(a.width, 0);
                EXPECT_GE(a.height, 0);
                // An empty area covers no pixels, so where it lies does not matter; only its width
                // and height must not be negative.
                if (a.isEmpty())
                    continue;
                // The intersection equals the area itself only if the area lies wholly inside the
                // selector.
                EXPECT_TRUE(size.getIntersection(a) == a) << "flags " << flags << " area " << i;
                for (std::size_t k = i + 1; k < std::size(areas); ++k) {
                    EXPECT_FALSE(a.intersects(areas[k])) << "flags " << flags << " areas " << i << ", " << k;
                }
            }
            EXPECT_EQ((flags & 2) != 0, s.getHexEditor() != nullptr);
            // The selector may be 0 by 0, but the image is kept at least 1 by 1 so there is
            // something to paint on.
            Image image(Image::ARGB, std::max(1, size.width), std::max(1, size.height));
            Graphics g(image);
            s.paint(g); // an empty or tiny layout paints without trouble
        }
    }
}

TEST(ColourSelectorLayout, SwatchesSitInRowsAtTheBottom)
{
    ColourSelector s(ColourSelector::showSwatches | ColourSelector::showColourSpace, 0, 4);
    s.setBounds({0, 0, 130, 200}); // (130 + 4) / 22 = 6 columns, 2 rows: 40 high
    EXPECT_EQ(s.getSwatchArea(), (Rectangle<int> {0, 160, 130, 40}));
    ASSERT_EQ(s.getSwatchRects().size(), 12u);
    // Index 7 with 6 columns is row 1, column 1. Swatches are 18 wide with a gap of 4, so x is 22
    // and y is 160 + 22 = 182.
    EXPECT_EQ(s.getSwatchRects()[7], (Rectangle<int> {22, 182, 18, 18}));
    // The 40 px of swatches and one gap of 4 come off the height: 200 - 40 - 4 = 156.
    EXPECT_EQ(s.getHueArea().height, 156);
}

// One row of the parsing table; argb is compared only when valid is true, so the 0 in the other
// rows is a filler.
struct HexCase {
    const char* text;
    bool valid;
    std::uint32_t argb;
};

TEST(ColourSelectorHex, ParsingTable)
{
    // Three digits are doubled one by one, so #36c gives 33 66 CC. Six digits are opaque, and
    // eight start with the alpha. The # may be left out and blanks around the text are ignored,
    // but a second #, another digit count or a non-hex letter makes the text invalid.
    const HexCase table[] = {
        {"#3366CC", true, 0xFF3366CC}, {"#36c", true, 0xFF3366CC},   {"  #3366cc\t", true, 0xFF3366CC},
        {"3366CC", true, 0xFF3366CC},  {"#80FF0000", true, 0x80FF0000}, {"12345", false, 0},
        {"#GGGGGG", false, 0},         {"", false, 0},                {"#", false, 0},
        {"##3366CC", false, 0},        {"#3366CC00FF", false, 0},
    };
    for (const auto& c : table) {
        const auto parsed = ColourSelector::parseHexText(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        // EXPECT_EQ does not stop the test, so a text rejected by mistake still gets here and must
        // not be dereferenced.
        if (parsed && c.valid) {
            EXPECT_EQ(parsed->getARGB(), c.argb) << c.text;
        }
    }
}

TEST(ColourSelectorHex, AlphaShowsOnlyWithTheAlphaFlag)
{
    struct Case {
        int flags;
        const char* typed;
        const char* shown;
        // Without the alpha flag the typed 80 is dropped and the colour becomes opaque, not just
        // shown so. With the flag, an alpha of FF is still left out of the text.
        std::uint32_t colour;
    } table[] = {
        {hexAlphaSpace, "#80FF0000", "#80FF0000", 0x80FF0000},
        {ColourSelector::showHexText | ColourSelector::showColourSpace, "#80FF0000", "#FF0000", 0xFFFF0000},
        {hexAlphaSpace, "#FFFF0000", "#FF0000", 0xFFFF0000},
    };
    for (const auto& c : table) {
        ColourSelector s(c.flags, 6, 6);
        // The result is dereferenced unchecked, so what a row types must be valid hex text.
        s.setCurrentColour(*ColourSelector::parseHexText(c.typed), 0);
        EXPECT_EQ(s.getHexText(), c.shown) << c.typed;
        EXPECT_EQ(s.getCurrentColour().getARGB(), c.colour) << c.typed;
        EXPECT_EQ(s.getHexEditor()->getText(), c.shown);
        EXPECT_EQ(s.createAccessibilityHandler()->getValue(), c.shown);
    }
}

TEST(ColourSelectorColour, BlackKeepsHueAndSaturationAndGreyKeepsHue)
{
    ColourSelector s(hexAlphaSpace, 6, 6);
    int notified = 0;
    s.onColourChanged = [&](Colour) { ++notified; };
    s.setCurrentColour(Colour(0xFF3366CC), 0);
    const float hue = s.getHue(), saturation = s.getSaturation();
    EXPECT_EQ(notified, 0);
    // Black has no hue or saturation of its own and grey has no hue, so the selector must keep the
    // last ones that meant something; recomputing them would lose the user's place when brightness
    // reaches 0.
    s.setCurrentColour(Colour(0xFF000000), 1);
    EXPECT_EQ(notified, 1);
    EXPECT_FLOAT_EQ(s.getHue(), hue);
    EXPECT_FLOAT_EQ(s.getSaturation(), saturation);
    EXPECT_FLOAT_EQ(s.getBrightness(), 0);
    s.setCurrentColour(Colour(0xFF808080), 1);
    EXPECT_FLOAT_EQ(s.getHue(), hue);
    EXPECT_FLOAT_EQ(s.getSaturation(), 0);
    s.setCurrentColour(Colour(0xFF808080), 1);
    // The two are black and the first grey; the blue was set with 0, and the repeated grey changes
    // nothing.
    EXPECT_EQ(notified, 2) << "an unchanged colour notifies nobody";
}

TEST(ColourSelectorColour, RandomColoursKeepHueAndSaturationAsColorsysSays)
{
    ColourSelector s(hexAlphaSpace, 6, 6);
    // A fixed seed gives the same 500 colours on each run, so a failure can be repeated.
    std::mt19937 random(59);
    std::ostringstream in;
    for (int i = 0; i < 500; ++i) {
        std::uint32_t argb = random();
        // About a third of the colours are forced to black or grey, which chance would hardly
        // produce. Grey copies the blue byte into green and red, so a blue of 12 gives 121212.
        const int kind = int(random() % 6);
        if (kind == 0)
            argb &= 0xFF000000u; // black
        else if (kind == 1)
            argb = (argb & 0xFF0000FFu) | ((argb & 0xFF) << 8) | ((argb & 0xFF) << 16); // grey
        // One selector takes the whole sequence, because what it keeps at black or grey depends on
        // the colours before.
        s.setCurrentColour(Colour(argb), 0);
        in << argb << ' ' << s.getHue() << ' ' << s.getSaturation() << ' ' << s.getBrightness() << '\n';
    }
    // The script carries h and s from line to line just as the selector should, replacing h only
    // for a real colour and s for anything but black. Hue is a circle, so the distance is taken
    // the short way round: 0.99995 and 0.00002 differ by 0.00007, within the tolerance of 0.0001.
    const auto judged = lirvo::testing::runPython(R"(
import colorsys, sys
h, s = 0.0, 0.0
bad = 0
for line in sys.stdin:
    argb, gh, gs, gv = line.split()
    argb = int(argb)
    r, g, b = ((argb >> 16) & 255) / 255, ((argb >> 8) & 255) / 255, (argb & 255) / 255
    nh, ns, nv = colorsys.rgb_to_hsv(r, g, b)
    if ns > 0 and nv > 0:
        h = nh
    if nv > 0:
        s = ns
    dh = abs(h - float(gh)); dh = min(dh, 1 - dh)
    if dh > 1e-4 or abs(s - float(gs)) > 1e-4 or abs(nv - float(gv)) > 1e-4:
        bad += 1
        print(line.strip(), h, s, nv)
print('bad', bad)
)",
                                                  in.str());
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_NE(judged.out.find("bad 0\n"), std::string::npos) << judged.out.substr(0, 2000);
}

TEST(ColourSelectorPixels, ColourSpaceAndHueStripEqualColorsys)
{
    ColourSelector s(hexAlphaSpace, 6, 6);
    s.setBounds({0, 0, 240, 260});
    s.setCurrentColour(Colour(0xFF3366CC), 0);
    Image image(Image::ARGB, 240, 260);
    {
        Graphics g(image);
        s.paint(g);
    }
    const Image& space = s.getColourSpaceImage();
    const Image& strip = s.getHueStripImage();
    ASSERT_EQ(space.getWidth(), 184);
    ASSERT_EQ(strip.getHeight(), 216);
    std::ostringstream in;
    in << s.getHue() << '\n';
    // The steps of 5 and 3 land on the edges as well: the last row is 215 and the last column 183,
    // where brightness reaches 0 and saturation 1.
    for (int y = 0; y < space.getHeight(); y += 5)
        for (int x = 0; x < space.getWidth(); x += 3)
            in << "s " << x << ' ' << y << ' ' << space.getPixelAt(x, y).getARGB() << '\n';
    for (int y = 0; y < strip.getHeight(); ++y)
        in << "h 0 " << y << ' ' << strip.getPixelAt(7, y).getARGB() << '\n';
    // The first line is the hue, the others are pixels. Saturation divides by 183 and brightness
    // by 215, so both ends of the square are exact. The strip divides by its full height of 216,
    // so its last row is 215/216 and stops short of the red at the top. A channel may be off by 1
    // for rounding.
    const auto judged = lirvo::testing::runPython(R"(
import colorsys, sys
lines = sys.stdin.read().split('\n')
hue = float(lines[0])
bad = 0
for line in lines[1:]:
    if not line: continue
    kind, x, y, argb = line.split(); x, y, argb = int(x), int(y), int(argb)
    if kind == 's':
        rgb = colorsys.hsv_to_rgb(hue, x / 183, 1 - y / 215)
    else:
        rgb = colorsys.hsv_to_rgb(y / 216, 1, 1)
    want = [round(c * 255) for c in rgb]
    got = [(argb >> 16) & 255, (argb >> 8) & 255, argb & 255]
    if (argb >> 24) != 255 or any(abs(a - b) > 1 for a, b in zip(want, got)):
        bad += 1
        if bad < 10: print(line, want, got)
print('bad', bad)
)",
                                                  in.str());
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_NE(judged.out.find("bad 0\n"), std::string::npos) << judged.out;
}

TEST(ColourSelectorDrawing, DefaultMarkersAndSwatches)
{
    ColourSelector s(hexAlphaSpace, 6, 6);
    ColourSelector::LookAndFeelMethods methods;
    // The 12 px box from (14, 24) has its centre at (20, 30), the marker position passed below.
    const auto ring = [](Graphics& g, float thickness, std::uint32_t argb) {
        g.setColour(Colour(argb));
        g.drawEllipse({14, 24, 12, 12}, thickness);
    };
    EXPECT_TRUE(sameDrawing(record([&](Graphics& g) { methods.drawColourSpaceMarker(g, {20, 30}, Colour(0xFF808080), s); }),
                            record([&](Graphics& g) {
                                // The order counts: the black ring is twice as thick and goes
                                // under the white one, which would otherwise be covered.
                                ring(g, 3.0f, 0xFF000000);
                                ring(g, 1.5f, 0xFFFFFFFF);
                            })));
    EXPECT_TRUE(sameDrawing(record([&](Graphics& g) { methods.drawSliderMarker(g, {100, 40, 16, 200}, 0.25f, s); }),
                            record([&](Graphics& g) {
                                g.setColour(Colour(0xFF000000));
                                // A value of 0.25 on a strip 200 high from y 40 gives 90, and a
                                // marker 6 high starts 3 above that, at 87. It reaches 2 px past
                                // the strip on both sides, hence x 98 and width 20.
                                g.drawRoundedRectangle({98, 87, 20, 6}, 2.0f, 2.5f);
                                g.setColour(Colour(0xFFFFFFFF));
                                g.drawRoundedRectangle({98, 87, 20, 6}, 2.0f, 1.2f);
                            })));
    struct Case {
        std::uint32_t colour;
        bool selected;
        float outline;
        std::uint32_t outlineColour;
    } table[] = {{0xFF112233, false, 1.0f, 0xFF3D414B}, {0xFF112233, true, 2.0f, 0xFF4F8CFF}, {0x80112233, false, 1.0f, 0xFF3D414B}};
    for (const auto& c : table) {
        const auto actual = record([&](Graphics& g) { methods.drawSwatch(g, {10, 10, 18, 18}, Colour(c.colour), c.selected, s); });
        const auto expected = record([&](Graphics& g) {
            // The checkerboard belongs only under a colour that lets it through; an opaque swatch
            // must be recorded without it.
            if ((c.colour >> 24) != 0xFF)
                g.fillCheckerBoard({10, 10, 18, 18}, 5, 5, Colour(0xFFFFFFFF), Colour(0xFFC8C8C8));
            g.setColour(Colour(c.colour));
            g.fillRoundedRectangle({10, 10, 18, 18}, 3.0f);
            g.setColour(Colour(c.outlineColour));
            g.drawRoundedRectangle({10, 10, 18, 18}, 3.0f, c.outline);
        });
        EXPECT_TRUE(sameDrawing(actual, expected)) << std::hex << c.colour << " " << c.selected;
    }
}

TEST(ColourSelectorPixels, TheAlphaStripIsTheGradientOverItsCheckerboard)
{
    ColourSelector s(hexAlphaSpace, 6, 6);
    s.setBounds({0, 0, 240, 260});
    s.setCurrentColour(Colour(0x993366CC), 0);
    Image image(Image::ARGB, 240, 260);
    {
        Graphics g(image);
        s.paint(g);
    }
    const Rectangle<int> a = s.getAlphaArea(); // (218, 38, 16, 216); the marker sits at 0.4 of its height
    std::ostringstream in;
    for (int y = a.y + 1; y < a.y + a.height - 1; ++y) {
        // Alpha 0x99 is 153/255 = 0.6 and the strip is opaque at the top, so the marker is centred
        // at 38 + 0.4 * 216 = 124.4. Rows 119 to 130 are skipped, since the marker covers the
        // gradient there.
        if (std::abs(float(y) - (float(a.y) + 0.4f * float(a.height))) < 6)
            continue;
        for (int x = a.x + 1; x < a.x + a.width - 1; ++x)
            in << x - a.x << ' ' << y - a.y << ' ' << image.getPixelAt(x, y).getARGB() << '\n';
    }
    // The gradient runs from opaque to clear whatever the current alpha is, sampled at pixel
    // centres over 5 px cells that start with the darker grey. At x 1, y 1, alpha is 1 - 1.5/216 =
    // 0.993, so red is 51 * 0.993 + 200 * 0.007, about 52. The result must be opaque, and 2 per
    // channel is allowed for rounding.
    const auto judged = lirvo::testing::runPython(R"(
import sys
bad = 0
for line in sys.stdin:
    x, y, argb = map(int, line.split())
    checker = 0xC8 if (x // 5 + y // 5) % 2 == 0 else 0xFF
    t = (y + 0.5) / 216
    alpha = 1 - t
    want = [0x33 * alpha + checker * (1 - alpha), 0x66 * alpha + checker * (1 - alpha), 0xCC * alpha + checker * (1 - alpha)]
    got = [(argb >> 16) & 255, (argb >> 8) & 255, argb & 255]
    if (argb >> 24) != 255 or any(abs(g - w) > 2 for g, w in zip(got, want)):
        bad += 1
        if bad < 5: print(x, y, got, want)
print('bad', bad)
)",
                                                  in.str());
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_NE(judged.out.find("bad 0\n"), std::string::npos) << judged.out;
}

// Shows the selector as the whole content of a window its own size, so mouse positions in the
// tests are the selector's own coordinates.
struct SelectorWindow : ::testing::Test {
    ColourSelector selector {hexAlphaSpace, 6, 6};
    std::unique_ptr<TestWindow> window;
    std::vector<std::uint32_t> reported;

    void SetUp() override
    {
        window = std::make_unique<TestWindow>(selector, 240, 260);
        selector.onColourChanged = [this](Colour c) { reported.push_back(c.getARGB()); };
        // Set with 0, so reported starts empty although the callback is already attached.
        selector.setCurrentColour(Colour(0xFF3366CC), 0);
    }
    void TearDown() override
    {
        // The window goes before the selector it shows, and queued messages are run while the
        // selector still exists.
        window.reset();
        Component::clearKeyboardFocus();
        drain();
    }
    void paint() { window->frame(); }
    // A move with the left button held; the tests call it between a press and a release.
    void drag(float x, float y) { window->peer().handleMouseMove(x, y, TestWindow::mods(ModifierKeys::leftButtonModifier)); }
};

TEST_F(SelectorWindow, DragsAboveAndBelowTheHueStripStopAtItsEnds)
{
    const Rectangle<int> hue = selector.getHueArea(); // (196, 38, 16, 216)
    window->press(204, float(hue.y - 2)); // 2 px above still grabs the strip
    EXPECT_FLOAT_EQ(selector.getHue(), 0.0f);
    drag(204, 500);
    // The bottom stops just below 1, because a hue of 1 is the same red as 0 and could not be told
    // from the top.
    EXPECT_FLOAT_EQ(selector.getHue(), 0.9999f);
    drag(204, -40);
    EXPECT_FLOAT_EQ(selector.getHue(), 0.0f);
    window->release(204, -40);
    const Rectangle<int> alpha = selector.getAlphaArea();
    // Alpha runs the other way from hue: the bottom end is 0 and the top is 1. The press is again
    // 2 px outside the strip.
    window->press(float(alpha.x + 4), float(alpha.y + alpha.height + 2));
    EXPECT_FLOAT_EQ(selector.getAlpha(), 0.0f);
    drag(float(alpha.x + 4), float(alpha.y - 50));
    EXPECT_FLOAT_EQ(selector.getAlpha(), 1.0f);
    window->release(float(alpha.x + 4), float(alpha.y - 50));
    EXPECT_FALSE(reported.empty());
}

TEST_F(SelectorWindow, ASquareDragRebuildsNoImageAndAHueDragOncePerNewHue)
{
    paint();
    const int builds = selector.getColourSpaceImageBuilds();
    EXPECT_GE(builds, 1);
    window->press(20, 60);
    for (int i = 0; i < 10; ++i) {
        drag(float(30 + 10 * i), float(70 + 5 * i));
        paint();
    }
    window->release(130, 115);
    // The square's image depends on the hue but not on the saturation and brightness picked in it,
    // so ten drags must not rebuild it.
    EXPECT_EQ(selector.getColourSpaceImageBuilds(), builds);
    // The square starts at x 6 and has 183 steps across, so this is 114/183, about 0.623.
    EXPECT_NEAR(selector.getSaturation(), (120.0f - 6) / 183.0f, 1e-5f); // the last drag, x = 120
    // The press itself picks a new hue, (50 - 38)/216 = 0.056 instead of the blue's 0.611. It
    // counts as the first of the three builds, and the moves to 80 and 110 are the others.
    // Painting after each move keeps two hues from sharing one build.
    window->press(204, 50);
    paint();
    drag(204, 50); // same hue: no rebuild
    paint();
    drag(204, 80);
    paint();
    drag(204, 110);
    paint();
    window->release(204, 110);
    EXPECT_EQ(selector.getColourSpaceImageBuilds(), builds + 3);
}

TEST_F(SelectorWindow, ReturnAppliesTheFieldOnceAndEscapeRestoresIt)
{
    TextEditor& field = *selector.getHexEditor();
    const Rectangle<int> b = field.getBounds();
    window->click(float(b.x + 20), float(b.y + 10));
    ASSERT_TRUE(field.hasFocus());
    field.setText("", false);
    // One step away from the starting 3366CC, because typing the same colour would report nothing.
    window->text("#3366CB");
    window->key(KeyPress::returnKey);
    EXPECT_EQ(reported, std::vector<std::uint32_t> {0xFF3366CB});
    EXPECT_EQ(field.getText(), "#3366CB");
    field.selectAll();
    window->text("zz");
    EXPECT_EQ(field.getText(), "zz");
    window->key(KeyPress::escapeKey);
    EXPECT_EQ(field.getText(), "#3366CB") << "Escape puts the colour back while the field keeps the focus";
    EXPECT_EQ(reported.size(), 1u);
    field.selectAll();
    window->text("nonsense");
    window->key(KeyPress::returnKey);
    EXPECT_EQ(field.getText(), "#3366CB") << "invalid text shows the old colour again";
    // Neither the Escape nor the Return on invalid text may add a report.
    EXPECT_EQ(reported.size(), 1u);
}

} // namespace
