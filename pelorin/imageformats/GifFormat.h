#pragma once

#include "pelorin/imageformats/ImageFileFormat.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pelorin {

// GIF: reads the first image of a file onto a transparent canvas of the logical screen; has no encoder
// (animated files are written by GifWriter).
class GifFormat final : public ImageFileFormat {
public:
    std::string getFormatName() const override { return "GIF"; }
    bool canUnderstand(std::span<const std::uint8_t> header) const override;
    bool usesFileExtension(std::string_view extension) const override;
    Image decodeImage(std::span<const std::uint8_t> data, std::string* error) const override;
    std::vector<std::uint8_t> encodeImage(const Image&) const override { return {}; }
};

// Decodes GIF LZW codes (least significant bit first) until `maxIndices` indices, the end code, or the
// data runs out; damage stops decoding without an error. `minimumCodeSize` must be 2 to 11.
std::vector<std::uint8_t> gifLzwDecode(std::span<const std::uint8_t> data, int minimumCodeSize,
                                       std::size_t maxIndices);

} // namespace pelorin
