#include "pelorin/platform/mpeg/MpegAudioDecoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace pelorin::platform {

namespace {

bool libraryReady()
{
    // Older libmpg123 releases need this once per process before the first handle.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

} // namespace

MpegAudioDecoder::~MpegAudioDecoder()
{
    if (handle_ != nullptr)
        mpg123_delete(handle_);
}

bool MpegAudioDecoder::reset(long sampleRate, int channels, long freeFormatBytes)
{
    sampleRate_ = sampleRate;
    channels_ = channels;
    freeFormatBytes_ = freeFormatBytes;
    return open();
}

bool MpegAudioDecoder::open()
{
    if (!libraryReady())
        return false;
    if (handle_ == nullptr) {
        int error = MPG123_OK;
        handle_ = mpg123_new(nullptr, &error);
        if (handle_ == nullptr)
            return false;
    } else {
        mpg123_close(handle_);
    }
    // The reader trims the encoder delay and padding and skips the information frame itself, and hands
    // over whole frames, so the decoder must neither trim, nor parse, nor wait for the next frame.
    const long flags = MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD;
    if (mpg123_param(handle_, MPG123_FLAGS, flags, 0) != MPG123_OK
        || mpg123_param(handle_, MPG123_FREEFORMAT_SIZE, freeFormatBytes_ > 0 ? freeFormatBytes_ : -1, 0) != MPG123_OK
        || mpg123_format_none(handle_) != MPG123_OK
        || mpg123_format(handle_, sampleRate_, channels_ == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32)
               != MPG123_OK)
        return false;
    return mpg123_open_feed(handle_) == MPG123_OK;
}

int MpegAudioDecoder::decodeFrame(const std::uint8_t* frame, std::size_t bytes, float* pcm, std::size_t capacity)
{
    if (handle_ == nullptr || channels_ < 1 || bytes == 0)
        return 0;
    std::size_t produced = 0;
    bool failed = mpg123_feed(handle_, frame, bytes) != MPG123_OK;
    while (!failed) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t audioBytes = 0;
        const int result = mpg123_decode_frame(handle_, &number, &audio, &audioBytes);
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result == MPG123_NEED_MORE)
            break;
        if (result != MPG123_OK) {
            failed = true;
            break;
        }
        const std::size_t floats = std::min(audioBytes / sizeof(float), capacity - produced);
        if (audio != nullptr && floats > 0)
            std::memcpy(pcm + produced, audio, floats * sizeof(float));
        produced += floats;
    }
    const int samples = int(produced / std::size_t(channels_));
    // Bytes it could not use stay in the feed and would be taken for the start of the next frame.
    if (failed || samples == 0)
        open();
    return samples;
}

} // namespace pelorin::platform
