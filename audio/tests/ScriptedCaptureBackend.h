#pragma once

// A capture back end for tests, working on a thread of its own as a real one would: a stop "writes" the
// recording by copying a prepared movie to the output path and reports from that thread; the test can
// make it refuse to start, fail its stop, or end the recording by itself.

#include "audio/CaptureBackend.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace lirvo::testing {

class ScriptedCaptureBackend final : public CaptureBackend {
public:
    struct Script {
        std::string movie;       // what a finished recording holds; copied to the output path
        std::string refusal;     // start fails with this text when not empty
        std::string stopFailure; // the stop reports this text when not empty
        std::atomic<int> starts{0};
        std::atomic<int> stops{0};
    };

    explicit ScriptedCaptureBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    ~ScriptedCaptureBackend() override { joinWorker(); }

    bool start(const pelorin::ScreenRecorder::Options& options, std::string& error) override
    {
        ++script_->starts;
        if (!script_->refusal.empty()) {
            error = script_->refusal;
            return false;
        }
        joinWorker();
        output_ = options.outputFile;
        recording_ = true;
        return true;
    }
    void stop(std::function<void(std::string)> completion) override
    {
        ++script_->stops;
        joinWorker();
        worker_ = std::thread([this, completion = std::move(completion)] {
            std::string result = script_->stopFailure;
            if (result.empty()) {
                std::error_code error;
                std::filesystem::create_directories(std::filesystem::path(output_).parent_path(), error);
                std::filesystem::copy_file(script_->movie, output_, std::filesystem::copy_options::overwrite_existing,
                                           error);
                if (error)
                    result = error.message();
            }
            recording_ = false;
            if (completion)
                completion(result);
        });
    }
    // The recording ends by itself, reported from another thread.
    void endBySelf(const std::string& reason)
    {
        joinWorker();
        worker_ = std::thread([this, reason] {
            if (onError)
                onError(reason);
        });
        joinWorker();
    }
    bool isRecording() const override { return recording_.load(); }
    double elapsedSeconds() const override { return recording_ ? 1.5 : 0.0; }
    pelorin::Image previewFrame() const override { return {}; }

private:
    void joinWorker()
    {
        if (worker_.joinable())
            worker_.join();
    }

    std::shared_ptr<Script> script_;
    std::string output_;
    std::atomic<bool> recording_{false};
    std::thread worker_;
};

} // namespace lirvo::testing
