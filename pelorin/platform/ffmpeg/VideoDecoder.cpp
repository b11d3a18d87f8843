/*
 * Opens one video file through FFmpeg's loaded function table and hands out its pictures in decode
 * order, as planes or as BGRA. Opening collects the facts about the stream once; after that,
 * control alternates between reading and promoting. readFrame decodes into a look-ahead frame and
 * reports its time, so a caller can compare that time with the wanted one while the shown frame
 * stays intact. promote then makes the look-ahead frame the shown one, which the current...
 * methods and holdCurrent work from. A seek empties both frames, so a read and a promote must
 * follow before a picture can be had again.
 */
#include "pelorin/platform/ffmpeg/VideoDecoder.h"

#include "pelorin/platform/ffmpeg/FfmpegLibrary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin::ffmpeg {

// Everything FFmpeg owns for one open file. The two frames differ in role: readFrame overwrites
// `frame`, while `current` changes only in promote and seek.
struct VideoDecoder::State {
    const Api* av = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;   // ahead: the last one decoded
    AVFrame* current = nullptr; // the one shown
    SwsContext* scaler = nullptr;
    int stream = -1;
    // Seconds per timestamp tick of the video stream, as a fraction; readFrame multiplies by it
    // and seek divides by it.
    AVRational timeBase{1, 1};
    // Container start in seconds, taken off each frame time and added to each seek target, so
    // callers count from zero.
    double startTime = 0.0;
    // Set once the decoder has been sent the null packet that ends its input; only a seek, which
    // flushes the decoder, clears it.
    bool draining = false;

    // Also cleans up after an open that failed halfway: members not reached yet are still null,
    // which these FFmpeg functions accept. Without a function table nothing was ever allocated.
    ~State()
    {
        if (!av)
            return;
        av->sws_freeContext(scaler);
        av->av_frame_free(&frame);
        av->av_frame_free(&current);
        av->av_packet_free(&packet);
        av->avcodec_free_context(&codec);
        av->avformat_close_input(&format);
    }
};

// The state starts without a function table. open sets it, and the other methods use it unchecked,
// so a decoder is usable only once open has returned it.
VideoDecoder::VideoDecoder() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State.
VideoDecoder::~VideoDecoder() = default;

namespace {

// The 8-bit 4:2:0 layouts that currentYuv420 can hand out; the two lists must stay in step.
bool isNv12Capable(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12;
}

// Returns 0 for BT.601, 1 for BT.709 and 2 for BT.2020, the order in which currentBgra indexes its
// table. A stream that names no matrix, or another one, is judged by height: 720 rows give 1, 576
// give 0.
int matrixOf(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        return 0;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return 2;
    case AVCOL_SPC_BT709:
        return 1;
    default:
        return height > 719 ? 1 : 0;
    }
}

} // namespace

// Returns null with `error` set on any failure; the partly filled decoder is then freed by its
// destructor. The facts come from the container's parameters, before any frame has been read
// through readFrame.
std::unique_ptr<VideoDecoder> VideoDecoder::open(const std::string& path, int threads, std::string& error)
{
    const Api* av = api();
    if (!av) {
        error = "FFmpeg is not available";
        return nullptr;
    }
    std::unique_ptr<VideoDecoder> decoder(new VideoDecoder());
    State& s = *decoder->state_;
    s.av = av;

    // Only plain files: a name such as "concat:a|b" or a URL stays a file name.
    AVDictionary* options = nullptr;
    av->av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    const int opened = av->avformat_open_input(&s.format, url.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open succeeded.
    av->av_dict_free(&options);
    if (opened < 0 || av->avformat_find_stream_info(s.format, nullptr) < 0) {
        struct stat info {};
        // The stat call only picks the message; it plays no part in whether the file opens.
        error = ::stat(path.c_str(), &info) != 0 ? "File not found" : "Unsupported or unreadable file";
        return nullptr;
    }
    const AVCodec* codec = nullptr;
    s.stream = av->av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (s.stream < 0) {
        // Because a decoder was asked for too, a video track that exists but can't be decoded is
        // told apart from no video track.
        error = s.stream == AVERROR_DECODER_NOT_FOUND ? "No decoder for this video" : "No video track";
        return nullptr;
    }
    AVStream* stream = s.format->streams[s.stream];
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (s.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            decoder->facts_.hasAudio = true;
    s.codec = av->avcodec_alloc_context3(codec);
    if (!s.codec || av->avcodec_parameters_to_context(s.codec, stream->codecpar) < 0) {
        error = "No decoder for this video";
        return nullptr;
    }
    // Must be set before avcodec_open2. FFmpeg reads 0 as "choose for me"; the clamp turns that
    // into one thread. With frame threads the decoder takes in several packets before its first
    // frame comes out, which readFrame's loop absorbs.
    s.codec->thread_count = std::clamp(threads, 1, 16);
    s.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (av->avcodec_open2(s.codec, codec, nullptr) < 0) {
        error = "No decoder for this video";
        return nullptr;
    }
    s.packet = av->av_packet_alloc();
    s.frame = av->av_frame_alloc();
    s.current = av->av_frame_alloc();
    if (!s.packet || !s.frame || !s.current) {
        error = "No decoder for this video";
        return nullptr;
    }
    s.timeBase = stream->time_base;
    if (s.format->start_time != AV_NOPTS_VALUE)
        s.startTime = double(s.format->start_time) / AV_TIME_BASE;

    Facts& f = decoder->facts_;
    const AVCodecParameters* par = stream->codecpar;
    f.codedWidth = par->width;
    f.codedHeight = par->height;
    AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                        : stream->r_frame_rate;
    // 30000/1001 gives about 29.97; 0 means the rate is unknown.
    f.frameRate = rate.num > 0 && rate.den > 0 ? double(rate.num) / rate.den : 0.0;
    if (s.format->duration > 0 && s.format->duration != AV_NOPTS_VALUE)
        f.duration = double(s.format->duration) / AV_TIME_BASE;
    if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av->av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        const double angle = av->av_display_rotation_get(matrix);
        // The matrix turns anticlockwise; what the display applies is the opposite.
        if (std::isfinite(angle))
            f.quarterTurns = int(std::lround(-angle / 90.0)) & 3;
    }
    // The codec tag says which variant a file holds (hvc1 or hev1, avc1 ...); else the decoder's name.
    const unsigned tag = par->codec_tag;
    // The first character sits in the lowest byte: 0x31637661 reads as "avc1". Unprintable bytes
    // are left out.
    for (int i = 0; i < 4 && tag != 0; ++i) {
        const char c = char((tag >> (8 * i)) & 0xFF);
        if (c >= 0x20 && c <= 0x7E)
            f.codec += c;
    }
    if (f.codec.empty() || tag == 0)
        f.codec = codec->name;
    const auto pixel = AVPixelFormat(par->format);
    f.nv12Capable = isNv12Capable(pixel);
    f.matrix = matrixOf(par->color_space, f.codedHeight);
    f.fullRange = par->color_range == AVCOL_RANGE_JPEG || pixel == AV_PIX_FMT_YUVJ420P ||
                  pixel == AV_PIX_FMT_YUVJ422P || pixel == AV_PIX_FMT_YUVJ444P;
    if (f.codedWidth < 1 || f.codedHeight < 1) {
        error = "Unknown video size";
        return nullptr;
    }
    return decoder;
}

// On Read::frame the picture waits in `frame` until promote takes it; another read overwrites it.
// The decoder is asked for output first and fed only when it wants more, since one packet needn't
// yield one frame.
VideoDecoder::Read VideoDecoder::readFrame(double& time, std::string& error)
{
    State& s = *state_;
    const Api* av = s.av;
    for (;;) {
        const int received = av->avcodec_receive_frame(s.codec, s.frame);
        if (received == 0) {
            const std::int64_t pts = s.frame->best_effort_timestamp != AV_NOPTS_VALUE ? s.frame->best_effort_timestamp
                                                                                       : s.frame->pts;
            // With a time base of 1/90000 and a start of 1.4 s, timestamp 306000 becomes 3.4 - 1.4
            // = 2.0 s. A frame without a timestamp reports 0.
            time = pts == AV_NOPTS_VALUE ? 0.0 : double(pts) * av_q2d(s.timeBase) - s.startTime;
            return Read::frame;
        }
        if (received == AVERROR_EOF)
            return Read::end;
        if (received != AVERROR(EAGAIN)) {
            error = errorText(received);
            return Read::error;
        }
        // No input is left to feed, so wanting more counts as the end; otherwise the loop would go
        // on reading past it.
        if (s.draining)
            return Read::end;
        // Feed the next packet of the stream; at the end, drain what the decoder still holds.
        int read = 0;
        // Packets of other streams, such as sound, are dropped, each released before the next read
        // fills the same packet.
        while ((read = av->av_read_frame(s.format, s.packet)) >= 0 && s.packet->stream_index != s.stream)
            av->av_packet_unref(s.packet);
        // Any failed read, not just the end of the file, starts the drain, so frames still inside
        // the decoder come out first.
        if (read < 0) {
            s.draining = true;
            av->avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        const int sent = av->avcodec_send_packet(s.codec, s.packet);
        av->av_packet_unref(s.packet);
        // A packet the decoder calls invalid is passed over and reading goes on, so one damaged
        // packet doesn't end playback.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
            error = errorText(sent);
            return Read::error;
        }
    }
}

// Tells whether the file stops before its last indexed video packet does: an entry at byte 9000 of
// 2000 bytes needs 11000, so a file of 10000 is short. Without an index or a known size the answer
// is false, which then means "can't tell".
bool VideoDecoder::endedShort() const
{
    const State& s = *state_;
    if (s.format->pb == nullptr)
        return false;
    const std::int64_t size = s.av->avio_size(s.format->pb);
    AVStream* stream = s.format->streams[s.stream];
    const int entries = s.av->avformat_index_get_entries_count(stream);
    if (size <= 0 || entries <= 0)
        return false;
    const AVIndexEntry* last = s.av->avformat_index_get_entry(stream, entries - 1);
    return last != nullptr && last->pos >= 0 && last->pos + last->size > size;
}

// Lands at or before the target where the container allows, so the next frames read may be earlier
// than asked and the caller reads on to the one it wants. For a non-finite tick count it returns
// before touching anything; after a failed FFmpeg seek both frames are already empty.
bool VideoDecoder::seek(double seconds, std::string& error)
{
    State& s = *state_;
    // The target comes from durations the file controls: bound it before it becomes an integer.
    const double bounded = seconds >= 0.0 ? std::min(seconds, 1.0e9) : 0.0; // NaN too
    const double ticks = (bounded + s.startTime) / av_q2d(s.timeBase);
    if (!std::isfinite(ticks)) {
        error = "Invalid seek position";
        return false;
    }
    // 9.0e18 lies just inside the 64-bit range, so the conversion to an integer is defined.
    const auto target = std::int64_t(std::clamp(ticks, -9.0e18, 9.0e18));
    // At or before the target; containers without an index (MPEG-TS) find it by searching timestamps.
    // From the start, the first packet may lie after the container's start time: take whatever is first.
    const std::int64_t latest = seconds > 0.0 ? target : INT64_MAX;
    const int sought = s.av->avformat_seek_file(s.format, s.stream, INT64_MIN, target, latest, 0);
    // Drops frames from the old position and lets a drained decoder accept packets again;
    // `draining` has to be cleared along with it.
    s.av->avcodec_flush_buffers(s.codec);
    s.av->av_frame_unref(s.frame);
    s.av->av_frame_unref(s.current);
    s.draining = false;
    if (sought < 0) {
        error = errorText(sought);
        return false;
    }
    return true;
}

// Call once after each Read::frame: the move leaves `frame` empty, so a second call would empty
// the shown picture. The unref comes first because av_frame_move_ref overwrites its target without
// releasing what it held.
void VideoDecoder::promote()
{
    State& s = *state_;
    s.av->av_frame_unref(s.current);
    s.av->av_frame_move_ref(s.current, s.frame);
}

// Lends pointers into the shown frame without copying; they last until the next promote or seek
// unless holdCurrent keeps the buffers. The format is checked on the frame itself, not taken from
// the facts. On false, `planes` may be partly filled.
bool VideoDecoder::currentYuv420(Yuv420& planes)
{
    State& s = *state_;
    const AVFrame* f = s.current;
    if (f->width < 1 || f->height < 1 || !f->data[0] || !f->data[1])
        return false;
    planes.luma = f->data[0];
    planes.lumaStride = f->linesize[0];
    planes.width = f->width;
    planes.height = f->height;
    const auto format = AVPixelFormat(f->format);
    if (format == AV_PIX_FMT_NV12) {
        planes.u = f->data[1];
        // NV12 stores Cb and Cr as alternating bytes, so Cr starts one byte later and shares the
        // stride.
        planes.v = f->data[1] + 1;
        planes.uStride = planes.vStride = f->linesize[1];
        planes.interleaved = true;
        return true;
    }
    if ((format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) || !f->data[2])
        return false;
    planes.u = f->data[1];
    planes.uStride = f->linesize[1];
    planes.v = f->data[2];
    planes.vStride = f->linesize[2];
    planes.interleaved = false;
    return true;
}

// Makes a second reference to the same buffers, so plane pointers already lent stay valid after a
// promote or seek. The deleter captures the function table rather than the decoder, so the holder
// may outlive it. Null when the clone fails.
std::shared_ptr<const void> VideoDecoder::holdCurrent()
{
    State& s = *state_;
    AVFrame* held = s.av->av_frame_clone(s.current);
    if (!held)
        return nullptr;
    // The table outlives every frame: it is loaded once for the process.
    const Api* av = s.av;
    return std::shared_ptr<const void>(held, [av](AVFrame* frame) { av->av_frame_free(&frame); });
}

// Converts the shown frame, whatever its pixel format, into tightly packed full-range BGRA rows.
// `pixels` ends up larger than width * height * 4, so take the picture's size from width and
// height, not from the vector.
bool VideoDecoder::currentBgra(std::vector<std::uint8_t>& pixels, int& width, int& height)
{
    State& s = *state_;
    const AVFrame* f = s.current;
    if (f->width < 1 || f->height < 1)
        return false;
    width = f->width;
    height = f->height;
    // Same size: only the colours change, so the point filter loses nothing.
    s.scaler = s.av->sws_getCachedContext(s.scaler, f->width, f->height, AVPixelFormat(f->format), width, height,
                                          AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!s.scaler)
        return false;
    const int spaces[] = {SWS_CS_ITU601, SWS_CS_ITU709, SWS_CS_BT2020};
    const int* coefficients = s.av->sws_getCoefficients(spaces[std::clamp(facts_.matrix, 0, 2)]);
    // Set on every call, as the cached context is rebuilt with default colours when a frame's size
    // or format changes. 1 << 16 is 1.0 in 16.16 fixed point: contrast and saturation unchanged,
    // with brightness at 0.
    s.av->sws_setColorspaceDetails(s.scaler, coefficients, facts_.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                                   1 << 16);
    // The converter writes whole vectors, past the last pixel of a row.
    pixels.resize(std::size_t(width) * std::size_t(height) * 4 + AV_INPUT_BUFFER_PADDING_SIZE);
    std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    // sws_scale returns the rows it wrote; fewer than the full height counts as failure.
    return s.av->sws_scale(s.scaler, f->data, f->linesize, 0, f->height, planes, strides) == height;
}

} // namespace pelorin::ffmpeg
