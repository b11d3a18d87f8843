/*
 * Decodes sound into an AudioData and serves its samples, whether they sit in memory or are paged
 * from disk. decodeAudioReader pulls blocks from the reader, chooses between the two forms and may
 * change from memory to streaming on the way. Both forms get their waveform through foldPeaks,
 * over the whole sound at once or block by block. Afterwards a set `stream` decides where
 * numFrames, pagePointer and readFrames look. Streamed reads mark the calling thread as a reader,
 * and that mark keeps evicted pages alive until AudioStream::doneReading clears it.
 */
#include "media/AudioData.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lirvo {
namespace {

constexpr std::uint64_t kPage = AudioStream::pageFrames;
constexpr std::uint64_t kBlock = 65536; // frames per read while decoding

// Rounds up so that a partial last bucket counts: 257 frames give 2 buckets, 0 frames give none.
std::uint64_t bucketsFor(std::uint64_t frames) { return (frames + AudioData::peakFrames - 1) / AudioData::peakFrames; }

} // namespace

std::uint64_t AudioData::numFrames() const { return stream ? stream->totalFrames : left.size(); }

// In memory the last page may be partial, so the caller must stay below numFrames(). A streamed
// pointer holds only until this thread calls AudioStream::doneReading, which readFrames also does.
const float* AudioData::pagePointer(int channel, std::uint64_t page) const
{
    if (stream)
        return stream->page(channel, page);
    if (page >= (left.size() + kPage - 1) / kPage)
        return nullptr;
    return (channel != 0 ? right.data() : left.data()) + page * kPage;
}

void AudioData::readFrames(std::uint64_t start, std::uint64_t count, float* outLeft, float* outRight) const
{
    const std::uint64_t frames = numFrames();
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t position = start + done;
        if (position < start || position >= frames) { // past the end, or past what 64 bits can count
            std::fill(outLeft + done, outLeft + count, 0.0f);
            std::fill(outRight + done, outRight + count, 0.0f);
            break;
        }
        const std::uint64_t page = position / kPage;
        const std::uint64_t offset = position % kPage;
        const std::uint64_t n = std::min(count - done, kPage - offset);
        // `n` stays within one page; `present` is the part of it that exists, and the rest is
        // zeroed below.
        const std::uint64_t present = std::min(n, frames - position);
        const float* l = nullptr;
        const float* r = nullptr;
        if (stream) {
            // The loader may evict the page between the load and the hand-out: load again rather than
            // deliver silence for frames that exist.
            for (;;) {
                // The two pointers may come from different loads of the page. Both stay readable,
                // because the first page() call set this thread's mark and nothing clears it
                // before doneReading.
                stream->loadPage(page);
                l = stream->page(0, page);
                r = stream->page(1, page);
                if (l != nullptr && r != nullptr)
                    break;
            }
        } else {
            l = left.data() + page * kPage;
            r = right.data() + page * kPage;
        }
        std::memcpy(outLeft + done, l + offset, present * sizeof(float));
        std::memcpy(outRight + done, r + offset, present * sizeof(float));
        std::fill(outLeft + done + present, outLeft + done + n, 0.0f);
        std::fill(outRight + done + present, outRight + done + n, 0.0f);
        done += n;
    }
    // Must follow the last copy: once the mark is gone, the loader may reuse the pages just read.
    if (stream)
        AudioStream::doneReading();
}

// The buckets must already exist and hold starting values. A bucket split between two calls simply
// continues from its stored pair. With start 300 and n 500, the runs end at 212, 468 and 500,
// filling buckets 1, 2 and 3.
void foldPeaks(std::vector<float>& peakMin, std::vector<float>& peakMax, std::uint64_t start, const float* left,
               const float* right, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const std::uint64_t bucket = (start + i) / AudioData::peakFrames;
        const std::size_t end = std::min<std::size_t>(n, static_cast<std::size_t>((bucket + 1) * AudioData::peakFrames - start));
        // Plain compares rather than std::min so that the loop becomes vector min/max instructions.
        float lo = peakMin[bucket];
        float hi = peakMax[bucket];
        for (std::size_t j = i; j < end; ++j) {
            const float a = left[j];
            const float b = right[j];
            lo = a < lo ? a : lo;
            lo = b < lo ? b : lo;
            hi = a > hi ? a : hi;
            hi = b > hi ? b : hi;
        }
        peakMin[bucket] = lo;
        peakMax[bucket] = hi;
        i = end;
    }
}

void AudioData::computePeaks()
{
    const std::uint64_t frames = left.size();
    peakMin.assign(bucketsFor(frames), 0.0f);
    peakMax.assign(bucketsFor(frames), 0.0f);
    foldPeaks(peakMin, peakMax, 0, left.data(), right.data(), static_cast<std::size_t>(frames));
}

std::shared_ptr<AudioData> decodeAudioReader(pelorin::AudioFormatReader& reader, const std::string& path,
                                             double streamThreshold, const std::atomic<bool>& keepGoing)
{
    try {
        auto data = std::make_shared<AudioData>();
        data->sampleRate = reader.sampleRate;
        const double rate = std::max(reader.sampleRate, 1.0);
        const auto claimed = static_cast<std::uint64_t>(std::max<std::int64_t>(reader.lengthInFrames, 0));
        // A threshold of 0 or less switches off the time limit, leaving the byte limit of
        // 134217728 frames (two floats each).
        const auto tooLong = [&](std::uint64_t frames) {
            return (streamThreshold > 0.0 && static_cast<double>(frames) / rate > streamThreshold)
                   || frames > maxDecodedBytes / (2 * sizeof(float));
        };
        // The header's length only chooses the form and the first reservation; the vectors grow with what
        // the reader really delivers, so a header claiming hours costs nothing.
        bool inMemory = !tooLong(claimed);
        if (inMemory && claimed > 0) {
            const auto reserve = static_cast<std::size_t>(std::min<std::uint64_t>(claimed, std::uint64_t(1) << 23));
            data->left.reserve(reserve);
            data->right.reserve(reserve);
        }
        std::vector<float> scratchLeft;
        std::vector<float> scratchRight;
        std::uint64_t total = 0;
        for (;;) {
            if (!keepGoing.load(std::memory_order_relaxed))
                return nullptr;
            // A positive claimed length is also a cap; with none, only a short read ends the loop.
            if (claimed > 0 && total >= claimed)
                break;
            const std::uint64_t n = claimed > 0 ? std::min(kBlock, claimed - total) : kBlock;
            // Tests the block about to be read. At 48000 Hz with a 10 second threshold (480000
            // frames), seven blocks make 458752 and the eighth would reach 524288, so the change
            // comes before it.
            if (inMemory && tooLong(total + n)) {
                // A file whose header gave no length turned out long: keep its peaks, stream the samples.
                data->computePeaks();
                // Swapping with an empty vector releases the storage, which clear() would keep.
                // The peaks had to be computed first, from samples that end exactly at `total`.
                std::vector<float>().swap(data->left);
                std::vector<float>().swap(data->right);
                inMemory = false;
            }
            float* destination[2];
            if (inMemory) {
                data->left.resize(static_cast<std::size_t>(total + n));
                data->right.resize(static_cast<std::size_t>(total + n));
                destination[0] = data->left.data() + total;
                destination[1] = data->right.data() + total;
            } else {
                scratchLeft.resize(kBlock);
                scratchRight.resize(kBlock);
                destination[0] = scratchLeft.data();
                destination[1] = scratchRight.data();
            }
            // A negative result counts as 0 frames and so ends the loop as a short read.
            const auto got = static_cast<std::uint64_t>(std::max<std::int64_t>(
                reader.read(destination, 2, static_cast<std::int64_t>(total), static_cast<std::int64_t>(n)), 0));
            if (reader.numChannels == 1)
                std::memcpy(destination[1], destination[0], got * sizeof(float));
            if (!inMemory) {
                // Sized by what arrived, not by what was asked; resize keeps earlier peaks and
                // starts new buckets at 0.
                data->peakMin.resize(bucketsFor(total + got), 0.0f);
                data->peakMax.resize(bucketsFor(total + got), 0.0f);
                foldPeaks(data->peakMin, data->peakMax, total, destination[0], destination[1], static_cast<std::size_t>(got));
            }
            total += got;
            if (got < n) // the data ends here, whatever the header said
                break;
        }
        if (inMemory) {
            // Cuts the unfilled tail of a short last block; computePeaks takes its length from
            // `left`, so it has to come after.
            data->left.resize(static_cast<std::size_t>(total));
            data->right.resize(static_cast<std::size_t>(total));
            data->left.shrink_to_fit();
            data->right.shrink_to_fit();
            data->computePeaks();
        } else {
            // Takes the delivered total rather than the claimed one, so numFrames() matches the
            // peaks.
            data->stream = std::make_shared<AudioStream>(path, total, reader.numChannels);
        }
        return data;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace lirvo
