#pragma once

#include "render/Mask.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <functional>
#include <vector>

// Mask tracking: corner features inside a mask, followed from frame to frame by pyramidal Lucas-Kanade
// flow with a forward-backward check, and a robust similarity transform (translation, optionally rotation
// and uniform scale) accumulated over the run.
namespace lirvo {

enum class TrackMethod : int { position = 0, positionRotation = 1, positionScaleRotation = 2 };

struct TrackedMaskKey {
    std::int64_t frame = 0; // clip-relative
    double centreX = 0.0;   // mask units
    double centreY = 0.0;
    double rotation = 0.0; // degrees
    double scale = 100.0;  // percent

    bool operator==(const TrackedMaskKey&) const = default;
};

// Level 0 is the frame blurred by a 3 x 3 box; each further level halves the one before while it is at
// least 80 pixels each way, to at most 4 levels.
struct TrackPyramid {
    std::vector<std::vector<float>> levels;
    std::vector<int> widths;
    std::vector<int> heights;
};

TrackPyramid buildTrackPyramid(const std::vector<float>& plane, int width, int height);

struct TrackFeature {
    float x = 0.0f; // level-0 pixels
    float y = 0.0f;
};

// Where the point of `from` lies in `to`; false when it leaves the tracking border, lands in a flat area
// or the flow diverges.
bool trackPoint(const TrackPyramid& from, const TrackPyramid& to, TrackFeature point, TrackFeature& result);

struct TrackStep {
    double scale = 1.0;
    double angle = 0.0; // radians
    double dx = 0.0;
    double dy = 0.0;
    bool ok = false;
    int inliers = 0;
};

// The state of one tracking run, on one thread.
class MaskTracker {
public:
    TrackMethod method = TrackMethod::position;
    TrackPyramid pyramid; // of the last frame
    std::vector<TrackFeature> features;
    std::vector<float> mask; // the first frame's coverage; may be empty
    int width = 0;
    int height = 0;
    int initialCount = 0;
    // First frame to last: p -> scale R(angle) p + (tx, ty), y down so that a positive angle turns
    // clockwise on screen.
    double scale = 1.0;
    double angle = 0.0;
    double tx = 0.0;
    double ty = 0.0;

    void reset(TrackMethod newMethod);
    // True when at least 4 features were found inside the mask.
    bool init(const std::vector<float>& plane, int planeWidth, int planeHeight, const std::vector<float>& coverage);
    // Shi-Tomasi corners of level 0 where the coverage (when not empty) is at least 0.5, appended until
    // the tracker holds `limit` features.
    void detectFeatures(const TrackPyramid& frame, const std::vector<float>& coverage, std::size_t limit);
    TrackStep track(const std::vector<float>& plane, int planeWidth, int planeHeight);
};

using TrackFrameSource = std::function<pelorin::Image(std::int64_t)>;
using TrackProgress = std::function<bool(float)>;

// One key per listed frame (the first is the starting state), or none when tracking could not start or
// progress answered false. `fittedWidth` is the clip's fitted picture width in sequence pixels.
std::vector<TrackedMaskKey> trackMaskMotion(const MaskState& start, const std::vector<std::int64_t>& frames,
                                            const TrackFrameSource& source, double fittedWidth, int method,
                                            const TrackProgress& progress);

} // namespace lirvo
