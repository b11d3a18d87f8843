#pragma once

#include "pelorin/core/Result.h"
#include "pelorin/formats/AudioFormatReader.h"
#include "pelorin/platform/core/InputStream.h"
#include "pelorin/platform/ffmpeg/ContainerAudioDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin {

// The sound of MPEG-4 family files (M4A, MP4, MOV) and raw ADTS streams: the system decoder takes the
// first audio stream to floats; this reader places its blocks by frame number. Reading on decodes each
// block once; any other start seeks 50 ms early and decodes up to the start, so the decoder has settled
// (an AAC block depends on the one before it).
class MediaFoundationReader final : public AudioFormatReader {
public:
    // The stream is consumed in every case. Failures begin with "FFmpeg: ".
    static Result<std::unique_ptr<MediaFoundationReader>> open(std::unique_ptr<InputStream> stream);
    ~MediaFoundationReader() override;

    std::int64_t readFloat(float* const* channels, std::int64_t start, std::int64_t count) override;

    // How often a read had to seek: reading on never does.
    std::int64_t seeks() const { return seeks_; }

private:
    explicit MediaFoundationReader(std::unique_ptr<InputStream> stream);
    bool readNextSample();
    void readProperties();

    std::unique_ptr<InputStream> stream_;
    std::unique_ptr<ffmpeg::ContainerAudioDecoder> decoder_; // reads stream_, so goes first
    bool readFailed_ = false;
    bool endOfStream_ = false;
    bool seekPending_ = false;
    // The last decoded block (the decoder's own, until the next one), or it behind silence in gapBuffer_.
    const float* const* planes_ = nullptr;
    std::vector<float> gapBuffer_;
    std::vector<const float*> gapPlanes_;
    std::int64_t bufferStart_ = 0;
    std::int64_t bufferFrames_ = 0;
    std::int64_t seekTarget_ = 0;
    std::int64_t seeks_ = 0;
};

} // namespace pelorin
