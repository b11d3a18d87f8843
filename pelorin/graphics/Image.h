#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Rectangle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelorin {

// A view of an image's pixels, valid while the image lives. Pixel (x, y) is at
// data + y * lineStride + x * pixelStride, addressed in 64 bits; the pixel functions do not check
// bounds. Every field is 0 for no image.
struct BitmapData {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int lineStride = 0;
    int pixelStride = 0;
    int format = 0;

    std::uint8_t* getLinePointer(int y) const { return data + std::ptrdiff_t(y) * lineStride; }
    std::uint8_t* getPixelPointer(int x, int y) const
    {
        return getLinePointer(y) + std::ptrdiff_t(x) * pixelStride;
    }

    // The raw premultiplied word: RGB pixels are opaque, a single-channel alpha fills all four bytes.
    std::uint32_t getPixelARGB(int x, int y) const;
    Colour getPixelColour(int x, int y) const;
    void setPixelColour(int x, int y, Colour c) const;
};

// A shared handle to one pixel buffer; copying the handle shares the pixels.
class Image {
public:
    enum PixelFormat { NoFormat = 0, ARGB = 1, RGB = 2, SingleChannel = 3 };

    // The largest pixel buffer an image may hold; a larger request gives no image.
    static constexpr std::int64_t kMaxPixelBytes = std::int64_t(1) << 32;
    // The largest row in bytes, so that a row and its stride fit an int.
    static constexpr std::int64_t kMaxRowBytes = 0x7FFFFFF0;

    static int bytesPerPixel(int format);

    struct Data {
        Data(int format, int width, int height, int lineStride, std::uint8_t* pixels);
        ~Data();
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        const int format;
        const int width;
        const int height;
        const int lineStride;
        // height * lineStride bytes, zero at creation unless made by toOverwrite.
        std::uint8_t* const pixels;
        const std::int64_t uniqueId;
        std::atomic<std::int64_t> version{0};
        // Set for pixels that live elsewhere (a segment shared with a display server): kept alive by
        // this and never freed here.
        std::shared_ptr<void> owner;

        std::size_t byteCount() const { return std::size_t(height) * std::size_t(lineStride); }
    };

    Image() = default;
    // No image when a size is not positive, the format is 0, the row or the whole buffer is too large,
    // or the memory cannot be had.
    Image(int format, int width, int height);
    // The same with pixels left as the memory held them, for a caller that writes every byte before any
    // is read: clearing a frame-sized picture first would be a second pass over as much memory.
    static Image toOverwrite(int format, int width, int height);
    // An image over pixels that owner keeps alive, as long as any handle to it lives. No image for a null
    // buffer or owner, a size that is not positive, or a stride shorter than a row.
    static Image wrapping(int format, int width, int height, int lineStride, std::uint8_t* pixels,
                          std::shared_ptr<void> owner);

    bool isValid() const { return data_ != nullptr; }
    int getWidth() const { return data_ ? data_->width : 0; }
    int getHeight() const { return data_ ? data_->height : 0; }
    int getFormat() const { return data_ ? data_->format : 0; }
    std::int64_t getUniqueId() const { return data_ ? data_->uniqueId : 0; }
    std::int64_t getVersion() const { return data_ ? data_->version.load() : 0; }
    const std::shared_ptr<Data>& getData() const { return data_; }

    BitmapData getBitmapData() const;
    // Counts as a write: the version moves first.
    BitmapData getBitmapDataForWriting() const;

    // 0 outside the image or for no image.
    Colour getPixelAt(int x, int y) const;
    void setPixelAt(int x, int y, Colour c) const;
    void clear(Rectangle<int> area, Colour c) const;

    Image convertedToFormat(int format) const;
    Image createCopy() const;
    // No image for no image or a size that is not positive; a copy for the same size.
    Image rescaled(int newWidth, int newHeight, int quality) const;

    friend bool operator==(const Image& a, const Image& b) { return a.data_ == b.data_; }

private:
    Image(int format, int width, int height, bool cleared);
    std::shared_ptr<Data> data_;
};

// Reads and writes one little-endian pixel word; rows are only byte-aligned in general.
inline std::uint32_t loadWord(const std::uint8_t* p)
{
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
inline void storeWord(std::uint8_t* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

} // namespace pelorin
