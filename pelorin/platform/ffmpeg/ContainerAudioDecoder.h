#pragma once

#include "pelorin/platform/core/InputStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pelorin::ffmpeg {

// The first audio stream of an MPEG-4 family file or of raw ADTS frames, decoded to floats at
// its own rate and channels. Only the chosen demuxer runs, and it opens nothing but the given bytes.
// Callers see no FFmpeg type.
class ContainerAudioDecoder {
public:
    enum class Container { mpeg4, adts };
    enum class Codec { aac, mp3, ac3, pcm, pcmFloat, flac, alac, other };

    // The step that refused, with FFmpeg's error code (a negative AVERROR value).
    enum class Step {
        libraries,    // FFmpeg is not loaded
        byteStream,   // the I/O context over the bytes
        openMedia,    // the demuxer
        audioStream,  // no audio stream
        allocation,   // decoder context, packet or frame
        decoder,      // no decoder for the codec, or it refused the stream
        outputType,   // the decoder gave no sample format
        output,       // a sample format, channel count or rate it cannot deliver
        length,       // no duration
    };
    struct Failure {
        Step step = Step::libraries;
        int code = 0;
    };

    struct Facts {
        Codec codec = Codec::other;
        int sampleRate = 0;
        int channels = 0;
        std::uint32_t channelMask = 0; // speaker bits of the decoder's layout, 0 when it names none
        std::int64_t bitRate = 0;      // bits per second, 0 when not given
        int bitsPerSample = 0;         // as stored, 0 when not given
        std::int64_t lengthInFrames = 0;
        std::vector<std::pair<std::string, std::string>> tags; // the container's, as FFmpeg names them
    };

    // `source` must outlive the decoder. Null with `failure` set when a step refuses.
    static std::unique_ptr<ContainerAudioDecoder> open(InputStream& source, Container container, Failure& failure);
    ~ContainerAudioDecoder();
    ContainerAudioDecoder(const ContainerAudioDecoder&) = delete;
    ContainerAudioDecoder& operator=(const ContainerAudioDecoder&) = delete;

    const Facts& facts() const { return facts_; }

    enum class Read { samples, end, error };
    // One decoded block: `frames` floats for each of the stream's channels, valid until the next call of
    // next() or seek(). `firstFrame` is its position from the start of the presentation, when `timed`.
    struct Block {
        const float* const* channels = nullptr;
        std::int64_t frames = 0;
        std::int64_t firstFrame = 0;
        bool timed = false;
    };
    Read next(Block& block);

    // Makes the next block start at or before `frame`, with the decoder flushed; false when the demuxer
    // could not seek (the decoder is then left where it was).
    bool seek(std::int64_t frame);

private:
    ContainerAudioDecoder();
    struct State;
    std::unique_ptr<State> state_;
    Facts facts_;
};

} // namespace pelorin::ffmpeg
