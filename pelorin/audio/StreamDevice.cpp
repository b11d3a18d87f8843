/*
 * Runs device audio on one thread that opens the streams, waits on the output stream (or on
 * capture when there is no output) and moves samples between endpoints and callback. open() starts
 * that thread and blocks until the first attempt to open the streams has succeeded or failed;
 * close() raises a flag, wakes the thread and joins it. With both directions, capture fills a fifo
 * that the render pass drains; alone, capture calls the callback itself. Stream objects and
 * buffers are touched only by the audio thread while it runs, so just the flags are atomic and the
 * published info has a mutex.
 */
#include "pelorin/audio/StreamDevice.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "pelorin/audio/SampleFormat.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace pelorin {

namespace {

// The frames a stream is serviced in: its period, or its whole buffer when it has none.
std::uint32_t periodOf(const EndpointStream& stream)
{
    return stream.periodFrames != 0 ? stream.periodFrames : stream.bufferFrames;
}

} // namespace

StreamDevice::StreamDevice(std::unique_ptr<StreamHost> host) : host_(std::move(host)) {}

// The thread uses the members, and destroying a joinable std::thread terminates the program, so it
// must be joined before they go.
StreamDevice::~StreamDevice()
{
    close();
}

std::string StreamDevice::typeName() const
{
    return host_->typeName();
}

bool StreamDevice::open(const AudioDeviceSetup& setup, AudioIODeviceCallback* callback, std::string& error)
{
    // Joining any earlier thread first lets the plain members below be written without a lock.
    close();
    setup_ = setup;
    callback_ = callback;
    stop_.store(false);
    retryReopen_ = false;
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    thread_ = pelorin::startThread([this, &started] { run(started); });
    std::string text = result.get();
    if (text.empty())
        return true;
    // A failed start must be joined here too: it leaves the thread not joinable, so a later
    // close() returns early and sends no stopped().
    thread_.join();
    error = std::move(text);
    return false;
}

void StreamDevice::close()
{
    if (!thread_.joinable())
        return;
    // The flag goes up before the wake, so the woken thread finds it set instead of going back to
    // wait. After the join no more blocks can reach the callback.
    stop_.store(true);
    host_->wake();
    thread_.join();
    running_.store(false);
    if (callback_ != nullptr)
        callback_->stopped();
}

AudioStreamInfo StreamDevice::streamInfo() const
{
    std::lock_guard lock(infoMutex_);
    return info_;
}

void StreamDevice::releaseStreams()
{
    render_.reset();
    capture_.reset();
}

// Opens, sizes, announces and starts the streams; an empty string means success. The streams stay
// in locals until all have started, so an early return releases them and leaves both members null.
std::string StreamDevice::openStreams()
{
    releaseStreams();
    std::unique_ptr<EndpointStream> render;
    std::unique_ptr<EndpointStream> capture;
    if (setup_.outputChannels > 0) {
        std::string error = host_->openStream(setup_, StreamDirection::output, 0, true, render);
        if (!error.empty())
            return error;
    }
    if (setup_.inputChannels > 0) {
        // Capture is passed the rate the output got, because both share the one sampleRate in the
        // info. The fourth argument is true for the stream that run() will wait on.
        const int rate = render ? render->sampleRate : 0;
        std::string error = host_->openStream(setup_, StreamDirection::input, rate, !render, capture);
        if (!error.empty())
            return error;
    }
    if (!render && !capture)
        return "no channels requested";

    // Buffers are sized for the largest block: endpoint buffers of 1056 and 6000 frames give 6000,
    // while 1056 alone gives 4096. Both service methods cap their requests at this limit.
    chunkLimit_ = std::max({kDefaultChunkLimit, render ? render->bufferFrames : 0u, capture ? capture->bufferFrames : 0u});
    inputCount_ = capture ? capture->usedChannels : 0;
    outputCount_ = render ? render->usedChannels : 0;
    // At least one slot is kept, so the storage is never empty even for a direction with no
    // channels.
    const auto slots = [](int count) { return static_cast<std::size_t>(std::max(1, count)); };
    inputStorage_.assign(slots(inputCount_) * chunkLimit_, 0.0f);
    captureInterleaved_.assign(slots(inputCount_) * chunkLimit_, 0.0f);
    outputStorage_.assign(slots(outputCount_) * chunkLimit_, 0.0f);
    inputPointers_.assign(slots(inputCount_), nullptr);
    outputPointers_.assign(slots(outputCount_), nullptr);
    // Each channel owns a run of chunkLimit_ floats: with 4096, channel 1 starts at index 4096.
    // The assigns above may move the storage, so the pointers are set again after them.
    for (int i = 0; i < inputCount_; ++i)
        inputPointers_[static_cast<std::size_t>(i)] = &inputStorage_[static_cast<std::size_t>(i) * chunkLimit_];
    for (int i = 0; i < outputCount_; ++i)
        outputPointers_[static_cast<std::size_t>(i)] = &outputStorage_[static_cast<std::size_t>(i) * chunkLimit_];
    captureBytes_.assign(capture ? static_cast<std::size_t>(chunkLimit_) * static_cast<std::size_t>(capture->deviceChannels)
                                       * static_cast<std::size_t>(bytesPerSample(capture->sampleFormat))
                                 : 0,
                         0);
    renderBytes_.assign(render ? static_cast<std::size_t>(chunkLimit_) * static_cast<std::size_t>(render->deviceChannels)
                                     * static_cast<std::size_t>(bytesPerSample(render->sampleFormat))
                               : 0,
                        0);
    if (render && capture)
        fifo_.reset(inputCount_, std::max(2u, 4 * chunkLimit_));

    AudioStreamInfo info;
    info.typeName = host_->typeName();
    if (render) {
        info.outputDeviceId = render->deviceId;
        info.outputDeviceName = render->deviceName;
        info.sampleRate = render->sampleRate;
        info.bufferSize = static_cast<int>(periodOf(*render));
        info.outputChannels = outputCount_;
        info.outputLatency = info.bufferSize + render->latencyFrames;
    }
    if (capture) {
        info.inputDeviceId = capture->deviceId;
        info.inputDeviceName = capture->deviceName;
        if (!render) {
            info.sampleRate = capture->sampleRate;
            info.bufferSize = static_cast<int>(periodOf(*capture));
        }
        info.inputChannels = inputCount_;
        info.inputLatency = info.bufferSize + capture->latencyFrames;
    }
    info.bufferSizeExact = setup_.bufferSize > 0 && info.bufferSize == setup_.bufferSize;
    {
        // The info is stored before aboutToStart() and the lock is released first, so the callback
        // may call streamInfo() without a deadlock.
        std::lock_guard lock(infoMutex_);
        info_ = info;
    }
    if (callback_ != nullptr)
        callback_->aboutToStart(info);

    // Silence must be queued before start(), as the callback has produced no block yet.
    if (render)
        render->prefillSilence();
    std::string error;
    if (capture) {
        if (const long code = capture->start(); code != 0)
            error = failureText("starting audio capture", code);
    }
    if (error.empty() && render) {
        if (const long code = render->start(); code != 0)
            error = failureText("starting audio", code);
    }
    if (!error.empty()) {
        // The callback was told the stream would start; it must learn that it did not.
        if (callback_ != nullptr)
            callback_->stopped();
        return error;
    }
    render_ = std::move(render);
    capture_ = std::move(capture);
    return {};
}

void StreamDevice::run(std::promise<std::string>& started)
{
    host_->audioThreadStarted();
    std::string error = openStreams();
    if (!error.empty()) {
        releaseStreams();
        started.set_value(std::move(error));
        return;
    }
    host_->followDefaults(setup_.outputDevice.empty() && setup_.outputChannels > 0,
                          setup_.inputDevice.empty() && setup_.inputChannels > 0);
    // Set before the promise, so isPlaying() is already true when open() is released. After
    // set_value() the promise may be gone with open()'s stack frame and must not be touched.
    running_.store(true);
    started.set_value({});

    while (!stop_.load()) {
        // Looked up on each pass, since a reopen can replace the streams or leave none.
        EndpointStream* driving = render_ ? render_.get() : capture_.get();
        const StreamHost::Wake wake = host_->wait(driving, kWaitTimeoutMs);
        // Checked again after the wait, so a wake from close() does not set off a reopen.
        if (stop_.load())
            break;
        if (wake == StreamHost::Wake::defaultChanged) {
            reopen();
            continue;
        }
        if (wake == StreamHost::Wake::timeout && retryReopen_) {
            reopen();
            continue;
        }
        if (wake != StreamHost::Wake::stream || driving == nullptr)
            continue;
        bool captureLost = false;
        // Capture goes first so that fresh input is in the fifo when render reads it. If only
        // capture is lost, the output still gets this pass before the loss is handled.
        if (capture_ && !serviceCapture()) {
            captureLost = true;
            if (!render_) {
                endpointLost();
                continue;
            }
        }
        if (render_ && !serviceRender(captureLost))
            endpointLost();
    }
    releaseStreams();
    running_.store(false);
}

bool StreamDevice::serviceCapture()
{
    EndpointStream& capture = *capture_;
    const bool both = render_ != nullptr;
    // The fifo takes a packet whole; without an output the packet is cut to the period. A period
    // of 480 turns 1056 frames into blocks of 480, 480 and 96.
    const std::uint32_t chunk = both ? chunkLimit_ : std::max(1u, std::min(chunkLimit_, periodOf(capture)));
    const std::size_t frameBytes = static_cast<std::size_t>(capture.deviceChannels)
                                   * static_cast<std::size_t>(bytesPerSample(capture.sampleFormat));
    const auto inputs = static_cast<std::size_t>(inputCount_);
    // One buffer's worth a pass at most: an unpaced endpoint would otherwise keep this loop going forever.
    std::uint64_t budget = std::max(capture.bufferFrames, chunk);
    while (budget > 0) {
        const long ready = capture.available();
        if (ready == EndpointStream::kLost)
            return false;
        if (ready <= 0)
            break;
        const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>({static_cast<std::uint64_t>(ready), chunkLimit_, budget}));
        const long got = capture.read(captureBytes_.data(), wanted);
        if (got == EndpointStream::kLost)
            return false;
        if (got <= 0)
            break;
        const auto packet = static_cast<std::uint32_t>(got);
        budget -= packet;
        for (std::uint32_t offset = 0; offset < packet;) {
            const std::uint32_t frames = std::min(chunk, packet - offset);
            captureToFloat(captureBytes_.data() + offset * frameBytes, capture.sampleFormat, capture.deviceChannels,
                           frames, captureInterleaved_.data(), inputCount_);
            if (both) {
                fifo_.write(captureInterleaved_.data(), frames);
            } else {
                // Splits interleaved frames by channel: with two channels, frame 3 of channel 1
                // comes from index 7.
                for (std::size_t c = 0; c < inputs; ++c) {
                    float* out = inputPointers_[c];
                    for (std::uint32_t f = 0; f < frames; ++f)
                        out[f] = captureInterleaved_[f * inputs + c];
                }
                callback_->audioBlock(inputPointers_.data(), inputCount_, nullptr, 0, static_cast<int>(frames));
            }
            offset += frames;
        }
    }
    return true;
}

bool StreamDevice::serviceRender(bool captureLost)
{
    EndpointStream& render = *render_;
    const std::uint32_t chunk = std::max(1u, std::min(periodOf(render), chunkLimit_));
    const std::uint32_t capturePeriod = capture_ ? periodOf(*capture_) : 0;
    std::uint64_t budget = std::max(render.bufferFrames, chunk);
    while (budget > 0) {
        const long free = render.available();
        if (free == EndpointStream::kLost)
            return false;
        if (free <= 0)
            break;
        const auto block = static_cast<std::uint32_t>(std::min<std::uint64_t>({static_cast<std::uint64_t>(free), chunk, budget}));
        // Trimming after the read limits what remains for later blocks: a capture period and block
        // of 480 each allow 480 + 3 * 480 = 1920 frames.
        if (capture_) {
            fifo_.read(inputPointers_.data(), inputCount_, block);
            // A capture period can arrive at once; only what lies beyond it and the allowed lag is stale.
            fifo_.trimTo(static_cast<std::uint64_t>(capturePeriod) + kMaxBufferedBlocks * static_cast<std::uint64_t>(block));
        }
        callback_->audioBlock(inputPointers_.data(), inputCount_, outputPointers_.data(), outputCount_,
                              static_cast<int>(block));
        floatToRender(outputPointers_.data(), outputCount_, render.sampleFormat, render.deviceChannels, block,
                      renderBytes_.data());
        const long written = render.write(renderBytes_.data(), block);
        if (written == EndpointStream::kLost)
            return false;
        if (written <= 0)
            break;
        budget -= std::min<std::uint64_t>(budget, block);
        // Less than a full chunk was free, so this block used up the space; another pass would
        // only yield a tiny block.
        if (static_cast<std::uint64_t>(free) < chunk)
            break;
    }
    return !captureLost;
}

// Runs on the audio thread. An empty error means the streams are open again; after a failed reopen
// the info can still be that of the earlier streams.
void StreamDevice::notifyChanged(const std::string& error)
{
    if (onStreamChanged)
        onStreamChanged(streamInfo(), error);
}

void StreamDevice::endpointLost()
{
    // With an output stream, the choice of output decides, even if capture was what got lost. A
    // device chosen by id is not reopened here: the thread stays alive without streams until it is
    // stopped or a default changes.
    const bool chosenById = render_ ? !setup_.outputDevice.empty() : !setup_.inputDevice.empty();
    if (!chosenById) {
        reopen();
        return;
    }
    releaseStreams();
    running_.store(false);
    if (callback_ != nullptr)
        callback_->stopped();
    notifyChanged("audio device was disconnected");
}

void StreamDevice::reopen()
{
    // Read before the release: on a retry after a failed reopen there are no streams, so stopped()
    // is not sent a second time.
    const bool wasRunning = render_ || capture_;
    releaseStreams();
    if (wasRunning && callback_ != nullptr)
        callback_->stopped();
    std::this_thread::sleep_for(std::chrono::milliseconds(kReopenDelayMs));
    const std::string error = openStreams();
    if (!error.empty())
        releaseStreams();
    running_.store(error.empty());
    // On failure the next wait that times out tries again, so retries come about every two
    // seconds.
    retryReopen_ = !error.empty();
    notifyChanged(error);
}

} // namespace pelorin
