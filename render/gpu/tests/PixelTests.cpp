/*
 * Renders small sequences on the CPU and compares the bytes with a reference computed elsewhere
 * from the same pixels. Sequences are written as JSON text; Python scripts get their source pixels
 * on standard input and return packed bytes on standard output, which compare() measures. The
 * reference scripts restate the arithmetic on their own, so a change to blending, placing or
 * masking in the compositor has to be matched by hand here. Python with numpy, PIL and pycairo,
 * and the ffmpeg program, must be installed.
 */
#include "render/ClipGeometry.h"
#include "render/gpu/AnyCompositor.h"
#include "render/CpuCompositor.h"
#include "render/MaskRaster.h"
#include "render/tests/CompositorFixture.h"

#include "pelorin/platform/ffmpeg/FfmpegLoading.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

// Frames against outside renderers: numpy for compositing arithmetic, pycairo for placing pictures with
// bilinear filtering, ffmpeg for fitting movies into frames.
namespace lirvo {
namespace {

using testing::CompositorTest;
using testing::packedBytes;
using testing::sequenceFromText;
using testing::trackJson;

// A PIL picture of smooth colours under random alpha (blurred noise, so that bilinear filters agree
// to within their rounding), premultiplied as our stills are.
pelorin::Image pilPicture(int width, int height, int seed, bool randomAlpha = true)
{
    // Random cells are stretched to 8 pixels each, then blurred. For a width of 96 that is 14
    // cells over 112 pixels; the outer 8 on each side are cropped away, so the blur's treatment of
    // the border never shows. Without random alpha the alpha is set to 255 before the colours are
    // multiplied by it, which leaves them unchanged. The bytes go out as B, G, R, A, and the seed
    // makes the picture the same on every run.
    std::ostringstream script;
    script << "import sys, numpy as np\nfrom PIL import Image, ImageFilter\n"
           << "rng = np.random.default_rng(" << seed << ")\n"
           << "w, h = " << width << ", " << height << "\n"
           << "noise = Image.fromarray(rng.integers(0, 256, (h // 8 + 2, w // 8 + 2, 4), dtype=np.uint8), 'RGBA')\n"
           << "img = noise.resize((w + 16, h + 16), Image.BILINEAR).filter(ImageFilter.GaussianBlur(3)).crop((8, 8, w + 8, h + 8))\n"
           << "a = np.asarray(img).astype(np.float64)\n"
           << (randomAlpha ? "" : "a[..., 3] = 255\n")
           << "rgb = np.floor(a[..., :3] * a[..., 3:4] / 255 + 0.5)\n"
           << "out = np.concatenate([rgb[..., 2:3], rgb[..., 1:2], rgb[..., 0:1], a[..., 3:4]], axis=2)\n"
           << "sys.stdout.buffer.write(out.astype(np.uint8).tobytes())\n";
    const auto made = testing::runPython(script.str());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return testing::pictureFromPacked(made.out, width, height);
}

// `worst` and `overOne` cover only the bytes inside the compared area, whereas `mean` takes in the
// outline and everything else, so a test can be strict within a picture and still bound the rest.
struct Difference {
    int worst = 0;     // inside the compared area
    double mean = 0.0; // over the whole frame
    double overOne = 0.0; // share of the compared bytes more than 1 apart
};

// The software renderer weighs layers in 8 bits (the opacity as a byte, then each product rounded), so a
// layer can land 2 levels from the exact value where the rounding of the weight and of both products
// add up; the share of such bytes is reported with each check.
constexpr int kEightBitWeights = 2;

// Ours against a reference picture of the same layout (packed B, G, R, A); `inside` marks, per pixel,
// the area where `worst` is measured (empty: everywhere).
Difference compare(const std::string& ours, const std::string& theirs, const std::string& inside = {})
{
    Difference d;
    // A difference in size is reported, and the loop then stops at the shorter string.
    EXPECT_EQ(ours.size(), theirs.size());
    double sum = 0, compared = 0, overOne = 0;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        // char may be signed, so the bytes go through std::uint8_t first; otherwise 0xFF and 0x01
        // could come out 2 apart instead of 254.
        const int diff = std::abs(int(std::uint8_t(ours[i])) - int(std::uint8_t(theirs[i])));
        sum += diff;
        // There are four bytes to a pixel but one entry in `inside`, hence i / 4. `inside` must
        // have an entry for every pixel compared.
        if (inside.empty() || inside[i / 4] != 0) {
            d.worst = std::max(d.worst, diff);
            ++compared;
            overOne += diff > 1;
        }
    }
    d.mean = ours.empty() ? 0.0 : sum / double(ours.size());
    // An area that marks no pixel gives 0 here instead of dividing by zero, and `worst` stays 0
    // too.
    d.overOne = compared > 0 ? overOne / compared : 0.0;
    return d;
}

class Pixels : public CompositorTest {
protected:
    std::string stillClip(int id, int media, const std::string& effects, int track = 0, const std::string& extra = "")
    {
        (void)track;
        // The clip lies on frames 0 to 99. `extra` is pasted in after the effects, so it has to
        // bring its own leading comma.
        return R"({"id": )" + std::to_string(id) + R"(, "kind": "video", "media": )" + std::to_string(media) +
               R"(, "start": 0, "dur": 100, "effects": [)" + effects + "]" + extra + "}";
    }
    static std::string opacity(double value, double blend = 0)
    {
        // The first parameter is the percentage, the second the blend. "{}" prints the shortest
        // text that reads back as the same number, so 70 stays 70.
        return R"({"type": "Opacity", "params": [{"v": )" + fmt::format("{}", value) + "}, {\"v\": " + fmt::format("{}", blend) + "}]}";
    }
    // `pool` belongs to the base fixture, which is constructed first, so it is ready when the
    // compositor takes it.
    CpuCompositor cpu{pool};
};

TEST_F(Pixels, OpacityAndStackingAgreeWithNumpy)
{
    constexpr int w = 96, h = 64;
    const int a = addStill("/p/a.png", pilPicture(w, h, 1));
    const int b = addStill("/p/b.png", pilPicture(w, h, 2));
    const int c = addStill("/p/c.png", pilPicture(w, h, 3));
    // Track 1 is the bottom layer. The opacities 100, 70 and 45 reappear as 1.0, 0.7 and 0.45 in
    // the script, and the pixels are handed over in the same order.
    const Sequence s = sequenceFromText(R"("id": 1, "width": 96, "height": 64, "fps": 25)",
                                        trackJson(1, stillClip(1, a, opacity(100))) + "," +
                                            trackJson(2, stillClip(2, b, opacity(70))) + "," +
                                            trackJson(3, stillClip(3, c, opacity(45))));
    const std::string layers = packedBytes(*pool.image(a)) + packedBytes(*pool.image(b)) + packedBytes(*pool.image(c));
    // The two runs differ in what lies beneath the layers: opaque black, or nothing at all when
    // transparency is kept. The script starts from the matching background.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        FrameRequest request;
        request.keepTransparency = keep ? 1 : 0;
        const std::string ours = packedBytes(cpu.render(s, 0, w, h, request));
        // The layers are premultiplied, so opacity scales the colour directly and alpha times
        // opacity says how much of the picture below is covered. A byte of 200 with alpha 200 at
        // 0.7 over 100 gives 140 + 100 x (1 - 0.549), which is 185.1 and lands on 185.
        const auto reference = testing::runPython(R"(
import sys, numpy as np
px = np.frombuffer(sys.stdin.buffer.read(), np.uint8).astype(np.float64).reshape(3, )" + std::to_string(h) + ", " +
                                                  std::to_string(w) + R"(, 4)
out = np.zeros(px.shape[1:]) if )" + (keep ? "True" : "False") + R"( else np.tile([0, 0, 0, 255.0], px.shape[1:3] + (1,))
for layer, op in zip(px, [1.0, 0.7, 0.45]):
    out = np.floor(layer * op + out * (1 - layer[..., 3:4] / 255 * op) + 0.5)  # each layer lands in 8 bits
sys.stdout.buffer.write(np.clip(np.floor(out + 0.5), 0, 255).astype(np.uint8).tobytes())
)", layers);
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        const Difference d = compare(ours, reference.out);
        EXPECT_LE(d.worst, kEightBitWeights) << d.overOne;
        // Being off by 2 is tolerated only as a rare meeting of roundings; a systematic error
        // would push far more than 2% of the bytes past 1.
        EXPECT_LT(d.overOne, 0.02);
        std::printf("stacking (%s): worst %d, %.4f%% of bytes off by 2\n", keep ? "transparent" : "black", d.worst,
                    100 * d.overOne);
    }
}

TEST_F(Pixels, TransitionsAgreeWithNumpy)
{
    constexpr int w = 80, h = 48;
    // The lower picture is opaque, and the film dissolve formula relies on it: it gives the lower
    // layer no alpha term and sets the result's alpha to 255.
    const int a = addStill("/p/a.png", pilPicture(w, h, 4, false));
    const int b = addStill("/p/b.png", pilPicture(w, h, 5));
    struct Row {
        const char* name;
        std::string transition;
        std::int64_t frame; // of the 20-frame transition on B's start, not centred
        const char* numpy;  // from under (A), layer (B) and p to out
    };
    // With p at the middle of the frame, the wipe at frame 9 has p = 0.475 and shows ceil(0.475 x
    // 80) = 38 columns. The dips first composite the layer and then lay a plain colour over it,
    // with a weight rounded to a byte: (1 - 0.475) x 255 = 133.9 becomes 134. The film dissolve
    // mixes both colours raised to the power 2.2 and takes the root of the sum. np.where evaluates
    // both of its branches, which is why the divisions by a zero alpha are silenced there.
    const std::vector<Row> rows = {
        {"cross dissolve", "Cross Dissolve", 4, "out = layer * p + under * (1 - layer[..., 3:4] / 255 * p)"},
        {"wipe", "Wipe", 9,
         "out = under.copy()\ncols = int(np.ceil(p * 80))\nl = layer[:, :cols]\n"
         "out[:, :cols] = l + under[:, :cols] * (1 - l[..., 3:4] / 255)"},
        {"dip to black", "Dip to Black", 9,
         "out = layer + under * (1 - layer[..., 3:4] / 255)\nout = np.floor(out + 0.5)\nd = np.round((1 - p) * 255) / 255\n"
         "out = np.array([0, 0, 0, 255.0]) * d + out * (1 - d)"},
        {"dip to white", "Dip to White", 14,
         "out = layer + under * (1 - layer[..., 3:4] / 255)\nout = np.floor(out + 0.5)\nd = np.round((1 - p) * 255) / 255\n"
         "out = np.array([255.0, 255, 255, 255]) * d + out * (1 - d)"},
        {"film dissolve", "Film Dissolve", 7,
         "ls = np.floor(layer * p + 0.5)\na_s = ls[..., 3:4] / 255\n"
         "with np.errstate(divide='ignore', invalid='ignore'):\n    Cs = np.where(a_s > 0, ls[..., :3] / 255 / a_s, 0)\n"
         "Cb = under[..., :3] / 255\n"
         "with np.errstate(divide='ignore', invalid='ignore'):\n"
         "    P = (Cs ** 2.2 * a_s + Cb ** 2.2 * (1 - a_s)) ** (1 / 2.2)\n"
         "    B = np.where(a_s > 0, (P - (1 - a_s) * Cb) / a_s, 0)\n"
         "rgb = Cb * (1 - a_s) + a_s * B\nout = np.concatenate([rgb * 255, np.full(a_s.shape, 255.0)], axis=2)\n"
         "out = np.where(ls[..., 3:4] > 0, out, under)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The transition sits at the start of the upper clip and lasts 20 frames; the lower clip
        // is fully opaque throughout and shows through it.
        const Sequence s = sequenceFromText(
            R"("id": 1, "width": 80, "height": 48, "fps": 25)",
            trackJson(1, stillClip(1, a, opacity(100))) + "," +
                trackJson(2, stillClip(2, b, opacity(100), 0, R"(, "tin": {"type": ")" + row.transition + R"(", "dur": 20})")));
        const std::string ours = packedBytes(cpu.render(s, row.frame, w, h, FrameRequest{}));
        // Progress is taken at the middle of the frame: frame 4 of 20 gives 4.5 / 20 = 0.225, so
        // no frame is ever at exactly 0 or 1.
        const double p = (double(row.frame) + 0.5) / 20.0;
        const auto reference = testing::runPython(
            "import sys, numpy as np\npx = np.frombuffer(sys.stdin.buffer.read(), np.uint8).astype(np.float64).reshape(2, " +
                std::to_string(h) + ", " + std::to_string(w) + ", 4)\nunder, layer = px[0], px[1]\np = np.float32(" +
                fmt::format("{}", p) + ")\n" + row.numpy +
                "\nsys.stdout.buffer.write(np.clip(np.floor(out + 0.5), 0, 255).astype(np.uint8).tobytes())\n",
            packedBytes(*pool.image(a)) + packedBytes(*pool.image(b)));
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        const Difference d = compare(ours, reference.out);
        EXPECT_LE(d.worst, kEightBitWeights) << d.overOne;
        EXPECT_LT(d.overOne, 0.02);
        std::printf("%s: worst %d, %.4f%% of bytes off by 2\n", row.name, d.worst, 100 * d.overOne);
    }
}

// Draws the picture in pycairo over opaque black with the Motion matrix built there from the values
// (zoom about the output centre, position, rotation, scale, anchor, fit, picture centre), bilinear,
// at the opacity; also answers, per pixel, whether its centre lies 1.5 pixels inside the picture.
const char* kCairoScript = R"(
import sys, math, struct, numpy as np, cairo
data = sys.stdin.buffer.read()
(W, H, ow, oh, pw, ph, fw, px, py, scale, rot, ax, ay, offset, zoom, opacity) = struct.unpack('<16d', data[:128])
pic = np.frombuffer(data[128:], np.uint8).reshape(int(ph), int(pw), 4).copy()
src = cairo.ImageSurface.create_for_data(memoryview(pic), cairo.FORMAT_ARGB32, int(pw), int(ph), int(pw) * 4)
out = cairo.ImageSurface(cairo.FORMAT_ARGB32, int(ow), int(oh))
ctx = cairo.Context(out)
ctx.set_source_rgb(0, 0, 0)
ctx.paint()
d = ow / W
k = d * fw / pw
s = max(scale / 100, 0)
ctx.translate(W / 2 * d, H / 2 * d); ctx.scale(zoom, zoom); ctx.translate(-W / 2 * d, -H / 2 * d)
ctx.translate((W / 2 + px) * d + offset, (H / 2 + py) * d)
ctx.rotate(rot * math.pi / 180)
ctx.scale(s, s)
ctx.translate(-ax * d, -ay * d)
ctx.scale(k, k)
ctx.translate(-pw / 2, -ph / 2)
m = ctx.get_matrix()
pattern = cairo.SurfacePattern(src)
pattern.set_filter(cairo.FILTER_BILINEAR)
ctx.set_source(pattern)
ctx.paint_with_alpha(opacity)
out.flush()
inv = cairo.Matrix(*m); inv.invert()
ys, xs = np.mgrid[0:int(oh), 0:int(ow)] + 0.5
u = inv.xx * xs + inv.xy * ys + inv.x0
v = inv.yx * xs + inv.yy * ys + inv.y0
inside = ((u > 1.5) & (v > 1.5) & (u < pw - 1.5) & (v < ph - 1.5)).astype(np.uint8)
sys.stdout.buffer.write(bytes(np.frombuffer(out.get_data(), np.uint8)) + inside.tobytes())
)";

// Cairo applies the transform called last to the picture first. Read from the bottom up, the
// script centres the picture, fits it to the sequence, moves the anchor to the origin, scales,
// rotates, moves it into position and finally zooms about the output's centre. Swapping two of
// those calls changes the result as soon as rotation, scale and anchor are combined, which the
// third row does.
TEST_F(Pixels, MotionAgreesWithCairo)
{
    constexpr int pw = 120, ph = 80;
    const int media = addStill("/p/m.png", pilPicture(pw, ph, 6));
    struct Row {
        const char* name;
        double x, y, scale, rotation, ax, ay, opacity;
        std::string transition; // Cross Zoom in, not centred, 20 frames, at frame 5
    };
    const std::vector<Row> rows = {
        {"rotation", 0, 0, 100, 33, 0, 0, 100, ""},
        {"fractional position", 12.3, -7.6, 100, 0, 0, 0, 100, ""},
        {"scaled and rotated about an anchor", 5.5, 3.25, 70, -112, 14.5, -9.75, 80, ""},
        {"cross zoom", 0, 0, 100, 0, 0, 0, 100, "Cross Zoom"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ostringstream motion;
        // The order of the parameters is position x and y, scale, rotation, then anchor x and y.
        motion << R"({"type": "Motion", "params": [{"v": )" << row.x << "}, {\"v\": " << row.y << "}, {\"v\": " << row.scale
               << "}, {\"v\": " << row.rotation << "}, {\"v\": " << row.ax << "}, {\"v\": " << row.ay << "}]}";
        const std::string tin = row.transition.empty() ? "" : R"(, "tin": {"type": ")" + row.transition + R"(", "dur": 20})";
        // The sequence is the picture's size, shown at 1.5 times in the output.
        const Sequence s = sequenceFromText(R"("id": 1, "width": 120, "height": 80, "fps": 25)",
                                            trackJson(1, stillClip(1, media, motion.str() + "," + opacity(row.opacity), 0, tin)));
        const std::int64_t frame = row.transition.empty() ? 0 : 5;
        const pelorin::Image ours = cpu.render(s, frame, 180, 120, FrameRequest{});
        // For the cross zoom at frame 5, p = 5.5 / 20 = 0.275, so the zoom is 1 + 1.5 x 0.725 =
        // 2.0875 and the opacity 0.275. The other rows keep a zoom of 1 and their own opacity.
        const double p = (frame + 0.5) / 20.0;
        const double zoom = row.transition.empty() ? 1.0 : 1.0 + 1.5 * (1.0 - p);
        const double alpha = row.opacity / 100.0 * (row.transition.empty() ? 1.0 : p);
        std::string input;
        // Sixteen doubles, 128 bytes, in exactly the order in which the script unpacks them; the
        // pixels follow directly. The seventh value is the width the picture is fitted to in the
        // sequence, and 0.0 is a horizontal offset that none of the rows uses.
        for (const double v : {120.0, 80.0, 180.0, 120.0, double(pw), double(ph), 120.0, row.x, row.y, row.scale, row.rotation,
                               row.ax, row.ay, 0.0, zoom, alpha})
            testing::appendRaw(input, v);
        input += packedBytes(*pool.image(media));
        const auto reference = testing::runPython(kCairoScript, input);
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        // Four bytes of picture and one byte of `inside` for each output pixel. The size is
        // asserted first because the two substr() calls below split the output at a fixed
        // position.
        ASSERT_EQ(reference.out.size(), 180u * 120 * 5);
        const std::string theirs = reference.out.substr(0, 180 * 120 * 4);
        const std::string inside = reference.out.substr(180 * 120 * 4);
        // Near the outline the two renderers may weigh the edge differently, so the strict limit
        // holds only for pixels whose centre maps at least 1.5 picture pixels inside. The limit on
        // the mean still covers the outline.
        const Difference d = compare(packedBytes(ours), theirs, inside);
        EXPECT_LE(d.worst, 2);
        EXPECT_LE(d.mean, 0.5);
    }
}

TEST_F(Pixels, MoviesFitLikeFfmpegScaleAndPad)
{
    ASSERT_TRUE(pelorin::ffmpeg::isAvailable()) << pelorin::ffmpeg::loadFailure();
    // A pool of its own, because this test imports real files instead of the stills the other
    // tests add.
    MediaPool real;
    struct Movie {
        int w, h;
    };
    struct Output {
        int w, h;
    };
    for (const Movie movie : {Movie{1280, 720}, Movie{1080, 1920}}) {
        const std::string path = folder.file(std::to_string(movie.w) + "x" + std::to_string(movie.h) + ".mov").getPath();
        // PNG frames in rgb24 store the gradient without loss, so the movie's own encoding adds no
        // error to the comparison.
        const auto made = testing::runProcess(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "gradients=s=" + std::to_string(movie.w) + "x" + std::to_string(movie.h) +
                 ":c0=0xf08030:c1=0x3090f0:nb_colors=2:speed=0.00001:d=1:r=25",
             "-c:v", "png", "-pix_fmt", "rgb24", path});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::string error;
        const int media = real.importFile(pelorin::File(path), error);
        ASSERT_GT(media, 0) << error;
        const Sequence s = sequenceFromText(R"("id": 1, "width": 1920, "height": 1080, "fps": 25)",
                                            trackJson(1, R"({"id": 1, "kind": "video", "media": )" + std::to_string(media) +
                                                             R"(, "dur": 25})"));
        CpuCompositor compositor(real);
        for (const Output out : {Output{1920, 1080}, Output{1000, 1000}}) {
            SCOPED_TRACE(std::to_string(movie.w) + " in " + std::to_string(out.w));
            // Where the frame and, in it, the movie land.
            const pelorin::Rectangle<int> frame = letterboxRect(s, out.w, out.h);
            // The movie is scaled to fit within the frame and centred there. If the frame fills a
            // 1920 x 1080 output, a 1080 x 1920 movie gets f = 0.5625: 607.5 wide, rounded to 608,
            // and 1080 high, starting at x = (1920 - 608) / 2 = 656.
            const double f = std::min(double(frame.width) / movie.w, double(frame.height) / movie.h);
            const int sw = int(std::lround(movie.w * f)), sh = int(std::lround(movie.h * f));
            const int x = frame.x + (frame.width - sw) / 2, y = frame.y + (frame.height - sh) / 2;
            const auto reference = testing::runProcess(
                {"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-vf",
                 "scale=" + std::to_string(sw) + ":" + std::to_string(sh) + ":flags=bilinear,pad=" + std::to_string(out.w) +
                     ":" + std::to_string(out.h) + ":" + std::to_string(x) + ":" + std::to_string(y) + ":black",
                 "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
            ASSERT_EQ(reference.exitCode, 0) << reference.err;
            // Frame 3 here against the first frame from ffmpeg: the gradient moves so slowly that
            // the two can be compared within the limit.
            const pelorin::Image ours = compositor.render(s, 3, out.w, out.h, FrameRequest{});
            const std::string bytes = packedBytes(ours);
            EXPECT_LE(compare(bytes, reference.out).mean, 2.0);
            // The drawn box: columns and rows with any bright pixel.
            const auto box = [&](const std::string& px) {
                // The box starts inside out, so the first bright pixel sets all four sides. A
                // picture without one keeps -1 for its right and bottom sides.
                int x0 = out.w, x1 = -1, y0 = out.h, y1 = -1;
                for (int yy = 0; yy < out.h; ++yy)
                    for (int xx = 0; xx < out.w; ++xx) {
                        const std::size_t i = (std::size_t(yy) * out.w + xx) * 4;
                        // The threshold lies between the black bars and the gradient, whose two
                        // end colours both reach 240 in their brightest channel.
                        if (std::max({std::uint8_t(px[i]), std::uint8_t(px[i + 1]), std::uint8_t(px[i + 2])}) > 40)
                            x0 = std::min(x0, xx), x1 = std::max(x1, xx), y0 = std::min(y0, yy), y1 = std::max(y1, yy);
                    }
                return std::array<int, 4>{x0, y0, x1, y1};
            };
            const auto a = box(bytes), b = box(reference.out);
            // A side may be one pixel off, as the outermost row or column can be a blend with the
            // black around it.
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(a[std::size_t(i)], b[std::size_t(i)], 1) << i;
        }
    }
    // Repeats until a pass handles nothing more. It comes before `real` is destroyed at the end of
    // the test.
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

// A Mask effect applied to the clip: shape, centre, size, feather, rotation.
std::string maskJson(int shape, double cx, double cy, double w, double h, double feather, double rotation)
{
    // Doubled braces stand for literal ones in the format string. The rotation is passed last but
    // lands in the ninth of the thirteen parameters, behind two fixed zeros, so the order of the
    // arguments is not simply the order of the list.
    return fmt::format(R"({{"type": "Mask", "params": [{{"v": {}}}, {{"v": {}}}, {{"v": {}}}, {{"v": {}}}, {{"v": {}}}, )"
                       R"({{"v": {}}}, {{"v": 0}}, {{"v": 0}}, {{"v": {}}}, {{"v": 100}}, {{"v": 100}}, {{"v": 2}}, {{"v": 0}}]}})",
                       shape, cx, cy, w, h, feather, rotation);
}

// numpy's coverage of a list of masks "shape cx cy w h feather rotation" at a pixel scale over a w x h raster,
// multiplied together as clip masks are.
const char* kNumpyMasks = R"(
import numpy as np
def coverage(masks, W, H, ps):
    j, i = np.mgrid[0:H, 0:W].astype(np.float64)
    total = np.ones((H, W))
    for shape, cx, cy, w, h, feather, rot in masks:
        f = max(feather * ps, 0.5); hx = max(w * ps / 2, 0.5); hy = max(h * ps / 2, 0.5)
        a = rot * np.pi / 180
        dx = i + 0.5 - (cx * ps + W / 2); dy = j + 0.5 - (cy * ps + H / 2)
        u = dx * np.cos(a) + dy * np.sin(a); v = dy * np.cos(a) - dx * np.sin(a)
        d = (np.sqrt((u / hx) ** 2 + (v / hy) ** 2) - 1) * min(hx, hy) if shape == 0 else np.maximum(np.abs(u) - hx, np.abs(v) - hy)
        t = np.clip(0.5 - d / f, 0, 1)
        total = total * t * t * (3 - 2 * t)
    return total
def masked(packed, W, H, cov):
    p = np.frombuffer(packed, np.uint8).reshape(H, W, 4).astype(np.float64)
    return np.floor(p * cov[..., None] + 0.5).astype(np.uint8)
)";

// Shape 0 is an ellipse in the numpy reference, and any other value a rectangle. The centre counts
// from the middle of the raster, w and h are full lengths, and the rotation is in degrees. The
// feather is the full width of the soft edge, half on each side: with 40, coverage is 1 from 20
// pixels inside, 0.5 on the edge itself, about 0.16 at 10 pixels outside and 0 from 20 pixels
// outside.
struct MaskRow {
    int shape;
    double cx, cy, w, h, feather, rotation;
};

// Writes the tuples in the order in which the script unpacks them. Python accepts the trailing
// comma, and an empty list yields "[]", for which the coverage is 1 everywhere.
std::string masksLiteral(const std::vector<MaskRow>& masks)
{
    std::string list = "[";
    for (const MaskRow& m : masks)
        list += fmt::format("({}, {}, {}, {}, {}, {}, {}),", m.shape, m.cx, m.cy, m.w, m.h, m.feather, m.rotation);
    return list + "]";
}

TEST_F(Pixels, MaskedStillIsThePictureTimesItsCoverageOverBlack)
{
    constexpr int W = 1920, H = 1080;
    const int media = addStill("/p/hd.png", pilPicture(W, H, 11, false));
    // The second case adds a rectangle to the same ellipse, to show that two masks on a clip
    // multiply their coverages.
    const std::vector<std::vector<MaskRow>> cases = {
        {{0, 120, -60, 700, 450, 40, 25}},
        {{0, 120, -60, 700, 450, 40, 25}, {1, -80, 30, 900, 300, 15, -10}},
    };
    for (const auto& masks : cases) {
        std::string effects = opacity(100);
        for (const MaskRow& m : masks) {
            effects += ',';
            effects += maskJson(m.shape, m.cx, m.cy, m.w, m.h, m.feather, m.rotation);
        }
        const Sequence s = sequenceFromText(R"("id": 1, "width": 1920, "height": 1080, "fps": 25)", trackJson(1, stillClip(1, media, effects)));
        AnyCompositor front(pool, false);
        const std::string ours = packedBytes(front.render(s, 0, W, H, FrameRequest{}));
        // The picture is premultiplied and lies over opaque black, so masking amounts to
        // multiplying the colours by the coverage. The script then sets alpha to 255, since the
        // black beneath makes the frame opaque.
        const auto reference = testing::runPython(std::string(kNumpyMasks) + R"(
import sys
out = masked(sys.stdin.buffer.read(), 1920, 1080, coverage()" + masksLiteral(masks) + R"(, 1920, 1080, 1.0))
out[..., 3] = 255
sys.stdout.buffer.write(out.tobytes())
)", packedBytes(*pool.image(media)));
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        const Difference d = compare(ours, reference.out);
        // The picture is shown at its own size and full opacity, so nothing is resampled and one
        // level is left for rounding.
        EXPECT_LE(d.worst, 1) << masks.size() << " masks";
    }
    clearMaskCache();
}

TEST_F(Pixels, MaskLengthsAreFittedSequencePixels)
{
    // A 1280 x 720 picture fitted into a 1080p frame: the mask is drawn where the same mask on a 1080p
    // picture would be.
    const int media = addStill("/p/720.png", testing::solid(1280, 720, 0xFFC08040));
    // These lengths count in the fitted picture. The still is enlarged by 1920 / 1280 = 1.5, so an
    // ellipse 600 wide in the frame covers 400 of the still's own pixels. Were the lengths taken
    // in the still's pixels, it would come out 900 wide.
    const MaskRow m{0, -200, 100, 600, 300, 30, 40};
    const Sequence s = sequenceFromText(R"("id": 1, "width": 1920, "height": 1080, "fps": 25)",
                                        trackJson(1, stillClip(1, media, opacity(100) + "," + maskJson(m.shape, m.cx, m.cy, m.w, m.h, m.feather, m.rotation))));
    AnyCompositor front(pool, false);
    const std::string ours = packedBytes(front.render(s, 0, 1920, 1080, FrameRequest{}));
    // A raster of the fitted size in the still's colour stands in for the enlarged picture, as
    // enlarging a single colour changes nothing but the mask's edge.
    std::string solid1080;
    for (int i = 0; i < 1920 * 1080; ++i)
        testing::appendRaw(solid1080, std::uint32_t(0xFFC08040));
    const auto reference = testing::runPython(std::string(kNumpyMasks) + R"(
import sys
out = masked(sys.stdin.buffer.read(), 1920, 1080, coverage()" + masksLiteral({m}) + R"(, 1920, 1080, 1.0))
out[..., 3] = 255
sys.stdout.buffer.write(out.tobytes())
)", solid1080);
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const Difference d = compare(ours, reference.out);
    // The picture is masked at its own size and then scaled up 1.5 times, so the soft edge is resampled.
    EXPECT_LE(d.worst, 4);
    // The soft edge is a small part of the frame, so a mask that was moved or sized wrongly would
    // show in the mean as well as in the worst pixel.
    EXPECT_LE(d.mean, 0.1);
}

// Checks that the mask is applied to the picture first and that Motion then carries both along:
// numpy masks the still, and cairo places the masked result.
TEST_F(Pixels, MaskedLayerUnderMotionAgreesWithCairoPlacingNumpysMaskedPicture)
{
    constexpr int pw = 120, ph = 80;
    const int media = addStill("/p/mm.png", pilPicture(pw, ph, 12));
    const MaskRow m{0, 10, -5, 70, 50, 8, 15};
    const std::string motion = R"({"type": "Motion", "params": [{"v": 6}, {"v": -4}, {"v": 50}, {"v": 30}, {"v": 0}, {"v": 0}]})";
    const Sequence s = sequenceFromText(R"("id": 1, "width": 120, "height": 80, "fps": 25)",
                                        trackJson(1, stillClip(1, media, motion + "," + opacity(100) + "," +
                                                                             maskJson(m.shape, m.cx, m.cy, m.w, m.h, m.feather, m.rotation))));
    // Shown at twice the sequence and half the scale, the picture is drawn at its own size.
    const pelorin::Image ours = cpu.render(s, 0, 240, 160, FrameRequest{});
    // Here the masked alpha is kept instead of being set to 255, because cairo still has to lay
    // this picture over its black.
    const auto layer = testing::runPython(std::string(kNumpyMasks) + R"(
import sys
sys.stdout.buffer.write(masked(sys.stdin.buffer.read(), 120, 80, coverage()" + masksLiteral({m}) + R"(, 120, 80, 1.0)).tobytes())
)", packedBytes(*pool.image(media)));
    ASSERT_EQ(layer.exitCode, 0) << layer.err;
    std::string input;
    // The same sixteen values in the same order as in the cairo test above. The output is twice
    // the sequence and the scale is 50, so the fit of 2 and the scale of 0.5 cancel and only the
    // 30 degree turn and the shift resample the picture.
    for (const double v : {120.0, 80.0, 240.0, 160.0, double(pw), double(ph), 120.0, 6.0, -4.0, 50.0, 30.0, 0.0, 0.0, 0.0, 1.0, 1.0})
        testing::appendRaw(input, v);
    input += layer.out;
    const auto reference = testing::runPython(kCairoScript, input);
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    ASSERT_EQ(reference.out.size(), 240u * 160 * 5);
    // The first 240 x 160 x 4 bytes are the picture, the rest the marks for the pixels well inside
    // it. Those marks follow the outline of the still and not that of the mask, so the mask's soft
    // edge is held to the strict limit too.
    const Difference d = compare(packedBytes(ours), reference.out.substr(0, 240 * 160 * 4), reference.out.substr(240 * 160 * 4));
    EXPECT_LE(d.worst, 2);
    EXPECT_LE(d.mean, 0.5);
    clearMaskCache();
}

} // namespace
} // namespace lirvo
