// The half of the GPU renderer that decides where pixels may land and where they go: frames, clips in the
// scissor and the stencil buffer, and transparency layers in pooled frame buffers.
#include "pelorin/native/gl/OpenGLRenderer.h"

#include "pelorin/graphics/PathFlattening.h"

#include <algorithm>
#include <cmath>

namespace pelorin::gl {
namespace {

// Edges rounded half away from zero, as the software renderer places rectangle clips.
int roundEdge(float v) { return int(std::lround(double(v))); }

Rectangle<int> intersectionOrEmpty(Rectangle<int> a, Rectangle<int> b)
{
    const Rectangle<int> r = a.getIntersection(b);
    return r.isEmpty() ? Rectangle<int>{} : r;
}

// Whether the segment a-b comes within the box [x0, x1] x [y0, y1] (edges included).
bool segmentMeetsBox(Point<float> a, Point<float> b, float x0, float y0, float x1, float y1)
{
    // Liang-Barsky: cut the segment's parameter range down to the part inside each slab.
    double t0 = 0.0, t1 = 1.0;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(a.x) - x0, x1 - double(a.x), double(a.y) - y0, y1 - double(a.y)};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

// Whether every sample of `bounds` is inside the flattened shape, so that clipping to it changes nothing
// there: no edge comes near the box and its centre is inside by the fill rule. Frames that repaint a small
// area inside a rounded panel then need no stencil at all.
bool coversWholly(const std::vector<Polyline>& polygons, bool nonZero, Rectangle<int> bounds)
{
    if (bounds.isEmpty())
        return false;
    // Samples lie at least an eighth of a pixel inside their pixel; an edge this close may still reach one.
    constexpr float kMargin = 0.1f;
    const float x0 = float(bounds.x) - kMargin, y0 = float(bounds.y) - kMargin;
    const float x1 = float(bounds.x + bounds.width) + kMargin, y1 = float(bounds.y + bounds.height) + kMargin;
    const double cx = bounds.x + bounds.width * 0.5, cy = bounds.y + bounds.height * 0.5;
    int winding = 0;
    for (const Polyline& polygon : polygons) {
        const auto& p = polygon.points;
        if (p.size() < 3)
            continue; // drawn as nothing
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Point<float> a = p[i], b = p[(i + 1) % p.size()];
            if (!(std::isfinite(a.x) && std::isfinite(a.y)) || segmentMeetsBox(a, b, x0, y0, x1, y1))
                return false;
            // Crossings of the ray from the centre towards +x, signed by direction.
            if ((a.y <= cy) != (b.y <= cy)) {
                const double x = a.x + (cy - a.y) / (double(b.y) - a.y) * (double(b.x) - a.x);
                if (x > cx)
                    winding += b.y > a.y ? 1 : -1;
            }
        }
    }
    return nonZero ? winding != 0 : (winding & 1) != 0;
}

} // namespace

bool OpenGLRenderer::beginFrame(int width, int height, float scale, GLuint targetFramebuffer, bool* fullRepaint)
{
    if (!ready_)
        return false;
    if (inFrame_)
        endFrame();
    const GLFunctions& gl = *gl_;
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    scale_ = scale;
    targetFramebuffer_ = targetFramebuffer;
    resetGLState();
    bool repaint = false;
    if (offscreen_ == nullptr || offscreen_->width() != width_ || offscreen_->height() != height_) {
        layerTargets_.clear();
        resolved_.reset();
        targetHoldsLastFrame_ = false;
        offscreen_ = std::make_unique<Framebuffer>(gl);
        bool complete = offscreen_->create(width_, height_, samples_);
        if (!complete && samples_ > 1) {
            samples_ = 1; // for good: the GPU cannot multisample a buffer of this kind
            complete = offscreen_->create(width_, height_, samples_);
        }
        if (!complete) {
            errorText_ = "off-screen frame buffer is incomplete";
            offscreen_.reset();
            gl.glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer_);
            return false;
        }
        if (offscreen_->samples() > 1) {
            resolved_ = std::make_unique<Framebuffer>(gl);
            if (!resolved_->create(width_, height_, 1))
                resolved_.reset(); // frames then resolve whole from the multisampled buffer
        }
        unresolvedBounds_ = {0, 0, width_, height_};
        offscreen_->bind();
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        repaint = true;
    }
    // A new buffer was cleared whole: all of it is new.
    drawnBounds_ = repaint ? Rectangle<int>{0, 0, width_, height_} : Rectangle<int>{};
    if (fullRepaint != nullptr)
        *fullRepaint = repaint;
    states_.clear();
    State initial;
    initial.transform = AffineTransform(scale, 0, 0, 0, scale, 0);
    initial.clipBounds = {0, 0, width_, height_};
    initial.clipPaths = std::make_shared<const std::vector<ClipPath>>();
    states_.push_back(std::move(initial));
    layers_.clear();
    Layer frame;
    frame.target = offscreen_.get();
    layers_.push_back(std::move(frame));
    // No whole-frame stencil clear: the first draw encodes the clip in its bounds (updateStencilClip).
    bindTopTarget();
    gl.glGetError();
    inFrame_ = true;
    return true;
}

void OpenGLRenderer::endFrame()
{
    if (!ready_ || !inFrame_)
        return;
    while (layers_.size() > 1)
        endTransparencyLayer();
    const GLFunctions& gl = *gl_;
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    stencilTestOn_ = false;
    // Only the drawn area changed: resolving and copying the rest again would cost a whole frame of
    // samples however small the repaint.
    const Rectangle<int> drawn = intersectionOrEmpty(drawnBounds_, {0, 0, width_, height_});
    unresolvedBounds_ = unresolvedBounds_.getUnion(drawn);
    if (targetKeepsLastFrame_ && targetHoldsLastFrame_ && presentedTarget_ == targetFramebuffer_) {
        // Resolved straight into the target; the single-sampled copy catches up when a whole copy is asked.
        if (!drawn.isEmpty())
            offscreen_->blitRegionTo(targetFramebuffer_, drawn);
    } else {
        finishedFrame().blitTo(targetFramebuffer_, width_, height_);
    }
    presentedTarget_ = targetFramebuffer_;
    targetHoldsLastFrame_ = true;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer_);
    textureCache_->endFrame();
    inFrame_ = false;
}

const Framebuffer& OpenGLRenderer::finishedFrame()
{
    if (resolved_ == nullptr)
        return *offscreen_;
    const Rectangle<int> stale = intersectionOrEmpty(unresolvedBounds_, {0, 0, offscreen_->width(), offscreen_->height()});
    if (!stale.isEmpty())
        offscreen_->blitRegionTo(resolved_->framebuffer(), stale);
    unresolvedBounds_ = {};
    return *resolved_;
}

bool OpenGLRenderer::presentLastFrame(GLuint framebuffer)
{
    if (!ready_ || offscreen_ == nullptr || inFrame_)
        return false;
    const GLFunctions& gl = *gl_;
    gl.glDisable(GL_SCISSOR_TEST);
    finishedFrame().blitTo(framebuffer, offscreen_->width(), offscreen_->height());
    presentedTarget_ = framebuffer;
    targetHoldsLastFrame_ = true;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return true;
}

void OpenGLRenderer::bindTopTarget()
{
    const GLFunctions& gl = *gl_;
    const Framebuffer* target = layers_.empty() ? nullptr : layers_.back().target;
    if (target != nullptr) {
        target->bind();
    } else {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer_);
        gl.glViewport(0, 0, width_, height_);
    }
    stencilLayer_ = -1;
    stencilClipPaths_.reset();
    stencilBounds_ = {};
}

void OpenGLRenderer::enableScissor(Rectangle<int> b)
{
    const GLFunctions& gl = *gl_;
    gl.glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom.
    gl.glScissor(b.x, height_ - b.y - b.height, std::max(b.width, 0), std::max(b.height, 0));
}

bool OpenGLRenderer::clipToRectangle(Rectangle<int> r)
{
    if (states_.empty())
        return false;
    State& state = current();
    if (isAxisAligned(state.transform)) {
        const Rectangle<float> d
            = Rectangle<float>{float(r.x), float(r.y), float(r.width), float(r.height)}.transformedBy(state.transform);
        const Rectangle<int> box = Rectangle<int>::fromEdges(
            roundEdge(d.x), roundEdge(d.y), roundEdge(d.x + d.width), roundEdge(d.y + d.height));
        state.clipBounds = intersectionOrEmpty(state.clipBounds, box);
    } else {
        Path path;
        path.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
        clipToPath(path, AffineTransform::identity());
    }
    return !isClipEmpty();
}

bool OpenGLRenderer::clipToRectangleList(const RectangleList& list)
{
    if (states_.empty())
        return false;
    const auto& rects = list.getRectangles();
    if (rects.size() == 1)
        return clipToRectangle(rects.front());
    if (rects.empty()) {
        current().clipBounds = {};
        return false;
    }
    Path path;
    for (const Rectangle<int>& r : rects)
        path.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
    clipToPath(path, AffineTransform::identity());
    return !isClipEmpty();
}

void OpenGLRenderer::excludeClipRectangle(Rectangle<int> r)
{
    if (states_.empty())
        return;
    const Rectangle<int>& b = current().clipBounds;
    const Rectangle<float> logical = Rectangle<float>{float(b.x), float(b.y), float(b.width), float(b.height)}
                                         .transformedBy(current().transform.inverted());
    Path path;
    path.addRectangle(logical.x, logical.y, logical.width, logical.height);
    path.addRectangle(float(r.x), float(r.y), float(r.width), float(r.height));
    path.setUsingNonZeroWinding(false);
    clipToPath(path, AffineTransform::identity());
}

void OpenGLRenderer::addClipPath(ClipPath clip, Rectangle<float> b)
{
    State& state = current();
    auto list = std::make_shared<std::vector<ClipPath>>(*state.clipPaths);
    list->push_back(std::move(clip));
    state.clipPaths = std::move(list);
    const Rectangle<int> box = Rectangle<int>::fromEdges(int(std::floor(b.x)), int(std::floor(b.y)),
        int(std::ceil(b.x + b.width)), int(std::ceil(b.y + b.height)));
    state.clipBounds = intersectionOrEmpty(state.clipBounds, box);
}

void OpenGLRenderer::clipToPath(const Path& path, const AffineTransform& t)
{
    if (states_.empty())
        return;
    const std::vector<Polyline> polygons
        = flattenPathToPolylines(path, t.followedBy(current().transform), kFlatteningTolerance);
    Triangles triangles = triangulatePolylines(polygons);
    const Rectangle<float>& b = triangles.bounds;
    const Rectangle<int> box = Rectangle<int>::fromEdges(int(std::floor(b.x)), int(std::floor(b.y)),
        int(std::ceil(b.x + b.width)), int(std::ceil(b.y + b.height)));
    const Rectangle<int> narrowed = intersectionOrEmpty(current().clipBounds, box);
    if (coversWholly(polygons, path.isUsingNonZeroWinding(), narrowed)) {
        current().clipBounds = narrowed;
        return;
    }
    ClipPath clip;
    clip.triangles = std::move(triangles.points);
    clip.nonZero = path.isUsingNonZeroWinding();
    addClipPath(std::move(clip), triangles.bounds);
}

void OpenGLRenderer::clipToImageAlpha(const Image& image, const AffineTransform& t)
{
    if (states_.empty() || !image.isValid())
        return;
    const AffineTransform m = t.followedBy(current().transform);
    Path rectangle;
    rectangle.addRectangle(0.0f, 0.0f, float(image.getWidth()), float(image.getHeight()));
    Triangles triangles = triangulatePath(rectangle, m);
    ClipPath clip;
    clip.triangles = std::move(triangles.points);
    clip.nonZero = true;
    clip.image = image;
    clip.imageInverse = m.inverted();
    current().clipImage = image;
    current().clipImageInverse = clip.imageInverse;
    addClipPath(std::move(clip), triangles.bounds);
}

bool OpenGLRenderer::clipRegionIntersects(Rectangle<int> r)
{
    if (states_.empty())
        return false;
    const Rectangle<int> box = Rectangle<float>{float(r.x), float(r.y), float(r.width), float(r.height)}
                                   .transformedBy(current().transform)
                                   .getSmallestIntegerContainer();
    return !box.isEmpty() && !isClipEmpty() && box.intersects(current().clipBounds);
}

Rectangle<int> OpenGLRenderer::getClipBounds() const
{
    if (states_.empty())
        return {};
    const Rectangle<int>& b = current().clipBounds;
    return Rectangle<float>{float(b.x), float(b.y), float(b.width), float(b.height)}
        .transformedBy(current().transform.inverted())
        .getSmallestIntegerContainer();
}

bool OpenGLRenderer::isClipEmpty() const
{
    return states_.empty() || current().clipBounds.width <= 0 || current().clipBounds.height <= 0;
}

void OpenGLRenderer::updateStencilClip(bool stencilWork)
{
    const GLFunctions& gl = *gl_;
    const State& state = current();
    enableScissor(state.clipBounds);
    const auto topLayer = std::int64_t(layers_.size()) - 1;
    const Rectangle<int>& bounds = state.clipBounds;
    // Every draw comes through here, scissored to these bounds.
    if (!layers_.empty() && layers_.back().target == offscreen_.get())
        drawnBounds_ = drawnBounds_.getUnion(bounds);
    // A clip of rectangles alone is the scissor: a plain fill then leaves the stencil unread, which spares
    // a software GPU a test of every sample, and the stencil is built only when a path needs it.
    const bool stencilTest = stencilWork || (state.clipPaths != nullptr && !state.clipPaths->empty());
    if (stencilTest != stencilTestOn_) {
        (stencilTest ? gl.glEnable : gl.glDisable)(GL_STENCIL_TEST);
        stencilTestOn_ = stencilTest;
    }
    if (!stencilTest)
        return;
    if (stencilLayer_ == topLayer && stencilClipPaths_ == state.clipPaths
        && stencilBounds_.getIntersection(bounds) == bounds)
        return;
    // Only the clip bounds are encoded, scissored: nothing draws outside them under this clip, and a
    // repaint of a small area does not pay for the whole frame. A later state of the same clip with
    // wider bounds (after a restore) rebuilds.
    stencilLayer_ = topLayer;
    stencilClipPaths_ = state.clipPaths;
    stencilBounds_ = bounds;
    gl.glStencilMask(0xFF);
    gl.glClearStencil(128);
    gl.glClear(GL_STENCIL_BUFFER_BIT);
    if (state.clipPaths == nullptr || state.clipPaths->empty())
        return;
    setViewportUniforms();
    setColourWrites(false);
    const float x0 = float(bounds.x), y0 = float(bounds.y);
    const float x1 = float(bounds.x + bounds.width), y1 = float(bounds.y + bounds.height);
    for (const ClipPath& clip : *state.clipPaths) {
        if (clip.image.isValid()) {
            useClipImage(clip.image, clip.imageInverse);
            uniforms_.mode = clipImageMode;
        } else {
            uniforms_.mode = solidMode;
        }
        // Image clips discard where the alpha is below half a step, so those pixels do not count.
        countWinding(clip.triangles, clip.nonZero);
        uniforms_.mode = solidMode;
        // One pass over the bounds: above 128 is inside the old clip and inside the shape, and becomes
        // 128; everything else (outside either) becomes 0, winding counts and all.
        gl.glStencilMask(0xFF);
        gl.glStencilFunc(GL_LESS, 128, 0xFF);
        gl.glStencilOp(GL_ZERO, GL_ZERO, GL_REPLACE);
        drawDeviceRectangle(x0, y0, x1, y1);
    }
    setColourWrites(true);
}

void OpenGLRenderer::useClipImage(const Image& image, const AffineTransform& inverse)
{
    Texture* texture = image.isValid() ? textureCache_->textureFor(image) : nullptr;
    if (texture == nullptr) {
        uniforms_.clipMask = 0;
        return;
    }
    texture->bind(3);
    gl_->glActiveTexture(GL_TEXTURE0);
    uniforms_.clipMask = 1;
    setMatrix(uniforms_.clipInverse, inverse);
    uniforms_.clipSize[0] = float(image.getWidth());
    uniforms_.clipSize[1] = float(image.getHeight());
}

void OpenGLRenderer::saveState()
{
    if (!states_.empty())
        states_.push_back(states_.back());
}

void OpenGLRenderer::restoreState()
{
    if (states_.size() < 2)
        return;
    if (layers_.size() > 1 && states_.size() == layers_.back().stateDepth) {
        endTransparencyLayer();
        return;
    }
    states_.pop_back();
}

OpenGLRenderer::LayerTarget* OpenGLRenderer::acquireLayerTarget()
{
    for (const auto& target : layerTargets_)
        if (!target->inUse)
            return target.get();
    auto target = std::make_unique<LayerTarget>();
    target->framebuffer = std::make_unique<Framebuffer>(*gl_);
    bool complete = target->framebuffer->create(width_, height_, samples_);
    if (complete && samples_ >= 2) {
        target->resolve = std::make_unique<Framebuffer>(*gl_);
        complete = target->resolve->create(width_, height_, 1);
    }
    if (!complete)
        return nullptr;
    layerTargets_.push_back(std::move(target));
    return layerTargets_.back().get();
}

void OpenGLRenderer::beginTransparencyLayer(float opacity)
{
    if (states_.empty() || layers_.empty())
        return;
    Layer layer;
    layer.pooled = inFrame_ ? acquireLayerTarget() : nullptr;
    if (layer.pooled != nullptr) {
        layer.pooled->inUse = true;
        layer.target = layer.pooled->framebuffer.get();
    } else {
        layer.target = layers_.back().target;
    }
    layer.opacity = opacity;
    layer.clipBounds = current().clipBounds;
    layer.clipPaths = current().clipPaths;
    layer.clipImage = current().clipImage;
    layer.clipImageInverse = current().clipImageInverse;
    saveState();
    layer.stateDepth = states_.size();
    layers_.push_back(std::move(layer));
    if (!inFrame_)
        return;
    bindTopTarget();
    if (layers_.back().pooled != nullptr) {
        const GLFunctions& gl = *gl_;
        enableScissor(layers_.back().clipBounds);
        setColourWrites(true);
        gl.glClearColor(0, 0, 0, 0);
        // Colour alone: the layer's stencil is built by its first path or clip (bindTopTarget forgot the
        // last one), and fills of rectangles do not read it.
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
}

void OpenGLRenderer::endTransparencyLayer()
{
    if (layers_.size() <= 1)
        return;
    const Layer layer = std::move(layers_.back());
    layers_.pop_back();
    while (states_.size() >= layer.stateDepth && states_.size() > 1)
        states_.pop_back();
    if (!inFrame_)
        return;
    const GLFunctions& gl = *gl_;
    const Texture* texture = nullptr;
    if (layer.pooled != nullptr) {
        enableScissor(layer.clipBounds);
        if (layer.pooled->resolve != nullptr) {
            layer.pooled->framebuffer->blitRegionTo(layer.pooled->resolve->framebuffer(), layer.clipBounds);
            texture = layer.pooled->resolve->colourTexture();
        } else {
            texture = layer.pooled->framebuffer->colourTexture();
        }
        layer.pooled->inUse = false;
    }
    bindTopTarget();
    if (layer.pooled == nullptr || texture == nullptr)
        return; // it drew into its parent already
    const State kept = current();
    State& state = current();
    state.clipBounds = layer.clipBounds;
    state.clipPaths = layer.clipPaths;
    state.clipImage = layer.clipImage;
    state.clipImageInverse = layer.clipImageInverse;
    updateStencilClip(false);
    setViewportUniforms();
    useClipImage(layer.clipImage, layer.clipImageInverse);
    texture->bind(0);
    gl.glActiveTexture(GL_TEXTURE0);
    uniforms_.mode = layerMode;
    uniforms_.opacity = std::clamp(layer.opacity, 0.0f, 1.0f);
    uniforms_.useMask = 0;
    gl.glStencilMask(0);
    gl.glStencilFunc(GL_EQUAL, 128, 128);
    const Rectangle<int>& b = layer.clipBounds;
    const float w = float(width_), h = float(height_);
    const float x0 = float(b.x), y0 = float(b.y), x1 = float(b.x + b.width), y1 = float(b.y + b.height);
    // The layer's texture has GL's rows, bottom first.
    const float v[] = {x0, y0, x0 / w, 1 - y0 / h, x1, y0, x1 / w, 1 - y0 / h, x0, y1, x0 / w, 1 - y1 / h, x1, y0,
        x1 / w, 1 - y0 / h, x1, y1, x1 / w, 1 - y1 / h, x0, y1, x0 / w, 1 - y1 / h};
    drawVertices(v, 6);
    current() = kept;
}

} // namespace pelorin::gl
