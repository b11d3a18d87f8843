/*
 * Checks what masks do to pixels, from single coverage values up to whole effect chains and saved
 * projects. Seeded random pictures and coverage go to Python as raw bytes on standard input, numpy
 * recomputes the results, and the bytes that come back must match exactly. Chains are run on plain
 * or striped pictures through applyClipEffects, then probed at points inside and outside each
 * mask. The byte order written in C++ and the order of the take calls in the script form one
 * contract and have to change together.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/ProjectFile.h"
#include "model/io/ProjectFileSequence.h"
#include "pelorin/core/JsonTree.h"
#include "render/LayerEffects.h"
#include "render/MaskCompositing.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace lirvo {
namespace {

using testing::appendRaw;
using testing::rawBytes;
using testing::runPython;

// A random premultiplied picture: every colour channel at most its alpha, some pixels transparent.
pelorin::Image randomPicture(std::mt19937& random, int w, int h)
{
    pelorin::Image picture(pelorin::Image::ARGB, w, h);
    const pelorin::BitmapData bd = picture.getBitmapDataForWriting();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One draw in seven forces alpha 0, which random() % 256 alone would give only once in
            // 256 pixels.
            const std::uint32_t a = random() % 7 == 0 ? 0 : random() % 256;
            std::uint32_t word = a << 24;
            for (int shift = 0; shift < 24; shift += 8)
                word |= (a == 0 ? 0 : random() % (a + 1)) << shift;
            pelorin::storeWord(bd.getPixelPointer(x, y), word);
        }
    return picture;
}

// Reads pixel by pixel through getPixelARGB, so any padding at the end of a row stays out and the
// result is exactly 4 bytes per pixel, row by row, as numpy's uint32 arrays expect.
std::string wordsOf(const pelorin::Image& picture)
{
    const pelorin::BitmapData bd = picture.getBitmapData();
    std::string bytes;
    for (int y = 0; y < bd.height; ++y)
        for (int x = 0; x < bd.width; ++x)
            appendRaw(bytes, bd.getPixelARGB(x, y));
    return bytes;
}

// Coverage over the whole interesting range: below 0, exactly 0 and 1, above 1, and the halves.
std::vector<float> randomCoverage(std::mt19937& random, std::size_t n)
{
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    std::vector<float> c(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A uniform draw would hardly ever hit 0, 1 or 0.5 exactly, so three picks in eight set
        // them outright and the other five draw from -0.2 to 1.2.
        const auto pick = random() % 8;
        c[i] = pick == 0 ? 0.0f : pick == 1 ? 1.0f : pick == 2 ? 0.5f : value(random);
    }
    return c;
}

// numpy's side: float32 products rounded halves away from zero, held to bytes.
constexpr const char* kNumpyPixels = R"(
import sys, numpy as np
def rnd(x): return np.clip(np.sign(x) * np.floor(np.abs(x) + np.float32(0.5)), 0, 255)
def channels(words): return np.stack([(words >> s) & 0xff for s in (0, 8, 16, 24)], -1).astype(np.float32)
def words(ch): ch = ch.astype(np.uint32); return ch[..., 0] | ch[..., 1] << 8 | ch[..., 2] << 16 | ch[..., 3] << 24
data = sys.stdin.buffer.read()
n = int(np.frombuffer(data, np.int32, 1, 0)[0]); pos = 4
def take(dtype, count):
    global pos
    out = np.frombuffer(data, dtype, count, pos); pos += count * np.dtype(dtype).itemsize; return out
)";

TEST(MaskPixels, CoverageMixAndImagesAreBitExactAgainstNumpy)
{
    std::mt19937 random(151);
    constexpr int w = 97, h = 61;
    const std::size_t n = std::size_t(w) * h;
    // Declarators are evaluated from left to right, so the fixed seed gives the same two pictures
    // on each run.
    const pelorin::Image before = randomPicture(random, w, h), effected = randomPicture(random, w, h);
    const std::vector<float> coverage = randomCoverage(random, n);

    // Both functions change their first argument in place, and the untouched pictures are still
    // needed as the blend's source and as the judge's input, hence the copies.
    pelorin::Image cut = before.createCopy();
    applyMaskCoverage(cut, coverage);
    pelorin::Image mixed = effected.createCopy();
    blendByMask(mixed, before, coverage);
    const pelorin::Image grey = coverageImage(coverage, w, h);

    std::string input;
    // The script reads the count from the first 4 bytes and then takes before, effected and
    // coverage in this order.
    appendRaw(input, std::int32_t(n));
    input += wordsOf(before) + wordsOf(effected) + rawBytes(coverage);
    // The script works in float32 to get the same products bit for bit. Coverage of 1 or more
    // keeps the pixel as it is, negative coverage counts as 0, and the rest is multiplied and
    // rounded. Only the grey picture clamps its value at both ends and spreads it over all four
    // bytes.
    const auto judge = runPython(std::string(kNumpyPixels) + R"(
before = channels(take(np.uint32, n)); after = channels(take(np.uint32, n))
c = take(np.float32, n)[:, None]
keep = c >= 1
cut = np.where(keep, before, rnd(before * np.maximum(c, np.float32(0))))
mixed = np.where(keep, after, rnd(before + (after - before) * np.maximum(c, np.float32(0))))
v = np.where(c[:, 0] > 1, 255, np.where(c[:, 0] < 0, 0, rnd(c[:, 0] * np.float32(255)))).astype(np.uint32)
sys.stdout.buffer.write(words(cut).tobytes() + words(mixed).tobytes() + (v * 0x01010101).astype(np.uint32).tobytes())
)", input);
    ASSERT_EQ(judge.exitCode, 0) << judge.err;
    // Three pictures of 97 x 61 pixels at 4 bytes make 71004 bytes. This has to hold before the
    // cuts below, since substr throws when it starts past the end.
    ASSERT_EQ(judge.out.size(), 3 * 4 * n);
    EXPECT_EQ(wordsOf(cut), judge.out.substr(0, 4 * n));
    EXPECT_EQ(wordsOf(mixed), judge.out.substr(4 * n, 4 * n));
    EXPECT_EQ(wordsOf(grey), judge.out.substr(8 * n));
}

TEST(MaskPixels, DocumentedRoundingCases)
{
    pelorin::Image after(pelorin::Image::ARGB, 1, 1), before(pelorin::Image::ARGB, 1, 1);
    pelorin::storeWord(after.getBitmapDataForWriting().data, 0xC9C9C9C9u); // 201
    pelorin::storeWord(before.getBitmapDataForWriting().data, 0x64646464u); // 100
    // Each channel is before + (after - before) * coverage, here 100 + 101 * 0.5.
    blendByMask(after, before, {0.5f});
    EXPECT_EQ(after.getBitmapData().getPixelARGB(0, 0), 0x97979797u); // 150.5 rounds to 151

    // The grey value goes into all four channels: 0.5 * 255 = 127.5 rounds to 128, which is 0x80.
    // NaN fails every comparison, so a plain clamp would not catch it, yet it has to come out as
    // 0.
    const struct {
        float c;
        std::uint32_t pixel;
    } grey[] = {{1.2f, 0xFFFFFFFFu}, {-0.1f, 0u}, {0.5f, 0x80808080u}, {std::nanf(""), 0u}};
    for (const auto& g : grey)
        EXPECT_EQ(coverageImage({g.c}, 1, 1).getBitmapData().getPixelARGB(0, 0), g.pixel) << g.c;

    // Below one pixel a side the picture keeps one transparent pixel on that side.
    for (const auto& [iw, ih] : {std::pair{0, 0}, {0, 5}, {-3, -2}}) {
        const pelorin::Image one = coverageImage({}, iw, ih);
        ASSERT_EQ(one.getWidth(), 1);
        // The sides are held to 1 separately: {0, 5} gives 1 by 5, the other two cases 1 by 1.
        ASSERT_EQ(one.getHeight(), std::max(ih, 1));
        EXPECT_EQ(one.getBitmapData().getPixelARGB(0, 0), 0u);
        EXPECT_EQ(maskImage(MaskState{}, iw, ih, 1.0).getBitmapData().getPixelARGB(0, 0), 0u);
    }
}

TEST(MaskPixels, WrongLengthBuffersChangeNothing)
{
    std::mt19937 random(3);
    const pelorin::Image original = randomPicture(random, 8, 5);
    // The picture has 8 x 5 = 40 pixels, so 39 and 41 miss by one on either side. Coverage of 0.25
    // would visibly change the picture if it were applied.
    for (const std::size_t length : {0u, 39u, 41u, 400u}) {
        const std::vector<float> coverage(length, 0.25f);
        pelorin::Image p = original.createCopy();
        applyMaskCoverage(p, coverage);
        EXPECT_EQ(wordsOf(p), wordsOf(original)) << length;
        pelorin::Image q = original.createCopy();
        // The picture before the effect is a different random one, so even a partial blend would
        // show.
        blendByMask(q, randomPicture(random, 8, 5), coverage);
        EXPECT_EQ(wordsOf(q), wordsOf(original)) << length;
        // There is no picture to leave alone here, so the answer to a wrong length is a
        // transparent one.
        EXPECT_EQ(coverageImage(coverage, 8, 5).getBitmapData().getPixelARGB(3, 3), 0u) << length;
    }
    // A picture of another size than the one before the effect, or not ARGB, is left alone.
    pelorin::Image p = original.createCopy();
    // 5 x 8 is also 40 pixels, so the coverage length fits and only the comparison of width and
    // height can refuse. Coverage 0 would otherwise replace the whole picture with the other one.
    blendByMask(p, randomPicture(random, 5, 8), std::vector<float>(40, 0.0f));
    EXPECT_EQ(wordsOf(p), wordsOf(original));
    pelorin::Image rgb(pelorin::Image::RGB, 8, 5);
    // The length is wrong on purpose: the conversion to ARGB happens all the same, while a real
    // cut with coverage 0 would have left 0 instead of opaque black.
    applyMaskCoverage(rgb, std::vector<float>(7, 0.0f));
    EXPECT_EQ(rgb.getFormat(), pelorin::Image::ARGB); // converted, not cut
    EXPECT_EQ(rgb.getBitmapData().getPixelARGB(2, 2), 0xFF000000u);
}

// Sets only the parameters these tests vary. The rest keep their catalogue values, which put the
// mask in the middle of the layer at full scale and opacity. The flags are stored as 0 or 1
// because a parameter's value is a double.
Effect maskEffect(MaskShape shape, double w, double h, double feather, bool attached = false, bool inverted = false)
{
    Effect e = makeEffect(EffectType::mask);
    e.params[maskparam::shape].value = int(shape);
    e.params[maskparam::width].value = w;
    e.params[maskparam::height].value = h;
    e.params[maskparam::feather].value = feather;
    e.params[maskparam::inverted].value = inverted ? 1 : 0;
    e.params[maskparam::applyTo].value = attached ? 1 : 0;
    return e;
}

TEST(MaskPixels, UnionOfAttachedMasks)
{
    Clip clip;
    // The list index is what combinedMaskCoverage takes: 1 is the rectangle, 2 the inverted
    // ellipse and 3 the bezier added below.
    clip.effects = {makeEffect(EffectType::gaussianBlur), maskEffect(MaskShape::Rectangle, 20, 20, 0, true),
                    maskEffect(MaskShape::Ellipse, 10, 10, 0, true, true)};
    Effect twoPoints = maskEffect(MaskShape::Bezier, 0, 0, 0, true);
    MaskPath line;
    line.points = {{-50, -50, 0, 0, 0, 0}, {50, 50, 0, 0, 0, 0}};
    twoPoints.data = line.encode();
    clip.effects.push_back(twoPoints);

    // The row length of 60 is fixed here, so the lambda fits only coverage made for a layer 60
    // wide.
    const auto at = [](const std::vector<float>& c, int x, int y) { return c[std::size_t(y) * 60 + std::size_t(x)]; };
    // On a 60 by 40 layer the 20 by 20 rectangle spans x 20 to 40 and y 10 to 30, so (30, 20) lies
    // inside it and (2, 2) outside.
    const std::vector<float> rect = combinedMaskCoverage(clip, {1}, 0, 60, 40, 1.0);
    EXPECT_EQ(at(rect, 30, 20), 1.0f);
    EXPECT_EQ(at(rect, 2, 2), 0.0f);
    // The inverted ellipse opens everything outside itself; inside it the rectangle still holds.
    const std::vector<float> both = combinedMaskCoverage(clip, {1, 2}, 0, 60, 40, 1.0);
    EXPECT_EQ(at(both, 30, 20), 1.0f);
    EXPECT_EQ(at(both, 2, 2), 1.0f);
    // A bezier of two points adds nothing; indices outside the list are passed over.
    EXPECT_EQ(combinedMaskCoverage(clip, {3, 7, -1}, 0, 60, 40, 1.0), std::vector<float>(2400, 0.0f));
}

// The word is stored unconverted, so it must already be premultiplied ARGB.
pelorin::Image solidPicture(int w, int h, std::uint32_t word)
{
    pelorin::Image p(pelorin::Image::ARGB, w, h);
    const pelorin::BitmapData bd = p.getBitmapDataForWriting();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pelorin::storeWord(bd.getPixelPointer(x, y), word);
    return p;
}

TEST(MaskChain, ClipMasksMultiplyAndAttachedMasksLimitTheStepAbove)
{
    constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
    // Each run starts from a fresh white layer, so a probed pixel is either untouched white or cut
    // to 0.
    const auto run = [](const Clip& clip) {
        pelorin::Image p = solidPicture(100, 60, kWhite);
        EXPECT_TRUE(applyClipEffects(p, clip, 0, 1.0));
        return p;
    };
    const auto px = [](const pelorin::Image& p, int x, int y) { return p.getBitmapData().getPixelARGB(x, y); };

    // An ellipse 80 wide and a rectangle 30 wide, both hard: only the overlap stays.
    Clip two;
    // The layer's centre is (50, 30). The ellipse spans x 10 to 90 and y 10 to 50, the rectangle x
    // 35 to 65 over the full height.
    two.effects = {maskEffect(MaskShape::Ellipse, 80, 40, 0), maskEffect(MaskShape::Rectangle, 30, 60, 0)};
    const pelorin::Image overlap = run(two);
    EXPECT_EQ(px(overlap, 50, 30), kWhite);
    EXPECT_EQ(px(overlap, 75, 30), 0u); // in the ellipse only
    EXPECT_EQ(px(overlap, 50, 58), 0u); // in the rectangle only

    // A clip mask limited by an attached mask cuts the layer only inside the attached mask.
    Clip limited;
    // The attached mask belongs to the nearest step above it, here the clip mask and not the
    // colour effect. It spans x 25 to 75 and the clip mask x 35 to 65, so x = 70 is cut and x = 95
    // is kept.
    limited.effects = {makeEffect(EffectType::tintaraColor), maskEffect(MaskShape::Rectangle, 30, 60, 0),
                       maskEffect(MaskShape::Rectangle, 50, 60, 0, true)};
    const pelorin::Image cut = run(limited);
    EXPECT_EQ(px(cut, 50, 30), kWhite); // inside both
    EXPECT_EQ(px(cut, 70, 30), 0u);     // inside the attached mask, outside the clip mask: cut
    EXPECT_EQ(px(cut, 95, 30), kWhite); // outside the attached mask: the layer before the step

    // An off attached mask does nothing; an attached mask without a target does nothing.
    Clip off = limited;
    // Without its limit the clip mask cuts everywhere outside x 35 to 65, so x = 95, white a
    // moment ago, is now 0.
    off.effects[2].on = false;
    EXPECT_EQ(px(run(off), 95, 30), 0u);
    Clip orphan;
    // The mask comes first, so no effect stands above it, and the blur below must not pick it up.
    // The probe at (5, 5) lies far outside its 10 by 10 area and would be cut if it acted as a
    // clip mask.
    orphan.effects = {maskEffect(MaskShape::Rectangle, 10, 10, 0, true), makeEffect(EffectType::gaussianBlur)};
    EXPECT_EQ(px(run(orphan), 5, 5), kWhite);

    // The same attached mask after a blur limits the blur to its area: stripes stay sharp outside it.
    Clip blurred;
    blurred.effects = {makeEffect(EffectType::gaussianBlur), maskEffect(MaskShape::Rectangle, 30, 60, 0, true)};
    pelorin::Image stripes = solidPicture(100, 60, kWhite);
    {
        // Even columns turn black and odd ones stay white. The braces end the write access before
        // the picture is copied and drawn on.
        const pelorin::BitmapData bd = stripes.getBitmapDataForWriting();
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; x += 2)
                pelorin::storeWord(bd.getPixelPointer(x, y), 0xFF000000u);
    }
    const pelorin::Image before = stripes.createCopy();
    EXPECT_TRUE(applyClipEffects(stripes, blurred, 0, 1.0));
    // One black and one white column, as both must move towards the other.
    for (const int x : {50, 51})
        EXPECT_NE(px(stripes, x, 30), px(before, x, 30)) << x; // inside: blurred towards grey
    for (const int x : {5, 6, 94, 95})
        EXPECT_EQ(px(stripes, x, 30), px(before, x, 30)) << x; // outside: as it was
}

TEST(MaskChain, RunawayMasksDrawQuietly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Effect> masks;
    // Each value goes into eight parameters, once as a static value and once through keys, which
    // makes 64 masks.
    for (const double v : {1e300, -1e300, nan, std::numeric_limits<double>::infinity()})
        for (const std::size_t index : {maskparam::centreX, maskparam::width, maskparam::feather, maskparam::expansion,
                                        maskparam::rotation, maskparam::scale, maskparam::opacity, maskparam::shape}) {
            Effect e = maskEffect(MaskShape::Ellipse, 40, 30, 5);
            e.params[index].value = v;
            masks.push_back(e);
            e.params[index].keys = {{0, -v}, {100, v}}; // keys on huge values interpolate to NaN or infinities
            masks.push_back(e);
        }
    Effect points = maskEffect(MaskShape::Bezier, 0, 0, 10);
    // The data starts with three numbers, the third being the point count, followed by six floats
    // for each of the 3 points, 21 in all. 3e38 is just under the largest float, so adding two of
    // them already overflows to infinity.
    points.data = {1, 1, 3, 0, 0, 0, 0, 0, 0, 3e38f, 0, 0, 0, 0, 0, 0, 3e38f, 1, 1, -3e38f, 3e38f};
    masks.push_back(points);
    for (const Effect& e : masks) {
        Clip clip;
        // The same mask is used twice, first cutting the clip and then, once attached, limiting
        // the blur.
        clip.effects = {e, makeEffect(EffectType::gaussianBlur), e};
        clip.effects[2].params[maskparam::applyTo].value = 1;
        // Frame 50 lies halfway between the keys at 0 and 100, where interpolation has to combine
        // -v and v.
        for (const std::int64_t frame : {std::int64_t(0), std::int64_t(50)}) {
            pelorin::Image p = solidPicture(40, 30, 0xFF808080u);
            // No pixel is judged, as such masks have no meaningful picture: the call has to return
            // and leave the size alone.
            applyClipEffects(p, clip, frame, 1.0);
            EXPECT_EQ(p.getWidth(), 40);
        }
    }
    // The mask cache outlives a single call, so it is emptied rather than left holding these masks
    // for later tests.
    clearMaskCache();
}

TEST(MaskData, ASavedBezierReadsInPythonAsItsFloatsAndBackEqual)
{
    Clip clip;
    clip.id = 1;
    clip.dur = 10;
    Effect e = maskEffect(MaskShape::Bezier, 0, 0, 10);
    MaskPath path;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-900, 900);
    for (int i = 0; i < 7; ++i)
        path.points.push_back({value(random), value(random), value(random), value(random), value(random), value(random)});
    e.data = path.encode();
    clip.effects.push_back(e);
    Sequence sequence;
    sequence.video.resize(1);
    sequence.audio.resize(1);
    sequence.video[0].clips.push_back(clip);
    const std::string text = sequenceJson(sequence);

    // The script checks the layout itself, 3 + 6 * 7 = 45 numbers here, then narrows JSON's
    // doubles to float32. The decimal text must therefore hold enough digits to give back each
    // float exactly.
    const auto judge = runPython(R"(
import sys, json, numpy as np
doc = json.loads(sys.stdin.read())
data = [e for t in doc['video'] for c in t['clips'] for e in c['effects'] if e['type'] == 'Mask'][0]['data']
n = int(data[2])
assert data[0] == 1 and data[1] == 1 and len(data) == 3 + 6 * n, data[:3]
sys.stdout.buffer.write(np.array(data, np.float32).tobytes())
)", text);
    ASSERT_EQ(judge.exitCode, 0) << judge.err;
    std::vector<float> read(judge.out.size() / 4);
    // Copied bytewise because the string's characters need not be aligned for floats.
    std::memcpy(read.data(), judge.out.data(), read.size() * 4);
    EXPECT_EQ(read, e.data);

    const pelorin::JsonTree tree = pelorin::JsonTree::parse(text);
    ASSERT_TRUE(tree.ok());
    // The way back goes through the project reader and the decoder, so the path has to survive the
    // whole trip and not just the JSON text.
    const auto back = sequenceFromJson(tree.root());
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(MaskPath::decode(back.value->video[0].clips[0].effects[0].data), path);
}

} // namespace
} // namespace lirvo
