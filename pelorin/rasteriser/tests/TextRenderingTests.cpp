// Text through the software renderer: which glyphs come from the cache, where they land, the gamma the
// text colour picks, threads, bad input, and a title card that an OCR program reads.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/tests/Judge.h"
#include "pelorin/rasteriser/GlyphCache.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/rasteriser/TextGamma.h"
#include "testsupport/CountingNew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

// Test text comes from the own rasteriser, whatever the machine's text settings.
[[maybe_unused]] const bool ownRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    // The constant exists only so that this lambda runs during static initialisation, before the
    // first test asks for a face. The last argument of setenv replaces a value the environment
    // already had.
    return true;
}();

// One face shared by the tests and their threads. It is looked up on the first call, and C++ runs
// a static's initialiser once even when several threads arrive together. The size 12 serves only
// the lookup, as placed() and the layouts wrap the face in fonts of their own size.
const std::shared_ptr<Typeface>& dejaVu()
{
    static const std::shared_ptr<Typeface> face = Font("DejaVu Sans", 12, Font::plain).getTypeface();
    return face;
}

// `c` must be ASCII: where char is signed, a negative one would become a huge code point. (x, y)
// is the glyph's origin on the baseline, not the corner of its box.
PlacedGlyph placed(char c, float height, float x, float y, int style = Font::plain)
{
    PlacedGlyph g{Font(dejaVu(), height, style), dejaVu()->getGlyphIndex(std::uint32_t(c)), std::uint32_t(c), x, y, 0};
    return g;
}

FillStyle solid(std::uint32_t argb)
{
    FillStyle f;
    f.colour = Colour(argb);
    return f;
}

Image filled(int w, int h, std::uint32_t argb)
{
    Image image(Image::ARGB, w, h);
    SoftwareRenderer r(image, {0, 0}, 1.0f);
    r.setFill(solid(argb));
    r.fillRect(Rectangle<int>{0, 0, w, h}, true);
    return image;
}

std::uint32_t pixel(const Image& image, int x, int y) { return image.getBitmapData().getPixelARGB(x, y); }

// Walks the size of `a` only, so `b` must be at least as large, and any surplus in `b` goes
// unnoticed.
bool sameImages(const Image& a, const Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pixel(a, x, y) != pixel(b, x, y))
                return false;
    return true;
}

// Whether drawing one glyph under `t` asks the cache: a size no other test uses makes a new entry.
TEST(SoftwareRendererText, OnlyUprightUniformTextUpTo200PixelsComesFromTheCache)
{
    struct Case {
        const char* what;
        float height;
        AffineTransform t;
        bool cached;
    };
    // The size that counts is height times scale: 100 x 2 = 200 sits on the limit, 100.125 x 2.5 =
    // 250.3 is past it. The small heights are an eighth apart, so an entry left by one row cannot
    // hide the lookup of another. The mirrored row maps x to 80 - x: its glyph runs left from 70
    // and stays in the picture.
    const Case cases[] = {
        {"size 200 under a scale of 2", 100.0f, AffineTransform(2, 0, 0, 0, 2, 0), true},
        {"size 250 under a scale of 2.5", 100.125f, AffineTransform(2.5f, 0, 0, 0, 2.5f, 0), false},
        {"a small translated glyph", 13.125f, AffineTransform(1, 0, 7.5f, 0, 1, 3), true},
        {"rotated", 13.25f, AffineTransform::rotation(0.1f), false},
        {"sheared", 13.375f, AffineTransform(1, 0.2f, 0, 0, 1, 0), false},
        {"mirrored", 13.5f, AffineTransform(-1, 0, 80, 0, 1, 0), false},
        {"scaled unevenly", 13.625f, AffineTransform(1, 0, 0, 0, 1.5f, 0), false},
    };
    GlyphCache& cache = GlyphCache::getInstance();
    for (const auto& c : cases) {
        Image image = filled(500, 300, 0xFFFFFFFF);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        // With the baseline one height down, the large cases put it at rows 200 and 250.3 after
        // scaling, still inside the 300 rows, so the ink count below has something to find.
        const PlacedGlyph g = placed('W', c.height, 10, c.height);
        // The cache is shared by the whole process and already holds other tests' glyphs, so only
        // the difference across the draw means anything.
        const std::size_t before = cache.getNumEntries();
        r.drawGlyphs(&g, 1, c.t);
        EXPECT_EQ(cache.getNumEntries() - before, c.cached ? 1u : 0u) << c.what;
        // Drawn either way.
        int inked = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 500; ++x)
                inked += pixel(image, x, y) != 0xFFFFFFFF;
        EXPECT_GT(inked, 20) << c.what;
    }
}

TEST(SoftwareRendererText, WhitespaceIsNeverLookedUpAndFacelessGlyphsAreSkipped)
{
    GlyphCache& cache = GlyphCache::getInstance();
    Image image = filled(60, 40, 0xFFFFFFFF);
    SoftwareRenderer r(image, {0, 0}, 1.0f);
    std::vector<PlacedGlyph> run;
    // The glyph numbers are an H's, so any lookup would add an entry at this size.
    for (const std::uint32_t ch : {9u, 10u, 13u, 32u, 0x3000u}) {
        PlacedGlyph g = placed('H', 17.875f, 5, 30);
        // Only the character changes while the glyph number stays an H's, so the skip has to be
        // decided by the character.
        g.character = ch;
        run.push_back(g);
    }
    PlacedGlyph faceless = placed('H', 17.875f, 5, 30);
    faceless.font = Font(std::shared_ptr<Typeface>(), 17.875f, Font::plain);
    run.push_back(faceless);
    const std::size_t before = cache.getNumEntries();
    r.drawGlyphs(run.data(), run.size(), {});
    EXPECT_EQ(cache.getNumEntries(), before);
    // An unchanged entry count alone would also fit a glyph drawn around the cache, as large or
    // rotated ones are, so the picture must be blank too.
    EXPECT_TRUE(sameImages(image, filled(60, 40, 0xFFFFFFFF)));
}

// The placed glyph is the cached coverage at the quarter-pixel phase and whole-pixel row of its origin,
// through the table the colour picks.
TEST(SoftwareRendererText, GlyphsLandOnTheirPhaseAndRowThroughTheColoursGamma)
{
    struct Case {
        const char* what;
        std::uint32_t text, ground;
        bool gradient;
        int table; // -1: coverage as it is
    };
    const Case cases[] = {
        {"black on white: no table", 0xFF000000, 0xFFFFFFFF, false, -1},
        {"white on black: the strongest table", 0xFFFFFFFF, 0xFF000000, false, 8},
        {"white gradient on black: no table", 0xFFFFFFFF, 0xFF000000, true, -1},
    };
    // Worked placement: x = 10.6 is column 10 plus 0.6, which is 2.4 quarters and so phase 2; y =
    // 27.5 goes to row 28, the half rounding up.
    const float x = 10.6f, y = 27.5f, height = 24;
    const int column = 10, row = 28, phase = 2;
    // The expected picture is built from the same cache entry the renderer should use, so this
    // test checks position and gamma, not the glyph's shape.
    const auto glyph = GlyphCache::getInstance().lookup(*dejaVu(), dejaVu()->getGlyphIndex('g'), height, 1, phase, false, false);
    // An empty glyph would make every expected pixel plain ground, and the comparison would prove
    // nothing about text.
    ASSERT_GT(glyph->width, 0);
    for (const auto& c : cases) {
        Image image = filled(60, 50, c.ground);
        {
            SoftwareRenderer r(image, {0, 0}, 1.0f);
            FillStyle fill = solid(c.text);
            if (c.gradient) {
                // Both ends of the gradient have the same colour, so the pixels should match a
                // solid fill except for the gamma table, which a gradient does not get.
                fill.kind = FillStyle::gradientKind;
                fill.gradient = std::make_shared<ColourGradient>(Colour(c.text), Point<float>{0, 0}, Colour(c.text), Point<float>{60, 0}, false);
            }
            r.setFill(fill);
            const PlacedGlyph g = placed('g', height, x, y);
            r.drawGlyphs(&g, 1, {});
        }
        const bool dark = c.text == 0xFF000000;
        int wrong = 0;
        for (int py = 0; py < 50; ++py)
            for (int px = 0; px < 60; ++px) {
                // Turns a picture position into one inside the glyph's bitmap, whose corner lies
                // at glyph->x, glyph->y from the origin. Outside the bitmap the coverage stays 0,
                // so stray ink anywhere in the picture counts as wrong. The table is applied to
                // that 0 as well and must leave it 0.
                const int gx = px - column - glyph->x, gy = py - row - glyph->y;
                int cov = 0;
                if (gx >= 0 && gy >= 0 && gx < glyph->width && gy < glyph->height)
                    cov = glyph->coverage[std::size_t(gy * glyph->width + gx)];
                if (c.table >= 0)
                    cov = textGammaTables()[std::size_t(c.table)][std::size_t(cov)];
                // For opaque black on white or white on black, blending reduces to the coverage
                // itself: 200 gives a grey of 255 - 200 = 55 on white, and 200 on black.
                const std::uint32_t v = std::uint32_t(dark ? 255 - cov : cov);
                wrong += pixel(image, px, py) != (0xFF000000 | v << 16 | v << 8 | v);
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST(SoftwareRendererText, AnItalicFaceIsNotSlantedAgain)
{
    const auto oblique = Font("DejaVu Sans", 12, Font::italic).getTypeface();
    ASSERT_NE(oblique, nullptr);
    // If the machine answered with an upright face, slanting it would be right and the checks
    // below would test the wrong thing.
    ASSERT_TRUE(oblique->getFont().getIsItalic());
    Image image = filled(60, 40, 0xFFFFFFFF);
    SoftwareRenderer r(image, {0, 0}, 1.0f);
    const std::uint32_t l = oblique->getGlyphIndex('l');
    const PlacedGlyph g{Font(oblique, 19.125f, Font::italic), l, 'l', 5, 30, 0};
    r.drawGlyphs(&g, 1, {});
    GlyphCache& cache = GlyphCache::getInstance();
    // Taken after the draw and before either lookup. The unslanted lookup must find the entry the
    // draw made; the slanted one must add an entry, which shows the draw had not made it. The
    // origin's whole x of 5 is why both ask for phase 0.
    const std::size_t after = cache.getNumEntries();
    cache.lookup(*oblique, l, 19.125f, 1, 0, false, false);
    EXPECT_EQ(cache.getNumEntries(), after) << "the glyph drawn was the face's own, unslanted";
    cache.lookup(*oblique, l, 19.125f, 1, 0, true, false);
    EXPECT_EQ(cache.getNumEntries(), after + 1);
}

// Through a clip of two rectangles, a path clip and a layer, the text is the same as drawn whole and cut
// afterwards by the same masks.
TEST(SoftwareRendererText, ClipsAndLayersCutTextAsTheyCutFills)
{
    GlyphLayout layout;
    layout.addLineOfText(Font(dejaVu(), 22, Font::plain), "Clipped text", 4, 30);
    const auto draw = [&](bool clipped) {
        Image image = filled(150, 40, 0xFFF0F0F0);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        if (clipped) {
            RectangleList list;
            list.add({0, 0, 40, 40});
            // Rectangles are x, y, width, height, so this one covers columns 60 to 149 and leaves
            // 40 to 59 as the gap tested below.
            list.add({60, 0, 90, 40});
            r.clipToRectangleList(list);
            Path ellipse;
            // Centre (75, 20), radii 75 and 40: the picture shows only the middle of its height,
            // so the ellipse cuts at the left and right ends. The test further down normalises by
            // the same numbers.
            ellipse.addEllipse(0, -20, 150, 80);
            r.clipToPath(ellipse, {});
        }
        // A layer composites with its own rounding, so both pictures have one.
        r.beginTransparencyLayer(0.8f);
        r.setFill(solid(0xFF203040));
        r.drawGlyphs(layout.getGlyphs().data(), layout.getGlyphs().size(), {});
        return image;
    };
    const Image whole = draw(false), cut = draw(true);
    int inside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 150; ++x) {
            const bool inRects = x < 40 || x >= 60;
            const float nx = (float(x) + 0.5f - 75) / 75, ny = (float(y) + 0.5f - 20) / 40;
            if (!inRects)
                EXPECT_EQ(pixel(cut, x, y), 0xFFF0F0F0u) << x << "," << y;
            else if (nx * nx + ny * ny < 0.8f) { // well inside the ellipse: the clip mask is 255 there
                EXPECT_EQ(pixel(cut, x, y), pixel(whole, x, y)) << x << "," << y;
                ++inside;
            }
        }
    // Keeps the comparison from passing on too few pixels; the two rectangles hold 130 x 40 =
    // 5200.
    EXPECT_GT(inside, 1000);
}

// Into an RGB picture text takes the general span route; on an opaque ground it must give the ARGB route's
// colours.
TEST(SoftwareRendererText, RgbPicturesGetTheSameTextAsArgbOnes)
{
    GlyphLayout layout;
    // The fractional start of 3.4 keeps the first glyph off a whole pixel.
    layout.addLineOfText(Font(dejaVu(), 16, Font::plain), "Thumbnail title", 3.4f, 20);
    const auto draw = [&](int format, std::uint32_t text) {
        Image image(format, 140, 28);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setFill(solid(0xFF305070));
        r.fillRect(Rectangle<int>{0, 0, 140, 28}, true);
        r.setFill(solid(text));
        r.drawGlyphs(layout.getGlyphs().data(), layout.getGlyphs().size(), {});
        return image;
    };
    // Opaque white, opaque black and a half-transparent yellow, so that blending by the colour's
    // own alpha is compared as well as coverage.
    for (const std::uint32_t text : {0xFFFFFFFFu, 0xFF000000u, 0x80FFE000u}) {
        const Image argb = draw(Image::ARGB, text), rgb = draw(Image::RGB, text);
        int differing = 0, inked = 0;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 140; ++x) {
                differing += pixel(argb, x, y) != pixel(rgb, x, y);
                inked += pixel(argb, x, y) != 0xFF305070u;
            }
        EXPECT_EQ(differing, 0) << std::hex << text;
        EXPECT_GT(inked, 200) << std::hex << text;
    }
}

TEST(SoftwareRendererText, BadSizesAndPositionsDrawNothingAndStayBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float height, x, y;
    };
    // 1e30 is finite but far outside int, where a float conversion is undefined in C++, so a check
    // for NaN and infinity alone would not cover these rows.
    for (const Case c : {Case{nan, 5, 20}, Case{-5, 5, 20}, Case{0, 5, 20}, Case{20, 1e30f, 20}, Case{20, 5, -1e30f},
                         Case{20, nan, 20}, Case{20, 5, inf}, Case{inf, 5, 20}}) {
        Image image = filled(40, 30, 0xFFFFFFFF);
        {
            SoftwareRenderer r(image, {0, 0}, 1.0f);
            const PlacedGlyph g = placed('H', c.height, c.x, c.y);
            r.drawGlyphs(&g, 1, {});
        }
        EXPECT_TRUE(sameImages(image, filled(40, 30, 0xFFFFFFFF))) << c.height << " " << c.x << " " << c.y;
    }
    // A glyph a billion pixels high goes to the outline fill, which allocates no more than the clip needs.
    Image image = filled(40, 30, 0xFFFFFFFF);
    SoftwareRenderer r(image, {0, 0}, 1.0f);
    // The origin lies 300 million pixels left of the picture and 500 million below its top, so the
    // picture falls within the glyph's extent and the draw cannot be dismissed as off-screen.
    const PlacedGlyph huge = placed('H', 1e9f, -3e8f, 5e8f);
    r.drawGlyphs(&huge, 1, {});
    // Counted from the second draw, so that whatever the first one sets up once is left out. The
    // bound is 1 MiB, far below a mask of the glyph's own size.
    const std::size_t before = lirvo::testing::allocatedBytes();
    r.drawGlyphs(&huge, 1, {});
    EXPECT_LT(lirvo::testing::allocatedBytes() - before, std::size_t(1) << 20);
}

// Eight threads draw text at 300 sizes, enough to make the cache purge under them, and each picture is
// the one a single thread draws.
TEST(SoftwareRendererText, ThreadsDrawTheSamePicturesAsOneThread)
{
    constexpr int kSizes = 300;
    const auto drawAll = [](std::vector<std::uint64_t>& hashes) {
        Image image(Image::ARGB, 400, 240);
        for (int i = 0; i < kSizes; ++i) {
            // Runs from 6 to 6 + 299 x 0.64 = 197.4, under the 200 pixels above which glyphs
            // bypass the cache.
            const float height = 6.0f + float(i) * 0.64f;
            GlyphLayout layout;
            layout.addLineOfText(Font(dejaVu(), height, i % 3 == 0 ? Font::italic : Font::plain), "Quartz glyph jinx", 2.3f, height);
            SoftwareRenderer r(image, {0, 0}, 1.0f);
            r.setFill(solid(0xFFFFFFFF));
            r.fillRect(Rectangle<int>{0, 0, 400, 240}, true);
            r.setFill(solid(i % 2 ? 0xFF000000 : 0xC0E0E0FF));
            r.drawGlyphs(layout.getGlyphs().data(), layout.getGlyphs().size(), {});
            const BitmapData data = image.getBitmapData();
            // One 64-bit hash stands for a picture of 400 x 240 x 4 = 384,000 bytes; keeping all
            // 300 would take about 115 MB per thread. Only the pixels' bytes of each line enter
            // it, not what may follow them up to the next line.
            std::uint64_t h = 1469598103934665603ull;
            for (int y = 0; y < 240; ++y) {
                const std::uint8_t* line = data.getLinePointer(y);
                for (int x = 0; x < 400 * 4; ++x)
                    h = (h ^ line[x]) * 1099511628211ull;
            }
            hashes.push_back(h);
        }
    };
    std::vector<std::uint64_t> reference;
    drawAll(reference);
    // Sized before any thread starts, because each thread appends to its own element through a
    // reference that growing the outer vector would invalidate.
    std::vector<std::vector<std::uint64_t>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { drawAll(result); });
    // Joining comes before the results are read, and a std::thread destroyed while still joinable
    // would end the program.
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ(result, reference);
    EXPECT_LE(GlyphCache::getInstance().getBytes(), GlyphCache::maxBytes);
    // Short-lived drawing threads leave nothing behind for the leak checker.
    for (int i = 0; i < 100; ++i)
        std::thread([] {
            // Each thread is joined before the next starts, so a hundred threads in turn build and
            // drop whatever drawing keeps per thread.
            Image image(Image::ARGB, 40, 20);
            Graphics g(image);
            g.setFont(Font(dejaVu(), 13, Font::plain));
            g.drawText("Hi", {0, 0, 40, 20}, Justification::centred);
        }).join();
}

// A title card set in DejaVu Sans through the text calls, dark on light and light on dark: tesseract
// reads both.
TEST(SoftwareRendererText, OcrReadsATitleCard)
{
    for (const bool light : {false, true}) {
        Image picture(Image::ARGB, 520, 110);
        {
            Graphics g(picture);
            g.fillAll(Colour(light ? 0xFF1C1E24 : 0xFFF4F4F0));
            g.setFont(Font("DejaVu Sans", 44, Font::plain));
            g.setColour(Colour(light ? 0xFFF0F0F0 : 0xFF141414));
            g.drawText("Harbour Lights", {0, 0, 520, 80}, Justification::centred);
            g.setFont(Font("DejaVu Sans", 18, Font::plain));
            // 260 is half the picture's width: with this justification x is the middle of the
            // line, not its start.
            g.drawSingleLineText("A film by Mira Okafor", 260, 96, Justification::centredHorizontally);
        }
        judge::Packer pixels;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                pixels.put(pixel(picture, x, y));
        // The script repeats the picture's 520 x 110, so the two must change together. It joins
        // the recognised words with single spaces, so a line break or wide gap in the OCR output
        // cannot split the phrases searched for.
        const std::string script = "import sys, subprocess, tempfile, os\nfrom PIL import Image\n"
                                   "img = Image.frombytes('RGBA', (520, 110), sys.stdin.buffer.read(), 'raw', 'BGRA').convert('RGB')\n"
                                   "d = tempfile.mkdtemp(); p = os.path.join(d, 'card.png'); img.save(p)\n"
                                   "print(' '.join(subprocess.run(['tesseract', p, '-', '--psm', '6'], capture_output=True, text=True).stdout.split()))\n";
        const std::string read = judge::run(script, pixels.bytes());
        EXPECT_NE(read.find("Harbour Lights"), std::string::npos) << read;
        EXPECT_NE(read.find("A film by Mira Okafor"), std::string::npos) << read;
    }
}

} // namespace
} // namespace pelorin
