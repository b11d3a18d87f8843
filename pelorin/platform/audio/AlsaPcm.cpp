/*
 * Lists and probes ALSA PCMs, and drives one of them with interleaved, non-blocking transfers.
 * `open` negotiates the parameters and publishes what was granted in the public fields;
 * `prefillSilence`, `start`, `avail`, `write` and `read` work on that handle, so they need a
 * successful `open` first. Negative results of the last three go through `recover`, which turns an
 * underrun, an overrun or a full or empty buffer into zero frames. `PcmWaiter` polls the PCM's
 * descriptors together with an eventfd, so a thread waiting for the device can also be woken by
 * another one.
 */
#include "pelorin/platform/audio/AlsaPcm.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace pelorin::platform {

namespace {

// alsa-lib prints its own errors on standard error; the callers report failures themselves.
void quietError(const char*, int, const char*, int, const char*, ...) {}

// The handler is global to alsa-lib, so it is installed once, even when several threads list,
// probe or open at the same time.
void silenceAlsaMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&quietError); });
}

// The device's preferred formats: no conversion, then the widest integer ones.
constexpr struct {
    snd_pcm_format_t format;
    int code;
} kFormats[] = {
    {SND_PCM_FORMAT_FLOAT_LE, AlsaPcm::kFloat32},
    {SND_PCM_FORMAT_S32_LE, AlsaPcm::kInt32},
    {SND_PCM_FORMAT_S24_3LE, AlsaPcm::kInt24Packed},
    {SND_PCM_FORMAT_S16_LE, AlsaPcm::kInt16},
};

// alsa-lib allocates the string and the caller frees it. A hint that is absent comes back as null
// and becomes an empty string, which `listPcmHints` relies on for the direction.
std::string hintText(void* hint, const char* id)
{
    char* value = snd_device_name_get_hint(hint, id);
    std::string text = value != nullptr ? value : "";
    free(value);
    return text;
}

} // namespace

std::vector<PcmHint> listPcmHints()
{
    silenceAlsaMessages();
    std::vector<PcmHint> result;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
        return result;
    // The array ends with a null pointer and stays owned by alsa-lib's hint allocation until it is
    // freed below, so the entries hold copies of the texts.
    for (void** hint = hints; *hint != nullptr; ++hint) {
        PcmHint entry;
        entry.name = hintText(*hint, "NAME");
        if (entry.name.empty() || entry.name == "null")
            continue;
        entry.description = hintText(*hint, "DESC");
        std::replace(entry.description.begin(), entry.description.end(), '\n', ' ');
        // No IOID means both directions.
        const std::string direction = hintText(*hint, "IOID");
        entry.output = direction.empty() || direction == "Output";
        entry.input = direction.empty() || direction == "Input";
        result.push_back(std::move(entry));
    }
    snd_device_name_free_hint(hints);
    return result;
}

PcmCapabilities probePcm(const std::string& name, bool capture)
{
    silenceAlsaMessages();
    PcmCapabilities caps;
    snd_pcm_t* pcm = nullptr;
    // With the non-blocking flag, a PCM that is in use fails here at once instead of making the
    // probe wait for it.
    if (snd_pcm_open(&pcm, name.empty() ? "default" : name.c_str(),
                     capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK)
        < 0)
        return caps;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) >= 0) {
        unsigned channels = 0;
        unsigned low = 0;
        unsigned high = 0;
        snd_pcm_uframes_t period = 0;
        snd_pcm_hw_params_get_channels_max(hw, &channels);
        snd_pcm_hw_params_get_rate_min(hw, &low, nullptr);
        snd_pcm_hw_params_get_rate_max(hw, &high, nullptr);
        snd_pcm_hw_params_get_period_size_min(hw, &period, nullptr);
        // Set only once the parameter space could be read, so a PCM that opens but offers no
        // configuration is reported like one that did not open.
        caps.opened = true;
        caps.maxChannels = static_cast<int>(channels);
        caps.minRate = low;
        caps.maxRate = high;
        caps.minPeriodFrames = static_cast<unsigned>(period);
    }
    snd_pcm_close(pcm);
    return caps;
}

void reloadAlsaConfiguration()
{
    snd_config_update_free_global();
}

AlsaPcm::~AlsaPcm()
{
    close();
}

int AlsaPcm::open(const Request& request, std::string& failedStep)
{
    // Lets an object be opened again: the earlier handle is released before `pcm_` is overwritten.
    close();
    silenceAlsaMessages();
    capture_ = request.capture;
    const std::string name = request.name.empty() ? "default" : request.name;
    int error = snd_pcm_open(&pcm_, name.c_str(), request.capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                             SND_PCM_NONBLOCK);
    if (error < 0) {
        pcm_ = nullptr;
        failedStep = "snd_pcm_open";
        return error;
    }
    // Closes the partly configured handle, so a failed `open` leaves `pcm_` null. The code is
    // passed in by value and so outlives the close.
    const auto fail = [&](const char* step, int code) {
        failedStep = step;
        close();
        return code;
    };

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if ((error = snd_pcm_hw_params_any(pcm_, hw)) < 0)
        return fail("snd_pcm_hw_params_any", error);
    if ((error = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return fail("snd_pcm_hw_params_set_access", error);
    // Stands as the result when no candidate passes the test. Otherwise the first accepted entry
    // of kFormats wins: a device that takes both S32 and S16 gets S32.
    error = -EINVAL;
    for (const auto& candidate : kFormats) {
        if (snd_pcm_hw_params_test_format(pcm_, hw, candidate.format) == 0
            && (error = snd_pcm_hw_params_set_format(pcm_, hw, candidate.format)) == 0) {
            formatCode = candidate.code;
            break;
        }
    }
    if (error < 0)
        return fail("snd_pcm_hw_params_set_format", error);
    // Each setting narrows what the later ones can still choose from. The "near" calls write back
    // the closest possible value, so the result can differ from the request without an error.
    unsigned channelCount = static_cast<unsigned>(std::max(1, request.channels));
    if ((error = snd_pcm_hw_params_set_channels_near(pcm_, hw, &channelCount)) < 0)
        return fail("snd_pcm_hw_params_set_channels", error);
    unsigned actualRate = request.rate;
    if ((error = snd_pcm_hw_params_set_rate_near(pcm_, hw, &actualRate, nullptr)) < 0)
        return fail("snd_pcm_hw_params_set_rate", error);
    snd_pcm_uframes_t period = request.periodFrames;
    if ((error = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr)) < 0)
        return fail("snd_pcm_hw_params_set_period_size", error);
    // Keeps room for at least two periods, one playing while the other is filled. With a period of
    // 1024 and a requested buffer of 1440, 2048 is asked for; with a period of 480, 1440 stays.
    snd_pcm_uframes_t buffer = std::max<snd_pcm_uframes_t>(request.bufferFrames, 2 * period);
    if ((error = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer)) < 0)
        return fail("snd_pcm_hw_params_set_buffer_size", error);
    if ((error = snd_pcm_hw_params(pcm_, hw)) < 0)
        return fail("snd_pcm_hw_params", error);
    // The values are final only after the parameters are installed, so they are read back before
    // the start threshold and the public fields use them.
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_channels(hw, &channelCount);
    snd_pcm_hw_params_get_rate(hw, &actualRate, nullptr);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((error = snd_pcm_sw_params_current(pcm_, sw)) < 0)
        return fail("snd_pcm_sw_params_current", error);
    // Playback starts once the buffer is full, so that the pre-filled silence (and a refill after an
    // underrun) starts it without an explicit call racing the first write.
    snd_pcm_sw_params_set_start_threshold(pcm_, sw, request.capture ? 1 : buffer);
    // Polling reports the PCM only when a whole period can be transferred, which avoids a wake-up
    // for every few frames.
    snd_pcm_sw_params_set_avail_min(pcm_, sw, period);
    if ((error = snd_pcm_sw_params(pcm_, sw)) < 0)
        return fail("snd_pcm_sw_params", error);

    rate = actualRate;
    channels = static_cast<int>(channelCount);
    periodFrames = static_cast<unsigned>(period);
    bufferFrames = static_cast<unsigned>(buffer);
    return 0;
}

void AlsaPcm::close()
{
    if (pcm_ != nullptr) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
}

// Maps a failed transfer to what the caller sees: 0 means that nothing was moved this time and the
// call can be repeated later, a negative value that the PCM could not be brought back.
long AlsaPcm::recover(long error)
{
    if (error == -EAGAIN)
        return 0;
    if (error == -ENODEV)
        return error;
    if (error == -EPIPE || error == -ESTRPIPE) {
        const int recovered = snd_pcm_recover(pcm_, static_cast<int>(error), 1);
        if (recovered < 0)
            return recovered;
        // Recovery leaves the stream prepared but not running. Capture has to be started again by
        // hand; playback starts by itself when refilling reaches the start threshold.
        if (capture_)
            snd_pcm_start(pcm_);
        return 0;
    }
    return error;
}

long AlsaPcm::avail()
{
    const snd_pcm_sframes_t frames = snd_pcm_avail(pcm_);
    return frames < 0 ? recover(frames) : static_cast<long>(frames);
}

// `frames` counts frames, not samples or bytes, and the data must be in the layout of `formatCode`
// and `channels`. Fewer frames than asked for may be taken, so the caller goes on from the
// returned count.
long AlsaPcm::write(const void* interleaved, unsigned long frames)
{
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, interleaved, frames);
    return written < 0 ? recover(written) : static_cast<long>(written);
}

long AlsaPcm::read(void* interleaved, unsigned long frames)
{
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, interleaved, frames);
    return got < 0 ? recover(got) : static_cast<long>(got);
}

// Filling the whole buffer reaches the start threshold set in `open`, so this normally sets
// playback going. It must come after `open`, which supplies `bufferFrames`.
void AlsaPcm::prefillSilence()
{
    if (capture_)
        return;
    // One period at a time from a small silent block: nothing to allocate per buffer size.
    constexpr unsigned kBlockFrames = 256;
    constexpr unsigned kMaxChannels = 32;
    // Zero bytes are silence in each format of kFormats, float and signed integer alike, so one
    // block serves them all.
    static const float silence[kBlockFrames * kMaxChannels] = {};
    const unsigned frameBytes = static_cast<unsigned>(snd_pcm_frames_to_bytes(pcm_, 1));
    // The block holds 256 frames of at most 128 bytes each; a wider frame would make the write
    // read past its end.
    if (frameBytes == 0 || frameBytes > sizeof(float) * kMaxChannels)
        return;
    for (unsigned done = 0; done < bufferFrames;) {
        // A buffer of 1440 frames takes five writes of 256 and a last one of 160, if each is
        // accepted in full. A full buffer or an error ends the loop.
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, silence, std::min(kBlockFrames, bufferFrames - done));
        if (written <= 0)
            break;
        done += static_cast<unsigned>(written);
    }
}

// Succeeds as well when the stream already runs, as it may after `prefillSilence`.
int AlsaPcm::start()
{
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_RUNNING)
        return 0;
    const int error = snd_pcm_start(pcm_);
    // The stream may have started by itself between the state check and this call, which then
    // fails with -EBADFD although the goal is reached.
    return error == -EBADFD && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING ? 0 : error;
}

int AlsaPcm::pollDescriptorCount() const
{
    return snd_pcm_poll_descriptors_count(pcm_);
}

int AlsaPcm::fillPollDescriptors(void* pollfds, int count) const
{
    return snd_pcm_poll_descriptors(pcm_, static_cast<pollfd*>(pollfds), static_cast<unsigned>(count));
}

// alsa-lib translates the polled events, because the raw bits on a PCM's descriptors need not
// match its direction. Errors count as ready too, so that the next transfer meets them and
// `recover` can act.
bool AlsaPcm::ready(void* pollfds, int count) const
{
    unsigned short events = 0;
    if (snd_pcm_poll_descriptors_revents(pcm_, static_cast<pollfd*>(pollfds), static_cast<unsigned>(count), &events) < 0)
        return true; // let the service pass find out what is wrong
    return (events & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

PcmWaiter::PcmWaiter() : eventFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PcmWaiter::~PcmWaiter()
{
    if (eventFd_ >= 0)
        ::close(eventFd_);
}

// Adds to the eventfd's counter, so a wake sent before `wait` begins is kept and ends that wait at
// once.
void PcmWaiter::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(eventFd_, &one, sizeof one);
}

PcmWaiter::Result PcmWaiter::wait(const AlsaPcm* pcm, int timeoutMs)
{
    // Slot 0 is the eventfd and the PCM's descriptors follow, hence the `fds + 1` here and in the
    // calls below.
    pollfd fds[kMaxDescriptors + 1] {};
    fds[0].fd = eventFd_;
    fds[0].events = POLLIN;
    int count = 0;
    // The clamp turns a negative result from alsa-lib into zero descriptors; the wait then covers
    // the eventfd alone.
    if (pcm != nullptr)
        count = std::clamp(pcm->fillPollDescriptors(fds + 1, std::min(kMaxDescriptors, pcm->pollDescriptorCount())), 0,
                           kMaxDescriptors);
    int polled = 0;
    do {
        polled = poll(fds, static_cast<nfds_t>(count + 1), timeoutMs);
    } while (polled < 0 && errno == EINTR);
    if (polled == 0)
        return Result::timeout;
    if (polled < 0)
        return Result::woken;
    // A wake takes precedence over a ready PCM. One read resets the counter to zero, so several
    // wakes before it count as one; without it every later wait would return immediately.
    if (fds[0].revents & POLLIN) {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(eventFd_, &value, sizeof value);
        return Result::woken;
    }
    // An event on the descriptors that alsa-lib does not translate into readiness is reported as
    // woken, so `ready` is not claimed for it.
    return pcm != nullptr && pcm->ready(fds + 1, count) ? Result::ready : Result::woken;
}

} // namespace pelorin::platform
