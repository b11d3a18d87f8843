#pragma once

#include "pelorin/graphics/LowLevelGraphicsContext.h"
#include "pelorin/graphics/PathFlattening.h"
#include "pelorin/native/gl/Framebuffer.h"
#include "pelorin/native/gl/GLFunctions.h"
#include "pelorin/native/gl/GlyphAtlas.h"
#include "pelorin/native/gl/ShaderProgram.h"
#include "pelorin/native/gl/Texture.h"
#include "pelorin/native/gl/TextureCache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::gl {

// The GPU renderer: draws what the software renderer draws into an off-screen multisampled frame buffer,
// through one shader text whose `uMode` picks the fill, built as a program per fill kind. Paths are stencilled and covered, axis-aligned
// rectangles and clips use the scissor alone, and text comes from a glyph atlas at small uniform scales.
// Used on the thread whose context is current, between beginFrame and endFrame.
class OpenGLRenderer : public LowLevelGraphicsContext {
public:
    // `gl` must outlive the renderer and have been loaded in the current context.
    OpenGLRenderer(const GLFunctions& gl, int samples);
    ~OpenGLRenderer() override;
    OpenGLRenderer(const OpenGLRenderer&) = delete;
    OpenGLRenderer& operator=(const OpenGLRenderer&) = delete;

    bool isReady() const { return ready_; }
    // The last compiler, linker or frame-buffer failure.
    const std::string& getErrorText() const { return errorText_; }
    int getSamples() const { return samples_; }

    // Starts a frame of w × h device pixels at `scale` per logical unit, finished into `targetFramebuffer`.
    // `fullRepaint` is set when the previous frame's pixels are gone (first frame or new size).
    bool beginFrame(int width, int height, float scale, GLuint targetFramebuffer, bool* fullRepaint);
    void endFrame();
    // Shows the last finished frame again in `framebuffer`; false during a frame or before any.
    bool presentLastFrame(GLuint framebuffer);
    // Whether the target still holds what this renderer last put there (a frame buffer of the caller's
    // that nothing else draws into; not a window's back buffer after a swap). When it does, a frame into
    // the same target copies only the area it drew. Off at first.
    void setTargetKeepsLastFrame(bool keeps) { targetKeepsLastFrame_ = keeps; }

    float getPhysicalPixelScaleFactor() const override { return scale_; }
    void setOrigin(Point<float> origin) override;
    void addTransform(const AffineTransform& t) override;
    const AffineTransform& getTransform() const override;
    bool clipToRectangle(Rectangle<int> r) override;
    bool clipToRectangleList(const RectangleList& list) override;
    void excludeClipRectangle(Rectangle<int> r) override;
    void clipToPath(const Path& path, const AffineTransform& t) override;
    void clipToImageAlpha(const Image& image, const AffineTransform& t) override;
    bool clipRegionIntersects(Rectangle<int> r) override;
    Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer(float opacity) override;
    void endTransparencyLayer() override;
    void setFill(const FillStyle& fill) override;
    void setOpacity(float opacity) override;
    float getOpacity() const override;
    void setInterpolationQuality(int quality) override;
    void setFont(const Font& font) override;
    const Font& getFont() const override;
    void fillRect(Rectangle<float> r) override;
    void fillRect(Rectangle<int> r, bool replaceExistingContents) override;
    void fillRectList(const RectangleList& list) override;
    void fillPath(const Path& path, const AffineTransform& t) override;
    void drawImage(const Image& image, const AffineTransform& t) override;
    void drawLine(Line<float> line) override;
    void drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t) override;

    // Text at more device pixels than this is drawn as outlines: larger glyphs would be rasterised whole
    // by the glyph cache only to be refused by the atlas.
    static constexpr float kMaxAtlasTextSize = 200.0f;

    // The program's two stages, without their version line (the program builder adds it).
    static const char* vertexShaderText();
    static const char* fragmentShaderText();

private:
    // The shader's `uMode`: what one draw fills with.
    enum Mode { solidMode = 0, linearMode = 1, radialMode = 2, imageMode = 3, layerMode = 4, clipImageMode = 5 };

    // The shader's inputs, kept here between draws as a program keeps its uniforms; each draw sends what
    // changed to the program variant built for its mode and switches.
    struct Uniforms {
        int mode = solidMode;
        int useMask = 0;
        int clipMask = 0;
        int tiled = 0;
        float colour[4] = {};
        float inverse[9] = {};
        float p1[2] = {};
        float p2[2] = {};
        float radius = 0.0f;
        float imageSize[2] = {};
        float opacity = 1.0f;
        float viewport[2] = {};
        float viewH = 0.0f;
        float clipInverse[9] = {};
        float clipSize[2] = {};
    };

    // One program per (mode, mask, clip mask, tiling): a software GPU runs every branch of a shader for
    // every pixel, so the one program with all fills in it paid for all of them on each pixel drawn.
    struct Variant {
        std::unique_ptr<ShaderProgram> program;
        Uniforms sent;
        bool sentAny = false;
    };
    static constexpr int kVariantCount = 6 * 2 * 2 * 2;

    struct ClipPath {
        std::vector<float> triangles; // device pixels, two floats a vertex
        bool nonZero = true;
        Image image; // set for an image-alpha clip
        AffineTransform imageInverse;
    };
    using ClipList = std::shared_ptr<const std::vector<ClipPath>>;

    struct State {
        AffineTransform transform;
        Rectangle<int> clipBounds;
        ClipList clipPaths;
        Image clipImage;
        AffineTransform clipImageInverse;
        FillStyle fill;
        float opacity = 1.0f;
        Font font{15.0f, 0};
        int interpolationQuality = 1;
    };

    struct LayerTarget {
        std::unique_ptr<Framebuffer> framebuffer;
        std::unique_ptr<Framebuffer> resolve; // single-sampled, only when multisampling
        bool inUse = false;
    };

    struct Layer {
        Framebuffer* target = nullptr;
        LayerTarget* pooled = nullptr;
        float opacity = 1.0f;
        std::size_t stateDepth = 0;
        Rectangle<int> clipBounds;
        ClipList clipPaths;
        Image clipImage;
        AffineTransform clipImageInverse;
    };

    struct Triangles {
        std::vector<float> points;
        Rectangle<float> bounds;
    };

    // Neither rotation nor shear: the two off-diagonal factors are exactly 0 (a negative scale still is).
    static bool isAxisAligned(const AffineTransform& t) { return t.mat01 == 0.0f && t.mat10 == 0.0f; }

    bool createGLObjects();
    void resetGLState();
    State& current() { return states_.back(); }
    const State& current() const { return states_.back(); }
    bool canDraw() const { return ready_ && inFrame_ && !states_.empty() && !isClipEmpty(); }

    // Drawing.
    bool useFill(const FillStyle& fill, float opacity, bool useMask, bool force);
    static Triangles triangulatePath(const Path& path, const AffineTransform& transform);
    static Triangles triangulatePolylines(const std::vector<Polyline>& polygons);
    // Curves are cut finer than the eye sees at 4× multisampling.
    static constexpr float kFlatteningTolerance = 0.2f;
    void drawStencilCover(const Triangles& triangles, bool nonZero);
    // Draws fan triangles into the stencil's low bits only: their winding count, or its parity.
    void countWinding(const std::vector<float>& triangles, bool nonZero);
    void fillRectangle(Rectangle<float> r, bool replace);
    void drawVertices(const float* vertices, std::size_t vertexCount);
    void drawDeviceRectangle(float x0, float y0, float x1, float y1);
    void drawClippedRectangle(float x0, float y0, float x1, float y1);
    // True when a draw of these device bounds cannot touch the clip bounds.
    bool isOutsideClip(Rectangle<float> device) const;
    static void setMatrix(float (&m)[9], const AffineTransform& t);
    // The variant the current uniforms select, built the first time; null when it does not build.
    Variant* variantFor(const Uniforms& u);
    bool sendUniforms();
    void setColourWrites(bool on);

    // Clipping, layers and frames.
    void addClipPath(ClipPath clip, Rectangle<float> deviceBounds);
    // Scissors to the clip bounds; with `stencilWork` (a path fill) or clip paths, also brings the stencil
    // up to date for this layer and clip list.
    void updateStencilClip(bool stencilWork);
    void useClipImage(const Image& image, const AffineTransform& inverse);
    void bindTopTarget();
    // Where whole-frame copies of the finished frame come from, brought up to date first.
    const Framebuffer& finishedFrame();
    void enableScissor(Rectangle<int> bounds);
    LayerTarget* acquireLayerTarget();
    void setViewportUniforms();

    const GLFunctions* gl_;
    int width_ = 1;
    int height_ = 1;
    float scale_ = 1.0f;
    GLuint targetFramebuffer_ = 0;
    int samples_;
    bool ready_ = false;
    bool inFrame_ = false;
    std::string errorText_;
    std::unique_ptr<Variant> variants_[kVariantCount];
    Uniforms uniforms_;
    GLuint boundProgram_ = 0;
    bool colourWrites_ = true;
    bool stencilTestOn_ = false; // what GL has
    bool blending_ = true;   // what the drawing asks for: off for replacing fills
    bool blendingOn_ = true; // what GL has
    std::unique_ptr<GlyphAtlas> glyphAtlas_;
    std::unique_ptr<Texture> gradientLut_;
    std::unique_ptr<Texture> blankTexture_;
    std::unique_ptr<TextureCache> textureCache_;
    std::unique_ptr<Framebuffer> offscreen_;
    // The finished frame single-sampled, when `offscreen_` is multisampled: whole-frame copies come from
    // here instead of resolving every sample, after the areas drawn since the last such copy are resolved.
    std::unique_ptr<Framebuffer> resolved_;
    Rectangle<int> drawnBounds_; // device area of `offscreen_` drawn into during this frame
    Rectangle<int> unresolvedBounds_; // drawn since `resolved_` was last brought up to date
    bool targetKeepsLastFrame_ = false;
    bool targetHoldsLastFrame_ = false; // `presentedTarget_` holds the whole last frame
    GLuint presentedTarget_ = 0;
    std::vector<std::unique_ptr<LayerTarget>> layerTargets_;
    GLuint vertexArray_ = 0;
    GLuint vertexBuffer_ = 0;
    std::vector<State> states_;
    std::vector<Layer> layers_;
    ClipList stencilClipPaths_;
    std::int64_t stencilLayer_ = -1;
    Rectangle<int> stencilBounds_; // the device area the stencil encodes the clip in
    std::vector<float> scratchVertices_;
};

} // namespace pelorin::gl
