#pragma once

#include "model/catalogue/Effect.h"
#include "model/records/Clip.h"
#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"
#include "render/LumaPlane.h"
#include "render/ProgressCallback.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The stabiliser: the camera path measured over a clip's source, and the per-frame transform that steadies
// it. The path is stored as the effect's data: version 1, sample rate r, start t0, the sequence rate at
// analysis, the count N, then N triples of accumulated x and y (fractions of the picture's width and
// height) and rotation (radians); sample k belongs to source time t0 + (k + 0.5) / r.
namespace lirvo {

struct FrameMotion {
    double tx = 0.0; // picture pixels
    double ty = 0.0;
    double angle = 0.0; // radians
    bool valid = false;
};


// Sum of absolute differences of the 16 x 16 block of `previous` at (x, y) and the one of `current` at
// (x + dx, y + dy); the caller keeps both blocks inside the pictures.
double blockSad(const LumaPlane& previous, const LumaPlane& current, int x, int y, int dx, int dy);

// The similarity motion from `previous` to `current` (same size), from up to 48 matched blocks.
FrameMotion estimateFrameMotion(const LumaPlane& previous, const LumaPlane& current);

// Measures the camera path over [start, end] source seconds. Empty when there is no reader, when the
// progress callback cancels, and when no picture at all could be decoded. The reader ends with the call.
std::vector<float> analyzeStabilization(std::unique_ptr<pelorin::VideoReader> reader, double start, double end,
                                        double sequenceRate, const ProgressCallback& progress = {});

// Whether the effect is a stabiliser holding a well-formed analysis.
bool hasStabilizerData(const Effect& effect);

// Per-sample corrections of an analysis: the smoothed path minus the measured one.
struct StabilizerCorrections {
    std::vector<float> dx; // width fractions
    std::vector<float> dy; // height fractions
    std::vector<float> rotation; // radians; zeros when rotation is not corrected
    float autoScale = 1.0f; // 1 ... 2: the enlargement that keeps every moved frame covering the output
};

// The corrections of well-formed data, computed afresh (no cache).
StabilizerCorrections computeStabilizerCorrections(const std::vector<float>& data, double smoothness,
                                                   bool correctRotation, double aspect);

// The same through the process-wide cache, which forgets everything when it grows past 32 entries.
std::shared_ptr<const StabilizerCorrections> cachedStabilizerCorrections(const std::vector<float>& data,
                                                                         double smoothness, bool correctRotation,
                                                                         double aspect);
std::size_t stabilizerCacheSize();

// The transform that steadies the layer at `frame` (counted from the clip's start) on a W x H picture;
// none when the effect holds no valid analysis or the size is empty. `sequenceRate` is the rate the
// frame counts at; 0 takes the rate stored with the analysis.
std::optional<pelorin::AffineTransform> stabilizerTransform(const Effect& effect, const Clip& clip,
                                                            std::int64_t frame, int width, int height,
                                                            double sequenceRate = 0.0);

} // namespace lirvo
