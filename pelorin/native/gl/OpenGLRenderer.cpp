/*
 * Draws rectangles, paths, images and text with OpenGL, using one vertex buffer and a set of
 * shader variants. A drawing call moves its shape to device space, drops it if it misses the clip
 * bounds, brings the stencil clip up to date and has useFill put the paint into uniforms_.
 * Rectangles and glyph quads are then drawn directly, other shapes through a winding count in the
 * stencil. The stencil's high bit holds the clip and the low seven bits the count. Several members
 * mirror GL state, and resetGLState brings the two back into line.
 */
#include "pelorin/native/gl/OpenGLRenderer.h"

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/PathFlattening.h"
#include "pelorin/rasteriser/GlyphCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

namespace pelorin::gl {
namespace {

constexpr int kFloatsPerVertex = 4; // aPos x, y, then aUV u, v
constexpr GLsizei kVertexStride = kFloatsPerVertex * sizeof(float);
// The fragment shader has 255 and 256 written into its gradient lookup, so a new size here must be
// carried over there.
constexpr int kGradientLutSize = 256;
// Text transforms this close to a uniform scale count as one, as in the software renderer.
constexpr float kUniformScaleTolerance = 1e-4f;
// Glyph cache phases: a quarter pixel each.
constexpr int kSubPixelPhases = 4;

bool isWhitespace(std::uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32 || c == 0x3000; }

} // namespace

// Positions arrive in device pixels with y down and leave in GL clip space with y up. In an 800 by
// 600 viewport, (200, 0) gives c = (-0.5, -1) and so the point (-0.5, 1) on the top edge.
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

// Works out one premultiplied colour per pixel, which is why opacity, mask and clip scale all four
// channels. uInverse takes the device position back into the fill's own space, where the gradient
// and image modes read it; mode 4 and the mask use the vertex coordinates instead. Gradient
// lookups run from texel centre to texel centre, t = 0 at 0.5/256 and t = 1 at 255.5/256. Mode 5
// matters only for its discard, which stops the stencil write where the clip image is clear.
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

// A variant fixes these at build time, and the compiler drops the branches it does not take.
#ifndef MODE
#define MODE uMode
#endif
#ifndef USE_MASK
#define USE_MASK uUseMask
#endif
#ifndef CLIP_MASK
#define CLIP_MASK uClipMask
#endif
#ifndef TILED
#define TILED uTiled
#endif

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
    if (MODE == 5) {
        if (clipAlpha(dev) < 0.5 / 255.0)
            discard;
        fragColour = vec4(0.0);
        return;
    }
    vec2 q = (uInverse * vec3(dev, 1.0)).xy;
    vec4 c = uColour;
    if (MODE == 1 || MODE == 2) {
        float t;
        if (MODE == 1) {
            vec2 d = uP2 - uP1;
            t = clamp(dot(q - uP1, d) / max(dot(d, d), 1e-9), 0.0, 1.0);
        } else {
            t = clamp(length(q - uP1) / max(uRadius, 1e-9), 0.0, 1.0);
        }
        c = texture(uLut, vec2(t * 255.0 / 256.0 + 0.5 / 256.0, 0.5));
    } else if (MODE == 3) {
        vec2 uv = q / uImageSize;
        if (TILED == 1)
            c = texture(uImage, fract(uv));
        else if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0)
            c = vec4(0.0);
        else
            c = texture(uImage, uv);
    } else if (MODE == 4) {
        c = texture(uImage, vUV);
    }
    c *= uOpacity;
    if (USE_MASK == 1)
        c *= texture(uMask, vUV).r;
    if (CLIP_MASK == 1)
        c *= clipAlpha(dev);
    fragColour = c;
}
)";
}

// The table is kept by pointer and must outlive the renderer. An incomplete one skips
// createGLObjects, which calls through the pointers without checking them.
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
    resolved_.reset();
    if (vertexBuffer_ != 0 && gl.glDeleteBuffers != nullptr)
        gl.glDeleteBuffers(1, &vertexBuffer_);
    if (vertexArray_ != 0 && gl.glDeleteVertexArrays != nullptr)
        gl.glDeleteVertexArrays(1, &vertexArray_);
    textureCache_.reset();
    blankTexture_.reset();
    gradientLut_.reset();
    glyphAtlas_.reset();
    for (auto& variant : variants_)
        variant.reset();
}

bool OpenGLRenderer::createGLObjects()
{
    const GLFunctions& gl = *gl_;
    // The plain fill's variant proves the texts; the others build when a draw first needs them.
    if (variantFor(Uniforms{}) == nullptr)
        return false;
    // The vertex array records the layout, and glVertexAttribPointer takes the buffer bound at
    // that moment, so both binds come first. Each 16-byte vertex gives floats 0 and 1 to attribute
    // 0 and floats 2 and 3 to attribute 1, which must be the locations of aPos and aUV.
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

// Puts the context and the members that mirror it into one known state. A stale mirror would make
// a later draw skip a GL call it needs, such as glUseProgram in sendUniforms or glEnable in
// drawVertices.
void OpenGLRenderer::resetGLState()
{
    const GLFunctions& gl = *gl_;
    gl.glBindVertexArray(vertexArray_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    boundProgram_ = 0; // others may have used the context since: the next draw binds its own
    // The units match the samplers set in variantFor: 0 image, 1 gradient table, 2 glyph mask, 3
    // clip image. The blank texture fills 0 and 3 until a draw binds a real one.
    blankTexture_->bind(0);
    gradientLut_->bind(1);
    glyphAtlas_->bind(2);
    blankTexture_->bind(3);
    gl.glActiveTexture(GL_TEXTURE0);
    uniforms_.clipMask = 0;
    gl.glEnable(GL_BLEND);
    blending_ = blendingOn_ = true;
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // premultiplied source over
    gl.glDisable(GL_DEPTH_TEST);
    // countWinding counts both triangle facings, so culling has to stay off.
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_STENCIL_TEST);
    stencilTestOn_ = false;
    setColourWrites(true);
    gl.glStencilMask(0xFF);
}

void OpenGLRenderer::setOrigin(Point<float> origin) { addTransform(AffineTransform::translation(origin.x, origin.y)); }

// The new transform acts first and the existing one after it: under a scale of 2, an added shift
// of 10 takes x = 1 to 11 and then to 22.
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
    uniforms_.viewport[0] = float(width_);
    uniforms_.viewport[1] = float(height_);
    uniforms_.viewH = float(height_);
}

void OpenGLRenderer::setMatrix(float (&m)[9], const AffineTransform& t)
{
    // Column-major: the columns are (a, d, 0), (b, e, 0), (c, f, 1).
    const float columns[9] = {t.mat00, t.mat10, 0.0f, t.mat01, t.mat11, 0.0f, t.mat02, t.mat12, 1.0f};
    std::copy(std::begin(columns), std::end(columns), std::begin(m));
}

void OpenGLRenderer::setColourWrites(bool on)
{
    colourWrites_ = on;
    const GLboolean b = on ? GL_TRUE : GL_FALSE;
    gl_->glColorMask(b, b, b, b);
}

// Finds or builds the program for one combination of mode and switches. A null slot is untried, a
// variant without a program is a failed build, and one with a program is ready.
OpenGLRenderer::Variant* OpenGLRenderer::variantFor(const Uniforms& u)
{
    // Fold what a mode does not read, so that equal programs are built once.
    const int mode = std::clamp(u.mode, 0, 5);
    const bool clipPass = mode == clipImageMode;
    const int useMask = clipPass || mode == layerMode ? 0 : (u.useMask == 1 ? 1 : 0);
    const int clipMask = clipPass ? 0 : (u.clipMask == 1 ? 1 : 0);
    const int tiled = mode == imageMode && u.tiled == 1 ? 1 : 0;
    // Packs the four values into one index within 0 to 47. Mode 3, masked, without a clip image
    // and tiled, gives ((3 * 2 + 1) * 2 + 0) * 2 + 1 = 29.
    const int key = ((mode * 2 + useMask) * 2 + clipMask) * 2 + tiled;
    std::unique_ptr<Variant>& slot = variants_[key];
    if (slot != nullptr)
        return slot->program != nullptr ? slot.get() : nullptr;
    slot = std::make_unique<Variant>();
    const std::string defines = "#version 150\n#define MODE " + std::to_string(mode) + "\n#define USE_MASK "
        + std::to_string(useMask) + "\n#define CLIP_MASK " + std::to_string(clipMask) + "\n#define TILED "
        + std::to_string(tiled) + "\n";
    auto program = std::make_unique<ShaderProgram>(*gl_);
    if (!program->build(vertexShaderText(), defines + fragmentShaderText(), &errorText_))
        return nullptr; // the empty slot keeps it from being tried on every draw
    const GLFunctions& gl = *gl_;
    // Sampler uniforms stay with their program, so the texture units are set just once here.
    // glUniform1i acts on the program in use, hence the bind first, with boundProgram_ kept in
    // step.
    gl.glUseProgram(program->program());
    boundProgram_ = program->program();
    gl.glUniform1i(program->uniformLocation("uImage"), 0);
    gl.glUniform1i(program->uniformLocation("uLut"), 1);
    gl.glUniform1i(program->uniformLocation("uMask"), 2);
    gl.glUniform1i(program->uniformLocation("uClipTex"), 3);
    slot->program = std::move(program);
    return slot.get();
}

// Picks the variant for uniforms_ and sends it the values that differ from what that program last
// received. GL keeps uniforms per program, so each variant has its own sent record; a shared one
// would leave stale values after a switch. On false the caller must not draw.
bool OpenGLRenderer::sendUniforms()
{
    // Changes go into a copy, because the fill's real mode has to survive in uniforms_ for the
    // cover that follows the stencil pass.
    Uniforms u = uniforms_;
    if (!colourWrites_ && u.mode != clipImageMode) {
        // Stencil work: nothing is written but the stencil, and no fill discards, so the plainest
        // program does; image clips keep theirs, which discards where the image is clear.
        u.mode = solidMode;
        u.useMask = u.clipMask = 0;
    }
    Variant* variant = variantFor(u);
    if (variant == nullptr)
        return false;
    const GLFunctions& gl = *gl_;
    ShaderProgram& program = *variant->program;
    if (boundProgram_ != program.program()) {
        gl.glUseProgram(program.program());
        boundProgram_ = program.program();
    }
    Uniforms& sent = variant->sent;
    const bool all = !variant->sentAny;
    variant->sentAny = true;
    // Compares bytes. The arguments come by reference, so an array keeps its full size: the nine
    // floats of inverse compare as 36 bytes.
    const auto changed = [all](const auto& now, const auto& before) {
        return all || std::memcmp(&now, &before, sizeof now) != 0;
    };
    if (changed(u.mode, sent.mode))
        gl.glUniform1i(program.uniformLocation("uMode"), u.mode);
    if (changed(u.useMask, sent.useMask))
        gl.glUniform1i(program.uniformLocation("uUseMask"), u.useMask);
    if (changed(u.clipMask, sent.clipMask))
        gl.glUniform1i(program.uniformLocation("uClipMask"), u.clipMask);
    if (changed(u.tiled, sent.tiled))
        gl.glUniform1i(program.uniformLocation("uTiled"), u.tiled);
    if (changed(u.colour, sent.colour))
        gl.glUniform4f(program.uniformLocation("uColour"), u.colour[0], u.colour[1], u.colour[2], u.colour[3]);
    if (changed(u.inverse, sent.inverse))
        gl.glUniformMatrix3fv(program.uniformLocation("uInverse"), 1, GL_FALSE, u.inverse);
    if (changed(u.p1, sent.p1))
        gl.glUniform2f(program.uniformLocation("uP1"), u.p1[0], u.p1[1]);
    if (changed(u.p2, sent.p2))
        gl.glUniform2f(program.uniformLocation("uP2"), u.p2[0], u.p2[1]);
    if (changed(u.radius, sent.radius))
        gl.glUniform1f(program.uniformLocation("uRadius"), u.radius);
    if (changed(u.imageSize, sent.imageSize))
        gl.glUniform2f(program.uniformLocation("uImageSize"), u.imageSize[0], u.imageSize[1]);
    if (changed(u.opacity, sent.opacity))
        gl.glUniform1f(program.uniformLocation("uOpacity"), u.opacity);
    if (changed(u.viewport, sent.viewport))
        gl.glUniform2f(program.uniformLocation("uViewport"), u.viewport[0], u.viewport[1]);
    if (changed(u.viewH, sent.viewH))
        gl.glUniform1f(program.uniformLocation("uViewH"), u.viewH);
    if (changed(u.clipInverse, sent.clipInverse))
        gl.glUniformMatrix3fv(program.uniformLocation("uClipInverse"), 1, GL_FALSE, u.clipInverse);
    if (changed(u.clipSize, sent.clipSize))
        gl.glUniform2f(program.uniformLocation("uClipSize"), u.clipSize[0], u.clipSize[1]);
    sent = u;
    return true;
}

// Turns a fill into uniform values and texture bindings for the draw that follows; false means
// there is nothing to draw. force skips the visibility tests, because a fill that replaces what is
// there has to write transparent pixels too.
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
    Uniforms& u = uniforms_;
    setViewportUniforms();
    u.useMask = useMask ? 1 : 0;
    u.opacity = std::clamp(opacity * fill.opacity, 0.0f, 1.0f);
    // The shader needs the way back from device space to the fill. For an image shifted by 10
    // under a scale of 2, device x = 24 leads to 12 and then to image x = 2.
    setMatrix(u.inverse, fill.transform.followedBy(current().transform).inverted());
    useClipImage(current().clipImage, current().clipImageInverse);
    if (fill.kind == FillStyle::imageKind) {
        gl.glActiveTexture(GL_TEXTURE0);
        Texture* texture = fill.image.isValid() ? textureCache_->textureFor(fill.image) : nullptr;
        if (texture == nullptr)
            return false;
        texture->bind(0);
        // Filtering belongs to the texture object, so it is set on each use: the same cached
        // texture may last have been drawn at another quality.
        const GLint filter = current().interpolationQuality != 0 ? GL_LINEAR : GL_NEAREST;
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        u.mode = imageMode;
        u.imageSize[0] = float(texture->width());
        u.imageSize[1] = float(texture->height());
        u.tiled = 1;
    } else if (fill.kind == FillStyle::gradientKind && fill.gradient != nullptr) {
        const ColourGradient& gradient = *fill.gradient;
        std::uint32_t lut[kGradientLutSize];
        gradient.createLookupTable(lut, kGradientLutSize);
        gradientLut_->uploadRect(0, 0, kGradientLutSize, 1, lut, 0);
        gradientLut_->bind(1);
        u.mode = gradient.isRadial ? radialMode : linearMode;
        u.p1[0] = gradient.point1.x;
        u.p1[1] = gradient.point1.y;
        u.p2[0] = gradient.point2.x;
        u.p2[1] = gradient.point2.y;
        // The second point lies on the outer circle: (0, 0) and (3, 4) give a radius of 5. The
        // linear mode does not read it.
        u.radius = std::hypot(gradient.point2.x - gradient.point1.x, gradient.point2.y - gradient.point1.y);
    } else {
        // A gradient fill without a gradient also lands here when forced. Pixel 0x80402010 splits
        // into red 64/255, green 32/255, blue 16/255 and alpha 128/255; the blend function takes
        // the colours as already multiplied by alpha.
        const std::uint32_t pixel = fill.colour.getPixelARGB();
        u.mode = solidMode;
        u.colour[0] = float((pixel >> 16) & 0xFF) / 255.0f;
        u.colour[1] = float((pixel >> 8) & 0xFF) / 255.0f;
        u.colour[2] = float(pixel & 0xFF) / 255.0f;
        u.colour[3] = float(pixel >> 24) / 255.0f;
    }
    gl.glActiveTexture(GL_TEXTURE0);
    return true;
}

OpenGLRenderer::Triangles OpenGLRenderer::triangulatePath(const Path& path, const AffineTransform& transform)
{
    return triangulatePolylines(flattenPathToPolylines(path, transform, kFlatteningTolerance));
}

// Cuts each polygon into a fan from its first point. The corners (0, 0), (10, 0), (10, 5), (0, 5)
// give two triangles, 12 floats and the bounds {0, 0, 10, 5}. Fans of concave outlines overlap and
// spill outside, which only the count in countWinding cancels out, so they must not be drawn as
// colour directly.
OpenGLRenderer::Triangles OpenGLRenderer::triangulatePolylines(const std::vector<Polyline>& polygons)
{
    Triangles out;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const Polyline& polygon : polygons) {
        const auto& p = polygon.points;
        if (p.size() < 3)
            continue;
        for (std::size_t i = 2; i < p.size(); ++i)
            out.points.insert(out.points.end(), {p[0].x, p[0].y, p[i - 1].x, p[i - 1].y, p[i].x, p[i].y});
        for (const Point<float>& q : p) {
            // The first point seeds the bounds; starting from the zeros would stretch them to the
            // origin.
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

// Takes vertices as x, y, u, v and needs the vertex array and buffer from resetGLState still
// bound. blending_ is what the caller wants and blendingOn_ what GL has now, so GL is called only
// on a change.
void OpenGLRenderer::drawVertices(const float* vertices, std::size_t vertexCount)
{
    if (vertexCount == 0)
        return;
    if (!sendUniforms())
        return;
    const GLFunctions& gl = *gl_;
    // An opaque colour over anything is the colour: blending would only read the target to multiply it
    // by 0.
    const Uniforms& u = uniforms_;
    const bool opaque = u.mode == solidMode && u.colour[3] == 1.0f && u.opacity == 1.0f && u.useMask == 0
        && u.clipMask == 0;
    const bool blend = blending_ && !opaque;
    if (blend != blendingOn_) {
        (blend ? gl.glEnable : gl.glDisable)(GL_BLEND);
        blendingOn_ = blend;
    }
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount * kVertexStride), vertices, GL_STREAM_DRAW);
    gl.glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertexCount));
}

// Two triangles with zero texture coordinates, so this suits only fills that do not read vUV.
void OpenGLRenderer::drawDeviceRectangle(float x0, float y0, float x1, float y1)
{
    const float v[] = {x0, y0, 0, 0, x1, y0, 0, 0, x0, y1, 0, 0, x1, y0, 0, 0, x1, y1, 0, 0, x0, y1, 0, 0};
    drawVertices(v, 6);
}

// Fills any outline in two passes: the triangles are counted into the stencil with colour off,
// then the bounds are drawn in the current fill where the test passes. Inside the clip a pixel
// with a count of 1 holds 129 and passes, and an uncovered one holds 128 and fails; outside the
// clip a count of 1 is just 1 and fails. The clip and useFill must be set up beforehand.
void OpenGLRenderer::drawStencilCover(const Triangles& triangles, bool nonZero)
{
    const Rectangle<float>& b = triangles.bounds;
    if (triangles.points.empty() || !(b.width > 0.0f) || !(b.height > 0.0f))
        return;
    const GLFunctions& gl = *gl_;
    setColourWrites(false);
    countWinding(triangles.points, nonZero);
    setColourWrites(true);
    gl.glStencilMask(0x7F);
    // Passes where the stencil exceeds 128: inside the clip and inside the path; the cover then clears
    // the low bits, so the stencil is back to 128 inside the clip and 0 outside.
    gl.glStencilFunc(GL_LESS, 128, 0xFF);
    gl.glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    // The cover also wipes the counts, so it reaches one pixel past the bounds on each side to
    // take in samples at the edges.
    drawClippedRectangle(b.x - 1.0f, b.y - 1.0f, b.x + b.width + 1.0f, b.y + b.height + 1.0f);
}

// Touching edges count as outside: with a clip from x = 10 to 30, a shape starting at 30 is
// dropped. The negated test also puts NaN coordinates outside.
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
        // Wrapping lets a count pass below zero and come back: a back face takes low bits of 0 to
        // 127, and a front face returns them to 0.
        gl.glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        gl.glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    } else {
        // Even-odd needs only the lowest bit: two layers flip it back to 0, three leave it at 1.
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

// An axis-aligned transform keeps a rectangle a rectangle, so it is drawn without a winding count;
// otherwise it becomes a path. replace forces the fill and turns blending off, so the target takes
// the fill's alpha as well and a transparent fill erases. Each return leaves blending_ true again
// for later draws.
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
        updateStencilClip(false);
        if (!useFill(state.fill, state.opacity, false, replace))
            return;
        if (replace)
            blending_ = false;
        // Tests only the clip bit. With a write mask of 0, the stencil operation left by an
        // earlier draw has no effect.
        gl.glStencilMask(0);
        gl.glStencilFunc(GL_EQUAL, 128, 128);
        drawClippedRectangle(d.x, d.y, d.x + d.width, d.y + d.height);
        if (replace)
            blending_ = true;
        return;
    }
    Path path;
    path.addRectangle(r.x, r.y, r.width, r.height);
    const Triangles triangles = triangulatePath(path, state.transform);
    if (isOutsideClip(triangles.bounds))
        return;
    updateStencilClip(true);
    if (!useFill(state.fill, state.opacity, false, replace))
        return;
    if (replace)
        blending_ = false;
    drawStencilCover(triangles, true);
    if (replace)
        blending_ = true;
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

// The bounds test comes before the stencil and fill work, so a shape that cannot show costs only
// its flattening.
void OpenGLRenderer::fillPath(const Path& path, const AffineTransform& t)
{
    if (!canDraw())
        return;
    const Triangles triangles = triangulatePath(path, t.followedBy(current().transform));
    if (isOutsideClip(triangles.bounds))
        return;
    updateStencilClip(true);
    if (useFill(current().fill, current().opacity, false, false))
        drawStencilCover(triangles, path.isUsingNonZeroWinding());
}

void OpenGLRenderer::drawImage(const Image& image, const AffineTransform& t)
{
    if (!image.isValid() || !canDraw())
        return;
    Path rectangle;
    rectangle.addRectangle(0.0f, 0.0f, float(image.getWidth()), float(image.getHeight()));
    // A single-channel image acts as a mask for the current fill: its alpha joins the clip and its
    // rectangle is filled. Restoring the state removes that clip again.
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
    updateStencilClip(true);
    if (!useFill(fill, current().opacity, false, false))
        return;
    // Has to follow useFill, which sets it to 1. Untiled, a coordinate just past the edge such as
    // 1.002 gives transparent; tiled, fract would make it 0.002 and show the opposite edge.
    uniforms_.tiled = 0;
    drawStencilCover(triangles, true);
}

// The thickness is divided by the scale to give a line about one device pixel wide: at scale 2 it
// is 0.5 before fillPath doubles it. The lower bound avoids dividing by a zero scale.
void OpenGLRenderer::drawLine(Line<float> line)
{
    if (!canDraw())
        return;
    const float s = current().transform.getScaleFactor();
    Path path;
    path.addLineSegment(line, 1.0f / std::max(s, 1e-6f));
    fillPath(path, AffineTransform::identity());
}

// Text takes one of two routes. Under a positive, nearly uniform scale without rotation, glyphs
// become atlas quads gathered into shared draws; otherwise, or above kMaxAtlasTextSize, each is
// filled as an outline. The fill is set up once per run of quads and again after an outline breaks
// the run.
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
    // Quads are added only while prepared is true, and this empties the list before prepared goes
    // back to false, so no quad meets another fill's uniforms.
    const auto drawQueued = [&] {
        if (prepared && !quads.empty())
            drawVertices(quads.data(), quads.size() / kFloatsPerVertex);
        quads.clear();
    };
    const float atlasSize = float(glyphAtlas_->size());
    GlyphCache& cache = GlyphCache::getInstance();
    // One lock for the run: no glyph read here can be purged under it.
    const std::lock_guard lock(cache.getMutex());
    for (std::size_t i = 0; i < count; ++i) {
        const PlacedGlyph& g = glyphs[i];
        const Typeface* typeface = g.font.getTypeface().get();
        if (isWhitespace(g.character) || typeface == nullptr)
            continue;
        const float size = g.font.getHeight() * m.mat00;
        if (!(size <= kMaxAtlasTextSize)) {
            // The outline changes the program's uniforms: what is queued goes out first.
            drawQueued();
            fillPath(g.createPath(), t);
            prepared = false;
            continue;
        }
        const float px = g.x * m.mat00 + m.mat02, py = g.y * m.mat11 + m.mat12;
        // Drops far-off and NaN positions before they are converted to integers below.
        if (!(std::fabs(px) <= GlyphCache::maxBoxCoordinate && std::fabs(py) <= GlyphCache::maxBoxCoordinate))
            continue;
        const float fx = std::floor(px);
        // A position of 10.6 gives pixel 10 and phase 2, as 0.6 * 4 = 2.4. The clamp catches a
        // tiny negative position: -1e-9 floors to -1, the difference rounds to 1.0 and the phase
        // would be 4.
        const int phase = std::clamp(int(std::floor((px - fx) * kSubPixelPhases)), 0, kSubPixelPhases - 1);
        const bool syntheticItalic = g.font.isItalic() && !typeface->getFont().getIsItalic();
        const std::shared_ptr<const CachedGlyph>& glyph
            = cache.lookupLocked(*typeface, g.glyph, size, g.font.getHorizontalScale(), phase, syntheticItalic, false);
        if (glyph == nullptr || glyph->width <= 0 || glyph->height <= 0)
            continue;
        const float x0 = fx + float(glyph->x), y0 = float(std::lround(py)) + float(glyph->y);
        const float x1 = x0 + float(glyph->width), y1 = y0 + float(glyph->height);
        // Before the atlas: a repaint of a small area places only the glyphs it shows.
        if (isOutsideClip({x0, y0, x1 - x0, y1 - y0}))
            continue;
        // Set up for the first glyph that shows: a run wholly outside a repaint's area costs no GL calls.
        if (!prepared) {
            updateStencilClip(false);
            if (!useFill(current().fill, current().opacity, true, false))
                return;
            // The atlas's unit stays active for the run: placing a glyph binds the atlas to the active
            // unit, which must not be the fill image's.
            glyphAtlas_->bind(2);
            gl.glStencilMask(0);
            gl.glStencilFunc(GL_EQUAL, 128, 128);
            prepared = true;
        }
        Rectangle<int> placed;
        // Should the atlas empty itself to make room, the quads queued so far are drawn first.
        if (!glyphAtlas_->place(glyph, placed, drawQueued))
            continue;
        // The quad is cut to the clip bounds like every rectangle (see drawClippedRectangle); texels map
        // one to one onto device pixels, so the texture coordinates move by the same amounts.
        const Rectangle<int>& clip = current().clipBounds;
        // With the glyph at atlas column 101, x0 = 20 and the clip starting at 23, cx0 becomes 23
        // and u0 (101 + 3) / 1024, three texels further in.
        const float cx0 = std::max(x0, float(clip.x)), cy0 = std::max(y0, float(clip.y));
        const float cx1 = std::min(x1, float(clip.x + clip.width)), cy1 = std::min(y1, float(clip.y + clip.height));
        const float u0 = (float(placed.x) + cx0 - x0) / atlasSize, v0 = (float(placed.y) + cy0 - y0) / atlasSize;
        const float u1 = (float(placed.x) + cx1 - x0) / atlasSize, v1 = (float(placed.y) + cy1 - y0) / atlasSize;
        quads.insert(quads.end(), {cx0, cy0, u0, v0, cx1, cy0, u1, v0, cx0, cy1, u0, v1, cx1, cy0, u1, v0, cx1, cy1, u1,
                                      v1, cx0, cy1, u0, v1});
    }
    drawQueued();
    // The run kept unit 2 active; unit 0 is the one useFill and resetGLState leave active.
    if (prepared)
        gl.glActiveTexture(GL_TEXTURE0);
}

} // namespace pelorin::gl
