#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

// A reader whose pictures come from a function of the time asked for, and that records every request.
namespace lirvo::testing {

struct FrameRequest {
    double time;
    int maxWidth;
    int maxHeight;
};

struct ScriptedMovie {
    int width = 320;
    int height = 180;
    double duration = 10.0;
    double fps = 30.0;
    // The picture at a time, painted at the fitted size; null makes the frame undecodable.
    std::function<pelorin::Image(double time, int width, int height)> paint;
};

class ScriptedReader final : public pelorin::VideoReader {
public:
    ScriptedReader(ScriptedMovie movie, std::shared_ptr<std::vector<FrameRequest>> log)
        : movie_(std::move(movie)), log_(std::move(log))
    {
        duration = movie_.duration;
        frameRate = movie_.fps;
        width = movie_.width;
        height = movie_.height;
    }
    pelorin::Image frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override
    {
        log_->push_back({seconds, maxWidth, maxHeight});
        if (!movie_.paint)
            return {};
        const Size size = fitSize(maxWidth, maxHeight);
        return movie_.paint(seconds, size.width, size.height);
    }
    pelorin::Image frameAtExact(double seconds, std::int32_t w, std::int32_t h) override { return frameAt(seconds, w, h); }

private:
    ScriptedMovie movie_;
    std::shared_ptr<std::vector<FrameRequest>> log_;
};

// The reader and the log of what it was asked, which outlives the reader.
struct ScriptedSource {
    std::unique_ptr<ScriptedReader> reader;
    std::shared_ptr<std::vector<FrameRequest>> log;
};

inline ScriptedSource scriptedSource(ScriptedMovie movie)
{
    auto log = std::make_shared<std::vector<FrameRequest>>();
    return {std::make_unique<ScriptedReader>(std::move(movie), log), log};
}

inline pelorin::Image solidPicture(int width, int height, std::uint32_t argb)
{
    pelorin::Image picture(pelorin::Image::ARGB, width, height);
    const pelorin::BitmapData bits = picture.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bits.getPixelPointer(x, y);
            p[0] = std::uint8_t(argb);
            p[1] = std::uint8_t(argb >> 8);
            p[2] = std::uint8_t(argb >> 16);
            p[3] = std::uint8_t(argb >> 24);
        }
    return picture;
}

// A seeded grey texture, box-smoothed over (2 radius + 1)^2 pixels so that blocks match to a sub-pixel
// position, seen through a window moved by (offsetX, offsetY) pixels: what a camera panning over it shows.
class PanTexture {
public:
    explicit PanTexture(std::uint32_t seed, int size = 1024, int radius = 1)
        : size_(size), values_(std::size_t(size) * size)
    {
        std::mt19937 random(seed);
        std::vector<int> noise(values_.size());
        for (int& v : noise)
            v = int(random() % 256);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int sum = 0;
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx)
                        sum += noise[std::size_t(((y + dy + size) % size) * size + (x + dx + size) % size)];
                // Smoothing narrows the spread by 2 radius + 1; it is widened back to about 50 levels.
                const int side = 2 * radius + 1;
                const double mean = double(sum) / (side * side);
                const double stretched = 127.5 + (mean - 127.5) * side * 0.7;
                values_[std::size_t(y * size + x)] = std::uint8_t(std::clamp(stretched, 0.0, 255.0));
            }
    }
    pelorin::Image view(int width, int height, int offsetX, int offsetY) const
    {
        pelorin::Image picture(pelorin::Image::ARGB, width, height);
        const pelorin::BitmapData bits = picture.getBitmapDataForWriting();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int sx = ((x + offsetX) % size_ + size_) % size_, sy = ((y + offsetY) % size_ + size_) % size_;
                const std::uint8_t v = values_[std::size_t(sy * size_ + sx)];
                std::uint8_t* p = bits.getPixelPointer(x, y);
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        return picture;
    }

private:
    int size_;
    std::vector<std::uint8_t> values_;
};

} // namespace lirvo::testing
