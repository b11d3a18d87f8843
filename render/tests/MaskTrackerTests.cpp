/*
 * Checks mask tracking from the whole-clip call down to its building blocks. The motion tests
 * render frames through a filter chain whose movement has a closed formula, hand them to
 * trackMaskMotion by way of a frame callback, and compare the returned keys with that formula.
 * Further down, trackPoint, buildTrackPyramid, MaskTracker and lumaPlane are driven directly with
 * planes computed from functions or small hand-made pictures, so a failure there narrows down
 * which stage went wrong. Mask coordinates are measured from the frame's centre in units of a
 * third of a frame pixel, while the lower-level tests work in plain picture pixels.
 */
#include "render/MaskTracker.h"
#include "render/LumaPlane.h"

#include "render/tests/TrackingFrames.h"

#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lirvo {
namespace {

using testing::frozenTestsrc2;
using testing::kTrackHeight;
using testing::kTrackWidth;

// The literals in the paths below depend on this ratio: 5 pixels a frame becomes 15.0 units,
// half-pixel steps of 1.5 pixels become 4.5. Changing the width means recomputing them, along with
// the position tolerances, where 3.0 units is one frame pixel.
constexpr double kFittedWidth = 1920.0; // pixel scale 1/3: a frame pixel is three mask units
constexpr int kFrames = 60;
constexpr double kDegree = std::numbers::pi / 180.0;

// Consecutive frame numbers starting at first: a count of 3 from 100 gives 100, 101, 102. A count
// of 0 gives an empty list.
std::vector<std::int64_t> frameList(int count, std::int64_t first = 0)
{
    std::vector<std::int64_t> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(first + i);
    return frames;
}

// The returned callback keeps a reference to the vector, so the vector must outlive the tracking
// call; passing a temporary and storing the callback would leave it dangling. Frame numbers
// outside the vector yield a default-constructed image, which is how a picture that cannot be read
// is imitated.
TrackFrameSource sourceOf(const std::vector<pelorin::Image>& frames, std::int64_t first = 0)
{
    // With first at 100, frame 103 picks frames[3]. The subtraction stays signed so that a frame
    // before first is caught by the check for i >= 0 instead of wrapping to a huge index.
    return [&frames, first](std::int64_t frame) {
        const std::int64_t i = frame - first;
        return i >= 0 && i < std::int64_t(frames.size()) ? frames[std::size_t(i)] : pelorin::Image();
    };
}

// The 360 x 240 units cover 120 x 80 frame pixels before the scale is applied, large enough to
// hold plenty of texture yet small enough to stay clear of the frame edges at the start.
MaskState rectangleAt(double x, double y, double rotation = 0.0, double scale = 100.0)
{
    MaskState mask;
    mask.shape = MaskShape::Rectangle;
    mask.centreX = x;
    mask.centreY = y;
    mask.width = 360.0;
    mask.height = 240.0;
    mask.feather = 40.0;
    mask.rotation = rotation;
    mask.scale = scale;
    return mask;
}

// Position is in mask units and rotation in degrees; scale uses the same numbers as MaskState,
// where the starting 100 is multiplied by the zoom.
struct Expected {
    double x, y, rotation, scale;
};

// One row of the motion table: the filter chain that moves the picture and the formula that says
// where the mask must follow. The formula is a plain function pointer, so its lambda cannot
// capture anything and takes all it needs from the starting state and n.
struct KnownPath {
    const char* what;
    std::string chain;
    MaskState start;
    int method;
    Expected (*at)(const MaskState&, int n);
};

// Where the mask belongs on frame n: rotation and zoom turn about the frame's centre, which is the mask's
// origin.
const KnownPath kPaths[] = {
    {"(5, -3) px a frame", testing::kShiftChain, rectangleAt(-300, 240), 2,
     [](const MaskState& s, int n) { return Expected{s.centreX + 15.0 * n, s.centreY - 9.0 * n, s.rotation, s.scale}; }},
    {"half-pixel steps", "scale=3840:2160,crop=1280:720:x='2440-3*n':y='1080+n',scale=640:360", rectangleAt(-300, 240, 5, 90), 2,
     [](const MaskState& s, int n) { return Expected{s.centreX + 4.5 * n, s.centreY - 1.5 * n, s.rotation, s.scale}; }},
    {"1 degree a frame", "crop=960:720:960:440,rotate=a='n*PI/180',crop=640:360:160:180", rectangleAt(150, 60), 2,
     [](const MaskState& s, int n) {
         // The centre turns about the frame's centre together with the picture. From (150, 60),
         // frame 30 gives x = 0.866 * 150 - 0.5 * 60 = 99.9 and y = 0.5 * 150 + 0.866 * 60 =
         // 127.0, with the mask's own rotation grown by 30.
         const double a = n * kDegree;
         return Expected{std::cos(a) * s.centreX - std::sin(a) * s.centreY, std::sin(a) * s.centreX + std::cos(a) * s.centreY,
                         s.rotation + n, s.scale};
     }},
    {"zoom 1% a frame",
     "crop=960:720:960:440,zoompan=z='pow(1.01,on)':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=960x720,crop=640:360:160:180",
     rectangleAt(150, 60), 2,
     [](const MaskState& s, int n) {
         // zoompan cuts whole pixels: the window starts at floor(480 - 480 / z) and is floor(960 / z) wide,
         // stretched back to 960 (and the same for the height), so the true picture is not exactly z about
         // the centre.
         const double z = std::pow(1.01, n);
         // At n = 10, z is 1.1046, so the window starts at floor(45.46) = 45 and is floor(869.07)
         // = 869 wide, and sx becomes 1.1047. A centre x of 150 then lands at ((530 - 45) * 1.1047
         // - 480) * 3 = 167.4, where the ideal zoom would give 165.7. That gap alone would use up
         // more than half of the 3.0 tolerance.
         const double left = std::floor(480 - 480 / z), top = std::floor(360 - 360 / z);
         const double sx = 960 / std::floor(960 / z), sy = 720 / std::floor(720 / z);
         // The later crop to 640 x 360 at (160, 180) keeps the centre at (480, 360), so
         // subtracting that centre again gives coordinates valid in the final frame too.
         const double px = 480 + s.centreX / 3, py = 360 + s.centreY / 3; // in the 960 x 720 cut-out
         return Expected{((px - left) * sx - 480) * 3, ((py - top) * sy - 360) * 3, s.rotation, s.scale * z};
     }},
};

// Full tracking must stay on the formula over the whole clip, so errors that build up from frame
// to frame show in the later keys.
TEST(TrackMaskMotion, FollowsKnownMotion)
{
    testing::ScratchFolder folder;
    for (const KnownPath& path : kPaths) {
        const auto frames = frozenTestsrc2(path.chain, kFrames, (folder.path() / "frames.raw").string());
        ASSERT_EQ(frames.size(), std::size_t(kFrames)) << path.what;
        std::vector<float> reported;
        // Numbering starts at 100 so that a mix-up between a frame's number and its place in the
        // list would show, both in the pictures requested and in the keys. The callback uses the
        // comma operator to record the fraction and then return true, which means carry on.
        const auto keys = trackMaskMotion(path.start, frameList(kFrames, 100), sourceOf(frames, 100), kFittedWidth, path.method,
                                          [&](float f) { return reported.push_back(f), true; });
        // Fatal on purpose, because the loop below indexes keys without a further check.
        ASSERT_EQ(keys.size(), std::size_t(kFrames)) << path.what;
        for (int n = 0; n < kFrames; ++n) {
            const TrackedMaskKey& key = keys[std::size_t(n)];
            const Expected want = path.at(path.start, n);
            EXPECT_EQ(key.frame, 100 + n);
            EXPECT_NEAR(key.centreX, want.x, 3.0) << path.what << " frame " << n;
            EXPECT_NEAR(key.centreY, want.y, 3.0) << path.what << " frame " << n;
            EXPECT_NEAR(key.rotation, want.rotation, 0.5) << path.what << " frame " << n;
            // Compared as a ratio because the expected scale grows: in the zoom path it reaches
            // about 180 at frame 59, and 1% stays an equally strict limit throughout.
            EXPECT_NEAR(key.scale / want.scale, 1.0, 0.01) << path.what << " frame " << n;
        }
        // One report is expected for each frame, the first being 1/60 and the last exactly 1. The
        // comparisons are exact, so the fraction has to be computed as a float division of whole
        // counts and not by adding up steps.
        ASSERT_EQ(reported.size(), std::size_t(kFrames)) << path.what;
        for (int i = 1; i < kFrames; ++i)
            EXPECT_EQ(reported[std::size_t(i - 1)], float(i) / float(kFrames));
        EXPECT_EQ(reported.back(), 1.0f);
        // The first key is the starting state itself.
        EXPECT_EQ(keys.front(), (TrackedMaskKey{100, path.start.centreX, path.start.centreY, path.start.rotation, path.start.scale}));
    }
}

// Method 0 follows position only, 1 adds rotation, and 2, used in the other tests, adds scale. A
// component that the method does not follow must come back unchanged even though the picture
// really rotates or zooms.
TEST(TrackMaskMotion, SimplerMethodsKeepTheStartingRotationAndScale)
{
    testing::ScratchFolder folder;
    // The path member is an index into kPaths, where 2 is the rotating chain and 3 the zooming
    // one. Reordering that table would silently change what these cases test.
    const struct {
        const char* what;
        std::size_t path;
        int method;
        bool rotationKept;
    } cases[] = {
        {"position only, rotating", 2, 0, true},
        {"position only, zooming", 3, 0, true},
        {"position and rotation, zooming", 3, 1, false},
        {"position and rotation, rotating", 2, 1, false},
    };
    for (const auto& c : cases) {
        const KnownPath& path = kPaths[c.path];
        const auto frames = frozenTestsrc2(path.chain, 30, (folder.path() / "frames.raw").string());
        // Values other than 0 and 100 are used so that a key reset to defaults could not pass for
        // one that kept the start. The exact comparisons below also rule out a round trip through
        // an estimated scale of nearly 1.
        const MaskState start = rectangleAt(150, 60, 7.0, 80.0);
        const auto keys = trackMaskMotion(start, frameList(30), sourceOf(frames), kFittedWidth, c.method, nullptr);
        ASSERT_EQ(keys.size(), 30u) << c.what;
        for (const TrackedMaskKey& key : keys) {
            EXPECT_EQ(key.scale, 80.0) << c.what << " frame " << key.frame;
            if (c.rotationKept) {
                EXPECT_EQ(key.rotation, 7.0) << c.what << " frame " << key.frame;
            }
        }
        // Thirty frames end at n = 29, so one degree a frame takes the starting 7 to 36. The
        // zooming case with rotation enabled has no rotation check, as only its scale is pinned.
        if (!c.rotationKept && c.path == 2) {
            EXPECT_NEAR(keys.back().rotation, 7.0 + 29.0, 0.5) << c.what;
        }
    }
}

// Two kinds of trouble are told apart. A start that cannot be tracked, or a caller that stops,
// gives no keys at all; a bad picture after a good start still gives one key for each requested
// frame.
TEST(TrackMaskMotion, EdgeCases)
{
    testing::ScratchFolder folder;
    const auto moving = frozenTestsrc2(testing::kShiftChain, 6, (folder.path() / "moving.raw").string());
    const auto still = frozenTestsrc2("crop=640:360:1220:540", 1, (folder.path() / "still.raw").string());
    ASSERT_EQ(moving.size(), 6u);
    pelorin::Image flat(pelorin::Image::ARGB, kTrackWidth, kTrackHeight);
    flat.clear({0, 0, kTrackWidth, kTrackHeight}, pelorin::Colour(0xFF3070A0));
    const pelorin::Image small = moving[2].rescaled(320, 180, 1);
    const MaskState onBoard = rectangleAt(-300, 240);
    MaskState twoPoints = onBoard;
    twoPoints.shape = MaskShape::Bezier;
    twoPoints.path.points = {{-50, -50, 0, 0, 0, 0}, {50, 50, 0, 0, 0, 0}};
    MaskState tiny = onBoard; // a mask of a few pixels holds fewer than four corners
    // Nine units is three frame pixels a side.
    tiny.width = 9;
    tiny.height = 9;
    MaskState onBar = rectangleAt(-750, -300); // inside the red bar: no corner at all

    // Shared by reference with the stopping callback, which returns true on reports 1 and 2 and
    // false on report 3. The check for exactly 3 after the loop shows that no report follows a
    // refusal, and it relies on a single case using this counter.
    int calls = 0;
    const struct {
        const char* what;
        MaskState start;
        std::vector<pelorin::Image> frames;
        double fittedWidth;
        TrackProgress progress;
        std::size_t keys;
    } cases[] = {
        {"a fitted width of 0", onBoard, moving, 0.0, nullptr, 0},
        {"a negative fitted width", onBoard, moving, -1920.0, nullptr, 0},
        {"no first picture", onBoard, {pelorin::Image()}, kFittedWidth, nullptr, 0},
        {"a bezier of two points", twoPoints, moving, kFittedWidth, nullptr, 0},
        {"a uniform area", onBar, moving, kFittedWidth, nullptr, 0},
        {"fewer than four corners", tiny, moving, kFittedWidth, nullptr, 0},
        {"stopped on the third report", onBoard, moving, kFittedWidth, [&](float) { return ++calls < 3; }, 0},
        {"one frame", onBoard, {moving[0]}, kFittedWidth, nullptr, 1},
        {"flat frames later", onBoard, {moving[0], flat, flat}, kFittedWidth, nullptr, 3},
    };
    // The frame list is as long as the case's own vector, so the case without a first picture
    // still asks for one frame and must get zero keys back.
    for (const auto& c : cases) {
        const auto keys = trackMaskMotion(c.start, frameList(int(c.frames.size())), sourceOf(c.frames), c.fittedWidth, 2, c.progress);
        EXPECT_EQ(keys.size(), c.keys) << c.what;
    }
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(trackMaskMotion(onBoard, {}, sourceOf(moving), kFittedWidth, 2, nullptr).empty());

    // A still picture: every key repeats the start.
    const std::vector<pelorin::Image> stills(5, still.front());
    const MaskState start = rectangleAt(-300, 240, 12.5, 75.0);
    // No motion to follow means the tolerances can be far tighter than in the moving tests: 0.1
    // unit is a thirtieth of a frame pixel, which leaves room only for rounding in the estimate.
    for (const TrackedMaskKey& key : trackMaskMotion(start, frameList(5), sourceOf(stills), kFittedWidth, 2, nullptr)) {
        EXPECT_NEAR(key.centreX, -300.0, 0.1);
        EXPECT_NEAR(key.centreY, 240.0, 0.1);
        EXPECT_NEAR(key.rotation, 12.5, 0.01);
        EXPECT_NEAR(key.scale, 75.0, 0.01);
    }

    // A missing picture, or one of another size, keeps the mask where the frame before left it.
    for (const pelorin::Image& gap : {pelorin::Image(), small}) {
        // A fresh copy for each kind of gap, so that the null picture of the first pass does not
        // carry over into the pass with the 320 x 180 one.
        std::vector<pelorin::Image> frames = moving;
        frames[3] = gap;
        const auto keys = trackMaskMotion(onBoard, frameList(6), sourceOf(frames), kFittedWidth, 2, nullptr);
        ASSERT_EQ(keys.size(), 6u);
        // Exact equality, since the key must be carried over and not estimated anew. The frame 4
        // check then expects x = -300 + 60 = -240, which fails if the motion across the gap is
        // lost.
        EXPECT_EQ(keys[3].centreX, keys[2].centreX);
        EXPECT_EQ(keys[3].centreY, keys[2].centreY);
        EXPECT_EQ(keys[3].scale, keys[2].scale);
        // The next picture is tracked from the last good one: two frames' motion at once.
        EXPECT_NEAR(keys[4].centreX, -300.0 + 4 * 15.0, 3.0);
        EXPECT_NEAR(keys[5].centreY, 240.0 - 5 * 9.0, 3.0);
    }
    // The user's feather, expansion, inversion and opacity do not decide where corners are looked for.
    MaskState softened = onBoard;
    softened.feather = 300.0;
    softened.expansion = -100.0;
    softened.inverted = true;
    softened.opacity = 10.0;
    const auto plain = trackMaskMotion(onBoard, frameList(6), sourceOf(moving), kFittedWidth, 2, nullptr);
    const auto soft = trackMaskMotion(softened, frameList(6), sourceOf(moving), kFittedWidth, 2, nullptr);
    ASSERT_EQ(soft.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(soft[i], plain[i]) << i;
}

// A plane of w x h filled by f(x, y).
template <typename F>
std::vector<float> plane(int w, int h, F f)
{
    // Row by row with no padding, so in a plane 4 wide the sample at (1, 1) sits at index 5.
    std::vector<float> values(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            values[std::size_t(y) * std::size_t(w) + std::size_t(x)] = float(f(double(x), double(y)));
    return values;
}

// A Gaussian bump on a background of 40, peaking at 220 and down to about 149 at 5 pixels from its
// centre. Being a formula, it can be centred at any fraction of a pixel without resampling, so the
// true position is known exactly.
double blob(double x, double y, double cx, double cy)
{
    const double sigma = 5.0;
    return 40.0 + 180.0 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sigma * sigma));
}

TEST(TrackPoint, FollowsABlurredBlobToAFewHundredthsOfAPixel)
{
    const int w = 200, h = 160;
    const TrackPyramid before = buildTrackPyramid(plane(w, h, [](double x, double y) { return blob(x, y, 100, 80); }), w, h);
    ASSERT_EQ(before.levels.size(), 3u); // 200 x 160, 100 x 80, 50 x 40
    // The moves cover none, fractions of a pixel, and several pixels. The largest, (-6.2, -5.1),
    // shrinks to about 1.6 by 1.3 pixels at the 50 x 40 level.
    const struct {
        double dx, dy;
    } moves[] = {{0.0, 0.0}, {0.25, 0.0}, {0.0, -0.5}, {0.7, 0.3}, {-1.3, 2.6}, {3.5, -4.25}, {-6.2, -5.1}};
    for (const auto& m : moves) {
        const TrackPyramid after =
            buildTrackPyramid(plane(w, h, [&](double x, double y) { return blob(x, y, 100 + m.dx, 80 + m.dy); }), w, h);
        TrackFeature found;
        ASSERT_TRUE(trackPoint(before, after, {100.0f, 80.0f}, found)) << m.dx << ", " << m.dy;
        EXPECT_NEAR(found.x, 100 + m.dx, 0.05) << m.dx << ", " << m.dy;
        EXPECT_NEAR(found.y, 80 + m.dy, 0.05) << m.dx << ", " << m.dy;
    }
}

TEST(TrackPoint, BorderAndFlatAreasFail)
{
    const int w = 320, h = 240;
    // Returns the pattern moved right by dx. The inner lambda holds dx by value because it
    // outlives the call that made it, and x is its own parameter, so changing it affects nobody
    // else.
    const auto texture = [](double dx) {
        return [dx](double x, double y) {
            x -= dx;
            return 128 + 50 * std::sin(0.3 * x + 0.1 * y) + 40 * std::cos(0.2 * y - 0.15 * x) + 20 * std::sin(0.05 * x * y / 7);
        };
    };
    const TrackPyramid a = buildTrackPyramid(plane(w, h, texture(0.0)), w, h);
    const TrackPyramid b = buildTrackPyramid(plane(w, h, texture(0.4)), w, h);
    ASSERT_EQ(a.levels.size(), 3u);
    EXPECT_EQ(a.widths, (std::vector<int>{320, 160, 80}));
    EXPECT_EQ(a.heights, (std::vector<int>{240, 120, 60}));
    // The limits are inclusive and leave 8 pixels on each side: x from 8 to 320 - 1 - 8 = 311, y
    // from 8 to 231. The start at x = 311 must succeed even though the pattern moves it to about
    // 311.4.
    const struct {
        float x, y;
        bool tracked;
    } points[] = {
        {7.0f, 120.0f, false}, {8.0f, 120.0f, true}, {160.0f, 7.5f, false}, {160.0f, 8.0f, true},
        {311.0f, 120.0f, true}, {311.5f, 120.0f, false}, {160.0f, 231.0f, true}, {160.0f, 231.01f, false},
    };
    for (const auto& p : points) {
        TrackFeature found;
        EXPECT_EQ(trackPoint(a, b, {p.x, p.y}, found), p.tracked) << p.x << ", " << p.y;
    }
    // Without any gradient no displacement is better than another, so this must be reported as a
    // failure and not as a move of zero.
    const TrackPyramid flat = buildTrackPyramid(std::vector<float>(std::size_t(w) * h, 90.0f), w, h);
    TrackFeature found;
    EXPECT_FALSE(trackPoint(flat, flat, {160.0f, 120.0f}, found));
    // An empty pyramid and a pair of differing sizes have to be refused, the latter even though
    // the point lies well inside both pictures.
    EXPECT_FALSE(trackPoint(TrackPyramid{}, a, {160.0f, 120.0f}, found));
    EXPECT_FALSE(trackPoint(a, buildTrackPyramid(plane(200, 200, texture(0.0)), 200, 200), {100.0f, 100.0f}, found));
}

TEST(TrackPyramid, LevelsHalveWhileEightyPixelsRemain)
{
    // Halving goes on while the shorter side has at least 80 pixels, so 79 x 500 stays at one
    // level. The 1920 x 1080 case stops at four levels although 135 would allow another. Odd sizes
    // round down: 161 becomes 80.
    const struct {
        int w, h;
        std::vector<int> widths, heights;
    } cases[] = {
        {1920, 1080, {1920, 960, 480, 240}, {1080, 540, 270, 135}},
        {320, 240, {320, 160, 80}, {240, 120, 60}},
        {79, 500, {79}, {500}},
        {161, 81, {161, 80}, {81, 40}},
        {1, 1, {1}, {1}},
    };
    for (const auto& c : cases) {
        const TrackPyramid p = buildTrackPyramid(std::vector<float>(std::size_t(c.w) * std::size_t(c.h), 1.0f), c.w, c.h);
        EXPECT_EQ(p.widths, c.widths) << c.w << "x" << c.h;
        EXPECT_EQ(p.heights, c.heights) << c.w << "x" << c.h;
    }
    EXPECT_TRUE(buildTrackPyramid({}, 10, 10).levels.empty());
    // Level 0 is a 3 x 3 box blur with edges clamped; level 1 the mean of 2 x 2 blocks.
    const std::vector<float> dot = plane(4, 4, [](double x, double y) { return x == 0 && y == 0 ? 9.0 : 0.0; });
    // The single 9 makes each count worth 1 after dividing by nine. At the corner, clamping folds
    // two columns and two rows onto the dot, giving 4; its right neighbour sees it through two
    // rows, giving 2; the pixel at index 5 sees it once.
    const TrackPyramid p = buildTrackPyramid(dot, 4, 4);
    EXPECT_FLOAT_EQ(p.levels[0][0], 4.0f); // the corner is counted four times
    EXPECT_FLOAT_EQ(p.levels[0][1], 2.0f);
    EXPECT_FLOAT_EQ(p.levels[0][5], 1.0f);
    EXPECT_FLOAT_EQ(p.levels[0][2], 0.0f);
}

TEST(MaskTracker, RefillsBelowHalfTheStartingCount)
{
    testing::ScratchFolder folder;
    const auto frames = frozenTestsrc2("crop=640:360:1220:540", 1, (folder.path() / "still.raw").string());
    const LumaPlane luma = lumaPlane(frames.front(), LumaWeights::bt601);
    std::vector<float> mask(luma.values.size(), 0.0f);
    for (int y = 150; y < 330; ++y)
        for (int x = 100; x < 500; ++x)
            mask[std::size_t(y) * kTrackWidth + std::size_t(x)] = 1.0f;
    // The limit is half the initial count but never under 8: an initial 30 refills at 14 and not
    // at 15, while an initial 10 refills at 7 although half would be 5.
    const struct {
        int initial;
        std::size_t kept;
        bool refilled;
    } cases[] = {{30, 15, false}, {30, 14, true}, {10, 8, false}, {10, 7, true}, {3, 8, false}};
    for (const auto& c : cases) {
        MaskTracker tracker;
        tracker.reset(TrackMethod::positionScaleRotation);
        ASSERT_TRUE(tracker.init(luma.values, luma.width, luma.height, mask));
        ASSERT_GE(tracker.features.size(), 30u);
        // Both fields are overwritten after init, which sets them itself. The check for at least
        // 30 corners guarantees that resize only cuts the list and never pads it with default
        // features.
        tracker.initialCount = c.initial;
        tracker.features.resize(c.kept);
        const TrackStep step = tracker.track(luma.values, luma.width, luma.height);
        EXPECT_TRUE(step.ok);
        // The inliers are those among the corners kept, not counting any added by the refill of
        // the same step.
        EXPECT_EQ(step.inliers, int(c.kept));
        EXPECT_NEAR(step.scale, 1.0, 1e-3);
        EXPECT_EQ(tracker.features.size() > c.kept, c.refilled) << c.initial << " " << c.kept;
        for (const TrackFeature& f : tracker.features)
            EXPECT_GE(mask[std::size_t(f.y) * kTrackWidth + std::size_t(f.x)], 0.5f);
    }
    // Corners come only from inside the mask, strongest first, at most 80.
    MaskTracker tracker;
    tracker.reset(TrackMethod::position);
    ASSERT_TRUE(tracker.init(luma.values, luma.width, luma.height, mask));
    EXPECT_LE(tracker.features.size(), 80u);
    EXPECT_EQ(tracker.initialCount, int(tracker.features.size()));
    // A frame of another size is not tracked: its pyramid simply becomes the last one.
    const std::vector<float> other(320 * 180, 50.0f);
    EXPECT_FALSE(tracker.track(other, 320, 180).ok);
    EXPECT_EQ(tracker.pyramid.widths.front(), 320);
}

// The two weight sets give different ranges. For the first pixel, bt601 gives 29.04 on the byte
// scale, while the integer set gives 7424 / 65536 = 0.113, since its weights add up to 256 and
// full white comes out just under 1.
TEST(MaskLumaPlane, WeighsTheStoredChannels)
{
    pelorin::Image picture(pelorin::Image::ARGB, 2, 1);
    const pelorin::BitmapData bits = picture.getBitmapDataForWriting();
    pelorin::storeWord(bits.getLinePointer(0), 0xFF102030);
    pelorin::storeWord(bits.getLinePointer(0) + bits.pixelStride, 0x80402010); // read as stored, not unpremultiplied
    const LumaPlane luma = lumaPlane(picture, LumaWeights::bt601);
    ASSERT_EQ(luma.values.size(), 2u);
    EXPECT_NEAR(luma.values[0], 0.299 * 0x10 + 0.587 * 0x20 + 0.114 * 0x30, 1e-3);
    EXPECT_NEAR(luma.values[1], 0.299 * 0x40 + 0.587 * 0x20 + 0.114 * 0x10, 1e-3);
    const LumaPlane fromRgb = lumaPlane(picture.convertedToFormat(pelorin::Image::RGB), LumaWeights::bt601);
    EXPECT_EQ(fromRgb.width, 2);
    EXPECT_TRUE(lumaPlane(pelorin::Image(), LumaWeights::bt601).values.empty());
    // The integer set, in 65536ths.
    EXPECT_FLOAT_EQ(lumaPlane(picture, LumaWeights::bt601Integer).values[0], (29.0f * 0x30 + 150 * 0x20 + 77 * 0x10) / 65536);
}

} // namespace
} // namespace lirvo
