/*
 * Draws pictures into in-memory images and checks their pixels against cairo, against known
 * values, or against the same drawing made on another thread. A Scene holds one drawing twice, as
 * a C++ callback and as Python text. compare() runs the callbacks, joins the raw pixels in scene
 * order, wraps the Python halves in one script and hands both to judge::run, expecting "ok" back.
 * Pixels are matched to scenes by position alone, so the buffer and the script must follow the
 * same order. The threading tests need a paint function whose picture depends on nothing but its
 * seed.
 */
#include "pelorin/rasteriser/SoftwareRenderer.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/tests/Judge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>

namespace pelorin {
namespace {

// The Python prelude repeats this size as W and H and slices the pixel stream by it, so the two
// must change together. The scenes' coordinates are also written for 120 x 100.
constexpr int kWidth = 120, kHeight = 100;
constexpr float pi = std::numbers::pi_v<float>;

// The casts keep the low eight bits, so an argument above 255 wraps silently; callers whose sums
// can grow past that take them modulo 256 first.
Colour rgba(int r, int g, int b, int a) { return Colour::fromRGBA(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)); }

// A 4 x 3 image of distinct opaque colours; the judge builds the same one.
Image smallImage()
{
    Image image(Image::ARGB, 4, 3);
    // The three formulas stay within a byte over this range: the last texel, (3, 2), is (180, 200,
    // 80). A larger image would need other factors here and in the Python image().
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelAt(x, y, rgba(x * 60, y * 100, 200 - x * 40, 255));
    return image;
}

// A five-pointed star drawn as one self-crossing line. The outline winds twice round the middle
// pentagon, so a non-zero fill covers it and an even-odd fill leaves it open, which is what the
// two star scenes tell apart.
Path star()
{
    Path p;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees visit every second corner of a pentagon. Corner 0 is the top point
        // (60, 5) and corner 1 is near (86.5, 86.4) at the lower right.
        const float a = float(i) * 4 * pi / 5;
        const Point<float> q{60 + 45 * std::sin(a), 50 - 45 * std::cos(a)};
        i == 0 ? p.startNewSubPath(q) : p.lineTo(q);
    }
    // The loop draws four edges; closing adds the fifth, back to the top point.
    p.closeSubPath();
    return p;
}

struct Scene {
    // Pasted between single quotes in the generated script, so it must hold neither a single quote
    // nor a backslash.
    const char* name;
    // Called once, on a picture already filled with white.
    std::function<void(Graphics&)> draw;
    const char* cairo; // python drawing the same on `ctx`, after the white background
    // The mean difference allowed over the picture.
    double meanLimit = 0.5;
};

// The Python twins of star(), rgba() and smallImage(), and a helper that adds colour stops to a
// gradient. cairo's ARGB32 words are premultiplied, but image() can store plain channel values
// because its alpha is 255 throughout. A change to a C++ helper above must be repeated here, or
// the scenes that use it stop matching.
const char* prelude = R"PY(
import sys, math, cairo
import numpy as np
W, H = 120, 100
def star(ctx):
    for i in range(5):
        a = i*4*math.pi/5
        (ctx.move_to if i == 0 else ctx.line_to)(60 + 45*math.sin(a), 50 - 45*math.cos(a))
    ctx.close_path()
def rgba(ctx, r, g, b, a): ctx.set_source_rgba(r/255, g/255, b/255, a/255)
def image():
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, 4, 3)
    d = np.ndarray((3, s.get_stride()//4), dtype=np.uint32, buffer=s.get_data())
    for y in range(3):
        for x in range(4):
            d[y, x] = (255 << 24) | ((x*60) << 16) | ((y*100) << 8) | (200 - x*40)
    s.mark_dirty()
    return s
def stops(g, *cs):
    for pos, (r, gg, b, a) in cs: g.add_color_stop_rgba(pos, r/255, gg/255, b/255, a/255)
    return g
)PY";

// Returns the script's output: "ok" when the scenes agree with cairo, otherwise one line about the
// first that does not, with its largest inside difference, its mean and a sample pixel.
std::string compare(const std::vector<Scene>& scenes)
{
    // The script takes the whole of stdin at once and later cuts it into pieces of n = 48000
    // bytes, one for each scene.
    std::string script = std::string(prelude) + R"PY(
data = sys.stdin.buffer.read()
n = W*H*4
scenes = []
)PY";
    std::string input;
    for (const auto& scene : scenes) {
        Image image(Image::ARGB, kWidth, kHeight);
        {
            // The inner block ends the Graphics before the pixels are read, so whatever its
            // destructor still has to do is done by then.
            Graphics g(image);
            // Matches the white that the script paints before calling the scene's function; an
            // opaque ground also makes alpha 255 on both sides.
            g.fillAll(Colour(0xFFFFFFFF));
            scene.draw(g);
        }
        const BitmapData d = image.getBitmapData();
        // Rows are copied one by one without any padding at their ends, since the script reshapes
        // the bytes to exactly H x W x 4.
        for (int y = 0; y < kHeight; ++y)
            input.append(reinterpret_cast<const char*>(d.getLinePointer(y)), std::size_t(kWidth) * 4);
        // The function is named after the scene's index, found from its address in the vector.
        // This needs the loop variable to be a reference; a copy would have an unrelated address.
        script += "def scene_" + std::to_string(&scene - scenes.data()) + "(ctx):\n";
        std::string body = scene.cairo;
        std::size_t start = 0;
        // Indents the body by four spaces a line, so that it becomes the body of the function.
        // Deeper indentation inside the snippet, as in a for loop, is kept on top of that.
        while (start < body.size()) {
            const auto end = body.find('\n', start);
            // On the last line end is npos; the count end - start is then huge and substr cuts it
            // at the end of the string.
            script += "    " + body.substr(start, end - start) + "\n";
            // Without this exit, npos + 1 would wrap to 0 and the loop would start the body again
            // for ever.
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // to_string writes the limit as a plain decimal, 0.5 as 0.500000, which Python reads as a
        // number.
        script += "scenes.append(('" + std::string(scene.name) + "', scene_" + std::to_string(&scene - scenes.data()) + ", "
                + std::to_string(scene.meanLimit) + "))\n";
    }
    // Two tests for each scene. Where cairo's 3 x 3 neighbourhood is one flat colour, no channel
    // may differ by more than 2. Edges and gradients, where antialiasing and rounding differ, are
    // held by the mean over all 48000 bytes: a limit of 0.5 allows a total difference of 24000.
    // The bytes are widened to int first, because unsigned bytes would wrap when subtracted. The
    // script stops at the first failing scene.
    script += R"PY(
for i, (name, draw, meanLimit) in enumerate(scenes):
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    ctx = cairo.Context(s)
    ctx.set_source_rgb(1, 1, 1); ctx.paint()
    draw(ctx)
    s.flush()
    theirs = np.ndarray((H, s.get_stride()), dtype=np.uint8, buffer=s.get_data())[:, :W*4].reshape(H, W, 4).astype(int)
    ours = np.frombuffer(data[i*n:(i+1)*n], dtype=np.uint8).reshape(H, W, 4).astype(int)
    diff = np.abs(ours - theirs)
    # Inside: pixels whose 3 x 3 neighbourhood is uniform in cairo's picture, away from every edge.
    pad = np.pad(theirs, ((1, 1), (1, 1), (0, 0)), mode='edge')
    uniform = np.ones((H, W), dtype=bool)
    for dy in range(3):
        for dx in range(3):
            uniform &= (pad[dy:dy+H, dx:dx+W] == theirs).all(axis=2)
    inside = diff[uniform].max() if uniform.any() else 0
    if inside > 2 or diff.mean() > meanLimit:
        y, x = np.argwhere((diff.max(axis=2) > 2) & uniform)[0] if inside > 2 else (0, 0)
        print('%s: inside %d, mean %.3f, at %d,%d ours %s theirs %s' % (name, inside, diff.mean(), x, y, ours[y, x], theirs[y, x]))
        sys.exit()
print('ok')
)PY";
    return judge::run(script, input);
}

TEST(SoftwareRenderer, ShapesAndGradientsMatchCairo)
{
    std::vector<Scene> scenes = {
        {"star, non-zero",
         [](Graphics& g) {
             g.setColour(rgba(200, 30, 60, 255));
             g.fillPath(star());
         },
         "star(ctx); rgba(ctx, 200, 30, 60, 255); ctx.fill()"},
        {"star, even-odd, half transparent",
         [](Graphics& g) {
             Path p = star();
             // star() builds a new path on each call, so changing the rule here leaves the other
             // scenes alone.
             p.setUsingNonZeroWinding(false);
             // Half transparent over white, so the blend itself is checked too: red comes to (20 *
             // 128 + 255 * 127) / 255, about 137.
             g.setColour(rgba(20, 90, 200, 128));
             g.fillPath(p);
         },
         "ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD); star(ctx); rgba(ctx, 20, 90, 200, 128); ctx.fill()"},
        {"ellipse and rounded rectangle with fill opacity",
         [](Graphics& g) {
             g.setColour(rgba(0, 120, 0, 255));
             // A box of 70 x 50 at (10, 10) has its centre at (45, 35) and radii 35 and 25, the
             // numbers cairo scales its unit circle by.
             g.fillEllipse({10, 10, 70, 50});
             g.setColour(rgba(250, 160, 0, 255));
             // The cairo side paints the second shape with alpha 0.6, so the opacity must reach
             // that fill and leave the green ellipse, already drawn, opaque.
             g.setOpacity(0.6f);
             g.fillRoundedRectangle({40, 30, 70, 60}, 12);
         },
         "ctx.save(); ctx.translate(45, 35); ctx.scale(35, 25); ctx.arc(0, 0, 1, 0, 2*math.pi); ctx.restore()\n"
         "rgba(ctx, 0, 120, 0, 255); ctx.fill()\n"
         "r = 12; ctx.new_sub_path()\n"
         "ctx.arc(110 - r, 30 + r, r, -math.pi/2, 0); ctx.arc(110 - r, 90 - r, r, 0, math.pi/2)\n"
         "ctx.arc(40 + r, 90 - r, r, math.pi/2, math.pi); ctx.arc(40 + r, 30 + r, r, math.pi, 3*math.pi/2); ctx.close_path()\n"
         "ctx.set_source_rgba(250/255, 160/255, 0, 0.6); ctx.fill()"},
        {"linear gradient, 2 stops",
         [](Graphics& g) {
             // The gradient runs from x = 10 to x = 110 while the fill covers 0 to 120, so the ten
             // columns at either side check that the end colours carry on past the end points.
             g.setGradientFill(ColourGradient(rgba(255, 0, 0, 255), {10, 0}, rgba(0, 0, 255, 255), {110, 0}, false));
             g.fillRect(Rectangle<float>{0, 0, 120, 100});
         },
         "ctx.set_source(stops(cairo.LinearGradient(10, 0, 110, 0), (0, (255, 0, 0, 255)), (1, (0, 0, 255, 255))))\n"
         "ctx.rectangle(0, 0, 120, 100); ctx.fill()"},
        {"radial gradient, 3 stops",
         [](Graphics& g) {
             // The second point sets the radius: (60, 50) to (60, 95) is 45, cairo's outer radius.
             // The ellipse reaches 55 sideways and 50 upwards, so its rim lies beyond the last
             // stop.
             ColourGradient cg(rgba(255, 255, 0, 255), {60, 50}, rgba(0, 80, 160, 255), {60, 95}, true);
             cg.addColour(0.4f, rgba(200, 40, 40, 255));
             g.setGradientFill(cg);
             g.fillEllipse({5, 0, 110, 100});
         },
         "ctx.set_source(stops(cairo.RadialGradient(60, 50, 0, 60, 50, 45), (0, (255, 255, 0, 255)), (0.4, (200, 40, 40, 255)), (1, (0, 80, 160, 255))))\n"
         "ctx.save(); ctx.translate(60, 50); ctx.scale(55, 50); ctx.arc(0, 0, 1, 0, 2*math.pi); ctx.restore(); ctx.fill()"},
        {"diagonal gradient, 5 stops",
         [](Graphics& g) {
             ColourGradient cg(rgba(40, 40, 40, 255), {0, 0}, rgba(240, 240, 240, 255), {120, 100}, false);
             cg.addColour(0.25f, rgba(200, 60, 60, 255));
             cg.addColour(0.5f, rgba(60, 200, 60, 255));
             cg.addColour(0.75f, rgba(60, 60, 200, 255));
             g.setGradientFill(cg);
             // Takes the integer rectangle, where the two-stop scene above takes the float one, so
             // both overloads are compared with cairo.
             g.fillRect(Rectangle<int>{0, 0, 120, 100});
         },
         "ctx.set_source(stops(cairo.LinearGradient(0, 0, 120, 100), (0, (40, 40, 40, 255)), (0.25, (200, 60, 60, 255)), (0.5, (60, 200, 60, 255)), (0.75, (60, 60, 200, 255)), (1, (240, 240, 240, 255))))\n"
         "ctx.paint()"},
        {"a self-overlapping zig-zag stroke",
         [](Graphics& g) {
             Path p;
             p.startNewSubPath(0, 50);
             // 37 and 90 share no factor, so the heights jump about the whole range from 5 to 94:
             // 42, 79, 26 and so on. With steps of 0.6 the last point is at x = 119.4, still
             // inside the picture.
             for (int i = 1; i < 200; ++i)
                 p.lineTo(float(i) * 0.6f, float((i * 37) % 90) + 5);
             g.setColour(rgba(0, 0, 0, 255));
             g.strokePath(p, PathStrokeType(1.5f, PathStrokeType::curved));
         },
         "ctx.move_to(0, 50)\n"
         "for i in range(1, 200): ctx.line_to(i*0.6, (i*37) % 90 + 5)\n"
         "ctx.set_line_width(1.5); ctx.set_line_join(cairo.LINE_JOIN_ROUND); ctx.set_tolerance(0.2); rgba(ctx, 0, 0, 0, 255); ctx.stroke()",
         // The stroke's inner joints are loops wound against the outline; where they share a pixel with
         // the outline the exact-area sum reads less than cairo's sampled coverage.
         8.0},
        {"rotated and scaled drawing with a stroke",
         [](Graphics& g) {
             // Points are rotated first, then scaled by 1.5 and 1.2 and moved by (50, 10). cairo
             // lists the same steps the other way round, because its latest call acts on the
             // points first.
             g.addTransform(AffineTransform::rotation(0.5f).followedBy(AffineTransform(1.5f, 0, 50, 0, 1.2f, 10)));
             g.setColour(rgba(90, 0, 140, 255));
             g.fillRect(Rectangle<float>{0, 0, 30, 20});
             g.setColour(rgba(0, 0, 0, 255));
             // The thickness is in the coordinates before the transform, so the uneven scale also
             // changes the width of the stroke on the picture, as it does in cairo.
             g.drawLine(0, 40, 40, 40, 3);
         },
         "ctx.translate(50, 10); ctx.scale(1.5, 1.2); ctx.rotate(0.5)\n"
         "ctx.rectangle(0, 0, 30, 20); rgba(ctx, 90, 0, 140, 255); ctx.fill()\n"
         "ctx.set_line_width(3); ctx.move_to(0, 40); ctx.line_to(40, 40); rgba(ctx, 0, 0, 0, 255); ctx.stroke()"},
    };
    EXPECT_EQ(compare(scenes), "ok");
}

TEST(SoftwareRenderer, ClipsLayersAndImagesMatchCairo)
{
    std::vector<Scene> scenes = {
        {"rectangle clip",
         [](Graphics& g) {
             g.reduceClipRegion(Rectangle<int>{20, 15, 60, 50});
             g.setColour(rgba(200, 0, 0, 255));
             g.fillEllipse({0, 0, 120, 100});
         },
         "ctx.rectangle(20, 15, 60, 50); ctx.clip()\n"
         "ctx.save(); ctx.translate(60, 50); ctx.scale(60, 50); ctx.arc(0, 0, 1, 0, 2*math.pi); ctx.restore()\n"
         "rgba(ctx, 200, 0, 0, 255); ctx.fill()"},
        {"rectangle list clip",
         [](Graphics& g) {
             // The two rectangles do not touch, so the one fill must come out as two pieces: x 10
             // to 50 by y 10 to 40, and x 70 to 110 by y 50 to 80.
             g.reduceClipRegion(RectangleList(std::vector<Rectangle<int>>{{0, 0, 50, 40}, {70, 50, 40, 40}}));
             g.setColour(rgba(0, 100, 200, 255));
             g.fillRect(Rectangle<int>{10, 10, 100, 70});
         },
         "ctx.rectangle(0, 0, 50, 40); ctx.rectangle(70, 50, 40, 40); ctx.clip()\n"
         "ctx.rectangle(10, 10, 100, 70); rgba(ctx, 0, 100, 200, 255); ctx.fill()"},
        {"path clip",
         [](Graphics& g) {
             // The clip has slanted edges, so partly covered pixels must scale the fill and not
             // simply let it through or stop it.
             g.reduceClipRegion(star());
             g.setColour(rgba(0, 150, 50, 255));
             g.fillRect(Rectangle<int>{0, 30, 120, 40});
         },
         "star(ctx); ctx.clip(); ctx.rectangle(0, 30, 120, 40); rgba(ctx, 0, 150, 50, 255); ctx.fill()"},
        {"image alpha clip",
         [](Graphics& g) {
             Image mask(Image::ARGB, 12, 10);
             for (int y = 0; y < 10; ++y)
                 for (int x = 0; x < 12; ++x)
                     mask.setPixelAt(x, y, rgba(0, 0, 0, (x * 20 + y * 7) % 256));
             // Quality 0 is compared with cairo's nearest filter and quality 1, further down, with
             // its bilinear one.
             g.setImageResamplingQuality(0);
             g.setColour(rgba(180, 20, 120, 255));
             // The last argument makes the image a stencil: the current colour is painted through
             // its alpha. The 12 x 10 mask at scale 5 covers x 20 to 80 and y 20 to 70.
             g.drawImageTransformed(mask, AffineTransform(5, 0, 20, 0, 5, 20), true);
         },
         "m = cairo.ImageSurface(cairo.FORMAT_ARGB32, 12, 10)\n"
         "d = np.ndarray((10, m.get_stride()//4), dtype=np.uint32, buffer=m.get_data())\n"
         "for y in range(10):\n"
         "    for x in range(12): d[y, x] = ((x*20 + y*7) % 256) << 24\n"
         "m.mark_dirty()\n"
         "ctx.translate(20, 20); ctx.scale(5, 5); p = cairo.SurfacePattern(m); p.set_filter(cairo.FILTER_NEAREST)\n"
         "rgba(ctx, 180, 20, 120, 255); ctx.mask(p)"},
        {"half-opaque layer",
         [](Graphics& g) {
             // The opacity must act on the finished group. Where the shapes overlap, the opaque
             // blue hides the red inside the layer, so the result is blue over white; fading each
             // shape on its own would let red show through.
             g.beginTransparencyLayer(0.5f);
             g.setColour(rgba(255, 0, 0, 255));
             g.fillRect(Rectangle<int>{10, 10, 60, 60});
             g.setColour(rgba(0, 0, 255, 255));
             g.fillEllipse({40, 30, 70, 60});
             g.endTransparencyLayer();
         },
         "ctx.push_group()\n"
         "ctx.rectangle(10, 10, 60, 60); rgba(ctx, 255, 0, 0, 255); ctx.fill()\n"
         "ctx.save(); ctx.translate(75, 60); ctx.scale(35, 30); ctx.arc(0, 0, 1, 0, 2*math.pi); ctx.restore()\n"
         "rgba(ctx, 0, 0, 255, 255); ctx.fill()\n"
         "ctx.pop_group_to_source(); ctx.paint_with_alpha(0.5)"},
        {"image, nearest",
         [](Graphics& g) {
             g.setImageResamplingQuality(0);
             g.drawImageTransformed(smallImage(), AffineTransform(20, 0, 10, 0, 20, 15));
         },
         "ctx.translate(10, 15); ctx.scale(20, 20); p = cairo.SurfacePattern(image()); p.set_filter(cairo.FILTER_NEAREST)\n"
         "ctx.set_source(p); ctx.paint()"},
        {"image, bilinear, rotated",
         [](Graphics& g) {
             g.setImageResamplingQuality(1);
             g.drawImageTransformed(smallImage(), AffineTransform::rotation(0.3f).followedBy(AffineTransform(18, 0, 30, 0, 18, 10)));
         },
         // Only the image's own area shows: the bilinear fade is not drawn past its edges.
         "ctx.translate(30, 10); ctx.scale(18, 18); ctx.rotate(0.3); p = cairo.SurfacePattern(image()); p.set_filter(cairo.FILTER_BILINEAR)\n"
         "ctx.rectangle(0, 0, 4, 3); ctx.clip(); ctx.set_source(p); ctx.paint()"},
        {"image within a box at half opacity",
         [](Graphics& g) {
             g.setOpacity(0.5f);
             g.setImageResamplingQuality(0);
             // The fitting scale is the smaller of 120 / 4 = 30 and 100 / 3 = 33.3. The picture
             // becomes 120 x 90, and centring leaves 5 rows above and below, hence cairo's
             // translate(0, 5).
             g.drawImageWithin(smallImage(), {0, 0, 120, 100}, Justification::centred, false);
         },
         "ctx.translate(0, 5); ctx.scale(30, 30); p = cairo.SurfacePattern(image()); p.set_filter(cairo.FILTER_NEAREST)\n"
         "ctx.set_source(p); ctx.paint_with_alpha(0.5)"},
    };
    EXPECT_EQ(compare(scenes), "ok");
}

TEST(SoftwareRenderer, StateClipsAndReplacing)
{
    Image image(Image::ARGB, 20, 20);
    SoftwareRenderer r(image, {2, 3}, 1.0f);
    EXPECT_EQ(r.getTransform(), AffineTransform::translation(2, 3));
    // Bounds come back in the caller's coordinates: the image's corner (0, 0) is (-2, -3) once the
    // origin has moved to (2, 3).
    EXPECT_EQ(r.getClipBounds(), (Rectangle<int>{-2, -3, 20, 20}));
    r.restoreState(); // only the first state: nothing happens
    EXPECT_EQ(r.getClipBounds(), (Rectangle<int>{-2, -3, 20, 20}));

    r.saveState();
    // The new scale acts before the existing translation, so a point u lands at 2u + (2, 3). The
    // clip on the next line covers pixels 4 to 9 across and 5 to 10 down, and the excluded strip
    // takes rows 5 and 6 of it.
    r.addTransform(AffineTransform(2, 0, 0, 0, 2, 0));
    EXPECT_TRUE(r.clipToRectangle({1, 1, 3, 3}));
    EXPECT_EQ(r.getClipBounds(), (Rectangle<int>{1, 1, 3, 3}));
    EXPECT_TRUE(r.clipRegionIntersects({2, 2, 1, 1}));
    EXPECT_FALSE(r.clipRegionIntersects({5, 5, 1, 1}));
    r.excludeClipRectangle({1, 1, 3, 1});
    FillStyle fill;
    fill.colour = Colour(0xFF00FF00);
    r.setFill(fill);
    // Far larger than the clip, so the pixels read below are decided by the clip alone.
    r.fillRect(Rectangle<int>{0, 0, 10, 10}, false);
    EXPECT_EQ(image.getPixelAt(5, 6).getARGB(), 0u);          // excluded
    EXPECT_EQ(image.getPixelAt(5, 8).getARGB(), 0xFF00FF00u); // inside
    EXPECT_EQ(image.getPixelAt(9, 12).getARGB(), 0u);         // outside the clip
    // This rectangle lies outside the current clip of 1 to 4, so nothing is left; the return value
    // tells whether any region remains.
    EXPECT_FALSE(r.clipToRectangle({10, 10, 2, 2}));
    EXPECT_TRUE(r.isClipEmpty());
    // Brings back the clip and the transform together, even after the clip had become empty.
    r.restoreState();
    EXPECT_FALSE(r.isClipEmpty());
    EXPECT_EQ(r.getTransform(), AffineTransform::translation(2, 3));

    // Replacing puts the colour in place of what was there; blending would keep some red.
    fill.colour = Colour(0xFFFF0000);
    r.setFill(fill);
    r.fillRect(Rectangle<int>{-2, -3, 4, 4}, false);
    fill.colour = Colour(0x800000FF);
    r.setFill(fill);
    // Covers the left two of the four red columns. Column 3 stays red and shows that replacing
    // goes no further than its rectangle.
    r.fillRect(Rectangle<int>{-2, -3, 2, 4}, true);
    // Compared as stored pixel words, which avoids the rounding of turning a translucent pixel
    // back into a plain colour.
    EXPECT_EQ(image.getBitmapData().getPixelARGB(0, 0), Colour(0x800000FF).getPixelARGB());
    EXPECT_EQ(image.getPixelAt(3, 0).getARGB(), 0xFFFF0000u);

    // A layer left open is composited when its state is restored.
    r.beginTransparencyLayer(1.0f);
    fill.colour = Colour(0xFF0000FF);
    r.setFill(fill);
    // With the origin at (2, 3) this fills pixels 12 to 13 by 13 to 14. The image must still be
    // blank at (13, 14) until the layer is composited.
    r.fillRect(Rectangle<int>{10, 10, 2, 2}, false);
    EXPECT_EQ(image.getPixelAt(13, 14).getARGB(), 0u);
    r.restoreState();
    EXPECT_EQ(image.getPixelAt(13, 14).getARGB(), 0xFF0000FFu);
}

// The renderer clamps opacity when it draws and survives degenerate gradients and transforms.
TEST(SoftwareRenderer, DegenerateInputsDrawSafely)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const float v : {nan, inf, -inf, 1e30f, -1e30f}) {
        Image image(Image::ARGB, 16, 16);
        Graphics g(image);
        g.setColour(rgba(255, 0, 0, 255));
        // Set on the context beneath Graphics, so the odd value goes to the renderer itself.
        g.getInternalContext().setOpacity(v);
        g.fillRect(Rectangle<int>{0, 0, 8, 8});
        const auto px = image.getPixelAt(2, 2);
        // True for infinity and 1e30, which must clamp to fully opaque. NaN fails every ordered
        // comparison, so it falls to the other branch with the negative values and must draw
        // nothing.
        if (v > 1)
            EXPECT_EQ(px.getARGB(), 0xFFFF0000u) << v;
        else
            EXPECT_EQ(px.getAlpha(), 0) << v;

        // Puts the opacity back; otherwise the gradient below would be drawn with the value under
        // test.
        g.getInternalContext().setOpacity(1);
        // v != v holds for NaN alone, so one round uses a radial gradient and the other four a
        // linear one, both of zero length.
        g.setGradientFill(ColourGradient(rgba(0, 0, 0, 255), {5, 5}, rgba(0, 255, 0, 255), {5, 5}, v != v));
        g.fillRect(Rectangle<int>{8, 8, 8, 8}); // coincident points take the first entry of the table
        EXPECT_EQ(image.getPixelAt(10, 10).getARGB(), 0xFF000000u) << v;

        // From here no pixel is checked: the point is that the ellipse, image and checkerboard
        // calls return under a scale that is NaN, infinite or enormous.
        g.addTransform(AffineTransform(v, 0, 0, 0, v, 0));
        g.fillEllipse({0, 0, 4, 4});
        g.drawImageAt(smallImage(), 1, 1);
        g.fillCheckerBoard({0, 0, 16, 16}, 2, 2, rgba(0, 0, 0, 255), rgba(255, 255, 255, 255));
    }
}

// Paints seeds 0 to 7 on one thread, then on eight threads at once: the pictures must be the same.
void expectSameOnThreads(const std::function<Image(int)>& paint)
{
    // together has its eight slots from the start, so each thread assigns to its own element and
    // the vector does not move under them.
    std::vector<Image> alone, together(8);
    for (int t = 0; t < 8; ++t)
        alone.push_back(paint(t));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { together[std::size_t(t)] = paint(t); });
    // Joining comes before any comparison, so the images are complete when they are read.
    for (auto& th : threads)
        th.join();
    for (std::size_t t = 0; t < 8; ++t) {
        const BitmapData a = alone[t].getBitmapData(), b = together[t].getBitmapData();
        // Compares the visible bytes of each row and leaves out any padding at the row's end.
        for (int y = 0; y < a.height; ++y)
            ASSERT_EQ(std::memcmp(a.getLinePointer(y), b.getLinePointer(y), std::size_t(a.width) * 4), 0) << t << " row " << y;
    }
}

// Threads drawing into their own images get the pictures one thread gets.
TEST(SoftwareRenderer, ThreadsDrawTheirOwnPictures)
{
    expectSameOnThreads([](int seed) {
        Image image(Image::ARGB, 64, 48);
        Graphics g(image);
        g.fillAll(Colour(0xFFFFFFFF));
        for (int i = 0; i < 20; ++i) {
            // Alpha 200 lets earlier shapes show through later ones, so a lost or misplaced shape
            // changes the final pixels.
            g.setColour(rgba((seed * 40 + i * 13) % 256, 80, 160, 200));
            g.fillRoundedRectangle({float((i * 7 + seed) % 40), float(i % 30), 20, 14}, 4);
            g.drawRoundedRectangle({2, 2, 50, float(10 + i)}, 5, 1.5f);
        }
        return image;
    });
}

// Images, clipped paths and layers drawn on eight threads at once come out as they do on one thread;
// a hundred short-lived drawing threads leave nothing behind (their pools go with them).
TEST(SoftwareRendererThreads, PicturesEqualSingleThreadOnes)
{
    // One image read by all the threads. Its alpha runs from 128 to 248, so drawing it involves
    // real blending.
    Image source(Image::ARGB, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            source.setPixelAt(x, y, Colour::fromRGBA(std::uint8_t(x * 16), std::uint8_t(y * 16), 100, std::uint8_t(128 + x * 8)));
    const auto paint = [&](int seed) {
        Image image(Image::ARGB, 96, 64);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        for (int i = 0; i < 12; ++i) {
            r.saveState();
            Path clip;
            clip.addEllipse(float((seed * 7 + i * 5) % 40), float(i % 20), 50, 40);
            r.clipToPath(clip, {});
            // Cuts a rectangle out of the elliptical clip, a different one in each round, so the
            // clip is no longer a plain shape.
            r.excludeClipRectangle({i * 3, i * 2, 8, 8});
            r.setInterpolationQuality(i % 2);
            r.drawImage(source, AffineTransform::rotation(0.1f * float(i + seed)).followedBy(AffineTransform(2.5f, 0, float(i * 5), 0, 2.5f, 3)));
            r.beginTransparencyLayer(0.6f);
            FillStyle f;
            f.colour = Colour::fromRGBA(std::uint8_t(seed * 30), 90, std::uint8_t(i * 20), 200);
            r.setFill(f);
            Path star;
            for (int k = 0; k < 5; ++k) {
                const float a = float(k) * 2.513274f;
                const Point<float> q{48 + 30 * std::sin(a + float(seed)), 32 - 30 * std::cos(a + float(seed))};
                k == 0 ? star.startNewSubPath(q) : star.lineTo(q);
            }
            r.fillPath(star, {});
            // The layer is closed before the state is restored, so it is composited under the clip
            // of this round.
            r.endTransparencyLayer();
            r.restoreState();
        }
        return image;
    };
    expectSameOnThreads(paint);
    // Each thread is joined before the next starts, which is also why i may be captured by
    // reference. The pictures are dropped: this part exercises thread start and exit.
    for (int i = 0; i < 100; ++i)
        std::thread([&] { paint(i % 8); }).join();
}

// A panel as a new user would draw one: rounded buttons, a dashed guide, a checkerboard, a fitted
// image and a half-opaque layer, saved as PNG and read back by PIL, which finds each region.
TEST(SoftwareRenderer, PanelOfEverydayShapes)
{
    Image panel(Image::ARGB, 1280, 720);
    {
        Graphics g(panel);
        g.fillAll(rgba(235, 235, 240, 255));
        for (int i = 0; i < 5; ++i) {
            // Buttons are 130 wide and start 150 apart, at 40, 190 and so on up to 640. The script
            // looks for background six pixels past each right edge.
            const Rectangle<float> button{40.0f + float(i) * 150, 40, 130, 44};
            g.setColour(rgba(40, 110, 200, 255));
            g.fillRoundedRectangle(button, 8);
            g.setColour(rgba(20, 40, 80, 255));
            g.drawRoundedRectangle(button, 8, 2);
        }
        g.setColour(rgba(200, 30, 30, 255));
        // A dash of 12 and a gap of 8 repeat every 20 pixels, and the line is 1200 long, so the
        // script counts 60 red runs along row 120.
        g.drawDashedLine({{40, 120}, {1240, 120}}, {12, 8}, 2);
        // The script expects the top-left cell in the second colour passed, dark grey, and its
        // neighbours to the right and below in white.
        g.fillCheckerBoard({40, 160, 400, 300}, 20, 20, rgba(255, 255, 255, 255), rgba(60, 60, 60, 255));
        g.setImageResamplingQuality(0);
        g.drawImageWithin(smallImage(), {480, 160, 400, 300}, Justification::centred, false);
        g.beginTransparencyLayer(0.5f);
        g.setColour(rgba(0, 160, 0, 255));
        // At the ellipse's centre, (1070, 310), half of (0, 160, 0) over the background (235, 235,
        // 240) gives (117.5, 197.5, 120), which the script checks as (118, 198, 120) within 3.
        g.fillEllipse({920, 160, 300, 300});
        g.endTransparencyLayer();
    }
    // Declared in the test's own scope so that the folder is still there while the script writes
    // and reads the PNG.
    lirvo::testing::ScratchFolder folder;
    const std::string png = (folder.path() / "panel.png").string();
    const BitmapData d = panel.getBitmapData();
    std::string pixels;
    for (int y = 0; y < d.height; ++y)
        pixels.append(reinterpret_cast<const char*>(d.getLinePointer(y)), std::size_t(d.width) * 4);
    // The pixels arrive as blue, green, red, alpha, so the script reorders them for PIL. It then
    // checks the file it reads back, not the array it sent.
    const std::string script = "PNG = r'" + png + "'\n" + R"PY(
import sys
import numpy as np
from PIL import Image
bgra = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).reshape(720, 1280, 4)
Image.fromarray(bgra[:, :, [2, 1, 0, 3]].copy(), 'RGBA').save(PNG)
px = np.asarray(Image.open(PNG).convert('RGB')).astype(int)
def near(y, x, rgb, tol=3): return np.abs(px[y, x] - np.array(rgb)).max() <= tol
fails = []
for i in range(5):
    if not near(62, 105 + 150*i, (40, 110, 200)): fails.append('button %d' % i)
    if not near(40, 105 + 150*i, (20, 40, 80), 60): fails.append('button outline %d' % i)
    if not near(62, 40 + 150*i + 131 + 5, (235, 235, 240)): fails.append('gap after button %d' % i)
row = px[120, 40:1240]
red = (np.abs(row - np.array((200, 30, 30))).max(axis=1) <= 40)
runs = np.count_nonzero(np.diff(red.astype(int)) == 1) + (1 if red[0] else 0)
if runs != 60: fails.append('dashes %d' % runs)
if not near(170, 50, (60, 60, 60)) or not near(170, 70, (255, 255, 255)) or not near(190, 50, (255, 255, 255)): fails.append('checks')
if not near(450, 410, (60, 60, 60)) or not near(470, 430, (235, 235, 240)): fails.append('checkerboard edge')
# The 4 x 3 image at scale 100 fills 400 x 300 exactly; texel (x, y) is (60x, 100y, 200 - 40x).
for ty in range(3):
    for tx in range(4):
        if not near(160 + 50 + 100*ty, 480 + 50 + 100*tx, (60*tx, 100*ty, 200 - 40*tx)): fails.append('texel %d %d' % (tx, ty))
if not near(310, 1070, (118, 198, 120)): fails.append('layer %s' % px[310, 1070])
if not near(165, 925, (235, 235, 240)): fails.append('outside the layer ellipse')
print('ok' if not fails else ', '.join(fails))
)PY";
    EXPECT_EQ(judge::run(script, pixels), "ok");
}

} // namespace
} // namespace pelorin
