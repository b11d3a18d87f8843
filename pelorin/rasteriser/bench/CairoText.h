#pragma once

// The reference text drawing for the benchmarks: cairo showing glyphs of a FreeType face, unhinted and
// grey, at the positions our layout chose.

#include "pelorin/graphics/GlyphLayout.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <vector>

namespace pelorin::bench {

// The face the benchmarks draw with, and the environment that makes our side use its own rasteriser.
inline const char* dejaVuPath() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }
inline void useOwnTextRasteriser() { ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1); }

class CairoText {
public:
    CairoText()
    {
        FT_Init_FreeType(&library_);
        FT_New_Face(library_, dejaVuPath(), 0, &face_);
        fontFace_ = cairo_ft_font_face_create_for_ft_face(face_, FT_LOAD_NO_HINTING);
        options_ = cairo_font_options_create();
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    }
    ~CairoText()
    {
        cairo_font_options_destroy(options_);
        cairo_font_face_destroy(fontFace_);
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    CairoText(const CairoText&) = delete;
    CairoText& operator=(const CairoText&) = delete;

    // Our font heights are ascender to descender; cairo's size is the em.
    void select(cairo_t* cr, float fontHeight, float emHeight) const
    {
        cairo_set_font_face(cr, fontFace_);
        cairo_set_font_size(cr, double(fontHeight) * double(emHeight));
        cairo_set_font_options(cr, options_);
    }

    static std::vector<cairo_glyph_t> glyphsOf(const std::vector<PlacedGlyph>& glyphs)
    {
        std::vector<cairo_glyph_t> out;
        for (const auto& g : glyphs)
            if (g.character != 32)
                out.push_back({g.glyph, double(g.x), double(g.y)});
        return out;
    }

    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    cairo_font_face_t* fontFace_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
};

} // namespace pelorin::bench
