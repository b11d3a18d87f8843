// Text: warm glyphs and labels drawn from the cache against cairo showing the same glyphs of a FreeType
// face, and glyphs rasterised for the first time against FreeType loading and rendering them.

#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/GlyphCache.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/rasteriser/bench/CairoText.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace pelorin;

// Set while the file's statics are initialised, so the variable is in place before a benchmark
// draws its first glyph. Only the side effect counts; the constant itself is never read.
[[maybe_unused]] const bool ownRasteriser = [] {
    pelorin::bench::useOwnTextRasteriser();
    return true;
}();

constexpr int kWidth = 1920, kHeight = 1080;
constexpr float kSmallText = 13.0f;

// Loaded on the first call and shared by the benchmarks here, so whatever the typeface keeps
// carries over from one to the next.
const std::shared_ptr<Typeface>& dejaVu()
{
    static const std::shared_ptr<Typeface> face = Typeface::loadFromFile(pelorin::bench::dejaVuPath(), 0);
    return face;
}

// 2,000 glyphs of ordinary text (spaces left out) in lines down the picture, at varied sub-pixel positions.
std::vector<PlacedGlyph> twoThousandGlyphs()
{
    const std::string line = "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs, 0123456789";
    const Font font(dejaVu(), kSmallText, Font::plain);
    std::vector<PlacedGlyph> glyphs;
    for (int row = 0; glyphs.size() < 2000; ++row) {
        GlyphLayout layout;
        // Rows are 17 pixels apart and shift right by 0.29 each, starting over after seven: row 6
        // begins at 5.11 and row 7 at 3.37 again.
        layout.addLineOfText(font, line, 3.37f + float(row % 7) * 0.29f, 20.0f + float(row) * 17.0f);
        // The size is checked for each glyph as well as each row, so the last row is cut off at
        // exactly 2,000.
        for (const auto& g : layout.getGlyphs())
            if (g.character != 32 && glyphs.size() < 2000)
                glyphs.push_back(g);
    }
    return glyphs;
}

void BM_WarmGlyphsOurs(benchmark::State& state)
{
    Image image(Image::ARGB, kWidth, kHeight);
    const auto glyphs = twoThousandGlyphs();
    SoftwareRenderer r(image, {0, 0}, 1.0f);
    FillStyle fill;
    fill.colour = Colour(0xFF101010);
    r.setFill(fill);
    // An untimed pass rasterises the glyphs, so that the loop finds them in the cache.
    r.drawGlyphs(glyphs.data(), glyphs.size(), {});
    for (auto _ : state)
        r.drawGlyphs(glyphs.data(), glyphs.size(), {});
    state.SetItemsProcessed(state.iterations() * std::int64_t(glyphs.size()));
}
BENCHMARK(BM_WarmGlyphsOurs)->Unit(benchmark::kMicrosecond);

void BM_WarmGlyphsCairo(benchmark::State& state)
{
    const pelorin::bench::CairoText text;
    // The spaces are already gone, so this only converts to cairo's glyph type and both sides draw
    // the same 2,000.
    const auto glyphs = pelorin::bench::CairoText::glyphsOf(twoThousandGlyphs());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    text.select(cr, kSmallText, dejaVu()->getEmHeight());
    cairo_set_source_rgb(cr, 0x10 / 255.0, 0x10 / 255.0, 0x10 / 255.0);
    // Fills cairo's own glyph cache before the timing, as the other side does.
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    for (auto _ : state)
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    state.SetItemsProcessed(state.iterations() * std::int64_t(glyphs.size()));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_WarmGlyphsCairo)->Unit(benchmark::kMicrosecond);

// 1,000 labels of 20 characters through Graphics (layout included), glyphs warm; cairo shows the same
// glyphs at the same places, one call a label as a user interface draws them, and is spared the layout.
struct Label {
    std::string text;
    // The left end of the text and the height of its baseline, in pixels.
    float x, baseline;
};

std::vector<Label> thousandLabels()
{
    const std::string words = "Volume Opacity Marker Position Speed Fade Track Clip Gain Pan ";
    std::vector<Label> labels;
    // The start stays below size - 20, so 20 characters are left to take. With 62 characters the
    // remainder is by 42, and the starts run 0, 7, 14, 21, 28, 35 and repeat: six different texts.
    // Ten columns and a hundred rows put the baselines at 12 to 1002, and x shifts by 0, 0.3 or
    // 0.6.
    for (int i = 0; i < 1000; ++i)
        labels.push_back({words.substr(std::size_t(i * 7) % (words.size() - 20), 20), float((i % 10) * 190 + 4) + float(i % 3) * 0.3f,
                          float((i / 10) * 10 + 12)});
    return labels;
}

void BM_LabelsOurs(benchmark::State& state)
{
    Image image(Image::ARGB, kWidth, kHeight);
    const auto labels = thousandLabels();
    Graphics g(image);
    g.setFont(Font(dejaVu(), kSmallText, Font::plain));
    g.setColour(Colour(0xFF101010));
    const auto draw = [&] {
        for (const auto& l : labels)
            g.drawSingleLineText(l.text, l.x, l.baseline);
    };
    draw();
    for (auto _ : state)
        draw();
    // Items are labels here, not glyphs, so the rate does not compare with that of the warm glyph
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * std::int64_t(labels.size()));
}
BENCHMARK(BM_LabelsOurs)->Unit(benchmark::kMicrosecond);

void BM_LabelsCairo(benchmark::State& state)
{
    const pelorin::bench::CairoText text;
    // One array a label, because each label gets its own cairo_show_glyphs call.
    std::vector<std::vector<cairo_glyph_t>> labels;
    for (const auto& l : thousandLabels()) {
        GlyphLayout layout;
        layout.addLineOfText(Font(dejaVu(), kSmallText, Font::plain), l.text, l.x, l.baseline);
        labels.push_back(pelorin::bench::CairoText::glyphsOf(layout.getGlyphs()));
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    text.select(cr, kSmallText, dejaVu()->getEmHeight());
    cairo_set_source_rgb(cr, 0x10 / 255.0, 0x10 / 255.0, 0x10 / 255.0);
    const auto draw = [&] {
        for (const auto& glyphs : labels)
            cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    };
    draw();
    for (auto _ : state)
        draw();
    state.SetItemsProcessed(state.iterations() * 1000);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_LabelsCairo)->Unit(benchmark::kMicrosecond);

// 500 distinct glyphs (glyph numbers 3..502) at 13 or 48 px (the argument), each rasterised into an
// empty cache.
void BM_FirstGlyphsOurs(benchmark::State& state)
{
    const float size = float(state.range(0));
    const Typeface& face = *dejaVu();
    // Outlines are parsed once per typeface, as the reference's face has its tables loaded.
    for (std::uint32_t g = 3; g < 503; ++g)
        face.getOutline(g);
    // Also done ahead, so that the first round does not pay for it.
    face.computeLetterHeights();
    for (auto _ : state) {
        // A new cache in each round means every lookup has to rasterise. Making and destroying the
        // cache is part of the time.
        GlyphCache cache(nullptr);
        // `g & 3` runs through 0 to 3, spreading the glyphs over four values of that argument.
        for (std::uint32_t g = 3; g < 503; ++g)
            benchmark::DoNotOptimize(cache.lookup(face, g, size, 1.0f, int(g & 3), false, false).get());
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_FirstGlyphsOurs)->Arg(13)->Arg(48)->Unit(benchmark::kMicrosecond);

void BM_FirstGlyphsFreeType(benchmark::State& state)
{
    const pelorin::bench::CairoText text;
    // Borrowed from `text`, which frees it, so it must not be used after `text` is gone.
    FT_Face face = text.face();
    // FreeType takes the size in 64ths of a point, and at 72 dpi a point is a pixel. The 0.5
    // rounds to the nearest: with an em of 0.86 of the height, 13 pixels give 715.52, hence 716. A
    // width of 0 means the same as the height.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(double(state.range(0)) * double(dejaVu()->getEmHeight()) * 64.0 + 0.5), 72, 72);
    for (auto _ : state) {
        // Each load overwrites the face's single glyph slot, so every round loads and renders all
        // 500 afresh.
        for (FT_UInt g = 3; g < 503; ++g) {
            FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_FirstGlyphsFreeType)->Arg(13)->Arg(48)->Unit(benchmark::kMicrosecond);

} // namespace
