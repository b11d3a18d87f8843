/*
 * Checks the image resampler against references that share none of its code: filter weights and
 * whole images go to numpy scripts, and a third script resizes the same pixels with PIL. Those
 * three tests pack inputs and results into one byte stream through judge::Packer and expect the
 * script to print exactly "ok". The stream has no separators, so the order of the put calls and
 * the order of the reads in the script must change together. Hand-worked cases and checks of
 * formats, bad sizes and premultiplied colours run without a script. The random engines have fixed
 * seeds, so a failure repeats.
 */
#include "pelorin/graphics/ImageResampling.h"

#include "Judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace pelorin {
namespace {

// The filter rule and its weights, written once for the python judges.
const char* const kPythonWeights = R"(
import numpy as np
RADIUS = {1: 1.0, 2: 2.0, 3: 3.0}
def kernel(q, t):
    if q == 1: return np.where(t < 1, 1 - t, 0.0)
    if q == 2: return np.where(t < 1, 1.5 * t**3 - 2.5 * t**2 + 1, np.where(t < 2, -0.5 * t**3 + 2.5 * t**2 - 4 * t + 2, 0.0))
    if q == 3:
        pt = np.pi * np.maximum(t, 1e-300)
        return np.where(t < 1e-9, 1.0, np.where(t >= 3, 0.0, 3 * np.sin(pt) * np.sin(pt / 3) / (pt * pt)))
    return np.where(t < 0.5, 1.0, 0.0)
def weights(src, dst, q):
    # firsts, counts and a (dst x maxcount) array of normalised weights, zero past each count
    scale = dst / src; i = np.arange(dst); c = (i + 0.5) / scale - 0.5
    if q == 0:
        return np.clip(np.floor(c + 0.5), 0, src - 1).astype(np.int64), np.ones(dst, np.int64), np.ones((dst, 1))
    f = min(scale, 1.0); R = RADIUS.get(q, 0.5) / f
    first = np.floor(c - R).astype(np.int64); last = np.ceil(c + R).astype(np.int64); n = last - first + 1
    k = np.arange(n.max()); j = first[:, None] + k[None, :]
    w = np.where(k[None, :] < n[:, None], kernel(q, np.abs((j - c[:, None]) * f)), 0.0)
    s = w.sum(1); w = np.where(s[:, None] != 0, w / np.where(s == 0, 1, s)[:, None], w)
    return first, n, w
def matrix(src, dst, q):
    # the whole pass as a dense matrix, taps outside the source folded onto the edge pixels
    first, n, w = weights(src, dst, q); m = np.zeros((dst, src))
    for k in range(w.shape[1]):
        cols = np.clip(first + k, 0, src - 1); np.add.at(m, (np.arange(dst), cols), np.where(k < n, w[:, k], 0))
    return m
)";

TEST(Resampling, WeightsMatchNumpy)
{
    std::mt19937 engine(1651);
    struct Pair {
        int source, destination;
    };
    // The fixed pairs hold the extremes: one pixel in or out, equal sizes, and the ends of the
    // random scale range below (37 to 1, and 400 to 3800, which is 9.5 times).
    std::vector<Pair> pairs = {{4, 2}, {1, 9}, {37, 1}, {4000, 108}, {400, 3800}, {1, 1}, {3, 4000}, {4000, 4000}};
    for (int i = 0; i < 8; ++i) {
        const int source = 1 + int(engine() % 4000);
        // Draws the scale evenly in its logarithm, so shrinking and enlarging both get their
        // share: a draw of 0 gives 1/37 and a draw of 999 gives 9.5. The clamp below matters for
        // small sources, since 1 pixel at 1/37 would round to a destination of 0.
        const double scale = std::exp(std::log(1.0 / 37) + (std::log(9.5) - std::log(1.0 / 37)) * (engine() % 1000) / 999.0);
        pairs.push_back({source, std::clamp(int(std::lround(source * scale)), 1, 4000)});
    }
    judge::Packer out;
    // Qualities 5 and -1 have no kernel of their own in the reference; both fall through to its
    // box of radius 0.5.
    for (const int quality : {0, 1, 2, 3, 5, -1})
        for (const Pair& p : pairs) {
            const auto contributions = buildResampleWeights(p.source, p.destination, quality);
            // The script reads exactly p.destination pairs after the header, so a list of another
            // length would shift everything read after it. The test stops here instead.
            ASSERT_EQ(int(contributions.size()), p.destination);
            out.put(std::int32_t(quality)).put(std::int32_t(p.source)).put(std::int32_t(p.destination));
            // All first/count pairs go before any weight, because the script has to sum the counts
            // to know how many floats follow.
            for (const auto& c : contributions)
                out.put(std::int32_t(c.first)).put(std::int32_t(c.weights.size()));
            for (const auto& c : contributions)
                out.putAll(c.weights);
        }
    // Tap positions and counts must be equal, while weights may differ by 1e-6, since the packed
    // ones are floats and the reference works in doubles. The boolean mask drops the zero padding
    // after each count and reads row by row, which is the order the weights were packed in.
    const std::string script = std::string(kPythonWeights) + R"(
import sys
data = sys.stdin.buffer.read(); i = 0; worst = 0.0
while i < len(data):
    q, src, dst = np.frombuffer(data, '<i4', 3, i); i += 12
    fc = np.frombuffer(data, '<i4', 2 * dst, i).reshape(dst, 2); i += 8 * dst
    first, n, w = weights(int(src), int(dst), int(q))
    if not (np.array_equal(fc[:, 0], first) and np.array_equal(fc[:, 1], n)): print('taps', q, src, dst); sys.exit()
    total = int(n.sum()); got = np.frombuffer(data, '<f4', total, i).astype(np.float64); i += 4 * total
    want = w[np.arange(w.shape[1])[None, :] < n[:, None]]
    worst = max(worst, float(np.max(np.abs(got - want))))
print('ok' if worst <= 1e-6 else 'worst %g' % worst)
)";
    EXPECT_EQ(judge::run(script, out.bytes()), "ok");
}

TEST(Resampling, PartCases)
{
    // Worked by hand: the scale is 0.5, so output 0 is centred at 0.5 / 0.5 - 0.5 = 0.5 and the
    // radius grows from 1 to 2. Taps run from floor(-1.5) = -2 to ceil(2.5) = 3, six in all. The
    // raw weights 0, 0.25, 0.75, 0.75, 0.25, 0 sum to 2 and are divided by it. The negative first
    // tap and the zero end weights are part of the result; nothing is trimmed to the source here.
    const auto halve = buildResampleWeights(4, 2, 1);
    EXPECT_EQ(halve[0].first, -2);
    const std::vector<float> want = {0.0f, 0.125f, 0.375f, 0.375f, 0.125f, 0.0f};
    EXPECT_EQ(halve[0].weights, want);

    // The centres lie at -0.25, 0.25, 0.75 and 1.25; rounding them gives source pixels 0, 0, 1, 1,
    // hence i / 2 with a single weight of 1.
    const auto doubled = buildResampleWeights(2, 4, 0);
    ASSERT_EQ(doubled.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(doubled[std::size_t(i)].first, i / 2);
        EXPECT_EQ(doubled[std::size_t(i)].weights, std::vector<float>{1.0f});
    }

    // Two different qualities outside 0 to 3 must give the same taps and weights, so an unknown
    // number selects the box filter and is not an error.
    const auto box5 = buildResampleWeights(7, 3, 5), boxMinus = buildResampleWeights(7, 3, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(box5[std::size_t(i)].first, boxMinus[std::size_t(i)].first);
        EXPECT_EQ(box5[std::size_t(i)].weights, boxMinus[std::size_t(i)].weights);
    }

    // With one source column, all horizontal taps fold onto it and the normalised weights add up
    // to 1, so widening must not change a value. The height stays 3, which makes the vertical pass
    // an identity even for Lanczos. The half-transparent pixel shows that the stored values
    // survive as they are. The handle is const, but its pixels can still be written.
    const Image column(Image::ARGB, 1, 3);
    column.setPixelAt(0, 0, Colour(0xFF102030));
    column.setPixelAt(0, 1, Colour(0x80FFFFFF));
    column.setPixelAt(0, 2, Colour(0xFF000000));
    const Image wide = column.rescaled(10, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(wide.getBitmapData().getPixelARGB(x, y), column.getBitmapData().getPixelARGB(0, y)) << x << "," << y;
    EXPECT_EQ(column.getVersion(), 3); // the three writes; resampling only reads
}

TEST(Resampling, RescaledKeepsFormatsAndValidPremultipliedData)
{
    // A null image and a width or height below 1 give an invalid image as the result.
    EXPECT_FALSE(Image().rescaled(4, 4, 3).isValid());
    const Image small(Image::RGB, 5, 4);
    EXPECT_FALSE(small.rescaled(0, 4, 3).isValid());
    EXPECT_FALSE(small.rescaled(4, -1, 3).isValid());
    // Asking for the size the image already has still produces a separate image with its own id,
    // so a caller can write to the result without touching the source.
    const Image same = small.rescaled(5, 4, 3);
    EXPECT_TRUE(same.isValid());
    EXPECT_NE(same.getUniqueId(), small.getUniqueId());

    struct Case {
        int format, want;
    };
    // Known formats are kept, while the unknown format 9 comes out as ARGB. Going from 6 by 6 to
    // 13 by 3 enlarges one axis and shrinks the other.
    for (const Case c : {Case{Image::ARGB, Image::ARGB}, Case{Image::RGB, Image::RGB},
                         Case{Image::SingleChannel, Image::SingleChannel}, Case{9, Image::ARGB}})
        EXPECT_EQ(Image(c.format, 6, 6).rescaled(13, 3, 2).getFormat(), c.want) << c.format;

    // Sharp edges between opaque and clear pixels make cubic and Lanczos ring; colours stay at most alpha.
    const Image edges(Image::ARGB, 16, 16);
    // Blocks 3 wide and 5 high alternate between opaque white and red at alpha 0x20, so both
    // passes cross steep edges in alpha and in colour.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            edges.setPixelAt(x, y, ((x / 3 + y / 5) % 2) ? Colour(0xFFFFFFFF) : Colour(0x20FF0000));
    for (const int quality : {2, 3})
        for (const int size : {5, 23, 40}) {
            const Image r = edges.rescaled(size, 37 - size, quality);
            const BitmapData bd = r.getBitmapData();
            for (int y = 0; y < bd.height; ++y)
                for (int x = 0; x < bd.width; ++x) {
                    // In premultiplied data no colour byte may exceed the alpha byte. Filters with
                    // negative weights can overshoot colour and alpha by different amounts, so the
                    // limit has to be enforced after filtering.
                    const std::uint32_t p = bd.getPixelARGB(x, y), a = p >> 24;
                    ASSERT_TRUE(((p >> 16) & 255) <= a && ((p >> 8) & 255) <= a && (p & 255) <= a) << std::hex << p;
                }
        }
}

// Random pixels in any of the three formats: noise over a smooth ramp, so filters see both.
Image randomImage(int format, int width, int height, std::mt19937& engine);

// Noise in the middle of the byte range, so that no filter's ringing leaves 0..255 between the two
// passes (PIL rounds and clips its intermediate rows to bytes, the resampler keeps floats).
Image midRangeImage(int format, int width, int height, std::mt19937& engine)
{
    const Image image(format, width, height);
    const BitmapData bd = image.getBitmapDataForWriting();
    // Both ends are included: mid(60, 200) picks one of 141 values.
    const auto mid = [&engine](int lo, int hi) { return std::uint8_t(lo + int(engine() % unsigned(hi - lo + 1))); };
    // The four draws in one call may be evaluated in any order, which changes only the channel a
    // number lands in. The script receives the finished pixels, so the comparison doesn't depend
    // on it.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bd.setPixelColour(x, y, Colour::fromRGBA(mid(60, 200), mid(60, 200), mid(60, 200), mid(150, 230)));
    return image;
}

Image randomImage(int format, int width, int height, std::mt19937& engine)
{
    const Image image(format, width, height);
    const BitmapData bd = image.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The ramp runs from 0 at the top left to 255 at the bottom right, where x + y reaches
            // width + height - 2. That divisor is 0 for a single pixel, hence the lower bound of
            // 1.
            const std::uint32_t ramp = std::uint32_t(255 * (x + y) / std::max(1, width + height - 2));
            const std::uint32_t noise = std::uint32_t(engine());
            // About a quarter of the pixels are fully opaque; the rest average the ramp with a
            // noise byte, which can't pass 255.
            const std::uint32_t a = (engine() % 4 == 0) ? 255 : (ramp + (noise >> 24)) / 2;
            bd.setPixelColour(x, y, Colour::fromRGBA(std::uint8_t(noise), std::uint8_t(noise >> 8),
                                                     std::uint8_t((noise >> 16) / 2 + ramp / 2), std::uint8_t(a)));
        }
    return image;
}

// The pixel bytes of an image, rows without padding; ARGB reordered to red, green, blue, alpha.
std::string packedPixels(const Image& image)
{
    std::string bytes;
    const BitmapData bd = image.getBitmapData();
    for (int y = 0; y < bd.height; ++y)
        for (int x = 0; x < bd.width; ++x) {
            const std::uint8_t* p = bd.getPixelPointer(x, y);
            // ARGB pixels lie in memory as blue, green, red, alpha. The other formats are copied
            // byte for byte, pixelStride bytes a pixel, which has to match the 3 and 1 channels
            // the scripts assume.
            if (bd.format == Image::ARGB)
                bytes += {char(p[2]), char(p[1]), char(p[0]), char(p[3])};
            else
                bytes.append(reinterpret_cast<const char*>(p), std::size_t(bd.pixelStride));
        }
    return bytes;
}

TEST(Resampling, MatchesANumpyResamplerInEveryFormat)
{
    std::mt19937 engine(1652);
    judge::Packer out;
    for (const int format : {Image::ARGB, Image::RGB, Image::SingleChannel})
        for (const int quality : {0, 1, 2, 3, 5})
            for (int round = 0; round < 6; ++round) {
                // Sizes start at 1, so some sources are narrower than the filter and most of their
                // taps fold onto an edge pixel.
                const int w = 1 + int(engine() % 40), h = 1 + int(engine() % 40);
                const int nw = 1 + int(engine() % 60), nh = 1 + int(engine() % 60);
                const Image source = randomImage(format, w, h, engine);
                const Image result = source.rescaled(nw, nh, quality);
                // The script works out the channel count of both images from the requested format,
                // so a result in another format would be read at the wrong offsets.
                ASSERT_EQ(result.getFormat(), format);
                for (const int v : {format, quality, w, h, nw, nh})
                    out.put(std::int32_t(v));
                const std::string a = packedPixels(source), b = packedPixels(result);
                out.putBytes(reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
                out.putBytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
            }
    // The reference multiplies by one dense matrix per axis in doubles and rounds once, after both
    // passes; a byte may differ by 1. RGB gets an alpha plane of 255 for the calculation, which
    // leaves the limit of colour to alpha without effect, and loses it again before the
    // comparison.
    const std::string script = std::string(kPythonWeights) + R"(
import sys
data = sys.stdin.buffer.read(); i = 0; worst = 0
while i < len(data):
    fmt, q, w, h, nw, nh = (int(v) for v in np.frombuffer(data, '<i4', 6, i)); i += 24
    ch = {1: 4, 2: 3, 3: 1}[fmt]
    src = np.frombuffer(data, np.uint8, w * h * ch, i).reshape(h, w, ch).astype(np.float64); i += w * h * ch
    got = np.frombuffer(data, np.uint8, nw * nh * ch, i).reshape(nh, nw, ch).astype(np.int64); i += nw * nh * ch
    if fmt == 2: src = np.concatenate([src, np.full((h, w, 1), 255.0)], -1)
    mx, my = matrix(w, nw, q), matrix(h, nh, q)
    res = np.einsum('yr,rxc->yxc', my, np.einsum('xs,rsc->rxc', mx, src))
    res = np.clip(np.floor(res + 0.5), 0, 255)
    if res.shape[2] == 4: res[..., :3] = np.minimum(res[..., :3], res[..., 3:4])
    if fmt == 2: res = res[..., :3]
    worst = max(worst, int(np.max(np.abs(res - got))))
    if worst > 1: print('format', fmt, 'quality', q, (w, h), '->', (nw, nh), 'differs by', worst); sys.exit()
print('ok')
)";
    EXPECT_EQ(judge::run(script, out.bytes()), "ok");
}

TEST(Resampling, AgreesWithPIL)
{
    std::mt19937 engine(1653);
    struct Size {
        int w, h, nw, nh;
    };
    // Odd sizes: no output centre falls exactly between two source pixels, nor a box edge exactly on
    // one, where the result would hang on how the scale rounds.
    const Size sizes[] = {{97, 61, 41, 131}, {201, 151, 57, 33}, {65, 63, 129, 97}, {301, 41, 31, 77}};
    judge::Packer out;
    // Only the two formats the script has a PIL mode for are used: premultiplied RGBa for ARGB and
    // L for a single channel.
    for (const int format : {Image::ARGB, Image::SingleChannel})
        for (const int quality : {0, 1, 2, 3, 5})
            for (const Size& s : sizes) {
                const Image source = midRangeImage(format, s.w, s.h, engine);
                const Image result = source.rescaled(s.nw, s.nh, quality);
                for (const int v : {format, quality, s.w, s.h, s.nw, s.nh})
                    out.put(std::int32_t(v));
                const std::string a = packedPixels(source), b = packedPixels(result);
                out.putBytes(reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
                out.putBytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
            }
    // PIL cuts a filter off at the image border and renormalises it, while the resampler folds
    // outside taps onto the edge pixel, so filtered results are compared only where all taps lie
    // inside. For 97 to 41 at quality 1 the radius is 2.37: output 0, centred at 0.68, is left
    // out, and output 1, centred at 3.05, counts. Nearest must match at every pixel. An empty
    // selection is reported as a failure, so the check can't pass without comparing anything.
    const std::string script = R"(
import sys
import numpy as np
from PIL import Image
FILTERS = {0: Image.NEAREST, 1: Image.BILINEAR, 2: Image.BICUBIC, 3: Image.LANCZOS, 5: Image.BOX}
RADIUS = {0: 0, 1: 1, 2: 2, 3: 3, 5: 0.5}
def inner(src, dst, q):
    # output indices whose taps all lie inside the source
    scale = dst / src; c = (np.arange(dst) + 0.5) / scale - 0.5; R = RADIUS[q] / min(scale, 1)
    return (np.floor(c - R) >= 0) & (np.ceil(c + R) <= src - 1)
data = sys.stdin.buffer.read(); i = 0
while i < len(data):
    fmt, q, w, h, nw, nh = (int(v) for v in np.frombuffer(data, '<i4', 6, i)); i += 24
    ch, mode = (4, 'RGBa') if fmt == 1 else (1, 'L')
    src = data[i:i + w * h * ch]; i += w * h * ch
    got = np.frombuffer(data, np.uint8, nw * nh * ch, i).reshape(nh, nw, ch).astype(np.int64); i += nw * nh * ch
    ref = np.asarray(Image.frombytes(mode, (w, h), src).resize((nw, nh), FILTERS[q])).reshape(nh, nw, ch).astype(np.int64)
    if ch == 4 and q != 0: # the same limit of colour to alpha that the resampler applies
        ref[..., :3] = np.minimum(ref[..., :3], ref[..., 3:4])
    d = np.abs(got - ref)
    if q == 0:
        if d.max() != 0: print('nearest differs', (w, h, nw, nh), fmt); sys.exit()
        continue
    mask = inner(h, nh, q)[:, None] & inner(w, nw, q)[None, :]
    inside = d[np.broadcast_to(mask[..., None], d.shape)]
    if inside.size == 0: print('no inner pixels', (w, h, nw, nh)); sys.exit()
    if inside.max() > 2 or inside.mean() > 0.5:
        print('quality', q, 'format', fmt, (w, h, nw, nh), 'max', inside.max(), 'mean', inside.mean()); sys.exit()
print('ok')
)";
    EXPECT_EQ(judge::run(script, out.bytes()), "ok");
}

} // namespace
} // namespace pelorin
