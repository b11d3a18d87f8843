/*
 * Creates, reads, writes, clears, converts and copies the pixels behind Image. The shared Data
 * either owns a buffer from the platform allocator or wraps pixels that an owner object keeps
 * alive. A refused size or failed allocation leaves data_ null, which the methods here treat as an
 * empty image. Pixels are reached through a BitmapData view, and methods that change an existing
 * image ask for the writing view, which raises the version count. Format changes pass each pixel
 * through one common premultiplied ARGB word.
 */
#include "pelorin/graphics/Image.h"

#include "pelorin/graphics/ImageResampling.h"
#include "pelorin/platform/core/LargeBuffers.h"

#include <algorithm>
#include <new>

namespace pelorin {

namespace {

// Ids start at 1; deep copies take new ones too.
std::atomic<std::int64_t> nextImageId{0};

int pixelStrideOf(int format) { return format == Image::ARGB ? 4 : format == Image::RGB ? 3 : 1; }

// Reads any format as a premultiplied ARGB word. RGB becomes opaque, and a single channel is
// repeated in all four bytes: 0x80 gives 0x80808080, which is white at that alpha in premultiplied
// form.
std::uint32_t readRaw(const std::uint8_t* p, int format)
{
    switch (format) {
    case Image::ARGB: return loadWord(p);
    case Image::RGB: return 0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    case Image::SingleChannel: return std::uint32_t(p[0]) * 0x01010101u;
    default: return 0;
    }
}

// Writes a raw premultiplied word in the given format; RGB keeps its premultiplied colour bytes.
void writeRaw(std::uint8_t* p, int format, std::uint32_t word)
{
    switch (format) {
    case Image::ARGB: storeWord(p, word); break;
    case Image::RGB:
        p[0] = std::uint8_t(word >> 16);
        p[1] = std::uint8_t(word >> 8);
        p[2] = std::uint8_t(word);
        break;
    // Only the alpha survives, so an RGB source, which reads as opaque, turns into a channel
    // filled with 255.
    case Image::SingleChannel: p[0] = std::uint8_t(word >> 24); break;
    default: break;
    }
}

// The formats are template arguments, so they are constants inside the pixel loop. The size comes
// from src alone, so dst must be at least as large. Line pointers are fetched for each row because
// the two line strides can differ.
template <int From, int To>
void convertRows(const BitmapData& src, const BitmapData& dst)
{
    constexpr int inStride = From == Image::ARGB ? 4 : From == Image::RGB ? 3 : 1;
    constexpr int outStride = To == Image::ARGB ? 4 : To == Image::RGB ? 3 : 1;
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* in = src.getLinePointer(y);
        std::uint8_t* out = dst.getLinePointer(y);
        for (int x = 0; x < src.width; ++x, in += inStride, out += outStride)
            writeRaw(out, To, readRaw(in, From));
    }
}

// Second half of the format dispatch: convertedToFormat picks From, and this picks To.
template <int From>
void convertFrom(const BitmapData& src, const BitmapData& dst)
{
    switch (dst.format) {
    case Image::ARGB: convertRows<From, Image::ARGB>(src, dst); break;
    case Image::RGB: convertRows<From, Image::RGB>(src, dst); break;
    case Image::SingleChannel: convertRows<From, Image::SingleChannel>(src, dst); break;
    default: break; // an unknown target format holds no pixels to write
    }
}

} // namespace

int Image::bytesPerPixel(int format) { return pixelStrideOf(format); }

Image::Data::Data(int f, int w, int h, int stride, std::uint8_t* p)
    : format(f), width(w), height(h), lineStride(stride), pixels(p), uniqueId(++nextImageId)
{
}

Image::Data::~Data()
{
    // Wrapped pixels belong to the owner, and dropping that pointer is all that is done for them.
    // Without an owner the buffer came from the platform allocator and is given back with its
    // size.
    if (!owner)
        platform::releaseZeroedBuffer(pixels, byteCount());
}

Image::Image(int format, int width, int height) : Image(format, width, height, true) {}

Image Image::toOverwrite(int format, int width, int height) { return Image(format, width, height, false); }

Image::Image(int format, int width, int height, bool cleared)
{
    if (format == NoFormat || width <= 0 || height <= 0)
        return;
    // The sizes are worked out in 64 bits, so a large width or height meets the limits below
    // instead of overflowing an int.
    const std::int64_t rowBytes = std::int64_t(width) * bytesPerPixel(format);
    if (rowBytes > kMaxRowBytes)
        return;
    // Rows are padded to a multiple of 4 bytes, which keeps ARGB words aligned: 5 RGB pixels take
    // 15 bytes and get a stride of 16.
    const std::int64_t stride = (rowBytes + 3) & ~std::int64_t(3);
    if (stride * height > kMaxPixelBytes)
        return;
    const auto bytes = std::size_t(stride * height);
    // Frames of video size come from the system on huge pages, smaller buffers from calloc.
    auto* pixels = static_cast<std::uint8_t*>(cleared ? platform::allocateZeroedBuffer(bytes)
                                                      : platform::allocateBuffer(bytes));
    if (pixels == nullptr)
        return;
    try {
        data_ = std::make_shared<Data>(format, width, height, int(stride), pixels);
    } catch (const std::bad_alloc&) {
        // No Data exists yet to own the pixels, so they would leak if they were not released here.
        platform::releaseZeroedBuffer(pixels, bytes);
    }
}

Image Image::wrapping(int format, int width, int height, int lineStride, std::uint8_t* pixels,
                      std::shared_ptr<void> owner)
{
    Image image;
    // An owner is required because Data takes a null owner to mean that the buffer is its own to
    // release. The range test on format relies on ARGB being the lowest and SingleChannel the
    // highest accepted value.
    if (pixels == nullptr || !owner || format < ARGB || format > SingleChannel || width <= 0 || height <= 0
        || std::int64_t(lineStride) < std::int64_t(width) * bytesPerPixel(format))
        return image;
    image.data_ = std::make_shared<Data>(format, width, height, lineStride, pixels);
    image.data_->owner = std::move(owner);
    return image;
}

BitmapData Image::getBitmapData() const
{
    if (!data_)
        return {};
    return {data_->pixels, data_->width, data_->height, data_->lineStride, pixelStrideOf(data_->format),
            data_->format};
}

BitmapData Image::getBitmapDataForWriting() const
{
    // The count is raised when the view is handed out, not when pixels are written, so a caller
    // should ask for a new view for each round of changes.
    if (data_)
        ++data_->version;
    return getBitmapData();
}

std::uint32_t BitmapData::getPixelARGB(int x, int y) const { return readRaw(getPixelPointer(x, y), format); }

Colour BitmapData::getPixelColour(int x, int y) const
{
    const std::uint8_t* p = getPixelPointer(x, y);
    switch (format) {
    case Image::ARGB: return Colour::fromPremultipliedARGB(loadWord(p));
    case Image::RGB: return Colour::fromRGBA(p[0], p[1], p[2], 255);
    // A single channel holds only alpha, so it reads as white: 0x80 gives 0x80FFFFFF.
    case Image::SingleChannel: return Colour((std::uint32_t(p[0]) << 24) | 0xFFFFFFu);
    default: return Colour();
    }
}

// ARGB stores the premultiplied word, RGB the plain colour with its alpha dropped, and a single
// channel the alpha alone, so a colour reads back whole only as far as the format can hold it.
void BitmapData::setPixelColour(int x, int y, Colour c) const
{
    std::uint8_t* p = getPixelPointer(x, y);
    switch (format) {
    case Image::ARGB: storeWord(p, c.getPixelARGB()); break;
    case Image::RGB:
        p[0] = c.getRed();
        p[1] = c.getGreen();
        p[2] = c.getBlue();
        break;
    case Image::SingleChannel: p[0] = c.getAlpha(); break;
    default: break;
    }
}

Colour Image::getPixelAt(int x, int y) const
{
    if (!data_ || x < 0 || y < 0 || x >= data_->width || y >= data_->height)
        return Colour();
    return getBitmapData().getPixelColour(x, y);
}

void Image::setPixelAt(int x, int y, Colour c) const
{
    if (!data_ || x < 0 || y < 0 || x >= data_->width || y >= data_->height)
        return;
    getBitmapDataForWriting().setPixelColour(x, y, c);
}

void Image::clear(Rectangle<int> area, Colour c) const
{
    if (!data_)
        return;
    // The area is cut to the image in 64 bits, since its right and bottom edges may lie beyond the
    // int range. An x of -5 with a width of 20 on an image 10 wide leaves columns 0 to 9. If
    // nothing is left, the method returns before the version is raised.
    const int left = int(std::max<std::int64_t>(area.x, 0));
    const int right = int(std::min<std::int64_t>(area.getRight(), data_->width));
    if (left >= right)
        return;
    const int top = int(std::max<std::int64_t>(area.y, 0));
    const int bottom = int(std::min<std::int64_t>(area.getBottom(), data_->height));
    if (top >= bottom)
        return;
    const BitmapData bd = getBitmapDataForWriting();
    const int count = right - left;
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* p = bd.getPixelPointer(left, y);
        switch (bd.format) {
        case ARGB: {
            const std::uint32_t word = c.getPixelARGB();
            if (y == top)
                for (int i = 0; i < count; ++i)
                    storeWord(p + 4 * i, word);
            else // rows are aligned words: copy the first cleared row
                std::memcpy(p, bd.getPixelPointer(left, top), std::size_t(count) * 4);
            break;
        }
        case RGB:
            for (int i = 0; i < count; ++i, p += 3) {
                p[0] = c.getRed();
                p[1] = c.getGreen();
                p[2] = c.getBlue();
            }
            break;
        case SingleChannel: std::memset(p, c.getAlpha(), std::size_t(count)); break;
        default: break;
        }
    }
}

// An image already in the format is returned as it is, without a deep copy, so a caller that means
// to change the result on its own needs createCopy. If the new image cannot be made, the result is
// invalid.
Image Image::convertedToFormat(int format) const
{
    if (!data_ || data_->format == format)
        return *this;
    Image result(format, data_->width, data_->height);
    if (!result.isValid())
        return result;
    const BitmapData src = getBitmapData();
    const BitmapData dst = result.getBitmapDataForWriting();
    switch (src.format) {
    case ARGB: convertFrom<ARGB>(src, dst); break;
    case RGB: convertFrom<RGB>(src, dst); break;
    case SingleChannel: convertFrom<SingleChannel>(src, dst); break;
    default: break; // an unknown source format reads 0, which the fresh image already holds
    }
    return result;
}

Image Image::createCopy() const
{
    if (!data_)
        return {};
    Image copy(data_->format, data_->width, data_->height);
    if (!copy.isValid())
        return copy;
    // With equal strides the rows, padding included, lie at the same offsets in both buffers, so
    // one copy moves them all.
    if (copy.data_->lineStride == data_->lineStride) {
        std::memcpy(copy.data_->pixels, data_->pixels, data_->byteCount());
        return copy;
    }
    // Wrapped pixels may lie in wider rows than the copy's own.
    const auto row = std::size_t(data_->width) * std::size_t(bytesPerPixel(data_->format));
    // Just the pixel bytes of each row are copied, with each side stepping by its own stride. The
    // offsets are computed as ptrdiff_t because y times the stride can exceed an int.
    for (int y = 0; y < data_->height; ++y)
        std::memcpy(copy.data_->pixels + std::ptrdiff_t(y) * copy.data_->lineStride,
                    data_->pixels + std::ptrdiff_t(y) * data_->lineStride, row);
    return copy;
}

Image Image::rescaled(int newWidth, int newHeight, int quality) const
{
    if (!data_ || newWidth <= 0 || newHeight <= 0)
        return {};
    // An unchanged size still gives a deep copy, so the caller gets pixels of its own without a
    // resampling pass.
    if (newWidth == data_->width && newHeight == data_->height)
        return createCopy();
    return resampleImage(*this, newWidth, newHeight, quality);
}

} // namespace pelorin
