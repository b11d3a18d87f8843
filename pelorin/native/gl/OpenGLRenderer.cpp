#include "pelorin/native/gl/OpenGLRenderer.h"

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/PathFlattening.h"
#include "pelorin/native/software/GlyphCache.h"

#include <algorithm>
#include <cmath>

namespace pelorin::gl {
namespace {

constexpr int kFloatsPerVertex = 4; // aPos x, y, then aUV u, v
constexpr GLsizei kVertexStride = kFloatsPerVertex * sizeof(float);
constexpr int kGradientLutSize = 256;
// Curves are cut finer than the eye sees at 4× multisampling.
constexpr float kFlatteningTolerance = 0.2f;
// Text transforms this close to a uniform scale count as one, as in the software renderer.
constexpr float kUniformScaleTolerance = 1e-4f;
// Glyph cache phases: a quarter pixel each.
constexpr int kSubPixelPhases = 4;

bool isWhitespace(std::uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32 || c == 0x3000; }

} // namespace

const char* OpenGLRenderer::vertexShaderText()
{
    return R"(in vec2 aPos;
in vec2 aUV;
uniform vec2 uViewport;
out vec2 vUV;
void main()
{
    vUV = aUV;
    vec2 c = aPos / uViewport * 2.0 - 1.0;
    gl_Position = vec4(c.x, -c.y, 0.0, 1.0);
}
)";
}

const char* OpenGLRenderer::fragmentShaderText()
{
    return R"(in vec2 vUV;
out vec4 fragColour;
uniform int uMode;
uniform vec4 uColour;
uniform mat3 uInverse;
uniform vec2 uP1;
uniform vec2 uP2;
uniform float uRadius;
uniform sampler2D uLut;
uniform sampler2D uImage;
uniform sampler2D uMask;
uniform vec2 uImageSize;
uniform int uTiled;
uniform int uUseMask;
uniform float uOpacity;
uniform float uViewH;
uniform int uClipMask;
uniform sampler2D uClipTex;
uniform mat3 uClipInverse;
uniform vec2 uClipSize;

float clipAlpha(vec2 dev)
{
    vec2 uv = (uClipInverse * vec3(dev, 1.0)).xy / uClipSize;
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)
        return 0.0;
    return texture(uClipTex, uv).a;
}

void main()
{
    vec2 dev = vec2(gl_FragCoord.x, uViewH - gl_FragCoord.y);
    if (uMode == 5) {
        if (clipAlpha(dev) < 0.5 / 255.0)
            discard;
        fragColour = vec4(0.0);
        return;
    }
    vec2 q = (uInverse * vec3(dev, 1.0)).xy;
    vec4 c = uColour;
    if (uMode == 1 || uMode == 2) {
        float t;
        if (uMode == 1) {
            vec2 d = uP2 - uP1;
            t = clamp(dot(q - uP1, d) / max(dot(d, d), 1e-9), 0.0, 1.0);
        } else {
            t = clamp(length(q - uP1) / max(uRadius, 1e-9), 0.0, 1.0);
        }
        c = texture(uLut, vec2(t * 255.0 / 256.0 + 0.5 / 256.0, 0.5));
    } else if (uMode == 3) {
        vec2 uv = q / uImageSize;
        if (uTiled == 1)
            c = texture(uImage, fract(uv));
        else if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)
            c = vec4(0.0);
        else
            c = texture(uImage, uv);
    } else if (uMode == 4) {
        c = texture(uImage, vUV);
    }
    c *= uOpacity;
    if (uUseMask == 1)
        c *= texture(uMask, vUV).r;
    if (uClipMask == 1)
        c *= clipAlpha(dev);
    fragColour = c;
}
)";
}

OpenGLRenderer::OpenGLRenderer(const GLFunctions& gl, int samples) : gl_(&gl), samples_(std::max(1, samples))
{
    if (gl.allLoaded)
        ready_ = createGLObjects();
}

OpenGLRenderer::~OpenGLRenderer()
{
    endFrame();
    const GLFunctions& gl = *gl_;
    layerTargets_.clear();
    offscreen_.reset();
    if (vertexBuffer_ != 0 && gl.glDeleteBuffers != nullptr)
        gl.glDeleteBuffers(1, &vertexBuffer_);
    if (vertexArray_ != 0 && gl.glDeleteVertexArrays != nullptr)
        gl.glDeleteVertexArrays(1, &vertexArray_);
    textureCache_.reset();
    blankTexture_.reset();
    gradientLut_.reset();
    glyphAtlas_.reset();
    program_.reset();
}

bool OpenGLRenderer::createGLObjects()
{
    const GLFunctions& gl = *gl_;
    program_ = std::make_unique<ShaderProgram>(gl);
    if (!program_->build(vertexShaderText(), fragmentShaderText(), &errorText_))
        return false;
    gl.glGenVertexArrays(1, &vertexArray_);
    gl.glBindVertexArray(vertexArray_);
    gl.glGenBuffers(1, &vertexBuffer_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void*>(2 * sizeof(float)));
    glyphAtlas_ = std::make_unique<GlyphAtlas>(gl, GlyphAtlas::kDefaultSize);
    gradientLut_ = std::make_unique<Texture>(gl);
    gradientLut_->allocate(kGradientLutSize, 1, false, nullptr, true, false);
    blankTexture_ = std::make_unique<Texture>(gl);
    const std::uint32_t transparent = 0;
    blankTexture_->allocate(1, 1, false, &transparent, true, false);
    textureCache_ = std::make_unique<TextureCache>(gl);
    resetGLState();
    return gl.glGetError() == GL_NO_ERROR;
}

void OpenGLRenderer::resetGLState()
{
    const GLFunctions& gl = *gl_;
    gl.glBindVertexArray(vertexArray_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl.glUseProgram(program_->program());
    blankTexture_->bind(0);
    gradientLut_->bind(1);
    glyphAtlas_->bind(2);
    blankTexture_->bind(3);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glUniform1i(program_->uniformLocation("uImage"), 0);
    gl.glUniform1i(program_->uniformLocation("uLut"), 1);
    gl.glUniform1i(program_->uniformLocation("uMask"), 2);
    gl.glUniform1i(program_->uniformLocation("uClipTex"), 3);
    gl.glUniform1i(program_->uniformLocation("uClipMask"), 0);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // premultiplied source over
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glStencilMask(0xFF);
}

void OpenGLRenderer::setOrigin(Point<float> origin) { addTransform(AffineTransform::translation(origin.x, origin.y)); }

void OpenGLRenderer::addTransform(const AffineTransform& t)
{
    if (!states_.empty())
        current().transform = t.followedBy(current().transform);
}

const AffineTransform& OpenGLRenderer::getTransform() const
{
    static const AffineTransform identity;
    return states_.empty() ? identity : current().transform;
}

void OpenGLRenderer::setFill(const FillStyle& fill)
{
    if (!states_.empty())
        current().fill = fill;
}

void OpenGLRenderer::setOpacity(float opacity)
{
    if (!states_.empty())
        current().opacity = opacity;
}

float OpenGLRenderer::getOpacity() const { return states_.empty() ? 1.0f : current().opacity; }

void OpenGLRenderer::setInterpolationQuality(int quality)
{
    if (!states_.empty())
        current().interpolationQuality = quality;
}

void OpenGLRenderer::setFont(const Font& font)
{
    if (!states_.empty())
        current().font = font;
}

const Font& OpenGLRenderer::getFont() const
{
    static const Font fallback(15.0f, 0);
    return states_.empty() ? fallback : current().font;
}

void OpenGLRenderer::setViewportUniforms()
{
    const GLFunctions& gl = *gl_;
    gl.glUseProgram(program_->program());
    gl.glUniform2f(program_->uniformLocation("uViewport"), float(width_), float(height_));
    gl.glUniform1f(program_->uniformLocation("uViewH"), float(height_));
}

void OpenGLRenderer::setMatrixUniform(const char* name, const AffineTransform& t)
{
    // Column-major: the columns are (a, d, 0), (b, e, 0), (c, f, 1).
    const float m[9] = {t.mat00, t.mat10, 0.0f, t.mat01, t.mat11, 0.0f, t.mat02, t.mat12, 1.0f};
    gl_->glUniformMatrix3fv(program_->uniformLocation(name), 1, GL_FALSE, m);
}

bool OpenGLRenderer::useFill(const FillStyle& fill, float opacity, bool useMask, bool force)
{
    if (!force) {
        if (!(fill.opacity > 0.0f) || !(opacity > 0.0f))
            return false;
        if (fill.kind == FillStyle::gradientKind && (fill.gradient == nullptr || fill.gradient->isInvisible()))
            return false;
        if (fill.kind == FillStyle::solidKind && fill.colour.getAlpha() == 0)
            return false;
    }
    const GLFunctions& gl = *gl_;
    ShaderProgram& program = *program_;
    setViewportUniforms();
    gl.glUniform1i(program.uniformLocation("uUseMask"), useMask ? 1 : 0);
    gl.glUniform1f(program.uniformLocation("uOpacity"), std::clamp(opacity * fill.opacity, 0.0f, 1.0f));
    setMatrixUniform("uInverse", fill.transform.followedBy(current().transform).inverted());
    useClipImage(current().clipImage, current().clipImageInverse);
    if (fill.kind == FillStyle::imageKind) {
        gl.glActiveTexture(GL_TEXTURE0);
        Texture* texture = fill.image.isValid() ? textureCache_->textureFor(fill.image) : nullptr;
        if (texture == nullptr)
            return false;
        texture->bind(0);
        const GLint filter = current().interpolationQuality != 0 ? GL_LINEAR : GL_NEAREST;
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        gl.glUniform1i(program.uniformLocation("uMode"), imageMode);
        gl.glUniform2f(program.uniformLocation("uImageSize"), float(texture->width()), float(texture->height()));
        gl.glUniform1i(program.uniformLocation("uTiled"), 1);
    } else if (fill.kind == FillStyle::gradientKind && fill.gradient != nullptr) {
        const ColourGradient& gradient = *fill.gradient;
        std::uint32_t lut[kGradientLutSize];
        gradient.createLookupTable(lut, kGradientLutSize);
        gradientLut_->uploadRect(0, 0, kGradientLutSize, 1, lut, 0);
        gradientLut_->bind(1);
        gl.glUniform1i(program.uniformLocation("uMode"), gradient.isRadial ? radialMode : linearMode);
        gl.glUniform2f(program.uniformLocation("uP1"), gradient.point1.x, gradient.point1.y);
        gl.glUniform2f(program.uniformLocation("uP2"), gradient.point2.x, gradient.point2.y);
        gl.glUniform1f(program.uniformLocation("uRadius"),
            std::hypot(gradient.point2.x - gradient.point1.x, gradient.point2.y - gradient.point1.y));
    } else {
        const std::uint32_t pixel = fill.colour.getPixelARGB();
        gl.glUniform1i(program.uniformLocation("uMode"), solidMode);
        gl.glUniform4f(program.uniformLocation("uColour"), float((pixel >> 16) & 0xFF) / 255.0f,
            float((pixel >> 8) & 0xFF) / 255.0f, float(pixel & 0xFF) / 255.0f, float(pixel >> 24) / 255.0f);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    return true;
}

OpenGLRenderer::Triangles OpenGLRenderer::triangulatePath(const Path& path, const AffineTransform& transform)
{
    Triangles out;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const Polyline& polygon : flattenPathToPolylines(path, transform, kFlatteningTolerance)) {
        const auto& p = polygon.points;
        if (p.size() < 3)
            continue;
        for (std::size_t i = 2; i < p.size(); ++i)
            out.points.insert(out.points.end(), {p[0].x, p[0].y, p[i - 1].x, p[i - 1].y, p[i].x, p[i].y});
        for (const Point<float>& q : p) {
            if (!any) {
                minX = maxX = q.x;
                minY = maxY = q.y;
                any = true;
            }
            minX = std::min(minX, q.x);
            maxX = std::max(maxX, q.x);
            minY = std::min(minY, q.y);
            maxY = std::max(maxY, q.y);
        }
    }
    if (any)
        out.bounds = {minX, minY, maxX - minX, maxY - minY};
    return out;
}

void OpenGLRenderer::drawVertices(const float* vertices, std::size_t vertexCount)
{
    if (vertexCount == 0)
        return;
    const GLFunctions& gl = *gl_;
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount * kVertexStride), vertices, GL_STREAM_DRAW);
    gl.glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertexCount));
}

void OpenGLRenderer::drawDeviceRectangle(float x0, float y0, float x1, float y1)
{
    const float v[] = {x0, y0, 0, 0, x1, y0, 0, 0, x0, y1, 0, 0, x1, y0, 0, 0, x1, y1, 0, 0, x0, y1, 0, 0};
    drawVertices(v, 6);
}

void OpenGLRenderer::drawStencilCover(const Triangles& triangles, bool nonZero)
{
    const Rectangle<float>& b = triangles.bounds;
    if (triangles.points.empty() || !(b.width > 0.0f) || !(b.height > 0.0f))
        return;
    const GLFunctions& gl = *gl_;
    gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    countWinding(triangles.points, nonZero);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glStencilMask(0x7F);
    // Passes where the stencil exceeds 128: inside the clip and inside the path; the cover then clears
    // the low bits, so the stencil is back to 128 inside the clip and 0 outside.
    gl.glStencilFunc(GL_LESS, 128, 0xFF);
    gl.glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    drawClippedRectangle(b.x - 1.0f, b.y - 1.0f, b.x + b.width + 1.0f, b.y + b.height + 1.0f);
}

bool OpenGLRenderer::isOutsideClip(Rectangle<float> device) const
{
    // Work the scissor would throw away, left on the CPU: a repaint of a small area skips the rest.
    const Rectangle<int>& clip = current().clipBounds;
    return !(device.x < float(clip.x + clip.width) && device.x + device.width > float(clip.x)
        && device.y < float(clip.y + clip.height) && device.y + device.height > float(clip.y));
}

void OpenGLRenderer::countWinding(const std::vector<float>& triangles, bool nonZero)
{
    const GLFunctions& gl = *gl_;
    scratchVertices_.clear();
    for (std::size_t i = 0; i + 1 < triangles.size(); i += 2)
        scratchVertices_.insert(scratchVertices_.end(), {triangles[i], triangles[i + 1], 0.0f, 0.0f});
    gl.glStencilFunc(GL_ALWAYS, 0, 0xFF);
    if (nonZero) {
        // Front faces count up, back faces down, in the low seven bits.
        gl.glStencilMask(0x7F);
        gl.glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        gl.glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    } else {
        gl.glStencilMask(0x01);
        gl.glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    }
    drawVertices(scratchVertices_.data(), scratchVertices_.size() / kFloatsPerVertex);
}

void OpenGLRenderer::drawClippedRectangle(float x0, float y0, float x1, float y1)
{
    // Cut to the clip bounds as well as scissored: some rasterisers let the samples of the pixel just
    // left of a scissor edge through when multisampling.
    const Rectangle<int>& clip = current().clipBounds;
    x0 = std::max(x0, float(clip.x));
    y0 = std::max(y0, float(clip.y));
    x1 = std::min(x1, float(clip.x + clip.width));
    y1 = std::min(y1, float(clip.y + clip.height));
    if (x1 > x0 && y1 > y0)
        drawDeviceRectangle(x0, y0, x1, y1);
}

void OpenGLRenderer::fillRectangle(Rectangle<float> r, bool replace)
{
    if (!canDraw())
        return;
    const GLFunctions& gl = *gl_;
    const State& state = current();
    if (isAxisAligned(state.transform)) {
        const Rectangle<float> d = r.transformedBy(state.transform);
        if (isOutsideClip(d))
            return;
        updateStencilClip();
        if (!useFill(state.fill, state.opacity, false, replace))
            return;
        if (replace)
            gl.glDisable(GL_BLEND);
        gl.glStencilMask(0);
        gl.glStencilFunc(GL_EQUAL, 128, 128);
        drawClippedRectangle(d.x, d.y, d.x + d.width, d.y + d.height);
        if (replace)
            gl.glEnable(GL_BLEND);
        return;
    }
    Path path;
    path.addRectangle(r.x, r.y, r.width, r.height);
    const Triangles triangles = triangulatePath(path, state.transform);
    if (isOutsideClip(triangles.bounds))
        return;
    updateStencilClip();
    if (!useFill(state.fill, state.opacity, false, replace))
        return;
    if (replace)
        gl.glDisable(GL_BLEND);
    drawStencilCover(triangles, true);
    if (replace)
        gl.glEnable(GL_BLEND);
}

void OpenGLRenderer::fillRect(Rectangle<float> r) { fillRectangle(r, false); }

void OpenGLRenderer::fillRect(Rectangle<int> r, bool replaceExistingContents)
{
    fillRectangle({float(r.x), float(r.y), float(r.width), float(r.height)}, replaceExistingContents);
}

void OpenGLRenderer::fillRectList(const RectangleList& list)
{
    for (const Rectangle<int>& r : list)
        fillRect(Rectangle<float>{float(r.x), float(r.y), float(r.width), float(r.height)});
}

void OpenGLRenderer::fillPath(const Path& path, const AffineTransform& t)
{
    if (!canDraw())
        return;
    const Triangles triangles = triangulatePath(path, t.followedBy(current().transform));
    if (isOutsideClip(triangles.bounds))
        return;
    updateStencilClip();
    if (useFill(current().fill, current().opacity, false, false))
        drawStencilCover(triangles, path.isUsingNonZeroWinding());
}

void OpenGLRenderer::drawImage(const Image& image, const AffineTransform& t)
{
    if (!image.isValid() || !canDraw())
        return;
    Path rectangle;
    rectangle.addRectangle(0.0f, 0.0f, float(image.getWidth()), float(image.getHeight()));
    if (image.getFormat() == Image::SingleChannel) {
        saveState();
        clipToImageAlpha(image, t);
        fillPath(rectangle, t);
        restoreState();
        return;
    }
    FillStyle fill;
    fill.kind = FillStyle::imageKind;
    fill.image = image;
    fill.transform = t;
    const Triangles triangles = triangulatePath(rectangle, t.followedBy(current().transform));
    if (isOutsideClip(triangles.bounds))
        return;
    updateStencilClip();
    if (!useFill(fill, current().opacity, false, false))
        return;
    gl_->glUniform1i(program_->uniformLocation("uTiled"), 0);
    drawStencilCover(triangles, true);
}

void OpenGLRenderer::drawLine(Line<float> line)
{
    if (!canDraw())
        return;
    const float s = current().transform.getScaleFactor();
    Path path;
    path.addLineSegment(line, 1.0f / std::max(s, 1e-6f));
    fillPath(path, AffineTransform::identity());
}

void OpenGLRenderer::drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t)
{
    if (glyphs == nullptr || count == 0 || !canDraw())
        return;
    const AffineTransform m = t.followedBy(current().transform);
    const bool atlasRoute = isAxisAligned(m) && m.mat00 > 0.0f && std::fabs(m.mat00 - m.mat11) < kUniformScaleTolerance;
    if (!atlasRoute) {
        for (std::size_t i = 0; i < count; ++i)
            if (!isWhitespace(glyphs[i].character))
                fillPath(glyphs[i].createPath(), t);
        return;
    }
    const GLFunctions& gl = *gl_;
    // Glyphs the atlas path would refuse (above its size) go as outlines; the rest in one draw.
    std::vector<float> quads;
    bool prepared = false;
    int generation = glyphAtlas_->generation();
    const float atlasSize = float(glyphAtlas_->size());
    GlyphCache& cache = GlyphCache::getInstance();
    for (std::size_t i = 0; i < count; ++i) {
        const PlacedGlyph& g = glyphs[i];
        const Typeface* typeface = g.font.getTypeface().get();
        if (isWhitespace(g.character) || typeface == nullptr)
            continue;
        const float size = g.font.getHeight() * m.mat00;
        if (!(size <= kMaxAtlasTextSize)) {
            // The outline changes the program's uniforms: what is queued goes out first.
            if (prepared && !quads.empty())
                drawVertices(quads.data(), quads.size() / kFloatsPerVertex);
            quads.clear();
            fillPath(g.createPath(), t);
            prepared = false;
            continue;
        }
        if (!prepared) {
            updateStencilClip();
            if (!useFill(current().fill, current().opacity, true, false))
                return;
            glyphAtlas_->bind(2);
            gl.glActiveTexture(GL_TEXTURE0);
            gl.glStencilMask(0);
            gl.glStencilFunc(GL_EQUAL, 128, 128);
            prepared = true;
        }
        const float px = g.x * m.mat00 + m.mat02, py = g.y * m.mat11 + m.mat12;
        if (!(std::fabs(px) <= GlyphCache::maxBoxCoordinate && std::fabs(py) <= GlyphCache::maxBoxCoordinate))
            continue;
        const float fx = std::floor(px);
        const int phase = std::clamp(int(std::floor((px - fx) * kSubPixelPhases)), 0, kSubPixelPhases - 1);
        const bool syntheticItalic = g.font.isItalic() && !typeface->getFont().getIsItalic();
        const std::shared_ptr<const CachedGlyph> glyph
            = cache.lookup(*typeface, g.glyph, size, g.font.getHorizontalScale(), phase, syntheticItalic, false);
        if (glyph == nullptr || glyph->width <= 0 || glyph->height <= 0)
            continue;
        Rectangle<int> placed;
        if (!glyphAtlas_->place(glyph, placed))
            continue;
        if (glyphAtlas_->generation() != generation) {
            // The atlas was emptied to make room: quads queued so far point at texels now reused.
            quads.clear();
            generation = glyphAtlas_->generation();
            if (!glyphAtlas_->place(glyph, placed))
                continue;
        }
        const float x0 = fx + float(glyph->x), y0 = float(std::lround(py)) + float(glyph->y);
        const float x1 = x0 + float(glyph->width), y1 = y0 + float(glyph->height);
        if (isOutsideClip({x0, y0, x1 - x0, y1 - y0}))
            continue;
        // The quad is cut to the clip bounds like every rectangle (see drawClippedRectangle); texels map
        // one to one onto device pixels, so the texture coordinates move by the same amounts.
        const Rectangle<int>& clip = current().clipBounds;
        const float cx0 = std::max(x0, float(clip.x)), cy0 = std::max(y0, float(clip.y));
        const float cx1 = std::min(x1, float(clip.x + clip.width)), cy1 = std::min(y1, float(clip.y + clip.height));
        const float u0 = (float(placed.x) + cx0 - x0) / atlasSize, v0 = (float(placed.y) + cy0 - y0) / atlasSize;
        const float u1 = (float(placed.x) + cx1 - x0) / atlasSize, v1 = (float(placed.y) + cy1 - y0) / atlasSize;
        quads.insert(quads.end(), {cx0, cy0, u0, v0, cx1, cy0, u1, v0, cx0, cy1, u0, v1, cx1, cy0, u1, v0, cx1, cy1, u1,
                                      v1, cx0, cy1, u0, v1});
    }
    if (prepared && !quads.empty())
        drawVertices(quads.data(), quads.size() / kFloatsPerVertex);
}

} // namespace pelorin::gl
