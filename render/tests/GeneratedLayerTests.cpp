/*
 * Draws titles and shapes with renderGeneratedLayer and judges the pixels, mostly through the box
 * that the visible alpha covers. Title boxes are compared with the bounds that layoutText gives
 * for the same scale and centre, so they show that drawing follows the layout, not that the layout
 * itself is right. Shapes are compared with cairo and the shadow blur with scipy, both run as
 * Python scripts. The last tests feed in odd sizes and extreme numbers and ask for a valid picture
 * within a bounded time.
 */
#include "render/GeneratedLayer.h"

#include "render/ShapeOutline.h"
#include "renderlist/TextLayout.h"
#include "render/tests/LayerPictureFixture.h"
#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

namespace lirvo {
namespace {

using namespace fixture;

// The picture size at every scale. Scale shrinks the drawing and not the picture: at 0.5 a title
// is laid out at half size around the same centre, (320, 180).
constexpr int kW = 640, kH = 360;

// The path bounds of the title as the renderer lays it out, in picture pixels.
pelorin::Rectangle<float> inkOf(const Clip& c, double scale, int maxChars = -1, bool cursor = false)
{
    // With maxChars at -1 the whole text is measured; a typewriter case passes the number of
    // letters shown and whether the cursor is drawn.
    return layoutText(c.text, float(scale), kW * 0.5f, kH * 0.5f, maxChars, cursor).path.getBounds();
}

// Compares the covered pixels with a rectangle of real coordinates. x1 and y1 name the last
// covered pixel, so 1 is added to get the far edge: a shape from 10 to 20 covers pixels 10 to 19.
// On an empty box the assertion leaves only this helper, and the calling test goes on.
void expectBoxNear(const AlphaBox& got, const pelorin::Rectangle<float>& want, double tolerance, const std::string& what)
{
    ASSERT_FALSE(got.empty()) << what;
    EXPECT_NEAR(got.x0, want.x, tolerance) << what;
    EXPECT_NEAR(got.y0, want.y, tolerance) << what;
    EXPECT_NEAR(got.x1 + 1, want.getRight(), tolerance) << what;
    EXPECT_NEAR(got.y1 + 1, want.getBottom(), tolerance) << what;
}

TEST(GeneratedLayer, TheBoxFaceIsFoundByFamily)
{
    const pelorin::Font f = titleFont(textClip("A", 100).text, 100.0f);
    ASSERT_TRUE(f.getTypeface());
    // A substitute face would still pass the check above, but with other metrics its ascent would
    // not be 75 at size 100.
    EXPECT_FLOAT_EQ(f.getAscent(), 75.0f);
}

// pycairo draws the same geometry with round joins; the alpha planes must agree closely and the inside
// must be the fill colour exactly.
TEST(GeneratedLayer, ShapesMatchCairo)
{
    struct Case {
        const char* what;
        ShapeType type;
        double w, h, corner;
    };
    // The pill asks for a corner of 100 on a shape 80 high, so both sides have to cut it to 40.
    const Case cases[] = {
        {"rectangle", ShapeType::rectangle, 200, 100, 0},
        {"rounded rectangle", ShapeType::roundedRectangle, 200, 100, 24},
        {"pill: the corner clamped to half the short side", ShapeType::roundedRectangle, 200, 80, 100},
        {"ellipse", ShapeType::ellipse, 200, 120, 0},
    };
    // Draws the reference around the picture's centre and prints seven numbers: both alpha sums,
    // the largest alpha difference and the four channels of one of our pixels. The ellipse is
    // built under a scaled matrix that is restored before the stroke, otherwise the pen would be
    // stretched as well. For an outline alone the pixel is taken a quarter of the line width
    // inside the top edge: with width 8 that is 2 pixels in, where the band reaches 4.
    const char* script = R"(
import sys, math, numpy as np, cairo
from PIL import Image
ours = np.asarray(Image.open(sys.argv[1]).convert('RGBA')).astype(np.int64)
kind, sw, sh, c, lw, filled = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7])
H, W = ours.shape[:2]
s = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
g = cairo.Context(s)
x, y = W * 0.5 - sw / 2, H * 0.5 - sh / 2
if kind == 0:
    g.rectangle(x, y, sw, sh)
elif kind == 1:
    r = min(c, min(sw, sh) / 2)
    g.new_sub_path()
    g.arc(x + sw - r, y + r, r, -math.pi / 2, 0); g.arc(x + sw - r, y + sh - r, r, 0, math.pi / 2)
    g.arc(x + r, y + sh - r, r, math.pi / 2, math.pi); g.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    g.close_path()
else:
    g.save(); g.translate(W * 0.5, H * 0.5); g.scale(sw / 2, sh / 2); g.arc(0, 0, 1, 0, 2 * math.pi); g.restore()
g.set_source_rgb(0x2D / 255, 0x8C / 255, 0xEB / 255)
if filled: g.fill_preserve()
g.set_line_join(cairo.LINE_JOIN_ROUND); g.set_line_width(lw); g.set_source_rgb(1, 1, 1); g.stroke()
s.flush()
ref = np.frombuffer(s.get_data(), np.uint8).reshape(H, W, 4)[:, :, 3].astype(np.int64)
a = ours[:, :, 3]
centre = ours[H // 2, W // 2] if filled else ours[int(y + 0.25 * lw), W // 2]
print(a.sum(), ref.sum(), np.abs(a - ref).max(), centre[0], centre[1], centre[2], centre[3])
)";
    for (const Case& c : cases)
        for (bool filled : {true, false})
        for (double scale : {0.5, 1.0}) {
            Clip clip = shapeClip(c.type, c.w, c.h);
            clip.shape.corner = c.corner;
            clip.shape.stroke = 8;
            clip.shape.filled = filled;
            const pelorin::Image picture = renderGeneratedLayer(clip, kW, kH, scale, 0);
            const std::string what =
                std::string(c.what) + (filled ? ", filled" : ", outline only") + " at scale " + std::to_string(scale);
            const float sw = float(scale * c.w), sh = float(scale * c.h);
            // Sizes are passed in picture pixels, already scaled, so the script knows nothing of
            // the scale. The shape type goes over as its number: 0 is drawn as a rectangle, 1 as a
            // rounded one and anything else as an ellipse, so renumbering ShapeType would break
            // the comparison.
            const auto v = judgePicture(picture, script,
                                        {std::to_string(int(c.type)), std::to_string(sw), std::to_string(sh),
                                         std::to_string(c.corner * scale), std::to_string(8 * scale),
                                         filled ? "1" : "0"});
            ASSERT_EQ(v.size(), 7u) << what;
            // The summed alpha catches a wrong size or position of the edge, with 0.3 percent
            // allowed. Single edge pixels may differ by up to 40 of 255, because the two
            // rasterizers weigh partly covered pixels differently.
            EXPECT_NEAR(v[0], v[1], 0.003 * v[1]) << what << ": summed alpha";
            EXPECT_LE(v[2], 40) << what << ": the largest alpha difference";
            // Inside the fill, or on the outline's inner half for an outline only.
            const std::uint32_t inside = filled ? 0x2D8CEB : 0xFFFFFF;
            EXPECT_EQ(v[3], (inside >> 16) & 0xFF) << what;
            EXPECT_EQ(v[4], (inside >> 8) & 0xFF) << what;
            EXPECT_EQ(v[5], inside & 0xFF) << what;
            EXPECT_EQ(v[6], 255) << what;
        }
}

TEST(GeneratedLayer, OutlineRingsOnlyForOneConvexClosedShape)
{
    pelorin::Path ring;
    pelorin::Path open;
    open.startNewSubPath(0, 0), open.lineTo(10, 0), open.lineTo(10, 10);
    EXPECT_FALSE(convexOutlineRing(open, 2, ring)) << "an open path";
    pelorin::Path notch;
    // The point (5, 3) dents the right side inwards, which makes this closed outline concave.
    notch.startNewSubPath(0, 0), notch.lineTo(10, 0), notch.lineTo(5, 3), notch.lineTo(10, 10), notch.lineTo(0, 10);
    notch.closeSubPath();
    EXPECT_FALSE(convexOutlineRing(notch, 2, ring)) << "a concave corner";
    pelorin::Path two;
    two.addRectangle(0, 0, 4, 4), two.addRectangle(10, 0, 4, 4);
    EXPECT_FALSE(convexOutlineRing(two, 2, ring)) << "two sub-paths";
    pelorin::Path square;
    square.addRectangle(0, 0, 10, 10);
    EXPECT_FALSE(convexOutlineRing(square, 0, ring)) << "no width";
    // A width of 4 lies half on each side of the edge, so the bounds run from -2 to 12 and the
    // hole starts 2 pixels inside. Point (1, 5) is in the band and (5, 5) is in the hole.
    ASSERT_TRUE(convexOutlineRing(square, 4, ring));
    const auto b = ring.getBounds();
    EXPECT_NEAR(b.x, -2, 1e-4);
    EXPECT_NEAR(b.getRight(), 12, 1e-4);
    EXPECT_FALSE(ring.contains(5, 5, 0.01f)) << "the inside stays open";
    EXPECT_TRUE(ring.contains(1, 5, 0.01f));
    // The point lies about 2.7 from the corner, more than the radius of 2. A mitred corner would
    // cover it.
    EXPECT_FALSE(ring.contains(-1.9f, -1.9f, 0.01f)) << "the corner is round";
    // Half of 30 reaches 15 inwards, past the centre 5 away, so no hole may remain.
    ASSERT_TRUE(convexOutlineRing(square, 30, ring));
    EXPECT_TRUE(ring.contains(5, 5, 0.01f)) << "a band wider than the shape fills it";
}

TEST(GeneratedLayer, TitleLinesLieWhereTheLayoutPutsThem)
{
    for (int align : {0, 1, 2})
        for (double scale : {0.5, 1.0}) {
            Clip c = textClip("AB\nB", 60);
            c.text.align = align;
            const std::string what = "align " + std::to_string(align) + " at scale " + std::to_string(scale);
            // One pixel of tolerance, since the ink ends between pixels while the alpha box counts
            // a partly covered pixel as a whole one.
            expectBoxNear(alphaBox(renderGeneratedLayer(c, kW, kH, scale, 0)), inkOf(c, scale), 1.0, what);
        }
}

TEST(GeneratedLayer, ShadowFallsAtItsAngleAndDistance)
{
    Clip plain = textClip("AB\nB", 60);
    for (double scale : {0.5, 1.0}) {
        // The glyphs without a shadow, drawn at the same scale, are the position from which the
        // shadow's offset is measured.
        const AlphaBox glyphs = alphaBox(renderGeneratedLayer(plain, kW, kH, scale, 0));
        for (double angle : {0.0, 90.0, 135.0}) {
            Clip c = plain;
            c.text.colour = 0x00FFFFFF; // only the shadow shows
            c.text.shadow = true;
            c.text.shadowColour = 0xFF000000;
            c.text.shadowDistance = 20;
            c.text.shadowAngle = angle;
            // A blur spreads evenly to all sides, so it widens the shadow but leaves its centre
            // where the distance and angle put it.
            c.text.shadowBlur = 6;
            const AlphaBox shadow = alphaBox(renderGeneratedLayer(c, kW, kH, scale, 0));
            const double t = angle * std::numbers::pi / 180.0;
            const std::string what = "angle " + std::to_string(angle) + " at scale " + std::to_string(scale);
            // Angle 0 moves the shadow left and 90 moves it down, as y grows downwards. At 135 and
            // scale 1 the 20 pixels become about 14.1 to the right and 14.1 down.
            EXPECT_NEAR(shadow.cx - glyphs.cx, -std::cos(t) * 20 * scale, 0.5) << what;
            EXPECT_NEAR(shadow.cy - glyphs.cy, std::sin(t) * 20 * scale, 0.5) << what;
        }
    }
}

// The shadow is blurred only where the blur can reach; the pixels must be those of the whole picture
// blurred: three rounds of nearest-edge box sums, integer-divided, as scipy computes them.
TEST(GeneratedLayer, ShadowBlurEqualsAWholePictureBlur)
{
    // Each 8-bit channel is blurred by itself, rows before columns in each round. scipy returns a
    // mean in floating point; multiplying by the width and rounding recovers the exact box sum, so
    // that the division can then drop the remainder as integer code does. Using the mean directly
    // would differ in single levels.
    const char* script = R"(
import sys, numpy as np
from scipy.ndimage import uniform_filter1d
W, H, r = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
a = np.frombuffer(sys.stdin.buffer.read(), np.uint32).reshape(H, W).astype(np.int64)
n = 2 * r + 1
out = np.zeros_like(a)
for shift in (0, 8, 16, 24):
    c = (a >> shift) & 255
    for _ in range(3):
        for axis in (1, 0):
            c = np.rint(uniform_filter1d(c.astype(np.float64), n, axis=axis, mode='nearest') * n).astype(np.int64) // n
    out |= c << shift
sys.stdout.buffer.write(out.astype(np.uint32).tobytes())
)";
    struct Case {
        const char* what;
        double distance, blur;
    };
    // The radii work out as 5, 7 and 1. A distance of 150 at 30 degrees moves the shadow about 130
    // left and 75 down in a picture of 320 x 180, so it is cut and the treatment of the edge
    // shows.
    const Case cases[] = {{"inside the picture", 10, 8}, {"cut by the picture's edge", 150, 12}, {"r = 1", 4, 1.5}};
    for (const Case& c : cases) {
        Clip clip = textClip("AB\nB", 60);
        clip.text.colour = 0x00FFFFFF; // the layer is the shadow alone
        clip.text.shadow = true;
        // Half-transparent with differing channels, so the blur is checked on colour as well as on
        // alpha.
        clip.text.shadowColour = 0xC0206080;
        clip.text.shadowDistance = c.distance;
        clip.text.shadowAngle = 30;
        // The same layer is drawn first without blur. These pixels are the script's input, so the
        // comparison covers the blur alone and not the drawing of the glyphs.
        clip.text.shadowBlur = 0;
        const pelorin::Image sharp = renderGeneratedLayer(clip, 320, 180, 1.0, 0);
        clip.text.shadowBlur = c.blur;
        const pelorin::Image blurred = renderGeneratedLayer(clip, 320, 180, 1.0, 0);
        const int r = std::max(1, int(std::lround(c.blur * 0.58)));
        const auto judged = testing::runProcess({testing::python3(), "-c", script, "320", "180", std::to_string(r)},
                                                testing::rawBytes(pixelsOf(sharp)));
        ASSERT_EQ(judged.exitCode, 0) << judged.err;
        const auto ours = testing::rawBytes(pixelsOf(blurred));
        EXPECT_TRUE(ours == judged.out) << c.what;
    }
}

TEST(GeneratedLayer, OutlineAndBoxMargins)
{
    for (double scale : {0.5, 1.0}) {
        const std::string what = "scale " + std::to_string(scale);
        Clip c = textClip("AB\nB", 60);
        c.text.stroke = 6;
        c.text.strokeColour = 0xFFFF0000;
        const auto ink = inkOf(c, scale);
        // The whole stroke width lies outside the ink on each side, not half of it: 6 pixels at
        // scale 1 and 3 at scale 0.5.
        const float m = float(6 * scale);
        expectBoxNear(alphaBox(renderGeneratedLayer(c, kW, kH, scale, 0)),
                      {ink.x - m, ink.y - m, ink.width + 2 * m, ink.height + 2 * m}, 1.0, what + ": outline");

        Clip boxed = textClip("AB\nB", 60);
        boxed.text.bg = true;
        boxed.text.bgColour = 0xFF202020;
        // The box is measured from the layout's text block and not from the ink. Its margins
        // follow the text size: at size 60 and scale 1 they are 18 at the sides and 9 above and
        // below.
        const auto block = layoutText(boxed.text, float(scale), kW * 0.5f, kH * 0.5f, -1, false).block;
        const float s = float(60 * scale), px = 0.3f * s, py = 0.15f * s;
        expectBoxNear(alphaBox(renderGeneratedLayer(boxed, kW, kH, scale, 0)),
                      {block.x - px, block.y - py, block.width + 2 * px, block.height + 2 * py}, 1.0, what + ": box");
    }
}

TEST(GeneratedLayer, TypewriterRevealAndCursor)
{
    struct Case {
        const char* what;
        double progress;
        bool on = true, cursorParam = true;
        std::int64_t frame = 0;
        int maxChars;
        bool cursor;
    };
    // The text has ten letters and a line break that does not count, so 100 percent is 10 and 40
    // percent is 4. Once everything is shown the cursor follows a cycle of 30 frames, on for the
    // first 15 and off for the rest. A disabled effect gives -1, which the layout reads as no
    // limit.
    const Case cases[] = {
        {"half of ten letters", 50, true, true, 0, 5, true},
        {"complete, blink on at frame 0", 100, true, true, 0, 10, true},
        {"complete, on through 14", 100, true, true, 14, 10, true},
        {"complete, off from 15", 100, true, true, 15, 10, false},
        {"complete, off through 29", 100, true, true, 29, 10, false},
        {"complete, on again at 30", 100, true, true, 30, 10, true},
        {"complete, on through 44", 100, true, true, 44, 10, true},
        {"incomplete texts never blink", 40, true, true, 20, 4, true},
        {"below 0: nothing but the cursor", -20, true, true, 0, 0, true},
        {"above 100: everything", 250, true, true, 0, 10, true},
        {"cursor off", 50, true, false, 0, 5, false},
        {"a disabled typewriter", 50, false, true, 0, -1, false},
        {"not a number: the default 100", double(NAN), true, true, 0, 10, true},
    };
    for (const Case& c : cases) {
        Clip clip = textClip("ABCDE\nFGHIJ", 60);
        Effect& e = addEffect(clip, EffectType::typewriter, {c.progress, c.cursorParam ? 1.0 : 0.0});
        e.on = c.on;
        const TypewriterState s = typewriterAt(clip, c.frame);
        EXPECT_EQ(s.maxChars, c.maxChars) << c.what;
        EXPECT_EQ(s.cursor, c.cursor) << c.what;
    }

    // The table above checks the computed state; from here on the same rules are checked in the
    // drawn picture.
    Clip clip = textClip("ABCDE\nFGHIJ", 60);
    addEffect(clip, EffectType::typewriter, {50, 1});
    expectBoxNear(alphaBox(renderGeneratedLayer(clip, kW, kH, 1.0, 0)), inkOf(clip, 1.0, 5, true), 1.0,
                  "the first line and the cursor at its end");
    // The first parameter is the progress. With the text complete, frames 0 and 15 differ only in
    // the cursor.
    clip.effects.back().params[0].value = 100;
    const AlphaBox shown = alphaBox(renderGeneratedLayer(clip, kW, kH, 1.0, 0));
    const AlphaBox hidden = alphaBox(renderGeneratedLayer(clip, kW, kH, 1.0, 15));
    expectBoxNear(shown, inkOf(clip, 1.0, 10, true), 1.0, "the cursor shown on frame 0");
    expectBoxNear(hidden, inkOf(clip, 1.0, 10, false), 1.0, "and hidden on frame 15");
}

TEST(GeneratedLayer, EdgeCases)
{
    // There is neither a letter nor a size to build the box from, yet a background is asked for
    // and must show.
    Clip boxed = textClip("", 0);
    boxed.text.bg = true;
    boxed.text.bgColour = 0xFFFFFFFF;
    EXPECT_FALSE(alphaBox(renderGeneratedLayer(boxed, kW, kH, 1.0, 0)).empty()) << "size 0 still has a box";

    // The value lies outside the three shapes drawn above. The glow is added so that an effect
    // also has to cope with a layer where nothing is visible.
    Clip odd = shapeClip(ShapeType(3), 100, 100);
    addEffect(odd, EffectType::outerGlow);
    EXPECT_TRUE(alphaBox(renderGeneratedLayer(odd, kW, kH, 1.0, 0)).empty()) << "shape type 3 draws nothing";

    // A width of 0 is raised to one pixel, while the shape is still centred on 0 and so spans -50
    // to 50. The single column therefore lies well inside the fill and has its exact colour.
    const pelorin::Image thin = renderGeneratedLayer(shapeClip(ShapeType::rectangle, 100, 100), 0, kH, 1.0, 0);
    ASSERT_TRUE(thin.isValid());
    EXPECT_EQ(thin.getWidth(), 1);
    EXPECT_EQ(thin.getHeight(), kH);
    EXPECT_EQ(thin.getBitmapData().getPixelARGB(0, kH / 2), 0xFF2D8CEBu) << "centred on 0 across";

    Clip video;
    EXPECT_TRUE(alphaBox(renderGeneratedLayer(video, 8, 8, 1.0, 0)).empty()) << "other kinds stay transparent";

    // At 4 bytes a pixel this would need 40 GB; the caller gets an invalid image back.
    EXPECT_FALSE(renderGeneratedLayer(shapeClip(ShapeType::rectangle, 10, 10), 100000, 100000, 1.0, 0).isValid())
        << "a picture too large for an image";
}

// Values from files and agents: every length and effect value, not finite or huge, must draw in bounded
// time and give a valid picture.
TEST(GeneratedLayer, UncheckedValuesDrawSafely)
{
    using Set = void (*)(Clip&, double);
    struct Field {
        const char* what;
        Set set;
    };
    // Each entry puts one value into one place. Effect parameters go by position: for the drop
    // shadow, index 2 is the direction, 3 the distance and 4 the softness, so changing an effect's
    // parameter order would silently test another field under the old name.
    const Field fields[] = {
        {"size", [](Clip& c, double v) { c.text.size = v; }},
        {"leading", [](Clip& c, double v) { c.text.leading = v; }},
        {"stroke", [](Clip& c, double v) { c.text.stroke = v; }},
        {"shadowDistance", [](Clip& c, double v) { c.text.shadowDistance = v; }},
        {"shadowAngle", [](Clip& c, double v) { c.text.shadowAngle = v; }},
        {"shadowBlur", [](Clip& c, double v) { c.text.shadowBlur = v; }},
        {"Progress", [](Clip& c, double v) { addEffect(c, EffectType::typewriter, {v, 1}); }},
        {"Outline Width", [](Clip& c, double v) { addEffect(c, EffectType::outline, {0xFFFF0000, v, 100}); }},
        {"Outline Colour", [](Clip& c, double v) { addEffect(c, EffectType::outline, {v, 4, 100}); }},
        {"Glow Size", [](Clip& c, double v) { addEffect(c, EffectType::outerGlow, {0xFFFFD060, 80, v, 150}); }},
        {"Glow Intensity", [](Clip& c, double v) { addEffect(c, EffectType::outerGlow, {0xFFFFD060, 80, 10, v}); }},
        {"Shadow Distance", [](Clip& c, double v) { addEffect(c, EffectType::dropShadow, {0xFF000000, 75, 135, v, 4}); }},
        {"Shadow Direction", [](Clip& c, double v) { addEffect(c, EffectType::dropShadow, {0xFF000000, 75, v, 8, 4}); }},
        {"Shadow Softness", [](Clip& c, double v) { addEffect(c, EffectType::dropShadow, {0xFF000000, 75, 135, 8, v}); }},
        {"Gradient Angle", [](Clip& c, double v) { addEffect(c, EffectType::gradientFill, {0xFF2D8CEB, 0xFFE040A0, v, 100}); }},
        {"shape w", [](Clip& c, double v) { c.kind = ClipKind::shape, c.shape.w = v; }},
        {"shape corner", [](Clip& c, double v) {
             // The kind and type are set along with the corner, because a title or a plain
             // rectangle would never read it.
             c.kind = ClipKind::shape, c.shape.type = ShapeType::roundedRectangle, c.shape.corner = v;
         }},
        {"shape stroke", [](Clip& c, double v) { c.kind = ClipKind::shape, c.shape.stroke = v; }},
    };
    // 18 fields with 4 values each make 72 pictures, and each one changes a single field so that a
    // failure names its cause.
    for (const Field& f : fields)
        for (double v : {double(NAN), double(INFINITY), -double(INFINITY), 1e30}) {
            // Shadow and stroke are switched on so that their lengths are really used. The setter
            // runs last, otherwise these defaults would overwrite the value under test for the
            // stroke and the shape's width.
            Clip c = textClip("Ab\nC", 40);
            c.text.shadow = true;
            c.text.stroke = 2;
            c.shape.w = c.shape.h = 100;
            f.set(c, v);
            // This thread's processor time: a value taken at its word (a blur or a loop as wide as 1e30)
            // would take it far past the bound, which a busy machine does not.
            const auto start = lirvo::testing::ThreadCpuClock::now();
            const pelorin::Image picture = renderGeneratedLayer(c, 320, 180, 0.5, 3);
            const auto took = lirvo::testing::ThreadCpuClock::now() - start;
            const std::string what = std::string(f.what) + " = " + std::to_string(v);
            ASSERT_TRUE(picture.isValid()) << what;
            EXPECT_LT(took, std::chrono::seconds(2)) << what;
            // In premultiplied pixels no colour channel exceeds alpha, so a calculation that
            // overflowed or went wrong on the way can show up here even when the picture is valid.
            EXPECT_TRUE(isPremultiplied(picture)) << what;
        }
}

} // namespace
} // namespace lirvo
