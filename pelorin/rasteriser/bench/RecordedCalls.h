/*
 * Turns a paint into a list of values and later plays that list into a cairo context.
 * RecordingContext appends to a RecordedCalls it only refers to, and keeps a state stack so that
 * questions about transform, clip, font and opacity get an answer while the paint runs.
 * CairoReplay visits the list front to back, with stacks of its own for the fill and opacity,
 * which cairo's save and restore know nothing of. Saves and layers share those stacks on both
 * sides, so a paint has to close them in the reverse of the order it opened them.
 */
#pragma once

// A renderer context that keeps the calls a paint makes instead of drawing them, and their replay in cairo:
// a component's paint is recorded once, then our rasteriser and cairo each draw exactly the same calls.
// Clip queries are answered from the clip's bounding box, which is all a paint asks of them.

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/LowLevelGraphicsContext.h"
#include "pelorin/rasteriser/bench/CairoText.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>
#include <vector>

namespace pelorin::bench {

inline Rectangle<float> floatRect(Rectangle<int> r) { return {float(r.x), float(r.y), float(r.width), float(r.height)}; }

// Each alternative holds what one call was given, in the coordinates it was given in; the
// transform in force comes from the Transform entries before it. A new alternative needs its own
// draw overload in CairoReplay, or the visit there does not compile.
struct RecordedCalls {
    struct Transform { AffineTransform t; };
    struct ClipRects { std::vector<Rectangle<int>> rects; };
    struct ExcludeRect { Rectangle<int> r; };
    struct ClipPath { Path path; AffineTransform t; };
    struct Save {};
    struct Restore {};
    struct BeginLayer { float opacity; };
    struct EndLayer {};
    struct SetFill { FillStyle fill; };
    struct SetOpacity { float opacity; };
    struct SetQuality { int quality; };
    // With `replace` the rectangles overwrite the pixels under them, alpha included, instead of
    // being blended over them.
    struct FillRects { std::vector<Rectangle<float>> rects; bool replace; };
    struct FillPath { Path path; AffineTransform t; };
    // The surface is shared: a copied recording refers to the same one, and the last holder
    // destroys it.
    struct DrawImage { std::shared_ptr<cairo_surface_t> surface; AffineTransform t; };
    struct DrawLine { Line<float> line; };
    // Glyph positions are in the run's own space, before `t` is applied.
    struct DrawGlyphs { std::vector<cairo_glyph_t> glyphs; float fontHeight; AffineTransform t; };
    using Call = std::variant<Transform, ClipRects, ExcludeRect, ClipPath, Save, Restore, BeginLayer, EndLayer, SetFill,
                              SetOpacity, SetQuality, FillRects, FillPath, DrawImage, DrawLine, DrawGlyphs>;
    std::vector<Call> calls;
};

class RecordingContext final : public LowLevelGraphicsContext {
public:
    // Keeps a reference to `out`, which must outlive the context. The bottom state's clip is the
    // whole picture.
    RecordingContext(RecordedCalls& out, int width, int height) : out_(out)
    {
        states_.push_back({AffineTransform::identity(), Rectangle<int>{0, 0, width, height}, Font(14.0f, 0), 1.0f});
    }

    float getPhysicalPixelScaleFactor() const override { return 1.0f; }
    void setOrigin(Point<float> origin) override { addTransform(AffineTransform::translation(origin.x, origin.y)); }
    void addTransform(const AffineTransform& t) override
    {
        // The new transform acts on a point first and the older ones after it, as cairo_transform
        // does. A translation by 10 and then a scale by 2 take x = 1 to 2 and then to 12. Only `t`
        // itself is recorded, because cairo accumulates the product again during the replay.
        top().transform = t.followedBy(top().transform);
        out_.calls.emplace_back(RecordedCalls::Transform{t});
    }
    const AffineTransform& getTransform() const override { return states_.back().transform; }
    bool clipToRectangle(Rectangle<int> r) override { return clipToRectangleList(RectangleList(std::vector<Rectangle<int>>{r})); }
    bool clipToRectangleList(const RectangleList& list) override
    {
        Rectangle<float> bounds;
        for (const Rectangle<int>& r : list)
            bounds = bounds.getUnion(floatRect(r));
        // The clip box takes in the union of the list, while the recorded call keeps the separate
        // rectangles for cairo.
        narrow(bounds);
        out_.calls.emplace_back(RecordedCalls::ClipRects{list.getRectangles()});
        return !isClipEmpty();
    }
    // The clip box is left as it was, so later clip queries still count the excluded area as
    // drawable.
    void excludeClipRectangle(Rectangle<int> r) override { out_.calls.emplace_back(RecordedCalls::ExcludeRect{r}); }
    void clipToPath(const Path& path, const AffineTransform& t) override
    {
        narrow(path.getBoundsTransformed(t));
        out_.calls.emplace_back(RecordedCalls::ClipPath{path, t});
    }
    void clipToImageAlpha(const Image& image, const AffineTransform& t) override
    {
        // Drawn as a clip to the image's box: no paint measured here masks by an image.
        narrow(Rectangle<float>{0, 0, float(image.getWidth()), float(image.getHeight())}.transformedBy(t));
        // Kept as a path and not as a rectangle because `t` may rotate the box.
        Path box;
        box.addRectangle(0, 0, float(image.getWidth()), float(image.getHeight()));
        out_.calls.emplace_back(RecordedCalls::ClipPath{box, t});
    }
    bool clipRegionIntersects(Rectangle<int> r) override
    {
        // The rectangle's bounding box in device space is what gets tested, so under a rotation
        // the answer can be true for a rectangle whose corners alone come near the clip.
        return deviceClip().intersects(floatRect(r).transformedBy(top().transform).getSmallestIntegerContainer());
    }
    Rectangle<int> getClipBounds() const override
    {
        // The clip is stored in device pixels, but a paint asks in its own coordinates, hence the
        // inverse. A clip 100 wide under a scale of 3 is 33.3 units wide, and the integer
        // container makes that 34.
        const Rectangle<float> device = floatRect(states_.back().clip);
        return device.transformedBy(states_.back().transform.inverted()).getSmallestIntegerContainer();
    }
    bool isClipEmpty() const override { return states_.back().clip.isEmpty(); }
    void saveState() override
    {
        states_.push_back(states_.back());
        out_.calls.emplace_back(RecordedCalls::Save{});
    }
    void restoreState() override
    {
        // The bottom state stays, and a restore too many is not recorded either: the replay would
        // otherwise pop its own last entry and call cairo_restore without a matching save.
        if (states_.size() <= 1)
            return;
        states_.pop_back();
        out_.calls.emplace_back(RecordedCalls::Restore{});
    }
    void beginTransparencyLayer(float opacity) override
    {
        // A layer gets a state like a save does, so a clip or transform made inside it ends with
        // it.
        states_.push_back(states_.back());
        out_.calls.emplace_back(RecordedCalls::BeginLayer{opacity});
    }
    void endTransparencyLayer() override
    {
        if (states_.size() <= 1)
            return;
        states_.pop_back();
        out_.calls.emplace_back(RecordedCalls::EndLayer{});
    }
    void setFill(const FillStyle& fill) override { out_.calls.emplace_back(RecordedCalls::SetFill{fill}); }
    void setOpacity(float opacity) override
    {
        top().opacity = opacity;
        out_.calls.emplace_back(RecordedCalls::SetOpacity{opacity});
    }
    float getOpacity() const override { return states_.back().opacity; }
    void setInterpolationQuality(int quality) override { out_.calls.emplace_back(RecordedCalls::SetQuality{quality}); }
    // Not recorded, since each glyph run brings its own font height.
    void setFont(const Font& font) override { top().font = font; }
    const Font& getFont() const override { return states_.back().font; }
    void fillRect(Rectangle<float> r) override { out_.calls.emplace_back(RecordedCalls::FillRects{{r}, false}); }
    void fillRect(Rectangle<int> r, bool replace) override
    {
        out_.calls.emplace_back(RecordedCalls::FillRects{{floatRect(r)}, replace});
    }
    void fillRectList(const RectangleList& list) override
    {
        // The whole list becomes one call, so cairo fills it as a single path.
        RecordedCalls::FillRects call{{}, false};
        for (const Rectangle<int>& r : list)
            call.rects.push_back(floatRect(r));
        out_.calls.emplace_back(std::move(call));
    }
    void fillPath(const Path& path, const AffineTransform& t) override
    {
        out_.calls.emplace_back(RecordedCalls::FillPath{path, t});
    }
    void drawImage(const Image& image, const AffineTransform& t) override
    {
        // The surface is made here, once: a cairo program keeps its pictures as surfaces.
        const int w = image.getWidth(), h = image.getHeight();
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        // cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards,
        // or it may go on using what it had cached.
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const BitmapData pixels = image.getBitmapData();
        for (int y = 0; y < h; ++y) {
            // Rows are found through the stride in bytes, which may be larger than w * 4. The
            // values are stored as they come, and cairo reads them as premultiplied ARGB.
            auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
            for (int x = 0; x < w; ++x)
                row[x] = pixels.getPixelARGB(x, y);
        }
        cairo_surface_mark_dirty(s);
        // The shared pointer takes over the reference from the create call and gives it back with
        // cairo_surface_destroy.
        out_.calls.emplace_back(RecordedCalls::DrawImage{{s, cairo_surface_destroy}, t});
    }
    void drawLine(Line<float> line) override { out_.calls.emplace_back(RecordedCalls::DrawLine{line}); }
    void drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t) override
    {
        // The first glyph is read below for the font height, which then holds for the whole run.
        if (count == 0)
            return;
        RecordedCalls::DrawGlyphs call{{}, glyphs[0].font.getHeight(), t};
        // Spaces leave no ink and are dropped. The other glyphs do not move, because each has its
        // own position.
        for (std::size_t i = 0; i < count; ++i)
            if (glyphs[i].character != 32)
                call.glyphs.push_back({glyphs[i].glyph, double(glyphs[i].x), double(glyphs[i].y)});
        out_.calls.emplace_back(std::move(call));
    }

private:
    // What a paint can ask back. Fill and interpolation quality are recorded but not kept here, as
    // there is no getter for them.
    struct State {
        AffineTransform transform;
        Rectangle<int> clip;
        Font font;
        float opacity = 1.0f;
    };
    State& top() { return states_.back(); }
    Rectangle<int> deviceClip() const { return states_.back().clip; }
    // Only ever shrinks the current state's clip box; popping the state is what widens it again.
    // `user` is in the current user space.
    void narrow(Rectangle<float> user)
    {
        const Rectangle<int> device = user.transformedBy(top().transform).getSmallestIntegerContainer();
        top().clip = top().clip.getIntersection(device);
    }

    RecordedCalls& out_;
    // Never empty: the constructor pushes one state, and both places that pop stop at the last.
    std::vector<State> states_;
};

// Draws the calls into `cr` as cairo would be asked to by the same paint: one cairo call per call kept.
class CairoReplay {
public:
    explicit CairoReplay(float emHeight) : emHeight_(emHeight) {}

    // The stacks are set up afresh, so levels left over from an earlier replay do not leak into
    // this one. A transform or clip recorded outside a Save stays on `cr` afterwards.
    void replay(const RecordedCalls& recorded, cairo_t* cr)
    {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        opacity_.assign(1, 1.0f);
        fills_.assign(1, FillStyle{});
        for (const RecordedCalls::Call& call : recorded.calls)
            std::visit([&](const auto& c) { draw(cr, c); }, call);
    }

private:
    static cairo_matrix_t matrixOf(const AffineTransform& t)
    {
        cairo_matrix_t m;
        // cairo takes the matrix column by column: xx, yx, xy, yy, then the offsets. Swapping the
        // middle two would turn rotations the other way.
        cairo_matrix_init(&m, t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12);
        return m;
    }
    // Appends to the current path, which is empty at that point because cairo's clip, fill and
    // stroke calls each consume it.
    static void addPath(cairo_t* cr, const Path& path)
    {
        for (const PathElement& e : path.getElements()) {
            switch (e.type) {
            case PathElement::move: cairo_move_to(cr, e.x1, e.y1); break;
            case PathElement::line: cairo_line_to(cr, e.x1, e.y1); break;
            case PathElement::quadratic: {
                double x0 = 0, y0 = 0;
                // cairo has no quadratic curve, so it is raised to a cubic whose control points
                // lie two thirds of the way from each end to the quadratic's one. From (0, 0) by
                // (3, 3) to (6, 0) they are (2, 2) and (4, 2). The start point has to be read
                // before the curve is added.
                cairo_get_current_point(cr, &x0, &y0);
                cairo_curve_to(cr, x0 + 2.0 / 3.0 * (e.x1 - x0), y0 + 2.0 / 3.0 * (e.y1 - y0),
                               e.x2 + 2.0 / 3.0 * (e.x1 - e.x2), e.y2 + 2.0 / 3.0 * (e.y1 - e.y2), e.x2, e.y2);
                break;
            }
            case PathElement::cubic: cairo_curve_to(cr, e.x1, e.y1, e.x2, e.y2, e.x3, e.y3); break;
            case PathElement::close: cairo_close_path(cr); break;
            }
        }
    }
    // After the restore that drops the path's own transform: the rule is part of the saved state.
    static void useRule(cairo_t* cr, const Path& path)
    {
        cairo_set_fill_rule(cr, path.isUsingNonZeroWinding() ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    }
    // Has to run before a path's or glyph run's own transform is applied: cairo ties the pattern
    // to the user space in force when the source is set.
    void useFill(cairo_t* cr)
    {
        const FillStyle& f = fills_.back();
        // The fill's opacity and the state's multiply: 0.5 and 0.5 give 0.25. This goes into the
        // colour's alpha, or into that of each gradient stop.
        const double alpha = double(std::clamp(f.opacity * opacity_.back(), 0.0f, 1.0f));
        if (f.kind == FillStyle::gradientKind && f.gradient != nullptr) {
            const ColourGradient& gr = *f.gradient;
            cairo_pattern_t* p =
                gr.isRadial ? cairo_pattern_create_radial(gr.point1.x, gr.point1.y, 0, gr.point1.x, gr.point1.y,
                                                          std::hypot(gr.point2.x - gr.point1.x, gr.point2.y - gr.point1.y))
                            : cairo_pattern_create_linear(gr.point1.x, gr.point1.y, gr.point2.x, gr.point2.y);
            for (const ColourGradient::Stop& s : gr.stops)
                cairo_pattern_add_color_stop_rgba(p, s.position, s.colour.getRed() / 255.0, s.colour.getGreen() / 255.0,
                                                  s.colour.getBlue() / 255.0, s.colour.getAlpha() / 255.0 * alpha);
            // A cairo pattern matrix leads from user space to pattern space, the opposite way to
            // the fill's transform.
            const cairo_matrix_t m = matrixOf(f.transform.inverted());
            cairo_pattern_set_matrix(p, &m);
            cairo_set_source(cr, p);
            // The context holds its own reference from cairo_set_source, so ours is given up here.
            cairo_pattern_destroy(p);
            return;
        }
        const Colour c = f.colour;
        cairo_set_source_rgba(cr, c.getRed() / 255.0, c.getGreen() / 255.0, c.getBlue() / 255.0, c.getAlpha() / 255.0 * alpha);
    }

    void draw(cairo_t* cr, const RecordedCalls::Transform& c)
    {
        const cairo_matrix_t m = matrixOf(c.t);
        cairo_transform(cr, &m);
    }
    void draw(cairo_t* cr, const RecordedCalls::ClipRects& c)
    {
        // One path for all rectangles clips to their union; a clip for each in turn would leave
        // only the area they have in common.
        for (const Rectangle<int>& r : c.rects)
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_clip(cr);
    }
    void draw(cairo_t* cr, const RecordedCalls::ExcludeRect& c)
    {
        // Under the even-odd rule a point in the excluded rectangle lies inside two outlines and
        // drops out, while a point elsewhere in the huge square lies inside one and stays.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(cr, -1.0e6, -1.0e6, 2.0e6, 2.0e6);
        cairo_rectangle(cr, c.r.x, c.r.y, c.r.width, c.r.height);
        cairo_clip(cr);
    }
    void draw(cairo_t* cr, const RecordedCalls::ClipPath& c)
    {
        cairo_save(cr);
        const cairo_matrix_t m = matrixOf(c.t);
        cairo_transform(cr, &m);
        addPath(cr, c.path);
        cairo_restore(cr); // the path stays, in device space
        useRule(cr, c.path);
        // After the restore, which would otherwise undo the clip along with the transform.
        cairo_clip(cr);
    }
    void draw(cairo_t* cr, const RecordedCalls::Save&)
    {
        cairo_save(cr);
        opacity_.push_back(opacity_.back());
        fills_.push_back(fills_.back());
    }
    void draw(cairo_t* cr, const RecordedCalls::Restore&)
    {
        cairo_restore(cr);
        opacity_.pop_back();
        fills_.pop_back();
    }
    void draw(cairo_t* cr, const RecordedCalls::BeginLayer& c)
    {
        // The save is made outside the group, so it must be undone after the group is popped, as
        // EndLayer does. The layer's opacity is kept apart from the opacity of the calls inside
        // it.
        draw(cr, RecordedCalls::Save{});
        layerOpacity_.push_back(c.opacity);
        cairo_push_group(cr);
    }
    void draw(cairo_t* cr, const RecordedCalls::EndLayer&)
    {
        // The finished group becomes the source and is painted once with the layer's opacity, so
        // shapes overlapping inside the layer do not show through each other. The Restore then
        // drops that source again.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, layerOpacity_.back());
        layerOpacity_.pop_back();
        draw(cr, RecordedCalls::Restore{});
    }
    void draw(cairo_t*, const RecordedCalls::SetFill& c) { fills_.back() = c.fill; }
    void draw(cairo_t*, const RecordedCalls::SetOpacity& c) { opacity_.back() = c.opacity; }
    void draw(cairo_t*, const RecordedCalls::SetQuality& c) { quality_ = c.quality; }
    void draw(cairo_t* cr, const RecordedCalls::FillRects& c)
    {
        useFill(cr);
        if (c.replace)
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        for (const Rectangle<float>& r : c.rects)
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_fill(cr);
        // The other drawing calls rely on the operator being OVER.
        if (c.replace)
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    void draw(cairo_t* cr, const RecordedCalls::FillPath& c)
    {
        useFill(cr);
        cairo_save(cr);
        const cairo_matrix_t m = matrixOf(c.t);
        cairo_transform(cr, &m);
        addPath(cr, c.path);
        cairo_restore(cr);
        useRule(cr, c.path);
        cairo_fill(cr);
    }
    void draw(cairo_t* cr, const RecordedCalls::DrawImage& c)
    {
        cairo_save(cr);
        const cairo_matrix_t m = matrixOf(c.t);
        cairo_transform(cr, &m);
        // Set after the transform, unlike a fill, so that the picture's pixels are placed by
        // `c.t`. Outside the surface the source is transparent, so painting the whole clip area
        // touches only the picture.
        cairo_set_source_surface(cr, c.surface.get(), 0, 0);
        // The filter belongs to the pattern that cairo_set_source_surface has just made, so it can
        // only be set after that call.
        cairo_pattern_set_filter(cairo_get_source(cr), quality_ == 0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_paint_with_alpha(cr, opacity_.back());
        cairo_restore(cr);
    }
    void draw(cairo_t* cr, const RecordedCalls::DrawLine& c)
    {
        useFill(cr);
        // The width is in user units: under a scale of 2 the line is two pixels thick.
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, c.line.start.x, c.line.start.y);
        cairo_line_to(cr, c.line.end.x, c.line.end.y);
        cairo_stroke(cr);
    }
    void draw(cairo_t* cr, const RecordedCalls::DrawGlyphs& c)
    {
        useFill(cr);
        cairo_save(cr);
        const cairo_matrix_t m = matrixOf(c.t);
        cairo_transform(cr, &m);
        text_.select(cr, c.fontHeight, emHeight_);
        cairo_show_glyphs(cr, c.glyphs.data(), int(c.glyphs.size()));
        cairo_restore(cr);
    }

    CairoText text_;
    float emHeight_;
    int quality_ = 1;
    std::vector<float> opacity_;
    // Has the same length as opacity_; the last entries are the ones in force.
    std::vector<FillStyle> fills_;
    // One entry for each layer still open.
    std::vector<float> layerOpacity_;
};

} // namespace pelorin::bench
