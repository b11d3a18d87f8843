#pragma once

#include "pelorin/formats/AudioMetadata.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin {

// The base of every audio file reader. A reader keeps no position: every read names its start frame, so
// it can be read anywhere, in any order, for as long as it lives. Used by one thread at a time.
class AudioFormatReader {
public:
    AudioFormatReader() = default;
    virtual ~AudioFormatReader() = default;
    AudioFormatReader(const AudioFormatReader&) = delete;
    AudioFormatReader& operator=(const AudioFormatReader&) = delete;

    // Delivers up to `count` frames from `start` into the channels (a null pointer skips its channel);
    // returns the frames delivered. Subclasses override at least one of the two; the base makes the
    // other by conversion. Integers are left-justified: full scale is ±2^31 whatever the stored depth.
    virtual std::int64_t readFloat(float* const* channels, std::int64_t start, std::int64_t count);
    virtual std::int64_t readInt(std::int32_t* const* channels, std::int64_t start, std::int64_t count);

    // Reads into `destinationChannels` float channels, kept within `lengthInFrames`; every non-null channel
    // holds `count` values afterwards, silence where the file has no channel or no more frames.
    std::int64_t read(float* const* destinations, int destinationChannels, std::int64_t start, std::int64_t count);

    std::string formatName;
    double sampleRate = 0;
    std::int32_t numChannels = 0;
    std::int32_t bitsPerSample = 0; // 0: no stored resolution applies (decoded lossy data)
    bool usesFloat = false;
    bool lossless = true;
    std::int64_t lengthInFrames = 0; // 0: unknown
    std::uint32_t bitRate = 0;
    std::uint32_t channelMask = 0; // speaker-position bits of the delivered channels; 0: not known
    AudioMetadata metadata;

protected:
    // The average bit rate of `bytes` lasting `seconds`, held within 32 bits: a header may claim a length
    // so short that the true figure would not fit. 0 when the duration is not positive.
    static std::uint32_t averageBitRate(std::int64_t bytes, double seconds);

private:
    static constexpr std::int64_t chunkFrames = 4096;

    // Reads through the other sample form in 4,096-frame chunks and converts each value.
    template <typename Sample, typename Scratch, typename Read, typename Convert>
    std::int64_t readThrough(Sample* const* channels, std::int64_t start, std::int64_t count, std::vector<Scratch>& scratch,
                             std::vector<Scratch*>& pointers, Read read, Convert convert);

    std::vector<float> floatScratch_;
    std::vector<std::int32_t> intScratch_;
    std::vector<float*> floatPointers_;
    std::vector<std::int32_t*> intPointers_;
    std::vector<float*> readPointers_;
    // Stops the two base conversions calling each other without end when a subclass overrides neither.
    bool busy_ = false;
};

} // namespace pelorin
