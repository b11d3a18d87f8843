#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/native/gl/Texture.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace pelorin::gl {

// One texture per image, refreshed only when the image's pixels or size changed. Textures unused for
// `maxAge` frames go at a frame's end, and the least recently used go while more than `budget` bytes are
// held (never one used in the frame just ended).
class TextureCache {
public:
    static constexpr std::uint64_t kMaxAge = 600;         // frames, ten seconds at 60 Hz
    static constexpr std::uint64_t kBudget = 0x10000000;  // 256 MiB of texels

    explicit TextureCache(const GLFunctions& gl) : gl_(&gl) {}

    // The image's texture, uploaded when needed; null for an image without pixels.
    Texture* textureFor(const Image& image);
    void endFrame();

    std::uint64_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }

    std::uint64_t maxAge = kMaxAge;
    std::uint64_t budget = kBudget;

private:
    struct Entry {
        std::unique_ptr<Texture> texture;
        std::uint64_t version = 0;
        std::uint64_t lastUsed = 0;
        int width = 0;
        int height = 0;
        std::uint64_t bytes = 0;
    };

    void upload(Entry& entry, const Image& image);
    void remove(std::unordered_map<std::uint64_t, Entry>::iterator entry);

    const GLFunctions* gl_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t frame_ = 0;
    std::uint64_t bytes_ = 0;
};

} // namespace pelorin::gl
