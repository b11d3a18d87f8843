#pragma once

// Movies made by ffmpeg whose frames show their own index, and what ffprobe says about them.

#include "pelorin/graphics/Image.h"
#include "testsupport/Process.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pelorin::testing {

// Each frame shows its index in eight blocks across the top, bit 0 at the left; grey below.
inline const std::string kIndexBlocks = "geq=lum='if(lt(Y\\,H*5/6)\\,if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)\\,128)'"
                                 ":cb=128:cr=128";

inline std::string source(const std::string& size, const std::string& rate, double seconds, const std::string& format)
{
    return "color=c=black:s=" + size + ":r=" + rate + ":d=" + std::to_string(seconds) + ",format=" + format + "," +
           kIndexBlocks;
}

// The index a frame shows, read at the blocks' centres (scaled with the frame).
inline int shownIndex(const Image& image)
{
    if (!image.isValid())
        return -1;
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const Colour c = image.getPixelAt(int((bit + 0.5) * image.getWidth() / 8), image.getHeight() * 5 / 12);
        if (c.getGreen() > 128)
            index |= 1 << bit;
    }
    return index;
}

struct Probe {
    int width = 0, height = 0;
    double rate = 0, duration = 0;
    bool hasAudio = false;
    std::vector<double> frameTimes; // from the container's start
};

inline double number(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash != std::string::npos) {
        const double den = std::atof(text.c_str() + slash + 1);
        return den != 0 ? std::atof(text.c_str()) / den : 0.0;
    }
    return std::atof(text.c_str());
}

inline Probe probe(const std::string& path)
{
    Probe p;
    const auto streams = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-show_entries",
                                     "stream=codec_type,width,height,avg_frame_rate:format=duration,start_time", "-of",
                                     "default=nw=0", path});
    std::string type;
    double start = 0.0;
    for (const auto& line : lirvo::testing::splitLines(streams.out)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_type")
            type = value, p.hasAudio |= value == "audio";
        else if (key == "width" && type == "video" && p.width == 0)
            p.width = std::atoi(value.c_str());
        else if (key == "height" && type == "video" && p.height == 0)
            p.height = std::atoi(value.c_str());
        else if (key == "avg_frame_rate" && type == "video" && p.rate == 0)
            p.rate = number(value);
        else if (key == "duration")
            p.duration = number(value);
        else if (key == "start_time")
            start = number(value);
    }
    const auto frames = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=best_effort_timestamp_time", "-of", "csv=p=0", path});
    for (const auto& line : lirvo::testing::splitLines(frames.out))
        if (!line.empty())
            p.frameTimes.push_back(number(line) - start);
    return p;
}

// The frame shown at t: the last one at or before t (plus a little), else the first.
inline int expectedIndex(const Probe& p, double t)
{
    int index = 0;
    for (std::size_t i = 0; i < p.frameTimes.size(); ++i)
        if (p.frameTimes[i] <= t + 1e-4)
            index = int(i);
    return index;
}

// The index each frame shows when ffmpeg itself decodes the movie, in presentation order: for movies whose
// first shown frame is not the first one encoded (edit lists).
inline std::vector<int> indicesShownByFfmpeg(const std::string& path, int width, int height)
{
    const auto decoded = lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vsync",
                                                     "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    std::vector<int> indices;
    const std::size_t frameBytes = std::size_t(width) * std::size_t(height);
    for (std::size_t at = 0; at + frameBytes <= decoded.out.size(); at += frameBytes) {
        int index = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int x = int((bit + 0.5) * width / 8);
            if (std::uint8_t(decoded.out[at + std::size_t(height * 5 / 12) * std::size_t(width) + std::size_t(x)]) > 128)
                index |= 1 << bit;
        }
        indices.push_back(index);
    }
    return indices;
}

} // namespace pelorin::testing
