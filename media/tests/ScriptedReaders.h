#pragma once

#include "media/MediaPool.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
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
    // Gives frames up to its duration (and frameAt clamps to it), each filled with (tag, tenths of the
    // time's seconds, 0).
    bool givesFrames = false;
    std::uint8_t tag = 0;
};

// What the readers did, shared with the worker threads that use them; and a gate that holds their frame
// calls while a test sets up what must happen before a job finishes.
struct ReaderLog {
    std::mutex lock;
    std::vector<std::string> frames; // "open <path>", "exact 10.05 142x80" or "at 9.9 142x80"
    std::atomic<int> live{0};        // readers open now
    std::condition_variable opened;
    bool gateOpen = true;

    void add(std::string line)
    {
        const std::lock_guard guard(lock);
        frames.push_back(std::move(line));
    }
    std::vector<std::string> framesAsked()
    {
        const std::lock_guard guard(lock);
        return frames;
    }
    void setGate(bool open)
    {
        {
            const std::lock_guard guard(lock);
            gateOpen = open;
        }
        opened.notify_all();
    }
    void waitAtGate()
    {
        std::unique_lock guard(lock);
        opened.wait(guard, [this] { return gateOpen; });
    }
};

class ScriptedVideoReader final : public pelorin::VideoReader {
public:
    explicit ScriptedVideoReader(const ScriptedVideo& video, std::shared_ptr<ReaderLog> log = nullptr)
        : video_(video), log_(std::move(log))
    {
        if (log_)
            ++log_->live;
        duration = video.duration;
        frameRate = video.fps;
        width = video.width;
        height = video.height;
        hasAudio = video.hasAudio;
        codec = video.codec;
        bitDepth = video.bitDepth;
        transfer = video.transfer;
    }
    ~ScriptedVideoReader() override
    {
        if (log_)
            --log_->live;
    }
    pelorin::Image frameAt(double time, int w, int h) override { return frame("at", std::min(time, duration), w, h); }
    pelorin::Image frameAtExact(double time, int w, int h) override
    {
        return time < duration ? frame("exact", time, w, h) : frame("exact", -1.0, w, h);
    }

private:
    pelorin::Image frame(const char* how, double time, int w, int h)
    {
        if (log_) {
            log_->waitAtGate();
            log_->add(fmt::format("{} {} {}x{}", how, time < 0.0 ? duration : time, w, h));
        }
        if (!video_.givesFrames || time < 0.0)
            return {};
        pelorin::Image image(pelorin::Image::ARGB, w, h);
        const auto tenths = static_cast<std::uint32_t>(time * 10.0 + 0.5) & 0xFF;
        image.clear({0, 0, w, h}, pelorin::Colour(0xFF000000u | std::uint32_t(video_.tag) << 16 | tenths << 8));
        return image;
    }

    ScriptedVideo video_;
    std::shared_ptr<ReaderLog> log_;
};

// Readers that answer from tables by path, and remember what they were asked to open.
struct ScriptedMedia {
    std::map<std::string, ScriptedVideo> movies;
    std::map<std::string, std::vector<std::string>> sequences; // any listed picture -> the series
    std::map<std::string, pelorin::Image> pictures;
    std::vector<std::string> opened; // "movie <path>" or "sequence <path> <fps>"; not for worker threads
    std::shared_ptr<ReaderLog> log = std::make_shared<ReaderLog>(); // movies' frame calls

    MediaReaders readers()
    {
        MediaReaders r;
        r.openMovie = [this](const std::string& path, std::string& error) -> std::unique_ptr<pelorin::VideoReader> {
            {
                const std::lock_guard guard(log->lock); // the thumbnail worker opens movies too
                opened.push_back("movie " + path);
                log->frames.push_back("open " + path);
            }
            const auto it = movies.find(path);
            if (it == movies.end()) {
                error = "no decoder for this file";
                return nullptr;
            }
            return std::make_unique<ScriptedVideoReader>(it->second, log);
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

// Movies whose decoder fails in a way no reader reports: by throwing "decoder fault" when opened
// (`atOpen`) or from every frame call.
class ThrowingReader final : public pelorin::VideoReader {
public:
    ThrowingReader()
    {
        duration = 2.0;
        frameRate = 25.0;
        width = 64;
        height = 36;
    }
    pelorin::Image frameAt(double, std::int32_t, std::int32_t) override { throw std::runtime_error("decoder fault"); }
    pelorin::Image frameAtExact(double, std::int32_t, std::int32_t) override { throw std::runtime_error("decoder fault"); }
};

inline MediaReaders throwingReaders(bool atOpen)
{
    MediaReaders readers;
    readers.openMovie = [atOpen](const std::string&, std::string&) -> std::unique_ptr<pelorin::VideoReader> {
        if (atOpen)
            throw std::runtime_error("decoder fault");
        return std::make_unique<ThrowingReader>();
    };
    return readers;
}

// A 2 s 64 x 36 25 fps movie as its prober reports it, for the readers above.
inline MediaItem faultyMovie(const std::string& path)
{
    MediaItem item;
    item.kind = MediaItem::video;
    item.path = path;
    item.duration = 2.0;
    item.fps = 25.0;
    item.width = 64;
    item.height = 36;
    item.hasVideo = true;
    return item;
}

} // namespace lirvo::testing
