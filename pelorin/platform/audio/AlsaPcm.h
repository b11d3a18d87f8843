#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _snd_pcm;

namespace pelorin::platform {

// One PCM the system lists ("hint" blocks of the configuration and the cards' devices).
struct PcmHint {
    std::string name;
    std::string description;
    bool output = false;
    bool input = false;
};

// The PCMs that can be named in a setup, in the configuration's order; empty without ALSA.
std::vector<PcmHint> listPcmHints();

struct PcmCapabilities {
    bool opened = false;
    int maxChannels = 0;
    unsigned minRate = 0;
    unsigned maxRate = 0;
    unsigned minPeriodFrames = 0;
};

// What a PCM accepts, from its hardware parameters before any is chosen.
PcmCapabilities probePcm(const std::string& name, bool capture);

// Forgets the configuration read so far, so that the next open reads ALSA_CONFIG_PATH again.
void reloadAlsaConfiguration();

// One interleaved ALSA PCM in non-blocking mode. Results are frame counts or negative errno codes; an
// endpoint that has gone away gives -ENODEV.
class AlsaPcm {
public:
    // The sample format codes of the framework: float, 16-bit, packed 24-bit and 32-bit integers.
    static constexpr int kFloat32 = 0;
    static constexpr int kInt16 = 1;
    static constexpr int kInt24Packed = 2;
    static constexpr int kInt32 = 3;

    struct Request {
        std::string name; // empty: "default"
        bool capture = false;
        unsigned rate = 48000;
        int channels = 2;
        unsigned periodFrames = 480;
        unsigned bufferFrames = 1440;
    };

    AlsaPcm() = default;
    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // 0, or the negative result of the step named in `failedStep` ("snd_pcm_open", "snd_pcm_hw_params" …).
    int open(const Request& request, std::string& failedStep);
    void close();

    long avail();
    long write(const void* interleaved, unsigned long frames);
    long read(void* interleaved, unsigned long frames);
    void prefillSilence();
    int start();

    // The poll descriptors of the PCM, and whether the events polled on them mean "ready".
    int pollDescriptorCount() const;
    int fillPollDescriptors(void* pollfds, int count) const;
    bool ready(void* pollfds, int count) const;

    unsigned rate = 0;
    int channels = 0;
    unsigned periodFrames = 0;
    unsigned bufferFrames = 0;
    int formatCode = kFloat32;

private:
    long recover(long error);

    _snd_pcm* pcm_ = nullptr;
    bool capture_ = false;
};

// Waits on a PCM's descriptors and an eventfd that any thread can signal.
class PcmWaiter {
public:
    enum class Result { ready, woken, timeout };

    PcmWaiter();
    ~PcmWaiter();
    PcmWaiter(const PcmWaiter&) = delete;
    PcmWaiter& operator=(const PcmWaiter&) = delete;

    // Without a PCM, waits for the wake alone.
    Result wait(const AlsaPcm* pcm, int timeoutMs);
    void wake();

private:
    static constexpr int kMaxDescriptors = 16;
    int eventFd_ = -1;
};

} // namespace pelorin::platform
