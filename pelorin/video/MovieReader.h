#pragma once

#include "pelorin/video/VideoReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {
namespace ffmpeg {
class VideoDecoder;
}

// Movie files through the platform's decoder: the frame shown at each time, with the decoder moved
// forward for playback and seeking only for jumps.
class MovieReader final : public VideoReader {
public:
    // Opening failures are logged at most this many times per path, since callers retry on every render.
    static constexpr int kLoggedFailuresPerPath = 3;

    static std::unique_ptr<MovieReader> open(const std::string& path, std::string& error);
    ~MovieReader() override;

    Image frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override;
    Image frameAtExact(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override;
    std::shared_ptr<const YuvFrame> yuvFrameAt(double seconds) override;
    std::string statsText() override;

    const char* modeText() const;

private:
    MovieReader();
    Image serve(double seconds, std::int32_t maxWidth, std::int32_t maxHeight);
    // The request's time as served (the last frame held a frame past the end); false outside the movie.
    bool clampRequest(double& seconds);
    // Decodes or seeks so that the current frame covers `seconds`; false when there is none.
    bool moveTo(double seconds);
    bool decodeUpTo(double target);
    bool seekTo(double seconds, double target);
    bool seekAndDecode(double seconds, double target);
    void forgetPosition();
    Image convertCurrent(const Size& size);

    std::unique_ptr<ffmpeg::VideoDecoder> decoder_;
    std::string path_;
    std::string displayName_;
    int threads_ = 1;
    int quarterTurns_ = 0;
    double frameDuration_ = 1.0 / 30.0;
    bool rgbMode_ = false;

    // The decoded frame that covers the last request, and its picture at the last size.
    bool haveCurrent_ = false;
    double currentTime_ = -1.0;
    Image currentImage_;
    // Time of the frame decoded after the current one (which the decoder now holds), or -1.
    double nextTime_ = -1.0;
    bool nextPending_ = false;
    bool exhausted_ = false;
    int readErrors_ = 0;
    bool interruptedNow_ = false; // the request being served was given up on
    bool started_ = false; // the decoder has moved from where opening left it
    // The first frame a freshly opened decoder gives, -1 until seen: where a seek to the start must land.
    double firstFrameTime_ = -1.0;
    bool freshDecoder_ = true;
    // The latest frame time decoded so far, and where a file cut short ends (its index names more than
    // it holds; -1 while not known): past it there is no picture, rather than the last one held.
    double latestDecoded_ = -1.0;
    double cutAt_ = -1.0;
    bool isPastTheCut(double seconds) const { return cutAt_ >= 0.0 && seconds >= cutAt_ + frameDuration_; }

    // Frames converted while decoding towards a target behind the previous one, for further steps back.
    std::vector<std::pair<double, Image>> kept_;
    Size keepSize_;
    double keepFrom_ = -1.0;
    bool keepAllowed_ = true;
    double lastRequest_ = -1.0;
    int outOfRange_ = 0;

    // How the last request was served and what was decoded, for the slow-frame line.
    const char* status_ = "continue";
    double readUpTo_ = -1.0; // time of the last frame read; -1 after a seek
    int decodedTotal_ = 0;
    int slowFrames_ = 0;

    // Counters and times since the last statsText.
    struct Stats {
        int requests = 0;
        int decoded = 0;
        int seeks = 0;
        int converted = 0; // pictures made from the decoder's frame, and planes copied out of it
        int handedOn = 0;  // planes handed on in the decoder's own buffers, without a copy
        int keptServed = 0;
        double frameAtMs = 0, seekMs = 0, decoderMs = 0, convertMs = 0, planesMs = 0, releaseMs = 0;
    };
    Stats stats_;
};

} // namespace pelorin
