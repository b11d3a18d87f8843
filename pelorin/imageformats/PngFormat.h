#pragma once

#include "pelorin/imageformats/ImageFileFormat.h"

namespace pelorin {

// PNG: reads every colour type and depth, palettes, simple transparency and Adam7 into RGB or
// premultiplied ARGB; writes 8-bit non-interlaced files with a filter chosen for every row.
class PngFormat final : public ImageFileFormat {
public:
    explicit PngFormat(int level) : compressionLevel(level) {}

    std::string getFormatName() const override { return "PNG"; }
    bool canUnderstand(std::span<const std::uint8_t> header) const override;
    bool usesFileExtension(std::string_view extension) const override;
    Image decodeImage(std::span<const std::uint8_t> data, std::string* error) const override;
    // From the header chunk, which must come first and be whole.
    bool readSize(std::span<const std::uint8_t> data, int& width, int& height, std::string* error) const override;
    std::vector<std::uint8_t> encodeImage(const Image& image) const override;

    // The level the encoder passes to zlibCompress.
    const int compressionLevel;
};

// Appends one chunk: big-endian length, the type, the data and the CRC-32 of type and data.
void appendPngChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t length);

} // namespace pelorin
