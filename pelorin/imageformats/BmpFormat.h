#pragma once

#include "pelorin/imageformats/ImageFileFormat.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelorin {

// Windows bitmaps: reads core, info and later headers at 1 to 32 bits, bit fields and RLE; writes 32-bit
// top-down files that keep alpha.
class BmpFormat final : public ImageFileFormat {
public:
    std::string getFormatName() const override { return "BMP"; }
    bool canUnderstand(std::span<const std::uint8_t> header) const override;
    bool usesFileExtension(std::string_view extension) const override;
    Image decodeImage(std::span<const std::uint8_t> data, std::string* error) const override;
    std::vector<std::uint8_t> encodeImage(const Image& image) const override;
};

// Decodes a bitmap from its information header on. `pixelOffset` counts from the start of `dib`, 0 for
// directly after the colour table. An icon bitmap has a doubled height and an AND mask after its colours.
Image decodeDib(std::span<const std::uint8_t> dib, bool icon, std::string* error, std::uint32_t pixelOffset);

} // namespace pelorin
