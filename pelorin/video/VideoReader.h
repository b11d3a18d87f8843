#pragma once

#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

// A source of pictures by time: a movie, or a numbered series of pictures. The properties are filled
// when it opens; one thread uses a reader at a time.
class VideoReader {
public:
    virtual ~VideoReader() = default;

    // The frame shown at `seconds`, scaled to the size; an empty image when there is none to give.
    virtual Image frameAt(double seconds, int width, int height) = 0;
    // The frame at exactly `seconds`, scaled to the size; an empty image when there is none.
    virtual Image frameAtExact(double seconds, int width, int height) = 0;

    // Opens a movie. An empty path fails with "No file"; no movie decoder is available on this system yet,
    // so any other path fails with that reason.
    static std::unique_ptr<VideoReader> openFile(const std::string& path, std::string& error);

    double duration = 0.0; // seconds; 0 when the file reports none
    double fps = 0.0;      // as the file reports it
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hasAudio = false;
    std::string codec;
    std::int32_t bitDepth = 8; // bits per colour component
    std::int32_t transfer = 0; // 1 HLG, 2 PQ, anything else standard dynamic range
};

class ImageSequenceReader {
public:
    // Opens the numbered series that `path` belongs to, playing at `fps`. Fails with "Invalid frame rate"
    // when the rate is not above 0, "Not a numbered image" when the name carries no frame number, or the
    // picture loader's reason when the first picture cannot be read.
    static std::unique_ptr<VideoReader> open(const std::string& path, double fps, std::string& error);
};

// The pictures of the numbered series that `path` belongs to, first frame first: the files beside it
// whose names differ from it only in the digits before the extension. Empty when the name has no number.
std::vector<std::string> listSequenceFiles(const std::string& path);

// Rates that are meant to be whole or NTSC-style (n * 1000 / 1001) but were reported slightly off are
// put back on that value; 0 for a rate that is not above 0.
double snapFrameRate(double rate);

} // namespace pelorin
