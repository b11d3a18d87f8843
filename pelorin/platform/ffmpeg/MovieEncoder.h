#pragma once

// Encoding a movie file from pictures and a sound file, without FFmpeg's declarations.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pelorin::ffmpeg {

// How far past the last row of a picture or plane lent to the encoder its maker keeps the bytes readable:
// the converter and the encoders read whole vectors, which run up to 32 bytes past a row's last pixel.
constexpr std::size_t kLentPadding = 64;

// One picture for the movie: premultiplied BGRA rows; no pixels for a black frame. Its pixels and planes
// stay readable kLentPadding bytes past the end of their last row, or lie in a frame FFmpeg made, which
// carries FFmpeg's own padding.
struct EncoderPicture {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::int64_t stride = 0;
    // Holds the pixels for as long as the picture is kept. A renderer that sets it lets the next frames
    // be rendered while this one is still being converted, and planes that it holds, which the encoder
    // takes as they are, go to the encoder without a copy (it holds them until it has read them).
    std::shared_ptr<const void> keep;
    // In place of the pixels: 8-bit 4:2:0 planes (luma, Cb, Cr) of width x height, in the matrix (0 BT.601,
    // 1 BT.709, 2 BT.2020) and range given.
    const std::uint8_t* planes[3] = {};
    std::int64_t planeStrides[3] = {};
    int matrix = 1;
    bool fullRange = false;
};

struct EncoderRequest {
    int width = 2;  // even, 2..8192
    int height = 2;
    double frameRate = 30.0; // above 0
    double duration = 0.0;   // above 0
    std::string soundPath;   // empty for no sound
    std::string outputPath;  // what messages and the log name
    std::string writePath;   // where the bytes go
    int container = 1;       // 1 MP4, else MOV
    int soundMode = 2;       // 0 copy (MOV only), 1 AAC, 2 none
    int codec = 0;           // 0 H.264, 1 HEVC, 2 ProRes 422, 3 ProRes 4444
    double videoBitRate = 0.0;
    int bitDepth = 8;
    int hdrTransfer = 0; // 0 SDR, 1 HLG, 2 PQ
    int audioBitRate = 256000;
    std::function<void(double)> progress;
    std::function<bool()> cancelled;
    // Receives the line that says what is being written.
    std::function<void(const std::string&)> log;
    // Fills the picture of a frame; its pixels stay valid until the next call, or while `keep` holds them.
    // Called on one thread, once per frame, in order.
    std::function<void(std::int64_t index, double seconds, EncoderPicture& picture)> render;
};

// Encodes the whole movie on the calling thread into writePath and closes it; the error text, empty
// on success, "cancelled" when `cancelled` stopped it. What was written is left for the caller to
// remove. Exceptions from the callbacks pass through, with every FFmpeg object freed. A finished movie's
// log line counts how its frames went in: planes referenced where they lay, copied, converted, or black.
std::string encodeMovie(const EncoderRequest& request);

// What the loaded libraries offer; false and empty when they are not loaded.
bool hasEncoderNamed(const char* name);
bool hasH264Encoder();
std::string versionText();

// The frame count of a movie: every started frame counts, at least one; a product a hair above a
// whole number stays that number.
std::int64_t frameCountOf(double duration, double frameRate);
// The frames `encodeMovie` asks `render` for, and the time it gives frame `index`, at the request's rate.
std::int64_t encodedFrameCount(double duration, double frameRate);
double encodedFrameTime(std::int64_t index, double frameRate);

} // namespace pelorin::ffmpeg
