/*
 * Connects the audio device layer to ALSA, listing devices and opening and pacing their streams.
 * AlsaDeviceType probes the devices on the first request for a list and then answers from the
 * stored lists under a mutex. AlsaStreamHost turns a device setup into an open PCM wrapped in an
 * AlsaStream, whose transfer calls go straight to that PCM. The host's wait then blocks the audio
 * thread until the driving stream is ready, wake is called or the time runs out.
 */
#include "pelorin/audio/AlsaDeviceType.h"

#include "pelorin/audio/SampleFormat.h"
#include "pelorin/platform/audio/AlsaPcm.h"
#include "pelorin/platform/audio/AudioThreadSupport.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// Serves both as the rate of a setup that names no usable one and as the preferred rate of a
// probed device.
constexpr unsigned kDefaultRate = 48000;
// A period of 10 ms when the setup names none.
constexpr unsigned kDefaultPeriodsPerSecond = 100;
// Periods in the buffer of a stream that drives the thread: one playing, one queued, one in hand.
constexpr unsigned kDrivenBufferPeriods = 3;
// An input read beside an output keeps a longer buffer: at least 50 ms and four periods.
constexpr unsigned kSideBufferMs = 50;
constexpr unsigned kSideBufferPeriods = 4;

// Builds the list entry for one direction of a device by probing it. A device that cannot be
// opened is still listed, with its id and name but without channels or rates filled in.
AudioDeviceInfo describe(const platform::PcmHint& hint, bool output)
{
    AudioDeviceInfo info;
    info.id = hint.name;
    info.name = hint.description.empty() ? hint.name : hint.description;
    (output ? info.isDefaultOutput : info.isDefaultInput) = hint.name == "default";
    const platform::PcmCapabilities caps = platform::probePcm(hint.name, !output);
    if (!caps.opened)
        return info;
    (output ? info.outputChannels : info.inputChannels) = caps.maxChannels;
    // Takes the supported rate nearest to 48000: a device limited to 8000 to 16000 gets 16000.
    const unsigned rate = std::clamp(kDefaultRate, caps.minRate, caps.maxRate);
    info.defaultSampleRate = rate;
    for (const double candidate : {44100.0, 48000.0, 88200.0, 96000.0})
        if (candidate >= caps.minRate && candidate <= caps.maxRate)
            info.sampleRates.push_back(candidate);
    // Keeps the default rate in the list when it is none of the four candidates. For a range of
    // 64000 to 96000 the list is 88200, 96000 and then 64000, which is why it is sorted
    // afterwards.
    if (std::find(info.sampleRates.begin(), info.sampleRates.end(), static_cast<double>(rate)) == info.sampleRates.end())
        info.sampleRates.push_back(rate);
    std::sort(info.sampleRates.begin(), info.sampleRates.end());
    info.minPeriodFrames = static_cast<int>(caps.minPeriodFrames);
    info.framesPerSecond = static_cast<int>(rate);
    return info;
}

} // namespace

void AlsaDeviceType::scanDevices()
{
    std::vector<AudioDeviceInfo> outputs;
    std::vector<AudioDeviceInfo> inputs;
    for (const platform::PcmHint& hint : platform::listPcmHints()) {
        if (hint.output)
            outputs.push_back(describe(hint, true));
        if (hint.input)
            inputs.push_back(describe(hint, false));
    }
    // Probing is finished by now, so the lock is held only while the lists are replaced, and
    // readers see both change together.
    std::lock_guard lock(mutex_);
    outputs_ = std::move(outputs);
    inputs_ = std::move(inputs);
    scanned_ = true;
}

// Returns a copy of the chosen list, scanning first if that has not happened yet. The member
// pointer lets outputs and inputs share this code. The first lock sits in its own block because
// scanDevices takes the same mutex, and still holding it there would deadlock.
std::vector<AudioDeviceInfo> AlsaDeviceType::listed(std::vector<AudioDeviceInfo> AlsaDeviceType::*list)
{
    {
        std::lock_guard lock(mutex_);
        if (scanned_)
            return this->*list;
    }
    scanDevices();
    std::lock_guard lock(mutex_);
    return this->*list;
}

std::vector<AudioDeviceInfo> AlsaDeviceType::outputDevices()
{
    return listed(&AlsaDeviceType::outputs_);
}

std::vector<AudioDeviceInfo> AlsaDeviceType::inputDevices()
{
    return listed(&AlsaDeviceType::inputs_);
}

std::unique_ptr<AudioIODevice> AlsaDeviceType::createDevice()
{
    return std::make_unique<AlsaDevice>();
}

AlsaStream::AlsaStream(std::unique_ptr<platform::AlsaPcm> pcm) : pcm_(std::move(pcm)) {}

AlsaStream::~AlsaStream() = default;

long AlsaStream::available()
{
    return pcm_->avail();
}

long AlsaStream::write(const void* interleaved, std::uint32_t frames)
{
    return pcm_->write(interleaved, frames);
}

long AlsaStream::read(void* interleaved, std::uint32_t frames)
{
    return pcm_->read(interleaved, frames);
}

void AlsaStream::prefillSilence()
{
    pcm_->prefillSilence();
}

long AlsaStream::start()
{
    return pcm_->start();
}

AlsaStreamHost::AlsaStreamHost() : waiter_(std::make_unique<platform::PcmWaiter>()) {}

AlsaStreamHost::~AlsaStreamHost() = default;

// Opens the device for one direction and returns an empty text on success. On failure it returns
// the message and leaves slot as it was.
std::string AlsaStreamHost::openStream(const AudioDeviceSetup& setup, StreamDirection direction, int rateToMatch,
                                       bool eventDriven, std::unique_ptr<EndpointStream>& slot)
{
    const bool output = direction == StreamDirection::output;
    const std::string& id = output ? setup.outputDevice : setup.inputDevice;
    const int wanted = output ? setup.outputChannels : setup.inputChannels;

    platform::AlsaPcm::Request request;
    request.name = id;
    request.capture = !output;
    // The range is checked before the conversion, since casting NaN or a value too large for
    // unsigned is undefined. The upper bound also keeps the rate times 50 below within 32 bits.
    const double setupRate = std::isfinite(setup.sampleRate) && setup.sampleRate >= 1.0 && setup.sampleRate < 1e7
                                 ? std::trunc(setup.sampleRate)
                                 : 0.0;
    // A rate to match takes precedence over the setup's own, and 48000 is the last resort.
    request.rate = rateToMatch > 0 ? static_cast<unsigned>(rateToMatch)
                   : setupRate > 0.0 ? static_cast<unsigned>(setupRate)
                                     : kDefaultRate;
    request.channels = std::max(1, wanted);
    // At 48000 the default period is 480 frames; the lower bound of 1 matters for rates under 100.
    request.periodFrames = setup.bufferSize > 0 ? static_cast<unsigned>(setup.bufferSize)
                                                : std::max(1u, request.rate / kDefaultPeriodsPerSecond);
    // With 480 frames at 48000, a driving stream asks for 3 * 480 = 1440. A side input asks for
    // the larger of 2400 (50 ms) and 4 * 480 = 1920, so 2400; with periods of 1024 the four
    // periods win, at 4096.
    request.bufferFrames = eventDriven ? kDrivenBufferPeriods * request.periodFrames
                                       : std::max(request.rate * kSideBufferMs / 1000,
                                                  kSideBufferPeriods * request.periodFrames);

    auto pcm = std::make_unique<platform::AlsaPcm>();
    std::string step;
    const int error = pcm->open(request, step);
    if (error < 0) {
        // step names the call that failed. Failing to open the PCM is reported as a missing
        // device, worded differently when no device was named; later steps keep their own error
        // text.
        if (step == "snd_pcm_open") {
            if (id.empty())
                return output ? "no audio output device found" : "no audio input device found";
            return output ? "audio output device not found" : "audio input device not found";
        }
        return failureText(step, error);
    }
    auto stream = std::make_unique<AlsaStream>(std::move(pcm));
    // From here on the values come from the opened PCM, not from the request, as ALSA may settle
    // on a different rate, period or buffer size.
    const platform::AlsaPcm& opened = stream->pcm();
    stream->deviceId = id.empty() ? "default" : id;
    stream->deviceName = stream->deviceId;
    stream->bufferFrames = opened.bufferFrames;
    stream->periodFrames = opened.periodFrames;
    stream->deviceChannels = opened.channels;
    // At least one channel is used even if none was asked for, and no more than the device has: 6
    // wanted on a stereo device gives 2.
    stream->usedChannels = std::clamp(wanted, 1, opened.channels);
    stream->sampleRate = static_cast<int>(opened.rate);
    stream->sampleFormat = opened.formatCode;
    // What is queued beyond the period being played or filled.
    stream->latencyFrames = static_cast<int>(opened.bufferFrames - std::min(opened.bufferFrames, opened.periodFrames));
    // The PCM belongs to the stream, so handing over the stream passes on ownership of both.
    slot = std::move(stream);
    return {};
}

void AlsaStreamHost::audioThreadStarted()
{
    // Without the privilege the thread runs at normal priority, as it would without the scheduler class.
    platform::raiseToRealtimePriority();
}

// The driving stream must be one this host opened, as the cast is unchecked. It may be null; the
// wait then ends only by wake or timeout.
StreamHost::Wake AlsaStreamHost::wait(EndpointStream* driving, int timeoutMs)
{
    auto* stream = static_cast<AlsaStream*>(driving);
    if (stream != nullptr && stream->bufferFrames > 0) {
        // A whole free (or full) buffer means the endpoint does not pace us, as ALSA's file and null
        // plugins do not: wait a period as the hardware would, instead of spinning.
        const long ready = stream->available();
        if (ready >= static_cast<long>(stream->bufferFrames) && stream->sampleRate > 0) {
            // 480 frames at 48000 give 10 ms. 32 frames would round down to 0, so the wait is at
            // least 1 ms.
            const int periodMs = std::max(1, static_cast<int>(1000 * stream->periodFrames / static_cast<unsigned>(stream->sampleRate)));
            // Waits on no PCM, so only wake or the elapsed period ends it. The elapsed period is
            // reported as stream readiness rather than as a timeout, so the caller carries on with
            // the next period. timeoutMs plays no part here.
            return waiter_->wait(nullptr, periodMs) == platform::PcmWaiter::Result::woken ? Wake::wake : Wake::stream;
        }
    }
    switch (waiter_->wait(stream != nullptr ? &stream->pcm() : nullptr, timeoutMs)) {
    case platform::PcmWaiter::Result::ready: return Wake::stream;
    case platform::PcmWaiter::Result::woken: return Wake::wake;
    case platform::PcmWaiter::Result::timeout: return Wake::timeout;
    }
    // Reached only if the result matches none of the cases above.
    return Wake::timeout;
}

// Ends a wait in progress through the shared waiter, on either path of wait, which then reports
// Wake::wake.
void AlsaStreamHost::wake()
{
    waiter_->wake();
}

} // namespace pelorin
