/*
 * Keeps multi-channel samples either in one aligned block of its own or as a view of channels
 * owned elsewhere; in both cases samples are reached through a table of channel pointers.
 * setSize() turns any buffer into an owning one, and referTo() turns any buffer into a view. A
 * flag that remembers whether the samples are known to be zero lets clear() skip work, so each
 * operation that changes the samples has to keep that flag truthful.
 */
#include "pelorin/audio/AudioBuffer.h"

#include <algorithm>
#include <new>
#include <utility>

namespace pelorin {

namespace {

// Rounds up to a whole number of units, so with a unit of 8, 100 samples take 104 and 0 samples
// take 0.
std::size_t strideFor(std::size_t numSamples, std::size_t unit)
{
    return (numSamples + unit - 1) / unit * unit;
}

// The samples are uninitialised, and the block must go back through freeSamples() with the same
// alignment, as aligned new requires the matching delete.
template <typename Sample>
Sample* allocateSamples(std::size_t count, std::size_t alignment)
{
    if (count == 0)
        return nullptr;
    return static_cast<Sample*>(::operator new(count * sizeof(Sample), std::align_val_t(alignment)));
}

template <typename Sample>
void freeSamples(Sample* storage, std::size_t alignment)
{
    if (storage != nullptr)
        ::operator delete(storage, std::align_val_t(alignment));
}

// The entries are uninitialised; callers fill them before use.
template <typename Sample>
std::unique_ptr<Sample*[]> makeChannelTable(std::size_t count)
{
    return count == 0 ? nullptr : std::unique_ptr<Sample*[]>(new Sample*[count]);
}

} // namespace

// Copies the channel pointers, not the samples: the caller's pointer array may go away afterwards,
// but the samples must outlive the view.
template <typename Sample>
BasicAudioBuffer<Sample>::BasicAudioBuffer(Sample* const* channels, std::size_t numChannels,
                                           std::size_t numSamples)
    : channels_(makeChannelTable<Sample>(numChannels)),
      numChannels_(numChannels),
      numSamples_(numSamples),
      allocatedChannels_(numChannels),
      ownsStorage_(false)
{
    std::copy(channels, channels + numChannels, channels_.get());
}

template <typename Sample>
BasicAudioBuffer<Sample>::~BasicAudioBuffer()
{
    release();
}

// The source is left as an empty buffer that counts as owning, so it can be given a size again.
template <typename Sample>
BasicAudioBuffer<Sample>::BasicAudioBuffer(BasicAudioBuffer&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)),
      channels_(std::move(other.channels_)),
      numChannels_(std::exchange(other.numChannels_, 0)),
      numSamples_(std::exchange(other.numSamples_, 0)),
      allocatedSamples_(std::exchange(other.allocatedSamples_, 0)),
      allocatedChannels_(std::exchange(other.allocatedChannels_, 0)),
      ownsStorage_(std::exchange(other.ownsStorage_, true)),
      isClear_(std::exchange(other.isClear_, false))
{
}

template <typename Sample>
BasicAudioBuffer<Sample>& BasicAudioBuffer<Sample>::operator=(BasicAudioBuffer&& other) noexcept
{
    // Without this check a self-move would free the storage and then take over a null pointer.
    if (this != &other) {
        release();
        storage_ = std::exchange(other.storage_, nullptr);
        channels_ = std::move(other.channels_);
        numChannels_ = std::exchange(other.numChannels_, 0);
        numSamples_ = std::exchange(other.numSamples_, 0);
        allocatedSamples_ = std::exchange(other.allocatedSamples_, 0);
        allocatedChannels_ = std::exchange(other.allocatedChannels_, 0);
        ownsStorage_ = std::exchange(other.ownsStorage_, true);
        isClear_ = std::exchange(other.isClear_, false);
    }
    return *this;
}

template <typename Sample>
void BasicAudioBuffer<Sample>::release()
{
    // A view's channels belong to someone else; only its table is ours.
    if (ownsStorage_)
        freeSamples(storage_, kAlignment);
    // The counts keep their old values here, so callers that go on using the buffer set them next.
    storage_ = nullptr;
    channels_.reset();
}

template <typename Sample>
void BasicAudioBuffer<Sample>::setSize(std::size_t numChannels, std::size_t numSamples, bool keepExistingContent,
                                       bool clearExtraSpace, bool avoidReallocating)
{
    // A view of the same size does not stop here, because setSize() must leave the buffer with
    // storage of its own.
    if (numChannels == numChannels_ && numSamples == numSamples_ && ownsStorage_)
        return;

    const std::size_t stride = strideFor(numSamples, kStrideSamples);
    const std::size_t needed = stride * numChannels;

    // Reuse is ruled out when content must be kept, since a new stride moves the channel starts:
    // going from 2 x 512 to 2 x 100 samples moves channel 1 from offset 512 to offset 104.
    if (avoidReallocating && ownsStorage_ && allocatedSamples_ >= needed && !keepExistingContent
        && allocatedChannels_ >= numChannels) {
        for (std::size_t j = 0; j < numChannels; ++j)
            channels_[j] = storage_ + j * stride;
        numChannels_ = numChannels;
        numSamples_ = numSamples;
        if (clearExtraSpace && !isClear_) {
            for (std::size_t j = 0; j < numChannels; ++j)
                std::fill_n(channels_[j], numSamples, Sample(0));
            isClear_ = true;
        }
        return;
    }

    // The new block is allocated while the old one still exists, because kept samples are copied
    // across before release().
    Sample* storage = allocateSamples<Sample>(needed, kAlignment);
    std::unique_ptr<Sample*[]> table = makeChannelTable<Sample>(numChannels);
    for (std::size_t j = 0; j < numChannels; ++j)
        table[j] = storage + j * stride;

    // Keeping content also zeroes the block, so whatever the copy below does not cover is silent.
    if (keepExistingContent || clearExtraSpace)
        std::fill_n(storage, needed, Sample(0));
    if (keepExistingContent) {
        // Only the overlap is copied: from 2 x 512 to 4 x 256, two channels of 256 samples are
        // copied and channels 2 and 3 stay zero.
        const std::size_t channels = std::min(numChannels_, numChannels);
        const std::size_t samples = std::min(numSamples_, numSamples);
        for (std::size_t j = 0; j < channels; ++j)
            std::copy_n(channels_[j], samples, table[j]);
    }

    release();
    storage_ = storage;
    channels_ = std::move(table);
    allocatedSamples_ = needed;
    allocatedChannels_ = numChannels;
    numChannels_ = numChannels;
    numSamples_ = numSamples;
    ownsStorage_ = true;
    isClear_ = clearExtraSpace && !keepExistingContent;
}

template <typename Sample>
void BasicAudioBuffer<Sample>::referTo(Sample* const* channels, std::size_t numChannels, std::size_t numSamples)
{
    // The pointers passed in must not lead into this buffer's own storage, which is freed here.
    if (ownsStorage_)
        freeSamples(storage_, kAlignment);
    storage_ = nullptr;
    allocatedSamples_ = 0;
    if (allocatedChannels_ < numChannels || channels_ == nullptr) {
        channels_ = makeChannelTable<Sample>(numChannels);
        allocatedChannels_ = numChannels;
    }
    std::copy(channels, channels + numChannels, channels_.get());
    numChannels_ = numChannels;
    numSamples_ = numSamples;
    ownsStorage_ = false;
    isClear_ = false;
}

template <typename Sample>
void BasicAudioBuffer<Sample>::clear()
{
    if (isClear_)
        return;
    for (std::size_t j = 0; j < numChannels_; ++j)
        std::fill_n(channels_[j], numSamples_, Sample(0));
    // Samples written later through a pointer fetched before this call do not reset the flag; the
    // writer has to call setNotClear().
    isClear_ = true;
}

// The member definitions live in this source file, so these two instantiations are what other
// files link against.
template class BasicAudioBuffer<float>;
template class BasicAudioBuffer<double>;

} // namespace pelorin
