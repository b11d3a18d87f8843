// Every effect pass against the CPU chain that is its reference, on seeded mixed-alpha pictures.
#include "render/gpu/GpuEffectChain.h"
#include "render/gpu/tests/GpuTestSupport.h"

#include "render/Blur.h"
#include "render/LayerEffects.h"
#include "render/Mask.h"
#include "render/Stabilizer.h"
#include "render/tests/LayerFixtures.h"
#include "testsupport/ScratchFolder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace lirvo::gpu {
namespace {

using lirvo::testing::effectWith;
using lirvo::testing::pixel;
using lirvo::testing::seededPicture;

// Odd sizes, so that a mirrored row or column, or an off-by-one centre, shows.
constexpr int kWidth = 67;
constexpr int kHeight = 45;
// Blurs are compared on a larger picture, so that most pixels are farther from an edge than the radius.
constexpr int kSmoothWidth = 400;
constexpr int kSmoothHeight = 260;

// Effects keep the order they are given in, which is the order the list hands to both chains. The
// rest of the clip stays as a default Clip has it, so a case differs from another by its effects
// alone.
Clip clipWith(std::vector<Effect> effects)
{
    Clip clip;
    clip.effects = std::move(effects);
    return clip;
}

// A picture without sharp steps, for the passes whose CPU twin only approximates them (blurs, resampling).
pelorin::Image smoothPicture(int w, int h)
{
    pelorin::Image picture(pelorin::Image::ARGB, w, h);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha swings between 0.2 and 1.0, so no pixel is fully transparent and neighbours
            // differ by a few levels at most.
            const double a = 0.6 + 0.4 * std::sin(x * 0.05 + y * 0.03);
            // Each colour is alpha times a factor from 0 to 1, so a channel never exceeds its
            // alpha, as premultiplied pixels require. At (0, 0) alpha is 0.6, stored as 153, and
            // the phase 0 channel is half of that, 76.5 before rounding.
            const auto ch = [&](double phase) {
                return std::uint32_t(std::lround(255.0 * a * (0.5 + 0.5 * std::sin(x * 0.04 + y * 0.025 + phase))));
            };
            pelorin::storeWord(d.getPixelPointer(x, y), (std::uint32_t(std::lround(255.0 * a)) << 24) | (ch(0.0) << 16)
                                                            | (ch(2.0) << 8) | ch(4.0));
        }
    return picture;
}

// Differences in levels of 0 to 255. The CPU picture alone decides whether a pixel counts as
// opaque or semi-transparent, and translucent is the worst value among the pixels that stayed
// within the tolerance, not among all of them.
struct Difference {
    int opaque = 0;
    int translucent = 0;
    double mean = 0.0;
    double overShare = 0.0; // share of semi-transparent pixels past the translucent tolerance
};

Difference compare(const pelorin::Image& gpu, const pelorin::Image& cpu, int translucentTolerance)
{
    Difference d;
    // The loops below read both pictures by the CPU's size, so unequal sizes have to leave here.
    // ADD_FAILURE does not return by itself, and the values returned are larger than any tolerance
    // in these tests, so the caller's limits fail as well.
    if (gpu.getWidth() != cpu.getWidth() || gpu.getHeight() != cpu.getHeight()) {
        ADD_FAILURE() << "sizes differ";
        return {999, 999, 999.0, 1.0};
    }
    double sum = 0.0;
    std::size_t semi = 0, over = 0;
    for (int y = 0; y < cpu.getHeight(); ++y)
        for (int x = 0; x < cpu.getWidth(); ++x) {
            const std::uint32_t p = pixel(gpu, x, y), q = pixel(cpu, x, y);
            // Anything below 255 in the CPU's alpha goes to the semi-transparent side, fully
            // transparent pixels included. Where the CPU has alpha 255 and the GPU 250, the pixel
            // is still judged as opaque, with a difference of 5.
            const bool opaque = (q >> 24) == 255;
            int worst = 0;
            // The four steps visit all bytes of the word, so an error in alpha weighs as much as
            // one in a colour.
            for (int shift = 0; shift < 32; shift += 8) {
                const int diff = std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
                worst = std::max(worst, diff);
                sum += diff;
            }
            if (opaque) {
                d.opaque = std::max(d.opaque, worst);
            } else {
                ++semi;
                // A pixel past the tolerance is counted but kept out of the maximum. With a
                // tolerance of 2, three pixels that are off by 1, 2 and 9 give translucent 2 and
                // overShare 1/3, so such a pixel shows in the share and not in the maximum.
                if (worst > translucentTolerance)
                    ++over;
                else
                    d.translucent = std::max(d.translucent, worst);
            }
        }
    d.mean = sum / (4.0 * cpu.getWidth() * cpu.getHeight());
    // A fully opaque picture has no semi-transparent pixels, and the test for 0 avoids dividing 0
    // by 0, whose NaN would fail every comparison.
    d.overShare = semi == 0 ? 0.0 : double(over) / double(semi);
    return d;
}

// Limits for one case: worst level on opaque pixels, worst level on the others, and the mean over
// all channels. The mean catches a small error spread over the whole picture that the two maxima
// would let through.
struct Tolerance {
    int opaque;
    int translucent;
    double mean = 0.5;
    double boundaryShare = 0.0; // decision boundaries: this share of semi-transparent pixels may exceed
};

constexpr Tolerance kExact{0, 0, 0.0};
constexpr Tolerance kClose{1, 2};
constexpr Tolerance kTwo{2, 2};
// One semi-transparent pixel in a thousand may land on the other side of a threshold. The seeded
// picture has 67 * 45 = 3015 pixels, so that is three at the most. Opaque pixels get no such
// allowance.
constexpr Tolerance kBoundary{1, 2, 0.5, 0.001};
constexpr Tolerance kBlur{10, 10, 3.5};

// One row of a test table. The flag smooth selects the large wave picture instead of the seeded
// one, and scale goes unchanged to both chains.
struct EffectCase {
    std::string name;
    std::vector<Effect> effects;
    Tolerance tolerance;
    bool smooth = false;
    double scale = 1.0;
};

class GpuEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip has to come before the assertion: without a device the state is not usable, and
        // the test would fail instead of being skipped.
        SKIP_WITHOUT_GPU();
        ASSERT_TRUE(state.isUsable()) << state.errorText();
    }

    // The chain on the GPU, read back, against the CPU chain, in 8-bit and half-float targets.
    void expectMatches(const EffectCase& c, std::uint32_t seed = 7)
    {
        const Clip clip = clipWith(c.effects);
        // The seed matters for the small picture alone; the smooth one is a fixed formula.
        const pelorin::Image source = c.smooth ? smoothPicture(kSmoothWidth, kSmoothHeight)
                                               : seededPicture(kWidth, kHeight, seed, false);
        // The CPU chain draws into the picture it is given, so it works on a copy. The untouched
        // source is uploaded for the GPU further down, and both chains start from the same pixels.
        pelorin::Image cpu = source.createCopy();
        applyClipEffects(cpu, clip, 0, c.scale);
        for (const bool half : {false, true}) {
            SCOPED_TRACE(c.name + (half ? " (half float)" : " (8-bit)"));
            // The precision is set before the chain acquires its targets, because the state's
            // target format follows it.
            state.setHighPrecision(half);
            const Texture layer = Texture::fromImage(source, 0);
            // The read-back happens inside the frame. Once endFrame has run, the pool is free to
            // trim the targets or give them to the next frame.
            const pelorin::Image gpu = applyEffects(state, layer, clip, 0, c.scale).readBack();
            state.endFrame();
            ASSERT_TRUE(gpu.isValid());
            // Half-float targets round once more on the way back.
            const int extra = half && c.tolerance.opaque > 0 ? 1 : 0;
            const Difference d = compare(gpu, cpu, c.tolerance.translucent + extra);
            EXPECT_LE(d.opaque, c.tolerance.opaque + extra);
            EXPECT_LE(d.translucent, c.tolerance.translucent + extra);
            EXPECT_LE(d.mean, c.tolerance.mean);
            // This is the limit that catches semi-transparent pixels past the tolerance, because
            // compare leaves them out of the maximum. With a boundaryShare of 0 a single such
            // pixel fails the case.
            EXPECT_LE(d.overShare, c.tolerance.boundaryShare);
        }
        // The state outlives this call, so later cases and direct uses of it in the same test find
        // 8-bit targets again.
        state.setHighPrecision(false);
    }

    // GoogleTest builds a new fixture for each test, so tests share no textures. The cases within
    // one test do share this state, and a target or keyed texture left by one case can be picked
    // up by the next.
    GpuCompositorState state;
};

// Values are set by index on top of the defaults, so a case can change parameter 11 without
// spelling out the ones before it. An index must exist in the effect, as params is not extended
// here.
Effect tintara(std::vector<std::pair<std::size_t, double>> values)
{
    Effect e = makeEffect(EffectType::tintaraColor);
    for (const auto& [index, value] : values)
        e.params[index].value = value;
    return e;
}

TEST_F(GpuEffects, ColourPassesMatchTheCpuChain)
{
    using T = EffectType;
    // Colours are packed 32-bit ARGB words stored as doubles, which hold any 32-bit integer
    // exactly. Posterize and chroma key take kBoundary because a rounding difference of one level
    // near a threshold can become a whole step in the result. Values beyond a range ask for
    // nothing but agreement between the chains.
    const std::vector<EffectCase> cases = {
        {"black and white", {makeEffect(T::blackAndWhite)}, kClose},
        {"invert default", {makeEffect(T::invert)}, kClose},
        {"invert half", {effectWith(T::invert, {50})}, kClose},
        {"invert beyond range", {effectWith(T::invert, {250})}, kClose},
        {"brightness and contrast", {effectWith(T::brightnessContrast, {30, 40})}, kClose},
        {"brightness and contrast low ends", {effectWith(T::brightnessContrast, {-100, -100})}, kClose},
        {"brightness and contrast high ends", {effectWith(T::brightnessContrast, {100, 100})}, kClose},
        {"vignette default", {makeEffect(T::vignette)}, kClose},
        {"vignette midpoint 0", {effectWith(T::vignette, {100, 0})}, kClose},
        {"vignette midpoint 100", {effectWith(T::vignette, {100, 100})}, kClose},
        {"posterize default", {makeEffect(T::posterize)}, kBoundary},
        {"posterize 2 levels", {effectWith(T::posterize, {2})}, kBoundary},
        {"posterize 32 levels", {effectWith(T::posterize, {32})}, kBoundary},
        {"tint", {effectWith(T::tint, {double(0xFF203040u), double(0xFFF0E0A0u), 70})}, kClose},
        {"tint default", {makeEffect(T::tint)}, kClose},
        {"color wheels", {effectWith(T::colorWheels, {220, 60, 20, 30, 40, -30, 40, 50, 10})}, kClose},
        {"chroma key default", {makeEffect(T::chromaKey)}, kBoundary},
        {"chroma key blue, soft 0", {effectWith(T::chromaKey, {double(0xFF1030E0u), 40, 0, 100})}, kBoundary},
        {"chroma key red wide", {effectWith(T::chromaKey, {double(0xFFE02010u), 80, 50, 20})}, kBoundary},
        {"tintara default", {makeEffect(T::tintaraColor)}, kTwo},
        {"tintara tone", {tintara({{0, 0.5}, {1, 30}, {2, -40}, {3, 50}, {8, 30}, {9, -20}, {10, 40}})}, kTwo},
        {"tintara saturation", {tintara({{6, 160}, {7, 40}})}, kTwo},
        {"tintara white balance", {tintara({{4, 40}, {5, -30}})}, kTwo},
        {"tintara split toning", {tintara({{11, 200}, {12, 60}, {13, 40}, {14, 50}})}, kTwo},
        {"tintara hsl", {tintara({{15, 120}, {16, 40}, {17, 30}, {18, 60}, {19, 50}, {20, -30}})}, kTwo},
    };
    for (const EffectCase& c : cases)
        expectMatches(c);
}

TEST_F(GpuEffects, GeometricPassesMatchTheCpuChain)
{
    using T = EffectType;
    // These passes move or clear whole pixels and compute no new colours, so nothing may be off. A
    // flip of a 67 pixel wide row sends column 0 to 66 and leaves column 33 in place; a centre
    // that is one off would shift the row and fail at once. For crop, both chains must settle a
    // fractional edge on the same pixel.
    const std::vector<EffectCase> cases = {
        {"crop", {effectWith(T::crop, {10, 20, 15.5, 5})}, kExact},
        {"crop to nothing", {effectWith(T::crop, {50, 0, 50, 0})}, kExact},
        {"crop default", {makeEffect(T::crop)}, kExact},
        {"flip horizontal", {effectWith(T::flip, {0})}, kExact},
        {"flip vertical", {effectWith(T::flip, {1})}, kExact},
        {"flip both", {effectWith(T::flip, {2})}, kExact},
        {"flip out of range", {effectWith(T::flip, {7})}, kExact},
    };
    for (const EffectCase& c : cases)
        expectMatches(c);
}

TEST_F(GpuEffects, NeighbourhoodPassesMatchTheCpuChain)
{
    using T = EffectType;
    // Sharpening multiplies whatever error the blurred copy carries, so the limits grow with the
    // amount. An amount of 0 gives 1, 1 and a mean of 0.5; 50 gives 4, 4 and 1.75; 200 gives 13,
    // 13 and 5.5.
    const auto sharpen = [](double amount) {
        const double a = amount / 100.0;
        return Tolerance{int(1 + 6 * a), int(1 + 6 * a), 0.5 + 2.5 * a};
    };
    // Real blurs use the smooth picture, where the two approximations stay close together. The 0.9
    // case can use the seeded picture with kExact, because no blur takes place and there is no
    // approximation to allow for.
    const std::vector<EffectCase> cases = {
        {"sharpen default", {makeEffect(T::sharpen)}, sharpen(50)},
        {"sharpen 0", {effectWith(T::sharpen, {0})}, sharpen(0)},
        {"sharpen 200", {effectWith(T::sharpen, {200})}, sharpen(200)},
        {"blur default", {makeEffect(T::gaussianBlur)}, kBlur, true},
        {"blur at scale 0.5", {makeEffect(T::gaussianBlur)}, kBlur, true, 0.5},
        {"blur at scale 2", {makeEffect(T::gaussianBlur)}, kBlur, true, 2.0},
        {"blur 1", {effectWith(T::gaussianBlur, {1})}, kBlur, true},
        {"blur 0.9 draws nothing", {effectWith(T::gaussianBlur, {0.9})}, kExact},
        {"blur past stride 1", {effectWith(T::gaussianBlur, {120})}, kBlur, true},
        {"blur at the top of its range", {effectWith(T::gaussianBlur, {200})}, kBlur, true},
    };
    for (const EffectCase& c : cases)
        expectMatches(c);
}

// Fills in the parameters from the defaults up: shape first, then the listed values, then applyTo.
// As applyTo is written last, the attached argument wins over an entry for it in the list. An
// attached mask limits the effect in front of it in the clip's list, so its position there
// matters.
Effect maskEffect(MaskShape shape, std::vector<std::pair<std::size_t, double>> values, bool attached = false)
{
    Effect e = makeEffect(EffectType::mask);
    e.params[maskparam::shape].value = int(shape);
    for (const auto& [index, value] : values)
        e.params[index].value = value;
    e.params[maskparam::applyTo].value = attached ? 1 : 0;
    return e;
}

Effect bezierMask(bool attached)
{
    Effect e = maskEffect(MaskShape::Bezier, {{maskparam::feather, 6}}, attached);
    MaskPath path;
    path.points = {{-25, -15, 0, 0, 0, 0}, {20, -18, 0, 0, 0, 0}, {28, 16, 0, 0, 0, 0}, {-10, 19, 0, 0, 0, 0}};
    // The path does not travel in the parameters but in the effect's data, as encoded numbers.
    e.data = path.encode();
    return e;
}

TEST_F(GpuEffects, MasksMatchTheCpuChain)
{
    using namespace maskparam;
    // Where a mask is attached, it follows the effect it limits. Posterize keeps its kBoundary
    // tolerance under a mask, since the mask does not remove its thresholds.
    const std::vector<EffectCase> cases = {
        {"ellipse", {maskEffect(MaskShape::Ellipse, {{width, 40}, {height, 25}, {feather, 8}, {centreX, 3}})}, kClose},
        {"rotated rectangle", {maskEffect(MaskShape::Rectangle, {{width, 30}, {height, 20}, {feather, 4}, {rotation, 30},
                                                                 {expansion, 2}})}, kClose},
        {"inverted ellipse at half opacity", {maskEffect(MaskShape::Ellipse, {{width, 30}, {height, 30}, {inverted, 1},
                                                                               {opacity, 50}})}, kClose},
        {"rectangle of scale 0", {maskEffect(MaskShape::Rectangle, {{scale, 0}, {expansion, 5}, {feather, 0}})}, kClose},
        {"ellipse at scale 2", {maskEffect(MaskShape::Ellipse, {{width, 20}, {height, 12}, {feather, 3}})}, kClose, false, 2.0},
        {"bezier", {bezierMask(false)}, kClose},
        {"invert limited by an attached bezier", {makeEffect(EffectType::invert), bezierMask(true)}, kClose},
        {"posterize limited by an attached ellipse",
         {makeEffect(EffectType::posterize), maskEffect(MaskShape::Ellipse, {{width, 40}, {height, 30}, {feather, 10}}, true)},
         kBoundary},
    };
    for (const EffectCase& c : cases)
        expectMatches(c);
}

// A stabiliser analysis of a random walk: 1 (version), sample rate, start, sequence rate, count, then x, y, angle.
Effect stabiliserOfWalk(int frames, std::uint32_t seed, double method)
{
    // The standard fixes the numbers of mt19937 but not how normal_distribution uses them, so the
    // walk can differ between standard libraries. That does no harm, because both chains read the
    // same data.
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, 0.01f);
    std::vector<float> data{1.0f, 30.0f, 0.0f, 30.0f, float(frames)};
    float x = 0, y = 0, a = 0;
    for (int i = 0; i < frames; ++i) {
        // The position is stored before the step is taken, so frame 0 is at 0, 0, 0. The data ends
        // up with 5 + 3 * frames numbers, 125 for a walk of 40 frames, and the count in the header
        // has to agree with that.
        data.insert(data.end(), {x, y, a});
        x += step(random), y += step(random), a += 0.5f * step(random);
    }
    Effect e = effectWith(EffectType::stabilizer, {50, method, 0});
    e.data = std::move(data);
    return e;
}

TEST_F(GpuEffects, TransformAndStabiliserMatchTheCpuAwayFromTheOutline)
{
    // Resampling differs at the outline only: compare away from it, and the alpha summed over the frame.
    struct Case {
        Effect effect;
        double scale;
    };
    const auto transform = [](std::vector<double> values) { return effectWith(EffectType::transform, values); };
    // Position x, y, scale, rotation, opacity.
    const std::vector<Case> cases = {
        {transform({0, 0, 100, 0, 100}), 1.0}, {transform({5, -3, 100, 0, 60}), 1.0},
        {transform({0, 0, 70, 15, 100}), 1.0}, {transform({4, 2, 130, -40, 100}), 0.5},
        {transform({0, 0, 0, 0, 100}), 1.0}, {transform({0, 0, 100, 90, 100}), 2.0},
        {stabiliserOfWalk(40, 3, 1), 1.0}, {stabiliserOfWalk(40, 4, 0), 1.0}};
    // The small size is enough here, and the smooth content keeps resampling differences low
    // inside the picture.
    const pelorin::Image source = smoothPicture(kWidth, kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << effectInfo(c.effect.type).name << " "
                                          << lirvo::testing::numbersText({c.effect.params[0].value,
                                                 c.effect.params[1].value, c.effect.params[2].value}));
        const Clip clip = clipWith({c.effect});
        // Frame 20 lies in the middle of the 40 analysed frames, with walk on both sides of it. At
        // frame 0 the walk has not moved yet.
        const std::int64_t frame = c.effect.type == EffectType::stabilizer ? 20 : 0;
        if (c.effect.type == EffectType::stabilizer) {
            // Without this check, an analysis that is turned down could leave both pictures
            // unmoved, and the comparison would pass without testing any stabilising.
            ASSERT_TRUE(stabilizerTransform(c.effect, clip, frame, kWidth, kHeight)) << "the analysis must be valid";
        }
        pelorin::Image cpu = source.createCopy();
        applyClipEffects(cpu, clip, frame, c.scale);
        const pelorin::Image gpu = applyEffects(state, Texture::fromImage(source, 0), clip, frame, c.scale).readBack();
        state.endFrame();
        ASSERT_TRUE(gpu.isValid());
        lirvo::testing::expectCloseAwayFromOutline(gpu, cpu);
    }
}

// Values a file can hold that the pixel routines never see raw: the GPU block gets the CPU's checked value.
TEST_F(GpuEffects, DamagedParametersGiveTheCpuPictures)
{
    using T = EffectType;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // C++ defines no conversion to int for NaN, an infinity or 1e300, so a flip mode or a radius
    // must be limited before it becomes a whole number. A case passes if both chains arrive at the
    // same picture. The sharpen limits 4, 4 and 1.75 are what an amount of 50 gets in the
    // neighbourhood test, as NaN falls back to the default.
    const std::vector<EffectCase> cases = {
        {"blur NaN reads as the default", {effectWith(T::gaussianBlur, {nan})}, kBlur, true},
        {"blur 1e300", {effectWith(T::gaussianBlur, {1e300})}, kBlur, true},
        {"crop NaN and 1e300", {effectWith(T::crop, {nan, 1e300, -1e300, inf})}, kExact},
        {"invert 1e300", {effectWith(T::invert, {1e300})}, kClose},
        {"invert -inf", {effectWith(T::invert, {-inf})}, kClose},
        {"brightness 1e300", {effectWith(T::brightnessContrast, {1e300, nan})}, kClose},
        {"vignette NaN", {effectWith(T::vignette, {nan, 1e300})}, kClose},
        {"sharpen NaN reads as the default", {effectWith(T::sharpen, {nan})}, Tolerance{4, 4, 1.75}},
        {"posterize 1e300", {effectWith(T::posterize, {1e300})}, kBoundary},
        {"flip NaN", {effectWith(T::flip, {nan})}, kExact},
        {"flip 1e300", {effectWith(T::flip, {1e300})}, kExact},
        {"chroma key 1e300", {effectWith(T::chromaKey, {1e300, 1e300, nan, -1e300})}, kBoundary},
        {"mask NaN", {maskEffect(MaskShape::Ellipse, {{maskparam::width, nan}, {maskparam::feather, 1e300}})}, kClose},
    };
    for (const EffectCase& c : cases)
        expectMatches(c);
}

// Writes a .cube table with red running fastest, the order the format prescribes. n must be at
// least 2, because the grid position divides by n - 1.
std::string cubeText(int n, double gamma, double shift)
{
    std::string text = fmt::format("LUT_3D_SIZE {}\n", n);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // Takes a grid index to 0..1, bends it by gamma, shifts it and clamps it. With n =
                // 17, gamma 0.7 and shift 0.05, index 8 is 0.5, becomes about 0.616 and ends at
                // about 0.666. With n = 2 the positions are 0 and 1, which gamma leaves alone.
                const auto v = [&](int i, double s) {
                    return std::clamp(std::pow(double(i) / (n - 1), gamma) + s, 0.0, 1.0);
                };
                // The channels are swapped on purpose: red comes from green, green from blue and
                // blue from red. A loader or shader that mixed up two axes would give clearly
                // different colours.
                text += fmt::format("{:.6f} {:.6f} {:.6f}\n", v(g, shift), v(b, 0.0), v(r, -shift));
            }
    return text;
}

Effect lutEffect(const std::string& path, double intensity)
{
    Effect e = effectWith(EffectType::lut, {intensity});
    e.text = path;
    return e;
}

TEST_F(GpuEffects, LutsMatchTheCpuChain)
{
    lirvo::testing::ScratchFolder folder;
    for (const int n : {2, 17, 33}) {
        const std::string path = (folder.path() / fmt::format("t{}.cube", n)).string();
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a chain opens it.
        std::ofstream(path) << cubeText(n, 0.7, 0.05);
        for (const double intensity : {100.0, 50.0, 0.0})
            expectMatches({fmt::format("lut {} at {}", n, intensity), {lutEffect(path, intensity)},
                           kTwo});
    }
    // Nothing exists at this path, so there is no table to interpolate and no rounding to forgive.
    expectMatches({"missing lut", {lutEffect((folder.path() / "none.cube").string(), 100)}, kExact});
}

// A table whose slices do not fit one row of the GPU's largest texture wraps into further rows.
TEST_F(GpuEffects, LutSlicesWrapIntoRowsPastTheTextureLimit)
{
    // A row takes as many slices of n texels as fit the limit, but no more than n. For 33 points
    // 496 would fit, and 33 are needed.
    EXPECT_EQ(lutLayout(33, 16384).slicesPerRow, 33);
    // 127 slices of 129 texels are 16383, one texel under the limit, so the last two slices go to
    // a second row.
    EXPECT_EQ(lutLayout(129, 16384).slicesPerRow, 127);
    EXPECT_EQ(lutLayout(129, 16384).rows, 2);
    EXPECT_EQ(lutLayout(256, 16384).slicesPerRow, 64);
    EXPECT_EQ(lutLayout(256, 16384).rows, 4);
    EXPECT_EQ(lutLayout(300, 256).slicesPerRow, 0); // cannot be held at all

    lirvo::testing::ScratchFolder folder;
    const std::string path = (folder.path() / "wide.cube").string();
    std::ofstream(path) << cubeText(17, 1.6, -0.05);
    // Set before the first case, so that the table is laid out under the small limit. The fourth
    // row holds just 2 of the 17 slices, which also covers a row that is partly filled.
    state.setMaxTextureSizeForTesting(17 * 5); // five slices a row, four rows
    expectMatches({"lut in rows", {lutEffect(path, 100)}, kTwo});
}

// On the GPU's own limit: a valid 129-point table is past 16384 texels in one row of slices.
TEST_F(GpuEffects, ATableWiderThanTheGpuLimitStillMatchesTheCpu)
{
    constexpr int n = 129;
    // One row would need 129 * 129 = 16641 texels. A GPU that can hold it would not wrap the
    // table, and the test would prove nothing there.
    if (state.maxTextureSize() >= n * n)
        GTEST_SKIP() << "this GPU holds " << n << " slices in one row";
    lirvo::testing::ScratchFolder folder;
    const std::string path = (folder.path() / "large.cube").string();
    std::ofstream(path) << cubeText(n, 0.8, 0.03);
    expectMatches({"129-point lut", {lutEffect(path, 100)}, kTwo});
}

// All ten edits use one path and one state, so a GPU table kept under the path alone would be
// found again and drawn with the old colours.
TEST_F(GpuEffects, AnEditedLutFileIsNeverDrawnWithItsOldTable)
{
    lirvo::testing::ScratchFolder folder;
    const std::string path = (folder.path() / "edited.cube").string();
    for (int edit = 0; edit < 10; ++edit) {
        SCOPED_TRACE(edit);
        {
            // The inner block closes the stream before the time is set. A later flush would write
            // to the file again and replace the time chosen below.
            std::ofstream file(path, std::ios::trunc);
            // Gamma climbs from 0.4 to 2.65 and the shift changes sign with each edit, so two
            // tables in a row differ far beyond the tolerance.
            file << cubeText(9, 0.4 + 0.25 * edit, edit % 2 == 0 ? 0.1 : -0.1);
        }
        // A new modification time for the loader's cache, whatever the file system's clock resolution.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now()
                                                   + std::chrono::seconds(edit + 1));
        expectMatches({"edited lut", {lutEffect(path, 100)}, kTwo});
    }
}

TEST_F(GpuEffects, CurvesMatchTheCpuChain)
{
    CurveSet curves;
    curves.master = {{0.0f, 0.1f}, {0.5f, 0.6f}, {1.0f, 0.9f}};
    curves.red = {{0.0f, 0.0f}, {0.3f, 0.2f}, {1.0f, 1.0f}};
    curves.blue = {{0.0f, 0.2f}, {1.0f, 0.8f}};
    Effect e = makeEffect(EffectType::rgbCurves);
    e.data = curves.encode();
    expectMatches({"curves", {e}, kClose});
    // Without curve data the effect has nothing to change, so no rounding is accepted.
    expectMatches({"identity curves", {makeEffect(EffectType::rgbCurves)}, kExact});
}

TEST_F(GpuEffects, TransparentPixelsPassUnchanged)
{
    using T = EffectType;
    const pelorin::Image clearPicture(pelorin::Image::ARGB, 9, 7);
    // These passes would add colour if they worked on the raw numbers: inverting 0 gives 255. A
    // premultiplied pixel with alpha 0 must keep all its colours at 0, or it would shine through
    // when blended.
    for (const Effect& e : {makeEffect(T::tintaraColor), effectWith(T::brightnessContrast, {50, 50}),
                            makeEffect(T::invert), makeEffect(T::chromaKey), makeEffect(T::colorWheels)}) {
        const pelorin::Image out = applyEffects(state, Texture::fromImage(clearPicture, 0), clipWith({e}), 0, 1.0).readBack();
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(pixel(out, x, y), 0u) << effectInfo(e.type).name;
        state.endFrame();
    }
}

TEST_F(GpuEffects, AnEightEffectChainHoldsAtMostThreeTargets)
{
    using T = EffectType;
    const Clip clip = clipWith({makeEffect(T::invert), makeEffect(T::gaussianBlur), makeEffect(T::blackAndWhite),
                                makeEffect(T::vignette), makeEffect(T::sharpen), makeEffect(T::posterize),
                                makeEffect(T::flip), makeEffect(T::crop)});
    // A state of its own makes the counters start at 0, so they count this chain and nothing else.
    GpuCompositorState fresh;
    const Texture result = applyEffects(fresh, Texture::fromImage(seededPicture(64, 36, 3, false), 0), clip, 0, 1.0);
    EXPECT_FALSE(result.isEmpty());
    // Eight effects fit into three targets only if a pass's input goes back to the pool as soon as
    // no handle holds it. The result is still held here and counts as used.
    EXPECT_LE(fresh.targetsCreated(), 3u);
    EXPECT_LE(fresh.freeTargetCount() + fresh.usedTargetCount(), 3u);
}

TEST_F(GpuEffects, SteadyFramesCreateNoTextures)
{
    using T = EffectType;
    CurveSet curves;
    curves.master = {{0.0f, 0.1f}, {1.0f, 0.9f}};
    Effect curve = makeEffect(T::rgbCurves);
    curve.data = curves.encode();
    const Clip clip = clipWith({makeEffect(T::tintaraColor), makeEffect(T::gaussianBlur),
                                maskEffect(MaskShape::Ellipse, {{maskparam::width, 900}}), bezierMask(false), curve,
                                makeEffect(T::invert), maskEffect(MaskShape::Rectangle, {{maskparam::width, 400}}, true)});
    // Uploaded once, ahead of the frames, so that the layer itself is not made anew in each of
    // them.
    const Texture layer = Texture::fromImage(seededPicture(1920, 1080, 5, true), 0);
    GpuCompositorState fresh;
    applyEffects(fresh, layer, clip, 0, 1.0);
    fresh.endFrame();
    // The first frame may create what it needs, such as targets and tables. The later frames have
    // different numbers, so a texture that is keyed by frame, or rebuilt for each one, raises the
    // count.
    const std::uint64_t afterFirst = fresh.texturesCreated();
    for (int frame = 1; frame < 4; ++frame) {
        applyEffects(fresh, layer, clip, frame, 1.0);
        fresh.endFrame();
    }
    EXPECT_EQ(fresh.texturesCreated(), afterFirst);
}

} // namespace
} // namespace lirvo::gpu
