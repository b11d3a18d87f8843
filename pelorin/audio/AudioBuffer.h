#pragma once

#include <cstddef>
#include <memory>

namespace pelorin {

// A multi-channel buffer of samples. It either owns one 32-byte aligned block holding all its channels
// (each channel starting on a 32-byte boundary) or, as a view, points at channels owned elsewhere.
template <typename Sample>
class BasicAudioBuffer {
public:
    // Samples per stride unit: 8 floats make 32 bytes, so every channel of a float buffer stays aligned.
    static constexpr std::size_t kStrideSamples = 8;
    static constexpr std::size_t kAlignment = 32;

    BasicAudioBuffer() = default;
    // A view of `numChannels` channels of `numSamples` samples that someone else owns.
    BasicAudioBuffer(Sample* const* channels, std::size_t numChannels, std::size_t numSamples);
    ~BasicAudioBuffer();

    BasicAudioBuffer(BasicAudioBuffer&& other) noexcept;
    BasicAudioBuffer& operator=(BasicAudioBuffer&& other) noexcept;
    BasicAudioBuffer(const BasicAudioBuffer&) = delete;
    BasicAudioBuffer& operator=(const BasicAudioBuffer&) = delete;

    void setSize(std::size_t numChannels, std::size_t numSamples, bool keepExistingContent = false,
                 bool clearExtraSpace = false, bool avoidReallocating = false);
    // Makes this buffer a view of `numChannels` channels owned elsewhere, freeing any storage of its own.
    // A channel table that is already large enough is reused, so a view re-pointed at every block of an
    // audio thread allocates nothing after its first use.
    void referTo(Sample* const* channels, std::size_t numChannels, std::size_t numSamples);

    std::size_t getNumChannels() const { return numChannels_; }
    std::size_t getNumSamples() const { return numSamples_; }
    // The number of samples the owned storage holds (0 for a view).
    std::size_t getAllocatedSamples() const { return allocatedSamples_; }
    bool ownsStorage() const { return ownsStorage_; }

    const Sample* getReadPointer(std::size_t channel) const { return channels_[channel]; }
    // Writing through these pointers may change samples, so the buffer is no longer known to be clear.
    Sample* getWritePointer(std::size_t channel)
    {
        isClear_ = false;
        return channels_[channel];
    }
    Sample* const* getArrayOfWritePointers()
    {
        isClear_ = false;
        return channels_.get();
    }
    const Sample* const* getArrayOfReadPointers() const { return channels_.get(); }

    // Zeroes every channel's samples unless the buffer is already known to be clear.
    void clear();
    bool hasBeenCleared() const { return isClear_; }
    void setNotClear() { isClear_ = false; }

private:
    void release();

    Sample* storage_ = nullptr;
    // Its entries are the channels in use.
    std::unique_ptr<Sample*[]> channels_;
    std::size_t numChannels_ = 0;
    std::size_t numSamples_ = 0;
    std::size_t allocatedSamples_ = 0;
    std::size_t allocatedChannels_ = 0;
    bool ownsStorage_ = true;
    bool isClear_ = false;
};

extern template class BasicAudioBuffer<float>;
extern template class BasicAudioBuffer<double>;

using AudioBuffer = BasicAudioBuffer<float>;
using AudioBufferDouble = BasicAudioBuffer<double>;

} // namespace pelorin
