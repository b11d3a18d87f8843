#include "pelorin/platform/ffmpeg/ContainerAudioDecoder.h"

#include "pelorin/platform/ffmpeg/FfmpegLibrary.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pelorin::ffmpeg {

namespace {

constexpr int kIoBufferBytes = 32768;
// A stream whose reads keep failing without reaching the end would otherwise be read for ever.
constexpr int kMaxReadErrors = 32;
constexpr int kMaxDecodeErrors = 32;
// Speaker bits that FFmpeg's native layouts share with the Windows speaker mask.
constexpr std::uint64_t kSharedSpeakerBits = 0x3FFFF;
// The sampling frequencies an ADTS header indexes.
constexpr int kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

int readBytes(void* opaque, std::uint8_t* buffer, int size)
{
    // The demuxer expects whole reads except at the end, and a stream may answer in pieces.
    auto* source = static_cast<InputStream*>(opaque);
    std::int64_t done = 0;
    while (done < size) {
        const std::int64_t n = source->read(buffer + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done > 0 ? int(done) : AVERROR_EOF;
}

std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence)
{
    auto* source = static_cast<InputStream*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        const std::int64_t length = source->getLength();
        return length >= 0 ? length : AVERROR(ENOSYS);
    }
    std::int64_t position = -1;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        position = offset;
        break;
    case SEEK_CUR:
        position = source->getPosition() + offset;
        break;
    case SEEK_END:
        if (const std::int64_t length = source->getLength(); length >= 0)
            position = length + offset;
        break;
    default:
        break;
    }
    if (position < 0 || !source->setPosition(position))
        return AVERROR(EINVAL);
    return position;
}

// Data references and other outside files: the container may name them, but nothing else is opened.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

ContainerAudioDecoder::Codec codecOf(AVCodecID id)
{
    using Codec = ContainerAudioDecoder::Codec;
    switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        return Codec::aac;
    case AV_CODEC_ID_MP3:
        return Codec::mp3;
    case AV_CODEC_ID_AC3:
        return Codec::ac3;
    case AV_CODEC_ID_FLAC:
        return Codec::flac;
    case AV_CODEC_ID_ALAC:
        return Codec::alac;
    case AV_CODEC_ID_PCM_F16LE:
    case AV_CODEC_ID_PCM_F24LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE:
        return Codec::pcmFloat;
    default:
        // The PCM family fills the first block of audio codec ids, before ADPCM.
        return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT ? Codec::pcm : Codec::other;
    }
}

bool convertible(int format)
{
    switch (AVSampleFormat(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_U8P:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_S64P:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_DBLP:
        return true;
    default:
        return false;
    }
}

template <typename Sample, typename Convert>
void copyChannels(const AVFrame& frame, bool planar, int have, int want, float* out, Convert convert)
{
    const auto frames = std::size_t(frame.nb_samples);
    for (int c = 0; c < std::min(have, want); ++c) {
        const auto* in = reinterpret_cast<const Sample*>(planar ? frame.extended_data[c] : frame.extended_data[0]);
        const std::size_t step = planar ? 1 : std::size_t(have);
        const std::size_t offset = planar ? 0 : std::size_t(c);
        float* o = out + std::size_t(c) * frames;
        for (std::size_t i = 0; i < frames; ++i)
            o[i] = convert(in[i * step + offset]);
    }
}

// The frame's samples as floats, one channel after the other; channels it lacks stay silent.
void toFloats(const AVFrame& frame, int channels, std::vector<float>& out)
{
    const int have = frame.ch_layout.nb_channels;
    const auto frames = std::size_t(std::max(frame.nb_samples, 0));
    out.resize(frames * std::size_t(channels));
    if (have < channels)
        std::fill(out.begin() + std::ptrdiff_t(frames * std::size_t(std::max(have, 0))), out.end(), 0.0f);
    if (have < 1 || frames == 0)
        return;
    float* o = out.data();
    const auto format = AVSampleFormat(frame.format);
    const bool planar = format >= AV_SAMPLE_FMT_U8P && format <= AV_SAMPLE_FMT_S64P;
    switch (format) {
    case AV_SAMPLE_FMT_FLTP:
        for (int c = 0; c < std::min(have, channels); ++c)
            std::memcpy(o + std::size_t(c) * frames, frame.extended_data[c], frames * sizeof(float));
        break;
    case AV_SAMPLE_FMT_FLT:
        copyChannels<float>(frame, planar, have, channels, o, [](float v) { return v; });
        break;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        copyChannels<double>(frame, planar, have, channels, o, [](double v) { return float(v); });
        break;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        copyChannels<std::int16_t>(frame, planar, have, channels, o,
                                   [](std::int16_t v) { return float(v) / 32768.0f; });
        break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        copyChannels<std::int32_t>(frame, planar, have, channels, o,
                                   [](std::int32_t v) { return float(double(v) / 2147483648.0); });
        break;
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
        copyChannels<std::int64_t>(frame, planar, have, channels, o,
                                   [](std::int64_t v) { return float(double(v) / 9223372036854775808.0); });
        break;
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        copyChannels<std::uint8_t>(frame, planar, have, channels, o,
                                   [](std::uint8_t v) { return float(int(v) - 128) / 128.0f; });
        break;
    default:
        break;
    }
}

} // namespace

struct ContainerAudioDecoder::State {
    const Api* av = nullptr;
    InputStream* source = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    const AVCodec* decoder = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr; // decoded into
    AVFrame* shown = nullptr; // the block handed out last
    bool ahead = false;       // `frame` holds a decoded block not handed out yet
    int stream = -1;
    AVRational timeBase{1, 1};
    bool draining = false;
    // Raw ADTS: where each packet starts in the file and in samples at the header's rate, and the
    // position of the next decoded block in output frames.
    bool adts = false;
    int coreRate = 0;
    int outputRate = 0;
    std::vector<std::int64_t> packetPositions;
    std::vector<std::int64_t> packetStarts;
    std::int64_t nextFrame = 0;
    std::vector<float> converted; // the last block, when the decoder's samples are not float planes
    std::vector<const float*> planes;

    ~State()
    {
        if (!av)
            return;
        av->av_frame_free(&frame);
        av->av_frame_free(&shown);
        av->av_packet_free(&packet);
        av->avcodec_free_context(&codec);
        av->avformat_close_input(&format); // leaves a caller's I/O context alone
        if (io)
            av->av_freep(&io->buffer); // FFmpeg may have replaced the buffer it was given
        av->avio_context_free(&io);
    }

    // A new decoder context: flushing one keeps some of its state (the previous block's window shape,
    // the noise generator), so only a new one decodes the first blocks as they decode at opening.
    int startDecoder()
    {
        av->avcodec_free_context(&codec);
        codec = av->avcodec_alloc_context3(decoder);
        if (!codec)
            return AVERROR(ENOMEM);
        if (const int copied = av->avcodec_parameters_to_context(codec, format->streams[stream]->codecpar); copied < 0)
            return copied;
        codec->thread_count = 1;        // decoding stays on the reading thread
        codec->pkt_timebase = timeBase; // so samples trimmed at the start move the time stamps with them
        return av->avcodec_open2(codec, decoder, nullptr);
    }

    // The next packet of the audio stream; false at the end (or after reads that keep failing).
    bool readPacket()
    {
        for (int errors = 0; errors < kMaxReadErrors;) {
            const int read = av->av_read_frame(format, packet);
            if (read == AVERROR_EOF)
                return false;
            if (read < 0) {
                ++errors;
                continue;
            }
            if (packet->stream_index == stream)
                return true;
            av->av_packet_unref(packet);
        }
        return false;
    }

    // Decodes into `frame` until it holds samples: 0, AVERROR_EOF at the end, or another error.
    int decode()
    {
        for (int errors = 0;;) {
            const int received = av->avcodec_receive_frame(codec, frame);
            if (received == 0) {
                if (frame->nb_samples > 0)
                    return 0;
                av->av_frame_unref(frame);
                continue;
            }
            if (received == AVERROR_EOF)
                return received;
            // A damaged packet is skipped: whatever the decoder says of it, the next packet is decoded.
            // Only a decoder that keeps failing without asking for more input is given up on.
            if (received != AVERROR(EAGAIN) && ++errors > kMaxDecodeErrors)
                return received;
            if (received != AVERROR(EAGAIN))
                continue;
            errors = 0;
            if (draining)
                return AVERROR_EOF;
            if (!readPacket()) {
                draining = true;
                av->avcodec_send_packet(codec, nullptr);
                continue;
            }
            av->avcodec_send_packet(codec, packet); // a refused packet is damaged data: skipped
            av->av_packet_unref(packet);
        }
    }

    // Samples at the header's rate as output frames (a decoder that adds spectral band replication
    // delivers twice the header's rate).
    std::int64_t fromCore(std::int64_t samples) const
    {
        return coreRate > 0 ? av->av_rescale_rnd(samples, outputRate, coreRate, AV_ROUND_NEAR_INF) : samples;
    }

    std::int64_t toFrames(std::int64_t ticks, int rate) const
    {
        return av->av_rescale_q_rnd(ticks, timeBase, AVRational{1, rate},
                                    AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }
};

ContainerAudioDecoder::ContainerAudioDecoder() : state_(std::make_unique<State>()) {}
ContainerAudioDecoder::~ContainerAudioDecoder() = default;

std::unique_ptr<ContainerAudioDecoder> ContainerAudioDecoder::open(InputStream& source, Container container,
                                                                   Failure& failure)
{
    const auto refuse = [&failure](Step step, int code) {
        failure = {step, code};
        return nullptr;
    };
    const Api* av = api();
    if (!av)
        return refuse(Step::libraries, AVERROR(ENOSYS));
    std::unique_ptr<ContainerAudioDecoder> decoder(new ContainerAudioDecoder());
    State& s = *decoder->state_;
    s.av = av;
    s.source = &source;

    auto* buffer = static_cast<std::uint8_t*>(av->av_malloc(kIoBufferBytes));
    if (!buffer)
        return refuse(Step::byteStream, AVERROR(ENOMEM));
    s.io = av->avio_alloc_context(buffer, kIoBufferBytes, 0, &source, readBytes, nullptr, seekBytes);
    if (!s.io) {
        av->av_freep(&buffer);
        return refuse(Step::byteStream, AVERROR(ENOMEM));
    }

    const AVInputFormat* demuxer = av->av_find_input_format(container == Container::adts ? "aac" : "mov");
    if (!demuxer)
        return refuse(Step::openMedia, AVERROR_DEMUXER_NOT_FOUND);
    s.format = av->avformat_alloc_context();
    if (!s.format)
        return refuse(Step::openMedia, AVERROR(ENOMEM));
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->io_open = refuseOpen;
    AVDictionary* options = nullptr;
    av->av_dict_set(&options, "protocol_whitelist", "none", 0);
    av->av_dict_set(&options, "format_whitelist", "mov,aac", 0);
    av->av_dict_set(&options, "enable_drefs", "0", 0);
    const int opened = av->avformat_open_input(&s.format, "", demuxer, &options);
    av->av_dict_free(&options);
    if (opened < 0)
        return refuse(Step::openMedia, opened); // the context is freed, the I/O context is ours

    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        AVStream* st = s.format->streams[i];
        if (s.stream < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            s.stream = int(i);
        else
            st->discard = AVDISCARD_ALL; // their packets are skipped unread
    }
    if (s.stream < 0)
        return refuse(Step::audioStream, AVERROR_STREAM_NOT_FOUND);
    AVStream* stream = s.format->streams[s.stream];
    s.timeBase = stream->time_base;
    if (s.timeBase.num <= 0 || s.timeBase.den <= 0)
        return refuse(Step::openMedia, AVERROR_INVALIDDATA);
    const AVCodecParameters* par = stream->codecpar;
    Facts& f = decoder->facts_;
    f.codec = codecOf(par->codec_id);
    f.bitRate = std::max<std::int64_t>(par->bit_rate, 0);
    f.bitsPerSample = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;

    s.packet = av->av_packet_alloc();
    s.frame = av->av_frame_alloc();
    s.shown = av->av_frame_alloc();
    if (!s.packet || !s.frame || !s.shown)
        return refuse(Step::allocation, AVERROR(ENOMEM));
    const AVCodec* codec = av->avcodec_find_decoder(par->codec_id);
    if (!codec)
        return refuse(Step::decoder, AVERROR_DECODER_NOT_FOUND);
    s.decoder = codec;
    if (const int started = s.startDecoder(); started < 0)
        return refuse(started == AVERROR(ENOMEM) ? Step::allocation : Step::decoder, started);

    // A raw ADTS stream has no duration of its own (FFmpeg only guesses one from the bit rate) and its
    // packets need not carry time stamps: its frames are counted and indexed by their headers.
    std::int64_t end = 0;
    if (container == Container::adts) {
        s.adts = true;
        std::int64_t total = 0;
        std::int64_t bytes = 0;
        while (s.readPacket()) {
            const std::uint8_t* d = s.packet->data;
            if (s.packet->size >= 7 && d[0] == 0xFF && (d[1] & 0xF6) == 0xF0 && ((d[2] & 0x3C) >> 2) < 13 &&
                s.packet->pos >= 0) {
                s.coreRate = kAdtsRates[(d[2] & 0x3C) >> 2];
                s.packetPositions.push_back(s.packet->pos);
                s.packetStarts.push_back(total);
                total += 1024 * ((d[6] & 3) + 1);
                bytes += s.packet->size;
            }
            av->av_packet_unref(s.packet);
        }
        end = total;
        if (total > 0 && s.coreRate > 0 && f.bitRate == 0)
            f.bitRate = av->av_rescale(bytes * 8, s.coreRate, total);
        if (s.packetPositions.empty() ||
            av->av_seek_frame(s.format, s.stream, s.packetPositions.front(), AVSEEK_FLAG_BYTE) < 0)
            return refuse(Step::length, AVERROR_INVALIDDATA);
    } else if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        end = stream->duration;
    } else if (s.format->duration > 0 && s.format->duration != AV_NOPTS_VALUE) {
        end = av->av_rescale_q(s.format->duration, AVRational{1, AV_TIME_BASE}, s.timeBase);
    }

    // Some streams say their rate and channels only in their first frame.
    int rate = s.codec->sample_rate;
    int channels = s.codec->ch_layout.nb_channels;
    const AVChannelLayout* layout = &s.codec->ch_layout;
    int sampleFormat = s.codec->sample_fmt;
    if (rate <= 0 || channels <= 0 || sampleFormat == AV_SAMPLE_FMT_NONE) {
        const int decoded = s.decode();
        if (decoded < 0)
            return refuse(Step::outputType, decoded);
        s.ahead = true;
        rate = s.frame->sample_rate;
        channels = s.frame->ch_layout.nb_channels;
        layout = &s.frame->ch_layout;
        sampleFormat = s.frame->format;
    }
    if (sampleFormat == AV_SAMPLE_FMT_NONE)
        return refuse(Step::outputType, AVERROR(EINVAL));
    if (channels < 1 || channels > 64 || rate <= 0 || !convertible(sampleFormat))
        return refuse(Step::output, AVERROR(EINVAL));
    f.sampleRate = rate;
    f.channels = channels;
    if (layout->order == AV_CHANNEL_ORDER_NATIVE && std::popcount(layout->u.mask) == channels &&
        (layout->u.mask & ~kSharedSpeakerBits) == 0)
        f.channelMask = std::uint32_t(layout->u.mask);

    s.outputRate = rate;
    f.lengthInFrames = end <= 0 ? 0 : s.adts ? s.fromCore(end) : s.toFrames(end, rate);
    if (f.lengthInFrames <= 0)
        return refuse(Step::length, AVERROR_INVALIDDATA);

    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av->av_dict_get(s.format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        if (tag->key && tag->value)
            f.tags.emplace_back(tag->key, tag->value);
    return decoder;
}

ContainerAudioDecoder::Read ContainerAudioDecoder::next(Block& block)
{
    State& s = *state_;
    block = {};
    if (!s.ahead) {
        const int decoded = s.decode();
        if (decoded == AVERROR_EOF)
            return Read::end;
        if (decoded < 0)
            return Read::error;
    }
    s.ahead = false;
    // The block handed out last stays valid until a new one replaces it, also at the end.
    s.av->av_frame_unref(s.shown);
    std::swap(s.frame, s.shown);
    const AVFrame& frame = *s.shown;
    const int channels = facts_.channels;
    s.planes.resize(std::size_t(channels));
    block.frames = frame.nb_samples;
    // Float planes are handed out as the decoder made them; anything else is converted first.
    if (frame.format == AV_SAMPLE_FMT_FLTP && frame.ch_layout.nb_channels >= channels) {
        for (int c = 0; c < channels; ++c)
            s.planes[std::size_t(c)] = reinterpret_cast<const float*>(frame.extended_data[c]);
    } else {
        toFloats(frame, channels, s.converted);
        for (int c = 0; c < channels; ++c)
            s.planes[std::size_t(c)] = s.converted.data() + std::size_t(c) * std::size_t(block.frames);
    }
    block.channels = s.planes.data();
    if (s.adts) {
        block.timed = true;
        block.firstFrame = s.nextFrame;
        s.nextFrame += frame.nb_samples;
    } else {
        const std::int64_t pts = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.pkt_dts;
        block.timed = pts != AV_NOPTS_VALUE;
        block.firstFrame = block.timed ? s.toFrames(pts, facts_.sampleRate) : 0;
    }
    return Read::samples;
}

bool ContainerAudioDecoder::seek(std::int64_t frame)
{
    State& s = *state_;
    const Api* av = s.av;
    frame = std::max<std::int64_t>(frame, 0);
    std::int64_t nextFrame = 0;
    if (s.adts) {
        const std::int64_t core =
            s.coreRate > 0 ? av->av_rescale_rnd(frame, s.coreRate, s.outputRate, AV_ROUND_DOWN) : frame;
        const auto after = std::upper_bound(s.packetStarts.begin(), s.packetStarts.end(), core);
        const auto k = std::size_t(std::max<std::ptrdiff_t>(after - s.packetStarts.begin() - 1, 0));
        if (av->av_seek_frame(s.format, s.stream, s.packetPositions[k], AVSEEK_FLAG_BYTE) < 0)
            return false;
        nextFrame = s.fromCore(s.packetStarts[k]);
    } else {
        std::int64_t target = av->av_rescale_q_rnd(frame, AVRational{1, facts_.sampleRate}, s.timeBase,
                                                   AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
        // From the start means from the first packet, the encoder's priming before time 0 included:
        // the first block decodes from it.
        if (frame == 0)
            if (const AVIndexEntry* first = av->avformat_index_get_entry(s.format->streams[s.stream], 0))
                target = std::min(target, first->timestamp);
        if (av->av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
    }
    if (frame == 0) {
        if (s.startDecoder() < 0)
            return false;
    } else {
        av->avcodec_flush_buffers(s.codec);
    }
    av->av_frame_unref(s.frame);
    av->av_frame_unref(s.shown);
    s.ahead = false;
    s.draining = false;
    s.nextFrame = nextFrame;
    return true;
}

} // namespace pelorin::ffmpeg
