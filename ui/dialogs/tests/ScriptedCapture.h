/*
 * Stands in for screen capture so that tests run without a real screen or recorder. The recorder
 * answers source and still requests inside the call, while the back end holds its stop completion
 * until the test runs it. Tests set the public fields to choose the outcome and read them to see
 * what was asked.
 */
#pragma once

#include "audio/CaptureBackend.h"
#include "ui/dialogs/CapturePanel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lirvo::test {

// A recorder that can record: it lists what the test gives and answers stills at once.
struct ScriptedRecorder : CaptureSourceProvider {
    std::vector<pelorin::ScreenCaptureSource> list;
    // Source ids in the order requested, repeats included; each is added before its callback runs.
    std::vector<std::uint32_t> stillsAsked;
    bool isAvailable() override { return true; }
    bool hasPermission() override { return true; }
    bool supportsMicrophone() override { return true; }
    void getSources(const pelorin::ScreenRecorder::SourcesCallback& callback) override { callback(list, {}); }
    void captureStill(const pelorin::ScreenCaptureSource& source, int, const pelorin::ScreenRecorder::StillCallback& callback) override
    {
        stillsAsked.push_back(source.id);
        callback(pelorin::Image(pelorin::Image::ARGB, 16, 9), {});
    }
};

inline pelorin::ScreenCaptureSource display(std::uint32_t id, const std::string& title, bool main, int w = 400, int h = 225)
{
    return {0, id, title, {}, {0, 0, w, h}, main};
}
// The leading 1 marks a window where display() passes 0.
inline pelorin::ScreenCaptureSource window(std::uint32_t id, const std::string& title, const std::string& owner)
{
    return {1, id, title, owner, {0, 0, 800, 600}, false};
}

// A recording back end the test drives: it starts or refuses, and reports the elapsed time it is told.
struct ScriptedBackend : CaptureBackend {
    bool refuse = false;
    // Set by a successful start(); stop() does not clear it, so the test decides when recording
    // ends.
    bool recording = false;
    double seconds = 0.0;
    // A second stop() replaces a completion still waiting here.
    std::function<void(std::string)> pendingStop;
    bool start(const pelorin::ScreenRecorder::Options&, std::string& error) override
    {
        if (refuse) {
            error = "the display went away";
            return false;
        }
        recording = true;
        return true;
    }
    void stop(std::function<void(std::string)> completion) override { pendingStop = std::move(completion); }
    bool isRecording() const override { return recording; }
    double elapsedSeconds() const override { return seconds; }
    pelorin::Image previewFrame() const override { return {}; }
};

} // namespace lirvo::test
