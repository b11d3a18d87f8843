#pragma once

#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

namespace pelorin::platform {

// One libmpg123 decoder, fed one whole MPEG audio frame at a time. It keeps its state (the layer 3 bit
// reservoir, the synthesis filters) from frame to frame until `reset`, so every frame yields its samples
// at once and, from the third frame after a reset, exactly what decoding from the start gives.
class MpegAudioDecoder {
public:
    MpegAudioDecoder() = default;
    ~MpegAudioDecoder();
    MpegAudioDecoder(const MpegAudioDecoder&) = delete;
    MpegAudioDecoder& operator=(const MpegAudioDecoder&) = delete;

    // Starts afresh with 32-bit float output at the stream's rate and channels. `freeFormatBytes`, when
    // above 0, is the length of a free-format frame without its header and padding, which the decoder
    // cannot tell from one frame alone. False when libmpg123 refuses.
    bool reset(long sampleRate, int channels, long freeFormatBytes = 0);

    // Decodes one whole frame into `pcm` (interleaved, room for `capacity` floats). Returns the samples
    // per channel, 0 when the frame gave none (damaged, cut short or not a frame); the decoder has then
    // dropped whatever it kept of it, so the next frame starts clean.
    int decodeFrame(const std::uint8_t* frame, std::size_t bytes, float* pcm, std::size_t capacity);

private:
    bool open();

    mpg123_handle_struct* handle_ = nullptr;
    long sampleRate_ = 0;
    int channels_ = 0;
    long freeFormatBytes_ = 0;
};

} // namespace pelorin::platform
