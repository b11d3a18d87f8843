#pragma once

#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pelorin {

// Writes an animated GIF frame by frame, each frame with its own median-cut palette and ordered dithering.
// The file is written beside the target and moved over it by finish(), so a failed or unfinished export
// never destroys a file already at the path.
class GifWriter {
public:
    GifWriter() = default;
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // A loop count of 0 loops for ever.
    bool open(const std::filesystem::path& path, int width, int height, int loopCount, std::string* error);
    // Delay in hundredths of a second.
    bool addFrame(const Image& image, int delay);
    // Writes the trailer, flushes, closes and moves the file into place; false when anything failed,
    // and then the old file at the path is left whole.
    bool finish();
    // Drops the unfinished file, leaving the target as it was.
    void abandon();

    bool isGood() const { return good_; }

private:
    bool write(const void* data, std::size_t count);

    std::FILE* out_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int width_ = 0;
    int height_ = 0;
    bool good_ = false;
};

// The writer's stages, apart so each can be timed and tested.
struct GifColour {
    std::uint8_t c[3];
};
struct GifPalette {
    // At most 256 entries; with transparency the last one is the transparent entry.
    std::vector<GifColour> colours;
    bool transparency = false;
    int transparentIndex = 0;
};
// Median cut over a sample of the ARGB picture's pixels (un-premultiplied); pixels with alpha below 128
// make the frame transparent.
GifPalette gifMedianCutPalette(const BitmapData& bits);
// One palette index per pixel, ordered-dithered to the nearest colour.
std::vector<std::uint8_t> gifMapToPalette(const BitmapData& bits, const GifPalette& palette);
// GIF LZW with least-significant-bit-first codes; a full dictionary is answered with a clear code.
std::vector<std::uint8_t> gifLzwEncode(std::span<const std::uint8_t> indices, int minimumCodeSize);

} // namespace pelorin
