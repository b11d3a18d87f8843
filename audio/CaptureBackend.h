#pragma once

#include "pelorin/core/File.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/video/ScreenRecorder.h"

#include <functional>
#include <memory>
#include <string>

namespace lirvo {

// The application's side of screen recording; the Editor creates one on its first recording.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // True once recording has begun, else false with the reason in `error`.
    virtual bool start(const pelorin::ScreenRecorder::Options& options, std::string& error) = 0;
    // The completion receives the saved file, or why there is none.
    virtual void stop(std::function<void(std::string)> completion) = 0;
    virtual bool isRecording() const = 0;
    virtual double elapsedSeconds() const = 0;
    virtual pelorin::Image previewFrame() const = 0;

    // Called with the reason when a running recording ends on its own.
    std::function<void(const std::string&)> onError;
};

std::unique_ptr<CaptureBackend> createCaptureBackend();
// $LIRVO_CAPTURE_DIR when set and not empty, else "Lirvo Captures" in the Videos folder; not created here.
pelorin::File captureFolder();

} // namespace lirvo
