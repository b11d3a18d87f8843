#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"
#include "render/ProgressCallback.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Shot changes inside a clip's source: each decoded frame is compared with the one before through a cheap
// signature, against a threshold that follows the clip's recent frame-to-frame differences.
namespace lirvo {

struct FrameSignature {
    std::array<float, 48> histograms{}; // blue, green, red: 16 bins each, fractions of the pixels
    std::array<std::uint8_t, 144> grid{}; // 9 rows x 16 columns of mean luminance
};

// All zeros for a picture that is not ARGB.
FrameSignature makeFrameSignature(const pelorin::Image& picture);

// 0 for equal signatures, 1 for black against white.
double signatureScore(const FrameSignature& previous, const FrameSignature& current);

class SceneCutDetector {
public:
    // True when a new shot starts at this picture.
    bool addFrame(const pelorin::Image& picture);
    double lastScore() const { return lastScore_; }

private:
    FrameSignature previous_;
    bool hasPrevious_ = false;
    std::vector<double> history_; // recent scores, oldest first
    int framesSinceCut_ = 1000;
    double lastScore_ = 0.0;
};

struct SceneCuts {
    std::vector<double> times; // source seconds of each new shot's first frame, ascending
    // False when the reader decoded no frame at all: a failure, not a clip without cuts.
    bool decodedAny = false;
};

// The shot changes in [start, end) source seconds. No times (and decodedAny false) without a reader, for
// an empty range, or when the progress callback cancels. The reader ends with the call.
SceneCuts detectSceneCuts(std::unique_ptr<pelorin::VideoReader> reader, double start, double end,
                          const ProgressCallback& progress = {});

} // namespace lirvo
