/*
 * Puts the library's screen recorder behind the application's capture interface, forwarding each
 * call to it, and picks the folder for captures.
 */
#include "audio/CaptureBackend.h"

#include "base/UserFolders.h"

#include <cstdlib>

namespace lirvo {

namespace {

class RecorderBackend final : public CaptureBackend {
public:
    bool start(const pelorin::ScreenRecorder::Options& options, std::string& error) override
    {
        // Set before start, so an event during starting is passed on too. onError is looked up
        // when the event comes, so it may be assigned or replaced later; while it is empty, events
        // are dropped.
        recorder_.onEvent = [this](const std::string& text) {
            if (onError)
                onError(text);
        };
        return recorder_.start(options, error);
    }
    void stop(std::function<void(std::string)> completion) override { recorder_.stop(std::move(completion)); }
    bool isRecording() const override { return recorder_.isRecording(); }
    double elapsedSeconds() const override { return recorder_.elapsedSeconds(); }
    pelorin::Image previewFrame() const override { return recorder_.latestFrame(); }

private:
    pelorin::ScreenRecorder recorder_;
};

} // namespace

std::unique_ptr<CaptureBackend> createCaptureBackend() { return std::make_unique<RecorderBackend>(); }

pelorin::File captureFolder()
{
    const char* named = std::getenv("LIRVO_CAPTURE_DIR");
    if (named != nullptr && *named != '\0')
        return pelorin::File(named);
    return videosDir().getChild("Lirvo Captures");
}

} // namespace lirvo
