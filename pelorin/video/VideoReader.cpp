/*
 * Snaps probed frame rates, lays out and converts 4:2:0 frames, and does the sizing and opening
 * that readers share. A frame's width and height must be set before packInBytes, which derives the
 * plane layout from them; the caller then fills the planes, and imageOfYuvFrame reads them by the
 * same strides. openFile turns down only an empty path itself and leaves the rest to MovieReader.
 */
#include "pelorin/video/VideoReader.h"

#include "pelorin/video/FrameConverters.h"
#include "pelorin/video/MovieReader.h"
#include "pelorin/platform/ffmpeg/MovieEncoder.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

double snapFrameRate(double rate)
{
    // Written as a negation so that NaN also counts as no rate.
    if (!(rate > 0.0))
        return 0.0;
    const double whole = std::round(rate);
    if (std::fabs(rate - whole) < 0.002)
        return whole;
    // A rate of 29.97 is 0.03 away from 30, but times 1.001 it rounds to 30, which gives
    // 30000/1001, about 29.97003 and within the tolerance.
    const double ntsc = std::round(rate * 1001.0 / 1000.0) * 1000.0 / 1001.0;
    if (std::fabs(rate - ntsc) < 0.002)
        return ntsc;
    return rate;
}

void YuvFrame::packInBytes()
{
    // FFmpeg's frames round each row to its widest vector: rows then start aligned as its converters like.
    constexpr std::size_t kRowAlignment = 32;
    const auto rounded = [](std::int32_t w) {
        return (std::size_t(std::max(w, 0)) + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    };
    const std::size_t lumaBytes = rounded(width) * std::size_t(std::max(height, 0));
    const std::size_t chromaBytes = rounded(chromaWidth()) * std::size_t(std::max(chromaHeight(), 0));
    // A width of 854 gives luma rows of 864 bytes and chroma rows of 448 for 427 samples. Resizing
    // may move the storage, so the plane pointers are taken only afterwards, and those from an
    // earlier call become invalid.
    bytes.resize(lumaBytes + 2 * chromaBytes + ffmpeg::kLentPadding);
    planes[0] = bytes.data();
    planes[1] = planes[0] + lumaBytes;
    planes[2] = planes[1] + chromaBytes;
    strides[0] = std::int64_t(rounded(width));
    strides[1] = strides[2] = std::int64_t(rounded(chromaWidth()));
}

Image imageOfYuvFrame(const YuvFrame& frame, std::int32_t outWidth, std::int32_t outHeight)
{
    // Strides shorter than a row, negative ones included, give an empty picture.
    if (frame.width < 1 || frame.height < 1 || !frame.luma() || !frame.cb() || !frame.cr()
        || frame.strides[0] < frame.width || frame.strides[1] < frame.chromaWidth() || frame.strides[2] < frame.chromaWidth())
        return {};
    return video_detail::imageFromYuv420(frame.luma(), frame.strides[0], frame.cb(), frame.strides[1], frame.cr(),
                                         frame.strides[2], frame.width, frame.height, outWidth, outHeight, 0,
                                         video_detail::YuvMatrix(frame.matrix), frame.fullRange, 1);
}

VideoReader::Size VideoReader::fitSize(std::int32_t maxWidth, std::int32_t maxHeight) const
{
    const double maxW = std::max(maxWidth, 1);
    const double maxH = std::max(maxHeight, 1);
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    // 3840 x 2160 into 1280 x 1280 takes the smaller factor, 1/3, and gives 1280 x 720.
    const double scale = std::min({1.0, maxW / w, maxH / h});
    // Both factors are at most the reader's own size, so the rounded values fit.
    return {std::max(1, static_cast<std::int32_t>(std::round(w * scale))),
            std::max(1, static_cast<std::int32_t>(std::round(h * scale)))};
}

std::unique_ptr<VideoReader> VideoReader::openFile(const std::string& path, std::string& error)
{
    error.clear();
    if (path.empty()) {
        error = "No file";
        return nullptr;
    }
    return MovieReader::open(path, error);
}

} // namespace pelorin
