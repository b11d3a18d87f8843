#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
class AudioFormatWriter;
}

namespace lirvo {

// Records the audio device's input to a 24-bit stereo WAV file. The audio thread copies each input block
// into a lock-free ring (`push`); a writer thread drains the ring into the file, and `stop` lets it
// finish. `start` and `stop` belong to the message thread.
class VoiceRecorder {
public:
    // Frames the ring holds: about 21 s at 48 kHz that the writer may fall behind before input is lost.
    static constexpr std::uint64_t kRingFrames = 1u << 20;
    // The most frames the writer hands the file at once.
    static constexpr int kChunkFrames = 8192;
    // How long the writer sleeps when the ring is empty.
    static constexpr int kIdleSleepMs = 10;

    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    VoiceRecorder();
    ~VoiceRecorder();
    VoiceRecorder(const VoiceRecorder&) = delete;
    VoiceRecorder& operator=(const VoiceRecorder&) = delete;

    // Opens `path` (UTF-8; its folder made when missing) for `sampleRate`; empty on success, else why.
    std::string start(const std::string& path, double sampleRate);
    // On the audio thread: never allocates, locks or waits. Input beyond a full ring is dropped.
    void push(const float* const* inputs, int numChannels, int frames);
    // Drains everything pushed so far, closes the file and answers the frames it holds; `error` gets
    // "write error" or "could not close file" when the file lost something, else is cleared.
    std::uint64_t stop(std::string* error = nullptr);

    bool isRecording() const { return recording_.load(); }
    float inputPeak() const { return inputPeak_.load(); }
    const std::string& path() const { return path_; }

    // Tests: keeps the writer from draining until released (a stop releases it), and replaces the
    // creation of the writer thread.
    void holdWriterForTesting(bool held) { held_.store(held); }
    void setThreadStarterForTesting(ThreadStarter starter) { startThread_ = std::move(starter); }

private:
    // The writer thread: drains the ring into the file until a stop, then finishes the file.
    void writeUntilStopped(pelorin::AudioFormatWriter& writer);

    std::vector<float> ring_; // interleaved stereo
    std::atomic<std::uint64_t> writeIndex_{0};
    std::atomic<std::uint64_t> readIndex_{0};
    std::atomic<bool> recording_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::uint64_t> framesWritten_{0};
    std::atomic<float> inputPeak_{0.0f};
    std::atomic<bool> held_{false};
    std::string path_;
    std::string error_; // written by the writer thread, read after it is joined
    std::thread writer_;
    ThreadStarter startThread_;
};

} // namespace lirvo
