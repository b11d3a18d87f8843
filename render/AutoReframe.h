#pragma once

#include "model/records/Sequence.h"
#include "pelorin/graphics/Image.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelorin {
class VideoReader;
}

// Auto reframe: where the salient part of a clip's picture lies over time, and the Motion keys that keep
// it in view when the clip is scaled to cover a frame of another aspect.
namespace lirvo {

struct ReframePoint {
    double time = 0.0; // source seconds
    float x = 0.5f;    // subject centre as fractions of the frame, from the top-left corner
    float y = 0.5f;
};

// Where the detail and the motion since `previous` gather, weighted towards the middle; time 0. Either
// picture may be missing: no current picture gives the middle, no previous one leaves motion out.
ReframePoint subjectCentre(const pelorin::Image& current, const pelorin::Image& previous);

// Samples source seconds start..end at least `minStep` apart (and at least one frame), each at a quarter
// into its frame and at most 96 x 54, and smooths the centres. Empty when cancelled (progress answered
// false) or when the range is empty. The reader is closed when the analysis ends.
std::vector<ReframePoint> analyseReframe(std::unique_ptr<pelorin::VideoReader> reader, double start, double end,
                                         double minStep, const std::function<bool(double)>& progress);

// Scales the clip's Motion to cover `sequence`'s frame and keys its position to follow the points, at
// least half a second apart. Points are in source time; a reversed clip is keyed in its frame order.
void applyReframeKeys(Clip& clip, const Sequence& sequence, int sourceWidth, int sourceHeight,
                      const std::vector<ReframePoint>& points);

} // namespace lirvo
