#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/FillStyle.h"
#include "pelorin/graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelorin {

// A fill made ready for one drawing operation: premultiplied colour or gradient table with the opacity
// folded in, the inverse transform, and the image in ARGB. It hands out the source pixels of device spans.
class FillSource {
public:
    static constexpr std::int32_t solidKind = FillStyle::solidKind;
    static constexpr std::int32_t gradientKind = FillStyle::gradientKind;
    static constexpr std::int32_t imageKind = FillStyle::imageKind;

    static FillSource prepare(const FillStyle& fill, const AffineTransform& transform, float opacity, bool tile, bool smooth);
    // Image pixels to device by `transform`.
    static FillSource forImage(const Image& image, const AffineTransform& transform, float opacity, bool tile, bool smooth);

    void generateSpan(int x, int y, int n, std::uint32_t* out) const;

    bool isSolid() const { return kind == solidKind; }

    // Lets smooth axis-aligned spans keep image rows filtered across for the next device rows that use them.
    // Only for an image that nothing writes while this source draws (not the picture being drawn into).
    void reuseFilteredRows();

    std::int32_t kind = solidKind;
    std::uint32_t colour = 0;
    // A gradient's colours by position. Only a gradient's source fills and reads them, so the others, which
    // are made for every drawing call, do not clear a kilobyte each time; copies take the bytes as they are.
    struct GradientTable {
        std::uint32_t entries[256];
        GradientTable() {}
        GradientTable(const GradientTable& other) { std::memcpy(entries, other.entries, sizeof entries); }
        GradientTable& operator=(const GradientTable& other)
        {
            std::memcpy(entries, other.entries, sizeof entries);
            return *this;
        }
        std::uint32_t operator[](std::size_t i) const { return entries[i]; }
    };
    GradientTable lookupTable;
    bool isRadial = false;
    bool isOpaque = false;
    AffineTransform inverse;
    float point1x = 0, point1y = 0, point2x = 0, point2y = 0;
    float inverseLengthSquared = 0;
    float length = 0;
    Image image;
    const std::uint8_t* pixels = nullptr;
    int imageWidth = 0, imageHeight = 0, imageStride = 0;
    bool tile = false;
    bool smooth = false;
    std::int32_t alpha = 255;
    // Non-zero while rows may be reused: tells this source's rows from every other's.
    std::uint64_t rowSerial = 0;

private:
    void setImage(const Image& source);
    void generateGradientSpan(int x, int y, int n, std::uint32_t* out) const;
    void generateImageSpanAxisAligned(int x, int y, int n, std::uint32_t* out) const;
    void generateImageSpanTransformed(int x, int y, int n, std::uint32_t* out) const;
    std::uint32_t texel(std::int64_t col, std::int64_t row) const;
};

// round(clamp(opacity, 0, 1) * 255), halves away from zero; NaN gives 0.
std::int32_t opacityToAlpha(float opacity);

} // namespace pelorin
