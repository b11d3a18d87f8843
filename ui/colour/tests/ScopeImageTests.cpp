// Scope pictures called directly: their edge cases, and the histogram, waveform, parade and vectorscope
// against independent numpy/PIL drawings of the same frame.

#include "ui/colour/ScopeImage.h"

#include "testsupport/PythonJudge.h"
#include "ui/colour/tests/ScopeFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>

namespace lirvo::test {
namespace {

using pelorin::Image;

// Calls the scope drawing functions with small synthetic frames and with ffmpeg's test pictures,
// and checks the returned images pixel by pixel. The plain tests probe single pixels at picture
// sizes where the row or bin behind a pixel is known. The ScopeOfTestSource tests instead send the
// frame's raw bytes to Python, which redraws the scope on top of the shared prelude kReadFrame,
// and compare both drawings channel by channel. The constant below is the opaque plot colour 11,
// 11, 13; the prelude adds the same values to its canvas, so the two must change together.
constexpr std::uint32_t kBackground = 0xFF0B0B0D;

// Keeps alpha in the top byte, so a comparison with kBackground also requires the pixel to be
// opaque.
std::uint32_t px(const Image& image, int x, int y) { return image.getPixelAt(x, y).getARGB(); }

// Stops at the first pixel that differs. An image without pixels would pass, so callers check the
// size as well.
bool solid(const Image& image, std::uint32_t colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (px(image, x, y) != colour)
                return false;
    return true;
}

Image filled(int w, int h, std::uint32_t argb)
{
    Image image(Image::ARGB, w, h);
    image.clear({0, 0, w, h}, pelorin::Colour(argb));
    return image;
}

// Sums red, green and blue without alpha, giving 0 to 765. The background alone scores 11 + 11 +
// 13 = 35, so an unlit pixel cannot reach the thresholds of 100 and more used below.
int brightness(std::uint32_t argb) { return int((argb >> 16) & 0xFF) + int((argb >> 8) & 0xFF) + int(argb & 0xFF); }

TEST(ScopeImage, EmptyInputsGiveThePlotBackgroundAtLeastSixteenSquare)
{
    const Image frame = filled(32, 32, 0xFF808080);
    struct Case {
        const char* what;
        int mode;
        Image frame;
        int w, h;
        int expectW, expectH;
    };
    // Modes 0 to 3 are the valid ones, so -1 and 4 probe both sides of the range. The last case
    // shows that the minimum of 16 applies even when there is no frame to draw.
    const Case cases[] = {
        {"null frame", 0, Image(), 100, 60, 100, 60},
        {"mode 4", 4, frame, 100, 60, 100, 60},
        {"mode -1", -1, frame, 100, 60, 100, 60},
        {"tiny null", 3, Image(), 10, 10, 16, 16},
    };
    for (const Case& c : cases) {
        const Image picture = makeScopeImage(c.mode, c.frame, c.w, c.h);
        EXPECT_EQ(picture.getWidth(), c.expectW) << c.what;
        EXPECT_EQ(picture.getHeight(), c.expectH) << c.what;
        EXPECT_TRUE(solid(picture, kBackground)) << c.what;
    }
    // With a valid frame the minimum size holds in each mode too. The content is not compared
    // here, because a real trace may light some of the pixels.
    for (int mode = 0; mode < 4; ++mode) {
        const Image picture = makeScopeImage(mode, frame, 10, 10);
        EXPECT_EQ(picture.getWidth(), 16) << mode;
        EXPECT_EQ(picture.getHeight(), 16) << mode;
    }
}

// The step thins both axes, so the sample count falls with its square. 1280 x 720 at step 2 and
// 3840 x 2160 at step 6 both leave 640 x 360 = 230400 samples, which is the size that is itself
// still taken at step 1.
TEST(ScopeImage, SamplingStepKeepsTheSampleCountNearTheLimit)
{
    EXPECT_EQ(scopeSamplingStep(1280, 720), 2);
    EXPECT_EQ(scopeSamplingStep(640, 360), 1);
    EXPECT_EQ(scopeSamplingStep(1, 1), 1);
    EXPECT_EQ(scopeSamplingStep(3840, 2160), 6);
}

TEST(ScopeImage, TransparentFrameCountsAsBlack)
{
    const Image clear(Image::ARGB, 64, 64); // zero: transparent
    // Waveform at its grid's own size: only the bottom rows light, in the greenish base colour.
    const Image wave = makeScopeImage(0, clear, 64, 256);
    // At height 256 each row stands for one level, with value 0 on row 255 and value 1 on row 0.
    EXPECT_GT(brightness(px(wave, 30, 255)), 300);
    // Two rows above the trace only the glow reaches, which has a radius of 2 in the numpy port
    // below, so the tint is not yet clipped. In that port a black sample has no hue to show and
    // falls back to the base (0.74, 0.86, 0.80), where green exceeds red.
    const std::uint32_t halo = px(wave, 30, 253); // the bottom row itself is lit past white
    EXPECT_GT((halo >> 8) & 0xFF, (halo >> 16) & 0xFF) << "base colour is greenish";
    EXPECT_EQ(px(wave, 30, 200), kBackground);
    EXPECT_EQ(px(wave, 30, 0), kBackground);
    // Parade: the bottom of each panel.
    const Image parade = makeScopeImage(1, clear, 192, 256);
    // Each panel is 192 / 3 = 64 wide, so x = 32 and x = 160 are the middles of the first and the
    // third. The threshold is lower than the waveform's because a panel is drawn in one trace
    // colour rather than near white.
    EXPECT_GT(brightness(px(parade, 32, 255)), 100);
    EXPECT_GT(brightness(px(parade, 160, 255)), 100);
    EXPECT_EQ(px(parade, 32, 100), kBackground);
    // Vectorscope: a dot at the centre and nothing far from it.
    const Image scope = makeScopeImage(2, clear, 200, 200);
    EXPECT_GT(brightness(px(scope, 99, 99)), 500);
    EXPECT_EQ(px(scope, 20, 20), kBackground);
    // Histogram: everything in bin 0, so the leftmost column's bars reach the top.
    const Image histogram = makeScopeImage(3, clear, 256, 259);
    // Height 259 leaves 256 rows for the bars, so a full bar spans rows 2 to 258 and row 3 lies
    // just inside it. The script further down scales by the tallest of bins 1 to 254 but at least
    // by 1, so with those bins empty, bin 0 is clipped to full height.
    EXPECT_NE(px(histogram, 0, 3), kBackground);
    EXPECT_EQ(px(histogram, 128, 100), kBackground);
    EXPECT_NE(px(histogram, 128, 258), kBackground) << "a zero bin still lights the bottom row";
}

TEST(ScopeImage, PureWhiteLandsOnTheTopRowAndTheLastHistogramBin)
{
    // The opposite end from the black frame: value 1 maps to row (1 - 1) x 255 = 0 in the waveform
    // and to bin 255 in the histogram, which at width 256 is column 255.
    const Image white = filled(64, 64, 0xFFFFFFFF);
    const Image wave = makeScopeImage(0, white, 64, 256);
    EXPECT_GT(brightness(px(wave, 10, 0)), 600);
    EXPECT_EQ(px(wave, 10, 40), kBackground);
    const Image histogram = makeScopeImage(3, white, 256, 259);
    EXPECT_NE(px(histogram, 255, 2), kBackground) << "the rightmost column reaches full height";
    EXPECT_EQ(px(histogram, 100, 200), kBackground) << "other columns light only their bottom row";
    EXPECT_NE(px(histogram, 100, 258), kBackground);
}

TEST(ScopeImage, LargeVectorscopeIsResampledSquareAndCentred)
{
    const Image grey = filled(64, 64, 0xFF808080);
    const Image scope = makeScopeImage(2, grey, 1200, 800);
    ASSERT_EQ(scope.getWidth(), 1200);
    ASSERT_EQ(scope.getHeight(), 800);
    // Grey lands in the middle of the 800 x 800 square that starts at x = 200.
    EXPECT_GT(brightness(px(scope, 600, 400)), 500);
    // The square covers columns 200 to 999, so 199 and 1000 are the nearest columns outside it.
    // Steps of 37 sample 22 rows, from 0 to 777.
    for (int y = 0; y < 800; y += 37) {
        EXPECT_EQ(px(scope, 199, y), kBackground);
        EXPECT_EQ(px(scope, 1000, y), kBackground);
    }
}

TEST(ScopeImage, ChromaPointAndHueColour)
{
    const auto grey = chromaPoint(0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(grey.x, 0.5f, 1e-6);
    EXPECT_NEAR(grey.y, 0.5f, 1e-6);
    // Plot coordinates grow to the right and downwards, so "upwards" means a y below 0.5.
    EXPECT_GT(chromaPoint(0, 0, 1).x, 0.5f) << "blue to the right";
    EXPECT_LT(chromaPoint(1, 0, 0).y, 0.5f) << "red upwards";
    // The hue of each primary's direction is that primary's hue, by an independent colour library.
    std::string script = "import colorsys,sys\nfor line in sys.stdin:\n r,g,b,R,G,B=map(float,line.split())\n"
                         " a=colorsys.rgb_to_hsv(r,g,b)[0]*360; e=colorsys.rgb_to_hsv(R,G,B)[0]*360\n"
                         " d=abs(a-e)%360; print(min(d,360-d))\n";
    std::string input;
    const float primaries[6][3] = {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}};
    for (const auto& p : primaries) {
        // The BT.709 colour differences, computed here rather than taken from chromaPoint, so that
        // hueColour is tested on its own. Yellow (1, 1, 0) gives cb = -0.1146 - 0.3854 = -0.5 and
        // cr = 0.5 - 0.4542 = 0.0458.
        const float cb = -0.1146f * p[0] - 0.3854f * p[1] + 0.5f * p[2];
        const float cr = 0.5f * p[0] - 0.4542f * p[1] - 0.0458f * p[2];
        const std::uint32_t c = hueColour(cb, cr).getARGB();
        EXPECT_EQ(c >> 24, 0xFFu);
        // Each line holds the returned colour first and the primary second, all scaled to 0 to 1.
        // The script takes the shorter way round the hue circle, so 359 against 1 degree counts as
        // 2, not 358.
        input += fmt::format("{} {} {} {} {} {}\n", ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                             (c & 0xFF) / 255.0, p[0], p[1], p[2]);
    }
    const auto result = lirvo::testing::runPython(script, input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto differences = lirvo::testing::numbersIn(result.out);
    // One difference per primary must come back; with fewer, the loop below would pass without
    // having judged them all.
    ASSERT_EQ(differences.size(), 6u);
    for (double d : differences)
        EXPECT_LE(d, 3.0);
}

// Prelude for the drawing scripts. The reshape fails unless exactly 640 x 360 BGRA pixels arrive,
// and the slice 2::-1 turns them into RGB. split shares each sample between two neighbouring rows:
// v = 0.5 gives position 127.5, so rows 127 and 128 get 0.5 each. It uses np.add.at because a
// plain indexed += would count samples that hit the same cell only once. glow adds a box average
// with the edges repeated, and out adds the background before clipping and rounding.
constexpr const char* kReadFrame = R"(
import sys, numpy as np
from PIL import Image
raw = np.frombuffer(sys.stdin.buffer.read(), np.uint8).reshape(360, 640, 4)
rgb = raw[:, :, 2::-1].astype(np.float64) / 255.0
R, G, B = rgb[:, :, 0], rgb[:, :, 1], rgb[:, :, 2]
pil = Image.fromarray(np.ascontiguousarray(raw[:, :, 2::-1]), 'RGB')
def out(canvas):
    lift = np.array([11, 11, 13]) / 255.0
    sys.stdout.buffer.write(np.rint(np.clip(canvas + lift, 0, 1) * 255).astype(np.uint8).tobytes())
def glow(c, r, a):
    from scipy.ndimage import uniform_filter
    b = uniform_filter(c, size=(2 * r + 1, 2 * r + 1, 1), mode='nearest')
    return c + a * b
def split(v, cols, gw, rows=256):
    pos = (1 - v) * 255
    i0 = np.clip(np.floor(pos), 0, 255).astype(int)
    t = np.clip(pos - i0, 0, 1)
    g = np.zeros((rows, gw))
    np.add.at(g, (i0, cols), 1 - t)
    np.add.at(g, (np.minimum(i0 + 1, 255), cols), np.where(t > 0, t, 0))
    return g, i0, t
)";

// testsrc2 at 640 x 360, opaque: every pixel sampled once.
class ScopeOfTestSource : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the tests can use the frame
    // without checking it again.
    void SetUp() override
    {
        frame = sourceFrame("testsrc2", 640, 360);
        if (!frame.image.isValid())
            GTEST_SKIP() << "ffmpeg is needed for the test frame";
    }
    // Channel differences between the picture and the script's W x H x 3 bytes, the largest.
    static int largestDifference(const Image& picture, const std::string& rgb)
    {
        int worst = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x) {
                const std::uint32_t c = px(picture, x, y);
                // The script's rows are packed without padding: in a picture 640 wide, pixel (2,
                // 1) starts at (640 + 2) x 3 = 1926.
                const std::size_t i = (std::size_t(y) * picture.getWidth() + x) * 3;
                // char may be signed, so a byte of 200 could read as -56; the cast to uint8_t
                // restores 0 to 255 before the subtraction. Alpha is not compared.
                worst = std::max({worst, std::abs(int((c >> 16) & 0xFF) - int(std::uint8_t(rgb[i]))),
                                  std::abs(int((c >> 8) & 0xFF) - int(std::uint8_t(rgb[i + 1]))),
                                  std::abs(int(c & 0xFF) - int(std::uint8_t(rgb[i + 2])))});
            }
        return worst;
    }
    // The picture equals the script's drawing of the frame within `tolerance` per channel.
    void expectDrawnAs(const Image& picture, const std::string& script, int tolerance) const
    {
        // Both parts run as one program, which lets the drawing use R, G, B, pil, split, glow and
        // out from the prelude. The drawing has to write its picture through out and print nothing
        // else.
        const auto drawn = lirvo::testing::runPython(std::string(kReadFrame) + script, frame.bgra);
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
        // largestDifference indexes the bytes by the picture's size, so a wrong length has to end
        // the check here.
        ASSERT_EQ(drawn.out.size(), std::size_t(picture.getWidth()) * picture.getHeight() * 3);
        EXPECT_LE(largestDifference(picture, drawn.out), tolerance);
    }
    SourceFrame frame;
};


TEST_F(ScopeOfTestSource, HistogramBinsEqualPillowsAndBarsEqualNumpys)
{
    const auto bins = scopeHistogramBins(frame.image);
    const auto pil = lirvo::testing::runPython(std::string(kReadFrame) + "print(' '.join(map(str, pil.histogram())))\n",
                                               frame.bgra);
    ASSERT_EQ(pil.exitCode, 0) << pil.err;
    const auto expected = lirvo::testing::numbersIn(pil.out);
    ASSERT_EQ(expected.size(), 768u);
    // Pillow returns one list with 256 counts each for red, green and blue, while bins holds these
    // channels at indexes 1 to 3. Green's bin 10 is therefore bins[2][10] on one side and
    // expected[266] on the other.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(double(bins[std::size_t(c) + 1][std::size_t(i)]), expected[std::size_t(c) * 256 + i]) << c << " bin " << i;

    // One bin per column and H - 3 = 256 rows of bar: numpy draws the bars from PIL's bins. A width that is
    // no multiple of four draws its last columns one by one, which must agree with the rest.
    for (const auto& [width, height] : {std::pair{256, 259}, std::pair{203, 120}}) {
        SCOPED_TRACE(width);
        const Image picture = makeScopeImage(3, frame.image, width, height);
        // Columns blend two bins when the width is not 256: at width 203, column 101 sits at 101 /
        // 202 x 255 = 127.5 and takes half of bins 127 and 128. The luma outline is drawn after
        // the bars, since it dims what lies beneath it to 0.35 before adding 0.8.
        expectDrawnAs(picture, "W, H = " + std::to_string(width) + ", " + std::to_string(height) + R"(
h = np.array(pil.histogram(), np.float64).reshape(3, 256)
Y = 0.2126 * R + 0.7152 * G + 0.0722 * B
luma = np.bincount(np.clip(np.floor(Y * 255 + 0.5), 0, 255).astype(int).ravel(), minlength=256).astype(np.float64)
hist = [luma, h[0], h[1], h[2]]
peak = max(1.0, max(x[1:255].max() for x in hist))
canvas = np.zeros((H, W, 3))
tints = [(0.92, 0.16, 0.14), (0.12, 0.86, 0.22), (0.20, 0.36, 1.00)]
ell = np.zeros(W)
for x in range(W):
    pos = x / (W - 1) * 255; i = min(max(int(np.floor(pos)), 0), 255); j = min(max(int(np.floor(pos)), 0), 254) + 1; f = pos - i
    v = [min(((1 - f) * q[i] + f * q[j]) / peak, 1.0) for q in hist]
    ell[x] = v[0] * (H - 3)
    for c in range(3):
        b = int(np.floor(v[c + 1] * (H - 3) + 0.5)); top = H - 1 - b
        for y in range(max(top, 0), H):
            canvas[y, x] += (1.0 if y - top < 2 else 0.5) * np.array(tints[c])
for x in range(W):
    a, b = ell[x], ell[min(x + 1, W - 1)]
    lo = max(0, H - 1 - int(np.floor(max(a, b) + 0.5))); hi = min(H - 1, H - 1 - int(np.floor(min(a, b) + 0.5)))
    canvas[lo:hi + 1, x] = canvas[lo:hi + 1, x] * 0.35 + 0.8
out(canvas)
)", 1);
    }
}

TEST_F(ScopeOfTestSource, WaveformAndParadeEqualANumpyPortAtTheirGridSize)
{
    // Waveform: 640 columns and 256 rows is the grid's own size, so nothing is resampled.
    const Image wave = makeScopeImage(0, frame.image, 640, 256);
    // norm is 1.6 times the mean number of samples per cell, here 1.6 x 360 / 256 = 2.25, so a
    // cell holding 2.25 samples reaches 1 - 1/e, about 63 % of full exposure. Cells whose
    // brightest average channel is below 0.2 fade towards the base colour.
    expectDrawnAs(wave, R"(
Y = 0.2126 * R + 0.7152 * G + 0.0722 * B
cols = np.broadcast_to(np.arange(640), (360, 640))
n, i0, t = split(Y, cols, 640)
sums = []
for ch in (R, G, B):
    s = np.zeros((256, 640)); np.add.at(s, (i0, cols), (1 - t) * ch); np.add.at(s, (np.minimum(i0 + 1, 255), cols), np.where(t > 0, t, 0) * ch)
    sums.append(s)
norm = max(1.6 * 640 * 360 / 640 / 256, 0.5)
canvas = np.zeros((256, 640, 3))
m = n > 0
avg = np.stack([np.where(m, s / np.where(m, n, 1), 0) for s in sums], -1)
mx = np.maximum(avg.max(-1), 0.0001)
tint = 0.22 + 0.78 * avg / mx[..., None]
sig = np.clip(5 * mx, 0, 1)[..., None]
base = np.array([0.74, 0.86, 0.80])
e = np.where(m, 1 - np.exp(-n / norm), 0)[..., None]
canvas = np.where(m[..., None], (base + (tint - base) * sig) * e, 0)
out(glow(canvas, 2, 0.55))
)", 2);

    // Parade: a width of 3 x 214 keeps each panel at 214 columns, under the 640 sampled.
    const Image parade = makeScopeImage(1, frame.image, 642, 256);
    // The margin is floor(0.03 x 214 + 0.5) = 6, which leaves 202 columns per panel. Source column
    // 639 maps to 639 x 202 // 640 = 201, the last of them.
    expectDrawnAs(parade, R"(
pw = 214; margin = int(np.floor(0.03 * pw + 0.5)); iw = max(pw - 2 * margin, 1)
norm = max(1.6 * 640 * 360 / iw / 256, 0.5)
cols = np.broadcast_to(np.minimum(np.arange(640) * iw // 640, iw - 1), (360, 640))
canvas = np.zeros((256, 3 * pw, 3))
traces = [(1.0, 0.27, 0.25), (0.30, 0.95, 0.36), (0.32, 0.52, 1.0)]
for c, ch in enumerate((R, G, B)):
    n, _, _ = split(ch, cols, iw)
    e = np.where(n > 0, 1 - np.exp(-n / norm), 0)
    q = 0.35 * e * e
    T = np.array(traces[c])
    block = ((1 - T) * q[..., None] + T) * e[..., None]
    canvas[:, margin + c * pw: margin + c * pw + iw] = np.where((n > 0)[..., None], block, 0)
out(glow(canvas, 2, 0.5))
)", 2);
}

TEST(ScopeImage, VectorscopeSplatsColourBarsOnTheirTargets)
{
    const SourceFrame bars = sourceFrame("smptebars", 640, 360);
    if (!bars.image.isValid())
        GTEST_SKIP() << "ffmpeg is needed for the colour bars";
    constexpr int size = 400;
    const Image scope = makeScopeImage(2, bars.image, size, size);
    // The graticule's mapping of a chroma point onto a square plot of the picture's size.
    auto target = [&](float r, float g, float b) {
        const auto p = chromaPoint(r, g, b);
        return pelorin::Point<float>{p.x * size, p.y * size};
    };
    struct Bar {
        const char* name;
        float r, g, b;
    };
    const Bar barsList[] = {{"yellow", 1, 1, 0}, {"cyan", 0, 1, 1}, {"green", 0, 1, 0},
                            {"magenta", 1, 0, 1}, {"red", 1, 0, 0}, {"blue", 0, 0, 1}};
    for (const Bar& bar : barsList) {
        // These bars are at 75 % level, hence the factor; full primaries would put the targets
        // further from the centre.
        const auto t = target(0.75f * bar.r, 0.75f * bar.g, 0.75f * bar.b);
        // The brightest place near the target, weighted over the pixels within a tenth of the best.
        int best = 0;
        for (int y = int(t.y) - 14; y <= int(t.y) + 14; ++y)
            for (int x = int(t.x) - 14; x <= int(t.x) + 14; ++x)
                best = std::max(best, brightness(px(scope, x, y)));
        double sx = 0, sy = 0, sw = 0;
        for (int y = int(t.y) - 14; y <= int(t.y) + 14; ++y)
            for (int x = int(t.x) - 14; x <= int(t.x) + 14; ++x)
                if (brightness(px(scope, x, y)) >= best * 0.9) {
                    // Each pixel that qualifies counts once, at its centre (x + 0.5). Averaging
                    // them gives the middle of a spot whose brightest pixels are tied, where a
                    // plain search would report whichever came first.
                    sx += x + 0.5;
                    sy += y + 0.5;
                    sw += 1;
                }
        ASSERT_GT(sw, 0) << bar.name;
        // Within 2 px of the 11 x 11 target box.
        const double ox = std::max(0.0, std::abs(sx / sw - t.x) - 5.5);
        const double oy = std::max(0.0, std::abs(sy / sw - t.y) - 5.5);
        EXPECT_LE(std::hypot(ox, oy), 2.0) << bar.name << " peak at " << sx / sw << ", " << sy / sw << " target " << t.x << ", " << t.y;
    }
}

} // namespace
} // namespace lirvo::test
