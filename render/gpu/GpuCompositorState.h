#pragma once

#include "pelorin/native/egl/Device.h"
#include "pelorin/native/egl/Texture.h"
#include "render/FrameInterpolator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The GL state every GPU pass shares, the pool of render targets and the keyed look-up textures of one
// compositor. All methods run under the device's context lock (they take it themselves as well).
namespace lirvo::gpu {

using pelorin::d3d11::Texture;

// A pixel rectangle in picture rows (row 0 at the top): x0, y0 inclusive, x1, y1 exclusive.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Four (x, y, u, v) corners: top-left, top-right, bottom-left, bottom-right, x and y in device units.
using Quad = std::array<std::array<float, 4>, 4>;
inline constexpr Quad kFullQuad = {{{-1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f},
                                    {-1.0f, -1.0f, 0.0f, 1.0f}, {1.0f, -1.0f, 1.0f, 1.0f}}};

class GpuCompositorState {
public:
    // Render targets kept free between frames, by count and by bytes (with the keyed textures).
    static constexpr std::size_t kMaxFreeTargets = 16;
    static constexpr std::size_t kByteBudget = std::size_t(512) << 20;
    // The keyed-texture map is emptied before a new entry once it holds more than this.
    static constexpr std::size_t kMaxKeyedTextures = 24;

    GpuCompositorState();
    ~GpuCompositorState();
    GpuCompositorState(const GpuCompositorState&) = delete;
    GpuCompositorState& operator=(const GpuCompositorState&) = delete;

    // Empty when usable; else why not ("OpenGL (EGL) not available", the shader error, or the state one).
    const std::string& errorText() const { return errorText_; }
    bool isUsable() const { return errorText_.empty(); }
    // The device it was made on, for a usable state; kept, so that a frame drawn while the process exits
    // finds it (binding nothing) where the device lookup no longer gives one.
    pelorin::d3d11::Device& device() const { return *device_; }

    // The format of intermediate targets this frame: half float when set.
    void setHighPrecision(bool on) { highPrecision_ = on; }
    int targetFormat() const { return highPrecision_ ? Texture::RGBA16F : Texture::BGRA8; }

    // A render target of exactly that size and format, reused from the pool when one is free. A target
    // handed out earlier that no handle outside the pool still holds counts as free. An empty texture
    // when creation failed. Callers clear it before use.
    Texture acquireTarget(int width, int height, int format);

    // Draws entry `entry` into the target with the given textures (empty ones read as transparent) and
    // constant block; nothing for a target without a frame buffer. `borderT0` samples t0 with a
    // transparent border instead of clamping to its edge.
    void runPass(std::string_view entry, const Texture& target, const Texture& t0, const Texture& t1,
                 const void* block, std::size_t blockSize, bool blend, const Quad& quad = kFullQuad,
                 std::optional<PixelRect> scissor = std::nullopt, const Texture& t2 = {}, bool borderT0 = false);

    // Fills the whole target with one premultiplied colour.
    void clear(const Texture& target, float r, float g, float b, float a);
    // Copies a rectangle of `source` to the same place in `target` (both render targets).
    void copyRegion(const Texture& target, const Texture& source, PixelRect region);

    // Retimed clips' in-between frame state; the compositor drops a clip's entry with its reader.
    FrameInterpolator& interpolators() { return interpolators_; }
    // The texture each clip's decoded frames are uploaded into, kept until the clip's reader idles.
    Texture& videoTexture(int clipId) { return videoTextures_[clipId]; }
    void dropVideoTexture(int clipId) { videoTextures_.erase(clipId); }
    std::size_t videoTextureCount() const { return videoTextures_.size(); }

    // The keyed look-up texture, or an empty one.
    Texture keyedTexture(const std::string& key);
    // Stores it, first emptying the map when it holds more than kMaxKeyedTextures.
    void storeKeyedTexture(const std::string& key, const Texture& texture);
    std::size_t keyedTextureCount() const { return keyed_.size(); }

    // After a frame: every handed-out target returns to the pool, the pool keeps at most
    // kMaxFreeTargets, and then free targets and keyed textures, least recently used first, go until
    // what this object holds plus `otherBytes` (its children's) fits kByteBudget.
    void endFrame(std::size_t otherBytes = 0);

    // GPU bytes of the targets and keyed textures held now.
    std::size_t heldBytes() const;
    std::size_t freeTargetCount() const { return freeTargets_.size(); }
    std::size_t usedTargetCount() const { return usedTargets_.size(); }
    // A sampled texture holding the picture, counted as made by this object.
    Texture uploadTexture(const pelorin::Image& picture);
    // The one coverage texture of that size, refilled with the picture: a steady frame makes no texture.
    Texture coverageTexture(const pelorin::Image& coverage);

    // Render targets made so far, and all textures (targets and uploads); a steady frame makes none.
    std::uint64_t targetsCreated() const { return targetsCreated_; }
    std::uint64_t texturesCreated() const { return texturesCreated_; }
    // Passes drawn so far.
    std::uint64_t passesDrawn() const { return passesDrawn_; }
    // The most bytes of targets handed out at once since the last frame ended, and over the last whole frame.
    std::size_t peakTargetBytes() const { return peakTargetBytes_; }
    std::size_t lastFramePeakTargetBytes() const { return lastFramePeakTargetBytes_; }
    std::uint64_t frameCounter() const { return frameCounter_; }

    // The largest texture side the GPU takes (a test may lower it).
    int maxTextureSize() const { return maxTextureSize_; }
    void setMaxTextureSizeForTesting(int size) { maxTextureSize_ = size; }

private:
    struct KeyedEntry {
        Texture texture;
        std::uint64_t lastUse = 0;
    };
    unsigned int programFor(std::string_view entry);
    Texture takeTarget(int width, int height, int format);
    void reclaimUnreferenced();

    // First, so that it ends last: the device may be released once nothing holds it.
    pelorin::d3d11::DeviceHold hold_;
    pelorin::d3d11::Device* device_ = nullptr;
    std::uint64_t generation_ = 0; // of the context its GL names were made on
    std::string errorText_;
    unsigned int effectBuffer_ = 0;
    unsigned int quadBuffer_ = 0;
    unsigned int vertexArray_ = 0;
    Texture transparent_; // bound in place of an absent texture: GL would read it as opaque black
    std::set<unsigned int> preparedPrograms_;
    std::vector<Texture> freeTargets_; // oldest first
    std::vector<Texture> usedTargets_;
    std::map<std::string, KeyedEntry> keyed_;
    FrameInterpolator interpolators_;
    std::map<int, Texture> videoTextures_;
    std::uint64_t targetsCreated_ = 0;
    std::uint64_t texturesCreated_ = 0;
    std::uint64_t passesDrawn_ = 0;
    std::size_t peakTargetBytes_ = 0;
    std::size_t lastFramePeakTargetBytes_ = 0;
    Texture coverage_;
    std::uint64_t frameCounter_ = 0;
    bool highPrecision_ = false;
    int maxTextureSize_ = 0;
};

// Bytes a texture occupies on the GPU.
std::size_t textureBytes(const Texture& texture);

} // namespace lirvo::gpu
