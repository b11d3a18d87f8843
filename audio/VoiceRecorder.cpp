/*
 * Moves live input to disk across two threads connected by a ring buffer and a few atomics.
 * `start` opens the file and launches the writer before it lets input in; from then on `push`
 * alone advances the write index and the writer alone the read index. Both indices count frames
 * since the start and are wrapped just for addressing, so their difference is the fill level.
 * `stop` raises a flag, joins the writer after its last drain and then reads the result.
 */
#include "audio/VoiceRecorder.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "model/io/Translate.h"
#include "pelorin/core/File.h"
#include "pelorin/formats/AudioFormatManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <system_error>

namespace lirvo {

namespace {

// An atomic that fell back to a lock could make the audio thread wait inside `push`.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);

// The input level falls by this factor with every block, so a meter shows a recent peak.
constexpr float kPeakDecay = 0.9f;
constexpr int kBitsPerSample = 24;

} // namespace

VoiceRecorder::VoiceRecorder()
    : ring_(2 * kRingFrames, 0.0f), startThread_([](std::function<void()> body) { return pelorin::startThread(std::move(body)); })
{
}

// A std::thread destroyed while still joinable ends the program, so a running take is finished
// first.
VoiceRecorder::~VoiceRecorder() { stop(); }

std::string VoiceRecorder::start(const std::string& path, double sampleRate)
{
    if (recording_.load())
        return tr("already recording");
    const pelorin::File file(path);
    if (const auto failure = file.getParent().createFolders())
        return fmt::format(fmt::runtime(tr("Could not open WAV: {}")), *failure);
    auto formats = std::make_shared<pelorin::AudioFormatManager>();
    formats->addDefaultFormats();
    pelorin::AudioWriterOptions options;
    options.sampleRate = sampleRate;
    options.numChannels = 2;
    options.bitsPerSample = kBitsPerSample;
    auto opened = formats->openWriter(path, options);
    if (!opened)
        return fmt::format(fmt::runtime(tr("Could not open WAV: {}")), opened.error());
    std::shared_ptr<pelorin::AudioFormatWriter> writer = opened.take();

    path_ = path;
    // Reset while no writer runs; a stop flag left over from the previous take would end the new
    // thread after a single pass.
    writeIndex_.store(0);
    readIndex_.store(0);
    framesWritten_.store(0);
    error_.clear();
    stopRequested_.store(false);
    // The thread first: were `recording` set and the thread refused, a later stop would join nothing.
    try {
        // The thread shares the writer and the formats it came from, so both outlive it.
        writer_ = startThread_([this, writer, formats] {
            writeUntilStopped(*writer);
        });
    } catch (const std::system_error& e) {
        writer->finish();
        return e.what();
    }
    // Last, since `push` takes input from this moment on.
    recording_.store(true);
    return {};
}

void VoiceRecorder::writeUntilStopped(pelorin::AudioFormatWriter& writer)
{
    std::vector<float> left(kChunkFrames), right(kChunkFrames);
    float* channels[2] = {left.data(), right.data()};
    for (;;) {
        // Read before the drain: whatever was pushed ahead of the stop is then still picked up by
        // the last pass. Read afterwards, frames arriving between the drain and the check would be
        // lost.
        const bool stopping = stopRequested_.load();
        if (held_.load() && !stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
            continue;
        }
        for (;;) {
            const std::uint64_t r = readIndex_.load(std::memory_order_relaxed);
            // The acquire pairs with the release in `push`, so the samples behind the index are
            // visible here.
            const std::uint64_t available = writeIndex_.load(std::memory_order_acquire) - r;
            if (available == 0)
                break;
            const auto n = static_cast<int>(std::min<std::uint64_t>(kChunkFrames, available));
            for (int i = 0; i < n; ++i) {
                const std::size_t at = 2 * ((r + static_cast<std::uint64_t>(i)) % kRingFrames);
                left[static_cast<std::size_t>(i)] = ring_[at];
                right[static_cast<std::size_t>(i)] = ring_[at + 1];
            }
            // Released only after the copy, because `push` may overwrite these frames as soon as
            // it sees the new index.
            readIndex_.store(r + static_cast<std::uint64_t>(n), std::memory_order_release);
            // Only what the file took counts: a failed writer refuses every later block too.
            if (writer.write(channels, n))
                framesWritten_.fetch_add(static_cast<std::uint64_t>(n));
            else
                error_ = tr("write error");
        }
        if (stopping)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
    }
    // The file is finished even after a failed write, and that earlier message is kept.
    if (!writer.finish() && error_.empty())
        error_ = tr("could not close file");
}

void VoiceRecorder::push(const float* const* inputs, int numChannels, int frames)
{
    if (frames <= 0 || numChannels <= 0 || inputs == nullptr || !recording_.load())
        return;
    const std::uint64_t w = writeIndex_.load(std::memory_order_relaxed);
    const std::uint64_t r = readIndex_.load(std::memory_order_acquire);
    // With 1,048,000 frames waiting, 576 are free, so a block of 1024 keeps its first 576 and
    // loses the rest.
    const std::uint64_t n = std::min<std::uint64_t>(kRingFrames - (w - r), static_cast<std::uint64_t>(frames));
    const float* first = inputs[0];
    // A mono input goes to both sides; a null first channel records as silence.
    const float* second = numChannels >= 2 && inputs[1] != nullptr ? inputs[1] : first;
    float blockPeak = 0.0f;
    // In at most two runs, either side of the ring's end, so the inner loop needs no index wrapping.
    for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t at = (w + done) % kRingFrames;
        const std::uint64_t run = std::min(n - done, kRingFrames - at);
        float* out = ring_.data() + 2 * at;
        for (std::uint64_t i = 0; i < run; ++i) {
            const float left = first != nullptr ? first[done + i] : 0.0f;
            const float right = second != nullptr ? second[done + i] : 0.0f;
            out[2 * i] = left;
            out[2 * i + 1] = right;
            blockPeak = std::max(blockPeak, std::max(std::abs(left), std::abs(right)));
        }
        done += run;
    }
    writeIndex_.store(w + n, std::memory_order_release);
    // A held peak of 0.5 decays to 0.45 and outlasts a block peaking at 0.3.
    inputPeak_.store(std::max(inputPeak_.load(std::memory_order_relaxed) * kPeakDecay, blockPeak),
                     std::memory_order_relaxed);
}

std::uint64_t VoiceRecorder::stop(std::string* error)
{
    if (!recording_.load())
        return framesWritten_.load();
    stopRequested_.store(true);
    if (writer_.joinable())
        writer_.join();
    recording_.store(false);
    if (error != nullptr)
        *error = error_;
    return framesWritten_.load();
}

} // namespace lirvo
