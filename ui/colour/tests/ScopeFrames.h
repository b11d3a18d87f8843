#pragma once

#include "pelorin/graphics/Image.h"
#include "testsupport/Process.h"

#include <cstring>
#include <string>

namespace lirvo::test {

// The first frame of an ffmpeg test source as an opaque ARGB picture, and the same bytes (B, G, R, A per
// pixel) for a script to read; empty without ffmpeg.
struct SourceFrame {
    pelorin::Image image;
    std::string bgra;
};

inline SourceFrame sourceFrame(const std::string& source, int width, int height)
{
    SourceFrame frame;
    if (!lirvo::testing::programAvailable("ffmpeg"))
        return frame;
    const auto result = lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                                    source + "=size=" + std::to_string(width) + "x" + std::to_string(height),
                                                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    if (result.exitCode != 0 || result.out.size() != std::size_t(width) * height * 4)
        return frame;
    frame.bgra = result.out;
    frame.image = pelorin::Image(pelorin::Image::ARGB, width, height);
    const pelorin::BitmapData bits = frame.image.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        std::memcpy(bits.getLinePointer(y), frame.bgra.data() + std::size_t(y) * width * 4, std::size_t(width) * 4);
    return frame;
}

} // namespace lirvo::test
