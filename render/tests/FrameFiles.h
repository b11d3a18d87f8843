#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Pictures for the analysis tests, made by ffmpeg as raw BGRA frames, and a reader that hands them out
// by time and remembers what it was asked.
namespace lirvo::testing {

// Runs ffmpeg with `arguments` writing raw BGRA frames of width x height to `path`, and reads them back.
inline std::vector<pelorin::Image> ffmpegFrames(const std::vector<std::string>& arguments, const std::string& path,
                                                int width, int height)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const char* tail : {"-pix_fmt", "bgra", "-f", "rawvideo"})
        argv.push_back(tail);
    argv.push_back(path);
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frameBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    std::vector<pelorin::Image> frames;
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        pelorin::Image picture(pelorin::Image::ARGB, width, height);
        const pelorin::BitmapData bits = picture.getBitmapDataForWriting();
        for (int y = 0; y < height; ++y)
            std::memcpy(bits.getLinePointer(y), bytes.data() + at + static_cast<std::size_t>(y) * width * 4,
                        static_cast<std::size_t>(width) * 4);
        frames.push_back(picture);
    }
    return frames;
}

// Frame n covers n / fps up to (n + 1) / fps; sizes are handed out as made.
class ScriptedVideoReader : public pelorin::VideoReader {
public:
    ScriptedVideoReader(std::vector<pelorin::Image> pictures, double fps, std::vector<double>* asked = nullptr)
        : frames(std::move(pictures)), askedTimes(asked)
    {
        frameRate = fps;
        duration = static_cast<double>(frames.size()) / (fps > 0.0 ? fps : 30.0);
        if (!frames.empty()) {
            width = frames.front().getWidth();
            height = frames.front().getHeight();
        }
    }

    pelorin::Image frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override
    {
        if (askedTimes)
            askedTimes->push_back(seconds);
        lastMaxWidth = maxWidth;
        lastMaxHeight = maxHeight;
        const double index = std::floor(seconds * (frameRate > 0.0 ? frameRate : 30.0));
        if (index < 0 || index >= static_cast<double>(frames.size()))
            return {};
        return frames[static_cast<std::size_t>(index)];
    }
    pelorin::Image frameAtExact(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override
    {
        return frameAt(seconds, maxWidth, maxHeight);
    }

    std::vector<pelorin::Image> frames;
    std::vector<double>* askedTimes;
    std::int32_t lastMaxWidth = 0;
    std::int32_t lastMaxHeight = 0;
};

} // namespace lirvo::testing
