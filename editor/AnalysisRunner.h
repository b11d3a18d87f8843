#pragma once

#include "render/AutoReframe.h"
#include "render/MaskTracker.h"
#include "render/ProgressCallback.h"
#include "render/SceneDetect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pelorin {
class VideoReader;
}

namespace lirvo {

// The source range a job hands its analysis, and whether its reader may be the proxy.
struct AnalysisRange {
    std::int32_t mediaId = 0;
    double start = 0.0;
    double end = 0.0;
    bool proxyAllowed = false;
};

// The analyses behind the editor's background jobs, called on the jobs' worker threads; tests put scripted
// ones in their place. Every call may run on several threads at once.
class AnalysisRunner {
public:
    virtual ~AnalysisRunner() = default;
    virtual std::vector<float> stabilize(std::unique_ptr<pelorin::VideoReader> reader, const AnalysisRange& range,
                                         double sequenceRate, const ProgressCallback& progress);
    virtual SceneCuts sceneCuts(std::unique_ptr<pelorin::VideoReader> reader, const AnalysisRange& range,
                                const ProgressCallback& progress);
    virtual std::vector<ReframePoint> reframe(std::unique_ptr<pelorin::VideoReader> reader, const AnalysisRange& range,
                                              double step, const std::function<bool(double)>& progress);
    virtual std::vector<TrackedMaskKey> trackMask(const AnalysisRange& range, const MaskState& start,
                                                  const std::vector<std::int64_t>& frames,
                                                  const TrackFrameSource& source, double fittedWidth, int method,
                                                  const TrackProgress& progress);
};

} // namespace lirvo
