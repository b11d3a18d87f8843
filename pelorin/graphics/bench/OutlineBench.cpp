// Uncached glyph outlines against FreeType loading the same glyphs unscaled and unhinted and decomposing
// them into the same kind of path.

#include "pelorin/graphics/OpenTypeFont.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using pelorin::OpenTypeFont;
using pelorin::Path;

// The benchmarks pick an entry by index, so the DenseRange bounds at the end of the file must
// follow the length of this array.
const char* const fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                             "/usr/share/fonts/opentype/freefont/FreeSerif.otf",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"};

// Reads the whole file into memory up front, so disk access stays outside the timed loops. A file
// that cannot be opened yields an empty vector.
std::shared_ptr<std::vector<std::uint8_t>> readFile(const char* file)
{
    std::ifstream in(file, std::ios::binary);
    return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>());
}

// Times one pass over every glyph of the face per iteration, building each path afresh and
// destroying it within the loop.
void ours(benchmark::State& state)
{
    const char* file = fonts[state.range(0)];
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("font not installed");
        return;
    }
    const auto font = OpenTypeFont::create(readFile(file), 0);
    std::size_t glyphs = 0;
    for (auto _ : state) {
        for (int g = 0; g < font->getNumGlyphs(); ++g) {
            Path p = font->getGlyphOutline(std::uint32_t(g));
            benchmark::DoNotOptimize(p);
        }
        // The count runs over all iterations, because SetItemsProcessed wants the total from which
        // it derives glyphs per second.
        glyphs += std::size_t(font->getNumGlyphs());
    }
    state.SetItemsProcessed(std::int64_t(glyphs));
    state.SetLabel(std::filesystem::path(file).filename().string());
}

// Builds the callbacks through which FreeType replays an outline into the Path passed as user.
// Value initialisation leaves shift and delta at 0, so coordinates arrive unchanged, and each
// callback returns 0 because any other value would stop the decomposition.
FT_Outline_Funcs pathFuncs()
{
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* to, void* user) {
        static_cast<Path*>(user)->startNewSubPath(float(to->x), float(to->y));
        return 0;
    };
    f.line_to = [](const FT_Vector* to, void* user) {
        static_cast<Path*>(user)->lineTo(float(to->x), float(to->y));
        return 0;
    };
    // FreeType passes the control point first and the end point last, the same order in which the
    // path calls take them.
    f.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
        static_cast<Path*>(user)->quadraticTo(float(c->x), float(c->y), float(to->x), float(to->y));
        return 0;
    };
    f.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        static_cast<Path*>(user)->cubicTo(float(c1->x), float(c1->y), float(c2->x), float(c2->y), float(to->x),
                                          float(to->y));
        return 0;
    };
    return f;
}

void freeType(benchmark::State& state)
{
    const char* file = fonts[state.range(0)];
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("font not installed");
        return;
    }
    // FT_New_Memory_Face keeps using this buffer instead of copying it, so bytes must stay alive
    // until FT_Done_Face.
    const auto bytes = readFile(file);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0
        || FT_New_Memory_Face(library, bytes->data(), FT_Long(bytes->size()), 0, &face) != 0) {
        state.SkipWithError("FreeType failed");
        return;
    }
    const FT_Outline_Funcs funcs = pathFuncs();
    std::size_t glyphs = 0;
    for (auto _ : state) {
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            Path p;
            // Without scaling the coordinates stay in font units, and without hinting no time goes
            // into grid fitting. A glyph that fails to load leaves the path empty but still counts
            // as processed.
            if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_HINTING | FT_LOAD_NO_SCALE) == 0)
                FT_Outline_Decompose(&face->glyph->outline, &funcs, &p);
            // FreeType has no callback for closing a contour, so the path is closed by hand after
            // the last one.
            p.closeSubPath();
            benchmark::DoNotOptimize(p);
        }
        glyphs += std::size_t(face->num_glyphs);
    }
    state.SetItemsProcessed(std::int64_t(glyphs));
    state.SetLabel(std::filesystem::path(file).filename().string());
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace

// Arguments 0 to 3 cover the four fonts; a missing one is reported as an error and the rest still
// run.
BENCHMARK(ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(freeType)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
