// The span kernels and the general blender against pixman, bit for bit, and the vector kernels against
// their one-pixel twins.

#include "pelorin/graphics/Image.h"
#include "pelorin/rasteriser/SpanKernels.h"
#include "pelorin/rasteriser/SpanRouting.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using namespace kernels;

// The alphas and coverages where rounding and the fast paths change.
constexpr std::uint8_t kSpecial[] = {0, 1, 127, 128, 254, 255};

// The seed is fixed, so a run repeats the same inputs and a failing length can be reproduced.
// Values depend on the order of the calls: an extra draw in a test changes the ones after it.
struct Random {
    std::mt19937 rng{1234};
    std::uint8_t byte()
    {
        // One value in three comes from the special set.
        if (rng() % 3 == 0)
            return kSpecial[rng() % 6];
        return std::uint8_t(rng());
    }
    // Makes a premultiplied pixel: no colour channel exceeds alpha. With alpha 128 the channels
    // lie in 0 to 128, and with alpha 0 the whole word is 0.
    std::uint32_t pixel()
    {
        const std::uint32_t a = byte();
        const auto ch = [&] { return a == 0 ? 0u : std::uint32_t(rng() % (a + 1)); };
        return a << 24 | ch() << 16 | ch() << 8 | ch();
    }
    std::vector<std::uint32_t> pixels(int n)
    {
        // Two pixels more than asked for. Tests that start at data() + 1 have one untouched pixel
        // on either side, and comparing whole vectors then reveals a write outside the span.
        std::vector<std::uint32_t> v(std::size_t(n) + 2);
        for (auto& p : v)
            p = pixel();
        return v;
    }
    std::vector<std::uint8_t> bytes(int n)
    {
        // Eight spare bytes let callers start a few bytes in and still have n coverages to read.
        std::vector<std::uint8_t> v(std::size_t(n) + 8);
        for (auto& b : v)
            b = byte();
        return v;
    }
};

// A pixman image released when it goes out of scope.
struct Pix {
    pixman_image_t* image;
    // Left implicit so that the helpers below can return a raw pixman pointer as a Pix, which
    // takes over the one reference it holds.
    Pix(pixman_image_t* i) : image(i) {}
    // A copy would release the same reference twice.
    Pix(const Pix&) = delete;
    Pix& operator=(const Pix&) = delete;
    ~Pix() { pixman_image_unref(image); }
    operator pixman_image_t*() const { return image; }
};

// Wraps the caller's pixels without copying them. They must outlive the image, and as a
// destination the image writes straight into them.
Pix argbImage(std::uint32_t* bits, int n) { return pixman_image_create_bits(PIXMAN_a8r8g8b8, n, 1, bits, n * 4); }

// pixman's a8 rows need a stride of whole words: the bytes are copied into one.
struct A8 {
    std::vector<std::uint32_t> words;
    pixman_image_t* image;
    // Rounds up to whole words and adds one: 5 bytes take 3 words, a stride of 12. Even n = 0 has
    // one word to point at.
    A8(const std::uint8_t* bytes, int n) : words(std::size_t(n + 3) / 4 + 1)
    {
        std::memcpy(words.data(), bytes, std::size_t(n));
        image = pixman_image_create_bits(PIXMAN_a8, n, 1, words.data(), int(words.size()) * 4);
    }
    // The destructor's body runs before the members are destroyed, so the image is released while
    // its words still exist.
    ~A8() { pixman_image_unref(image); }
    // When the image was the destination of a composite, these are the result bytes.
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
};

Pix solid(std::uint32_t premultiplied)
{
    // pixman colours have 16 bits a channel. Multiplying by 257 repeats the byte, so 0x80 becomes
    // 0x8080 and 0xFF becomes 0xFFFF, with both ends of the range kept exact.
    const auto c16 = [&](int shift) { return std::uint16_t(((premultiplied >> shift) & 0xFF) * 257); };
    // The fields run red, green, blue, alpha, so alpha, the top byte of the word, comes last. The
    // channels are already premultiplied, as pixman expects.
    const pixman_color_t c{c16(16), c16(8), c16(0), c16(24)};
    return pixman_image_create_solid_fill(&c);
}

// Composites one row of n pixels with every offset at zero. A null mask means the source is used
// at full strength.
void composite(pixman_op_t op, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst, int n)
{
    pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, n, 1);
}

// Pairs one kernel with the pixman operation it must equal. run draws its own source, colour and
// coverage from the generator and must feed the same values to both sides.
struct KernelCase {
    const char* name;
    // Runs our kernel on dst (n pixels at an unaligned address) and pixman's operation on ref.
    std::function<void(Random&, std::uint32_t* dst, std::uint32_t* ref, int n)> run;
};

TEST(SpanKernels, BlendsEqualPixman)
{
    const std::vector<KernelCase> cases = {
        {"blendArgbSpan = OVER solid",
         [](Random& r, std::uint32_t* dst, std::uint32_t* ref, int n) {
             const std::uint32_t c = r.pixel();
             blendArgbSpan(dst, n, c);
             const Pix s = solid(c), d = argbImage(ref, n);
             composite(PIXMAN_OP_OVER, s, nullptr, d, n);
         }},
        {"blendArgbSpanMasked = OVER solid through a8",
         [](Random& r, std::uint32_t* dst, std::uint32_t* ref, int n) {
             const std::uint32_t c = r.pixel();
             const auto cov = r.bytes(n);
             blendArgbSpanMasked(dst, cov.data(), n, c);
             A8 m(cov.data(), n);
             const Pix s = solid(c), d = argbImage(ref, n);
             composite(PIXMAN_OP_OVER, s, m.image, d, n);
         }},
        {"blendArgbPixels = OVER a8r8g8b8",
         [](Random& r, std::uint32_t* dst, std::uint32_t* ref, int n) {
             auto src = r.pixels(n);
             blendArgbPixels(dst, src.data() + 1, n);
             const Pix s = argbImage(src.data() + 1, n), d = argbImage(ref, n);
             composite(PIXMAN_OP_OVER, s, nullptr, d, n);
         }},
        {"blendArgbPixelsWithAlpha = OVER a8r8g8b8 through a solid alpha",
         [](Random& r, std::uint32_t* dst, std::uint32_t* ref, int n) {
             auto src = r.pixels(n);
             const std::uint32_t a = r.byte();
             blendArgbPixelsWithAlpha(dst, src.data() + 1, n, a);
             // The mask is a solid image of which just the alpha matters, so the constant a scales
             // the source as a uniform coverage would.
             const Pix s = argbImage(src.data() + 1, n), m = solid(a << 24), d = argbImage(ref, n);
             composite(PIXMAN_OP_OVER, s, m, d, n);
         }},
        {"blendArgbPixelsMasked = OVER a8r8g8b8 through a8",
         [](Random& r, std::uint32_t* dst, std::uint32_t* ref, int n) {
             auto src = r.pixels(n);
             const auto cov = r.bytes(n);
             blendArgbPixelsMasked(dst, src.data() + 1, cov.data(), n);
             A8 m(cov.data(), n);
             const Pix s = argbImage(src.data() + 1, n), d = argbImage(ref, n);
             composite(PIXMAN_OP_OVER, s, m.image, d, n);
         }},
        {"scaleArgbPixels = SRC through a solid alpha",
         [](Random& r, std::uint32_t* dst, std::uint32_t* ref, int n) {
             auto src = r.pixels(n);
             const std::uint32_t a = r.byte();
             scaleArgbPixels(dst, src.data() + 1, n, a);
             const Pix s = argbImage(src.data() + 1, n), m = solid(a << 24), d = argbImage(ref, n);
             // SRC discards what was in the destination, so the result is the source times a /
             // 255, whatever the row held before.
             composite(PIXMAN_OP_SRC, s, m, d, n);
         }},
        {"replaceArgbSpanMasked = OUT_REVERSE, then ADD, through a8",
         [](Random& r, std::uint32_t* dst, std::uint32_t* ref, int n) {
             const std::uint32_t c = r.pixel();
             const auto cov = r.bytes(n);
             replaceArgbSpanMasked(dst, cov.data(), n, c);
             A8 m(cov.data(), n);
             const Pix opaque = solid(0xFFFFFFFF), s = solid(c), d = argbImage(ref, n);
             // Replacing through coverage takes two steps, each rounded on its own. The first
             // keeps destination times (1 - coverage); the second adds colour times coverage.
             // Coverage 255 leaves just the colour and coverage 0 leaves the old pixel. A single
             // rounded sum could differ in the last bit.
             composite(PIXMAN_OP_OUT_REVERSE, opaque, m.image, d, n);
             composite(PIXMAN_OP_ADD, s, m.image, d, n);
         }},
        {"TargetView::blendSpan on ARGB = OVER a8r8g8b8 through a8",
         [](Random& r, std::uint32_t* dst, std::uint32_t* ref, int n) {
             auto src = r.pixels(n);
             const auto cov = r.bytes(n);
             // The view's origin is (3, 7), so the span at x = 3, y = 7 must land on the first
             // pixel of dst. A kernel call that ignored the origin would write elsewhere.
             const TargetView view{reinterpret_cast<std::uint8_t*>(dst), n, 1, n * 4, Image::ARGB, 3, 7};
             view.blendSpan(3, 7, n, src.data() + 1, 0, cov.data(), false);
             A8 m(cov.data(), n);
             const Pix s = argbImage(src.data() + 1, n), d = argbImage(ref, n);
             composite(PIXMAN_OP_OVER, s, m.image, d, n);
         }},
    };
    Random r;
    for (const auto& c : cases)
        for (int n = 0; n <= 67; ++n)
            for (int round = 0; round < 4; ++round) {
                // The second copy is taken before the kernel runs, so both sides blend onto the
                // same background.
                std::vector<std::uint32_t> ours = r.pixels(n);
                std::vector<std::uint32_t> theirs = ours;
                // One pixel in, so that the rows are not 16-byte aligned.
                if (n > 0)
                    c.run(r, ours.data() + 1, theirs.data() + 1, n);
                // Compares the spare pixels at both ends as well as the span. For n = 0 nothing
                // has run and the vectors are trivially equal.
                ASSERT_EQ(ours, theirs) << c.name << ", length " << n;
            }
}

// Our RGB (bytes R, G, B) is pixman's b8g8r8; single channel is a8.
TEST(SpanKernels, GeneralBlenderEqualsPixmanOnRgbAndAlphaTargets)
{
    Random r;
    // Runs the two formats through one body. Lengths up to 67 cover short spans as well as long
    // ones with a remainder.
    for (const auto& [format, pixmanFormat, bytesPerPixel] :
         {std::tuple{Image::RGB, PIXMAN_b8g8r8, 3}, std::tuple{Image::SingleChannel, PIXMAN_a8, 1}})
        for (int n = 1; n <= 67; ++n)
            for (const bool withSource : {false, true}) {
                // Rounds the row up to whole words, which pixman requires of a stride: 5 RGB
                // pixels are 15 bytes and take 16.
                const int stride = (n * bytesPerPixel + 3) / 4 * 4;
                std::vector<std::uint32_t> ourWords(std::size_t(stride) / 4), theirWords;
                auto* ours = reinterpret_cast<std::uint8_t*>(ourWords.data());
                // Fills just the row's own bytes. The padding stays zero on both sides, so the
                // final comparison of words also shows a write past the last pixel.
                for (int i = 0; i < n * bytesPerPixel; ++i)
                    ours[i] = r.byte();
                theirWords = ourWords;
                auto src = r.pixels(n);
                const std::uint32_t colour = r.pixel();
                const auto cov = r.bytes(n);
                const TargetView view{ours, n, 1, stride, format, 0, 0};
                // A null source pointer makes the blender use the colour; otherwise it takes the
                // pixels. Both go through the same coverage, as does pixman below.
                view.blendSpan(0, 0, n, withSource ? src.data() : nullptr, colour, cov.data(), false);
                A8 m(cov.data(), n);
                const Pix s = withSource ? argbImage(src.data(), n) : solid(colour);
                const Pix d = pixman_image_create_bits(pixmanFormat, n, 1, theirWords.data(), stride);
                composite(PIXMAN_OP_OVER, s, m.image, d, n);
                ASSERT_EQ(ourWords, theirWords) << "format " << format << ", length " << n << (withSource ? ", pixels" : ", colour");
            }
}

TEST(SpanKernels, MaskProductsEqualPixmanSrcThroughAMask)
{
    Random r;
    for (int n = 1; n <= 67; ++n) {
        const auto a = r.bytes(n), b = r.bytes(n);
        const std::uint8_t alpha = r.byte();
        // Sized to exactly n, with no spare bytes at the end.
        std::vector<std::uint8_t> product(static_cast<std::size_t>(n)), scaled(static_cast<std::size_t>(n));
        multiplyMasks(product.data(), a.data(), b.data(), n);
        scaleMask(scaled.data(), a.data(), alpha, n);
        A8 src(a.data(), n), mask(b.data(), n), out1(a.data(), n), out2(a.data(), n);
        // SRC of one a8 image through another stores their product divided by 255 and rounded: 128
        // by 128 is 64.25 and gives 64.
        composite(PIXMAN_OP_SRC, src.image, mask.image, out1.image, n);
        // Scaling by one alpha is the same operation with a uniform mask, so a solid image stands
        // in for the row of bytes.
        const Pix solidAlpha = solid(std::uint32_t(alpha) << 24);
        composite(PIXMAN_OP_SRC, src.image, solidAlpha, out2.image, n);
        // Just the first n bytes are compared; what lies beyond them in the pixman row is padding.
        ASSERT_EQ(0, std::memcmp(product.data(), out1.data(), std::size_t(n))) << n;
        ASSERT_EQ(0, std::memcmp(scaled.data(), out2.data(), std::size_t(n))) << n;
    }
}

// Text, shape and picture edges: runs of blank and fully covered pixels, which the vector blends skip or
// store whole, between partly covered ones, under opaque and translucent colours; and pictures whose runs of
// opaque pixels are stored without reading what lies under them.
TEST(SpanKernels, MaskedBlendOfBlankAndCoveredRunsEqualsScalar)
{
  for (const bool baseline : {false, true}) {
    SCOPED_TRACE(baseline ? "baseline vectors" : "widest vectors");
    // A global switch that restricts which vector kernels are used, so the body runs once for each
    // setting.
    useBaselineVectorsOnly(baseline);
    // Made anew in each pass, so both settings see the same inputs.
    Random r;
    // Runs up to 20 long, so that whole vector blocks of one kind come up as well as mixed ones.
    const auto runs = [&](int n, auto pick) {
        // Builds a row from runs of 1 to 20 equal kinds; pick turns the kind, 0 to 2, into a
        // value, and is called again for each element of the run.
        std::vector<decltype(pick(0))> v;
        while (v.size() < std::size_t(n)) {
            const int kind = int(r.rng() % 3), run = 1 + int(r.rng() % 20);
            for (int k = 0; k < run; ++k)
                v.push_back(pick(kind));
        }
        // Cuts off the overshoot of the last run and leaves one element beyond n, so that a row of
        // length 0 still has storage.
        v.resize(std::size_t(n) + 1);
        return v;
    };
    for (int n = 0; n <= 70; ++n) {
        // Kind 0 is blank, kind 1 is fully covered and kind 2 is mixed bytes, so blocks of one
        // sort meet blocks of another at changing positions.
        const auto cov = runs(n, [&](int kind) { return std::uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : r.byte()); });
        // Two kinds in three give opaque pixels with random colours; the rest are random
        // premultiplied pixels, which may be opaque as well.
        const auto src = runs(n, [&](int kind) { return kind == 0 ? r.pixel() : 0xFF000000u | std::uint32_t(r.rng() & 0xFFFFFF); });
        const auto base = r.pixels(n);
        // One opaque colour, one translucent and one random. In the second, the channels 0x40,
        // 0x20 and 0x10 stay below alpha 0x80, as premultiplied colours must.
        for (const std::uint32_t colour : {0xFF101010u, 0x80402010u, r.pixel()}) {
            auto a = base, b = base;
            blendArgbSpanMasked(a.data(), cov.data(), n, colour);
            scalar::blendArgbSpanMasked(b.data(), cov.data(), n, colour);
            ASSERT_EQ(a, b) << "length " << n << ", colour " << std::hex << colour;
        }
        // Fresh copies of the same background, so this comparison does not build on the results of
        // the one before.
        auto a = base, b = base;
        blendArgbPixelsMasked(a.data(), src.data(), cov.data(), n);
        scalar::blendArgbPixelsMasked(b.data(), src.data(), cov.data(), n);
        ASSERT_EQ(a, b) << "pixels through coverage, length " << n;
        a = base, b = base;
        blendArgbPixels(a.data(), src.data(), n);
        scalar::blendArgbPixels(b.data(), src.data(), n);
        ASSERT_EQ(a, b) << "pixels, length " << n;
    }
  }
  // Sets the switch back, since it would otherwise carry over into the tests that run later in the
  // process.
  useBaselineVectorsOnly(false);
}

TEST(SpanKernels, VectorKernelsEqualTheirScalarTwins)
{
  for (const bool baseline : {false, true}) {
    SCOPED_TRACE(baseline ? "baseline vectors" : "widest vectors");
    useBaselineVectorsOnly(baseline);
    Random r;
    for (int n = 0; n <= 67; ++n)
        for (int offset = 0; offset < 4; ++offset) {
            // The extra elements leave room for a start up to three pixels in, with unused pixels
            // still following the span.
            const auto src = r.pixels(n + 4);
            const auto cov = r.bytes(n + 4);
            const std::uint32_t colour = r.pixel(), alpha = r.byte();
            const auto base = r.pixels(n + 4);
            // Runs both kernels on copies of the same background at the same offset, then compares
            // the whole buffers, so a write before or after the span counts as a failure too.
            const auto check = [&](const char* name, auto vectorKernel, auto scalarKernel) {
                auto a = base, b = base;
                vectorKernel(a.data() + offset);
                scalarKernel(b.data() + offset);
                ASSERT_EQ(a, b) << name << ", length " << n << ", offset " << offset;
            };
            // The source always starts one pixel in while the destination moves through four
            // offsets, so the two are aligned alike in some rounds and differently in others.
            const std::uint32_t* s = src.data() + 1;
            const std::uint8_t* c = cov.data() + offset;
            check("fillArgbSpan", [&](std::uint32_t* d) { fillArgbSpan(d, n, colour); }, [&](std::uint32_t* d) { scalar::fillArgbSpan(d, n, colour); });
            check("blendArgbSpan", [&](std::uint32_t* d) { blendArgbSpan(d, n, colour); }, [&](std::uint32_t* d) { scalar::blendArgbSpan(d, n, colour); });
            check("blendArgbSpanMasked", [&](std::uint32_t* d) { blendArgbSpanMasked(d, c, n, colour); },
                  [&](std::uint32_t* d) { scalar::blendArgbSpanMasked(d, c, n, colour); });
            check("replaceArgbSpanMasked", [&](std::uint32_t* d) { replaceArgbSpanMasked(d, c, n, colour); },
                  [&](std::uint32_t* d) { scalar::replaceArgbSpanMasked(d, c, n, colour); });
            check("blendArgbPixels", [&](std::uint32_t* d) { blendArgbPixels(d, s, n); }, [&](std::uint32_t* d) { scalar::blendArgbPixels(d, s, n); });
            check("blendArgbPixelsWithAlpha", [&](std::uint32_t* d) { blendArgbPixelsWithAlpha(d, s, n, alpha); },
                  [&](std::uint32_t* d) { scalar::blendArgbPixelsWithAlpha(d, s, n, alpha); });
            check("blendArgbPixelsMasked", [&](std::uint32_t* d) { blendArgbPixelsMasked(d, s, c, n); },
                  [&](std::uint32_t* d) { scalar::blendArgbPixelsMasked(d, s, c, n); });
            check("scaleArgbPixels", [&](std::uint32_t* d) { scaleArgbPixels(d, s, n, alpha); },
                  [&](std::uint32_t* d) { scalar::scaleArgbPixels(d, s, n, alpha); });
            // In place, the way fill sources apply their opacity.
            check("scaleArgbPixels in place", [&](std::uint32_t* d) { scaleArgbPixels(d, d, n, alpha); },
                  [&](std::uint32_t* d) { scalar::scaleArgbPixels(d, d, n, alpha); });
            // Glyph rows grown towards their brightest neighbours, with rows above and below and at an edge
            // of the glyph, where the row stands in for the missing one.
            const auto up = r.bytes(n + 4), down = r.bytes(n + 4);
            // Goes from no growth through small and middle weights to 256, the largest used here.
            for (const std::uint32_t weight : {0u, 1u, 64u, 256u})
                for (const bool edge : {false, true}) {
                    // The 7 marks bytes that the kernel must leave alone, before the offset and
                    // after the n written ones.
                    std::vector<std::uint8_t> ours(std::size_t(n) + 4, 7), theirs = ours;
                    // At the top edge the row itself is passed as the row above, so the two
                    // pointers are equal and the kernel must cope with that overlap of its inputs.
                    const std::uint8_t* above = edge ? c : up.data() + 1;
                    growCoverageRow(ours.data() + offset, c, above, down.data(), n, weight);
                    scalar::growCoverageRow(theirs.data() + offset, c, above, down.data(), n, weight);
                    ASSERT_EQ(ours, theirs) << "growCoverageRow, length " << n << ", weight " << weight << (edge ? ", top row" : "");
                }
        }
  }
  useBaselineVectorsOnly(false);
}

TEST(SpanKernels, MaskedRectangleEqualsItsScalarTwin)
{
    for (const bool baseline : {false, true}) {
        SCOPED_TRACE(baseline ? "baseline vectors" : "widest vectors");
        useBaselineVectorsOnly(baseline);
        Random r;
        // Glyph-sized boxes, the coverage exactly as long as the contract says, so that a read past its end shows.
        for (int width = 0; width <= 19; ++width)
            for (const int height : {1, 2, 5})
                for (const int gap : {0, 3}) {
                    const int coverageStride = width + gap;
                    // The last row has no gap after it. Width 4, gap 3 and height 5 need 4 * 7 + 4
                    // = 32 bytes, not 35.
                    std::vector<std::uint8_t> coverage(std::size_t(std::max(0, (height - 1) * coverageStride + width)));
                    for (auto& c : coverage) {
                        const int kind = int(r.rng() % 3);
                        c = kind == 0 ? 0 : kind == 1 ? 255 : r.byte();
                    }
                    // About half the colours are made opaque. Raising alpha to 255 keeps the pixel
                    // valid, since its channels were no larger than the old alpha.
                    const std::uint32_t colour = r.rng() % 2 ? (r.pixel() | 0xFF000000u) : r.pixel();
                    // Rows are 24 pixels apart and the widest box is 19, starting one pixel in, so
                    // there are pixels beside the box that must keep their values.
                    constexpr int kStride = 24;
                    const auto base = r.pixels(kStride * height);
                    auto ours = base, theirs = base;
                    // Both strides are in bytes, hence the factor 4 for the pixels and none for
                    // the coverage.
                    blendArgbRectMasked(reinterpret_cast<std::uint8_t*>(ours.data() + 1), kStride * 4, coverage.data(), coverageStride, width, height,
                                        colour);
                    scalar::blendArgbRectMasked(reinterpret_cast<std::uint8_t*>(theirs.data() + 1), kStride * 4, coverage.data(), coverageStride,
                                                width, height, colour);
                    ASSERT_EQ(ours, theirs) << width << " x " << height << ", gap " << gap;
                }
    }
    useBaselineVectorsOnly(false);
}

TEST(SpanKernels, BilinearEqualsItsScalarTwin)
{
  for (const bool baseline : {false, true}) {
    SCOPED_TRACE(baseline ? "baseline vectors" : "widest vectors");
    useBaselineVectorsOnly(baseline);
    Random r;
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t p[4] = {r.pixel(), r.pixel(), r.pixel(), r.pixel()};
        // Weights are usually 0 to 255. Every seventh i for wx, and every fifth for wy, takes 0 or
        // 256 instead, the two ends where one of the neighbours counts in full; at multiples of 35
        // both do.
        const std::uint32_t wx = i % 7 == 0 ? 256 * (r.rng() % 2) : r.rng() % 256, wy = i % 5 == 0 ? 256 * (r.rng() % 2) : r.rng() % 256;
        ASSERT_EQ(bilinear(p[0], p[1], p[2], p[3], wx, wy), scalar::bilinear(p[0], p[1], p[2], p[3], wx, wy)) << wx << " " << wy;
    }
    // Rows of samples, stepping forwards, backwards and by less than a texel, from odd starts.
    const auto top = r.pixels(64), bottom = r.pixels(64);
    const auto* t = reinterpret_cast<const std::uint8_t*>(top.data());
    const auto* b = reinterpret_cast<const std::uint8_t*>(bottom.data());
    // Positions hold the texel in the upper 32 bits and the fraction below. The steps are about
    // 1.3, -0.75 and 0.21 texels, and zero, which samples one place again and again.
    for (const std::int64_t step : {std::int64_t(0x14CCCCCCD), std::int64_t(-0x0C0000001), std::int64_t(0x35555555), std::int64_t(0)})
        for (int n = 0; n <= 23; ++n) {
            // The backward row starts near texel 40.5, and 22 steps of -0.75 take it to about 24.
            // The forward rows start near 1.6 and reach about 30 at most, so all of them stay
            // inside the 64 texels.
            const std::int64_t start = step < 0 ? (std::int64_t(40) << 32) + 0x7FFFFFFF : std::int64_t(0x1A0000000) + n * 0x01234567;
            const std::uint32_t wy = std::uint32_t(n * 11) % 257;
            // One element more than the row, filled with 7: it shows a write past the end and
            // gives a row of length 0 valid storage.
            std::vector<std::uint32_t> ours(std::size_t(n) + 1, 7), theirs(std::size_t(n) + 1, 7);
            bilinearRow(t, b, start, step, wy, n, ours.data());
            scalar::bilinearRow(t, b, start, step, wy, n, theirs.data());
            ASSERT_EQ(ours, theirs) << "step " << step << ", length " << n;
            // The same row in its two halves, each against its twin, and down of across against the whole.
            std::vector<std::uint16_t> acrossTop(4 * std::size_t(n) + 1, 7), acrossBottom = acrossTop, twinTop = acrossTop;
            // The horizontal half writes four 16-bit values for a sample, one per channel, still
            // unrounded to bytes. Top and bottom are sampled at the same positions, so the
            // vertical half can mix them element by element.
            bilinearAcross(t, start, step, n, acrossTop.data());
            bilinearAcross(b, start, step, n, acrossBottom.data());
            scalar::bilinearAcross(t, start, step, n, twinTop.data());
            ASSERT_EQ(acrossTop, twinTop) << "step " << step << ", length " << n;
            // The row's own weight, then both ends of the range and their neighbours. One pair of
            // across rows serves them all, because the vertical weight enters only in the second
            // half.
            for (const std::uint32_t w : {wy, 0u, 1u, 255u, 256u}) {
                std::vector<std::uint32_t> halves(std::size_t(n) + 1, 7), twin(std::size_t(n) + 1, 7), whole(std::size_t(n) + 1, 7);
                bilinearDown(acrossTop.data(), acrossBottom.data(), w, n, halves.data());
                scalar::bilinearDown(acrossTop.data(), acrossBottom.data(), w, n, twin.data());
                scalar::bilinearRow(t, b, start, step, w, n, whole.data());
                ASSERT_EQ(halves, twin) << "step " << step << ", length " << n << ", down " << w;
                // Splitting the work must not change the rounding: across followed by down gives
                // the same bits as the scalar kernel that does both at once.
                ASSERT_EQ(halves, whole) << "step " << step << ", length " << n << ", down " << w;
                bilinearRow(t, b, start, step, w, n, halves.data());
                ASSERT_EQ(halves, whole) << "whole row, step " << step << ", length " << n << ", down " << w;
            }
        }
    // Channels at their extremes, where the down step's lanes reach the ends of their range.
    {
        std::vector<std::uint32_t> ones(20, 0xFFFFFFFFu), mixed(20);
        // Every third texel is transparent black and the others are opaque white, so neighbouring
        // samples swing between the lowest and the highest channel values.
        for (std::size_t k = 0; k < mixed.size(); ++k)
            mixed[k] = k % 3 ? 0xFFFFFFFFu : 0;
        for (const auto* rows : {&ones, &mixed}) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(rows->data());
            std::vector<std::uint16_t> across(4 * 17);
            // Starts at 0.75 of a texel and moves by 0.09375, so 17 samples end at 2.25 and pass
            // over several texel boundaries.
            bilinearAcross(row, 0x0C0000000, 0x0C0000000 / 8, 17, across.data());
            for (const std::uint32_t w : {0u, 1u, 127u, 255u, 256u}) {
                std::vector<std::uint32_t> halves(17), whole(17);
                // The same row is given above and below, so the vertical weight should make no
                // difference to the value, whatever the extremes in the lanes.
                bilinearDown(across.data(), across.data(), w, 17, halves.data());
                scalar::bilinearRow(row, row, 0x0C0000000, 0x0C0000000 / 8, w, 17, whole.data());
                ASSERT_EQ(halves, whole) << "down " << w;
            }
        }
    }
    // Scattered samples of a 16 x 4 image, weights over their whole range.
    const auto image = r.pixels(64);
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(image.data());
    std::vector<BilinearSample> samples;
    // Offsets take rows 0 to 2 and columns 0 to 14, so the neighbours to the right and below still
    // lie within the 16 x 4 image. The weights include 256.
    for (int i = 0; i < 41; ++i)
        samples.push_back({std::ptrdiff_t((r.rng() % 3) * 64 + (r.rng() % 15) * 4), std::uint32_t(r.rng() % 257), std::uint32_t(r.rng() % 257)});
    for (int n = 0; n <= 41; ++n) {
        std::vector<std::uint32_t> ours(std::size_t(n) + 1, 7), theirs(std::size_t(n) + 1, 7);
        // 64 is the stride in bytes of a row of 16 pixels. The same sample list is cut at growing
        // lengths, so the remainders after whole vector blocks are covered.
        bilinearSamples(pixels, 64, samples.data(), n, ours.data());
        scalar::bilinearSamples(pixels, 64, samples.data(), n, theirs.data());
        ASSERT_EQ(ours, theirs) << "length " << n;
    }
    // Runs through affine maps inside a 40 x 20 image: shrunk and tilted, mirrored, on whole and half texels
    // (weights 0 and 128), and from a negative device column.
    const auto big = r.pixels(40 * 20);
    const auto* bigPixels = reinterpret_cast<const std::uint8_t*>(big.data());
    for (const AffineRun& run : {AffineRun{0.8f, 1.3f, 0.13f, 2.7f, 3}, AffineRun{-0.9f, 36.0f, -0.21f, 15.3f, 3},
                                 AffineRun{1.0f, 2.0f, 0.0f, 4.0f, 3}, AffineRun{0.25f, 7.0f, 0.5f, 1.0f, 1}, AffineRun{0.5f, 10.0f, 0.3f, 9.1f, -5}})
        for (int n = 0; n <= 23; ++n) {
            std::vector<std::uint32_t> ours(std::size_t(n) + 1, 7), theirs(std::size_t(n) + 1, 7);
            // 160 is the stride in bytes of 40 pixels.
            bilinearAffine(bigPixels, 160, run, n, ours.data());
            scalar::bilinearAffine(bigPixels, 160, run, n, theirs.data());
            ASSERT_EQ(ours, theirs) << "per x " << run.uPerX << ", length " << n;
        }
  }
  useBaselineVectorsOnly(false);
}

TEST(SpanKernels, Mul255OfEveryPairIsRoundedDivision)
{
    std::string ours;
    // The position in the string encodes the pair, x * 256 + a. The script walks x and a in the
    // same nesting, so the loops must not be swapped on one side.
    for (std::uint32_t x = 0; x < 256; ++x)
        for (std::uint32_t a = 0; a < 256; ++a)
            ours.push_back(char(mul255(x, a)));
    // Python rounds exact halves to the even number, but none arise: x * a / 255 can never end in
    // one half, because 255 is odd. The expected bytes are therefore plain nearest integers.
    const auto result = lirvo::testing::runPython(R"PY(
import sys
data = sys.stdin.buffer.read()
want = bytes(round(x * a / 255) for x in range(256) for a in range(256))
bad = [i for i in range(65536) if data[i] != want[i]]
print('ok' if not bad else 'x %d a %d: %d, not %d' % (bad[0] // 256, bad[0] % 256, data[bad[0]], want[bad[0]]))
)PY",
                                                  ours);
    // The output is compared with its newline, and the interpreter's error text is shown if the
    // script itself failed.
    EXPECT_EQ(result.out, "ok\n") << result.err;
}

TEST(SpanKernels, RectangleKernels)
{
    // Three ways of filling give the same pixels: one column, a byte clear, word by word.
    for (const auto& [width, colour] : {std::pair{1, 0x80402010u}, std::pair{70, 0u}, std::pair{70, 0xFF00FF00u}, std::pair{5, 0u}}) {
        // Rows are 80 pixels apart and at most 70 are filled, so the rest of each row must keep
        // its old value.
        std::vector<std::uint32_t> px(std::size_t(80) * 3, 0x12345678u);
        fillArgbRect(reinterpret_cast<std::uint8_t*>(px.data()), 80 * 4, width, 3, colour);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 80; ++x)
                ASSERT_EQ(px[std::size_t(y * 80 + x)], x < width ? colour : 0x12345678u) << width << " " << x << "," << y;
    }
    // A picture of rows without gaps, long enough to be filled as one run: every word, none past either end.
    {
        constexpr int kW = 640, kH = 420;
        // One guard word before the picture and one after it. The stride equals the width, so the
        // rows join without a gap.
        std::vector<std::uint32_t> px(std::size_t(kW) * kH + 2, 0x12345678u);
        fillArgbRect(reinterpret_cast<std::uint8_t*>(px.data() + 1), kW * 4, kW, kH, 0xFF336699u);
        EXPECT_EQ(px.front(), 0x12345678u);
        EXPECT_EQ(px.back(), 0x12345678u);
        EXPECT_EQ(std::count(px.begin() + 1, px.end() - 1, 0xFF336699u), std::ptrdiff_t(kW) * kH);
    }
    // Half-transparent black over opaque white.
    std::vector<std::uint32_t> white(8, 0xFFFFFFFFu);
    // The stride of 16 bytes is one row of 4 pixels, so the 4 x 2 box covers the vector. White
    // keeps 255 - 128 = 127, or 0x7F, and alpha is 128 + 127 = 255.
    blendArgbRect(reinterpret_cast<std::uint8_t*>(white.data()), 16, 4, 2, 0x80000000u);
    EXPECT_EQ(white[0], 0xFF7F7F7Fu);
    EXPECT_EQ(white[7], 0xFF7F7F7Fu);

    // Edge pixels are blended over at their offsets, the ninth is ignored, the interior written.
    std::vector<std::uint32_t> row(20, 0xFF000000u);
    kernels::EdgePixel edges[9];
    // Offsets count from the box's first pixel at row[5]. The first four edges are at -1 to -4,
    // the other five at 10 to 14, all clear of the interior at 0 to 3.
    for (int i = 0; i < 9; ++i)
        edges[i] = {i < 4 ? -1 - i : 6 + i, 0x40404040u};
    fillArgbRectWithEdgePixels(reinterpret_cast<std::uint8_t*>(row.data() + 5), 80, 4, 1, 0xFFFFFFFFu, edges, 9);
    EXPECT_EQ(row[4], overPixel(0x40404040u, 0xFF000000u));
    EXPECT_EQ(row[5], 0xFFFFFFFFu);
    EXPECT_EQ(row[5 + 13], overPixel(0x40404040u, 0xFF000000u)); // the eighth, offset 13
    EXPECT_EQ(row[5 + 14], 0xFF000000u);                          // the ninth is not drawn
    std::vector<std::uint32_t> untouched(4, 7);
    // A box of width 0 with no edge pixels must write nothing, and the null edge pointer goes with
    // a count of 0.
    fillArgbRectWithEdgePixels(reinterpret_cast<std::uint8_t*>(untouched.data()), 16, 0, 1, 0xFFFFFFFFu, nullptr, 0);
    EXPECT_EQ(untouched, std::vector<std::uint32_t>(4, 7));
}

} // namespace
} // namespace pelorin
