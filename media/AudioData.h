#pragma once

#include "media/AudioStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace lirvo {

// The decoded sound of one media item at the file's own rate, as two channels (a mono file's channel in
// both), with its waveform: the smallest and largest sample of every 256 frames, clamped through 0. Short
// sound is held in `left` and `right`; long sound is read from disk through `stream`. Not changed once
// the pool has stored it.
struct AudioData {
    static constexpr std::uint64_t peakFrames = 256;

    double sampleRate = 0.0;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> peakMin;
    std::vector<float> peakMax;
    std::shared_ptr<AudioStream> stream;

    std::uint64_t numFrames() const;
    // Never blocks: for streamed sound a page not in memory gives null and is asked for.
    const float* pagePointer(int channel, std::uint64_t page) const;
    // Frames past the end read as 0; existing frames are never missed. May block on the disk.
    void readFrames(std::uint64_t start, std::uint64_t count, float* outLeft, float* outRight) const;
    void computePeaks();
};

// Folds one block of both channels into the peaks, the block starting at frame `start`.
void foldPeaks(std::vector<float>& peakMin, std::vector<float>& peakMax, std::uint64_t start, const float* left,
               const float* right, std::size_t n);

// The largest in-memory decode, both channels together; longer sound is streamed.
inline constexpr std::uint64_t maxDecodedBytes = std::uint64_t(1) << 30;

// Reads the whole of an open reader: into memory when it lasts `streamThreshold` seconds or less (and
// fits `maxDecodedBytes`), else only its peaks, with a stream of `path` for the samples. The length is
// what the reader delivers, whatever its header claims. Stops with nothing when `keepGoing` turns false
// between blocks; null also when memory runs out.
std::shared_ptr<AudioData> decodeAudioReader(pelorin::AudioFormatReader& reader, const std::string& path,
                                             double streamThreshold, const std::atomic<bool>& keepGoing);

} // namespace lirvo
