#pragma once

#include "editor/AnalysisJob.h"

// The worker side of an analysis job, shared by the files that start them.
namespace lirvo::analysis {

// Runs the work on the job's thread: whatever it throws (it may run out of memory) ends it with no result
// rather than the process; `done` is its last act either way.
template <typename Work>
void runWorker(AnalysisJob& job, Work&& work)
{
    try {
        work();
    } catch (...) {
        job.trackedPoints.clear();
        job.stabiliserData.clear();
        job.sceneTimes.clear();
        job.reframePoints.clear();
    }
    job.done = true;
}

// Stores the fraction and asks the analysis to stop once the job is cancelled.
inline ProgressCallback progressOf(AnalysisJob& job)
{
    return [&job](float fraction) {
        job.progress = fraction;
        return !job.cancel.load();
    };
}

} // namespace lirvo::analysis
