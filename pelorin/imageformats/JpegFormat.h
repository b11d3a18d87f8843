#pragma once

#include "pelorin/imageformats/ImageFileFormat.h"

#include <array>
#include <cstdint>

namespace pelorin {

// JPEG: reads baseline, extended-sequential and progressive Huffman-coded files of one to four
// components into RGB; writes baseline files with the standard tables.
class JpegFormat final : public ImageFileFormat {
public:
    JpegFormat(int encodeQuality, bool subsample) : quality(encodeQuality), subsampleChroma(subsample) {}

    std::string getFormatName() const override { return "JPEG"; }
    bool canUnderstand(std::span<const std::uint8_t> header) const override;
    bool usesFileExtension(std::string_view extension) const override;
    Image decodeImage(std::span<const std::uint8_t> data, std::string* error) const override;
    // From the frame header, found by walking the segments before it.
    bool readSize(std::span<const std::uint8_t> data, int& width, int& height, std::string* error) const override;
    std::vector<std::uint8_t> encodeImage(const Image& image) const override;

    // Encoder quality, 1 to 100 (values outside are clamped).
    const int quality;
    // Colour pictures are written with 2x2 chroma subsampling.
    const bool subsampleChroma;
};

namespace jpeg {

// Stream position to natural (row-major) index inside a block.
extern const std::array<std::uint8_t, 64> zigzag;

// basis[x][u] = c(u) cos((2x + 1) u pi / 16), orthonormal; shared by the decoder and the encoder.
using DctBasis = std::array<std::array<float, 8>, 8>;
const DctBasis& dctBasis();

} // namespace jpeg

} // namespace pelorin
