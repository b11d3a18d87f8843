#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pelorin {

// Carries captured frames (interleaved floats) to the render side of the same device. Sized once; writing
// and reading allocate nothing. The counters only grow, each on its own cache line.
class InputFifo {
public:
    void reset(int channels, std::uint32_t capacityFrames)
    {
        channels_ = std::max(1, channels);
        capacity_ = std::max<std::uint32_t>(2, capacityFrames);
        storage_.assign(static_cast<std::size_t>(channels_) * capacity_, 0.0f);
        written_.store(0, std::memory_order_relaxed);
        read_.store(0, std::memory_order_relaxed);
    }

    int channels() const { return channels_; }
    std::uint32_t capacity() const { return capacity_; }

    std::uint64_t fill() const
    {
        return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }

    // Writes as many of `frames` as fit; the rest are dropped. Returns the number written.
    std::uint32_t write(const float* interleaved, std::uint32_t frames)
    {
        const std::uint64_t w = written_.load(std::memory_order_relaxed);
        const std::uint64_t free = capacity_ - (w - read_.load(std::memory_order_acquire));
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, free));
        for (std::uint32_t done = 0; done < count;) {
            const auto position = static_cast<std::uint32_t>((w + done) % capacity_);
            const std::uint32_t run = std::min(count - done, capacity_ - position);
            std::memcpy(&storage_[static_cast<std::size_t>(position) * channels_],
                        interleaved + static_cast<std::size_t>(done) * channels_,
                        sizeof(float) * run * static_cast<std::size_t>(channels_));
            done += run;
        }
        written_.store(w + count, std::memory_order_release);
        return count;
    }

    // Fills `frames` of each of the first `count` channel arrays: buffered frames first, zeros for the rest.
    std::uint32_t read(float* const* channelArrays, int count, std::uint32_t frames)
    {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        const std::uint64_t available = written_.load(std::memory_order_acquire) - r;
        const auto taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, available));
        const int channels = std::min(count, channels_);
        for (std::uint32_t f = 0; f < taken; ++f) {
            const float* frame = &storage_[static_cast<std::size_t>((r + f) % capacity_) * channels_];
            for (int c = 0; c < channels; ++c)
                channelArrays[c][f] = frame[c];
        }
        for (int c = 0; c < count; ++c) {
            const std::uint32_t from = c < channels ? taken : 0;
            std::fill(channelArrays[c] + from, channelArrays[c] + frames, 0.0f);
        }
        read_.store(r + taken, std::memory_order_release);
        return taken;
    }

    // Drops the oldest frames so that at most `keep` remain.
    void trimTo(std::uint64_t keep)
    {
        const std::uint64_t w = written_.load(std::memory_order_acquire);
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        if (w - r > keep)
            read_.store(w - keep, std::memory_order_release);
    }

private:
    static constexpr std::size_t kCacheLine = 64;

    std::vector<float> storage_;
    int channels_ = 1;
    std::uint32_t capacity_ = 2;
    alignas(kCacheLine) std::atomic<std::uint64_t> written_ {0};
    alignas(kCacheLine) std::atomic<std::uint64_t> read_ {0};
};

} // namespace pelorin
