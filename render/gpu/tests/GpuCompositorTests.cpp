// Whole frames through the GPU compositor against the CPU compositor's frames on the same media pool.
#include "render/gpu/AnyCompositor.h"
#include "render/gpu/GpuCompositor.h"
#include "render/gpu/tests/GpuTestSupport.h"

#include "render/tests/CompositorFixture.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

namespace lirvo {
namespace {

using testing::CompositorTest;
using testing::PaintedMovie;
using testing::pixel;
using testing::sequenceFromText;
using testing::trackJson;

// Colours are packed as 0xAARRGGBB, so a shift of 24 reaches alpha, 16 red, 8 green and 0 blue.
// These three are fully opaque.
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// Object members without the braces around them, so a test can append more settings to the text,
// as the high-precision test does.
const std::string kSmall = R"("id": 1, "width": 192, "height": 108, "fps": 25)";

// The extra text is spliced in straight after dur, so it must be empty or begin with a comma.
// clipJson(1, "nest", R"(, "sequence": 2)") gives {"id": 1, "kind": "nest", "start": 0, "dur":
// 100, "sequence": 2}. The doubled braces are fmt's escape for literal ones.
std::string clipJson(int id, const std::string& kind, const std::string& extra, int start = 0, int dur = 100)
{
    return fmt::format(R"({{"id": {}, "kind": "{}", "start": {}, "dur": {}{}}})", id, kind, start, dur, extra);
}

// The colour goes into the JSON as a decimal number, since JSON has no hexadecimal: kRed is
// written as 4294901760.
std::string colourClip(int id, std::uint32_t colour, const std::string& extra = "", int start = 0, int dur = 100)
{
    return clipJson(id, "color", fmt::format(R"(, "colour": {}{})", colour, extra), start, dur);
}

// Parameters are known by their place in the list, so the order of the values matters. An empty
// list gives "params": []. NaN and infinity have no JSON form, so the test of non-finite values
// sets them on the parsed Sequence.
std::string effectJson(const std::string& type, const std::vector<double>& values)
{
    std::string params;
    for (const double v : values)
        params += fmt::format("{}{{\"v\": {}}}", params.empty() ? "" : ", ", v);
    return fmt::format(R"({{"type": "{}", "params": [{}]}})", type, params);
}

// The text starts with its own comma, so it can follow other members and be followed by
// transitionIn. Call it once per clip with the whole list, because a second call would repeat the
// "effects" key. The list's order becomes the index in Clip::effects.
std::string effects(const std::vector<std::string>& list)
{
    std::string text;
    for (const std::string& e : list)
        text += (text.empty() ? "" : ", ") + e;
    return R"(, "effects": [)" + text + "]";
}

// The scale is the third value, index 2, which the test of non-finite values relies on when it
// overwrites it.
std::string motion(double x, double y, double scale, double rotation = 0)
{
    return effectJson("Motion", {x, y, scale, rotation});
}

// The second value picks the blend mode. The tests leave it at 0 for an ordinary layer, run
// through 1 to 8 for the others, and use 2 for Screen.
std::string opacity(double value, double blend = 0) { return effectJson("Opacity", {value, blend}); }

// The transition is stored on the incoming clip, and its length is in frames. If another clip ends
// on the same track where this one starts, the transition is centred on the cut: with dur 20 and a
// cut at 100 it runs from 90 to 110.
std::string transitionIn(const std::string& type, int dur)
{
    return fmt::format(R"(, "tin": {{"type": "{}", "dur": {}}})", type, dur);
}

// A smooth picture that shows where each part of the frame went: red across, green down.
pelorin::Image gradient(int width, int height, double time)
{
    pelorin::Image picture(pelorin::Image::ARGB, width, height);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    // Blue carries the time: it rises 40 levels a second and starts again every 4 seconds, so 1.0
    // s and 5.0 s both give 80. With the base of 40 it ends at 200 at most, and so never spills
    // into green.
    const auto tint = std::uint32_t(std::lround(std::fmod(time * 40.0, 160.0)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The max keeps a picture one pixel wide or high from dividing by zero. The ramps are
            // gentle on purpose of the comparison: over 192 x 108 neighbours differ by about 1
            // level in red and 2 in green, well under kEdgeStep, so the gradient itself is not
            // taken for an edge.
            const auto r = std::uint32_t(40 + 180 * x / std::max(width - 1, 1));
            const auto g = std::uint32_t(30 + 190 * y / std::max(height - 1, 1));
            pelorin::storeWord(d.getPixelPointer(x, y), 0xFF000000u | (r << 16) | (g << 8) | (40 + tint));
        }
    return picture;
}

// The two measures cover each other's gaps. The largest difference leaves out the edge band but
// notices a single wrong pixel elsewhere; the mean includes the band, so a displaced outline still
// counts. worstX and worstY stay 0, 0 when no difference was found outside the band.
struct FrameDifference {
    int awayFromEdges = 0; // the largest channel difference outside the band around colour edges
    double mean = 0.0;     // over every channel of every pixel
    int worstX = 0, worstY = 0;
};

// Edges are where the CPU's picture steps by more than this between neighbours; resampling at a layer's
// outline differs within two pixels of them.
constexpr int kEdgeStep = 6;

// Works in two passes. The first marks the band around edges, the second measures. They can't be
// merged, because a step found further right or down also marks pixels that have already been
// visited.
FrameDifference frameDifference(const pelorin::Image& gpu, const pelorin::Image& cpu)
{
    FrameDifference result;
    // ADD_FAILURE does not leave the function, so the return is needed: the loops below use one
    // width and height for both pictures. 999 is above what a channel can differ by, so the
    // caller's limits fail too.
    if (gpu.getWidth() != cpu.getWidth() || gpu.getHeight() != cpu.getHeight()) {
        ADD_FAILURE() << "sizes " << gpu.getWidth() << "x" << gpu.getHeight() << " and " << cpu.getWidth() << "x"
                      << cpu.getHeight();
        return {999, 999.0};
    }
    const int w = cpu.getWidth(), h = cpu.getHeight();
    // The largest difference over the four channels, alpha included. The bytes become int before
    // the subtraction, since unsigned values would wrap when b is the larger.
    const auto step = [](std::uint32_t a, std::uint32_t b) {
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return worst;
    };
    std::vector<char> edge(std::size_t(w) * std::size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A step in either picture counts, so an outline that falls one pixel apart in the two
            // is covered from both sides. The last column and row have no neighbour to compare
            // with.
            const bool steps = (x + 1 < w && step(pixel(cpu, x, y), pixel(cpu, x + 1, y)) > kEdgeStep)
                            || (y + 1 < h && step(pixel(cpu, x, y), pixel(cpu, x, y + 1)) > kEdgeStep)
                            || (x + 1 < w && step(pixel(gpu, x, y), pixel(gpu, x + 1, y)) > kEdgeStep)
                            || (y + 1 < h && step(pixel(gpu, x, y), pixel(gpu, x, y + 1)) > kEdgeStep);
            if (!steps)
                continue;
            // The step lies between x and x + 1, so the band runs from two pixels before the first
            // to two after the second: a step between columns 10 and 11 marks 8 to 13. The same
            // reach is used down the rows, cut off at the picture's border.
            for (int j = -2; j <= 3; ++j)
                for (int i = -2; i <= 3; ++i)
                    if (x + i >= 0 && x + i < w && y + j >= 0 && y + j < h)
                        edge[std::size_t(y + j) * std::size_t(w) + std::size_t(x + i)] = 1;
        }
    double sum = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = pixel(gpu, x, y), q = pixel(cpu, x, y);
            for (int shift = 0; shift < 32; shift += 8)
                sum += std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
            // The strict comparison keeps the first pixel in reading order among equals, so the
            // reported place is the same on every run.
            if (!edge[std::size_t(y) * std::size_t(w) + std::size_t(x)] && step(p, q) > result.awayFromEdges) {
                result.awayFromEdges = step(p, q);
                result.worstX = x;
                result.worstY = y;
            }
        }
    // Divided by four channels per pixel. At 192 x 108 that is 82944 values, so a mean of 1.0 is
    // passed by some 109 pixels that are black in one picture and white in the other.
    result.mean = sum / (double(w) * double(h) * 4.0);
    return result;
}

// Holds a CPU and a GPU compositor on the one media pool, so that both draw from the same movies
// and stills. The members are built before SetUp runs, and googletest makes a new fixture for each
// test, so no compositor state passes from one test to the next.
class GpuFrames : public CompositorTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_GPU();
        ASSERT_TRUE(GpuCompositor::isAvailable()) << "the self-test failed; see the log";
        // Without this check, a compositor that did not use the GPU could pass the comparisons by
        // being compared with its own kind.
        ASSERT_TRUE(gpu.usesGpu());
        movie = addMovie("/m/gradient.mp4", PaintedMovie{1920, 1080, 10.0, 25.0, 0xFF3060C0,
                                                         [](double t, int w, int h) { return gradient(w, h, t); }});
    }

    void setSequences(std::shared_ptr<const SequenceMap> map)
    {
        // The copy goes first and the move last; the other way round, map could already be empty
        // when the CPU compositor receives it.
        cpu.setSequences(map);
        gpu.setSequences(std::move(map));
    }

    // Both frames: GPU first, then CPU.
    std::pair<pelorin::Image, pelorin::Image> both(const Sequence& s, std::int64_t frame, int w = 192, int h = 108)
    {
        // A braced list is evaluated from left to right, which is what fixes the order; arguments
        // of an ordinary function call would have none.
        return {gpu.render(s, frame, w, h, {}), cpu.render(s, frame, w, h, {})};
    }

    // The limit on single pixels is the caller's, in levels of 255, while the mean is held to 1.0
    // for everyone. The ASSERT inside returns from this helper alone: the calling test goes on
    // with its next frame.
    void expectSame(const Sequence& s, std::int64_t frame, int away = 2, int w = 192, int h = 108)
    {
        const auto [g, c] = both(s, frame, w, h);
        ASSERT_TRUE(g.isValid());
        const FrameDifference d = frameDifference(g, c);
        EXPECT_LE(d.awayFromEdges, away) << "at " << d.worstX << "," << d.worstY << std::hex << " gpu " << pixel(g, d.worstX, d.worstY) << " cpu " << pixel(c, d.worstX, d.worstY);
        EXPECT_LE(d.mean, 1.0);
    }

    // Uses the movie's id, which SetUp fills in, so it gives a usable clip only from within a
    // test's body.
    std::string videoClip(int id, const std::string& extra = "", int start = 0, int dur = 100)
    {
        return clipJson(id, "video", fmt::format(R"(, "media": {}{})", movie, extra), start, dur);
    }

    AnyCompositor cpu{pool, false};
    AnyCompositor gpu{pool, true};
    int movie = 0;
};

TEST_F(GpuFrames, TransitionsCentredAndNot)
{
    const char* types[] = {"Cross Dissolve", "Dip to Black", "Dip to White", "Wipe", "Push", "Slide", "Cross Zoom",
                           "Iris Box", "Film Dissolve", "Iris Round"};
    for (const char* type : types)
        for (const bool centred : {false, true})
            for (const int at : {0, 1}) {
                SCOPED_TRACE(fmt::format("{} {} at {}", type, centred ? "centred" : "at the start", at ? 0.75 : 0.25));
                // Centred: the transition straddles the cut at 100 on one track; else it opens a clip over V1.
                const Sequence s =
                    centred ? sequenceFromText(kSmall, trackJson(1, videoClip(1, effects({motion(0, 0, 80, 10)})) + ","
                                                                        + colourClip(2, kBlue, transitionIn(type, 20), 100)))
                            : sequenceFromText(kSmall, trackJson(1, videoClip(1)) + ","
                                                           + trackJson(2, colourClip(2, kRed, transitionIn(type, 20), 0)));
                // Both pairs lie a quarter and three quarters of the way through 20 frames.
                // Centred, the window is 90 to 110, so 95 and 105 are 5 and 15 frames in; at the
                // start it is 0 to 20, so the frames are 5 and 15 themselves.
                expectSame(s, centred ? (at ? 105 : 95) : (at ? 15 : 5));
            }
}

TEST_F(GpuFrames, AMorphCutFrameIsTheCpusExactly)
{
    const Sequence s = sequenceFromText(
        kSmall, trackJson(1, videoClip(1) + "," + colourClip(2, kBlue, transitionIn("Morph Cut", 20), 100)));
    for (const std::int64_t frame : {94, 105}) {
        FrameRequest sampled;
        // The CPU's side is asked for without high quality, while the GPU gets the default
        // request. The bytes have to be equal, with no tolerance, so both sides must come from the
        // same way of sampling.
        sampled.highQuality = 0;
        EXPECT_EQ(testing::packedBytes(gpu.render(s, frame, 192, 108, {})),
                  testing::packedBytes(cpu.render(s, frame, 192, 108, sampled)));
    }
}

// Sequences 1..levels, each holding a nest of the next; the last holds a red matte.
std::shared_ptr<SequenceMap> nestChain(int levels)
{
    auto map = std::make_shared<SequenceMap>();
    for (int id = 1; id <= levels; ++id) {
        const std::string settings = fmt::format(R"("id": {}, "width": 192, "height": 108, "fps": 25)", id);
        // Each sequence has one clip, so the id 1 can be used again in all of them. The chain ends
        // at the matte, and nestChain(1) is a lone matte with no nest.
        const std::string clip = id == levels ? colourClip(1, kRed) : clipJson(1, "nest", fmt::format(R"(, "sequence": {})", id + 1));
        (*map)[id] = sequenceFromText(settings, trackJson(1, clip));
    }
    return map;
}

TEST_F(GpuFrames, NestsNineDeepAndTheTenthEmpty)
{
    // Sequence 1 is the top level, so ten levels put the matte nine nests down, where it still
    // shows red. With eleven it is ten nests down and is left out, which leaves the black
    // background.
    for (const auto& [levels, centre] : {std::pair{10, kRed}, std::pair{11, kBlack}}) {
        SCOPED_TRACE(levels);
        const auto map = nestChain(levels);
        // Nests name their sequence by id, so the compositors need the map before they render.
        setSequences(map);
        const auto [g, c] = both((*map)[1], 0);
        EXPECT_EQ(pixel(c, 96, 54), centre);
        EXPECT_EQ(pixel(g, 96, 54), centre);
        EXPECT_EQ(testing::packedBytes(g), testing::packedBytes(c));
    }
}

TEST_F(GpuFrames, AdjustmentLayerBlursOnlyWhatLiesBelow)
{
    const Sequence s = sequenceFromText(
        kSmall, trackJson(1, videoClip(1)) + "," + trackJson(2, colourClip(2, kRed, effects({motion(-40, 0, 30)}))) + ","
                    + trackJson(3, clipJson(3, "adjustment", effects({effectJson("Gaussian Blur", {20})}))) + ","
                    + trackJson(4, colourClip(4, kBlue, effects({motion(40, 0, 30)}))));
    expectSame(s, 3, 10); // the blur's own bound on smooth pictures
}

TEST_F(GpuFrames, TrackMattesAndIris)
{
    // The key's values are the matte's track, luma and reverse. The matte is light grey at opacity
    // 60, so its alpha and its brightness differ and neither is simply on or off; mixing up the
    // two modes, or dropping the reverse, changes the picture.
    for (const auto& [luma, reverse] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        SCOPED_TRACE(fmt::format("luma {} reverse {}", luma, reverse));
        const Sequence s = sequenceFromText(
            kSmall, trackJson(1, colourClip(1, 0xFF204020)) + ","
                        + trackJson(2, videoClip(2, effects({effectJson("Track Matte Key", {3, double(luma), double(reverse)})}))) + ","
                        + trackJson(3, colourClip(3, 0xFFC0C0C0, effects({motion(0, 0, 50, 20), opacity(60)}))));
        expectSame(s, 0);
    }
    // Iris Round over a Screen layer: the iris matte goes through the blend.
    const Sequence iris = sequenceFromText(
        kSmall, trackJson(1, videoClip(1)) + ","
                    + trackJson(2, colourClip(2, 0xFF806040, effects({motion(0, 0, 100), opacity(100, 2)}) + transitionIn("Iris Round", 20))));
    expectSame(iris, 8);
}

TEST_F(GpuFrames, FilmDissolveOverANormalClipAndBlendModes)
{
    const Sequence film = sequenceFromText(
        kSmall, trackJson(1, videoClip(1)) + "," + trackJson(2, colourClip(2, 0xFF3080E0, transitionIn("Film Dissolve", 20))));
    expectSame(film, 10);
    // The layer is translucent twice over: alpha 0xC0 is about 0.75, and at opacity 80 that leaves
    // about 0.6. Each mode is thus checked together with partial cover, not just at full strength.
    for (int mode = 1; mode <= 8; ++mode) {
        SCOPED_TRACE(mode);
        const Sequence s = sequenceFromText(
            kSmall, trackJson(1, videoClip(1)) + "," + trackJson(2, colourClip(2, 0xC0A06030, effects({motion(10, 5, 70, 15), opacity(80, mode)}))));
        expectSame(s, 0, 4); // the translucent layer's two passes, each within 2
    }
}

TEST_F(GpuFrames, LetterboxBarsAreExact)
{
    const Sequence s = sequenceFromText(R"("id": 1, "width": 1920, "height": 1080, "fps": 25)", trackJson(1, videoClip(1)));
    const auto [g, c] = both(s, 0, 1000, 1000);
    // Checked first because the loop below reads row 999.
    ASSERT_EQ(g.getHeight(), 1000);
    // 1000 x 563 at y = 218: the bars are opaque black on both, the picture inside matches.
    for (const int y : {0, 217, 781, 999})
        for (const int x : {0, 500, 999}) {
            EXPECT_EQ(pixel(g, x, y), kBlack) << x << "," << y;
            EXPECT_EQ(pixel(c, x, y), kBlack) << x << "," << y;
        }
    EXPECT_NE(pixel(g, 500, 218), kBlack);
    EXPECT_NE(pixel(g, 500, 779), kBlack); // row 780 is half covered: outlines are not antialiased
    const FrameDifference d = frameDifference(g, c);
    EXPECT_LE(d.awayFromEdges, 2);
    EXPECT_LE(d.mean, 1.0);
}

TEST_F(GpuFrames, HighPrecisionHlgSlateAndRetimedMovie)
{
    // The settings are added to the end of kSmall, which works because it is an open list of
    // members.
    for (const std::string& settings : {std::string(kSmall) + R"(, "highPrecision": true)", std::string(kSmall) + R"(, "colour": 1)"}) {
        SCOPED_TRACE(settings);
        const Sequence s = sequenceFromText(
            settings, trackJson(1, videoClip(1, effects({effectJson("Tintara Color", {0.3, 20})}))) + ","
                          + trackJson(2, colourClip(2, 0x80FF8000, effects({motion(0, 0, 50)}))));
        expectSame(s, 2, 3); // one level more through half floats
    }
    const int offline = addOffline("/m/gone.mp4", 1280, 720);
    const Sequence slate = sequenceFromText(
        kSmall, trackJson(1, clipJson(1, "video", fmt::format(R"(, "media": {})", offline))));
    expectSame(slate, 0);
    // At half speed with frame blending, and past the movie's end (10 s at frame 300 of 25 fps).
    const Sequence slow = sequenceFromText(kSmall, trackJson(1, videoClip(1, R"(, "speed": 0.5, "interpolation": "blend")", 0, 1000)));
    // At half speed frames 7 and 13 fall near source frames 3.5 and 6.5, between two pictures, so
    // both are blended. Frame 600 falls near source frame 300, or 12 s, beyond the 250 frames that
    // a 10 s movie has. The clip's length of 1000 keeps it on screen until then.
    for (const std::int64_t frame : {7, 13, 600})
        expectSame(slow, frame);
}

TEST_F(GpuFrames, StillsTitlesAndMaskedLayers)
{
    // One still is larger than the 192 x 108 frame and the other smaller, so pictures of both
    // kinds are resampled.
    const int still = addStill("/m/still.png", gradient(400, 300, 0.0));
    const int small = addStill("/m/small.png", gradient(40, 30, 1.0));
    const std::string title = R"(, "text": {"text": "Lirvo", "size": 200, "colour": 4294967040, "stroke": 4})";
    const std::string mask = effectJson("Mask", {0, 0, 0, 900, 500, 40});
    const Sequence s = sequenceFromText(
        kSmall, trackJson(1, clipJson(1, "video", fmt::format(R"(, "media": {})", still) + effects({motion(0, 0, 80), mask}))) + ","
                    + trackJson(2, clipJson(2, "video", fmt::format(R"(, "media": {})", small) + effects({motion(-60, -30, 100)}))) + ","
                    + trackJson(3, clipJson(3, "text", title)));
    expectSame(s, 0);
}

TEST_F(GpuFrames, TheMattesNestStartsTransparent)
{
    // V2 keyed by V3 (muted, so it serves only as the matte), which holds a nest of a small title: V2 shows
    // only under the title's letter.
    auto map = std::make_shared<SequenceMap>();
    (*map)[2] = sequenceFromText(R"("id": 2, "width": 192, "height": 108, "fps": 25)",
                                 trackJson(1, clipJson(1, "text", R"(, "text": {"text": "Lirvo", "size": 30, "bg": true, "bgColour": 4278190335})")));
    setSequences(map);
    const Sequence s = sequenceFromText(
        kSmall, trackJson(1, "") + "," + trackJson(2, videoClip(2, effects({effectJson("Track Matte Key", {3, 0, 0})}))) + ","
                    + trackJson(3, clipJson(3, "nest", R"(, "sequence": 2)"), true));
    const auto [g, c] = both(s, 0);
    // V1 is empty, so black here means that V2 was keyed out. Had the matte's nest started from
    // opaque black, its alpha would be solid everywhere and the gradient would show in this
    // corner.
    EXPECT_EQ(pixel(c, 2, 2), kBlack) << "outside the title the matte is clear";
    EXPECT_EQ(pixel(g, 2, 2), kBlack);
    // Keeps the test from passing on two frames that are black throughout.
    EXPECT_NE(pixel(c, 96, 54), kBlack);
    const FrameDifference d = frameDifference(g, c);
    EXPECT_LE(d.awayFromEdges, 2);
    EXPECT_LE(d.mean, 1.0);
}

TEST_F(GpuFrames, ADipCoversTheBlendedLayer)
{
    // A centred Dip to Black next to its middle (dip 0.95) darkens the frame whatever the layer's blend.
    for (int mode = 0; mode <= 8; ++mode) {
        SCOPED_TRACE(mode);
        const std::string grey = effects({motion(0, 0, 100), opacity(100, mode)});
        const Sequence s = sequenceFromText(
            kSmall, trackJson(1, videoClip(1)) + ","
                        + trackJson(2, colourClip(2, 0xFF606060, grey) + ","
                                           + colourClip(3, 0xFF606060, grey + transitionIn("Dip to Black", 20), 100)));
        // These are the frames on either side of the cut. A dip of 0.95 leaves a twentieth of the
        // light, so even a channel at 255 comes down to about 13, under the limit of 16. Alpha is
        // left out of the loop, as it stays at 255.
        for (const std::int64_t frame : {99, 100}) {
            const auto [g, c] = both(s, frame);
            for (const auto& picture : {g, c})
                for (int shift = 0; shift < 24; shift += 8)
                    EXPECT_LE(int((pixel(picture, 96, 54) >> shift) & 0xFF), 16) << std::hex << pixel(picture, 96, 54);
            EXPECT_LE(frameDifference(g, c).awayFromEdges, 2);
        }
    }
}

TEST_F(GpuFrames, NestsOfItselfNonFiniteValuesAndHugeRequests)
{
    auto map = std::make_shared<SequenceMap>();
    const auto selfNest = [](int id) { return clipJson(id, "nest", R"(, "sequence": 1)"); };
    (*map)[1] = sequenceFromText(kSmall, trackJson(1, videoClip(9)) + "," + trackJson(2, selfNest(20)) + ","
                                             + trackJson(3, selfNest(21)) + "," + trackJson(4, selfNest(22)));
    setSequences(map);
    // Sequence 1 nests itself three times. Followed for nine levels, that would be 3 + 9 + ... +
    // 19683 = 29523 nests, each with its own video. The counter is cleared here and read before
    // the CPU renders, since the CPU's frame reads from the same pool.
    counters.frames = 0;
    const auto start = std::chrono::steady_clock::now();
    const pelorin::Image picture = gpu.render((*map)[1], 0, 192, 108, {});
    // The count of frames is what tells the nests were cut; the time only guards against a hang.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);
    EXPECT_EQ(counters.frames.load(), 1) << "only the top level's own video";
    EXPECT_EQ(testing::packedBytes(picture), testing::packedBytes(cpu.render((*map)[1], 0, 192, 108, {})));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    Sequence broken = sequenceFromText(
        kSmall, trackJson(1, colourClip(1, kRed)) + "," + trackJson(2, colourClip(2, kBlue, effects({motion(0, 0, 100), opacity(100)}))));
    // The number is the index of a Motion parameter, 0 for x and 2 for the scale; -1 stands for
    // the opacity instead. In every case the blue layer has to vanish and leave the red one below
    // it.
    for (const auto& [param, value] : {std::pair{0, nan}, std::pair{2, std::numeric_limits<double>::infinity()}, std::pair{-1, nan}}) {
        SCOPED_TRACE(param);
        // A fresh copy for each case, so that one bad value is tested at a time.
        Sequence s = broken;
        Clip& clip = s.video[1].clips[0];
        if (param >= 0)
            clip.effects[0].params[std::size_t(param)].value = value; // the matrix
        else
            clip.effects[1].params[0].value = value; // the opacity
        const auto [g, c] = both(s, 0);
        EXPECT_EQ(pixel(c, 96, 54), kRed);
        EXPECT_EQ(testing::packedBytes(g), testing::packedBytes(c));
    }
    // A layer shown tiny is still asked for at least 16 pixels a side, on both.
    const Sequence tiny = sequenceFromText(kSmall, trackJson(1, videoClip(1, effects({motion(0, 0, 0.01)}))));
    expectSame(tiny, 0);
}

TEST_F(GpuFrames, EdgeCases)
{
    // A Wipe whose window lies outside the frame draws nothing of its layer.
    const Sequence wipe = sequenceFromText(
        kSmall, trackJson(1, colourClip(1, kRed)) + "," + trackJson(2, colourClip(2, kBlue, transitionIn("Wipe", 20))));
    const auto [g, c] = both(wipe, 0);
    EXPECT_EQ(testing::packedBytes(g), testing::packedBytes(c));
    // A clip whose reader gives nothing past its end shows the frame 1.5 frames before it.
    const int frameless = addMovie("/m/short.mp4", PaintedMovie{1920, 1080, 2.0, 25.0, 0xFF3060C0,
                                                                [](double t, int w, int h) {
                                                                    return t > 1.95 ? pelorin::Image() : gradient(w, h, t);
                                                                }});
    const Sequence past = sequenceFromText(kSmall, trackJson(1, clipJson(1, "video", fmt::format(R"(, "media": {})", frameless), 0, 200)));
    expectSame(past, 150);
    // A sequence without a drawable size shows only its background.
    Sequence zero = sequenceFromText(kSmall, trackJson(1, colourClip(1, kRed)));
    // The requested 32 x 18 stays valid, so there is still a picture whose centre can be read.
    zero.width = 0;
    EXPECT_EQ(pixel(gpu.render(zero, 0, 32, 18, {}), 16, 9), kBlack);
}

TEST_F(GpuFrames, EachFrameIsReadBackOnceAndIsItsOwn)
{
    // A colour that changes every frame: every picture is its own frame's, never one before it.
    PaintedMovie changing{1920, 1080, 20.0, 25.0, 0, [](double t, int w, int h) {
                              // Turns a time in the middle of a frame back into its number: 0.5 /
                              // 25 = 0.02 s gives 0. From one frame to the next red moves by 7 and
                              // green by 13, modulo 256, so a picture that is one frame late goes
                              // over the limit of 2.
                              const auto n = std::uint32_t(std::lround(t * 25.0 - 0.5));
                              return testing::solid(w, h, 0xFF000000u | ((n * 7) % 256) << 16 | ((n * 13) % 256) << 8 | (n % 256));
                          }};
    const int media = addMovie("/m/changing.mp4", changing);
    const Sequence s = sequenceFromText(
        R"("id": 1, "width": 64, "height": 36, "fps": 25)",
        trackJson(1, clipJson(1, "video", fmt::format(R"(, "media": {})", media), 0, 400)) + ","
            + trackJson(2, colourClip(2, 0x80FFFFFF, effects({motion(0, 0, 50), opacity(100, 2)}))));
    GpuCompositor direct(pool);
    int mismatches = 0;
    for (std::int64_t frame = 0; frame < 300; ++frame) {
        const pelorin::Image g = direct.render(s, frame, 32, 18);
        const pelorin::Image c = cpu.render(s, frame, 32, 18, {});
        // Counted rather than expected one by one, so a fault that runs through the movie gives
        // one failure and not 300.
        if (frameDifference(g, c).awayFromEdges > 2)
            ++mismatches;
        // readBacks is a running total, so after frame 0 it is 1. A second read-back of a frame,
        // or a skipped one, shows at once.
        EXPECT_EQ(direct.counts().readBacks, std::uint64_t(frame + 1));
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(GpuFrames, SteadyPlaybackMakesNoTextures)
{
    // A new video picture every frame, a still, a title, a colour matte in Screen and a nest: after the
    // first frame every picture goes into a texture or target kept from before.
    const int still = addStill("/m/still.png", gradient(300, 200, 0.0));
    auto map = std::make_shared<SequenceMap>();
    (*map)[2] = sequenceFromText(R"("id": 2, "width": 192, "height": 108, "fps": 25)", trackJson(1, colourClip(1, kRed, effects({motion(0, 0, 40)}))));
    setSequences(map);
    GpuCompositor direct(pool);
    // The fixture's setSequences reaches its own two compositors, so this one has to be given the
    // map separately.
    direct.setSequences(map);
    const Sequence s = sequenceFromText(
        kSmall, trackJson(1, videoClip(1, effects({effectJson("Gaussian Blur", {5})}))) + ","
                    + trackJson(2, clipJson(2, "video", fmt::format(R"(, "media": {})", still) + effects({motion(30, 0, 40)}))) + ","
                    + trackJson(3, colourClip(3, 0x80406080, effects({motion(0, 0, 100), opacity(100, 2)}))) + ","
                    + trackJson(4, clipJson(4, "nest", R"(, "sequence": 2)" + effects({motion(-50, 0, 50)}))) + ","
                    + trackJson(5, clipJson(5, "text", R"(, "text": {"text": "Steady", "size": 30})")));
    ASSERT_TRUE(direct.render(s, 0, 96, 54).isValid());
    // Taken after the first frame, which is allowed to make whatever textures it needs.
    const std::uint64_t made = direct.counts().texturesMade;
    for (std::int64_t frame = 1; frame < 6; ++frame)
        ASSERT_TRUE(direct.render(s, frame, 96, 54).isValid());
    EXPECT_EQ(direct.counts().texturesMade, made);
    // The first frame uploads three pictures and the five after it one each, 8 in all. The mattes
    // and the nest add none, and uploading the still or the title again would raise the count.
    EXPECT_EQ(direct.counts().uploads, 3u + 5u) << "the video, the still and the title, then one video frame each";
}

// A movie clip's reader stays open through 89 frames that do not show it and closes at the 90th, with
// the texture its frames went into: shown again, the clip opens its file anew and makes a new texture.
TEST_F(GpuFrames, AReaderLeftUnusedClosesWithItsTexture)
{
    GpuCompositor direct(pool);
    const Sequence shown =
        sequenceFromText(kSmall, trackJson(1, videoClip(1, R"(, "speed": 0.5, "interpolation": "blend")")));
    const Sequence other = sequenceFromText(kSmall, trackJson(1, colourClip(2, kRed)));
    ASSERT_TRUE(direct.render(shown, 0, 192, 108).isValid());
    ASSERT_EQ(counters.opens.load(), 1);
    // opens counts the clip's first opening too, so the loop compares the increase with opens - 1.
    // Both cases begin just after the clip was shown: the first by the render above, the second by
    // the one that ends the first case.
    const struct {
        int framesWithout;
        int opens;
        std::uint64_t texturesMade;
    } cases[] = {{89, 1, 0}, {90, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framesWithout);
        for (int frame = 0; frame < c.framesWithout; ++frame)
            ASSERT_TRUE(direct.render(other, frame, 192, 108).isValid());
        // Read after the frames without the clip, so textures made for the other sequence are not
        // charged to this one.
        const std::uint64_t made = direct.counts().texturesMade;
        const int opens = counters.opens.load();
        ASSERT_TRUE(direct.render(shown, 1, 192, 108).isValid());
        EXPECT_EQ(counters.opens.load() - opens, c.opens - 1);
        EXPECT_EQ(direct.counts().texturesMade - made, c.texturesMade);
    }
}

TEST_F(GpuFrames, MemoryStaysWithinItsBudgetAt4K)
{
    // Three 4K half-float layers of eight effects each under 30 full-frame titles: between frames the
    // compositor keeps at most 512 MiB, and a frame's targets peak at no more than ten canvases.
    const std::string chain = effects({effectJson("Tintara Color", {0.2, 10}), effectJson("Gaussian Blur", {6}),
                                       effectJson("Invert", {30}), effectJson("Brightness & Contrast", {5, 10}),
                                       effectJson("Vignette", {40}), effectJson("Sharpen", {30}), effectJson("Tint", {}),
                                       effectJson("Flip", {1})});
    std::string tracks = trackJson(1, videoClip(1, chain)) + "," + trackJson(2, colourClip(2, 0x80FF8000, chain)) + ","
                       + trackJson(3, colourClip(3, 0x8000FF80, chain));
    // Tracks 10 to 39 and clips 100 to 129 keep clear of the ids 1 to 3 used above.
    for (int i = 0; i < 30; ++i)
        tracks += "," + trackJson(10 + i, clipJson(100 + i, "text", fmt::format(R"(, "text": {{"text": "T{}", "size": 60}})", i)));
    const Sequence s = sequenceFromText(R"("id": 1, "width": 3840, "height": 2160, "fps": 25, "highPrecision": true)", tracks);
    GpuCompositor direct(pool);
    // Four half-float channels take 8 bytes a pixel, so a canvas is 66355200 bytes, about 63 MiB.
    // The 512 MiB kept between frames is room for eight of them, less than the ten a frame may use
    // at its peak.
    constexpr std::size_t kCanvasBytes = std::size_t(3840) * 2160 * 8;
    // The second frame starts with what the first one left behind, so growth from frame to frame
    // can show.
    for (std::int64_t frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(direct.render(s, frame, 3840, 2160).isValid());
        EXPECT_LE(direct.heldBytes(), std::size_t(512) << 20) << "frame " << frame;
        EXPECT_LE(direct.lastFramePeakTargetBytes(), 10 * kCanvasBytes) << "frame " << frame;
        // A lower bound as well, because a frame that skipped the effects would meet the two
        // limits above with ease.
        EXPECT_GT(direct.lastFramePeakTargetBytes(), 2 * kCanvasBytes) << "the chains did run";
    }
}

} // namespace
} // namespace lirvo
