#pragma once

#include "pelorin/formats/AudioMetadata.h"

#include <cstdint>
#include <vector>

namespace pelorin {

// What a new audio file should hold.
struct AudioWriterOptions {
    double sampleRate = 0;
    std::int32_t numChannels = 0;
    std::int32_t bitsPerSample = 0; // requested integer depth; 64 with usesFloat asks for double precision
    bool usesFloat = false;
    std::int32_t qualityIndex = -1; // negative: the format's default
    AudioMetadata metadata;
};

// The base of every audio file writer: its header is written when it is made; then any number of writes and
// one finish. After a failure every write is refused; a dropped writer still finishes its file.
class AudioFormatWriter {
public:
    explicit AudioFormatWriter(const AudioWriterOptions& options);
    virtual ~AudioFormatWriter() = default;
    AudioFormatWriter(const AudioFormatWriter&) = delete;
    AudioFormatWriter& operator=(const AudioFormatWriter&) = delete;

    // One pointer per channel, none null. Subclasses override at least one; the base makes the other by
    // conversion. Integers are left-justified.
    virtual bool writeFloat(const float* const* channels, std::int64_t count);
    virtual bool writeInt(const std::int32_t* const* channels, std::int64_t count);

    // False at once after a failure or after finish; a failed block marks the writer failed.
    bool write(const float* const* channels, std::int64_t count);
    // Completes the file once; every call answers whether the writer never failed.
    bool finish();

    // An integer depth as written: up to 8 gives 8; above 32, and negative, give 32.
    static int limitedIntegerDepth(int requested);

    double sampleRate;
    std::int32_t numChannels;
    std::int32_t bitsPerSample;
    bool usesFloat;
    std::int32_t qualityIndex;
    AudioMetadata metadata;
    bool failed = false;
    std::int64_t framesWritten = 0;
    bool finished = false;

protected:
    // Patches sizes and flushes; called once, by finish.
    virtual bool finalize() = 0;

private:
    static constexpr std::int64_t chunkFrames = 4096;

    // Converts each value into the other sample form in 4,096-frame chunks and writes those.
    template <typename Sample, typename Scratch, typename Write, typename Convert>
    bool writeThrough(const Sample* const* channels, std::int64_t count, std::vector<Scratch>& scratch,
                      std::vector<const Scratch*>& pointers, Write write, Convert convert);

    std::vector<float> floatScratch_;
    std::vector<std::int32_t> intScratch_;
    std::vector<const float*> floatPointers_;
    std::vector<const std::int32_t*> intPointers_;
    bool busy_ = false;
};

} // namespace pelorin
