/*
 * Renders small sequences built from JSON text and compares pixels, packed bytes or counters with
 * values worked out beforehand. The string builders make clips and effects, sequenceFromText turns
 * them into a Sequence, and the fixture's render hands that to a CpuCompositor working on the
 * fixture's pool. The matte and circle functions are instead compared byte for byte with numpy in
 * a Python process. Tests that need a different nest map build another compositor on the same
 * pool, whose open and frame counters therefore carry on from earlier renders. The last test sends
 * similar scenes through AnyCompositor.
 */
#include "render/gpu/AnyCompositor.h"
#include "render/CpuCompositor.h"
#include "render/tests/CompositorFixture.h"

#include "base/Log.h"
#include "pelorin/core/File.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

namespace lirvo {
namespace {

using testing::CompositorTest;
using testing::PaintedMovie;
using testing::pixel;
using testing::sequenceFromText;
using testing::solid;
using testing::trackJson;

// The bytes are alpha, red, green and blue from the top down. colourClip writes such a word in
// decimal, so kRed stands in the JSON as 4294901760.
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// Most tests render this at 192 x 108 too, so one sequence pixel is one output pixel and (96, 54)
// is the centre.
const std::string kSmall = R"("id": 1, "width": 192, "height": 108, "fps": 25)";

// The text in extra goes in just before the closing brace, so it has to begin with a comma. With
// the defaults the clip covers frames 0 to 99.
std::string colourClip(int id, std::uint32_t colour, const std::string& extra = "", int start = 0, int dur = 100)
{
    return "{\"id\": " + std::to_string(id) + ", \"kind\": \"color\", \"start\": " + std::to_string(start) +
           ", \"dur\": " + std::to_string(dur) + ", \"colour\": " + std::to_string(colour) + extra + "}";
}

// Opacity is in percent, and the second value selects the blend mode: 0 is the default and 1 is
// multiply, as BlendModesAndMattes uses it.
std::string opacityEffect(double opacity, double blend = 0)
{
    return R"({"type": "Opacity", "params": [{"v": )" + fmt::format("{}", opacity) + "}, {\"v\": " + fmt::format("{}", blend) + "}]}";
}

// The order of the arguments is the order of the effect's parameters, which the not-a-number test
// relies on when it changes them by index. Scale is in percent, so 50 halves the layer. A stream
// writes 1e300 as 1e+300, which JSON accepts; it would write a not-a-number as text that JSON does
// not.
std::string motionEffect(double x, double y, double scale, double rotation = 0, double ax = 0, double ay = 0)
{
    std::ostringstream s;
    s << R"({"type": "Motion", "params": [{"v": )" << x << "}, {\"v\": " << y << "}, {\"v\": " << scale << "}, {\"v\": "
      << rotation << "}, {\"v\": " << ax << "}, {\"v\": " << ay << "}]}";
    return s.str();
}

// The field holds a number, so the flag becomes 1 or 0; the rest of the request keeps its
// defaults.
FrameRequest request(bool keepTransparency = false)
{
    FrameRequest r;
    r.keepTransparency = keepTransparency ? 1 : 0;
    return r;
}

// GoogleTest makes a new fixture for each test, so readers, stills and statistics start empty. The
// compositor is a member of the derived class: it is built after the base's pool and destroyed
// before it.
class Compositor : public CompositorTest {
protected:
    pelorin::Image render(const Sequence& s, std::int64_t frame, int w, int h, FrameRequest r = request())
    {
        return cpu.render(s, frame, w, h, r);
    }
    CpuCompositor cpu{pool};
};

TEST_F(Compositor, BackgroundAndLetterbox)
{
    const Sequence empty = sequenceFromText(R"("id": 1, "width": 1920, "height": 1080, "fps": 25)", trackJson(1, ""));
    const pelorin::Image opaque = render(empty, 0, 64, 36);
    ASSERT_EQ(opaque.getWidth(), 64);
    EXPECT_EQ(pixel(opaque, 10, 10), kBlack);
    // With transparency kept, an empty sequence gives fully transparent pixels instead of black.
    EXPECT_EQ(pixel(render(empty, 0, 64, 36, request(true)), 10, 10), 0u);

    // 1920 x 1080 at 1000 x 1000: drawn at 1000 x 563 and placed at y = 218 on black.
    const Sequence red = sequenceFromText(R"("id": 1, "width": 1920, "height": 1080, "fps": 25)",
                                          trackJson(1, colourClip(1, kRed)));
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        const pelorin::Image boxed = render(red, 0, 1000, 1000, request(keep));
        ASSERT_EQ(boxed.getWidth(), 1000);
        ASSERT_EQ(boxed.getHeight(), 1000);
        // 1000 x 1080 / 1920 = 562.5, rounded up to 563, and (1000 - 563) / 2 = 218.5, cut to 218.
        // The picture therefore ends before row 218 + 563 = 781, the first row checked in the
        // lower bar.
        EXPECT_EQ(pixel(boxed, 500, 217), kBlack);
        EXPECT_EQ(pixel(boxed, 500, 218), kRed);
        EXPECT_EQ(pixel(boxed, 500, 779), kRed);
        EXPECT_EQ(pixel(boxed, 500, 781), kBlack);
        EXPECT_EQ(pixel(boxed, 0, 0), kBlack) << "the bars stay opaque";
    }
    // Within half a percent of the aspect there are no bars.
    const pelorin::Image near = render(red, 0, 1919, 1080);
    // 1919 / 1080 differs from 16:9 by about 0.05 percent, so the picture is stretched to the
    // edges and the outermost row and column are red.
    EXPECT_EQ(pixel(near, 960, 0), kRed);
    EXPECT_EQ(pixel(near, 1918, 540), kRed);
}

TEST_F(Compositor, OpacityZeroDecodesNothing)
{
    const int media = addMovie("/m/a.mp4", PaintedMovie{});
    const std::string clip = R"({"id": 3, "kind": "video", "media": )" + std::to_string(media) +
                             R"(, "start": 0, "dur": 100, "effects": [)" + opacityEffect(0) + "]}";
    const Sequence s = sequenceFromText(kSmall, trackJson(1, clip));
    const pelorin::Image picture = render(s, 5, 192, 108);
    EXPECT_EQ(pixel(picture, 96, 54), kBlack);
    // Zero opens, not just a black pixel, shows that the layer is dropped before its source is
    // asked for.
    EXPECT_EQ(counters.opens.load(), 0);
    EXPECT_EQ(counters.frames.load(), 0);

    // The same movie without the effect: the counters now move, so the zeros above were not due to
    // a movie that cannot be read.
    const Sequence shown = sequenceFromText(kSmall, trackJson(1, R"({"id": 3, "kind": "video", "media": )" +
                                                                     std::to_string(media) + R"(, "dur": 100})"));
    render(shown, 5, 192, 108);
    render(shown, 6, 192, 108);
    EXPECT_EQ(counters.opens.load(), 1) << "the reader stays open between renders";
    EXPECT_EQ(counters.frames.load(), 2);
}

TEST_F(Compositor, TransitionsOnTheCanvas)
{
    // A dip to black at full strength on V2 darkens V1 too.
    const Sequence dip = sequenceFromText(
        kSmall, trackJson(1, colourClip(1, kRed)) + "," +
                    trackJson(2, colourClip(2, kBlue, R"(, "tin": {"type": "Dip to Black", "dur": 20})")));
    // The strength is 0.975, which leaves 255 x 0.025 = 6.4 of the blue, hence 06 in the last
    // byte. The red of V1 is covered by the opaque blue.
    EXPECT_EQ(pixel(render(dip, 0, 192, 108), 96, 54), 0xFF000006u) << "at frame 0 the dip is 1 - 0.5/20";
    // A wipe at 0.5 in a 1920-pixel output: the incoming clip in the left 960 columns only.
    const Sequence wipe = sequenceFromText(
        R"("id": 1, "width": 1920, "height": 1080, "fps": 25)",
        trackJson(1, colourClip(1, kRed)) + "," +
            trackJson(2, colourClip(2, kBlue, R"(, "tin": {"type": "Wipe", "dur": 21})")));
    // Progress is taken at the middle of a frame: (10 + 0.5) / 21 = 0.5 exactly, which is why the
    // wipe lasts an odd 21 frames. The edge then falls at 1920 x 0.5 = 960, between the two
    // columns checked.
    const pelorin::Image wiped = render(wipe, 10, 1920, 1080);
    EXPECT_EQ(pixel(wiped, 959, 540), kBlue);
    EXPECT_EQ(pixel(wiped, 960, 540), kRed);
    EXPECT_EQ(pixel(wiped, 0, 0), kBlue);
}

TEST_F(Compositor, MorphCutPairs)
{
    // The second clip starts at 100, where the first one ends, and the 20 frames of the transition
    // are centred on that cut, so they begin at frame 90. Frame 94 gives (4 + 0.5) / 20 = 0.225:
    // blue is 255 x 0.225 = 57 (0x39) and red 255 x 0.775 = 198 (0xC6).
    const std::string pair = colourClip(1, kRed) + "," + colourClip(2, kBlue, R"(, "tin": {"type": "Morph Cut", "dur": 20})", 100);
    const Sequence s = sequenceFromText(kSmall, trackJson(1, pair));
    // One optical-flow in-between picture; two still solids have no motion, so it is their mix at the
    // progress: 4.5 / 20 of the way into the pair at frame 94, 15.5 / 20 at frame 105.
    EXPECT_EQ(pixel(render(s, 94, 192, 108), 96, 54), 0xFFC60039u);
    // Frame 105 is as far from the end as 94 is from the start, so the two bytes change places.
    EXPECT_EQ(pixel(render(s, 105, 192, 108), 96, 54), 0xFF3900C6u);
    // The outgoing half alone (the incoming clip disabled) is drawn as it is.
    const std::string lonely =
        colourClip(1, kRed) + "," + colourClip(2, kBlue, R"(, "enabled": false, "tin": {"type": "Morph Cut", "dur": 20})", 100);
    // Frame 94 lies inside the transition, so a mix with anything else would show as a weaker red.
    EXPECT_EQ(pixel(render(sequenceFromText(kSmall, trackJson(1, lonely)), 94, 192, 108), 96, 54), kRed);
}

TEST_F(Compositor, BlendModesAndMattes)
{
    // Multiply over the empty black canvas is black where the layer is opaque.
    const Sequence multiply = sequenceFromText(
        kSmall, trackJson(1, colourClip(1, 0xFFFFFFFF, R"(, "effects": [)" + opacityEffect(100, 1) + "]")));
    // Drawn with the default blend a white clip would be white here, so black shows that the mode
    // was applied.
    EXPECT_EQ(pixel(render(multiply, 0, 192, 108), 96, 54), kBlack);

    // V2 red keyed by V3, a half-transparent blue quarter in the middle: V2 shows only there, V3 on top.
    const std::string key = R"({"type": "Track Matte Key", "params": [{"v": 3}, {"v": 0}, {"v": 0}]})";
    // The key's first value is the number of the matte's track, counted from 1. Scaled to 50, V3
    // covers the middle half of the width and height, so the corner has a matte of 0.
    const Sequence matte = sequenceFromText(
        kSmall, trackJson(1, "") + "," + trackJson(2, colourClip(2, kRed, R"(, "effects": [)" + key + "]")) + "," +
                    trackJson(3, colourClip(3, kBlue, R"(, "effects": [)" + motionEffect(0, 0, 50) + "," +
                                                          opacityEffect(50) + "]")));
    const pelorin::Image m = render(matte, 0, 192, 108);
    EXPECT_EQ(pixel(m, 5, 5), kBlack);
    const std::uint32_t centre = pixel(m, 96, 54);
    // The matte of 0.5 halves the red, and the half-transparent blue on top halves it again: 255 x
    // 0.25 = 64. The blue itself adds 255 x 0.5 = 128. The tolerance of 2 allows for rounding
    // between these steps.
    EXPECT_NEAR(int((centre >> 16) & 0xFF), 64, 2) << std::hex << centre;
    EXPECT_NEAR(int(centre & 0xFF), 128, 2) << std::hex << centre;
    // Reversed: V2 everywhere but the middle.
    const std::string reversed = R"({"type": "Track Matte Key", "params": [{"v": 3}, {"v": 0}, {"v": 1}]})";
    const Sequence inverse = sequenceFromText(
        kSmall, trackJson(1, "") + "," + trackJson(2, colourClip(2, kRed, R"(, "effects": [)" + reversed + "]")) + "," +
                    trackJson(3, colourClip(3, kBlue, R"(, "effects": [)" + motionEffect(0, 0, 50) + "]")));
    const pelorin::Image r = render(inverse, 0, 192, 108);
    // Outside V3 the matte is 0, which reversing turns into 1, so the red keeps its full strength.
    EXPECT_EQ(pixel(r, 5, 5), kRed);
    EXPECT_EQ(pixel(r, 96, 54), kBlue);
}

// Rounds half away from zero in single precision, as lround does on the floats of the C++ side.
const char* kNumpyRounding = R"(
import sys, numpy as np
def away(v):
    v = np.asarray(v, np.float32)
    return np.where(v - np.floor(v) >= np.float32(0.5), np.ceil(v), np.floor(v))
)";

TEST_F(Compositor, ApplyMatteAndCircleMaskExactly)
{
    constexpr int w = 40, h = 30;
    // The fixed seed repeats the same pictures in every run. The standard defines the output of
    // mt19937 exactly, and taking remainders avoids the library's distributions, whose results may
    // differ between implementations.
    std::mt19937 random(7);
    const auto randomPicture = [&] {
        pelorin::Image p(pelorin::Image::ARGB, w, h);
        const pelorin::BitmapData d = p.getBitmapDataForWriting();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t a = random() % 256;
                std::uint32_t v = a << 24;
                // Colours are premultiplied, so a colour byte must not exceed the alpha: with an
                // alpha of 128 they run from 0 to 128. Using a + 1 includes the alpha itself and
                // avoids a division by zero when it is 0.
                for (int shift = 0; shift < 24; shift += 8)
                    v |= (random() % (a + 1)) << shift;
                pelorin::storeWord(d.getPixelPointer(x, y), v);
            }
        return p;
    };
    for (const bool luma : {false, true})
        for (const bool reverse : {false, true}) {
            SCOPED_TRACE(std::to_string(luma) + std::to_string(reverse));
            const pelorin::Image layer = randomPicture(), matte = randomPicture();
            // The bytes have to be taken before applyMatte, which changes the layer in place. Each
            // picture is 40 x 30 x 4 = 4800 bytes, and the script splits the input into layer and
            // matte by reshaping it to two equal parts.
            const std::string input = testing::packedBytes(layer) + testing::packedBytes(matte);
            // The script reads the bytes as blue, green, red, alpha and stays in float32, because
            // double precision could round a borderline product the other way. A layer byte of 101
            // under a matte alpha of 128 gives 101 x 128 / 255 = 50.7, so 51. Where the factor is
            // 1 or more the layer is copied unchanged.
            const auto reference = testing::runPython(std::string(kNumpyRounding) + R"(
px = np.frombuffer(sys.stdin.buffer.read(), np.uint8).astype(np.float32).reshape(2, -1, 4)
layer, matte = px[0], px[1]
if )" + (luma ? "True" : "False") + R"(:
    f = (np.float32(0.2126) * matte[:, 2] + np.float32(0.7152) * matte[:, 1] + np.float32(0.0722) * matte[:, 0]) / np.float32(255)
else:
    f = matte[:, 3] / np.float32(255)
if )" + (reverse ? "True" : "False") + R"(:
    f = np.float32(1) - f
f = f.astype(np.float32)
out = np.where((f < 1)[:, None], away(layer * np.maximum(f, np.float32(0))[:, None]), layer)
sys.stdout.buffer.write(out.astype(np.uint8).tobytes())
)", input);
            ASSERT_EQ(reference.exitCode, 0) << reference.err;
            // The layer is declared const, yet its pixels change: an Image is a handle to pixel
            // data.
            applyMatte(layer, matte, luma, reverse);
            EXPECT_EQ(testing::packedBytes(layer), reference.out);
        }
    const pelorin::Image wider = solid(2, 1, kRed);
    // If this matte were applied, its alpha of 0x80 would halve the red.
    applyMatte(wider, solid(1, 1, 0x80FFFFFF), false, false);
    EXPECT_EQ(pixel(wider, 0, 0), kRed) << "a matte of another size leaves the layer";

    struct Circle {
        int w, h;
        float radius;
    };
    // The cases cover odd and even sizes and a very small radius. Coverage is the radius minus the
    // distance to the centre plus 0.5, held to 0..1. With radius 0.5 on 31 x 31 the middle pixel
    // gets 0.5 - 0 + 0.5 = 1, so 255, and its neighbour at distance 1 gets 0. For 64 x 36, pixel
    // (32, 0) lies 17.507 from the centre: 17.75 - 17.507 + 0.5 = 0.743, so 189.
    for (const Circle c : {Circle{9, 7, 2.3f}, Circle{64, 36, 17.75f}, Circle{31, 31, 0.5f}}) {
        // fmt writes the shortest decimal text that reads back as the same float, so Python works
        // with exactly the radius passed to circleMask. The script repeats the value in all four
        // bytes, which is premultiplied white.
        const auto reference = testing::runPython(std::string(kNumpyRounding) + "w, h, r = " + std::to_string(c.w) + ", " +
                                                  std::to_string(c.h) + ", np.float32(" + fmt::format("{}", c.radius) + R"()
ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
dx = xs + np.float32(0.5) - np.float32(w) / np.float32(2)
dy = ys + np.float32(0.5) - np.float32(h) / np.float32(2)
a = np.clip(r - np.sqrt(dx * dx + dy * dy) + np.float32(0.5), 0, 1).astype(np.float32)
v = away(np.float32(255) * a).astype(np.uint8)
sys.stdout.buffer.write(np.repeat(v[..., None], 4, axis=2).tobytes())
)");
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        EXPECT_EQ(testing::packedBytes(circleMask(c.w, c.h, c.radius)), reference.out) << c.w << "x" << c.h;
    }
    // A size below 1 is raised to 1, so an image still comes back.
    EXPECT_EQ(circleMask(0, -3, 1).getWidth(), 1);
}

// Sequences 1..levels, each holding a nest of the next; the last holds a red matte.
std::shared_ptr<SequenceMap> nestChain(int levels)
{
    auto map = std::make_shared<SequenceMap>();
    // With levels = 2, sequence 1 nests 2 and sequence 2 is red. The sizes are equal, so the
    // colour of the last sequence reaches the top unscaled, whatever the depth.
    for (int id = 1; id <= levels; ++id) {
        const std::string settings = R"("id": )" + std::to_string(id) + R"(, "width": 192, "height": 108, "fps": 25)";
        const std::string clip = id == levels
                                     ? colourClip(1, kRed)
                                     : R"({"id": 1, "kind": "nest", "dur": 100, "sequence": )" + std::to_string(id + 1) + "}";
        (*map)[id] = sequenceFromText(settings, trackJson(1, clip));
    }
    return map;
}

TEST_F(Compositor, NestDepth)
{
    // Nine levels below the top render; the tenth is empty.
    auto nine = nestChain(10);
    // In a chain of ten, the red sequence 10 lies nine nests below sequence 1, the deepest level
    // still drawn.
    cpu.setSequences(nine);
    EXPECT_EQ(pixel(render((*nine)[1], 0, 192, 108), 96, 54), kRed);
    CpuCompositor deeper(pool);
    // One more link puts the red in sequence 11, ten nests down, where it is no longer reached.
    auto ten = nestChain(11);
    deeper.setSequences(ten);
    EXPECT_EQ(pixel(deeper.render((*ten)[1], 0, 192, 108, request()), 96, 54), kBlack);
    // Without a map no nest resolves.
    CpuCompositor unset(pool);
    // The same chain that gave red above, so the black comes from the absent map.
    EXPECT_EQ(pixel(unset.render((*nine)[1], 0, 192, 108, request()), 96, 54), kBlack);
}

TEST_F(Compositor, NestHidesWhatLiesBelowIt)
{
    auto map = std::make_shared<SequenceMap>();
    (*map)[2] = sequenceFromText(R"("id": 2, "width": 192, "height": 108, "fps": 25)",
                                 trackJson(1, colourClip(1, kBlue, R"(, "effects": [)" + motionEffect(0, 0, 50) + "]")));
    const Sequence top = sequenceFromText(
        kSmall, trackJson(1, colourClip(1, kRed)) + "," + trackJson(2, R"({"id": 2, "kind": "nest", "dur": 100, "sequence": 2})"));
    cpu.setSequences(map);
    // The nest's blue clip is scaled to 50 and leaves its corners empty. V1 would show red at (5,
    // 5) if the nest's frame were transparent there.
    const pelorin::Image picture = render(top, 0, 192, 108);
    EXPECT_EQ(pixel(picture, 96, 54), kBlue);
    EXPECT_EQ(pixel(picture, 5, 5), kBlack) << "the nest's frame is opaque black where it draws nothing";
}

TEST_F(Compositor, NestOfASequenceAlreadyBeingDrawn)
{
    // A file can hold a sequence that nests itself (three times here) or one that nests its own parent.
    // Each such nest draws nothing instead of recursing nine levels deep, 3^9 renders in all.
    const int media = addMovie("/m/a.mp4", PaintedMovie{});
    const std::string video = R"({"id": 9, "kind": "video", "media": )" + std::to_string(media) + R"(, "dur": 100})";
    auto map = std::make_shared<SequenceMap>();
    // The nests differ in clip id but name the same sequence 1, the one they are placed in.
    const auto selfNest = [](int id) {
        return R"({"id": )" + std::to_string(id) + R"(, "kind": "nest", "dur": 100, "sequence": 1})";
    };
    (*map)[1] = sequenceFromText(kSmall, trackJson(1, video) + "," + trackJson(2, selfNest(20)) + "," +
                                             trackJson(3, selfNest(21)) + "," + trackJson(4, selfNest(22)));
    cpu.setSequences(map);
    const auto start = std::chrono::steady_clock::now();
    const pelorin::Image picture = render((*map)[1], 0, 192, 108);
    // The count of frames is what tells the nests were cut; the time only guards against a hang.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);
    EXPECT_EQ(counters.frames.load(), 1) << "only the top level's own video";
    // This is the colour of a movie painted with the defaults. The three nests lie on tracks above
    // it, and a nest that is drawn has an opaque black frame, so a cut nest must add no layer at
    // all, not an empty picture.
    EXPECT_EQ(pixel(picture, 96, 54), 0xFF3060C0u);

    // 1 nests 2, 2 nests 1 back: the inner 1 is empty, 2's own clip draws.
    auto pair = std::make_shared<SequenceMap>();
    (*pair)[1] = sequenceFromText(kSmall, trackJson(1, R"({"id": 1, "kind": "nest", "dur": 100, "sequence": 2})"));
    (*pair)[2] = sequenceFromText(R"("id": 2, "width": 192, "height": 108, "fps": 25)",
                                  trackJson(1, video) + "," + trackJson(2, R"({"id": 2, "kind": "nest", "dur": 100, "sequence": 1})"));
    CpuCompositor other(pool);
    other.setSequences(pair);
    // The count still includes the frame from the first half of this test. The new compositor
    // reads through the same pool, so without the reset the result would be 2.
    counters.frames = 0;
    // The nest back to 1 sits above the video in sequence 2, so it too has to leave the picture
    // below it untouched.
    EXPECT_EQ(pixel(other.render((*pair)[1], 0, 192, 108, request()), 96, 54), 0xFF3060C0u);
    EXPECT_EQ(counters.frames.load(), 1);
}

TEST_F(Compositor, ValuesFromAFileThatCannotBeDrawn)
{
    // A sequence below 1 x 1 draws only its background.
    Sequence zero = sequenceFromText(kSmall, trackJson(1, colourClip(1, kRed)));
    // The size is changed after parsing, so it reaches the compositor as it stands.
    zero.width = 0;
    const pelorin::Image none = render(zero, 0, 32, 18);
    // The output keeps the requested size even though there is nothing to scale.
    ASSERT_EQ(none.getWidth(), 32);
    EXPECT_EQ(pixel(none, 16, 9), kBlack);
    // The width is put back so that the height alone is at fault in the second render.
    zero.width = 192;
    zero.height = 0;
    EXPECT_EQ(pixel(render(zero, 0, 32, 18), 16, 9), kBlack);

    // A scale of 1e300 gives a matrix beyond floats: the layer is skipped.
    const int media = addMovie("/m/a.mp4", PaintedMovie{});
    const Sequence huge = sequenceFromText(
        kSmall, trackJson(1, R"({"id": 3, "kind": "video", "media": )" + std::to_string(media) +
                                 R"(, "dur": 100, "effects": [)" + motionEffect(0, 0, 1e300) + "]}"));
    // 1e300 fits a double, but the largest float is about 3.4e38. With the layer gone, just the
    // background is left.
    EXPECT_EQ(pixel(render(huge, 0, 192, 108), 96, 54), kBlack);

    // Not-a-number Motion or opacity values skip the layer.
    Sequence bad = sequenceFromText(kSmall, trackJson(1, colourClip(1, kRed)) + "," +
                                                trackJson(2, colourClip(2, kBlue, R"(, "effects": [)" + motionEffect(0, 0, 100) +
                                                                                      "," + opacityEffect(100) + "]")));
    // A reference into bad itself. The loop below changes copies, so bad stays intact until the
    // opacity is set through this reference at the end.
    Clip& top = bad.video[1].clips[0];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Indexes follow the arguments of motionEffect: 0 is x, 2 the scale and 3 the rotation.
    for (const int param : {0, 2, 3, 4}) {
        SCOPED_TRACE(param);
        Sequence copy = bad;
        copy.video[1].clips[0].effects[0].params[std::size_t(param)].value = nan;
        // At scale 100 and opacity 100 the blue V2 would cover the frame, so red means that just
        // this layer was left out and V1 still drew.
        EXPECT_EQ(pixel(render(copy, 0, 192, 108), 96, 54), kRed);
    }
    top.effects[1].params[0].value = nan;
    EXPECT_EQ(pixel(render(bad, 0, 192, 108), 96, 54), kRed);
}

TEST_F(Compositor, ReadersAreClosedAfterNinetyOneIdleRenders)
{
    const int media = addMovie("/m/a.mp4", PaintedMovie{});
    const Sequence with = sequenceFromText(kSmall, trackJson(1, R"({"id": 3, "kind": "video", "media": )" +
                                                                     std::to_string(media) + R"(, "dur": 100})"));
    const Sequence without = sequenceFromText(kSmall, trackJson(1, ""));
    render(with, 0, 16, 9);
    EXPECT_EQ(cpu.readerCount(), 1u);
    // A render that does not use the movie makes its reader one render older. The reader is kept
    // at an age of 90 and closed at 91, so the boundary is checked from both sides.
    for (int i = 0; i < 90; ++i)
        render(without, 0, 16, 9);
    EXPECT_EQ(cpu.readerCount(), 1u) << "90 renders after its last use";
    render(without, 0, 16, 9);
    EXPECT_EQ(cpu.readerCount(), 0u) << "91 renders after its last use";
}

TEST_F(Compositor, Statistics)
{
    // Without any render to report, the text is empty, not a line of zeros.
    EXPECT_EQ(cpu.statsText(), "");
    const Sequence s = sequenceFromText(kSmall, trackJson(1, colourClip(1, kRed)));
    render(s, 0, 16, 9);
    render(s, 1, 16, 9);
    // Reading the text also resets the counters, so it is fetched once and kept for both checks.
    const std::string text = cpu.statsText();
    EXPECT_TRUE(text.starts_with("CPU compositor: 2 renders ")) << text;
    EXPECT_NE(text.find(" ms, of which source frames "), std::string::npos) << text;
    EXPECT_EQ(cpu.statsText(), "") << "the counters were reset";
}

// Adds a log file in the fixture's own folder, so the counts below see lines of this test alone.
// It is opened after the base has made the folder and closed before the base is torn down.
class LoggedCompositor : public Compositor {
protected:
    LoggedCompositor() { initLog(folder.file("log/Lirvo.log")); }
    ~LoggedCompositor() override { closeLog(); }
    // Counts lines that contain the text, not occurrences: two hits in one line count once. The
    // file is read while the log is still open, so lines must reach it as they are logged. A file
    // that cannot be opened gives 0.
    int linesWith(const std::string& text) const
    {
        std::ifstream in(folder.file("log/Lirvo.log").getPath());
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find(text) != std::string::npos;
        return count;
    }
};

TEST_F(LoggedCompositor, AReaderThatWillNotOpenIsTriedEveryRenderButLoggedSeldom)
{
    // The last argument makes the movie one that fails to open, although the pool still has a
    // record of it.
    const int media = addMovie("/m/gone.mp4", PaintedMovie{}, false);
    const Sequence s = sequenceFromText(kSmall, trackJson(1, R"({"id": 3, "kind": "video", "media": )" +
                                                                  std::to_string(media) + R"(, "dur": 100})"));
    for (int i = 0; i < 40; ++i)
        render(s, i, 16, 9);
    // One attempt per render: a failure is not remembered, so a file that comes back can be picked
    // up by a later render.
    EXPECT_EQ(counters.opens.load(), 40);
    // Five lines for forty failures, so the log is not filled at the frame rate.
    EXPECT_EQ(linesWith("Render: could not open video for clip 3 ('gone.mp4')"), 5);
}

TEST_F(Compositor, StillsStayWithinTheirMemory)
{
    // Nine clips of one 4000 x 2000 picture, each shown just below its size: 32 MB a copy, 64 would be 2 GB.
    const int media = addStill("/m/big.png", solid(4000, 2000, 0xFF808080));
    // Nine clips of one frame each, with different ids, so that each asks for a scaled copy of its
    // own.
    std::string clips;
    for (int i = 0; i < 9; ++i)
        clips += fmt::format("{}", i ? "," : "") + R"({"id": )" + std::to_string(i + 1) + R"(, "kind": "video", "media": )" +
                 std::to_string(media) + R"(, "start": )" + std::to_string(i) + R"(, "dur": 1})";
    const Sequence s = sequenceFromText(R"("id": 1, "width": 4000, "height": 2000, "fps": 25)", trackJson(1, clips));
    for (int i = 0; i < 9; ++i) {
        const Clip& clip = s.video[0].clips[std::size_t(i)];
        // Asking for the source directly makes the scaled copy without composing a 4000 x 2000
        // frame.
        ASSERT_TRUE(cpu.sourceFrame(clip, 0.0, 3990, 1990, false).isValid());
        render(sequenceFromText(kSmall, trackJson(1, "")), 0, 16, 9); // lets the compositor trim
        // A copy takes 3990 x 1990 x 4 = 31.8 million bytes. The limit is 268.4 million, so eight
        // copies (254.1) fit and the ninth (285.8) forces one out.
        EXPECT_LE(cpu.stillBytes(), std::size_t(256) << 20);
    }
    // Guards the other side: dropping everything would also meet the limit, but then stills would
    // be scaled again for each frame.
    EXPECT_GE(cpu.stillCount(), 7u) << "the most recent ones stay";
}

TEST_F(CompositorTest, FrontEnd)
{
    const Sequence s = sequenceFromText(kSmall, trackJson(1, colourClip(1, kRed)));
    for (const bool preferGpu : {true, false}) {
        AnyCompositor front(pool, preferGpu);
        // On a machine without a usable GPU both passes run on the CPU, and the pixel checks below
        // still hold.
        EXPECT_EQ(front.usesGpu(), preferGpu && GpuCompositor::isAvailable()) << "the GPU where asked for and able";
        // 48 x 27 is a quarter of the sequence in each direction, so (24, 13) is near the centre.
        const pelorin::Image picture = front.render(s, 0, 48, 27, request());
        ASSERT_EQ(picture.getWidth(), 48);
        EXPECT_EQ(pixel(picture, 24, 13), kRed);
    }
    // Byte 1 of the request changes nothing.
    AnyCompositor front(pool, false);
    FrameRequest a = request(), b = request();
    // The other request keeps its default here, and the comparison takes in the whole picture, not
    // one pixel.
    b.reserved = 0;
    EXPECT_EQ(testing::packedBytes(front.render(s, 0, 48, 27, a)), testing::packedBytes(front.render(s, 0, 48, 27, b)));
    // Before setSequences nests draw nothing; after, they resolve.
    auto map = nestChain(2);
    // Sequence 1 is passed in directly, but its nest of sequence 2 can be found only through the
    // map.
    EXPECT_EQ(pixel(front.render((*map)[1], 0, 48, 27, a), 24, 13), kBlack);
    // The map takes effect on a compositor that has already rendered, so it need not be rebuilt.
    front.setSequences(map);
    EXPECT_EQ(pixel(front.render((*map)[1], 0, 48, 27, a), 24, 13), kRed);
}

} // namespace
} // namespace lirvo
