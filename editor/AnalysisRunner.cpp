/*
 * Passes each analysis on to the matching free function of the renderer and returns its result
 * unchanged. No state is kept between calls, so calls on several threads share nothing here, and a
 * subclass can replace any of them.
 */
#include "editor/AnalysisRunner.h"

#include "pelorin/video/VideoReader.h"
#include "render/Stabilizer.h"

namespace lirvo {

// The reader is handed over for good. Of the range only start and end go on; mediaId and
// proxyAllowed serve overrides and callers.
std::vector<float> AnalysisRunner::stabilize(std::unique_ptr<pelorin::VideoReader> reader, const AnalysisRange& range,
                                             double sequenceRate, const ProgressCallback& progress)
{
    return analyzeStabilization(std::move(reader), range.start, range.end, sequenceRate, progress);
}

SceneCuts AnalysisRunner::sceneCuts(std::unique_ptr<pelorin::VideoReader> reader, const AnalysisRange& range,
                                    const ProgressCallback& progress)
{
    return detectSceneCuts(std::move(reader), range.start, range.end, progress);
}

std::vector<ReframePoint> AnalysisRunner::reframe(std::unique_ptr<pelorin::VideoReader> reader,
                                                  const AnalysisRange& range, double step,
                                                  const std::function<bool(double)>& progress)
{
    return analyseReframe(std::move(reader), range.start, range.end, step, progress);
}

// The range stays unnamed because tracking does not use it: the pictures come from the source, for
// the listed frames.
std::vector<TrackedMaskKey> AnalysisRunner::trackMask(const AnalysisRange&, const MaskState& start,
                                                      const std::vector<std::int64_t>& frames,
                                                      const TrackFrameSource& source, double fittedWidth, int method,
                                                      const TrackProgress& progress)
{
    return trackMaskMotion(start, frames, source, fittedWidth, method, progress);
}

} // namespace lirvo
