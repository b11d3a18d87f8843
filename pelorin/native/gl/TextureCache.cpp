/*
 * Keeps a texture for each image id and discards old ones between frames. textureFor stamps an
 * entry with the current frame and uploads if the image differs from what was stored; endFrame
 * advances the frame count and evicts by age, then by total bytes. Call endFrame once per frame,
 * since ages are counted in its calls.
 */
#include "pelorin/native/gl/TextureCache.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pelorin::gl {

Texture* TextureCache::textureFor(const Image& image)
{
    if (!image.isValid())
        return nullptr;
    Entry& entry = entries_[std::uint64_t(image.getUniqueId())];
    entry.lastUsed = frame_;
    if (entry.texture == nullptr || entry.version != std::uint64_t(image.getVersion())
        || entry.width != image.getWidth() || entry.height != image.getHeight())
        upload(entry, image);
    // The entry owns the texture, so the pointer may dangle after a later endFrame.
    return entry.texture.get();
}

void TextureCache::upload(Entry& entry, const Image& image)
{
    const Image source = image.getFormat() == Image::ARGB ? image : image.convertedToFormat(Image::ARGB);
    if (!source.isValid())
        return;
    const BitmapData bitmap = source.getBitmapData();
    if (entry.texture == nullptr || entry.width != bitmap.width || entry.height != bitmap.height) {
        if (entry.texture == nullptr)
            entry.texture = std::make_unique<Texture>(*gl_);
        // Clamped so that the unsigned total cannot wrap below zero.
        bytes_ -= std::min(bytes_, entry.bytes);
        entry.texture->allocate(bitmap.width, bitmap.height, false, nullptr, true, false);
        entry.bytes = std::uint64_t(bitmap.width) * std::uint64_t(bitmap.height) * 4;
        bytes_ += entry.bytes;
    }
    // The stride is in bytes and GL wants texels: 40 bytes make a row length of 10.
    entry.texture->uploadRect(0, 0, bitmap.width, bitmap.height, bitmap.data, bitmap.lineStride / 4);
    entry.width = bitmap.width;
    entry.height = bitmap.height;
    // Taken from `image`, not the converted copy, because textureFor compares against the
    // original.
    entry.version = std::uint64_t(image.getVersion());
}

void TextureCache::remove(std::unordered_map<std::uint64_t, Entry>::iterator entry)
{
    bytes_ -= std::min(bytes_, entry->second.bytes);
    entries_.erase(entry);
}

void TextureCache::endFrame()
{
    ++frame_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Erasing invalidates `it`, so its successor is taken first.
        const auto next = std::next(it);
        if (frame_ - it->second.lastUsed > maxAge)
            remove(it);
        it = next;
    }
    if (bytes_ <= budget)
        return;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> byAge; // (lastUsed, id)
    byAge.reserve(entries_.size());
    for (const auto& [id, entry] : entries_)
        byAge.emplace_back(entry.lastUsed, id);
    std::sort(byAge.begin(), byAge.end());
    for (const auto& [lastUsed, id] : byAge) {
        // frame_ has already advanced: at frame_ 10, an entry last used in 9 belongs to the frame
        // just ended and stops the loop, as all after it are at least as recent.
        if (bytes_ <= budget || lastUsed + 1 >= frame_)
            break;
        remove(entries_.find(id));
    }
}

} // namespace pelorin::gl
