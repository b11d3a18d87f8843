#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

// A display or window that can be recorded.
struct ScreenCaptureSource {
    std::int32_t kind = 0;  // 0 display, 1 window
    std::uint32_t id = 0;   // the platform's identifier; 0 none
    std::string title;      // the display's name or the window's title
    std::string owner;      // the application of a window; may be empty
    Rectangle<int> bounds;  // desktop coordinates
    bool isMain = false;    // the main display
};

// Records one display, window or region of a display into a movie file. This platform records nothing:
// every request is answered at once with kUnavailable.
class ScreenRecorder {
public:
    static constexpr const char* kUnavailable = "screen recording is not available on this platform";

    struct Options {
        ScreenCaptureSource source;
        Rectangle<int> region; // inside a display; empty for the whole source
        double frameRate = 30.0;
        bool showCursor = true;
        bool systemAudio = true;
        bool microphone = false;
        bool highlightClicks = true; // carried for the panel, which leaves it alone
        std::int32_t quality = 0;    // the same
        std::int32_t maxSize = 0;    // largest side in pixels; 0 no limit
        std::string outputFile;      // empty: the caller's default
    };

    using SourcesCallback = std::function<void(std::vector<ScreenCaptureSource>, std::string error)>;
    using StillCallback = std::function<void(Image, std::string error)>;
    using Completion = std::function<void(std::string result)>;

    static bool isAvailable() { return false; }
    static bool hasPermission() { return false; }
    static bool supportsMicrophone() { return false; }
    static void requestPermission() {}

    // False with the reason in `error`.
    bool start(const Options& options, std::string& error);
    // The completion receives the saved file or why there is none.
    void stop(Completion completion);
    bool isRecording() const { return false; }
    double elapsedSeconds() const { return 0.0; }
    Image latestFrame() const { return {}; }

    // The callbacks run before these return, on the calling thread.
    static void listSources(const SourcesCallback& callback);
    static void getSources(const SourcesCallback& callback) { listSources(callback); }
    static void captureStill(const ScreenCaptureSource& source, int largestSide, const StillCallback& callback);

    // Called when a recording ends on its own, with the reason.
    std::function<void(const std::string&)> onEvent;

private:
    struct PlatformState;
    std::shared_ptr<PlatformState> state_; // none on this platform
};

} // namespace pelorin
