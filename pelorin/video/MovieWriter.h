#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pelorin {

// How a rendered movie is written.
struct RenderedMovieOptions {
    std::int32_t container = 1;  // 1 MP4, any other value QuickTime MOV
    std::int32_t soundMode = 1;  // 0 copy the sound file's stream (MOV only), 1 AAC, 2 no sound
    std::int32_t codec = 0;      // 0 H.264, 1 HEVC, 2 ProRes 422, 3 ProRes 4444
    double videoBitRate = 0.0;   // bits per second; 0 or less: chosen from size and rate
    std::int32_t bitDepth = 8;   // 8 or 10
    std::int32_t hdrTransfer = 0; // 0 SDR, 1 HLG, 2 PQ
    std::int32_t audioBitRate = 256000;
    std::function<void(double)> progress; // the finished fraction, after each frame
    std::function<bool()> cancelled;      // polled before each frame
    // Asked before the renderer, on its thread, for each frame: planes to encode as they are (converted
    // only to the movie's size and layout), or none for the renderer to draw the frame.
    std::function<std::shared_ptr<const YuvFrame>(std::int64_t index, double seconds)> planes;
};

// Filled by encoders that take frames directly; none on this platform.
class VideoFrame;

// The picture of a frame, at any size and format; an empty picture is written black.
using MovieFrameRenderer = std::function<Image(std::int64_t index, double seconds)>;
// Called exactly once: empty text on success, "cancelled" after a cancel, else a one-line error.
using MovieCompletion = std::function<void(std::string error)>;

// Writes the frames 0 .. N-1 and the optional sound into an MP4 or MOV file on a thread of its own and
// returns at once (or after calling the completion with a refusal). The callbacks and the completion run on
// that thread; the renderer runs on one thread of the writer's, once a frame and in order, up to two frames
// ahead of the encoder, never after the end. A movie already at the path is replaced only by a finished one.
void writeRenderedMovie(std::int32_t width, std::int32_t height, double frameRate, double duration,
                        MovieFrameRenderer renderer, std::string soundPath, std::string outputPath,
                        RenderedMovieOptions options, MovieCompletion completion);

// Whether movies can be written here: the libraries loaded and they encode H.264.
bool isMovieWriterAvailable();
// The same question under the names other parts of the program ask it by.
inline bool canEncodeMovies() { return isMovieWriterAvailable(); }
inline bool movieExportAvailable() { return isMovieWriterAvailable(); }

namespace movie_detail {
// For tests: makes starting the encoder thread fail as when the system has no threads to give.
void failThreadStartsForTesting(bool fail);
} // namespace movie_detail

} // namespace pelorin
