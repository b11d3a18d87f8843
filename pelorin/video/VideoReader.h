#pragma once

#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// Rounds a probed rate to the integer or NTSC (n·1000/1001) rate it is within 0.002 of; 0 for no rate.
double snapFrameRate(double rate);

// A decoded frame's own 8-bit 4:2:0 planes, for a caller that encodes them again without the trip through
// RGB: luma rows of `width` bytes and Cb and Cr rows of `chromaWidth` bytes, each plane's rows `strides`
// apart. The planes lie in the decoder's own frame, which `holder` keeps from being reused, or in `bytes`
// where they had to be rearranged; either way they never change while the frame lives. Past each plane's
// last row lies the padding the codec libraries that read them ask for: FFmpeg's own in its frames, the
// encoder's lent padding in `bytes`.
struct YuvFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t matrix = 1; // 0 BT.601, 1 BT.709, 2 BT.2020
    bool fullRange = false;
    const std::uint8_t* planes[3] = {};
    std::int64_t strides[3] = {};
    std::shared_ptr<const void> holder;
    std::vector<std::uint8_t> bytes;

    YuvFrame() = default;
    // The planes may point into `bytes`: a copy would point into the original's.
    YuvFrame(const YuvFrame&) = delete;
    YuvFrame& operator=(const YuvFrame&) = delete;

    std::int32_t chromaWidth() const { return (width + 1) / 2; }
    std::int32_t chromaHeight() const { return (height + 1) / 2; }
    const std::uint8_t* luma() const { return planes[0]; }
    const std::uint8_t* cb() const { return planes[1]; }
    const std::uint8_t* cr() const { return planes[2]; }
    // Sizes `bytes` for planes of width x height (luma, then Cb, then Cr, each row's stride rounded up as
    // FFmpeg's own frames round it) with the lent padding past the last, and points the planes there.
    void packInBytes();
};
// The frame's picture at outWidth x outHeight, converted on the calling thread alone: the pixels a movie
// reader's frameAt gives at that size for the frame it took the planes from.
Image imageOfYuvFrame(const YuvFrame& frame, std::int32_t outWidth, std::int32_t outHeight);

// Pictures from a moving-image source by time, fitted to the size the caller asks for. One thread at a
// time per reader; frames handed out are never changed afterwards.
class VideoReader {
public:
    struct Options {
        bool flag = false;
        std::optional<std::int32_t> outputTransfer;
    };
    // Nothing on this platform hands out GPU textures; the handle stays opaque.
    using Texture = std::shared_ptr<void>;

    double duration = 0.0;
    double frameRate = 0.0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hasAudio = false;
    std::string codec;
    std::int32_t bitDepth = 8;
    std::int32_t transfer = 0;
    // The decoded frames' matrix and range, as their planes carry them, and whether yuvFrameAt gives
    // planes at all.
    std::int32_t matrix = 1; // 0 BT.601, 1 BT.709, 2 BT.2020
    bool fullRange = false;
    bool givesPlanes = false;
    Options options;

    virtual ~VideoReader() = default;
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    virtual void setOptions(const Options& newOptions) { options = newOptions; }
    virtual Image frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) = 0;
    // For one-off requests: a reader may skip work that only pays off when stepping.
    virtual Image frameAtExact(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) = 0;
    virtual Texture textureAt(double /*seconds*/) { return {}; }
    // The frame frameAt would show, as its decoded planes; none where the source is not 8-bit 4:2:0 or
    // must be turned, or where this reader does not give planes.
    virtual std::shared_ptr<const YuvFrame> yuvFrameAt(double /*seconds*/) { return {}; }
    virtual std::string statsText() { return {}; }

    struct Size {
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool operator==(const Size&) const = default;
    };
    // The reader's size scaled down (never up) into the maxima, aspect kept, at least 1 x 1.
    Size fitSize(std::int32_t maxWidth, std::int32_t maxHeight) const;

    // The platform's movie reader on a UTF-8 path; none with a one-line reason in `error`.
    static std::unique_ptr<VideoReader> openFile(const std::string& path, std::string& error);

    // Asked between decoded frames while a request is served: once it answers true the request stops and
    // gives no picture, leaving the reader where it got to. Whoever sets it clears it before it dangles.
    void setInterruption(std::function<bool()> check) { interruption_ = std::move(check); }

protected:
    VideoReader() = default;
    bool interrupted() const { return interruption_ && interruption_(); }

private:
    std::function<bool()> interruption_;
};

} // namespace pelorin
