/*
 * Refuses each request before returning, start through its error text and the others through their
 * callback; the callback is tested first because calling an empty std::function throws.
 */
#include "pelorin/video/ScreenRecorder.h"

namespace pelorin {

bool ScreenRecorder::start(const Options&, std::string& error)
{
    error = kUnavailable;
    return false;
}

void ScreenRecorder::stop(Completion completion)
{
    if (completion)
        completion("not recording");
}

void ScreenRecorder::listSources(const SourcesCallback& callback)
{
    if (callback)
        callback({}, kUnavailable);
}

void ScreenRecorder::captureStill(const ScreenCaptureSource&, int, const StillCallback& callback)
{
    if (callback)
        callback({}, kUnavailable);
}

} // namespace pelorin
