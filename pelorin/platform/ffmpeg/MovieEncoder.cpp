#include "pelorin/platform/ffmpeg/MovieEncoder.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "pelorin/platform/ffmpeg/FfmpegLibrary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pelorin::ffmpeg {
namespace {

enum Codec { h264 = 0, hevc = 1, prores422 = 2, prores4444 = 3 };

static_assert(kLentPadding >= AV_INPUT_BUFFER_PADDING_SIZE, "lent pictures carry at least the padding FFmpeg asks for");

// Caller numbers are bounded before they become integers: the largest counts anything here needs.
constexpr double kMaxCount = 9.0e18;
constexpr double kMaxBitRate = double(INT_MAX);
// av_d2q's largest denominator; faster rates have no one-tick-per-frame time base.
constexpr double kMaxFrameRate = 120000.0;
// One frame in a thousand seconds: slower rates round to a zero rational, which no encoder opens.
constexpr double kMinFrameRate = 0.001;

double boundedRate(double rate) { return std::clamp(rate, kMinFrameRate, kMaxFrameRate); }

std::int64_t boundedCount(double value)
{
    if (!(value >= 0.0))
        return 0;
    return std::int64_t(std::min(value, kMaxCount));
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sound file's audio, moved into the movie as AAC or copied packet by packet.
struct SoundTrack {
    const Api* av = nullptr;
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr; // present in AAC mode only
    AVStream* inStream = nullptr;
    AVStream* outStream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* readPacket = nullptr;
    AVPacket* encoded = nullptr; // the AAC encoder's output, apart from the video's packet
    AVFrame* decoded = nullptr;
    AVFrame* chunk = nullptr; // the AAC encoder's input, filled again for each of its frames
    std::int64_t samplesSent = 0;
    std::int64_t target = 0;
    bool inputEnded = false;
    bool resamplerDrained = false;
    bool pcm = false;

    explicit SoundTrack(const Api* api) : av(api) {}
    ~SoundTrack()
    {
        if (fifo)
            av->av_audio_fifo_free(fifo);
        av->swr_free(&resampler);
        av->av_frame_free(&decoded);
        av->av_frame_free(&chunk);
        av->av_packet_free(&readPacket);
        av->av_packet_free(&encoded);
        av->avcodec_free_context(&encoder);
        av->avcodec_free_context(&decoder);
        av->avformat_close_input(&input);
    }
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;
};

// The thread of a worker that runs ahead of the writer, with the lock and signal the two share. Its owner
// declares it last, so that it stops and joins before anything the thread reads is gone.
class AheadThread {
public:
    AheadThread() = default;
    ~AheadThread() { stop(); }
    AheadThread(const AheadThread&) = delete;
    AheadThread& operator=(const AheadThread&) = delete;

    // Without a thread to spare nothing runs, and `running` stays false.
    void start(std::function<void()> body)
    {
        try {
            thread_ = pelorin::startThread(std::move(body));
        } catch (const std::system_error&) {
        }
    }
    bool running() const { return thread_.joinable(); }
    // Sets `stopping` (which the body reads under `lock`) and waits for the body to return.
    void stop()
    {
        if (!thread_.joinable())
            return;
        {
            const std::lock_guard guard(lock);
            stopping = true;
        }
        changed.notify_all();
        thread_.join();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;

private:
    std::thread thread_;
};

// Renders the pictures on a thread of its own, up to `depth` frames ahead of their conversion: rendering a
// frame (decoding and compositing) and converting the one before it then take two cores instead of
// following each other on one, which the encoder waited for at every frame. A picture the renderer does not
// `keep` is valid only until the next call, so then the next frame is rendered only once it is converted.
// The renderer is called on that one thread, once per frame, in order; without a thread to spare, `take`
// renders each frame itself.
class RenderAhead {
public:
    static constexpr std::int64_t depth = 2;
    using Render = std::function<void(std::int64_t index, EncoderPicture& picture)>;

    RenderAhead(Render render, std::int64_t count) : render_(std::move(render)), count_(count)
    {
        // No thread: `take` renders each frame itself.
        worker_.start([this] { run(); });
    }
    // Going away stops worker_ first (it is declared last): the picture in hand finishes, and the renderer
    // is not called after it.
    RenderAhead(const RenderAhead&) = delete;
    RenderAhead& operator=(const RenderAhead&) = delete;

    // Picture `index`, rendered; what the renderer threw comes out here. Pictures are taken in order,
    // each let go (`done`) before the next is taken.
    EncoderPicture take(std::int64_t index)
    {
        if (!worker_.running()) {
            EncoderPicture picture;
            render_(index, picture);
            return picture;
        }
        std::unique_lock guard(worker_.lock);
        worker_.changed.wait(guard, [&] { return rendered_ > index || failedAt_ == index; });
        if (failedAt_ == index)
            std::rethrow_exception(std::exchange(thrown_, nullptr));
        EncoderPicture picture = std::move(ready_.front());
        ready_.pop_front();
        return picture;
    }

    // The picture taken last is converted: its pixels are no longer read.
    void done(std::int64_t index)
    {
        {
            const std::lock_guard guard(worker_.lock);
            converted_ = index + 1;
        }
        worker_.changed.notify_all();
    }

private:
    void run()
    {
        bool kept = true;
        for (std::int64_t i = 0; i < count_; ++i) {
            {
                std::unique_lock guard(worker_.lock);
                worker_.changed.wait(guard, [&] { return worker_.stopping || (i - converted_ < depth && (kept || converted_ == i)); });
                if (worker_.stopping)
                    return;
            }
            EncoderPicture picture;
            std::exception_ptr thrown;
            try {
                render_(i, picture);
            } catch (...) {
                thrown = std::current_exception();
            }
            // Planes or pixels lent without a holder are valid only until the next call.
            kept = picture.keep != nullptr || (picture.pixels == nullptr && picture.planes[0] == nullptr);
            {
                const std::lock_guard guard(worker_.lock);
                if (thrown) {
                    failedAt_ = i;
                    thrown_ = thrown;
                } else {
                    ready_.push_back(std::move(picture));
                    rendered_ = i + 1;
                }
            }
            worker_.changed.notify_all();
            if (thrown)
                return;
        }
    }

    const Render render_;
    const std::int64_t count_;
    std::deque<EncoderPicture> ready_;
    std::int64_t rendered_ = 0, converted_ = 0, failedAt_ = -1;
    std::exception_ptr thrown_;
    AheadThread worker_;
};

// Converts the rendered pictures on a thread of its own, up to `slots` frames ahead of the encoder, as
// FFmpeg's own program reads and converts its input beside the encoding: the encoder waits on neither.
// Frames are filled on that one thread, once each, in order. Without a thread to spare, each frame is
// filled when it is taken.
class PictureAhead {
public:
    static constexpr std::int64_t slots = 2;
    // Fills a frame: an error text, or empty.
    using Fill = std::function<std::string(std::int64_t index, AVFrame* target)>;

    PictureAhead(Fill fill, AVFrame* const* frames, std::int64_t count)
        : fill_(std::move(fill)), frames_(frames), count_(count)
    {
        // No thread: `take` fills each frame itself.
        worker_.start([this] { run(); });
    }
    // Going away stops worker_ first (it is declared last): the picture in hand finishes, and the renderer
    // is not called after it.
    PictureAhead(const PictureAhead&) = delete;
    PictureAhead& operator=(const PictureAhead&) = delete;

    // Frame `index`, filled, or null with `error` set; what the renderer threw comes out here. Frames are
    // taken in order, each released before the one `slots` later is taken.
    AVFrame* take(std::int64_t index, std::string& error)
    {
        AVFrame* target = frames_[index % slots];
        if (!worker_.running()) {
            error = fill_(index, target);
            return error.empty() ? target : nullptr;
        }
        std::unique_lock guard(worker_.lock);
        worker_.changed.wait(guard, [&] { return filled_ > index || failedAt_ == index; });
        if (failedAt_ == index) {
            if (thrown_)
                std::rethrow_exception(std::exchange(thrown_, nullptr));
            error = failure_;
            return nullptr;
        }
        return target;
    }

    void release(std::int64_t index)
    {
        {
            const std::lock_guard guard(worker_.lock);
            released_ = index + 1;
        }
        worker_.changed.notify_all();
    }

private:
    void run()
    {
        for (std::int64_t i = 0; i < count_; ++i) {
            {
                std::unique_lock guard(worker_.lock);
                worker_.changed.wait(guard, [&] { return worker_.stopping || i - released_ < slots; });
                if (worker_.stopping)
                    return;
            }
            std::string error;
            std::exception_ptr thrown;
            try {
                error = fill_(i, frames_[i % slots]);
            } catch (...) {
                thrown = std::current_exception();
            }
            {
                const std::lock_guard guard(worker_.lock);
                if (!error.empty() || thrown) {
                    failedAt_ = i;
                    failure_ = std::move(error);
                    thrown_ = thrown;
                } else {
                    filled_ = i + 1;
                }
            }
            worker_.changed.notify_all();
            if (failedAt_ == i)
                return;
        }
    }

    const Fill fill_;
    AVFrame* const* frames_;
    const std::int64_t count_;
    std::int64_t filled_ = 0, released_ = 0, failedAt_ = -1;
    std::string failure_;
    std::exception_ptr thrown_;
    AheadThread worker_;
};

// The AAC packets of the sound, made on a thread of their own while the pictures are encoded: the AAC
// encoder costs about a tenth of a second per second of sound, which the writer's thread would otherwise
// spend between frames. Only the writer's thread touches the muxer; it takes the packets in order.
class SoundAhead {
public:
    // Most packets held (about twenty seconds at 48 kHz), so a long movie's sound does not pile up.
    static constexpr std::size_t limit = 1024;
    // Makes every packet, handing each to `deliver`, which returns false when the writer stopped.
    using Make = std::function<std::string(const std::function<bool(AVPacket*)>& deliver)>;

    SoundAhead(const Api& api, Make make) : av(&api), make_(std::move(make))
    {
        // No thread: not `running`, and the writer makes the sound between the frames itself.
        worker_.start([this] { run(); });
    }
    ~SoundAhead()
    {
        worker_.stop();
        for (AVPacket* p : queue_)
            av->av_packet_free(&p);
    }
    SoundAhead(const SoundAhead&) = delete;
    SoundAhead& operator=(const SoundAhead&) = delete;

    bool running() const { return worker_.running(); }

    // Hands the packets that start before `end` (in the encoder's time base) to `write`, in order, once
    // they are made; with `all`, every packet, once the sound is done. The sound's error text, or write's.
    std::string take(std::int64_t end, bool all, const std::function<std::string(AVPacket*)>& write)
    {
        std::unique_lock guard(worker_.lock);
        for (;;) {
            // Packets are made in order: once one starts at `end`, every earlier one is here.
            worker_.changed.wait(guard, [&] { return finished_ || queue_.size() >= limit || (!all && lastStart_ >= end); });
            while (!queue_.empty() && (all || queue_.front()->pts < end)) {
                AVPacket* next = queue_.front();
                queue_.pop_front();
                guard.unlock();
                worker_.changed.notify_all();
                std::string error = write(next);
                av->av_packet_free(&next);
                if (!error.empty())
                    return error;
                guard.lock();
            }
            if (!all || (finished_ && queue_.empty()))
                return finished_ ? failure_ : std::string();
        }
    }

private:
    void run()
    {
        const auto deliver = [this](AVPacket* encoded) {
            AVPacket* held = av->av_packet_alloc();
            if (!held)
                return false;
            av->av_packet_move_ref(held, encoded);
            std::unique_lock guard(worker_.lock);
            worker_.changed.wait(guard, [this] { return worker_.stopping || queue_.size() < limit; });
            if (worker_.stopping) {
                av->av_packet_free(&held);
                return false;
            }
            lastStart_ = held->pts;
            queue_.push_back(held);
            guard.unlock();
            worker_.changed.notify_all();
            return true;
        };
        std::string error = make_(deliver);
        {
            const std::lock_guard guard(worker_.lock);
            failure_ = std::move(error);
            finished_ = true;
        }
        worker_.changed.notify_all();
    }

    const Api* av;
    const Make make_;
    std::deque<AVPacket*> queue_;
    std::int64_t lastStart_ = INT64_MIN;
    bool finished_ = false;
    std::string failure_;
    AheadThread worker_;
};

class FfmpegWriter {
public:
    FfmpegWriter(const Api& api, const EncoderRequest& request) : av(&api), r(request) {}
    ~FfmpegWriter() { close(); }
    FfmpegWriter(const FfmpegWriter&) = delete;
    FfmpegWriter& operator=(const FfmpegWriter&) = delete;

    std::string run();
    std::string runFrames();
    // Closes the output file; FFmpeg's code, negative when the last bytes did not reach it.
    int closeFile();
    void close();

private:
    std::string setUp();
    std::string setUpSound();
    std::string fillFrame(std::int64_t index, AVFrame* target);
    std::string convertPicture(const EncoderPicture& picture, AVFrame* target);
    std::string convertPlanes(const EncoderPicture& picture, AVFrame* target);
    // Points the frame at the picture's kept planes, which it holds until the encoder lets go of it.
    std::string referencePlanes(const EncoderPicture& picture, AVFrame* target);
    // Gives the frame planes of its own, from the pool, to convert into.
    std::string ownPlanes(AVFrame* target);
    // The encoder's format, size and colour tags on a frame.
    void describe(AVFrame* frame) const;
    // A converter from pictures of that format and size to the encoder's frames; null when none can be made.
    SwsContext* newScaler(int format, int width, int height, int flags);
    // Lends the planes to the converter as a frame (its buffer's free does nothing) and converts them.
    std::string scaleBorrowed(SwsContext* with, int format, int width, int height, std::uint8_t* const* data,
                              const int* lines, std::size_t bytes, AVFrame* target);
    std::string drainVideo();
    std::string writeSoundUpTo(double seconds, bool final);
    std::string encodeSoundUpTo(bool final);
    std::string writeSoundPacket(AVPacket* p);
    std::string encodeFromFifo(bool final);
    std::string writeAudioPackets();
    std::string fillFifo();
    void paintBlack(AVFrame* target);
    std::string setUpFrames();

    const Api* av;
    const EncoderRequest& r;
    int codec = h264;
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frames[PictureAhead::slots] = {};
    // Planes for the frames the converter fills, used again once the encoder lets go of them rather than
    // fresh pages each frame: one buffer a frame, the planes at these offsets.
    AVBufferPool* planePool = nullptr;
    int poolLines[4] = {};
    std::size_t poolOffsets[4] = {};
    int poolPlanes = 0;
    AVFrame* black = nullptr; // painted once; black frames refer to it
    // Painted when the first black frame is wanted: most exports have none, and its planes, never
    // touched, then take no memory.
    bool blackPainted = false;
    // How each frame reached the encoder, for the log.
    struct Counts {
        std::int64_t referenced = 0, copied = 0, converted = 0, black = 0;
    } counts;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int scalerWidth = 0, scalerHeight = 0;
    // The decoder's planes into the encoder's, where their sizes or layouts differ.
    SwsContext* planeScaler = nullptr;
    int planeWidth = 0, planeHeight = 0, planeMatrix = -1;
    bool planeFullRange = false;
    AVFrame* source = nullptr; // the picture's pixels, lent to the converter as a frame
    std::unique_ptr<SoundTrack> sound;
    // While the sound is made on its own thread: where the AAC packets go, and what takes them.
    const std::function<bool(AVPacket*)>* deliverSound = nullptr;
    std::unique_ptr<SoundAhead> soundAhead;
    RenderAhead* rendering = nullptr; // while the frames are encoded
    bool headerWritten = false;
    bool fileOpen = false;
};

std::string FfmpegWriter::setUp()
{
    av->av_log_set_level(AV_LOG_ERROR);
    int code = av->avformat_alloc_output_context2(&output, nullptr, r.container == 1 ? "mp4" : "mov",
                                                  r.writePath.c_str());
    if (code < 0 || !output)
        return "Cannot create the movie: " + errorText(code < 0 ? code : AVERROR(ENOMEM));

    codec = r.codec >= h264 && r.codec <= prores4444 ? r.codec : h264;
    const bool tenBits = r.bitDepth == 10;
    if (codec == h264 && tenBits)
        codec = hevc;
    if ((codec == prores422 || codec == prores4444) && r.container == 1)
        codec = h264;
    const bool prores = codec == prores422 || codec == prores4444;

    const AVCodec* found = nullptr;
    const char* label = "H.264";
    if (codec == h264) {
        found = av->avcodec_find_encoder_by_name("libx264");
        if (!found)
            found = av->avcodec_find_encoder(AV_CODEC_ID_H264);
    } else if (codec == hevc) {
        label = "HEVC";
        found = av->avcodec_find_encoder_by_name("libx265");
        if (!found)
            found = av->avcodec_find_encoder(AV_CODEC_ID_HEVC);
    } else {
        label = "ProRes";
        found = av->avcodec_find_encoder_by_name("prores_ks");
        if (!found)
            found = av->avcodec_find_encoder(AV_CODEC_ID_PRORES);
    }
    if (!found)
        return std::string("This system's FFmpeg has no ") + label + " encoder";

    encoder = av->avcodec_alloc_context3(found);
    if (!encoder)
        return "Out of memory";
    encoder->width = r.width;
    encoder->height = r.height;
    encoder->pix_fmt = codec == prores4444  ? AV_PIX_FMT_YUVA444P10LE
                       : codec == prores422 ? AV_PIX_FMT_YUV422P10LE
                       : tenBits            ? AV_PIX_FMT_YUV420P10LE
                                            : AV_PIX_FMT_YUV420P;
    const double rate = boundedRate(r.frameRate);
    if (prores) {
        av->av_opt_set_int(encoder->priv_data, "profile", codec == prores4444 ? 4 : 2, 0);
    } else {
        av->av_opt_set(encoder->priv_data, "preset", "medium", 0);
        if (std::strcmp(found->name, "libx265") == 0)
            av->av_opt_set(encoder->priv_data, "x265-params", "log-level=error", 0);
        double bits = r.videoBitRate > 0.0 ? r.videoBitRate
                                           : std::max(double(r.width) * r.height * rate * (codec == hevc ? 0.07 : 0.12),
                                                      1500000.0);
        bits = std::clamp(std::trunc(bits), 1.0, kMaxBitRate);
        encoder->bit_rate = std::int64_t(bits);
        encoder->rc_max_rate = 2 * encoder->bit_rate;
        encoder->rc_buffer_size = int(std::min<std::int64_t>(2 * encoder->bit_rate, INT_MAX));
        encoder->gop_size = int(std::max(1.0, std::round(2.0 * rate)));
        encoder->max_b_frames = 2;
    }
    encoder->framerate = av->av_d2q(rate, int(kMaxFrameRate));
    encoder->time_base = AVRational{encoder->framerate.den, encoder->framerate.num};
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->thread_count = 0;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((prores || tenBits) && r.hdrTransfer != 0) {
        encoder->color_primaries = AVCOL_PRI_BT2020;
        encoder->colorspace = AVCOL_SPC_BT2020_NCL;
        encoder->color_trc = r.hdrTransfer == 1 ? AVCOL_TRC_ARIB_STD_B67 : AVCOL_TRC_SMPTE2084;
    } else {
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->colorspace = AVCOL_SPC_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
    }
    code = av->avcodec_open2(encoder, found, nullptr);
    if (code < 0)
        return std::string("Cannot start the ") + found->name + " encoder: " + errorText(code);

    stream = av->avformat_new_stream(output, nullptr);
    if (!stream || av->avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return "Out of memory";
    stream->time_base = encoder->time_base;
    if (codec == hevc)
        stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    std::string error;
    if (r.soundMode != 2) {
        error = setUpSound();
        if (!error.empty())
            return error;
    }

    if (!(output->oformat->flags & AVFMT_NOFILE)) {
        // Only a plain file: a name such as "concat:..." stays a file name.
        code = av->avio_open(&output->pb, ("file:" + r.writePath).c_str(), AVIO_FLAG_WRITE);
        if (code < 0)
            return "Cannot write " + r.outputPath + ": " + errorText(code);
        fileOpen = true;
    }
    code = av->avformat_write_header(output, nullptr);
    if (code < 0)
        return "Cannot write the movie header: " + errorText(code);
    headerWritten = true;

    error = setUpFrames();
    if (!error.empty())
        return error;
    packet = av->av_packet_alloc();
    if (!packet)
        return "Out of memory";

    // "%f" without the process locale: six decimals and a point.
    char rateText[400];
    const auto written = std::to_chars(rateText, rateText + sizeof rateText, r.frameRate, std::chars_format::fixed, 6);
    *(written.ec == std::errc() ? written.ptr : rateText) = '\0';
    if (r.log)
        r.log(std::string("MovieWriter(FFmpeg): ") + found->name + " " + std::to_string(r.width) + "x" +
                       std::to_string(r.height) + " " + rateText + " fps -> " + fileNameOf(r.outputPath));
    return {};
}

void FfmpegWriter::describe(AVFrame* frame) const
{
    frame->format = encoder->pix_fmt;
    frame->width = r.width;
    frame->height = r.height;
    // Some encoders (ProRes) take the colour tags of each picture from the frame, not the context.
    frame->color_primaries = encoder->color_primaries;
    frame->color_trc = encoder->color_trc;
    frame->colorspace = encoder->colorspace;
    frame->color_range = encoder->color_range;
}

// The frames handed to the encoder, the black one and the pool of planes, laid out as FFmpeg lays out a
// frame of the encoder's format.
std::string FfmpegWriter::setUpFrames()
{
    for (AVFrame*& frame : frames)
        if (!(frame = av->av_frame_alloc()))
            return "Out of memory";
    if (!(black = av->av_frame_alloc()))
        return "Out of memory";
    describe(black);
    if (av->av_frame_get_buffer(black, 0) < 0)
        return "Out of memory";
    const bool halfHeight = encoder->pix_fmt == AV_PIX_FMT_YUV420P || encoder->pix_fmt == AV_PIX_FMT_YUV420P10LE;
    std::size_t size = 0;
    for (poolPlanes = 0; poolPlanes < 4 && black->data[poolPlanes]; ++poolPlanes) {
        const int plane = poolPlanes;
        const int rows = halfHeight && (plane == 1 || plane == 2) ? (r.height + 1) / 2 : r.height;
        poolLines[plane] = black->linesize[plane];
        poolOffsets[plane] = size;
        size += std::size_t(black->linesize[plane]) * std::size_t(rows);
    }
    // As FFmpeg's own frames: room past the last row for converters that read or write a little beyond it.
    planePool = av->av_buffer_pool_init(size + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
    return planePool ? std::string() : "Out of memory";
}

std::string FfmpegWriter::ownPlanes(AVFrame* target)
{
    describe(target);
    target->buf[0] = av->av_buffer_pool_get(planePool);
    if (!target->buf[0])
        return "Out of memory";
    for (int plane = 0; plane < poolPlanes; ++plane) {
        target->data[plane] = target->buf[0]->data + poolOffsets[plane];
        target->linesize[plane] = poolLines[plane];
    }
    return {};
}

std::string FfmpegWriter::referencePlanes(const EncoderPicture& picture, AVFrame* target)
{
    describe(target);
    const std::size_t rows[3] = {std::size_t(r.height), std::size_t((r.height + 1) / 2), std::size_t((r.height + 1) / 2)};
    for (int plane = 0; plane < 3; ++plane) {
        // Each plane's buffer holds the picture's handle; the last one let go releases the planes.
        auto held = std::make_unique<std::shared_ptr<const void>>(picture.keep);
        auto* data = const_cast<std::uint8_t*>(picture.planes[plane]);
        target->buf[plane] = av->av_buffer_create(
            data, std::size_t(picture.planeStrides[plane]) * rows[plane],
            [](void* handle, std::uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(handle); }, held.get(),
            AV_BUFFER_FLAG_READONLY);
        if (!target->buf[plane])
            return "Out of memory";
        held.release();
        target->data[plane] = data;
        target->linesize[plane] = int(picture.planeStrides[plane]);
    }
    return {};
}

std::string FfmpegWriter::setUpSound()
{
    sound = std::make_unique<SoundTrack>(av);
    SoundTrack& s = *sound;
    AVDictionary* options = nullptr;
    av->av_dict_set(&options, "protocol_whitelist", "file", 0);
    int code = av->avformat_open_input(&s.input, ("file:" + r.soundPath).c_str(), nullptr, &options);
    av->av_dict_free(&options);
    if (code < 0)
        return "Cannot read the sound: " + errorText(code);
    if (av->avformat_find_stream_info(s.input, nullptr) < 0)
        return "Cannot read the sound";
    const bool aac = r.container == 1 || r.soundMode != 0;
    const AVCodec* decoderCodec = nullptr;
    const int index = av->av_find_best_stream(s.input, AVMEDIA_TYPE_AUDIO, -1, -1, aac ? &decoderCodec : nullptr, 0);
    if (index == AVERROR_DECODER_NOT_FOUND)
        return "Cannot decode the sound";
    if (index < 0)
        return "The sound file has no audio";
    s.inStream = s.input->streams[index];
    s.readPacket = av->av_packet_alloc();
    s.outStream = av->avformat_new_stream(output, nullptr);
    if (!s.readPacket || !s.outStream)
        return "Out of memory";

    if (!aac) {
        if (av->avcodec_parameters_copy(s.outStream->codecpar, s.inStream->codecpar) < 0)
            return "Out of memory";
        s.outStream->codecpar->codec_tag = 0;
        s.outStream->time_base = AVRational{1, std::max(1, s.inStream->codecpar->sample_rate)};
        const AVCodecID id = s.inStream->codecpar->codec_id;
        s.pcm = id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
        return {};
    }

    s.decoder = av->avcodec_alloc_context3(decoderCodec);
    if (!s.decoder || av->avcodec_parameters_to_context(s.decoder, s.inStream->codecpar) < 0 ||
        av->avcodec_open2(s.decoder, decoderCodec, nullptr) < 0)
        return "Cannot decode the sound";
    if (s.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = s.decoder->ch_layout.nb_channels;
        av->av_channel_layout_uninit(&s.decoder->ch_layout);
        av->av_channel_layout_default(&s.decoder->ch_layout, channels);
    }
    const AVCodec* aacCodec = av->avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aacCodec)
        return "This system's FFmpeg has no AAC encoder";
    s.encoder = av->avcodec_alloc_context3(aacCodec);
    if (!s.encoder)
        return "Out of memory";
    const int sourceChannels = s.decoder->ch_layout.nb_channels;
    s.encoder->sample_rate = s.decoder->sample_rate == 44100 ? 44100 : 48000;
    av->av_channel_layout_default(&s.encoder->ch_layout, std::clamp(sourceChannels, 1, 2));
    s.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.encoder->bit_rate = sourceChannels == 1 ? r.audioBitRate / 2 : r.audioBitRate;
    s.encoder->time_base = AVRational{1, s.encoder->sample_rate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = av->avcodec_open2(s.encoder, aacCodec, nullptr);
    if (code < 0)
        return "Cannot start the AAC encoder: " + errorText(code);
    if (av->avcodec_parameters_from_context(s.outStream->codecpar, s.encoder) < 0)
        return "Out of memory";
    s.outStream->time_base = s.encoder->time_base;
    if (av->swr_alloc_set_opts2(&s.resampler, &s.encoder->ch_layout, s.encoder->sample_fmt, s.encoder->sample_rate,
                                &s.decoder->ch_layout, s.decoder->sample_fmt, s.decoder->sample_rate, 0,
                                nullptr) < 0 ||
        av->swr_init(s.resampler) < 0)
        return "Cannot convert the sound";
    s.fifo = av->av_audio_fifo_alloc(s.encoder->sample_fmt, s.encoder->ch_layout.nb_channels, 4096);
    s.decoded = av->av_frame_alloc();
    s.encoded = av->av_packet_alloc();
    if (!s.fifo || !s.decoded || !s.encoded)
        return "Out of memory";
    return {};
}

void FfmpegWriter::paintBlack(AVFrame* frame)
{
    const bool wide = encoder->pix_fmt != AV_PIX_FMT_YUV420P;
    const bool halfHeight = encoder->pix_fmt == AV_PIX_FMT_YUV420P || encoder->pix_fmt == AV_PIX_FMT_YUV420P10LE;
    const auto fill = [&](int plane, int rows, std::uint16_t value) {
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* line = frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane];
            if (!wide) {
                std::memset(line, value, std::size_t(frame->linesize[plane]));
                continue;
            }
            for (int x = 0; x + 1 < frame->linesize[plane]; x += 2)
                std::memcpy(line + x, &value, 2);
        }
    };
    fill(0, r.height, wide ? 64 : 16);
    const int chromaRows = halfHeight ? (r.height + 1) / 2 : r.height;
    fill(1, chromaRows, wide ? 512 : 128);
    fill(2, chromaRows, wide ? 512 : 128);
    if (frame->data[3])
        fill(3, r.height, 1023);
}

std::string FfmpegWriter::drainVideo()
{
    for (;;) {
        int code = av->avcodec_receive_packet(encoder, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return {};
        if (code < 0)
            return "Writing the movie failed: " + errorText(code);
        if (packet->duration == 0)
            packet->duration = 1;
        av->av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        code = av->av_interleaved_write_frame(output, packet);
        if (code < 0)
            return "Writing the movie failed: " + errorText(code);
    }
}

// The picture into the encoder's frame, in slices on up to four threads: on one a 1080p picture takes
// milliseconds, while slices on every processor of a busy machine wait for the slowest of many (an
// unedited 720p export spent 2 s converting instead of 0.5). The slices give the bytes of one pass.
std::string FfmpegWriter::convertPicture(const EncoderPicture& picture, AVFrame* target)
{
    if (!scaler || scalerWidth != picture.width || scalerHeight != picture.height) {
        av->sws_freeContext(scaler);
        scaler = newScaler(AV_PIX_FMT_BGRA, picture.width, picture.height, SWS_BICUBIC);
        if (!scaler)
            return "Cannot convert the pictures";
        scalerWidth = picture.width;
        scalerHeight = picture.height;
        const int* to = av->sws_getCoefficients(encoder->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020
                                                                                            : SWS_CS_ITU709);
        av->sws_setColorspaceDetails(scaler, av->sws_getCoefficients(SWS_CS_DEFAULT), 1, to, 0, 0, 1 << 16, 1 << 16);
    }
    std::int64_t stride = picture.stride;
    if (picture.height < 2 || stride <= 0 || stride > INT_MAX)
        stride = std::int64_t(picture.width) * 4;
    std::uint8_t* const data[1] = {const_cast<std::uint8_t*>(picture.pixels)};
    const int lines[1] = {int(stride)};
    const auto bytes = std::size_t(stride) * std::size_t(picture.height - 1) + std::size_t(picture.width) * 4;
    return scaleBorrowed(scaler, AV_PIX_FMT_BGRA, picture.width, picture.height, data, lines, bytes, target);
}

SwsContext* FfmpegWriter::newScaler(int format, int width, int height, int flags)
{
    SwsContext* made = av->sws_alloc_context();
    if (!made)
        return nullptr;
    const std::pair<const char*, std::int64_t> settings[] = {
        {"srcw", width},     {"srch", height},     {"src_format", format},
        {"dstw", r.width},   {"dsth", r.height},   {"dst_format", encoder->pix_fmt},
        {"sws_flags", flags}, {"threads", std::clamp(av->av_cpu_count(), 1, 4)}};
    for (const auto& [name, value] : settings)
        av->av_opt_set_int(made, name, value, 0);
    if (av->sws_init_context(made, nullptr, nullptr) < 0) {
        av->sws_freeContext(made);
        return nullptr;
    }
    return made;
}

std::string FfmpegWriter::scaleBorrowed(SwsContext* with, int format, int width, int height, std::uint8_t* const* data,
                                        const int* lines, std::size_t bytes, AVFrame* target)
{
    if (!source && !(source = av->av_frame_alloc()))
        return "Out of memory";
    // The frame is let go before the caller's picture is.
    source->buf[0] = av->av_buffer_create(data[0], bytes, [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0])
        return "Out of memory";
    const int planes = format == AV_PIX_FMT_BGRA ? 1 : 3;
    for (int plane = 0; plane < planes; ++plane) {
        source->data[plane] = data[plane];
        source->linesize[plane] = lines[plane];
    }
    source->format = format;
    source->width = width;
    source->height = height;
    const int code = av->sws_scale_frame(with, target, source);
    av->av_frame_unref(source);
    if (code < 0)
        return "Cannot convert the pictures: " + errorText(code);
    return {};
}

// Whether the encoder takes a picture's planes as they are: its own size, 8-bit 4:2:0 in studio range.
bool takenAsTheyAre(const EncoderPicture& picture, int pixelFormat, int width, int height)
{
    return pixelFormat == AV_PIX_FMT_YUV420P && !picture.fullRange && picture.width == width && picture.height == height
           && picture.planeStrides[0] >= width && picture.planeStrides[1] >= (width + 1) / 2
           && picture.planeStrides[2] >= (width + 1) / 2 && picture.planeStrides[0] <= INT_MAX
           && picture.planeStrides[1] <= INT_MAX && picture.planeStrides[2] <= INT_MAX;
}

// A frame's own 4:2:0 planes into the encoder's frame: copied where the encoder takes them as they are,
// else converted to its size, layout and depth (the matrix stays: only matching ones are handed here).
std::string FfmpegWriter::convertPlanes(const EncoderPicture& picture, AVFrame* target)
{
    if (takenAsTheyAre(picture, encoder->pix_fmt, r.width, r.height)) {
        ++counts.copied;
        const int widths[3] = {r.width, (r.width + 1) / 2, (r.width + 1) / 2};
        const int heights[3] = {r.height, (r.height + 1) / 2, (r.height + 1) / 2};
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < heights[plane]; ++y)
                std::memcpy(target->data[plane] + std::ptrdiff_t(y) * target->linesize[plane],
                            picture.planes[plane] + y * picture.planeStrides[plane], std::size_t(widths[plane]));
        return {};
    }
    if (!planeScaler || planeWidth != picture.width || planeHeight != picture.height || planeMatrix != picture.matrix
        || planeFullRange != picture.fullRange) {
        av->sws_freeContext(planeScaler);
        planeScaler = newScaler(AV_PIX_FMT_YUV420P, picture.width, picture.height, SWS_BICUBIC | SWS_ACCURATE_RND);
        if (!planeScaler)
            return "Cannot convert the pictures";
        planeWidth = picture.width;
        planeHeight = picture.height;
        planeMatrix = picture.matrix;
        planeFullRange = picture.fullRange;
        const int* from = av->sws_getCoefficients(picture.matrix == 0 ? SWS_CS_ITU601 : picture.matrix == 2 ? SWS_CS_BT2020 : SWS_CS_ITU709);
        const int* to = av->sws_getCoefficients(encoder->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020 : SWS_CS_ITU709);
        av->sws_setColorspaceDetails(planeScaler, from, picture.fullRange ? 1 : 0, to, 0, 0, 1 << 16, 1 << 16);
    }
    ++counts.converted;
    std::uint8_t* const data[3] = {const_cast<std::uint8_t*>(picture.planes[0]), const_cast<std::uint8_t*>(picture.planes[1]),
                                   const_cast<std::uint8_t*>(picture.planes[2])};
    const int lines[3] = {int(picture.planeStrides[0]), int(picture.planeStrides[1]), int(picture.planeStrides[2])};
    const std::size_t bytes = std::size_t(picture.planeStrides[0]) * std::size_t(picture.height)
                              + 2 * std::size_t(picture.planeStrides[1]) * std::size_t((picture.height + 1) / 2);
    return scaleBorrowed(planeScaler, AV_PIX_FMT_YUV420P, picture.width, picture.height, data, lines, bytes, target);
}

// Frame `index` into `target`: the renderer's picture converted, or black. On the pictures' thread.
std::string FfmpegWriter::fillFrame(std::int64_t index, AVFrame* target)
{
    EncoderPicture picture = rendering->take(index);
    // Let go of once converted, whichever way this ends, so that the renderer may go on.
    struct Done {
        RenderAhead& from;
        EncoderPicture& picture;
        std::int64_t index;
        ~Done()
        {
            picture = {};
            from.done(index);
        }
    } done{*rendering, picture, index};
    // What the slot held went to the encoder, which keeps its own reference.
    av->av_frame_unref(target);
    std::string error;
    if (picture.planes[0] && picture.width > 0 && picture.height > 0) {
        // Kept planes the encoder takes as they are go in without a copy.
        if (picture.keep && takenAsTheyAre(picture, encoder->pix_fmt, r.width, r.height)) {
            ++counts.referenced;
            error = referencePlanes(picture, target);
        } else if ((error = ownPlanes(target)).empty()) {
            error = convertPlanes(picture, target);
        }
    } else if (picture.pixels && picture.width > 0 && picture.height > 0) {
        ++counts.converted;
        if ((error = ownPlanes(target)).empty())
            error = convertPicture(picture, target);
    } else {
        ++counts.black;
        if (!blackPainted) {
            paintBlack(black);
            blackPainted = true;
        }
        if (av->av_frame_ref(target, black) < 0)
            error = "Out of memory";
    }
    if (!error.empty())
        return error;
    target->pts = index;
    target->pkt_duration = 1;
    return {};
}

std::string FfmpegWriter::writeAudioPackets()
{
    SoundTrack& s = *sound;
    for (;;) {
        const int code = av->avcodec_receive_packet(s.encoder, s.encoded);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return {};
        if (code < 0)
            return "Writing the sound failed: " + errorText(code);
        if (deliverSound) {
            if (!(*deliverSound)(s.encoded))
                return "cancelled";
            continue;
        }
        std::string error = writeSoundPacket(s.encoded);
        if (!error.empty())
            return error;
    }
}

std::string FfmpegWriter::writeSoundPacket(AVPacket* p)
{
    SoundTrack& s = *sound;
    av->av_packet_rescale_ts(p, s.encoder->time_base, s.outStream->time_base);
    p->stream_index = s.outStream->index;
    const int code = av->av_interleaved_write_frame(output, p);
    if (code < 0)
        return "Writing the sound failed: " + errorText(code);
    return {};
}

std::string FfmpegWriter::encodeFromFifo(bool final)
{
    SoundTrack& s = *sound;
    const int frameSize = s.encoder->frame_size > 0 ? s.encoder->frame_size : 1024;
    for (;;) {
        const std::int64_t remaining = s.target - s.samplesSent;
        if (remaining < 1)
            return {};
        const int held = av->av_audio_fifo_size(s.fifo);
        int n = frameSize;
        if (final) {
            n = int(std::min<std::int64_t>({frameSize, held, remaining}));
            if (n < 1)
                return {};
        } else if (held < n || remaining < n) {
            return {};
        }
        // One buffer of a whole frame's samples for all of them: the encoder lets go of it once it is encoded.
        if (!s.chunk) {
            if (!(s.chunk = av->av_frame_alloc()))
                return "Out of memory";
            s.chunk->nb_samples = frameSize;
            s.chunk->format = s.encoder->sample_fmt;
            s.chunk->sample_rate = s.encoder->sample_rate;
            if (av->av_channel_layout_copy(&s.chunk->ch_layout, &s.encoder->ch_layout) < 0 ||
                av->av_frame_get_buffer(s.chunk, 0) < 0)
                return "Out of memory";
        }
        s.chunk->nb_samples = frameSize; // as allocated, should it have to be copied
        if (av->av_frame_make_writable(s.chunk) < 0)
            return "Out of memory";
        s.chunk->nb_samples = n;
        av->av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.chunk->data), n);
        s.chunk->pts = s.samplesSent;
        s.samplesSent += n;
        const int code = av->avcodec_send_frame(s.encoder, s.chunk);
        if (code < 0)
            return "Encoding the sound failed: " + errorText(code);
        std::string error = writeAudioPackets();
        if (!error.empty())
            return error;
    }
}

// Converts decoded frames into the FIFO; at the end of the input the resampler gives up what it holds.
std::string FfmpegWriter::fillFifo()
{
    SoundTrack& s = *sound;
    const int channels = s.encoder->ch_layout.nb_channels;
    const auto convert = [&](const std::uint8_t** in, int count) -> bool {
        const int room = av->swr_get_out_samples(s.resampler, count);
        if (room <= 0)
            return true;
        std::uint8_t** out = nullptr;
        if (av->av_samples_alloc_array_and_samples(&out, nullptr, channels, room, s.encoder->sample_fmt, 0) < 0)
            return false;
        const int converted = av->swr_convert(s.resampler, out, room, in, count);
        if (converted > 0)
            av->av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(out), converted);
        av->av_freep(&out[0]);
        av->av_freep(&out);
        return true;
    };
    while (av->avcodec_receive_frame(s.decoder, s.decoded) == 0) {
        const bool ok = convert(const_cast<const std::uint8_t**>(s.decoded->extended_data), s.decoded->nb_samples);
        av->av_frame_unref(s.decoded);
        if (!ok)
            return "Out of memory";
    }
    if (s.inputEnded && !s.resamplerDrained) {
        s.resamplerDrained = true;
        if (!convert(nullptr, 0))
            return "Out of memory";
    }
    return {};
}

// Decodes, converts and encodes the sound up to its target, handing the AAC packets on.
std::string FfmpegWriter::encodeSoundUpTo(bool final)
{
    SoundTrack& s = *sound;
    while (s.samplesSent + av->av_audio_fifo_size(s.fifo) < s.target && !s.inputEnded) {
        const int read = av->av_read_frame(s.input, s.readPacket);
        if (read < 0) {
            s.inputEnded = true;
            av->avcodec_send_packet(s.decoder, nullptr);
        } else if (s.readPacket->stream_index != s.inStream->index) {
            av->av_packet_unref(s.readPacket);
            continue;
        } else {
            av->avcodec_send_packet(s.decoder, s.readPacket);
            av->av_packet_unref(s.readPacket);
        }
        std::string error = fillFifo();
        if (error.empty())
            error = encodeFromFifo(false);
        if (!error.empty())
            return error;
    }
    std::string error = encodeFromFifo(final);
    if (!error.empty() || !final)
        return error;
    const int code = av->avcodec_send_frame(s.encoder, nullptr);
    if (code < 0 && code != AVERROR_EOF)
        return "Writing the sound failed: " + errorText(code);
    return writeAudioPackets();
}

std::string FfmpegWriter::writeSoundUpTo(double seconds, bool final)
{
    if (!sound)
        return {};
    SoundTrack& s = *sound;
    const int rate = s.encoder ? s.encoder->sample_rate : s.inStream->codecpar->sample_rate;
    const double until = final ? r.duration : std::min(seconds, r.duration);
    const std::int64_t target = boundedCount(std::ceil(double(rate) * until));
    // The sound's own thread works on the track: only its packets are taken from here.
    if (soundAhead)
        return soundAhead->take(target, final, [this](AVPacket* p) { return writeSoundPacket(p); });
    s.target = target;
    if (s.encoder)
        return encodeSoundUpTo(final);

    const AVRational perSample{1, std::max(1, rate)};
    const std::int64_t end = boundedCount(std::ceil(double(rate) * r.duration));
    while (!s.inputEnded && s.samplesSent < s.target) {
        if (av->av_read_frame(s.input, s.readPacket) < 0) {
            s.inputEnded = true;
            break;
        }
        AVPacket* p = s.readPacket;
        if (p->stream_index != s.inStream->index) {
            av->av_packet_unref(p);
            continue;
        }
        std::int64_t length = p->duration > 0 ? av->av_rescale_q(p->duration, s.inStream->time_base, perSample) : 0;
        // Cut only at the movie's end: a packet that crosses a look-ahead target is needed whole. Only
        // PCM can be cut, at whole sample frames; a compressed packet goes in whole.
        if (s.pcm && length > 0 && s.samplesSent + length > end) {
            const std::int64_t kept = end - s.samplesSent;
            p->size = int(kept * p->size / length);
            length = kept;
        }
        p->pts = p->dts = s.samplesSent;
        p->duration = length;
        av->av_packet_rescale_ts(p, perSample, s.outStream->time_base);
        p->stream_index = s.outStream->index;
        p->pos = -1;
        s.samplesSent += length;
        const int code = av->av_interleaved_write_frame(output, p);
        av->av_packet_unref(p);
        if (code < 0)
            return "Writing the sound failed: " + errorText(code);
    }
    return {};
}

std::string FfmpegWriter::run()
{
    std::string error = runFrames();
    soundAhead.reset(); // the sound's thread ends with the run, whichever way it ends
    return error;
}

std::string FfmpegWriter::runFrames()
{
    std::string error = setUp();
    if (!error.empty())
        return error;
    if (sound && sound->encoder) {
        soundAhead = std::make_unique<SoundAhead>(*av, [this](const std::function<bool(AVPacket*)>& deliver) {
            deliverSound = &deliver;
            sound->target = boundedCount(std::ceil(double(sound->encoder->sample_rate) * r.duration));
            std::string made = encodeSoundUpTo(true);
            deliverSound = nullptr;
            return made;
        });
        if (!soundAhead->running())
            soundAhead.reset(); // no thread to spare: the sound is made between the frames
    }
    const std::int64_t count = encodedFrameCount(r.duration, r.frameRate);
    {
        RenderAhead renderer([this](std::int64_t index, EncoderPicture& picture) {
            r.render(index, encodedFrameTime(index, r.frameRate), picture);
        }, count);
        rendering = &renderer;
        const auto forget = [this](void*) { rendering = nullptr; };
        const std::unique_ptr<void, decltype(forget)> forgetOnExit(this, forget);
        PictureAhead pictures([this](std::int64_t index, AVFrame* target) { return fillFrame(index, target); },
                              frames, count);
        for (std::int64_t i = 0; i < count; ++i) {
            if (r.cancelled && r.cancelled())
                return "cancelled";
            AVFrame* frame = pictures.take(i, error);
            if (!frame)
                return error;
            const int code = av->avcodec_send_frame(encoder, frame);
            if (code < 0)
                return "Encoding failed: " + errorText(code);
            // The encoder holds its own reference from here on: the slot lets go of the planes at once.
            av->av_frame_unref(frame);
            pictures.release(i);
            error = drainVideo();
            if (error.empty())
                error = writeSoundUpTo(encodedFrameTime(i, r.frameRate) + 0.5, false);
            if (!error.empty())
                return error;
            if (r.progress)
                r.progress(double(i + 1) / double(count));
        }
    }
    const int code = av->avcodec_send_frame(encoder, nullptr);
    if (code < 0 && code != AVERROR_EOF)
        return "Encoding failed: " + errorText(code);
    error = drainVideo();
    if (error.empty())
        error = writeSoundUpTo(r.duration, true);
    if (!error.empty())
        return error;
    const int trailer = av->av_write_trailer(output);
    if (trailer < 0)
        return "Finishing the movie failed: " + errorText(trailer);
    headerWritten = false;
    if (r.log)
        r.log("MovieWriter(FFmpeg): " + std::to_string(count) + " frames: " + std::to_string(counts.referenced)
              + " referenced without a copy, " + std::to_string(counts.copied) + " copied, "
              + std::to_string(counts.converted) + " converted, " + std::to_string(counts.black) + " black");
    return {};
}

int FfmpegWriter::closeFile()
{
    // A header still pending a trailer means the run failed: the file is dropped, and the muxer of a
    // failed write (a full disk) may crash in its trailer, so none is written. Freeing the context
    // releases what the muxer holds.
    headerWritten = false;
    if (!fileOpen)
        return 0;
    fileOpen = false;
    return av->avio_closep(&output->pb);
}

void FfmpegWriter::close()
{
    soundAhead.reset();
    closeFile();
    av->sws_freeContext(scaler);
    scaler = nullptr;
    av->sws_freeContext(planeScaler);
    planeScaler = nullptr;
    av->av_frame_free(&source);
    for (AVFrame*& frame : frames)
        av->av_frame_free(&frame);
    av->av_frame_free(&black);
    // Buffers still out come back to a pool that frees itself after the last.
    av->av_buffer_pool_uninit(&planePool);
    av->av_packet_free(&packet);
    av->avcodec_free_context(&encoder);
    sound.reset();
    if (output) {
        av->avformat_free_context(output);
        output = nullptr;
    }
}

// FFmpeg's close only flushes its own buffer: the bytes reach the device before the file is renamed
// over an earlier movie, so that a crash leaves the old movie or the whole new one. 0 or -errno.
int syncToDisk(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -errno;
    const int synced = ::fsync(descriptor) == 0 ? 0 : -errno;
    const int closed = ::close(descriptor) == 0 ? 0 : -errno;
    return synced < 0 ? synced : closed;
}

} // namespace

std::int64_t frameCountOf(double duration, double frameRate)
{
    const double frames = std::ceil(duration * frameRate - 0.000001);
    return std::max<std::int64_t>(1, boundedCount(frames));
}

std::int64_t encodedFrameCount(double duration, double frameRate)
{
    return frameCountOf(duration, boundedRate(frameRate));
}

double encodedFrameTime(std::int64_t index, double frameRate) { return double(index) / boundedRate(frameRate); }

std::string encodeMovie(const EncoderRequest& request)
{
    const Api* av = api();
    if (!av)
        return "FFmpeg's libraries were not found next to the program";
    FfmpegWriter writer(*av, request);
    std::string result = writer.run();
    // Only a movie whose last bytes reached the file counts as written.
    int closed = writer.closeFile();
    if (result.empty() && closed >= 0)
        closed = syncToDisk(request.writePath);
    if (result.empty() && closed < 0)
        result = "Finishing the movie failed: " + errorText(closed);
    writer.close();
    return result;
}

bool hasEncoderNamed(const char* name)
{
    const Api* av = api();
    return av && av->avcodec_find_encoder_by_name(name) != nullptr;
}

bool hasH264Encoder()
{
    const Api* av = api();
    return av && av->avcodec_find_encoder(AV_CODEC_ID_H264) != nullptr;
}

std::string versionText()
{
    const Api* av = api();
    return av ? std::string(av->av_version_info()) : std::string();
}

} // namespace pelorin::ffmpeg
