#pragma once

#include "pelorin/audio/AudioIODevice.h"
#include "pelorin/audio/EndpointStream.h"
#include "pelorin/audio/InputFifo.h"

#include <atomic>
#include <future>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {

// A device that runs an output stream, an input stream or both on an audio thread of its own: the thread
// opens the streams through its host, waits on the driving stream, carries captured audio to the callback
// (through an `InputFifo` when both run), converts the callback's output for the endpoint, follows the
// default endpoints and reports a lost one.
class StreamDevice : public AudioIODevice {
public:
    // The thread's wait, after which it looks at the stop flag (and retries a failed reopen) again.
    static constexpr int kWaitTimeoutMs = 2000;
    // Let the system settle after a change of endpoint before opening again.
    static constexpr int kReopenDelayMs = 50;
    // The largest block handed to the callback unless a stream's buffer is larger.
    static constexpr std::uint32_t kDefaultChunkLimit = 4096;
    // Input never lags the output by more than this many blocks beyond one capture period.
    static constexpr std::uint32_t kMaxBufferedBlocks = 3;

    explicit StreamDevice(std::unique_ptr<StreamHost> host);
    ~StreamDevice() override;

    StreamDevice(const StreamDevice&) = delete;
    StreamDevice& operator=(const StreamDevice&) = delete;

    std::string typeName() const override;
    bool open(const AudioDeviceSetup& setup, AudioIODeviceCallback* callback, std::string& error) override;
    void close() override;
    bool isPlaying() const override { return running_.load(); }
    AudioStreamInfo streamInfo() const override;

private:
    void run(std::promise<std::string>& started);
    std::string openStreams();
    void releaseStreams();
    bool serviceCapture(); // false when the endpoint was lost
    bool serviceRender(bool captureLost);
    void endpointLost();
    void reopen();
    void notifyChanged(const std::string& error);

    std::unique_ptr<StreamHost> host_;
    AudioDeviceSetup setup_;
    AudioIODeviceCallback* callback_ = nullptr;

    // Everything below up to the flags belongs to the audio thread while it runs.
    std::unique_ptr<EndpointStream> render_;
    std::unique_ptr<EndpointStream> capture_;
    std::uint32_t chunkLimit_ = kDefaultChunkLimit;
    std::vector<float> inputStorage_;
    std::vector<float> outputStorage_;
    std::vector<float> captureInterleaved_;
    std::vector<std::uint8_t> captureBytes_;
    std::vector<std::uint8_t> renderBytes_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
    int inputCount_ = 0;
    int outputCount_ = 0;
    InputFifo fifo_;
    bool retryReopen_ = false; // a reopen of default endpoints failed: try again at each time-out

    std::atomic<bool> stop_ {false};
    std::atomic<bool> running_ {false};
    std::thread thread_;

    mutable std::mutex infoMutex_;
    AudioStreamInfo info_;
};

} // namespace pelorin
