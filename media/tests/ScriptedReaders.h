#pragma once

#include "media/MediaPool.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lirvo::testing {

// A movie or numbered series as a reader would report it; it gives no frames.
struct ScriptedVideo {
    double duration = 10.0;
    double fps = 25.0;
    int width = 1920;
    int height = 1080;
    bool hasAudio = false;
    std::string codec = "h264";
    int bitDepth = 8;
    int transfer = 0;
};

class ScriptedVideoReader final : public pelorin::VideoReader {
public:
    explicit ScriptedVideoReader(const ScriptedVideo& video)
    {
        duration = video.duration;
        frameRate = video.fps;
        width = video.width;
        height = video.height;
        hasAudio = video.hasAudio;
        codec = video.codec;
        bitDepth = video.bitDepth;
        transfer = video.transfer;
    }
    pelorin::Image frameAt(double, int, int) override { return {}; }
    pelorin::Image frameAtExact(double, int, int) override { return {}; }
};

// Readers that answer from tables by path, and remember what they were asked to open.
struct ScriptedMedia {
    std::map<std::string, ScriptedVideo> movies;
    std::map<std::string, std::vector<std::string>> sequences; // any listed picture -> the series
    std::map<std::string, pelorin::Image> pictures;
    std::vector<std::string> opened; // "movie <path>" or "sequence <path> <fps>"

    MediaReaders readers()
    {
        MediaReaders r;
        r.openMovie = [this](const std::string& path, std::string& error) -> std::unique_ptr<pelorin::VideoReader> {
            opened.push_back("movie " + path);
            const auto it = movies.find(path);
            if (it == movies.end()) {
                error = "no decoder for this file";
                return nullptr;
            }
            return std::make_unique<ScriptedVideoReader>(it->second);
        };
        r.openSequence = [this](const std::string& path, double fps,
                                std::string& error) -> std::unique_ptr<pelorin::VideoReader> {
            opened.push_back(fmt::format("sequence {} {}", path, fps));
            if (!(fps > 0.0)) {
                error = "Invalid frame rate";
                return nullptr;
            }
            const auto it = sequences.find(path);
            if (it == sequences.end()) {
                error = "Not a numbered image";
                return nullptr;
            }
            ScriptedVideo video;
            video.duration = static_cast<double>(it->second.size()) / fps;
            video.fps = fps;
            video.width = 640;
            video.height = 360;
            video.codec = "imgseq";
            return std::make_unique<ScriptedVideoReader>(video);
        };
        r.listSequence = [this](const std::string& path) {
            const auto it = sequences.find(path);
            return it == sequences.end() ? std::vector<std::string>() : it->second;
        };
        r.loadImage = [this](const std::string& path, std::string* error) {
            const auto it = pictures.find(path);
            if (it == pictures.end()) {
                if (error != nullptr)
                    *error = "unknown image format";
                return pelorin::Image();
            }
            return it->second;
        };
        return r;
    }
};

} // namespace lirvo::testing
